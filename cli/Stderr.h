#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// One line for the person at the terminal, in the terminal's own encoding.
inline void printError(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}
