#include "files/WritableFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace writable {

namespace {

// A fixed name: the application's display name is Russian and may change.
const char kFolderName[] = "korvan";

QString userFolder(QStandardPaths::StandardLocation where)
{
    QString folder = QDir(QStandardPaths::writableLocation(where)).filePath(QString::fromLatin1(kFolderName));
    QDir().mkpath(folder);
    return folder;
}

} // namespace

bool canWrite(const QString &path)
{
    // A folder not made yet is writable when the nearest one that exists is.
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(folder).exists()) {
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            return false;
        folder = up;
    }
    // The system's own answer: it knows the user's groups, access lists and a
    // read-only mount, which permission bits alone do not tell.
#ifdef Q_OS_WIN
    return !path.isEmpty() && QFileInfo(folder).isWritable();
#else
    // The effective user is the one that makes the files.
    return !path.isEmpty()
           && ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
#endif
}

QString configFile(const QString &programFolder, const QString &name)
{
    QString beside = QDir(programFolder).filePath(name);
    if (programFolder.isEmpty() || QFileInfo::exists(beside) || canWrite(programFolder))
        return beside;
    return QDir(userFolder(QStandardPaths::GenericConfigLocation)).filePath(name);
}

QString dataFolder(const QString &programFolder)
{
    if (programFolder.isEmpty() || canWrite(programFolder))
        return programFolder;
    return userFolder(QStandardPaths::GenericDataLocation);
}

} // namespace writable
