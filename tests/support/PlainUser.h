#pragma once

#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>

// Runs `work` as a user without root's rights (nobody), so that permissions
// count; as another user it simply runs. Only the effective user changes, so
// the test becomes root again afterwards.
template<typename F>
void asPlainUser(F work)
{
    const bool root = geteuid() == 0;
    if (root && seteuid(65534) != 0)
        QFAIL("cannot become nobody");
    auto back = qScopeGuard([root] {
        if (root && seteuid(0) != 0)
            qFatal("cannot become root again");
    });
    work();
}
