#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// "korvanctl merge": three configurations merged as settings, as git's merge
// driver calls it (BASE MINE THEIRS, the result onto MINE).
int runMergeCommand(const QStringList &args, const QString &synthFolder);

extern const char kMergeUsage[];

struct MergeConflict;
class JsonWriter;
// The conflicts as a JSON array, as merge --json prints them.
void writeConflicts(JsonWriter &out, const std::vector<MergeConflict> &conflicts);
// Each conflict on a line, as merge prints them, escaped for a terminal.
QString conflictLines(const std::vector<MergeConflict> &conflicts);
