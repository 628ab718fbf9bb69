// Subscribers, services and incoming masks to and from CSV tables.

#include "TestSupport.h"

#include "tables/Csv.h"
#include "tables/RecordCsv.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "support/HostileTexts.h"

#include <QtTest>

namespace {

const char kAbonentHeader[] =
    "Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification;PlantPlace\r\n";

// Texts with everything a CSV field must survive: the separator, quotes, a line
// break, a comma, Cyrillic, leading blanks.
TAtsSettings office()
{
    TAtsSettings m;
    // Three subscribers (101, 102, 103), one service and two incoming masks. A [Number.N] section
    // with a Service is a service, without one a subscriber. Many tests below rely on these
    // counts, on the order and on which mask names which number, so a change here shifts their
    // expected values.
    const QByteArray text = cp("[Number.0]\r\nService=\r\nNumber=101\r\nAK=1-3,7\r\nDesc=Приёмная; \"главная\"\r\n"
                               "TimeOut=15000\r\nAAPostBox=9\r\nAON=4951234567\r\nGroup=g1\r\nNumInGroup=2\r\n"
                               "InterceptList=102,103\r\nIncomingNotification=1\r\nPlantPlace=1\r\n"
                               "[Number.1]\r\nService=\r\nNumber=102\r\nAK=4\r\nDesc=  отступ\r\n"
                               "[Number.2]\r\nService=\r\nNumber=103\r\nAK=-1\r\nDesc=fax\r\n"
                               "[Number.3]\r\nService=900\r\nServiceScn=5\r\nDesc=голосовое меню\r\n"
                               "[IncomingMask.0]\r\nMask=*\r\nDesc=все, прочие\r\nNumbers=101,102\r\n"
                               "[IncomingMask.1]\r\nMask=495\r\nDesc=город\r\nNumbers=103\r\n"
                               "[Version]\r\nFileVersion=3\r\n");
    // A helper that returns a value cannot use QVERIFY, which leaves by a bare return; qFatal
    // stops the whole run instead, since nearly every test would be comparing against a broken
    // office.
    if (!readSettingsText(SettingsText::parse(text), m).ok)
        qFatal("the test office does not read");
    return m;
}

// Marks a literal whose bytes go in unchanged, as against cp(), which the tests use for code page
// 1251 input. The length is taken up to the first NUL.
QByteArray utf8(const char *text)
{
    return QByteArray(text);
}

} // namespace

// Checks the CSV layer from the bottom up: first csv::write and csv::read on bare rows, then
// recordcsv export and import on whole lists of the settings. Every slot builds its own office(),
// so no test depends on another or on their order. Slots ending in _data feed the slot of the same
// name one row at a time. Refusals are checked by comparing describe() of the model before and
// after, which shows that a table with one bad row changes nothing, whether merging or replacing.
class CsvTests : public QObject
{
    Q_OBJECT

private slots:
    void tableRoundTrip()
    {
        // Each row has its own traps: a separator and a quote, then a line break, an empty field
        // and outer blanks, then a comma, Cyrillic and a field made only of quotes.
        const QList<QStringList> rows{{"a", "b;c", "d\"e"}, {"line\r\nbreak", "", " x "}, {"1,2", "Ёж", "\"\""}};
        const QByteArray bytes = csv::write(rows);
        // The UTF-8 byte order mark comes first.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        // A quote inside a field is doubled and the field is wrapped in quotes: d"e becomes
        // "d""e".
        QVERIFY(bytes.contains("\"b;c\";\"d\"\"e\""));
        // A comma too: a spreadsheet opening the table with "," must not split it.
        QVERIFY(bytes.contains("\r\n\"1,2\";"));
        const csv::Table t = csv::read(bytes);
        QCOMPARE(t.error, QString());
        QCOMPARE(t.rows, rows);
        QCOMPARE(t.lines, (QList<int>{1, 2, 4}));
    }

    void tableReading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QStringList>>("rows");
        // Where the header holds no separator at all, as in the one-column tables below, the
        // expected answer is the semicolon.
        QTest::addColumn<char>("separator");
        QTest::newRow("comma") << utf8("a,b\n1,\"x,y\"\n") << QList<QStringList>{{"a", "b"}, {"1", "x,y"}} << ',';
        QTest::newRow("semicolon wins over comma") << utf8("a;b,c\n") << QList<QStringList>{{"a", "b,c"}} << ';';
        QTest::newRow("utf-8 without the mark") << utf8("Имя;Ёж\n") << QList<QStringList>{{u8"Имя", u8"Ёж"}} << ';';
        QTest::newRow("code page 1251") << cp("Имя;Ёж\r\n") << QList<QStringList>{{u8"Имя", u8"Ёж"}} << ';';
        QTest::newRow("empty lines skipped, no final break")
            << utf8("a\r\n\r\nb") << QList<QStringList>{{"a"}, {"b"}} << ';';
        // Two separators make three fields, so a line of separators alone is a row, unlike a line
        // with nothing on it.
        QTest::newRow("empty fields kept") << utf8(";;\n") << QList<QStringList>{{"", "", ""}} << ';';
        // The quotes are what tells a row with one empty field from a blank line, which is
        // skipped.
        QTest::newRow("a quoted empty line is a row") << utf8("\"\"\n") << QList<QStringList>{{""}} << ';';
        QTest::newRow("a quoted empty last line without its break")
            << utf8("a\n\"\"") << QList<QStringList>{{"a"}, {""}} << ';';
        // The header alone decides: a ";" in a later line is a character of its field.
        QTest::newRow("the separator of the header line")
            << utf8("Service,ServiceScn,Desc\n900,1,a;b\n")
            << QList<QStringList>{{"Service", "ServiceScn", "Desc"}, {"900", "1", "a;b"}} << ',';
        // A quote opens a quoted field only at the field's start; the one in 12"x is an ordinary
        // character and does not swallow the separator after it.
        QTest::newRow("a quote inside an unquoted field")
            << utf8("a;12\"x;b\n") << QList<QStringList>{{"a", "12\"x", "b"}} << ';';
    }

    void tableReading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QStringList>, rows);
        QFETCH(char, separator);
        const csv::Table t = csv::read(bytes);
        QCOMPARE(t.error, QString());
        QCOMPARE(t.rows, rows);
        QCOMPARE(t.separator, separator);
    }

    void unclosedQuoteIsAnError()
    {
        const csv::Table t = csv::read(utf8("a;b\n1;\"open\n2;3\n"));
        QCOMPARE(t.errorLine, 2);
        QVERIFY(t.error.contains(QStringLiteral("не закрыта")));
    }

    // Export then import into an empty model gives the same list, each list.
    void exportThenImportGivesTheSameModel_data()
    {
        // The enum travels through the data table as an int and is cast back in the test.
        QTest::addColumn<int>("list");
        QTest::newRow("abonents") << int(recordcsv::List::Abonents);
        QTest::newRow("services") << int(recordcsv::List::Services);
        QTest::newRow("incoming") << int(recordcsv::List::Incoming);
    }

    void exportThenImportGivesTheSameModel()
    {
        QFETCH(int, list);
        const auto which = recordcsv::List(list);
        TAtsSettings original = office();
        const QByteArray table = recordcsv::exportList(original, which);
        // A full office again, so that the two lists not under test are in place during the
        // import: the masks refer to subscribers by number.
        TAtsSettings copy = office();
        // The list emptied first, so that nothing of the original can hide a loss.
        if (which == recordcsv::List::Abonents)
            copy.Abonents.clear();
        else if (which == recordcsv::List::Services)
            copy.Services.clear();
        else
            copy.IncomingMasks.clear();
        const recordcsv::ImportResult r = recordcsv::importList(copy, which, table, false);
        // The message can be evaluated even when the check passes, so the condition is repeated in
        // it to keep front() off an empty problem list. The same form is used in the tests below.
        QVERIFY2(r.ok(), r.ok() ? "" : qPrintable(recordcsv::describe(r.problems.front())));
        // Copies just the list under test into an empty model, so that describe() speaks of that
        // list alone. The other two may rightly differ: replacing subscribers also runs a check
        // over the numbers in the masks. The records are copied one by one because the lists own
        // them through unique_ptr.
        const auto pick = [which](const TAtsSettings &m) {
            TAtsSettings part;
            for (const auto &a : m.Abonents)
                if (which == recordcsv::List::Abonents)
                    part.Abonents.push_back(std::make_unique<TAbonentRec>(*a));
            for (const auto &s : m.Services)
                if (which == recordcsv::List::Services)
                    part.Services.push_back(std::make_unique<TServiceRec>(*s));
            for (const auto &i : m.IncomingMasks)
                if (which == recordcsv::List::Incoming)
                    part.IncomingMasks.push_back(std::make_unique<TIncomingMaskRec>(*i));
            return describe(part);
        };
        // Two empty descriptions would compare equal, so the test first makes sure there is
        // something to compare.
        QVERIFY(!pick(original).isEmpty());
        QCOMPARE(pick(copy), pick(original));
    }

    void badRowsChangeNothing_data()
    {
        // Each row gives a table, then the line, the column and a fragment of the message expected
        // of its last problem. An empty column means that the problem belongs to the row or the
        // file and not to one cell.
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("words");
        const QByteArray h(kAbonentHeader);
        QTest::newRow("not an integer") << h + "201;1;d;ten;;;;-1;;0;0\r\n" << 2 << "TimeOut" << u8"не целое число";
        // 4294967296 is 2 to the power of 32, so it must be refused as too large and not wrap
        // round to 0.
        QTest::newRow("integer past 32 bits") << h + "201;1;d;4294967296;;;;-1;;0;0\r\n"
                                              << 2 << "TimeOut" << u8"не целое число";
        // 256 is the first value that does not fit one byte; stored unchecked in a quint8 it would
        // become 0.
        QTest::newRow("switch past one byte") << h + "201;1;d;1;;;;-1;;256;0\r\n"
                                              << 2 << "IncomingNotification" << u8"от 0 до 255";
        // 255 characters, one more than the field takes. The text of exactly 254 is accepted in
        // tablesThatImport.
        QTest::newRow("text over capacity") << h + "201;1;" + QByteArray(255, 'd') + ";1;;;;-1;;0;0\r\n"
                                            << 2 << "Desc" << u8"длиннее 254";
        // The table itself is valid UTF-8, but the model keeps its texts in code page 1251, which
        // has no codes for these characters.
        QTest::newRow("outside code page 1251")
            << h + utf8("201;1;日本;1;;;;-1;;0;0\r\n") << 2 << "Desc" << u8"кодовой странице 1251";
        QTest::newRow("too few fields") << h + "201;1;d\r\n" << 2 << "" << u8"полей 3";
        QTest::newRow("too many fields") << h + "201;1;d;1;;;;-1;;0;0;extra\r\n"
                                         << 2 << "" << u8"полей 12, а в заголовке 11";
        QTest::newRow("unknown column") << QByteArray(
            "Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification;PlantPlace;Color\r\n")
                                        << 1 << "Color" << u8"неизвестный";
        // A missing column: ImportPlanTests::partialTables (merging takes a table without it).
        QTest::newRow("column twice") << QByteArray(
            "Number;Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification;PlantPlace\r\n")
                                      << 1 << "Number" << u8"повторяется";
        QTest::newRow("bad row after good ones")
            << h + "201;1;d;1;;;;-1;;0;0\r\n\"202\r\nx\";1;d;1;;;;-1;;0;0\r\n203;1;d;x;;;;-1;;0;0\r\n"
            << 5 << "TimeOut" << u8"не целое";
        QTest::newRow("empty file") << QByteArray() << 0 << "" << u8"пуст";
    }

    void badRowsChangeNothing()
    {
        QFETCH(QByteArray, table);
        QFETCH(int, line);
        QFETCH(QString, column);
        QFETCH(QString, words);
        // Both modes get a fresh office, so what one pass does cannot hide or cause a failure in
        // the other.
        for (const bool merge : {false, true}) {
            TAtsSettings m = office();
            const QByteArrayList before = describe(m);
            const recordcsv::ImportResult r = recordcsv::importList(m, recordcsv::List::Abonents, table, merge);
            QVERIFY(!r.ok());
            // A table may give more than one problem; the expected values describe the last.
            const recordcsv::Problem &p = r.problems.back();
            QCOMPARE(p.line, line);
            QCOMPARE(p.column, column);
            QVERIFY2(p.text.contains(words), qPrintable(p.text));
            // With an empty column this holds for any text, so it tells something only where a
            // column is named.
            QVERIFY(recordcsv::describe(p).contains(column));
            // A problem of the file as a whole has no line to name.
            QCOMPARE(recordcsv::describe(p).startsWith(QStringLiteral("Строка")), line > 0);
            // Rows before the bad one are not taken either: an import is applied whole or not at
            // all.
            QCOMPARE(describe(m), before);
        }
    }

    // A text holding a control character never reaches the model: written, a
    // line break would make lines of its own and a NUL would cut the value.
    void hostileTextsAreRefused_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        // Covers the key of each list, ordinary texts, an integer column and a list of numbers.
        // TimeOut matters because its cell must be refused for the control character and not as a
        // bad integer.
        const QList<QPair<recordcsv::List, const char *>> places{
            {recordcsv::List::Abonents, "Number"},  {recordcsv::List::Abonents, "Desc"},
            {recordcsv::List::Abonents, "TimeOut"}, {recordcsv::List::Services, "Service"},
            {recordcsv::List::Services, "Desc"},    {recordcsv::List::Incoming, "Mask"},
            {recordcsv::List::Incoming, "Numbers"},
        };
        // Every hostile text is tried in every place. The list name is part of the row's tag
        // because Desc occurs in two lists and the tags would otherwise repeat.
        for (const HostileText &h : hostileTexts()) {
            for (const auto &[list, column] : places) {
                QTest::addRow("%s, %s %s", h.name, qPrintable(recordcsv::listName(list)), column)
                    << int(list) << QString::fromLatin1(column) << h.text << h.named;
            }
        }
    }

    void hostileTextsAreRefused()
    {
        QFETCH(int, list);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, named);
        const auto which = recordcsv::List(list);
        // The office's own table with the text put into one cell of its second row.
        QList<QStringList> rows = csv::read(recordcsv::exportList(office(), which)).rows;
        QVERIFY(rows.size() >= 2);
        const qsizetype at = rows[0].indexOf(column);
        // indexOf gives -1 for a column the export does not have, and the next line uses the
        // result as an index.
        QVERIFY(at >= 0);
        rows[1][at] = value;
        // Writing through csv::write quotes the value as needed, so a line break or a separator
        // stays within its cell and the refusal comes from the import, not from a table that fell
        // apart.
        const QByteArray table = csv::write(rows);
        for (const bool merge : {false, true}) {
            TAtsSettings m = office();
            const QByteArrayList before = describe(m);
            const recordcsv::ImportResult r = recordcsv::importList(m, which, table, merge);
            // One bad cell gives exactly one problem. The size is a size_t, and QCOMPARE wants
            // both sides of the same type.
            QCOMPARE(r.problems.size(), size_t(1));
            QCOMPARE(recordcsv::describe(r.problems[0]),
                     QStringLiteral("Строка 2, столбец «%1»: %2").arg(column, named));
            QCOMPARE(describe(m), before);
        }
    }

    // A record without its number, merging or replacing: a subscriber, a
    // service (it would be read back as a subscriber).
    void recordWithoutKeyIsRefused_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<QByteArray>("table"); // its third line has no key
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("words");
        const int services = int(recordcsv::List::Services);
        const int abonents = int(recordcsv::List::Abonents);
        const QByteArray serviceHeader("Service;ServiceScn;Desc\r\n901;1;a\r\n");
        QTest::newRow("service, empty") << services << serviceHeader + ";5;x\r\n"
                                        << "Service" << u8"нет номера";
        QTest::newRow("service, blanks") << services << serviceHeader + "   ;5;x\r\n"
                                         << "Service" << u8"нет номера";
        // Quoting does not turn blanks into a key: they count as empty just as the bare ones above
        // do.
        QTest::newRow("service, quoted blanks") << services << serviceHeader + "\"  \";5;x\r\n"
                                                << "Service" << u8"нет номера";
        const QByteArray abonentHeader = QByteArray(kAbonentHeader) + "201;1;a;1;;;;-1;;0;0\r\n";
        QTest::newRow("subscriber, empty") << abonents << abonentHeader + ";1;no key;1;;;;-1;;0;0\r\n"
                                           << "Number" << u8"у абонента нет номера";
        QTest::newRow("subscriber, blanks") << abonents << abonentHeader + "  ;1;no key;1;;;;-1;;0;0\r\n"
                                            << "Number" << u8"у абонента нет номера";
    }

    void recordWithoutKeyIsRefused()
    {
        QFETCH(int, list);
        QFETCH(QByteArray, table);
        QFETCH(QString, column);
        QFETCH(QString, words);
        // A missing key is refused when replacing as well, although keys are not needed there to
        // match rows with records.
        for (const bool merge : {false, true}) {
            TAtsSettings m = office();
            const QByteArrayList before = describe(m);
            const recordcsv::ImportResult r = recordcsv::importList(m, recordcsv::List(list), table, merge);
            QCOMPARE(r.problems.size(), size_t(1));
            QCOMPARE(r.problems[0].line, 3);
            QCOMPARE(r.problems[0].column, column);
            QVERIFY2(r.problems[0].text.contains(words), qPrintable(r.problems[0].text));
            QCOMPARE(describe(m), before);
        }
    }

    // The empty incoming mask is a mask of its own (its page sets it with a
    // button): taken, and matched when merging.
    void emptyMaskIsAMask()
    {
        TAtsSettings m = office();
        // Makes the second mask the empty one, so that the merge has a record to match the empty
        // key with.
        m.IncomingMasks[1]->Mask.clear();
        // The row ";renamed" has an empty Mask cell. It must update the second mask and not be
        // refused as keyless or appended, so one record is updated and the size stays 2. The table
        // has no Numbers column, which merging allows.
        recordcsv::ImportResult r =
            recordcsv::importList(m, recordcsv::List::Incoming, "Mask;Desc\r\n;renamed\r\n", true);
        QVERIFY2(r.ok(), r.ok() ? "" : qPrintable(recordcsv::describe(r.problems.front())));
        QCOMPARE(r.updated, 1);
        QCOMPARE(m.IncomingMasks.size(), size_t(2));
        QCOMPARE(m.IncomingMasks[1]->Desc, QByteArray("renamed"));
        // Replacing takes the empty mask too, and keeps the order of the file: the empty one
        // first, then "*".
        r = recordcsv::importList(m, recordcsv::List::Incoming, "Mask;Desc;Numbers\r\n;x;\r\n*;y;101\r\n", false);
        QVERIFY2(r.ok(), r.ok() ? "" : qPrintable(recordcsv::describe(r.problems.front())));
        QCOMPARE(m.IncomingMasks.size(), size_t(2));
        QCOMPARE(m.IncomingMasks[0]->Mask, QByteArray());
        QCOMPARE(m.IncomingMasks[0]->Desc, QByteArray("x"));
    }

    // A text with a control character that the record the row is matched with
    // does not hold exactly stays refused, even where the list holds it
    // elsewhere: a new record, a changed text, another record's text, a key.
    void controlCharactersStayRefusedWhereNew_data()
    {
        QTest::addColumn<int>("row"); // of the office's own table, 0 the header; -1 a row added
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        // The first subscriber holds exactly this text by the time of the import, but the added
        // row matches no record, so the text counts as new.
        QTest::newRow("a new record") << -1 << "Desc"
                                      << "sales\tdept" << u8"табуляция";
        QTest::newRow("a changed text that keeps the TAB") << 1 << "Desc"
                                                           << "sales\tdept 2" << u8"табуляция";
        QTest::newRow("the text of another record") << 2 << "Desc"
                                                    << "sales\tdept" << u8"табуляция";
        // The literal is split because a hex escape takes in every hex digit that follows: without
        // the break, the d and e of "dept" would become part of the character code. 1b in hex is
        // the 27 named in the message.
        QTest::newRow("another control character") << 1 << "Desc"
                                                   << "sales\x1b"
                                                      "dept"
                                                   << u8"управляющий символ с кодом 27";
        // Blank but for a TAB: no empty cell.
        QTest::newRow("a number cell holding a TAB alone") << 1 << "TimeOut"
                                                           << "\t" << u8"табуляция";
        QTest::newRow("a key the list holds itself") << 2 << "Number"
                                                     << "10\t2" << u8"табуляция";
    }

    void controlCharactersStayRefusedWhereNew()
    {
        QFETCH(int, row);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, named);
        TAtsSettings m = office();
        // Row 1 of the exported table is this record; a table row is one ahead of the index in
        // Abonents because of the header.
        m.Abonents[0]->Desc = "sales\tdept";
        // A key is never taken with one, not even the one the record holds.
        if (column == QLatin1String("Number"))
            m.Abonents[size_t(row) - 1]->Number = cp1251::encode(value);
        QList<QStringList> rows = csv::read(recordcsv::exportList(m, recordcsv::List::Abonents)).rows;
        QCOMPARE(rows.size(), 4);
        if (row < 0) {
            rows.append(rows[3]);
            rows.last()[0] = QStringLiteral("301");
            row = int(rows.size()) - 1;
        }
        rows[row][rows[0].indexOf(column)] = value;
        const QByteArray table = csv::write(rows);
        for (const bool merge : {false, true}) {
            // Each pass needs a model of its own that already holds the control characters, so the
            // prepared records are copied over a cleared list.
            TAtsSettings copy = office();
            copy.Abonents.clear();
            for (const auto &a : m.Abonents)
                copy.Abonents.push_back(std::make_unique<TAbonentRec>(*a));
            const QByteArrayList before = describe(copy);
            const recordcsv::ImportResult r = recordcsv::importList(copy, recordcsv::List::Abonents, table, merge);
            // Exactly one problem, though in several cases row 1 still carries its own
            // "sales<TAB>dept". That cell is the same as in the record it matches and is let
            // through, both when merging and when replacing.
            QCOMPARE(r.problems.size(), size_t(1));
            QCOMPARE(recordcsv::describe(r.problems[0]),
                     QStringLiteral("Строка %1, столбец «%2»: %3").arg(row + 1).arg(column, named));
            QCOMPARE(describe(copy), before);
        }
    }

    void everyBadRowIsReported()
    {
        TAtsSettings m = office();
        const QByteArray table = QByteArray(kAbonentHeader) + "201;1;d;x;;;;-1;;0;0\r\n202;1;d;1;;;;y;;0;-5\r\n";
        const recordcsv::ImportResult r = recordcsv::importList(m, recordcsv::List::Abonents, table, false);
        QCOMPARE(r.problems.size(), size_t(3));
        QCOMPARE(recordcsv::describe(r.problems[0]),
                 QString::fromUtf8("Строка 2, столбец «TimeOut»: «x» — не целое число"));
        QCOMPARE(r.problems[1].column, QStringLiteral("NumInGroup"));
        QCOMPARE(r.problems[2].column, QStringLiteral("PlantPlace"));
    }

    void replaceTakesTheFilesRecords()
    {
        TAtsSettings m = office();
        const QByteArray table = QByteArray(kAbonentHeader) + "301;1;a;1;;;;-1;;0;0\r\n101;2;b;2;;;;-1;;0;0\r\n";
        const recordcsv::ImportResult r = recordcsv::importList(m, recordcsv::List::Abonents, table, false);
        QVERIFY(r.ok());
        QCOMPARE(r.added, 2);
        // All three old subscribers count as removed and both rows as added, although 101 is in
        // the old list and in the file: replacing does not match by key.
        QCOMPARE(r.removed, 3);
        QCOMPARE(m.Abonents.size(), size_t(2));
        QCOMPARE(m.Abonents[0]->Number.bytes(), QByteArray("301"));
        // The number check ran: 102 and 103 left the incoming masks with their subscribers.
        QCOMPARE(m.IncomingMasks[0]->Numbers, QByteArray("101"));
        // This mask named 103 alone, so its list becomes empty while the mask itself stays.
        QCOMPARE(m.IncomingMasks[1]->Numbers, QByteArray());
    }

    void mergeUpdatesByKeyAndAppendsInFileOrder()
    {
        TAtsSettings m = office();
        // The known number 102 stands between two new ones, and the new ones are not in numeric
        // order, so appending sorted or updating out of place would show in the indexes below.
        const QByteArray table = QByteArray(kAbonentHeader)
                                 + "302;1;new2;1;;;;-1;;0;0\r\n102;9;changed;5;;;;-1;;1;0\r\n"
                                   "301;1;new1;1;;;;-1;;0;0\r\n";
        const recordcsv::ImportResult r = recordcsv::importList(m, recordcsv::List::Abonents, table, true);
        QVERIFY(r.ok());
        QCOMPARE(r.updated, 1);
        QCOMPARE(r.added, 2);
        QCOMPARE(m.Abonents.size(), size_t(5));
        // 101 is not in the table, and merging leaves it as it was.
        QCOMPARE(m.Abonents[0]->Desc.bytes(), cp("Приёмная; \"главная\""));
        QCOMPARE(m.Abonents[1]->Desc.bytes(), QByteArray("changed"));
        QCOMPARE(m.Abonents[1]->TimeOut, 5);
        QCOMPARE(m.Abonents[1]->IncomingNotification, quint8(1));
        // The new records follow the three old ones at indexes 3 and 4, as in the file: 302 before
        // 301.
        QCOMPARE(m.Abonents[3]->Number.bytes(), QByteArray("302"));
        QCOMPARE(m.Abonents[4]->Number.bytes(), QByteArray("301"));
    }

    // Tables that import, and what the list holds after.
    void tablesThatImport_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QByteArrayList>("numbers"); // of the list after, in order
        QTest::addColumn<QByteArrayList>("descriptions");
        const QByteArray h(kAbonentHeader);
        // The longest Desc that is taken; one character more is refused in badRowsChangeNothing.
        const QByteArray desc254(254, 'd');
        QTest::newRow("a text exactly at its field's capacity")
            << h + "201;1;" + desc254 + ";1;;;;-1;;0;0\r\n"
            << false << QByteArrayList{"201"} << QByteArrayList{desc254};
        QTest::newRow("blanks around the header names")
            << QByteArray(" Number ;AK; Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification;"
                          "PlantPlace \r\n201;1;d;1;;;;-1;;0;0\r\n")
            << false << QByteArrayList{"201"} << QByteArrayList{"d"};
        // The merge updates the first record of a number the list holds twice.
        QTest::newRow("merging into a number the list holds twice")
            << h + "102;9;merged;1;;;;-1;;0;0\r\n"
            << true << QByteArrayList{"101", "102", "103", "102"}
            << QByteArrayList{"Приёмная; \"главная\"", "merged", "fax", "second"};
    }

    void tablesThatImport()
    {
        QFETCH(QByteArray, table);
        QFETCH(bool, merge);
        QFETCH(QByteArrayList, numbers);
        QFETCH(QByteArrayList, descriptions);
        TAtsSettings m = office();
        // The list gets a second 102 at its end, told from the first by its Desc. In the merging
        // case the order must stay 101, 102, 103, 102 with only the first 102 changed; in the
        // replacing cases all four records go.
        auto second = std::make_unique<TAbonentRec>(*m.Abonents[1]);
        second->Desc = "second";
        m.Abonents.push_back(std::move(second));
        const recordcsv::ImportResult r = recordcsv::importList(m, recordcsv::List::Abonents, table, merge);
        QVERIFY2(r.ok(), r.ok() ? "" : qPrintable(recordcsv::describe(r.problems.front())));
        QByteArrayList gotNumbers, gotDescriptions;
        for (const auto &a : m.Abonents) {
            gotNumbers << a->Number.bytes();
            // The model holds code page 1251 bytes and the expected literals are UTF-8, so the
            // text is converted before comparing.
            gotDescriptions << cp1251::decode(a->Desc.bytes()).toUtf8();
        }
        QCOMPARE(gotNumbers, numbers);
        QCOMPARE(gotDescriptions, descriptions);
    }

    void mergeRefusesAKeyTwice()
    {
        TAtsSettings m = office();
        const QByteArray table = QByteArray("Mask;Desc;Numbers\r\n*;a;\r\n812;b;\r\n*;c;\r\n");
        const recordcsv::ImportResult r = recordcsv::importList(m, recordcsv::List::Incoming, table, true);
        QCOMPARE(r.problems.size(), size_t(1));
        QCOMPARE(r.problems[0].line, 4);
        QVERIFY(r.problems[0].text.contains(QStringLiteral("строке 2")));
        // Replacing takes the same file as it is: two masks may be alike.
        QVERIFY(recordcsv::importList(m, recordcsv::List::Incoming, table, false).ok());
        QCOMPARE(m.IncomingMasks.size(), size_t(3));
    }

    // A cell a spreadsheet would take for a formula gets a "'" in front, and
    // so does one that begins with "'" itself; import takes one away again.
    void quoteMarksKeepFormulasOut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marked");
        QTest::newRow("=") << "=1+1" << true;
        QTest::newRow("+") << "+74951234567" << true;
        QTest::newRow("-") << "-1" << true;
        QTest::newRow("@") << "@SUM(A1)" << true;
        // Without a mark of its own this text would lose its quote on import. With it, 'quoted is
        // written as ''quoted, and taking one mark away gives 'quoted again.
        QTest::newRow("'") << "'quoted" << true;
        QTest::newRow("''") << "''" << true;
        QTest::newRow("a lone -") << "-" << true;
        QTest::newRow("= inside") << "a=b" << false;
        QTest::newRow("a blank first") << " =1" << false;
        QTest::newRow("empty") << "" << false;
    }

    void quoteMarksKeepFormulasOut()
    {
        QFETCH(QString, text);
        QFETCH(bool, marked);
        TAtsSettings m = office();
        // The same text goes into two fields of every subscriber, so the comparison at the end
        // covers the way back for all of them.
        for (const auto &a : m.Abonents) {
            a->AON = cp1251::encode(text);
            a->Desc = cp1251::encode(text);
        }
        const QByteArray table = recordcsv::exportList(m, recordcsv::List::Abonents);
        const QList<QStringList> rows = csv::read(table).rows;
        const QString written = (marked ? QStringLiteral("'") : QString()) + text;
        QCOMPARE(rows[1][rows[0].indexOf(QStringLiteral("AON"))], written);
        QCOMPARE(rows[1][rows[0].indexOf(QStringLiteral("Desc"))], written);
        // Integers are numbers a program wrote: -1 stays as it is.
        QCOMPARE(rows[3][rows[0].indexOf(QStringLiteral("AK"))], QStringLiteral("'-1"));
        QCOMPARE(rows[2][rows[0].indexOf(QStringLiteral("NumInGroup"))], QStringLiteral("-1"));
        TAtsSettings back = office();
        const recordcsv::ImportResult r = recordcsv::importList(back, recordcsv::List::Abonents, table, false);
        QVERIFY(r.ok());
        // The whole model is compared, masks included: all three numbers are in the table, so the
        // number check takes none of them away.
        QCOMPARE(describe(back), describe(m));
    }

    // A TAB or a CR first is marked too: import takes the mark away where the
    // record holds the text already (ImportPlanTests).
    void controlCharactersFirstAreMarked()
    {
        TAtsSettings m = office();
        m.Abonents[0]->Desc = "\tx";
        m.Abonents[1]->Desc = "\ry";
        const QList<QStringList> rows = csv::read(recordcsv::exportList(m, recordcsv::List::Abonents)).rows;
        // Index 2 is Desc, the third column.
        QCOMPARE(rows[1][2], QStringLiteral("'\tx"));
        QCOMPARE(rows[2][2], QStringLiteral("'\ry"));
    }

    void largeConfigurationIsQuick()
    {
        TAtsSettings m = office();
        // Numbers 10000 to 14999 do not meet 101 to 103, so every row of the exported table
        // matches a record of its own: 5000 + 3 = 5003 updates.
        for (int i = 0; i < 5000; ++i) {
            auto a = std::make_unique<TAbonentRec>(TAbonentRec::newOnPage());
            a->Number = QByteArray::number(10000 + i);
            a->Desc = cp("Отдел продаж, комната ") + QByteArray::number(i);
            m.Abonents.push_back(std::move(a));
        }
        // Started after the records are built, so that only export and import are measured.
        QElapsedTimer t;
        t.start();
        const QByteArray table = recordcsv::exportList(m, recordcsv::List::Abonents);
        // Merging is the mode that looks every row up by key. A plain search through the list for
        // each of 5003 rows could come to some 25 million comparisons, which is what the time
        // limit watches for.
        const recordcsv::ImportResult r = recordcsv::importList(m, recordcsv::List::Abonents, table, true);
        QVERIFY(r.ok());
        QCOMPARE(r.updated, 5003);
        // Generous for a sanitizer build; the benchmark has the real figure.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included in that same file, after the
// class is defined.
KORVAN_TEST_CLASS(CsvTests)
#include "tst_csv.moc"
