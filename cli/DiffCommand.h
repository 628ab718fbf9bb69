#pragma once

#include <QStringList>

// "korvanctl diff": two configurations compared as settings, for scripts and
// reviews before a deployment. Returns the exit code: 0 equal, 1 different,
// 2 an error (wrong usage included), as diff does.
int runDiffCommand(const QStringList &args, const QString &programFolder);

extern const char kDiffUsage[];
