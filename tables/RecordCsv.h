#pragma once

// The subscribers, the services and the incoming masks as tables, one record
// per row, the columns named as `korvanctl dump` names the members: CSV for
// any program, and spreadsheet files (.xlsx) that keep every text as text.
// An import is planned first (ImportPlan.h) and applied only as planned.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct TAtsSettings;

namespace recordcsv {

enum class List { Abonents, Services, Incoming };

// "abonents", "services", "incoming".
std::optional<List> listNamed(const QString &name);
QString listName(List list);

enum class TableFormat { Csv, Xlsx };
// Xlsx for a name ending in ".xlsx" (any letter case), else Csv.
TableFormat tableFormatFor(const QString &path);
// The same for bytes whose name says nothing (the standard input): a ZIP
// archive is a spreadsheet file, anything else a CSV table.
TableFormat tableFormatOf(const QByteArray &bytes);
// What a file read from `path` is: a ZIP archive is a spreadsheet file
// whatever its name (piped, or saved under another one), and a name ending in
// ".xlsx" one whatever its bytes, so that a file that is none is told so;
// anything else is a CSV table.
TableFormat tableFormatOfFile(const QString &path, const QByteArray &bytes);

struct Problem
{
    int line = 0;   // the line of the row (CSV) or its number (sheet), 1 for the header; 0 for the file as a whole
    QString column; // empty when the problem is the row's
    QString text;
    // Of an import's warning: it only tells what was made of a cell (an empty
    // number taken as the record's value or the default), where a mark of a
    // spreadsheet's damage asks to be accepted.
    bool notice = false;
};
// "Строка 3, столбец «TimeOut»: «abc» — не целое число".
QString describe(const Problem &problem);

// The names of the list's columns, as a table's header names them, in order:
// the key column first.
QStringList columnNames(List list);

struct FieldValue
{
    QString column; // as the table's header names it
    QString value;
};
// What each record of `list` in `model` that `identities` names holds beyond
// what a new record holds anyway (an empty text, a number's default), in the
// order of the columns, the key left out: what the preview of an import shows
// of a record it adds. A record is named as a comparison names it, by its key
// and, from the second record of a key on, its place ("110 (2)").
QHash<QByteArray, std::vector<FieldValue>> recordValues(const TAtsSettings &model, List list,
                                                        const QSet<QByteArray> &identities);

// A CSV table: ";" between fields, UTF-8 with a byte-order mark. A cell of a
// text column that a spreadsheet would take for a formula (it begins with
// "=", "+", "-", "@", a TAB or a CR), or that begins with "'", is written
// with a "'" in front, which import takes away again.
QByteArray exportList(const TAtsSettings &model, List list);

struct ExportResult
{
    QByteArray bytes;
    // A text no spreadsheet cell holds (longer than 32,767 characters), or a
    // spreadsheet file that could not be made: nothing was made.
    std::optional<Problem> problem;
    bool ok() const { return !problem.has_value(); }
};
// The list as a CSV table or a spreadsheet file; a CSV table is always made.
ExportResult exportTable(const TAtsSettings &model, List list, TableFormat format);

struct ImportResult
{
    std::vector<Problem> problems; // nothing was changed when there is one
    int added = 0;
    int updated = 0;
    int removed = 0;
    bool ok() const { return problems.empty(); }
};

// A CSV import planned and applied at once, its warnings not asked about (see
// ImportPlan.h for the import that shows them first). Checks every row first
// and changes the model only when all of them are sound. Replacing puts the
// file's records in place of the list (removed: the old count, added: the
// rows); merging updates the records whose key (number, or mask) the file
// has, first of each key (updated: those rows), and appends the others in file
// order. The number check runs after.
ImportResult importList(TAtsSettings &model, List list, const QByteArray &bytes, bool merge);

} // namespace recordcsv
