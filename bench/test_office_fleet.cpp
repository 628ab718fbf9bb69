// The fleet generator: the texts it makes, and korvan_offices storing them.

#include "FleetTestSupport.h"

#include "settings/Cp1251.h"
#include "settings/SettingsWriter.h"

#include <QSet>
#include <QTest>

using namespace fleet_test;

// Checks generated offices from the single text up to the stored database. The in-memory tests
// build an OfficeFleet from the template, a size and a seed, then hold its texts against
// officeTextFault(), the settings reader and writer, and the plan the fleet reports for each
// office. The fault check itself is tested with offices spoilt in one value. The last tests run
// korvan_offices as a process and look at its exit code, its messages and what korvanctl finds in
// the database afterwards. Rows of the refusal test share one database in m_made, made by
// whichever row runs first.
class TestOfficeFleet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_made;

private slots:
    void everyOfficeOpensAsTheEditorSavesIt_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::newRow("default seed") << quint64(20240611);
        QTest::newRow("seed 7") << quint64(7);
    }
    void everyOfficeOpensAsTheEditorSavesIt()
    {
        QFETCH(quint64, seed);
        const OfficeFleet fleet = fleetOf(400, seed);
        bool extraSubscriber = false, extraService = false;
        for (int i = 0; i < fleet.size(); ++i) {
            const QByteArray text = fleet.officeText(i);
            // The last argument is how many configuration findings are tolerated; with 0 a single
            // warning already counts as a fault. An empty string means none was found.
            const QString fault = officeTextFault(text, descriptors(), 0);
            QVERIFY2(fault.isEmpty(), qPrintable(OfficeFleet::officeId(i) + ": " + fault));
            // Saved again, the text stays as it is: the editor's own layout.
            auto r = readText(text);
            SettingsText again = r->text;
            // The model is written over a copy of the text it was read from, with the password
            // handed on in its stored form. The result must match byte for byte, so a generated
            // office gives no differences when somebody merely opens and saves it.
            writeSettingsTextKeepingPassword(again, r->model, r->text.value("Common", "Password", {}));
            QCOMPARE(again.serialize(), text);
            QVERIFY(!text.contains("\n\n") && text.count('\n') == text.count("\r\n"));
            // The flags stay set once an office with the extra was met. Without them the loop
            // could pass on a fleet that has no such office.
            extraSubscriber = extraSubscriber || fleet.plan(i).extraSubscriber;
            extraService = extraService || fleet.plan(i).extraService;
        }
        // The offices of their own are among those checked.
        QVERIFY(extraSubscriber && extraService);
    }

    // Each row spoils one value of a good office and names a distinctive part of the message
    // expected for it.
    void faultsAreNamed_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("fault");
        QTest::newRow("intercept list") << QByteArray("Number.0") << QByteArray("InterceptList") << QByteArray("9999")
                                        << "intercept list of 101 names 9999";
        QTest::newRow("mailbox") << QByteArray("Number.2") << QByteArray("AAPostBox") << QByteArray("9998")
                                 << "mailbox of";
        // 101 is a real subscriber, so this row shows that one good number in the list does not
        // excuse the other.
        QTest::newRow("incoming mask") << QByteArray("IncomingMask.1") << QByteArray("Numbers")
                                       << QByteArray("101,9997") << "incoming mask 1 names numbers";
        // 101 belongs to Number.0, so subscriber 3 now collides with it.
        QTest::newRow("shared number") << QByteArray("Number.3") << QByteArray("Number") << QByteArray("101")
                                       << "share a number";
        QTest::newRow("cut description") << QByteArray("Number.4") << QByteArray("Desc") << QByteArray(300, 'x')
                                         << "field Desc does not fit";
        // 900000 ms is 15 minutes, above the 10 minutes the configuration check accepts, and gives
        // exactly one warning.
        QTest::newRow("configuration check")
            << QByteArray("Number.5") << QByteArray("Timeout") << QByteArray("900000") << "configuration check finds 1";
        QTest::newRow("older structure") << QByteArray("Version") << QByteArray("FileVersion") << QByteArray("2")
                                         << "older structure";
    }
    void faultsAreNamed()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, fault);
        const QByteArray office = fleetOf(3).officeText(1);
        // The untouched office has to be free of faults first; otherwise the message found below
        // could come from something other than the changed value.
        QVERIFY(officeTextFault(office, descriptors(), 0).isEmpty());
        const QString found = officeTextFault(withValue(office, section, key, value), descriptors(), 0);
        QVERIFY2(found.contains(fault), qPrintable(found));
    }

    void findingsOfTheTemplateAreAllowed()
    {
        // The same time-out is a fault in the table above, where no finding is tolerated. Here the
        // count is 1 and 1 is allowed, so a template that brings its own warning can still be
        // used.
        const QByteArray office = withValue(fleetOf(3).officeText(0), "Number.5", "Timeout", "900000");
        QCOMPARE(configurationFindings(office, descriptors()), 1);
        QVERIFY(officeTextFault(office, descriptors(), 1).isEmpty());
    }

    void unusableTemplatesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QByteArray one =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\nAK=1\r\n";
        QTest::newRow("one subscriber") << one << "has 1 subscribers";
        QByteArray many = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n";
        // The numbers run from 100 to 180 without a repeat, so the count is what gets this
        // template refused, not a shared number.
        for (int i = 0; i < 81; ++i)
            many += "[Number." + QByteArray::number(i) + "]\r\nNumber=" + QByteArray::number(100 + i) + "\r\n";
        QTest::newRow("81 subscribers") << many << "has 81 subscribers";
        QTest::newRow("shared number") << withValue(templateText(), "Number.1", "Number", "101") << "share a number";
    }
    void unusableTemplatesAreRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QString error;
        // make() gives back nothing that tests true when it refuses, and puts the reason into
        // error.
        QVERIFY(!OfficeFleet::make(text, descriptors(), 10, 1, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The template is good here, so the refusal is for the fleet size of 0.
        QVERIFY(!OfficeFleet::make(templateText(), descriptors(), 0, 1, &error));
    }

    void officeIds_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("id");
        // The index counts from 0 and the id from 1, padded to four digits. Past 9999 the id grows
        // a digit instead of being cut, so ids stay distinct, but from there on they no longer
        // sort as text in office order.
        QTest::newRow("first") << 0 << QByteArray("OFFICE-0001");
        QTest::newRow("3000th") << 2999 << QByteArray("OFFICE-3000");
        QTest::newRow("past four digits") << 9999 << QByteArray("OFFICE-10000");
    }
    void officeIds()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, id);
        QCOMPARE(OfficeFleet::officeId(index), id);
    }

    void aSeedNamesOneFleet()
    {
        // a and b are built separately from equal arguments, so equal texts show that an office
        // depends on nothing but those; c changes the seed alone.
        const OfficeFleet a = fleetOf(200, 5), b = fleetOf(200, 5), c = fleetOf(200, 6);
        int differ = 0;
        for (int i = 0; i < a.size(); ++i) {
            QCOMPARE(a.officeText(i), b.officeText(i));
            differ += a.officeText(i) != c.officeText(i) ? 1 : 0;
        }
        // At most 9 of the 200 offices may come out alike under both seeds.
        QVERIFY2(differ > 190, qPrintable(QString::number(differ)));
    }

    void ownNumbersDifferFromOfficeToOffice()
    {
        const OfficeFleet fleet = fleetOf(400);
        const auto base = readText(templateText());
        // The key is the whole list in order, so two offices count as one only when all their
        // numbers agree.
        QSet<QList<QByteArray>> numberSets;
        for (int i = 0; i < fleet.size(); ++i) {
            const auto r = readText(fleet.officeText(i));
            const QList<QByteArray> numbers = subscriberNumbers(r->model);
            // The first subscriber is the template's, as a later change of the
            // template expects to find it.
            QCOMPARE(subscriberLine(*r->model.Abonents[0]).split('|').mid(0, 3),
                     subscriberLine(*base->model.Abonents[0]).split('|').mid(0, 3));
            const int block = fleet.plan(i).block;
            // Starts at 1 because the first subscriber keeps the template's number. The division
            // drops the last two digits: 437 belongs to block 4.
            for (qsizetype n = 1; n < numbers.size(); ++n)
                QCOMPARE(numbers[n].toInt() / 100, block);
            numberSets.insert(numbers);
        }
        // Offices share a set only where their block and offset happen to match.
        QVERIFY2(numberSets.size() > 380, qPrintable(QString::number(numberSets.size())));
    }

    void rareNumberAndWarehouseWordMarkTheirOfficesOnly_data()
    {
        QTest::addColumn<int>("offices");
        QTest::addColumn<int>("fewestRare");
        QTest::addColumn<int>("mostRare");
        QTest::addColumn<int>("fewestWarehouses");
        QTest::addColumn<int>("mostWarehouses");
        // The bounds are ranges, since the marks are spread by the seed: of 3000 offices 2 to 10
        // hold the rare number and 60 to 140 the word.
        QTest::newRow("3000 offices") << 3000 << 2 << 10 << 60 << 140;
        // Even a small fleet has an office to find the number in.
        QTest::newRow("10 offices") << 10 << 1 << 1 << 0 << 10;
    }
    void rareNumberAndWarehouseWordMarkTheirOfficesOnly()
    {
        QFETCH(int, offices);
        QFETCH(int, fewestRare);
        QFETCH(int, mostRare);
        QFETCH(int, fewestWarehouses);
        QFETCH(int, mostWarehouses);
        const OfficeFleet fleet = fleetOf(offices);
        // Word and text are both folded before the search, so the case of the letters does not
        // matter.
        const QByteArray word = cp1251::folded(OfficeFleet::warehouseWord());
        int rare = 0, warehouses = 0;
        for (int i = 0; i < fleet.size(); ++i) {
            const QByteArray text = fleet.officeText(i);
            const bool holdsRare = text.contains(OfficeFleet::rareNumber());
            // The whole text is searched and compared both ways: an office that is not marked may
            // not have these digits in any field, not even inside a longer number.
            QCOMPARE(holdsRare, fleet.holdsRareNumber(i));
            // Digits in a description or a list would satisfy the search above, so a marked office
            // must also have a subscriber with that number.
            if (holdsRare)
                QVERIFY(subscriberNumbers(readText(text)->model).contains(OfficeFleet::rareNumber()));
            QCOMPARE(cp1251::folded(text).contains(word), fleet.plan(i).warehouse);
            rare += holdsRare ? 1 : 0;
            warehouses += fleet.plan(i).warehouse ? 1 : 0;
        }
        QVERIFY2(rare >= fewestRare && rare <= mostRare, qPrintable(QString::number(rare)));
        QVERIFY2(warehouses >= fewestWarehouses && warehouses <= mostWarehouses,
                 qPrintable(QString::number(warehouses)));
    }

    // The table is filled before the folders of a run are known, so @MADE@ and @DIR@ stand for
    // them until the test puts the paths in. Exit codes tell the causes apart: 4 for the database,
    // 2 for a file that cannot be read, 1 for an unsuitable template, 64 for wrong usage.
    void generatorRefusesWhatItCannotMake_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("database there already")
            << QStringList{"--offices", "3", "@MADE@/made.fdb", KORVAN_EXAMPLES "/office.def"} << 4 << "database error";
        QTest::newRow("no template") << QStringList{"@DIR@/new.fdb", "@DIR@/missing.def"} << 2 << "cannot read";
        QTest::newRow("template of one subscriber")
            << QStringList{"@DIR@/new.fdb", "@DIR@/one.def"} << 1 << "has 1 subscribers";
        QTest::newRow("no offices") << QStringList{"--offices", "0", "@DIR@/new.fdb", KORVAN_EXAMPLES "/office.def"}
                                    << 64 << "usage";
        QTest::newRow("unknown option") << QStringList{"--office", "3", "@DIR@/new.fdb", KORVAN_EXAMPLES "/office.def"}
                                        << 64 << "usage";
    }
    void generatorRefusesWhatItCannotMake()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("one.def")),
                  "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\nAK=1\r\n");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        p.setProcessEnvironment(env);
        // One database for every row: none of them may touch it.
        const QString made = m_made.filePath(QStringLiteral("made.fdb"));
        // Whichever row comes first makes the database, so a row also works when run alone. m_made
        // belongs to the test object and outlives the single rows.
        if (!QFile::exists(made)) {
            p.start(QStringLiteral(KORVAN_OFFICES_PATH), {"--offices", "5", made, KORVAN_EXAMPLES "/office.def"});
            QVERIFY(p.waitForFinished(120000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        }
        args.replaceInStrings(QStringLiteral("@MADE@"), m_made.path());
        args.replaceInStrings(QStringLiteral("@DIR@"), dir.path());
        p.start(QStringLiteral(KORVAN_OFFICES_PATH), args);
        QVERIFY(p.waitForFinished(120000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(err.contains(message), qPrintable(err));
        // A refusal may not leave a half-made database. The folder is new for each row, so a file
        // found here would come from this run.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("new.fdb"))));
        // What was there stays as it was.
        p.start(QStringLiteral(KORVANCTL_PATH), {"db", "list", made});
        QVERIFY(p.waitForFinished(60000));
        // db list prints a line for each office. The first row asks for 3 offices in this
        // database, so replacing its contents would show as 3 and adding to them as 8.
        QCOMPARE(p.readAllStandardOutput().count('\n'), 5);
    }

    void generatorMakesTheDatabaseOnTheServer()
    {
        const QByteArray password = qgetenv("KORVAN_TEST_FB_PASSWORD");
        // Without a password there is no server to talk to, so the test is skipped and not failed.
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server (source scripts/start-firebird)");
        QTemporaryDir dir;
        // The server runs as its own user and must reach the folder.
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
        // A host before the path makes the Firebird client go through the server instead of
        // opening the file itself.
        const QString db = QStringLiteral("127.0.0.1:") + dir.filePath(QStringLiteral("served.fdb"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QString::fromLocal8Bit(password));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVAN_OFFICES_PATH), {"--offices", "40", db, KORVAN_EXAMPLES "/office.def"});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        p.start(QStringLiteral(KORVANCTL_PATH), {"db", "pull", db, "OFFICE-0040", dir.filePath("40.def")});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // OFFICE-0040 is index 39. Equal bytes show that the program uses the same template and
        // seed as fleetOf() does by default, and that storing and pulling lose nothing.
        QCOMPARE(readFile(dir.filePath("40.def")), fleetOf(40).officeText(39));
        // The password is the server's to check: a wrong one makes nothing.
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QStringLiteral("wrong"));
        // QProcess keeps its own copy of the environment, so the changed password has to be set
        // again before the next start.
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVAN_OFFICES_PATH),
                {"--offices", "4", db + QStringLiteral("2"), KORVAN_EXAMPLES "/office.def"});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 4);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("served.fdb2"))));
    }
};

// The tests need an event loop at most for their processes, so a core application without a
// display serves them.
QTEST_GUILESS_MAIN(TestOfficeFleet)
#include "test_office_fleet.moc"
