// korvanctl's commands over every office of a database: db find and db apply,
// on the embedded engine and through the server, as a script runs them.

#include "database/DbQuery.h"
#include "database/OfficeHistory.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"
#include "settings/Cp1251.h"
#include "support/EngineProcess.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Turns UTF-8 source text into windows-1251 bytes, the form in which these tests build office
// texts. Search words and expected output stay QString, because korvanctl takes and prints them as
// Unicode.
QByteArray w(const char *utf8)
{
    return cp1251::encode(QString::fromUtf8(utf8));
}

// One subscriber as config() writes it. The byte strings go into the text unchanged, so anything
// Cyrillic must pass through w() first.
struct Subscriber
{
    QByteArray number;
    QByteArray desc;
    // Used where a test leaves the time-out away, as in {"4242", w("Склад №2")}. It differs from
    // the 15000 and 20000 of kTemplate, so a search for 15000 finds subscriber 101 alone in each
    // office.
    int timeout = 10000;
};

// A configuration of the subscribers given, one service and one incoming mask,
// as a template and the offices made from it hold them.
QByteArray config(const QList<Subscriber> &subscribers, const QByteArrayList &services = {"901"})
{
    QByteArray text = "[Version]\r\nFileVersion=3\r\n\r\n[Common]\r\nPassword=x\r\n\r\n";
    // One counter runs through subscribers and then services, so the sections have no gap. It also
    // means that a further subscriber moves the services: 901 is [Number.2] in the template but
    // [Number.3] in an office with a third subscriber, and section numbers alone cannot pair the
    // records of two texts.
    int n = 0;
    for (const Subscriber &s : subscribers) {
        // AK is the section number plus one, so 101 in [Number.0] gets AK=1 and 102 in [Number.1]
        // gets AK=2.
        text += "[Number." + QByteArray::number(n) + "]\r\nNumber=" + s.number + "\r\nAK=" + QByteArray::number(n + 1)
                + "\r\nTimeout=" + QByteArray::number(s.timeout) + "\r\nDesc=" + s.desc + "\r\n\r\n";
        ++n;
    }
    // A service has an empty Number and a filled Service, the reverse of a subscriber, whose
    // section here has no Service line at all.
    for (const QByteArray &service : services)
        text += "[Number." + QByteArray::number(n++) + "]\r\nNumber=\r\nService=" + service
                + "\r\nServiceScn=3\r\nDesc=" + w("Справка") + "\r\n\r\n";
    // The mask names 101 whichever subscribers were given. A test that wants another number there
    // edits the finished text, as the find test does for 4242.
    text += "[IncomingMask.0]\r\nMask=7495*\r\nDesc=" + w("Москва") + "\r\nNumbers=101\r\n\r\n";
    return text;
}

// Tests copy this list and change the copy, so what they build differs from OLD only where they
// say so. The 20000 of subscriber 102 is the value that both the template change and the
// conflicting office start from.
const QList<Subscriber> kTemplate = {{"101", w("Склад"), 15000}, {"102", w("Бухгалтерия"), 20000}};

// The template before and after the company changed it: subscriber 102's
// time-out, and a new service.
QByteArray oldTemplate()
{
    return config(kTemplate);
}

QByteArray newTemplate()
{
    // Only these two differences separate NEW from OLD: 102 goes from 20000 to 25000, and 904
    // becomes [Number.3] behind 901. The counts and summaries expected further down rest on
    // exactly that.
    QList<Subscriber> changed = kTemplate;
    changed[1].timeout = 25000;
    return config(changed, {"901", "904"});
}

} // namespace

// Runs the korvanctl program as a child process and then looks into the database itself to see
// what it did. makeDatabase() must come first in a test: it sets m_name and m_password, which the
// command lines, environment() and offices() use.
class FleetTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<const FbClient> m_client;
    // One directory serves the whole run. The database and the template files in it are written
    // anew by the tests under the same names, and it goes away with the test object.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Filled by makeDatabase() for the kind of database just made, and handed both to korvanctl
    // and to the test's own connection.
    QByteArray m_password;
    QString m_name; // the database as korvanctl names it

    // A database at the program's schema holding the offices given, on the
    // embedded engine or through the local server.
    bool makeDatabase(bool server, const QList<QPair<QByteArray, QByteArray>> &offices)
    {
        // The server's password comes from the caller's environment, while the embedded rows use a
        // fixed one that is never empty. Only a server row can therefore return false here, before
        // a file is touched, and its test turns that into a skip.
        m_password = server ? qgetenv("KORVAN_TEST_FB_PASSWORD") : QByteArray("x");
        if (m_password.isEmpty())
            return false;
        const QString path = m_dir->filePath(QStringLiteral("offices.fdb"));
        // Every data row starts from a new file. Without this, offices and history of the row
        // before would still be there and change the counts.
        QFile::remove(path);
        // Server rows name the database as host:path, embedded rows as the bare path. The file is
        // the same, only the way to it differs.
        m_name = server ? QStringLiteral("127.0.0.1:") + path : path;
        {
            // The database is made by its path for both kinds of row. The block ends the
            // connection before korvanctl or a server opens the file under m_name.
            TestDatabase db(path, m_client);
            // A fixture that cannot be built ends the whole program through qFatal, since no
            // result after it would mean anything.
            if (!runSchemaUpdate(db.session, -1, programSchemaVersion(), {}))
                qFatal("the schema could not be made");
            QString reason;
            if (!prepareOfficeHistory(db.query, db.transaction, &reason))
                qFatal("no history table: %s", qPrintable(reason));
            // Offices saved this way start without a history version. The kill test relies on it:
            // 0 versions is an office nobody has changed yet, and 2 is one that apply has stored
            // once.
            for (const auto &[id, text] : offices)
                saveOfficeText(db.query, id, text);
            db.connection.close();
        }
        // The hexadecimal digits are Qt's permission groups, not Unix octal: 6 in each of the four
        // is read and write for owner, user, group and others. A server under another account
        // needs both to work on the file.
        QFile::setPermissions(path, QFileDevice::Permissions(0x6666));
        return true;
    }

    // Writes a file into the test directory and returns its path for a command line. Opening for
    // writing empties an old file of that name, so "office.def" can be reused for one office after
    // another.
    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(QLatin1String(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", name);
        return path;
    }

    // The password travels in KORVAN_DB_PASSWORD, so the argument lists in the tests never hold
    // it. The rest is what the embedded engine needs in a child process.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = engineProcessEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLatin1(m_password));
        return env;
    }

    // Runs korvanctl to its end and returns its exit code, or -1 if it crashed, which equals none
    // of the codes expected here (0, 1 and 64). Output is assigned, not appended, so a test can
    // pass the same two buffers to run after run.
    int run(const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(KORVANCTL_PATH), args);
        // This is also false when the program could not be started, so a wrong path ends the test
        // here and is not taken for an exit code.
        if (!p.waitForFinished(120000))
            qFatal("korvanctl did not finish");
        const QByteArray o = p.readAllStandardOutput(), e = p.readAllStandardError();
        if (out)
            *out = o;
        if (err)
            *err = e;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // What each office holds now, and how many versions its history has.
    QMap<QByteArray, QPair<QByteArray, int>> offices()
    {
        // Attaches under m_name, the same way korvanctl went, and lets go again on return, so no
        // connection of the test stays open while the next command runs.
        Attached db(m_name, m_client, m_password);
        QMap<QByteArray, QPair<QByteArray, int>> out;
        for (const QByteArray &id : officeList(db.query))
            out.insert(id, {peekOfficeText(db.query, id).value_or("<none>"), int(officeHistory(db.query, id).size())});
        return out;
    }

    // Sorts the output so that tests do not depend on the order in which korvanctl visits offices.
    // Expected lists must be written in sorted order too: north before south, abonents before
    // incoming.
    static QStringList lines(const QByteArray &out)
    {
        QStringList all = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        all.sort();
        return all;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // QtTest calls this once before the other tests and runs none of them if it fails, so they
        // can use the client without checking it.
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
        // On Linux /dev/shm is kept in memory, which makes the many databases quick to build.
        // Where it is missing or not writable, the ordinary temporary directory does.
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        m_dir = std::make_unique<QTemporaryDir>((shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath())
                                                + QStringLiteral("/korvan-fleet-XXXXXX"));
        QVERIFY(m_dir->isValid());
        // A server that runs as a user of its own opens the database here.
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
    }

    void findsAcrossOfficesListsAndFields_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("hits");
        // Enters each case twice, for the embedded engine and for the server, with the same
        // expected hits. A new case thus covers both, and its server row is skipped where no
        // password is set.
        const auto both = [](const char *name, const QStringList &args, int rc, const QStringList &hits) {
            for (const bool server : {false, true})
                QTest::addRow("%s, %s", name, server ? "server" : "embedded") << server << args << rc << hits;
        };
        // The Cyrillic text in another letter case than the offices have it.
        both("description, letter case aside", {QStringLiteral("СКЛАД")}, 0,
             {QStringLiteral("north\tabonents\t101\tDesc\tСклад"), QStringLiteral("south\tabonents\t101\tDesc\tСклад"),
              QStringLiteral("south\tabonents\t4242\tDesc\tСклад №2")});
        both("a number in every field it is in", {QStringLiteral("4242")}, 0,
             {QStringLiteral("south\tabonents\t4242\tNumber\t4242"),
              QStringLiteral("south\tincoming\t7495*\tNumbers\t101,4242")});
        // The field is given in small letters and still finds Numbers. The Number field of
        // subscriber 4242 must not appear, although its name is nearly the same.
        both("one field only", {QStringLiteral("4242"), QStringLiteral("--field"), QStringLiteral("numbers")}, 0,
             {QStringLiteral("south\tincoming\t7495*\tNumbers\t101,4242")});
        // A part of the value is enough: 90 finds the service 901 in both offices.
        both("one list only", {QStringLiteral("90"), QStringLiteral("--list"), QStringLiteral("services")}, 0,
             {QStringLiteral("north\tservices\t901\tService\t901"),
              QStringLiteral("south\tservices\t901\tService\t901")});
        both("some offices only", {QStringLiteral("склад"), QStringLiteral("--offices"), QStringLiteral("n*")}, 0,
             {QStringLiteral("north\tabonents\t101\tDesc\tСклад")});
        // The texts write this field as Timeout, but korvanctl prints it as TimeOut, its own
        // spelling.
        both("a number field by its name",
             {QStringLiteral("15000"), QStringLiteral("--field"), QStringLiteral("TimeOut")}, 0,
             {QStringLiteral("north\tabonents\t101\tTimeOut\t15000"),
              QStringLiteral("south\tabonents\t101\tTimeOut\t15000")});
        // Exit code 1 with no output line means nothing was found, as a script would expect from
        // grep. A pattern that matches no office ends in the same way.
        both("nothing found", {QStringLiteral("Склад"), QStringLiteral("--list"), QStringLiteral("incoming")}, 1, {});
        both("no office matches", {QStringLiteral("Склад"), QStringLiteral("--offices"), QStringLiteral("x*")}, 1, {});
    }

    void findsAcrossOfficesListsAndFields()
    {
        QFETCH(bool, server);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, hits);
        QList<Subscriber> own = kTemplate;
        own.append({"4242", w("Склад №2")});
        QByteArray south = config(own);
        // Puts 4242 into the mask as well, so that one number sits in two lists. "Numbers=101"
        // cannot match a subscriber's "Number=101", so only the mask line changes.
        south.replace("Numbers=101", "Numbers=101,4242");
        // The office "empty" has no text at all. It must neither stop the search nor add a hit,
        // and for that reason no expected list names it.
        if (!makeDatabase(server, {{"north", oldTemplate()}, {"south", south}, {"empty", QByteArray()}}))
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        QByteArray out, err;
        QCOMPARE(run(QStringList{QStringLiteral("db"), QStringLiteral("find"), m_name} + args, &out, &err), exitCode);
        QCOMPARE(lines(out), hits);

        // The same as JSON: an array of objects, the same hits.
        QVERIFY(run(QStringList{QStringLiteral("db"), QStringLiteral("find"), m_name} + args
                        + QStringList{QStringLiteral("--json")},
                    &out, &err)
                == exitCode);
        // Parsing must succeed for the rows without hits too, so even then korvanctl has to print
        // a JSON document and not simply nothing.
        QJsonParseError parsed;
        const QJsonDocument json = QJsonDocument::fromJson(out, &parsed);
        QVERIFY2(parsed.error == QJsonParseError::NoError, out.constData());
        QStringList fromJson;
        for (const QJsonValue &v : json.array()) {
            const QJsonObject o = v.toObject();
            // Joins the members in the order of the text output's columns, so that the one
            // expected list serves both forms.
            fromJson.append(QStringList{o[QLatin1String("office")].toString(), o[QLatin1String("list")].toString(),
                                        o[QLatin1String("item")].toString(), o[QLatin1String("field")].toString(),
                                        o[QLatin1String("value")].toString()}
                                .join(QLatin1Char('\t')));
        }
        fromJson.sort();
        QCOMPARE(fromJson, hits);
    }

    void wrongUsageIsRefused_data()
    {
        // The rows leave out "db" and the database name, because the database does not exist yet
        // when they are built; the test adds both.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown field") << QStringList{QStringLiteral("find"), QStringLiteral("x"),
                                                      QStringLiteral("--field"), QStringLiteral("Colour")};
        // Mask is a field that find knows, but not one of the services, so the two options
        // contradict each other.
        QTest::newRow("field of another list")
            << QStringList{QStringLiteral("find"),     QStringLiteral("x"),       QStringLiteral("--list"),
                           QStringLiteral("services"), QStringLiteral("--field"), QStringLiteral("Mask")};
        QTest::newRow("unknown list") << QStringList{QStringLiteral("find"), QStringLiteral("x"),
                                                     QStringLiteral("--list"), QStringLiteral("masks")};
        QTest::newRow("empty text") << QStringList{QStringLiteral("find"), QString()};
        QTest::newRow("unclosed set") << QStringList{QStringLiteral("find"), QStringLiteral("x"),
                                                     QStringLiteral("--offices"), QStringLiteral("[ab")};
        QTest::newRow("dry run of find") << QStringList{QStringLiteral("find"), QStringLiteral("x"),
                                                        QStringLiteral("--dry-run")};
        QTest::newRow("field for apply") << QStringList{QStringLiteral("apply"), QStringLiteral("a"),
                                                        QStringLiteral("b"), QStringLiteral("--field"),
                                                        QStringLiteral("Desc")};
        QTest::newRow("apply without NEW") << QStringList{QStringLiteral("apply"), QStringLiteral("a")};
        // Standard input can be read only once, so it cannot supply both templates.
        QTest::newRow("OLD and NEW both standard input")
            << QStringList{QStringLiteral("apply"), QStringLiteral("-"), QStringLiteral("-")};
    }

    void wrongUsageIsRefused()
    {
        QFETCH(QStringList, args);
        QVERIFY(makeDatabase(false, {{"north", oldTemplate()}}));
        const auto before = offices();
        // The name goes behind the command word: "find x" becomes "find DB x".
        args.insert(1, m_name);
        QByteArray out, err;
        // Wrong usage has its own exit code, 64, apart from the 1 of a search without hits. The
        // message goes to standard error only, and a script reading the output gets nothing that
        // looks like a result.
        QCOMPARE(run(QStringList{QStringLiteral("db")} + args, &out, &err), 64);
        QVERIFY(out.isEmpty());
        QVERIFY(!err.isEmpty());
        QCOMPARE(offices(), before);
    }

    // Each office gets what the company changed in its template, and keeps
    // what it changed itself; where both changed one thing, the office is left
    // as it is and named with the conflict.
    void applyBringsTheChangeIntoEveryOffice_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("embedded engine") << false;
        QTest::newRow("server on 127.0.0.1") << true;
    }

    void applyBringsTheChangeIntoEveryOffice()
    {
        QFETCH(bool, server);
        // Four offices, one for each outcome: an untouched copy of OLD, one with a subscriber of
        // its own, one where 102 was set to 30000 while the template goes from 20000 to 25000, and
        // one that already holds NEW.
        QList<Subscriber> own = kTemplate;
        own.append({"150", w("Касса")});
        QList<Subscriber> sameField = kTemplate;
        sameField[1].timeout = 30000;
        const QByteArray withOwn = config(own), conflicting = config(sameField);
        if (!makeDatabase(
                server,
                {{"plain", oldTemplate()}, {"own", withOwn}, {"conflicting", conflicting}, {"done", newTemplate()}}))
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        const QString oldFile = file("old.def", oldTemplate()), newFile = file("new.def", newTemplate());
        const QStringList apply{QStringLiteral("db"), QStringLiteral("apply"), m_name, oldFile, newFile};
        const auto before = offices();

        // A dry run tells what would change and what would conflict, and
        // stores nothing.
        QByteArray out, err;
        // A conflict in one office makes the exit code 1, in a dry run as in a real one. The map
        // compared next includes version counts, so the dry run may not leave a history row
        // either.
        QCOMPARE(run(apply + QStringList{QStringLiteral("--dry-run")}, &out, &err), 1);
        QCOMPARE(offices(), before);
        const QString dry = QString::fromUtf8(out);
        QVERIFY2(dry.contains(QStringLiteral("plain\twould-change\n")), out.constData());
        QVERIFY2(dry.contains(QStringLiteral("+ 904")), out.constData());
        QVERIFY2(dry.contains(QStringLiteral("«20000» → «25000»")), out.constData());
        QVERIFY2(dry.contains(QStringLiteral("conflicting\tconflict\n  Внутренние номера, 102")), out.constData());
        QVERIFY2(dry.contains(QStringLiteral("done\talready\n")), out.constData());
        // The totals go to standard error, away from the list of offices. Here plain and own would
        // change, done has the change already, and conflicting stays out.
        QVERIFY2(err.contains("4 offices: 2 would change, 1 already, 1 with conflicts, 0 failed"), err.constData());

        QCOMPARE(run(apply, &out, &err), 1);
        // Keeps the lines that open with an office and a tab. The details of a conflict begin with
        // spaces and so drop out.
        QCOMPARE(lines(out).filter(QRegularExpression(QStringLiteral("^\\S+\\t"))),
                 (QStringList{QStringLiteral("conflicting\tconflict"), QStringLiteral("done\talready"),
                              QStringLiteral("own\tchanged"), QStringLiteral("plain\tchanged")}));
        const auto after = offices();
        // Each office holds what korvanctl merge makes of OLD, the office and NEW.
        for (const QByteArray id : {"plain", "own"}) {
            QByteArray merged;
            // The merge command gets the office's text from before the run and writes to standard
            // output through "-o -". The stored text must equal its result byte for byte.
            QCOMPARE(run({QStringLiteral("merge"), oldFile, file("office.def", before[id].first), newFile,
                          QStringLiteral("-o"), QStringLiteral("-")},
                         &merged),
                     0);
            QCOMPARE(after[id].first, merged);
        }
        // Checked on the text itself as well, since apply and merge would agree even if both lost
        // something: 150 is the office's own, while 904 and 25000 come from NEW.
        QVERIFY(after["own"].first.contains("Number=150"));
        QVERIFY(after["own"].first.contains("Service=904"));
        QVERIFY(after["own"].first.contains("Timeout=25000"));
        // These pairs hold the version count, so neither office may have been stored again, not
        // even with the same text.
        QCOMPARE(after["conflicting"], before["conflicting"]);
        QCOMPARE(after["done"], before["done"]);
        {
            // Each store is in the office's history: the text no version held
            // first, then the store with who, from where and what it changed.
            Attached db(m_name, m_client, m_password);
            // The newest version comes first, so entry 0 is the store by apply and entry 1 is the
            // text it replaced.
            const QList<HistoryEntry> history = officeHistory(db.query, "own");
            QCOMPARE(history.size(), 2);
            QCOMPARE(history[0].user, QByteArray("SYSDBA"));
            QVERIFY(history[0].program.startsWith("korvanctl"));
            QVERIFY(history[0].storedAt.has_value());
            // The time-out of 102 is the changed subscriber and 904 the added service. The
            // office's own subscriber 150 was there before and is not counted.
            QCOMPARE(describeHistorySummary(history[0].summary, SummaryLanguage::English),
                     QStringLiteral("1 subscriber changed, 1 service added"));
        }

        // A second run finds every office holding the change, or in conflict.
        QCOMPARE(run(apply, &out, &err), 1);
        QVERIFY2(err.contains("4 offices: 0 changed, 3 already, 1 with conflicts, 0 failed"), err.constData());
        QCOMPARE(offices(), after);
        // "[!c]*" takes every office whose name does not begin with c. With conflicting left out,
        // nothing is in the way any more and the exit code becomes 0.
        QCOMPARE(
            run(apply + QStringList{QStringLiteral("--offices"), QStringLiteral("[!c]*"), QStringLiteral("--json")},
                &out, &err),
            0);
        const QJsonArray results = QJsonDocument::fromJson(out).array();
        QCOMPARE(results.size(), 3);
        for (const QJsonValue &v : results)
            QCOMPARE(v.toObject()[QLatin1String("result")].toString(), QStringLiteral("already"));
    }

    // A run killed at any instant leaves each office as it was or changed,
    // with its history row; the next run brings the change into the rest, and
    // no office is changed twice.
    void applyKilledAtRandomInstantsChangesEachOfficeOnce()
    {
        QList<QPair<QByteArray, QByteArray>> all;
        for (int i = 0; i < 120; ++i) {
            QList<Subscriber> own = kTemplate;
            // Each office has a subscriber that no other office has, and its number follows from
            // the office's name: office-007 has 507. check() can thus see whether an office kept
            // its own text or got that of another.
            own.append({QByteArray::number(500 + i), w("Касса")});
            all.append({"office-" + QByteArray::number(i).rightJustified(3, '0'), config(own)});
        }
        QVERIFY(makeDatabase(false, all));
        const QString oldFile = file("old.def", oldTemplate()), newFile = file("new.def", newTemplate());
        const QStringList apply{QStringLiteral("db"), QStringLiteral("apply"), m_name, oldFile, newFile};

        QElapsedTimer whole;
        whole.start();
        QByteArray out, err;
        // A run over the first ten offices tells how long a whole run takes here.
        QCOMPARE(run(apply + QStringList{QStringLiteral("--offices"), QStringLiteral("office-00*")}, &out, &err), 0);
        // Killed between half of that and two and a half times it, a run is cut short
        // at its start, in its stores, or not at all.
        const qint64 ten = std::max<qint64>(100, whole.elapsed());

        // Finds the text an office was made with, for telling untouched offices from changed ones.
        const auto original = [&](const QByteArray &id) {
            for (const auto &[office, text] : all)
                if (office == id)
                    return text;
            return QByteArray();
        };
        // Looks at all offices after a run and accepts two states only: the first text with no
        // history, or the changed text with exactly two versions. With `finished` set, only the
        // second will do.
        const auto check = [&](bool finished) {
            int changed = 0;
            const auto now = offices();
            for (auto it = now.begin(); it != now.end(); ++it) {
                const QByteArray &text = it.value().first;
                const int versions = it.value().second;
                if (text == original(it.key())) {
                    // A history row beside the old text would mean that the two were not stored in
                    // one transaction.
                    QVERIFY2(!finished && versions == 0, it.key().constData());
                    continue;
                }
                ++changed;
                QVERIFY2(text.contains("Service=904") && text.contains("Timeout=25000")
                             && text.contains("Number=" + QByteArray::number(500 + it.key().right(3).toInt())),
                         it.key().constData());
                // The text it replaced, then this store: never a second store.
                QCOMPARE(versions, 2);
            }
            if (finished)
                QCOMPARE(changed, all.size());
            qInfo("offices changed: %d", changed);
        };
        // The database is not made anew between rounds, so each run goes on from what the killed
        // ones left, and offices changed earlier must be recognised as done.
        for (int round = 0; round < 6; ++round) {
            QProcess p;
            p.setProcessEnvironment(environment());
            // Started by hand, because run() would wait for the end.
            p.start(QStringLiteral(KORVANCTL_PATH), apply);
            QVERIFY(p.waitForStarted());
            // With 400 ms measured for ten offices, the delay lies between 200 and 999 ms.
            const int delay = int(ten / 2 + QRandomGenerator::global()->bounded(ten * 2));
            qInfo("killed after %d ms", delay);
            if (!p.waitForFinished(delay)) {
                // kill() gives the program no chance to roll back or tidy up. Waiting for its end
                // matters, since check() opens the same database right afterwards.
                p.kill();
                p.waitForFinished(10000);
            }
            check(false);
        }
        // A run left in peace completes the rest with exit code 0, as none of these offices
        // conflicts. The one after it finds nothing to do.
        QCOMPARE(run(apply, &out, &err), 0);
        check(true);
        QCOMPARE(run(apply, &out, &err), 0);
        QVERIFY2(err.contains("120 offices: 0 changed, 120 already"), err.constData());
    }
};

// The tests need no window system, so a main function without the GUI part is enough. The moc file
// is included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(FleetTest)
#include "test_fleet.moc"
