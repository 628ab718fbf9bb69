#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// A signed 32-bit integer: leading blanks, an optional sign, then decimal digits
// or hexadecimal digits after "$", "x" or "0x" (either case). Nothing may follow
// and the value must fit; anything else is no integer.
std::optional<qint32> readInteger(const QByteArray &text);
qint32 readInteger(const QByteArray &text, qint32 defaultValue);

// The same without the hexadecimal forms.
std::optional<qint32> readDecimal(const QByteArray &text);

QByteArray integerText(qint64 value);
