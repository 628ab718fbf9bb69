#pragma once

#include <QString>

struct SettingsComparison;
class JsonWriter;

// The changes (the sections kept as they are left out) as a JSON array of
// {group, kind, item, field, before, after}.
void writeChanges(JsonWriter &out, const SettingsComparison &comparison);
// The changes as text, the sections kept as they are left out.
QString describeChanges(SettingsComparison comparison);

// A comparison of two configurations on the standard output, as `korvanctl
// diff` prints it: the changes as text (the sections kept as they are left
// out), or with `json` as a JSON object {equal, changes}. A null text when it
// was written, else why not (the system's words).
QString printComparison(SettingsComparison comparison, bool json);

// The comparison printed, or on the standard error why not: the texts could
// not be compared, or the comparison could not be written. False then.
bool reportComparison(const SettingsComparison &comparison, bool json);
