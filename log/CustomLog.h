#pragma once

#include <QByteArray>
#include <QRecursiveMutex>

// Root of the log writers. Every log object carries its own lock so that any
// thread may write to it. The lock is recursive, like the critical section it
// stands for: a write holds it while it asks the (public, also locking) file
// name of the log.
class tCustomLog
{
public:
    tCustomLog();
    virtual ~tCustomLog();

    tCustomLog(const tCustomLog &) = delete;
    tCustomLog &operator=(const tCustomLog &) = delete;

    // One time-stamped record. Texts are code page 1251 bytes. True when the
    // record was written (or taken by the log server).
    virtual bool Write(const QByteArray &text) = 0;

protected:
    QRecursiveMutex m_lock;
};
