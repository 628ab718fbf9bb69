#pragma once

// Where the program runs from and what it was started with: the one input of
// the main window that tests vary.

#include <QString>
#include <QStringList>

#include <memory>

class RegistryPlatform;

struct ProgramEnvironment
{
    QString programFile;                             // absolute path of the running executable
    QStringList arguments;                           // command-line arguments after the program name
    QStringList databaseClientLibraries = {};        // empty: the platform's usual names
    std::shared_ptr<RegistryPlatform> registry = {}; // empty: the system's
};
