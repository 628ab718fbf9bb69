/*
 * Runs one store on a file: takes the lock, reads what the file holds, passes that to the caller's
 * function and writes what it returns. A step that fails records its kind and reason in m_failure
 * and returns false before the next one starts, so a failed lock or read never reaches the write.
 */
#include "FileTarget.h"

#include "checks/OpeningCheck.h"

#include <QFileInfo>

FileTarget::FileTarget(QString path, Reads reads) : m_path(std::move(path)), m_reads(reads)
{
}

bool FileTarget::run(const std::function<std::optional<QByteArray>(const guarded::Held &now)> &make)
{
    m_failure = Failure{};
    m_written = fileio::WriteResult{};
    const bool standardOutput = m_dashIsStandardOutput && m_path == QLatin1String("-");
    // Declared outside the block below so that it lives until run() returns and spans both the
    // read and the write.
    fileio::FileLock lock;
    if (!standardOutput) {
        QString reason;
        if (!(m_locking ? m_locking(lock, m_path, &reason) : lock.lock(m_path, &reason))) {
            m_failure.kind = lock.gaveUp() ? Failure::Kind::GaveUp : Failure::Kind::Lock;
            m_failure.reason = reason;
            return false;
        }
    }
    // Stays none when nothing is read, and also when the read is not ok without being Failed or
    // TooLarge.
    guarded::Held now;
    const bool reads =
        !standardOutput
        && (m_reads == Reads::Everything || (m_reads == Reads::RegularFile && QFileInfo(m_path).isFile()));
    if (reads) {
        // One that exists but cannot be read ends the store, so that nothing
        // is built on a wrong base; one in another encoding would become a
        // mixture of two.
        fileio::ReadResult read = fileio::readFile(m_path);
        if (read.status == fileio::ReadResult::Failed || read.status == fileio::ReadResult::TooLarge) {
            m_failure.kind = Failure::Kind::Read;
            // Copied before `read` is moved from on the next line.
            m_failure.reason = read.reason;
            m_failure.read = std::move(read);
            return false;
        }
        if (read.ok()) {
            const QString wrongEncoding = encodingRefusal(m_path, read.bytes);
            if (!wrongEncoding.isEmpty()) {
                m_failure.kind = Failure::Kind::Encoding;
                m_failure.reason = wrongEncoding;
                return false;
            }
            now = std::move(read.bytes);
        }
    }
    const std::optional<QByteArray> text = make(now);
    // Having nothing to write counts as success, with m_written left as reset above.
    if (!text)
        return true;
    m_written = standardOutput ? fileio::writeStandardOutput(*text) : fileio::writeFileAtomically(m_path, *text);
    if (!m_written.ok) {
        m_failure.kind = Failure::Kind::Write;
        m_failure.reason = m_written.reason;
        m_failure.write = m_written;
        return false;
    }
    return true;
}
