/*
 * Builds the main window, connects its menus and signals, and passes calls from outside on to the
 * pieces that do the work. The constructor sets up the form and the File menu, installs the key
 * filter and then runs FormCreate, which makes the pieces in the order they need each other and
 * ends by opening the start-up file. Menu handlers look the pieces up when they are triggered, so
 * they can be connected before the pieces exist. The pieces share the one document, and its
 * signals drive the enabled state of the commands and the status line. Closing first asks for
 * consent, then saves the layout and shuts the database panel once.
 */
#include "KorvanMain.h"
#include "log/AppLog.h"
#include "settings/Cp1251.h"

#include "AboutDialog.h"
#include "DatabasePanel.h"
#include "DocumentCommands.h"
#include "DocumentPages.h"
#include "HelpPage.h"
#include "KeyRouter.h"
#include "OfficeSearchCommand.h"
#include "WindowTexts.h"
#include "CheckWindow.h"
#include "CsvTransfer.h"
#include "EditMenu.h"
#include "RecentFilesMenu.h"
#include "RegistrationCommands.h"
#include "StatusLine.h"
#include "WindowLayout.h"
#include "database/DbConnection.h"
#include "document/AppError.h"
#include "document/Prompts.h"
#include "editors/AbonentsPage.h"
#include "editors/CommonPage.h"
#include "editors/EditCommit.h"
#include "files/WritableFolders.h"
#include "ui_TfrmKorvan_Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QScreen>
#include <QMenuBar>
#include <QHeaderView>
#include <QShortcut>
#include <QSplitter>
#include <QSet>

TfrmKorvan_Main::TfrmKorvan_Main(const ProgramEnvironment &environment, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmKorvan_Main>()), m_environment(environment)
{
    ui->setupUi(this);
    // Connected before the database panel and the registration commands exist, which is why
    // setSaveCommandsEnabled tests both pointers.
    connect(&m_document, &SettingsDocument::loadedChanged, this, [this] { setSaveCommandsEnabled(); });
    connectFileMenu();

    m_keys = new KeyRouter(this);
    // Key events go to the focused child and not to the window, so the filter sits on the
    // application; the router itself sorts out the events of other windows.
    qApp->installEventFilter(m_keys);

    FormCreate();
}

TfrmKorvan_Main::~TfrmKorvan_Main()
{
    // The router is a child object and outlives this destructor's body, so it is detached first
    // and sees no key events while the window is being taken apart.
    qApp->removeEventFilter(m_keys);
    // The connection goes before the pages it may still report to.
    m_database.reset();
}

void TfrmKorvan_Main::connectFileMenu()
{
    // Turns a DocumentCommands method into a slot. m_commands is still null when this runs, so the
    // slot captures the window and reads the pointer only when the action is triggered.
    const auto command = [this](void (DocumentCommands::*handler)()) {
        return [this, handler] { runCommand(this, [this, handler] { (m_commands.get()->*handler)(); }); };
    };
    connect(ui->miOpen, &QAction::triggered, this, command(&DocumentCommands::miOpenClick));
    connect(ui->miCreateNew, &QAction::triggered, this, command(&DocumentCommands::miCreateNewClick));
    connect(ui->miSave, &QAction::triggered, this, command(&DocumentCommands::miSaveClick));
    connect(ui->miSaveAs, &QAction::triggered, this, command(&DocumentCommands::miSaveAsClick));
    connect(ui->miShowChanges, &QAction::triggered, this, command(&DocumentCommands::miShowChangesClick));
    connect(ui->miHistory, &QAction::triggered, this,
            [this] { runCommand(this, [this] { m_database->miHistoryClick(); }); });
    connect(ui->miEXIT, &QAction::triggered, this, &TfrmKorvan_Main::miEXITClick);
    connect(ui->miFile, &QMenu::aboutToShow, this, &TfrmKorvan_Main::miFileClick);
    connect(ui->miMiniHelp, &QAction::triggered, this, [this] { m_help->miMiniHelpClick(); });
    QAction *about = ui->miHelp->addAction(QString::fromUtf8(window_text::about::kCommand));
    about->setObjectName(QStringLiteral("miAbout"));
    connect(about, &QAction::triggered, this, [this] {
        // Without a connection object the dialog gets an empty file name.
        AboutDialog dialog(database() ? database()->client().fileName() : QString(), this);
        Prompts::instance().execDialog(dialog);
    });
    // One connection on the menu serves its entries however often the list is rebuilt; the
    // triggered action tells which one was chosen.
    connect(ui->miMRU, &QMenu::triggered, this,
            [this](QAction *a) { runCommand(this, [this, a] { m_commands->RecentItemClick(a); }); });
    // Shortcuts work while the menu is closed, so they must see the real state.
    for (QAction *a :
         {ui->miCreateNew, ui->miOpen, ui->miSave, ui->miSaveAs, ui->miShowChanges, ui->miEXIT, ui->miMiniHelp})
        a->setShortcutContext(Qt::WindowShortcut);
    ui->miMRU->menuAction()->setIconVisibleInMenu(false);
}

void TfrmKorvan_Main::createCheckCommand()
{
    auto *check = new QAction(QStringLiteral("&Проверить конфигурацию"), ui->miOps);
    check->setObjectName(QStringLiteral("miCheck"));
    // Puts the command first and a separator after it: a menu of A, B becomes check, separator, A,
    // B. In an empty menu value() gives null, and inserting before null appends.
    ui->miOps->insertAction(ui->miOps->actions().value(0), check);
    ui->miOps->insertSeparator(ui->miOps->actions().value(1));
    const auto enable = [this, check] { check->setEnabled(m_document.isLoaded()); };
    connect(&m_document, &SettingsDocument::loadedChanged, check, enable);
    enable();
    connect(check, &QAction::triggered, this, [this] {
        runCommand(this, [this] {
            // What is typed but not yet stored is checked too.
            commitFocusedEdit(this);
            // The window is kept after the first use, so its callbacks read the document through
            // this each time instead of holding a copy of it.
            if (!m_check) {
                m_check = new CheckWindow(
                    this,
                    [this] {
                        // Asked again from the check's own window: the typing left
                        // in an edit of this one counts as well.
                        commitFocusedEdit(this);
                        CheckInputs inputs;
                        inputs.text = m_document.text();
                        inputs.cutTexts = m_document.readCuts();
                        return checkConfiguration(m_document.model(), inputs);
                    },
                    [this](const CheckFinding &finding) { m_pages->showPlace(finding); });
            }
            // Runs on each trigger, since a window left from an earlier use would otherwise go on
            // showing old findings; raise() brings it forward if it is already open behind another
            // window.
            m_check->refresh();
            m_check->show();
            m_check->raise();
        });
    });
}

void TfrmKorvan_Main::createGoToNumberCommand()
{
    auto *goTo = m_editMenu->menu()->addAction(QStringLiteral("Перейти к &номеру..."));
    goTo->setObjectName(QStringLiteral("miGoToNumber"));
    goTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    goTo->setShortcutContext(Qt::WindowShortcut);
    // The separator goes before the new item and so sets it off from the edit commands. The office
    // search is appended later and lands in the same group, which depends on the order of the
    // calls in FormCreate.
    m_editMenu->menu()->insertSeparator(goTo);
    const auto enable = [this, goTo] { goTo->setEnabled(m_document.isLoaded()); };
    connect(&m_document, &SettingsDocument::loadedChanged, goTo, enable);
    enable();
    connect(goTo, &QAction::triggered, this, [this] {
        runCommand(this, [this] {
            // Guards the handler itself, besides the enabled state of the action.
            if (!m_document.isLoaded())
                return;
            // Typed text is stored before the jump, which may move to another record or page.
            commitFocusedEdit(this);
            const QString caption = QStringLiteral("Перейти к номеру");
            const std::optional<QString> typed =
                Prompts::instance().inputText(this, caption, m_pages->goToNumberPrompt(), QString());
            // No answer and a blank one both end quietly; only a real entry can lead to the "not
            // found" message. The entry is trimmed, so " 12 " looks for "12".
            if (!typed || typed->trimmed().isEmpty())
                return;
            if (!m_pages->goToNumber(typed->trimmed())) {
                Prompts::show(this, caption,
                              QStringLiteral("%1 «%2» не найден.").arg(m_pages->goToNumberWhat(), typed->trimmed()),
                              Prompts::Icon::Information, Prompts::Ok);
            }
        });
    });
}

void TfrmKorvan_Main::createOfficeSearchCommand()
{
    // Beside the other way to a record; it works with or without a document.
    auto *search = m_editMenu->menu()->addAction(QString::fromUtf8(window_text::search::kCommand));
    search->setObjectName(QStringLiteral("miSearchOffices"));
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    search->setShortcutContext(Qt::WindowShortcut);
    // Follows the connection and not the loaded document, unlike the command for going to a
    // number.
    const auto enable = [this, search] { search->setEnabled(IsDatabaseConnected()); };
    connect(m_database.get(), &DatabasePanel::stateShown, search, enable);
    enable();
    // Takes the panel and the pages by dereferencing them, so both must have been made by now.
    m_officeSearch = std::make_unique<OfficeSearchCommand>(this, *m_database, *m_pages, m_document);
    connect(search, &QAction::triggered, this, [this] { runCommand(this, [this] { m_officeSearch->run(); }); });
}

void TfrmKorvan_Main::createStatusLine()
{
    // The first callback tells where a database save would go and gives an empty string while
    // there is no connection; only after that test is database() dereferenced. The second counts
    // the selected entries. Both are asked at refresh time, so the line holds no copy of this
    // state.
    m_status = std::make_unique<StatusLine>(
        statusBar(), m_document,
        [this]() -> QString {
            if (!IsDatabaseConnected())
                return QString();
            return QStringLiteral("Сохранение в БД %1, ИД \"%2\"")
                .arg(database()->databaseName(), ui->cbDBIDs->currentText());
        },
        [this] { return m_pages->selectedCountShown(); });
    // The status line is also the context object of the connections below, so they end with it and
    // the captured pointer is not used afterwards.
    StatusLine *status = m_status.get();
    const auto soon = [status] { status->refreshSoon(); };
    // The selection of the page shown: several selected entries are said.
    for (QAbstractItemView *view : m_pages->selectableViews())
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, status, soon);
    connect(ui->pcEdit, &QTabWidget::currentChanged, status, soon);
    // The list works because both signals have the same type, which deducing it requires.
    for (auto signal : {&SettingsDocument::modifiedChanged, &SettingsDocument::loadedChanged})
        connect(&m_document, signal, status, soon);
    connect(&m_document, &SettingsDocument::recordsChanged, status, soon);
    connect(&m_document, &SettingsDocument::numbersChecked, status, soon);
    // The caption follows the document's name; the panel, where a save goes.
    connect(this, &QWidget::windowTitleChanged, status, soon);
    connect(ui->cbDBIDs, &QComboBox::editTextChanged, status, soon);
    connect(m_database.get(), &DatabasePanel::stateShown, status, soon);
    // The history item follows the connection and the identifier typed.
    connect(m_database.get(), &DatabasePanel::stateShown, this, [this] { setSaveCommandsEnabled(); });
    connect(ui->cbDBIDs, &QComboBox::editTextChanged, this, [this] { setSaveCommandsEnabled(); });
}

void TfrmKorvan_Main::FormCreate()
{
    // The settings file is found from the program's path, and the password key is read from it, so
    // these two steps come before the pieces that are given m_ini and m_passwordKey.
    m_ini = ProgramIni(ProgramIni::pathForProgram(m_environment.programFile));
    QString keyWarning;
    m_passwordKey = PasswordKey::fromProgramIni(m_ini.read(), &keyWarning);
    if (!keyWarning.isEmpty())
        AppLogWrite(cp1251::encode(keyWarning));

    // The panel and the document commands need each other. The panel is made first and gets
    // callbacks that reach m_commands only when called; the commands receive the panel afterwards
    // through setOfficeStorage. None of these callbacks may run before m_commands is set. The text
    // callback answers with an empty array while no document is loaded.
    m_database = std::make_unique<DatabasePanel>(
        this,
        DatabasePanel::Widgets{ui->pDB, ui->pDBButtons, ui->cbDBConnectString, ui->edDBUser, ui->edDBPass, ui->cbDBIDs,
                               ui->btDBConnect, ui->btDBDisconnect, ui->btCreateDB, ui->btLoadID, ui->btSaveID,
                               ui->lDBInfo},
        m_document, m_ini,
        DatabasePanel::DocumentActions{
            [this](const QString &officeId) { m_commands->StoreUnderOffice(officeId); },
            [this](const QString &officeId, const QByteArray &text) {
                m_commands->OpenSettingsFromText(officeId, text);
            },
            [this](const SettingsMerge &merged, const QByteArray &mine) {
                m_commands->takeMerge(merged, mine, MergeSource::Database);
            },
            [this] { return m_document.isLoaded() ? m_commands->currentSettingsText() : QByteArray(); },
            [this](const QString &officeId, const QByteArray &text, const std::optional<QByteArray> &storedNow,
                   const QString &step) { return m_commands->openOfficeVersion(officeId, text, storedNow, step); }});
    m_pages =
        std::make_unique<DocumentPages>(this, m_document,
                                        DocumentPages::Tabs{ui->pcEdit, ui->tsAbonents, ui->tsServices, ui->tsIncoming,
                                                            ui->tsMasks, ui->tsAONs, ui->tsCommon, ui->tsHelp},
                                        *m_keys);
    m_recent = std::make_unique<RecentFilesMenu>(ui->miMRU, m_ini);
    m_commands = std::make_unique<DocumentCommands>(this, m_document, *m_pages, *m_recent, m_ini, m_passwordKey,
                                                    programFolder());
    m_commands->setOfficeStorage(m_database.get());
    // Needs the panel for its signals and the pages for their views, so it cannot move above them.
    createStatusLine();
    // Must precede the commands for going to a number and searching offices, which add their items
    // to this menu.
    m_editMenu = new EditMenu(this, ui->mControl, ui->miFile->menuAction(), m_document.history());
    {
        // Beside the other commands on the document, before the closing separator.
        const QList<QAction *> items = ui->miFile->actions();
        // Passes the item just before Exit as the place to insert: with Exit at index 9 that is
        // item 8. If Exit were not in the menu, the index would be -2 and value() would give null.
        new CsvTransfer(this, ui->miFile, items.value(items.indexOf(ui->miEXIT) - 1), m_document, *m_pages);
    }
    createCheckCommand();
    createGoToNumberCommand();
    createOfficeSearchCommand();
    // F10 opens the first menu, as in other desktop programs; Alt+letter
    // opens a menu by its mnemonic.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        // A menu bar without menus gives null here, and the key does nothing.
        if (QAction *first = menuBar()->actions().value(0))
            menuBar()->setActiveAction(first);
    });
    // Ctrl+F: the search box of the list on the page shown.
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        QWidget *page = ui->pcEdit->currentWidget();
        // Only children of the current page are searched, so the first name found is that page's
        // own box; on a page with none of the three the shortcut does nothing.
        for (const char *name : {"flAbonents", "flServices", "flIncoming"}) {
            if (auto *box = page ? page->findChild<QLineEdit *>(QLatin1String(name)) : nullptr) {
                box->setFocus(Qt::ShortcutFocusReason);
                box->selectAll();
                return;
            }
        }
    });

    // Starts with no document: unmodified, not loaded, without text or name. This has to stay
    // ahead of openStartupFile, whose result it would wipe out.
    m_document.setModified(false);
    m_document.setLoaded(false);
    m_document.discardText();
    m_document.setName(QString());

    m_help =
        std::make_unique<HelpPage>(HelpPage::Widgets{ui->pcEdit, ui->tsHelp, ui->pHelp, ui->lHelpFiles, ui->lHelpLists,
                                                     ui->lHelpClip, ui->btHelpFileClip, ui->Panel17},
                                   m_environment.programFile, m_ini.path());
    {
        // Choosing the first tab is not a page change made by the person, so the listeners of the
        // tab widget are not told.
        const QSignalBlocker block(ui->pcEdit);
        ui->pcEdit->setCurrentWidget(ui->tsAbonents);
    }
    m_recent->BuildRecentMenu();
    {
        // Descriptor editors take names no control of the window bears yet.
        QSet<QString> taken;
        // Names are collected in lower case, so "edDBPass" is held as "eddbpass" and lookups must
        // use lower case too. Controls named after this loop are not in the set, hence its place
        // after the pages and menus.
        for (const QObject *o : findChildren<QObject *>()) {
            if (!o->objectName().isEmpty())
                taken.insert(o->objectName().toLower());
        }
        // Only the folder is passed on: the file name serves to find which folder holds the
        // configuration, and absolutePath() drops it.
        m_pages->commonPage()->BuildSynthEditors(
            QFileInfo(writable::configFile(programFolder(), QStringLiteral("Synthz.ini"))).absolutePath(), taken);
    }

    m_database->start(m_environment.databaseClientLibraries);
    // A registry supplied by the environment takes precedence over the system one. The commands
    // are made before the start-up file opens, so a load can already switch them on.
    m_registration = std::make_unique<RegistrationCommands>(
        this, m_document, ui->miOps, ui->miRegister, ui->miRegisterRemote,
        m_environment.registry ? m_environment.registry : RegistrationCommands::systemRegistry(m_ini, programFolder()));

    // Placed (as remembered, or centred) before the start-up file may ask for
    // its password, so that the dialog is centred over where the window will stand.
    m_layout = std::make_unique<WindowLayout>(this, m_ini);
    // Splitters and headers are registered before restore(), so that it can cover them as well as
    // the window.
    for (QSplitter *s : m_pages->splitters())
        m_layout->addSplitter(s);
    for (QHeaderView *h : m_pages->listHeaders())
        m_layout->addHeader(h);
    m_layout->restore();
    runCommand(this, [this] { m_commands->openStartupFile(m_environment.arguments); });
    // Set explicitly from the outcome, because the start-up step may leave no document loaded and
    // then need not have signalled any change. The same holds for the commands on the next line.
    m_commands->ShowDocumentPages(m_document.isLoaded());
    setSaveCommandsEnabled();
    // Keeps tooltips up for ten seconds (10000 ms). Only widgets that exist and have a tooltip at
    // this point are covered.
    for (QWidget *w : findChildren<QWidget *>()) {
        if (!w->toolTip().isEmpty())
            w->setToolTipDuration(10000);
    }
    // The window is not shown yet, so the focus is taken when it is.
    m_initialFocus =
        m_document.isLoaded() ? static_cast<QWidget *>(abonentsPage()->list()) : static_cast<QWidget *>(ui->edDBPass);
}

void TfrmKorvan_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Cleared at the first show, so later shows leave the focus where the person put it. The
    // pointer is a QPointer and reads null if the widget has been destroyed meanwhile; a disabled
    // widget or one on a hidden page is passed over.
    if (QWidget *w = m_initialFocus) {
        m_initialFocus = nullptr;
        if (w->isEnabled() && w->isVisibleTo(this))
            w->setFocus(Qt::OtherFocusReason);
    }
}

QString TfrmKorvan_Main::programFolder() const
{
    return QFileInfo(m_environment.programFile).absolutePath();
}

void TfrmKorvan_Main::setSaveCommandsEnabled()
{
    // Saving and comparing depend on a loaded document, while the history depends on what the
    // database panel reports. The null tests serve calls made while FormCreate is still at work.
    const bool loaded = m_document.isLoaded();
    ui->miSave->setEnabled(loaded);
    ui->miSaveAs->setEnabled(loaded);
    ui->miShowChanges->setEnabled(loaded);
    ui->miHistory->setEnabled(m_database && m_database->canShowHistory());
    if (m_registration)
        m_registration->enableCommands();
}

void TfrmKorvan_Main::miFileClick()
{
    // Brings the items up to date each time the menu opens, besides the signals that do so in
    // between.
    setSaveCommandsEnabled();
}

void TfrmKorvan_Main::miEXITClick()
{
    close();
}

bool TfrmKorvan_Main::FormCloseQuery()
{
    // False keeps the window open; closeEvent then ignores the event and nothing has been shut
    // down.
    return m_commands->confirmClose();
}

void TfrmKorvan_Main::FormClose()
{
    // The layout is saved before anything is closed. The text is dropped last, after the panel has
    // finished with the document.
    if (m_layout)
        m_layout->save();
    m_database->FormClose();
    m_document.discardText();
}

void TfrmKorvan_Main::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // An accepted close can be followed by another close event, for example when the application
    // quits. The question is asked each time, but the shutdown steps run once.
    if (!m_closing) {
        m_closing = true;
        FormClose();
    }
    event->accept();
}

void TfrmKorvan_Main::SetModified(bool value)
{
    m_document.setModified(value);
}

void TfrmKorvan_Main::WriteSettings(const QString &name)
{
    m_commands->WriteSettings(name);
}

void TfrmKorvan_Main::AddRecentFile(const QString &name)
{
    m_recent->AddRecentFile(name);
}

bool TfrmKorvan_Main::IsDatabaseConnected() const
{
    return m_database->IsDatabaseConnected();
}

DbConnection *TfrmKorvan_Main::database() const
{
    // The result can be null, so callers test it or ask IsDatabaseConnected first.
    return m_database->database();
}

void TfrmKorvan_Main::LoadSettingsFromDatabase(const QString &officeId)
{
    m_database->LoadSettingsFromDatabase(officeId);
}

void TfrmKorvan_Main::btLoadIDClick()
{
    m_database->btLoadIDClick();
}

void TfrmKorvan_Main::btSaveIDClick()
{
    m_database->btSaveIDClick();
}

void TfrmKorvan_Main::miRegisterClick(QAction *item)
{
    m_registration->miRegisterClick(item);
}

AbonentsPage *TfrmKorvan_Main::abonentsPage() const
{
    return m_pages->abonentsPage();
}

ServicesPage *TfrmKorvan_Main::servicesPage() const
{
    return m_pages->servicesPage();
}

IncomingPage *TfrmKorvan_Main::incomingPage() const
{
    return m_pages->incomingPage();
}

MasksPage *TfrmKorvan_Main::masksPage() const
{
    return m_pages->masksPage();
}

AONsPage *TfrmKorvan_Main::aonsPage() const
{
    return m_pages->aonsPage();
}

CommonPage *TfrmKorvan_Main::commonPage() const
{
    return m_pages->commonPage();
}
