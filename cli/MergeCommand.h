#pragma once

#include <QString>
#include <QStringList>

// "korvanctl merge": three configurations merged as settings, as git's merge
// driver calls it (BASE MINE THEIRS, the result onto MINE).
int runMergeCommand(const QStringList &args, const QString &synthFolder);

extern const char kMergeUsage[];
