#pragma once

#include <QByteArray>
#include <QString>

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

struct WriteResult
{
    bool ok = false;
    QString reason; // the system's own words, e.g. "No space left on device"
    int code = 0;   // the system's error number where it gave one
};

// Replaces the file atomically: every write and the final flush are checked
// before the new content takes the old one's place, so a failure leaves the old
// file as it was. Where the folder lets no temporary file be created but the
// file itself is writable, the file is written in place instead.
WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes);

// The encoding named by a byte-order mark at the start of the bytes ("UTF-8",
// "UTF-16LE", ...); empty when there is none. Such a text is no code page 1251.
QString byteOrderMark(const QByteArray &bytes);

} // namespace fileio
