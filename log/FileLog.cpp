#include "FileLog.h"

#include "settings/Cp1251.h"

#include <QFile>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>

#if defined(Q_OS_WIN)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <QDir>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Opens (creating when missing), moves to the end, builds the record and writes
// it in one call, and closes. True exactly when the whole record was written.
#if defined(Q_OS_WIN)
template<typename BuildRecord>
bool appendRecord(const QString &path, BuildRecord buildRecord)
{
    const QString native = QDir::toNativeSeparators(path);
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER zero{};
    bool ok = SetFilePointerEx(h, zero, nullptr, FILE_END) != 0;
    if (ok) {
        const QByteArray record = buildRecord();
        DWORD written = 0;
        ok = WriteFile(h, record.constData(), DWORD(record.size()), &written, nullptr) != 0
             && written == DWORD(record.size());
    }
    if (!CloseHandle(h))
        ok = false;
    return ok;
}
#else
template<typename BuildRecord>
bool appendRecord(const QString &path, BuildRecord buildRecord)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // O_APPEND already puts every write at the end, also against other
    // processes; the explicit move only reports a file that cannot seek.
    bool ok = ::lseek(fd, 0, SEEK_END) != off_t(-1);
    if (ok) {
        const QByteArray record = buildRecord();
        ssize_t n;
        do {
            n = ::write(fd, record.constData(), size_t(record.size()));
        } while (n < 0 && errno == EINTR);
        ok = n == ssize_t(record.size());
    }
    // A network file system may report a failed write only here.
    if (::close(fd) != 0 && errno != EINTR)
        ok = false;
    return ok;
}
#endif

QByteArray timePrefix(const QTime &t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d ", t.hour(), t.minute(), t.second(), t.msec());
    return QByteArray(buf);
}

bool isSeparator(QChar c)
{
#if defined(Q_OS_WIN)
    return c == u'/' || c == u'\\' || c == u':';
#else
    return c == u'/';
#endif
}

qsizetype lastSeparator(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path[i]))
            return i;
    }
    return -1;
}

} // namespace

tFileLog::tFileLog(const QString &fileName) : FileName(fileName)
{
}

tFileLog::~tFileLog() = default;

QString tFileLog::directoryPart(const QString &path)
{
    return path.left(lastSeparator(path) + 1);
}

QString tFileLog::namePart(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

void tFileLog::setClock(LogClock clock)
{
    QMutexLocker locker(&m_lock);
    m_clock = std::move(clock);
}

QDateTime tFileLog::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString tFileLog::GetFileName()
{
    QMutexLocker locker(&m_lock);
    return FileName;
}

bool tFileLog::Write(const QByteArray &text)
{
    return writeRecord(true, text, QByteArray());
}

bool tFileLog::WriteSubLog(const QByteArray &text, const QByteArray &subLogName)
{
    return writeRecord(true, text, subLogName);
}

bool tFileLog::WriteRaw(const QByteArray &text)
{
    return writeRecord(false, text, QByteArray());
}

bool tFileLog::WriteRawSubLog(const QByteArray &text, const QByteArray &subLogName)
{
    return writeRecord(false, text, subLogName);
}

bool tFileLog::writeRecord(bool timeStamped, const QByteArray &text, const QByteArray &subLogName)
{
    QMutexLocker locker(&m_lock);
    QString path = GetFileName();
    // Checked before the sub-log name is put in front: a log without a file
    // (a folder that could not be created) must not write "<sub-log>_" into
    // the current directory instead.
    if (path.isEmpty())
        return false;
    if (!subLogName.isEmpty())
        path = directoryPart(path) + cp1251::decode(subLogName) + u'_' + namePart(path);

    // The time is read only once the file is open, so a record stamped
    // 15:00:00.000 may sit at the end of the file of hour 14.
    return appendRecord(path, [&] {
        QByteArray record;
        record.reserve((timeStamped ? 13 : 0) + text.size() + 2);
        if (timeStamped)
            record += timePrefix(now().time());
        record += text;
        record += "\r\n";
        if (record.size() > kMaxRecord)
            record.truncate(kMaxRecord);
        return record;
    });
}
