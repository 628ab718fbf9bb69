#pragma once

#include <QStringList>

#include <functional>

class SettingsText;
struct ReadOutcome;
struct TAtsSettings;

// Reads FILE into text and model as the other commands read their input and
// hands over the reading's outcome; returns the exit code (0 when read).
using CheckInputLoad =
    std::function<int(const QString &path, SettingsText &text, TAtsSettings &model, ReadOutcome &outcome)>;

// "korvanctl check": what to look at before a configuration is put live, for
// deployment scripts. Returns the exit code: 0 no error (warnings allowed),
// 1 an error found or the configuration unreadable, 2 a file that cannot be
// read or an output that cannot be written, 64 wrong usage.
int runCheckCommand(const QStringList &args, const CheckInputLoad &load);

extern const char kCheckUsage[];
