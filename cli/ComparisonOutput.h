#pragma once

#include <QString>

struct SettingsComparison;

// A comparison of two configurations on the standard output, as `korvanctl
// diff` prints it: the changes as text (the sections kept as they are left
// out), or with `json` as a JSON object {equal, changes}. A null text when it
// was written, else why not (the system's words).
QString printComparison(SettingsComparison comparison, bool json);

// The comparison printed, or on the standard error why not: the texts could
// not be compared, or the comparison could not be written. False then.
bool reportComparison(const SettingsComparison &comparison, bool json);
