#pragma once

#include <QByteArray>
#include <QString>

class PasswordKey;
class SettingsText;

// What the opening check decides before a settings text may be read.
enum class OpeningVerdict {
    Accept,      // go on and read
    Refuse,      // not a settings text (or no password value in a file): tell the user
    AskPassword, // a file whose password is not the one offered
};

// `fromDatabase`: the text was fetched from the settings database, which needs no
// password. For a file the text is its content (empty when it does not exist).
OpeningVerdict checkOpening(const SettingsText &text, bool fromDatabase, const QByteArray &password,
                            const PasswordKey &key);

// The refusal message for a file path or office identifier.
QString notSettingsFileMessage(const QString &name);

// A text that starts with a UTF-8 or UTF-16 byte-order mark is no code page 1251
// text: the refusal message naming its encoding, or empty when there is no mark.
QString encodingRefusal(const QString &name, const QByteArray &bytes);
