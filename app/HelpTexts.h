#pragma once

#include <QString>

// The start-up help of the help page, naming the running executable and its ini.
QString startupHelpText(const QString &executableName, const QString &iniName);
QString listKeysHelpText();
