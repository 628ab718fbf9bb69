/*
 * Runs a command and turns an AppError it throws into an error message and a false result; other
 * exceptions pass through.
 */
#include "AppError.h"

#include "Prompts.h"
#include "settings/Messages.h"

void showDefaultError(QWidget *owner, const QString &text)
{
    QString shown = text;
    // Compares code units: letters and digits get a full stop, while '.', '!' and ')' do not.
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
    try {
        command();
        return true;
    } catch (const AppError &e) {
        showDefaultError(owner, e.text);
        return false;
    }
}
