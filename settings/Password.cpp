/*
 * Converts passwords to and from their stored hexadecimal form by XOR with a 12-byte table. The
 * table comes from the program ini or, failing that, from the built-in bytes, and both directions
 * take it as an argument. A stored password can be checked only with the table it was written
 * with.
 */
#include "settings/Password.h"

#include "settings/CommaText.h"
#include "settings/Cp1251.h"
#include "settings/SettingsText.h"

#include <cctype>

PasswordKey PasswordKey::builtIn()
{
    PasswordKey k;
    k.m_bytes = {0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x4B, 0xE8, 0x36, 0x7D, 0xA4, 0x0F, 0xB2};
    return k;
}

std::optional<PasswordKey> PasswordKey::fromHex(const QByteArray &hex)
{
    QByteArray digits;
    for (const char c : hex) {
        if (c == ' ' || c == '\t' || c == ',')
            continue;
        digits.append(c);
    }
    // Separators are dropped wherever they stand, even inside a byte, so only the number of
    // remaining characters counts.
    if (digits.size() != 2 * kPasswordKeySize)
        return std::nullopt;
    PasswordKey k;
    // toUInt alone would take a pair such as "+5", so each character has to be a digit first.
    for (const char c : digits) {
        if (!isxdigit(quint8(c)))
            return std::nullopt;
    }
    for (int i = 0; i < kPasswordKeySize; ++i) {
        bool ok = false;
        const uint v = digits.mid(2 * i, 2).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        k.m_bytes[size_t(i)] = quint8(v);
    }
    return k;
}

PasswordKey PasswordKey::fromProgramIni(const SettingsText &ini, QString *warning)
{
    const auto v = ini.value("Security", "PasswordKey");
    // An empty value counts as not set and, unlike a malformed one, leaves no warning.
    if (!v || v->isEmpty())
        return builtIn();
    if (const auto key = fromHex(*v))
        return *key;
    if (warning) {
        *warning = QStringLiteral("[Security] PasswordKey \"%1\" не из 24 шестнадцатеричных цифр и не принят: "
                                  "пароли файлов настроек шифруются встроенной таблицей")
                       .arg(cp1251::decode(*v));
    }
    return builtIn();
}

QByteArray PasswordKey::toHex() const
{
    return QByteArray(reinterpret_cast<const char *>(m_bytes.data()), kPasswordKeySize).toHex().toUpper();
}

QByteArray ScramblePassword(const QByteArray &password, const PasswordKey &key)
{
    QByteArray text = password;
    while (!text.isEmpty() && text.back() == '\0')
        text.chop(1);
    // The marker goes through the same XOR as a real password, so its stored form depends on the
    // key too.
    if (text.isEmpty())
        text = kNoPasswordMarker;
    const int n = qMin(int(text.size()), kPasswordKeySize);
    QByteArray out;
    out.reserve(n * 3);
    static const char hexDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            out.append(' ');
        // For example 'A' (0x41) with a key byte of 0x0F gives 0x4E, written "4E".
        const quint8 v = quint8(text[i]) ^ key.at(i);
        out.append(hexDigits[v >> 4]).append(hexDigits[v & 0xF]);
    }
    return out;
}

bool CheckPassword(const QByteArray &stored, const QByteArray &typed, const PasswordKey &key)
{
    const QList<QByteArray> items = splitCommaText(stored);
    // One item stands for one character; the length limit also keeps key.at() below within the
    // table.
    if (items.size() != typed.size() || typed.size() > kPasswordKeySize)
        return false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QByteArray &item = items[i];
        if (item.isEmpty())
            return false;
        // Leading zeros are part of a valid number, so the length of an item says
        // nothing; a value past one byte can never equal a character code.
        uint v = 0;
        for (const char c : item) {
            if (!isxdigit(quint8(c)))
                return false;
            // Setting bit 0x20 lowers A to F and leaves the digits as they are, so the position in
            // the string is the digit's value.
            v = v * 16 + uint(QByteArray("0123456789abcdef").indexOf(char(c | 0x20)));
            if (v > 0xFF)
                return false;
        }
        if ((v ^ key.at(int(i))) != quint8(typed[i]))
            return false;
    }
    return true;
}
