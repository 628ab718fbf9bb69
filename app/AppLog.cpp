#include "AppLog.h"

// The log files and the log-server client are set up here once the log exists;
// until then a run has nothing to start or stop.
bool AppLogStart()
{
    return false;
}

void AppLogStop() {}
