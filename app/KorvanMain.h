#pragma once

#include "ProgramIni.h"
#include "SettingsDocument.h"
#include "settings/Password.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace Ui {
class TfrmKorvan_Main;
}
class AbonentsPage;
class RegistryPlatform;
class DbConnection;
class DbQuery;
class DbSqlSession;
class DbTransaction;
class AONsPage;
class CommonPage;
class IncomingPage;
class KeyRouter;
class MasksPage;
class OrderedList;
class ServicesPage;
class QAction;
class QTabWidget;

// Where the program runs from and what it was started with.
struct ProgramEnvironment
{
    QString programFile;   // absolute path of the running executable
    QStringList arguments; // command-line arguments after the program name
    QStringList databaseClientLibraries = {}; // empty: the platform's usual names
    std::shared_ptr<RegistryPlatform> registry = {}; // empty: the system's
};

// The main window: the one document, the file commands, the recent files, the
// help page and the window-wide keys.
class TfrmKorvan_Main : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmKorvan_Main(const ProgramEnvironment &environment, QWidget *parent = nullptr);
    ~TfrmKorvan_Main() override;

    SettingsDocument &document() { return m_document; }
    const ProgramIni &programIni() const { return m_ini; }
    QString programFolder() const;

    // Document state.
    void SetModified(bool value);
    void ShowDocumentPages(bool loaded);
    void UpdateCaption();

    // Document commands.
    void OpenSettingsFile(const QString &name);
    void CreateNewSettings(const QString &name);
    bool ReadSettings();
    // Raises AppError when the file cannot be written.
    void WriteSettings(const QString &name);
    QByteArray GetSettingsText() const;
    // Asks for the password when the one given does not open the file; `content`
    // receives the file's text.
    bool ValidateSettingsFile(const QString &name, const QByteArray &password,
                              const std::optional<QByteArray> &text, QByteArray *content = nullptr);

    // Recent files.
    void BuildRecentMenu();
    void AddRecentFile(const QString &name);
    void RecentItemClick(QAction *item);
    void LoadDatabaseHistory();
    void SaveDatabaseHistory();

    bool IsDatabaseConnected() const;

    // The settings database.
    void InitDatabaseSupport();
    void UpdateDatabasePanel();
    void btDBConnectClick();
    void btDBDisconnectClick();
    void btCreateDBClick();
    void DatabaseAfterConnect();
    void RefreshOfficeList();
    void cbDBIDsChange();
    void btLoadIDClick();
    void btSaveIDClick();
    void LoadSettingsFromDatabase(const QString &officeId);
    void OpenSettingsFromText(const QString &name, const QByteArray &text);
    // Shows why an identifier cannot be used (empty, or characters code page 1251
    // lacks) under the caption given; true when it can.
    bool checkOfficeId(const QString &officeId, const QString &caption);
    // False when nothing was stored (no identifier, not connected, a database error).
    bool SaveSettingsToDatabase(const QString &officeId, const QByteArray &text);
    DbConnection *database() const { return m_db.get(); }

    // Registering the settings file for the control scenario.
    void miOpsClick();
    void miRegisterClick(QAction *item);

    AbonentsPage *abonentsPage() const { return m_abonents.get(); }
    ServicesPage *servicesPage() const { return m_services.get(); }
    IncomingPage *incomingPage() const { return m_incoming.get(); }
    MasksPage *masksPage() const { return m_masks.get(); }
    AONsPage *aonsPage() const { return m_aons.get(); }
    CommonPage *commonPage() const { return m_common.get(); }

    // The move commands of the current ordered list (number masks or caller-ID groups).
    void btUpClick();
    void btDownClick();

public slots:
    void miOpenClick();
    void miCreateNewClick();
    void miSaveClick();
    void miSaveAsClick();
    void miEXITClick();
    void miFileClick();
    void miMiniHelpClick();
    void lHelpClipClick();
    void pcEditChange();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool FormCloseQuery();
    void FormClose();
    void FormCreate();
    void openStartupFile();
    // The question before unsaved changes are replaced; true when the user goes on.
    bool confirmDiscardChanges();
    void setSaveCommandsEnabled();
    void flushPendingEdit();
    int message(const QString &caption, const QString &text, int icon, int buttons, int defaultButton = 0);
    QTabWidget *pages() const;
    void createPages();
    void clearPages();
    void fillPages();

    std::unique_ptr<Ui::TfrmKorvan_Main> ui;
    ProgramEnvironment m_environment;
    ProgramIni m_ini;
    PasswordKey m_passwordKey = PasswordKey::builtIn();
    SettingsDocument m_document;
    KeyRouter *m_keys = nullptr;
    std::unique_ptr<AbonentsPage> m_abonents;
    std::unique_ptr<ServicesPage> m_services;
    std::unique_ptr<IncomingPage> m_incoming;
    std::unique_ptr<MasksPage> m_masks;
    std::unique_ptr<AONsPage> m_aons;
    std::unique_ptr<CommonPage> m_common;
    OrderedList *m_orderedList = nullptr; // none outside the two ordered pages
    QWidget *m_upDown = nullptr;
    QPointer<QWidget> m_initialFocus; // taken on the first show
    std::unique_ptr<DbConnection> m_db;
    std::unique_ptr<DbTransaction> m_tr;
    std::unique_ptr<DbQuery> m_query;
    std::unique_ptr<DbSqlSession> m_session;
    QString m_databaseSupportError;
    bool m_databaseSupportReported = false;
    std::shared_ptr<RegistryPlatform> m_registry;
    QString m_remoteMachine;
    QString m_remotePath;
    bool m_closing = false;
};
