#pragma once

#include <QStringList>

// "korvanctl db ...": the settings database without windows, for deployment
// scripts. Returns the process exit code.
int runDbCommand(const QStringList &args);

extern const char kDbUsage[];
