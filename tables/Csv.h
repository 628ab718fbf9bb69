#pragma once

// Comma-separated tables as spreadsheets in a Russian locale write and read
// them: fields separated by ";", quoted as RFC 4180 (a field holding the
// separator, a quote or a line break is enclosed in quotes, quotes doubled),
// lines ended by CR LF, UTF-8 with a byte-order mark.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace csv {

QByteArray write(const QList<QStringList> &rows);

struct Table
{
    QList<QStringList> rows;
    QList<int> lines; // the file line each row begins on, 1-based
    char separator = ';';
    QString error; // empty when the whole text read
    int errorLine = 0;
};

// Reads a table. The text is UTF-8 when it begins with the byte-order mark or
// is valid UTF-8, else code page 1251. The separator is ";" unless the first
// line has none outside quotes and has a ",". Empty lines are skipped.
Table read(const QByteArray &bytes);

} // namespace csv
