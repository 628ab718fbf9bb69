#pragma once

// The embedded engine keeps its lock table, its trace configuration and the
// user mapping of attachments in shared memory files in one folder, /tmp/firebird
// unless FIREBIRD_LOCK names another. A process killed while it holds one of
// their mutexes can leave it held, and every process sharing that folder, the
// machine's server included, then waits for it. A test that kills engine
// processes gives itself and every process it starts (they inherit the
// environment, and all processes opening one database file must share their
// lock folder) a folder of their own, gone with the test. Called first in
// main(), before the engine is loaded.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

inline void useOwnLockFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/korvan-fblock-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a lock folder for the engine: %s\n", qPrintable(folder.errorString()));
        std::exit(1);
    }
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder.path()));
}
