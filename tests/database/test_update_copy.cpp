// The copy of the database an update makes with the engine before its first
// statement, and its restore in the place of a damaged database: through the
// engine's services, in korvanctl, and the damage the engine reports.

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

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

struct Run
{
    int code = -1;
    QByteArray err;
};

Run korvanctl(const QStringList &args, const QByteArray &password = QByteArray("x"))
{
    QProcess p;
    QProcessEnvironment env = engineProcessEnvironment();
    env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORVANCTL_PATH), args);
    if (!p.waitForFinished(120000))
        return Run{};
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
}

// Stores an office the way the database's schema version stores it.
void storeOffice(TestDatabase &db, const QByteArray &id, const QByteArray &text)
{
    db.transaction.start();
    db.query.close();
    db.query.setSql("SELECT * FROM SP_SETDATABYID(?, ?)");
    db.query.setParams({DbValue::text(id), DbValue::blob(text)});
    db.query.exec();
    while (db.query.next()) {
    }
    db.query.close();
    db.transaction.commit();
}

QByteArray officeCount(SqlSession &session)
{
    return session.queryValue("SELECT COUNT(*) AS N FROM TB_PLAINDATA", "N").value_or("<none>");
}

} // namespace

class TestUpdateCopy : public QObject
{
    Q_OBJECT

    std::shared_ptr<const FbClient> m_client;
    std::unique_ptr<QTemporaryDir> m_dir;

    // A version 1 database (the file of a plain path) holding one office.
    QString createV1(const QString &name)
    {
        const QString path = m_dir->filePath(name);
        TestDatabase db(path, m_client);
        if (!runSchemaUpdate(db.session, -1, 1, {}))
            qFatal("the scripts up to 1 failed");
        storeOffice(db, "A", "[Common]\r\n");
        db.connection.close();
        QFile::setPermissions(path, QFileDevice::Permissions(0x6666));
        return path;
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
    }

    void init()
    {
        // Nothing here depends on the disk syncing what the engine writes.
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        m_dir = std::make_unique<QTemporaryDir>((shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath())
                                                + QStringLiteral("/korvan-copy-XXXXXX"));
        QVERIFY(m_dir->isValid());
        // A server that runs as a user of its own writes its copies here.
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
    }

    void cleanup() { m_dir.reset(); }

    // Where a name points, and the names made from a database file's, on this
    // machine and on a Windows server alike.
    void names_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("copyOfVersion1");
        QTest::addColumn<QString>("damaged2");
        QTest::newRow("server") << "pbx:/srv/k.fdb"
                                << "pbx"
                                << "/srv/k.fdb"
                                << "/srv/k.before-update-1.fbk"
                                << "/srv/k.damaged-2.fdb";
        QTest::newRow("Windows server with a port") << "10.0.0.5/3051:D:\\cdb\\SCNSETTINGS.FDB"
                                                    << "10.0.0.5/3051"
                                                    << "D:\\cdb\\SCNSETTINGS.FDB"
                                                    << "D:\\cdb\\SCNSETTINGS.before-update-1.fbk"
                                                    << "D:\\cdb\\SCNSETTINGS.damaged-2.FDB";
        QTest::newRow("IPv6 server") << "[::1]:/srv/k.fdb"
                                     << "[::1]"
                                     << "/srv/k.fdb"
                                     << "/srv/k.before-update-1.fbk"
                                     << "/srv/k.damaged-2.fdb";
        QTest::newRow("plain path with a colon") << "/srv/a:b.fdb"
                                                 << ""
                                                 << "/srv/a:b.fdb"
                                                 << "/srv/a:b.before-update-1.fbk"
                                                 << "/srv/a:b.damaged-2.fdb";
        QTest::newRow("relative path with a colon") << "./a:b.fdb"
                                                    << ""
                                                    << "./a:b.fdb"
                                                    << "./a:b.before-update-1.fbk"
                                                    << "./a:b.damaged-2.fdb";
        QTest::newRow("file without an extension") << "/srv/settings"
                                                   << ""
                                                   << "/srv/settings"
                                                   << "/srv/settings.before-update-1.fbk"
                                                   << "/srv/settings.damaged-2";
        QTest::newRow("dotted folder") << "/srv/k.d/base"
                                       << ""
                                       << "/srv/k.d/base"
                                       << "/srv/k.d/base.before-update-1.fbk"
                                       << "/srv/k.d/base.damaged-2";
    }

    void names()
    {
        QFETCH(QString, database);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QString, copyOfVersion1);
        QFETCH(QString, damaged2);
        const DatabaseLocation at = locateDatabase(database);
        QCOMPARE(at.host, host);
        QCOMPARE(at.path, path);
        QCOMPARE(updateBackupFileName(path, 1), copyOfVersion1);
        QCOMPARE(setAsideFileName(path, 2), damaged2);
    }

    void copyOfADatabaseWithoutASchemaIsNamedSo()
    {
        QCOMPARE(updateBackupFileName(QStringLiteral("/srv/k.fdb"), -1),
                 QStringLiteral("/srv/k.before-update-empty.fbk"));
        QCOMPARE(setAsideFileName(QStringLiteral("/srv/k.fdb"), 1), QStringLiteral("/srv/k.damaged.fdb"));
    }

    // The copy lies beside the database file, made by the engine that opens it;
    // its restore puts the database back as it was, and keeps every damaged
    // file it replaces under a name of its own.
    void copyIsRestoredInThePlaceOfTheDatabase_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("embedded engine") << false;
        QTest::newRow("server on 127.0.0.1") << true;
    }

    void copyIsRestoredInThePlaceOfTheDatabase()
    {
        QFETCH(bool, server);
        const QByteArray password = server ? qgetenv("KORVAN_TEST_FB_PASSWORD") : QByteArray("x");
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        const QString path = createV1(QStringLiteral("office.fdb"));
        const QString name = server ? QStringLiteral("127.0.0.1:") + path : path;
        const QString copy = m_dir->filePath(QStringLiteral("office.before-update-1.fbk"));
        {
            Attached db(name, m_client, password);
            UpdateCopy made(db.connection, db.session, 1);
            QCOMPARE(made.file(), copy);
            QVERIFY(!made.present());
            made.make();
            QVERIFY(made.present());
            QVERIFY(runSchemaUpdate(db.session, 1, 3, {}));
        }
        for (int round = 1; round <= 2; ++round) {
            Attached db(name, m_client, password);
            UpdateCopy made(db.connection, db.session, 1);
            const QString kept = made.restore();
            QVERIFY(!db.connection.isConnected());
            QCOMPARE(kept, setAsideFileName(path, round));
            {
                // The file set aside is the database as it was before the restore.
                Attached damaged(server ? QStringLiteral("127.0.0.1:") + kept : kept, m_client, password);
                QCOMPARE(databaseSchemaVersion(damaged.session), round == 1 ? 3 : 1);
            }
            db.connection.open();
            QCOMPARE(databaseSchemaVersion(db.session), 1);
            QCOMPARE(officeCount(db.session), QByteArray("1"));
        }
        QVERIFY(QFileInfo(copy).isFile());
    }

    // A restore that cannot read its copy leaves the database file where it was.
    void failedRestorePutsTheDatabaseBack()
    {
        const QString path = createV1(QStringLiteral("office.fdb"));
        const DbServices services(m_client, path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        try {
            restoreFromCopy(services, m_dir->filePath(QStringLiteral("missing.fbk")));
            QFAIL("a restore from a missing copy succeeded");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QLatin1String("missing.fbk")), qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(setAsideFileName(path, 1)));
        Attached db(path, m_client, "x");
        QCOMPARE(databaseSchemaVersion(db.session), 1);
    }

    // korvanctl's update starts with the copy and names it; it does not start
    // when the copy cannot be made, unless told to go on without one.
    void korvanctlUpdateStartsWithACopy()
    {
        const QString path = createV1(QStringLiteral("office.fdb"));
        const QString copy = m_dir->filePath(QStringLiteral("office.before-update-1.fbk"));
        // A folder where the copy would go: the engine cannot write it.
        QVERIFY(QDir().mkdir(copy));
        Run r = korvanctl({"db", "upgrade", path, "--yes"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("korvanctl: the database could not be copied to " + copy.toLocal8Bit()
                                  + " before the update, so nothing was changed: "),
                 r.err.constData());
        QVERIFY2(r.err.contains("(--no-backup updates without a copy)"), r.err.constData());
        {
            Attached db(path, m_client, "x");
            QCOMPARE(databaseSchemaVersion(db.session), 1);
        }

        QVERIFY(QDir().rmdir(copy));
        r = korvanctl({"db", "upgrade", path, "--yes"});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.err, "korvanctl: copied the database to " + copy.toLocal8Bit()
                            + " before the update\nkorvanctl: the copy made before the update stays in "
                            + copy.toLocal8Bit() + "\nkorvanctl: updated from schema version 1 to 3\n");
        QVERIFY(QFileInfo(copy).isFile());

        // The copy is of the database before the update.
        r = korvanctl({"db", "restore", path, copy});
        QVERIFY2(r.code == 0, r.err.constData());
        const QString kept = m_dir->filePath(QStringLiteral("office.damaged.fdb"));
        QCOMPARE(r.err, "korvanctl: the damaged database file is kept as " + kept.toLocal8Bit()
                            + "\nkorvanctl: restored " + path.toLocal8Bit() + " from " + copy.toLocal8Bit()
                            + "; korvanctl db upgrade " + path.toLocal8Bit() + " --yes updates it again\n");
        {
            Attached db(path, m_client, "x");
            QCOMPARE(databaseSchemaVersion(db.session), 1);
            QCOMPARE(officeCount(db.session), QByteArray("1"));
        }

        QFile::remove(copy);
        QVERIFY(QDir().mkdir(copy));
        r = korvanctl({"db", "upgrade", path, "--yes", "--no-backup"});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray("korvanctl: updating without a copy of the database (--no-backup)\n"
                                   "korvanctl: updated from schema version 1 to 3\n"));
        QVERIFY(QFileInfo(copy).isDir());
    }

    void korvanctlRestoreRefuses_data()
    {
        QTest::addColumn<QStringList>("args"); // DB stands for the database, COPY for a missing copy
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no copy named") << QStringList{"db", "restore", "DB"} << 64;
        QTest::newRow("one name too many") << QStringList{"db", "restore", "DB", "COPY", "COPY"} << 64;
        QTest::newRow("--no-backup belongs to upgrade")
            << QStringList{"db", "restore", "DB", "COPY", "--no-backup"} << 64;
        QTest::newRow("--no-backup on list") << QStringList{"db", "list", "DB", "--no-backup"} << 64;
        QTest::newRow("a copy that is not there") << QStringList{"db", "restore", "DB", "COPY"} << 2;
    }

    // Refused before the database file is touched.
    void korvanctlRestoreRefuses()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const QString path = createV1(QStringLiteral("office.fdb"));
        args.replaceInStrings(QStringLiteral("DB"), path);
        args.replaceInStrings(QStringLiteral("COPY"), m_dir->filePath(QStringLiteral("missing.fbk")));
        const Run r = korvanctl(args);
        QCOMPARE(r.code, exitCode);
        QVERIFY2(r.err.startsWith("korvanctl: "), r.err.constData());
        QVERIFY(!QFileInfo::exists(setAsideFileName(path, 1)));
        Attached db(path, m_client, "x");
        QCOMPARE(databaseSchemaVersion(db.session), 1);
    }

    // A killed client's attachment stays on the server until the server notices
    // it is gone, and with it its transaction: an update waits for it, and only
    // for clients of this machine that are gone. (The client here claims the
    // process number of one that has ended.)
    void updateWaitsForTheAttachmentOfAGoneClient()
    {
        const QByteArray password = qgetenv("KORVAN_TEST_FB_PASSWORD");
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        const QString name = QStringLiteral("127.0.0.1:") + createV1(QStringLiteral("office.fdb"));
        Attached db(name, m_client, password);

        // A program that attached and is gone while the server still serves
        // its attachment. The server records a client's real process, so the
        // process that attaches ends at once and leaves its connection to a
        // process of its own, which lets it go 2 s later.
        QProcess gone;
        QProcessEnvironment env = engineProcessEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
        gone.setProcessEnvironment(env);
        gone.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--attach-and-go"), name, QStringLiteral("2000")});
        QVERIFY(gone.waitForFinished(60000));
        QVERIFY2(gone.exitCode() == 0, gone.readAllStandardError().constData());
        QElapsedTimer clock;
        clock.start();
        awaitGoneClients(db.session, 700);
        QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));

        // Gone from the server once its connection closes: the wait ends then.
        clock.restart();
        awaitGoneClients(db.session, 20000);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        // A client that lives is somebody at work, not waited for.
        Attached alive(name, m_client, password);
        clock.restart();
        awaitGoneClients(db.session, 20000);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // A database the engine finds damaged stops the update without the
    // question whether to skip the statement: skipping would not mend it.
    void damageTheEngineReportsStopsTheUpdate()
    {
        const QString path = createV1(QStringLiteral("office.fdb"));
        qint64 pointerPage = 0;
        {
            Attached db(path, m_client, "x");
            pointerPage = db.session
                              .queryValue("SELECT P.RDB$PAGE_NUMBER AS N FROM RDB$PAGES P JOIN RDB$RELATIONS R "
                                          "ON R.RDB$RELATION_ID = P.RDB$RELATION_ID WHERE "
                                          "R.RDB$RELATION_NAME = 'TB_PLAINDATA' AND P.RDB$PAGE_TYPE = 4",
                                          "N")
                              .value_or("0")
                              .toLongLong();
            QVERIFY(pointerPage > 0);
        }
        {
            // The page type, first byte of the page, made that of the header page.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(pointerPage * 4096));
            QCOMPARE(file.write("\x01", 1), qint64(1));
        }
        Attached db(path, m_client, "x");
        SchemaUpdateObserver observer;
        int asked = 0;
        QString damage;
        QByteArray statement;
        observer.continueAfterFailure = [&](const QString &, const QByteArray &) { return ++asked, true; };
        observer.damaged = [&](const QString &error, const QByteArray &sql) {
            damage = error;
            statement = sql;
        };
        SchemaUpdate update(db.session, 1, 3);
        QVERIFY(!update.resumes());
        QString lastError;
        QVERIFY(!update.run(observer, &lastError));
        QVERIFY(update.damaged());
        QCOMPARE(asked, 0);
        QVERIFY2(damage.contains(QLatin1String("wrong page type")), qPrintable(damage));
        QCOMPARE(lastError, damage);
        QVERIFY2(statement.contains("TB_PLAINDATA"), statement.constData());
        QCOMPARE(databaseSchemaVersion(db.session), 1);
    }
};

// --attach-and-go DATABASE MS: attaches through the server, hands the
// connection to a child that keeps it MS milliseconds, and ends at once.
int attachAndGo(const QString &name, int ms)
{
    QString error;
    const auto client = FbClient::load(&error);
    if (!client) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto *connection = new DbConnection(client);
    connection->setDatabaseName(name);
    connection->setUserName(QStringLiteral("SYSDBA"));
    connection->setPassword(QString::fromLocal8Bit(qgetenv("KORVAN_DB_PASSWORD")));
    try {
        connection->open();
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    // The keeper only holds the socket and ends: no call into the client library.
    if (fork() == 0) {
        usleep(useconds_t(ms) * 1000);
        _exit(0);
    }
    _exit(0);
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--attach-and-go") == 0)
        return attachAndGo(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    TestUpdateCopy test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_update_copy.moc"
