// Spreadsheet files (.xlsx): what we write keeps every text as text, and what
// spreadsheet programs write reads back cell by cell; a file that is no
// workbook, or one that unpacks to far more than any table, is refused.

#include "SheetParts.h"
#include "TestSupport.h"

#include "tables/ImportPlan.h"
#include "tables/RecordCsv.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "tables/Spreadsheet.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <algorithm>

namespace {

using namespace sheetparts;

// "2: A=101 | C=x", a row a line; a cell holding an error value is
// "D=#N/A (error)", one an entity reference was left out of "C=ab (entity)".
QStringList shown(const xlsx::Sheet &sheet)
{
    QStringList out;
    for (const xlsx::Row &row : sheet.rows) {
        QStringList cells;
        QList<int> columns = row.columns;
        for (const int c : row.entityColumns) {
            if (!columns.contains(c))
                columns.append(c);
        }
        std::sort(columns.begin(), columns.end());
        for (const int c : columns) {
            const qsizetype i = row.columns.indexOf(c);
            QString cell = xlsx::columnName(c) + QLatin1Char('=') + (i >= 0 ? row.texts[i] : QString());
            if (row.errorColumns.contains(c))
                cell += QStringLiteral(" (error)");
            if (row.entityColumns.contains(c))
                cell += QStringLiteral(" (entity)");
            cells.append(cell);
        }
        out.append(QString::number(row.number) + QStringLiteral(": ") + cells.join(QStringLiteral(" | ")));
    }
    return out;
}

// The number format of each cell style of a workbook ("@" for text, "General"
// ...), by the style's index, and the style of each cell ("B2") and column
// ("col 2") of its first sheet.
struct Styles
{
    QStringList formats;
    QHash<QString, int> styleOf;

    QString formatOf(const QString &place) const
    {
        const int s = styleOf.value(place, 0);
        return s < formats.size() ? formats[s] : QStringLiteral("?");
    }
};

Styles stylesOf(const QByteArray &archive)
{
    // The formats a workbook may name by number alone.
    const QHash<int, QString> builtIn{
        {0, QStringLiteral("General")}, {1, QStringLiteral("0")}, {49, QStringLiteral("@")}};
    QHash<int, QString> custom;
    Styles out;
    QXmlStreamReader styles(partOf(archive, "xl/styles.xml"));
    bool inCellXfs = false;
    while (!styles.atEnd()) {
        styles.readNext();
        if (styles.isStartElement() && styles.name() == QLatin1String("numFmt")) {
            custom.insert(styles.attributes().value(QLatin1String("numFmtId")).toInt(),
                          styles.attributes().value(QLatin1String("formatCode")).toString());
        } else if (styles.isStartElement() && styles.name() == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (styles.isEndElement() && styles.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        } else if (inCellXfs && styles.isStartElement() && styles.name() == QLatin1String("xf")) {
            const int id = styles.attributes().value(QLatin1String("numFmtId")).toInt();
            out.formats.append(custom.value(id, builtIn.value(id, QString::number(id))));
        }
    }
    QXmlStreamReader sheet(partOf(archive, "xl/worksheets/sheet1.xml"));
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement())
            continue;
        const QXmlStreamAttributes a = sheet.attributes();
        if (sheet.name() == QLatin1String("c")) {
            out.styleOf.insert(a.value(QLatin1String("r")).toString(), a.value(QLatin1String("s")).toInt());
        } else if (sheet.name() == QLatin1String("col")) {
            for (int c = a.value(QLatin1String("min")).toInt(); c <= a.value(QLatin1String("max")).toInt(); ++c)
                out.styleOf.insert(QStringLiteral("col %1").arg(c), a.value(QLatin1String("style")).toInt());
        }
    }
    return out;
}

// Sets the size the archive declares for a part, in its local header and in
// the central directory alike, as a forged archive would.
QByteArray withDeclaredSize(QByteArray archive, const QByteArray &name, quint32 size)
{
    const auto put = [&archive](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            archive[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    for (qsizetype at = archive.indexOf(name); at >= 0; at = archive.indexOf(name, at + 1)) {
        if (archive.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4))
            put(at - 30 + 22, size);
        else if (archive.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4))
            put(at - 46 + 24, size);
    }
    return archive;
}

// An office whose texts are what spreadsheets damage or take for formulas.
TAtsSettings office()
{
    TAtsSettings m;
    const QByteArray text = cp("[Number.0]\r\nService=\r\nNumber=0123\r\nAK=10,20\r\nDesc==1+1\r\nTimeOut=-1\r\n"
                               "AAPostBox=0777\r\nAON=84951234567890123\r\nGroup=_x0041_\r\nNumInGroup=7\r\n"
                               "InterceptList=101,110\r\nIncomingNotification=255\r\nPlantPlace=1\r\n"
                               "[Number.1]\r\nService=\r\nNumber=101\r\nAK=-1\r\nDesc=Приёмная; \"главная\", 2 этаж\r\n"
                               "AON=+74951234567\r\nGroup='quoted\r\n"
                               "[Number.2]\r\nService=\r\nNumber=110\r\nDesc=  отступ и хвост  \r\nAK=@1\r\n"
                               "[Number.3]\r\nService=0900\r\nServiceScn=5\r\nDesc=-голосовое меню\r\n"
                               "[IncomingMask.0]\r\nMask=0495\r\nDesc=город, \"центр\"\r\nNumbers=0123,101\r\n"
                               "[IncomingMask.1]\r\nMask=*\r\nDesc=\r\nNumbers=110\r\n"
                               "[Version]\r\nFileVersion=3\r\n");
    if (!readSettingsText(SettingsText::parse(text), m).ok)
        qFatal("the test office does not read");
    return m;
}

QByteArrayList listOf(const TAtsSettings &m, recordcsv::List list)
{
    TAtsSettings part;
    if (list == recordcsv::List::Abonents)
        for (const auto &a : m.Abonents)
            part.Abonents.push_back(std::make_unique<TAbonentRec>(*a));
    if (list == recordcsv::List::Services)
        for (const auto &s : m.Services)
            part.Services.push_back(std::make_unique<TServiceRec>(*s));
    if (list == recordcsv::List::Incoming)
        for (const auto &i : m.IncomingMasks)
            part.IncomingMasks.push_back(std::make_unique<TIncomingMaskRec>(*i));
    return describe(part);
}

} // namespace

class SpreadsheetTests : public QObject
{
    Q_OBJECT

private slots:
    // Export, then import into an emptied list: every text exactly as it was.
    void exportThenImportGivesTheSameList_data()
    {
        QTest::addColumn<int>("list");
        QTest::newRow("abonents") << int(recordcsv::List::Abonents);
        QTest::newRow("services") << int(recordcsv::List::Services);
        QTest::newRow("incoming") << int(recordcsv::List::Incoming);
    }

    void exportThenImportGivesTheSameList()
    {
        QFETCH(int, list);
        const auto which = recordcsv::List(list);
        const TAtsSettings original = office();
        const recordcsv::ExportResult table = recordcsv::exportTable(original, which, recordcsv::TableFormat::Xlsx);
        QVERIFY(table.ok());
        QVERIFY(table.bytes.startsWith("PK\x03\x04"));
        // The list emptied first, so that nothing of the original can hide a loss.
        TAtsSettings emptied = office();
        if (which == recordcsv::List::Abonents)
            emptied.Abonents.clear();
        else if (which == recordcsv::List::Services)
            emptied.Services.clear();
        else
            emptied.IncomingMasks.clear();
        recordcsv::ImportPlan plan =
            recordcsv::planImport(emptied, which, table.bytes, recordcsv::TableFormat::Xlsx, false);
        QVERIFY2(plan.ok(), plan.ok() ? "" : qPrintable(recordcsv::describe(plan.problems.front())));
        // A faithful copy shows no mark of damage either.
        QCOMPARE(plan.warnings.size(), size_t(0));
        recordcsv::applyImport(emptied, std::move(plan));
        QVERIFY(!listOf(original, which).isEmpty());
        QCOMPARE(listOf(emptied, which), listOf(original, which));
    }

    // What a spreadsheet program shows: texts in string cells (never a
    // formula, never a number), integers in number cells, the header bold
    // and frozen, one sheet named as the list.
    void exportedCellsAreStringsAndNumbers()
    {
        const recordcsv::ExportResult table =
            recordcsv::exportTable(office(), recordcsv::List::Abonents, recordcsv::TableFormat::Xlsx);
        QVERIFY(table.ok());
        const QByteArray workbook = partOf(table.bytes, "xl/workbook.xml");
        QVERIFY2(workbook.contains("<sheet name=\"abonents\""), workbook.constData());
        QCOMPARE(workbook.count("<sheet "), 1);
        const QByteArray sheet = partOf(table.bytes, "xl/worksheets/sheet1.xml");
        QVERIFY2(sheet.contains("state=\"frozen\"") && sheet.contains("ySplit=\"1\""), sheet.constData());
        // Row 2 is the subscriber 0123: column A..K in the order of the header.
        const QRegularExpression cell(QStringLiteral("<c r=\"([A-K])2\"( s=\"\\d+\")?( t=\"(\\w+)\")?>(.*?)</c>"));
        QHash<QString, QPair<QString, QString>> cells; // column -> (type, content)
        for (auto it = cell.globalMatch(QString::fromUtf8(sheet)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            cells.insert(m.captured(1), {m.captured(4), m.captured(5)});
        }
        for (const char *text : {"A", "B", "C", "E", "F", "G", "I"})
            QVERIFY2(cells.value(QLatin1String(text)).first == QLatin1String("inlineStr"), text);
        for (const char *number : {"D", "H", "J", "K"})
            QVERIFY2(cells.value(QLatin1String(number)).first.isEmpty(), number);
        QCOMPARE(cells.value(QStringLiteral("A")).second, QStringLiteral("<is><t>0123</t></is>"));
        QCOMPARE(cells.value(QStringLiteral("C")).second, QStringLiteral("<is><t>=1+1</t></is>"));
        QCOMPARE(cells.value(QStringLiteral("D")).second, QStringLiteral("<v>-1</v>"));
        QVERIFY(!sheet.contains("<f>"));
        // The header's cells carry a style of their own, and it is bold.
        QVERIFY(sheet.contains("<c r=\"A1\" s=\"1\""));
        QVERIFY(partOf(table.bytes, "xl/styles.xml").contains("<b/>"));
        // The description column is wider than the number's.
        const QRegularExpression width(QStringLiteral("<col min=\"(\\d+)\" max=\"\\1\" width=\"([\\d.]+)\""));
        QHash<int, double> widths;
        for (auto it = width.globalMatch(QString::fromUtf8(sheet)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            widths.insert(m.captured(1).toInt(), m.captured(2).toDouble());
        }
        QCOMPARE(widths.size(), 11);
        QVERIFY2(widths.value(3) > widths.value(1) + 10,
                 qPrintable(QStringLiteral("%1 %2").arg(widths.value(3)).arg(widths.value(1))));
    }

    // A cell holds at most 32,767 characters; a longer text is no table.
    void textLongerThanACellIsRefused()
    {
        TAtsSettings m = office();
        m.IncomingMasks[1]->Desc = QByteArray(xlsx::kMaxCellText + 1, 'd');
        const recordcsv::ExportResult table =
            recordcsv::exportTable(m, recordcsv::List::Incoming, recordcsv::TableFormat::Xlsx);
        QVERIFY(!table.ok());
        QVERIFY(table.bytes.isEmpty());
        QCOMPARE(
            recordcsv::describe(*table.problem),
            QStringLiteral("Строка 3, столбец «Desc»: текст длиннее 32767 символов (32768): столько ячейка таблицы "
                           "не вмещает"));
        m.IncomingMasks[1]->Desc = QByteArray(xlsx::kMaxCellText, 'd');
        QVERIFY(recordcsv::exportTable(m, recordcsv::List::Incoming, recordcsv::TableFormat::Xlsx).ok());
    }

    // Cells as spreadsheet programs write them.
    void cellsAsProgramsWriteThem_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QByteArray>("shared");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("shared strings, rich text runs joined, phonetic hints left out")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>")
            << QByteArray("<si><t>0123</t></si><si><r><rPr><b/></rPr><t>Отдел </t></r><r><t xml:space=\"preserve\">"
                          " продаж</t></r><rPh sb=\"0\" eb=\"1\"><t>ヨミ</t></rPh></si>")
            << QStringList{u8"1: A=0123 | B=Отдел  продаж"};
        QTest::newRow("inline strings, plain and rich")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>84951234567890123</t></is></c>"
                          "<c r=\"B1\" t=\"inlineStr\"><is><r><t>10</t></r><r><t>,20</t></r></is></c></row>")
            << QByteArray() << QStringList{"1: A=84951234567890123 | B=10,20"};
        // What a person types into a new row is a number cell.
        QTest::newRow("numbers typed into a new row")
            << QByteArray("<row r=\"1\"><c r=\"A1\"><v>123</v></c><c r=\"B1\" t=\"n\"><v>-1</v></c>"
                          "<c r=\"C1\"><v>8.4951234567890123E+16</v></c><c r=\"D1\"><v>0.5</v></c>"
                          "<c r=\"E1\"><v>1E+20</v></c><c r=\"F1\"><v>9007199254740992</v></c>"
                          "<c r=\"G1\"><v>101.0</v></c><c r=\"H1\" s=\"3\"/></row>")
            << QByteArray()
            << QStringList{"1: A=123 | B=-1 | C=8.495123456789013e+16 | D=0.5 | E=1e+20 | F=9007199254740992 | G=101"};
        QTest::newRow("formula text, booleans, an error value, a formula's number")
            << QByteArray(
                   "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>A2&amp;\"x\"</f><v>7x</v></c><c r=\"B1\" t=\"b\"><v>1</v></c>"
                   "<c r=\"C1\" t=\"b\"><v>0</v></c><c r=\"D1\" t=\"e\"><v>#N/A</v></c>"
                   "<c r=\"E1\"><f>1+1</f><v>2</v></c></row>")
            << QByteArray() << QStringList{"1: A=7x | B=TRUE | C=FALSE | D=#N/A (error) | E=2"};
        QTest::newRow("sparse rows and cells; cells without a reference follow the one before")
            << QByteArray(
                   "<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>c</t></is></c><c t=\"inlineStr\"><is><t>d</t></is></c>"
                   "<c r=\"F2\"><v>6</v></c></row><row r=\"3\"/><row r=\"7\" spans=\"1:2\"><c r=\"B7\" t=\"s\">"
                   "<v>0</v></c></row><row><c r=\"A8\" t=\"inlineStr\"><is><t>next</t></is></c></row>")
            << QByteArray("<si><t>b</t></si>") << QStringList{"2: C=c | D=d | F=6", "7: B=b", "8: A=next"};
        QTest::newRow("escapes of Office Open XML") << QByteArray(
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a_x000D_b_x0009_c</t></is></c>"
            "<c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>_xD800_ _xZZZZ_</t></is></c></row>")
                                                    << QByteArray("<si><t>_x005F_x0041_</t></si>")
                                                    << QStringList{"1: A=a\rb\tc | B=_x0041_ | C=_xD800_ _xZZZZ_"};
        QTest::newRow("empty texts are no cells, empty rows no rows") << QByteArray(
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t></t></is></c>"
            "<c r=\"C1\" t=\"inlineStr\"><is><t>x</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>")
                                                                      << QByteArray("<si><t/></si>")
                                                                      << QStringList{"1: C=x"};
    }

    void cellsAsProgramsWriteThem()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QByteArray, shared);
        QFETCH(QStringList, expected);
        const xlsx::Sheet sheet = xlsx::read(book(rows, shared));
        QCOMPARE(sheet.error, QString());
        QCOMPARE(shown(sheet), expected);
    }

    // The workbook names its parts through relationships; programs differ in
    // where they put them and in the prefixes of their namespaces.
    void partsFoundThroughRelationships()
    {
        const QByteArray rows = "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c></x:row>";
        const QByteArray prefixedSheet = QByteArray("<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"") + kMain
                                         + "\"><x:sheetData>" + rows + "</x:sheetData></x:worksheet>";
        // The first sheet of <sheets> is read, whatever its identifier;
        // targets relative to the part's folder or to the root.
        const Parts parts{
            {"_rels/.rels", relsXml(rel("rId9", "officeDocument", "/book/main.xml"))},
            {"book/main.xml",
             workbookXml(
                 "<sheet name=\"first\" sheetId=\"4\" r:id=\"rId7\"/><sheet name=\"second\" sheetId=\"1\" r:id=\"rId1\"/>")},
            {"book/_rels/main.xml.rels", relsXml(rel("rId1", "worksheet", "sheets/second.xml")
                                                 + rel("rId7", "worksheet", "../data/first%20sheet.xml")
                                                 + rel("rId3", "sharedStrings", "/book/strings.xml"))},
            {"data/first sheet.xml", prefixedSheet},
            {"book/sheets/second.xml",
             sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>wrong</t></is></c></row>")},
            {"book/strings.xml", sharedXml("<si><t>right</t></si>")},
        };
        const xlsx::Sheet sheet = xlsx::read(zipOf(parts, true));
        QCOMPARE(sheet.error, QString());
        QCOMPARE(shown(sheet), QStringList{"1: A=right"});
        // Without package relationships the workbook is where programs keep it.
        Parts plain = bookParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>plain</t></is></c></row>");
        plain.removeFirst();
        QCOMPARE(shown(xlsx::read(zipOf(plain))), QStringList{"1: A=plain"});
    }

    // Whatever bytes arrive, the answer is a problem of the table, never a
    // crash and never half a table.
    void malformedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("words");
        const QByteArray good = book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<si><t>Number</t></si>");
        QTest::newRow("a CSV table") << QByteArray("Number;AK\r\n101;1\r\n") << u8"не архив ZIP";
        QTest::newRow("nothing") << QByteArray() << u8"файл пуст";
        QTest::newRow("cut in half") << good.left(good.size() / 2) << u8"не архив ZIP";
        QTest::newRow("an archive of something else")
            << zipOf({{"readme.txt", "hello"}})
            << u8"это архив ZIP, но не книга Excel: в нём нет части xl/workbook.xml";
        // A table of another format, as LibreOffice saves it by default.
        QTest::newRow("an OpenDocument spreadsheet")
            << zipOf({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                      {"content.xml", "<office:document-content/>"}},
                     true)
            << u8"это таблица OpenDocument (.ods), а не .xlsx: сохраните её в формате .xlsx или CSV";
        {
            Parts parts = bookParts("");
            parts[1].second = workbookXml("");
            QTest::newRow("a workbook without sheets") << zipOf(parts) << u8"нет ни одного листа";
        }
        {
            Parts parts = bookParts("");
            parts.removeAt(3);
            QTest::newRow("the sheet's part missing") << zipOf(parts) << u8"нет части xl/worksheets/sheet1.xml";
        }
        {
            Parts parts = bookParts("");
            parts[2].second = relsXml(rel("rId5", "worksheet", "worksheets/sheet1.xml"));
            QTest::newRow("the sheet's relationship missing") << zipOf(parts) << u8"у листа «abonents» нет части";
        }
        {
            Parts parts = bookParts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<si><t>a</t></si>");
            parts.removeLast();
            QTest::newRow("shared strings named but missing")
                << zipOf(parts) << u8"ссылается на общую строку «0», а их 0";
        }
        QTest::newRow("XML that does not close")
            << book("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c>")
            << u8"часть xl/worksheets/sheet1.xml, строка";
        QTest::newRow("a shared string that is not there")
            << book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>", "<si><t>a</t></si>")
            << u8"ссылается на общую строку «1», а их 1";
        QTest::newRow("rows out of order")
            << book("<row r=\"5\"><c r=\"A5\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>")
            << u8"строка 2 стоит после строки 5";
        QTest::newRow("a row number twice")
            << book("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>")
            << u8"строка 2 стоит после строки 2";
        QTest::newRow("a cell of another row")
            << book("<row r=\"2\"><c r=\"A3\"><v>1</v></c></row>") << u8"неверная ссылка на ячейку «A3» в строке 2";
        QTest::newRow("a column past XFD") << book("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>") << u8"«XFE1»";
        QTest::newRow("a row past the last") << book("<row r=\"1048577\"><c><v>1</v></c></row>") << u8"«1048577»";
        QTest::newRow("cells out of order")
            << book("<row r=\"1\"><c r=\"C1\"><v>1</v></c><c r=\"B1\"><v>1</v></c></row>")
            << u8"ячейка B1 стоит не на своём месте";
        // A part that unpacks to more than the bound, as it says and as it lies.
        const QByteArray huge(xlsx::kMaxUnpacked, ' ');
        QTest::newRow("a zip bomb") << book(huge)
                                    << u8"распаковывается больше чем в 64 МиБ (часть xl/worksheets/sheet1.xml)";
        QTest::newRow("a zip bomb that claims to be small")
            << withDeclaredSize(book(huge), "xl/worksheets/sheet1.xml", 1000)
            << u8"64 МиБ (часть xl/worksheets/sheet1.xml)";
        // Each part within the bound, all of them together past it.
        const QByteArray half(xlsx::kMaxUnpacked / 2 + 1024, ' ');
        QTest::newRow("parts past the bound together") << book(
            QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>") + half, QByteArray("<si><t>a</t></si>") + half)
                                                       << u8"64 МиБ (часть xl/worksheets/sheet1.xml)";
    }

    void malformedFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, words);
        const xlsx::Sheet sheet = xlsx::read(bytes);
        QVERIFY2(sheet.error.startsWith(QStringLiteral("файл не читается как таблица .xlsx: ")),
                 qPrintable(sheet.error));
        QVERIFY2(sheet.error.contains(words), qPrintable(sheet.error));
        QVERIFY(sheet.rows.empty());
        // Imported, it is a problem of the table as a whole, and nothing changes.
        TAtsSettings m = office();
        const recordcsv::ImportPlan plan =
            recordcsv::planImport(m, recordcsv::List::Abonents, bytes, recordcsv::TableFormat::Xlsx, true);
        QCOMPARE(plan.problems.size(), size_t(1));
        QCOMPARE(plan.problems[0].line, 0);
        QCOMPARE(recordcsv::describe(plan.problems[0]), sheet.error);
        QVERIFY(plan.model.Abonents.empty());
    }

    // A sheet with the header below title rows, blank cells and a value under
    // no header: rows are numbered as the sheet numbers them.
    void importedSheetsAreNumberedAsTheSheet()
    {
        const QByteArray shared = "<si><t>Service</t></si><si><t>ServiceScn</t></si><si><t>Desc</t></si>";
        const QByteArray header = "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>0</v></c><c r=\"C3\" t=\"s\"><v>1</v></c>"
                                  "<c r=\"E3\" t=\"s\"><v>2</v></c></row>";
        TAtsSettings m = office();
        // A blank description is an empty text; a blank integer the default, told.
        recordcsv::ImportPlan plan = recordcsv::planImport(
            m, recordcsv::List::Services,
            book(header
                     + "<row r=\"5\"><c r=\"B5\"><v>901</v></c><c r=\"C5\"><v>4</v></c></row>"
                       "<row r=\"9\"><c r=\"B9\"><v>902</v></c><c r=\"E9\" t=\"inlineStr\"><is><t>d</t></is></c></row>",
                 shared),
            recordcsv::TableFormat::Xlsx, false);
        QVERIFY2(plan.ok(), plan.ok() ? "" : qPrintable(recordcsv::describe(plan.problems.front())));
        QCOMPARE(plan.warnings.size(), size_t(1));
        QCOMPARE(recordcsv::describe(plan.warnings[0]),
                 QStringLiteral("Строка 9, столбец «ServiceScn»: пусто: берётся значение по умолчанию «-1»"));
        QCOMPARE(plan.model.Services.size(), size_t(2));
        QCOMPARE(plan.model.Services[1]->ServiceScn, -1);
        QCOMPARE(plan.model.Services[1]->Desc.bytes(), QByteArray("d"));
        plan = recordcsv::planImport(
            m, recordcsv::List::Services,
            book(
                header
                    + "<row r=\"4\"><c r=\"B4\"><v>901</v></c><c r=\"C4\"><v>4</v></c><c r=\"D4\" t=\"inlineStr\"><is><t>lost</t></is></c></row>",
                shared),
            recordcsv::TableFormat::Xlsx, false);
        QCOMPARE(plan.problems.size(), size_t(1));
        QCOMPARE(recordcsv::describe(plan.problems[0]),
                 QStringLiteral("Строка 4, столбец «D»: «lost» — значение в столбце без заголовка"));
        plan = recordcsv::planImport(
            m, recordcsv::List::Services,
            book(header + "<row r=\"6\"><c r=\"B6\"><v>901</v></c><c r=\"C6\"><v>4</v></c></row>", shared),
            recordcsv::TableFormat::Xlsx, false);
        QVERIFY(plan.ok());
        QCOMPARE(plan.model.Services.size(), size_t(1));
        QCOMPARE(plan.model.Services[0]->Service.bytes(), QByteArray("901"));
        QCOMPARE(plan.model.Services[0]->ServiceScn, 4);
        QCOMPARE(plan.model.Services[0]->Desc.bytes(), QByteArray());
    }

    // A row typed in a spreadsheet program with number and switch cells left
    // empty (left out of the sheet, or written as cells with a style and no
    // value, as LibreOffice Calc does) is taken as a table without those
    // columns is: merging, a present record keeps its values and a new one
    // takes the defaults; a row without its number is refused.
    void emptyCellsAsASpreadsheetLeavesThem_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QByteArray>("rows"); // below the header
        QTest::addColumn<QByteArrayList>(
            "numbers"); // "number|TimeOut|NumInGroup|IncomingNotification|PlantPlace", each record after
        QTest::addColumn<QStringList>("said"); // the problems, or else the warnings
        const auto row = [](int r, const char *number, const char *desc, const char *timeOut) {
            const QByteArray n = QByteArray::number(r);
            QByteArray cells;
            if (*number)
                cells += "<c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + number + "</t></is></c>";
            cells += "<c r=\"C" + n + "\" t=\"inlineStr\"><is><t>" + desc + "</t></is></c>";
            if (*timeOut)
                cells += "<c r=\"D" + n + "\" s=\"0\" t=\"n\"><v>" + timeOut + "</v></c>";
            cells += "<c r=\"H" + n + "\" s=\"1\"/><c r=\"J" + n + "\" s=\"1\" t=\"n\"></c>";
            return "<row r=\"" + n + "\">" + cells + "</row>";
        };
        const auto told = [](int line, const char *column, const QString &what) {
            return QStringLiteral("Строка %1, столбец «%2»: пусто: %3")
                .arg(line)
                .arg(QString::fromLatin1(column))
                .arg(what);
        };
        const QString byDefault = QStringLiteral("берётся значение по умолчанию «%1»");
        QTest::newRow("replacing") << false << row(2, "0123", "new desc", "12000") + row(3, "555", "new", "")
                                   << QByteArrayList{"0123|12000|-1|0|0", "555|10000|-1|0|0"}
                                   << QStringList{told(2, "NumInGroup", byDefault.arg(-1)),
                                                  told(2, "IncomingNotification", byDefault.arg(0)),
                                                  told(2, "PlantPlace", byDefault.arg(0)),
                                                  told(3, "TimeOut", byDefault.arg(10000)),
                                                  told(3, "NumInGroup", byDefault.arg(-1)),
                                                  told(3, "IncomingNotification", byDefault.arg(0)),
                                                  told(3, "PlantPlace", byDefault.arg(0))};
        const QString kept = QStringLiteral("остаётся прежнее значение «%1»");
        QTest::newRow("merging") << true << row(2, "0123", "new desc", "") + row(3, "555", "new", "")
                                 << QByteArrayList{"0123|-1|7|255|1", "101|10000|-1|0|0", "110|10000|-1|0|0",
                                                   "555|10000|-1|0|0"}
                                 << QStringList{told(2, "TimeOut", kept.arg(-1)),
                                                told(2, "NumInGroup", kept.arg(7)),
                                                told(2, "IncomingNotification", kept.arg(255)),
                                                told(2, "PlantPlace", kept.arg(1)),
                                                told(3, "TimeOut", byDefault.arg(10000)),
                                                told(3, "NumInGroup", byDefault.arg(-1)),
                                                told(3, "IncomingNotification", byDefault.arg(0)),
                                                told(3, "PlantPlace", byDefault.arg(0))};
        for (const bool merge : {false, true}) {
            QTest::addRow("a row without its number, %s", merge ? "merging" : "replacing")
                << merge << row(2, "555", "new", "10000") + row(4, "", "no number", "10000") << QByteArrayList{}
                << QStringList{QStringLiteral("Строка 4, столбец «Number»: у абонента нет номера")};
        }
    }

    void emptyCellsAsASpreadsheetLeavesThem()
    {
        QFETCH(bool, merge);
        QFETCH(QByteArray, rows);
        QFETCH(QByteArrayList, numbers);
        QFETCH(QStringList, said);
        QByteArray header = "<row r=\"1\">";
        const char *names[] = {"Number",    "AK",    "Desc",       "TimeOut",       "AAPostBox",
                               "AON",       "Group", "NumInGroup", "InterceptList", "IncomingNotification",
                               "PlantPlace"};
        for (int c = 0; c < 11; ++c) {
            header +=
                "<c r=\"" + xlsx::columnName(c).toLatin1() + "1\" t=\"inlineStr\"><is><t>" + names[c] + "</t></is></c>";
        }
        header += "</row>";
        const recordcsv::ImportPlan plan = recordcsv::planImport(
            office(), recordcsv::List::Abonents, book(header + rows), recordcsv::TableFormat::Xlsx, merge);
        QStringList got;
        for (const recordcsv::Problem &p : plan.ok() ? plan.warnings : plan.problems)
            got.append(recordcsv::describe(p));
        QCOMPARE(got, said);
        QCOMPARE(plan.ok(), !numbers.isEmpty());
        QByteArrayList records;
        for (const auto &a : plan.model.Abonents) {
            records.append(a->Number.bytes() + '|' + QByteArray::number(a->TimeOut) + '|'
                           + QByteArray::number(a->NumInGroup) + '|' + QByteArray::number(a->IncomingNotification) + '|'
                           + QByteArray::number(a->PlantPlace));
        }
        QCOMPARE(records, numbers);
        // Told, not a mark of damage: nothing to accept.
        QVERIFY(!plan.warnsOfDamage());
    }

    // Every text column is formatted as text, each of its cells and the
    // column as a whole, so that a spreadsheet program takes "0120" typed
    // into it for the text it is; the number columns are not.
    void textColumnsAreFormattedAsText()
    {
        const recordcsv::ExportResult table =
            recordcsv::exportTable(office(), recordcsv::List::Abonents, recordcsv::TableFormat::Xlsx);
        QVERIFY(table.ok());
        const Styles styles = stylesOf(table.bytes);
        const QList<int> textColumns{1, 2, 3, 5, 6, 7, 9}; // Number, AK, Desc, AAPostBox, AON, Group, InterceptList
        const QList<int> numberColumns{4, 8, 10, 11};      // TimeOut, NumInGroup and the switches
        int cells = 0;
        for (int c = 1; c <= 11; ++c) {
            const bool text = textColumns.contains(c);
            QVERIFY(text || numberColumns.contains(c));
            const QString column = QStringLiteral("col %1").arg(c);
            QVERIFY2(styles.styleOf.contains(column), qPrintable(column));
            QVERIFY2((styles.formatOf(column) == QLatin1String("@")) == text,
                     qPrintable(column + QLatin1Char(' ') + styles.formatOf(column)));
            // The subscribers are rows 2 to 5; a cell is written where a value is.
            for (int row = 2; row <= 5; ++row) {
                const QString cell = xlsx::columnName(c - 1) + QString::number(row);
                if (!styles.styleOf.contains(cell))
                    continue;
                ++cells;
                QVERIFY2((styles.formatOf(cell) == QLatin1String("@")) == text,
                         qPrintable(cell + QLatin1Char(' ') + styles.formatOf(cell)));
            }
        }
        QVERIFY2(cells > 25, qPrintable(QString::number(cells)));
        // The header stays bold and its own.
        QVERIFY(styles.styleOf.value(QStringLiteral("A1")) != styles.styleOf.value(QStringLiteral("A2")));
        QVERIFY(partOf(table.bytes, "xl/styles.xml").contains("<b/>"));
    }

    // Where the table comes from says nothing of what it is: a ZIP archive
    // is a spreadsheet file under any name, from a pipe too; a name ending in
    // ".xlsx" makes one of anything, so that the import says what it is not.
    void formatOfAFileIsItsContent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("spreadsheet");
        const QByteArray archive = book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
        QTest::newRow("a spreadsheet file named .csv") << "/tmp/rows.csv" << archive << true;
        QTest::newRow("a spreadsheet file without a name") << "-" << archive << true;
        QTest::newRow("a spreadsheet file through a pipe") << "/dev/fd/63" << archive << true;
        QTest::newRow("an empty archive") << "rows" << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') << true;
        QTest::newRow("a CSV table named .xlsx") << "rows.XLSX" << QByteArray("Number\r\n101\r\n") << true;
        QTest::newRow("a CSV table") << "rows.csv" << QByteArray("Number\r\n101\r\n") << false;
        QTest::newRow("a CSV table that begins with PK") << "rows.csv" << QByteArray("PKZ;x\r\n") << false;
        QTest::newRow("nothing") << "-" << QByteArray() << false;
    }

    void formatOfAFileIsItsContent()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, spreadsheet);
        QCOMPARE(recordcsv::tableFormatOfFile(path, bytes) == recordcsv::TableFormat::Xlsx, spreadsheet);
    }

    // A cell holding an error value (#N/A) holds no value: read, it is marked
    // as one; imported, it is a problem whatever its column.
    void errorValuesAreNoValues_data()
    {
        QTest::addColumn<QByteArray>("cell"); // in column C of row 2, under Desc
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("problem");
        QTest::newRow("in a text column") << QByteArray("<c r=\"C2\" t=\"e\"><f>VLOOKUP(A2,B:B,2)</f><v>#N/A</v></c>")
                                          << "Desc" << u8"«#N/A» — в ячейке ошибка электронной таблицы, а не значение";
        QTest::newRow("in a number column") << QByteArray("<c r=\"C2\" t=\"e\"><v>#VALUE!</v></c>") << "TimeOut"
                                            << u8"«#VALUE!» — в ячейке ошибка электронной таблицы, а не значение";
        QTest::newRow("in the key column") << QByteArray("<c r=\"C2\" t=\"e\"><v>#REF!</v></c>") << "Number"
                                           << u8"«#REF!» — в ячейке ошибка электронной таблицы, а не значение";
    }

    void errorValuesAreNoValues()
    {
        QFETCH(QByteArray, cell);
        QFETCH(QString, header);
        QFETCH(QString, problem);
        // The column under test in C, the number in A unless C is it.
        const bool key = header == QLatin1String("Number");
        const QByteArray number = "<c r=\"A1\" t=\"inlineStr\"><is><t>Number</t></is></c>";
        const QByteArray rows =
            "<row r=\"1\">" + (key ? QByteArray() : number) + "<c r=\"C1\" t=\"inlineStr\"><is><t>" + header.toLatin1()
            + "</t></is></c></row><row r=\"2\">"
            + (key ? QByteArray() : QByteArray("<c r=\"A2\" t=\"inlineStr\"><is><t>555</t></is></c>")) + cell
            + "</row>";
        const xlsx::Sheet sheet = xlsx::read(book(rows));
        QCOMPARE(sheet.error, QString());
        QCOMPARE(sheet.rows.size(), size_t(2));
        QCOMPARE(sheet.rows[1].errorColumns, QList<int>{2});
        // Merging, as a table of a few columns is imported.
        const recordcsv::ImportPlan plan =
            recordcsv::planImport(office(), recordcsv::List::Abonents, book(rows), recordcsv::TableFormat::Xlsx, true);
        QCOMPARE(plan.problems.size(), size_t(1));
        QCOMPARE(recordcsv::describe(plan.problems[0]),
                 QStringLiteral("Строка 2, столбец «%1»: %2").arg(header, problem));
    }

    // An XML entity is never expanded, declared in the part or outside it:
    // a cell whose text held a reference is read without it and marked, and
    // the file is said to have declared what was not read. A declaration the
    // reader cannot set aside refuses the file.
    void entitiesAreNeverExpanded_data()
    {
        QTest::addColumn<QByteArray>("doctype"); // of the sheet's part
        QTest::addColumn<QByteArray>("cells");   // of row 1
        QTest::addColumn<QByteArray>("shared");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("warning"); // empty when none
        const QByteArray cell = "<c r=\"A1\" t=\"inlineStr\"><is><t>a&x;b</t></is></c>"
                                "<c r=\"B1\" t=\"inlineStr\"><is><t>plain</t></is></c>";
        const QString told = u8"часть xl/worksheets/sheet1.xml объявляет сущности XML (<!DOCTYPE …>): они не "
                             u8"прочитаны, и в ячейках, где на них ссылаются, их нет";
        QTest::newRow("declared in the part") << QByteArray("<!DOCTYPE worksheet [<!ENTITY x \"EXPANDED\">]>") << cell
                                              << QByteArray() << QStringList{"1: A=ab (entity) | B=plain"} << told;
        QTest::newRow("an external file")
            << QByteArray("<!DOCTYPE worksheet [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>") << cell << QByteArray()
            << QStringList{"1: A=ab (entity) | B=plain"} << told;
        QTest::newRow("an external document type")
            << QByteArray("<!DOCTYPE worksheet SYSTEM \"http://example.com/x.dtd\">") << cell << QByteArray()
            << QStringList{"1: A=ab (entity) | B=plain"} << told;
        QTest::newRow("nested, a billion laughs")
            << QByteArray("<!DOCTYPE worksheet [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;&l;&l;\">"
                          "<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\"><!ENTITY x \"&l3;&l3;&l3;&l3;\">]>")
            << cell << QByteArray() << QStringList{"1: A=ab (entity) | B=plain"} << told;
        QTest::newRow("quotes, comments and brackets in the declaration")
            << QByteArray("<!-- before ]> --><!DOCTYPE worksheet [\n<!ENTITY x 'a\">]'>\n<!-- ]> \" ' -->\n"
                          "<?pi ]> ?>\n<!ENTITY y \"b'>\">\n]>")
            << cell << QByteArray() << QStringList{"1: A=ab (entity) | B=plain"} << told;
        QTest::newRow("cells left empty")
            << QByteArray("<!DOCTYPE worksheet [<!ENTITY x \"EXPANDED\">]>")
            << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>&x;</t></is></c><c r=\"B1\" t=\"inlineStr\"><is>"
                          "<t>plain</t></is></c><c r=\"C1\"><v>&x;</v></c>")
            << QByteArray() << QStringList{"1: A= (entity) | B=plain | C= (entity)"} << told;
        // Left out as a blank row is; the part is named all the same.
        QTest::newRow("a row of nothing but references")
            << QByteArray("<!DOCTYPE worksheet [<!ENTITY x \"EXPANDED\">]>")
            << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>&x;</t></is></c>") << QByteArray() << QStringList()
            << told;
        QTest::newRow("a number cell") << QByteArray("<!DOCTYPE worksheet [<!ENTITY x \"9\">]>")
                                       << QByteArray("<c r=\"A1\"><v>1&x;</v></c>") << QByteArray()
                                       << QStringList{"1: A=1 (entity)"} << told;
        QTest::newRow("a document type that declares nothing")
            << QByteArray("<!DOCTYPE worksheet>")
            << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>a&amp;b</t></is></c>") << QByteArray()
            << QStringList{"1: A=a&b"} << QString();
    }

    void entitiesAreNeverExpanded()
    {
        QFETCH(QByteArray, doctype);
        QFETCH(QByteArray, cells);
        QFETCH(QByteArray, shared);
        QFETCH(QStringList, expected);
        QFETCH(QString, warning);
        Parts parts = bookParts("<row r=\"1\">" + cells + "</row>", shared);
        QByteArray &sheetPart = parts[3].second;
        sheetPart.insert(sheetPart.indexOf("?>") + 2, doctype);
        const xlsx::Sheet sheet = xlsx::read(zipOf(parts));
        QCOMPARE(sheet.error, QString());
        QCOMPARE(shown(sheet), expected);
        QCOMPARE(sheet.warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    // The shared strings and the workbook declare entities too: a cell of a
    // shared string that held a reference is marked, and a part whose
    // entities touch no cell is named all the same.
    void entitiesOfOtherParts()
    {
        Parts parts = bookParts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                                "<c r=\"C1\" t=\"s\"><v>0</v></c></row>",
                                "<si><t>a&x;</t></si><si><t>b</t></si>");
        const QByteArray doctype = "<!DOCTYPE any [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
        for (const int part : {1, 4}) // the workbook, the shared strings
            parts[part].second.insert(parts[part].second.indexOf("?>") + 2, doctype);
        const xlsx::Sheet sheet = xlsx::read(zipOf(parts));
        QCOMPARE(sheet.error, QString());
        QCOMPARE(shown(sheet), QStringList{"1: A=a (entity) | B=b | C=a (entity)"});
        QCOMPARE(sheet.warnings.size(), 2);
        QVERIFY2(sheet.warnings[0].startsWith(QStringLiteral("часть xl/workbook.xml объявляет сущности XML")),
                 qPrintable(sheet.warnings[0]));
        QVERIFY2(sheet.warnings[1].startsWith(QStringLiteral("часть xl/sharedStrings.xml объявляет сущности XML")),
                 qPrintable(sheet.warnings[1]));
    }

    // A document type the reader cannot set aside (a part in UTF-16) is no
    // table: refused, never expanded.
    void entitiesInAnotherEncodingAreRefused()
    {
        Parts parts = bookParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a&x;b</t></is></c></row>");
        QString text = QString::fromUtf8(parts[3].second);
        text.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"UTF-16\""));
        text.insert(text.indexOf(QStringLiteral("?>")) + 2, QStringLiteral("<!DOCTYPE w [<!ENTITY x \"EXPANDED\">]>"));
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        parts[3].second = utf16.encode(text);
        const xlsx::Sheet sheet = xlsx::read(zipOf(parts));
        QVERIFY2(sheet.error.contains(QStringLiteral("часть xl/worksheets/sheet1.xml объявляет сущности XML")),
                 qPrintable(sheet.error));
        QVERIFY(sheet.rows.empty());
        // The same part in UTF-8 reads, without the entity.
        QStringEncoder utf8(QStringEncoder::Utf8);
        text.replace(QStringLiteral("encoding=\"UTF-16\""), QStringLiteral("encoding=\"UTF-8\""));
        parts[3].second = utf8.encode(text);
        QCOMPARE(shown(xlsx::read(zipOf(parts))), QStringList{"1: A=ab (entity)"});
    }

    // Imported, a cell an entity was left out of is a mark of damage, to be
    // accepted, named by its row and column after the file's own warning;
    // the value is taken without it.
    void entitiesInAnImportAreWarnedOf()
    {
        Parts parts = bookParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Number</t></is></c>"
                                "<c r=\"B1\" t=\"inlineStr\"><is><t>Desc</t></is></c></row>"
                                "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>555</t></is></c>"
                                "<c r=\"B2\" t=\"inlineStr\"><is><t>dept &x;</t></is></c></row>"
                                "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>556</t></is></c></row>");
        parts[3].second.insert(parts[3].second.indexOf("?>") + 2, "<!DOCTYPE w [<!ENTITY x SYSTEM \"/etc/passwd\">]>");
        const recordcsv::ImportPlan plan = recordcsv::planImport(office(), recordcsv::List::Abonents, zipOf(parts),
                                                                 recordcsv::TableFormat::Xlsx, true);
        QVERIFY2(plan.ok(), plan.ok() ? "" : qPrintable(recordcsv::describe(plan.problems.front())));
        QStringList said;
        for (const recordcsv::Problem &w : plan.warnings)
            said.append(recordcsv::describe(w));
        QCOMPARE(said, (QStringList{u8"часть xl/worksheets/sheet1.xml объявляет сущности XML (<!DOCTYPE …>): они не "
                                    u8"прочитаны, и в ячейках, где на них ссылаются, их нет",
                                    u8"Строка 2, столбец «Desc»: в ячейке была ссылка на сущность XML: она не "
                                    u8"прочитана, и в значении её нет"}));
        QVERIFY(plan.warnsOfDamage());
        QVERIFY(std::none_of(plan.warnings.begin(), plan.warnings.end(),
                             [](const recordcsv::Problem &w) { return w.notice; }));
        QCOMPARE(plan.model.Abonents.back()->Desc.bytes(), QByteArray());
        QCOMPARE(plan.model.Abonents[plan.model.Abonents.size() - 2]->Desc.bytes(), QByteArray("dept "));
    }

    // Written and read again, a sheet is the same, whatever its texts.
    void writtenSheetsReadBack()
    {
        std::vector<xlsx::Row> rows(3);
        rows[0] = {1, {0, 2}, {"Number", "Desc"}};
        rows[1] = {2, {0, 1, 2, 5}, {"0123", "_x0041_ _x005F_", "a\r\nb\tc\x01", " =1+1 "}};
        rows[2] = {40, {16383}, {QString::fromUtf8("Ёж; \"кавычки\" & <теги>")}};
        const xlsx::Written written =
            xlsx::write(QStringLiteral("sheet"), rows, {true, true, false, false, false, false});
        QCOMPARE(written.error, QString());
        const xlsx::Sheet sheet = xlsx::read(written.bytes);
        QCOMPARE(sheet.error, QString());
        QCOMPARE(shown(sheet), shown(xlsx::Sheet{rows, QString()}));
    }
};

KORVAN_TEST_CLASS(SpreadsheetTests)
#include "tst_spreadsheet.moc"
