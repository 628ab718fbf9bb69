#pragma once

#include "DbError.h"

#include <QByteArray>

// Appends a text item to a connection's or an attachment's parameter block:
// the item, a one-byte length, the bytes. An item holds at most 255 bytes.
inline void addParameterString(QByteArray &block, char item, const QByteArray &value)
{
    if (value.size() > 255)
        throw DbError(QStringLiteral("Connection parameter too long"));
    block.append(item);
    block.append(char(value.size()));
    block.append(value);
}
