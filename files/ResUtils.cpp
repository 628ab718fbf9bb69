/*
 * Serves data embedded in the program from the Qt resource root :/res, where a folder stands for
 * the type and an entry in it for the name, as bytes or as a file on disk.
 */
#include "files/ResUtils.h"

#include "files/FileIo.h"

#include <QDir>
#include <QFile>

namespace {

// Resource paths are case-sensitive, so the entries are listed and the first match is returned in
// its own spelling: asking for aB finds Ab. Empty when nothing matches.
QString findEntry(const QDir &dir, const QString &wanted)
{
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        if (e.compare(wanted, Qt::CaseInsensitive) == 0)
            return e;
    }
    return QString();
}

QString resourcePath(const QString &type, const QString &name)
{
    const QDir root(QStringLiteral(":/res"));
    const QString typeDir = findEntry(root, type);
    if (typeDir.isEmpty())
        return QString();
    const QDir dir(root.filePath(typeDir));
    const QString entry = findEntry(dir, name);
    return entry.isEmpty() ? QString() : dir.filePath(entry);
}

} // namespace

QByteArray LoadResourceText(const QString &type, const QString &name, bool existenceOnly)
{
    const QString path = resourcePath(type, name);
    if (path.isEmpty())
        return QByteArray();
    // One byte, so that a resource that exists but is empty still differs from a missing one.
    if (existenceOnly)
        return QByteArray(1, '\0');
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool SaveResourceToFile(const QString &type, const QString &name, const QString &path)
{
    const QString source = resourcePath(type, name);
    if (source.isEmpty())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return fileio::writeFileAtomically(path, in.readAll()).ok;
}
