/*
 * Turns settings bytes into signed 32-bit numbers and back. A single hand-written scanner does the
 * work for every reader here; they differ in whether it accepts hexadecimal prefixes and in
 * whether a rejected text becomes an empty result or the caller's default.
 */
#include "settings/IntegerText.h"

#include <limits>

namespace {

int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // In base 10 the letters score 10 to 15 and are turned down here, so "1A" needs a hexadecimal
    // prefix.
    return v < base ? v : -1;
}

std::optional<qint32> parse(const QByteArray &text, bool allowHex)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end && *p == ' ')
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (allowHex && p < end) {
        if (*p == '$' || *p == 'x' || *p == 'X') {
            base = 16;
            ++p;
        } else if (*p == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        }
    }
    // Catches empty text and a bare sign or prefix such as "-" or "0x", which would otherwise read
    // as 0.
    if (p == end)
        return std::nullopt;
    // The negative side reaches one further: 2147483648 passes only after a minus sign.
    const qint64 limit =
        negative ? qint64(std::numeric_limits<qint32>::max()) + 1 : qint64(std::numeric_limits<qint32>::max());
    qint64 value = 0;
    for (; p < end; ++p) {
        const int d = digitValue(*p, base);
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        // Testing after each digit keeps value at or below 2^31 before the next multiplication, so
        // qint64 cannot overflow however long the text is.
        if (value > limit)
            return std::nullopt;
    }
    return qint32(negative ? -value : value);
}

} // namespace

std::optional<qint32> readInteger(const QByteArray &text)
{
    return parse(text, true);
}

qint32 readInteger(const QByteArray &text, qint32 defaultValue)
{
    return parse(text, true).value_or(defaultValue);
}

std::optional<qint32> readDecimal(const QByteArray &text)
{
    return parse(text, false);
}

QByteArray integerText(qint64 value)
{
    return QByteArray::number(value);
}
