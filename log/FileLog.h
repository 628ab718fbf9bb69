#pragma once

#include "CustomLog.h"

#include <QDateTime>
#include <QString>

#include <functional>

// Local date and time as the logs read it; tests put in their own.
using LogClock = std::function<QDateTime()>;

// Appends records to one named file. Every write opens the file, appends one
// record in a single write call and closes it again, so the file can be read,
// moved or deleted while the program runs.
//
// While the file is open other processes should be able to read it but not
// write it. On Windows the file is opened with read sharing only, so a second
// writer's open fails and its record is lost. POSIX has no mandatory share
// modes; there the file is opened for appending and no lock is taken, so a
// concurrent writer (another instance of the program in the same hour) still
// gets its records in whole, each at the end of the file, instead of losing them.
class tFileLog : public tCustomLog
{
public:
    explicit tFileLog(const QString &fileName);
    ~tFileLog() override;

    bool Write(const QByteArray &text) override;
    virtual QString GetFileName();
    // With a sub-log name the record goes to "<name>_<file name>" in the main
    // file's folder; with an empty one to the main file.
    virtual bool WriteSubLog(const QByteArray &text, const QByteArray &subLogName);
    // Records without the time prefix.
    virtual bool WriteRaw(const QByteArray &text);
    virtual bool WriteRawSubLog(const QByteArray &text, const QByteArray &subLogName);

    // Set before the log is shared between threads.
    void setClock(LogClock clock);

    // The record buffer of the original is 8192 bytes including a terminating
    // NUL, so a longer record loses its tail (and with it its CR LF).
    static constexpr qsizetype kMaxRecord = 8191;

    // Folder part of a path including its trailing separator (empty when the
    // path has none), and the name after it.
    static QString directoryPart(const QString &path);
    static QString namePart(const QString &path);

protected:
    QDateTime now() const;

    QString FileName;

private:
    bool writeRecord(bool timeStamped, const QByteArray &text, const QByteArray &subLogName);

    LogClock m_clock;
};
