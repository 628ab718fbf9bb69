#include "app/DBUpdateWizard.h"
#include "database/DbServices.h"
#include "database/SchemaUpdate.h"
#include "support/ScriptedPrompts.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QString kAppTitle = QStringLiteral("Управление Корван Острел");
const QString kWizardCaption = QStringLiteral("Обновление БД");
const QString kSkipPrefix = QStringLiteral("Ошибка обновления!\r\n\r\n");
const QString kSkipSuffix = QStringLiteral("\r\n\r\nПродолжить обновление игнорируя эту ошибку?");
const QString kSucceeded = QStringLiteral("Обновление БД прошло успешно.");
const QString kFailed = QStringLiteral("Обновление БД прошло с ошибками.");

// What the wizard shows at one moment.
struct WizardState
{
    bool seen = false;
    QString lVerFrom, lVerTo, lVerCur, lResult, log;
    int verMin = 0, verMax = 0, verValue = 0, sqlMax = 0, sqlValue = 0;
    int width = 0, height = 0;
    bool logVisible = false;
    bool okVisible = false;
    bool restoreVisible = false;
    bool closeRefused = false;  // close() was answered with "no"
    bool escapeRefused = false; // Escape left the window open
};

template<typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

WizardState snapshot(QWidget *w)
{
    WizardState s;
    s.seen = true;
    s.lVerFrom = child<QLabel>(w, "lVerFrom")->text();
    s.lVerTo = child<QLabel>(w, "lVerTo")->text();
    s.lVerCur = child<QLabel>(w, "lVerCur")->text();
    s.lResult = child<QLabel>(w, "lResult")->text();
    s.log = child<QPlainTextEdit>(w, "mLog")->toPlainText();
    auto *ver = child<QProgressBar>(w, "pbVer");
    auto *sql = child<QProgressBar>(w, "pbSQL");
    s.verMin = ver->minimum();
    s.verMax = ver->maximum();
    s.verValue = ver->value();
    s.sqlMax = sql->maximum();
    s.sqlValue = sql->value();
    s.width = w->width();
    s.height = w->height();
    s.logVisible = child<QPlainTextEdit>(w, "mLog")->isVisible();
    s.okVisible = child<QPushButton>(w, "btOK")->isVisible();
    s.restoreVisible = child<QPushButton>(w, "btRestore")->isVisible();
    return s;
}

// Tries both ways out of a window; true when the window is still open after each.
void tryToClose(QWidget *w, WizardState &s)
{
    s.closeRefused = !w->close() && w->isVisible();
    QTest::keyClick(w, Qt::Key_Escape);
    s.escapeRefused = w->isVisible();
}

// Answers the wizard's skip question with a fixed button and notes what the
// wizard showed while it asked; every other prompt comes from the queue.
class WizardPrompts : public ScriptedPrompts
{
public:
    int skipAnswer = Cancel;
    QList<WizardState> atQuestion;

    int message(const Message &m) override
    {
        if (m.caption == kWizardCaption && m.text.startsWith(kSkipPrefix)) {
            if (auto *w = qobject_cast<TfrmDBUpdateWizard *>(m.owner)) {
                WizardState s = snapshot(w);
                tryToClose(w, s);
                atQuestion.append(s);
            }
            answers.prepend(Answer{Kind::Message, skipAnswer, {}, {}, 0, {}});
        }
        return ScriptedPrompts::message(m);
    }
};

// Presses the wizard's OK as soon as it shows, after noting the final state
// (and after `beforeOk` had its turn with the finished wizard). A wizard that
// never finishes is ended by force so that the test fails instead of hanging.
class OkPresser : public QObject
{
public:
    WizardState final;
    bool forced = false;
    std::function<void(TfrmDBUpdateWizard *)> beforeOk;

    OkPresser()
    {
        m_clock.start();
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(20);
    }

private:
    void poll()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *wizard = qobject_cast<TfrmDBUpdateWizard *>(w);
            if (!wizard || !wizard->isVisible())
                continue;
            auto *ok = child<QPushButton>(wizard, "btOK");
            if (ok->isVisible()) {
                m_poll.stop();
                if (beforeOk)
                    beforeOk(wizard);
                final = snapshot(wizard);
                QTest::mouseClick(ok, Qt::LeftButton);
            } else if (m_clock.elapsed() > 120000) {
                forced = true;
                m_poll.stop();
                wizard->done(QDialog::Rejected);
            }
        }
    }

    QTimer m_poll;
    QElapsedTimer m_clock;
};

} // namespace

class TestWizard : public QObject
{
    Q_OBJECT

    std::shared_ptr<const FbClient> m_client;
    std::unique_ptr<QTemporaryDir> m_dir;
    WizardPrompts *m_prompts = nullptr;

    std::unique_ptr<TestDatabase> create()
    {
        return std::make_unique<TestDatabase>(m_dir->filePath(QStringLiteral("settings.fdb")), m_client);
    }

    // A database brought to `version` by the scripts themselves.
    std::unique_ptr<TestDatabase> createAt(int version)
    {
        auto db = create();
        if (version >= 0 && !runSchemaUpdate(db->session, -1, version, {}))
            qFatal("the scripts up to %d failed", version);
        return db;
    }

    // A database whose update, begun with a copy, was interrupted in version 2,
    // and whose resume is made to fail: the table its next statement makes is
    // there already. None when the interruption did not happen.
    std::unique_ptr<TestDatabase> damagedByAnInterruption()
    {
        struct Interrupted
        {};
        auto db = create();
        {
            SchemaUpdate update(db->session, -1, 3);
            UpdateCopy(db->connection, db->session, update.copyVersion()).make();
            update.setCopied(true);
            SchemaUpdateObserver cut;
            cut.committed = [](int version, int done) {
                if (version == 2 && done == 3)
                    throw Interrupted();
            };
            try {
                update.run(cut);
                return nullptr;
            } catch (const Interrupted &) {
            }
        }
        db->session.startWork();
        db->session.execute("CREATE TABLE TB_DEPARTMENTS (SABOTAGE INTEGER)");
        db->session.finishWork(true);
        return db;
    }

    QByteArray strValue(TestDatabase &db)
    {
        return db.session.queryValue("SELECT STRVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'", "STRVALUE")
            .value_or(QByteArray());
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
        QCOMPARE(programSchemaVersion(), 3);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        auto prompts = std::make_unique<WizardPrompts>();
        m_prompts = prompts.get();
        Prompts::install(std::move(prompts));
    }

    void cleanup()
    {
        Prompts::install(std::make_unique<ScriptedPrompts>());
        m_prompts = nullptr;
        m_dir.reset();
    }

    // A database just created has no tables: it is asked whether its tables
    // are to be made (not whether a version "-1" is to be updated), and every
    // script makes them. One whose version does not read although it holds
    // tables is still offered the update from -1.
    void emptyDatabaseAsksForItsTables_data()
    {
        QTest::addColumn<bool>("holdsATable");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("versionAfter");
        QTest::newRow("new, Создать runs the wizard") << false << int(Prompts::Yes) << true << 3;
        QTest::newRow("new, Отмена leaves it") << false << int(Prompts::Cancel) << false << -1;
        QTest::newRow("no version, a table: the update, Yes") << true << int(Prompts::Yes) << true << 3;
        QTest::newRow("no version, a table: the update, No") << true << int(Prompts::No) << false << -1;
    }

    void emptyDatabaseAsksForItsTables()
    {
        QFETCH(bool, holdsATable);
        QFETCH(int, answer);
        QFETCH(bool, result);
        QFETCH(int, versionAfter);
        auto db = create();
        if (holdsATable) {
            // Another program's table: the settings' tables are made beside it.
            db->session.startWork();
            db->session.execute("CREATE TABLE KEPT_BY_ANOTHER (X INTEGER)");
            db->session.finishWork(true);
        }
        m_prompts->answerMessage(answer);
        OkPresser presser;

        QCOMPARE(CheckDatabaseVersion(nullptr, db->session, &db->connection), result);

        QVERIFY(!presser.forced);
        QCOMPARE(m_prompts->unexpected, QStringList());
        const auto messages = m_prompts->messages();
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages[0].caption, kAppTitle);
        if (holdsATable) {
            QCOMPARE(messages[0].text, QStringLiteral("ВНИМАНИЕ!\r\n\r\nДля дальнейшей работы необходимо обновить "
                                                      "версию БД с -1 на 3.\r\n\r\nОбновить?"));
            QCOMPARE(messages[0].icon, Prompts::Icon::Warning);
            QCOMPARE(messages[0].buttons, Prompts::Yes | Prompts::No | Prompts::Cancel);
            QVERIFY(messages[0].buttonTexts.isEmpty());
        } else {
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages[0].text, QStringLiteral("В БД \"%1\" ещё нет таблиц настроек.\r\n\r\nСоздать их?")
                                           .arg(db->connection.databaseName()));
            QCOMPARE(messages[0].icon, Prompts::Icon::Question);
            QCOMPARE(messages[0].buttons, Prompts::Yes | Prompts::Cancel);
            QCOMPARE(messages[0].buttonTexts.value(Prompts::Yes), QStringLiteral("Создать"));
            QCOMPARE(messages[0].buttonTexts.value(Prompts::Cancel), QStringLiteral("Отмена"));
        }
        QCOMPARE(databaseSchemaVersion(db->session), versionAfter);

        // The wizard ran exactly when the answer said so.
        QCOMPARE(presser.final.seen, answer == Prompts::Yes);
        if (result) {
            QCOMPARE(presser.final.lResult, kSucceeded);
            QCOMPARE(presser.final.lVerFrom, QStringLiteral("-1"));
            QCOMPARE(presser.final.lVerTo, QStringLiteral("3"));
            QCOMPARE(presser.final.lVerCur, QStringLiteral("3"));
            QCOMPARE(presser.final.verValue, 3);
            // The last script ran to its end, version statement included.
            QCOMPARE(presser.final.sqlMax, int(splitScript(scriptForVersion(3)).size()));
            QCOMPARE(presser.final.sqlValue, presser.final.sqlMax);
            // The log holds the copy made before the update, and no error.
            QVERIFY2(presser.final.log.startsWith(QStringLiteral("Резервная копия БД перед обновлением:\n"))
                         && presser.final.log.count(QLatin1Char('\n')) == 1,
                     qPrintable(presser.final.log));
        }
    }

    void versionCheckWithoutUpdate_data()
    {
        QTest::addColumn<int>("databaseVersion");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("equal") << 3 << true << QString();
        QTest::newRow("newer") << 4 << false
                               << QStringLiteral("Программа предназначена для работы с более старой версией БД.");
    }

    void versionCheckWithoutUpdate()
    {
        QFETCH(int, databaseVersion);
        QFETCH(bool, result);
        QFETCH(QString, message);
        auto db = createAt(3);
        db->session.startWork();
        db->session.execute("UPDATE DBOPTIONS SET MINVALUE=" + QByteArray::number(databaseVersion)
                            + " WHERE OPTIONNAME='DBRELEASE'");
        db->session.finishWork(true);
        if (!message.isEmpty())
            m_prompts->answerMessage(Prompts::Ok);
        OkPresser presser;

        QCOMPARE(CheckDatabaseVersion(nullptr, db->session), result);

        QVERIFY(!presser.final.seen); // no wizard
        const auto messages = m_prompts->messages();
        if (message.isEmpty()) {
            QCOMPARE(messages.size(), 0);
        } else {
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages[0].caption, kAppTitle);
            QCOMPARE(messages[0].text, message);
            QCOMPARE(messages[0].icon, Prompts::Icon::Error);
            QCOMPARE(messages[0].buttons, int(Prompts::Ok));
        }
        QCOMPARE(m_prompts->unexpected, QStringList());
        QCOMPARE(databaseSchemaVersion(db->session), databaseVersion);
    }

    // A database at version 1 that already holds an object script 2 creates.
    void failedStatementIsShownAndOffered_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("versionAfter");
        QTest::newRow("Yes skips it") << int(Prompts::Yes) << 3;
        QTest::newRow("No stops") << int(Prompts::No) << 1;
        QTest::newRow("Cancel stops") << int(Prompts::Cancel) << 1;
    }

    void failedStatementIsShownAndOffered()
    {
        QFETCH(int, answer);
        QFETCH(int, versionAfter);
        auto db = createAt(1);
        db->session.startWork();
        db->session.execute("CREATE GENERATOR GEN_CALL_ID");
        db->session.finishWork(true);
        m_prompts->answerMessage(Prompts::Yes); // the update question
        m_prompts->skipAnswer = answer;
        OkPresser presser;

        QVERIFY(!CheckDatabaseVersion(nullptr, db->session));

        QVERIFY(!presser.forced);
        QCOMPARE(m_prompts->unexpected, QStringList());
        QCOMPARE(databaseSchemaVersion(db->session), versionAfter);
        QVERIFY(strValue(*db).split(',').contains("2"));
        const auto messages = m_prompts->messages();
        QVERIFY(messages.size() >= 2);
        QCOMPARE(m_prompts->atQuestion.size(), messages.size() - 1);
        if (answer != Prompts::Yes)
            QCOMPARE(messages.size(), 2); // nothing after the refused skip

        // The first question, about the generator made beforehand.
        const auto &question = messages[1];
        QCOMPARE(question.caption, kWizardCaption);
        QCOMPARE(question.ownerName, QStringLiteral("TfrmDBUpdateWizard"));
        QCOMPARE(question.icon, Prompts::Icon::Error);
        QCOMPARE(question.buttons, Prompts::Yes | Prompts::No | Prompts::Cancel);
        QCOMPARE(question.defaultButton, int(Prompts::No));
        QVERIFY(question.text.startsWith(kSkipPrefix));
        QVERIFY(question.text.endsWith(kSkipSuffix));
        const QString error =
            question.text.mid(kSkipPrefix.size(), question.text.size() - kSkipPrefix.size() - kSkipSuffix.size());
        QVERIFY(!error.trimmed().isEmpty());

        const WizardState &asking = m_prompts->atQuestion[0];
        const QByteArray statement = "CREATE GENERATOR GEN_CALL_ID";
        QString expectedLog = error + QStringLiteral("\r\n") + QString(error.size(), QChar(0x2014))
                              + QStringLiteral("\r\n") + QString::fromLatin1(statement);
        expectedLog.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(asking.log, expectedLog);
        QVERIFY(asking.logVisible);
        QCOMPARE(asking.height, 84 + 34 + 250);
        QCOMPARE(asking.width, 393);
        QVERIFY(!asking.okVisible);
        QVERIFY(asking.closeRefused);
        QVERIFY(asking.escapeRefused);
        // Progress shows the failed statement of version 2.
        const QList<QByteArray> script2 = splitScript(scriptForVersion(2));
        QCOMPARE(asking.lVerCur, QStringLiteral("2"));
        QCOMPARE(asking.verValue, 2);
        QCOMPARE(asking.lResult, QStringLiteral("Обновление до версии 2 ..."));
        QCOMPARE(asking.sqlMax, int(script2.size()));
        QCOMPARE(asking.sqlValue, int(script2.indexOf(statement)) + 1);

        // The end: an update with errors, skipped or not, closes with Cancel.
        QVERIFY(presser.final.seen);
        QCOMPARE(presser.final.lResult, kFailed);
        QVERIFY(presser.final.logVisible);
        QCOMPARE(presser.final.height, 84 + 34 + 250);
        QCOMPARE(presser.final.lVerCur, QString::number(answer == Prompts::Yes ? 3 : 2));
        // The last error stays readable after the end.
        QCOMPARE(presser.final.log, m_prompts->atQuestion.last().log);
    }

    // An update cut off after a committed statement is finished by the next one,
    // which says where it went on; reached that way it is a clean update.
    void interruptedUpdateIsResumedAndSaidSo()
    {
        struct Interrupted
        {};
        auto db = create();
        SchemaUpdateObserver cut;
        cut.committed = [](int version, int done) {
            if (version == 2 && done == 10)
                throw Interrupted();
        };
        bool interrupted = false;
        try {
            runSchemaUpdate(db->session, -1, 3, cut);
        } catch (const Interrupted &) {
            interrupted = true;
        }
        QVERIFY(interrupted);
        QCOMPARE(databaseSchemaVersion(db->session), 1);

        m_prompts->answerMessage(Prompts::Yes); // the update question
        OkPresser presser;
        QVERIFY(CheckDatabaseVersion(nullptr, db->session));

        QVERIFY(!presser.forced);
        QCOMPARE(m_prompts->unexpected, QStringList());
        QCOMPARE(m_prompts->messages().size(), 1); // no failure was asked about
        QCOMPARE(databaseSchemaVersion(db->session), 3);
        QCOMPARE(strValue(*db), QByteArray());
        QVERIFY(presser.final.seen);
        QCOMPARE(presser.final.lResult, kSucceeded);
        QVERIFY(presser.final.logVisible);
        QCOMPARE(presser.final.log,
                 QStringLiteral("Обновление до версии 2 было прервано и продолжено с оператора 11."));
    }

    // With the connection, the update starts with a copy of the database that
    // the engine makes beside its file, and the window names it.
    void updateStartsWithACopyAndNamesIt()
    {
        auto db = create();
        const QString copy = m_dir->filePath(QStringLiteral("settings.before-update-empty.fbk"));
        m_prompts->answerMessage(Prompts::Yes); // the update question
        OkPresser presser;

        QVERIFY(CheckDatabaseVersion(nullptr, db->session, &db->connection));

        QVERIFY(!presser.forced);
        QCOMPARE(m_prompts->unexpected, QStringList());
        QCOMPARE(m_prompts->messages().size(), 1);
        QCOMPARE(databaseSchemaVersion(db->session), 3);
        QVERIFY(QFileInfo(copy).isFile());
        QCOMPARE(presser.final.lResult, kSucceeded);
        QVERIFY(presser.final.logVisible);
        QCOMPARE(presser.final.log, QStringLiteral("Резервная копия БД перед обновлением:\n") + copy);
    }

    // A copy that cannot be made is asked about; without it the update runs
    // only when the user says so.
    void copyThatCannotBeMadeIsAskedAbout_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("versionAfter");
        QTest::addColumn<QString>("lResult");
        QTest::newRow("Yes updates without a copy") << int(Prompts::Yes) << 3 << kSucceeded;
        QTest::newRow("No leaves the database") << int(Prompts::No) << -1 << QStringLiteral("БД не обновлена.");
    }

    void copyThatCannotBeMadeIsAskedAbout()
    {
        QFETCH(int, answer);
        QFETCH(int, versionAfter);
        QFETCH(QString, lResult);
        auto db = create();
        // A folder where the copy would go: the engine cannot write it.
        const QString copy = m_dir->filePath(QStringLiteral("settings.before-update-empty.fbk"));
        QVERIFY(QDir().mkdir(copy));
        m_prompts->answerMessage(Prompts::Yes); // the update question
        m_prompts->answerMessage(answer);       // the question about the copy
        OkPresser presser;

        QCOMPARE(CheckDatabaseVersion(nullptr, db->session, &db->connection), answer == Prompts::Yes);

        QVERIFY(!presser.forced);
        QCOMPARE(m_prompts->unexpected, QStringList());
        const auto messages = m_prompts->messages();
        QCOMPARE(messages.size(), 2);
        const auto &question = messages[1];
        QCOMPARE(question.caption, kWizardCaption);
        QCOMPARE(question.ownerName, QStringLiteral("TfrmDBUpdateWizard"));
        QCOMPARE(question.icon, Prompts::Icon::Warning);
        QCOMPARE(question.buttons, Prompts::Yes | Prompts::No);
        QCOMPARE(question.defaultButton, int(Prompts::No));
        const QString prefix = QStringLiteral("Не удалось сделать резервную копию БД перед обновлением в файл\r\n")
                               + copy + QStringLiteral(":\r\n\r\n");
        const QString suffix = QStringLiteral("\r\n\r\nОбновить БД без резервной копии?");
        QVERIFY2(question.text.startsWith(prefix) && question.text.endsWith(suffix), qPrintable(question.text));
        const QString reason = question.text.mid(prefix.size(), question.text.size() - prefix.size() - suffix.size());
        QVERIFY2(reason.contains(copy), qPrintable(reason));

        QCOMPARE(databaseSchemaVersion(db->session), versionAfter);
        QCOMPARE(presser.final.lResult, lResult);
        QString reasonShown = reason;
        reasonShown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(presser.final.log,
                 answer == Prompts::Yes ? QStringLiteral("Обновление без резервной копии БД.") : reasonShown);
    }

    // An interrupted update whose resume fails says that the interruption
    // damaged the database and offers the copy made before it; the restore
    // keeps the damaged file, closes the connection, and the next connect
    // updates the restored database from the start. (The resume is made to
    // fail: the table its next statement makes is there already.)
    void damagedDatabaseIsRestoredFromTheCopy()
    {
        const QString copy = m_dir->filePath(QStringLiteral("settings.before-update-empty.fbk"));
        auto db = damagedByAnInterruption();
        QVERIFY(db);

        m_prompts->answerMessage(Prompts::Yes); // the update question
        m_prompts->answerMessage(Prompts::Yes); // the restore question
        OkPresser presser;
        WizardState damaged;
        presser.beforeOk = [&](TfrmDBUpdateWizard *wizard) {
            damaged = snapshot(wizard);
            if (damaged.restoreVisible)
                QTest::mouseClick(child<QPushButton>(wizard, "btRestore"), Qt::LeftButton);
        };

        QVERIFY(!CheckDatabaseVersion(nullptr, db->session, &db->connection));

        QVERIFY(!presser.forced);
        QCOMPARE(m_prompts->unexpected, QStringList());
        QCOMPARE(damaged.lResult, QStringLiteral("БД повреждена прерванным обновлением."));
        QVERIFY(damaged.restoreVisible);
        QVERIFY2(
            damaged.log.startsWith(QStringLiteral("Обновление до версии 2 было прервано и продолжено с оператора 4.\n"
                                                  "Резервная копия БД перед прерванным обновлением:\n")
                                   + copy + QStringLiteral("\n\n")),
            qPrintable(damaged.log));
        QVERIFY2(damaged.log.contains(QLatin1String("TB_DEPARTMENTS")), qPrintable(damaged.log));
        QVERIFY2(damaged.log.endsWith(QStringLiteral("\n\nБД повреждена прерванным обновлением. Восстановите БД из "
                                                     "резервной копии, сделанной перед обновлением:\n")
                                      + copy),
                 qPrintable(damaged.log));

        const auto messages = m_prompts->messages();
        QCOMPARE(messages.size(), 2); // no question whether to skip the failure
        const auto &question = messages[1];
        QCOMPARE(question.caption, kWizardCaption);
        QCOMPARE(question.ownerName, QStringLiteral("TfrmDBUpdateWizard"));
        QCOMPARE(question.icon, Prompts::Icon::Question);
        QCOMPARE(question.buttons, Prompts::Yes | Prompts::No);
        QCOMPARE(question.defaultButton, int(Prompts::No));
        QCOMPARE(question.text, QStringLiteral("Восстановить БД из резервной копии\r\n") + copy
                                    + QStringLiteral("?\r\n\r\nПовреждённый файл БД не удаляется: он останется рядом "
                                                     "под другим именем."));

        const QString kept = m_dir->filePath(QStringLiteral("settings.damaged.fdb"));
        QCOMPARE(presser.final.lResult, QStringLiteral("БД восстановлена из резервной копии."));
        QVERIFY(!presser.final.restoreVisible);
        QCOMPARE(presser.final.log, QStringLiteral("Повреждённый файл БД сохранён как\n") + kept
                                        + QStringLiteral("\nПодключитесь к БД снова, чтобы обновить её."));
        QVERIFY(!db->connection.isConnected());
        QVERIFY(QFileInfo(kept).isFile());

        db->connection.open();
        QCOMPARE(databaseSchemaVersion(db->session), -1);
        m_prompts->answerMessage(Prompts::Yes);
        OkPresser again;
        QVERIFY(CheckDatabaseVersion(nullptr, db->session, &db->connection));
        QVERIFY(!again.forced);
        QCOMPARE(databaseSchemaVersion(db->session), 3);
        QCOMPARE(m_prompts->unexpected, QStringList());
    }

    // A copy cut short is no way back: the restore says so and what stands
    // where, the damaged database stays under its name as it was, nothing is
    // left beside it, and the restore can be tried again.
    void cutCopyLeavesTheDamagedDatabaseAsItWas()
    {
        const QString copy = m_dir->filePath(QStringLiteral("settings.before-update-empty.fbk"));
        auto db = damagedByAnInterruption();
        QVERIFY(db);
        {
            // The copy of a database without a schema says all it has in its
            // first hundred or so bytes; the rest of its block is padding.
            QFile file(copy);
            QVERIFY(file.resize(64));
        }
        const QStringList files = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);

        m_prompts->answerMessage(Prompts::Yes); // the update question
        m_prompts->answerMessage(Prompts::Yes); // the restore question
        m_prompts->answerMessage(Prompts::Ok);  // the failure
        OkPresser presser;
        WizardState damaged, afterRestore;
        QStringList filesAfter;
        presser.beforeOk = [&](TfrmDBUpdateWizard *wizard) {
            damaged = snapshot(wizard);
            if (!damaged.restoreVisible)
                return;
            QTest::mouseClick(child<QPushButton>(wizard, "btRestore"), Qt::LeftButton);
            afterRestore = snapshot(wizard);
            filesAfter = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        };

        QVERIFY(!CheckDatabaseVersion(nullptr, db->session, &db->connection));

        QVERIFY(!presser.forced);
        QCOMPARE(m_prompts->unexpected, QStringList());
        QVERIFY(damaged.restoreVisible);
        const auto messages = m_prompts->messages();
        QCOMPARE(messages.size(), 3);
        const auto &failure = messages[2];
        QCOMPARE(failure.caption, kWizardCaption);
        QCOMPARE(failure.ownerName, QStringLiteral("TfrmDBUpdateWizard"));
        QCOMPARE(failure.icon, Prompts::Icon::Error);
        QCOMPARE(failure.buttons, int(Prompts::Ok));
        QVERIFY2(failure.text.startsWith(QStringLiteral("Не удалось восстановить БД из резервной копии\r\n") + copy
                                         + QStringLiteral(":\r\n\r\n")),
                 qPrintable(failure.text));
        QVERIFY2(failure.text.endsWith(QStringLiteral("\r\n\r\nРезервная копия неполна или повреждена.\r\n\r\n"
                                                      "БД не изменена.")),
                 qPrintable(failure.text));
        QCOMPARE(filesAfter, files);
        QCOMPARE(afterRestore.lResult, damaged.lResult);
        QVERIFY(afterRestore.restoreVisible);

        db->connection.open();
        QCOMPARE(db->session
                     .queryValue("SELECT COUNT(*) AS N FROM RDB$RELATION_FIELDS WHERE "
                                 "RDB$RELATION_NAME = 'TB_DEPARTMENTS' AND RDB$FIELD_NAME = 'SABOTAGE'",
                                 "N")
                     .value_or("0")
                     .trimmed(),
                 QByteArray("1"));
    }

    // The window before and after the work, without the version check around it.
    void windowIsShownFirstAndClosesOnlyAtTheEnd()
    {
        auto db = createAt(2);
        TfrmDBUpdateWizard wizard(nullptr, 2, 3, db->session);
        QCOMPARE(wizard.objectName(), QStringLiteral("TfrmDBUpdateWizard"));
        QCOMPARE(wizard.windowTitle(), kWizardCaption);
        QVERIFY(!(wizard.windowFlags() & Qt::WindowCloseButtonHint));
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));

        WizardState s = snapshot(&wizard);
        QCOMPARE(s.width, 393);
        QCOMPARE(s.height, 84 + 34);
        QCOMPARE(s.lVerFrom, QStringLiteral("2"));
        QCOMPARE(s.lVerTo, QStringLiteral("3"));
        QCOMPARE(s.lVerCur, QStringLiteral("2"));
        QCOMPARE(s.lResult, QStringLiteral("Обновление до версии 2 ..."));
        QCOMPARE(s.verMin, 2);
        QCOMPARE(s.verMax, 3);
        QCOMPARE(s.verValue, 2);
        QCOMPARE(s.sqlValue, 0);
        QVERIFY(!s.logVisible);
        QVERIFY(!s.okVisible);
        QVERIFY(child<QPlainTextEdit>(&wizard, "mLog")->isReadOnly());
        tryToClose(&wizard, s);
        QVERIFY(s.closeRefused);
        QVERIFY(s.escapeRefused);
        QVERIFY(!wizard.mayClose());

        // The work waits for the timer: well within its delay nothing has run.
        QTest::qWait(200);
        QCOMPARE(databaseSchemaVersion(db->session), 2);
        QVERIFY(!child<QPushButton>(&wizard, "btOK")->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(&wizard, "btOK")->isVisible(), 60000);
        QVERIFY(wizard.mayClose());
        QCOMPARE(databaseSchemaVersion(db->session), 3);
        QCOMPARE(child<QLabel>(&wizard, "lResult")->text(), kSucceeded);
        QCOMPARE(m_prompts->shown.size(), 0);

        // Escape after a successful update must not end it as cancelled.
        QTest::keyClick(&wizard, Qt::Key_Escape);
        QVERIFY(wizard.isVisible());
        QTest::mouseClick(child<QPushButton>(&wizard, "btOK"), Qt::LeftButton);
        QVERIFY(!wizard.isVisible());
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestWizard)
#include "test_wizard.moc"
