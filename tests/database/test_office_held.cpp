// A store that finds the office held by a client that was killed mid-store,
// while the server still serves that client's attachment and so still holds
// its transaction: the store waits for the server to end it, and says what
// holds the office when waiting does not help. A live holder is someone
// storing at the same moment and is not waited for.
//
// The same executable is the client that is killed: with
//   --hold-and-go DATABASE ID TEXT
// it attaches through the server, begins the store of TEXT under ID as a push
// does (the office row locked and written, nothing committed), hands its
// connection to a keeper process, prints the keeper's process number and ends
// at once. The server then sees the attachment of a process that is gone and
// ends it only when the keeper is killed, as it would on noticing the loss.

#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/DbValue.h"
#include "database/FbClient.h"
#include "database/GoneClients.h"
#include "database/OfficeStore.h"

#include "support/EngineProcess.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int kBaseChanged = 6;

// The program's connection through the server.
struct Served : Attached
{
    Served(const QString &name, const std::shared_ptr<const FbClient> &client, const QByteArray &password)
        : Attached(name, client, password)
    {
    }

    // Begins a store as storeOfficeTextMade does and leaves it uncommitted.
    void beginStore(const QByteArray &id, const QByteArray &text)
    {
        transaction.start();
        query.setSql("SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY = ? WITH LOCK");
        query.setParams({DbValue::text(id)});
        query.exec();
        query.close();
        query.setSql("SELECT * FROM SP_SETDATABYID(?, ?, ?)");
        query.setParams({DbValue::text(id), DbValue::integer(1), DbValue::blob(text)});
        query.exec();
        while (query.next()) {
        }
        query.close();
    }
};

int holdAndGo(const QString &name, const QByteArray &id, const QByteArray &text)
{
    QString error;
    const auto client = FbClient::load(&error);
    if (!client) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Never destroyed: the connection belongs to the keeper from here on.
    auto *held = new Served(name, client, qgetenv("KORVAN_DB_PASSWORD"));
    try {
        held->beginStore(id, text);
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    const pid_t keeper = fork();
    if (keeper == 0) {
        // Only holds the socket, no call into the client library, and leaves
        // the test's pipes so that the test sees this process end.
        close(0);
        close(1);
        close(2);
        sleep(60);
        _exit(0);
    }
    std::printf("%lld\n", static_cast<long long>(keeper));
    std::fflush(stdout);
    _exit(0);
}

QByteArray settingsText(const QByteArray &number)
{
    return "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=" + number + "\r\n";
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

class TestOfficeHeld : public QObject
{
    Q_OBJECT

    std::shared_ptr<const FbClient> m_client;
    QByteArray m_password;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
    QList<qint64> m_keepers;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = engineProcessEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(m_password));
        return env;
    }

    int korvanctl(const QStringList &args, QByteArray *err = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(KORVANCTL_PATH), args);
        if (!p.waitForFinished(120000))
            return -1;
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Starts the client that goes; its process number and its keeper's.
    QPair<qint64, qint64> holdAndGo(const QByteArray &id, const QByteArray &text)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-and-go"), m_db, id, text});
        if (!p.waitForStarted(60000))
            return {0, 0};
        const qint64 pid = p.processId();
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning("%s", p.readAllStandardError().constData());
            return {0, 0};
        }
        const qint64 keeper = p.readAllStandardOutput().trimmed().toLongLong();
        if (keeper > 0)
            m_keepers.append(keeper);
        return {pid, keeper};
    }

    // The server notices the client is gone and ends its attachment.
    void letGo(qint64 keeper)
    {
        if (keeper > 0)
            ::kill(pid_t(keeper), SIGKILL);
        m_keepers.removeAll(keeper);
    }

    void setOffice(const QByteArray &id, const std::optional<QByteArray> &text)
    {
        Served db(m_db, m_client, m_password);
        if (text) {
            saveOfficeText(db.query, id, *text);
        } else {
            db.session.startWork();
            db.session.execute("DELETE FROM TB_OFFICE_DATA WHERE PKEY = ?", {id});
            db.session.finishWork(true);
        }
    }

    std::optional<QByteArray> office(const QByteArray &id)
    {
        Served db(m_db, m_client, m_password);
        return peekOfficeText(db.query, id);
    }

private slots:
    void initTestCase()
    {
        m_password = qgetenv("KORVAN_TEST_FB_PASSWORD");
        if (m_password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The server runs as its own user and must reach the folder.
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
        m_db = QStringLiteral("127.0.0.1:") + m_dir->filePath(QStringLiteral("held.fdb"));
        QByteArray err;
        QVERIFY2(korvanctl({"db", "create", m_db}, &err) == 0, err.constData());
        QVERIFY2(korvanctl({"db", "upgrade", m_db, "--yes", "--no-backup"}, &err) == 0, err.constData());
        // The first push makes the history table: the stores below only write it.
        const QString first = m_dir->filePath(QStringLiteral("first.def"));
        writeFile(first, settingsText("1"));
        QVERIFY2(korvanctl({"db", "push", m_db, "OFFICE1", first}, &err) == 0, err.constData());
    }

    void cleanup()
    {
        for (const qint64 keeper : std::as_const(m_keepers))
            ::kill(pid_t(keeper), SIGKILL);
        m_keepers.clear();
    }

    void cleanupTestCase()
    {
        cleanup();
        if (!m_db.isEmpty()) {
            // The server ends the keepers' attachments before the folder goes.
            Served db(m_db, m_client, m_password);
            awaitGoneClients(db.session, 20000);
        }
    }

    // A push right after one that was killed mid-store waits until the server
    // has ended the killed one's transaction, then stores; it says once that
    // it waits and for whom.
    void pushWaitsForTheStoreOfAGoneClient_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("withBase");
        // The killed store locked and rewrote the row; the server names its transaction.
        QTest::newRow("office stored before") << true << false;
        QTest::newRow("--base over the text the killed store replaced") << true << true;
        // The killed store inserted the first row; the server names no one.
        QTest::newRow("first store of the office") << false << false;
    }

    void pushWaitsForTheStoreOfAGoneClient()
    {
        QFETCH(bool, stored);
        QFETCH(bool, withBase);
        const QByteArray id = "OFFICE2";
        const QByteArray before = settingsText("100");
        const QByteArray mine = settingsText("200");
        setOffice(id, stored ? std::optional<QByteArray>(before) : std::nullopt);
        const QString mineFile = m_dir->filePath(QStringLiteral("mine.def"));
        const QString baseFile = m_dir->filePath(QStringLiteral("base.def"));
        writeFile(mineFile, mine);
        writeFile(baseFile, before);

        const auto [gone, keeper] = holdAndGo(id, settingsText("300"));
        QVERIFY(keeper > 0);
        QProcess push;
        push.setProcessEnvironment(environment());
        QStringList args{"db", "push", m_db, QString::fromLatin1(id), mineFile};
        if (withBase)
            args << "--base" << baseFile;
        push.setReadChannel(QProcess::StandardError);
        push.start(QStringLiteral(KORVANCTL_PATH), args);
        QVERIFY(push.waitForStarted(60000));
        // Held until the push has met the hold and waits for it.
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        while (!err.contains('\n') && push.state() == QProcess::Running && clock.elapsed() < 60000) {
            push.waitForReadyRead(200);
            err += push.readAllStandardError();
        }
        QVERIFY2(push.state() == QProcess::Running, err.constData());
        letGo(keeper);
        QVERIFY(push.waitForFinished(60000));
        err += push.readAllStandardError();
        QVERIFY2(push.exitCode() == 0, err.constData());
        QCOMPARE(office(id), std::optional<QByteArray>(mine));
        // Said once, naming the client that is gone.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("korvanctl: office \"OFFICE2\" is held by a transaction of a client that is gone"),
                 err.constData());
        QVERIFY2(err.contains("process " + QByteArray::number(gone)), err.constData());
        QVERIFY2(err.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit()),
                 err.constData());
    }

    // A gone client whose attachment the server does not end within the
    // push's wait: nothing stored, exit 6, and the message names that client
    // rather than someone storing at the same moment.
    void pushGivesUpOnAGoneClientTheServerKeeps()
    {
        const QByteArray id = "OFFICE3";
        const QByteArray before = settingsText("100");
        setOffice(id, before);
        const QString mineFile = m_dir->filePath(QStringLiteral("mine.def"));
        writeFile(mineFile, settingsText("200"));
        const auto [gone, keeper] = holdAndGo(id, settingsText("300"));
        QVERIFY(keeper > 0);

        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(korvanctl({"db", "push", m_db, QString::fromLatin1(id), mineFile}, &err), kBaseChanged);
        QVERIFY2(clock.elapsed() >= 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(!err.contains("at the same moment"), err.constData());
        const QList<QByteArray> lines = err.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].startsWith("korvanctl: office \"OFFICE3\" is still held by a transaction of a client that is "
                                     "gone ("),
                 err.constData());
        QVERIFY2(lines[1].endsWith("; nothing stored"), err.constData());
        for (const QByteArray &told : {QByteArray("process ") + QByteArray::number(gone), QByteArray("user SYSDBA"),
                                       QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit()})
            QVERIFY2(lines[1].contains(told), told.constData());
        letGo(keeper);
        QCOMPARE(office(id), std::optional<QByteArray>(before));
    }

    // A holder that is alive is someone storing at the same moment: not
    // waited for, and the push says so as it always did.
    void pushDoesNotWaitForALiveHolder()
    {
        const QByteArray id = "OFFICE4";
        const QByteArray before = settingsText("100");
        setOffice(id, before);
        const QString mineFile = m_dir->filePath(QStringLiteral("mine.def"));
        writeFile(mineFile, settingsText("200"));
        Served holder(m_db, m_client, m_password);
        holder.beginStore(id, settingsText("300"));

        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(korvanctl({"db", "push", m_db, QString::fromLatin1(id), mineFile}, &err), kBaseChanged);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(err,
                 QByteArray("korvanctl: someone else stored office \"OFFICE4\" at the same moment; nothing stored\n"));
        holder.transaction.rollback();
        QCOMPARE(office(id), std::optional<QByteArray>(before));
    }

    // What the store tells of the holder when it gives up: the attachment the
    // server names, alive or gone, with what the monitoring tables know of it.
    void storeNamesWhatHoldsTheOffice_data()
    {
        QTest::addColumn<bool>("goneHolder");
        QTest::newRow("a client that is gone") << true;
        QTest::newRow("a live attachment") << false;
    }

    void storeNamesWhatHoldsTheOffice()
    {
        QFETCH(bool, goneHolder);
        const QByteArray id = "OFFICE5";
        setOffice(id, settingsText("100"));
        std::unique_ptr<Served> live;
        qint64 pid = QCoreApplication::applicationPid();
        qint64 keeper = 0;
        if (goneHolder) {
            std::tie(pid, keeper) = holdAndGo(id, settingsText("300"));
            QVERIFY(keeper > 0);
        } else {
            live = std::make_unique<Served>(m_db, m_client, m_password);
            live->beginStore(id, settingsText("300"));
        }

        Served db(m_db, m_client, m_password);
        OfficeHolder holder;
        int toldWaiting = 0;
        QElapsedTimer clock;
        clock.start();
        try {
            storeAwaitingGoneHolder(
                db.query, db.transaction, id, 800,
                [&] {
                    return storeOfficeTextIf(db.query, db.transaction, id, settingsText("200"),
                                             [](const std::optional<QByteArray> &) { return true; });
                },
                &holder, [&](const OfficeHolder &) { ++toldWaiting; });
            QFAIL("stored over a held office");
        } catch (const DbError &e) {
            QVERIFY2(isStoreByAnother(e), qPrintable(e.message()));
        }
        QCOMPARE(holder.kind, goneHolder ? OfficeHolder::Kind::Gone : OfficeHolder::Kind::Stored);
        QCOMPARE(holder.waited, goneHolder);
        QCOMPARE(toldWaiting, goneHolder ? 1 : 0);
        QVERIFY2(goneHolder ? clock.elapsed() >= 800 : clock.elapsed() < 800,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(holder.attachment.pid, pid);
        QCOMPARE(holder.attachment.gone, goneHolder);
        QCOMPARE(holder.attachment.user, QByteArray("SYSDBA"));
        QVERIFY2(holder.attachment.program.endsWith(
                     QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit()),
                 holder.attachment.program.constData());
        QVERIFY(!holder.attachment.host.isEmpty());
        letGo(keeper);
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--hold-and-go") == 0)
        return holdAndGo(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]), QByteArray(argv[4]));
    QCoreApplication app(argc, argv);
    TestOfficeHeld test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_office_held.moc"
