#pragma once

// An import of a table, seen before it is applied: what cannot be taken, what
// looks like a spreadsheet's damage, what would change. Planning changes
// nothing; applying puts exactly what was planned into the model, so that
// what a person previewed is what they get.

#include "settings/AtsSettings.h"
#include "tables/RecordCsv.h"
#include "compare/SettingsComparison.h"

#include <QList>
#include <QStringList>

#include <algorithm>

class SettingsText;

namespace recordcsv {

// A table file read but not yet taken as records: what can be said of it
// before anyone is asked how to import it.
struct ImportTable
{
    struct Row
    {
        int line = 0;
        int fields = -1;    // a CSV line: how many fields it has; -1 for a sheet's row
        QList<int> columns; // a sheet's row: the column of each text; empty for CSV, where text i is in column i
        QStringList texts;
        // A sheet's row: the columns whose cell holds an error value (#N/A),
        // and those an XML entity was left out of (see xlsx::Row).
        QList<int> errorColumns = {};
        QList<int> entityColumns = {};

        int columnAt(qsizetype i) const { return columns.isEmpty() ? int(i) : columns[i]; }
    };

    List list = List::Abonents;
    bool csv = true;
    std::vector<Row> rows; // the header first
    QString error;         // the file does not read as a table
    int errorLine = 0;
    // What the file held that was not read (a spreadsheet's XML entities):
    // marks of damage, of the file as a whole.
    std::vector<Problem> warnings;

    // Why the table cannot be imported however it is merged: it does not
    // read, it is empty, or its header has an unknown or repeated column, or
    // lacks the key column. A plan finds these again, and more.
    std::vector<Problem> problems;
    bool ok() const { return problems.empty(); }
};

ImportTable readImportTable(List list, const QByteArray &bytes, TableFormat format);

struct ImportPlan
{
    List list = List::Abonents;
    bool merge = false;

    // The table cannot be taken (a row that does not read, a column missing...):
    // nothing may be applied.
    std::vector<Problem> problems;
    // Marks of a spreadsheet's damage (a number without its leading zeros, in
    // exponent form, a list cut short, a cell an XML entity was left out
    // of...): ask before applying. Among them, in the order of rows and
    // columns (those of the file as a whole first), notices of what an empty
    // number or switch cell was taken as, which only tell.
    std::vector<Problem> warnings;

    // Records of the list, matched by key (and, for a key the list holds more
    // than once, by its place among them).
    int added = 0;
    int changed = 0;
    int removed = 0;
    // The rows read; of them, those that updated a record (merging).
    int rows = 0;
    int matched = 0;
    // The number check found numbers that subscribers share.
    bool duplicateNumbers = false;

    // The whole configuration as the import leaves it, the number check run;
    // empty when there are problems.
    TAtsSettings model;

    bool ok() const { return problems.empty(); }
    bool changesList() const { return added + changed + removed > 0; }
    // Whether any warning is a mark of damage, which someone must accept.
    bool warnsOfDamage() const
    {
        return std::any_of(warnings.begin(), warnings.end(), [](const Problem &w) { return !w.notice; });
    }
};

// Reads the table and plans its import into `list` of `model`, changing
// nothing. Replacing puts the table's records in place of the list; merging
// updates the first record of each key the table names (the table's columns
// only: a column it lacks keeps each record's value, and only the key column,
// Number, Service or Mask, is required) and appends the others in table order,
// a new record taking the values a settings text gives a missing key. An
// empty number or switch cell is taken as a column the table lacks is (the
// record's value merging, else that default) and told among the warnings; an
// empty text cell is the empty text; a row without its number (a subscriber
// or a service) is refused, where an empty incoming mask is a mask. A text
// holding a control character is refused unless the record the row is matched
// with (replacing: the one of its key at its place among that key's rows)
// holds exactly that text in that field, as a text a file gave it does. In a
// CSV table one leading "'" of a text cell is taken away (export puts it
// there); a spreadsheet file's cells are taken as they are, but a cell holding
// an error value (#N/A) is refused, and one an XML entity was left out of is
// a mark of damage.
ImportPlan planImport(const TAtsSettings &model, List list, const QByteArray &bytes, TableFormat format, bool merge);
// The same for a table already read; the table is used up.
ImportPlan planImport(const TAtsSettings &model, ImportTable &&table, bool merge);

// Puts what `plan` planned into `model`, which must be the model it was
// planned on, unchanged since; the plan is used up. Only the list imported is
// replaced; of the others, only what the number check changed is changed in
// place.
void applyImport(TAtsSettings &model, ImportPlan &&plan);

// What the import changes, as `korvanctl diff` shows it: the configuration
// before (`model`) and after (the plan's) each written onto `text`, the
// settings text of the document, and compared; neither is changed. Not ok when
// the plan has problems.
SettingsComparison compareImport(const TAtsSettings &model, const SettingsText &text, const ImportPlan &plan);
// The same, the model, its text and the plan used up as the comparison goes:
// each is let go once it has been written or read, so that a large import is
// previewed in no more memory than it is applied in.
SettingsComparison compareImport(TAtsSettings &&model, SettingsText &&text, ImportPlan &&plan);

} // namespace recordcsv
