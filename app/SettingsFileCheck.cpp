/*
 * Decides whether a settings text may become the document. validateSettingsFile takes the bytes
 * from the caller or from disk, then checks in turn that the file exists, its encoding and the
 * verdict on its parsed content, and asks for a password only when that verdict neither accepts
 * nor refuses. A refusal shows its message and returns false, while a file that cannot be read
 * raises AppError from readExistingFile.
 */
#include "SettingsFileCheck.h"

#include "PassDlg.h"
#include "document/AppError.h"
#include "document/Prompts.h"
#include "document/UiTexts.h"
#include "files/FileIo.h"
#include "settings/Cp1251.h"
#include "settings/Messages.h"
#include "settings/SettingsText.h"
#include "checks/OpeningCheck.h"

#include <QFileInfo>
#include <QLineEdit>

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

Prompts::FileDialog settingsFileDialog(QWidget *owner, const QString &folder)
{
    Prompts::FileDialog d;
    d.owner = owner;
    d.filter = utf8(ui_text::kFileFilter);
    d.defaultSuffix = QStringLiteral("def");
    d.directory = folder;
    return d;
}

QByteArray readExistingFile(const QString &path, bool *exists)
{
    const fileio::ReadResult r = fileio::readFile(path);
    // A missing file is not a failure here: it passes on to be reported through `exists`, when the
    // caller gave one.
    if (r.status == fileio::ReadResult::Failed || r.status == fileio::ReadResult::TooLarge)
        throw AppError{readFailureText(path, r)};
    if (exists)
        *exists = r.ok();
    return r.bytes;
}

bool validateSettingsFile(QWidget *window, const PasswordKey &passwordKey, const QString &name,
                          const QByteArray &password, const std::optional<QByteArray> &text, QByteArray *content)
{
    // Stays true when the text is supplied by the caller, as no file is looked for then.
    bool exists = true;
    const QByteArray bytes = text ? *text : readExistingFile(name, &exists);
    // Filled before the checks, so the caller has the bytes even when the answer is false.
    if (content)
        *content = bytes;
    // The refusals are owned by the application, not the window. A file that
    // is not there is not called damaged, and is named with its whole path:
    // a bare name was looked for beside the program, a relative one in the
    // current folder, and the user needs to know which.
    if (!exists) {
        Prompts::show(nullptr, utf8(msg::kOpenCaption),
                      utf8(ui_text::kSettingsFileNotFound).arg(QFileInfo(name).absoluteFilePath()),
                      Prompts::Icon::Error, Prompts::Ok);
        return false;
    }
    const QString wrongEncoding = encodingRefusal(name, bytes);
    if (!wrongEncoding.isEmpty()) {
        Prompts::show(nullptr, utf8(msg::kOpenCaption), wrongEncoding, Prompts::Icon::Error, Prompts::Ok);
        return false;
    }
    const SettingsText parsed = SettingsText::parse(bytes);
    // The second argument tells the check whether the text was handed in or read from the file.
    const OpeningVerdict verdict = checkOpening(parsed, text.has_value(), password, passwordKey);
    if (verdict == OpeningVerdict::Refuse) {
        Prompts::show(nullptr, utf8(msg::kOpenCaption), notSettingsFileMessage(name), Prompts::Icon::Error,
                      Prompts::Ok);
        return false;
    }
    if (verdict == OpeningVerdict::Accept)
        return true;

    const QByteArray stored = parsed.value("Common", "Password", QByteArray());
    TfrmPass dialog(window);
    for (;;) {
        const int result = Prompts::instance().execDialog(dialog);
        // Worked out before the dialog's result is looked at: a dialog closed without accepting
        // still answers true when the typed password matches.
        const bool matches = CheckPassword(stored, cp1251::encode(dialog.password()), passwordKey);
        if (result != QDialog::Accepted)
            return matches;
        if (matches)
            return true;
        Prompts::show(&dialog, utf8(msg::kOpenCaption), utf8(msg::kWrongPassword), Prompts::Icon::Error, Prompts::Ok);
        dialog.edPass()->setFocus();
        // Selecting the rejected password lets the next typing replace it.
        dialog.edPass()->selectAll();
    }
}
