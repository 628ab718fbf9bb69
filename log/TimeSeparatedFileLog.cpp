/*
 * Turns a quoted date pattern and the current time into a log file path, creating its folder on
 * the way. The base class asks for the name at each record, so a new hour leads to a new file
 * without a timer.
 */
#include "TimeSeparatedFileLog.h"

#include <QDir>
#include <QMutexLocker>

namespace {

QString digits(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

} // namespace

// The base starts with an empty name; GetFileName fills it in.
tTimeSeparatedFileLog::tTimeSeparatedFileLog(const QString &namePattern) : tFileLog(QString()), NamePattern(namePattern)
{
}

QString tTimeSeparatedFileLog::formatNamePattern(const QString &pattern, const QDateTime &when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    QString out;
    out.reserve(pattern.size() + 8);
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = pattern[i];
        if (c == u'"') {
            ++i;
            while (i < n) {
                if (pattern[i] == u'"') {
                    // Two quotes inside a literal stand for one, a single quote ends it, and an
                    // unclosed literal runs to the end of the pattern.
                    if (i + 1 < n && pattern[i + 1] == u'"') {
                        out += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern[i++];
            }
            continue;
        }
        const QStringView rest = QStringView(pattern).mid(i);
        if (rest.startsWith(u"YYYY")) {
            out += digits(date.year(), 4);
            i += 4;
        } else if (rest.startsWith(u"MM")) {
            out += digits(date.month(), 2);
            i += 2;
        } else if (rest.startsWith(u"DD")) {
            out += digits(date.day(), 2);
            i += 2;
        } else if (rest.startsWith(u"HH")) {
            out += digits(time.hour(), 2);
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString tTimeSeparatedFileLog::GetFileName()
{
    QMutexLocker locker(&m_lock);
    const QString name = formatNamePattern(NamePattern, now());
    const QString folder = directoryPart(name);
    // mkpath also succeeds for an existing folder. On failure the empty name makes writeRecord
    // return false, and the next record tries again.
    FileName = folder.isEmpty() || QDir().mkpath(folder) ? name : QString();
    return FileName;
}
