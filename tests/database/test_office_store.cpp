/*
 * Exercises the reading and storing of settings texts on a real Firebird database, and runs the
 * korvanctl program as a child process to pin its exit codes, its messages and what it leaves
 * stored. The store tests call the functions directly on one shared database opened in
 * initTestCase, so each test uses office identifiers of its own. The command tests make databases
 * of their own in the same temporary folder, and where they prepare one through an Office they
 * close it before korvanctl opens the file. Results are then read back with pull, list or diff, or
 * with a query. Two tests talk to a local Firebird server and are skipped when its password is not
 * in the environment.
 */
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

#include "support/EngineProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <memory>

namespace {

// Adds to the test database a direct look at the DATAMODIFIED column, which saving sets to 1 and
// loading resets to 0.
struct Office : TestDatabase
{
    using TestDatabase::TestDatabase;

    // Shares the one query object with the store functions, so it closes the query before use and
    // again after reading. A missing row gives "<no row>", which cannot be mistaken for a stored
    // mark.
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

// A failure only warns here and does not stop the test; it shows up later, when the file's content
// or korvanctl's exit code is checked.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(path));
}

// An unreadable file and an empty one both give an empty array, so a caller has to compare the
// result with a text that is not empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a text of at least `size` bytes made of whole lines, so the result can run a little over.
// For 2000 the sections take 55 bytes, K0 to K9 take 18 bytes each, K10 to K99 19 each, and K100
// to K102 20 each, which ends at 2005.
QByteArray settingsText(int size)
{
    QByteArray text = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=x\r\n[Big]\r\n";
    int i = 0;
    // The value is encoded in code page 1251, one byte a character, so bytes above 127 go through
    // the store as well as plain ASCII.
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
    // Declared before m_office, so it is destroyed after it: the folder is removed only once the
    // database in it has been closed.
    QTemporaryDir m_dir;
    std::unique_ptr<Office> m_office; // at the program's schema version, shared by the store tests

    // Runs the tool to its end and returns its exit code, or -1 if it did not start or did not
    // finish in a minute. `out` and `err` are overwritten, not appended to, and keep their former
    // content when -1 is returned.
    int korvanctl(const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr,
                  const QByteArray &input = QByteArray())
    {
        QProcess p;
        QProcessEnvironment env = engineProcessEnvironment();
        // The password goes through the environment and not through the arguments; "x" is also
        // what the tests' own connections use for the files opened without a server.
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QStringLiteral("x"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVANCTL_PATH), args);
        if (p.waitForStarted(60000)) {
            // The input channel is closed even when there is no input, so a child that reads its
            // standard input meets the end of it instead of waiting until the timeout.
            p.write(input);
            p.closeWriteChannel();
        }
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        if (err)
            *err = p.readAllStandardError();
        return p.exitCode();
    }

    // A database of its own at schema `version`, closed for korvanctl: -1 is
    // one created and never updated, above the program's one a newer program made.
    QString databaseAt(const QString &name, int version)
    {
        // A file that already exists is returned as it is. Data rows asking for the same version
        // under the same name therefore share one database, which holds only as long as none of
        // them changes it.
        const QString path = m_dir.filePath(name);
        if (QFile::exists(path))
            return path;
        Office db(path, m_client);
        if (version >= 0) {
            // The program has no scripts beyond its own version, so a newer database is updated as
            // far as they go and then only marked as newer. With a program version of 3, asking
            // for 4 runs the update to 3 and writes 4 into the DBRELEASE row.
            const int to = qMin(version, programSchemaVersion());
            if (!runSchemaUpdate(db.session, -1, to, {}))
                qWarning("the update to %d failed", to);
            if (version > to) {
                db.session.startWork();
                db.session.execute("UPDATE DBOPTIONS SET MINVALUE=" + QByteArray::number(version)
                                   + " WHERE OPTIONNAME='DBRELEASE'");
                db.session.finishWork(true);
            }
        }
        db.connection.close();
        return path;
    }

private slots:
    // QtTest calls this before the first test, and a failure here keeps the others from running.
    // The folder is checked before the database is created in it, and -1 as the starting version
    // means a database no script has been run on.
    void initTestCase()
    {
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
        QVERIFY(m_dir.isValid());
        m_office = std::make_unique<Office>(m_dir.filePath(QStringLiteral("store.fdb")), m_client);
        QVERIFY(runSchemaUpdate(m_office->session, -1, programSchemaVersion(), {}));
    }

    // Closes the shared database while the folder it lies in still exists.
    void cleanupTestCase() { m_office.reset(); }

    // An office that was never stored gives an empty optional, not an exception and not an empty
    // text. The second check makes sure that asking for it has not created a row.
    void unknownOfficeHasNoText()
    {
        QVERIFY(!loadOfficeText(m_office->query, "nobody"));
        QCOMPARE(m_office->modifiedMark("nobody"), QByteArray("<no row>"));
    }

    // The quote would end a string literal if the identifier were pasted into the SQL, the
    // Cyrillic name has bytes above 127, and 50 characters is the longest identifier the column
    // takes; tooLongIdentifierIsRefused tries 51.
    void identifiers_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("plain") << QByteArray("office-1");
        QTest::newRow("quote") << QByteArray("O'Brien's");
        QTest::newRow("Cyrillic") << cp1251::encode(QStringLiteral("Офис №2"));
        QTest::newRow("50 characters") << QByteArray(50, 'z');
    }

    // Follows one text through save, list and load. The mark has to be read before the load as
    // well as after it, because the load itself turns it from 1 to 0.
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

    // The second save has to replace the row of the first: the list must hold the identifier once.
    // A missing text becomes an empty array through value_or and so fails the comparison.
    void savingAgainReplacesTheText()
    {
        saveOfficeText(m_office->query, "again", "first");
        saveOfficeText(m_office->query, "again", "second");
        QCOMPARE(loadOfficeText(m_office->query, "again").value_or(QByteArray()), QByteArray("second"));
        QCOMPARE(officeList(m_office->query).count("again"), 1);
    }

    void tooLongIdentifierIsRefused()
    {
        // Set only in the handler, so that a save which throws nothing fails the test instead of
        // passing without a check.
        bool refused = false;
        try {
            saveOfficeText(m_office->query, QByteArray(51, 'y'), "text");
        } catch (const DbError &e) {
            refused = true;
            QVERIFY(e.message().contains(QLatin1String("truncation")));
            QVERIFY(!isStoreByAnother(e)); // a fault of this store, not someone else's
        }
        QVERIFY(refused);
        QVERIFY(!officeList(m_office->query).contains(QByteArray(51, 'y')));
    }

    // Sizes are compared before contents, so a text that was cut off is reported with both
    // lengths. The times are only printed; no limit is set on them.
    void largeTextRoundTrips()
    {
        const QByteArray text = settingsText(2 * 1024 * 1024);
        QElapsedTimer t;
        t.start();
        saveOfficeText(m_office->query, "large", text);
        // restart() returns the time so far and begins again from zero, so the load is timed
        // without the save.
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
        // Without --yes a needed update is only announced: exit code 3, the versions on the error
        // output, and the database left as it was. The next call with --yes carries it out.
        QCOMPARE(korvanctl({"db", "upgrade", db}, nullptr, &err), 3);
        QVERIFY(err.contains("-1 to 3"));
        QCOMPARE(korvanctl({"db", "upgrade", db, "--yes"}), 0);
        // Once the database is up to date there is nothing to confirm, so the same command without
        // --yes now returns 0.
        QCOMPARE(korvanctl({"db", "upgrade", db}), 0);

        const QString file = m_dir.filePath(QStringLiteral("office.def"));
        QFile(file).remove();
        {
            // The inner block closes the file before korvanctl reads it; until then the bytes
            // could still sit in QFile's buffer.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\n");
        }
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("Офис"), file}), 0);
        QCOMPARE(korvanctl({"db", "list", db}, &out), 0);
        // The list is printed in UTF-8, one identifier a line, although the identifiers are kept
        // in code page 1251.
        QCOMPARE(out, QStringLiteral("Офис\n").toUtf8());
        const QString back = m_dir.filePath(QStringLiteral("back.def"));
        QCOMPARE(korvanctl({"db", "pull", db, QStringLiteral("Офис"), back}), 0);
        QFile b(back);
        QVERIFY(b.open(QIODevice::ReadOnly));
        // The text comes back byte for byte, CRLF line ends included, not merely as equal
        // settings.
        QCOMPARE(b.readAll(),
                 QByteArray("[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\n"));
        // Asking for an office that is not stored has an exit code of its own for pull, 4.
        QCOMPARE(korvanctl({"db", "pull", db, "nobody", back}), 4);

        // "-" is the standard output of pull and the standard input of push.
        const QByteArray second =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=102\r\n";
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("Второй"), "-"}, nullptr, &err, second), 0);
        QCOMPARE(korvanctl({"db", "pull", db, QStringLiteral("Второй"), "-"}, &out), 0);
        QCOMPARE(out, second);
        // "-" must not be taken for a file name, which would leave a file called "-" in the
        // working directory.
        QVERIFY(!QFile::exists(QStringLiteral("-")));
        // The standard input can be read only once, so it cannot supply both the text and the
        // base. This is a usage error, 64, and not a failed store.
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("Второй"), "-", "--base", "-"}, nullptr, &err, second),
                 64);
        // Over another base than what the office holds nothing is stored; where
        // it holds the very text already, there is nothing to store.
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("Второй"), "-", "--base", back}, nullptr, &err,
                           QByteArray(second).replace("102", "103")),
                 6);
        QVERIFY2(err.contains("no longer holds the text of"), err.constData());
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("Второй"), "-", "--base", back}, nullptr, &err, second),
                 0);
        QVERIFY2(err.contains("already holds this text; nothing stored"), err.constData());

        // A text of an unknown structure version is not stored.
        {
            // Truncate is needed because the file still holds the good text from before, which is
            // longer than the new one.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[Version]\r\nFileVersion=9\r\n");
        }
        QCOMPARE(korvanctl({"db", "push", db, "other", file}), 1);
        QCOMPARE(korvanctl({"db", "list", db}, &out), 0);
        QVERIFY(!out.contains("other"));
        QVERIFY(out.contains(QStringLiteral("Второй").toUtf8()));
        // A push without a file to store is a usage error.
        QCOMPARE(korvanctl({"db", "push", db, "x"}), 64);
    }

    // An update cut off after a committed statement goes on where it stopped,
    // and an update that fails says why in its last line.
    void korvanctlFinishesAnInterruptedUpdateAndNamesItsFailures()
    {
        // A type of its own, so that only the throw from the observer counts as the interruption;
        // a database error would not be caught by the handler below.
        struct Interrupted
        {};
        const QString cut = m_dir.filePath(QStringLiteral("cut.fdb"));
        {
            Office db(cut, m_client);
            SchemaUpdateObserver observer;
            // Called after a statement has been committed, with the script's version and the
            // number of its statements done so far. Throwing at ten of script 2 leaves those ten
            // in the database and the rest undone.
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
            // The version moves on only when a script is complete, so with script 2 half done the
            // database still counts as version 1.
            QCOMPARE(databaseSchemaVersion(db.session), 1);
            db.connection.close();
        }
        QByteArray err;
        QCOMPARE(korvanctl({"db", "upgrade", cut, "--yes"}, nullptr, &err), 0);
        // Ten statements were committed before the cut, so the resumed update has to begin at the
        // eleventh. Running the first ten again would meet objects that already exist.
        QVERIFY2(err.contains("korvanctl: resuming the interrupted update to schema version 2 at statement 11\n"),
                 err.constData());
        QVERIFY(err.contains("updated from schema version 1 to 3"));

        const QString blocked = m_dir.filePath(QStringLiteral("blocked.fdb"));
        {
            Office db(blocked, m_client);
            // Stops at version 1, so that script 2 is the next one korvanctl runs and meets the
            // generator created below.
            QVERIFY(runSchemaUpdate(db.session, -1, 1, {}));
            // An object script 2 creates, made beforehand: its statement fails.
            db.session.startWork();
            db.session.execute("CREATE GENERATOR GEN_CALL_ID");
            db.session.finishWork(true);
            db.connection.close();
        }
        QCOMPARE(korvanctl({"db", "upgrade", blocked, "--yes"}, nullptr, &err), 1);
        // Trimmed first, because the newline at the end would otherwise make the last piece an
        // empty one.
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
        // Collects what each guarded store found, so that the order can be checked: nothing before
        // the first store, then "first" before the second.
        QList<std::optional<QByteArray>> seen;
        const auto agree = [&](const std::optional<QByteArray> &stored) {
            seen.append(stored);
            return true;
        };
        QVERIFY(storeOfficeTextIf(db.query, db.transaction, "guarded", "first", agree));
        QVERIFY(storeOfficeTextIf(db.query, db.transaction, "guarded", "second", agree));
        QCOMPARE(seen, (QList<std::optional<QByteArray>>{std::nullopt, QByteArray("first")}));
        // A decision of false makes the function return false and leaves "second" in place, as the
        // look below confirms.
        QVERIFY(!storeOfficeTextIf(db.query, db.transaction, "guarded", "third",
                                   [](const std::optional<QByteArray> &) { return false; }));
        // A look leaves the mark the exchange resets alone.
        QCOMPARE(peekOfficeText(db.query, "guarded"), std::optional<QByteArray>("second"));
        QCOMPARE(db.modifiedMark("guarded"), QByteArray("1"));
        QVERIFY(!peekOfficeText(db.query, "nobody"));

        // Another connection on the same database.
        DbConnection other(m_client);
        // A second connection with its own transaction and query plays the other user, so
        // conflicts between the two can be set up step by step in one thread.
        other.setDatabaseName(m_dir.filePath(QStringLiteral("store.fdb")));
        other.setUserName(QStringLiteral("SYSDBA"));
        other.setPassword(QStringLiteral("x"));
        other.open();
        DbTransaction otherTransaction(&other);
        DbQuery otherQuery(&other, &otherTransaction);

        // Its store is still open while this one looks: this one fails and stores nothing.
        otherTransaction.start();
        // Run but not committed: the changed row stays locked by this transaction until the commit
        // further down. Closing the query does not end the transaction.
        otherQuery.setSql("UPDATE TB_OFFICE_DATA SET TEXTDATA = 'theirs' WHERE PKEY = 'guarded'");
        otherQuery.exec();
        otherQuery.close();
        bool failed = false;
        try {
            storeOfficeTextIf(db.query, db.transaction, "guarded", "mine", agree);
        } catch (const DbError &e) {
            // Needed because the test must fail if the store goes through without an exception.
            // The error also has to be recognised as someone else's store, not as a fault of this
            // one.
            failed = true;
            QVERIFY2(isStoreByAnother(e), qPrintable(e.message()));
        }
        QVERIFY(failed);
        // Only now does the other text become visible. Finding "theirs" afterwards shows that the
        // failed store left nothing behind.
        otherTransaction.commit();
        QCOMPARE(peekOfficeText(db.query, "guarded"), std::optional<QByteArray>("theirs"));

        // While this one decides, a store by the other connection fails.
        bool otherFailed = false;
        // The other store is attempted from inside the decision, when this transaction has already
        // locked the row. It has to fail there, while this store still goes ahead because the text
        // found is "theirs".
        QVERIFY(storeOfficeTextIf(db.query, db.transaction, "guarded", "mine",
                                  [&](const std::optional<QByteArray> &stored) {
                                      try {
                                          saveOfficeText(otherQuery, "guarded", "sneaked in");
                                      } catch (const DbError &e) {
                                          // Stays false if the other save succeeds, so the check
                                          // below catches both a store that slipped in and an
                                          // error of another kind.
                                          otherFailed = isStoreByAnother(e);
                                      }
                                      return stored == QByteArray("theirs");
                                  }));
        QVERIFY(otherFailed);
        QCOMPARE(peekOfficeText(db.query, "guarded"), std::optional<QByteArray>("mine"));

        // A new office has no row to lock: the other connection is storing its
        // first text while this one decides, and this one's insert meets their key.
        failed = false;
        try {
            storeOfficeTextIf(db.query, db.transaction, "first", "mine", [&](const std::optional<QByteArray> &stored) {
                // The save that failed in the step before can have left the other transaction
                // open, so it is ended before a new one is started.
                if (otherTransaction.inTransaction())
                    otherTransaction.commit();
                otherTransaction.start();
                saveOfficeText(otherQuery, "first", "theirs");
                // There is no row yet, so this agrees to store. The insert that follows then meets
                // the other connection's uncommitted row with the same key and fails.
                return !stored;
            });
        } catch (const DbError &e) {
            failed = true;
            QVERIFY2(isStoreByAnother(e), qPrintable(e.message()));
        }
        QVERIFY(failed);
        otherTransaction.commit();
        QCOMPARE(peekOfficeText(db.query, "first"), std::optional<QByteArray>("theirs"));
        other.close();
    }

    // push --base --merge: what was stored since the base and what the file
    // changed go in together, in the push's own locked transaction; the same
    // field changed both ways stores nothing and names the conflict.
    void korvanctlPushMergesWhatWasStoredMeanwhile_data()
    {
        // Empty means that nobody stored anything between the base and the push.
        QTest::addColumn<QByteArray>("theirs"); // the records stored meanwhile
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("stored"); // the records stored after the push
        QTest::addColumn<QByteArray>("said");
        const QByteArray mine = "[Number.0]\r\nNumber=101\r\nAK=2\r\n[Number.1]\r\nNumber=102\r\nAK=1\r\n";
        QTest::newRow("unchanged meanwhile") << QByteArray() << 0 << mine << QByteArray();
        // The base has AK=1 in both records. The file changes 101 to AK=2, the others change 102
        // to AK=5 and add 103, so the result must hold AK=2, AK=5 and the new record.
        QTest::newRow("other records") << QByteArray(
            "[Number.0]\r\nNumber=101\r\nAK=1\r\n[Number.1]\r\nNumber=102\r\nAK=5\r\n"
            "[Number.2]\r\nNumber=103\r\n")
                                       << 0
                                       << QByteArray(
                                              "[Number.0]\r\nNumber=101\r\nAK=2\r\n[Number.1]\r\nNumber=102\r\nAK=5\r\n"
                                              "[Number.2]\r\nNumber=103\r\n")
                                       << QByteArray("are stored together");
        // The field AK of 101 goes from 1 to 2 in the file and from 1 to 3 in the office. Neither
        // can be preferred, so the push ends with 6, the office keeps 3, and the message names the
        // record and the field.
        QTest::newRow("the same field")
            << QByteArray("[Number.0]\r\nNumber=101\r\nAK=3\r\n[Number.1]\r\nNumber=102\r\nAK=1\r\n") << 6
            << QByteArray("[Number.0]\r\nNumber=101\r\nAK=3\r\n[Number.1]\r\nNumber=102\r\nAK=1\r\n")
            << QByteArray("101, AK");
    }

    void korvanctlPushMergesWhatWasStoredMeanwhile()
    {
        QFETCH(QByteArray, theirs);
        QFETCH(int, code);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, said);
        const QByteArray head = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n";
        const QString db = m_dir.filePath(QStringLiteral("merge.fdb"));
        // The data rows use one file name, so the database of the row before is removed and each
        // row starts from an empty one.
        QFile::remove(db);
        QCOMPARE(korvanctl({"db", "create", db}), 0);
        QCOMPARE(korvanctl({"db", "upgrade", db, "--yes"}), 0);
        const QString base = m_dir.filePath(QStringLiteral("base.def"));
        const QString mine = m_dir.filePath(QStringLiteral("mine.def"));
        const QString expected = m_dir.filePath(QStringLiteral("expected.def"));
        writeFile(base, head + "[Number.0]\r\nNumber=101\r\nAK=1\r\n[Number.1]\r\nNumber=102\r\nAK=1\r\n");
        writeFile(mine, head + "[Number.0]\r\nNumber=101\r\nAK=2\r\n[Number.1]\r\nNumber=102\r\nAK=1\r\n");
        writeFile(expected, head + stored);
        // Stores the base first, so that the base file is exactly what the office held before the
        // others' change.
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", base}), 0);
        // Pushed without --base, as an unconditional store that takes the place of the base text.
        if (!theirs.isEmpty())
            QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", "-"}, nullptr, nullptr, head + theirs), 0);

        QByteArray err;
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", mine, "--base", base, "--merge"}, nullptr, &err), code);
        // When nothing was stored meanwhile there is nothing to merge, and the push has to stay
        // silent on the error output.
        if (said.isEmpty())
            QCOMPARE(err, QByteArray());
        else
            QVERIFY2(err.contains(said), err.constData());
        QByteArray out;
        // Compares as settings and not as bytes, so the merged text need not be laid out like the
        // expected file. Exit code 0 with no output means no difference.
        QCOMPARE(korvanctl({"diff", "db:OFFICE1", expected, "--db", db}, &out), 0);
        QCOMPARE(out, QByteArray());
        // --merge says how to merge, so it needs the base to merge from.
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", mine, "--merge"}, nullptr, &err), 64);
    }

    // push --base stores only over the text pulled before; diff compares as settings.
    void korvanctlStoresOnlyOverWhatWasPulled()
    {
        const QString db = m_dir.filePath(QStringLiteral("base.fdb"));
        QCOMPARE(korvanctl({"db", "create", db}), 0);
        QCOMPARE(korvanctl({"db", "upgrade", db, "--yes"}), 0);
        const QByteArray first =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\nAK=1\r\n";
        const QByteArray edited =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\nAK=2\r\n";
        const QByteArray theirs =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=102\r\n";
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
        // The pulled file is still what the office holds, so this store is allowed. From here on
        // the office holds AK=2 while the pulled file keeps AK=1, which makes it an outdated base
        // for the next push.
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", editedFile, "--base", pulled}), 0);
        QCOMPARE(korvanctl({"db", "pull", db, "OFFICE1", m_dir.filePath(QStringLiteral("now.def"))}), 0);
        QCOMPARE(readFile(m_dir.filePath(QStringLiteral("now.def"))), edited);
        // Someone else stored since the pull: refused, nothing replaced.
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", theirsFile, "--base", pulled}, nullptr, &err), 6);
        // One line only, so that a script can show or log the message as it is.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("korvanctl: office \"OFFICE1\""), err.constData());
        QCOMPARE(korvanctl({"db", "pull", db, "OFFICE1", m_dir.filePath(QStringLiteral("now.def"))}), 0);
        QCOMPARE(readFile(m_dir.filePath(QStringLiteral("now.def"))), edited);
        // Without --base the stored text is replaced as before.
        QCOMPARE(korvanctl({"db", "push", db, "OFFICE1", theirsFile}), 0);
        // An option that belongs to push is refused by list as a usage error, not ignored.
        QCOMPARE(korvanctl({"db", "list", db, "--base", pulled}), 64);

        // diff: files, an office, JSON.
        QCOMPARE(korvanctl({"diff", firstFile, firstFile}, &out), 0);
        QCOMPARE(out, QByteArray());
        QCOMPARE(korvanctl({"diff", firstFile, editedFile}, &out), 1);
        // The first argument is the old side and the second the new one, so AK reads from 1 to 2.
        QCOMPARE(QString::fromUtf8(out), QStringLiteral("Внутренние номера\n  * 101, AK: «1» → «2»\n"));
        QCOMPARE(korvanctl({"diff", "db:OFFICE1", theirsFile, "--db", db}, &out), 0);
        // The office holds number 102 by now and the file 101. Read from the office to the file,
        // that is one record removed and one added, not a changed number.
        QCOMPARE(korvanctl({"diff", "db:OFFICE1", firstFile, "--db", db, "--json"}, &out), 1);
        const QJsonDocument json = QJsonDocument::fromJson(out);
        QVERIFY2(json.isObject(), out.constData());
        // The default of true makes a missing "equal" fail the check as well.
        QCOMPARE(json[QLatin1String("equal")].toBool(true), false);
        const QJsonArray changes = json[QLatin1String("changes")].toArray();
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0][QLatin1String("kind")].toString(), QStringLiteral("removed"));
        QCOMPARE(changes[0][QLatin1String("item")].toString(), QStringLiteral("102"));
        QCOMPARE(changes[0][QLatin1String("group")].toString(), QStringLiteral("Внутренние номера"));
        QCOMPARE(changes[1][QLatin1String("kind")].toString(), QStringLiteral("added"));
        // From here on the comparison cannot be made: no database named for the office, an unknown
        // office, a missing file, only one side given. These give 2, so that 1 keeps its meaning
        // of "different".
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
        const QByteArray office =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\n";
        writeFile(good, office);
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("OFFICE1"), good}), 0);

        // What the editor would not open as a file is not stored over an office.
        const QString bad = m_dir.filePath(QStringLiteral("bad.def"));
        QByteArray garbage;
        // 31 is odd, so the values run through all 256 byte values before they repeat, zero among
        // them; the first are 7, 38 and 69.
        for (int i = 0; i < 3000; ++i)
            garbage += char((i * 31 + 7) % 256);
        // Among these is the good text itself behind a UTF-8 byte order mark: settings are in code
        // page 1251, and the three extra bytes alone make it refused.
        for (const QByteArray &bytes : {QByteArray(), garbage, QByteArray(500, '\0'),
                                        QByteArray("\xEF\xBB\xBF") + office, QByteArray("\xFF\xFE[\0V\0")}) {
            writeFile(bad, bytes);
            QByteArray err;
            QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("OFFICE1"), bad}, nullptr, &err), 1);
            QCOMPARE(err.count('\n'), 1);
        }
        const QString back = m_dir.filePath(QStringLiteral("back.def"));
        QCOMPARE(korvanctl({"db", "pull", db, QStringLiteral("OFFICE1"), back}), 0);
        // Checked after the whole series, so a single refused text that had been stored after all
        // would show here.
        QCOMPARE(readFile(back), office);

        // Two identifiers that code page 1251 would make one.
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("Алматы-?ала"), good}), 0);
        for (const QString &id :
             {QStringLiteral("Алматы-қала"), QStringLiteral("Алматы-ңала"), QStringLiteral("東京")}) {
            QByteArray err;
            QCOMPARE(korvanctl({"db", "push", db, id, good}, nullptr, &err), 64);
            QCOMPARE(err.count('\n'), 1);
            QVERIFY2(QString::fromUtf8(err).contains(id), err.constData());
            QCOMPARE(korvanctl({"db", "pull", db, id, back}, nullptr, &err), 64);
        }

        // The database compares identifiers without trailing blanks, so "TB "
        // would replace TB's text; a line break would list one office as two.
        const QByteArray tb = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=201\r\n";
        const QString tbFile = m_dir.filePath(QStringLiteral("tb.def"));
        writeFile(tbFile, tb);
        QCOMPARE(korvanctl({"db", "push", db, QStringLiteral("TB"), tbFile}), 0);
        // Nor one longer than the 50 characters the database keeps: the engine
        // would refuse it in the middle of the store, in its own words.
        for (const QString &id : {QStringLiteral("TB "), QStringLiteral(" TB"), QStringLiteral("A\nB"),
                                  QStringLiteral("A\tB"), QStringLiteral("TB\r"), QString(51, QLatin1Char('L'))}) {
            QByteArray err;
            QCOMPARE(korvanctl({"db", "push", db, id, good}, nullptr, &err), 64);
            QVERIFY2(err.count('\n') == 1 && err.startsWith("korvanctl: "), err.constData());
            QCOMPARE(korvanctl({"db", "pull", db, id, back}, nullptr, &err), 64);
            QVERIFY2(err.count('\n') == 1, err.constData());
            // diff refuses the same identifiers, but with its own code 2, since for diff any
            // failure to compare is 2.
            QCOMPARE(korvanctl({"diff", "db:" + id, good, "--db", db}, nullptr, &err), 2);
            QVERIFY2(err.count('\n') == 1, err.constData());
        }
        QCOMPARE(korvanctl({"db", "pull", db, QStringLiteral("TB"), back}), 0);
        // The text pushed in the loop was another one, with number 101, so finding 201 shows that
        // TB was not replaced.
        QCOMPARE(readFile(back), tb);

        QByteArray out;
        QCOMPARE(korvanctl({"db", "list", db}, &out), 0);
        // Just the three accepted offices are there; none of the refused identifiers has left a
        // row.
        QCOMPARE(out, QStringLiteral("OFFICE1\nАлматы-?ала\nTB\n").toUtf8());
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
        // The old file has to be there before the disk is filled: the test is about a failed pull
        // leaving the former content of its target alone.
        writeFile(target, "old");
        QVERIFY(disk.fill());
        QByteArray err;
        QCOMPARE(korvanctl({"db", "pull", db, QStringLiteral("OFFICE1"), target}, nullptr, &err), 2);
        // The system's words for a full disk, in the locale the test runs in.
        QVERIFY2(err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)).toUtf8()), err.constData());
        QCOMPARE(readFile(target), QByteArray("old"));
    }

    void korvanctlThroughTheServer()
    {
        const QByteArray password = qgetenv("KORVAN_TEST_FB_PASSWORD");
        if (password.isEmpty())
            QSKIP("no password of the local Firebird server (scripts/start-firebird exports it)");
        // The server runs as its own user and must reach the folder.
        QTemporaryDir dir;
        // These are Qt's permission flags in hexadecimal, not a Unix mode: each 7 stands for read,
        // write and execute, for the owner, the user, the group and the others.
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
        // The host before the path makes the client go through the server instead of opening the
        // file itself, so the server creates the file.
        const QString db = QStringLiteral("127.0.0.1:") + dir.filePath(QStringLiteral("served.fdb"));
        QProcess p;
        QProcessEnvironment env = engineProcessEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
        p.setProcessEnvironment(env);
        // The last upgrade has no --yes and must still end with 0, because the one before it left
        // nothing to do.
        for (const QStringList &args : {QStringList{"db", "create", db}, QStringList{"db", "upgrade", db, "--yes"},
                                        QStringList{"db", "upgrade", db}}) {
            p.start(QStringLiteral(KORVANCTL_PATH), args);
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        }
        // The process holds a copy of the environment, so changing `env` has no effect on it until
        // it is set again.
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QStringLiteral("wrong"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVANCTL_PATH), {"db", "list", db});
        QVERIFY(p.waitForFinished(60000));
        // A refused login gives 4 and a message that mentions the password.
        QCOMPARE(p.exitCode(), 4);
        QVERIFY(p.readAllStandardError().contains("password"));
    }

    // Every command that works on the schema says what to do about a database
    // of another version, instead of the server's "Procedure unknown".
    void korvanctlWantsTheProgramsSchema_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("args"); // DB, FILE and OUT stand for their paths
        QTest::addColumn<int>("exitCode");
        const int program = programSchemaVersion();
        const QList<std::pair<const char *, QStringList>> commands{
            {"list", {"db", "list", "DB"}},
            {"pull", {"db", "pull", "DB", "OFFICE1", "OUT"}},
            {"push", {"db", "push", "DB", "OFFICE1", "FILE"}},
            {"push --base", {"db", "push", "DB", "OFFICE1", "FILE", "--base", "FILE"}},
            {"diff", {"diff", "db:OFFICE1", "FILE", "--db", "DB"}},
        };
        for (const auto &[name, args] : commands) {
            // diff reports 2 for any of these databases because 1 already means "different"; the
            // other commands tell an older schema, 3, from a newer one, 5.
            const bool diff = args.first() == QLatin1String("diff");
            QTest::addRow("%s, created, never updated", name) << -1 << args << (diff ? 2 : 3);
            QTest::addRow("%s, schema version 2", name) << 2 << args << (diff ? 2 : 3);
            QTest::addRow("%s, newer", name) << program + 1 << args << (diff ? 2 : 5);
        }
    }

    void korvanctlWantsTheProgramsSchema()
    {
        QFETCH(int, version);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        // One is added so that the name has no minus sign: -1 gives schema0.fdb and 2 gives
        // schema3.fdb. The commands tried at one version share that file.
        const QString db = databaseAt(QStringLiteral("schema%1.fdb").arg(version + 1), version);
        const QString file = m_dir.filePath(QStringLiteral("schema.def"));
        const QString out = m_dir.filePath(QStringLiteral("schema-out.def"));
        writeFile(file, "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\n");
        // Removed first, so that finding it at the end could only be the work of this run.
        QFile::remove(out);
        // Whole arguments are compared, so the option "--db" is left alone while "DB" becomes the
        // path.
        for (QString &a : args)
            a = a == QLatin1String("DB") ? db : a == QLatin1String("FILE") ? file : a == QLatin1String("OUT") ? out : a;

        QByteArray err;
        QCOMPARE(korvanctl(args, nullptr, &err), exitCode);
        QCOMPARE(err.count('\n'), 1);
        // For an older database the message must hold the complete command to run, path included;
        // for a newer one an update would not help, so it names both versions instead.
        if (version < programSchemaVersion()) {
            QVERIFY2(err.contains(QStringLiteral("korvanctl db upgrade %1 --yes").arg(db).toUtf8()), err.constData());
        } else {
            QVERIFY2(err.contains(QStringLiteral("schema version %1, newer than the program's %2")
                                      .arg(version)
                                      .arg(programSchemaVersion())
                                      .toUtf8()),
                     err.constData());
        }
        // No command may write its output file before it has checked the schema.
        QVERIFY(!QFile::exists(out));
        // A database at -1 has had no script run on it, so there is no table to count in. In the
        // others the count must be 0, which also shows that the rows sharing the file stored
        // nothing.
        if (version >= 2) {
            DbConnection c(m_client);
            c.setDatabaseName(db);
            c.setUserName(QStringLiteral("SYSDBA"));
            c.setPassword(QStringLiteral("x"));
            c.open();
            DbTransaction t(&c);
            DbQuery q(&c, &t);
            q.setSql("SELECT COUNT(*) FROM TB_OFFICE_DATA");
            q.exec();
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toBytes(), QByteArray("0")); // nothing stored
            q.close();
            c.close();
        }
    }

    // An identifier that an older version stored with a line break is listed on
    // one line, so that a script reading the list sees one office, not two.
    void korvanctlListsOneIdentifierALine()
    {
        const QString path = m_dir.filePath(QStringLiteral("listed.fdb"));
        {
            Office db(path, m_client);
            QVERIFY(runSchemaUpdate(db.session, -1, programSchemaVersion(), {}));
            // Stored directly, because korvanctl itself refuses such identifiers. The literal with
            // the D is split in two, since "\x7fD" would be read as one longer hexadecimal escape.
            for (const QByteArray &id : {QByteArray("A\nB"),
                                         QByteArray("C\x7f"
                                                    "D\x01"),
                                         cp1251::encode(QStringLiteral("Офис\t2"))})
                saveOfficeText(db.query, id, "[Number.0]\r\nNumber=101\r\n");
            db.connection.close();
        }
        QByteArray out;
        QCOMPARE(korvanctl({"db", "list", path}, &out), 0);
        QList<QByteArray> lines = out.split('\n');
        // The output ends with a newline, so the split leaves an empty last piece. Taking it off
        // also checks that the newline is there.
        QCOMPARE(lines.takeLast(), QByteArray());
        std::sort(lines.begin(), lines.end());
        // Control characters are printed as a backslash, x and two hexadecimal digits. In the last
        // one the tab becomes \x09 and the 2 after it belongs to the name.
        QCOMPARE(lines, (QList<QByteArray>{"A\\x0aB", "C\\x7fD\\x01", QStringLiteral("Офис\\x092").toUtf8()}));
    }

    // Two pushes to one office at the same moment through the server: each
    // either stores or says that someone else stored the office just now, never
    // a database error, and the office holds what the one that stored pushed.
    void korvanctlPushesAtTheSameMoment_data()
    {
        QTest::addColumn<bool>("withBase");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<bool>("officeExists");
        QTest::addColumn<int>("rounds");
        QTest::newRow("--base, over the same base") << true << false << true << 50;
        QTest::newRow("--base --merge, each changing another record") << true << true << true << 30;
        QTest::newRow("replacing the stored text") << false << false << true << 50;
        // With no office there is no row to lock, so the two pushes meet at the insert of the same
        // key instead.
        QTest::newRow("first store of a new office") << false << false << false << 50;
    }

    void korvanctlPushesAtTheSameMoment()
    {
        QFETCH(bool, withBase);
        QFETCH(bool, merge);
        QFETCH(bool, officeExists);
        QFETCH(int, rounds);
        const QByteArray password = qgetenv("KORVAN_TEST_FB_PASSWORD");
        if (password.isEmpty())
            QSKIP("no password of the local Firebird server (scripts/start-firebird exports it)");
        // The server runs as its own user and must reach the folder.
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
        const QString db = QStringLiteral("127.0.0.1:") + dir.filePath(QStringLiteral("raced.fdb"));
        QProcessEnvironment env = engineProcessEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
        for (const QStringList &args : {QStringList{"db", "create", db}, QStringList{"db", "upgrade", db, "--yes"}}) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(KORVANCTL_PATH), args);
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        }
        const QByteArray head = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=";
        // Merged pushes change a record each, so that both changes can stand.
        const QByteArray second = merge ? QByteArray("[Number.1]\r\nNumber=") : QByteArray();
        // With merge the base is 100 and 200, one file makes it 101 and 200, the other 100 and
        // 201, and both together give 101 and 201. Without merge the files hold 101 and 102 in the
        // same record, so only one can stand.
        const QByteArray base = merge ? head + "100\r\n" + second + "200\r\n" : head + "100\r\n";
        const QByteArray texts[2] = {merge ? head + "101\r\n" + second + "200\r\n" : head + "101\r\n",
                                     merge ? head + "100\r\n" + second + "201\r\n" : head + "102\r\n"};
        const QByteArray changes[2] = {"Number=101\r\n", merge ? "Number=201\r\n" : "Number=102\r\n"};
        const QString baseFile = dir.filePath(QStringLiteral("base.def"));
        const QString files[2] = {dir.filePath(QStringLiteral("a.def")), dir.filePath(QStringLiteral("b.def"))};
        writeFile(baseFile, base);
        writeFile(files[0], texts[0]);
        writeFile(files[1], texts[1]);

        // What the database says of this test's own statements, where a failure
        // would otherwise read "unhandled exception" and no more.
        int round = 0;
        try {
            DbConnection c(m_client);
            c.setDatabaseName(db);
            c.setUserName(QStringLiteral("SYSDBA"));
            c.setPassword(QString::fromLocal8Bit(password));
            c.open();
            DbTransaction t(&c);
            DbQuery q(&c, &t);
            // Ends the test's own transaction. Left open after the reset, it would hold the row
            // and the pushes would collide with the test instead of each other; ending it after
            // the look lets the next round begin afresh.
            const auto committed = [&] {
                if (t.inTransaction())
                    t.commit();
            };

            QElapsedTimer timer;
            timer.start();
            int refused = 0;
            int metTheOther = 0; // refused because the other's store was under way, not over
            for (; round < rounds; ++round) {
                // Each round starts from the same state, either the base text or no row, whatever
                // the round before left behind.
                if (officeExists) {
                    saveOfficeText(q, "OFFICE1", base);
                } else {
                    q.setSql("DELETE FROM TB_OFFICE_DATA WHERE PKEY = 'OFFICE1'");
                    // The query is shared with the store functions, which use parameters; this
                    // statement has none.
                    q.clearParams();
                    q.exec();
                    q.close();
                }
                committed();
                // Both processes are started before either is waited for, which is what lets their
                // stores overlap.
                QProcess p[2];
                for (int i = 0; i < 2; ++i) {
                    p[i].setProcessEnvironment(env);
                    QStringList args{"db", "push", db, "OFFICE1", files[i]};
                    if (withBase)
                        args << "--base" << baseFile;
                    if (merge)
                        args << "--merge";
                    p[i].start(QStringLiteral(KORVANCTL_PATH), args);
                }
                int codes[2];
                QByteArray errs[2];
                for (int i = 0; i < 2; ++i) {
                    QVERIFY(p[i].waitForFinished(60000));
                    codes[i] = p[i].exitCode();
                    errs[i] = p[i].readAllStandardError();
                }
                const std::optional<QByteArray> stored = peekOfficeText(q, "OFFICE1");
                committed();
                // Holds the codes and messages of both pushes, because a failure of this kind may
                // not happen again on the next run.
                const QString round_ =
                    QStringLiteral("round %1: exit codes %2 and %3, %4 / %5")
                        .arg(round)
                        .arg(codes[0])
                        .arg(codes[1])
                        .arg(QString::fromLocal8Bit(errs[0]).trimmed(), QString::fromLocal8Bit(errs[1]).trimmed());
                QList<QByteArray> winners;
                for (int i = 0; i < 2; ++i) {
                    // Whatever the timing, a push either stores or reports that it did not with 6;
                    // a database error or a timeout is a failure of the test.
                    QVERIFY2(codes[i] == 0 || codes[i] == 6, qPrintable(round_));
                    if (codes[i] == 0) {
                        winners.append(texts[i]);
                    } else {
                        ++refused;
                        // Only counted for the summary: how often the stores really overlapped
                        // depends on the machine, so no number is required.
                        metTheOther += errs[i].contains("at the same moment") ? 1 : 0;
                        QVERIFY2(errs[i].count('\n') == 1 && errs[i].contains("\"OFFICE1\""), qPrintable(round_));
                    }
                }
                if (merge) {
                    // The second merges into what the first stored, under the
                    // row's lock: no change of a push that says it stored is lost.
                    QVERIFY2(stored, qPrintable(round_));
                    for (int i = 0; i < 2; ++i) {
                        if (codes[i] == 0)
                            QVERIFY2(stored->contains(changes[i]),
                                     qPrintable(round_ + QStringLiteral(": ") + QString::fromLatin1(*stored)));
                    }
                } else if (withBase) {
                    // The second store no longer finds the base: one store at most.
                    QVERIFY2(winners.size() <= 1, qPrintable(round_));
                    // If both pushes were refused the office must still hold the base; if one
                    // succeeded, exactly its text.
                    QVERIFY2(stored == (winners.isEmpty() ? base : winners[0]), qPrintable(round_));
                } else {
                    // Nothing guards the stored text: somebody stores it.
                    QVERIFY2(!winners.isEmpty(), qPrintable(round_));
                    // Both may have succeeded, one after the other. Either text is then right, but
                    // it must be one of the two in full.
                    QVERIFY2(stored && winners.contains(*stored), qPrintable(round_));
                }
            }
            c.close();
            qInfo("%d rounds of two pushes in %lld ms; %d pushes stored nothing, %d of them because the other's store "
                  "was under way",
                  rounds, timer.elapsed(), refused, metTheOther);
        } catch (const DbError &e) {
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(e.message())));
        }
    }

    // The database gets the program's schema and is then marked as version 4. Even with --yes the
    // upgrade must stop with 5, since no script leads back to an older version.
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

// Runs without a window system, as nothing here needs one. The generated file included below is
// required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestOfficeStore)
#include "test_office_store.moc"
