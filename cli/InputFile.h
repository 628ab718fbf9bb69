#pragma once

// The files named on korvanctl's command line, for every command. As for every
// Unix tool, "-" names the standard input where a file is read and the
// standard output where one is written.

#include "document/FileTarget.h"
#include "files/FileIo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

inline bool isStandardStream(const QString &path)
{
    return path == QLatin1String("-");
}

// The whole input (a file, or the standard input for "-"), read within the
// bound of every read.
fileio::ReadResult readInput(const QString &path);

// The whole file in `bytes`, or a line on stderr and the exit code: 2 when the
// file cannot be read or is larger than any settings file, 1 when its text is
// no code page 1251 (it begins with a UTF-8 or UTF-16 byte-order mark).
int readSettingsInput(const QString &path, QByteArray &bytes);

// The line on stderr for an input that could not be read (`result` not ok),
// and the exit code 2.
int reportUnreadInput(const QString &path, const fileio::ReadResult &result);

// 0 when `bytes` may be written to `path`; else a line on stderr and the exit
// code 2: what no reader takes (over the size limit of every read) would put
// something unreadable in the old file's place, so nothing is written.
int refuseUnreadableOutput(const QString &path, const QByteArray &bytes);

// Writes an output: "-" the standard output, a device or a pipe as it is, a
// file atomically, keeping its owner. 0, or a line on stderr and the exit code
// 2 (nothing written, or the old file as it was).
int writeOutput(const QString &path, const QByteArray &bytes);

// Replaces OUT ("-" the standard output) with the text `make` makes of what
// OUT holds now (none: no file, or nothing of it read, as `reads` says), all
// under OUT's lock (see lockForChange). `make` returns 0 with the text, or the
// exit code of its own failure, which it has told. 0, or that code, or a line
// on stderr and the exit code: 2 when OUT cannot be locked, read or written
// (the old file as it was), 1 when its text is no code page 1251.
int replaceOutput(const QString &path, FileTarget::Reads reads,
                  const std::function<int(const std::optional<QByteArray> &now, QByteArray &text)> &make);

// 0, or a line on stderr and the usage exit code 64: an output that is one of
// the inputs (the same file, through links too, or the file the standard
// output goes to) would be destroyed by the command that reads it, and the
// standard input can be read only once.
int refuseOutputOntoInput(const QString &output, const QStringList &inputs);

// Locks a file that is read, changed and replaced (fileio::FileLock); says on
// stderr when another program holds it and the command waits. 0, or a line on
// stderr and the exit code 2 when the file cannot be opened to be locked.
int lockForChange(fileio::FileLock &lock, const QString &path);
int refuseStandardInputTwice(const QStringList &inputs);
