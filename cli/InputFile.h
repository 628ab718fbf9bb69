#pragma once

// Reading a settings file named on korvanctl's command line, for every command.

#include <QByteArray>
#include <QString>

// The whole file in `bytes`, or a line on stderr and the exit code: 2 when the
// file cannot be read or is larger than any settings file, 1 when its text is
// no code page 1251 (it begins with a UTF-8 or UTF-16 byte-order mark).
int readSettingsInput(const QString &path, QByteArray &bytes);

// 0 when `bytes` may be written to `path`; else a line on stderr and the exit
// code 2: what no reader takes (over the size limit of every read) would put
// something unreadable in the old file's place, so nothing is written.
int refuseUnreadableOutput(const QString &path, const QByteArray &bytes);
