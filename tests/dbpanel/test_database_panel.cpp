// The database panel on its own: the window's form without the window, a
// document, a program ini of its own, and the document actions recorded, so
// that what the panel hands on can be seen directly.
#include "app/DatabasePanel.h"
#include "app/OfficeComboBox.h"
#include "app/ProgramIni.h"
#include "database/DbConnection.h"
#include "database/DbQuery.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "support/EngineProcess.h"
#include "support/ScriptedPrompts.h"
#include "support/TestDatabase.h"
#include "ui_TfrmKorvan_Main.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The Russian texts compared below are UTF-8 bytes in the source, so they are decoded as UTF-8
// whatever the locale of the run.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Stands in for the window: it owns everything the panel is given by reference. The members are
// destroyed in reverse order, so the panel, declared after the host, the form, the document and
// the ini, goes before them. The folder comes first, because the constructor takes the ini's path
// from it.
struct PanelFixture
{
    PanelFixture() : ini(QDir(dir.path()).filePath(QStringLiteral("korvan.ini")))
    {
        auto scripted = std::make_unique<ScriptedPrompts>();
        // Taken before the move, since ownership passes to Prompts on the next line; the tests
        // queue answers and read messages through this pointer.
        prompts = scripted.get();
        Prompts::install(std::move(scripted));
        form.setupUi(&host);
    }

    ~PanelFixture()
    {
        // The panel goes while the scripted prompts are still installed, so nothing it does on its
        // way out meets an empty slot.
        panel.reset();
        Prompts::install(nullptr);
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    // Apart from the constructor, so that a test can first write the ini the panel is to read, as
    // historyFillsTheConnectionFields() does.
    void makePanel()
    {
        panel = std::make_unique<DatabasePanel>(
            &host,
            DatabasePanel::Widgets{form.pDB, form.pDBButtons, form.cbDBConnectString, form.edDBUser, form.edDBPass,
                                   form.cbDBIDs, form.btDBConnect, form.btDBDisconnect, form.btCreateDB, form.btLoadID,
                                   form.btSaveID, form.lDBInfo},
            document, ini,
            DatabasePanel::DocumentActions{[this](const QString &officeId) { written.append(officeId); },
                                           [this](const QString &officeId, const QByteArray &text) {
                                               // The text is kept as the bytes handed over, with no
                                               // decoding, so that a test can compare it with what
                                               // was stored.
                                               opened.append({officeId, text});
                                           }});
    }

    // A database at the program's schema version holding `offices`.
    QString database(const QList<QPair<QByteArray, QByteArray>> &offices)
    {
        // One name is enough: each fixture has a folder of its own. A second call within one
        // fixture would meet the file already there.
        const QString file = path(QStringLiteral("office.fdb"));
        QString error;
        TestDatabase db(file, FbClient::load(&error));
        runSchemaUpdate(db.session, -1, programSchemaVersion(), {});
        for (const auto &[id, text] : offices)
            saveOfficeText(db.query, id, text);
        // Closed before the path is returned, so that this connection does not hold the file when
        // the panel comes to open it.
        db.connection.close();
        return file;
    }

    // Calls the connect handler itself, so the attempt is over on return; answers to whatever it
    // may ask have to be queued before.
    void connectTo(const QString &database)
    {
        form.cbDBConnectString->setEditText(database);
        form.edDBUser->setText(QStringLiteral("SYSDBA"));
        form.edDBPass->setText(QStringLiteral("x"));
        panel->btDBConnectClick();
    }

    QTemporaryDir dir;
    QMainWindow host;
    Ui::TfrmKorvan_Main form;
    SettingsDocument document;
    ProgramIni ini;
    std::unique_ptr<DatabasePanel> panel;
    // Not owned; null until the constructor has made the prompts.
    ScriptedPrompts *prompts = nullptr;
    // The identifiers passed to the first document action; a load must leave it empty.
    QStringList written;
    // Identifier and text of each office passed to the second document action, in the order of the
    // loads.
    QList<QPair<QString, QByteArray>> opened;
};

// The entries of the list in their order; what stands in the edit part of the box is not among
// them.
QStringList items(QComboBox *cb)
{
    QStringList t;
    for (int i = 0; i < cb->count(); ++i)
        t.append(cb->itemText(i));
    return t;
}

} // namespace

class TestDatabasePanel : public QObject
{
    Q_OBJECT

private slots:
    // Traces the ini into the form: DB0 becomes the text of the box and no entry of the list, DB1
    // and DB3 become the entries, and the empty DB2 is skipped without ending the list.
    void historyFillsTheConnectionFields()
    {
        PanelFixture f;
        QFile ini(f.ini.path());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[DBHistory]\r\nDBUser=admin\r\nDB0=host:typed.fdb\r\nDB1=host:a.fdb\r\nDB2=\r\nDB3=host:b.fdb\r\n");
        // Closing flushes the bytes; LoadDatabaseHistory() reads the file next.
        ini.close();
        f.makePanel();
        f.panel->LoadDatabaseHistory();
        QCOMPARE(items(f.form.cbDBConnectString), (QStringList{"host:a.fdb", "host:b.fdb"}));
        QCOMPARE(f.form.cbDBConnectString->currentText(), QStringLiteral("host:typed.fdb"));
        QCOMPARE(f.form.edDBUser->text(), QStringLiteral("admin"));
        QVERIFY(f.prompts->shown.isEmpty());
    }

    void enterInAConnectionFieldConnects_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("connection string") << "cbDBConnectString";
        QTest::newRow("user") << "edDBUser";
        QTest::newRow("password") << "edDBPass";
    }

    void enterInAConnectionFieldConnects()
    {
        QFETCH(QString, field);
        PanelFixture f;
        f.makePanel();
        f.panel->start({});
        QVERIFY2(f.panel->database(), "the database client did not load");
        f.form.cbDBConnectString->setEditText(f.path(QStringLiteral("missing.fdb")));
        f.form.edDBUser->setText(QStringLiteral("SYSDBA"));
        // Queued before the key is pressed, because the message is asked and answered inside
        // keyClick().
        f.prompts->answerMessage(Prompts::Ok);
        QWidget *w = f.host.findChild<QWidget *>(field);
        // The box carries the name, but the typing goes to the line edit inside it, which is where
        // a user's Enter arrives.
        if (auto *cb = qobject_cast<QComboBox *>(w))
            w = cb->lineEdit();
        QTest::keyClick(w, Qt::Key_Return);
        const auto msgs = f.prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs[0].text.startsWith(u("Ошибка при подключении к БД:\r\n\r\n")), qPrintable(msgs[0].text));
        // The attempt went into the history.
        QCOMPARE(items(f.form.cbDBConnectString), QStringList{f.path(QStringLiteral("missing.fdb"))});
        QVERIFY(f.prompts->unexpected.isEmpty());
    }

    // Enter in the identifier box loads the office and hands its text, as
    // stored, to the document commands.
    void enterInTheIdentifierLoadsTheOffice()
    {
        PanelFixture f;
        f.makePanel();
        f.panel->start({});
        QVERIFY2(f.panel->database(), "the database client did not load");
        // The section Other with its kept line is there to show that the text comes through byte
        // for byte.
        const QByteArray text = "[Number.0]\r\nNumber=202\r\n[Other]\r\nkept=1\r\n";
        f.connectTo(f.database({{"OFFICE1", text}}));
        QVERIFY(f.panel->IsDatabaseConnected());
        f.form.cbDBIDs->setEditText(QStringLiteral("OFFICE1"));
        // The typed identifier is one of those listed on connecting, and this is what makes
        // loading possible.
        QVERIFY(f.form.btLoadID->isEnabled());
        QTest::keyClick(f.form.cbDBIDs->lineEdit(), Qt::Key_Return);
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened[0].first, QStringLiteral("OFFICE1"));
        QCOMPARE(f.opened[0].second, text);
        QVERIFY(f.written.isEmpty());
        QVERIFY(f.prompts->shown.isEmpty());
    }

    // The connection string and the user are kept in ini lines and the
    // identifier names a stored row: a pasted line break has no place in them.
    void panelEditsRefuseAPastedLineBreak_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("connection string") << "cbDBConnectString";
        QTest::newRow("user") << "edDBUser";
        QTest::newRow("office identifier") << "cbDBIDs";
    }

    void panelEditsRefuseAPastedLineBreak()
    {
        QFETCH(QString, field);
        PanelFixture f;
        f.makePanel();
        QWidget *w = f.host.findChild<QWidget *>(field);
        auto *edit = qobject_cast<QLineEdit *>(w);
        if (auto *cb = qobject_cast<QComboBox *>(w))
            edit = cb->lineEdit();
        QVERIFY(edit);
        // Nothing is connected here, so a field that is disabled until then is enabled by hand.
        edit->setEnabled(true);
        edit->setText(QStringLiteral("host:a.fdb"));
        // Puts the cursor at the end with nothing selected, so a paste appends: "host:a.fdb" and
        // "ab" give "host:a.fdbab".
        edit->end(false);
        QGuiApplication::clipboard()->setText(QStringLiteral("a\nb"));
        edit->paste();
        QCOMPARE(edit->text(), QStringLiteral("host:a.fdb"));
        // The paste itself works: what has no control character goes in.
        QGuiApplication::clipboard()->setText(QStringLiteral("ab"));
        edit->paste();
        QCOMPARE(edit->text(), QStringLiteral("host:a.fdbab"));
    }

    // Another editor may have stored an office since the list was read.
    void officeListIsReadAgainBeforeItOpens()
    {
        PanelFixture f;
        f.makePanel();
        f.panel->start({});
        QVERIFY2(f.panel->database(), "the database client did not load");
        const QString db = f.database({{"OFFICE1", "[Number.0]\r\nNumber=101\r\n"}});
        f.connectTo(db);
        QCOMPARE(items(f.form.cbDBIDs), QStringList{QStringLiteral("OFFICE1")});
        // A beginning of both identifiers and equal to neither, so the reread list must neither
        // complete it nor enable loading.
        f.form.cbDBIDs->setEditText(QStringLiteral("OFF"));
        {
            // The block ends the second connection before the list is read again; the query, the
            // transaction and the connection are destroyed in that order.
            QString error;
            DbConnection c(FbClient::load(&error));
            c.setDatabaseName(db);
            c.setUserName(QStringLiteral("SYSDBA"));
            c.setPassword(QStringLiteral("x"));
            c.open();
            DbTransaction t(&c);
            DbQuery q(&c, &t);
            saveOfficeText(q, "OFFICE2", "[Number.0]\r\nNumber=102\r\n");
        }
        // Emitted by hand: the reading hangs on this signal, and no popup has to be opened for it.
        emit f.form.cbDBIDs->aboutToShowPopup();
        QCOMPARE(items(f.form.cbDBIDs), (QStringList{QStringLiteral("OFFICE1"), QStringLiteral("OFFICE2")}));
        // What was typed stays.
        QCOMPARE(f.form.cbDBIDs->currentText(), QStringLiteral("OFF"));
        QVERIFY(!f.form.btLoadID->isEnabled());
        QVERIFY(f.prompts->shown.isEmpty());
    }

    // The window connected to a file of the embedded engine holds it only for
    // its commands: korvanctl pulls meanwhile, and the window goes on after.
    // While another program holds the file, the window's command says in one
    // sentence what to do.
    void aLocalFileIsSharedWithAnotherProgram()
    {
        PanelFixture f;
        f.makePanel();
        f.panel->start({});
        QVERIFY2(f.panel->database(), "the database client did not load");
        const QByteArray text = "[Number.0]\r\nNumber=101\r\n";
        const QString db = f.database({{"OFFICE1", text}});
        f.connectTo(db);
        QCOMPARE(items(f.form.cbDBIDs), QStringList{QStringLiteral("OFFICE1")});
        QCoreApplication::processEvents(); // the window waits for its user

        QProcess pull;
        QProcessEnvironment env = engineProcessEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QStringLiteral("x"));
        pull.setProcessEnvironment(env);
        pull.start(QStringLiteral(KORVANCTL_PATH), {"db", "pull", db, "OFFICE1", "-"});
        QVERIFY(pull.waitForFinished(60000));
        QVERIFY2(pull.exitCode() == 0, pull.readAllStandardError().constData());
        QCOMPARE(pull.readAllStandardOutput(), text);

        QVERIFY(f.panel->IsDatabaseConnected());
        // Without connecting again: the panel still counts as connected and takes the file back
        // for this command.
        f.panel->LoadSettingsFromDatabase(QStringLiteral("OFFICE1"));
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened[0].second, text);
        QVERIFY(f.prompts->shown.isEmpty());
        QCoreApplication::processEvents();

        // What follows needs a program that keeps the file open; the sharing above has been
        // checked by then, whether or not isql-fb is there.
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        if (isql.isEmpty())
            QSKIP("isql-fb is not installed");
        QProcess holder;
        holder.setProcessEnvironment(engineProcessEnvironment());
        holder.start(isql, {"-q", "-user", "SYSDBA", "-password", "x", db});
        QVERIFY(holder.waitForStarted());
        // A started process has not yet attached to the database; the answer to this query proves
        // that it has, and thus holds the file.
        holder.write("SELECT 'READY' FROM RDB$DATABASE;\n");
        QByteArray said;
        QElapsedTimer attached;
        attached.start();
        // The output can come in pieces, so it is gathered in slices of half a second until the
        // word appears or 30 seconds are over.
        while (!said.contains("READY") && attached.elapsed() < 30000) {
            holder.waitForReadyRead(500);
            said += holder.readAll();
        }
        QVERIFY2(said.contains("READY"), (said + holder.readAllStandardError()).constData());

        f.prompts->answerMessage(Prompts::Ok);
        f.panel->LoadSettingsFromDatabase(QStringLiteral("OFFICE1"));
        // Still the one office from before: the refused load handed nothing on.
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.prompts->shown.size(), 1);
        const QString message = f.prompts->shown[0].text;
        QVERIFY2(message.contains(QStringLiteral("открыт другой программой"))
                     && message.contains(QStringLiteral("127.0.0.1:") + QFileInfo(db).absoluteFilePath()),
                 qPrintable(message));
        // A file held by someone else fails the command and not the connection, so the load after
        // the holder has gone needs no new connect.
        QVERIFY(f.panel->IsDatabaseConnected());

        // The end of its input makes isql quit and let go of the file.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        f.panel->LoadSettingsFromDatabase(QStringLiteral("OFFICE1"));
        QCOMPARE(f.opened.size(), 2);
    }
};

// The class is known in this file alone, so main() gets it through this function and owns the
// result.
QObject *makeTestDatabasePanel()
{
    return new TestDatabasePanel;
}

#include "test_database_panel.moc"
