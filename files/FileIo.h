#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Every file the programs read or replace goes through here, so that a full disk
// or a hostile file can never end in an empty configuration and a success message.

namespace fileio {

// Far above any real configuration (5,000 subscribers take 1.4 MB), far below
// what would exhaust the machine when someone names /dev/zero.
inline constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

struct ReadResult
{
    enum Status { Ok, Missing, Failed, TooLarge };
    Status status = Missing;
    QByteArray bytes;
    QString reason; // the system's own words when Failed

    bool ok() const { return status == Ok; }
};

// Reads the whole file in bounded steps; a file (or device) that yields more
// than `limit` bytes is TooLarge and nothing of it is kept.
ReadResult readFile(const QString &path, qint64 limit = kMaxFileSize);
// The same for the standard input.
ReadResult readStandardInput(qint64 limit = kMaxFileSize);

struct WriteResult
{
    bool ok = false;
    QString reason; // the system's own words, e.g. "No space left on device"
    int code = 0;   // the system's error number where it gave one
    // The file was written in place, not replaced: its folder lets no
    // temporary file be made. A crash in the middle of such a write leaves a
    // mixture of the old and the new text.
    bool inPlace = false;
};

// Replaces the file atomically: every write and the final flush are checked
// before the new content takes the old one's place, so a failure leaves the old
// file as it was. The new file keeps the old one's owner, group and mode as far
// as the writing user may set them.
//
// A target that exists and is no regular file (a device, a pipe, a socket, the
// standard output through /dev/stdout) is written directly, every write
// checked, and never replaced.
//
// Where the folder lets no temporary file be made but the file itself may be
// written, the file is written in place: the room for the new text is
// reserved first and the old bytes are kept, so that any failure (a full disk)
// puts the old text back.
WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes);
// Writes the bytes to the standard output, every write checked.
WriteResult writeStandardOutput(const QByteArray &bytes);

// Whether two paths name one file (the same device and inode, through links
// too); false when either does not exist.
bool sameFile(const QString &a, const QString &b);
// Whether the path names the file the standard output goes to.
bool isStandardOutput(const QString &path);

// An exclusive lock on a file (flock), held from the read of the file to its
// replacement, so that a second program that reads, changes and writes the same
// file waits and then works on the first one's result. A replacement puts a new
// file in the old one's place: after the lock is taken, the path is checked to
// still name the locked file, else the new one is locked. A missing file, or
// one that is no regular file, is not locked.
class FileLock
{
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Waits for the lock; false, with the system's reason, when the file
    // exists but cannot be opened to be locked. A wait of a moment is no
    // news; when another program holds the lock longer, `waiting` is called
    // once before the wait goes on, so that the person learns why nothing
    // happens. With `goOn`, the wait after that is a poll that asks it about
    // ten times a second whether to go on waiting; when it says no, the wait
    // is given up: false, with an empty reason, and gaveUp() tells so.
    bool lock(const QString &path, QString *reason = nullptr, const std::function<void()> &waiting = {},
              const std::function<bool()> &goOn = {});
    bool gaveUp() const { return m_gaveUp; }
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    bool m_gaveUp = false;
};

// The encoding named by a byte-order mark at the start of the bytes ("UTF-8",
// "UTF-16LE", ...); empty when there is none. Such a text is no code page 1251.
QString byteOrderMark(const QByteArray &bytes);

} // namespace fileio
