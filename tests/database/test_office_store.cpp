#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"
#include "settings/Cp1251.h"
#include "support/FullDisk.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct Office : TestDatabase
{
    using TestDatabase::TestDatabase;

    QByteArray modifiedMark(const QByteArray &id)
    {
        query.close();
        query.setSql("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY = ?");
        query.setParams({DbValue::text(id)});
        query.exec();
        const QByteArray mark = query.next() ? query.value(0).toBytes() : QByteArray("<no row>");
        query.close();
        return mark;
    }

};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray settingsText(int size)
{
    QByteArray text = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=x\r\n[Big]\r\n";
    int i = 0;
    while (text.size() < size)
        text += "K" + QByteArray::number(i++) + "=" + cp1251::encode(QStringLiteral("Значение ёЁ №")) + "\r\n";
    return text;
}

} // namespace

// Settings texts stored by office identifier, through the program's own
// objects on a real database, and the deployment commands of korvanctl.
class TestOfficeStore : public QObject
{
    Q_OBJECT

    std::shared_ptr<const FbClient> m_client;
    QTemporaryDir m_dir;
    std::unique_ptr<Office> m_office; // at the program's schema version, shared by the store tests

    int korvanctl(const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QStringLiteral("x"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVANCTL_PATH), args);
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        if (err)
            *err = p.readAllStandardError();
        return p.exitCode();
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
        QVERIFY(m_dir.isValid());
        m_office = std::make_unique<Office>(m_dir.filePath(QStringLiteral("store.fdb")), m_client);
        QVERIFY(runSchemaUpdate(m_office->session, -1, programSchemaVersion(), {}));
    }

    void cleanupTestCase() { m_office.reset(); }

    void unknownOfficeHasNoText()
    {
        QVERIFY(!loadOfficeText(m_office->query, "nobody"));
        QCOMPARE(m_office->modifiedMark("nobody"), QByteArray("<no row>"));
    }

    void identifiers_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("plain") << QByteArray("office-1");
        QTest::newRow("quote") << QByteArray("O'Brien's");
        QTest::newRow("Cyrillic") << cp1251::encode(QStringLiteral("Офис №2"));
        QTest::newRow("50 characters") << QByteArray(50, 'z');
    }

    void identifiers()
    {
        QFETCH(QByteArray, id);
        const QByteArray text = settingsText(2000);
        saveOfficeText(m_office->query, id, text);
        QCOMPARE(m_office->modifiedMark(id), QByteArray("1"));
        QVERIFY(officeList(m_office->query).contains(id));
        const auto back = loadOfficeText(m_office->query, id);
        QVERIFY(back);
        QCOMPARE(*back, text);
        // Loading marks the text as taken up by the editor.
        QCOMPARE(m_office->modifiedMark(id), QByteArray("0"));
    }

    void savingAgainReplacesTheText()
    {
        saveOfficeText(m_office->query, "again", "first");
        saveOfficeText(m_office->query, "again", "second");
        QCOMPARE(loadOfficeText(m_office->query, "again").value_or(QByteArray()), QByteArray("second"));
        QCOMPARE(officeList(m_office->query).count("again"), 1);
    }

    void tooLongIdentifierIsRefused()
    {
        bool refused = false;
        try {
            saveOfficeText(m_office->query, QByteArray(51, 'y'), "text");
        } catch (const DbError &e) {
            refused = true;
            QVERIFY(e.message().contains(QLatin1String("truncation")));
        }
        QVERIFY(refused);
        QVERIFY(!officeList(m_office->query).contains(QByteArray(51, 'y')));
    }

    void largeTextRoundTrips()
    {
        const QByteArray text = settingsText(2 * 1024 * 1024);
        QElapsedTimer t;
        t.start();
        saveOfficeText(m_office->query, "large", text);
        const qint64 saved = t.restart();
        const auto back = loadOfficeText(m_office->query, "large");
        const qint64 loaded = t.elapsed();
        QVERIFY(back);
        QCOMPARE(back->size(), text.size());
        QVERIFY(*back == text);
        qInfo("2 MB settings text: saved in %lld ms, loaded in %lld ms", saved, loaded);
    }

    void korvanctlDeployment()
    {
        const QString db = m_dir.filePath(QStringLiteral("deploy.fdb"));
        QByteArray out, err;
        QCOMPARE(korvanctl({"db", "create", db}), 0);
        QCOMPARE(korvanctl({"db", "upgrade", db}, nullptr, &err), 3);
        QVERIFY(err.contains("-1 to 3"));
        QCOMPARE(korvanctl({"db", "upgrade", db, "--yes"}), 0);
        QCOMPARE(korvanctl({"db", "upgrade", db}), 0);

        const QString file = m_dir.filePath(QStringLiteral("office.def"));
        QFile(file).remove();
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\n");
        }
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("Офис"), file}), 0);
        QCOMPARE(korvanctl({"db", "list", db}, &out), 0);
        QCOMPARE(out, QStringLiteral("Офис\n").toUtf8());
        const QString back = m_dir.filePath(QStringLiteral("back.def"));
        QCOMPARE(korvanctl({"db", "pull", db, QStringLiteral("Офис"), back}), 0);
        QFile b(back);
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.readAll(), QByteArray("[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\n"));
        QCOMPARE(korvanctl({"db", "pull", db, "nobody", back}), 4);

        // A text of an unknown structure version is not stored.
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[Version]\r\nFileVersion=9\r\n");
        }
        QCOMPARE(korvanctl({"db", "push", db, "other", file}), 1);
        QCOMPARE(korvanctl({"db", "list", db}, &out), 0);
        QVERIFY(!out.contains("other"));
        QCOMPARE(korvanctl({"db", "push", db, "x"}), 64);
    }

    // An update cut off after a committed statement goes on where it stopped,
    // and an update that fails says why in its last line.
    void korvanctlFinishesAnInterruptedUpdateAndNamesItsFailures()
    {
        struct Interrupted
        {
        };
        const QString cut = m_dir.filePath(QStringLiteral("cut.fdb"));
        {
            Office db(cut, m_client);
            SchemaUpdateObserver observer;
            observer.committed = [](int version, int done) {
                if (version == 2 && done == 10)
                    throw Interrupted();
            };
            bool interrupted = false;
            try {
                runSchemaUpdate(db.session, -1, 3, observer);
            } catch (const Interrupted &) {
                interrupted = true;
            }
            QVERIFY(interrupted);
            QCOMPARE(databaseSchemaVersion(db.session), 1);
            db.connection.close();
        }
        QByteArray err;
        QCOMPARE(korvanctl({"db", "upgrade", cut, "--yes"}, nullptr, &err), 0);
        QVERIFY2(err.contains("korvanctl: resuming the interrupted update to schema version 2 at statement 11\n"),
                 err.constData());
        QVERIFY(err.contains("updated from schema version 1 to 3"));

        const QString blocked = m_dir.filePath(QStringLiteral("blocked.fdb"));
        {
            Office db(blocked, m_client);
            QVERIFY(runSchemaUpdate(db.session, -1, 1, {}));
            // An object script 2 creates, made beforehand: its statement fails.
            db.session.startWork();
            db.session.execute("CREATE GENERATOR GEN_CALL_ID");
            db.session.finishWork(true);
            db.connection.close();
        }
        QCOMPARE(korvanctl({"db", "upgrade", blocked, "--yes"}, nullptr, &err), 1);
        const QList<QByteArray> lines = err.trimmed().split('\n');
        QVERIFY2(lines.last().startsWith("korvanctl: the update from 1 to 3 ended with errors at schema version 1: "),
                 err.constData());
        QVERIFY2(lines.last().contains("GEN_CALL_ID"), err.constData());
    }

    // The look and the store are one transaction: the caller decides on what is
    // stored now, and nobody can store in between.
    void guardedStoreDecidesOnWhatIsStoredNow()
    {
        Office &db = *m_office;
        QList<std::optional<QByteArray>> seen;
        const auto agree = [&](const std::optional<QByteArray> &stored) {
            seen.append(stored);
            return true;
        };
        QVERIFY(storeOfficeTextIf(db.query, db.transaction, "guarded", "first", agree));
        QVERIFY(storeOfficeTextIf(db.query, db.transaction, "guarded", "second", agree));
        QCOMPARE(seen, (QList<std::optional<QByteArray>>{std::nullopt, QByteArray("first")}));
        QVERIFY(!storeOfficeTextIf(db.query, db.transaction, "guarded", "third",
                                   [](const std::optional<QByteArray> &) { return false; }));
        // A look leaves the mark the exchange resets alone.
        QCOMPARE(peekOfficeText(db.query, "guarded"), std::optional<QByteArray>("second"));
        QCOMPARE(db.modifiedMark("guarded"), QByteArray("1"));
        QVERIFY(!peekOfficeText(db.query, "nobody"));

        // Another connection on the same database.
        DbConnection other(m_client);
        other.setDatabaseName(m_dir.filePath(QStringLiteral("store.fdb")));
        other.setUserName(QStringLiteral("SYSDBA"));
        other.setPassword(QStringLiteral("x"));
        other.open();
        DbTransaction otherTransaction(&other);
        DbQuery otherQuery(&other, &otherTransaction);

        // Its store is still open while this one looks: this one fails and stores nothing.
        otherTransaction.start();
        otherQuery.setSql("UPDATE TB_OFFICE_DATA SET TEXTDATA = 'theirs' WHERE PKEY = 'guarded'");
        otherQuery.exec();
        otherQuery.close();
        bool failed = false;
        try {
            storeOfficeTextIf(db.query, db.transaction, "guarded", "mine", agree);
        } catch (const DbError &e) {
            failed = true;
            QVERIFY2(e.message().contains(QLatin1String("conflict"), Qt::CaseInsensitive)
                         || e.message().contains(QLatin1String("deadlock"), Qt::CaseInsensitive),
                     qPrintable(e.message()));
        }
        QVERIFY(failed);
        otherTransaction.commit();
        QCOMPARE(peekOfficeText(db.query, "guarded"), std::optional<QByteArray>("theirs"));

        // While this one decides, a store by the other connection fails.
        bool otherFailed = false;
        QVERIFY(storeOfficeTextIf(db.query, db.transaction, "guarded", "mine",
                                  [&](const std::optional<QByteArray> &stored) {
                                      try {
                                          saveOfficeText(otherQuery, "guarded", "sneaked in");
                                      } catch (const DbError &) {
                                          otherFailed = true;
                                      }
                                      return stored == QByteArray("theirs");
                                  }));
        QVERIFY(otherFailed);
        QCOMPARE(peekOfficeText(db.query, "guarded"), std::optional<QByteArray>("mine"));
        other.close();
    }

    // push --base stores only over the text pulled before; diff compares as settings.
    void korvanctlStoresOnlyOverWhatWasPulled()
    {
        const QString db = m_dir.filePath(QStringLiteral("base.fdb"));
        QCOMPARE(korvanctl({"db", "create", db}), 0);
        QCOMPARE(korvanctl({"db", "upgrade", db, "--yes"}), 0);
        const QByteArray first = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\nAK=1\r\n";
        const QByteArray edited = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\nAK=2\r\n";
        const QByteArray theirs = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=102\r\n";
        const QString firstFile = m_dir.filePath(QStringLiteral("first.def"));
        const QString editedFile = m_dir.filePath(QStringLiteral("edited.def"));
        const QString theirsFile = m_dir.filePath(QStringLiteral("theirs.def"));
        const QString pulled = m_dir.filePath(QStringLiteral("pulled.def"));
        writeFile(firstFile, first);
        writeFile(editedFile, edited);
        writeFile(theirsFile, theirs);

        QByteArray out, err;
        // Nothing stored yet: there is no base to agree with.
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", editedFile, "--base", firstFile}, nullptr, &err), 6);
        QVERIFY2(err.contains("\"OFFICE1\""), err.constData());
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", firstFile}), 0);
        QCOMPARE(korvanctl({"db", "pull", db, "OFFICE1", pulled}), 0);
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", editedFile, "--base", pulled}), 0);
        QCOMPARE(korvanctl({"db", "pull", db, "OFFICE1", m_dir.filePath(QStringLiteral("now.def"))}), 0);
        QCOMPARE(readFile(m_dir.filePath(QStringLiteral("now.def"))), edited);
        // Someone else stored since the pull: refused, nothing replaced.
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", theirsFile, "--base", pulled}, nullptr, &err), 6);
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("korvanctl: office \"OFFICE1\""), err.constData());
        QCOMPARE(korvanctl({"db", "pull", db, "OFFICE1", m_dir.filePath(QStringLiteral("now.def"))}), 0);
        QCOMPARE(readFile(m_dir.filePath(QStringLiteral("now.def"))), edited);
        // Without --base the stored text is replaced as before.
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", theirsFile}), 0);
        QCOMPARE(korvanctl({"db", "list", db, "--base", pulled}), 64);

        // diff: files, an office, JSON.
        QCOMPARE(korvanctl({"diff", firstFile, firstFile}, &out), 0);
        QCOMPARE(out, QByteArray());
        QCOMPARE(korvanctl({"diff", firstFile, editedFile}, &out), 1);
        QCOMPARE(QString::fromUtf8(out), QStringLiteral("Внутренние номера\n  * 101, AK: «1» → «2»\n"));
        QCOMPARE(korvanctl({"diff", "db:OFFICE1", theirsFile, "--db", db}, &out), 0);
        QCOMPARE(korvanctl({"diff", "db:OFFICE1", firstFile, "--db", db, "--json"}, &out), 1);
        const QJsonDocument json = QJsonDocument::fromJson(out);
        QVERIFY2(json.isObject(), out.constData());
        QCOMPARE(json[QLatin1String("equal")].toBool(true), false);
        const QJsonArray changes = json[QLatin1String("changes")].toArray();
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0][QLatin1String("kind")].toString(), QStringLiteral("removed"));
        QCOMPARE(changes[0][QLatin1String("item")].toString(), QStringLiteral("102"));
        QCOMPARE(changes[0][QLatin1String("group")].toString(), QStringLiteral("Внутренние номера"));
        QCOMPARE(changes[1][QLatin1String("kind")].toString(), QStringLiteral("added"));
        QCOMPARE(korvanctl({"diff", "db:OFFICE1", firstFile}, nullptr, &err), 2);
        QVERIFY(err.contains("--db"));
        QCOMPARE(korvanctl({"diff", "db:nobody", firstFile, "--db", db}, nullptr, &err), 2);
        QCOMPARE(korvanctl({"diff", firstFile, m_dir.filePath(QStringLiteral("missing.def"))}), 2);
        QCOMPARE(korvanctl({"diff", firstFile}), 2);
    }

    void korvanctlRefusesWhatWouldHarmAnOffice()
    {
        const QString db = m_dir.filePath(QStringLiteral("guarded.fdb"));
        QCOMPARE(korvanctl({"db", "create", db}), 0);
        QCOMPARE(korvanctl({"db", "upgrade", db, "--yes"}), 0);
        const QString good = m_dir.filePath(QStringLiteral("good.def"));
        const QByteArray office = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\n";
        writeFile(good, office);
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("OFFICE1"), good}), 0);

        // What the editor would not open as a file is not stored over an office.
        const QString bad = m_dir.filePath(QStringLiteral("bad.def"));
        QByteArray garbage;
        for (int i = 0; i < 3000; ++i)
            garbage += char((i * 31 + 7) % 256);
        for (const QByteArray &bytes : {QByteArray(), garbage, QByteArray(500, '\0'), QByteArray("\xEF\xBB\xBF") + office,
                                        QByteArray("\xFF\xFE[\0V\0")}) {
            writeFile(bad, bytes);
            QByteArray err;
            QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("OFFICE1"), bad}, nullptr, &err), 1);
            QCOMPARE(err.count('\n'), 1);
        }
        const QString back = m_dir.filePath(QStringLiteral("back.def"));
        QCOMPARE(korvanctl({"db", "pull", db, QStringLiteral("OFFICE1"), back}), 0);
        QCOMPARE(readFile(back), office);

        // Two identifiers that code page 1251 would make one.
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("Алматы-?ала"), good}), 0);
        for (const QString &id : {QStringLiteral("Алматы-қала"), QStringLiteral("Алматы-ңала"), QStringLiteral("東京")}) {
            QByteArray err;
            QCOMPARE(korvanctl({"db", "push", db, id, good}, nullptr, &err), 64);
            QCOMPARE(err.count('\n'), 1);
            QVERIFY2(QString::fromUtf8(err).contains(id), err.constData());
            QCOMPARE(korvanctl({"db", "pull", db, id, back}, nullptr, &err), 64);
        }
        QByteArray out;
        QCOMPARE(korvanctl({"db", "list", db}, &out), 0);
        QCOMPARE(out, QStringLiteral("OFFICE1\nАлматы-?ала\n").toUtf8());
    }

    void korvanctlPullOntoAFullDisk()
    {
        FullDisk disk;
        if (!disk.ready())
            QSKIP(qPrintable(disk.skipReason()));
        const QString db = m_dir.filePath(QStringLiteral("pulled.fdb"));
        QCOMPARE(korvanctl({"db", "create", db}), 0);
        QCOMPARE(korvanctl({"db", "upgrade", db, "--yes"}), 0);
        const QString good = m_dir.filePath(QStringLiteral("pulled.def"));
        writeFile(good, settingsText(4000));
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("OFFICE1"), good}), 0);
        const QString target = disk.path(QStringLiteral("office.def"));
        writeFile(target, "old");
        QVERIFY(disk.fill());
        QByteArray err;
        QCOMPARE(korvanctl({"db", "pull", db, QStringLiteral("OFFICE1"), target}, nullptr, &err), 2);
        QVERIFY2(err.contains("No space left on device"), err.constData());
        QCOMPARE(readFile(target), QByteArray("old"));
    }

    void korvanctlThroughTheServer()
    {
        const QByteArray password = qgetenv("KORVAN_TEST_FB_PASSWORD");
        if (password.isEmpty())
            QSKIP("no password of the local Firebird server (scripts/start-firebird exports it)");
        // The server runs as its own user and must reach the folder.
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
        const QString db = QStringLiteral("127.0.0.1:") + dir.filePath(QStringLiteral("served.fdb"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
        p.setProcessEnvironment(env);
        for (const QStringList &args : {QStringList{"db", "create", db}, QStringList{"db", "upgrade", db, "--yes"},
                                        QStringList{"db", "upgrade", db}}) {
            p.start(QStringLiteral(KORVANCTL_PATH), args);
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        }
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QStringLiteral("wrong"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVANCTL_PATH), {"db", "list", db});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 4);
        QVERIFY(p.readAllStandardError().contains("password"));
    }

    void newerDatabaseIsRefused()
    {
        const QString path = m_dir.filePath(QStringLiteral("newer.fdb"));
        {
            Office newer(path, m_client);
            QVERIFY(runSchemaUpdate(newer.session, -1, programSchemaVersion(), {}));
            newer.session.startWork();
            newer.session.execute("UPDATE DBOPTIONS SET MINVALUE=4 WHERE OPTIONNAME='DBRELEASE'");
            newer.session.finishWork(true);
            newer.connection.close();
        }
        QByteArray err;
        QCOMPARE(korvanctl({"db", "upgrade", path, "--yes"}, nullptr, &err), 5);
        QVERIFY(err.contains("newer"));
    }
};

QTEST_GUILESS_MAIN(TestOfficeStore)
#include "test_office_store.moc"
