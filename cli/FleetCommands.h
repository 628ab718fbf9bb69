#pragma once

// korvanctl's commands over every office of a settings database at once:
// "db find" and "db apply".

#include "DbSession.h"

namespace dbcli {

// 0 with hits, 1 without (as grep), 2 when an office's text could not be
// read; the db exit codes otherwise.
int find(const Options &o, const QString &synthFolder);
// 0 when every office holds the change, 1 when some conflict, 2 on a failure.
int apply(const Options &o, const QString &synthFolder);

// The usage problem of find's or apply's options, or a null text.
QString fleetUsageProblem(const Options &o);

} // namespace dbcli
