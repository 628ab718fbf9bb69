#pragma once

// Where the programs keep the files they write (korvan.ini, Synthz.ini, the
// local registry store, Logs/). Beside the program, as the control scenario
// expects, whenever that folder can be written or already holds the file; an
// installation into a folder the user cannot write keeps them in the user's
// configuration folder (~/.config/korvan) and data folder (~/.local/share/korvan).

#include <QString>

namespace writable {

// True when files can be made in the folder `path` (or, for a folder not made
// yet, in the nearest one that exists).
bool canWrite(const QString &path);

// The file `name` of the program's own: beside the program when it is there
// or can be made there, else in the user's configuration folder for it.
QString configFile(const QString &programFolder, const QString &name);
// The folder that holds Logs/.
QString dataFolder(const QString &programFolder);

} // namespace writable
