#pragma once

#include "Printable.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

// One line for the person at the terminal, in the terminal's own encoding. It
// quotes names and texts others wrote: a control character among them is shown
// as \xHH, so that it can neither split the line nor act on the terminal.
inline void printError(const QString &line)
{
    const QByteArray bytes = printable(line).toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}
