/*
 * Finds control characters in configuration texts and judges office identifiers. The checks on
 * QString text share the isControl test, and firstControl can use an empty result for "none"
 * because controlName returns a name for whatever character it is given.
 */
#include "settings/TextCharacters.h"

#include "settings/Cp1251.h"

namespace textchars {

QString controlName(QStringView text, qsizetype at)
{
    const char16_t c = text.at(at).unicode();
    switch (c) {
    case 0: return QStringLiteral("нулевой символ");
    case 9: return QStringLiteral("табуляция");
    case 10: return QStringLiteral("перевод строки");
    case 13:
        return at + 1 < text.size() && text.at(at + 1).unicode() == 10 ? QStringLiteral("перевод строки")
                                                                       : QStringLiteral("возврат каретки");
    default: return QStringLiteral("управляющий символ с кодом %1").arg(int(c));
    }
}

QString firstControl(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isControl(text.at(i)))
            return controlName(text, i);
    }
    return QString();
}

bool addsControl(QStringView before, QStringView text)
{
    // One counter per code, in range because isControl admits only 0 to 31. Two TABs before and
    // one now leave -1, which is no addition; one before and two now leave 1.
    int counts[32] = {};
    bool any = false;
    for (const QChar c : text) {
        if (isControl(c)) {
            ++counts[c.unicode()];
            any = true;
        }
    }
    if (!any)
        return false;
    for (const QChar c : before) {
        if (isControl(c))
            --counts[c.unicode()];
    }
    for (const int n : counts) {
        if (n > 0)
            return true;
    }
    return false;
}

bool breaksLine(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    }
    return false;
}

qsizetype firstControlByte(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Without the cast, a signed char would make Cyrillic bytes negative and count them as
        // control characters.
        if (quint8(bytes[i]) < 32)
            return i;
    }
    return -1;
}

OfficeIdVerdict judgeOfficeId(const QString &id)
{
    // A lone TAB trims to nothing too; the second condition sends it on to be reported by name.
    if (id.trimmed().isEmpty() && firstControl(id).isEmpty())
        return {OfficeIdVerdict::Empty, QString()};
    if (const QString control = firstControl(id); !control.isEmpty())
        return {OfficeIdVerdict::ControlCharacter, control};
    if (const QString foreign = cp1251::unrepresentable(id); !foreign.isEmpty())
        return {OfficeIdVerdict::NotCp1251, foreign};
    // The text is not empty by now, so front and back exist. It is also representable, so each
    // UTF-16 unit is one byte and the size test below counts stored characters.
    if (id.front().isSpace() || id.back().isSpace())
        return {OfficeIdVerdict::BlankAtEnd, QString()};
    // Longer, the engine refuses it in the middle of a store with its own words.
    if (id.size() > kOfficeIdCapacity)
        return {OfficeIdVerdict::TooLong, QString::number(id.size())};
    return {};
}

} // namespace textchars
