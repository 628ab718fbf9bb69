#pragma once

// The settings database panel: the client library and the connection, the
// connection history in the program ini, connecting (with the schema version
// check) and creating a database, the list of office identifiers, and loading
// and storing the document by identifier. It stores for the document commands
// as their office storage; what it loads it hands to them to open.

#include "OfficeStorage.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <memory>

class DbConnection;
class DbQuery;
class DbSqlSession;
class DbTransaction;
class OfficeComboBox;
class ProgramIni;
class SettingsDocument;
struct SettingsMerge;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

class DatabasePanel : public QObject, public OfficeStorage
{
    Q_OBJECT

public:
    // The panel's controls, as the window's form has them. A control's "Tag"
    // says when it is enabled: 0 while disconnected, 1 while connected, 2 (the
    // button bar) always.
    struct Widgets
    {
        QWidget *pDB = nullptr;
        QWidget *pDBButtons = nullptr;
        QComboBox *cbDBConnectString = nullptr;
        QLineEdit *edDBUser = nullptr;
        QLineEdit *edDBPass = nullptr;
        OfficeComboBox *cbDBIDs = nullptr;
        QPushButton *btDBConnect = nullptr;
        QToolButton *btDBDisconnect = nullptr;
        QToolButton *btCreateDB = nullptr;
        QPushButton *btLoadID = nullptr;
        QPushButton *btSaveID = nullptr;
        QLabel *lDBInfo = nullptr;
    };

    // What the panel asks of the document commands.
    struct DocumentActions
    {
        std::function<void(const QString &officeId)> writeSettings;
        std::function<void(const QString &officeId, const QByteArray &text)> openSettingsFromText;
        // Makes the document the clean merge of what was stored in the office
        // since the window loaded it with what the window would store (`mine`).
        std::function<void(const SettingsMerge &merged, const QByteArray &mine)> takeMerge;
        // What a store would write now, for a comparison with a past version.
        std::function<QByteArray()> currentText;
        // Makes a past version of the office the document (one undo step named
        // `step`); `storedNow` is what the office holds at this moment.
        std::function<bool(const QString &officeId, const QByteArray &text, const std::optional<QByteArray> &storedNow,
                           const QString &step)>
            openVersion;
    };

    // `window` owns the messages and is where a pending edit is committed.
    DatabasePanel(QWidget *window, const Widgets &widgets, SettingsDocument &document, const ProgramIni &ini,
                  DocumentActions actions);
    ~DatabasePanel() override;

    // Loads the client (the platform's usual names when `clientLibraries` is
    // empty), reads the history and shows the panel's state; without a client
    // the panel hides and says why, once.
    void start(const QStringList &clientLibraries);
    // On closing: the history is written and the connection closed.
    void FormClose();

    void InitDatabaseSupport(const QStringList &clientLibraries);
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
    // Loads the office as the panel's own load does, the identifier put into
    // cbDBIDs: after the question about unsaved changes, when there are any.
    // False when that question kept the document.
    bool loadOffice(const QString &officeId);
    // "История настроек...": the versions of the office in cbDBIDs.
    void miHistoryClick();
    // Whether the history can be asked for: connected, an identifier typed.
    bool canShowHistory() const;
    // Raises AppError when the program ini cannot be read.
    void LoadDatabaseHistory();
    // Raises AppError when the program ini cannot be read or written.
    void SaveDatabaseHistory();

    bool IsDatabaseConnected() const override;
    QString currentOfficeId() const override;
    bool checkOfficeId(const QString &officeId, const QString &caption) override;
    bool SaveSettingsToDatabase(const QString &officeId, const QByteArray &text) override;
    // Raises DbError.
    std::optional<QByteArray> storedText(const QString &officeId) override;

    DbConnection *database() const { return m_db.get(); }
    // The panel's statement, for work over the offices that the window does
    // while nothing else of it uses the connection (a modal dialog).
    DbQuery *query() const { return m_query.get(); }

    // A box with the program's caption and the error's text.
    void showError(const QString &text) const;

signals:
    // The panel shows a new connection state.
    void stateShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    Widgets m_ui;
    SettingsDocument &m_document;
    const ProgramIni &m_ini;
    DocumentActions m_actions;
    std::unique_ptr<DbConnection> m_db;
    std::unique_ptr<DbTransaction> m_tr;
    std::unique_ptr<DbQuery> m_query;
    std::unique_ptr<DbSqlSession> m_session;
    QString m_databaseSupportError;
    // Databases already told that they keep no history: once is enough.
    QStringList m_historyNoticeShown;
    bool m_databaseSupportReported = false;
};
