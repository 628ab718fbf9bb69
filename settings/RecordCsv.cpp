/*
 * Writes record lists as CSV and reads them back through one table of columns per record type.
 * Each column knows its name, its limits and how to get and set its member, so export, checking
 * and import all run from the same description. An import parses the bytes, matches the header,
 * checks every row into a separate vector and only then touches the model. Problems are collected
 * along the way, and a single one stops the import before that last step.
 */
#include "RecordCsv.h"

#include "AtsSettings.h"
#include "Cp1251.h"
#include "Csv.h"
#include "NumberCheck.h"
#include "TextCharacters.h"

#include <QHash>
#include <QSet>

#include <limits>

#include <functional>

namespace recordcsv {

namespace {

QString d(const QByteArray &bytes)
{
    return cp1251::decode(bytes);
}

// Describes one member of T as a CSV column. The accessors hold a member pointer, so one generic
// export and import serves all record types. A new column needs only an entry in the lists below,
// but files without it are then rejected, since the import demands every column.
template<typename T>
struct Column
{
    enum class Kind { Text, Integer, Flag };
    const char *name;
    Kind kind;     // Flag: a one-byte switch, 0 off, anything else on
    int capacity; // Text: 0 when unbounded
    std::function<QString(const T &)> get;
    // Does no checking of its own: call it only after checkValue has accepted the same text, or a
    // bad number is stored as whatever the failed conversion yields.
    std::function<void(T &, const QString &)> set; // the value has been checked
};

template<typename T>
using Columns = std::vector<Column<T>>;

template<typename T>
Column<T> text(const char *name, int capacity, QByteArray T::*field)
{
    return {name, Column<T>::Kind::Text, capacity, [field](const T &r) { return d(r.*field); },
            [field](T &r, const QString &v) { r.*field = cp1251::encode(v); }};
}

// The capacity shown to checkValue is the field's own N, so an overlong text is reported as a
// problem before it reaches the field.
template<typename T, int N>
Column<T> bounded(const char *name, BoundedText<N> T::*field)
{
    return {name, Column<T>::Kind::Text, N, [field](const T &r) { return d((r.*field).bytes()); },
            [field](T &r, const QString &v) { r.*field = cp1251::encode(v); }};
}

// Blanks around the number are trimmed here just as in checkValue, so " 12 " passes the check and
// is stored as 12. Flag differs from Integer only in the range that the check allows.
template<typename T, typename I>
Column<T> integer(const char *name, I T::*field, typename Column<T>::Kind kind = Column<T>::Kind::Integer)
{
    return {name, kind, 0, [field](const T &r) { return QString::number(r.*field); },
            [field](T &r, const QString &v) { r.*field = I(v.trimmed().toLongLong()); }};
}

// The order here is the column order of an export, and the names are what an import looks for in
// the header. The first entry has to stay the key member, because a merge blames that column for a
// repeated key.
const Columns<TAbonentRec> &abonentColumns()
{
    using R = TAbonentRec;
    static const Columns<R> columns{
        bounded("Number", &R::Number),
        bounded("AK", &R::AK),
        bounded("Desc", &R::Desc),
        integer("TimeOut", &R::TimeOut),
        bounded("AAPostBox", &R::AAPostBox),
        bounded("AON", &R::AON),
        bounded("Group", &R::Group),
        integer("NumInGroup", &R::NumInGroup),
        bounded("InterceptList", &R::InterceptList),
        integer("IncomingNotification", &R::IncomingNotification, Column<R>::Kind::Flag),
        integer("PlantPlace", &R::PlantPlace, Column<R>::Kind::Flag),
    };
    return columns;
}

const Columns<TServiceRec> &serviceColumns()
{
    using R = TServiceRec;
    static const Columns<R> columns{
        bounded("Service", &R::Service),
        integer("ServiceScn", &R::ServiceScn),
        bounded("Desc", &R::Desc),
    };
    return columns;
}

const Columns<TIncomingMaskRec> &incomingColumns()
{
    using R = TIncomingMaskRec;
    static const Columns<R> columns{
        text("Mask", 0, &R::Mask),
        text("Desc", 0, &R::Desc),
        text("Numbers", 0, &R::Numbers),
    };
    return columns;
}

template<typename T>
QByteArray exportRecords(const std::vector<std::unique_ptr<T>> &records, const Columns<T> &columns)
{
    QList<QStringList> rows;
    rows.reserve(qsizetype(records.size()) + 1);
    QStringList header;
    for (const Column<T> &c : columns)
        header.append(QString::fromLatin1(c.name));
    // The header is written even for an empty list, so that such an export can be imported again.
    rows.append(header);
    for (const auto &r : records) {
        QStringList row;
        row.reserve(qsizetype(columns.size()));
        for (const Column<T> &c : columns)
            row.append(c.get(*r));
        rows.append(row);
    }
    return csv::write(rows);
}

// What is wrong with one value, or nothing.
template<typename T>
std::optional<QString> checkValue(const Column<T> &column, const QString &value)
{
    // Every value ends up on one settings line: a line break would add lines of
    // its own (new sections and keys), and the person sees why in the name.
    if (const QString control = textchars::firstControl(value); !control.isEmpty())
        return control;
    switch (column.kind) {
    case Column<T>::Kind::Integer: {
        bool ok = false;
        const qint64 n = value.trimmed().toLongLong(&ok);
        if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return QStringLiteral("«%1» — не целое число").arg(value);
        return std::nullopt;
    }
    case Column<T>::Kind::Flag: {
        // Stored as one byte: a file may hold any value of it, and what was
        // exported must come back.
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        if (!ok || n < 0 || n > 255)
            return QStringLiteral("ожидается число от 0 до 255, а не «%1»").arg(value);
        return std::nullopt;
    }
    case Column<T>::Kind::Text:
        break;
    }
    // Has to come before the length test: once every character exists in code page 1251, each one
    // takes one byte, so value.size() equals the length of the encoded text.
    const QString missing = cp1251::unrepresentable(value);
    if (!missing.isEmpty())
        return QStringLiteral("символы, которых нет в кодовой странице 1251: %1").arg(missing);
    if (column.capacity > 0 && value.size() > column.capacity)
        return QStringLiteral("текст длиннее %1 символов (%2)").arg(column.capacity).arg(value.size());
    return std::nullopt;
}

// What is wrong with a record as a whole, with the column to blame, or nothing.
// A service is told from a subscriber by its number alone: without one it
// would be read back as a subscriber with an empty number.
std::optional<std::pair<const char *, QString>> checkRecord(const TServiceRec &r)
{
    if (r.Service.bytes().trimmed().isEmpty())
        return std::make_pair("Service", QStringLiteral("у службы нет номера: без него она прочитается как абонент"));
    return std::nullopt;
}
// Catch-all for record types without a rule of their own. Overload resolution prefers the plain
// function above for a TServiceRec, so a rule for another type is added as one more such overload,
// placed before importRecords.
template<typename T>
std::optional<std::pair<const char *, QString>> checkRecord(const T &)
{
    return std::nullopt;
}

// The key of a record: its number, or its mask.
QByteArray keyOf(const TAbonentRec &r)
{
    return r.Number.bytes();
}
QByteArray keyOf(const TServiceRec &r)
{
    return r.Service.bytes();
}
QByteArray keyOf(const TIncomingMaskRec &r)
{
    return r.Mask;
}

// Works in three stages, header, rows and model, with a return after each of the first two if
// anything was found. Within a stage it carries on past a problem, so one run reports as many of
// them as it can.
template<typename T>
ImportResult importRecords(TAtsSettings &model, std::vector<std::unique_ptr<T>> &records, const Columns<T> &columns,
                           const QByteArray &bytes, bool merge)
{
    ImportResult result;
    const csv::Table table = csv::read(bytes);
    if (!table.error.isEmpty()) {
        result.problems.push_back({table.errorLine, QString(), table.error});
        return result;
    }
    // The header handling below takes the first row and its line number, so a table without rows
    // has to stop here.
    if (table.rows.isEmpty()) {
        result.problems.push_back({0, QString(), QStringLiteral("файл пуст: нет строки заголовка")});
        return result;
    }
    // Which file column holds each of ours.
    const QStringList &header = table.rows.front();
    // Indexed by our column, holding the position in the file, or -1 while not found. A service
    // file headed "Desc,Service,ServiceScn" gives {1, 2, 0}, so the file may order its columns
    // freely.
    std::vector<int> at(columns.size(), -1);
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString name = header[i].trimmed();
        size_t c = 0;
        // The comparison is exact, letter case included; only blanks around the name are forgiven.
        while (c < columns.size() && name != QLatin1String(columns[c].name))
            ++c;
        if (c == columns.size())
            result.problems.push_back({table.lines.front(), name, QStringLiteral("неизвестный столбец")});
        else if (at[c] >= 0)
            result.problems.push_back({table.lines.front(), name, QStringLiteral("столбец повторяется")});
        else
            at[c] = int(i);
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        if (at[c] < 0)
            result.problems.push_back({table.lines.front(), QString::fromLatin1(columns[c].name), QStringLiteral("такого столбца нет в файле")});
    }
    // Past this point no entry of `at` is -1 and each file column belongs to exactly one of ours,
    // which the row loop relies on when indexing.
    if (!result.ok())
        return result;

    std::vector<T> read;
    read.reserve(size_t(table.rows.size()));
    QHash<QByteArray, int> keyLines; // merging: a key twice in the file is ambiguous
    for (qsizetype r = 1; r < table.rows.size(); ++r) {
        const QStringList &row = table.rows[r];
        const int line = table.lines[r];
        // Equal lengths also keep row[at[c]] in range, since `at` holds positions within the
        // header.
        if (row.size() != header.size()) {
            result.problems.push_back({line, QString(), QStringLiteral("полей %1, а в заголовке %2").arg(row.size()).arg(header.size())});
            continue;
        }
        T record;
        bool sound = true;
        for (size_t c = 0; c < columns.size(); ++c) {
            const QString &value = row[at[c]];
            if (const std::optional<QString> wrong = checkValue(columns[c], value)) {
                result.problems.push_back({line, QString::fromLatin1(columns[c].name), *wrong});
                // No break here: the remaining columns are still checked, so a row with three bad
                // values yields three problems.
                sound = false;
            } else {
                columns[c].set(record, value);
            }
        }
        if (!sound)
            continue;
        // Judged only when every value was accepted, because otherwise some members would still
        // hold their defaults.
        if (const auto wrong = checkRecord(record)) {
            result.problems.push_back({line, QString::fromLatin1(wrong->first), wrong->second});
            continue;
        }
        // Replacing skips this and takes repeated keys as they come. Keys are compared as stored
        // bytes, so letter case matters.
        if (merge) {
            const QByteArray k = keyOf(record);
            const auto seen = keyLines.constFind(k);
            if (seen != keyLines.cend()) {
                result.problems.push_back({line, QString::fromLatin1(columns.front().name),
                                           QStringLiteral("«%1» уже есть в строке %2").arg(d(k)).arg(seen.value())});
                continue;
            }
            keyLines.insert(k, line);
        }
        read.push_back(std::move(record));
    }
    // Last exit before the model changes; the counters are still 0 here, as nothing was added,
    // updated or removed.
    if (!result.ok())
        return result;

    if (!merge) {
        // Counted before clear(), which destroys the old records: pointers to them held elsewhere
        // do not survive a replacing import.
        result.removed = int(records.size());
        records.clear();
        for (T &r : read)
            records.push_back(std::make_unique<T>(std::move(r)));
        // Moving the records out leaves the vector's size as it was, so it still gives the count.
        result.added = int(read.size());
    } else {
        QHash<QByteArray, size_t> existing;
        // Walking backwards lets each earlier record overwrite a later one with the same key: for
        // keys A, B, A the entry for A is first 2, then 0. The test before the decrement also
        // copes with an empty list.
        for (size_t i = records.size(); i-- > 0;)
            existing.insert(keyOf(*records[i]), i); // the first of each key wins
        // Appended records need no entry in `existing`, since the row loop has already refused a
        // key that occurs twice in the file.
        for (T &r : read) {
            const auto found = existing.constFind(keyOf(r));
            if (found != existing.cend()) {
                *records[found.value()] = std::move(r);
                ++result.updated;
            } else {
                records.push_back(std::make_unique<T>(std::move(r)));
                ++result.added;
            }
        }
    }
    // Needed after any list: new subscribers can leave masks with numbers that nobody has any
    // more, and imported masks can bring such numbers in. Only this pruning is used here; the
    // returned duplicate flag is not passed on.
    CheckNumberConsistency(model);
    return result;
}

} // namespace

// Inverse of listName, so the two have to be changed together. The match is exact, and an unknown
// name gives an empty result.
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

QByteArray exportList(const TAtsSettings &model, List list)
{
    switch (list) {
    case List::Abonents: return exportRecords(model.Abonents, abonentColumns());
    case List::Services: return exportRecords(model.Services, serviceColumns());
    case List::Incoming: return exportRecords(model.IncomingMasks, incomingColumns());
    }
    return {};
}

QString describe(const Problem &problem)
{
    if (problem.line <= 0)
        return problem.text;
    if (problem.column.isEmpty())
        return QStringLiteral("Строка %1: %2").arg(problem.line).arg(problem.text);
    // Column and text go into one arg() call so that both are filled in a single pass: a "%3"
    // inside a column name from the file stays literal.
    return QStringLiteral("Строка %1, столбец «%2»: %3").arg(problem.line).arg(problem.column, problem.text);
}

// Binds the chosen list to its column table; the whole model goes along because the number check
// afterwards spans subscribers and masks.
ImportResult importList(TAtsSettings &model, List list, const QByteArray &bytes, bool merge)
{
    switch (list) {
    case List::Abonents: return importRecords(model, model.Abonents, abonentColumns(), bytes, merge);
    case List::Services: return importRecords(model, model.Services, serviceColumns(), bytes, merge);
    case List::Incoming: return importRecords(model, model.IncomingMasks, incomingColumns(), bytes, merge);
    }
    return {};
}

} // namespace recordcsv
