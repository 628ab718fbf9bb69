#pragma once

#include <QStringList>

// "korvanctl db ...": the settings database without windows, for deployment
// scripts. Returns the process exit code.
// `synthFolder` holds the voice-prompt definitions a merge reads texts with.
int runDbCommand(const QStringList &args, const QString &synthFolder);

extern const char kDbUsage[];

// The settings stored under office `id`, for a comparison (the exchange's
// modified mark is left alone). False, with the reason said on stderr, when
// they cannot be had.
bool readStoredOffice(const QString &database, const QString &user, const QString &name, QByteArray &text);
