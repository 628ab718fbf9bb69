#pragma once

#include "FileLog.h"

#include <QByteArray>
#include <QString>

// The program's one application-wide log: hourly files in
// Logs/YYYY_MM_DD/HH_<module file name>.log beside the program, or the
// log-server client when the program ini names an initialisation text for it
// ([Debug], key = module file name). Nothing here ever disturbs the program.

struct AppLogSetup
{
    // The program's own path: its folder holds Logs/, its name is the
    // application file name given to the log server.
    QString programPath;
    // The module that holds the log code; its file name names the log files and
    // the [Debug] key. The log is linked into the executable, so in the
    // programs this is the executable too.
    QString moduleFilePath;
    QString programIniPath;
    LogClock clock; // empty: the system clock

    // The running executable, its ini being its path with the extension ".ini".
    static AppLogSetup forRunningProgram();
};

// Creates the log unless it exists; true when the log exists afterwards.
bool AppLogStart();
bool AppLogStart(const AppLogSetup &setup);
// A time-stamped record (code page 1251). False when there is no log or the
// record could be neither handed to the log server nor written to its file.
bool AppLogWrite(const QByteArray &text);
// Destroys the log (finalizing and unloading the client).
void AppLogStop();

// [Debug] <module file name> of the program ini; empty when missing.
QByteArray ReadLogClientInit(const QString &programIniPath, const QByteArray &moduleFileName);
// "<program folder>/Logs/"YYYY"_"MM"_"DD"/"HH"_<module file name>.log" with
// every literal part quoted.
QString appLogNamePattern(const QString &programFolder, const QString &moduleFileName);
