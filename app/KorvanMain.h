#pragma once

#include "ProgramEnvironment.h"
#include "ProgramIni.h"
#include "document/SettingsDocument.h"
#include "settings/Password.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

namespace Ui {
class TfrmKorvan_Main;
}
class AbonentsPage;
class AONsPage;
class CommonPage;
class DatabasePanel;
class DbConnection;
class DocumentCommands;
class DocumentPages;
class HelpPage;
class IncomingPage;
class KeyRouter;
class OfficeSearchCommand;
class MasksPage;
class RecentFilesMenu;
class RegistrationCommands;
class StatusLine;
class EditMenu;
class CheckWindow;
class WindowLayout;
class ServicesPage;
class QAction;

// The main window: it holds the one document and composes the pieces that
// work on it (the pages, the document commands with the recent files, the
// database panel, the registration commands, the help page and the
// window-wide keys), wires its menus to them and decides what happens on
// start-up and on closing.
class TfrmKorvan_Main : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmKorvan_Main(const ProgramEnvironment &environment, QWidget *parent = nullptr);
    ~TfrmKorvan_Main() override;

    SettingsDocument &document() { return m_document; }
    const SettingsDocument &document() const { return m_document; }
    const ProgramIni &programIni() const { return m_ini; }
    QString programFolder() const;

    // Forwards to the pieces, under the names that callers outside the window use.
    void SetModified(bool value);
    // Raises AppError when the file cannot be written.
    void WriteSettings(const QString &name);
    void AddRecentFile(const QString &name);
    bool IsDatabaseConnected() const;
    DbConnection *database() const;
    void LoadSettingsFromDatabase(const QString &officeId);
    void btLoadIDClick();
    void btSaveIDClick();
    void miRegisterClick(QAction *item);

    AbonentsPage *abonentsPage() const;
    ServicesPage *servicesPage() const;
    IncomingPage *incomingPage() const;
    MasksPage *masksPage() const;
    AONsPage *aonsPage() const;
    CommonPage *commonPage() const;

public slots:
    void miEXITClick();
    void miFileClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool FormCloseQuery();
    void FormClose();
    void FormCreate();
    void connectFileMenu();
    void setSaveCommandsEnabled();
    void createStatusLine();
    void createCheckCommand();
    void createGoToNumberCommand();
    void createOfficeSearchCommand();

    std::unique_ptr<Ui::TfrmKorvan_Main> ui;
    ProgramEnvironment m_environment;
    ProgramIni m_ini;
    PasswordKey m_passwordKey = PasswordKey::builtIn();
    SettingsDocument m_document;
    KeyRouter *m_keys = nullptr;
    std::unique_ptr<DocumentPages> m_pages;
    std::unique_ptr<RecentFilesMenu> m_recent;
    std::unique_ptr<DocumentCommands> m_commands;
    std::unique_ptr<DatabasePanel> m_database;
    std::unique_ptr<RegistrationCommands> m_registration;
    std::unique_ptr<HelpPage> m_help;
    std::unique_ptr<StatusLine> m_status;
    std::unique_ptr<OfficeSearchCommand> m_officeSearch;
    EditMenu *m_editMenu = nullptr; // a child of the window
    CheckWindow *m_check = nullptr; // made on first use, a child of the window
    std::unique_ptr<WindowLayout> m_layout;
    QPointer<QWidget> m_initialFocus; // taken on the first show
    bool m_closing = false;
};
