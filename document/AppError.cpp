/*
 * Ends a failed command with an error box and a false result. runCommand catches the two exception
 * types it knows and passes a text to showDefaultError; readFailureText only builds a text and
 * shows nothing.
 */
#include "AppError.h"

#include "Prompts.h"
#include "UiTexts.h"
#include "files/FileIo.h"
#include "settings/Cp1251.h"
#include "settings/Messages.h"
#include "settings/SettingsText.h"

QString readFailureText(const QString &path, const fileio::ReadResult &result)
{
    if (result.status == fileio::ReadResult::TooLarge)
        return QString::fromUtf8(ui_text::kFileTooLarge).arg(path).arg(fileio::kMaxFileSize / (1024 * 1024));
    return QString::fromUtf8(ui_text::kCannotRead).arg(path, result.reason);
}

void showDefaultError(QWidget *owner, const QString &text)
{
    QString shown = text;
    // The test compares character codes, so a letter, a digit or "?" (63) gets a full stop after
    // it, while "." (46), "!" (33) and ")" (41) do not. An empty text stays empty.
    if (!shown.isEmpty() && shown.back().unicode() > u'.')
        shown += QLatin1Char('.');
    Prompts::Message m;
    m.owner = owner;
    m.caption = QString::fromUtf8(msg::kAppTitle);
    m.text = shown;
    m.icon = Prompts::Icon::Error;
    m.buttons = Prompts::Ok;
    Prompts::instance().message(m);
}

bool runCommand(QWidget *owner, const std::function<void()> &command)
{
    // Exceptions of other types are not caught here and pass on to the caller.
    try {
        command();
        return true;
    } catch (const AppError &e) {
        showDefaultError(owner, e.text);
        return false;
    } catch (const SettingsText::UnwritableText &e) {
        // A fault of the program, not of the user's data: nothing was written,
        // and the window and its changes stay for the user to save otherwise.
        showDefaultError(owner, QStringLiteral("Внутренняя ошибка: текст для %1 содержит перевод строки или нулевой "
                                               "символ и не может быть записан. Ничего не записано")
                                    .arg(cp1251::decode(e.where()).simplified()));
        return false;
    }
}
