/*
 * Keeps one process-wide log behind a read-write lock and reaches it through free functions.
 * Starting derives the file name pattern and the client's initialisation text from the setup,
 * builds a tUniLog from them and publishes it last; writing borrows that object, and stopping
 * destroys it. A write before a start or after a stop returns false.
 */
#include "AppLog.h"

#include "files/WritableFolders.h"

#include "files/FileIo.h"

#include "UniLog.h"
#include "settings/Cp1251.h"
#include "settings/SettingsText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadWriteLock>

#include <memory>

namespace {

// Writers from any thread share the read side; start and stop take the write
// side, so the log is never destroyed under a writer.
QReadWriteLock &appLogLock()
{
    static QReadWriteLock lock;
    return lock;
}

std::unique_ptr<tUniLog> &appLog()
{
    static std::unique_ptr<tUniLog> log;
    return log;
}

QString quoted(QString literal)
{
    // Doubling is undone by formatNamePattern: a"b becomes "a""b" here and a"b again there.
    literal.replace(u'"', QStringLiteral("\"\""));
    return u'"' + literal + u'"';
}

} // namespace

AppLogSetup AppLogSetup::forRunningProgram()
{
    AppLogSetup setup;
    setup.programPath = QCoreApplication::applicationFilePath();
    setup.moduleFilePath = setup.programPath;
    if (!setup.programPath.isEmpty()) {
        const QFileInfo info(setup.programPath);
        // Only the last suffix is dropped: app.v2.exe gives app.v2.ini, and app gives app.ini.
        const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
        setup.programIniPath = writable::configFile(info.absolutePath(), base + QStringLiteral(".ini"));
    }
    return setup;
}

QString appLogNamePattern(const QString &programFolder, const QString &moduleFileName)
{
    const QString separator = QDir::separator();
    QString folder = QDir::toNativeSeparators(programFolder);
    // A root folder such as "/" already ends with the separator.
    if (!folder.endsWith(separator))
        folder += separator;
    // Only the date and hour codes stay outside quotes, so a folder named "DD" is kept as it is.
    return quoted(folder + QStringLiteral("Logs") + separator) + QStringLiteral("YYYY\"_\"MM\"_\"DD")
           + quoted(separator) + QStringLiteral("HH") + quoted(u'_' + moduleFileName + QStringLiteral(".log"));
}

QByteArray ReadLogClientInit(const QString &programIniPath, const QByteArray &moduleFileName)
{
    if (programIniPath.isEmpty() || moduleFileName.isEmpty())
        return QByteArray();
    const fileio::ReadResult ini = fileio::readFile(programIniPath);
    if (!ini.ok())
        return QByteArray();
    return SettingsText::parse(ini.bytes).value("Debug", moduleFileName, QByteArray());
}

bool AppLogStart()
{
    return AppLogStart(AppLogSetup::forRunningProgram());
}

bool AppLogStart(const AppLogSetup &setup)
{
    QWriteLocker locker(&appLogLock());
    // A second start keeps the running log and ignores the new setup, its clock included.
    if (appLog())
        return true;
    try {
        const QString moduleFileName = QFileInfo(setup.moduleFilePath).fileName();
        if (moduleFileName.isEmpty() || setup.programPath.isEmpty())
            return false;
        const QFileInfo program(setup.programPath);
        LogClientContext context;
        context.applicationFileName = cp1251::encode(program.fileName());
        context.moduleFileName = cp1251::encode(moduleFileName);
        context.programFolder = program.absolutePath();
        const QString pattern = appLogNamePattern(writable::dataFolder(context.programFolder), moduleFileName);
        // Must come before the context is moved into the log, since it reads moduleFileName from
        // it.
        const QByteArray initText = ReadLogClientInit(setup.programIniPath, context.moduleFileName);
        auto log = std::make_unique<tUniLog>(pattern, initText, std::move(context));
        // Set before the log is published, so no record is stamped by another clock.
        if (setup.clock)
            log->setClock(setup.clock);
        appLog() = std::move(log);
        return true;
    } catch (...) {
        return false;
    }
}

bool AppLogWrite(const QByteArray &text)
{
    QReadLocker locker(&appLogLock());
    tUniLog *log = appLog().get();
    if (!log)
        return false;
    try {
        // The read lock is held for the whole write, so AppLogStop waits until it ends.
        return log->Write(text);
    } catch (...) {
        return false;
    }
}

void AppLogStop()
{
    QWriteLocker locker(&appLogLock());
    appLog().reset();
}
