#pragma once

#include "FileLog.h"

// A file log whose file name follows the clock: the name pattern is formatted
// with the current local date and time at every write, so the log moves on to a
// new file (and folder) as time passes. Missing folders are created.
class tTimeSeparatedFileLog : public tFileLog
{
public:
    explicit tTimeSeparatedFileLog(const QString &namePattern);

    // The pattern formatted with the current time; empty when its folder cannot
    // be created.
    QString GetFileName() override;

    // Codes: YYYY year, MM month, DD day, HH hour (00-23). Text in double quotes
    // is copied without the quotes, a doubled quote inside it standing for one
    // quote, so that any folder name can be quoted. Everything else is copied
    // as it stands.
    static QString formatNamePattern(const QString &pattern, const QDateTime &when);

protected:
    QString NamePattern;
};
