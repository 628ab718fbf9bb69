// A restore ends with the backup in place, whole, or with the database as it
// was under its name; korvanctl's backup never leaves a cut file under its
// name. Both through korvanctl, on the embedded engine and on the server.

#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbServices.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"
#include "support/EngineProcess.h"
#include "support/OwnLockFolder.h"
#include "support/FullDisk.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

using Offices = QMap<QByteArray, QByteArray>;

enum class Input {
    Empty,         // the null device: the end at once
    EmptyAsNobody, // the same, korvanctl running as the user nobody
    Closed,        // no standard input at all
    NeverWritten   // a pipe that stays open and delivers nothing
};

struct Run
{
    bool finished = false;
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// korvanctl with the engine's environment; a run that outlasts `timeoutMs` is
// killed and reported as unfinished, so that a wait on the terminal fails the
// test instead of hanging the suite.
Run korvanctl(const QStringList &args, const QByteArray &password, Input input = Input::Empty, int timeoutMs = 120000)
{
    QProcess p;
    QProcessEnvironment env = engineProcessEnvironment();
    env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
    p.setProcessEnvironment(env);
    switch (input) {
    case Input::Empty:
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral(KORVANCTL_PATH), args);
        break;
    case Input::EmptyAsNobody:
        // Qt refuses to run with the real and effective user apart: every id changes.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                       QStringLiteral("--clear-groups"), QStringLiteral(KORVANCTL_PATH)}
                                               + args);
        break;
    case Input::Closed:
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" <&-"),
                                                       QStringLiteral(KORVANCTL_PATH)}
                                               + args);
        break;
    case Input::NeverWritten: p.start(QStringLiteral(KORVANCTL_PATH), args); break;
    }
    Run r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(10000);
    }
    r.code = r.finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestRestore : public QObject
{
    Q_OBJECT

    std::shared_ptr<const FbClient> m_client;
    QTemporaryDir m_templates;
    QString m_database; // a database at the program's schema holding m_offices
    QString m_backup;   // the engine's backup of it
    Offices m_offices;
    std::unique_ptr<QTemporaryDir> m_dir;

    static QByteArray serverPassword() { return qgetenv("KORVAN_TEST_FB_PASSWORD"); }

    // The password for the engine of the row; empty (and the row skipped by
    // the caller) when the server's is not known.
    static QByteArray passwordFor(bool server) { return server ? serverPassword() : QByteArray("x"); }

    // A copy of the template database in `folder`, and the name that opens it.
    QString placeDatabase(const QString &folder, bool server, QString *path = nullptr)
    {
        const QString file = QDir(folder).filePath(QStringLiteral("live.fdb"));
        if (!QFile::copy(m_database, file))
            qFatal("cannot copy the template database");
        // A server that runs as a user of its own opens it too.
        QFile::setPermissions(file, QFileDevice::Permissions(0x6666));
        if (path)
            *path = file;
        return server ? QStringLiteral("127.0.0.1:") + file : file;
    }

    QString cutBackup(int percent)
    {
        const QByteArray whole = bytesOf(m_backup);
        const QString cut = m_dir->filePath(QStringLiteral("cut-%1.fbk").arg(percent));
        if (!writeBytes(cut, whole.left(whole.size() * percent / 100)))
            qFatal("cannot write the cut backup");
        return cut;
    }

    Offices officesOf(const QString &name, const QByteArray &password)
    {
        Attached db(name, m_client, password);
        Offices offices;
        for (const QByteArray &id : officeList(db.query))
            offices.insert(id, peekOfficeText(db.query, id).value_or("<no text>"));
        return offices;
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
        QVERIFY(m_templates.isValid());
        m_offices = {{"TB-1", "[Common]\r\nScn=1\r\n"},
                     {"\xce\xf4\xe8\xf1 2", "[Common]\r\nScn=2\r\n[Number.0]\r\nNumber=\xcd\xee\xec\xe5\xf0\r\n"},
                     {"TB-3", QByteArray("[Common]\r\n") + QByteArray(2000, 'x') + "\r\n"}};
        m_database = m_templates.filePath(QStringLiteral("template.fdb"));
        {
            TestDatabase db(m_database, m_client);
            QVERIFY(runSchemaUpdate(db.session, -1, programSchemaVersion(), {}));
            for (auto it = m_offices.cbegin(); it != m_offices.cend(); ++it)
                saveOfficeText(db.query, it.key(), it.value());
            db.connection.close();
        }
        m_backup = m_templates.filePath(QStringLiteral("template.fbk"));
        DbServices(m_client, m_database, QStringLiteral("SYSDBA"), QStringLiteral("x")).backup(m_backup);
        QVERIFY(QFileInfo(m_backup).size() > 0);
    }

    void init()
    {
        // Nothing here depends on the disk syncing what the engine writes.
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        m_dir = std::make_unique<QTemporaryDir>((shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath())
                                                + QStringLiteral("/korvan-restore-XXXXXX"));
        QVERIFY(m_dir->isValid());
        // A server that runs as a user of its own writes here too.
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
    }

    void cleanup() { m_dir.reset(); }

    // A backup cut anywhere is no backup: the engine is told where it ends, and
    // the database stays, byte for byte, under its name, with nothing beside it.
    void cutBackupLeavesTheDatabaseAsItWas_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<int>("percent");
        for (const bool server : {false, true}) {
            for (const int percent : {10, 50, 90, 99})
                QTest::addRow("%s, %d %%", server ? "server on 127.0.0.1" : "embedded engine", percent)
                    << server << percent;
        }
    }

    void cutBackupLeavesTheDatabaseAsItWas()
    {
        QFETCH(bool, server);
        QFETCH(int, percent);
        const QByteArray password = passwordFor(server);
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        QString path;
        const QString name = placeDatabase(m_dir->path(), server, &path);
        const QString cut = cutBackup(percent);
        const QByteArray before = bytesOf(path);
        const QStringList files = filesIn(m_dir->path());

        const Run r = korvanctl({"db", "restore", name, cut}, password);
        QVERIFY2(r.finished, r.err.constData());
        QVERIFY2(r.code == 2, r.err.constData());
        QVERIFY2(
            r.err.startsWith("korvanctl: " + name.toLocal8Bit() + " was not restored from " + cut.toLocal8Bit() + ": "),
            r.err.constData());
        QVERIFY2(r.err.contains("\nkorvanctl: the backup is cut short or damaged\n"), r.err.constData());
        QVERIFY2(r.err.endsWith("\nkorvanctl: the database " + name.toLocal8Bit() + " is as it was\n"),
                 r.err.constData());
        QVERIFY(bytesOf(path) == before);
        QCOMPARE(filesIn(m_dir->path()), files);
        QCOMPARE(officesOf(name, password), m_offices);
    }

    // A server whose files this machine cannot rename (here this machine's
    // server, under a name the program does not take for this machine): the
    // restore refuses a name a file holds and says what to do; under a free
    // name a cut backup is not taken for a database, and what the engine left
    // there is named for deletion.
    void restoreOnAServerElsewhere()
    {
        const QByteArray password = serverPassword();
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        QString path;
        placeDatabase(m_dir->path(), true, &path);
        const QString name = QStringLiteral("127.1:") + path;
        const QStringList files = filesIn(m_dir->path());

        Run r = korvanctl({"db", "restore", name, m_backup}, password);
        QVERIFY2(r.finished && r.code == 4, r.err.constData());
        QVERIFY2(r.err.contains(": The database file " + path.toLocal8Bit()
                                + " on 127.1 cannot be renamed from this machine: rename it there"),
                 r.err.constData());
        QVERIFY2(r.err.endsWith("\nkorvanctl: the database " + name.toLocal8Bit() + " is as it was\n"),
                 r.err.constData());
        // The engine attached to it to find it there, which is all it did.
        QCOMPARE(officesOf(name, password), m_offices);
        QCOMPARE(filesIn(m_dir->path()), files);

        // Done as told, with a backup that is cut: the engine either says it
        // failed or leaves the database shut down as while it restores.
        QVERIFY(QFile::rename(path, m_dir->filePath(QStringLiteral("live.kept.fdb"))));
        r = korvanctl({"db", "restore", name, cutBackup(90)}, password);
        QVERIFY2(r.finished && (r.code == 2 || r.code == 4), r.err.constData());
        QVERIFY2(r.err.endsWith("\nkorvanctl: what the engine made under the name " + path.toLocal8Bit()
                                + " on 127.1 is no whole database: delete it there before anything uses it, then "
                                  "restore again\n"),
                 r.err.constData());

        QVERIFY(QFile::remove(path));
        r = korvanctl({"db", "restore", name, m_backup}, password);
        QVERIFY2(r.finished && r.code == 0, r.err.constData());
        QCOMPARE(officesOf(name, password), m_offices);
    }

    // A restore that runs out of room beside the database removes what it
    // made; the database keeps its name and its bytes.
    void restoreWithoutRoomLeavesTheDatabaseAsItWas()
    {
        const qint64 size = QFileInfo(m_database).size();
        // Room for the database and half of it again: a restore beside it does not fit.
        FullDisk disk(int((size + size / 2) / 1024));
        if (!disk.ready())
            QSKIP(qPrintable(disk.skipReason()));
        QString path;
        const QString name = placeDatabase(QFileInfo(disk.path(QStringLiteral("x"))).path(), false, &path);
        const QString folder = QFileInfo(path).path();
        const QByteArray before = bytesOf(path);
        const QStringList files = filesIn(folder);

        const Run r = korvanctl({"db", "restore", name, m_backup}, "x");
        QVERIFY2(r.finished, r.err.constData());
        QVERIFY2(r.code == 4, r.err.constData());
        QVERIFY2(r.err.startsWith("korvanctl: " + name.toLocal8Bit() + " was not restored from "
                                  + m_backup.toLocal8Bit() + ": "),
                 r.err.constData());
        QVERIFY2(r.err.endsWith("\nkorvanctl: the database " + name.toLocal8Bit() + " is as it was\n"),
                 r.err.constData());
        QVERIFY(bytesOf(path) == before);
        QCOMPARE(filesIn(folder), files);
        QCOMPARE(officesOf(name, "x"), m_offices);
    }

    // The engine never takes korvanctl's standard input for a terminal to ask
    // on, whatever that input is.
    void restoreAsksNothingOnTheTerminal_data()
    {
        QTest::addColumn<int>("input");
        QTest::newRow("standard input closed") << int(Input::Closed);
        QTest::newRow("standard input open, never written") << int(Input::NeverWritten);
    }

    void restoreAsksNothingOnTheTerminal()
    {
        QFETCH(int, input);
        QString path;
        const QString name = placeDatabase(m_dir->path(), false, &path);
        const QString cut = cutBackup(50);
        const QByteArray before = bytesOf(path);
        const QStringList files = filesIn(m_dir->path());

        const Run r = korvanctl({"db", "restore", name, cut}, "x", Input(input), 60000);
        QVERIFY2(r.finished, "korvanctl waited on its standard input");
        QVERIFY2(r.code == 2, r.err.constData());
        QVERIFY2(!r.out.contains("Press return") && !r.err.contains("Press return"), r.out.constData());
        QVERIFY(bytesOf(path) == before);
        QCOMPARE(filesIn(m_dir->path()), files);
    }

    // The backup korvanctl takes is the engine's, put under its name only when
    // whole: a file that stood there before is replaced, and the restore of the
    // backup gives the offices back as they were when it was taken.
    void backupThenRestoreGivesTheOfficesBack_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("embedded engine") << false;
        QTest::newRow("server on 127.0.0.1") << true;
    }

    void backupThenRestoreGivesTheOfficesBack()
    {
        QFETCH(bool, server);
        const QByteArray password = passwordFor(server);
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        QString path;
        const QString name = placeDatabase(m_dir->path(), server, &path);
        const QString saved = m_dir->filePath(QStringLiteral("saved.fbk"));
        QVERIFY(writeBytes(saved, "an older file of that name"));
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(saved, mode));

        Run r = korvanctl({"db", "backup", name, saved}, password);
        QVERIFY2(r.finished && r.code == 0, r.err.constData());
        QCOMPARE(r.err, "korvanctl: backed up " + name.toLocal8Bit() + " to " + saved.toLocal8Bit() + "\n");
        QVERIFY(QFileInfo(saved).size() > 1000);
        // Replaced, it keeps the mode of the file it replaces.
        QCOMPARE(QFile::permissions(saved) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), mode);
        QCOMPARE(filesIn(m_dir->path()), QStringList({"live.fdb", "saved.fbk"}));

        {
            Attached db(name, m_client, password);
            saveOfficeText(db.query, "TB-1", "[Common]\r\nScn=9\r\n");
            saveOfficeText(db.query, "TB-4", "[Common]\r\n");
        }
        r = korvanctl({"db", "restore", name, saved}, password);
        QVERIFY2(r.finished && r.code == 0, r.err.constData());
        const QString kept = m_dir->filePath(QStringLiteral("live.damaged.fdb"));
        QCOMPARE(r.err, "korvanctl: the damaged database file is kept as " + kept.toLocal8Bit()
                            + "\nkorvanctl: restored " + name.toLocal8Bit() + " from " + saved.toLocal8Bit()
                            + "; korvanctl db upgrade " + name.toLocal8Bit() + " --yes updates it again\n");
        QCOMPARE(officesOf(name, password), m_offices);
        const Offices changed = officesOf(server ? QStringLiteral("127.0.0.1:") + kept : kept, password);
        QCOMPARE(changed.value("TB-1"), QByteArray("[Common]\r\nScn=9\r\n"));
        QVERIFY(changed.contains("TB-4"));
        QCOMPARE(filesIn(m_dir->path()), QStringList({"live.damaged.fdb", "live.fdb", "saved.fbk"}));
    }

    // A backup that cannot be made whole leaves no file behind and an older
    // file of its name as it was.
    void failedBackupLeavesNoFile_data()
    {
        QTest::addColumn<QString>("database"); // DB stands for a database in the folder
        QTest::addColumn<QString>("file");     // relative to the folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("standard output") << "DB"
                                         << "-" << 64 << QByteArray("korvanctl: db backup writes a file");
        QTest::newRow("folder that is not there") << "DB"
                                                  << "missing/saved.fbk" << 2 << QByteArray("korvanctl: cannot write ");
        QTest::newRow("folder that is a file") << "DB"
                                               << "live.fdb/saved.fbk" << 2 << QByteArray("korvanctl: cannot write ");
        QTest::newRow("database that is not there, over an older file")
            << "absent.fdb"
            << "older.fbk" << 4 << QByteArray("korvanctl: database error: ");
    }

    void failedBackupLeavesNoFile()
    {
        QFETCH(QString, database);
        QFETCH(QString, file);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        const QString name =
            database == QLatin1String("DB") ? placeDatabase(m_dir->path(), false) : m_dir->filePath(database);
        const QString older = m_dir->filePath(QStringLiteral("older.fbk"));
        QVERIFY(writeBytes(older, "an older file"));
        const QString target = file == QLatin1String("-") ? file : m_dir->filePath(file);
        const QStringList files = filesIn(m_dir->path());

        const Run r = korvanctl({"db", "backup", name, target}, "x");
        QVERIFY2(r.finished, r.err.constData());
        QVERIFY2(r.code == exitCode, r.err.constData());
        QVERIFY2(r.err.startsWith(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QCOMPARE(filesIn(m_dir->path()), files);
        QCOMPARE(bytesOf(older), QByteArray("an older file"));
    }

    // A folder the user may not write: nothing is made, and the older file of
    // the name stays. (Root writes anywhere, so the backup runs as nobody, on
    // the server, which that user may reach.)
    void backupIntoAFolderTheUserMayNotWrite()
    {
        const QByteArray password = serverPassword();
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("running korvanctl as another user needs root and setpriv (CI runs the tests as root)");
        const QString name = placeDatabase(m_dir->path(), true);
        const QString folder = m_dir->filePath(QStringLiteral("closed"));
        QVERIFY(QDir().mkdir(folder));
        const QString saved = QDir(folder).filePath(QStringLiteral("saved.fbk"));
        QVERIFY(writeBytes(saved, "an older backup"));
        QVERIFY(QFile::setPermissions(saved, QFileDevice::Permissions(0x6666)));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));

        const Run r = korvanctl({"db", "backup", name, saved}, password, Input::EmptyAsNobody);
        QVERIFY2(r.finished && r.code == 2, r.err.constData());
        QVERIFY2(r.err.startsWith("korvanctl: cannot write " + saved.toLocal8Bit() + ": "), r.err.constData());
        QCOMPARE(bytesOf(saved), QByteArray("an older backup"));
        QCOMPARE(filesIn(folder), QStringList({"saved.fbk"}));
    }

    // A disk that fills up in the middle of the backup: the older file of the
    // name stays, and no part of the new one is left beside it.
    void backupOntoAFullDiskKeepsTheOlderFile()
    {
        FullDisk disk(512);
        if (!disk.ready())
            QSKIP(qPrintable(disk.skipReason()));
        const QString name = placeDatabase(m_dir->path(), false);
        const QString saved = disk.path(QStringLiteral("saved.fbk"));
        QVERIFY(writeBytes(saved, "an older backup"));
        QVERIFY(disk.fill());
        disk.release(QFileInfo(m_backup).size() / 2);
        const QStringList files = filesIn(QFileInfo(saved).path());

        const Run r = korvanctl({"db", "backup", name, saved}, "x");
        QVERIFY2(r.finished, r.err.constData());
        QVERIFY2(r.code == 2, r.err.constData());
        QVERIFY2(r.err.startsWith("korvanctl: cannot write " + saved.toLocal8Bit() + ": "), r.err.constData());
        QCOMPARE(bytesOf(saved), QByteArray("an older backup"));
        QCOMPARE(filesIn(QFileInfo(saved).path()), files);
    }
};

int main(int argc, char **argv)
{
    useOwnLockFolder();
    QCoreApplication app(argc, argv);
    TestRestore test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_restore.moc"
