#pragma once

// Opening a settings file: reading it, and the refusals and the password
// question before its text becomes the document.

#include "document/Prompts.h"
#include "settings/Password.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

// The content of a file that may be missing (empty then); one that exists but
// cannot be read raises AppError, so that nothing is built on a wrong base.
QByteArray readExistingFile(const QString &path, bool *exists = nullptr);

// Whether the file `name` (or `text`, a text from the database under that
// name) may be opened: shows why not (missing, another encoding, no settings
// file), and asks `window`'s password question until the password matches or
// the user gives up. `content` receives the file's text.
bool validateSettingsFile(QWidget *window, const PasswordKey &passwordKey, const QString &name,
                          const QByteArray &password, const std::optional<QByteArray> &text, QByteArray *content);

// The file dialog of settings files (their filter and suffix), over `owner`,
// starting in `folder`.
Prompts::FileDialog settingsFileDialog(QWidget *owner, const QString &folder);
