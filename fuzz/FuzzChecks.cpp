/*
 * Turns arbitrary bytes into input for the settings, password, table and merge code and tests
 * rules that must hold whatever the bytes are: round trips, repeatable results, agreement with a
 * second implementation. A check returns an empty string when it has nothing to report, which
 * includes input the tested code rightly refuses, and otherwise a sentence on the first broken
 * rule. Models are compared through describe(), which flattens them to bytes, and
 * firstDifference() makes two such texts readable. The public functions are handed out as a table
 * by checks().
 */
#include "FuzzChecks.h"

#include "settings/AtsSettings.h"
#include "settings/CommaText.h"
#include "tables/Csv.h"
#include "tables/ImportPlan.h"
#include "settings/Password.h"
#include "compare/SettingsComparison.h"
#include "compare/SettingsMerge.h"
#include "files/ResUtils.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"
#include "tables/Spreadsheet.h"
#include "settings/SynthDefinitions.h"

#include <QSet>

#include <algorithm>

namespace fuzzcheck {
namespace {

// Each field with its length in front, so that no value can pass for another.
void field(QByteArray &out, const char *name, const QByteArray &value)
{
    // AK with the value 10,20 becomes "AK#5:10,20" and a line feed. A value that itself holds a
    // line feed and a field's name cannot imitate a second field, because the length before it
    // covers the whole value.
    out.append(name).append('#').append(QByteArray::number(value.size())).append(':').append(value).append('\n');
}

void field(QByteArray &out, const char *name, qint64 value)
{
    field(out, name, QByteArray::number(value));
}

// Flattens the model so that two models can be compared as bytes. Records are written in list
// order, so a changed order counts as a difference. FileVersion is not among the fields, and a
// check that cares about it has to compare it separately. A field left out here is one whose loss
// no check that relies on this text can notice.
QByteArray describe(const TAtsSettings &m)
{
    QByteArray out;
    for (const auto &a : m.Abonents) {
        // An empty field opens each record, so the end of one and the start of the next stay
        // visible and two lists cannot merge into the same text.
        field(out, "abonent", QByteArray());
        field(out, "Number", a->Number);
        field(out, "AK", a->AK);
        field(out, "TimeOut", a->TimeOut);
        field(out, "AAPostBox", a->AAPostBox);
        field(out, "AON", a->AON);
        field(out, "Desc", a->Desc);
        field(out, "Group", a->Group);
        field(out, "NumInGroup", a->NumInGroup);
        field(out, "InterceptList", a->InterceptList);
        field(out, "IncomingNotification", a->IncomingNotification);
        field(out, "PlantPlace", a->PlantPlace);
    }
    for (const auto &s : m.Services) {
        field(out, "service", QByteArray());
        field(out, "ServiceScn", s->ServiceScn);
        field(out, "Service", s->Service);
        field(out, "Desc", s->Desc);
    }
    for (const auto &i : m.IncomingMasks) {
        field(out, "incoming", QByteArray());
        field(out, "Mask", i->Mask);
        field(out, "Desc", i->Desc);
        field(out, "Numbers", i->Numbers);
    }
    for (const QByteArray &mask : m.Masks)
        field(out, "mask", mask);
    for (const auto &g : m.AONs) {
        field(out, "aon", QByteArray());
        field(out, "Nodes", g->Nodes);
        field(out, "Type", g->Type);
    }
    field(out, "DBIndex", m.Scenario.DBIndex);
    field(out, "IntRedirectAAnswer", m.Scenario.IntRedirectAAnswer);
    field(out, "IntRedirectBlockFilter", m.Scenario.IntRedirectBlockFilter);
    field(out, "LocalZonePrefix", m.Scenario.LocalZonePrefix);
    for (const TSynthDescriptor &d : m.Synth) {
        field(out, "synth", d.INIValue);
        field(out, "Value", d.Value);
    }
    return out;
}

// The first difference of two descriptions, for a readable finding.
QString firstDifference(const QByteArray &a, const QByteArray &b)
{
    const QList<QByteArray> la = a.split('\n');
    const QList<QByteArray> lb = b.split('\n');
    // Runs to the longer of the two; value(i) yields an empty line past the end of the shorter
    // one, so text missing at the end shows up as a line that became empty.
    for (qsizetype i = 0; i < qMax(la.size(), lb.size()); ++i) {
        if (la.value(i) != lb.value(i)) {
            // Bytes outside ASCII are shown as codes such as %CF, which keeps the finding
            // printable. Both texts go into one arg() call because such codes could be taken for
            // place markers by a second one.
            return QStringLiteral("line %1: «%2» became «%3»")
                .arg(i)
                .arg(QString::fromLatin1(la.value(i).toPercentEncoding(" #:=,.-")),
                     QString::fromLatin1(lb.value(i).toPercentEncoding(" #:=,.-")));
        }
    }
    return QString();
}

// The descriptors the editor has when no definition file is beside it.
TAtsSettings freshModel()
{
    // Parsed once, at the first call, and applied to a new model each time, so that no check sees
    // what an earlier one left in its model. The set of taken names serves only this parse and is
    // dropped after it.
    static const SynthDefinitions definitions = [] {
        QSet<QString> taken = mainWindowControlNamesFolded();
        return parseSynthDefinitions(
            SettingsText::parse(LoadResourceText(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), false)),
            taken);
    }();
    TAtsSettings model;
    applySynthDefinitions(definitions, model);
    return model;
}

// The first byte picks the structure version the rest is read as.
QByteArray withVersion(const QByteArray &data)
{
    if (data.isEmpty())
        return QByteArray();
    // The remainder keeps the version within 1 to 3: a first byte of 5 gives 5 % 3 + 1 = 3, a byte
    // of 0 gives 1. The byte itself is then left out of the text.
    const int version = quint8(data[0]) % 3 + 1;
    return "[Version]\r\nFileVersion=" + QByteArray::number(version) + "\r\n" + data.mid(1);
}

// Holds a read to its contract: an error text is there exactly when the read failed. Warnings are
// left alone, since a successful read may carry one.
QString outcomeProblem(const ReadOutcome &r)
{
    if (r.ok && !r.error.isEmpty())
        return QStringLiteral("a successful read carries the error «%1»").arg(r.error);
    if (!r.ok && r.error.isEmpty())
        return QStringLiteral("a failed read says nothing");
    return QString();
}

// The rule of the stored form as a table: the items are hexadecimal numbers,
// one per typed character, equal to the character XOR its key byte.
bool checkByTable(const QByteArray &stored, const QByteArray &typed, const PasswordKey &key)
{
    // A second, deliberately plain statement of what CheckPassword() decides, used by password()
    // to compare the two. With a key byte of 0x13, the character A (0x41) must be stored as 52,
    // since 0x41 XOR 0x13 is 0x52; 052 is accepted too.
    const QList<QByteArray> items = splitCommaText(stored);
    // The length is tested first, which also keeps key.at() below within the key.
    if (typed.size() > kPasswordKeySize || items.size() != typed.size())
        return false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QByteArray item = items[i].toLower();
        // Must come before the zeros are stripped: a stored 0 is stripped to nothing as well, and
        // an empty item would then pass for the number zero.
        if (item.isEmpty())
            return false;
        for (const char c : item) {
            if (!QByteArray("0123456789abcdef").contains(c))
                return false;
        }
        // Leading zeros carry no meaning, so they are removed on both sides. When the character
        // equals its key byte the XOR is 0, and both texts end up empty and equal.
        while (item.startsWith('0'))
            item.remove(0, 1);
        QByteArray expected = QByteArray::number(quint8(typed[i]) ^ key.at(int(i)), 16);
        while (expected.startsWith('0'))
            expected.remove(0, 1);
        if (item != expected)
            return false;
    }
    return true;
}

// ---- Spreadsheet files made of the fuzzer's bytes ----

quint32 crc32Of(const QByteArray &data)
{
    // The CRC-32 that ZIP uses, one bit at a time. The subtraction gives a mask of all ones when
    // the lowest bit is set and zero otherwise, so the polynomial is applied only in the first
    // case. The text 123456789 gives 0xCBF43926, empty data gives 0.
    quint32 c = 0xFFFFFFFFu;
    for (const char b : data) {
        c ^= quint8(b);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A ZIP archive of stored parts: nothing compressed, so that the bytes the
// fuzzer changes are the XML's own, and every checksum right.
QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &parts)
{
    // ZIP stores numbers with the low byte first, whatever the machine's own order: 0x0102 is
    // written as 02 01.
    const auto u16 = [](QByteArray &b, quint32 v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    const auto u32 = [&u16](QByteArray &b, quint32 v) {
        u16(b, v & 0xFFFF);
        u16(b, v >> 16);
    };
    QByteArray out;
    QByteArray central;
    for (const auto &[name, data] : parts) {
        // Taken before the local header is appended, because the central directory must point at
        // that header's first byte. A header is 30 bytes plus the name, so after a first part of n
        // bytes named xl/workbook.xml (15 characters) the second one starts at 45 + n.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32Of(data);
        // The local header and the central directory record share most of their fields in the same
        // order, so one pass writes both; the fields that only the central record has are added
        // where they belong. The order of these calls is the file format.
        for (QByteArray *b : {&out, &central}) {
            b->append(b == &out ? QByteArray("PK\x03\x04", 4) : QByteArray("PK\x01\x02", 4));
            if (b == &central)
                u16(*b, 20); // made by
            u16(*b, 20);     // needed to extract
            u16(*b, 0);      // flags
            u16(*b, 0);      // stored
            u16(*b, 0);      // time
            u16(*b, 0x21);   // 1 January 1980
            u32(*b, crc);
            // The compressed and the uncompressed size, equal because the part is stored as it is.
            u32(*b, quint32(data.size()));
            u32(*b, quint32(data.size()));
            u16(*b, quint32(name.size()));
            u16(*b, 0); // extra field
            if (b == &central) {
                u16(*b, 0); // comment
                u16(*b, 0); // disk
                u16(*b, 0); // internal attributes
                u32(*b, 0); // external attributes
                u32(*b, offset);
            }
            b->append(name);
        }
        out.append(data);
    }
    // The end record needs the place and the length of the central directory, so it can only be
    // written once all parts are out and the directory has been appended.
    const quint32 centralAt = quint32(out.size());
    out.append(central);
    out.append("PK\x05\x06", 4);
    // Two 16-bit numbers at once: this disk and the disk where the central directory starts, both
    // 0 in a single-file archive.
    u32(out, 0);
    // The number of entries on this disk, then in the whole archive.
    u16(out, quint32(parts.size()));
    u16(out, quint32(parts.size()));
    u32(out, quint32(central.size()));
    u32(out, centralAt);
    u16(out, 0);
    return out;
}

// An archive as it comes, or a workbook made of the rows of a sheet and,
// after a NUL, the items of its shared strings.
QByteArray workbookOf(const QByteArray &data)
{
    // Real archives in the corpus go through untouched, so the ZIP reader meets damaged containers
    // too; other input is wrapped so that changes reach the XML behind it.
    if (data.startsWith("PK"))
        return data;
    // The bytes "<row/>", NUL, "<si/>" become a sheet with one row and a string table with one
    // item. Without a NUL the workbook has no string table at all, which is another case than an
    // empty one.
    const qsizetype nul = data.indexOf('\0');
    const QByteArray rows = nul < 0 ? data : data.left(nul);
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray rels = "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    QList<QPair<QByteArray, QByteArray>> parts{
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel
                                + "\"><sheets><sheet name=\"s\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + main + "\"><sheetData>" + rows + "</sheetData></worksheet>"},
    };
    if (nul >= 0) {
        rels += "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.append({"xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\">" + data.mid(nul + 1) + "</sst>"});
    }
    // Added last, because the relationships must list the shared strings exactly when that part
    // exists.
    parts.append({"xl/_rels/workbook.xml.rels",
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels
                      + "</Relationships>"});
    return storedZip(parts);
}

// A small office for tables to be imported into: a few records of each list,
// keys with leading zeros among them.
TAtsSettings tableOffice()
{
    static const QByteArray text =
        "[Number.0]\r\nNumber=0123\r\nAK=10,20\r\nAON=84951234567890123\r\nInterceptList=101\r\n"
        "[Number.1]\r\nNumber=101\r\nAK=1-3\r\nAAPostBox=0777\r\n"
        "[Number.2]\r\nService=0900\r\nServiceScn=2\r\n"
        "[IncomingMask.0]\r\nMask=0495\r\nNumbers=0123,101\r\n[Version]\r\nFileVersion=3\r\n";
    // Read anew at each call, since the caller changes the model it gets.
    TAtsSettings model;
    readSettingsText(SettingsText::parse(text), model);
    return model;
}

// Imported into each list, merged and replacing, a table that is taken leaves
// a list that exports and imports back unchanged and without warnings.
QString importsBack(const QByteArray &data, recordcsv::TableFormat format)
{
    // Three lists, merged and replacing, make six imports of one table, each into an office of its
    // own so that no import builds on another.
    for (const recordcsv::List list :
         {recordcsv::List::Abonents, recordcsv::List::Services, recordcsv::List::Incoming}) {
        for (const bool merge : {false, true}) {
            TAtsSettings model = tableOffice();
            recordcsv::ImportPlan plan = recordcsv::planImport(model, list, data, format, merge);
            // A table that the plan refuses is no finding; only what was accepted has to survive
            // the way back.
            if (!plan.ok())
                continue;
            recordcsv::applyImport(model, std::move(plan));
            // An incoming mask with no mask, description or numbers is a row
            // without a cell, and a sheet has no such row: it cannot travel
            // in a spreadsheet file.
            if (format == recordcsv::TableFormat::Xlsx && list == recordcsv::List::Incoming
                && std::any_of(model.IncomingMasks.begin(), model.IncomingMasks.end(), [](const auto &i) {
                       return i->Mask.isEmpty() && i->Desc.isEmpty() && i->Numbers.isEmpty();
                   }))
                continue;
            // Described after the import: the question is whether the resulting list travels, not
            // whether it equals the table that came in.
            const QByteArray before = describe(model);
            const recordcsv::ExportResult table = recordcsv::exportTable(model, list, format);
            if (!table.ok()) {
                // A text longer than a cell takes is refused, not cut.
                if (format == recordcsv::TableFormat::Xlsx && table.problem->line > 0)
                    continue;
                return QStringLiteral("the list does not export: %1").arg(recordcsv::describe(*table.problem));
            }
            // The export is planned as a replacement of the very list it came from, so a correct
            // round trip has nothing to add, change or remove.
            const recordcsv::ImportPlan again = recordcsv::planImport(model, list, table.bytes, format, false);
            if (!again.ok())
                return QStringLiteral("the export does not import: %1")
                    .arg(recordcsv::describe(again.problems.front()));
            if (!again.warnings.empty())
                return QStringLiteral("the export is warned of: %1").arg(recordcsv::describe(again.warnings.front()));
            if (again.changesList())
                return QStringLiteral("importing the export changes %1 records")
                    .arg(again.added + again.changed + again.removed);
            // Compares the whole planned model, so a change that the plan does not count, or one
            // in another list, is found as well.
            if (const QByteArray after = describe(again.model); after != before)
                return QStringLiteral("imported back differently: %1").arg(firstDifference(before, after));
        }
    }
    return QString();
}

} // namespace

QString csvTable(const QByteArray &data)
{
    // A refused table must say on which line it went wrong. An accepted one has a line for each
    // row and, written out and read again, gives the same rows; then the same bytes are tried as
    // an import into the record lists.
    const csv::Table table = csv::read(data);
    if (!table.error.isEmpty())
        return table.errorLine > 0 ? QString() : QStringLiteral("an error without a line: %1").arg(table.error);
    if (table.lines.size() != table.rows.size())
        return QStringLiteral("%1 rows on %2 lines").arg(table.rows.size()).arg(table.lines.size());
    // Compares rows, not bytes: the input may quote cells or end lines in a way the writer does
    // not, and that is no difference.
    const csv::Table again = csv::read(csv::write(table.rows));
    if (!again.error.isEmpty())
        return QStringLiteral("the written table does not read: %1").arg(again.error);
    if (again.rows != table.rows) {
        for (qsizetype i = 0; i < qMax(table.rows.size(), again.rows.size()); ++i) {
            if (table.rows.value(i) != again.rows.value(i))
                return QStringLiteral("row %1 «%2» became «%3»")
                    .arg(i)
                    .arg(table.rows.value(i).join(QLatin1Char('|')), again.rows.value(i).join(QLatin1Char('|')));
        }
    }
    return importsBack(data, recordcsv::TableFormat::Csv);
}

QString xlsxTable(const QByteArray &input)
{
    const QByteArray data = workbookOf(input);
    const xlsx::Sheet sheet = xlsx::read(data);
    // A failed read must not hand out a part of the sheet, which a caller could take for all of
    // it.
    if (!sheet.error.isEmpty())
        return sheet.rows.empty() ? QString() : QStringLiteral("rows beside the error «%1»").arg(sheet.error);
    for (const xlsx::Row &row : sheet.rows) {
        // The texts and the columns are parallel lists: text c stands in column c of the row's own
        // column list. The loops below index them together and depend on equal lengths.
        if (row.texts.size() != row.columns.size())
            return QStringLiteral("row %1 has %2 texts in %3 columns")
                .arg(row.number)
                .arg(row.texts.size())
                .arg(row.columns.size());
        for (const QString &text : row.texts) {
            // A cell that no spreadsheet writes is not written either.
            if (text.size() > xlsx::kMaxCellText)
                return QString();
        }
    }
    const xlsx::Written written = xlsx::write(QStringLiteral("sheet"), sheet.rows);
    if (!written.error.isEmpty())
        return QStringLiteral("the sheet read is not written: %1").arg(written.error);
    const xlsx::Sheet again = xlsx::read(written.bytes);
    if (!again.error.isEmpty())
        return QStringLiteral("the sheet written does not read: %1").arg(again.error);
    if (again.rows.size() != sheet.rows.size())
        return QStringLiteral("%1 rows became %2").arg(sheet.rows.size()).arg(again.rows.size());
    for (size_t i = 0; i < sheet.rows.size(); ++i) {
        const xlsx::Row &a = sheet.rows[i];
        const xlsx::Row &b = again.rows[i];
        // Row numbers and columns are compared besides the texts, because a sheet may have gaps: a
        // cell in C5 has to come back in C5 and not move up or left into the empty places.
        if (a.number != b.number || a.columns != b.columns)
            return QStringLiteral("row %1 moved or lost cells").arg(a.number);
        for (qsizetype c = 0; c < a.texts.size(); ++c) {
            if (a.texts[c] != b.texts[c])
                return QStringLiteral("cell %1%2 «%3» became «%4»")
                    .arg(xlsx::columnName(a.columns[c]))
                    .arg(a.number)
                    .arg(QString::fromLatin1(a.texts[c].toUtf8().toPercentEncoding(" ")),
                         QString::fromLatin1(b.texts[c].toUtf8().toPercentEncoding(" ")));
        }
    }
    return importsBack(data, recordcsv::TableFormat::Xlsx);
}

QString parse(const QByteArray &data)
{
    // The first serialising may tidy the input, so its result is not compared with the data. From
    // then on the text must be stable: parsing and writing it again gives the same bytes, the same
    // sections and the same lines.
    const SettingsText first = SettingsText::parse(data);
    const QByteArray once = first.serialize();
    const SettingsText second = SettingsText::parse(once);
    const QByteArray twice = second.serialize();
    if (once != twice)
        return QStringLiteral("serialising again changes the text: %1").arg(firstDifference(once, twice));
    if (first.sectionNames() != second.sectionNames())
        return QStringLiteral("the sections differ after a round trip");
    for (const QByteArray &name : first.sectionNames()) {
        const QList<SettingsText::Line> a = first.lines(name);
        const QList<SettingsText::Line> b = second.lines(name);
        if (a.size() != b.size())
            return QStringLiteral("section %1 has %2 lines, then %3")
                .arg(QString::fromLatin1(name))
                .arg(a.size())
                .arg(b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            // hasEquals is compared too, since a line with a key alone and one with the key and an
            // empty value would otherwise look alike.
            if (a[i].key != b[i].key || a[i].value != b[i].value || a[i].hasEquals != b[i].hasEquals)
                return QStringLiteral("line %1 of section %2 changed").arg(i).arg(QString::fromLatin1(name));
            // The lookup by key is a separate path from the list of lines, so it is checked on its
            // own; lines without a key have nothing to look up.
            if (!a[i].key.isEmpty() && first.value(name, a[i].key) != second.value(name, a[i].key))
                return QStringLiteral("the value of %1 changed").arg(QString::fromLatin1(a[i].key));
        }
    }
    return QString();
}

QString read(const QByteArray &data)
{
    // Reads one text into two new models. A difference means that the reader depends on something
    // besides its input, such as state left by the first call. Failed reads are compared too,
    // including whatever they had put into the model by then.
    const SettingsText text = SettingsText::parse(withVersion(data));
    TAtsSettings model = freshModel();
    const ReadOutcome r = readSettingsText(text, model);
    if (const QString p = outcomeProblem(r); !p.isEmpty())
        return p;
    TAtsSettings again = freshModel();
    const ReadOutcome r2 = readSettingsText(text, again);
    if (r.ok != r2.ok || r.error != r2.error || r.warning != r2.warning || r.duplicateNumbers != r2.duplicateNumbers
        || describe(model) != describe(again))
        return QStringLiteral("reading the same text twice gives two results");
    return QString();
}

QString writeThenRead(const QByteArray &data)
{
    // Takes a text that reads, writes the model and reads it back. The description is made before
    // the writing, so it serves twice: to show that the writer left the model alone, and as the
    // measure for the model read back.
    const SettingsText text = SettingsText::parse(withVersion(data));
    TAtsSettings model = freshModel();
    if (!readSettingsText(text, model).ok)
        return QString();
    const QByteArray before = describe(model);
    SettingsText written;
    writeSettingsText(written, model, PasswordKey::builtIn());
    if (describe(model) != before)
        return QStringLiteral("writing changed the model: %1").arg(firstDifference(before, describe(model)));
    const QByteArray bytes = written.serialize();
    TAtsSettings back = freshModel();
    const ReadOutcome r = readSettingsText(SettingsText::parse(bytes), back);
    if (!r.ok)
        return QStringLiteral("the written text does not read: %1").arg(r.error);
    // Compared here because describe() leaves the version out. The writer has to produce version 3
    // whichever version the input was read as: a first byte of 0 reads as version 1 and must still
    // come back as 3.
    if (back.FileVersion != 3)
        return QStringLiteral("the written text reads as version %1").arg(back.FileVersion);
    if (const QByteArray after = describe(back); after != before)
        return QStringLiteral("read back differently: %1").arg(firstDifference(before, after));
    // The model read back must give the same bytes, so that saving an unchanged configuration
    // again does not alter its file. Both writes use the same key, without which the texts could
    // not be compared.
    SettingsText rewritten;
    writeSettingsText(rewritten, back, PasswordKey::builtIn());
    if (rewritten.serialize() != bytes)
        return QStringLiteral("writing the model read back gives another text: %1")
            .arg(firstDifference(bytes, rewritten.serialize()));
    return QString();
}

QString password(const QByteArray &data)
{
    // The input is a key of kPasswordKeySize bytes, then the typed password up to a NUL, then a
    // stored form. Anything shorter than a key is passed over. Without a NUL the stored form is
    // empty.
    if (data.size() < kPasswordKeySize)
        return QString();
    const auto key = PasswordKey::fromHex(data.left(kPasswordKeySize).toHex());
    if (!key)
        return QStringLiteral("a key of 12 bytes is refused");
    const QByteArray rest = data.mid(kPasswordKeySize);
    const qsizetype nul = rest.indexOf('\0');
    const QByteArray typed = nul < 0 ? rest : rest.left(nul);
    const QByteArray stored = nul < 0 ? QByteArray() : rest.mid(nul + 1);

    const QByteArray scrambled = ScramblePassword(typed, *key);
    const bool accepted = CheckPassword(scrambled, typed, *key);
    // A password of 1 to kPasswordKeySize characters must be accepted by its own stored form.
    // Longer ones must be refused, as the next test demands, because the key has no bytes for the
    // rest.
    if (!typed.isEmpty() && typed.size() <= kPasswordKeySize && !accepted)
        return QStringLiteral("the stored form «%1» refuses its own password").arg(QString::fromLatin1(scrambled));
    if (typed.size() > kPasswordKeySize && accepted)
        return QStringLiteral("a password of %1 characters is accepted").arg(typed.size());
    if (typed.isEmpty() && !CheckPassword(scrambled, kNoPasswordMarker, *key))
        return QStringLiteral("an empty password is not stored as the marker");
    // Here the stored form is the fuzzer's own text and mostly does not fit the password, so this
    // also covers refusals and malformed items, which the tests above never produce.
    if (CheckPassword(stored, typed, *key) != checkByTable(stored, typed, *key))
        return QStringLiteral("«%1» against «%2»: the check and the table disagree")
            .arg(QString::fromLatin1(stored.toPercentEncoding()), QString::fromLatin1(typed.toPercentEncoding()));
    return QString();
}

QString synthDefinitions(const QByteArray &data)
{
    // The window's names are kept apart from the set the parser extends. Only the untouched copy
    // can tell whether a definition took a name that the window already had.
    const QSet<QString> window = mainWindowControlNamesFolded();
    QSet<QString> taken = window;
    const SynthDefinitions defs = parseSynthDefinitions(SettingsText::parse(data), taken);
    QSet<QString> seen;
    for (const SynthDefinition &d : defs.items) {
        if (!d.editName.startsWith(QLatin1String("ed")) || !d.labelName.startsWith(QLatin1String("lb")))
            return QStringLiteral("control names %1, %2").arg(d.labelName, d.editName);
        // An edit named edAbc must have the key Abc: the prefix of two characters is cut off and
        // the rest has to match in letter case as well.
        if (d.key != d.editName.mid(2).toLatin1())
            return QStringLiteral("key %1 for %2").arg(QString::fromLatin1(d.key), d.editName);
        for (const QString &name : {d.editName, d.labelName}) {
            // Names are compared in lower case, so edAbc and edABC count as the same name. Edits
            // and labels share one set.
            const QString folded = name.toLower();
            if (window.contains(folded) || seen.contains(folded))
                return QStringLiteral("the name %1 is taken twice").arg(name);
            seen.insert(folded);
            if (!taken.contains(folded))
                return QStringLiteral("the name %1 is not marked as taken").arg(name);
            for (const QChar c : name) {
                // The bound of 128 is needed because isLetterOrNumber() accepts letters of every
                // script; with it only ASCII letters, digits and the underscore remain.
                if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
                    return QStringLiteral("the name %1 cannot be a control's").arg(name);
            }
        }
    }
    TAtsSettings model;
    // Checks every descriptor the model ends up with, not just the parsed definitions. Two whose
    // keys differ only in letter case count as a collision.
    applySynthDefinitions(defs, model);
    QSet<QByteArray> keys;
    for (const TSynthDescriptor &d : model.Synth) {
        const QByteArray folded = d.INIValue.toLower();
        if (keys.contains(folded))
            return QStringLiteral("two descriptors store under %1").arg(QString::fromLatin1(d.INIValue));
        keys.insert(folded);
    }
    return QString();
}

QString merge(const QByteArray &data)
{
    // Up to three texts separated by NUL: the base, mine and theirs. A missing one is replaced by
    // the base, so an input without a NUL merges a text with itself; parts after the third are
    // ignored.
    const QByteArrayList parts = data.split('\0');
    const SettingsText b = SettingsText::parse(parts.value(0));
    const SettingsText m = parts.size() > 1 ? SettingsText::parse(parts[1]) : b;
    const SettingsText t = parts.size() > 2 ? SettingsText::parse(parts[2]) : b;
    const std::vector<TSynthDescriptor> descriptors;
    // The merge is written as the editor saves, in structure version 3: an
    // older text's version is the one difference it may show.
    const auto same = [&](const SettingsText &x, const SettingsText &y) {
        // A comparison that fails counts as a difference, so texts that cannot be compared never
        // pass for equal.
        const SettingsComparison c = compareSettingsTexts(x, y, descriptors);
        if (!c.ok)
            return false;
        for (const SettingsChange &change : c.changes) {
            if (change.kind != SettingsChange::Kind::Kept && change.item != "FileVersion")
                return false;
        }
        return true;
    };
    // Texts that do not read as configurations are refused, not merged.
    const SettingsMerge first = mergeSettingsTexts(b, m, t, descriptors);
    // The same texts given as bytes, each read and let go of in turn.
    const SettingsMerge fromBytes =
        mergeSettingsTexts(QByteArray(parts.value(0)), QByteArray(parts.value(1, parts.value(0))),
                           QByteArray(parts.value(2, parts.value(0))), descriptors);
    // Tested before the refusal below, so both forms must also refuse the same input with the same
    // error. The number of conflicts is compared here, which makes the indexing in the next loop
    // valid.
    if (fromBytes.ok != first.ok || fromBytes.error != first.error
        || fromBytes.conflicts.size() != first.conflicts.size()
        || (first.ok && fromBytes.text.serialize() != first.text.serialize()))
        return QStringLiteral("merge of the bytes differs from the merge of the texts");
    for (size_t i = 0; i < first.conflicts.size(); ++i) {
        if (describeConflict(fromBytes.conflicts[i]) != describeConflict(first.conflicts[i]))
            return QStringLiteral("merge of the bytes has another conflict: %1")
                .arg(describeConflict(fromBytes.conflicts[i]));
    }
    if (!first.ok)
        return QString();
    // Rules that need no known answer: when one side alone changed, or both made the same change,
    // the result is that changed text x and there can be no conflict. Tried for mine and for
    // theirs, six merges in all.
    for (const SettingsText *x : {&m, &t}) {
        const struct
        {
            const char *name;
            const SettingsText &mine, &theirs;
        } cases[] = {{"merge(b, b, x)", b, *x}, {"merge(b, x, b)", *x, b}, {"merge(b, x, x)", *x, *x}};
        for (const auto &c : cases) {
            const SettingsMerge merged = mergeSettingsTexts(b, c.mine, c.theirs, descriptors);
            if (!merged.ok)
                return QStringLiteral("%1 failed: %2").arg(QLatin1String(c.name), merged.error);
            if (!merged.conflicts.empty())
                return QStringLiteral("%1 has a conflict: %2")
                    .arg(QLatin1String(c.name), describeConflict(merged.conflicts.front()));
            if (!same(merged.text, *x))
                return QStringLiteral("%1 is not x").arg(QLatin1String(c.name));
        }
    }
    // Symmetry is only demanded of a merge without conflicts. Then the order of the two sides must
    // not matter, neither for the text nor for the absence of conflicts.
    if (!first.conflicts.empty())
        return QString();
    const SettingsMerge swapped = mergeSettingsTexts(b, t, m, descriptors);
    if (!swapped.ok || !swapped.conflicts.empty())
        return QStringLiteral("merge(b, t, m) has conflicts where merge(b, m, t) has none");
    if (!same(first.text, swapped.text))
        return QStringLiteral("merge(b, m, t) and merge(b, t, m) differ");
    return QString();
}

// The table is static, so the pointer stays valid and the caller frees nothing. It has no end
// marker: the number put into count, which must not be null, is the only bound. A new check
// becomes reachable through this function by an entry here.
const Check *checks(int *count)
{
    static const Check all[] = {
        {"parse", &parse},
        {"read", &read},
        {"write_then_read", &writeThenRead},
        {"password", &password},
        {"synth_definitions", &synthDefinitions},
        {"csv_table", &csvTable},
        {"xlsx_table", &xlsxTable},
        {"merge", &merge},
    };
    *count = int(std::size(all));
    return all;
}

} // namespace fuzzcheck
