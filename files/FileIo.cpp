#include "files/FileIo.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fileio {

namespace {

constexpr qint64 kStep = 1024 * 1024;

QString systemReason(const QFileDevice &f, int savedErrno)
{
    // The system's own words, in the user's language: Qt has English texts of
    // its own for a few codes (a full disk, a missing file) that would stand
    // beside the system's Russian ones, and reports a short write without any
    // reason ("Unknown error").
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    const QString text = f.errorString();
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

WriteResult failure(int code)
{
    WriteResult r;
    r.code = code;
    r.reason = errnoText(code);
    return r;
}

// Reads an open device to its end in bounded steps.
ReadResult readOpen(QFile &f, qint64 limit)
{
    ReadResult r;
    // Devices and pipes report no size; read step by step and stop at the limit.
    const qint64 known = f.isSequential() ? 0 : f.size();
    if (known > limit) {
        r.status = ReadResult::TooLarge;
        return r;
    }
    QByteArray bytes;
    bytes.reserve(known > 0 ? known : 0);
    for (;;) {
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

#ifndef Q_OS_WIN

// Writes everything to an open descriptor, through interruptions and short
// writes; the error number of the first failure, or 0.
int writeAll(int fd, const char *data, qint64 size, qint64 offset = -1)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = offset < 0 ? ::write(fd, data + done, size_t(size - done))
                                     : ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

// The names under which a program reaches its own descriptors: what they
// lead to is the caller's, to be written as it is, never replaced.
bool namesADescriptor(const QString &path)
{
    return path == QLatin1String("/dev/stdout") || path == QLatin1String("/dev/stderr")
           || path.startsWith(QLatin1String("/dev/fd/")) || path.startsWith(QLatin1String("/proc/self/fd/"));
}

// A device, a pipe or a socket: written as it is, every write checked.
WriteResult writeDirectly(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_TRUNC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failure(errno);
    const int written = writeAll(fd, bytes.constData(), bytes.size());
    // A file reached through a descriptor's name may sit on a full disk: the
    // close is where such a failure can show last.
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (written != 0)
        return failure(written);
    if (closed != 0 && closed != EINTR)
        return failure(closed);
    WriteResult r;
    r.ok = true;
    return r;
}

// The file written where it stands, for a folder that lets no temporary file be
// made. The room for the new text is taken before the old text is touched, and
// the old bytes are kept: any failure writes them back, so a full disk leaves
// the old file exactly.
WriteResult writeInPlace(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failure(errno);
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return failure(EIO);
    const ReadResult old = readOpen(in, kMaxFileSize * 2);
    in.close();
    if (!old.ok())
        return failure(old.status == ReadResult::TooLarge ? EFBIG : EIO);
    if (bytes.size() > old.bytes.size()) {
        const int reserved = ::posix_fallocate(fd, 0, off_t(bytes.size()));
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL)
            return failure(reserved);
        if (reserved != 0) {
            // No reservation on this file system: extend by writing the tail
            // first, where nothing of the old text stands.
            const qint64 from = old.bytes.size();
            if (const int e = writeAll(fd, bytes.constData() + from, bytes.size() - from, from)) {
                if (::ftruncate(fd, off_t(old.bytes.size())) != 0) {
                    // The old text is untouched; only its length could not be restored.
                }
                return failure(e);
            }
        }
    }
    int e = writeAll(fd, bytes.constData(), bytes.size(), 0);
    if (e == 0 && ::ftruncate(fd, off_t(bytes.size())) != 0)
        e = errno;
    if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL)
        e = errno;
    if (e != 0) {
        if (writeAll(fd, old.bytes.constData(), old.bytes.size(), 0) == 0)
            (void)::ftruncate(fd, off_t(old.bytes.size()));
        (void)::fsync(fd);
        return failure(e);
    }
    WriteResult r;
    r.ok = true;
    r.inPlace = true;
    return r;
}

#endif

} // namespace

ReadResult readFile(const QString &path, qint64 limit)
{
    ReadResult r;
    QFile f(path);
    errno = 0;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const int e = errno;
        // A path through a regular file ("office.def/x") is no missing file
        // but a wrong one: its reason is said.
        if (e == ENOENT || (e == 0 && !QFileInfo::exists(path))) {
            r.status = ReadResult::Missing;
            return r;
        }
        r.status = ReadResult::Failed;
        r.reason = systemReason(f, e);
        return r;
    }
    if (QFileInfo(path).isDir()) {
        r.status = ReadResult::Failed;
        r.reason = errnoText(EISDIR);
        return r;
    }
    return readOpen(f, limit);
}

ReadResult readStandardInput(qint64 limit)
{
    QFile f;
    if (!f.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        ReadResult r;
        r.status = ReadResult::Failed;
        r.reason = f.errorString();
        return r;
    }
    return readOpen(f, limit);
}

WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes)
{
#ifndef Q_OS_WIN
    struct stat target;
    const bool exists = ::stat(QFile::encodeName(path).constData(), &target) == 0;
    // A device or a pipe taken for a file and replaced would leave the machine
    // without its /dev/null, and a reader without its data.
    const bool stream =
        exists
        && (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode) || S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode));
    if (stream || namesADescriptor(path))
        return writeDirectly(path, bytes);
#endif
    WriteResult r;
    QSaveFile f(path);
    // The fallback of our own below reserves the room first; Qt's would
    // truncate the old file before a byte of the new one is safe.
    f.setDirectWriteFallback(false);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly)) {
        r.code = errno;
        r.reason = systemReason(f, r.code);
#ifndef Q_OS_WIN
        // The folder refuses a new file; the file itself may still be writable.
        if (exists && r.code == EACCES)
            return writeInPlace(path, bytes);
#endif
        return r;
    }
#ifndef Q_OS_WIN
    if (exists) {
        // The new file takes the old one's place: it keeps its owner, group and
        // mode (a file the control scenario's account reads must stay readable
        // to it). Where the writing user may not give them, the write goes on.
        const int fd = f.handle();
        if (::fchown(fd, target.st_uid, target.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), target.st_gid);
        (void)::fchmod(fd, target.st_mode & 07777);
    }
#endif
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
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
    if (!f.commit()) {
        r.code = errno;
        r.reason = systemReason(f, r.code);
        return r;
    }
    r.ok = true;
    return r;
}

WriteResult writeStandardOutput(const QByteArray &bytes)
{
#ifndef Q_OS_WIN
    std::fflush(stdout);
    if (const int e = writeAll(STDOUT_FILENO, bytes.constData(), bytes.size()))
        return failure(e);
    WriteResult r;
    r.ok = true;
    return r;
#else
    WriteResult r;
    r.ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
           && std::fflush(stdout) == 0;
    if (!r.ok)
        r.reason = errnoText(errno);
    return r;
#endif
}

bool sameFile(const QString &a, const QString &b)
{
#ifndef Q_OS_WIN
    struct stat sa, sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    return QFileInfo::exists(a) && QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
#endif
}

bool isStandardOutput(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat out, file;
    return ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)
           && ::stat(QFile::encodeName(path).constData(), &file) == 0 && out.st_dev == file.st_dev
           && out.st_ino == file.st_ino;
#else
    Q_UNUSED(path);
    return false;
#endif
}

FileLock::~FileLock()
{
    unlock();
}

void FileLock::unlock()
{
#ifndef Q_OS_WIN
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

bool FileLock::lock(const QString &path, QString *reason, const std::function<void()> &waiting,
                    const std::function<bool()> &goOn)
{
    unlock();
    m_gaveUp = false;
#ifndef Q_OS_WIN
    const QByteArray name = QFile::encodeName(path);
    bool told = false;
    for (;;) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOENT || errno == ENOTDIR)
                return true; // nothing there yet to lose
            if (reason)
                *reason = errnoText(errno);
            return false;
        }
        struct stat locked;
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            ::close(fd);
            return true;
        }
        // A moment first, without a word; then the person is told and the
        // wait goes on (Ctrl+C gives up).
        int rc = -1;
        bool held = false;
        for (int tries = 0; tries < 20; ++tries) {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
            held = rc != 0 && errno == EWOULDBLOCK;
            if (!held)
                break;
            ::usleep(50 * 1000);
        }
        if (held) {
            if (waiting && !told) {
                told = true;
                waiting();
            }
            if (goOn) {
                // A window must stay alive while it waits, and its user may
                // stop waiting.
                for (;;) {
                    rc = ::flock(fd, LOCK_EX | LOCK_NB);
                    if (rc == 0 || errno != EWOULDBLOCK)
                        break;
                    if (!goOn()) {
                        ::close(fd);
                        m_gaveUp = true;
                        if (reason)
                            reason->clear();
                        return false;
                    }
                    ::usleep(100 * 1000);
                }
            } else {
                do {
                    rc = ::flock(fd, LOCK_EX);
                } while (rc != 0 && errno == EINTR);
            }
        }
        if (rc != 0) {
            // A file system without locks: nothing to wait for.
            ::close(fd);
            return true;
        }
        // The one who held the lock may have put a new file in this one's place.
        struct stat now;
        if (::stat(name.constData(), &now) == 0 && now.st_dev == locked.st_dev && now.st_ino == locked.st_ino) {
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(reason);
    Q_UNUSED(waiting);
    Q_UNUSED(goOn);
    return true;
#endif
}

QString byteOrderMark(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("UTF-8");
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
