#pragma once

#include <QString>

#include <functional>

// An error a command does not handle itself (a file or the program ini that
// cannot be written, a refused move in a list). It ends the command and reaches
// the default error box; what the command did before it stays.
struct AppError
{
    QString text;
};

class QWidget;
namespace fileio {
struct ReadResult;
}

// Why a file that exists could not be read (unreadable, or past the size limit).
QString readFailureText(const QString &path, const fileio::ReadResult &result);

// The default error box: caption the application title, the error's text with a
// full stop added when its last character's code is greater than that of ".".
void showDefaultError(QWidget *owner, const QString &text);

// Runs one command; an AppError it raises is shown by the default error box.
// Returns false when the command ended with an error.
bool runCommand(QWidget *owner, const std::function<void()> &command);
