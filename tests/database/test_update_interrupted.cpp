// An update killed right after any committed statement is finished by running
// it again, and the result is the database a clean update makes.
//
// The same executable is the child that dies: with
//   --update-and-die DATABASE K
// it updates DATABASE to the program's version and ends with _exit right after
// the K-th statement of that run is committed, as a killed process would.

#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/SchemaUpdate.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kDied = 42;
constexpr int kNeverDied = 3;

// The program's connection on an existing database.
struct Attached
{
    Attached(const QString &path, const std::shared_ptr<const FbClient> &client)
        : connection(client), transaction(&connection), query(&connection, &transaction),
          session(connection, transaction, query)
    {
        connection.setDatabaseName(path);
        connection.setUserName(QStringLiteral("SYSDBA"));
        connection.setPassword(QStringLiteral("x"));
        connection.open();
    }
    ~Attached() { connection.close(); }

    DbConnection connection;
    DbTransaction transaction;
    DbQuery query;
    DbSqlSession session;
};

int updateAndDie(const QString &path, int k)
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
    runSchemaUpdate(db.session, databaseSchemaVersion(db.session), programSchemaVersion(), observer);
    return kNeverDied;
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
            values.append(v.isNull() ? QStringLiteral("<null>")
                                     : QString::fromLatin1(v.toBytes()).trimmed());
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
    section("tables",
            "SELECT RDB$RELATION_NAME, RDB$VIEW_SOURCE FROM RDB$RELATIONS "
            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    section("fields",
            "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, RF.RDB$FIELD_POSITION, RF.RDB$NULL_FLAG, "
            "RF.RDB$DEFAULT_SOURCE, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_LENGTH, "
            "F.RDB$FIELD_SCALE, F.RDB$CHARACTER_SET_ID, "
            "CASE WHEN RF.RDB$FIELD_SOURCE STARTING WITH 'RDB$' THEN '' ELSE RF.RDB$FIELD_SOURCE END "
            "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "WHERE COALESCE(RF.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2");
    section("domains",
            "SELECT RDB$FIELD_NAME, RDB$FIELD_TYPE, RDB$FIELD_LENGTH, RDB$NULL_FLAG, RDB$DEFAULT_SOURCE, "
            "RDB$VALIDATION_SOURCE FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
            "AND RDB$FIELD_NAME NOT STARTING WITH 'RDB$' ORDER BY 1");
    section("procedures",
            "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES "
            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    section("parameters",
            "SELECT P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_NAME, P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER, "
            "F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH FROM RDB$PROCEDURE_PARAMETERS P "
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
            "WHERE COALESCE(P.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 3, 4");
    section("triggers",
            "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, "
            "RDB$TRIGGER_INACTIVE, RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    section("indexes",
            "SELECT I.RDB$INDEX_NAME, I.RDB$RELATION_NAME, I.RDB$UNIQUE_FLAG, I.RDB$INDEX_INACTIVE, "
            "I.RDB$INDEX_TYPE, I.RDB$FOREIGN_KEY, S.RDB$FIELD_NAME, S.RDB$FIELD_POSITION "
            "FROM RDB$INDICES I LEFT JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
            "WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 8");
    section("constraints",
            "SELECT RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$RELATION_NAME, RDB$INDEX_NAME "
            "FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME NOT STARTING WITH 'RDB$' "
            "AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$' "
            "ORDER BY 1");
    section("grants",
            "SELECT RDB$USER, RDB$PRIVILEGE, RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$USER_TYPE, RDB$OBJECT_TYPE "
            "FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME NOT STARTING WITH 'RDB$' "
            "AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$' "
            "ORDER BY 1, 2, 3, 4");
    const QStringList generators =
        rows(q, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    out.append(QStringLiteral("== generators"));
    for (const QString &g : generators)
        out.append(g + QLatin1Char('=')
                   + rows(q, "SELECT GEN_ID(" + g.toLatin1() + ", 0) FROM RDB$DATABASE").value(0));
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

        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_emptyTemplate = m_dir->filePath(QStringLiteral("empty.fdb"));
        { TestDatabase empty(m_emptyTemplate, m_client); }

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
    if (argc == 4 && qstrcmp(argv[1], "--update-and-die") == 0)
        return updateAndDie(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    TestUpdateInterrupted test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_update_interrupted.moc"
