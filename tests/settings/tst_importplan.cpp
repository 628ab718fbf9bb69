// An import planned before it is applied: the warnings of a spreadsheet's
// damage, tables that hold only some columns, the counts, and the comparison
// the window and `korvanctl import --dry-run` show.

#include "TestSupport.h"

#include "tables/Csv.h"
#include "tables/ImportPlan.h"
#include "tables/RecordCsv.h"
#include "compare/SettingsComparison.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"

#include <QtTest>

namespace {

const char kAbonentCsvHeader[] = "Number;AK;Desc\r\n";
const char kHeader[] =
    "Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification;PlantPlace\r\n";

// A full subscriber row of a CSV table.
QByteArray row(const QByteArray &number, const QByteArray &ak = "", const QByteArray &postBox = "",
               const QByteArray &aon = "", const QByteArray &intercept = "")
{
    return number + ";" + ak + ";;10000;" + postBox + ";" + aon + ";;-1;" + intercept + ";0;0\r\n";
}

// Numbers a spreadsheet program damages: with leading zeros, long, lists that
// read as decimal numbers; 0456 and 456 are two subscribers.
const char kOffice[] =
    "[Number.0]\r\nService=\r\nNumber=0123\r\nAK=10,20\r\nAAPostBox=0777\r\nAON=84951234567890123\r\n"
    "InterceptList=101,110\r\nTimeOut=10000\r\nNumInGroup=-1\r\n"
    "[Number.1]\r\nService=\r\nNumber=101\r\nAK=101,102\r\nAON=8,49512345678901E+016\r\nTimeOut=10000\r\nNumInGroup=-1\r\n"
    "[Number.2]\r\nService=\r\nNumber=110\r\nTimeOut=10000\r\nNumInGroup=-1\r\n"
    "[Number.3]\r\nService=\r\nNumber=0456\r\nTimeOut=10000\r\nNumInGroup=-1\r\n"
    "[Number.4]\r\nService=\r\nNumber=456\r\nTimeOut=10000\r\nNumInGroup=-1\r\n"
    "[Number.5]\r\nService=0900\r\nServiceScn=5\r\nDesc=меню\r\n"
    "[IncomingMask.0]\r\nMask=0495\r\nDesc=город\r\nNumbers=101,110\r\n"
    "[IncomingMask.1]\r\nMask=*\r\nNumbers=0123,110\r\n"
    "[Version]\r\nFileVersion=3\r\n";

TAtsSettings office(int version = 3)
{
    TAtsSettings m;
    if (!readSettingsText(SettingsText::parse(cp(kOffice)), m).ok)
        qFatal("the test office does not read");
    m.FileVersion = version;
    return m;
}

// The full rows of the office's subscribers, as an untouched export gives them.
QByteArray officeRows()
{
    return row("0123", "10,20", "0777", "84951234567890123", "101,110")
           + row("101", "101,102", "", "8,49512345678901E+016") + row("110") + row("0456") + row("456");
}

// "2 Number ведущих нулей": the line, the column and what tells the kind.
QStringList shortly(const std::vector<recordcsv::Problem> &warnings)
{
    static const QStringList kinds{QStringLiteral("ведущих нулей"), QStringLiteral("экспоненциальной"),
                                   QStringLiteral("дробное число:"), QStringLiteral("конечных нулей"),
                                   QStringLiteral("без запятых")};
    QStringList out;
    for (const recordcsv::Problem &w : warnings) {
        QString kind = QStringLiteral("?");
        for (const QString &k : kinds) {
            if (w.text.contains(k))
                kind = k;
        }
        out.append(QStringLiteral("%1 %2 %3").arg(w.line).arg(w.column, kind));
    }
    return out;
}

recordcsv::ImportPlan plan(const TAtsSettings &m, recordcsv::List list, const QByteArray &table, bool merge)
{
    return recordcsv::planImport(m, list, table, recordcsv::TableFormat::Csv, merge);
}

// The office with texts that a file gave holding a TAB or another control
// character (kept as they are, as every way in keeps them): one at the start,
// where the CSV export puts a "'" in front.
TAtsSettings officeWithControlCharacters()
{
    TAtsSettings m = office();
    m.Abonents[1]->Desc = cp("отдел\tпродаж");
    m.Abonents[2]->Group = "\tg2";
    m.Abonents[4]->AON = "8495\t1234567";
    m.Services[0]->Desc = cp("меню\x1b[1m");
    m.IncomingMasks[0]->Desc = cp("город\tцентр");
    m.IncomingMasks[1]->Desc = "\tall";
    return m;
}

// "2 TimeOut прежнее 15000": the line, the column, whether the record keeps
// its value or takes the default, and the value, of what an empty cell was taken as.
QStringList emptyCells(const std::vector<recordcsv::Problem> &warnings)
{
    QStringList out;
    for (const recordcsv::Problem &w : warnings) {
        const QString kind = w.text.contains(QStringLiteral("прежнее"))        ? QStringLiteral("прежнее")
                             : w.text.contains(QStringLiteral("по умолчанию")) ? QStringLiteral("умолчанию")
                                                                               : QStringLiteral("?");
        const qsizetype open = w.text.lastIndexOf(QStringLiteral("«"));
        const QString value = w.text.mid(open + 1, w.text.lastIndexOf(QStringLiteral("»")) - open - 1);
        out.append(QStringLiteral("%1 %2 %3 %4").arg(w.line).arg(w.column, kind, value));
    }
    return out;
}

// Each record of the list as "key|field|field...", every field.
QByteArrayList recordsOf(const TAtsSettings &m, recordcsv::List list)
{
    QByteArrayList out;
    if (list == recordcsv::List::Abonents)
        for (const auto &a : m.Abonents)
            out.append(QByteArrayList{a->Number, a->AK, a->Desc, QByteArray::number(a->TimeOut), a->AAPostBox, a->AON,
                                      a->Group, QByteArray::number(a->NumInGroup), a->InterceptList,
                                      QByteArray::number(a->IncomingNotification), QByteArray::number(a->PlantPlace)}
                           .join('|'));
    if (list == recordcsv::List::Services)
        for (const auto &s : m.Services)
            out.append(QByteArrayList{s->Service, QByteArray::number(s->ServiceScn), s->Desc}.join('|'));
    if (list == recordcsv::List::Incoming)
        for (const auto &i : m.IncomingMasks)
            out.append(QByteArrayList{i->Mask, i->Desc, i->Numbers}.join('|'));
    return out;
}

} // namespace

class ImportPlanTests : public QObject
{
    Q_OBJECT

private slots:
    void damageIsWarnedOf_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QStringList>("warnings");
        const int abonents = int(recordcsv::List::Abonents);
        const QByteArray h(kHeader);
        QTest::newRow("the office's own table") << abonents << false << h + officeRows() << QStringList{};
        QTest::newRow("a new number that is a present one without its leading zeros")
            << abonents << true << QByteArray("Number;Desc\r\n123;x\r\n") << QStringList{"2 Number ведущих нулей"};
        // As LibreOffice in a Russian locale saves the table back.
        QTest::newRow("a whole row as a spreadsheet saves it")
            << abonents << false
            << h + row("123", "10,2", "777", "8,49512345678901E+016", "101,11")
                   + row("101", "101,102", "", "8,49512345678901E+016") + row("110") + row("0456") + row("456")
            << QStringList{"2 Number ведущих нулей", "2 AK конечных нулей", "2 AAPostBox ведущих нулей",
                           "2 AON экспоненциальной", "2 InterceptList конечных нулей"};
        // Merging may name only some records: 456 is a subscriber of its own.
        QTest::newRow("a number that is a subscriber of its own")
            << abonents << true << QByteArray("Number;Desc\r\n456;y\r\n") << QStringList{};
        QTest::newRow("a number twice where one lost its zeros")
            << abonents << false
            << h + row("0123", "10,20", "0777", "84951234567890123", "101,110")
                   + row("101", "101,102", "", "8,49512345678901E+016") + row("110") + row("456") + row("456")
            << QStringList{"5 Number ведущих нулей", "6 Number ведущих нулей"};
        QTest::newRow("a text the record held already, whatever it looks like")
            << abonents << true << QByteArray("Number;AON;AK\r\n101;8,49512345678901E+016;101,102\r\n")
            << QStringList{};
        QTest::newRow("exponent forms") << abonents << true
                                        << QByteArray("Number;AON;AAPostBox\r\n110;1.2E+5;1e+20\r\n")
                                        << QStringList{"2 AAPostBox экспоненциальной", "2 AON экспоненциальной"};
        // The comma separates the items of a list; a point does not.
        QTest::newRow("decimal forms") << abonents << true
                                       << QByteArray("Number;AK\r\n777;101,0\r\n778;10.5\r\n101.0;1\r\n")
                                       << QStringList{"3 AK дробное число:", "4 Number дробное число:"};
        // As a spreadsheet in an English locale reads "101,102" (thousands).
        QTest::newRow("lists with their commas lost")
            << abonents << true << QByteArray("Number;AK;InterceptList\r\n101;101102;\r\n0123;10,20;101110\r\n")
            << QStringList{"2 AK без запятых", "3 InterceptList без запятых"};
        QTest::newRow("a service number without its leading zeros")
            << int(recordcsv::List::Services) << true << QByteArray("Service;Desc\r\n900;x\r\n")
            << QStringList{"2 Service ведущих нулей"};
        // The mask's record is the one 495 lost its zero from.
        QTest::newRow("a mask without its leading zero, its list without commas")
            << int(recordcsv::List::Incoming) << true << QByteArray("Mask;Numbers\r\n495;101110\r\n")
            << QStringList{"2 Mask ведущих нулей", "2 Numbers без запятых"};
        QTest::newRow("a mask named as it is")
            << int(recordcsv::List::Incoming) << false
            << QByteArray("Mask;Desc;Numbers\r\n0495;город;101,110\r\n*;;0123,110\r\n") << QStringList{};
    }

    void damageIsWarnedOf()
    {
        QFETCH(int, list);
        QFETCH(bool, merge);
        QFETCH(QByteArray, table);
        QFETCH(QStringList, warnings);
        const TAtsSettings m = office();
        const recordcsv::ImportPlan p = plan(m, recordcsv::List(list), table, merge);
        QVERIFY2(p.ok(), p.ok() ? "" : qPrintable(recordcsv::describe(p.problems.front())));
        QCOMPARE(shortly(p.warnings), warnings);
        // A warning changes nothing of the plan: it is applied as it stands.
        QVERIFY(!p.model.Abonents.empty());
    }

    void warningTexts()
    {
        const recordcsv::ImportPlan p =
            plan(office(), recordcsv::List::Abonents,
                 "Number;AK;AON;InterceptList;AAPostBox\r\n123;10,2;8,49512345678901E+016;101110;0777.0\r\n", true);
        // The columns in the order of the list's own, not of the table.
        QStringList texts;
        for (const recordcsv::Problem &w : p.warnings)
            texts.append(recordcsv::describe(w));
        const QString read = QStringLiteral("похоже, электронная таблица прочитала текст как число");
        QCOMPARE(texts,
                 (QStringList{
                     QStringLiteral("Строка 2, столбец «Number»: «123» — это «0123» без ведущих нулей, а «0123» в "
                                    "таблице нет: ")
                         + read,
                     QStringLiteral("Строка 2, столбец «AK»: «10,2» — это «10,20» без конечных нулей: похоже, "
                                    "электронная таблица прочитала список как дробное число"),
                     QStringLiteral("Строка 2, столбец «AAPostBox»: «0777.0» — дробное число: ") + read,
                     QStringLiteral("Строка 2, столбец «AON»: «8,49512345678901E+016» — число в экспоненциальной "
                                    "записи: ")
                         + read + QStringLiteral(", и его цифры могли потеряться"),
                     QStringLiteral("Строка 2, столбец «InterceptList»: «101110» — это «101,110» без запятых: "
                                    "похоже, электронная таблица прочитала список как число"),
                 }));
    }

    // A list read as a decimal number loses zeros at either end; the warning names which.
    void warningTextsNameTheZerosLost_data()
    {
        QTest::addColumn<QByteArray>("was");
        QTest::addColumn<QByteArray>("now");
        QTest::addColumn<QString>("lost");
        QTest::newRow("leading and trailing")
            << QByteArray("0123,110") << QByteArray("123,11")
            << QStringLiteral("«123,11» — это «0123,110» без ведущих и конечных нулей");
        QTest::newRow("trailing") << QByteArray("101,110") << QByteArray("101,11")
                                  << QStringLiteral("«101,11» — это «101,110» без конечных нулей");
        QTest::newRow("leading") << QByteArray("0123,101") << QByteArray("123,101")
                                 << QStringLiteral("«123,101» — это «0123,101» без ведущих нулей");
    }

    void warningTextsNameTheZerosLost()
    {
        QFETCH(QByteArray, was);
        QFETCH(QByteArray, now);
        QFETCH(QString, lost);
        TAtsSettings m = office();
        m.IncomingMasks[1]->Numbers = was;
        const recordcsv::ImportPlan p = plan(m, recordcsv::List::Incoming, "Mask;Numbers\r\n*;" + now + "\r\n", true);
        QCOMPARE(p.warnings.size(), size_t(1));
        QVERIFY2(p.warnings[0].text.startsWith(lost + QStringLiteral(": ")), qPrintable(p.warnings[0].text));
    }

    // Merging needs only the key column: a column the table lacks keeps each
    // record's value, and a new record takes what a settings text gives a
    // missing key. Replacing needs every column.
    void partialTables_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("problem");      // empty when it imports
        QTest::addColumn<QByteArrayList>("after"); // of the planned list, when it imports
        const int abonents = int(recordcsv::List::Abonents);
        QTest::newRow("number and description")
            << abonents << true << cp("Number;Desc\r\n0123;Приёмная\r\n555;новый\r\n") << QString()
            << QByteArrayList{cp("0123|10,20|Приёмная|10000|0777|84951234567890123||-1|101,110|0|0"),
                              "101|101,102||10000||8,49512345678901E+016||-1||0|0",
                              "110|||10000||||-1||0|0",
                              "0456|||10000||||-1||0|0",
                              "456|||10000||||-1||0|0",
                              cp("555||новый|10000||||-1||0|0")};
        QTest::newRow("the key alone") << abonents << true << QByteArray("Number\r\n110\r\n556\r\n") << QString()
                                       << QByteArrayList{"0123", "101", "110", "0456", "456", "556"};
        QTest::newRow("a switch alone, columns in another order")
            << abonents << true << QByteArray("PlantPlace;Number\r\n3;101\r\n") << QString()
            << QByteArrayList{"0123", "101|101,102||10000||8,49512345678901E+016||-1||0|3", "110", "0456", "456"};
        QTest::newRow("a new service") << int(recordcsv::List::Services) << true << QByteArray("Service\r\n901\r\n")
                                       << QString() << QByteArrayList{cp("0900|5|меню"), "901|-1|"};
        QTest::newRow("a new incoming mask")
            << int(recordcsv::List::Incoming) << true << QByteArray("Mask\r\n812\r\n") << QString()
            << QByteArrayList{cp("0495|город|101,110"), "*||0123,110", "812||"};
        QTest::newRow("merging without the key column")
            << abonents << true << QByteArray("Desc\r\nx\r\n")
            << QStringLiteral("Строка 1, столбец «Number»: такого столбца нет в файле") << QByteArrayList{};
        QTest::newRow("replacing without a column")
            << abonents << false
            << QByteArray(
                   "Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification\r\n")
            << QStringLiteral("Строка 1, столбец «PlantPlace»: такого столбца нет в файле") << QByteArrayList{};
        QTest::newRow("replacing with two columns")
            << abonents << false << QByteArray("Number;Desc\r\n0123;x\r\n")
            << QStringLiteral("Строка 1, столбец «AK»: такого столбца нет в файле") << QByteArrayList{};
    }

    void partialTables()
    {
        QFETCH(int, list);
        QFETCH(bool, merge);
        QFETCH(QByteArray, table);
        QFETCH(QString, problem);
        QFETCH(QByteArrayList, after);
        const recordcsv::ImportPlan p = plan(office(), recordcsv::List(list), table, merge);
        if (!problem.isEmpty()) {
            QVERIFY(!p.ok());
            QCOMPARE(recordcsv::describe(p.problems.front()), problem);
            return;
        }
        QVERIFY2(p.ok(), p.ok() ? "" : qPrintable(recordcsv::describe(p.problems.front())));
        // Each record as "key|field|field...", cut to as many fields as expected.
        QByteArrayList got;
        const auto add = [&](QByteArrayList fields) {
            const qsizetype wanted = after.value(got.size()).count('|') + 1;
            got.append(fields.mid(0, wanted).join('|'));
        };
        for (const auto &a : p.model.Abonents)
            if (list == int(recordcsv::List::Abonents))
                add({a->Number, a->AK, a->Desc, QByteArray::number(a->TimeOut), a->AAPostBox, a->AON, a->Group,
                     QByteArray::number(a->NumInGroup), a->InterceptList, QByteArray::number(a->IncomingNotification),
                     QByteArray::number(a->PlantPlace)});
        for (const auto &s : p.model.Services)
            if (list == int(recordcsv::List::Services))
                add({s->Service, QByteArray::number(s->ServiceScn), s->Desc});
        for (const auto &i : p.model.IncomingMasks)
            if (list == int(recordcsv::List::Incoming))
                add({i->Mask, i->Desc, i->Numbers});
        QCOMPARE(got, after);
    }

    // What the program exported it takes back: a text holding a control
    // character is taken where the record the row is matched with (by key,
    // as the import matches) holds exactly that text already.
    void ownTableWithControlCharactersComesBack_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("merge");
        for (const recordcsv::List list :
             {recordcsv::List::Abonents, recordcsv::List::Services, recordcsv::List::Incoming}) {
            for (const recordcsv::TableFormat format : {recordcsv::TableFormat::Csv, recordcsv::TableFormat::Xlsx}) {
                for (const bool merge : {false, true}) {
                    QTest::addRow("%s, %s, %s", qPrintable(recordcsv::listName(list)),
                                  format == recordcsv::TableFormat::Csv ? "csv" : "xlsx", merge ? "merge" : "replace")
                        << int(list) << int(format) << merge;
                }
            }
        }
    }

    void ownTableWithControlCharactersComesBack()
    {
        QFETCH(int, list);
        QFETCH(int, format);
        QFETCH(bool, merge);
        const auto which = recordcsv::List(list);
        TAtsSettings m = officeWithControlCharacters();
        const QByteArrayList before = describe(m);
        const recordcsv::ExportResult table = recordcsv::exportTable(m, which, recordcsv::TableFormat(format));
        QVERIFY(table.ok());
        recordcsv::ImportPlan p = recordcsv::planImport(m, which, table.bytes, recordcsv::TableFormat(format), merge);
        QVERIFY2(p.ok(), p.ok() ? "" : qPrintable(recordcsv::describe(p.problems.front())));
        QCOMPARE(p.warnings.size(), size_t(0));
        QCOMPARE((QList<int>{p.added, p.changed, p.removed}), (QList<int>{0, 0, 0}));
        recordcsv::applyImport(m, std::move(p));
        QCOMPARE(describe(m), before);
    }

    // Replacing, a key the list holds twice is matched by its place among the
    // rows of that key: the text is taken where it stands in the record of
    // that place, and only there.
    void controlCharactersOfARepeatedKeyByPlace()
    {
        TAtsSettings m = office();
        auto second = std::make_unique<TAbonentRec>(*m.Abonents[2]);
        second->Desc = "second\tone";
        m.Abonents.push_back(std::move(second));
        QList<QStringList> rows = csv::read(recordcsv::exportList(m, recordcsv::List::Abonents)).rows;
        QCOMPARE(rows[3][0], QStringLiteral("110"));
        QCOMPARE(rows[6][0], QStringLiteral("110"));
        const recordcsv::ImportPlan same = plan(m, recordcsv::List::Abonents, csv::write(rows), false);
        QVERIFY2(same.ok(), same.ok() ? "" : qPrintable(recordcsv::describe(same.problems.front())));
        QCOMPARE(same.changed, 0);
        // The two rows of 110 swapped: the first 110 never held the text.
        rows.swapItemsAt(3, 6);
        const recordcsv::ImportPlan swapped = plan(m, recordcsv::List::Abonents, csv::write(rows), false);
        QCOMPARE(swapped.problems.size(), size_t(1));
        QCOMPARE(recordcsv::describe(swapped.problems[0]), QStringLiteral("Строка 4, столбец «Desc»: табуляция"));
    }

    // A list that holds a number twice, or a subscriber without a number (an
    // older file gives such), comes back from its own table, merging as
    // replacing: the n-th row of a number is its n-th record. What would be
    // new stays refused: a record without a number, a number named more often
    // than the list holds it when merging.
    void ownTableOfRepeatedAndEmptyNumbersComesBack()
    {
        TAtsSettings m = office();
        auto second = std::make_unique<TAbonentRec>(*m.Abonents[2]);
        second->Desc = "second";
        m.Abonents.push_back(std::move(second));
        auto keyless = std::make_unique<TAbonentRec>();
        keyless->Desc = "no number";
        m.Abonents.push_back(std::move(keyless));
        const QByteArray table = recordcsv::exportList(m, recordcsv::List::Abonents);
        for (const bool merge : {false, true}) {
            const recordcsv::ImportPlan same = plan(m, recordcsv::List::Abonents, table, merge);
            QVERIFY2(same.ok(), same.ok() ? "" : qPrintable(recordcsv::describe(same.problems.front())));
            QCOMPARE(same.added + same.changed + same.removed, 0);
            TAtsSettings applied = office();
            applied.Abonents.clear();
            for (const auto &a : m.Abonents)
                applied.Abonents.push_back(std::make_unique<TAbonentRec>(*a));
            recordcsv::applyImport(applied, plan(m, recordcsv::List::Abonents, table, merge));
            QCOMPARE(recordsOf(applied, recordcsv::List::Abonents), recordsOf(m, recordcsv::List::Abonents));
        }
        const QString h = QString::fromLatin1(kAbonentCsvHeader);
        const QByteArray thrice = (h + QStringLiteral("110;;a\r\n110;;b\r\n110;;c\r\n")).toUtf8();
        const recordcsv::ImportPlan more = plan(m, recordcsv::List::Abonents, thrice, true);
        QCOMPARE(more.problems.size(), size_t(1));
        QCOMPARE(recordcsv::describe(more.problems[0]),
                 QStringLiteral("Строка 4, столбец «Number»: «110» уже есть в строке 2"));
        TAtsSettings withoutKeyless = office();
        for (const bool merge : {false, true}) {
            // Replacing takes the whole table; merging, the key alone.
            const QByteArray newKeyless =
                merge ? (h + QStringLiteral(";;no number\r\n")).toUtf8() : QByteArray(kHeader) + row("");
            const recordcsv::ImportPlan refused = plan(withoutKeyless, recordcsv::List::Abonents, newKeyless, merge);
            QCOMPARE(refused.problems.size(), size_t(1));
            QCOMPARE(recordcsv::describe(refused.problems[0]),
                     QStringLiteral("Строка 2, столбец «Number»: у абонента нет номера"));
        }
    }

    // An empty number or switch cell, as a person leaves one in a spreadsheet:
    // replacing, the default (what a missing column gives); merging, the
    // record's value, or the default for a new record; either way told with
    // the value taken. A text cell left empty is an empty text, as ever.
    void emptyNumberCells_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArrayList>("after"); // the records of the list
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<bool>("damage"); // a warning asks to be accepted
        const int abonents = int(recordcsv::List::Abonents);
        const QByteArrayList rest{"110|||10000||||-1||0|0", "0456|||10000||||-1||0|0", "456|||10000||||-1||0|0"};
        const QByteArray zero = cp("0123|10,20||10000|0777|84951234567890123||-1|101,110|0|0");
        QTest::newRow("replacing: a new row and a present one")
            << abonents << false << QByteArray(kHeader) + "101;101,102;;;;;;;;;\r\n777;;new;10000;;;;;;;\r\n"
            << QByteArrayList{"101|101,102||10000||||-1||0|0", "777||new|10000||||-1||0|0"}
            << QStringList{"2 TimeOut умолчанию 10000",
                           "2 NumInGroup умолчанию -1",
                           "2 IncomingNotification умолчанию 0",
                           "2 PlantPlace умолчанию 0",
                           "3 NumInGroup умолчанию -1",
                           "3 IncomingNotification умолчанию 0",
                           "3 PlantPlace умолчанию 0"}
            << false;
        QTest::newRow("merging: a present record keeps, a new one takes the default")
            << abonents << true
            << QByteArray("Number;TimeOut;NumInGroup;IncomingNotification;PlantPlace\r\n101;;;;\r\n778;;5;;\r\n")
            << QByteArrayList{zero, cp("101|101,102|отдел|15000||8,49512345678901E+016||2||1|3")} + rest
                   + QByteArrayList{"778|||10000||||5||0|0"}
            << QStringList{"2 TimeOut прежнее 15000", "2 NumInGroup прежнее 2",    "2 IncomingNotification прежнее 1",
                           "2 PlantPlace прежнее 3",  "3 TimeOut умолчанию 10000", "3 IncomingNotification умолчанию 0",
                           "3 PlantPlace умолчанию 0"}
            << false;
        QTest::newRow("merging: blanks are an empty cell, an empty text is an empty text")
            << abonents << true << QByteArray("Number;Desc;TimeOut\r\n101;;  \r\n")
            << QByteArrayList{zero, "101|101,102||15000||8,49512345678901E+016||2||1|3"} + rest
            << QStringList{"2 TimeOut прежнее 15000"} << false;
        QTest::newRow("merging: told beside the damage, in the order of the columns")
            << abonents << true << QByteArray("Number;TimeOut;AK\r\n0123;;10,2\r\n")
            << QByteArrayList{cp("0123|10,2||10000|0777|84951234567890123||-1|101,110|0|0"),
                              cp("101|101,102|отдел|15000||8,49512345678901E+016||2||1|3")}
                   + rest
            << QStringList{"2 AK ? 10,20", "2 TimeOut прежнее 10000"} << true;
        QTest::newRow("merging services")
            << int(recordcsv::List::Services) << true << QByteArray("Service;ServiceScn\r\n0900;\r\n0901;\r\n")
            << QByteArrayList{cp("0900|5|меню"), "0901|-1|"}
            << QStringList{"2 ServiceScn прежнее 5", "3 ServiceScn умолчанию -1"} << false;
        QTest::newRow("replacing services")
            << int(recordcsv::List::Services) << false << cp("Service;ServiceScn;Desc\r\n0900;;меню\r\n")
            << QByteArrayList{cp("0900|-1|меню")} << QStringList{"2 ServiceScn умолчанию -1"} << false;
    }

    void emptyNumberCells()
    {
        QFETCH(int, list);
        QFETCH(bool, merge);
        QFETCH(QByteArray, table);
        QFETCH(QByteArrayList, after);
        QFETCH(QStringList, told);
        QFETCH(bool, damage);
        TAtsSettings m = office();
        TAbonentRec &a = *m.Abonents[1];
        a.Desc = cp("отдел");
        a.TimeOut = 15000;
        a.NumInGroup = 2;
        a.IncomingNotification = 1;
        a.PlantPlace = 3;
        const recordcsv::ImportPlan p = plan(m, recordcsv::List(list), table, merge);
        QVERIFY2(p.ok(), p.ok() ? "" : qPrintable(recordcsv::describe(p.problems.front())));
        QCOMPARE(recordsOf(p.model, recordcsv::List(list)), after);
        QCOMPARE(emptyCells(p.warnings), told);
        QCOMPARE(p.warnsOfDamage(), damage);
    }

    void emptyNumberCellTexts()
    {
        TAtsSettings m = office();
        m.Abonents[1]->TimeOut = 15000;
        const recordcsv::ImportPlan p = plan(m, recordcsv::List::Abonents, "Number;TimeOut\r\n101;\r\n555;\r\n", true);
        QVERIFY(p.ok());
        QStringList texts;
        for (const recordcsv::Problem &w : p.warnings)
            texts.append(recordcsv::describe(w));
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("Строка 2, столбец «TimeOut»: пусто: остаётся прежнее значение «15000»"),
                              QStringLiteral("Строка 3, столбец «TimeOut»: пусто: берётся значение по умолчанию "
                                             "«10000»")}));
    }

    // Planning changes nothing; applying gives exactly the model planned.
    void planThenApply()
    {
        TAtsSettings m = office();
        const QByteArrayList before = describe(m);
        const TIncomingMaskRec *mask = m.IncomingMasks[0].get();
        // 110 leaves: the number check drops it from the incoming masks.
        recordcsv::ImportPlan p =
            plan(m, recordcsv::List::Abonents,
                 QByteArray(kHeader) + row("0123", "10,20", "0777", "84951234567890123", "101,110") + row("101", "1")
                     + row("0456") + row("456") + row("999"),
                 false);
        QVERIFY(p.ok());
        QCOMPARE(describe(m), before);
        QCOMPARE(p.model.IncomingMasks[0]->Numbers, QByteArray("101"));
        QCOMPARE(p.model.IncomingMasks[1]->Numbers, QByteArray("0123"));
        QCOMPARE(p.added, 1);   // 999
        QCOMPARE(p.changed, 1); // 101: its channels and caller ID
        QCOMPARE(p.removed, 1); // 110
        const QByteArrayList planned = describe(p.model);
        recordcsv::applyImport(m, std::move(p));
        QCOMPARE(describe(m), planned);
        // The masks' records stay the same objects: only what the check changed changes.
        QCOMPARE(m.IncomingMasks[0].get(), mask);
    }

    // What keeps a table out whichever way it is imported is known from the
    // table alone, before anyone is asked; what depends on merging or
    // replacing is the plan's, and the plan of a table read first is the plan
    // of its bytes.
    void tableProblemsComeBeforeTheMode_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QStringList>("tableProblems"); // "line column"
        QTest::addColumn<int>("replaceProblems");
        QTest::addColumn<int>("mergeProblems");
        QTest::newRow("unclosed quote") << QByteArray("Number;Desc\r\n101;\"open\r\n") << QStringList{"2 "} << 1 << 1;
        QTest::newRow("empty") << QByteArray() << QStringList{"0 "} << 1 << 1;
        QTest::newRow("unknown and repeated columns")
            << QByteArray("Number;Colour;Desc;Desc\r\n101;red;x;y\r\n") << QStringList{"1 Colour", "1 Desc"} << 11 << 2;
        QTest::newRow("no key column") << QByteArray("Desc;AK\r\nx;1\r\n") << QStringList{"1 Number"} << 9 << 1;
        QTest::newRow("partial table: replacing needs every column")
            << QByteArray("Number;Desc\r\n101;x\r\n") << QStringList{} << 9 << 0;
        QTest::newRow("a key twice: merging cannot tell which")
            << QByteArray(kHeader) + row("456") + row("456") << QStringList{} << 0 << 1;
        QTest::newRow("a value that is wrong either way")
            << QByteArray("Number;TimeOut\r\n101;soon\r\n") << QStringList{} << 9 << 1;
    }

    void tableProblemsComeBeforeTheMode()
    {
        QFETCH(QByteArray, table);
        QFETCH(QStringList, tableProblems);
        QFETCH(int, replaceProblems);
        QFETCH(int, mergeProblems);
        const TAtsSettings m = office();
        const auto lineColumn = [](const std::vector<recordcsv::Problem> &problems) {
            QStringList out;
            for (const recordcsv::Problem &p : problems)
                out.append(QStringLiteral("%1 %2").arg(p.line).arg(p.column));
            return out;
        };
        const recordcsv::ImportTable read =
            recordcsv::readImportTable(recordcsv::List::Abonents, table, recordcsv::TableFormat::Csv);
        QCOMPARE(lineColumn(read.problems), tableProblems);
        QCOMPARE(read.ok(), tableProblems.isEmpty());
        for (const bool merge : {false, true}) {
            const recordcsv::ImportPlan fromBytes = plan(m, recordcsv::List::Abonents, table, merge);
            const recordcsv::ImportPlan fromTable = recordcsv::planImport(
                m, recordcsv::readImportTable(recordcsv::List::Abonents, table, recordcsv::TableFormat::Csv), merge);
            QCOMPARE(int(fromBytes.problems.size()), merge ? mergeProblems : replaceProblems);
            QCOMPARE(lineColumn(fromTable.problems), lineColumn(fromBytes.problems));
            QCOMPARE((QList<int>{fromTable.added, fromTable.changed, fromTable.removed}),
                     (QList<int>{fromBytes.added, fromBytes.changed, fromBytes.removed}));
            // Whatever the table alone refuses, each plan refuses too.
            for (const QString &p : tableProblems)
                QVERIFY2(lineColumn(fromBytes.problems).contains(p), qPrintable(p));
        }
    }

    // Added, changed and removed count records by key; a key the list holds
    // twice is matched by its place among them.
    void countsOfAPlan_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QList<int>>("counts"); // added, changed, removed, rows, matched
        QTest::newRow("merging") << true << QByteArray("Number;Desc\r\n110;x\r\n101;new\r\n777;n\r\n")
                                 << QList<int>{1, 2, 0, 3, 2};
        QTest::newRow("replacing with the same records")
            << false << QByteArray(kHeader) + officeRows() << QList<int>{0, 0, 0, 5, 0};
        QTest::newRow("replacing with a number twice")
            << false << QByteArray(kHeader) + row("456") + row("456") << QList<int>{1, 0, 4, 2, 0};
    }

    void countsOfAPlan()
    {
        QFETCH(bool, merge);
        QFETCH(QByteArray, table);
        QFETCH(QList<int>, counts);
        const recordcsv::ImportPlan p = plan(office(), recordcsv::List::Abonents, table, merge);
        QVERIFY(p.ok());
        QCOMPARE((QList<int>{p.added, p.changed, p.removed, p.rows, p.matched}), counts);
        QCOMPARE(p.changesList(), counts[0] + counts[1] + counts[2] > 0);
    }

    // The comparison shows what the import does to the configuration, as
    // diff shows it; neither the model nor its text changes.
    void comparisonOfAPlan()
    {
        TAtsSettings m = office(1);
        const SettingsText text = SettingsText::parse(cp(kOffice) + "[Plugin]\r\nx=1\r\n");
        const QByteArray textBefore = text.serialize();
        const QByteArrayList before = describe(m);
        const recordcsv::ImportPlan p =
            plan(m, recordcsv::List::Abonents, "Number;Desc;AK\r\n101;new;101,102\r\n555;n;5\r\n", true);
        QVERIFY(p.ok());
        const SettingsComparison c = recordcsv::compareImport(m, text, p);
        QVERIFY(c.ok);
        const auto changes = [](const SettingsComparison &c) {
            QStringList out;
            for (const SettingsChange &change : c.changes) {
                out.append(QStringLiteral("%1 %2 %3 %4 %5 %6")
                               .arg(QString::fromLatin1(changeKindName(change.kind)), change.group,
                                    QString::fromLatin1(change.item), QString::fromLatin1(change.field),
                                    cp1251::decode(change.before), cp1251::decode(change.after)));
            }
            return out;
        };
        const QStringList expected{QStringLiteral("changed Внутренние номера 101 Desc  new"),
                                   QStringLiteral("added Внутренние номера 555   "),
                                   QStringLiteral("kept Разделы, которые редактор не изменяет [Plugin]   ")};
        QCOMPARE(changes(c), expected);
        QCOMPARE(m.FileVersion, 1);
        QCOMPARE(describe(m), before);
        QCOMPARE(text.serialize(), textBefore);
        // A plan with problems has no comparison.
        QVERIFY(!recordcsv::compareImport(m, text, plan(m, recordcsv::List::Abonents, "Desc\r\nx\r\n", true)).ok);

        // A preview that applies nothing hands the model, its text and the
        // plan over, to be let go as they are written and read: the same.
        const QByteArray table = "Number;Desc;AK\r\n101;new;101,102\r\n555;n;5\r\n";
        recordcsv::ImportPlan handed = plan(m, recordcsv::List::Abonents, table, true);
        QCOMPARE(changes(recordcsv::compareImport(office(1), SettingsText(text), std::move(handed))), expected);
        const SettingsComparison refused = recordcsv::compareImport(
            office(1), SettingsText(text), plan(m, recordcsv::List::Abonents, "Desc\r\nx\r\n", true));
        QVERIFY(!refused.ok);
        QVERIFY(refused.changes.isEmpty());
    }
};

KORVAN_TEST_CLASS(ImportPlanTests)
#include "tst_importplan.moc"
