// An update killed anywhere is finished, by running it again or by restoring
// the copy made before it and running it again, and the result is the database
// a clean update makes.
//
// The same executable is the child that dies: with
//   --update-and-die DATABASE K [copy]
// it updates DATABASE to the program's version (after copying it, as korvanctl
// does, with "copy") and ends with _exit right after the K-th statement of that
// run is committed, as a killed process would. korvanctl itself is the child
// that the random kills hit, anywhere in its run, commits included.

#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbServices.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/SchemaUpdate.h"
#include "support/TestDatabase.h"

#include "support/EngineProcess.h"
#include "support/OwnLockFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kDied = 42;
constexpr int kNeverDied = 3;
// korvanctl's exit code for a database that an interruption damaged.
constexpr int kDamagedExit = 7;

int updateAndDie(const QString &path, int k, bool copy)
{
    QString error;
    const auto client = FbClient::load(&error);
    if (!client) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Attached db(path, client);
    int done = 0;
    SchemaUpdateObserver observer;
    observer.committed = [&](int, int) {
        if (++done == k)
            _exit(kDied);
    };
    SchemaUpdate update(db.session, databaseSchemaVersion(db.session), programSchemaVersion());
    if (copy) {
        try {
            UpdateCopy(db.connection, db.session, update.copyVersion()).make();
        } catch (const DbError &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            return 1;
        }
        update.setCopied(true);
    }
    update.run(observer);
    return kNeverDied;
}

// Updates DATABASE from version 1 with every failure skipped, and ends with
// _exit as the statement after the first skipped one starts: the skip is
// behind it, that statement not committed. Prints the skipped statement's number.
int skipAndDie(const QString &path)
{
    QString error;
    const auto client = FbClient::load(&error);
    if (!client) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Attached db(path, client);
    int skipped = 0, position = 0;
    SchemaUpdateObserver observer;
    observer.statementPosition = [&](int n) {
        if (skipped > 0 && n > skipped) {
            std::printf("%d\n", skipped);
            std::fflush(stdout);
            _exit(kDied);
        }
        position = n;
    };
    observer.continueAfterFailure = [&](const QString &, const QByteArray &) {
        skipped = position;
        return true;
    };
    SchemaUpdate(db.session, databaseSchemaVersion(db.session), programSchemaVersion()).run(observer);
    return kNeverDied;
}

struct Run
{
    int code = -1;
    QByteArray err;
};

// A process of the embedded engine killed while it holds a mutex of the
// engine's shared memory (the trace configuration, the lock table) leaves it
// held for good, and every later process that shares that memory waits for it,
// the server's too. Each program the tests may kill, and each one after it,
// gets shared memory of its own: a folder for the engine's lock files that no
// other process uses. (Only one process at a time works on a database here, so
// they need not share their locks.)
QProcessEnvironment ownSharedMemory(const QByteArray &password = QByteArray())
{
    static QTemporaryDir folders(QDir::tempPath() + QStringLiteral("/korvan-locks-XXXXXX"));
    static int next = 0;
    const QString folder = folders.filePath(QString::number(++next));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    QProcessEnvironment env = engineProcessEnvironment();
    env.insert(QStringLiteral("FIREBIRD_LOCK"), folder);
    if (!password.isEmpty())
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
    return env;
}

Run korvanctl(const QStringList &args, const QByteArray &password)
{
    QProcess p;
    p.setProcessEnvironment(ownSharedMemory(password));
    p.start(QStringLiteral(KORVANCTL_PATH), args);
    if (!p.waitForFinished(180000))
        return Run{-1, "korvanctl did not finish: " + args.join(QLatin1Char(' ')).toLocal8Bit()};
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
}

// The text after `prefix` on the first stderr line that holds it.
QString after(const QByteArray &err, const QByteArray &prefix)
{
    for (const QByteArray &line : err.split('\n')) {
        const qsizetype at = line.indexOf(prefix);
        if (at >= 0)
            return QString::fromLocal8Bit(line.mid(at + prefix.size()));
    }
    return QString();
}

// Where two dumps part, for a message that says more than "not equal".
QString firstDifference(const QStringList &got, const QStringList &expected)
{
    for (int i = 0; i < qMax(got.size(), expected.size()); ++i) {
        if (got.value(i) != expected.value(i))
            return QStringLiteral("line %1: got \"%2\", expected \"%3\"").arg(i).arg(got.value(i), expected.value(i));
    }
    return QString();
}

// A folder on a disk that syncs what the engine writes. Commits then take long
// enough for random kills to land inside them, where the engine is not
// all-or-nothing; on a memory file system they almost never do.
QString syncingTempPath()
{
    return QDir::tempPath();
}

// Fixtures that need no syncing run faster on a memory file system.
QString fastTempPath()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

// Every row of a query, its values joined by "|", in the order asked for.
QStringList rows(DbQuery &query, const QByteArray &sql)
{
    QStringList out;
    query.close();
    query.setSql(sql);
    query.clearParams();
    query.exec();
    while (query.next()) {
        QStringList values;
        for (int c = 0; c < query.columnCount(); ++c) {
            const DbValue v = query.value(c);
            values.append(v.isNull() ? QStringLiteral("<null>") : QString::fromLatin1(v.toBytes()).trimmed());
        }
        out.append(values.join(QLatin1Char('|')));
    }
    query.close();
    return out;
}

// The schema's objects and every row of the database's own tables.
QStringList dump(Attached &db)
{
    DbQuery &q = db.query;
    db.transaction.start();
    QStringList out;
    const auto section = [&](const char *title, const QByteArray &sql) {
        out.append(QStringLiteral("== %1").arg(QLatin1String(title)));
        out += rows(q, sql);
    };
    section("tables", "SELECT RDB$RELATION_NAME, RDB$VIEW_SOURCE FROM RDB$RELATIONS "
                      "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    // The engine's restore writes 0 where creating an object left no value (the
    // sub-type of a DATE, an index's inactive flag and type): the same meaning,
    // so a restored database is no other.
    section("fields", "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, RF.RDB$FIELD_POSITION, RF.RDB$NULL_FLAG, "
                      "RF.RDB$DEFAULT_SOURCE, F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SUB_TYPE, 0), F.RDB$FIELD_LENGTH, "
                      "F.RDB$FIELD_SCALE, F.RDB$CHARACTER_SET_ID, "
                      "CASE WHEN RF.RDB$FIELD_SOURCE STARTING WITH 'RDB$' THEN '' ELSE RF.RDB$FIELD_SOURCE END "
                      "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                      "WHERE COALESCE(RF.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2");
    section("domains", "SELECT RDB$FIELD_NAME, RDB$FIELD_TYPE, RDB$FIELD_LENGTH, RDB$NULL_FLAG, RDB$DEFAULT_SOURCE, "
                       "RDB$VALIDATION_SOURCE FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                       "AND RDB$FIELD_NAME NOT STARTING WITH 'RDB$' ORDER BY 1");
    section("procedures", "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES "
                          "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    section("parameters",
            "SELECT P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_NAME, P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER, "
            "F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH FROM RDB$PROCEDURE_PARAMETERS P "
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
            "WHERE COALESCE(P.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 3, 4");
    section("triggers", "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, "
                        "RDB$TRIGGER_INACTIVE, RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
                        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    section("indexes",
            "SELECT I.RDB$INDEX_NAME, I.RDB$RELATION_NAME, I.RDB$UNIQUE_FLAG, COALESCE(I.RDB$INDEX_INACTIVE, 0), "
            "COALESCE(I.RDB$INDEX_TYPE, 0), I.RDB$FOREIGN_KEY, S.RDB$FIELD_NAME, S.RDB$FIELD_POSITION "
            "FROM RDB$INDICES I LEFT JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
            "WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 8");
    // A NOT NULL constraint is named INTEG_n by the engine from a counter that
    // a cut-off commit or a table made again moves on: it is told by its column.
    section("constraints",
            "SELECT CASE WHEN C.RDB$CONSTRAINT_NAME STARTING WITH 'INTEG_' THEN '' ELSE C.RDB$CONSTRAINT_NAME END, "
            "C.RDB$CONSTRAINT_TYPE, C.RDB$RELATION_NAME, C.RDB$INDEX_NAME, CC.RDB$TRIGGER_NAME "
            "FROM RDB$RELATION_CONSTRAINTS C LEFT JOIN RDB$CHECK_CONSTRAINTS CC "
            "ON CC.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME AND C.RDB$CONSTRAINT_TYPE = 'NOT NULL' "
            "WHERE C.RDB$RELATION_NAME NOT STARTING WITH 'RDB$' "
            "AND C.RDB$RELATION_NAME NOT STARTING WITH 'MON$' AND C.RDB$RELATION_NAME NOT STARTING WITH 'SEC$' "
            "ORDER BY 3, 2, 5, 1");
    section("grants",
            "SELECT RDB$USER, RDB$PRIVILEGE, RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$USER_TYPE, RDB$OBJECT_TYPE "
            "FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME NOT STARTING WITH 'RDB$' "
            "AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$' "
            "ORDER BY 1, 2, 3, 4");
    const QStringList generators =
        rows(q, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    out.append(QStringLiteral("== generators"));
    for (const QString &g : generators)
        out.append(g + QLatin1Char('=') + rows(q, "SELECT GEN_ID(" + g.toLatin1() + ", 0) FROM RDB$DATABASE").value(0));
    const QStringList tables =
        rows(q, "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                "AND RDB$VIEW_SOURCE IS NULL ORDER BY 1");
    for (const QString &t : tables) {
        out.append(QStringLiteral("== rows of %1").arg(t));
        QStringList content = rows(q, "SELECT * FROM " + t.toLatin1());
        content.sort();
        out += content;
    }
    db.transaction.commit();
    return out;
}

struct Recorder
{
    QList<QByteArray> log;
    QStringList failures;
    QString damage;

    SchemaUpdateObserver observer()
    {
        SchemaUpdateObserver o;
        o.continueAfterFailure = [this](const QString &error, const QByteArray &statement) {
            failures.append(error + QStringLiteral(" in ") + QString::fromLatin1(statement.left(80)));
            return false;
        };
        o.log = [this](const QByteArray &text) { log.append(text); };
        return o;
    }

    // Updates the database to the program's version, keeping what the update
    // says of damage it finds.
    bool resumeNotingDamage(SqlSession &session)
    {
        SchemaUpdateObserver o = observer();
        o.damaged = [this](const QString &error, const QByteArray &) { damage = error; };
        return runSchemaUpdate(session, databaseSchemaVersion(session), programSchemaVersion(), o);
    }

    QList<QByteArray> remade() const
    {
        QList<QByteArray> out;
        for (const QByteArray &entry : log) {
            if (entry.contains("WAS LEFT HALF MADE"))
                out.append(entry);
        }
        return out;
    }

    QList<QByteArray> resumed() const
    {
        QList<QByteArray> out;
        for (const QByteArray &entry : log) {
            if (entry.contains("RESUMING"))
                out.append(entry);
        }
        return out;
    }
};

} // namespace

class TestUpdateInterrupted : public QObject
{
    Q_OBJECT

    std::shared_ptr<const FbClient> m_client;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_emptyTemplate, m_v1Template;
    QStringList m_cleanFromEmpty, m_cleanFromV1;
    QList<int> m_sizes;

    QString copyOf(const QString &templatePath, const QString &name)
    {
        const QString path = m_dir->filePath(name);
        QFile::remove(path);
        if (!QFile::copy(templatePath, path))
            qFatal("cannot copy %s", qPrintable(templatePath));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    QStringList cleanUpdate(const QString &templatePath)
    {
        const QString path = copyOf(templatePath, QStringLiteral("clean.fdb"));
        Attached db(path, m_client);
        Recorder r;
        if (!runSchemaUpdate(db.session, databaseSchemaVersion(db.session), programSchemaVersion(), r.observer()))
            qFatal("the clean update failed: %s", qPrintable(r.failures.join(QLatin1Char('\n'))));
        return dump(db);
    }

    // Where the K-th statement of a run from `from` falls: its version and its
    // number within that version's script (from 1).
    QPair<int, int> locate(int from, int k) const
    {
        for (int v = from + 1; v < m_sizes.size(); ++v) {
            if (k <= m_sizes[v])
                return {v, k};
            k -= m_sizes[v];
        }
        return {-1, 0};
    }

    void killAndFinish(const QString &templatePath, int from, int k, const QStringList &clean)
    {
        const QString path = copyOf(templatePath, QStringLiteral("interrupted_%1_%2.fdb").arg(from + 1).arg(k));
        QProcess child;
        child.setProcessEnvironment(ownSharedMemory());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--update-and-die"), path, QString::number(k)});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), kDied);

        const auto [version, statement] = locate(from, k);
        const bool atBoundary = statement == m_sizes.value(version);
        {
            Attached db(path, m_client);
            const int now = databaseSchemaVersion(db.session);
            QCOMPARE(now, atBoundary ? version : (version == 0 ? (statement < 8 ? -1 : 0) : version - 1));
            Recorder r;
            QVERIFY(runSchemaUpdate(db.session, now, programSchemaVersion(), r.observer()));
            QCOMPARE(r.failures, QStringList());
            // Killed between statements, nothing is half made: every object
            // counted as done is found whole and left as it is.
            QCOMPARE(r.remade(), QList<QByteArray>());
            QCOMPARE(databaseSchemaVersion(db.session), programSchemaVersion());
            // Reached by resuming, it is a clean update: no failed versions.
            QCOMPARE(db.session.queryValue("SELECT STRVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'", "STRVALUE"),
                     std::optional<QByteArray>());
            if (atBoundary) {
                QCOMPARE(r.resumed(), QList<QByteArray>());
            } else {
                QCOMPARE(r.resumed(), (QList<QByteArray>{update_log::resumed(version, statement + 1)}));
                QCOMPARE(update_log::resumed(version, statement + 1),
                         "\r\nRESUMING THE INTERRUPTED UPDATE TO VERSION " + QByteArray::number(version)
                             + " AT STATEMENT " + QByteArray::number(statement + 1) + "\r\n\r\n");
            }
        }
        Attached db(path, m_client);
        const QStringList resumed = dump(db);
        QCOMPARE(resumed, clean);
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
        QCOMPARE(programSchemaVersion(), 3);
        for (int v = 0; v <= programSchemaVersion(); ++v)
            m_sizes.append(int(splitScript(scriptForVersion(v)).size()));
        // The spread of kill points below is chosen for these scripts.
        QCOMPARE(m_sizes, (QList<int>{22, 15, 39, 46}));

        m_dir = std::make_unique<QTemporaryDir>(fastTempPath() + QStringLiteral("/korvan-interrupted-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_emptyTemplate = m_dir->filePath(QStringLiteral("empty.fdb"));
        {
            TestDatabase empty(m_emptyTemplate, m_client);
        }

        // A version 1 database holding three offices, stored the way version 1 stores them.
        m_v1Template = m_dir->filePath(QStringLiteral("v1.fdb"));
        {
            TestDatabase v1(m_v1Template, m_client);
            QVERIFY(runSchemaUpdate(v1.session, -1, 1, {}));
            v1.transaction.start();
            const QList<QPair<QByteArray, QByteArray>> offices = {
                {"A", "[Common]\r\nName=\xCF\xE5\xF0\xE2\xFB\xE9\r\n"},
                {"B", "[Abonents]\r\n100=1\r\n"},
                {"\xCE\xF4\xE8\xF1 3", QByteArray(70000, 'x')},
            };
            for (const auto &[key, text] : offices) {
                v1.query.close();
                v1.query.setSql("SELECT * FROM SP_SETDATABYID(?, ?)");
                v1.query.setParams({DbValue::text(key), DbValue::blob(text)});
                v1.query.exec();
                while (v1.query.next()) {
                }
                v1.query.close();
            }
            v1.transaction.commit();
            v1.connection.close();
        }

        m_cleanFromEmpty = cleanUpdate(m_emptyTemplate);
        m_cleanFromV1 = cleanUpdate(m_v1Template);
        // The comparison means something only if the dump sees the objects and rows.
        QVERIFY(m_cleanFromV1.contains(QStringLiteral("== rows of TB_OFFICE_DATA")));
        QVERIFY(m_cleanFromV1.size() > m_cleanFromEmpty.size());
        QVERIFY(m_cleanFromEmpty.filter(QStringLiteral("SP_SETDATABYID")).size() > 0);
    }

    void cleanupTestCase() { m_dir.reset(); }

    // Every version boundary and a spread inside each script, the whole stretch
    // of the first script that comes before the options table included.
    void killedUpdateOfAnEmptyDatabaseIsFinished_data()
    {
        QTest::addColumn<int>("k");
        for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 21, 22, 23, 30, 37, 38, 45, 60, 76, 77, 90, 110, 121, 122})
            QTest::addRow("after statement %d", k) << k;
    }

    void killedUpdateOfAnEmptyDatabaseIsFinished()
    {
        QFETCH(int, k);
        killAndFinish(m_emptyTemplate, -1, k, m_cleanFromEmpty);
    }

    // The offices a version 1 database holds come through an interrupted update.
    void killedUpdateOfAVersion1DatabaseKeepsItsOffices_data()
    {
        QTest::addColumn<int>("k");
        for (int k : {1, 2, 20, 38, 39, 40, 60, 84, 85})
            QTest::addRow("after statement %d", k) << k;
    }

    void killedUpdateOfAVersion1DatabaseKeepsItsOffices()
    {
        QFETCH(int, k);
        killAndFinish(m_v1Template, 1, k, m_cleanFromV1);
    }

    // States that kills inside a commit left in databases of the embedded
    // engine: a table whose creation was cut off leaves its pages and format
    // behind, and the table made again gets its relation number and is not
    // whole (the engine knows none of its columns, or cannot index it); and the
    // options table an earlier resume made that way. The update makes such a
    // table again and ends as a clean one.
    void stateLeftByAKillInsideACommitIsFinished_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("remade");
        QTest::newRow("creation of the options table cut off")
            << QStringLiteral("create-dboptions-cut-in-commit.fdb.qz") << QByteArray("DBOPTIONS");
        QTest::newRow("options table made again on its remains")
            << QStringLiteral("dboptions-without-format.fdb.qz") << QByteArray("DBOPTIONS");
        QTest::newRow("creation of the office table cut off")
            << QStringLiteral("create-office-data-cut-in-commit.fdb.qz") << QByteArray("TB_OFFICE_DATA");
    }

    void stateLeftByAKillInsideACommitIsFinished()
    {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, remade);
        QFile packed(QStringLiteral(KORVAN_FIXTURES "/fixtures/") + fixture);
        QVERIFY2(packed.open(QIODevice::ReadOnly), qPrintable(packed.fileName()));
        const QString path = m_dir->filePath(QStringLiteral("cut.fdb"));
        QFile::remove(path);
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            const QByteArray bytes = qUncompress(packed.readAll());
            QVERIFY(!bytes.isEmpty());
            QCOMPARE(out.write(bytes), bytes.size());
        }
        {
            Attached db(path, m_client);
            Recorder r;
            SchemaUpdateObserver observer = r.observer();
            bool damaged = false;
            observer.damaged = [&](const QString &, const QByteArray &) { damaged = true; };
            QVERIFY2(runSchemaUpdate(db.session, databaseSchemaVersion(db.session), programSchemaVersion(), observer),
                     qPrintable(r.failures.join(QLatin1Char('\n'))));
            QVERIFY(!damaged);
            bool said = false;
            for (const QByteArray &entry : r.log)
                said = said || (entry.contains(": " + remade + " WAS LEFT HALF MADE BY AN INTERRUPTION"));
            QVERIFY2(said, "the log does not say which table was made again");
        }
        Attached db(path, m_client);
        const QStringList finished = dump(db);
        QVERIFY2(finished == m_cleanFromEmpty, qPrintable(firstDifference(finished, m_cleanFromEmpty)));
    }

    // The objects of statements that the record does not count are there
    // already, as those statements make them: their commit went through and
    // the record of it did not (a resume that remade the options table lost
    // the record; the engine's commit of a killed process is not all-or-nothing).
    // The update takes them as made and goes on; an object that differs from
    // what its statement makes is still the interruption's damage.
    void objectsMadeWithoutTheirRecordAreTakenAsMade_data()
    {
        QTest::addColumn<bool>("fromV1");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("made");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("whole");
        // From an empty database, k = 8 ends with the options table: the
        // statements after it are the first whose progress is recorded. From
        // version 1, k counts from the first statement of the second script.
        QTest::newRow("office table of the first script") << false << 8 << 1 << QByteArray() << true;
        QTest::newRow("office table, its keys, its trigger and a procedure body")
            << false << 8 << 6 << QByteArray() << true;
        QTest::newRow("table of a later script") << true << 2 << 1 << QByteArray() << true;
        QTest::newRow("constraint") << true << 3 << 1 << QByteArray() << true;
        QTest::newRow("index and procedures") << true << 21 << 3 << QByteArray() << true;
        QTest::newRow("column") << true << 39 + 4 << 1 << QByteArray() << true;
        QTest::newRow("table that holds a row")
            << true << 2 << 1 << QByteArray("INSERT INTO TB_OFFICE_DATA (OFID, PKEY) VALUES (99, 'X')") << false;
        QTest::newRow("table without a column of its statement")
            << true << 2 << 1 << QByteArray("ALTER TABLE TB_OFFICE_DATA DROP DATAMODIFIED") << false;
        QTest::newRow("table with a column its statement lacks")
            << true << 2 << 1 << QByteArray("ALTER TABLE TB_OFFICE_DATA ADD SABOTAGE INTEGER") << false;
    }

    void objectsMadeWithoutTheirRecordAreTakenAsMade()
    {
        QFETCH(bool, fromV1);
        QFETCH(int, k);
        QFETCH(int, made);
        QFETCH(QByteArray, after);
        QFETCH(bool, whole);
        const int from = fromV1 ? 1 : -1;
        const QString path = copyOf(fromV1 ? m_v1Template : m_emptyTemplate, QStringLiteral("unrecorded.fdb"));
        QProcess child;
        child.setProcessEnvironment(ownSharedMemory());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--update-and-die"), path, QString::number(k)});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), kDied);

        const auto [version, statement] = locate(from, k);
        QVERIFY(statement + made < m_sizes[version]);
        const QList<QByteArray> statements = splitScript(scriptForVersion(version));
        QList<QByteArray> objects;
        {
            Attached db(path, m_client);
            // Each committed on its own, as the update does, without its record.
            for (int i = statement; i < statement + made; ++i) {
                db.session.startWork();
                db.session.execute(statements[i]);
                db.session.finishWork(true);
                // The object it makes: CREATE kind NAME, ALTER TABLE T ADD [CONSTRAINT] NAME.
                const QList<QByteArray> words = statements[i].simplified().split(' ');
                if (words.value(0) == "CREATE")
                    objects.append(words.value(2));
                else if (words.value(0) == "ALTER" && words.value(1) == "TABLE" && words.value(3) == "ADD")
                    objects.append(words.value(words.value(4) == "CONSTRAINT" ? 5 : 4));
            }
            if (!after.isEmpty()) {
                db.session.startWork();
                db.session.execute(after);
                db.session.finishWork(true);
            }
        }
        Attached db(path, m_client);
        Recorder r;
        const bool ok = r.resumeNotingDamage(db.session);
        const QString &damage = r.damage;
        QCOMPARE(r.resumed(), (QList<QByteArray>{update_log::resumed(version, statement + 1)}));
        QCOMPARE(r.failures, QStringList());
        if (!whole) {
            QVERIFY(!ok);
            QVERIFY2(damage.contains(QStringLiteral("TB_OFFICE_DATA")), qPrintable(damage));
            return;
        }
        QVERIFY2(ok && damage.isEmpty(), qPrintable(damage));
        QCOMPARE(r.remade(), QList<QByteArray>());
        // The log says which objects were found made.
        QByteArray log;
        for (const QByteArray &entry : r.log)
            log += entry;
        for (const QByteArray &object : objects)
            QVERIFY2(log.contains(": " + object + " WAS MADE BEFORE THE INTERRUPTION"), object.constData());
        const QStringList finished = dump(db);
        QVERIFY2(finished == (fromV1 ? m_cleanFromV1 : m_cleanFromEmpty),
                 qPrintable(firstDifference(finished, fromV1 ? m_cleanFromV1 : m_cleanFromEmpty)));
    }

    // A table that the record counts as made but that is not whole: empty, it
    // is dropped and made again, and the counted statements that built on it
    // (its keys, foreign keys, index) run again, so the update ends as a clean
    // one; holding rows, it is left as it is with its rows and the update stops
    // for the copy made before it.
    void countedTableNotWholeIsMadeAgainOrKept_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArray>("sabotage");
        QTest::addColumn<int>("rows"); // -1: empty, made again
        // From version 1: k counts from the first statement of the second script.
        QTest::newRow("empty table and its key")
            << 9 << QByteArray("TB_DEPARTMENTS") << QByteArray("ALTER TABLE TB_DEPARTMENTS DROP DEPARTMENT_NAME") << -1;
        QTest::newRow("empty table, its key, foreign key and index")
            << 22 << QByteArray("TB_USER_TERMINAL_HISTORY")
            << QByteArray("ALTER TABLE TB_USER_TERMINAL_HISTORY DROP LOCAL_NUMBER") << -1;
        // The copied offices of version 1 are in it.
        QTest::newRow("table holding rows")
            << 7 << QByteArray("TB_OFFICE_DATA") << QByteArray("ALTER TABLE TB_OFFICE_DATA DROP DATAMODIFIED") << 3;
    }

    void countedTableNotWholeIsMadeAgainOrKept()
    {
        QFETCH(int, k);
        QFETCH(QByteArray, table);
        QFETCH(QByteArray, sabotage);
        QFETCH(int, rows);
        const QString path = copyOf(m_v1Template, QStringLiteral("counted.fdb"));
        QList<QByteArray> remade;
        QProcess child;
        child.setProcessEnvironment(ownSharedMemory());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--update-and-die"), path, QString::number(k)});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), kDied);
        {
            Attached db(path, m_client);
            db.session.startWork();
            db.session.execute(sabotage);
            db.session.finishWork(true);
        }
        {
            Attached db(path, m_client);
            Recorder r;
            const bool ok = r.resumeNotingDamage(db.session);
            const QString &damage = r.damage;
            QCOMPARE(r.resumed(), (QList<QByteArray>{update_log::resumed(2, k + 1)}));
            QCOMPARE(r.failures, QStringList());
            if (rows >= 0) {
                QVERIFY(!ok);
                QVERIFY2(damage.contains(QString::fromLatin1(table + " is not whole and holds rows")),
                         qPrintable(damage));
                QCOMPARE(databaseSchemaVersion(db.session), 1);
                QCOMPARE(db.session.queryValue("SELECT COUNT(*) AS N FROM " + table, "N"),
                         std::optional<QByteArray>(QByteArray::number(rows)));
                return;
            }
            QVERIFY2(ok && damage.isEmpty(), qPrintable(damage));
            remade = r.remade();
        }
        {
            Attached db(path, m_client);
            const QStringList finished = dump(db);
            QVERIFY2(finished == m_cleanFromV1, qPrintable(firstDifference(finished, m_cleanFromV1)));
        }
        // The table alone was half made: what was built on it is made with it,
        // not found missing afterwards.
        QCOMPARE(remade.size(), 1);
        QVERIFY2(remade.first().contains(": " + table + " WAS LEFT HALF MADE BY AN INTERRUPTION"),
                 remade.first().constData());
    }

    // A resume that fails says that the interruption damaged the database and
    // names the copy made before the update; its restore keeps the damaged file
    // and lets the update run again. (The failure is forced: the object that
    // the next statement makes is there already.)
    void failedResumeIsFinishedByRestoringTheCopy()
    {
        const QString path = copyOf(m_emptyTemplate, QStringLiteral("sabotaged.fdb"));
        const QString copy = m_dir->filePath(QStringLiteral("sabotaged.before-update-empty.fbk"));
        QProcess child;
        child.setProcessEnvironment(ownSharedMemory());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Version 2 up to its office table (statement 3 of it).
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--update-and-die"), path, QString::number(22 + 15 + 3), QStringLiteral("copy")});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), kDied);
        QVERIFY(QFileInfo(copy).isFile());
        {
            Attached db(path, m_client);
            db.session.startWork();
            db.session.execute("CREATE TABLE TB_DEPARTMENTS (SABOTAGE INTEGER)");
            db.session.finishWork(true);
        }

        Run r = korvanctl({"db", "upgrade", path, "--yes"}, "x");
        QCOMPARE(r.code, kDamagedExit);
        QVERIFY2(r.err.contains("korvanctl: resuming the interrupted update to schema version 2 at statement 4\n"),
                 r.err.constData());
        QVERIFY2(
            r.err.contains("korvanctl: the copy made before the interrupted update is " + copy.toLocal8Bit() + "\n"),
            r.err.constData());
        QVERIFY2(r.err.contains("korvanctl: the database was damaged by the interruption of the update: "),
                 r.err.constData());
        QVERIFY2(r.err.contains("TB_DEPARTMENTS"), r.err.constData());
        const QByteArray restore = "korvanctl db restore " + path.toLocal8Bit() + ' ' + copy.toLocal8Bit();
        QVERIFY2(r.err.trimmed().endsWith(restore), r.err.constData());

        r = korvanctl({"db", "restore", path, copy}, "x");
        QVERIFY2(r.code == 0, r.err.constData());
        const QString kept = m_dir->filePath(QStringLiteral("sabotaged.damaged.fdb"));
        QVERIFY2(r.err.contains("korvanctl: the damaged database file is kept as " + kept.toLocal8Bit() + "\n"),
                 r.err.constData());
        {
            // The damaged file, as it was.
            Attached damaged(kept, m_client);
            QCOMPARE(damaged.session.queryValue("SELECT COUNT(*) AS N FROM RDB$RELATION_FIELDS "
                                                "WHERE RDB$FIELD_NAME = 'SABOTAGE'",
                                                "N"),
                     std::optional<QByteArray>("1"));
            Attached restored(path, m_client);
            QCOMPARE(databaseSchemaVersion(restored.session), -1);
        }

        r = korvanctl({"db", "upgrade", path, "--yes"}, "x");
        QVERIFY2(r.code == 0, r.err.constData());
        Attached db(path, m_client);
        const QStringList finished = dump(db);
        QVERIFY2(finished == m_cleanFromEmpty, qPrintable(firstDifference(finished, m_cleanFromEmpty)));
    }

    // korvanctl killed after random delays across its whole run (the copy, the
    // statements, their commits), on the embedded engine and through the
    // server: every interrupted update ends at the program's version with the
    // clean schema and rows, by running it again or by restoring the copy it
    // made and running it again. KORVAN_KILLS sets the number of kills of each.
    void randomKillsEndAtTheProgramsVersion_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("embedded engine") << false;
        QTest::newRow("server on 127.0.0.1") << true;
    }

    void randomKillsEndAtTheProgramsVersion()
    {
        QFETCH(bool, server);
        const QByteArray password = server ? qgetenv("KORVAN_TEST_FB_PASSWORD") : QByteArray("x");
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        bool given = false;
        const int kills = qEnvironmentVariableIntValue("KORVAN_KILLS", &given);
        const int count = given ? kills : (server ? 3 : 6);

        QTemporaryDir dir(syncingTempPath() + QStringLiteral("/korvan-kills-XXXXXX"));
        QVERIFY(dir.isValid());
        // The server may run as a user of its own: it writes the copies here.
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
        const auto place = [&](const QString &from, const QString &name) {
            const QString path = dir.filePath(name);
            QFile::remove(path);
            if (!QFile::copy(from, path))
                qFatal("cannot copy %s", qPrintable(from));
            QFile::setPermissions(path, QFileDevice::Permissions(0x6666));
            return path;
        };
        const auto nameOf = [&](const QString &path) { return server ? QStringLiteral("127.0.0.1:") + path : path; };
        const auto dumpOf = [&](const QString &name) {
            Attached db(name, m_client, password);
            return dump(db);
        };

        struct Template
        {
            QString path;
            const QStringList *clean;
            qint64 duration = 0;
        };
        QList<Template> templates{{m_emptyTemplate, &m_cleanFromEmpty}, {m_v1Template, &m_cleanFromV1}};
        // How long a whole update takes here, at its quickest: the kills spread
        // over it. An update that ends before its kill says it took less.
        for (Template &t : templates) {
            const QString name = nameOf(place(t.path, QStringLiteral("timing.fdb")));
            QElapsedTimer clock;
            clock.start();
            const Run r = korvanctl({"db", "upgrade", name, "--yes"}, password);
            t.duration = clock.elapsed();
            QVERIFY2(r.code == 0, r.err.constData());
            const QStringList updated = dumpOf(name);
            QVERIFY2(updated == *t.clean, qPrintable(firstDifference(updated, *t.clean)));
        }

        QRandomGenerator random(25);
        int plain = 0, resumed = 0, restored = 0, ended = 0;
        // Every run is finished and looked at, so that a run of many kills
        // counts all that went wrong rather than stopping at the first.
        QStringList stuck;
        QElapsedTimer clock;
        clock.start();
        for (int k = 0; k < count; ++k) {
            Template &t = templates[k % 2];
            const int delay = int(random.bounded(t.duration));
            const QString path = place(t.path, QStringLiteral("killed.fdb"));
            const QString name = nameOf(path);
            const QString where = QStringLiteral("kill %1, after %2 ms of %3: ").arg(k).arg(delay).arg(t.duration);
            const auto fail = [&](const QString &what) { stuck.append(where + what); };

            QProcess child;
            child.setProcessEnvironment(ownSharedMemory(password));
            QElapsedTimer run;
            run.start();
            child.start(QStringLiteral(KORVANCTL_PATH), {"db", "upgrade", name, "--yes"});
            QVERIFY(child.waitForStarted(60000));
            if (!child.waitForFinished(delay)) {
                child.kill();
                QVERIFY(child.waitForFinished(60000));
            }
            const bool killed = child.exitStatus() == QProcess::CrashExit;
            if (!killed) {
                if (child.exitCode() != 0) {
                    fail(QString::fromLocal8Bit(child.readAllStandardError()));
                    continue;
                }
                t.duration = qMax<qint64>(1, qMin(t.duration, run.elapsed()));
                ++ended;
            }

            Run r = korvanctl({"db", "upgrade", name, "--yes"}, password);
            if (r.code == kDamagedExit) {
                // Each is told, to be judged: damage that the copy mends, or a
                // resume that failed on a database that was whole.
                qInfo("%s", qPrintable(where
                                       + after(r.err, "korvanctl: the database was damaged by the interruption "
                                                      "of the update: ")));
                const QString copy = after(r.err, "korvanctl db restore " + name.toLocal8Bit() + ' ');
                if (copy.isEmpty()) {
                    fail(QString::fromLocal8Bit(r.err));
                    continue;
                }
                r = korvanctl({"db", "restore", name, copy}, password);
                const QString kept = after(r.err, "korvanctl: the damaged database file is kept as ");
                if (r.code != 0 || !QFileInfo(kept).isFile()) {
                    fail(QString::fromLocal8Bit(r.err));
                    continue;
                }
                QFile::remove(kept);
                r = korvanctl({"db", "upgrade", name, "--yes"}, password);
                if (r.code != 0) {
                    fail(QString::fromLocal8Bit(r.err));
                    continue;
                }
                ++restored;
            } else if (r.code != 0) {
                fail(QString::fromLocal8Bit(r.err));
                continue;
            } else if (killed) {
                ++plain;
                resumed += r.err.contains("korvanctl: resuming the interrupted update") ? 1 : 0;
            }
            try {
                const QStringList finished = dumpOf(name);
                if (finished != *t.clean)
                    fail(firstDifference(finished, *t.clean));
            } catch (const DbError &e) {
                fail(e.message());
            }
        }
        qInfo("%s: %d kills in %.1f s: %d finished by a plain re-run (%d of them resumed an interrupted update), %d "
              "by restoring the copy, %d after the update had ended; %d not finished",
              server ? "server" : "embedded engine", count, clock.elapsed() / 1000.0, plain, resumed, restored, ended,
              int(stuck.size()));
        QVERIFY2(stuck.isEmpty(), qPrintable(stuck.join(QLatin1Char('\n'))));
    }

    // A statement the user skipped, then a kill before the next one commits:
    // the next run goes on after the skipped statement and does not run it
    // again (on a resume a failure would be taken for damage).
    void skippedStatementStaysSkippedAfterAKill()
    {
        const QString path = copyOf(m_v1Template, QStringLiteral("skipped.fdb"));
        {
            Attached db(path, m_client);
            db.session.startWork();
            db.session.execute("CREATE GENERATOR GEN_CALL_ID");
            db.session.finishWork(true);
        }
        QProcess child;
        child.setProcessEnvironment(ownSharedMemory());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--skip-and-die"), path});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), kDied);
        const int skipped = child.readAllStandardOutput().trimmed().toInt();
        QVERIFY(skipped > 0);

        Attached db(path, m_client);
        QCOMPARE(databaseSchemaVersion(db.session), 1);
        Recorder r;
        QVERIFY(runSchemaUpdate(db.session, 1, programSchemaVersion(), r.observer()));
        QCOMPARE(r.failures, QStringList());
        QCOMPARE(r.resumed(), (QList<QByteArray>{update_log::resumed(2, skipped + 1)}));
        QCOMPARE(databaseSchemaVersion(db.session), programSchemaVersion());
        // The skip was a failure of version 2, and stays recorded as one.
        QCOMPARE(db.session.queryValue("SELECT STRVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'", "STRVALUE"),
                 std::optional<QByteArray>("2"));
    }

    // The objects of the first statements of a version's script without the
    // record that counts them (a kill cut them apart, and a copy made then
    // keeps it so): the update goes on after them instead of failing on its
    // first statement at every run, through korvanctl too.
    void objectsWithoutTheirRecordAreTakenForAnInterruption_data()
    {
        QTest::addColumn<QByteArray>("made");
        QTest::addColumn<int>("resumedAt");
        QTest::newRow("first statement") << QByteArray("CREATE GENERATOR GEN_NEW_OFID") << 2;
        QTest::newRow("first two") << QByteArray("CREATE GENERATOR GEN_NEW_OFID;CREATE GENERATOR GEN_CALL_ID") << 3;
    }

    void objectsWithoutTheirRecordAreTakenForAnInterruption()
    {
        QFETCH(QByteArray, made);
        QFETCH(int, resumedAt);
        for (const bool viaKorvanctl : {false, true}) {
            const QString path = copyOf(m_v1Template, QStringLiteral("cut.fdb"));
            {
                Attached db(path, m_client);
                db.session.startWork();
                for (const QByteArray &sql : made.split(';'))
                    db.session.execute(sql);
                db.session.finishWork(true);
                if (!viaKorvanctl) {
                    Recorder r;
                    QVERIFY(runSchemaUpdate(db.session, 1, programSchemaVersion(), r.observer()));
                    QCOMPARE(r.failures, QStringList());
                    QCOMPARE(r.resumed(), (QList<QByteArray>{update_log::resumed(2, resumedAt)}));
                }
            }
            if (viaKorvanctl) {
                const Run r = korvanctl({"db", "upgrade", path, "--yes"}, "x");
                QVERIFY2(r.code == 0, r.err.constData());
            }
            Attached db(path, m_client);
            const QStringList finished = dump(db);
            QVERIFY2(finished == m_cleanFromV1, qPrintable(firstDifference(finished, m_cleanFromV1)));
        }
    }

    // The way back after damage is the engine's own backup and restore: what
    // it restores is the database it copied, as the comparisons here see it.
    void restoredCopyIsTheSameDatabase()
    {
        for (const QString &templatePath : {m_v1Template, m_emptyTemplate}) {
            const QString path = copyOf(templatePath, QStringLiteral("original.fdb"));
            {
                Attached db(path, m_client);
                QVERIFY(runSchemaUpdate(db.session, databaseSchemaVersion(db.session), programSchemaVersion(), {}));
            }
            const QString copy = m_dir->filePath(QStringLiteral("original.fbk"));
            const QString restored = m_dir->filePath(QStringLiteral("restored.fdb"));
            QFile::remove(copy);
            QFile::remove(restored);
            DbServices(m_client, path, QStringLiteral("SYSDBA"), QStringLiteral("x")).backup(copy);
            DbServices(m_client, restored, QStringLiteral("SYSDBA"), QStringLiteral("x")).restore(copy);
            QStringList before, after;
            {
                Attached db(path, m_client);
                before = dump(db);
            }
            {
                Attached db(restored, m_client);
                after = dump(db);
            }
            QVERIFY2(after == before, qPrintable(firstDifference(after, before)));
        }
    }

    // A progress record that does not belong to the version after the one the
    // database reports is not followed: the update runs from the reported version.
    void foreignProgressRecordIsNotFollowed()
    {
        const QString path = copyOf(m_v1Template, QStringLiteral("foreign.fdb"));
        Attached db(path, m_client);
        db.session.startWork();
        db.session.execute("INSERT INTO DBOPTIONS (OPTIONNAME, MINVALUE, MAXVALUE) VALUES ('DBUPDATEPROGRESS', 3, 10)");
        db.session.finishWork(true);
        Recorder r;
        QVERIFY(runSchemaUpdate(db.session, 1, 3, r.observer()));
        QCOMPARE(r.resumed(), QList<QByteArray>());
        QCOMPARE(databaseSchemaVersion(db.session), 3);
        QCOMPARE(db.session.queryValue("SELECT COUNT(*) AS N FROM DBOPTIONS WHERE OPTIONNAME='DBUPDATEPROGRESS'", "N"),
                 std::optional<QByteArray>("0"));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A child that dies uses the folder the test gave it.
    if ((argc == 4 || (argc == 5 && qstrcmp(argv[4], "copy") == 0)) && qstrcmp(argv[1], "--update-and-die") == 0)
        return updateAndDie(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), argc == 5);
    if (argc == 3 && qstrcmp(argv[1], "--skip-and-die") == 0)
        return skipAndDie(QString::fromLocal8Bit(argv[2]));
    // The children it kills have folders of their own; the test's attaches
    // after them, and korvanctl's, keep out of the machine's too.
    useOwnLockFolder();
    TestUpdateInterrupted test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_update_interrupted.moc"
