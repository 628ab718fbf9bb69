/*
 * Converts between code page 1251 bytes and QString and compares bytes without regard to case.
 * Everything rests on one set of tables, built on first use: byte to character, character to byte,
 * and byte to lower-case byte. Decoding and case folding keep the length, while encoding may
 * shorten the text when a surrogate pair becomes one "?".
 */
#include "settings/Cp1251.h"

#include <QHash>
#include <QStringDecoder>

#include <array>

namespace cp1251 {
namespace {

struct Tables
{
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, quint8> fromUnicode;
    std::array<char, 256> lower{};

    Tables()
    {
        QStringDecoder decoder("windows-1251");
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            QString s = decoder.isValid() ? decoder.decode(QByteArrayView(&byte, 1)) : QString();
            char16_t u = s.size() == 1 ? s.at(0).unicode() : char16_t(b);
            // 0x98 has no character in this code page; keep the byte reachable.
            if (u == 0xFFFD)
                u = char16_t(b);
            // Without a decoder only the ASCII half is known; the upper half becomes the
            // replacement character.
            if (!decoder.isValid() && b >= 0x80)
                u = 0xFFFD;
            toUnicode[b] = u;
            // The first byte to claim a character keeps it, so the reverse table gives one fixed
            // answer.
            if (!fromUnicode.contains(u))
                fromUnicode.insert(u, quint8(b));
        }
        for (int b = 0; b < 256; ++b) {
            // This needs the finished reverse table, hence a second loop. Byte 0xC0 is U+0410, its
            // lower case U+0430 is byte 0xE0, so lower[0xC0] is 0xE0. A byte whose lower case is
            // not in the page maps to itself.
            const char16_t low = QChar(toUnicode[b]).toLower().unicode();
            const auto it = fromUnicode.constFind(low);
            lower[b] = it != fromUnicode.constEnd() ? char(*it) : char(b);
        }
    }
};

const Tables &tables()
{
    // A local static is initialised once, even when several threads make the first call together.
    static const Tables t;
    return t;
}

} // namespace

QString decode(const QByteArray &bytes)
{
    const Tables &t = tables();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    // The cast to quint8 matters: char may be signed, and bytes from 0x80 up would then give a
    // negative index.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(t.toUnicode[quint8(bytes[i])]);
    return out;
}

QByteArray encode(const QString &text)
{
    const Tables &t = tables();
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // ASCII codes are the same in both encodings, so the hash lookup is spared.
        if (c.unicode() < 0x80) {
            out.append(char(c.unicode()));
            continue;
        }
        const auto it = t.fromUnicode.constFind(c.unicode());
        if (it != t.fromUnicode.constEnd()) {
            out.append(char(*it));
        } else {
            // A surrogate pair is one character for the user: one "?".
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            out.append('?');
        }
    }
    return out;
}

QString unrepresentable(const QString &text)
{
    const Tables &t = tables();
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80 || t.fromUnicode.contains(c.unicode()))
            continue;
        QString character(c);
        // Taking the low half along reports a character beyond U+FFFF whole, not as two broken
        // halves.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            character.append(text.at(++i));
        if (!out.contains(character))
            out.append(character);
    }
    return out;
}

namespace detail {
// Gives fold() the 256-entry table to keep; it belongs to the static tables and must be indexed
// with an unsigned byte.
const char *lowerTable()
{
    return tables().lower.data();
}
} // namespace detail

QByteArray folded(const QByteArray &bytes)
{
    const auto &lower = tables().lower;
    QByteArray out(bytes.size(), Qt::Uninitialized);
    char *dst = out.data();
    const char *src = bytes.constData();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = lower[quint8(src[i])];
    return out;
}

bool equalsNoCase(const QByteArray &a, const QByteArray &b)
{
    // Folding replaces one byte by one byte, so texts of different length cannot be equal.
    if (a.size() != b.size())
        return false;
    const auto &lower = tables().lower;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower[quint8(a[i])] != lower[quint8(b[i])])
            return false;
    }
    return true;
}

} // namespace cp1251
