#pragma once

#include <QString>

class QWidget;
namespace fileio {
class FileLock;
}

// Takes the lock of a file the window is about to read and replace. While
// another program holds it (a korvanctl import, say), a box over `owner` says
// so and offers to stop waiting; the window stays drawn meanwhile. True with
// the lock taken (or nothing to lock); false when the user stopped waiting
// (`*reason` empty) or the file cannot be opened (`*reason` the system's).
bool waitForFileLock(QWidget *owner, fileio::FileLock &lock, const QString &path, QString *reason);
