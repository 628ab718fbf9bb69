#include "tables/Spreadsheet.h"

#include "tables/CNumericLocale.h"
#include "tables/SheetXml.h"

#include <QFile>
#include <QIODevice>
#include <QLocale>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace xlsx {

namespace {

// ---- Escapes of Office Open XML ------------------------------------------
//
// A character XML cannot carry (a control character) stands in a string as
// "_xHHHH_"; a text that holds such a sequence itself has its "_" written as
// "_x005F_", so that "_x0041_" comes back as it was and not as "A".

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Whether text[i..] begins with "_x" + four hexadecimal digits + "_".
bool escapeAt(const QString &text, qsizetype i)
{
    return i + 6 < text.size() && text[i] == QLatin1Char('_') && text[i + 1] == QLatin1Char('x')
           && text[i + 6] == QLatin1Char('_') && isHex(text[i + 2]) && isHex(text[i + 3]) && isHex(text[i + 4])
           && isHex(text[i + 5]);
}

QString escaped(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (escapeAt(text, i))
            out += QLatin1String("_x005F");
        out += text[i];
    }
    return out;
}

QString unescaped(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (escapeAt(text, i)) {
            const uint code = text.mid(i + 2, 4).toUInt(nullptr, 16);
            // A surrogate half, U+FFFE or U+FFFF is no character: such a
            // sequence stays as it is written.
            if (code < 0xD800 || (code >= 0xE000 && code <= 0xFFFD)) {
                out += QChar(char16_t(code));
                i += 7;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// ---- Cell references --------------------------------------------------------

// "B12" -> column 1, row 12.
bool parseReference(QStringView r, int &column, int &row)
{
    qsizetype i = 0;
    int c = 0;
    while (i < r.size() && i < 4 && r[i].isLetter() && r[i].unicode() < 128) {
        c = c * 26 + (r[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0 || i > 3 || c > kMaxColumns)
        return false;
    const QStringView digits = r.mid(i);
    if (digits.isEmpty() || digits.size() > 7 || !std::all_of(digits.begin(), digits.end(), [](QChar d) {
            return d >= QLatin1Char('0') && d <= QLatin1Char('9');
        }))
        return false;
    const int n = digits.toInt();
    if (n < 1 || n > kMaxRows)
        return false;
    column = c - 1;
    row = n;
    return true;
}

// ---- Values -------------------------------------------------------------------

// The shortest text that reads back as the number: an integer as its digits.
QString numberText(const QString &value)
{
    QString t = value.trimmed();
    bool ok = false;
    const double x = t.toDouble(&ok);
    if (!ok || !std::isfinite(x))
        return t;
    // Up to 2^53 every integer is exact; beyond, the digits shown would be
    // the double's, not the ones the person typed.
    if (std::floor(x) == x && std::fabs(x) <= 9007199254740992.0)
        return QString::number(qint64(x));
    // Beyond, always the exponent: digits shown in full would pass for exact.
    if (std::fabs(x) > 9007199254740992.0)
        return QString::number(x, 'e', QLocale::FloatingPointShortest);
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

QString message(const QString &why)
{
    return QStringLiteral("файл не читается как таблица .xlsx: %1").arg(why);
}

// ---- The archive ------------------------------------------------------------------

// One part of the archive, decompressed as the XML reader asks for it, never
// past what is left of the bound.
class PartDevice : public QIODevice
{
public:
    PartDevice(zip_file_t *file, qint64 budget) : m_file(file), m_budget(budget)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~PartDevice() override
    {
        close();
        zip_fclose(m_file);
    }

    bool isSequential() const override { return true; }

    qint64 unpacked() const { return m_unpacked; }
    bool overBound() const { return m_overBound; }
    const QString &failure() const { return m_failure; }

protected:
    // The end of the data, never an error, is what the XML reader is told:
    // it may not take -1 well. The reason is kept for the caller.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_overBound || !m_failure.isEmpty())
            return 0;
        // One byte past the bound is enough to know it is passed.
        const qint64 want = std::min(maxSize, m_budget - m_unpacked + 1);
        if (want <= 0)
            return 0;
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(want));
        if (n < 0) {
            m_failure = QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(m_file)));
            return 0;
        }
        m_unpacked += n;
        if (m_unpacked > m_budget) {
            m_overBound = true;
            return 0;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file;
    qint64 m_budget;
    qint64 m_unpacked = 0;
    bool m_overBound = false;
    QString m_failure;
};

class Archive
{
public:
    explicit Archive(const QByteArray &bytes)
    {
        zip_error_t error;
        zip_error_init(&error);
        // The bytes outlive the archive; the source only borrows them.
        zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (source)
            m_zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!m_zip) {
            if (source)
                zip_source_free(source);
            m_error = message(QStringLiteral("это не архив ZIP, каким бывает файл .xlsx (%1)")
                                  .arg(QString::fromLocal8Bit(zip_error_strerror(&error))));
        }
        zip_error_fini(&error);
    }
    ~Archive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    const QString &error() const { return m_error; }
    bool failed() const { return !m_error.isEmpty(); }
    // The parts read that declared entities, which were not read.
    const QStringList &warnings() const { return m_warnings; }

    bool has(const QString &name) const { return m_zip && locate(name) >= 0; }

    // Up to `size` bytes of a part that is no XML; empty when it is missing.
    QByteArray head(const QString &name, qint64 size)
    {
        const zip_int64_t index = m_zip ? locate(name) : -1;
        zip_file_t *file = index < 0 ? nullptr : zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file)
            return {};
        PartDevice device(file, size);
        return device.read(size);
    }

    // Runs `parse` over the part's XML, the reader at its root element. False,
    // with the error set, when the part is missing (and `required`), is too
    // large, does not unpack, is no well-formed XML or declares entities that
    // cannot be set aside, or when `parse` set an error of its own.
    template<typename Parse>
    bool parse(const QString &name, Parse parse, bool required = true)
    {
        if (failed())
            return false;
        const zip_int64_t index = locate(name);
        if (index < 0) {
            if (required)
                m_error = message(QStringLiteral("в архиве нет части %1").arg(name));
            return !required;
        }
        const qint64 budget = kMaxUnpacked - m_unpacked;
        zip_stat_t st;
        zip_stat_init(&st);
        // The size the archive claims is checked first, so that a claim past
        // the bound is refused before anything is unpacked; the bytes
        // actually unpacked are counted all the same.
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
            && st.size > zip_uint64_t(budget)) {
            m_error = tooLarge(name);
            return false;
        }
        zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file) {
            m_error = message(QStringLiteral("часть %1 не распаковывается (%2)")
                                  .arg(name, QString::fromLocal8Bit(zip_strerror(m_zip))));
            return false;
        }
        PartDevice device(file, budget);
        sheetxml::DoctypeFilter filtered(device);
        QXmlStreamReader xml(&filtered);
        QString own;
        QString prolog;
        if (sheetxml::readProlog(xml, prolog) && !xml.atEnd())
            parse(xml, own);
        m_unpacked += device.unpacked();
        if (device.overBound())
            m_error = tooLarge(name);
        else if (!device.failure().isEmpty())
            m_error = message(QStringLiteral("часть %1 не распаковывается (%2)").arg(name, device.failure()));
        else if (xml.hasError())
            m_error = message(QStringLiteral("часть %1, строка %2, позиция %3: %4")
                                  .arg(name)
                                  .arg(xml.lineNumber())
                                  .arg(xml.columnNumber())
                                  .arg(xml.errorString()));
        else if (!prolog.isEmpty())
            m_error = message(QStringLiteral("часть %1 %2").arg(name, prolog));
        else if (!own.isEmpty())
            m_error = message(own);
        if (!failed() && filtered.declared()) {
            m_warnings.append(QStringLiteral("часть %1 объявляет сущности XML (<!DOCTYPE …>): они не прочитаны, и в "
                                             "ячейках, где на них ссылаются, их нет")
                                  .arg(name));
        }
        return !failed();
    }

private:
    zip_int64_t locate(const QString &name) const
    {
        // Part names compare without regard to letter case.
        return zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_NOCASE);
    }

    // The bound holds for every part and for all of them together; which of
    // the two a part passed matters little to the person told.
    static QString tooLarge(const QString &name)
    {
        return message(QStringLiteral("файл распаковывается больше чем в %1 МиБ (часть %2)")
                           .arg(kMaxUnpacked / (1024 * 1024))
                           .arg(name));
    }

    zip_t *m_zip = nullptr;
    QString m_error;
    QStringList m_warnings;
    qint64 m_unpacked = 0; // in all parts read so far
};

// ---- The parts ------------------------------------------------------------------------

struct Relationship
{
    QString type;
    QString target; // the part's name in the archive
};

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// A relationship's target, relative to the folder of the part it belongs to
// or, beginning with "/", to the archive's root.
QString resolve(const QString &folder, const QString &target)
{
    const QString t = QUrl::fromPercentEncoding(target.toUtf8());
    QStringList parts;
    if (!t.startsWith(QLatin1Char('/')))
        parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &p : t.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(p);
    }
    return parts.join(QLatin1Char('/'));
}

// The relationships of `part`, by their identifiers, in the order given.
std::vector<std::pair<QString, Relationship>> relationships(Archive &archive, const QString &part, bool required)
{
    const QString folder = folderOf(part);
    const QString name = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/")
                         + part.mid(folder.isEmpty() ? 0 : folder.size() + 1) + QStringLiteral(".rels");
    std::vector<std::pair<QString, Relationship>> out;
    archive.parse(
        name,
        [&](QXmlStreamReader &xml, QString &) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Relationship")) {
                    const QXmlStreamAttributes a = xml.attributes();
                    // An external target is no part of this file.
                    if (a.value(QLatin1String("TargetMode")) != QLatin1String("External")) {
                        out.push_back({a.value(QLatin1String("Id")).toString(),
                                       {a.value(QLatin1String("Type")).toString(),
                                        resolve(folder, a.value(QLatin1String("Target")).toString())}});
                    }
                }
                xml.skipCurrentElement();
            }
        },
        required);
    return out;
}

// The text of <si> or <is>: its <t>, or the <t> of each run one after the
// other; phonetic hints (<rPh>) are no part of it. `entity`: an entity
// reference was left out.
void readRichText(QXmlStreamReader &xml, QString &out, bool &entity)
{
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("t")) {
            out += sheetxml::elementText(xml, entity);
        } else if (xml.name() == QLatin1String("r")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("t"))
                    out += sheetxml::elementText(xml, entity);
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
}

struct SharedStrings
{
    QStringList texts;
    QList<bool> entities; // of each text: an entity reference was left out of it
};

void readSharedStrings(QXmlStreamReader &xml, SharedStrings &strings)
{
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("si")) {
            xml.skipCurrentElement();
            continue;
        }
        QString text;
        bool entity = false;
        readRichText(xml, text, entity);
        strings.texts.append(unescaped(text));
        strings.entities.append(entity);
    }
}

// The rows of <sheetData>; `error` says what is wrong with a file whose XML
// is sound.
void readSheetData(QXmlStreamReader &xml, const SharedStrings &shared, std::vector<Row> &rows, QString &error)
{
    int rowNumber = 0;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("row")) {
            xml.skipCurrentElement();
            continue;
        }
        const QStringView r = xml.attributes().value(QLatin1String("r"));
        int number = rowNumber + 1;
        if (!r.isEmpty()) {
            bool ok = false;
            number = r.toInt(&ok);
            if (!ok || number < 1 || number > kMaxRows) {
                error = QStringLiteral("неверный номер строки «%1»").arg(r.toString());
                return;
            }
        }
        if (number <= rowNumber) {
            error = QStringLiteral("строка %1 стоит после строки %2").arg(number).arg(rowNumber);
            return;
        }
        rowNumber = number;
        Row row;
        row.number = number;
        int column = -1;
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("c")) {
                xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            const QStringView ref = a.value(QLatin1String("r"));
            int at = column + 1;
            if (!ref.isEmpty()) {
                int refRow = 0;
                if (!parseReference(ref, at, refRow) || refRow != number) {
                    error =
                        QStringLiteral("неверная ссылка на ячейку «%1» в строке %2").arg(ref.toString()).arg(number);
                    return;
                }
            }
            if (at <= column || at >= kMaxColumns) {
                error = QStringLiteral("ячейка %1%2 стоит не на своём месте")
                            .arg(columnName(std::min(at, kMaxColumns - 1)))
                            .arg(number);
                return;
            }
            column = at;
            const QString type = a.value(QLatin1String("t")).toString();
            QString value;
            QString inlineText;
            bool hasInline = false;
            bool entity = false;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    value = sheetxml::elementText(xml, entity);
                } else if (xml.name() == QLatin1String("is")) {
                    readRichText(xml, inlineText, entity);
                    hasInline = true;
                } else {
                    xml.skipCurrentElement(); // a formula, its cached value is in <v>
                }
            }
            if (xml.hasError())
                return;
            QString text;
            bool errorValue = false;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const qsizetype index = value.trimmed().toLongLong(&ok);
                if (value.isEmpty()) {
                    // Nothing, unless a reference was left out of the index.
                } else if (!ok || index < 0 || index >= shared.texts.size()) {
                    error = QStringLiteral("ячейка %1%2 ссылается на общую строку «%3», а их %4")
                                .arg(columnName(at))
                                .arg(number)
                                .arg(value)
                                .arg(shared.texts.size());
                    return;
                } else {
                    text = shared.texts[index];
                    entity = entity || shared.entities[index];
                }
            } else if (type == QLatin1String("inlineStr")) {
                text = unescaped(hasInline ? inlineText : value);
            } else if (type == QLatin1String("str")) {
                text = unescaped(value);
            } else if (type == QLatin1String("b")) {
                const QString v = value.trimmed();
                text = v == QLatin1String("1")   ? QStringLiteral("TRUE")
                       : v == QLatin1String("0") ? QStringLiteral("FALSE")
                                                 : v;
            } else if (type == QLatin1String("n") || type.isEmpty()) {
                text = value.isEmpty() ? QString() : numberText(value);
            } else {
                text = value; // an error value (#N/A) or a date, as written
                errorValue = type == QLatin1String("e");
            }
            if (entity)
                row.entityColumns.append(at);
            if (text.isEmpty())
                continue;
            if (errorValue)
                row.errorColumns.append(at);
            row.columns.append(at);
            row.texts.append(text);
        }
        if (xml.hasError())
            return;
        // A row of nothing but references left out is a blank row: its part
        // is named among the warnings all the same.
        if (!row.texts.isEmpty())
            rows.push_back(std::move(row));
    }
}

void readWorksheet(QXmlStreamReader &xml, const SharedStrings &shared, std::vector<Row> &rows, QString &error)
{
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("sheetData")) {
            readSheetData(xml, shared, rows, error);
            return;
        }
        xml.skipCurrentElement();
    }
}

bool endsWith(const QString &type, const char *kind)
{
    return type.endsWith(QLatin1Char('/') + QLatin1String(kind));
}

} // namespace

QString columnName(int column)
{
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(char16_t('A' + (c - 1) % 26)));
    return name;
}

Sheet read(const QByteArray &bytes)
{
    Sheet sheet;
    if (bytes.isEmpty()) {
        sheet.error = message(QStringLiteral("файл пуст"));
        return sheet;
    }
    Archive archive(bytes);
    // The workbook is the part the package's relationships name as the
    // document; files written without them keep it in the usual place.
    QString workbook = QStringLiteral("xl/workbook.xml");
    if (archive.has(QStringLiteral("_rels/.rels"))) {
        for (const auto &[id, rel] : relationships(archive, QString(), true)) {
            if (endsWith(rel.type, "officeDocument")) {
                workbook = rel.target;
                break;
            }
        }
    }
    if (!archive.failed() && !archive.has(workbook)) {
        // A file of another kind that is an archive too: said in plain words.
        const QByteArray mimetype = archive.head(QStringLiteral("mimetype"), 100);
        sheet.error = message(
            mimetype.startsWith("application/vnd.oasis.opendocument.spreadsheet")
                ? QStringLiteral("это таблица OpenDocument (.ods), а не .xlsx: сохраните её в формате .xlsx или CSV")
                : QStringLiteral("это архив ZIP, но не книга Excel: в нём нет части %1").arg(workbook));
        return sheet;
    }
    QString sheetId;
    QString sheetName;
    bool anySheet = false;
    archive.parse(workbook, [&](QXmlStreamReader &xml, QString &) {
        while (!anySheet && !xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                anySheet = true;
                const QXmlStreamAttributes a = xml.attributes();
                sheetName = a.value(QLatin1String("name")).toString();
                // r:id, whichever prefix the relationships' namespace has.
                for (const QXmlStreamAttribute &attribute : a) {
                    if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
                        sheetId = attribute.value().toString();
                }
            }
        }
    });
    const std::vector<std::pair<QString, Relationship>> rels = relationships(archive, workbook, true);
    if (archive.failed()) {
        sheet.error = archive.error();
        return sheet;
    }
    if (!anySheet) {
        sheet.error = message(QStringLiteral("в книге нет ни одного листа"));
        return sheet;
    }
    QString sheetPart;
    QString sharedPart;
    for (const auto &[id, rel] : rels) {
        if (id == sheetId && sheetPart.isEmpty())
            sheetPart = rel.target;
        if (endsWith(rel.type, "sharedStrings") && sharedPart.isEmpty())
            sharedPart = rel.target;
    }
    if (sheetPart.isEmpty()) {
        sheet.error = message(QStringLiteral("у листа «%1» нет части с его ячейками").arg(sheetName));
        return sheet;
    }
    // Shared strings named but missing are as good as none until a cell needs one.
    SharedStrings shared;
    if (!sharedPart.isEmpty())
        archive.parse(
            sharedPart, [&](QXmlStreamReader &xml, QString &) { readSharedStrings(xml, shared); }, false);
    archive.parse(sheetPart,
                  [&](QXmlStreamReader &xml, QString &error) { readWorksheet(xml, shared, sheet.rows, error); });
    if (archive.failed()) {
        sheet.rows.clear();
        sheet.error = archive.error();
    } else {
        sheet.warnings = archive.warnings();
    }
    return sheet;
}

Written write(const QString &sheetName, const std::vector<Row> &rows, const std::vector<bool> &numberColumns)
{
    Written out;
    int lastColumn = -1;
    for (const Row &row : rows) {
        for (qsizetype i = 0; i < row.texts.size(); ++i) {
            if (row.texts[i].size() > kMaxCellText) {
                out.error = QStringLiteral("в ячейке %1%2 текст длиннее %3 символов: столько ячейка не вмещает")
                                .arg(columnName(row.columns[i]))
                                .arg(row.number)
                                .arg(kMaxCellText);
                return out;
            }
            lastColumn = std::max(lastColumn, row.columns[i]);
        }
    }
    // libxlsxwriter writes a file and its own temporary files: both go into a
    // folder of this call's own that only this user may enter, removed after.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        out.error = QStringLiteral("не удалось создать временную папку: %1").arg(folder.errorString());
        return out;
    }
    QByteArray folderPath = QFile::encodeName(folder.path());
    const QString filePath = folder.filePath(QStringLiteral("table.xlsx"));
    // The library formats widths and margins with printf.
    const CNumericLocale cNumbers;
    lxw_workbook_options options{};
    // Rows go out to the temporary file as they are written: a large list
    // needs no copy of itself in the library's memory.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folderPath.data();
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(filePath).constData(), &options);
    if (!workbook) {
        out.error = QStringLiteral("не удалось начать файл .xlsx");
        return out;
    }
    lxw_error failed = LXW_NO_ERROR;
    const auto note = [&failed](lxw_error e) {
        if (failed == LXW_NO_ERROR)
            failed = e;
    };
    lxw_worksheet *worksheet = workbook_add_worksheet(workbook, sheetName.toUtf8().constData());
    if (!worksheet) {
        workbook_close(workbook);
        out.error = QStringLiteral("имя листа «%1» не годится").arg(sheetName);
        return out;
    }
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);
    // The text format ("@"), on every cell of a text column and on the column
    // as a whole: what a person types there ("0120", "10,20") stays a text,
    // where the general format would take it for a number and drop its zeros.
    lxw_format *text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    const auto numberColumn = [&numberColumns](int column) {
        return size_t(column) < numberColumns.size() && numberColumns[size_t(column)];
    };

    std::vector<int> widths(size_t(lastColumn + 1), 0);
    for (const Row &row : rows) {
        for (qsizetype i = 0; i < row.texts.size(); ++i) {
            int &w = widths[size_t(row.columns[i])];
            w = std::max(w, int(row.texts[i].size()));
        }
    }
    for (size_t c = 0; c < widths.size(); ++c) {
        // A little room beside the text; a long description does not make
        // its column wider than a screen.
        note(worksheet_set_column(worksheet, lxw_col_t(c), lxw_col_t(c), std::clamp(widths[c] + 2, 8, 60),
                                  numberColumn(int(c)) ? nullptr : text));
    }
    if (!rows.empty())
        worksheet_freeze_panes(worksheet, lxw_row_t(rows.front().number), 0);

    for (const Row &row : rows) {
        const bool header = &row == &rows.front();
        for (qsizetype i = 0; i < row.texts.size(); ++i) {
            const int column = row.columns[i];
            const QString &value = row.texts[i];
            if (value.isEmpty())
                continue;
            const lxw_row_t r = lxw_row_t(row.number - 1);
            if (numberColumn(column)) {
                lxw_format *format = header ? bold : nullptr;
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                // Only a text that the number gives back exactly becomes one.
                if (ok && std::llabs(n) <= (qint64(1) << 53) && QString::number(n) == value) {
                    note(worksheet_write_number(worksheet, r, lxw_col_t(column), double(n), format));
                    continue;
                }
                note(worksheet_write_string(worksheet, r, lxw_col_t(column), escaped(value).toUtf8().constData(),
                                            format));
                continue;
            }
            note(worksheet_write_string(worksheet, r, lxw_col_t(column), escaped(value).toUtf8().constData(),
                                        header ? bold : text));
        }
    }
    const lxw_error closed = workbook_close(workbook);
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (failed != LXW_NO_ERROR) {
        out.error = QStringLiteral("не удалось записать файл .xlsx: %1").arg(QString::fromUtf8(lxw_strerror(failed)));
        return out;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("не удалось прочитать записанный файл .xlsx: %1").arg(file.errorString());
        return out;
    }
    out.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.bytes.clear();
        out.error = QStringLiteral("не удалось прочитать записанный файл .xlsx: %1").arg(file.errorString());
    }
    return out;
}

} // namespace xlsx
