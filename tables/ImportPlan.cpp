#include "tables/ImportPlan.h"

#include "tables/Csv.h"
#include "settings/NumberCheck.h"
#include "tables/RecordColumns.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"
#include "tables/Spreadsheet.h"
#include "settings/TextCharacters.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace recordcsv {

using namespace detail;

namespace {

// ---- The table as read -------------------------------------------------------

using InputRow = ImportTable::Row;

ImportTable readTable(const QByteArray &bytes, TableFormat format)
{
    ImportTable table;
    if (format == TableFormat::Xlsx) {
        table.csv = false;
        xlsx::Sheet sheet = xlsx::read(bytes);
        table.error = sheet.error;
        for (const QString &w : sheet.warnings)
            table.warnings.push_back({0, QString(), w});
        table.rows.reserve(sheet.rows.size());
        for (xlsx::Row &r : sheet.rows) {
            table.rows.push_back({r.number, -1, std::move(r.columns), std::move(r.texts), std::move(r.errorColumns),
                                  std::move(r.entityColumns)});
        }
        return table;
    }
    csv::Table t = csv::read(bytes);
    table.error = t.error;
    table.errorLine = t.errorLine;
    table.rows.reserve(size_t(t.rows.size()));
    for (qsizetype i = 0; i < t.rows.size(); ++i) {
        QStringList &fields = t.rows[i];
        table.rows.push_back({t.lines[i], int(fields.size()), {}, std::move(fields)});
    }
    return table;
}

// ---- Checks of a value and a record ---------------------------------------------

// What is wrong with one value, or nothing. `held`: what the record the row
// is matched with holds in the column (none for a new record or the key).
template<typename T>
std::optional<QString> checkValue(const Column<T> &column, const QString &value, const QString *held = nullptr)
{
    // Every value ends up on one settings line: a line break would add lines of
    // its own (new sections and keys), and the person sees why in the name.
    // A text a file gave with a TAB is kept as it is, so the table the program
    // made of it brings it back; only exactly that text, where it was.
    if (const QString control = textchars::firstControl(value); !control.isEmpty() && !(held && *held == value))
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
    case Column<T>::Kind::Text: break;
    }
    const QString missing = cp1251::unrepresentable(value);
    if (!missing.isEmpty())
        return QStringLiteral("символы, которых нет в кодовой странице 1251: %1").arg(missing);
    if (column.capacity > 0 && value.size() > column.capacity)
        return QStringLiteral("текст длиннее %1 символов (%2)").arg(column.capacity).arg(value.size());
    return std::nullopt;
}

// Why a row without its key is refused, or nothing. A subscriber without a
// number is not found by one (a merge, the number check, the incoming masks);
// a service is told from a subscriber by its number alone, and without one it
// would be read back as a subscriber. The empty incoming mask is a mask like
// any other (its page has a button that sets it).
std::optional<QString> withoutKey(const TAbonentRec &)
{
    return QStringLiteral("у абонента нет номера");
}
std::optional<QString> withoutKey(const TServiceRec &)
{
    return QStringLiteral("у службы нет номера: без него она прочитается как абонент");
}
std::optional<QString> withoutKey(const TIncomingMaskRec &)
{
    return std::nullopt;
}

// ---- The marks of a spreadsheet's damage -------------------------------------------
//
// A spreadsheet program that opens a CSV table reads every cell that looks
// like a number as one and writes it back as it shows it: "0123" as "123",
// "84951234567890123" as "8,49512345678901E+016", the channels "10,20" (the
// number 10.2 where the comma is the decimal separator) as "10,2", and
// "102,103" (102103 where it groups thousands) as "102103".

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool allDigits(QStringView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isDigit);
}
bool allDigits(QByteArrayView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number a spreadsheet would read and give back without its leading zeros.
bool zeroLed(QStringView s)
{
    return s.size() > 1 && s.front() == QLatin1Char('0') && allDigits(s);
}
bool zeroLed(QByteArrayView s)
{
    return s.size() > 1 && s.front() == '0' && allDigits(s);
}

QString withoutLeadingZeros(const QString &s)
{
    qsizetype i = 0;
    while (i + 1 < s.size() && s[i] == QLatin1Char('0'))
        ++i;
    return s.mid(i);
}
QByteArray withoutLeadingZeros(const QByteArray &s)
{
    qsizetype i = 0;
    while (i + 1 < s.size() && s[i] == '0')
        ++i;
    return s.mid(i);
}

// Digits from `i`; where they end.
qsizetype skipDigits(QStringView s, qsizetype i)
{
    while (i < s.size() && isDigit(s[i]))
        ++i;
    return i;
}

qsizetype skipSign(QStringView s, qsizetype i)
{
    return i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')) ? i + 1 : i;
}

// "8,49512345678901E+016", "1.2E+5", "1e+20".
bool exponentForm(QStringView s)
{
    qsizetype i = skipSign(s, 0);
    const qsizetype digits = i;
    i = skipDigits(s, i);
    if (i == digits || i >= s.size())
        return false;
    if (s[i] == QLatin1Char('.') || s[i] == QLatin1Char(','))
        i = skipDigits(s, i + 1);
    if (i >= s.size() || (s[i] != QLatin1Char('e') && s[i] != QLatin1Char('E')))
        return false;
    i = skipSign(s, i + 1);
    const qsizetype exponent = i;
    i = skipDigits(s, i);
    return i > exponent && i == s.size();
}

// "101.0", "101,0": digits, a decimal separator, digits.
bool decimalForm(QStringView s, QChar *separator)
{
    qsizetype i = skipSign(s, 0);
    const qsizetype digits = i;
    i = skipDigits(s, i);
    if (i == digits || i >= s.size() || (s[i] != QLatin1Char('.') && s[i] != QLatin1Char(',')))
        return false;
    *separator = s[i];
    const qsizetype fraction = i + 1;
    i = skipDigits(s, fraction);
    return i > fraction && i == s.size();
}

// "10,20" as a spreadsheet gives the number 10.2 back where the comma is the
// decimal separator: "10,2"; "101,0" as "101".
std::optional<QString> asDecimalNumber(const QString &s)
{
    const qsizetype comma = s.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QString whole = s.left(comma);
    QString fraction = s.mid(comma + 1);
    if (!allDigits(whole) || !allDigits(fraction))
        return std::nullopt;
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return fraction.isEmpty() ? withoutLeadingZeros(whole) : withoutLeadingZeros(whole) + QLatin1Char(',') + fraction;
}

const char kLooksRead[] = "похоже, электронная таблица прочитала текст как число";
const char kErrorValue[] = "«%1» — в ячейке ошибка электронной таблицы, а не значение";
const char kEntityLeftOut[] = "в ячейке была ссылка на сущность XML: она не прочитана, и в значении её нет";

// What a value of a number-like column shows of a spreadsheet's damage, given
// what the record held before (none for a new record).
template<typename T>
std::optional<QString> damage(typename Column<T>::Digits digits, const QString &now, const QString *was)
{
    const bool list = digits == Column<T>::Digits::List;
    if (exponentForm(now)) {
        return QStringLiteral("«%1» — число в экспоненциальной записи: %2, и его цифры могли потеряться")
            .arg(now, QString::fromUtf8(kLooksRead));
    }
    // In a list the comma separates items: "10,20" is two channels, and what a
    // spreadsheet makes of a list is told by the list it was (below).
    QChar separator;
    if (decimalForm(now, &separator) && !(list && separator == QLatin1Char(',')))
        return QStringLiteral("«%1» — дробное число: %2").arg(now, QString::fromUtf8(kLooksRead));
    if (!was)
        return std::nullopt;
    if (zeroLed(*was) && now == withoutLeadingZeros(*was))
        return QStringLiteral("«%1» — это «%2» без ведущих нулей: %3").arg(now, *was, QString::fromUtf8(kLooksRead));
    if (!list)
        return std::nullopt;
    if (const std::optional<QString> number = asDecimalNumber(*was); number && now == *number) {
        // Say which zeros went: "0123,101" lost its leading one, "10,20" its trailing one.
        const bool leading = was->startsWith(QLatin1Char('0')) && !was->startsWith(QLatin1String("0,"));
        const bool trailing = was->endsWith(QLatin1Char('0'));
        const QString lost = leading && trailing ? QStringLiteral("ведущих и конечных нулей")
                             : leading           ? QStringLiteral("ведущих нулей")
                                                 : QStringLiteral("конечных нулей");
        return QStringLiteral("«%1» — это «%2» без %3: похоже, электронная таблица прочитала список как "
                              "дробное число")
            .arg(now, *was, lost);
    }
    if (was->contains(QLatin1Char(','))) {
        const QString joined = QString(*was).remove(QLatin1Char(','));
        if (allDigits(joined) && (now == joined || now == withoutLeadingZeros(joined))) {
            return QStringLiteral("«%1» — это «%2» без запятых: похоже, электронная таблица прочитала список как число")
                .arg(now, *was);
        }
    }
    return std::nullopt;
}

// ---- Copies of the model -------------------------------------------------------------

template<typename T>
std::vector<std::unique_ptr<T>> copyRecords(const std::vector<std::unique_ptr<T>> &from)
{
    std::vector<std::unique_ptr<T>> out;
    out.reserve(from.size());
    for (const auto &r : from)
        out.push_back(std::make_unique<T>(*r));
    return out;
}

// The whole model but the list `except`, which stays empty.
TAtsSettings copyModel(const TAtsSettings &m, std::optional<List> except = std::nullopt)
{
    TAtsSettings c;
    c.FileVersion = m.FileVersion;
    if (except != List::Abonents)
        c.Abonents = copyRecords(m.Abonents);
    if (except != List::Services)
        c.Services = copyRecords(m.Services);
    if (except != List::Incoming)
        c.IncomingMasks = copyRecords(m.IncomingMasks);
    c.Masks = m.Masks;
    c.AONs = copyRecords(m.AONs);
    c.Scenario = m.Scenario;
    c.Synth = m.Synth;
    return c;
}

void setRecords(TAtsSettings &m, std::vector<std::unique_ptr<TAbonentRec>> &&records)
{
    m.Abonents = std::move(records);
}
void setRecords(TAtsSettings &m, std::vector<std::unique_ptr<TServiceRec>> &&records)
{
    m.Services = std::move(records);
}
void setRecords(TAtsSettings &m, std::vector<std::unique_ptr<TIncomingMaskRec>> &&records)
{
    m.IncomingMasks = std::move(records);
}

template<typename T>
bool sameRecord(const Columns<T> &columns, const T &a, const T &b)
{
    return std::all_of(columns.begin(), columns.end(), [&](const Column<T> &c) { return c.same(a, b); });
}

// ---- The plan ----------------------------------------------------------------------

// What keeps the table from being taken at all: it did not read, it is empty,
// or its header does not name the list's columns (all of them when
// replacing, the key column when merging). `ours` gets, for each column of the
// table, the list's column it holds; `at`, for each of the list's columns,
// where the table holds it (-1: nowhere).
template<typename T>
std::vector<Problem> tableProblems(const ImportTable &table, const Columns<T> &columns, bool merge,
                                   std::vector<int> *ours, std::vector<int> *at)
{
    std::vector<Problem> problems;
    if (!table.error.isEmpty()) {
        problems.push_back({table.errorLine, QString(), table.error});
        return problems;
    }
    if (table.rows.empty()) {
        problems.push_back({0, QString(), QStringLiteral("файл пуст: нет строки заголовка")});
        return problems;
    }
    const InputRow &header = table.rows.front();
    at->assign(columns.size(), -1);
    ours->clear();
    for (qsizetype i = 0; i < header.texts.size(); ++i) {
        const int column = header.columnAt(i);
        const QString name = header.texts[i].trimmed();
        size_t c = 0;
        while (c < columns.size() && name != QLatin1String(columns[c].name))
            ++c;
        if (c == columns.size()) {
            problems.push_back({header.line, name, QStringLiteral("неизвестный столбец")});
        } else if ((*at)[c] >= 0) {
            problems.push_back({header.line, name, QStringLiteral("столбец повторяется")});
        } else {
            (*at)[c] = column;
            if (ours->size() <= size_t(column))
                ours->resize(size_t(column) + 1, -1);
            (*ours)[size_t(column)] = int(c);
        }
    }
    // Merging may leave a column out: each record keeps its value of it. The
    // key column says which record a row is.
    for (size_t c = 0; c < columns.size(); ++c) {
        if ((*at)[c] < 0 && (!merge || c == 0))
            problems.push_back(
                {header.line, QString::fromLatin1(columns[c].name), QStringLiteral("такого столбца нет в файле")});
    }
    return problems;
}

template<typename T>
struct ReadRecord
{
    int line = 0;
    std::unique_ptr<T> record; // as it goes into the list, with no copy made
    qsizetype present = -1;    // the list's record of the same key the row updates or replaces
    quint32 emptyNumbers = 0;  // bit c: the number or switch cell of column c was empty
    quint32 entities = 0;      // bit c: an XML entity was left out of the cell of column c
};

template<typename T>
std::vector<std::unique_ptr<T>> planRecords(const std::vector<std::unique_ptr<T>> &records, const Columns<T> &columns,
                                            ImportTable &table, ImportPlan &plan)
{
    Q_ASSERT(columns.size() <= 32); // ReadRecord::emptyNumbers
    std::vector<Problem> &problems = plan.problems;
    std::vector<int> ours;
    std::vector<int> at;
    problems = tableProblems(table, columns, plan.merge, &ours, &at);
    if (!problems.empty())
        return {};
    const InputRow &header = table.rows.front();
    plan.warnings = table.warnings;
    // Our column of a sheet's column, or -1.
    const auto ourColumn = [&ours](int column) { return size_t(column) < ours.size() ? ours[size_t(column)] : -1; };
    const auto entitiesOf = [&](const InputRow &row) {
        quint32 bits = 0;
        for (const int column : row.entityColumns) {
            if (const int c = ourColumn(column); c >= 0)
                bits |= 1u << c;
        }
        return bits;
    };

    // The records of each key, in list order. Merging updates the first; a
    // replacing row is matched with the record of its key that stands where
    // it stands among the rows of that key, as a comparison matches them.
    QHash<QByteArray, std::vector<qsizetype>> existing;
    existing.reserve(qsizetype(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
        existing[keyOf(*records[i])].push_back(qsizetype(i));

    std::vector<ReadRecord<T>> read;
    read.reserve(table.rows.size() - 1);
    QHash<QByteArray, int> keyLines; // the first row of each key
    QHash<QByteArray, int> keyRows;  // how many rows name each key
    const QString blank;
    std::vector<const QString *> cells(columns.size());
    const auto valueOf = [&](size_t c) {
        const QString &v = *cells[c];
        // Export wrote this "'" so that no spreadsheet takes the text for a formula.
        if (table.csv && columns[c].kind == Column<T>::Kind::Text && v.startsWith(QLatin1Char('\'')))
            return v.mid(1);
        return v;
    };
    for (size_t r = 1; r < table.rows.size(); ++r) {
        InputRow &row = table.rows[r];
        const int line = row.line;
        const quint32 entities = entitiesOf(row);
        if (table.csv && row.fields != header.fields) {
            problems.push_back(
                {line, QString(), QStringLiteral("полей %1, а в заголовке %2").arg(row.fields).arg(header.fields)});
            continue;
        }
        bool sound = true;
        // A blank cell of a column the table has is an empty text.
        for (size_t c = 0; c < columns.size(); ++c)
            cells[c] = at[c] >= 0 ? &blank : nullptr;
        std::optional<QString> keyError; // the key's cell holds an error value
        for (qsizetype i = 0; i < row.texts.size(); ++i) {
            const int column = row.columnAt(i);
            const int c = ourColumn(column);
            if (c < 0) {
                problems.push_back({line, xlsx::columnName(column),
                                    QStringLiteral("«%1» — значение в столбце без заголовка").arg(row.texts[i])});
                sound = false;
                continue;
            }
            if (row.errorColumns.contains(column)) {
                // No value: the cell stays blank, and the row is refused.
                const QString why = QString::fromUtf8(kErrorValue).arg(row.texts[i]);
                if (c == 0)
                    keyError = why;
                else
                    problems.push_back({line, QString::fromLatin1(columns[size_t(c)].name), why});
                sound = false;
                continue;
            }
            cells[size_t(c)] = &row.texts[i];
        }
        // The key first: it names the record the row is matched with, which
        // merging starts from.
        auto record = std::make_unique<T>();
        qsizetype present = -1;
        const QString key = valueOf(0);
        std::optional<QString> wrongKey = keyError ? keyError : checkValue(columns[0], key);
        if (!wrongKey) {
            // The n-th row of a key is the n-th record of it, merging or
            // replacing, as the comparison names repeats: a table the program
            // wrote from a list that holds a number twice reads back as it was.
            const QByteArray k = cp1251::encode(key);
            const int occurrence = keyRows[k]++;
            const auto found = existing.constFind(k);
            if (found != existing.cend() && size_t(occurrence) < found->size())
                present = (*found)[size_t(occurrence)];
            // A record without its key is refused where it would be new; one
            // the list already holds so (a file gave it) comes back.
            if (key.trimmed().isEmpty() && present < 0)
                wrongKey = withoutKey(*record);
        }
        if (wrongKey) {
            problems.push_back({line, QString::fromLatin1(columns[0].name), *wrongKey});
            sound = false;
            present = -1;
        } else {
            if (plan.merge && present >= 0)
                *record = *records[size_t(present)];
            columns[0].set(*record, key);
        }
        const T *held = present >= 0 ? records[size_t(present)].get() : nullptr;
        quint32 emptyNumbers = 0;
        for (size_t c = 1; c < columns.size(); ++c) {
            if (!cells[c])
                continue;
            const Column<T> &column = columns[c];
            const QString value = valueOf(c);
            // A number or switch left empty (or blank) is what a column the
            // table lacks would be (the record's value merging, else the
            // default); a text left empty is the empty text.
            if (column.kind != Column<T>::Kind::Text && value.trimmed().isEmpty()
                && textchars::firstControl(value).isEmpty()) {
                emptyNumbers |= 1u << c;
                continue;
            }
            const QString was = held ? column.get(*held) : QString();
            if (const std::optional<QString> wrong = checkValue(column, value, held ? &was : nullptr)) {
                problems.push_back({line, QString::fromLatin1(column.name), *wrong});
                sound = false;
            } else {
                column.set(*record, value);
            }
        }
        // What the row held is in the record now (or wrong); the table's
        // memory goes as the records come.
        row.texts = QStringList();
        row.columns = QList<int>();
        if (!sound)
            continue;
        const QByteArray &k = keyOf(*record);
        const auto seen = keyLines.constFind(k);
        if (seen == keyLines.cend()) {
            keyLines.insert(k, line);
        } else if (plan.merge && present < 0) {
            // Merging: a key named more often than the list holds it is
            // ambiguous (which row updates the record, which is new?).
            problems.push_back({line, QString::fromLatin1(columns.front().name),
                                QStringLiteral("«%1» уже есть в строке %2").arg(cp1251::decode(k)).arg(seen.value())});
            continue;
        }
        read.push_back({line, std::move(record), present, emptyNumbers, entities});
    }
    table.rows.clear();
    if (!problems.empty())
        return {};

    // The marks of a spreadsheet's damage. A key the list holds with leading
    // zeros ("0123") that the table lacks, while the table names the same
    // number without them ("123") as a new record or twice, is that record
    // read as a number; the record is then the one the row's values are
    // compared with.
    QMultiHash<QByteArray, qsizetype> zeroLedKeys; // by the key without its leading zeros
    for (size_t i = 0; i < records.size(); ++i) {
        const QByteArray &k = keyOf(*records[i]);
        if (zeroLed(k))
            zeroLedKeys.insert(withoutLeadingZeros(k), qsizetype(i));
    }
    for (const ReadRecord<T> &r : read) {
        const QByteArray &k = keyOf(*r.record);
        qsizetype present = r.present;
        bool lostZeros = false;
        if (!zeroLedKeys.isEmpty() && allDigits(k) && (present < 0 || keyRows.value(k) > 1)) {
            for (auto it = zeroLedKeys.constFind(k); it != zeroLedKeys.cend() && it.key() == k; ++it) {
                const QByteArray &original = keyOf(*records[size_t(*it)]);
                if (original == k || keyRows.contains(original))
                    continue;
                plan.warnings.push_back(
                    {r.line, QString::fromLatin1(columns[0].name),
                     QStringLiteral("«%1» — это «%2» без ведущих нулей, а «%2» в таблице нет: %3")
                         .arg(cp1251::decode(k), cp1251::decode(original), QString::fromUtf8(kLooksRead))});
                if (present < 0)
                    present = *it;
                lostZeros = true;
                break;
            }
        }
        const T *before = present >= 0 ? records[size_t(present)].get() : nullptr;
        for (size_t c = 0; c < columns.size(); ++c) {
            const Column<T> &column = columns[c];
            if (r.entities & (1u << c))
                plan.warnings.push_back({r.line, QString::fromLatin1(column.name), QString::fromUtf8(kEntityLeftOut)});
            if (r.emptyNumbers & (1u << c)) {
                // Told in the place of the column, with the value it stands for.
                const QString value = column.get(*r.record);
                plan.warnings.push_back({r.line, QString::fromLatin1(column.name),
                                         r.present >= 0 && plan.merge
                                             ? QStringLiteral("пусто: остаётся прежнее значение «%1»").arg(value)
                                             : QStringLiteral("пусто: берётся значение по умолчанию «%1»").arg(value),
                                         true});
                continue;
            }
            if (at[c] < 0 || column.digits == Column<T>::Digits::None || (c == 0 && lostZeros))
                continue;
            const QString now = column.get(*r.record);
            if (now.isEmpty())
                continue;
            QString was;
            if (before) {
                was = column.get(*before);
                // Whatever it looks like, it was so before: nothing of it is new.
                if (was == now)
                    continue;
            }
            if (const std::optional<QString> w = damage<T>(column.digits, now, before ? &was : nullptr))
                plan.warnings.push_back({r.line, QString::fromLatin1(column.name), *w});
        }
    }

    plan.rows = int(read.size());
    std::vector<std::unique_ptr<T>> planned;
    if (plan.merge) {
        planned = copyRecords(records);
        for (ReadRecord<T> &r : read) {
            if (r.present >= 0) {
                ++plan.matched;
                T &target = *planned[size_t(r.present)];
                if (!sameRecord(columns, target, *r.record))
                    ++plan.changed;
                target = std::move(*r.record);
            } else {
                planned.push_back(std::move(r.record));
                ++plan.added;
            }
        }
        return planned;
    }
    int kept = 0;
    planned.reserve(read.size());
    for (ReadRecord<T> &r : read) {
        if (r.present >= 0) {
            ++kept;
            if (!sameRecord(columns, *records[size_t(r.present)], *r.record))
                ++plan.changed;
        } else {
            ++plan.added;
        }
        planned.push_back(std::move(r.record));
    }
    plan.removed = int(records.size()) - kept;
    return planned;
}

} // namespace

ImportTable readImportTable(List list, const QByteArray &bytes, TableFormat format)
{
    ImportTable table = readTable(bytes, format);
    table.list = list;
    TAtsSettings none;
    withList(none, list, [&](const auto &, const auto &columns) {
        std::vector<int> ours, at;
        // Merging asks the least of the header: what it refuses, replacing refuses too.
        table.problems = tableProblems(table, columns, true, &ours, &at);
    });
    return table;
}

ImportPlan planImport(const TAtsSettings &model, ImportTable &&table, bool merge)
{
    ImportPlan plan;
    plan.list = table.list;
    plan.merge = merge;
    withList(model, table.list, [&](const auto &records, const auto &columns) {
        auto planned = planRecords(records, columns, table, plan);
        if (!plan.ok())
            return;
        plan.model = copyModel(model, table.list);
        setRecords(plan.model, std::move(planned));
    });
    table = ImportTable();
    if (!plan.ok()) {
        plan.warnings.clear();
        plan.added = plan.changed = plan.removed = plan.rows = plan.matched = 0;
        return plan;
    }
    plan.duplicateNumbers = CheckNumberConsistency(plan.model);
    return plan;
}

ImportPlan planImport(const TAtsSettings &model, List list, const QByteArray &bytes, TableFormat format, bool merge)
{
    ImportTable table = readTable(bytes, format);
    table.list = list;
    return planImport(model, std::move(table), merge);
}

void applyImport(TAtsSettings &model, ImportPlan &&plan)
{
    if (!plan.ok())
        return;
    switch (plan.list) {
    case List::Abonents: model.Abonents.swap(plan.model.Abonents); break;
    case List::Services: model.Services.swap(plan.model.Services); break;
    case List::Incoming: model.IncomingMasks.swap(plan.model.IncomingMasks); break;
    }
    // The number check changes only the numbers of the incoming masks.
    if (plan.list != List::Incoming && model.IncomingMasks.size() == plan.model.IncomingMasks.size()) {
        for (size_t i = 0; i < model.IncomingMasks.size(); ++i) {
            QByteArray &numbers = model.IncomingMasks[i]->Numbers;
            const QByteArray &checked = plan.model.IncomingMasks[i]->Numbers;
            if (numbers != checked)
                numbers = checked;
        }
    }
    plan.model = TAtsSettings();
}

namespace {

SettingsComparison refusedComparison()
{
    SettingsComparison refused;
    refused.ok = false;
    refused.error = QStringLiteral("the table cannot be imported");
    return refused;
}

// `side` written onto `onto`, which holds the document's text, as a save
// writes it; the model is used up, so that it is gone before the next one is
// written.
void writeSide(SettingsText &onto, TAtsSettings side, const QByteArray &password)
{
    writeSettingsTextKeepingPassword(onto, side, password);
}

} // namespace

// The same base and the same stored password on both sides: what differs is
// what the import does, not what any save onto the text would do.
SettingsComparison compareImport(const TAtsSettings &model, const SettingsText &text, const ImportPlan &plan)
{
    if (!plan.ok())
        return refusedComparison();
    const QByteArray password = text.value("Common", "Password", QByteArray());
    SettingsText before = text;
    SettingsText after = text;
    writeSide(before, copyModel(model), password);
    writeSide(after, copyModel(plan.model), password);
    return compareSettingsTexts(std::move(before), std::move(after), model.Synth);
}

SettingsComparison compareImport(TAtsSettings &&model, SettingsText &&text, ImportPlan &&plan)
{
    if (!plan.ok())
        return refusedComparison();
    const QByteArray password = text.value("Common", "Password", QByteArray());
    const std::vector<TSynthDescriptor> descriptors = model.Synth;
    SettingsText before = text;
    writeSide(before, std::move(model), password);
    // The text itself becomes the side after: no copy of it is kept.
    writeSide(text, std::move(plan.model), password);
    plan = ImportPlan();
    return compareSettingsTexts(std::move(before), std::move(text), descriptors);
}

} // namespace recordcsv
