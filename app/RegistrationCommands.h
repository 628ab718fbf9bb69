#pragma once

// Registering the open settings file for the control scenario: on this
// computer, or on the computer that holds the file's network share, under a
// value name built from the suffix the user types. It keeps the registry back
// end and the remote target worked out when the menu last opened.

#include <QObject>
#include <QString>

#include <memory>

class ProgramIni;
class RegistryPlatform;
class SettingsDocument;
class QAction;
class QMenu;
class QWidget;

class RegistrationCommands : public QObject
{
    Q_OBJECT

public:
    // `menu` holds the two items; `window` owns the questions and the messages.
    RegistrationCommands(QWidget *window, SettingsDocument &document, QMenu *menu, QAction *local, QAction *remote,
                         std::shared_ptr<RegistryPlatform> registry);

    // The system's registry; on systems without one the local store is the
    // file the program ini names (registry.ini beside the program by default).
    static std::shared_ptr<RegistryPlatform> systemRegistry(const ProgramIni &ini, const QString &programFolder);

    // The items serve a loaded document only.
    void enableCommands();
    // Before the menu opens: the remote item names the target's computer and
    // is disabled when that is this computer.
    void miOpsClick();
    // Raises AppError for an empty remote path.
    void miRegisterClick(QAction *item);

private:
    QWidget *m_window;
    SettingsDocument &m_document;
    QAction *m_local;
    QAction *m_remote;
    std::shared_ptr<RegistryPlatform> m_registry;
    QString m_remoteMachine;
    QString m_remotePath;
};
