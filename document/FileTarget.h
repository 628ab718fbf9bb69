#pragma once

// A settings file as the target of a guarded store: locked (fileio::FileLock)
// from the read of what it holds to its replacement, which is atomic.

#include "document/GuardedStore.h"
#include "files/FileIo.h"

#include <QString>

#include <functional>

class FileTarget final : public guarded::StoreTarget
{
public:
    // What of the file is read as what it holds: everything the path names;
    // a regular file only (a device or a pipe is written, never read as a
    // base); nothing (the file is written anew whatever it holds).
    enum class Reads { Everything, RegularFile, Nothing };

    struct Failure
    {
        enum class Kind {
            None,
            GaveUp,   // the person stopped waiting for another program's lock
            Lock,     // the file cannot be opened to be locked (`reason`)
            Read,     // it cannot be read, or is larger than any settings file (`read`)
            Encoding, // it is no code page 1251 text (`reason`, the refusal to show)
            Write,    // it cannot be written (`write`); the old file stays
        };
        Kind kind = Kind::None;
        QString reason;
        fileio::ReadResult read;
        fileio::WriteResult write;
    };

    // Takes the lock; false with the system's reason, or with the lock's
    // gaveUp() when the person stopped waiting.
    using Locking = std::function<bool(fileio::FileLock &lock, const QString &path, QString *reason)>;

    explicit FileTarget(QString path, Reads reads = Reads::Everything);

    // As on korvanctl's command line, "-" names the standard output: written,
    // never read or locked.
    void setDashIsStandardOutput(bool on) { m_dashIsStandardOutput = on; }
    // How the lock is taken: by default a plain wait.
    void setLocking(Locking locking) { m_locking = std::move(locking); }

    bool run(const std::function<std::optional<QByteArray>(const guarded::Held &now)> &make) override;
    bool asksUnderLock() const override { return false; }

    const QString &path() const { return m_path; }
    const Failure &failure() const { return m_failure; }
    // The last write (whether it went in place).
    const fileio::WriteResult &written() const { return m_written; }

private:
    QString m_path;
    Reads m_reads;
    bool m_dashIsStandardOutput = false;
    Locking m_locking;
    Failure m_failure;
    fileio::WriteResult m_written;
};
