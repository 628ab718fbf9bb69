#pragma once

#include <QByteArray>
#include <QString>

// The program's embedded data (schema scripts, the default Synthz.ini), found by
// type and name without regard to letter case. Nothing here raises or shows anything.

// The whole content; a single character of code 0 when only existence was asked;
// empty when there is no such resource.
QByteArray LoadResourceText(const QString &type, const QString &name, bool existenceOnly);

// Writes the content to `path`, replacing the file; false on any failure.
bool SaveResourceToFile(const QString &type, const QString &name, const QString &path);
