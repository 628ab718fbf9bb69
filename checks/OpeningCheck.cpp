/*
 * Decides from the format version, the stored password and the source whether a settings text may
 * be opened, and words the messages shown when a text is refused.
 */
#include "checks/OpeningCheck.h"

#include "files/FileIo.h"
#include "settings/Messages.h"
#include "settings/Password.h"
#include "settings/SettingsText.h"

OpeningVerdict checkOpening(const SettingsText &text, bool fromDatabase, const QByteArray &password,
                            const PasswordKey &key)
{
    const QByteArray stored = text.value("Common", "Password", QByteArray());
    const qint32 version = text.integer("Version", "FileVersion", 1);
    // The version range binds both sources, the password rule only a file. A missing version falls
    // back to 1, which passes.
    if (version < 1 || version > 3 || (!fromDatabase && stored.isEmpty()))
        return OpeningVerdict::Refuse;
    if (fromDatabase)
        return OpeningVerdict::Accept;
    // Reached only for a file with a stored password.
    return CheckPassword(stored, password, key) ? OpeningVerdict::Accept : OpeningVerdict::AskPassword;
}

QString notSettingsFileMessage(const QString &name)
{
    return QString::fromUtf8(msg::kNotSettingsFile).arg(name);
}

QString encodingRefusal(const QString &name, const QByteArray &bytes)
{
    const QString encoding = fileio::byteOrderMark(bytes);
    return encoding.isEmpty() ? QString() : QString::fromUtf8(msg::kNotCp1251).arg(name, encoding);
}
