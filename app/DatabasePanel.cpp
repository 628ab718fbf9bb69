// The settings database panel: client and connection, history, office list,
// loading and storing the document by office identifier.
#include "DatabasePanel.h"

#include "HistoryDialog.h"
#include "OfficeStoring.h"
#include "DBUpdateWizard.h"
#include "OfficeComboBox.h"
#include "ProgramIni.h"
#include "document/AppError.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "document/UiTexts.h"
#include "editors/EditCommit.h"
#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeHistory.h"
#include "database/OfficeStore.h"
#include "settings/Cp1251.h"
#include "settings/Messages.h"
#include "settings/SettingsText.h"
#include "settings/TextCharacters.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Ties the panel's widgets to one Firebird connection and moves settings texts between the
// database and the document. start() must come first: it creates the connection, transaction,
// query and session together, or none of them when the client library does not load, and the other
// methods read a null m_db as "files only". Connecting runs from the typed fields through the ini
// history and the version check to the refreshed office list. Loading hands the stored text to the
// document through m_actions; saving asks m_actions to write, and SaveSettingsToDatabase puts the
// resulting text into an office row. Identifiers pass checkOfficeId before these commands encode
// them to code page 1251.
const char kDefaultDatabase[] = "127.0.0.1:D:\\cdb\\SCNSETTINGS.FDB";
// %1 the database file's absolute path.
const char kHeldFileAdvice[] =
    "Файл БД открыт другой программой на этом компьютере (редактором или korvanctl). "
    "Повторите, когда она закончит, или подключайтесь к БД через сервер Firebird: 127.0.0.1:%1";

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// A widget without the property, like a null pointer, gives 0, which UpdateDatabasePanel treats as
// "usable only while disconnected".
int tagOf(const QWidget *w)
{
    return w ? w->property("Tag").toInt() : 0;
}

// The type is checked before the cast, since only a key event may be read as QKeyEvent. Key_Return
// is the main key and Key_Enter the one on the keypad.
bool isEnter(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// Only prepares the widgets. The connection objects, the signal handlers and the event filter come
// with start(), so until then the panel reacts to nothing.
DatabasePanel::DatabasePanel(QWidget *window, const Widgets &widgets, SettingsDocument &document, const ProgramIni &ini,
                             DocumentActions actions)
    : m_window(window), m_ui(widgets), m_document(document), m_ini(ini), m_actions(std::move(actions))
{
    for (QComboBox *cb : {m_ui.cbDBConnectString, static_cast<QComboBox *>(m_ui.cbDBIDs)}) {
        cb->view()->setMinimumWidth(600);
        cb->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // The style sheet takes the masking character as its Unicode number; 42 is the asterisk.
    m_ui.edDBPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // The connection history and the user are kept in ini lines, and an
    // identifier names a stored row: a pasted line break has no place in either.
    refuseControlCharacters(m_ui.cbDBConnectString->lineEdit());
    refuseControlCharacters(m_ui.edDBUser);
    refuseControlCharacters(m_ui.cbDBIDs->lineEdit());
}

DatabasePanel::~DatabasePanel()
{
    // The query, the connection and the transaction go in this order.
    m_session.reset();
    // The session was built on references to the query, the transaction and the connection, so it
    // has to be gone before any of them.
    m_query.reset();
    // Closing may still emit disconnected, whose handler is UpdateDatabasePanel; unhooking this
    // object first keeps that handler from running on a half-destroyed panel.
    if (m_db)
        m_db->disconnect(this);
    m_db.reset();
    m_tr.reset();
}

// The order matters: InitDatabaseSupport puts the default path into the connection field, and
// LoadDatabaseHistory then replaces it with the remembered one. The final update sets the initial
// widget states, or reports that the client library did not load.
void DatabasePanel::start(const QStringList &clientLibraries)
{
    InitDatabaseSupport(clientLibraries);
    runCommand(m_window, [this] { LoadDatabaseHistory(); });
    UpdateDatabasePanel();
}

void DatabasePanel::FormClose()
{
    runCommand(m_window, [this] { SaveDatabaseHistory(); });
    if (m_ui.btDBDisconnect->isEnabled())
        btDBDisconnectClick();
}

// Returns early when the client does not load, leaving m_db, m_tr, m_query and m_session all null
// and no widget connected to a handler. The four are created together, so a non-null m_db means
// the others can be dereferenced too.
void DatabasePanel::InitDatabaseSupport(const QStringList &clientLibraries)
{
    QString error;
    const auto client = clientLibraries.isEmpty() ? FbClient::load(&error) : FbClient::load(clientLibraries, &error);
    if (!client) {
        // Kept for UpdateDatabasePanel, which shows it to the user; nothing is reported here.
        m_databaseSupportError = error;
        return;
    }
    m_db = std::make_unique<DbConnection>(client);
    m_tr = std::make_unique<DbTransaction>(m_db.get());
    m_query = std::make_unique<DbQuery>(m_db.get(), m_tr.get());
    m_session = std::make_unique<DbSqlSession>(*m_db, *m_tr, *m_query);
    // Every connect replaces these with what the user typed.
    m_db->setDatabaseName(QString::fromUtf8(kDefaultDatabase));
    m_db->setUserName(QStringLiteral("SYSDBA"));
    m_db->setPassword(cp1251::decode(m_ini.read().value("Security", "DefaultDatabasePassword", "m")));
    m_db->setIdleTimeout(20000);
    m_db->setHeldFileAdvice(utf8(kHeldFileAdvice));
    // The panel follows the connection's own signal as well as the buttons, so the widgets do not
    // go on showing a connection that has ended.
    connect(m_db.get(), &DbConnection::disconnected, this, [this] { UpdateDatabasePanel(); });

    // What is typed is what is used: paths and identifiers keep their letters'
    // case, whatever the entries of the lists look like.
    for (QComboBox *cb : {m_ui.cbDBConnectString, static_cast<QComboBox *>(m_ui.cbDBIDs)}) {
        if (cb->completer())
            cb->completer()->setCaseSensitivity(Qt::CaseSensitive);
    }
    m_ui.cbDBConnectString->setEditText(QString::fromUtf8(kDefaultDatabase));
    connect(m_ui.btDBConnect, &QPushButton::clicked, this,
            [this] { runCommand(m_window, [this] { btDBConnectClick(); }); });
    connect(m_ui.btDBDisconnect, &QToolButton::clicked, this, [this] { btDBDisconnectClick(); });
    connect(m_ui.btCreateDB, &QToolButton::clicked, this,
            [this] { runCommand(m_window, [this] { btCreateDBClick(); }); });
    connect(m_ui.btLoadID, &QPushButton::clicked, this, [this] { runCommand(m_window, [this] { btLoadIDClick(); }); });
    connect(m_ui.btSaveID, &QPushButton::clicked, this, [this] { runCommand(m_window, [this] { btSaveIDClick(); }); });
    // Typing changes the text and picking from the list changes the index; both have to
    // re-evaluate the load and save buttons.
    connect(m_ui.cbDBIDs, &QComboBox::editTextChanged, this, [this] { cbDBIDsChange(); });
    connect(m_ui.cbDBIDs, &QComboBox::currentIndexChanged, this, [this] { cbDBIDsChange(); });
    // The list is read again each time it is about to drop down, so offices stored from elsewhere
    // since the last refresh appear in it.
    connect(m_ui.cbDBIDs, &OfficeComboBox::aboutToShowPopup, this, [this] { RefreshOfficeList(); });
    connect(&m_document, &SettingsDocument::modifiedChanged, this, [this] { cbDBIDsChange(); });
    connect(&m_document, &SettingsDocument::loadedChanged, this, [this] { cbDBIDsChange(); });
    // The combo boxes are watched together with their inner line edits, because either object may
    // be the one that receives the key press.
    for (QObject *o :
         {static_cast<QObject *>(m_ui.cbDBConnectString), static_cast<QObject *>(m_ui.cbDBConnectString->lineEdit()),
          static_cast<QObject *>(m_ui.edDBUser), static_cast<QObject *>(m_ui.edDBPass),
          static_cast<QObject *>(m_ui.cbDBIDs), static_cast<QObject *>(m_ui.cbDBIDs->lineEdit())})
        o->installEventFilter(this);
}

// Also the guard for using m_query: true implies that m_db exists, and the query is created along
// with it.
bool DatabasePanel::IsDatabaseConnected() const
{
    return m_db && m_db->isConnected();
}

QString DatabasePanel::currentOfficeId() const
{
    return m_ui.cbDBIDs->currentText();
}

void DatabasePanel::UpdateDatabasePanel()
{
    if (!m_db) {
        for (QWidget *w : m_ui.pDB->findChildren<QWidget *>())
            w->setEnabled(false);
        m_ui.pDB->hide();
        // This method runs after many commands; the flag limits the message to the first call.
        if (!m_databaseSupportReported) {
            m_databaseSupportReported = true;
            Prompts::show(
                m_window, utf8(msg::kAppTitle),
                QStringLiteral(
                    "Ошибка инициализации поддержки работы с БД: \"%1\"\r\n\r\nПри работе будут доступны только операции с файлами.")
                    .arg(m_databaseSupportError),
                Prompts::Icon::Error, Prompts::Ok);
        }
        return;
    }
    const bool connected = IsDatabaseConnected();
    // The tag decides when a widget is usable: 0 only while disconnected, any other value only
    // while connected. Tag 2 is usable in both states, but only where `always` is passed. So while
    // disconnected, a widget with tag 2 placed directly in pDB is enabled, and one placed in
    // pDBButtons is disabled.
    const auto apply = [connected](QWidget *w, bool always) {
        const int tag = tagOf(w);
        w->setEnabled((always && tag == 2) || (connected ? tag != 0 : tag == 0));
    };
    // Only direct children are visited, so each container can have its own rule and deeper widgets
    // are left as they are.
    for (QWidget *w : m_ui.pDB->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        apply(w, true);
    for (QWidget *w : m_ui.pDBButtons->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        apply(w, false);
    // Has to follow the tag pass, which looks only at the connection; the load and save buttons
    // also depend on the typed identifier and on the document.
    cbDBIDsChange();
    // The status label stays enabled in both states, whatever the tag pass made of it.
    m_ui.lDBInfo->setEnabled(true);
    emit stateShown();
    m_ui.lDBInfo->setText(connected ? QStringLiteral("Подключен к БД") : QStringLiteral("Не подключен к БД"));
    m_ui.lDBInfo->setStyleSheet(connected ? QStringLiteral("color: rgb(0,128,0); font-weight: bold;")
                                          : QStringLiteral("color: rgb(255,0,0); font-weight: bold;"));
}

void DatabasePanel::cbDBIDsChange()
{
    const bool enabled = m_ui.cbDBIDs->isEnabled();
    const QString text = m_ui.cbDBIDs->currentText();
    // MatchFixedString compares whole strings without regard to case. An identifier that is not in
    // the list cannot be loaded, but it can be saved, which is how a new office is stored.
    m_ui.btLoadID->setEnabled(enabled && m_ui.cbDBIDs->findText(text, Qt::MatchFixedString) >= 0);
    // With no document there is nothing to store: an empty one would replace the office.
    m_ui.btSaveID->setEnabled(enabled && !text.isEmpty() && m_document.isLoaded());
}

void DatabasePanel::btDBConnectClick()
{
    if (!m_db)
        return;
    QComboBox *cb = m_ui.cbDBConnectString;
    // Taken before the list is touched, because removing the current item changes the text in the
    // edit field.
    const QString text = cb->currentText();
    // Moves the typed path to the top without leaving a duplicate that differs only in case: with
    // A, b, C in the list and B typed, the result is B, A, C. Counting down keeps the indexes
    // still to be visited valid after a removal.
    for (int i = cb->count() - 1; i >= 0; --i) {
        if (QString::compare(cb->itemText(i), text, Qt::CaseInsensitive) == 0)
            cb->removeItem(i);
    }
    cb->insertItem(0, text);
    cb->setCurrentIndex(0);
    // Saved before the attempt to open, so a path that fails to connect is remembered too and can
    // be corrected.
    SaveDatabaseHistory();
    if (m_db->isConnected())
        m_db->close();
    // Replaces the shorter limit of 20000 set when the connection object was created.
    m_db->setIdleTimeout(1200000);
    m_db->setDatabaseName(text);
    // A file of the embedded engine stays open to korvanctl and other editors
    // between this window's commands.
    m_db->setRestsBetweenCommands(!locateDatabase(text).onServer());
    m_db->setUserName(m_ui.edDBUser->text());
    m_db->setPassword(m_ui.edDBPass->text());
    try {
        m_db->open();
    } catch (const DbError &e) {
        showError(QStringLiteral("Ошибка при подключении к БД:\r\n\r\n%1").arg(e.message()));
        // An earlier connection was closed above, so after a failure the widgets have to show the
        // disconnected state.
        UpdateDatabasePanel();
        return;
    }
    DatabaseAfterConnect();
}

// A refused version closes the connection again, and the remaining steps run all the same: the
// panel then shows itself disconnected and the office list comes out empty. The focus moves to the
// identifier only if the update left that field enabled.
void DatabasePanel::DatabaseAfterConnect()
{
    if (!CheckDatabaseVersion(m_window, *m_session, m_db.get()))
        m_db->close();
    UpdateDatabasePanel();
    RefreshOfficeList();
    if (m_ui.cbDBIDs->isEnabled())
        m_ui.cbDBIDs->setFocus();
}

void DatabasePanel::btDBDisconnectClick()
{
    if (m_db)
        m_db->close();
    UpdateDatabasePanel();
}

// Rebuilds the list while keeping what the user typed, whether or not it names a stored office.
// Without a connection the list ends up empty.
void DatabasePanel::RefreshOfficeList()
{
    OfficeComboBox *cb = m_ui.cbDBIDs;
    const QString remembered = cb->currentText();
    // Clearing and refilling would otherwise fire cbDBIDsChange for each intermediate state; since
    // the signals are held back, it is called explicitly at the end.
    const QSignalBlocker block(cb);
    cb->setUpdatesEnabled(false);
    cb->clear();
    if (IsDatabaseConnected()) {
        try {
            for (const QByteArray &id : officeList(*m_query))
                cb->addItem(cp1251::decode(id));
        } catch (const DbError &) {
            // The list keeps what was read.
        }
    }
    const int at = cb->findText(remembered, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // The index goes first and the text second. For a new identifier not yet stored, findText
    // gives -1, and setting that index empties the edit field; setEditText then brings the typed
    // text back.
    cb->setCurrentIndex(at);
    cb->setEditText(remembered);
    cb->setUpdatesEnabled(true);
    cbDBIDsChange();
}

// Creates the database from the same fields that connecting uses, then goes through
// btDBConnectClick, so a new database enters the history and passes the version check like any
// other. The current connection is closed first and is not reopened if creation fails.
void DatabasePanel::btCreateDBClick()
{
    if (!m_db)
        return;
    if (m_db->isConnected())
        m_db->close();
    const QString name = m_ui.cbDBConnectString->currentText();
    m_db->setDatabaseName(name);
    m_db->setUserName(m_ui.edDBUser->text());
    m_db->setPassword(m_ui.edDBPass->text());
    try {
        m_db->createDatabase();
    } catch (const DbError &e) {
        showError(QStringLiteral("Ошибка при создании БД '%1':\r\n\r\n%2").arg(name, e.message()));
        UpdateDatabasePanel();
        return;
    }
    Prompts::show(m_window, utf8(msg::kAppTitle), QStringLiteral("Создание БД '%1' прошло успешно.").arg(name),
                  Prompts::Icon::Information, Prompts::Ok);
    btDBConnectClick();
}

void DatabasePanel::btLoadIDClick()
{
    // Enter in the identifier field also leads here, past the button, so the button's state is
    // checked as the condition for loading.
    if (m_ui.btLoadID->isEnabled())
        loadOffice(m_ui.cbDBIDs->currentText());
}

// False means that the user kept the current document. True means only that loading was attempted:
// LoadSettingsFromDatabase reports a missing office or a database error itself, and the result is
// still true.
bool DatabasePanel::loadOffice(const QString &officeId)
{
    // Comes before the modified check, so whatever this commit changes in the document is counted
    // by it.
    commitFocusedEdit(m_window);
    const QString question = m_document.name() + QStringLiteral("\r\n") + utf8(ui_text::kDiscardQuestion);
    // The question appears only for a document that is both modified and has text. No and Cancel
    // have the same effect here: only Yes goes on.
    if (m_document.isModified() && m_document.hasText()
        && Prompts::show(m_window, utf8(msg::kAppTitle), question, Prompts::Icon::Question,
                         Prompts::Yes | Prompts::No | Prompts::Cancel)
               != Prompts::Yes)
        return false;
    m_ui.cbDBIDs->hidePopup();
    m_ui.cbDBIDs->setEditText(officeId);
    LoadSettingsFromDatabase(officeId);
    return true;
}

void DatabasePanel::btSaveIDClick()
{
    if (!m_document.isLoaded())
        return;
    // Only the identifier is passed on; the text to store comes back through
    // SaveSettingsToDatabase.
    m_actions.writeSettings(m_ui.cbDBIDs->currentText());
}

// Returns true without a message only for Sound. Every other verdict fills in a refusal, shown
// under the caption of the command that asked, and gives false.
bool DatabasePanel::checkOfficeId(const QString &officeId, const QString &caption)
{
    const textchars::OfficeIdVerdict verdict = textchars::judgeOfficeId(officeId);
    QString refusal;
    switch (verdict.fault) {
    case textchars::OfficeIdVerdict::Sound: return true;
    case textchars::OfficeIdVerdict::Empty: refusal = QStringLiteral("Не задан идентификатор настроек!"); break;
    case textchars::OfficeIdVerdict::ControlCharacter:
        refusal = utf8(ui_text::kOfficeIdControl).arg(verdict.detail);
        break;
    case textchars::OfficeIdVerdict::NotCp1251:
        // Stored as code page 1251: other characters would become "?" and two
        // offices could land on one identifier.
        refusal = utf8(ui_text::kOfficeIdNotCp1251).arg(officeId, verdict.detail);
        break;
    case textchars::OfficeIdVerdict::BlankAtEnd: refusal = utf8(ui_text::kOfficeIdBlankAtEnd).arg(officeId); break;
    case textchars::OfficeIdVerdict::TooLong:
        refusal =
            QStringLiteral("Идентификатор настроек \"%1\" длиннее %2 символов (%3): в базе данных он не поместится.")
                .arg(officeId)
                .arg(textchars::kOfficeIdCapacity)
                .arg(verdict.detail);
        break;
    }
    Prompts::show(m_window, caption, refusal, Prompts::Icon::Error, Prompts::Ok);
    return false;
}

void DatabasePanel::LoadSettingsFromDatabase(const QString &officeId)
{
    if (!IsDatabaseConnected())
        return;
    if (!checkOfficeId(officeId, QStringLiteral("Открытие настроек")))
        return;
    std::optional<QByteArray> text;
    try {
        // Encoding comes after the check, which has already refused characters that code page 1251
        // cannot hold.
        text = loadOfficeText(*m_query, cp1251::encode(officeId));
    } catch (const DbError &e) {
        showError(QStringLiteral("Ошибка при загрузке настроек:\r\n\r\n%1").arg(e.message()));
        return;
    }
    // A missing office is an absent value, not an empty text: an office stored with empty text is
    // still passed on to be opened.
    if (!text) {
        Prompts::show(m_window, QStringLiteral("Открытие настроек"),
                      QStringLiteral("Настройки с идентификатором \"%1\" в БД не найдены!").arg(officeId),
                      Prompts::Icon::Error, Prompts::Ok);
        return;
    }
    m_actions.openSettingsFromText(officeId, *text);
}

bool DatabasePanel::SaveSettingsToDatabase(const QString &officeId, const QByteArray &text)
{
    if (!checkOfficeId(officeId, QStringLiteral("Сохранение настроек")))
        return false;
    if (!IsDatabaseConnected())
        return false;
    QString notKept;
    // A false result ends the save without a message from here. A successful store can still fill
    // notKept, meaning that the settings were written but the history was not kept.
    if (!storeInOffice(m_window, *m_query, *m_tr, m_document, officeId, text, m_actions.takeMerge, &notKept))
        return false;
    const QString database = m_db->databaseName();
    // The warning is shown once per database name while the panel exists: three saves to the same
    // database give one message, and a save to another database can give its own.
    if (!notKept.isEmpty() && !m_historyNoticeShown.contains(database)) {
        m_historyNoticeShown.append(database);
        Prompts::show(m_window, utf8(ui_text::kHistoryCaption), utf8(ui_text::kHistoryNotKept).arg(notKept),
                      Prompts::Icon::Warning, Prompts::Ok);
    }
    // A newly stored identifier enters the list here, which also lets the load button accept it.
    RefreshOfficeList();
    return true;
}

// An identifier made only of blanks counts as none.
bool DatabasePanel::canShowHistory() const
{
    return IsDatabaseConnected() && !currentOfficeId().trimmed().isEmpty();
}

void DatabasePanel::miHistoryClick()
{
    if (!canShowHistory())
        return;
    const QString officeId = currentOfficeId();
    if (!checkOfficeId(officeId, utf8(ui_text::kHistoryCaption)))
        return;
    const QByteArray id = cp1251::encode(officeId);
    QList<HistoryEntry> entries;
    // The default stands unless there are entries; the stored limit is read only when there is
    // something to show.
    int keep = kDefaultHistoryKeep;
    try {
        entries = officeHistory(*m_query, id);
        if (!entries.isEmpty())
            keep = historyKeep(*m_query);
    } catch (const DbError &e) {
        showError(QStringLiteral("Ошибка при загрузке настроек:\r\n\r\n%1").arg(e.message()));
        return;
    }
    if (entries.isEmpty()) {
        Prompts::show(m_window, utf8(ui_text::kHistoryCaption), utf8(ui_text::kHistoryEmpty).arg(officeId),
                      Prompts::Icon::Information, Prompts::Ok);
        return;
    }
    // The dialog gets callbacks instead of texts, so a version is read from the database only when
    // asked for. They hold their own copies of the identifier, so later changes in the combo box
    // do not redirect an open dialog. versionText lets a DbError through to its caller, while
    // openVersion reports it here and returns false.
    HistoryDialog::Source source;
    source.versionText = [this, id](int version) { return officeHistoryText(*m_query, id, version); };
    source.windowText = [this] { return m_actions.currentText ? m_actions.currentText() : QByteArray(); };
    source.openVersion = [this, officeId, id](const QByteArray &text, const QString &step) {
        if (!m_actions.openVersion)
            return false;
        // What the office holds now is what a store from the version will replace.
        std::optional<QByteArray> now;
        try {
            now = peekOfficeText(*m_query, id);
        } catch (const DbError &e) {
            showError(QStringLiteral("Ошибка при загрузке настроек:\r\n\r\n%1").arg(e.message()));
            return false;
        }
        return m_actions.openVersion(officeId, text, now, step);
    };
    source.descriptors = m_document.model().Synth;
    source.keep = keep;
    HistoryDialog dialog(officeId, entries, std::move(source), m_window);
    Prompts::instance().execDialog(dialog);
}

// No connection gives an empty optional, but a failed read is not caught here: the caller has to
// be ready for DbError.
std::optional<QByteArray> DatabasePanel::storedText(const QString &officeId)
{
    if (!IsDatabaseConnected())
        return std::nullopt;
    return peekOfficeText(*m_query, cp1251::encode(officeId));
}

void DatabasePanel::LoadDatabaseHistory()
{
    m_ui.cbDBConnectString->clear();
    m_ui.cbDBConnectString->setEditText(QString());
    const SettingsText ini = m_ini.read();
    // Entries are numbered from DB1, and the first missing key ends the list, while an empty value
    // is only skipped. DB1=a, DB2 empty and DB3=b give a and b; with no DB2 line at all, DB3 is
    // never reached.
    for (int n = 1;; ++n) {
        const auto value = ini.value("DBHistory", "DB" + QByteArray::number(n));
        if (!value)
            break;
        if (!value->isEmpty())
            m_ui.cbDBConnectString->addItem(cp1251::decode(*value));
    }
    const QByteArray db0 = ini.value("DBHistory", "DB0", QByteArray());
    // Set after the items, because adding the first item to an empty combo box can make it current
    // and put it into the edit field. DB0 is the text last in use and need not equal any entry.
    m_ui.cbDBConnectString->setEditText(db0.isEmpty() ? QString() : cp1251::decode(db0));
    m_ui.edDBUser->setText(cp1251::decode(ini.value("DBHistory", "DBUser", QByteArray())));
}

void DatabasePanel::SaveDatabaseHistory()
{
    SettingsText ini = m_ini.readForUpdate();
    // The section is rewritten whole, so a list that shrank from five entries to three leaves no
    // old DB4 and DB5 to be loaded next time.
    ini.eraseSection("DBHistory");
    ini.setValue("DBHistory", "DBUser", cp1251::encode(m_ui.edDBUser->text()));
    ini.setValue("DBHistory", "DB0", cp1251::encode(m_ui.cbDBConnectString->currentText()));
    // Item 0 becomes DB1, leaving DB0 to the edit text. The numbers must have no gaps, since
    // loading stops at the first one missing.
    for (int i = 0; i < m_ui.cbDBConnectString->count(); ++i)
        ini.setValue("DBHistory", "DB" + QByteArray::number(i + 1),
                     cp1251::encode(m_ui.cbDBConnectString->itemText(i)));
    m_ini.write(ini);
}

// Enter in the identifier field loads the office; in the path, user or password field it connects.
// Returning true consumes the key, so neither the field nor its parents act on it as well.
bool DatabasePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (m_db && isEnter(event)) {
        if (watched == m_ui.cbDBIDs || watched == m_ui.cbDBIDs->lineEdit()) {
            runCommand(m_window, [this] { btLoadIDClick(); });
            return true;
        }
        if (watched == m_ui.cbDBConnectString || watched == m_ui.cbDBConnectString->lineEdit()
            || watched == m_ui.edDBUser || watched == m_ui.edDBPass) {
            runCommand(m_window, [this] { btDBConnectClick(); });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DatabasePanel::showError(const QString &text) const
{
    Prompts::show(m_window, utf8(msg::kAppTitle), text, Prompts::Icon::Error, Prompts::Ok);
}
