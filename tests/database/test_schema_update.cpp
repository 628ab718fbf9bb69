/*
 * Checks schema updates at two levels: whole runs against a real database file, and the text
 * functions behind them. The database tests build a fresh file with runSchemaUpdate, prepare its
 * state through the session, then run the update again with an observer that records each
 * callback. They compare the recorded versions, failures and log entries with what the DBOPTIONS
 * row ends up holding. The remaining tests pass byte strings straight to the splitting, history
 * and protocol functions and compare the results exactly.
 */
#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/SchemaUpdate.h"
#include "support/TestDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct Database : TestDatabase
{
    using TestDatabase::TestDatabase;

    QByteArray value(const QByteArray &sql, const QByteArray &column)
    {
        // A result without a value becomes the text "<null>", so a comparison with the expected
        // text fails visibly instead of reading an empty optional.
        return session.queryValue(sql, column).value_or(QByteArray("<null>"));
    }
};

// Collects what an update reports and answers its question after a failure. Each run that is
// judged separately gets its own instance, so the entries of a preparing run don't mix with those
// under test.
struct Recorder
{
    QList<int> versions;
    QList<int> counts;
    QList<QByteArray> log;
    QStringList failures;
    // The answer given after each failed statement: true goes on with the next statement, false
    // ends the update.
    bool skip = true;

    // The callbacks hold a pointer to this recorder, so it must outlive the returned observer and
    // must not be moved while an update runs.
    SchemaUpdateObserver observer()
    {
        SchemaUpdateObserver o;
        o.currentVersion = [this](int v) { versions.append(v); };
        o.statementCount = [this](int n) {
            // Reports of zero or less are left out, so the list holds only real script sizes.
            if (n > 0)
                counts.append(n);
        };
        o.continueAfterFailure = [this](const QString &error, const QByteArray &) {
            failures.append(error);
            return skip;
        };
        o.log = [this](const QByteArray &text) { log.append(text); };
        return o;
    }
};

} // namespace

// The parts of the schema update that need no database: how scripts are cut
// into statements, the version statement, the failed-versions history and the
// protocol texts.
class TestSchemaUpdate : public QObject
{
    Q_OBJECT

    std::shared_ptr<const FbClient> m_client;
    std::unique_ptr<QTemporaryDir> m_dir;

    std::unique_ptr<Database> create()
    {
        // The fixed file name is enough because every test function gets a new directory. The
        // caller's pointer is released when the test returns, before cleanup() removes that
        // directory.
        return std::make_unique<Database>(m_dir->filePath(QStringLiteral("settings.fdb")), m_client);
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
    }

    // Qt Test calls this before each test function and each data row, so no database is carried
    // over from one to the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { m_dir.reset(); }

    void emptyDatabaseIsBroughtToTheProgramsVersion()
    {
        auto db = create();
        // A database without a schema reads as -1, which is also the starting version passed on;
        // that makes script 0 the first to run.
        QCOMPARE(databaseSchemaVersion(db->session), -1);
        Recorder r;
        QVERIFY(runSchemaUpdate(db->session, -1, programSchemaVersion(), r.observer()));
        QCOMPARE(r.versions, (QList<int>{0, 1, 2, 3}));
        // Every script after the first also records its version.
        QCOMPARE(r.counts, (QList<int>{22, 15, 39, 46}));
        QVERIFY(r.failures.isEmpty());
        QCOMPARE(r.log.last(), QByteArray("\r\nDATABASE UPDATE FROM VERSION -1 TO 3: OK\r\n\r\n"));
        QVERIFY(r.log.first().startsWith("\r\nUPDATING TO VERSION 0\r\nSQL:\r\n"));
        QCOMPARE(databaseSchemaVersion(db->session), 3);
        QCOMPARE(db->value("SELECT COUNT(*) AS N FROM TB_DATATYPES", "N"), QByteArray("2"));
    }

    void skippedFailuresAreRecordedOnce()
    {
        auto db = create();
        Recorder r;
        QVERIFY(runSchemaUpdate(db->session, -1, 1, r.observer()));
        // Objects that script 2 creates, made beforehand: its statements fail.
        db->session.startWork();
        db->session.execute("CREATE GENERATOR GEN_CALL_ID");
        db->session.execute("CREATE TABLE TB_DEPARTMENTS (X INTEGER)");
        // The work has to be finished before the update starts, so that its CREATE statements meet
        // objects that already exist.
        db->session.finishWork(true);
        Recorder update;
        // The result is false although version 3 is reached: skipped failures let the update run
        // to its end but still count against it.
        QVERIFY(!runSchemaUpdate(db->session, 1, 3, update.observer()));
        // Only a lower bound: the two prepared objects collide for certain, and later statements
        // may fail on the one-column table as well.
        QVERIFY(update.failures.size() >= 2);
        QCOMPARE(databaseSchemaVersion(db->session), 3);
        // The DBRELEASE row keeps two things apart: MINVALUE holds the schema version, STRVALUE
        // the list of versions that had failures.
        QCOMPARE(db->value("SELECT STRVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'", "STRVALUE"), QByteArray("2"));
        int added = 0, again = 0;
        for (const QByteArray &entry : update.log) {
            if (entry.contains("WITH VERSION 2: UPDATED (2)"))
                ++added;
            if (entry.contains("WITH VERSION 2: VERSION ALREADY REGISTERED (2)"))
                ++again;
        }
        QCOMPARE(added, 1);
        // Each failure writes one history entry, but only the first changes the list. With three
        // failures that gives one UPDATED and two ALREADY REGISTERED.
        QCOMPARE(again, int(update.failures.size()) - 1);
        QCOMPARE(update.log.last(),
                 QByteArray("\r\nDATABASE UPDATE FROM VERSION 1 TO 3: WITH ERRORS (see above)\r\n\r\n"));
        QVERIFY(update.log.contains(update_log::failure(2, update.failures.first(), "CREATE GENERATOR GEN_CALL_ID")));
    }

    void answeringNoStopsAtOnce()
    {
        auto db = create();
        Recorder r;
        QVERIFY(runSchemaUpdate(db->session, -1, 1, r.observer()));
        // What the second statement of script 2 makes, made beforehand (the
        // first one's object would be taken for an interrupted update).
        db->session.startWork();
        db->session.execute("CREATE GENERATOR GEN_CALL_ID");
        db->session.finishWork(true);
        Recorder update;
        update.skip = false;
        QVERIFY(!runSchemaUpdate(db->session, 1, 3, update.observer()));
        QCOMPARE(update.failures.size(), 1);
        QCOMPARE(update.versions, (QList<int>{2})); // no later version started
        // The version statement is the last of its script, so stopping earlier leaves the stored
        // version at 1.
        QCOMPARE(databaseSchemaVersion(db->session), 1);
        int statements = 0;
        // Failure entries begin with "ERROR WHILE UPDATING", so this prefix counts only the
        // statements tried, including the one that failed.
        for (const QByteArray &entry : update.log)
            statements += entry.startsWith("\r\nUPDATING TO VERSION") ? 1 : 0;
        QCOMPARE(statements, 2); // nothing after the failed second statement
    }

    void historyIsWrittenAsABoundValue()
    {
        auto db = create();
        Recorder r;
        QVERIFY(runSchemaUpdate(db->session, -1, 3, r.observer()));
        db->session.startWork();
        // The quote in the stored text would end an SQL literal early if the history were pasted
        // into the statement. It also shows that entries that aren't numbers survive the sorting.
        db->session.execute("UPDATE DBOPTIONS SET STRVALUE=? WHERE OPTIONNAME='DBRELEASE'", {"1,x'y"});
        db->session.finishWork(true);
        QList<QByteArray> log;
        recordFailedVersion(db->session, 3, [&](const QByteArray &t) { log.append(t); });
        QCOMPARE(db->value("SELECT STRVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'", "STRVALUE"),
                 QByteArray("1,3,x'y"));
        QCOMPARE(log, (QList<QByteArray>{update_log::history(3, true, "1,3,x'y")}));
    }

    void splitting_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QList<QByteArray>>("statements");
        QTest::newRow("blanks and line breaks stripped")
            << QByteArray("  CREATE TABLE A (X INTEGER)\r\n^\r\n\tDROP TABLE A ^")
            << QList<QByteArray>{"CREATE TABLE A (X INTEGER)", "DROP TABLE A"};
        QTest::newRow("text after the last caret is never run") << QByteArray("A^B^ C") << QList<QByteArray>{"A", "B"};
        QTest::newRow("no caret, no statement") << QByteArray("SELECT 1") << QList<QByteArray>{};
        QTest::newRow("empty statement kept") << QByteArray("A^^B^") << QList<QByteArray>{"A", "", "B"};
        // Only the caret separates statements; semicolons belong to the procedure body.
        QTest::newRow("procedure body kept whole")
            << QByteArray("CREATE PROCEDURE P AS DECLARE VARIABLE X INTEGER; BEGIN X = :X; END^")
            << QList<QByteArray>{"CREATE PROCEDURE P AS DECLARE VARIABLE X INTEGER; BEGIN X = :X; END"};
    }

    void splitting()
    {
        QFETCH(QByteArray, script);
        QFETCH(QList<QByteArray>, statements);
        QCOMPARE(splitScript(script), statements);
    }

    void versionStatementFollowsEveryScriptButTheFirst()
    {
        QVERIFY(!scriptForVersion(0).contains("UPDATE DBOPTIONS SET MINVALUE="));
        for (int v = 1; v <= programSchemaVersion(); ++v) {
            const QList<QByteArray> statements = splitScript(scriptForVersion(v));
            QVERIFY(!statements.isEmpty());
            // A script may end with a comment; it then leads the version statement.
            QVERIFY(statements.last().endsWith("UPDATE DBOPTIONS SET MINVALUE=" + QByteArray::number(v)
                                               + " WHERE (OPTIONNAME='DBRELEASE')"));
        }
    }

    // The version is the highest script number, so 3 stands for the four scripts 0 to 3.
    void programVersionCountsTheEmbeddedScripts() { QCOMPARE(programSchemaVersion(), 3); }

    void failedVersionsHistory_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("already");
        QTest::newRow("first") << QByteArray() << 2 << QByteArray("2") << false;
        // Entries are compared as text, so "10" comes before "2".
        QTest::newRow("sorted as text") << QByteArray("2,3") << 10 << QByteArray("10,2,3") << false;
        QTest::newRow("already there") << QByteArray("1,2") << 2 << QByteArray("1,2") << true;
        QTest::newRow("stored duplicates fold") << QByteArray("3,1,3") << 2 << QByteArray("1,2,3") << false;
        // Twenty entries "1000".."1019" make 99 characters; one more cannot fit.
        QByteArray full;
        for (int i = 0; i < 20; ++i)
            full += (full.isEmpty() ? "" : ",") + QByteArray::number(1000 + i); // 99 characters
        // Adding ",2000" to 99 characters would give 104. Dropping the leading "1000," takes away
        // 5 and leaves 99.
        QByteArray expected = full.mid(5) + ",2000";
        QTest::newRow("front dropped past 100") << full << 2000 << expected << false;
        // The first 94 characters are the nineteen entries "1000" to "1018" with their 18 commas;
        // ",9" brings them to 96.
        QTest::newRow("fits without dropping") << full.left(94) << 9 << full.left(94) + ",9" << false;
        // Nineteen entries (94 characters) and ",99999" make exactly 100: all stay.
        QTest::newRow("exactly 100 kept whole") << full.left(94) << 99999 << full.left(94) + ",99999" << false;
    }

    void failedVersionsHistory()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, version);
        QFETCH(QByteArray, after);
        QFETCH(bool, already);
        // Preset to the opposite of the expected answer, so the check fails if the function leaves
        // the flag unwritten.
        bool registered = !already;
        const QByteArray got = addFailedVersion(before, version, &registered);
        QCOMPARE(got, after);
        QCOMPARE(registered, already);
        QVERIFY(got.size() <= 100);
        // Pins the limit as inclusive; the tag must match the row's name exactly or this check is
        // silently passed over.
        if (QByteArray(QTest::currentDataTag()) == "exactly 100 kept whole")
            QCOMPARE(got.size(), 100);
    }

    void protocolTexts()
    {
        QCOMPARE(update_log::statement(2, "DROP TABLE A"),
                 QByteArray("\r\nUPDATING TO VERSION 2\r\nSQL:\r\nDROP TABLE A\r\n\r\n"));
        QCOMPARE(update_log::failure(2, QStringLiteral("boom"), "X"),
                 QByteArray("\r\nERROR WHILE UPDATING TO VERSION 2!\r\nERR:\r\nboom\r\nSQL:\r\nX\r\n\r\n"));
        QCOMPARE(update_log::summary(-1, 3, true), QByteArray("\r\nDATABASE UPDATE FROM VERSION -1 TO 3: OK\r\n\r\n"));
        QCOMPARE(update_log::summary(1, 3, false),
                 QByteArray("\r\nDATABASE UPDATE FROM VERSION 1 TO 3: WITH ERRORS (see above)\r\n\r\n"));
        // The flag chooses between the two wordings, and the text in parentheses is the list as it
        // stands afterwards.
        QCOMPARE(
            update_log::history(2, false, "2"),
            QByteArray("\r\nUPDATE FAILED VERSIONS HISTORY WITH VERSION 2: VERSION ALREADY REGISTERED (2)\r\n\r\n"));
        QCOMPARE(update_log::history(2, true, "1,2"),
                 QByteArray("\r\nUPDATE FAILED VERSIONS HISTORY WITH VERSION 2: UPDATED (1,2)\r\n\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestSchemaUpdate)
#include "test_schema_update.moc"
