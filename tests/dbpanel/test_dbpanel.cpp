/*
 * Works the main window as its user does, by clicks, typed fields and menu actions, and checks
 * what reaches real databases. init() gives each test a new folder and scripted prompts; an answer
 * must be queued before the click that asks, since the question comes up inside that call, and
 * cleanup() fails a test that leaves one unused. Helpers with a connection of their own, and
 * korvanctl as a separate process, read or change the same database behind the window. Tests that
 * need a server take its password from the environment and are skipped without it.
 */
#include "app/KorvanMain.h"
#include "app/ChangesDialog.h"
#include "app/HistoryDialog.h"
#include "app/MergeDialogs.h"
#include "document/EditHistory.h"
#include "document/Prompts.h"
#include "document/UiTexts.h"
#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"
#include "settings/Cp1251.h"
#include "settings/Password.h"
#include "support/ScriptedPrompts.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The expected Russian texts are UTF-8 in the source and are decoded as such, independently of the
// locale.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Each button a question offers is told of on a line of its own, one
// sentence, ""Заменить" — ...", in the order of the buttons; no other is.
bool everyButtonTold(const ScriptedPrompts::Shown &question)
{
    // The button names found in the text, in the order of their lines; compared at the end with
    // the buttons offered.
    QStringList told;
    // A line that does not begin with a quote gives the reason for asking and is passed over, so a
    // reason that began with a quoted identifier would be taken for a button's line.
    for (const QString &line : question.text.split(QStringLiteral("\r\n"))) {
        if (!line.startsWith(QLatin1Char('"')))
            continue;
        // The closing full stop has no blank after it, so ". " occurs in a line just when a second
        // sentence follows. A line of two sentences fails here even if it names the right button.
        if (!line.contains(QStringLiteral("\" — ")) || !line.endsWith(QLatin1Char('.'))
            || line.count(QLatin1String(". ")) > 0) {
            qWarning("not one sentence of a button: %s", qPrintable(line));
            return false;
        }
        // The part between the first two quotes: a line that starts with "Отмена" and goes on with
        // a dash and its sentence gives Отмена.
        told.append(line.section(QLatin1Char('"'), 1, 1));
    }
    QStringList offered;
    // The order of this list is the order the text has to follow. With all four offered on a store
    // that is Заменить, Объединить, Показать изменения, Отмена; a button that is not offered is
    // left out of the expectation.
    for (const int button : {Prompts::Yes, Prompts::Apply, Prompts::No, Prompts::Cancel}) {
        if (question.buttons & button)
            offered.append(question.buttonTexts.value(button));
    }
    if (told != offered)
        qWarning("told of %s, offered %s", qPrintable(told.join(u(", "))), qPrintable(offered.join(u(", "))));
    // Lists are equal only with the same entries in the same order, so a button told of twice,
    // left out or moved fails as well.
    return told == offered;
}

// Where the document came from, before it is stored under OFFICE1.
enum class Origin { LoadedUnchanged, LoadedChangedElsewhere, OtherConfiguration, NewIdentifier };
// What the user answers to the store question.
enum class Answer { Replace, Cancel, ShowChangesThenCancel };

} // namespace

// The database panel of the main window on real databases (embedded engine).
class TestDbPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Not owned: init() hands the object to Prompts and keeps this pointer for queuing answers and
    // reading what was shown. It is of no use after cleanup().
    ScriptedPrompts *m_prompts = nullptr;
    // Made by open() and not by init(), so that a test can prepare the database or the ini before
    // the window reads them. cleanup() destroys it before the prompts and the folder go.
    std::unique_ptr<TfrmKorvan_Main> m_window;

    // Every file of a test lies in its temporary folder, the program's korvan.ini included.
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }

    // The name is the object name from the form and T has to fit the widget; findChild gives null
    // if either does not. Asking for QWidget finds a widget of whatever class, which is enough for
    // isEnabled() or isHidden().
    template<typename T>
    T *find(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }

    // Makes a new window and replaces the one before it. The program path lies in the test's
    // folder, so the window reads and writes korvan.ini there and not the user's own. The
    // libraries are the names of the database client to try; the tests leave them empty, except
    // the one that wants no client to be found.
    void open(const QStringList &libraries = {})
    {
        m_window = std::make_unique<TfrmKorvan_Main>(ProgramEnvironment{path(QStringLiteral("korvan")), {}, libraries});
        m_window->show();
        // Focus and clicks need a window that is really on the screen. A failure here leaves this
        // helper and not the test that called it.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // A database already at the program's schema version.
    QString upToDate(const QString &name, int version = -100)
    {
        // A version of -100 means that the number stays as the schema update left it. Any other
        // value is written over it afterwards, so the tables are those of the program's version
        // while the database claims another: with 4 it claims to be version 4.
        const QString file = path(name);
        QString error;
        std::shared_ptr<const FbClient> client = FbClient::load(&error);
        TestDatabase db(file, client);
        runSchemaUpdate(db.session, -1, programSchemaVersion(), {});
        if (version != -100) {
            // The statement needs a unit of work of its own, begun here and finished before the
            // connection closes.
            db.session.startWork();
            db.session.execute("UPDATE DBOPTIONS SET MINVALUE=" + QByteArray::number(version)
                               + " WHERE OPTIONNAME='DBRELEASE'");
            db.session.finishWork(true);
        }
        // Closed before the window or korvanctl opens the file; on the embedded engine an open
        // connection would hold it against another process.
        db.connection.close();
        return file;
    }

    // A file that cannot be opened reads as empty, so comparing two readings also notices a file
    // that has disappeared, unless it was empty before.
    static QByteArray readAll(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Works on the database behind the window's back, as another editor would.
    template<typename F>
    static auto withQuery(const QString &db, F work)
    {
        // The connection lasts for this one call. On return the query, the transaction and the
        // connection are destroyed in that order, and the work's result is returned by value, so
        // it must not point into the query. The password fits files of the embedded engine and not
        // the test server, whose tests go through asSysdba() or korvanctl.
        QString error;
        DbConnection c(FbClient::load(&error));
        c.setDatabaseName(db);
        c.setUserName(QStringLiteral("SYSDBA"));
        c.setPassword(QStringLiteral("x"));
        // An error while opening or working is not caught here: the exception leaves the helper
        // and goes to the test.
        c.open();
        DbTransaction t(&c);
        DbQuery q(&c, &t);
        return work(q);
    }

    // The same, with the connection's transaction for the work that needs it.
    template<typename F>
    static auto withTransaction(const QString &db, F work)
    {
        // Used where the called function runs the transaction itself, as storeOfficeTextIf() and
        // setHistoryKeep() do with the one they are given. Query and transaction belong to the
        // same connection, and both end with the call.
        QString error;
        DbConnection c(FbClient::load(&error));
        c.setDatabaseName(db);
        c.setUserName(QStringLiteral("SYSDBA"));
        c.setPassword(QStringLiteral("x"));
        c.open();
        DbTransaction t(&c);
        DbQuery q(&c, &t);
        return work(q, t);
    }

    // Serves two ends: to prepare an office before the window opens, and to change it under a
    // window that has already loaded it. The window is told nothing of either.
    static void store(const QString &db, const QByteArray &id, const QByteArray &text)
    {
        withQuery(db, [&](DbQuery &q) {
            saveOfficeText(q, id, text);
            return 0;
        });
    }

    static QByteArray storedText(const QString &db, const QByteArray &id)
    {
        return withQuery(db, [&](DbQuery &q) { return loadOfficeText(q, id).value_or(QByteArray("<none>")); });
    }

    // A window connected to the database, with a file of one subscriber (101) open.
    QString openConnectedWithFile(const QString &db)
    {
        // The path is returned because some tests compare the file before and after; the window is
        // connected first and opens the file second.
        const QString file = path(QStringLiteral("doc.def"));
        QFile f(file);
        // QVERIFY returns without a value and so cannot stand in a function that returns a string;
        // a warning marks the failure, and the test's own checks fail after it.
        if (!f.open(QIODevice::WriteOnly))
            qWarning("cannot write %s", qPrintable(file));
        // The scrambled marker for no password lets the file open without a password question, so
        // opening takes a single answer, the one to the file dialog. FileVersion=3 is what the
        // preview test later expects to find unchanged in the model.
        f.write("[Number.0]\r\nService=\r\nNumber=101\r\n[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker)
                + "\r\n[Version]\r\nFileVersion=3\r\n");
        f.close();
        open();
        connectTo(db);
        // The file dialog appears inside trigger(), so its answer is queued first.
        m_prompts->answerOpen(file);
        m_window->findChild<QAction *>(QStringLiteral("miOpen"))->trigger();
        if (!m_window->document().isLoaded())
            qWarning("the file did not open");
        return file;
    }

    // Connects to a file of the embedded engine as SYSDBA through a real click on the button.
    // Whatever the attempt asks or reports comes up inside that click: a test that expects a
    // message queues its answer before calling this.
    void connectTo(const QString &database)
    {
        find<QComboBox>("cbDBConnectString")->setEditText(database);
        find<QLineEdit>("edDBUser")->setText(QStringLiteral("SYSDBA"));
        find<QLineEdit>("edDBPass")->setText(QStringLiteral("x"));
        QTest::mouseClick(find<QPushButton>("btDBConnect"), Qt::LeftButton);
    }

    // Runs statements on the server as SYSDBA: the users and rights of a test.
    static QString asSysdba(const QString &db, const QByteArray &password, const QList<QByteArray> &statements)
    {
        // Returns the text of the error, or an empty string when all statements went through. The
        // first failure ends the run, and the statements before it stay committed. The password is
        // a parameter because this goes to the server.
        QString error;
        DbConnection c(FbClient::load(&error));
        c.setDatabaseName(db);
        c.setUserName(QStringLiteral("SYSDBA"));
        c.setPassword(QString::fromLocal8Bit(password));
        try {
            c.open();
            DbTransaction t(&c);
            DbQuery q(&c, &t);
            for (const QByteArray &sql : statements) {
                // A transaction for each statement: a user or a table made by one has to be
                // committed before the next one can name it in a GRANT.
                t.start();
                q.setSql(sql);
                q.exec();
                q.close();
                t.commit();
            }
        } catch (const DbError &e) {
            // Returned and not thrown, so that a caller may compare it with an empty string or
            // pass over it, as the first DROP USER does when no such user exists.
            return e.message();
        }
        return QString();
    }

    // korvanctl on the server as `user`; the exit code, with stdout in `out` and stderr in `err`.
    static int korvanctlAs(const QString &user, const QByteArray &password, const QStringList &args,
                           const QByteArray &input = {}, QByteArray *out = nullptr, QByteArray *err = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The password goes through the environment, where korvanctl looks for it, and so does not
        // show among the arguments of the process.
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVANCTL_PATH), args + QStringList{QStringLiteral("--user"), user});
        p.waitForStarted();
        p.write(input);
        // With "-" for a file korvanctl reads its standard input to the end; without closing the
        // channel it would wait for more until the time-out. An empty input ends at once for the
        // commands that read nothing.
        p.closeWriteChannel();
        p.waitForFinished(60000);
        // Both buffers are replaced and not added to, so one buffer can serve several calls: after
        // a call that printed nothing it is empty, whatever it held before.
        if (out)
            *out = p.readAllStandardOutput();
        const QByteArray e = p.readAllStandardError();
        if (err)
            *err = e;
        return p.exitCode();
    }

    // The same steps as connectTo() for a user and a password of the caller's choice, as the tests
    // on the server need.
    void connectWindow(const QString &db, const QString &user, const QByteArray &password)
    {
        find<QComboBox>("cbDBConnectString")->setEditText(db);
        find<QLineEdit>("edDBUser")->setText(user);
        find<QLineEdit>("edDBPass")->setText(QString::fromLocal8Bit(password));
        QTest::mouseClick(find<QPushButton>("btDBConnect"), Qt::LeftButton);
    }

private slots:
    // Qt Test runs this before each test and before each row of its data. The new folder brings a
    // new korvan.ini, so no connection history or recent file reaches one row from another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        auto prompts = std::make_unique<ScriptedPrompts>();
        // Taken before the object is moved into Prompts.
        m_prompts = prompts.get();
        Prompts::install(std::move(prompts));
    }

    // The window goes first, while the prompts and the folder it works with still exist, and the
    // folder goes last. Between them stand two checks that hold for every test: nothing was asked
    // without a queued answer, and no queued answer was left, which would mean that an expected
    // question did not come.
    void cleanup()
    {
        m_window.reset();
        QVERIFY2(m_prompts->unexpected.isEmpty(), qPrintable(m_prompts->unexpected.join(QLatin1String(" / "))));
        QVERIFY2(m_prompts->answers.isEmpty(), "scripted answers left unused");
        Prompts::install(nullptr);
        m_dir.reset();
    }

    void connectsToAnUpToDateDatabase()
    {
        const QString db = upToDate(QStringLiteral("office.fdb"));
        open();
        // Before connecting, the panel offers connecting and nothing that needs a database.
        QVERIFY(!find<QPushButton>("btLoadID")->isEnabled());
        QVERIFY(find<QPushButton>("btDBConnect")->isEnabled());
        QVERIFY(!find<QComboBox>("cbDBIDs")->isEnabled());
        connectTo(db);
        QVERIFY(m_window->IsDatabaseConnected());
        QCOMPARE(find<QLabel>("lDBInfo")->text(), u("Подключен к БД"));
        // Once connected, the fields that describe the connection are locked with the buttons that
        // would make another. The name is passed as the message, so a failure tells which widget
        // was left enabled.
        for (const char *name : {"btDBConnect", "btCreateDB", "edDBUser", "edDBPass", "cbDBConnectString"})
            QVERIFY2(!find<QWidget>(name)->isEnabled(), name);
        QVERIFY(find<QWidget>("btDBDisconnect")->isEnabled());
        // The focus moves on to the identifier, the next thing the user has to give.
        QCOMPARE(QApplication::focusWidget(), find<QComboBox>("cbDBIDs"));
        // A database at the program's version connects without a word; the update question belongs
        // to an older or empty one.
        QVERIFY(m_prompts->shown.isEmpty());

        // Disconnecting has to bring back the state before connecting, so that the user can
        // connect again at once.
        QTest::mouseClick(find<QToolButton>("btDBDisconnect"), Qt::LeftButton);
        QVERIFY(!m_window->IsDatabaseConnected());
        QCOMPARE(find<QLabel>("lDBInfo")->text(), u("Не подключен к БД"));
        QVERIFY(find<QPushButton>("btDBConnect")->isEnabled());
    }

    // Goes through creating a database, accepting its tables and being connected, all within one
    // click on the button, and then tries to create over the file just made.
    void createFromThePanelAndAcceptTheUpdate()
    {
        open();
        const QString db = path(QStringLiteral("created.fdb"));
        find<QComboBox>("cbDBConnectString")->setEditText(db);
        find<QLineEdit>("edDBUser")->setText(QStringLiteral("SYSDBA"));
        find<QLineEdit>("edDBPass")->setText(QStringLiteral("x"));
        m_prompts->answerMessage(Prompts::Ok);  // created
        m_prompts->answerMessage(Prompts::Yes); // make its tables?
        // The wizard works on its own and waits for OK at the end.
        QTimer finisher;
        // The click below does not return until the wizard has closed, so nothing after it could
        // press the wizard's button. The timer fires within the wizard's own event loop and looks
        // for the button there.
        connect(&finisher, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *ok = w->findChild<QPushButton *>(QStringLiteral("btOK"));
                // While the wizard still works, its OK is not visible and the tick passes by; the
                // first tick that finds it visible ends the wizard.
                if (w->objectName() == QLatin1String("TfrmDBUpdateWizard") && ok && ok->isVisible())
                    ok->click();
            }
        });
        finisher.start(50);
        QTest::mouseClick(find<QToolButton>("btCreateDB"), Qt::LeftButton);
        finisher.stop();
        const auto msgs = m_prompts->messages();
        // The first two messages are fixed, the creation and the question about the tables. The
        // order matters, as the answers were queued as Ok and then Yes.
        QVERIFY(msgs.size() >= 2);
        QCOMPARE(msgs[0].text, u("Создание БД '%1' прошло успешно.").arg(db));
        QCOMPARE(msgs[1].text, u("В БД \"%1\" ещё нет таблиц настроек.\r\n\r\nСоздать их?").arg(db));
        QCOMPARE(msgs[1].buttonTexts.value(Prompts::Yes), u("Создать"));
        QVERIFY(m_window->IsDatabaseConnected());
        QCOMPARE(find<QLabel>("lDBInfo")->text(), u("Подключен к БД"));
        QVERIFY(find<QComboBox>("cbDBIDs")->isEnabled());
        // Creating over an existing database fails and leaves it alone.
        QTest::mouseClick(find<QToolButton>("btDBDisconnect"), Qt::LeftButton);
        // The box still holds the same path, so the second click tries to create a file that
        // exists.
        m_prompts->answerMessage(Prompts::Ok);
        QTest::mouseClick(find<QToolButton>("btCreateDB"), Qt::LeftButton);
        const QString failure = m_prompts->messages().last().text;
        QVERIFY(failure.startsWith(u("Ошибка при создании БД '%1':\r\n\r\n").arg(db)));
        // The system's reason as the locale gives it ("Файл существует" under ru_RU.UTF-8).
        const QString reason = QString::fromLocal8Bit(std::strerror(EEXIST));
        // The reason is taken from the C library at run time, so the check holds under a Russian
        // locale and under an English one.
        QVERIFY2(failure.contains(reason), qPrintable(failure));
        // Looks for text decoded wrongly: the reason's UTF-8 bytes read as cp1251 must not appear
        // in the message. A reason of plain ASCII, such as "File exists", reads the same both
        // ways, and the second condition lets it pass.
        QVERIFY2(!failure.contains(cp1251::decode(reason.toUtf8())) || reason == cp1251::decode(reason.toUtf8()),
                 qPrintable(failure));
        // The failed attempt leaves the window disconnected: it does not fall back on opening the
        // file that was in the way.
        QVERIFY(!m_window->IsDatabaseConnected());
    }

    void historyKeepsOneEntryPerStringWhateverItsCase()
    {
        const QString db = upToDate(QStringLiteral("office.fdb"));
        open();
        auto *cb = find<QComboBox>("cbDBConnectString");
        // The same path in capitals stands for an entry left by an earlier connect; the history
        // must take the two for one.
        cb->addItem(db.toUpper());
        cb->addItem(QStringLiteral("other:db"));
        connectTo(db);
        // Still two entries: the string just used has replaced its twin in capitals and stands
        // first, in the case in which it was typed.
        QCOMPARE(cb->count(), 2);
        QCOMPARE(cb->itemText(0), db);
        QCOMPARE(cb->itemText(1), QStringLiteral("other:db"));
        QFile ini(path(QStringLiteral("korvan.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray bytes = ini.readAll();
        const SettingsText text = SettingsText::parse(bytes);
        // The first entry of the list is kept under DB1, as DB0 holds the text of the box. The ini
        // is in cp1251, so the path is encoded before it is compared.
        QCOMPARE(text.value("DBHistory", "DB1", {}), cp1251::encode(db));
        QCOMPARE(text.value("DBHistory", "DBUser", {}), QByteArray("SYSDBA"));
        // The password typed ("x") is never written.
        for (const SettingsText::Line &l : text.lines("DBHistory"))
            QVERIFY2(l.value != "x", l.key.constData());
    }

    // A file that does not exist fails in the engine. The program's own words open the message and
    // the engine's reason follows, so only the beginning is compared.
    void failedConnectIsReported()
    {
        open();
        m_prompts->answerMessage(Prompts::Ok);
        connectTo(path(QStringLiteral("missing.fdb")));
        QVERIFY(!m_prompts->messages().isEmpty());
        const auto m = m_prompts->messages().last();
        QVERIFY2(m.text.startsWith(u("Ошибка при подключении к БД:\r\n\r\n")), qPrintable(m.text));
        QCOMPARE(m.caption, u("Управление Корван Острел"));
        // The panel has to fall back to its disconnected state after the failure, label included,
        // and not stay half connected.
        QVERIFY(!m_window->IsDatabaseConnected());
        QCOMPARE(find<QLabel>("lDBInfo")->text(), u("Не подключен к БД"));
    }

    void newerDatabaseIsRefused()
    {
        // The number has to stay above programSchemaVersion(), or the database is no longer newer
        // and this test loses its case: a schema of version 4 needs a higher number here.
        const QString db = upToDate(QStringLiteral("newer.fdb"), 4);
        open();
        m_prompts->answerMessage(Prompts::Ok);
        connectTo(db);
        QVERIFY(!m_prompts->messages().isEmpty());
        QCOMPARE(m_prompts->messages().last().text, u("Программа предназначена для работы с более старой версией БД."));
        // Refused outright: there is a single message and no offer to change the database.
        QVERIFY(!m_window->IsDatabaseConnected());
    }

    void decliningTheUpdateLeavesItDisconnected()
    {
        const QString db = path(QStringLiteral("empty.fdb"));
        {
            QString error;
            // A database with no tables at all: the schema update that upToDate() runs is left out
            // here.
            TestDatabase empty(db, FbClient::load(&error));
            empty.connection.close();
        }
        open();
        m_prompts->answerMessage(Prompts::Cancel);
        connectTo(db);
        // One message in all: declining is the user's choice and is not followed by an error.
        QCOMPARE(m_prompts->messages().size(), 1);
        QVERIFY(!m_prompts->messages().isEmpty());
        QVERIFY(m_prompts->messages().first().text.contains(u("ещё нет таблиц настроек")));
        QVERIFY(!m_window->IsDatabaseConnected());
        QCOMPARE(find<QLabel>("lDBInfo")->text(), u("Не подключен к БД"));
    }

    // Follows one office through the whole round: a refused store with no identifier, a first
    // store through the save command, a load that is declined and a load that is accepted. Each
    // step starts from the state the step before it left.
    void saveAndLoadByOffice()
    {
        const QString db = upToDate(QStringLiteral("office.fdb"));
        const QString file = openConnectedWithFile(db);
        QVERIFY(m_window->document().isLoaded());

        auto *ids = find<QComboBox>("cbDBIDs");
        // Blanks only: nothing is stored, the changes stay marked.
        m_window->document().setModified(true);
        ids->setEditText(QStringLiteral("   "));
        m_prompts->answerMessage(Prompts::Ok);
        QTest::mouseClick(find<QPushButton>("btSaveID"), Qt::LeftButton);
        QVERIFY(!m_prompts->messages().isEmpty());
        QCOMPARE(m_prompts->messages().last().text, u("Не задан идентификатор настроек!"));
        QVERIFY(m_window->document().isModified());

        // The apostrophe would end a string in SQL and the Cyrillic letters need the cp1251
        // encoding, so this one identifier tries both on its way to the database and back.
        ids->setEditText(u("Офис 'A'"));
        // An identifier the database does not have yet can be stored under but not loaded.
        QVERIFY(!find<QPushButton>("btLoadID")->isEnabled());
        QVERIFY(find<QPushButton>("btSaveID")->isEnabled());
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger(); // a save while connected goes there
        QVERIFY(!m_prompts->messages().isEmpty());
        QCOMPARE(m_prompts->messages().last().text, u("Настройки с идентификатором \"Офис 'A'\" сохранены успешно."));
        QVERIFY(!m_window->document().isModified());
        // The store adds the new identifier to the list without connecting again, and that in turn
        // enables loading.
        QCOMPARE(ids->findText(u("Офис 'A'")), 0);
        QVERIFY(find<QPushButton>("btLoadID")->isEnabled());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // openConnectedWithFile() wrote no such key, so finding it would mean that the save had
        // gone to the file as well.
        QVERIFY(!f.readAll().contains("Timeout")); // no file was written

        // Load it back over unsaved changes: No keeps them.
        m_window->document().setModified(true);
        // No gives up the load, so the modified mark is still set; the Yes below lets the load
        // replace the document, and the mark goes with it.
        m_prompts->answerMessage(Prompts::No);
        QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
        QVERIFY(m_window->document().isModified());
        m_prompts->answerMessage(Prompts::Yes);
        QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
        QVERIFY(!m_window->document().isModified());
        // After the load the document is named after the office, and so is the title. The model
        // still has subscriber 101, who went from the file into the database and came back.
        QCOMPARE(m_window->document().name(), u("Офис 'A'"));
        QVERIFY(m_window->windowTitle().contains(u("[Офис 'A']")));
        QCOMPARE(m_window->document().model().Abonents[0]->Number.bytes(), QByteArray("101"));
        QFile ini(path(QStringLiteral("korvan.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // The identifier reaches the ini in its cp1251 bytes, the encoding in which the program
        // reads it again.
        QVERIFY(ini.readAll().contains(cp1251::encode(u("Офис 'A'"))));
    }

    // Two rows where nothing may be asked, then three answers for each of the two reasons to ask:
    // eight rows. Origin and answer travel as ints and are compared with the cast enum values.
    void storeAsksBeforeReplacingWhatItHasNotSeen_data()
    {
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("reason"); // empty: no question
        const QString changed = u(
            "Настройки с идентификатором \"OFFICE1\" изменены в БД после того, как их загрузили или сохранили в этом окне.");
        const QString other =
            u("Под идентификатором \"OFFICE1\" в БД хранятся другие настройки, не те, что открыты в этом окне.");
        QTest::newRow("loaded, unchanged since") << int(Origin::LoadedUnchanged) << int(Answer::Replace) << QString();
        QTest::newRow("new identifier") << int(Origin::NewIdentifier) << int(Answer::Replace) << QString();
        for (auto [name, answer] : {std::pair{"replace", Answer::Replace}, std::pair{"cancel", Answer::Cancel},
                                    std::pair{"show changes, cancel", Answer::ShowChangesThenCancel}}) {
            QTest::addRow("changed elsewhere, %s", name)
                << int(Origin::LoadedChangedElsewhere) << int(answer) << changed;
            QTest::addRow("another configuration, %s", name) << int(Origin::OtherConfiguration) << int(answer) << other;
        }
    }

    // Checks the question a store asks when the office holds something this window has not seen:
    // whether it comes at all, its words and buttons for each reason, and what the database and
    // the document hold after each answer.
    void storeAsksBeforeReplacingWhatItHasNotSeen()
    {
        QFETCH(int, origin);
        QFETCH(int, answer);
        QFETCH(QString, reason);
        const QString db = upToDate(QStringLiteral("guard.fdb"));
        // The office starts with subscriber 201 at AK=1. The other editor's text adds 202 and
        // leaves 201 alone, so the window's own change to 201 cannot be confused with it.
        const QByteArray original = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword="
                                    + ScramblePassword(kNoPasswordMarker) + "\r\n[Number.0]\r\nNumber=201\r\nAK=1\r\n";
        const QByteArray theirs = original + "[Number.1]\r\nNumber=202\r\n";
        store(db, "OFFICE1", original);

        // In both of these cases the window has loaded the office and so knows what it held; they
        // differ in whether someone stores over it afterwards.
        if (origin == int(Origin::LoadedUnchanged) || origin == int(Origin::LoadedChangedElsewhere)) {
            open();
            connectTo(db);
            find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
            QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
            QVERIFY(m_window->document().isLoaded());
            if (origin == int(Origin::LoadedChangedElsewhere))
                store(db, "OFFICE1", theirs);
        } else {
            // Here the window has a file with subscriber 101 open and has never read the office.
            // Under OFFICE1 it would replace a stranger's settings; NEW1 is free, and there is
            // nothing to ask about.
            openConnectedWithFile(db);
            find<QComboBox>("cbDBIDs")->setEditText(origin == int(Origin::NewIdentifier) ? QStringLiteral("NEW1")
                                                                                         : QStringLiteral("OFFICE1"));
        }
        const QByteArray id = find<QComboBox>("cbDBIDs")->currentText().toLatin1();
        const QByteArray before = storedText(db, id);
        // A value that occurs in neither stored text, so finding it in the database proves that
        // the window's settings got there.
        m_window->document().model().Abonents[0]->AK = QByteArray("77");
        // The model is written to directly here and not through an edit field, so the document is
        // marked as modified by hand.
        m_window->document().setModified(true);

        QStringList dialogs;
        // Runs for each dialog that opens. Its title and first group are noted, which is enough to
        // tell the view of both sides from the plain list of changes.
        m_prompts->inspectDialog = [&](QDialog &d) {
            auto *tree = d.findChild<QTreeWidget *>(QStringLiteral("tvChanges"));
            dialogs.append(d.windowTitle() + QLatin1Char('|') + (tree ? tree->topLevelItem(0)->text(0) : QString()));
        };
        // The answers in the order of the questions. Looking at the changes takes three: No opens
        // them, the rejected dialog closes them, and the same question comes back and gets Cancel.
        if (!reason.isEmpty()) {
            if (answer == int(Answer::ShowChangesThenCancel)) {
                m_prompts->answerMessage(Prompts::No);
                m_prompts->answerDialog(QDialog::Rejected, std::nullopt);
            }
            m_prompts->answerMessage(answer == int(Answer::Replace) ? Prompts::Yes : Prompts::Cancel);
        }
        const bool stores = reason.isEmpty() || answer == int(Answer::Replace);
        // A store that goes through ends with a message of its own, which takes an Ok; a cancelled
        // one ends without a word.
        if (stores)
            m_prompts->answerMessage(Prompts::Ok);
        const qsizetype shownBefore = m_prompts->messages().size();
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();

        const QList<ScriptedPrompts::Shown> asked = m_prompts->messages().mid(shownBefore);
        QList<ScriptedPrompts::Shown> questions;
        // The caption tells the questions from the closing message, which has another one.
        for (const auto &m : asked) {
            if (m.caption == u("Сохранение в БД"))
                questions.append(m);
        }
        // None without a reason, one for a direct answer, two when the changes are looked at in
        // between, because the question returns afterwards.
        QCOMPARE(questions.size(), reason.isEmpty() ? 0 : (answer == int(Answer::ShowChangesThenCancel) ? 2 : 1));
        // Only a window that knows what it loaded can merge with what came since.
        const bool mergeable = origin == int(Origin::LoadedChangedElsewhere);
        // Why it asks, then what each button does.
        const QString replace =
            origin == int(Origin::OtherConfiguration)
                ? u("\"Заменить\" — сохранить в БД настройки из редактора вместо тех, что хранятся там сейчас.")
                : u("\"Заменить\" — сохранить в БД настройки из редактора; изменения, сделанные в БД, пропадут.");
        const QString merge =
            u("\"Объединить\" — добавить изменения из БД к изменениям в этом окне; в БД ничего не сохраняется, "
              "пока вы не проверите объединение и не сохраните настройки ещё раз.\r\n");
        const QString rest = u("\"Показать изменения\" — посмотреть, что изменено, и вернуться к этому вопросу.\r\n"
                               "\"Отмена\" — ничего не сохранять; изменения останутся в этом окне.");
        for (const auto &q : questions) {
            // The whole text is compared: the reason, an empty line, then one line for each
            // button, with the merge line present just when that button is.
            QCOMPARE(q.text, reason + u("\r\n\r\n") + replace + u("\r\n") + (mergeable ? merge : QString()) + rest);
            QVERIFY(everyButtonTold(q));
            QCOMPARE(q.buttons, Prompts::Yes | Prompts::No | Prompts::Cancel | (mergeable ? Prompts::Apply : 0));
            if (mergeable)
                QCOMPARE(q.buttonTexts.value(Prompts::Apply), u("Объединить"));
            // Enter without reading must not replace the other editor's settings, so the default
            // is to give up.
            QCOMPARE(q.defaultButton, int(Prompts::Cancel));
            QCOMPARE(q.buttonTexts.value(Prompts::Yes), u("Заменить"));
            QCOMPARE(q.buttonTexts.value(Prompts::No), u("Показать изменения"));
            QCOMPARE(q.buttonTexts.value(Prompts::Cancel), u("Отмена"));
        }
        // With a loaded text to start from, the dialog can show the changes of both sides. Without
        // one it can compare only what is stored with what would replace it.
        if (answer == int(Answer::ShowChangesThenCancel))
            QCOMPARE(dialogs, QStringList{mergeable ? u("Изменения обеих сторон|Изменено в БД после загрузки")
                                                    : u("Изменения при сохранении|Внутренние номера")});
        const QByteArray after = storedText(db, id);
        if (stores) {
            QVERIFY(after.contains("AK=77"));
            QVERIFY(!m_window->document().isModified());
            QCOMPARE(asked.last().text,
                     u("Настройки с идентификатором \"%1\" сохранены успешно.").arg(QString::fromLatin1(id)));
        } else {
            // After cancelling, the office is byte for byte what it was, and the window still has
            // its changes to store later.
            QCOMPARE(after, before);
            QVERIFY(m_window->document().isModified());
        }
    }

    // A window and korvanctl on one office through the server: what korvanctl
    // stored since the window loaded the office and what the window changed
    // are merged into the window (one undo step, nothing stored yet); the next
    // store asks nothing and stores both. A field both changed is decided line
    // by line; giving up there leaves everything as it was.
    void mergeWithWhatAnotherStoredMeanwhile_data()
    {
        // Each of the four cases runs through the server and on a file. The office starts as 201
        // with AK=1 and the window sets AK to 77. If the other side adds 202 and leaves AK, both
        // changes fit: 77 and 202. If it sets AK to 55, someone has to choose.
        QTest::addColumn<bool>("server");         // through the server, or a file of the embedded engine
        QTest::addColumn<QByteArray>("theirs");   // the records korvanctl stores
        QTest::addColumn<int>("conflictSide");    // -1 no conflict, -2 give up, else a MergeSide
        QTest::addColumn<QByteArray>("expected"); // the records stored in the end
        for (const bool server : {true, false}) {
            const char *where = server ? "server" : "embedded";
            QTest::addRow("%s: other records", where)
                << server << QByteArray("[Number.0]\r\nNumber=201\r\nAK=1\r\n[Number.1]\r\nNumber=202\r\nDesc=CLI\r\n")
                << -1 << QByteArray("[Number.0]\r\nNumber=201\r\nAK=77\r\n[Number.1]\r\nNumber=202\r\nDesc=CLI\r\n");
            QTest::addRow("%s: one field, theirs kept", where)
                << server << QByteArray("[Number.0]\r\nNumber=201\r\nAK=55\r\n") << int(MergeSide::Theirs)
                << QByteArray("[Number.0]\r\nNumber=201\r\nAK=55\r\n");
            QTest::addRow("%s: one field, mine kept", where)
                << server << QByteArray("[Number.0]\r\nNumber=201\r\nAK=55\r\n") << int(MergeSide::Mine)
                << QByteArray("[Number.0]\r\nNumber=201\r\nAK=77\r\n");
            // Nothing is stored after giving up and the test returns before the final comparison,
            // so this row needs no expected records.
            QTest::addRow("%s: one field, given up", where)
                << server << QByteArray("[Number.0]\r\nNumber=201\r\nAK=55\r\n") << -2 << QByteArray();
        }
    }

    // Runs load, store from outside, edit, merge and store in this order. The outside store has to
    // come after the load: otherwise the window would already know the change and would have
    // nothing to merge.
    void mergeWithWhatAnotherStoredMeanwhile()
    {
        QFETCH(bool, server);
        QFETCH(QByteArray, theirs);
        QFETCH(int, conflictSide);
        QFETCH(QByteArray, expected);
        // On a file of the embedded engine the window lets go of it between
        // its commands: korvanctl stores meanwhile as it would on a server.
        const QByteArray password = server ? qgetenv("KORVAN_TEST_FB_PASSWORD") : QByteArray("x");
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        const QString file = upToDate(QStringLiteral("merge.fdb"));
        // The server may run as a user of its own.
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(file, QFileDevice::Permissions(0x6666));
        // The same file either way: the prefix sends the connection to the server, the bare path
        // to the embedded engine.
        const QString db = server ? QStringLiteral("127.0.0.1:") + file : file;
        const QByteArray head =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker) + "\r\n";
        // The window lets go of a file between its commands, as it does waiting for its user.
        const auto push = [&](const QByteArray &text) {
            QCoreApplication::processEvents();
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(KORVANCTL_PATH), {"db", "push", db, "OFFICE1", "-"});
            p.waitForStarted();
            p.write(text);
            p.closeWriteChannel();
            p.waitForFinished(60000);
            return p.exitCode() == 0 ? QByteArray()
                                     : p.readAllStandardError() + "exit " + QByteArray::number(p.exitCode());
        };
        // Reads the office through korvanctl and not through storedText(), which connects with the
        // password of the embedded engine and would not get in on the server.
        const auto stored = [&] {
            QCoreApplication::processEvents();
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(KORVANCTL_PATH), {"db", "pull", db, "OFFICE1", "-"});
            p.waitForFinished(60000);
            return p.readAllStandardOutput();
        };
        // For the same reason the first text goes in through korvanctl on the server; a file can
        // be filled directly.
        if (server)
            QCOMPARE(push(head + "[Number.0]\r\nNumber=201\r\nAK=1\r\n"), QByteArray());
        else
            store(db, "OFFICE1", head + "[Number.0]\r\nNumber=201\r\nAK=1\r\n");

        open();
        find<QComboBox>("cbDBConnectString")->setEditText(db);
        find<QLineEdit>("edDBUser")->setText(QStringLiteral("SYSDBA"));
        find<QLineEdit>("edDBPass")->setText(QString::fromLocal8Bit(password));
        QTest::mouseClick(find<QPushButton>("btDBConnect"), Qt::LeftButton);
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
        QVERIFY(m_window->document().isLoaded());
        QCOMPARE(push(head + theirs), QByteArray());
        // What korvanctl gives back for the other side's text, kept to prove later that the merge
        // has not touched the office.
        const QByteArray theirsStored = stored();

        {
            // Makes the change one undo step named правка, which ends with the block. The merge
            // must either put its own step on top of it or leave it on top, and the name tells
            // which.
            EditHistory::Scope step(m_window->document().history(), QStringLiteral("правка"));
            m_window->document().model().Abonents[0]->AK = QByteArray("77");
        }
        m_window->document().setModified(true);
        QStringList conflicts;
        // Sees each dialog that opens, but only the one for conflicts is of interest. Its lines
        // are gathered with all columns, joined by bars.
        m_prompts->inspectDialog = [&](QDialog &d) {
            auto *dialog = qobject_cast<ConflictsDialog *>(&d);
            if (!dialog)
                return;
            QTreeWidget *tree = dialog->tree();
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QStringList line;
                for (int c = 0; c < tree->columnCount(); ++c)
                    line.append(tree->topLevelItem(i)->text(c));
                conflicts.append(line.join(QLatin1Char('|')));
            }
            auto *merge = d.findChild<QPushButton *>(QStringLiteral("btMerge"));
            QVERIFY(!merge->isEnabled()); // no line has its side yet
            // -2 chooses no side, so the merge stays impossible until the dialog is rejected.
            // Otherwise one click decides all the lines at once, and the merge button must come to
            // life.
            if (conflictSide >= 0) {
                QTest::mouseClick(d.findChild<QPushButton *>(conflictSide == int(MergeSide::Mine)
                                                                 ? QStringLiteral("btAllMine")
                                                                 : QStringLiteral("btAllTheirs")),
                                  Qt::LeftButton);
                QVERIFY(merge->isEnabled());
            }
        };
        // The answers in their order: Apply chooses merging in the store question, the conflicts
        // dialog comes only if there is a conflict, and the Ok closes the report, which does not
        // come after giving up.
        m_prompts->answerMessage(Prompts::Apply);
        if (conflictSide != -1)
            m_prompts->answerDialog(conflictSide == -2 ? QDialog::Rejected : QDialog::Accepted, std::nullopt);
        if (conflictSide != -2)
            m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();

        // Nothing is stored by the merge itself.
        QCOMPARE(stored(), theirsStored);
        // Merging only prepares the window: the result is still to be stored, and so it counts as
        // unsaved.
        QVERIFY(m_window->document().isModified());
        const QUndoStack *history = m_window->document().history().stack();
        if (conflictSide == -1)
            QCOMPARE(conflicts, QStringList());
        else
            QCOMPARE(conflicts, QStringList{u("Внутренние номера, 201, Каналы|1|77|55")});
        // Given up: the last undo step is still the user's own, AK is still 77 and there is still
        // one subscriber. No store follows, so the test ends here.
        if (conflictSide == -2) {
            QCOMPARE(history->undoText(), QStringLiteral("правка"));
            QCOMPARE(m_window->document().model().Abonents[0]->AK.bytes(), QByteArray("77"));
            QCOMPARE(m_window->document().model().Abonents.size(), size_t(1));
            return;
        }
        // Keeping all of one's own changes nothing in the window: no step to undo.
        QCOMPARE(history->undoText(), conflictSide == int(MergeSide::Mine) ? QStringLiteral("правка")
                                                                           : u("объединение с изменениями из БД"));
        const ScriptedPrompts::Shown said = m_prompts->messages().last();
        QCOMPARE(said.caption, u("Объединение изменений"));
        QVERIFY2(said.text.startsWith(u("Изменения, сделанные в БД после загрузки, объединены")),
                 qPrintable(said.text));

        // The next store asks nothing: the office holds what the merge started from.
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(m_prompts->messages().last().text, u("Настройки с идентификатором \"OFFICE1\" сохранены успешно."));
        QVERIFY(!m_window->document().isModified());
        const QString expectedFile = path(QStringLiteral("expected.def"));
        QFile out(expectedFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(head + expected);
        out.close();
        // Lets the window release the file before another process opens it.
        QCoreApplication::processEvents();
        QProcess diff;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
        diff.setProcessEnvironment(env);
        // The comparison is left to korvanctl: an exit code of 0 means that the stored office and
        // the expected file have the same settings. Its output goes into the failure message.
        diff.start(QStringLiteral(KORVANCTL_PATH), {"diff", "db:OFFICE1", expectedFile, "--db", db});
        QVERIFY(diff.waitForFinished(60000));
        QVERIFY2(diff.exitCode() == 0, diff.readAllStandardOutput() + diff.readAllStandardError());
    }

    // Two windows on one office: the second save does not replace the first one's unseen.
    void twoWindowsOnOneOffice()
    {
        const QString db = upToDate(QStringLiteral("two.fdb"));
        store(db, "OFFICE1",
              "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker)
                  + "\r\n[Number.0]\r\nNumber=301\r\nAK=1\r\n");
        // open() and the helpers work on m_window, so each window is set up there and then moved
        // out. After the loop m_window is empty, and the windows are reached through this array.
        std::unique_ptr<TfrmKorvan_Main> windows[2];
        for (auto &w : windows) {
            open();
            connectTo(db);
            find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
            QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
            QVERIFY(m_window->document().isLoaded());
            w = std::move(m_window);
        }
        windows[0]->document().model().Abonents[0]->AK = QByteArray("10");
        windows[0]->document().setModified(true);
        // The first window stores what it loaded and changed; nobody has stored in between, so one
        // Ok for the success message is enough.
        m_prompts->answerMessage(Prompts::Ok);
        windows[0]->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QVERIFY(storedText(db, "OFFICE1").contains("AK=10"));

        windows[1]->document().model().Abonents[0]->AK = QByteArray("20");
        windows[1]->document().setModified(true);
        // The second window loaded the office when AK was 1 and now finds 10 there, which it has
        // not seen. It has to ask, and Cancel leaves the 10 in place.
        m_prompts->answerMessage(Prompts::Cancel);
        windows[1]->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(m_prompts->messages().last().caption, u("Сохранение в БД"));
        QVERIFY(storedText(db, "OFFICE1").contains("AK=10"));
        QVERIFY(windows[1]->document().isModified());

        // The first window stored last what it holds: its next save asks nothing.
        windows[0]->document().model().Abonents[0]->AK = QByteArray("11");
        windows[0]->document().setModified(true);
        m_prompts->answerMessage(Prompts::Ok);
        windows[0]->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QVERIFY(storedText(db, "OFFICE1").contains("AK=11"));
        QCOMPARE(m_prompts->messages().last().caption, u("Сохранение настроек"));
        for (auto &w : windows)
            w.reset();
    }

    // Someone else's store of the office is still open (its transaction has not
    // ended): the store says that the office is being stored by someone else
    // just now, stores nothing and keeps the changes; once the other
    // transaction has ended, the same store goes through.
    void storeWhileAnotherIsStoringTheOffice_data()
    {
        // Two ways to meet an open transaction: a row that exists and is being changed, and a row
        // being inserted, which nobody else can see yet. The second has no visible office to
        // compare with, so the store runs into it only while writing.
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("theirs"); // their statement, not committed while the window stores
        QTest::newRow("an update of the office")
            << QByteArray("OFFICE1") << QByteArray("UPDATE TB_OFFICE_DATA SET DATAMODIFIED = 1 WHERE PKEY = 'OFFICE1'");
        QTest::newRow("the first store of a new office")
            << QByteArray("NEW1") << QByteArray("SELECT * FROM SP_SETDATABYID('NEW1', 1, 'theirs')");
    }

    // Holds a second connection's transaction open across the window's store. The same store is
    // then repeated after that transaction is gone, which shows that the refusal left the window
    // able to go on.
    void storeWhileAnotherIsStoringTheOffice()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, theirs);
        const QString db = upToDate(QStringLiteral("locked.fdb"));
        openConnectedWithFile(db);
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        // The file's settings go in under an identifier the database does not have, so there is no
        // question and one message to confirm.
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger(); // new identifier: stored
        const QByteArray stored = storedText(db, "OFFICE1");
        // In the second row this turns to NEW1, the very identifier the other connection is about
        // to insert.
        find<QComboBox>("cbDBIDs")->setEditText(QString::fromLatin1(id));

        QString error;
        DbConnection other(FbClient::load(&error));
        other.setDatabaseName(db);
        other.setUserName(QStringLiteral("SYSDBA"));
        other.setPassword(QStringLiteral("x"));
        other.open();
        // Destroyed in reverse order: the query, then its transaction, then the connection that
        // both use.
        DbTransaction otherTransaction(&other);
        DbQuery otherQuery(&other, &otherTransaction);
        otherTransaction.start();
        otherQuery.setSql(theirs);
        otherQuery.exec();
        // A Firebird procedure that is selected from does its work as its rows are fetched, so all
        // rows are read to be sure that the insert has happened.
        while (otherQuery.isOpen() && otherQuery.next()) {
        }
        // Closing the query does not end the transaction: the other side's change stays
        // uncommitted and in the window's way.
        otherQuery.close();

        m_window->document().model().Abonents[0]->AK = QByteArray("5");
        m_window->document().setModified(true);
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        const ScriptedPrompts::Shown refusal = m_prompts->messages().last();
        QCOMPARE(refusal.text,
                 u("Настройки с идентификатором \"%1\" в этот же момент сохраняет в БД кто-то другой.\r\n"
                   "Ничего не сохранено, изменения остались в этом окне: сохраните их ещё раз чуть позже.")
                     .arg(QString::fromLatin1(id)));
        QCOMPARE(refusal.caption, u("Сохранение настроек"));
        QCOMPARE(refusal.icon, Prompts::Icon::Warning);
        QVERIFY(m_window->document().isModified());
        // A rollback and not a commit, so the other side leaves no trace, and whatever is found in
        // the database afterwards is the window's doing.
        otherTransaction.rollback();
        other.close();
        QCOMPARE(storedText(db, "OFFICE1"), stored);
        // For OFFICE1 the text from before the attempt, for NEW1 no row at all: the refused store
        // left nothing half done.
        QCOMPARE(storedText(db, id), id == "OFFICE1" ? stored : QByteArray("<none>"));

        // The document still has its changes, so repeating the command is all it takes; the value
        // 5 then arrives.
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(m_prompts->messages().last().text,
                 u("Настройки с идентификатором \"%1\" сохранены успешно.").arg(QString::fromLatin1(id)));
        QVERIFY(storedText(db, id).contains("AK=5"));
        QVERIFY(!m_window->document().isModified());
    }

    // The database compares identifiers without trailing blanks, so "TB " would
    // store over TB; a control character would show one office as two in
    // every list. Neither is stored, and the changes stay.
    void officeIdentifierTheDatabaseWouldMistake_data()
    {
        // Each row gives the identifier as typed and the refusal word for word. Two reasons come
        // from the program's own text constants, filled in with the identifier or with the name of
        // the character.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("refusal");
        const QString blank = u(ui_text::kOfficeIdBlankAtEnd);
        const QString control = u(ui_text::kOfficeIdControl);
        QTest::newRow("blank at the end") << u("TB ") << blank.arg(u("TB "));
        QTest::newRow("blank at the start") << u(" TB") << blank.arg(u(" TB"));
        QTest::newRow("line break") << u("T\nB") << control.arg(u("перевод строки"));
        QTest::newRow("TAB") << u("T\tB") << control.arg(u("табуляция"));
        // Past the 50 characters the database keeps, the engine would refuse it
        // in the middle of the store, in its own words.
        const QString longId(51, QLatin1Char('L'));
        QTest::newRow("longer than the database keeps")
            << longId
            << u("Идентификатор настроек \"%1\" длиннее 50 символов (51): в базе данных он не поместится.").arg(longId);
    }

    // TB is in the database beforehand, so that an identifier with a blank at its end has an
    // office to hit by mistake.
    void officeIdentifierTheDatabaseWouldMistake()
    {
        QFETCH(QString, id);
        QFETCH(QString, refusal);
        const QString db = upToDate(QStringLiteral("office.fdb"));
        const QByteArray tb = "[Number.0]\r\nNumber=101\r\n";
        store(db, "TB", tb);
        openConnectedWithFile(db);
        m_window->document().setModified(true);
        find<QComboBox>("cbDBIDs")->setEditText(id); // as a program puts it there, past the edit's own refusal
        m_prompts->answerMessage(Prompts::Ok);
        // Counts from here, so that only what the store itself shows is looked at.
        const qsizetype shownBefore = m_prompts->messages().size();
        QTest::mouseClick(find<QPushButton>("btSaveID"), Qt::LeftButton);
        const auto shown = m_prompts->messages().mid(shownBefore);
        // One refusal by the program itself, with no store question and no message of the engine
        // beside it.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, u("Сохранение настроек"));
        QCOMPARE(shown[0].icon, Prompts::Icon::Error);
        QCOMPARE(shown[0].text, refusal);
        QVERIFY(m_window->document().isModified());
        QCOMPARE(storedText(db, "TB"), tb);
        // The list still has just the one office: nothing was stored under a shortened or altered
        // identifier either.
        QCOMPARE(withQuery(db, [](DbQuery &q) { return officeList(q); }), QList<QByteArray>{"TB"});
        m_window->document().setModified(false);
    }

    // The preview names what a save would change, in the database or in the file.
    void previewShowsWhatASaveWouldChange()
    {
        const QString db = upToDate(QStringLiteral("preview.fdb"));
        const QString file = openConnectedWithFile(db);
        QStringList rows;
        QString summary;
        // Runs again for each preview, so the summary and the rows are those of the last one. A
        // row is the group, the item, the old value and the new one, joined by bars.
        m_prompts->inspectDialog = [&](QDialog &d) {
            summary = d.findChild<QLabel *>(QStringLiteral("lSummary"))->text();
            rows.clear();
            auto *tree = d.findChild<QTreeWidget *>(QStringLiteral("tvChanges"));
            for (int g = 0; g < tree->topLevelItemCount(); ++g) {
                QTreeWidgetItem *group = tree->topLevelItem(g);
                for (int i = 0; i < group->childCount(); ++i)
                    rows.append(group->text(0) + QLatin1Char('|') + group->child(i)->text(0) + QLatin1Char('|')
                                + group->child(i)->text(1) + QLatin1Char('|') + group->child(i)->text(2));
            }
        };
        auto *showChanges = m_window->findChild<QAction *>(QStringLiteral("miShowChanges"));
        QCOMPARE(showChanges->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));

        // Connected: the office in the panel, here a new one: the store adds it.
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE9"));
        // The preview is only looked at; rejecting the dialog closes it.
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt);
        showChanges->trigger();
        QCOMPARE(summary,
                 u("В БД нет настроек с идентификатором \"OFFICE9\": сохранение добавит их. Что в них будет:"));
        // The old value is empty because the office does not exist yet: all its subscribers count
        // as added, and there is one.
        QCOMPARE(rows, QStringList{u("Внутренние номера|101||добавляется")});

        // Stored, then one change: only that change shows.
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt);
        showChanges->trigger();
        QCOMPARE(summary, u("Сохранять нечего: в БД под идентификатором \"OFFICE9\" уже те же настройки."));
        QCOMPARE(rows, QStringList());
        // The document is not marked as modified here, and the change must show all the same: the
        // preview compares the settings themselves.
        m_window->document().model().Abonents[0]->AK = QByteArray("3");
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt);
        showChanges->trigger();
        // The old column is empty, since AK had no value in the stored office, and the new one is
        // 3. Subscriber 101 is not listed as added any more.
        QCOMPARE(rows, QStringList{u("Внутренние номера|101, Каналы||3")});

        // Disconnected: the file on disk, which nothing has written yet.
        QTest::mouseClick(find<QToolButton>("btDBDisconnect"), Qt::LeftButton);
        const QByteArray onDisk = readAll(file);
        // The store named the document after the office. Giving it the file's name back makes the
        // file the target of a save once the database is disconnected.
        m_window->document().setName(file);
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt);
        showChanges->trigger();
        QCOMPARE(summary, u("Что изменит сохранение в файле \"%1\":").arg(file));
        // Looks for one row among possibly several, because the short file written by the test can
        // differ from a full save in other places too.
        QVERIFY2(rows.contains(u("Внутренние номера|101, Каналы||3")), qPrintable(rows.join(QLatin1Char('\n'))));
        QCOMPARE(readAll(file), onDisk); // a preview writes nothing
        // Nor does the comparison raise the version in the open document, which a real save might
        // have a reason to do.
        QCOMPARE(m_window->document().model().FileVersion, 3);
    }

    // The status bar says where a save goes, what the document holds and
    // whether it has unsaved changes, and follows each of them.
    void statusBarFollowsTheDocument()
    {
        const QString db = upToDate(QStringLiteral("status.fdb"));
        open();
        // Events are processed first, so that updates still waiting reach the labels.
        // isVisibleTo() asks whether a label would show along with the window, so a hidden one
        // gets a text of its own and cannot be confused with an empty one.
        const auto text = [this](const char *name) {
            QCoreApplication::processEvents();
            auto *label = find<QLabel>(name);
            if (!label->isVisibleTo(m_window.get()))
                return QStringLiteral("<hidden>");
            // A long target is elided on the bar; its whole text is the tip.
            return qstrcmp(name, "sbTarget") == 0 ? label->toolTip() : label->text();
        };
        // No document yet: no target is named, and the other two labels are not shown at all.
        QCOMPARE(text("sbTarget"), QString());
        QCOMPARE(text("sbCounts"), QStringLiteral("<hidden>"));
        QCOMPARE(text("sbModified"), QStringLiteral("<hidden>"));

        // Makes a new window in place of the first one; the lambda looks the labels up on each
        // call and so follows it.
        const QString file = openConnectedWithFile(db);
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        // While connected, the database and the identifier in the panel are the target, although
        // the document came from a file.
        QCOMPARE(text("sbTarget"), u("Сохранение в БД %1, ИД \"OFFICE1\"").arg(db));
        QCOMPARE(text("sbCounts"), u("Номеров: 1   Служб: 0   Входящих: 0"));
        QCOMPARE(text("sbModified"), u("Изменений нет"));

        // Adding a subscriber changes two labels at once: the count goes from 1 to 2 and the
        // document becomes modified.
        QTest::mouseClick(find<QToolButton>("btAbonNew"), Qt::LeftButton);
        QCOMPARE(text("sbCounts"), u("Номеров: 2   Служб: 0   Входящих: 0"));
        QCOMPARE(text("sbModified"), u("Есть несохранённые изменения"));

        QTest::mouseClick(find<QToolButton>("btDBDisconnect"), Qt::LeftButton);
        // With the database gone the target falls back to the file the document was opened from,
        // without any new command.
        QCOMPARE(text("sbTarget"), u("Сохранение в файл: %1").arg(file));
        m_window->document().setModified(false);
        QCOMPARE(text("sbModified"), u("Изменений нет"));
    }

    void savingAnOfficeDocumentWhileDisconnectedAsksForAFile_data()
    {
        // Three independent switches, of which five combinations are tried: both ways of getting
        // the office's name, both ways of saving, and both ends of the file dialog occur among
        // them.
        QTest::addColumn<bool>("loaded");  // loaded from the office, else stored there from a file
        QTest::addColumn<bool>("closing"); // Yes to the question on closing, else Ctrl+S
        QTest::addColumn<bool>("chosen");  // a file chosen in the dialog, else cancelled
        QTest::newRow("stored, Ctrl+S, cancelled") << false << false << false;
        QTest::newRow("stored, Ctrl+S, a file chosen") << false << false << true;
        QTest::newRow("loaded, Ctrl+S, cancelled") << true << false << false;
        QTest::newRow("stored, closing, cancelled") << false << true << false;
        QTest::newRow("loaded, closing, a file chosen") << true << true << true;
    }

    // A document named after an office has no file: saved while the database
    // is not connected, it asks for one, and nothing lands in the working
    // folder under the identifier's name.
    void savingAnOfficeDocumentWhileDisconnectedAsksForAFile()
    {
        QFETCH(bool, loaded);
        QFETCH(bool, closing);
        QFETCH(bool, chosen);
        const QString db = upToDate(QStringLiteral("office.fdb"));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("work")));
        const QString work = path(QStringLiteral("work"));
        // The working folder belongs to the whole process. It is turned to an empty one, where a
        // file named after the office would land if its name were taken for a relative path.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work));
        // Puts the folder back on every way out, a failed check included, so that later tests do
        // not start inside a folder that has been removed.
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });

        const QString file = openConnectedWithFile(db);
        // Storing gives the document the office's name in place of the file's; loading it again,
        // where the row asks for it, leads to the same name by the other way.
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        m_prompts->answerMessage(Prompts::Ok); // stored
        QTest::mouseClick(find<QPushButton>("btSaveID"), Qt::LeftButton);
        if (loaded)
            QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
        QTest::mouseClick(find<QToolButton>("btDBDisconnect"), Qt::LeftButton);
        QVERIFY(!m_window->IsDatabaseConnected());
        QCOMPARE(m_window->document().name(), QStringLiteral("OFFICE1"));
        QVERIFY(m_window->windowTitle().contains(QStringLiteral("[OFFICE1]")));
        // Nor does the status bar promise a file of that name.
        QCoreApplication::processEvents();
        QCOMPARE(find<QLabel>("sbTarget")->toolTip(), QString());
        // Taken after the setup, so that the later comparison shows what the save alone adds.
        const QStringList recent = m_window->programIni().recentFiles();
        const QByteArray fileBefore = readAll(file);
        // Forgets the prompts of the setup: the searches below must not find an older dialog or
        // the message about storing OFFICE1.
        m_prompts->shown.clear();

        const QString chosenFile = path(QStringLiteral("chosen.def"));
        bool closed = false;
        // Closing asks only about unsaved changes, so the mark is set here. Yes leads to the same
        // file dialog as the save command, and an empty path stands for cancelling it.
        if (closing) {
            m_window->document().setModified(true);
            m_prompts->answerMessage(Prompts::Yes); // save the changes?
            m_prompts->answerSave(chosen ? chosenFile : QString());
            if (chosen)
                m_prompts->answerMessage(Prompts::Ok); // saved
            // close() tells whether the window let itself be closed; a cancelled file dialog has
            // to keep it open.
            closed = m_window->close();
        } else {
            auto *save = m_window->findChild<QAction *>(QStringLiteral("miSave"));
            QCOMPARE(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
            m_prompts->answerSave(chosen ? chosenFile : QString());
            if (chosen)
                m_prompts->answerMessage(Prompts::Ok); // saved
            save->trigger();
        }

        // Finds the first file dialog among all the prompts, since the question on closing may
        // come before it.
        const auto dialog = std::find_if(m_prompts->shown.cbegin(), m_prompts->shown.cend(),
                                         [](const auto &p) { return p.kind == ScriptedPrompts::Kind::SaveFile; });
        QVERIFY(dialog != m_prompts->shown.cend());
        QCOMPARE(dialog->caption, u("Сохранить как..."));
        // The identifier is offered as a file name, but only as a proposal in the dialog.
        QCOMPARE(dialog->text, QStringLiteral("OFFICE1"));
        QVERIFY(!QFileInfo::exists(QDir(work).filePath(QStringLiteral("OFFICE1"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("OFFICE1"))));
        // The working folder is still empty, hidden files included, and the file the settings
        // first came from has not been written either.
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(readAll(file), fileBefore);
        for (const auto &m : m_prompts->messages())
            QVERIFY2(!m.text.contains(QStringLiteral("OFFICE1\"")), qPrintable(m.text));
        if (chosen) {
            QVERIFY(readAll(chosenFile).contains("Number=101"));
            QCOMPARE(m_window->programIni().recentFiles(), recent + QStringList{chosenFile}); // newest last
            QCOMPARE(m_prompts->messages().last().text, u("Файл \"%1\" сохранён успешно.").arg(chosenFile));
            // Only the closing rows close the window; after a plain save it stays open, and the
            // flag is still false.
            QCOMPARE(closed, closing);
            QCOMPARE(m_window->document().name(), chosenFile);
            QVERIFY(!m_window->document().isModified());
        } else {
            QVERIFY(!QFileInfo::exists(chosenFile));
            QCOMPARE(m_window->programIni().recentFiles(), recent);
            QVERIFY(!closed);
            QCOMPARE(m_window->document().name(), QStringLiteral("OFFICE1"));
            // Cancelling changes no mark: the document is modified in the closing rows, where the
            // test marked it, and not in the others.
            QCOMPARE(m_window->document().isModified(), closing);
        }
    }

    // Yes on closing means storing in the database while connected, and without an identifier that
    // cannot be done. The window then has to stay open with its changes, or they would be lost.
    void closingWithAnEmptyIdentifierKeepsTheWindow()
    {
        const QString db = upToDate(QStringLiteral("office.fdb"));
        open();
        connectTo(db);
        // A new document asks for its file at once, so it has a name before anything is saved.
        m_prompts->answerSave(path(QStringLiteral("new.def")));
        m_window->findChild<QAction *>(QStringLiteral("miCreateNew"))->trigger();
        m_window->document().setModified(true);
        find<QComboBox>("cbDBIDs")->setEditText(QString());
        m_prompts->answerMessage(Prompts::Yes); // save the changes?
        m_prompts->answerMessage(Prompts::Ok);  // no identifier
        // Title and ini are noted just before the attempt and compared after it: a store that
        // gives up must not already have renamed the document or written to the ini.
        const QString title = m_window->windowTitle();
        const QByteArray ini = readAll(path(QStringLiteral("korvan.ini")));
        QVERIFY(!m_window->close());
        QVERIFY(!m_prompts->messages().isEmpty());
        QCOMPARE(m_prompts->messages().last().text, u("Не задан идентификатор настроек!"));
        QVERIFY(m_window->document().isModified());
        QVERIFY(m_window->IsDatabaseConnected());
        // A store that could not happen changed nothing of the document.
        QCOMPARE(m_window->document().name(), path(QStringLiteral("new.def")));
        QCOMPARE(m_window->windowTitle(), title);
        QVERIFY(m_window->document().hasText());
        QCOMPARE(readAll(path(QStringLiteral("korvan.ini"))), ini);
        // Now the changes are given up on purpose, and nothing holds the window back.
        m_prompts->answerMessage(Prompts::No);
        QVERIFY(m_window->close());
        QVERIFY(!m_window->IsDatabaseConnected()); // closing disconnects
    }

    void saveNeedsADocument()
    {
        const QString db = upToDate(QStringLiteral("office.fdb"));
        store(db, "OFFICE1", "[Number.0]\r\nNumber=101\r\n");
        open();
        connectTo(db);
        auto *ids = find<QComboBox>("cbDBIDs");
        ids->setEditText(QStringLiteral("OFFICE1"));
        // Nothing loaded: an empty configuration must not replace the office.
        QVERIFY(!find<QPushButton>("btSaveID")->isEnabled());
        // A disabled button takes no click, so the handler is called directly: it has to refuse by
        // itself, because the save command can reach it by other ways.
        m_window->btSaveIDClick();
        QVERIFY(m_prompts->shown.isEmpty());
        QCOMPARE(storedText(db, "OFFICE1"), QByteArray("[Number.0]\r\nNumber=101\r\n"));

        // With a document open, even a new one, the button comes to life for the same identifier.
        m_prompts->answerSave(path(QStringLiteral("new.def")));
        m_window->findChild<QAction *>(QStringLiteral("miCreateNew"))->trigger();
        QVERIFY(find<QPushButton>("btSaveID")->isEnabled());
    }

    void loadAsksAboutATypedEdit()
    {
        const QString db = upToDate(QStringLiteral("office.fdb"));
        // The office must exist so that its load is offered; its 202 would replace the file's 101
        // if the load went on unasked.
        store(db, "OFFICE1", "[Number.0]\r\nNumber=202\r\n");
        const QString file = openConnectedWithFile(db);
        // The keyboard focus is given only within the active window, and this test depends on
        // where the focus is.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        QVERIFY(find<QPushButton>("btLoadID")->isEnabled());
        // Typed into the panel and not committed yet: the focus is still there.
        auto *edit = find<QLineEdit>("edAbonentDescription");
        edit->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(edit, "reception");
        // Typing alone does not reach the document: the text waits in the edit. A load that looked
        // only at the mark would throw it away.
        QVERIFY(!m_window->document().isModified());
        m_prompts->answerMessage(Prompts::No);
        // Called directly and not clicked, so the focus does not leave the edit and commit the
        // text on its own; the handler has to take it over before it decides whether to ask.
        m_window->btLoadIDClick();
        const auto shown = m_prompts->messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(u("Были произведены изменения!")), qPrintable(shown[0].text));
        QCOMPARE(m_window->document().name(), file);
        // No stopped the load, and the typed word has meanwhile reached the subscriber: it was
        // committed before the question.
        QCOMPARE(m_window->document().model().Abonents[0]->Desc.bytes(), QByteArray("reception"));
        m_window->document().setModified(false);
    }

    void officeIdentifierOutsideTheCodePage_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("load") << false;
    }

    void officeIdentifierOutsideTheCodePage()
    {
        QFETCH(bool, save);
        const QString db = upToDate(QStringLiteral("office.fdb"));
        // "Алматы-?ала" is what both identifiers below would have become.
        store(db, cp1251::encode(u("Алматы-?ала")), "[Number.0]\r\nNumber=101\r\n");
        open();
        connectTo(db);
        m_prompts->answerSave(path(QStringLiteral("new.def")));
        m_window->findChild<QAction *>(QStringLiteral("miCreateNew"))->trigger();
        m_window->document().setModified(true);
        auto *ids = find<QComboBox>("cbDBIDs");
        ids->setEditText(u("Алматы-қала"));
        m_prompts->answerMessage(Prompts::Ok);
        if (save) {
            QTest::mouseClick(find<QPushButton>("btSaveID"), Qt::LeftButton);
        } else {
            // The identifier is not among the listed ones, so the load is asked for by its method
            // and not through the button.
            m_window->LoadSettingsFromDatabase(ids->currentText());
        }
        const auto shown = m_prompts->messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, save ? u("Сохранение настроек") : u("Открытие настроек"));
        QCOMPARE(shown[0].icon, Prompts::Icon::Error);
        // The message has to name the identifier as typed and, after a colon, the letter that
        // cannot be kept, so that the user knows what to change.
        QVERIFY2(shown[0].text.contains(u("Алматы-қала")) && shown[0].text.contains(u(": қ")),
                 qPrintable(shown[0].text));
        // Neither command touched the office with the question mark, and the document is still the
        // new one with its changes.
        QCOMPARE(storedText(db, cp1251::encode(u("Алматы-?ала"))), QByteArray("[Number.0]\r\nNumber=101\r\n"));
        QCOMPARE(m_window->document().name(), path(QStringLiteral("new.def")));
        QVERIFY(m_window->document().isModified());
        m_window->document().setModified(false);
    }

    void idleTimeOutDisconnects()
    {
        const QString db = upToDate(QStringLiteral("office.fdb"));
        open();
        connectTo(db);
        QVERIFY(m_window->IsDatabaseConnected());
        // Shortened so that the test need not wait for the usual time; the time-out runs while
        // QTRY_VERIFY processes events.
        m_window->database()->setIdleTimeout(100);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->IsDatabaseConnected(), 5000);
        // The panel has to follow a disconnect that no button started, and let the user connect
        // again.
        QCOMPARE(find<QLabel>("lDBInfo")->text(), u("Не подключен к БД"));
        QVERIFY(find<QPushButton>("btDBConnect")->isEnabled());
    }

    void missingClientLibraryHidesThePanel()
    {
        // Queued before the window is made, because the client is looked for while it opens and
        // the message comes up then.
        m_prompts->answerMessage(Prompts::Ok);
        // The only name to try, and no such library exists, so loading the client has to fail on
        // every machine.
        open({QStringLiteral("libkorvan-no-such-client.so")});
        QVERIFY(!m_prompts->messages().isEmpty());
        const auto m = m_prompts->messages().first();
        QVERIFY2(m.text.startsWith(u("Ошибка инициализации поддержки работы с БД: \"")), qPrintable(m.text));
        QVERIFY(m.text.endsWith(u("\"\r\n\r\nПри работе будут доступны только операции с файлами.")));
        // The panel disappears as a whole, while opening files stays possible, as the message
        // promises.
        QVERIFY(find<QWidget>("pDB")->isHidden());
        QVERIFY(!m_window->IsDatabaseConnected());
        QVERIFY(find<QAction>("miOpen")->isEnabled());
    }

    // Three stores by the window and korvanctl under two users of the server:
    // the history names each, keeps each text byte for byte, and the window
    // opens a past version as one step that the next store stores.
    void historyOfStoresByTwoUsers()
    {
        const QByteArray password = qgetenv("KORVAN_TEST_FB_PASSWORD");
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        const QString file = upToDate(QStringLiteral("history.fdb"));
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(file, QFileDevice::Permissions(0x6666));
        const QString db = QStringLiteral("127.0.0.1:") + file;
        const QByteArray other = "KORVAN_T_EDITOR";
        const QByteArray otherPassword = "pw-t-29";
        // The server keeps its users outside the test's database, so one left over from a broken
        // run would stop the CREATE below. The result is not looked at, since usually there is
        // none to drop.
        asSysdba(db, password, {"DROP USER " + other});
        // The second user gets what storing and reading an office needs and the right to read
        // DBOPTIONS, but not to change it. The history table cannot be granted yet: the first
        // store makes it.
        QCOMPARE(
            asSysdba(db, password,
                     {"CREATE USER " + other + " PASSWORD '" + otherPassword + "'",
                      "GRANT SELECT, UPDATE, INSERT ON TB_OFFICE_DATA TO " + other,
                      "GRANT EXECUTE ON PROCEDURE SP_SETDATABYID TO " + other,
                      "GRANT EXECUTE ON PROCEDURE SP_GETDATABYID TO " + other, "GRANT SELECT ON DBOPTIONS TO " + other,
                      "GRANT USAGE ON GENERATOR GEN_NEW_OFID TO " + other}),
            QString());
        // Drops the user on every way out, failed checks included, as the folder's removal would
        // not.
        const auto dropUser = qScopeGuard([&] { asSysdba(db, password, {"DROP USER " + other}); });

        const QByteArray head =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker) + "\r\n";
        // Version 1 has subscribers 201 and 202; version 2 drops 202, and the window's version 3
        // changes AK of 201 to 77. Each step can thus be told from the others in the summaries.
        const QByteArray v1 = head + "[Number.0]\r\nNumber=201\r\nAK=1\r\n[Number.1]\r\nNumber=202\r\nAK=2\r\n";
        const QByteArray v2 = head + "[Number.0]\r\nNumber=201\r\nAK=1\r\n";
        QByteArray err;
        // The first store through the owner also makes the history table. An empty error output
        // shows that the version was recorded without a notice.
        QCOMPARE(korvanctlAs(QStringLiteral("SYSDBA"), password, {"db", "push", db, "OFFICE1", "-"}, v1, nullptr, &err),
                 0);
        QVERIFY2(err.isEmpty(), err.constData());
        // The table SYSDBA's store made is the administrator's to share.
        QCOMPARE(asSysdba(db, password, {"GRANT SELECT, INSERT, DELETE ON KORVAN_OFFICE_HISTORY TO " + other}),
                 QString());
        // The number kept is the database's on the server too: the owner sets
        // it, a user who reads DBOPTIONS sees it, one who may not change
        // DBOPTIONS cannot change it.
        QCOMPARE(korvanctlAs(QStringLiteral("SYSDBA"), password, {"db", "keep", db, "500"}, {}, nullptr, &err), 0);
        QByteArray keep;
        QCOMPARE(korvanctlAs(QString::fromLatin1(other), otherPassword, {"db", "keep", db}, {}, &keep, &err), 0);
        QCOMPARE(keep, QByteArray("500\n"));
        // Refused with exit code 4 and an error that names the table, while the same user's
        // reading of the number has just succeeded.
        QCOMPARE(korvanctlAs(QString::fromLatin1(other), otherPassword, {"db", "keep", db, "1"}, {}, &keep, &err), 4);
        QVERIFY2(err.contains("DBOPTIONS"), err.constData());
        QVERIFY2(korvanctlAs(QString::fromLatin1(other), otherPassword, {"db", "push", db, "OFFICE1", "-"}, v2, nullptr,
                             &err)
                     == 0,
                 err.constData());
        QVERIFY2(err.isEmpty(), err.constData());

        open();
        QAction *history = find<QAction>("miHistory");
        QVERIFY(history);
        // The state of the menu item is brought up to date when the menu is about to show; without
        // a connection there is no history to offer.
        emit find<QMenu>("miFile")->aboutToShow();
        QVERIFY(!history->isEnabled());
        connectWindow(db, QStringLiteral("SYSDBA"), password);
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        QVERIFY(history->isEnabled());
        QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
        QVERIFY(m_window->document().isLoaded());
        {
            EditHistory::Scope step(m_window->document().history(), QStringLiteral("правка"));
            m_window->document().model().Abonents[0]->AK = QByteArray("77");
        }
        m_window->document().setModified(true);
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(m_prompts->messages().last().text, u("Настройки с идентификатором \"OFFICE1\" сохранены успешно."));
        // The window writes the text its own way, so version 3 is read back and not predicted
        // here.
        QByteArray v3;
        QCOMPARE(korvanctlAs(QStringLiteral("SYSDBA"), password, {"db", "pull", db, "OFFICE1", "-"}, {}, &v3), 0);

        // The versions count from 1 and the list from 0, hence the v - 1 below. The second user
        // reads all three, those stored by the owner too, and each must come back byte for byte.
        const QList<QByteArray> texts{v1, v2, v3};
        for (int v = 1; v <= 3; ++v) {
            QByteArray out;
            QCOMPARE(korvanctlAs(QString::fromLatin1(other), otherPassword,
                                 {"db", "pull", db, "OFFICE1", "-", "--version", QString::number(v)}, {}, &out, &err),
                     0);
            QCOMPARE(out, texts[v - 1]);
        }

        // The window's list, newest first; then version 1 opened as one step.
        QStringList shown;
        QString keptShown;
        m_prompts->inspectDialog = [&](QDialog &d) {
            auto *dialog = qobject_cast<HistoryDialog *>(&d);
            if (!dialog)
                return;
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("lHistoryKeep")))
                keptShown = label->text();
            QTreeWidget *list = dialog->versions();
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *item = list->topLevelItem(i);
                // Takes the version number, the user, the first word of the program, which leaves
                // out what follows it, and the summary. The time in column 1 differs from run to
                // run, so only its form is checked.
                shown.append(QStringList{item->text(0), item->text(2), item->text(4).section(QLatin1Char(' '), 0, 0),
                                         item->text(6)}
                                 .join(QLatin1Char('|')));
                QVERIFY(QDateTime::fromString(item->text(1), QStringLiteral("dd.MM.yyyy HH:mm:ss")).isValid());
            }
            // With the newest first the rows are versions 3, 2 and 1, so row 2 is version 1.
            list->setCurrentItem(list->topLevelItem(2));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btOpenVersion")), Qt::LeftButton);
        };
        m_prompts->answerDialog(QDialog::Accepted, std::nullopt);
        history->trigger();
        // The summaries are against the version before: 2 removed a subscriber, 3 changed one, and
        // 1 has nothing before it. The programs show that both the window and korvanctl leave
        // their names.
        QCOMPARE(shown, (QStringList{u("3|SYSDBA|korvan|изменён 1 абонент"),
                                     u("2|") + QString::fromLatin1(other) + u("|korvanctl|удалён 1 абонент"),
                                     u("1|SYSDBA|korvanctl|первая версия")}));
        QCOMPARE(keptShown, u("Хранится последних версий: 500"));
        QVERIFY(m_window->document().isModified());
        QVERIFY2(m_window->document().history().stack()->undoText().startsWith(u("открыта версия от ")),
                 qPrintable(m_window->document().history().stack()->undoText()));
        // Version 1 had two subscribers and the window only one, so the opened version has really
        // replaced the settings.
        QCOMPARE(m_window->document().model().Abonents.size(), size_t(2));
        // Storing the opened version asks nothing: the office holds what it held when the version was opened.
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(m_prompts->messages().last().text, u("Настройки с идентификатором \"OFFICE1\" сохранены успешно."));
        QByteArray list;
        QCOMPARE(korvanctlAs(QStringLiteral("SYSDBA"), password, {"db", "history", db, "OFFICE1"}, {}, &list), 0);
        // Opening an old version did not rewrite the history: storing it adds a fourth line on
        // top, and against version 3 it brings back one subscriber, 202.
        QCOMPARE(list.count('\n'), 4);
        QVERIFY2(list.startsWith("4\t") && list.left(list.indexOf('\n')).endsWith("1 subscriber added"),
                 list.constData());
    }

    // An office of four versions stored one after another: the time-out of
    // 201 goes 1, 2, 3, then 202 is added. The window loads the newest and
    // changes 201's time-out to 9 without storing it.
    QString officeOfFourVersions()
    {
        // Gives the history tests a known starting point and returns the database's path for those
        // that reach into it from outside.
        const QString db = upToDate(QStringLiteral("versions.fdb"));
        const QByteArray head =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker) + "\r\n";
        // The four texts are stored by the library itself, with no window involved. The condition
        // passed along accepts whatever the office holds, so each text goes in, and the recording
        // makes a version of each.
        withTransaction(db, [&](DbQuery &q, DbTransaction &t) {
            HistoryRecording recording;
            recording.program = "korvan-test 9";
            for (const QByteArray &numbers :
                 {QByteArray("[Number.0]\r\nNumber=201\r\nAK=1\r\n"),
                  QByteArray("[Number.0]\r\nNumber=201\r\nAK=2\r\n"),
                  QByteArray("[Number.0]\r\nNumber=201\r\nAK=3\r\n"),
                  QByteArray("[Number.0]\r\nNumber=201\r\nAK=3\r\n[Number.1]\r\nNumber=202\r\n")})
                storeOfficeTextIf(
                    q, t, "OFFICE1", head + numbers, [](const auto &) { return true; }, &recording);
            return 0;
        });
        open();
        connectTo(db);
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
        if (!m_window->document().isLoaded())
            qWarning("the office did not load");
        {
            // The window now differs from all four versions: AK is 9 where they have 1, 2, 3 and
            // 3.
            EditHistory::Scope step(m_window->document().history(), QStringLiteral("правка"));
            m_window->document().model().Abonents[0]->AK = QByteArray("9");
        }
        m_window->document().setModified(true);
        return db;
    }

    // What the changes dialog of the history shows: its summary, then its lines.
    static QStringList shownChanges(ChangesDialog &shown)
    {
        // The summary comes first, then one line for each change with its item, old and new value.
        // The titles of the groups are left out, and a dialog without changes gives the summary
        // alone.
        QStringList out{shown.summary()->text()};
        QTreeWidget *tree = shown.tree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j) {
                const QTreeWidgetItem *item = tree->topLevelItem(i)->child(j);
                out.append(QStringList{item->text(0), item->text(1), item->text(2)}.join(QLatin1Char('|')));
            }
        }
        return out;
    }

    // "Показать изменения" on a version shows what that version changed
    // against the one before it, as its "Что изменено" says (the first
    // against nothing); with the box ticked, how the window differs from it.
    void historyDialogShowsWhatAVersionChanged_data()
    {
        // The rows count from the newest, so row r is version 4 - r: row 0 is version 4 and row 3
        // is version 1. The summary column stays the same with the box ticked, since it tells of
        // the version and not of the window.
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("againstWindow");
        QTest::addColumn<QString>("column"); // the row's "Что изменено"
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("newest") << 0 << false << u("добавлен 1 абонент")
                                << QStringList{u("Что изменила версия 4 по сравнению с версией 3:"),
                                               u("202||добавляется")};
        QTest::newRow("in between") << 1 << false << u("изменён 1 абонент")
                                    << QStringList{u("Что изменила версия 3 по сравнению с версией 2:"),
                                                   u("201, Каналы|2|3")};
        QTest::newRow("second") << 2 << false << u("изменён 1 абонент")
                                << QStringList{u("Что изменила версия 2 по сравнению с версией 1:"),
                                               u("201, Каналы|1|2")};
        QTest::newRow("first") << 3 << false << u("первая версия")
                               << QStringList{
                                      u("Версия 1 — первая версия; что в ней по сравнению с пустыми настройками:"),
                                      u("201||добавляется")};
        // Version 4 has AK=3 and the window 9, and 202 is in both, so one line remains.
        QTest::newRow("newest against the window")
            << 0 << true << u("добавлен 1 абонент")
            << QStringList{u("Чем то, что сейчас в окне, отличается от версии 4:"), u("201, Каналы|3|9")};
        // Version 2 has AK=2 and no 202 yet, so against the window there are two lines: the
        // time-out from 2 to 9, and 202 as added.
        QTest::newRow("an older one against the window")
            << 2 << true << u("изменён 1 абонент")
            << QStringList{u("Чем то, что сейчас в окне, отличается от версии 2:"), u("201, Каналы|2|9"),
                           u("202||добавляется")};
    }

    void historyDialogShowsWhatAVersionChanged()
    {
        QFETCH(int, row);
        QFETCH(bool, againstWindow);
        QFETCH(QString, column);
        QFETCH(QStringList, shown);
        officeOfFourVersions();
        QStringList versions, changes;
        QString summaryOfRow;
        // Called for both dialogs. The click at its end opens the changes from within the history,
        // so this runs a second time before the first call has returned; the cast at the top sends
        // that inner call to its own branch.
        m_prompts->inspectDialog = [&](QDialog &d) {
            if (auto *dialog = qobject_cast<ChangesDialog *>(&d)) {
                changes = shownChanges(*dialog);
                return;
            }
            auto *dialog = qobject_cast<HistoryDialog *>(&d);
            if (!dialog)
                return;
            QTreeWidget *list = dialog->versions();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                versions.append(list->topLevelItem(i)->text(0));
            summaryOfRow = list->topLevelItem(row)->text(6);
            list->setCurrentItem(list->topLevelItem(row));
            // The box is set before the click, because the click opens the comparison at once.
            dialog->findChild<QCheckBox *>(QStringLiteral("cbAgainstWindow"))->setChecked(againstWindow);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btShowChanges")), Qt::LeftButton);
        };
        // The changes are opened from inside the history and close before it, so their answer
        // stands first in the queue.
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt); // the changes
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt); // the history
        find<QAction>("miHistory")->trigger();
        QCOMPARE(versions, (QStringList{"4", "3", "2", "1"}));
        QCOMPARE(summaryOfRow, column);
        QCOMPARE(changes, shown);
    }

    // A version before the one selected, removed from the history after the
    // list was shown, is told of, not read.
    void historyDialogTellsOfAVersionGone()
    {
        const QString db = officeOfFourVersions();
        m_prompts->inspectDialog = [&](QDialog &d) {
            auto *dialog = qobject_cast<HistoryDialog *>(&d);
            if (!dialog)
                return;
            // Deletes version 1 while the dialog is open: its list has been filled already and
            // still shows the version.
            withQuery(db, [](DbQuery &q) {
                q.setSql("DELETE FROM KORVAN_OFFICE_HISTORY WHERE PKEY = 'OFFICE1' AND VERSION_NO = 1");
                q.clearParams();
                q.exec();
                q.close();
                return 0;
            });
            QTreeWidget *list = dialog->versions();
            // Row 2 is version 2. It still exists itself, but the version it would be compared
            // with has just gone.
            list->setCurrentItem(list->topLevelItem(2));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btShowChanges")), Qt::LeftButton);
        };
        // A message comes instead of the changes dialog, so just one answer is queued for a
        // dialog, that of the history.
        m_prompts->answerMessage(Prompts::Ok);                    // version 1 is gone
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt); // the history
        find<QAction>("miHistory")->trigger();
        QVERIFY(!m_prompts->messages().isEmpty());
        const ScriptedPrompts::Shown gone = m_prompts->messages().last();
        QCOMPARE(gone.caption, u("История настроек"));
        QCOMPARE(gone.text, u("Версии 1 больше нет в истории: её удалили после того, как список был показан."));
    }

    // A store of what the office holds stores nothing: no version, the row
    // and the mark the exchange resets left as they were. The window says
    // there is nothing to store, and the document counts as saved.
    void storingWhatTheOfficeHoldsStoresNothing()
    {
        const QString db = upToDate(QStringLiteral("same.fdb"));
        // The office has a text the window can load and change; the first store below gives it a
        // content written by the window itself, which a later store can match exactly.
        store(db, "OFFICE1",
              "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker)
                  + "\r\n[Number.0]\r\nNumber=201\r\nAK=1\r\n");
        open();
        connectTo(db);
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
        QVERIFY(m_window->document().isLoaded());
        {
            EditHistory::Scope step(m_window->document().history(), QStringLiteral("правка"));
            m_window->document().model().Abonents[0]->AK = QByteArray("77");
        }
        m_window->document().setModified(true);
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(m_prompts->messages().last().text, u("Настройки с идентификатором \"OFFICE1\" сохранены успешно."));
        // The exchange reads the office: its mark is reset.
        QVERIFY(storedText(db, "OFFICE1").contains("AK=77"));
        // The row's mark, its record version and its text in one string, then the number of
        // history versions. Firebird gives a row a new record version with each update, even one
        // that writes the same values, so a rewrite shows too. A plain SELECT is used because
        // loading would itself touch the mark.
        const auto state = [&] {
            return withQuery(db, [](DbQuery &q) {
                QStringList out;
                q.setSql(
                    "SELECT DATAMODIFIED, RDB$RECORD_VERSION, TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY = 'OFFICE1'");
                q.clearParams();
                q.exec();
                while (q.next())
                    out << QString::fromLatin1(q.value(0).toBytes() + '|' + q.value(1).toBytes() + '|'
                                               + q.value(2).toBytes());
                q.close();
                out << QString::number(officeHistory(q, "OFFICE1").size());
                return out;
            });
        };
        const QStringList before = state();
        // Two entries: one row for the office, with its mark at 0, and the count of versions.
        QVERIFY2(before.size() == 2 && before[0].startsWith(QLatin1String("0|")), qPrintable(before.join('/')));
        QCOMPARE(before[1], QStringLiteral("2"));

        // Changed and changed back: the document is modified, its text the stored one.
        for (const char *ak : {"5", "77"}) {
            EditHistory::Scope step(m_window->document().history(), QStringLiteral("правка"));
            m_window->document().model().Abonents[0]->AK = QByteArray(ak);
        }
        m_window->document().setModified(true);
        const qsizetype shown = m_prompts->messages().size();
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        const QList<ScriptedPrompts::Shown> said = m_prompts->messages().mid(shown);
        QCOMPARE(said.size(), 1);
        QCOMPARE(said[0].caption, u("Сохранение настроек"));
        // Information and not a warning: the database already has what the user wanted there, and
        // so the document may count as saved.
        QCOMPARE(said[0].icon, Prompts::Icon::Information);
        QCOMPARE(said[0].text, u("В БД под идентификатором \"OFFICE1\" уже те же настройки: сохранять нечего."));
        QVERIFY(!m_window->document().isModified());
        // Mark, record version, text and number of versions are the same as before: the office was
        // not written at all.
        QCOMPARE(state(), before);
    }

    // The window's store keeps what the database keeps: an old number of
    // korvan.ini's own neither cuts below it nor keeps more, and the history
    // dialog tells the database's number.
    void theWindowKeepsWhatTheDatabaseKeeps()
    {
        const QString db = upToDate(QStringLiteral("keep.fdb"));
        const QByteArray head =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker) + "\r\n";
        // Five versions are recorded first and the number to keep is set to 4 afterwards. All five
        // are still there at that point, so setting the number does not cut by itself.
        const int stored = withTransaction(db, [&](DbQuery &q, DbTransaction &t) {
            HistoryRecording recording;
            recording.program = "korvan-test 9";
            for (int i = 0; i < 5; ++i)
                storeOfficeTextIf(
                    q, t, "OFFICE1", head + "[Number.0]\r\nNumber=10" + QByteArray::number(i) + "\r\n",
                    [](const auto &) { return true; }, &recording);
            setHistoryKeep(q, t, 4);
            return int(officeHistory(q, "OFFICE1").size());
        });
        QCOMPARE(stored, 5);
        {
            // The block closes the file and so writes it out before the window opens and reads its
            // ini.
            QFile ini(path(QStringLiteral("korvan.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Database]\r\nHistoryKeep=2\r\n");
        }
        open();
        connectTo(db);
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
        QVERIFY(m_window->document().isLoaded());
        {
            EditHistory::Scope step(m_window->document().history(), QStringLiteral("правка"));
            m_window->document().model().Abonents[0]->AK = QByteArray("77");
        }
        m_window->document().setModified(true);
        m_prompts->answerMessage(Prompts::Ok);
        m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(m_prompts->messages().last().text, u("Настройки с идентификатором \"OFFICE1\" сохранены успешно."));
        const QList<int> kept = withQuery(db, [](DbQuery &q) {
            QList<int> versions;
            for (const HistoryEntry &e : officeHistory(q, "OFFICE1"))
                versions.append(e.version);
            return versions;
        });
        // The store adds version 6 and leaves the newest four, so versions 1 and 2 go. Keeping the
        // ini's 2 would have left 6 and 5 alone.
        QCOMPARE(kept, (QList<int>{6, 5, 4, 3}));

        QString said;
        int rows = 0;
        // Runs for both openings of the dialog below and overwrites the row count and the label's
        // text, so each check sees the latest.
        m_prompts->inspectDialog = [&](QDialog &d) {
            auto *dialog = qobject_cast<HistoryDialog *>(&d);
            if (!dialog)
                return;
            rows = dialog->versions()->topLevelItemCount();
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("lHistoryKeep")))
                said = label->text();
        };
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt);
        find<QAction>("miHistory")->trigger();
        QCOMPARE(rows, 4);
        QCOMPARE(said, u("Хранится последних версий: 4"));

        // A database that records nothing says so there too.
        withTransaction(db, [](DbQuery &q, DbTransaction &t) {
            setHistoryKeep(q, t, 0);
            return 0;
        });
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt);
        find<QAction>("miHistory")->trigger();
        QCOMPARE(rows, 4);
        QVERIFY2(said.startsWith(u("Хранится последних версий: 0 — новые версии не записываются")), qPrintable(said));
    }

    // A user who may store but not create tables: the stores go through
    // without history, and the window says so once for the database.
    void storesWithoutTheRightToCreateTheHistory()
    {
        const QByteArray password = qgetenv("KORVAN_TEST_FB_PASSWORD");
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        const QString file = upToDate(QStringLiteral("norights.fdb"));
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(file, QFileDevice::Permissions(0x6666));
        const QString db = QStringLiteral("127.0.0.1:") + file;
        const QByteArray user = "KORVAN_T_PLAIN";
        const QByteArray userPassword = "pw-t-30";
        // As in the test with two users: a user left over from a broken run is dropped first, and
        // the result is passed over.
        asSysdba(db, password, {"DROP USER " + user});
        // The rights to store and read, without the right to create a table. No store by the owner
        // comes before, so there is no history table either, and this user's store cannot make
        // one.
        QCOMPARE(asSysdba(db, password,
                          {"CREATE USER " + user + " PASSWORD '" + userPassword + "'",
                           "GRANT SELECT, UPDATE, INSERT ON TB_OFFICE_DATA TO " + user,
                           "GRANT EXECUTE ON PROCEDURE SP_SETDATABYID TO " + user,
                           "GRANT EXECUTE ON PROCEDURE SP_GETDATABYID TO " + user,
                           "GRANT SELECT ON DBOPTIONS TO " + user, "GRANT USAGE ON GENERATOR GEN_NEW_OFID TO " + user}),
                 QString());
        // The user lives in the server and not in the test's database, so it has to be dropped on
        // every way out.
        const auto dropUser = qScopeGuard([&] { asSysdba(db, password, {"DROP USER " + user}); });
        const QByteArray head =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker) + "\r\n";
        QByteArray err;
        // The store itself succeeds with exit code 0; that the history is left out is told on the
        // error output together with the engine's reason.
        QVERIFY2(korvanctlAs(QString::fromLatin1(user), userPassword, {"db", "push", db, "OFFICE1", "-"},
                             head + "[Number.0]\r\nNumber=201\r\n", nullptr, &err)
                     == 0,
                 err.constData());
        QVERIFY2(err.contains("stored without history") && err.contains("privilege"), err.constData());
        // Nor can such a user set how many versions are kept: that needs the table.
        QByteArray keep;
        // Reading the number needs no table: 100 is what holds as long as nobody has set another.
        QCOMPARE(korvanctlAs(QString::fromLatin1(user), userPassword, {"db", "keep", db}, {}, &keep, &err), 0);
        QCOMPARE(keep, QByteArray("100\n"));
        QCOMPARE(korvanctlAs(QString::fromLatin1(user), userPassword, {"db", "keep", db, "50"}, {}, &keep, &err), 4);
        QVERIFY2(err.contains("privilege"), err.constData());
        // The refused command printed nothing on its standard output; the buffer had "100\n" in it
        // and was replaced.
        QCOMPARE(keep, QByteArray());

        open();
        connectWindow(db, QString::fromLatin1(user), userPassword);
        find<QComboBox>("cbDBIDs")->setEditText(QStringLiteral("OFFICE1"));
        QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
        QVERIFY(m_window->document().isLoaded());
        // Two stores in one window: the first writes AK=10 and the second AK=11, so each has
        // something to store.
        for (int store = 0; store < 2; ++store) {
            {
                EditHistory::Scope step(m_window->document().history(), QStringLiteral("правка"));
                m_window->document().model().Abonents[0]->AK = QByteArray::number(10 + store);
            }
            m_window->document().setModified(true);
            const qsizetype before = m_prompts->messages().size();
            m_prompts->answerMessage(Prompts::Ok);
            // The notice about the history follows the success message of the first store, and
            // takes a second answer. An answer queued for the second store as well would be left
            // over and fail in cleanup().
            if (store == 0)
                m_prompts->answerMessage(Prompts::Ok);
            m_window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
            QVERIFY(!m_window->document().isModified());
            const QList<ScriptedPrompts::Shown> said = m_prompts->messages().mid(before);
            QCOMPARE(said.size(), store == 0 ? 2 : 1);
            // Success is reported first in both rounds: the settings are stored, and the notice
            // about the history only adds to that.
            QCOMPARE(said[0].text, u("Настройки с идентификатором \"OFFICE1\" сохранены успешно."));
            if (store == 0) {
                QCOMPARE(said[1].caption, u("История настроек"));
                QVERIFY2(said[1].text.startsWith(u("Настройки сохранены, но история настроек в этой БД не ведётся")),
                         qPrintable(said[1].text));
            }
        }
        QByteArray out;
        QCOMPARE(korvanctlAs(QStringLiteral("SYSDBA"), password, {"db", "pull", db, "OFFICE1", "-"}, {}, &out), 0);
        // Read back by the owner: the second store's value has arrived, without the notice and
        // without a version.
        QVERIFY2(out.contains("AK=11"), out.constData());
        QCOMPARE(korvanctlAs(QStringLiteral("SYSDBA"), password, {"db", "history", db, "OFFICE1"}, {}, &out), 0);
        // The history command succeeds with an empty list: neither korvanctl's store nor the two
        // of the window left a version behind.
        QCOMPARE(out, QByteArray());
    }
};

// Lets main() make the test without knowing its class, which is declared in this file alone; the
// caller owns the object.
QObject *makeTestDbPanel()
{
    return new TestDbPanel;
}

#include "test_dbpanel.moc"
