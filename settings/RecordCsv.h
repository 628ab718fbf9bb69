#pragma once

// The subscribers, the services and the incoming masks as CSV tables, one
// record per row, the columns named as `korvanctl dump` names the members.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct TAtsSettings;

namespace recordcsv {

enum class List { Abonents, Services, Incoming };

// "abonents", "services", "incoming".
std::optional<List> listNamed(const QString &name);
QString listName(List list);

QByteArray exportList(const TAtsSettings &model, List list);

struct Problem
{
    int line = 0;   // the file line of the row, 1 for the header; 0 for the file as a whole
    QString column; // empty when the problem is the row's
    QString text;
};
// "Строка 3, столбец «TimeOut»: «abc» — не целое число".
QString describe(const Problem &problem);

struct ImportResult
{
    std::vector<Problem> problems; // nothing was changed when there is one
    int added = 0;
    int updated = 0;
    int removed = 0;
    bool ok() const { return problems.empty(); }
};

// Checks every row first and changes the model only when all of them are
// sound. Replacing puts the file's records in place of the list; merging
// updates the records whose key (number, or mask) the file has, first of each
// key, and appends the others in file order. The number check runs after.
ImportResult importList(TAtsSettings &model, List list, const QByteArray &bytes, bool merge);

} // namespace recordcsv
