#pragma once

// The environment of a korvanctl that a test starts to run the embedded
// engine. In the Russian locale LeakSanitizer's own tracer now and then
// crashes at the exit of such a process (reading a thread's thread-local
// storage), and the process then fails though it did its work. Leaks are
// looked for everywhere else; AddressSanitizer's other checks stay on here.

#include <QProcessEnvironment>

inline QProcessEnvironment engineProcessEnvironment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
    return env;
}
