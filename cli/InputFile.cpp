/*
 * Reads the inputs and writes the outputs of the commands, files and standard streams alike, and
 * turns failures into a message on the standard error and an exit code. A command can return a
 * code other than 0 as it is, because the message has been printed by then: 1 stands for refused
 * content, 2 for failed reading, writing or locking, 64 for wrong usage. Output is made and
 * measured before anything is written, so a refusal leaves the old file in place.
 */
#include "InputFile.h"
#include "Stderr.h"

#include "checks/OpeningCheck.h"

#include <cstdio>

#include <cerrno>
#include <cstring>

namespace {

// Words for an input only; messages about an output name the standard output instead.
QString shownInput(const QString &path)
{
    return isStandardStream(path) ? QStringLiteral("standard input") : QStringLiteral("\"%1\"").arg(path);
}

} // namespace

fileio::ReadResult readInput(const QString &path)
{
    return isStandardStream(path) ? fileio::readStandardInput() : fileio::readFile(path);
}

// Expects a result that is not ok, and returns 2 in both branches so that callers can pass it
// straight on.
int reportUnreadInput(const QString &path, const fileio::ReadResult &r)
{
    if (r.status == fileio::ReadResult::TooLarge) {
        printError(QStringLiteral("korvanctl: %1 is larger than %2 MiB; no settings file is that large")
                       .arg(shownInput(path))
                       .arg(fileio::kMaxFileSize / (1024 * 1024)));
        return 2;
    }
    // The system's words for a missing file, in the user's language as its others.
    const QString reason =
        r.status == fileio::ReadResult::Missing ? QString::fromLocal8Bit(std::strerror(ENOENT)) : r.reason;
    printError(QStringLiteral("korvanctl: cannot read %1: %2").arg(shownInput(path), reason));
    return 2;
}

// The caller's bytes are set only on success; after a code other than 0 they are as they were.
int readSettingsInput(const QString &path, QByteArray &bytes)
{
    const fileio::ReadResult r = readInput(path);
    if (!r.ok())
        return reportUnreadInput(path, r);
    const QString wrongEncoding = encodingRefusal(isStandardStream(path) ? QStringLiteral("-") : path, r.bytes);
    if (!wrongEncoding.isEmpty()) {
        printError(QStringLiteral("korvanctl: ") + wrongEncoding.simplified());
        return 1;
    }
    bytes = r.bytes;
    return 0;
}

// The limit is the one readInput's failures are reported against, so the program does not write
// what it would refuse to read back. A text of exactly kMaxFileSize still passes.
int refuseUnreadableOutput(const QString &path, const QByteArray &bytes)
{
    if (bytes.size() <= fileio::kMaxFileSize)
        return 0;
    printError(QStringLiteral("korvanctl: %1 would take %2 MiB, more than the %3 MiB any reader takes; nothing "
                              "written")
                   .arg(isStandardStream(path) ? QStringLiteral("the output") : QStringLiteral("\"%1\"").arg(path))
                   .arg(double(bytes.size()) / (1024 * 1024), 0, 'f', 1)
                   .arg(fileio::kMaxFileSize / (1024 * 1024)));
    return 2;
}

namespace {

int reportUnwritten(const QString &path, const QString &reason)
{
    printError(
        QStringLiteral("korvanctl: cannot write %1: %2")
            .arg(isStandardStream(path) ? QStringLiteral("the standard output") : QStringLiteral("\"%1\"").arg(path),
                 reason));
    return 2;
}

} // namespace

// The size is checked before the file is opened for writing, so a text that is too large does not
// cost the old content.
int writeOutput(const QString &path, const QByteArray &bytes)
{
    if (const int rc = refuseUnreadableOutput(path, bytes))
        return rc;
    const fileio::WriteResult written =
        isStandardStream(path) ? fileio::writeStandardOutput(bytes) : fileio::writeFileAtomically(path, bytes);
    return written.ok ? 0 : reportUnwritten(path, written.reason);
}

// Makes the new text from what the output holds now. The function passed in fills text and returns
// 0, or returns an exit code; it has to print its own message then, as nothing is printed for it
// here.
int replaceOutput(const QString &path, FileTarget::Reads reads,
                  const std::function<int(const std::optional<QByteArray> &now, QByteArray &text)> &make)
{
    FileTarget target(path, reads);
    target.setDashIsStandardOutput(true);
    // lockForChange prints its own message, so the reason parameter is left unfilled and a failed
    // lock is not reported again below.
    target.setLocking(
        [](fileio::FileLock &lock, const QString &locked, QString *) { return lockForChange(lock, locked) == 0; });
    int rc = 0;
    // No base: korvanctl replaces its output as it stands, having built on it.
    guarded::StoreDocument side;
    side.build = [&](const guarded::Held &now) -> std::optional<QByteArray> {
        QByteArray text;
        // build() can hand back only a text or nothing, so the exit code leaves through rc. The
        // size check comes second and keeps the code of a failed make.
        rc = make(now, text);
        if (rc == 0)
            rc = refuseUnreadableOutput(path, text);
        return rc == 0 ? std::optional<QByteArray>(std::move(text)) : std::nullopt;
    };
    guarded::FixedPolicy replace(guarded::StorePolicy::Answer::Replace);
    // An outcome other than Failed leaves the answer to rc: 0, or the code with which make or the
    // size check held the text back.
    if (guarded::guardedStore(target, side, replace).kind != guarded::StoreOutcome::Kind::Failed)
        return rc;
    const FileTarget::Failure &failure = target.failure();
    // What each failure prints depends on who has spoken already: reading, encoding and writing
    // are told here, the rest just return 2.
    switch (failure.kind) {
    case FileTarget::Failure::Kind::Read: return reportUnreadInput(path, failure.read);
    case FileTarget::Failure::Kind::Encoding:
        printError(QStringLiteral("korvanctl: ") + failure.reason.simplified());
        return 1;
    case FileTarget::Failure::Kind::Write: return reportUnwritten(path, failure.reason);
    case FileTarget::Failure::Kind::None:
    case FileTarget::Failure::Kind::GaveUp:
    case FileTarget::Failure::Kind::Lock: break; // lockForChange has told
    }
    return 2;
}

// Has to run before the output is written. With output a.txt and inputs b.txt and a.txt, the
// second input is found to be the same file and the result is 64.
int refuseOutputOntoInput(const QString &output, const QStringList &inputs)
{
    for (const QString &input : inputs) {
        // The standard input has no path to compare, so it is passed over.
        if (isStandardStream(input))
            continue;
        // The standard output may be redirected into one of the input files, so it needs a test of
        // its own where there is no output path to compare.
        const bool same = isStandardStream(output) ? fileio::isStandardOutput(input) : fileio::sameFile(output, input);
        if (!same)
            continue;
        printError(QStringLiteral("korvanctl: %1 is also an input of the command (\"%2\"); writing it would destroy "
                                  "what is read; nothing written")
                       .arg(isStandardStream(output) ? QStringLiteral("the standard output")
                                                     : QStringLiteral("\"%1\"").arg(output),
                            input));
        return 64;
    }
    return 0;
}

// One "-" among the inputs is fine; two give 64, because the first read would leave nothing for
// the second.
int refuseStandardInputTwice(const QStringList &inputs)
{
    if (inputs.count(QStringLiteral("-")) < 2)
        return 0;
    printError(QStringLiteral("korvanctl: \"-\" names the standard input, which can be read only once"));
    return 64;
}

// Returns 0 with the lock held in the caller's object, which therefore has to live until the
// change is written. The waiting message lets a user see why the command stands still.
int lockForChange(fileio::FileLock &lock, const QString &path)
{
    QString reason;
    const auto waiting = [&path] {
        printError(QStringLiteral("korvanctl: another program holds \"%1\"; waiting for it to let go (Ctrl+C gives up)")
                       .arg(path));
    };
    if (lock.lock(path, &reason, waiting))
        return 0;
    printError(QStringLiteral("korvanctl: cannot lock \"%1\": %2").arg(path, reason));
    return 2;
}
