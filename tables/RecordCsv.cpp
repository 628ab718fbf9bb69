/*
 * Writes the subscriber, service and incoming mask lists as CSV or spreadsheet tables, tells the
 * two formats apart, and carries out a CSV import in one step. Each list has its own record type,
 * so withList chooses the records together with their columns and one generic body serves all
 * three. Exports read every field through its column's `get`, in column order, with a header row
 * first. An import goes the other way through planImport and applyImport, and the model stays as
 * it was when the plan has problems.
 */
#include "tables/RecordCsv.h"

#include "compare/RecordLists.h"
#include "settings/AtsSettings.h"
#include "tables/Csv.h"
#include "tables/ImportPlan.h"
#include "tables/RecordColumns.h"
#include "tables/Spreadsheet.h"

namespace recordcsv {

using namespace detail;

namespace {

template<typename T>
QByteArray exportCsv(const std::vector<std::unique_ptr<T>> &records, const Columns<T> &columns)
{
    QList<QStringList> rows;
    rows.reserve(qsizetype(records.size()) + 1);
    QStringList header;
    for (const Column<T> &c : columns)
        header.append(QString::fromLatin1(c.name));
    rows.append(header);
    for (const auto &r : records) {
        QStringList row;
        row.reserve(qsizetype(columns.size()));
        for (const Column<T> &c : columns) {
            QString value = c.get(*r);
            // Numbers are left unmarked, so a negative one keeps its plain "-". A text that
            // already begins with the mark gets a second: "'5" is written as "''5", and import
            // takes one away to give "'5" back.
            if (c.kind == Column<T>::Kind::Text && needsQuoteMark(value))
                value.prepend(QLatin1Char('\''));
            row.append(value);
        }
        rows.append(row);
    }
    return csv::write(rows);
}

// Cells get no "'" mark here, because import takes a spreadsheet's cells as they are. `numbers`
// holds one flag a column, in column order, telling the writer which columns are not text.
template<typename T>
ExportResult exportXlsx(List list, const std::vector<std::unique_ptr<T>> &records, const Columns<T> &columns)
{
    ExportResult result;
    std::vector<xlsx::Row> rows;
    rows.reserve(records.size() + 1);
    std::vector<bool> numbers;
    xlsx::Row header;
    header.number = 1;
    for (size_t c = 0; c < columns.size(); ++c) {
        header.columns.append(int(c));
        header.texts.append(QString::fromLatin1(columns[c].name));
        numbers.push_back(columns[c].kind != Column<T>::Kind::Text);
    }
    rows.push_back(std::move(header));
    for (const auto &r : records) {
        xlsx::Row row;
        // The header is already in `rows`, so the first record becomes row 2, and a problem names
        // the row by its number in the sheet.
        row.number = int(rows.size()) + 1;
        for (size_t c = 0; c < columns.size(); ++c) {
            QString value = columns[c].get(*r);
            // An empty text gets no cell. The texts then no longer line up with the columns by
            // position, which is why each one's column index is kept beside it.
            if (value.isEmpty())
                continue;
            // One text that is too long ends the whole export: `bytes` is still empty at this
            // point, so no partial table gets out.
            if (value.size() > xlsx::kMaxCellText) {
                result.problem =
                    Problem{row.number, QString::fromLatin1(columns[c].name),
                            QStringLiteral("текст длиннее %1 символов (%2): столько ячейка таблицы не вмещает")
                                .arg(xlsx::kMaxCellText)
                                .arg(value.size())};
                return result;
            }
            row.columns.append(int(c));
            row.texts.append(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    xlsx::Written written = xlsx::write(listName(list), rows, numbers);
    if (!written.error.isEmpty())
        result.problem = Problem{0, QString(), written.error};
    else
        result.bytes = std::move(written.bytes);
    return result;
}

} // namespace

std::optional<List> listNamed(const QString &name)
{
    if (name == QLatin1String("abonents"))
        return List::Abonents;
    if (name == QLatin1String("services"))
        return List::Services;
    if (name == QLatin1String("incoming"))
        return List::Incoming;
    return std::nullopt;
}

QString listName(List list)
{
    switch (list) {
    case List::Abonents: return QStringLiteral("abonents");
    case List::Services: return QStringLiteral("services");
    case List::Incoming: return QStringLiteral("incoming");
    }
    return {};
}

TableFormat tableFormatFor(const QString &path)
{
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? TableFormat::Xlsx : TableFormat::Csv;
}

TableFormat tableFormatOf(const QByteArray &bytes)
{
    // The signature of a ZIP archive's first entry, or of the end of an empty
    // or a split one; no text begins with them.
    for (const char *signature : {"PK\x03\x04", "PK\x05\x06", "PK\x07\x08"}) {
        // The literal is compared up to its terminating zero; none of the signatures holds a zero
        // byte, so all four bytes count.
        if (bytes.startsWith(signature))
            return TableFormat::Xlsx;
    }
    return TableFormat::Csv;
}

TableFormat tableFormatOfFile(const QString &path, const QByteArray &bytes)
{
    return tableFormatOf(bytes) == TableFormat::Xlsx ? TableFormat::Xlsx : tableFormatFor(path);
}

QStringList columnNames(List list)
{
    // withList needs a model to choose the columns from; an empty one will do, as its records are
    // not looked at.
    TAtsSettings none;
    return withList(none, list, [](const auto &, const auto &columns) {
        QStringList names;
        for (const auto &c : columns)
            names.append(QString::fromLatin1(c.name));
        return names;
    });
}

QHash<QByteArray, std::vector<FieldValue>> recordValues(const TAtsSettings &model, List list,
                                                        const QSet<QByteArray> &identities)
{
    QHash<QByteArray, std::vector<FieldValue>> out;
    if (identities.isEmpty())
        return out;
    withList(model, list, [&](const auto &records, const auto &columns) {
        using T = typename std::decay_t<decltype(records)>::value_type::element_type;
        // A default-made record is the measure of what a new record holds anyway; fields equal to
        // it are left out below.
        const T fresh{};
        QHash<QByteArray, int> seen;
        for (const auto &r : records) {
            const QByteArray &key = keyOf(*r);
            // The place is counted before the filter, for records nobody asked about too. With
            // "110" twice in the list, the second gets place 1 and so the name "110 (2)", even
            // when only that one is asked for.
            const QByteArray identity = recordlists::identityOf(key, seen[key]++);
            if (!identities.contains(identity))
                continue;
            // This makes the entry even if no value follows, so a record that holds only defaults
            // is found with an empty list.
            std::vector<FieldValue> &values = out[identity];
            // Starts at 1 because column 0 is the key in every table.
            for (size_t c = 1; c < columns.size(); ++c) {
                if (!columns[c].same(*r, fresh))
                    values.push_back({QString::fromLatin1(columns[c].name), columns[c].get(*r)});
            }
        }
    });
    return out;
}

QByteArray exportList(const TAtsSettings &model, List list)
{
    return withList(model, list, [](const auto &records, const auto &columns) { return exportCsv(records, columns); });
}

ExportResult exportTable(const TAtsSettings &model, List list, TableFormat format)
{
    if (format == TableFormat::Csv)
        return ExportResult{exportList(model, list), std::nullopt};
    return withList(model, list,
                    [list](const auto &records, const auto &columns) { return exportXlsx(list, records, columns); });
}

QString describe(const Problem &problem)
{
    if (problem.line <= 0)
        return problem.text;
    if (problem.column.isEmpty())
        return QStringLiteral("Строка %1: %2").arg(problem.line).arg(problem.text);
    // The last two places are filled in one call, so that a "%3" inside the column's name is not
    // itself replaced by the text.
    return QStringLiteral("Строка %1, столбец «%2»: %3").arg(problem.line).arg(problem.column, problem.text);
}

ImportResult importList(TAtsSettings &model, List list, const QByteArray &bytes, bool merge)
{
    ImportPlan plan = planImport(model, list, bytes, TableFormat::Csv, merge);
    ImportResult result;
    if (!plan.ok()) {
        result.problems = std::move(plan.problems);
        return result;
    }
    // Merging 5 rows of which 3 matched reports 3 updated and 2 added. Replacing 40 records by 38
    // rows reports 40 removed and 38 added, however many keys they share.
    if (merge) {
        result.updated = plan.matched;
        result.added = plan.rows - plan.matched;
    } else {
        // The old size has to be read before applyImport replaces the list, as the plan's counts
        // have to be before the plan is moved away.
        result.removed = withList(model, list, [](const auto &records, const auto &) { return int(records.size()); });
        result.added = plan.rows;
    }
    applyImport(model, std::move(plan));
    return result;
}

} // namespace recordcsv
