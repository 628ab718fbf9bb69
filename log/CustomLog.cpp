/*
 * Holds the defaulted constructor and virtual destructor of the log root.
 */
#include "CustomLog.h"

tCustomLog::tCustomLog() = default;

tCustomLog::~tCustomLog() = default;
