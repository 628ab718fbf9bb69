#pragma once

// The three entry points of the outside log-server client library. Texts are
// NUL-terminated code page 1251 strings; a boolean answer lives in the low byte
// of the result, so it is declared as a byte and read as "non-zero = true".

#include <cstdint>

#if defined(_WIN32)
#define KORVAN_LOGCLIENT_CALL __stdcall
#else
#define KORVAN_LOGCLIENT_CALL
#endif

extern "C" {

// initialisation text, the number 500
using DLL_Initialize_t = unsigned char(KORVAN_LOGCLIENT_CALL *)(const char *initText, std::int32_t value);
using DLL_Finalize_t = void(KORVAN_LOGCLIENT_CALL *)();
// time as an OLE Automation date (0 for records without a time), application
// file name, module file name, sub-log name (empty for the main log), record
// text without time prefix and line break
using DLL_MessageToLogServer_t = unsigned char(KORVAN_LOGCLIENT_CALL *)(double time, const char *applicationFileName,
                                                                        const char *moduleFileName,
                                                                        const char *subLogName, const char *text);
}

// The library's base name; the loader adds the platform's prefix and suffix
// (libLogClient.so, LogClient.dll).
inline constexpr char kLogClientLibraryName[] = "LogClient";
inline constexpr std::int32_t kLogClientInitValue = 500;
