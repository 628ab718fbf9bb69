// The change fleet-edit.sh makes, and fleet.sh's own steps (run with a
// stand-in korvanctl whose find and apply answer at once).

#include "FleetTestSupport.h"

#include "compare/SettingsMerge.h"
#include "settings/Cp1251.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

using namespace fleet_test;

// Holds one change of the office template to the same result by two routes, then runs the
// benchmark script that applies it. The first test merges the change into generated offices in
// memory and compares that with edited(), which changes a text directly; the second gives edited()
// texts with different endings. The last starts fleet.sh as a process, with two korvanctl commands
// answered by a small shell script and the others passed to the real program, and reads both the
// printed report and the databases left behind. The tests share no state, so one can run without
// the others.
class TestFleetScripts : public QObject
{
    Q_OBJECT

private slots:
    // NEW differs from the template in the first subscriber's time-out and one
    // new service; merged into an office it keeps everything the office has,
    // and it comes out as the same edit made on the office itself.
    void templateChangeReachesEveryOfficeAsTheEditDoes()
    {
        const QByteArray base = templateText();
        const QByteArray changed = edited(base);
        const auto oldModel = readText(base), newModel = readText(changed);
        QVERIFY(newModel->outcome.ok && !newModel->outcome.duplicateNumbers);
        QList<QByteArray> expected = subscriberLines(oldModel->model);
        // The bars keep the match to a whole field. replace() changes nothing when the field is
        // absent, so this counts on the template's first subscriber having 15000.
        expected[0].replace("|15000|", "|20000|");
        QCOMPARE(subscriberLines(newModel->model), expected);
        // Lists compare in order, so the new service has to come last; the loop below relies on
        // that when it takes constLast().
        QCOMPARE(serviceLines(newModel->model),
                 serviceLines(oldModel->model)
                     + QList<QByteArray>{"904|6|" + cp1251::encode(QStringLiteral("Справочная"))});
        QCOMPARE(maskLines(newModel->model), maskLines(oldModel->model));

        const OfficeFleet fleet = fleetOf(400);
        // Two sides of a three-way merge: the old template is the common ancestor and the new one
        // brings the edit, while the office, parsed in the loop, holds its own differences.
        const SettingsText oldText = SettingsText::parse(base), newText = SettingsText::parse(changed);
        int editedByHand = 0;
        for (int i = 0; i < fleet.size(); ++i) {
            const QByteArray office = fleet.officeText(i);
            const SettingsMerge merged =
                mergeSettingsTexts(oldText, SettingsText::parse(office), newText, descriptors());
            // A merge can fail without a conflict to describe, so conflicts[0] is read only when
            // the list has one.
            QVERIFY2(merged.ok && merged.resolved && merged.conflicts.empty(),
                     qPrintable(OfficeFleet::officeId(i) + ": "
                                + (merged.conflicts.empty() ? merged.error : describeConflict(merged.conflicts[0]))));
            // The merged text is serialized and read again, so the checks see what a later reader
            // gets from it.
            const auto before = readText(office), after = readText(merged.text.serialize());
            // The expectation starts from this office's own lines, so a subscriber the merge lost,
            // moved or took from the template shows here.
            QList<QByteArray> subscribers = subscriberLines(before->model);
            subscribers[0].replace("|15000|", "|20000|");
            QCOMPARE(subscriberLines(after->model), subscribers);
            QCOMPARE(maskLines(after->model), maskLines(before->model));
            QList<QByteArray> services = serviceLines(after->model);
            QVERIFY(services.contains(serviceLines(newModel->model).constLast()));
            // A process per office: the offices of their own and a few others.
            const OfficePlan &plan = fleet.plan(i);
            // The first ten offices count towards the limit: at i = 10 the count is 10, so at most
            // 20 offices with extras follow and 30 are edited in all.
            if (i < 10 || ((plan.extraService || plan.extraSubscriber) && editedByHand < 30)) {
                ++editedByHand;
                const auto byHand = readText(edited(office));
                QVERIFY(byHand->outcome.ok && !byHand->outcome.duplicateNumbers);
                QCOMPARE(subscriberLines(byHand->model), subscriberLines(after->model));
                QList<QByteArray> handServices = serviceLines(byHand->model);
                // The new service may stand at a different place in the two results, so order is
                // dropped for services; a doubled line still shows after sorting.
                std::sort(services.begin(), services.end());
                std::sort(handServices.begin(), handServices.end());
                QCOMPARE(handServices, services);
            }
        }
    }

    void theEditKeepsLinesApart_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray base = templateText();
        QTest::newRow("ends its last line") << base;
        // Cuts off the final blank line and what follows it, so the text stops without a line
        // break. A section appended straight to it would run into the last line.
        QTest::newRow("last line unended") << base.left(base.lastIndexOf("\r\n\r\n"));
        QTest::newRow("an office") << fleetOf(3).officeText(2);
    }
    void theEditKeepsLinesApart()
    {
        QFETCH(QByteArray, text);
        const QByteArray out = edited(text);
        // Equal counts mean that no line feed stands without its carriage return, also where the
        // new lines join the old ones.
        QCOMPARE(out.count('\n'), out.count("\r\n"));
        // Everything before the first time-out has to stay byte for byte, since that is the
        // earliest place the edit may touch.
        QVERIFY(out.startsWith(text.left(text.indexOf("Timeout="))));
        const auto r = readText(out);
        QVERIFY2(r->outcome.ok, qPrintable(r->outcome.error));
        QCOMPARE(r->model.Abonents[0]->TimeOut, 20000);
        QCOMPARE(r->model.Services.back()->Service.bytes(), QByteArray("904"));
        // One value is expected for all three rows, so the stored password has to come through the
        // edit unchanged, in an office as in the template.
        QCOMPARE(r->text.value("Common", "Password", {}), QByteArray("34 7C B7 59 F5"));
    }

    // fleet.sh with a korvanctl whose find refuses as a program without it
    // does and whose apply answers at once: every step is reported, the loops
    // run on their own database, and the ratios follow the figures.
    void fleetScriptReportsEveryStep()
    {
        QTemporaryDir dir;
        const QString work = dir.filePath(QStringLiteral("work"));
        const QString standIn = dir.filePath(QStringLiteral("korvanctl"));
        // The two commands are picked by their first two arguments. Anything else reaches the real
        // korvanctl through exec with its arguments and exit code intact, so list, pull and push
        // work on real databases. The owner's execute bit is needed to start the file.
        writeFile(standIn,
                  "#!/bin/sh\n"
                  "case \"$1 $2\" in\n"
                  "'db find') echo 'korvanctl: wrong usage' >&2; exit 64 ;;\n"
                  "'db apply') printf 'OFFICE-0001\\tchanged\\n'; exit 0 ;;\n"
                  "esac\n"
                  "exec '" KORVANCTL_PATH "' \"$@\"\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Under the address sanitizer a leak report at exit would change a child's exit code,
        // which is compared below; a memory error aborts instead of looking like an ordinary
        // refusal.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        env.insert(QStringLiteral("KORVANCTL"), standIn);
        env.insert(QStringLiteral("KORVAN_OFFICES"), QStringLiteral(KORVAN_OFFICES_PATH));
        env.insert(QStringLiteral("FLEET_DIR"), work);
        // The report checks below repeat these two figures: 200 offices in each database, 3 of
        // them taken by the loops.
        env.insert(QStringLiteral("FLEET_OFFICES"), QStringLiteral("200"));
        env.insert(QStringLiteral("FLEET_SAMPLE"), QStringLiteral("3"));
        const Ran r = runScript(QStringLiteral(KORVAN_BENCH_DIR "/fleet.sh"), {}, env);
        const QString out = QString::fromUtf8(r.out);
        // The refused finds make the whole run fail with 1, yet the script has to go on: the steps
        // checked below come from the same output.
        QVERIFY2(r.exitCode == 1, qPrintable(out + QString::fromUtf8(r.err)));

        QVERIFY2(out.contains(QStringLiteral("200 offices in ") + work + QStringLiteral("/offices.fdb: made in")),
                 qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("200 offices in ") + work + QStringLiteral("/loop.fdb: made in")));
        for (const QString &find : {QStringLiteral("db find 4242"), QStringLiteral("db find Склад --field Desc")}) {
            QVERIFY2(
                out.contains(QRegularExpression(QRegularExpression::escape(find)
                                                + QStringLiteral(" +FAILED \\(exit 64\\): korvanctl: wrong usage"))),
                qPrintable(out));
            QVERIFY(out.contains(QStringLiteral("FAIL: ") + find + QStringLiteral(" did not run (exit 64)")));
        }
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("db list +[0-9.]+ s +200 offices"))), qPrintable(out));
        // These names go into a pattern as they are, so their plus signs are already escaped.
        for (const QString &loop : {QStringLiteral("pull \\+ grep"), QStringLiteral("pull \\+ edit \\+ push")}) {
            const QRegularExpressionMatch per =
                QRegularExpression(QStringLiteral("loop: ") + loop
                                   + QStringLiteral(" +([0-9.]+) s per office \\(over 3 offices\\)\n +([0-9.]+) s "
                                                    "extrapolated to 200 offices"))
                    .match(out);
            QVERIFY2(per.hasMatch(), qPrintable(out));
            // Each office starts korvanctl at least once: never free.
            QVERIFY(per.captured(1).toDouble() > 0.001);
            // Strictly more than the plain product: at 0.050 s per office the total must be above
            // 10 s.
            QVERIFY(per.captured(2).toDouble() > 200 * per.captured(1).toDouble());
        }
        // The count comes from the single "changed" line the shell script prints for db apply.
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("db apply +[0-9.]+ s +exit 0: 1 changed"))),
                 qPrintable(out));
        QVERIFY(
            out.contains(QRegularExpression(QStringLiteral("PASS: db apply took [0-9.]+ s, under 1/10 of the loop"))));

        // The loop changed the offices it took, in its own database only.
        const QList<QByteArray> sample = readFile(work + QStringLiteral("/sample.txt")).trimmed().split('\n');
        QCOMPARE(sample.size(), 3);
        QCOMPARE(QSet<QByteArray>(sample.begin(), sample.end()).size(), 3);
        for (const QString &db : {QStringLiteral("loop.fdb"), QStringLiteral("offices.fdb")}) {
            // OFFICE-0002 is there as an office the loop may have left alone. Should the sample
            // hold it as well, the expectation still fits, because it is worked out from the
            // sample.
            for (const QByteArray &id : sample + QList<QByteArray>{"OFFICE-0002"}) {
                const QString file = dir.filePath(QStringLiteral("pulled.def"));
                QProcess pull;
                pull.setProcessEnvironment(env);
                pull.start(QStringLiteral(KORVANCTL_PATH),
                           {"db", "pull", work + QLatin1Char('/') + db, QString::fromLatin1(id), file});
                QVERIFY(pull.waitForFinished(60000));
                QVERIFY2(pull.exitCode() == 0, pull.readAllStandardError().constData());
                const auto office = readText(readFile(file));
                // The answered db apply writes nothing, so offices.fdb must still have 15000 and
                // no service 904, even for the sampled offices.
                const bool changed = db == QLatin1String("loop.fdb") && sample.contains(id);
                QCOMPARE(office->model.Abonents[0]->TimeOut, changed ? 20000 : 15000);
                QCOMPARE(office->model.Services.back()->Service.bytes() == "904", changed);
            }
        }
    }
};

// A core application is enough, so no display is needed. The class is defined in a .cpp file, so
// its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestFleetScripts)
#include "test_fleet_scripts.moc"
