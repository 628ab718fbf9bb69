#include "KorvanMain.h"

#include "AppError.h"
#include "HelpTexts.h"
#include "KeyRouter.h"
#include "PassDlg.h"
#include "Prompts.h"
#include "UiTexts.h"
#include "settings/Cp1251.h"
#include "settings/FileIo.h"
#include "settings/Messages.h"
#include "settings/OpeningCheck.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"
#include "settings/SynthDefinitions.h"
#include "ui_TfrmKorvan_Main.h"
#include "DBUpdateWizard.h"
#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeStore.h"
#include "editors/AONsPage.h"
#include "registration/Registration.h"
#include "editors/AbonentsPage.h"
#include "editors/CommonPage.h"
#include "editors/IncomingPage.h"
#include "editors/MasksPage.h"
#include "editors/ServicesPage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QCollator>
#include <QCompleter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTreeWidget>
#include <QHBoxLayout>
#include <QListWidget>
#include <QToolButton>
#include <QStyle>

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

int tagOf(const QWidget *w)
{
    return w ? w->property("Tag").toInt() : 0;
}

// The content of a file that may be missing (empty then); one that exists but
// cannot be read ends the command, so that nothing is built on a wrong base.
QByteArray readExistingFile(const QString &path, bool *exists = nullptr)
{
    const fileio::ReadResult r = fileio::readFile(path);
    if (r.status == fileio::ReadResult::Failed || r.status == fileio::ReadResult::TooLarge)
        throw AppError{readFailureText(path, r)};
    if (exists)
        *exists = r.ok();
    return r.bytes;
}

} // namespace

TfrmKorvan_Main::TfrmKorvan_Main(const ProgramEnvironment &environment, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmKorvan_Main>()), m_environment(environment)
{
    ui->setupUi(this);
    connect(&m_document, &SettingsDocument::loadedChanged, this, [this] { setSaveCommandsEnabled(); });
    connect(ui->miOpen, &QAction::triggered, this, [this] { runCommand(this, [this] { miOpenClick(); }); });
    connect(ui->miCreateNew, &QAction::triggered, this, [this] { runCommand(this, [this] { miCreateNewClick(); }); });
    connect(ui->miSave, &QAction::triggered, this, [this] { runCommand(this, [this] { miSaveClick(); }); });
    connect(ui->miSaveAs, &QAction::triggered, this, [this] { runCommand(this, [this] { miSaveAsClick(); }); });
    connect(ui->miEXIT, &QAction::triggered, this, &TfrmKorvan_Main::miEXITClick);
    connect(ui->miFile, &QMenu::aboutToShow, this, &TfrmKorvan_Main::miFileClick);
    connect(ui->miMiniHelp, &QAction::triggered, this, &TfrmKorvan_Main::miMiniHelpClick);
    connect(ui->btHelpFileClip, &QToolButton::clicked, this, &TfrmKorvan_Main::lHelpClipClick);
    ui->lHelpClip->installEventFilter(this);
    connect(ui->pcEdit, &QTabWidget::currentChanged, this, [this] { pcEditChange(); });
    connect(ui->miMRU, &QMenu::triggered, this, [this](QAction *a) { runCommand(this, [this, a] { RecentItemClick(a); }); });
    // Shortcuts work while the menu is closed, so they must see the real state.
    for (QAction *a : {ui->miCreateNew, ui->miOpen, ui->miSave, ui->miSaveAs, ui->miEXIT, ui->miMiniHelp})
        a->setShortcutContext(Qt::WindowShortcut);
    ui->miMRU->menuAction()->setIconVisibleInMenu(false);

    m_keys = new KeyRouter(this);
    qApp->installEventFilter(m_keys);

    FormCreate();
}

TfrmKorvan_Main::~TfrmKorvan_Main()
{
    qApp->removeEventFilter(m_keys);
    // The query, the connection and the transaction go in this order.
    m_session.reset();
    m_query.reset();
    if (m_db)
        m_db->disconnect(this);
    m_db.reset();
    m_tr.reset();
}

// ---- the settings database --------------------------------------------------

namespace {

const char kDefaultDatabase[] = "127.0.0.1:D:\\cdb\\SCNSETTINGS.FDB";

bool isEnter(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

void TfrmKorvan_Main::InitDatabaseSupport()
{
    QString error;
    const auto client = m_environment.databaseClientLibraries.isEmpty()
        ? FbClient::load(&error)
        : FbClient::load(m_environment.databaseClientLibraries, &error);
    if (!client) {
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
    connect(m_db.get(), &DbConnection::disconnected, this, [this] { UpdateDatabasePanel(); });

    // What is typed is what is used: paths and identifiers keep their letters'
    // case, whatever the entries of the lists look like.
    for (QComboBox *cb : {ui->cbDBConnectString, static_cast<QComboBox *>(ui->cbDBIDs)}) {
        if (cb->completer())
            cb->completer()->setCaseSensitivity(Qt::CaseSensitive);
    }
    ui->cbDBConnectString->setEditText(QString::fromUtf8(kDefaultDatabase));
    connect(ui->btDBConnect, &QPushButton::clicked, this, [this] { runCommand(this, [this] { btDBConnectClick(); }); });
    connect(ui->btDBDisconnect, &QToolButton::clicked, this, [this] { btDBDisconnectClick(); });
    connect(ui->btCreateDB, &QToolButton::clicked, this, [this] { runCommand(this, [this] { btCreateDBClick(); }); });
    connect(ui->btLoadID, &QPushButton::clicked, this, [this] { runCommand(this, [this] { btLoadIDClick(); }); });
    connect(ui->btSaveID, &QPushButton::clicked, this, [this] { runCommand(this, [this] { btSaveIDClick(); }); });
    connect(ui->cbDBIDs, &QComboBox::editTextChanged, this, [this] { cbDBIDsChange(); });
    connect(ui->cbDBIDs, &QComboBox::currentIndexChanged, this, [this] { cbDBIDsChange(); });
    connect(ui->cbDBIDs, &OfficeComboBox::aboutToShowPopup, this, [this] { RefreshOfficeList(); });
    connect(&m_document, &SettingsDocument::modifiedChanged, this, [this] { cbDBIDsChange(); });
    connect(&m_document, &SettingsDocument::loadedChanged, this, [this] { cbDBIDsChange(); });
    for (QObject *o : {static_cast<QObject *>(ui->cbDBConnectString), static_cast<QObject *>(ui->cbDBConnectString->lineEdit()),
                       static_cast<QObject *>(ui->edDBUser), static_cast<QObject *>(ui->edDBPass),
                       static_cast<QObject *>(ui->cbDBIDs), static_cast<QObject *>(ui->cbDBIDs->lineEdit())})
        o->installEventFilter(this);
}

bool TfrmKorvan_Main::IsDatabaseConnected() const
{
    return m_db && m_db->isConnected();
}

void TfrmKorvan_Main::UpdateDatabasePanel()
{
    if (!m_db) {
        for (QWidget *w : ui->pDB->findChildren<QWidget *>())
            w->setEnabled(false);
        ui->pDB->hide();
        if (!m_databaseSupportReported) {
            m_databaseSupportReported = true;
            message(utf8(msg::kAppTitle),
                    QStringLiteral("Ошибка инициализации поддержки работы с БД: \"%1\"\r\n\r\nПри работе будут доступны только операции с файлами.")
                        .arg(m_databaseSupportError),
                    int(Prompts::Icon::Error), Prompts::Ok);
        }
        return;
    }
    const bool connected = IsDatabaseConnected();
    const auto apply = [connected](QWidget *w, bool always) {
        const int tag = tagOf(w);
        w->setEnabled((always && tag == 2) || (connected ? tag != 0 : tag == 0));
    };
    for (QWidget *w : ui->pDB->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        apply(w, true);
    for (QWidget *w : ui->pDBButtons->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        apply(w, false);
    cbDBIDsChange();
    ui->lDBInfo->setEnabled(true);
    ui->lDBInfo->setText(connected ? QStringLiteral("Подключен к БД") : QStringLiteral("Не подключен к БД"));
    ui->lDBInfo->setStyleSheet(connected ? QStringLiteral("color: rgb(0,128,0); font-weight: bold;")
                                         : QStringLiteral("color: rgb(255,0,0); font-weight: bold;"));
}

void TfrmKorvan_Main::cbDBIDsChange()
{
    const bool enabled = ui->cbDBIDs->isEnabled();
    const QString text = ui->cbDBIDs->currentText();
    ui->btLoadID->setEnabled(enabled && ui->cbDBIDs->findText(text, Qt::MatchFixedString) >= 0);
    // With no document there is nothing to store: an empty one would replace the office.
    ui->btSaveID->setEnabled(enabled && !text.isEmpty() && m_document.isLoaded());
}

void TfrmKorvan_Main::btDBConnectClick()
{
    if (!m_db)
        return;
    QComboBox *cb = ui->cbDBConnectString;
    const QString text = cb->currentText();
    for (int i = cb->count() - 1; i >= 0; --i) {
        if (QString::compare(cb->itemText(i), text, Qt::CaseInsensitive) == 0)
            cb->removeItem(i);
    }
    cb->insertItem(0, text);
    cb->setCurrentIndex(0);
    SaveDatabaseHistory();
    if (m_db->isConnected())
        m_db->close();
    m_db->setIdleTimeout(1200000);
    m_db->setDatabaseName(text);
    m_db->setUserName(ui->edDBUser->text());
    m_db->setPassword(ui->edDBPass->text());
    try {
        m_db->open();
    } catch (const DbError &e) {
        message(utf8(msg::kAppTitle), QStringLiteral("Ошибка при подключении к БД:\r\n\r\n%1").arg(e.message()),
                int(Prompts::Icon::Error), Prompts::Ok);
        UpdateDatabasePanel();
        return;
    }
    DatabaseAfterConnect();
}

void TfrmKorvan_Main::DatabaseAfterConnect()
{
    if (!CheckDatabaseVersion(this, *m_session))
        m_db->close();
    UpdateDatabasePanel();
    RefreshOfficeList();
    if (ui->cbDBIDs->isEnabled())
        ui->cbDBIDs->setFocus();
}

void TfrmKorvan_Main::btDBDisconnectClick()
{
    if (m_db)
        m_db->close();
    UpdateDatabasePanel();
}

void TfrmKorvan_Main::RefreshOfficeList()
{
    OfficeComboBox *cb = ui->cbDBIDs;
    const QString remembered = cb->currentText();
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
    cb->setCurrentIndex(at);
    cb->setEditText(remembered);
    cb->setUpdatesEnabled(true);
    cbDBIDsChange();
}

void TfrmKorvan_Main::btCreateDBClick()
{
    if (!m_db)
        return;
    if (m_db->isConnected())
        m_db->close();
    const QString name = ui->cbDBConnectString->currentText();
    m_db->setDatabaseName(name);
    m_db->setUserName(ui->edDBUser->text());
    m_db->setPassword(ui->edDBPass->text());
    try {
        m_db->createDatabase();
    } catch (const DbError &e) {
        message(utf8(msg::kAppTitle), QStringLiteral("Ошибка при создании БД '%1':\r\n\r\n%2").arg(name, e.message()),
                int(Prompts::Icon::Error), Prompts::Ok);
        UpdateDatabasePanel();
        return;
    }
    message(utf8(msg::kAppTitle), QStringLiteral("Создание БД '%1' прошло успешно.").arg(name),
            int(Prompts::Icon::Information), Prompts::Ok);
    btDBConnectClick();
}

void TfrmKorvan_Main::btLoadIDClick()
{
    if (!ui->btLoadID->isEnabled())
        return;
    flushPendingEdit();
    if (m_document.isModified() && m_document.hasText()
        && message(utf8(msg::kAppTitle), m_document.name() + QStringLiteral("\r\n") + utf8(ui_text::kDiscardQuestion),
                   int(Prompts::Icon::Question), Prompts::Yes | Prompts::No | Prompts::Cancel)
            != Prompts::Yes)
        return;
    ui->cbDBIDs->hidePopup();
    LoadSettingsFromDatabase(ui->cbDBIDs->currentText());
}

void TfrmKorvan_Main::btSaveIDClick()
{
    if (!m_document.isLoaded())
        return;
    WriteSettings(ui->cbDBIDs->currentText());
}

bool TfrmKorvan_Main::checkOfficeId(const QString &officeId, const QString &caption)
{
    if (officeId.trimmed().isEmpty()) {
        message(caption, QStringLiteral("Не задан идентификатор настроек!"), int(Prompts::Icon::Error), Prompts::Ok);
        return false;
    }
    // Stored as code page 1251: other characters would become "?" and two offices
    // could land on one identifier.
    const QString foreign = cp1251::unrepresentable(officeId);
    if (!foreign.isEmpty()) {
        message(caption, utf8(ui_text::kOfficeIdNotCp1251).arg(officeId, foreign), int(Prompts::Icon::Error),
                Prompts::Ok);
        return false;
    }
    return true;
}

void TfrmKorvan_Main::LoadSettingsFromDatabase(const QString &officeId)
{
    if (!IsDatabaseConnected())
        return;
    const QString foreign = cp1251::unrepresentable(officeId);
    if (!foreign.isEmpty()) {
        message(QStringLiteral("Открытие настроек"), utf8(ui_text::kOfficeIdNotCp1251).arg(officeId, foreign),
                int(Prompts::Icon::Error), Prompts::Ok);
        return;
    }
    std::optional<QByteArray> text;
    try {
        text = loadOfficeText(*m_query, cp1251::encode(officeId));
    } catch (const DbError &e) {
        message(utf8(msg::kAppTitle), QStringLiteral("Ошибка при загрузке настроек:\r\n\r\n%1").arg(e.message()),
                int(Prompts::Icon::Error), Prompts::Ok);
        return;
    }
    if (!text) {
        message(QStringLiteral("Открытие настроек"),
                QStringLiteral("Настройки с идентификатором \"%1\" в БД не найдены!").arg(officeId),
                int(Prompts::Icon::Error), Prompts::Ok);
        return;
    }
    OpenSettingsFromText(officeId, *text);
}

void TfrmKorvan_Main::OpenSettingsFromText(const QString &name, const QByteArray &text)
{
    if (!ValidateSettingsFile(name, QByteArray(), text))
        return;
    m_document.setName(name);
    m_document.setText(SettingsText::parse(text));
    m_document.setLoaded(ReadSettings());
    ShowDocumentPages(m_document.isLoaded());
    AddRecentFile(name);
    SetModified(false);
}

bool TfrmKorvan_Main::SaveSettingsToDatabase(const QString &officeId, const QByteArray &text)
{
    if (!checkOfficeId(officeId, QStringLiteral("Сохранение настроек")))
        return false;
    if (!IsDatabaseConnected())
        return false;
    try {
        saveOfficeText(*m_query, cp1251::encode(officeId), text);
    } catch (const DbError &e) {
        message(utf8(msg::kAppTitle), QStringLiteral("Ошибка при сохранении настроек:\r\n\r\n%1").arg(e.message()),
                int(Prompts::Icon::Error), Prompts::Ok);
        return false;
    }
    message(QStringLiteral("Сохранение настроек"),
            QStringLiteral("Настройки с идентификатором \"%1\" сохранены успешно.").arg(officeId),
            int(Prompts::Icon::Information), Prompts::Ok);
    RefreshOfficeList();
    return true;
}

void TfrmKorvan_Main::createPages()
{
    m_abonents = std::make_unique<AbonentsPage>(m_document, ui->tsAbonents);
    m_services = std::make_unique<ServicesPage>(m_document, ui->tsServices,
                                                [this] { m_abonents->CheckNumberConsistency(); });
    m_incoming = std::make_unique<IncomingPage>(m_document, ui->tsIncoming);
    m_masks = std::make_unique<MasksPage>(m_document, ui->tsMasks);
    m_aons = std::make_unique<AONsPage>(m_document, ui->tsAONs);
    m_common = std::make_unique<CommonPage>(m_document, ui->tsCommon);

    // One pair of arrows, moved onto the bar of whichever ordered page is active.
    m_upDown = new QWidget(this);
    m_upDown->setObjectName(QStringLiteral("pUpDown"));
    auto *upDownLayout = new QHBoxLayout(m_upDown);
    upDownLayout->setContentsMargins(0, 0, 0, 0);
    upDownLayout->setSpacing(0);
    for (auto [name, arrow] : {std::pair{"btUp", Qt::UpArrow}, std::pair{"btDown", Qt::DownArrow}}) {
        auto *b = new QToolButton(m_upDown);
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(arrow);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        upDownLayout->addWidget(b);
        connect(b, &QToolButton::clicked, this, arrow == Qt::UpArrow ? &TfrmKorvan_Main::btUpClick
                                                                     : &TfrmKorvan_Main::btDownClick);
    }
    m_upDown->hide();

    const auto keys = [this](QWidget *list, auto insert, auto remove) {
        m_keys->setListCommands(
            list, [this, insert] { runCommand(this, insert); }, [this, remove] { runCommand(this, remove); });
    };
    AbonentsPage *abonents = m_abonents.get();
    keys(abonents->list(), [abonents] { abonents->btAbonNewClick(); }, [abonents] { abonents->btAbonDelClick(); });
    IncomingPage *incoming = m_incoming.get();
    keys(incoming->list(), [incoming] { incoming->btInNewClick(); }, [incoming] { incoming->btInDelClick(); });
    MasksPage *masks = m_masks.get();
    keys(masks->orderedList(), [masks] { masks->btMaskNewClick(); }, [masks] { masks->btMaskDelClick(); });
    m_keys->setMoveCommands([this] { btUpClick(); }, [this] { btDownClick(); });
}

void TfrmKorvan_Main::clearPages()
{
    m_abonents->clear();
    m_services->clear();
    m_incoming->clear();
    m_masks->clear();
    m_aons->clear();
    m_common->clear();
}

void TfrmKorvan_Main::fillPages()
{
    m_abonents->fill();
    m_services->fill();
    m_incoming->fill();
    m_masks->fill();
    m_aons->fill();
    m_common->fill();
}

void TfrmKorvan_Main::btUpClick()
{
    if (m_orderedList)
        runCommand(this, [this] { m_orderedList->move(-1); });
}

void TfrmKorvan_Main::btDownClick()
{
    if (m_orderedList)
        runCommand(this, [this] { m_orderedList->move(1); });
}

QString TfrmKorvan_Main::programFolder() const
{
    return QFileInfo(m_environment.programFile).absolutePath();
}

QTabWidget *TfrmKorvan_Main::pages() const
{
    return ui->pcEdit;
}

void TfrmKorvan_Main::FormCreate()
{
    for (QComboBox *cb : {ui->cbDBConnectString, static_cast<QComboBox *>(ui->cbDBIDs)}) {
        cb->view()->setMinimumWidth(600);
        cb->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    createPages();
    SetModified(false);
    m_document.setLoaded(false);
    m_document.discardText();
    m_document.setName(QString());
    m_ini = ProgramIni(ProgramIni::pathForProgram(m_environment.programFile));
    m_passwordKey = PasswordKey::fromProgramIni(m_ini.read());

    ui->lHelpFiles->setText(startupHelpText(QFileInfo(m_environment.programFile).fileName(),
                                            QFileInfo(m_ini.path()).fileName()));
    ui->lHelpLists->setText(listKeysHelpText());
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    ui->lHelpFiles->setFont(mono);
    ui->lHelpLists->setFont(mono);
    QPalette helpPalette = ui->pHelp->palette();
    helpPalette.setColor(QPalette::Window, helpPalette.color(QPalette::ToolTipBase));
    ui->pHelp->setPalette(helpPalette);
    ui->pHelp->setAutoFillBackground(true);
    ui->btHelpFileClip->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    ui->btHelpFileClip->setText(QString());

    {
        const QSignalBlocker block(ui->pcEdit);
        ui->pcEdit->setCurrentWidget(ui->tsAbonents);
    }
    BuildRecentMenu();
    {
        // Descriptor editors take names no control of the window bears yet.
        QSet<QString> taken;
        for (const QObject *o : findChildren<QObject *>()) {
            if (!o->objectName().isEmpty())
                taken.insert(o->objectName().toLower());
        }
        m_common->BuildSynthEditors(programFolder(), taken);
    }

    InitDatabaseSupport();
    runCommand(this, [this] { LoadDatabaseHistory(); });
    UpdateDatabasePanel();
    m_registry = m_environment.registry;
    if (!m_registry) {
        const QByteArray store = m_ini.read().value("Registration", "LocalRegistryFile", QByteArray());
        m_registry = makeSystemRegistry(store.isEmpty() ? QDir(programFolder()).filePath(QStringLiteral("registry.ini"))
                                                        : cp1251::decode(store));
    }
    ui->miRegister->setProperty("Tag", 0);
    ui->miRegisterRemote->setProperty("Tag", 1);
    connect(ui->miOps, &QMenu::aboutToShow, this, &TfrmKorvan_Main::miOpsClick);
    for (QAction *item : {ui->miRegister, ui->miRegisterRemote})
        connect(item, &QAction::triggered, this, [this, item] { runCommand(this, [this, item] { miRegisterClick(item); }); });

    // Centred before the start-up file may ask for its password, so that the
    // dialog is centred over the place where the window will stand.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    ui->edDBPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    runCommand(this, [this] { openStartupFile(); });
    ShowDocumentPages(m_document.isLoaded());
    setSaveCommandsEnabled();
    for (QWidget *w : findChildren<QWidget *>()) {
        if (!w->toolTip().isEmpty())
            w->setToolTipDuration(10000);
    }
    // The window is not shown yet, so the focus is taken when it is.
    m_initialFocus = m_document.isLoaded() ? static_cast<QWidget *>(m_abonents->list())
                                           : static_cast<QWidget *>(ui->edDBPass);
}

void TfrmKorvan_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (QWidget *w = m_initialFocus) {
        m_initialFocus = nullptr;
        if (w->isEnabled() && w->isVisibleTo(this))
            w->setFocus(Qt::OtherFocusReason);
    }
}

void TfrmKorvan_Main::openStartupFile()
{
    QString file;
    QByteArray password;
    const QStringList &args = m_environment.arguments;
    if (!args.isEmpty()) {
        file = args.at(0);
        if (!file.contains(QLatin1Char('/')) && !file.contains(QDir::separator()))
            file = QDir(programFolder()).filePath(file);
        password = args.size() > 1 ? cp1251::encode(args.at(1)) : QByteArray();
    } else if (QFileInfo::exists(m_ini.path())) {
        const SettingsText ini = m_ini.read();
        file = cp1251::decode(ini.value("Initialization", "ATSFile", QByteArray()));
        password = ini.value("Initialization", "Password", QByteArray());
    }
    if (file.isEmpty())
        return;
    if (password.isEmpty())
        password = kNoPasswordMarker;
    QByteArray content;
    if (!ValidateSettingsFile(file, password, std::nullopt, &content))
        return;
    m_document.setText(SettingsText::parse(content));
    m_document.setName(file);
    m_document.setLoaded(ReadSettings());
}

void TfrmKorvan_Main::SetModified(bool value)
{
    m_document.setModified(value);
}

void TfrmKorvan_Main::setSaveCommandsEnabled()
{
    const bool loaded = m_document.isLoaded();
    ui->miSave->setEnabled(loaded);
    ui->miSaveAs->setEnabled(loaded);
    ui->miRegister->setEnabled(loaded);
    ui->miRegisterRemote->setEnabled(loaded);
}

void TfrmKorvan_Main::miOpsClick()
{
    setSaveCommandsEnabled();
    if (!m_document.isLoaded())
        return;
    const RegistrationTarget target = registrationTarget(m_document.name(), *m_registry);
    m_remoteMachine = target.machine;
    m_remotePath = target.path;
    ui->miRegisterRemote->setText(QStringLiteral("Зарегистрировать удаленно (на %1)").arg(m_remoteMachine));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    if (collator.compare(m_remoteMachine, m_registry->localComputerName()) == 0)
        ui->miRegisterRemote->setEnabled(false);
}

void TfrmKorvan_Main::miRegisterClick(QAction *item)
{
    const auto suffix = Prompts::instance().inputText(this, QStringLiteral("Параметры регистрации"),
                                                      QStringLiteral("Введите суффикс имени сценария управления."),
                                                      QStringLiteral("0"));
    if (!suffix)
        return;
    const QString valueName = registrationValueName(*suffix);
    const QString key = QString::fromLatin1(kRegistrationKey);
    int rc = 0;
    if (item->property("Tag").toInt() == 0) {
        rc = m_registry->writeLocalString(m_document.name(), key, valueName);
    } else {
        const auto path = Prompts::instance().inputText(this, QStringLiteral("Регистрация на ") + m_remoteMachine,
                                                        QStringLiteral("Проверьте правильность пути к файлу настроек"),
                                                        m_remotePath);
        if (!path)
            return;
        if (path->trimmed().isEmpty())
            throw AppError{QStringLiteral("Пустое имя файла!")};
        rc = m_registry->writeRemoteString(m_remoteMachine, *path, key, valueName);
    }
    if (rc == 0)
        message(QStringLiteral("Регистрация"), QStringLiteral("Регистрация прошла успешно."),
                int(Prompts::Icon::Information), Prompts::Ok);
    else
        message(QStringLiteral("Ошибка при регистрации!"),
                QStringLiteral("Код ошибки: %1\r\nОписание: %2").arg(rc).arg(m_registry->errorText(rc)),
                int(Prompts::Icon::Error), Prompts::Ok);
}

void TfrmKorvan_Main::ShowDocumentPages(bool loaded)
{
    QTabWidget *pc = pages();
    const int abonents = pc->indexOf(ui->tsAbonents);
    const bool wasHidden = !pc->isTabVisible(abonents);
    {
        const QSignalBlocker block(pc);
        for (int i = 0; i < pc->count(); ++i) {
            if (pc->widget(i) != ui->tsHelp)
                pc->setTabVisible(i, loaded);
        }
        if (!loaded)
            pc->setCurrentWidget(ui->tsHelp);
    }
    if (loaded && wasHidden) {
        {
            const QSignalBlocker block(pc);
            pc->setCurrentWidget(ui->tsAbonents);
        }
        pcEditChange();
        m_abonents->list()->setFocus();
    }
    UpdateCaption();
}

void TfrmKorvan_Main::UpdateCaption()
{
    if (m_document.name().isEmpty())
        setWindowTitle(utf8(msg::kAppTitle));
    else
        // Both at once: a name holding "%1" or "%2" is shown as it is.
        setWindowTitle(utf8(ui_text::kCaptionWithDocument)
                           .arg(m_document.name(), QString::number(m_document.model().FileVersion)));
}

void TfrmKorvan_Main::pcEditChange()
{
    m_orderedList = nullptr;
    const int tag = tagOf(pages()->currentWidget());
    if (tag == 2) {
        m_incoming->reselect();
    } else if (tag == 3) {
        m_orderedList = m_masks.get();
        m_masks->widgets().pMaskBar->layout()->addWidget(m_upDown);
    } else if (tag == 6) {
        m_orderedList = m_aons.get();
        m_aons->widgets().pAONBar->layout()->addWidget(m_upDown);
    }
    m_upDown->setVisible(tag == 3 || tag == 6);
    if (m_orderedList) {
        QListWidget *list = m_orderedList->orderedList();
        if (list->selectedItems().isEmpty() && list->count() > 0)
            list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect); // runs the list's click handler
    }
}

int TfrmKorvan_Main::message(const QString &caption, const QString &text, int icon, int buttons, int defaultButton)
{
    Prompts::Message m;
    m.owner = this;
    m.caption = caption;
    m.text = text;
    m.icon = Prompts::Icon(icon);
    m.buttons = buttons;
    m.defaultButton = defaultButton;
    return Prompts::instance().message(m);
}

bool TfrmKorvan_Main::confirmDiscardChanges()
{
    flushPendingEdit();
    if (!m_document.isModified())
        return true;
    return message(utf8(msg::kAppTitle), utf8(ui_text::kDiscardQuestion), int(Prompts::Icon::Question),
                   Prompts::Yes | Prompts::No | Prompts::Cancel)
        == Prompts::Yes;
}

bool TfrmKorvan_Main::ValidateSettingsFile(const QString &name, const QByteArray &password,
                                          const std::optional<QByteArray> &text, QByteArray *content)
{
    const QByteArray bytes = text ? *text : readExistingFile(name);
    if (content)
        *content = bytes;
    const QString wrongEncoding = encodingRefusal(name, bytes);
    if (!wrongEncoding.isEmpty()) {
        Prompts::Message m;
        m.owner = nullptr;
        m.caption = utf8(msg::kOpenCaption);
        m.text = wrongEncoding;
        m.icon = Prompts::Icon::Error;
        m.buttons = Prompts::Ok;
        Prompts::instance().message(m);
        return false;
    }
    const SettingsText parsed = SettingsText::parse(bytes);
    const OpeningVerdict verdict = checkOpening(parsed, text.has_value(), password, m_passwordKey);
    if (verdict == OpeningVerdict::Refuse) {
        Prompts::Message m;
        m.owner = nullptr; // owned by the application, not the window
        m.caption = utf8(msg::kOpenCaption);
        m.text = notSettingsFileMessage(name);
        m.icon = Prompts::Icon::Error;
        m.buttons = Prompts::Ok;
        Prompts::instance().message(m);
        return false;
    }
    if (verdict == OpeningVerdict::Accept)
        return true;

    const QByteArray stored = parsed.value("Common", "Password", QByteArray());
    TfrmPass dialog(this);
    for (;;) {
        const int result = Prompts::instance().execDialog(dialog);
        const bool matches = CheckPassword(stored, cp1251::encode(dialog.password()), m_passwordKey);
        if (result != QDialog::Accepted)
            return matches;
        if (matches)
            return true;
        Prompts::Message m;
        m.owner = &dialog;
        m.caption = utf8(msg::kOpenCaption);
        m.text = utf8(msg::kWrongPassword);
        m.icon = Prompts::Icon::Error;
        m.buttons = Prompts::Ok;
        Prompts::instance().message(m);
        dialog.edPass()->setFocus();
        dialog.edPass()->selectAll();
    }
}

bool TfrmKorvan_Main::ReadSettings()
{
    const SettingsText *text = m_document.text();
    if (!text)
        return false;
    clearPages();
    const ReadOutcome outcome = readSettingsText(*text, m_document.model());
    fillPages();
    if (outcome.ok)
        m_abonents->CheckNumberConsistency();
    if (!outcome.ok) {
        message(utf8(msg::kReadCaption), utf8(msg::kReadError).arg(m_document.name(), outcome.error),
                int(Prompts::Icon::Error), Prompts::Ok);
        return false;
    }
    if (!outcome.warning.isEmpty())
        message(utf8(msg::kReadCaption), outcome.warning, int(Prompts::Icon::Warning), Prompts::Ok);
    return true;
}

void TfrmKorvan_Main::OpenSettingsFile(const QString &name)
{
    if (!confirmDiscardChanges())
        return;
    QByteArray content;
    if (!ValidateSettingsFile(name, kNoPasswordMarker, std::nullopt, &content))
        return;
    m_document.setName(name);
    m_document.setText(SettingsText::parse(content));
    m_document.setLoaded(ReadSettings());
    ShowDocumentPages(m_document.isLoaded());
    AddRecentFile(name);
    SetModified(false);
}

void TfrmKorvan_Main::CreateNewSettings(const QString &name)
{
    if (!confirmDiscardChanges())
        return;
    m_document.setName(name);
    m_document.discardText();
    // The user confirmed replacing this file in the save dialog.
    if (QFileInfo::exists(name))
        QFile::remove(name);
    SettingsText text;
    text.setInteger("Version", "FileVersion", 3);
    text.setValue("Common", "Password", ScramblePassword(kNoPasswordMarker, m_passwordKey));
    m_document.setText(std::move(text));
    m_document.setLoaded(ReadSettings());
    ShowDocumentPages(m_document.isLoaded());
    AddRecentFile(name);
}

void TfrmKorvan_Main::flushPendingEdit()
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || focused->window() != this)
        return;
    focused->clearFocus();
    focused->setFocus(Qt::OtherFocusReason);
}

QByteArray TfrmKorvan_Main::GetSettingsText() const
{
    const SettingsText *text = m_document.text();
    return text ? text->serialize() : QByteArray();
}

void TfrmKorvan_Main::WriteSettings(const QString &name)
{
    flushPendingEdit();
    const bool toDatabase = IsDatabaseConnected();
    // A store that cannot happen changes nothing of the document: not its name,
    // its text, the recent files or the modified flag.
    if (toDatabase && !checkOfficeId(ui->cbDBIDs->currentText(), QStringLiteral("Сохранение настроек")))
        return;
    // The document's own text is the base wherever the target holds nothing yet,
    // so sections the editor does not know travel with the configuration.
    SettingsText base = m_document.text() ? *m_document.text() : SettingsText();
    if (!toDatabase) {
        // A target that exists but cannot be read is not an empty one: merging
        // into nothing would drop the sections other programs keep there.
        bool exists = false;
        const QByteArray current = readExistingFile(name, &exists);
        if (exists) {
            const QString wrongEncoding = encodingRefusal(name, current);
            if (!wrongEncoding.isEmpty())
                throw AppError{wrongEncoding};
            base = SettingsText::parse(current);
        }
    }
    writeSettingsText(base, m_document.model(), m_passwordKey);
    // The new text replaces the old one at once: whatever fails below, the
    // document keeps a text, and with it the question on closing.
    m_document.discardText();
    m_document.setName(name);
    m_document.setText(std::move(base));
    if (!toDatabase)
        AddRecentFile(name);
    const QByteArray bytes = GetSettingsText();

    if (toDatabase) {
        // A store that stores nothing leaves the changes marked as unsaved.
        if (SaveSettingsToDatabase(ui->cbDBIDs->currentText(), bytes))
            SetModified(false);
        UpdateCaption();
        return;
    }
    const fileio::WriteResult written = fileio::writeFileAtomically(name, bytes);
    if (!written.ok) {
        UpdateCaption();
        throw AppError{utf8(ui_text::kCannotWrite).arg(name, written.reason)};
    }
    message(utf8(ui_text::kSaveCaption), utf8(ui_text::kSaved).arg(name), int(Prompts::Icon::Information),
            Prompts::Ok);
    SetModified(false);
    UpdateCaption();
}

void TfrmKorvan_Main::miFileClick()
{
    setSaveCommandsEnabled();
}

void TfrmKorvan_Main::miOpenClick()
{
    Prompts::FileDialog d;
    d.owner = this;
    d.filter = utf8(ui_text::kFileFilter);
    d.defaultSuffix = QStringLiteral("def");
    d.directory = programFolder();
    const QString path = Prompts::instance().openFile(d);
    if (!path.isEmpty())
        OpenSettingsFile(path);
}

void TfrmKorvan_Main::miCreateNewClick()
{
    Prompts::FileDialog d;
    d.owner = this;
    d.title = utf8(ui_text::kCreateNewTitle);
    d.filter = utf8(ui_text::kFileFilter);
    d.defaultSuffix = QStringLiteral("def");
    d.directory = programFolder();
    d.fileName = utf8(ui_text::kNewFileName);
    const QString path = Prompts::instance().saveFile(d);
    if (!path.isEmpty())
        CreateNewSettings(path);
}

void TfrmKorvan_Main::miSaveClick()
{
    if (!m_document.isLoaded())
        return;
    WriteSettings(m_document.name());
}

void TfrmKorvan_Main::miSaveAsClick()
{
    if (!m_document.isLoaded())
        return;
    Prompts::FileDialog d;
    d.owner = this;
    d.title = utf8(ui_text::kSaveAsTitle);
    d.filter = utf8(ui_text::kFileFilter);
    d.defaultSuffix = QStringLiteral("def");
    d.directory = programFolder();
    d.fileName = m_document.name();
    const QString path = Prompts::instance().saveFile(d);
    if (!path.isEmpty())
        WriteSettings(path);
}

void TfrmKorvan_Main::miEXITClick()
{
    close();
}

void TfrmKorvan_Main::miMiniHelpClick()
{
    const QSignalBlocker block(ui->pcEdit);
    ui->pcEdit->setCurrentWidget(ui->tsHelp);
}

void TfrmKorvan_Main::lHelpClipClick()
{
    Prompts::instance().setClipboardText(utf8(ui_text::kClipboardSample));
}

bool TfrmKorvan_Main::eventFilter(QObject *watched, QEvent *event)
{
    if (m_db && isEnter(event)) {
        if (watched == ui->cbDBIDs || watched == ui->cbDBIDs->lineEdit()) {
            runCommand(this, [this] { btLoadIDClick(); });
            return true;
        }
        if (watched == ui->cbDBConnectString || watched == ui->cbDBConnectString->lineEdit() || watched == ui->edDBUser
            || watched == ui->edDBPass) {
            runCommand(this, [this] { btDBConnectClick(); });
            return true;
        }
    }
    if (watched == ui->lHelpClip && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        lHelpClipClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmKorvan_Main::BuildRecentMenu()
{
    QMenu *menu = ui->miMRU;
    menu->clear();
    const SettingsText ini = m_ini.read();
    for (int n = 0;; ++n) {
        const auto value = ini.value("RecentFiles", "File" + QByteArray::number(n));
        if (!value)
            break;
        if (value->isEmpty())
            continue;
        auto *item = new QAction(cp1251::decode(*value), menu);
        menu->insertAction(menu->actions().isEmpty() ? nullptr : menu->actions().constFirst(), item);
    }
    const bool any = !menu->actions().isEmpty();
    menu->menuAction()->setVisible(any);
    if (any) {
        menu->addSeparator();
        QAction *clear = menu->addAction(utf8(ui_text::kClearRecent));
        clear->setObjectName(QStringLiteral("miClearRecent"));
    }
}

void TfrmKorvan_Main::AddRecentFile(const QString &name)
{
    m_ini.addRecentFile(name);
    BuildRecentMenu();
}

void TfrmKorvan_Main::RecentItemClick(QAction *item)
{
    if (item->objectName() == QLatin1String("miClearRecent")) {
        m_ini.clearRecentFiles();
        BuildRecentMenu();
        return;
    }
    const QString name = item->text();
    if (QFileInfo::exists(name)) {
        OpenSettingsFile(name);
        return;
    }
    if (message(utf8(ui_text::kOpenFileCaption), utf8(ui_text::kMissingRecent).arg(name),
                int(Prompts::Icon::Warning), Prompts::Yes | Prompts::No | Prompts::Cancel)
        == Prompts::Yes)
        CreateNewSettings(name);
}

void TfrmKorvan_Main::LoadDatabaseHistory()
{
    ui->cbDBConnectString->clear();
    ui->cbDBConnectString->setEditText(QString());
    const SettingsText ini = m_ini.read();
    for (int n = 1;; ++n) {
        const auto value = ini.value("DBHistory", "DB" + QByteArray::number(n));
        if (!value)
            break;
        if (!value->isEmpty())
            ui->cbDBConnectString->addItem(cp1251::decode(*value));
    }
    const QByteArray db0 = ini.value("DBHistory", "DB0", QByteArray());
    ui->cbDBConnectString->setEditText(db0.isEmpty() ? QString() : cp1251::decode(db0));
    ui->edDBUser->setText(cp1251::decode(ini.value("DBHistory", "DBUser", QByteArray())));
}

void TfrmKorvan_Main::SaveDatabaseHistory()
{
    SettingsText ini = m_ini.readForUpdate();
    ini.eraseSection("DBHistory");
    ini.setValue("DBHistory", "DBUser", cp1251::encode(ui->edDBUser->text()));
    ini.setValue("DBHistory", "DB0", cp1251::encode(ui->cbDBConnectString->currentText()));
    for (int i = 0; i < ui->cbDBConnectString->count(); ++i)
        ini.setValue("DBHistory", "DB" + QByteArray::number(i + 1), cp1251::encode(ui->cbDBConnectString->itemText(i)));
    m_ini.write(ini);
}

bool TfrmKorvan_Main::FormCloseQuery()
{
    flushPendingEdit();
    if (!m_document.isModified() || !m_document.hasText())
        return true;
    const int answer = message(utf8(msg::kAppTitle), m_document.name() + QStringLiteral("\r\n") + utf8(ui_text::kCloseQuestion),
                               int(Prompts::Icon::Question), Prompts::Yes | Prompts::No | Prompts::Cancel);
    if (answer == Prompts::Yes) {
        // A save that stores nothing keeps the window open and the changes marked;
        // while connected the save goes to the office identifier in the panel.
        runCommand(this, [this] {
            if (IsDatabaseConnected())
                btSaveIDClick();
            else
                WriteSettings(m_document.name());
        });
    } else if (answer == Prompts::No) {
        SetModified(false);
    }
    return !m_document.isModified();
}

void TfrmKorvan_Main::FormClose()
{
    runCommand(this, [this] { SaveDatabaseHistory(); });
    if (ui->btDBDisconnect->isEnabled())
        btDBDisconnectClick();
    m_document.discardText();
}

void TfrmKorvan_Main::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    if (!m_closing) {
        m_closing = true;
        FormClose();
    }
    event->accept();
}
