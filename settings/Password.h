#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

class SettingsText;

// The word whose scrambled form marks a settings file without a password.
inline constexpr char kNoPasswordMarker[] = "nopwd";
inline constexpr int kPasswordKeySize = 12;

// The 12-byte table a password is scrambled with. It is a program setting so that
// an installation may choose its own; the built-in default is the same everywhere,
// so files move between installations that keep it.
class PasswordKey
{
public:
    static PasswordKey builtIn();
    // 24 hexadecimal digits; blanks between the bytes are allowed.
    static std::optional<PasswordKey> fromHex(const QByteArray &hex);
    // "[Security] PasswordKey" of a program ini; absent or malformed gives the
    // default. A malformed one is a slip the administrator has to hear of: its
    // warning (for the log) goes to `warning`.
    static PasswordKey fromProgramIni(const SettingsText &ini, QString *warning = nullptr);

    quint8 at(int i) const { return m_bytes[size_t(i)]; }
    QByteArray toHex() const;

private:
    std::array<quint8, kPasswordKeySize> m_bytes{};
};

// Stored form: each character XOR its key byte as two uppercase hex digits,
// separated by single blanks. Trailing characters of code 0 are dropped and an
// empty text stands for the marker. Only the first 12 characters have key bytes.
QByteArray ScramblePassword(const QByteArray &password, const PasswordKey &key = PasswordKey::builtIn());

// Whether the typed password is the one stored. A password or a stored form of
// more than 12 characters never matches.
bool CheckPassword(const QByteArray &stored, const QByteArray &typed, const PasswordKey &key = PasswordKey::builtIn());
