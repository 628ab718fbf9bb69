/*
 * Reads a whole file up to a size limit, replaces a file's content through QSaveFile, and names
 * the Unicode encoding that a leading byte order mark shows. Reading and writing report failure in
 * their result, with a reason from systemReason. For that, errno is cleared before an operation
 * and copied straight after it, since later calls may change it.
 */
#include "FileIo.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace fileio {

namespace {

// Reading in steps of at most 1 MiB keeps the buffer from being sized to the whole limit for a
// source that reports no size.
constexpr qint64 kStep = 1024 * 1024;

QString systemReason(const QFileDevice &f, int savedErrno)
{
    const QString text = f.errorString();
    if (f.error() != QFileDevice::NoError && !text.isEmpty() && text != QLatin1String("Unknown error"))
        return text;
    // Qt reports a short write without a reason ("Unknown error"); errno has it.
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

} // namespace

ReadResult readFile(const QString &path, qint64 limit)
{
    ReadResult r;
    QFile f(path);
    errno = 0;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const int e = errno;
        // A path that does not exist is told apart from one that cannot be opened, so a caller can
        // start afresh on the first and stop on the second. When errno was left at 0, the path
        // itself is checked.
        if (e == ENOENT || e == ENOTDIR || (e == 0 && !QFileInfo::exists(path))) {
            r.status = ReadResult::Missing;
            return r;
        }
        r.status = ReadResult::Failed;
        r.reason = systemReason(f, e);
        return r;
    }
    if (QFileInfo(path).isDir()) {
        r.status = ReadResult::Failed;
        r.reason = QString::fromLocal8Bit(std::strerror(EISDIR));
        return r;
    }
    // Devices and pipes report no size; read step by step and stop at the limit.
    const qint64 known = f.size();
    if (known > limit) {
        r.status = ReadResult::TooLarge;
        return r;
    }
    QByteArray bytes;
    bytes.reserve(known > 0 ? known : 0);
    for (;;) {
        // One byte more than the limit is asked for, to tell a full file from an oversized one.
        // With a limit of 10, the first read asks for 11: getting 10 leads to a further read of 1
        // that finds the end, getting 11 means TooLarge. The room never falls to 0, as a larger
        // size has already returned.
        const qint64 room = limit + 1 - bytes.size();
        const qint64 step = qMin(kStep, room);
        const qsizetype at = bytes.size();
        bytes.resize(at + step);
        errno = 0;
        const qint64 n = f.read(bytes.data() + at, step);
        if (n < 0) {
            const int e = errno;
            r.status = ReadResult::Failed;
            r.reason = systemReason(f, e);
            return r;
        }
        // Drops the part of the step that was not filled, so the next read continues right after
        // the real data.
        bytes.resize(at + n);
        if (bytes.size() > limit) {
            r.status = ReadResult::TooLarge;
            return r;
        }
        if (n == 0)
            break;
    }
    r.status = ReadResult::Ok;
    r.bytes = std::move(bytes);
    return r;
}

WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    WriteResult r;
    QSaveFile f(path);
    // Where no temporary file can be created beside the target, the target is written directly,
    // and the replacement is then not atomic.
    f.setDirectWriteFallback(true);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly)) {
        r.code = errno;
        r.reason = systemReason(f, r.code);
        return r;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        // A write may take only part of the data; the loop goes on from where it stopped.
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            // A short write came first; this one failed and left errno behind.
            r.code = errno;
            r.reason = systemReason(f, r.code);
            f.cancelWriting();
            return r;
        }
        done += n;
    }
    // QSaveFile::commit() renames even when the last buffered write fails on
    // close, which is how a full disk used to give an empty file.
    errno = 0;
    if (!f.flush() || f.error() != QFileDevice::NoError) {
        r.code = errno;
        r.reason = systemReason(f, r.code);
        f.cancelWriting();
        return r;
    }
    errno = 0;
    // Only the commit puts the new content in place of the old, so ok is set after it and nowhere
    // else.
    if (!f.commit()) {
        r.code = errno;
        r.reason = systemReason(f, r.code);
        return r;
    }
    r.ok = true;
    return r;
}

QString byteOrderMark(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("UTF-8");
    // The UTF-32LE mark begins with the UTF-16LE mark FF FE, so it must be tested first. The
    // length 4 is given because the zero bytes would otherwise end the string early.
    if (bytes.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)))
        return QStringLiteral("UTF-32LE");
    if (bytes.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        return QStringLiteral("UTF-32BE");
    if (bytes.startsWith("\xFF\xFE"))
        return QStringLiteral("UTF-16LE");
    if (bytes.startsWith("\xFE\xFF"))
        return QStringLiteral("UTF-16BE");
    return QString();
}

} // namespace fileio
