#include "SchemaUpdate.h"

#include "settings/Cp1251.h"
#include "settings/IntegerText.h"
#include "files/ResUtils.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>

namespace {

const QByteArray kVersionQuery = "SELECT * FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'";
const QByteArray kHistoryQuery = "SELECT STRVALUE FROM DBOPTIONS WHERE (OPTIONNAME='DBRELEASE')";
// The history is written with a bound parameter, never pasted into the text.
const QByteArray kHistoryUpdate = "UPDATE DBOPTIONS SET STRVALUE=? WHERE (OPTIONNAME='DBRELEASE')";

// How far an update got is one row of its own in DBOPTIONS (peers read only
// DBRELEASE): MINVALUE the version being applied, MAXVALUE the number of its
// statements committed, DEFAULTVALUE the version the update started from and
// ACCESS 1 when a copy of the database was made before it (so that a resumed
// update can name that copy). It is written in the same transaction as the
// statement it counts, so it can never disagree with the schema, and removed in
// the transaction of the version's last statement (the one that records the version).
const QByteArray kProgressVersion = "SELECT MINVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBUPDATEPROGRESS'";
const QByteArray kProgressCount = "SELECT MAXVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBUPDATEPROGRESS'";
const QByteArray kProgressStart = "SELECT DEFAULTVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBUPDATEPROGRESS'";
const QByteArray kProgressCopied = "SELECT ACCESS FROM DBOPTIONS WHERE OPTIONNAME='DBUPDATEPROGRESS'";
const QByteArray kProgressClear = "DELETE FROM DBOPTIONS WHERE OPTIONNAME='DBUPDATEPROGRESS'";
const QByteArray kReleaseRow = "SELECT OPTIONNAME FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'";

QByteArray sqlInteger(std::optional<int> value)
{
    return value ? QByteArray::number(*value) : QByteArray("NULL");
}

QByteArray progressWrite(int version, int done, std::optional<int> startedFrom, std::optional<bool> copied)
{
    // Every value is one of the program's own integers.
    return "UPDATE OR INSERT INTO DBOPTIONS (OPTIONNAME, MINVALUE, MAXVALUE, DEFAULTVALUE, ACCESS) VALUES "
           "('DBUPDATEPROGRESS', "
           + QByteArray::number(version) + ", " + QByteArray::number(done) + ", " + sqlInteger(startedFrom) + ", "
           + sqlInteger(copied ? std::optional<int>(*copied ? 1 : 0) : std::nullopt) + ") MATCHING (OPTIONNAME)";
}

QByteArray loadScript(int n)
{
    return LoadResourceText(QStringLiteral("sqldata"), QStringLiteral("SQL%1").arg(n), false);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void writeLog(const std::function<void(const QByteArray &)> &log, const QByteArray &text)
{
    if (log)
        log(text);
}

// A script's first statement carries the script's heading comment.
QByteArray withoutLeadingComments(QByteArray sql)
{
    for (;;) {
        sql = sql.trimmed();
        if (sql.startsWith("/*")) {
            const qsizetype end = sql.indexOf("*/", 2);
            sql = end < 0 ? QByteArray() : sql.mid(end + 2);
        } else if (sql.startsWith("--")) {
            const qsizetype end = sql.indexOf('\n');
            sql = end < 0 ? QByteArray() : sql.mid(end + 1);
        } else {
            return sql;
        }
    }
}

// Script 0 creates DBOPTIONS itself: its statements up to and including that one
// cannot record their progress (a table cannot be written in the transaction
// that creates it). Their number; 0 for every other script.
int unrecordedStatements(int version, const QList<QByteArray> &statements)
{
    if (version != 0)
        return 0;
    for (int i = 0; i < statements.size(); ++i) {
        if (withoutLeadingComments(statements[i]).simplified().toUpper().startsWith("CREATE TABLE DBOPTIONS"))
            return i + 1;
    }
    return 0;
}

bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

QByteArray objectName(const QList<QByteArray> &words, int at)
{
    if (at >= words.size())
        return QByteArray();
    QByteArray name;
    for (const char c : words[at]) {
        if (!isNameCharacter(c))
            break;
        name += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// Every name below is one of the scripts' own identifiers (letters, digits, "_"
// and "$" only, see objectName), so it may stand in a statement's text. Names
// in the system tables are padded with blanks, which "=" ignores.
QByteArray quotedName(const QByteArray &name)
{
    return '\'' + name + '\'';
}

qint32 count(SqlSession &session, const QByteArray &sql)
{
    const auto n = session.queryValue(sql, "N");
    return n ? readInteger(*n, 0) : 0;
}

bool exists(SqlSession &session, const char *table, const char *column, const QByteArray &name)
{
    return !name.isEmpty()
           && count(session,
                    QByteArray("SELECT COUNT(*) AS N FROM ") + table + " WHERE " + column + " = " + quotedName(name))
                  > 0;
}

// Whether the effect of one statement of the unrecorded stretch of script 0
// can be seen in the database: each creates a named object or sets a generator.
bool effectVisible(SqlSession &session, const QByteArray &statement)
{
    const QList<QByteArray> words = withoutLeadingComments(statement).simplified().split(' ');
    const QByteArray verb = words.value(0).toUpper() + ' ' + words.value(1).toUpper();
    if (verb == "CREATE DOMAIN")
        return exists(session, "RDB$FIELDS", "RDB$FIELD_NAME", objectName(words, 2));
    if (verb == "CREATE GENERATOR" || verb == "CREATE SEQUENCE")
        return exists(session, "RDB$GENERATORS", "RDB$GENERATOR_NAME", objectName(words, 2));
    if (verb == "CREATE PROCEDURE")
        return exists(session, "RDB$PROCEDURES", "RDB$PROCEDURE_NAME", objectName(words, 2));
    if (verb == "CREATE TABLE")
        return exists(session, "RDB$RELATIONS", "RDB$RELATION_NAME", objectName(words, 2));
    if (verb == "SET GENERATOR" && words.size() >= 5 && words[3].toUpper() == "TO") {
        const QByteArray name = objectName(words, 2);
        if (!exists(session, "RDB$GENERATORS", "RDB$GENERATOR_NAME", name))
            return false;
        const auto value = session.queryValue("SELECT GEN_ID(" + name + ", 0) AS V FROM RDB$DATABASE", "V");
        return value && *value == words[4];
    }
    return false;
}

// The object a statement of the scripts makes or changes, as far as an
// interruption can leave it half made.
struct Target
{
    enum Kind { Other, Domain, Generator, Procedure, Table, Column, Constraint, Index, Trigger };
    Kind kind = Other;
    QByteArray name;
    // The table a column, constraint, index or trigger belongs to.
    QByteArray table;
    // Of a table: every column the statement gives it.
    QList<QByteArray> columns;
    // The statement makes the object anew (CREATE, ADD), rather than changing it.
    bool creates = false;
};

// The columns of "CREATE TABLE T (...)": the first word of every item between
// the outer brackets that is no table constraint.
QList<QByteArray> tableColumns(const QByteArray &statement)
{
    QList<QByteArray> columns;
    const qsizetype open = statement.indexOf('(');
    if (open < 0)
        return columns;
    int depth = 0;
    QByteArray item;
    const auto take = [&] {
        const QList<QByteArray> words = item.simplified().split(' ');
        const QByteArray first = words.value(0).toUpper();
        if (!first.isEmpty() && first != "CONSTRAINT" && first != "PRIMARY" && first != "UNIQUE" && first != "FOREIGN"
            && first != "CHECK")
            columns.append(objectName(words, 0));
        item.clear();
    };
    for (qsizetype i = open + 1; i < statement.size(); ++i) {
        const char c = statement[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) {
                take();
                break;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            take();
            continue;
        }
        item += c;
    }
    return columns;
}

Target targetOf(const QByteArray &statement)
{
    const QByteArray text = withoutLeadingComments(statement).simplified();
    QList<QByteArray> words = text.split(' ');
    QList<QByteArray> upper;
    for (const QByteArray &w : words)
        upper.append(w.toUpper());
    const auto word = [&](int i) { return upper.value(i); };
    Target t;
    int at = 1;
    bool orAlter = false;
    if (word(0) == "CREATE" && word(1) == "OR" && word(2) == "ALTER") {
        orAlter = true;
        at = 3;
    }
    const QByteArray verb = word(0);
    if (verb == "CREATE" && word(at) == "DOMAIN") {
        t = {Target::Domain, objectName(words, at + 1), {}, {}, true};
    } else if (verb == "CREATE" && (word(at) == "GENERATOR" || word(at) == "SEQUENCE")) {
        t = {Target::Generator, objectName(words, at + 1), {}, {}, true};
    } else if (verb == "SET" && word(1) == "GENERATOR") {
        t = {Target::Generator, objectName(words, 2), {}, {}, false};
    } else if ((verb == "CREATE" || verb == "ALTER") && word(at) == "PROCEDURE") {
        t = {Target::Procedure, objectName(words, at + 1), {}, {}, verb == "CREATE" && !orAlter};
    } else if (verb == "CREATE" && !orAlter && word(1) == "TABLE") {
        t = {Target::Table, objectName(words, 2), {}, tableColumns(text), true};
        t.table = t.name;
    } else if (verb == "ALTER" && word(1) == "TABLE" && word(3) == "ADD" && word(4) == "CONSTRAINT") {
        t = {Target::Constraint, objectName(words, 5), objectName(words, 2), {}, true};
    } else if (verb == "ALTER" && word(1) == "TABLE" && word(3) == "ADD") {
        t = {Target::Column, objectName(words, 4), objectName(words, 2), {}, true};
    } else if (verb == "ALTER" && word(1) == "TABLE" && word(3) == "ALTER") {
        t = {Target::Column, objectName(words, word(4) == "COLUMN" ? 5 : 4), objectName(words, 2), {}, false};
    } else if (verb == "CREATE" && word(at) == "TRIGGER") {
        t = {Target::Trigger, objectName(words, at + 1), objectName(words, at + 3), {}, !orAlter};
    } else if (verb == "CREATE" && !orAlter) {
        // CREATE [UNIQUE] [ASC[ENDING] | DESC[ENDING]] INDEX name ON table
        const int index = int(upper.indexOf("INDEX"));
        if (index >= 1 && index <= 3 && word(index + 2) == "ON")
            t = {Target::Index, objectName(words, index + 1), objectName(words, index + 3), {}, true};
    }
    if (t.name.isEmpty())
        t.kind = Target::Other;
    return t;
}

// The table's columns as the engine reads them: a table made on the remains of
// one whose creation was cut off has its fields in the system tables, but the
// engine knows only some of them, or none.
bool columnsReadable(SqlSession &session, const QByteArray &table, const QList<QByteArray> &columns)
{
    if (columns.isEmpty())
        return true;
    try {
        session.queryValue("SELECT FIRST 1 " + columns.join(", ") + " FROM " + table, columns.first());
        return true;
    } catch (const SqlFailure &) {
        return false;
    }
}

enum class TableState { Missing, Unformatted, Formatted };

// What the system tables say of a table, without the engine reading it: a table
// made on the remains of one whose creation was cut off in its commit (its
// relation number given out again) has no format of its own and a second index
// root page. Once the engine has read such a table, it can no longer drop it in
// the same attachment; unread, it can.
TableState tableState(SqlSession &session, const QByteArray &table)
{
    const QByteArray name = quotedName(table);
    if (!exists(session, "RDB$RELATIONS", "RDB$RELATION_NAME", table))
        return TableState::Missing;
    const bool formatted = count(session, "SELECT COUNT(*) AS N FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = " + name
                                              + " AND RDB$FORMAT IS NOT NULL")
                           > 0;
    const int indexRoots = count(session, "SELECT COUNT(*) AS N FROM RDB$PAGES P JOIN RDB$RELATIONS R "
                                          "ON R.RDB$RELATION_ID = P.RDB$RELATION_ID WHERE R.RDB$RELATION_NAME = "
                                              + name + " AND P.RDB$PAGE_TYPE = 6");
    return formatted && indexRoots <= 1 ? TableState::Formatted : TableState::Unformatted;
}

// Whether the object of a statement that counts as done is there and whole; a
// statement without such an object is always whole. Throws SqlFailure when the
// system tables do not answer.
bool isWhole(SqlSession &session, const Target &t)
{
    const QByteArray name = quotedName(t.name);
    switch (t.kind) {
    case Target::Other: return true;
    case Target::Domain: return exists(session, "RDB$FIELDS", "RDB$FIELD_NAME", t.name);
    case Target::Generator: return exists(session, "RDB$GENERATORS", "RDB$GENERATOR_NAME", t.name);
    case Target::Procedure:
        return count(session, "SELECT COUNT(*) AS N FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = " + name
                                  + " AND RDB$PROCEDURE_BLR IS NOT NULL")
               > 0;
    case Target::Trigger:
        return count(session, "SELECT COUNT(*) AS N FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = " + name
                                  + " AND RDB$TRIGGER_BLR IS NOT NULL")
               > 0;
    case Target::Index: return exists(session, "RDB$INDICES", "RDB$INDEX_NAME", t.name);
    case Target::Constraint:
        return count(session, "SELECT COUNT(*) AS N FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDICES I "
                              "ON I.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE C.RDB$CONSTRAINT_NAME = "
                                  + name)
               > 0;
    case Target::Column: return columnsReadable(session, t.table, {t.name});
    case Target::Table:
        return tableState(session, t.name) == TableState::Formatted && columnsReadable(session, t.name, t.columns);
    }
    return true;
}

// Whether the object that a statement makes is there, whole and as that
// statement makes it: a table with exactly the statement's columns and no
// rows, any other object of its name on its table. Only statements that make
// an object can tell; throws SqlFailure when the system tables do not answer.
bool isAsMade(SqlSession &session, const Target &t)
{
    if (!t.creates || t.kind == Target::Other || !isWhole(session, t))
        return false;
    const QByteArray name = quotedName(t.name);
    const QByteArray table = quotedName(t.table);
    switch (t.kind) {
    case Target::Table: {
        if (t.columns.isEmpty())
            return false;
        QList<QByteArray> names;
        for (const QByteArray &column : t.columns)
            names.append(quotedName(column));
        const QByteArray fields = "SELECT COUNT(*) AS N FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = " + name;
        return count(session, fields) == t.columns.size()
               && count(session, fields + " AND RDB$FIELD_NAME IN (" + names.join(", ") + ")") == t.columns.size()
               && count(session, "SELECT COUNT(*) AS N FROM (SELECT FIRST 1 1 AS R FROM " + t.name + ")") == 0;
    }
    case Target::Constraint:
        return count(session, "SELECT COUNT(*) AS N FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = " + name
                                  + " AND RDB$RELATION_NAME = " + table)
               > 0;
    case Target::Index:
        return count(session, "SELECT COUNT(*) AS N FROM RDB$INDICES WHERE RDB$INDEX_NAME = " + name
                                  + " AND RDB$RELATION_NAME = " + table)
               > 0;
    case Target::Trigger:
        return count(session, "SELECT COUNT(*) AS N FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = " + name
                                  + " AND RDB$RELATION_NAME = " + table)
               > 0;
    default: return true;
    }
}

bool mentions(const QByteArray &statement, const QByteArray &name)
{
    const QByteArray text = statement.toUpper();
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        const bool before = at == 0 || !isNameCharacter(text[at - 1]);
        const qsizetype end = at + name.size();
        const bool after = end >= text.size() || !isNameCharacter(text[end]);
        if (before && after)
            return true;
    }
    return false;
}

// Whether a statement builds on an object that went with a drop (or was made
// anew): it changes it, adds to its table, or grants rights on or to it.
bool builtOn(const QByteArray &statement, const QByteArray &object)
{
    const Target t = targetOf(statement);
    if (t.kind != Target::Other)
        return (t.name == object && !t.creates) || (t.table == object && t.kind != Target::Table);
    return withoutLeadingComments(statement).toUpper().startsWith("GRANT") && mentions(statement, object);
}

// Thrown when an object an interruption left half made cannot be made again;
// the copy made before the update is then the way back.
struct BeyondRepair
{
    QString reason;
    QByteArray statement;
};

} // namespace

bool SqlFailure::damagedDatabase() const
{
    static const QList<long> damage = {isc_bug_check, isc_db_corrupt, isc_metadata_corrupt, isc_badblk,
                                       isc_badpagtyp, isc_corrupt,    isc_page_type_err,    isc_bad_checksum};
    for (const long code : iscCodes) {
        if (damage.contains(code))
            return true;
    }
    return false;
}

std::optional<InterruptedUpdate> findInterruptedUpdate(SqlSession &session)
{
    // The rules, in the order the update leaves its traces:
    // 1. A progress row: the update of its version stopped after its count of statements.
    // 2. DBOPTIONS without a DBRELEASE row and without a progress row: script 0
    //    stopped right after creating DBOPTIONS (its later statements record progress,
    //    its last one inserts DBRELEASE).
    // 3. No DBOPTIONS the engine can read: script 0 stopped within the statements that
    //    come before it, or never started. Those statements ran in order, each
    //    committed on its own, and each leaves an object (or a generator value) that
    //    the system tables show: the last one whose effect shows tells how many were
    //    committed. None showing is an empty database, which is no interrupted update.
    // Counted as done is not yet whole: the update checks each object before it
    // goes on (a commit cut off by a killed engine may leave half of one).
    std::optional<QByteArray> version, done, start, copied;
    try {
        version = session.queryValue(kProgressVersion, "MINVALUE");
        done = session.queryValue(kProgressCount, "MAXVALUE");
        start = session.queryValue(kProgressStart, "DEFAULTVALUE");
        copied = session.queryValue(kProgressCopied, "ACCESS");
    } catch (const SqlFailure &) {
        const QList<QByteArray> statements = splitScript(scriptForVersion(0));
        const int stretch = unrecordedStatements(0, statements);
        try {
            for (int i = stretch - 1; i >= 0; --i) {
                if (effectVisible(session, statements[i]))
                    return InterruptedUpdate{0, i + 1, -1, std::nullopt};
            }
        } catch (const SqlFailure &) {
            // The system tables answer on every Firebird database; if they did
            // not, the update goes on as for an empty one and reports its errors.
        }
        return std::nullopt;
    }
    if (version && done) {
        InterruptedUpdate stopped{readInteger(*version, 0), readInteger(*done, 0), std::nullopt, std::nullopt};
        if (start)
            stopped.startedFrom = readInteger(*start, 0);
        if (copied)
            stopped.copied = readInteger(*copied, 0) != 0;
        return stopped;
    }
    try {
        if (!session.queryValue(kReleaseRow, "OPTIONNAME")) {
            const QList<QByteArray> statements = splitScript(scriptForVersion(0));
            return InterruptedUpdate{0, unrecordedStatements(0, statements), -1, std::nullopt};
        }
    } catch (const SqlFailure &) {
    }
    // 4. No progress row, yet the first statements of the next version's script
    //    show their effect. A kill can separate a statement's object from the
    //    record that counts it (the engine's metadata is not all-or-nothing
    //    against a killed process), and a copy made then carries the same
    //    state: run from the start, the update would fail on its own first
    //    statement every time. It goes on after the stretch that shows.
    try {
        const int at = databaseSchemaVersion(session);
        if (at >= 0 && at < programSchemaVersion()) {
            const QList<QByteArray> statements = splitScript(scriptForVersion(at + 1));
            int shown = 0;
            while (shown < statements.size() && effectVisible(session, statements[shown]))
                ++shown;
            if (shown > 0)
                return InterruptedUpdate{at + 1, shown, at, std::nullopt};
        }
    } catch (const SqlFailure &) {
    }
    return std::nullopt;
}

int programSchemaVersion()
{
    int n = 0;
    while (!LoadResourceText(QStringLiteral("sqldata"), QStringLiteral("SQL%1").arg(n), true).isEmpty())
        ++n;
    return n - 1;
}

int databaseSchemaVersion(SqlSession &session)
{
    try {
        const auto value = session.queryValue(kVersionQuery, "MINVALUE");
        return value ? readInteger(*value, 0) : 0;
    } catch (const SqlFailure &) {
        return -1;
    }
}

QList<QByteArray> splitScript(const QByteArray &script)
{
    QList<QByteArray> statements;
    qsizetype from = 0;
    for (;;) {
        const qsizetype caret = script.indexOf('^', from);
        if (caret < 0)
            break;
        const char *b = script.constData() + from;
        const char *e = script.constData() + caret;
        while (b < e && isBlank(*b))
            ++b;
        while (e > b && isBlank(e[-1]))
            --e;
        statements.append(QByteArray(b, e - b));
        from = caret + 1;
    }
    return statements;
}

QByteArray scriptForVersion(int version)
{
    QByteArray text = loadScript(version);
    if (version > 0)
        text += "\r\nUPDATE DBOPTIONS SET MINVALUE=" + QByteArray::number(version) + " WHERE (OPTIONNAME='DBRELEASE')^";
    return text;
}

QByteArray addFailedVersion(const QByteArray &history, int version, bool *alreadyRegistered)
{
    QList<QByteArray> list;
    for (const QByteArray &item : history.split(',')) {
        if (item.isEmpty() && history.isEmpty())
            continue;
        const auto at = std::lower_bound(list.begin(), list.end(), item);
        if (at == list.end() || *at != item)
            list.insert(at, item);
    }
    const QByteArray v = QByteArray::number(version);
    const auto at = std::lower_bound(list.begin(), list.end(), v);
    const bool present = at != list.end() && *at == v;
    if (alreadyRegistered)
        *alreadyRegistered = present;
    if (present)
        return list.join(',');
    list.insert(at, v);
    while (list.join(',').size() > 100)
        list.removeFirst();
    return list.join(',');
}

namespace update_log {

QByteArray statement(int version, const QByteArray &sql)
{
    return "\r\nUPDATING TO VERSION " + QByteArray::number(version) + "\r\nSQL:\r\n" + sql + "\r\n\r\n";
}

QByteArray failure(int version, const QString &error, const QByteArray &sql)
{
    return "\r\nERROR WHILE UPDATING TO VERSION " + QByteArray::number(version) + "!\r\nERR:\r\n"
           + cp1251::encode(error) + "\r\nSQL:\r\n" + sql + "\r\n\r\n";
}

QByteArray summary(int from, int to, bool ok)
{
    return "\r\nDATABASE UPDATE FROM VERSION " + QByteArray::number(from) + " TO " + QByteArray::number(to) + ": "
           + (ok ? QByteArray("OK\r\n\r\n") : QByteArray("WITH ERRORS (see above)\r\n\r\n"));
}

QByteArray history(int version, bool added, const QByteArray &list)
{
    return "\r\nUPDATE FAILED VERSIONS HISTORY WITH VERSION " + QByteArray::number(version) + ": "
           + (added ? QByteArray("UPDATED ") : QByteArray("VERSION ALREADY REGISTERED ")) + "(" + list + ")\r\n\r\n";
}

QByteArray resumed(int version, int statement)
{
    return "\r\nRESUMING THE INTERRUPTED UPDATE TO VERSION " + QByteArray::number(version) + " AT STATEMENT "
           + QByteArray::number(statement) + "\r\n\r\n";
}

QByteArray remade(int version, const QByteArray &object, const QByteArray &sql)
{
    return "\r\nUPDATING TO VERSION " + QByteArray::number(version) + ": " + object
           + " WAS LEFT HALF MADE BY AN INTERRUPTION AND IS MADE AGAIN\r\nSQL:\r\n" + sql + "\r\n\r\n";
}

QByteArray kept(int version, const QByteArray &object, const QByteArray &sql)
{
    return "\r\nUPDATING TO VERSION " + QByteArray::number(version) + ": " + object
           + " WAS MADE BEFORE THE INTERRUPTION AND IS KEPT\r\nSQL:\r\n" + sql + "\r\n\r\n";
}

QByteArray damaged(int version, const QString &error, const QByteArray &sql)
{
    return "\r\nTHE DATABASE WAS DAMAGED BY AN INTERRUPTED UPDATE TO VERSION " + QByteArray::number(version)
           + "!\r\nERR:\r\n" + cp1251::encode(error) + "\r\nSQL:\r\n" + sql + "\r\n\r\n";
}

QByteArray backup(int from, const QString &file)
{
    return "\r\nDATABASE BACKUP BEFORE THE UPDATE FROM VERSION " + QByteArray::number(from) + ": "
           + cp1251::encode(file) + "\r\n\r\n";
}

QByteArray backupFailure(int from, const QString &file, const QString &error)
{
    return "\r\nDATABASE BACKUP BEFORE THE UPDATE FROM VERSION " + QByteArray::number(from) + ": FAILURE!\r\nFILE:\r\n"
           + cp1251::encode(file) + "\r\nERR:\r\n" + cp1251::encode(error) + "\r\n\r\n";
}

QByteArray withoutBackup(int from)
{
    return "\r\nDATABASE UPDATE FROM VERSION " + QByteArray::number(from) + " WITHOUT A BACKUP\r\n\r\n";
}

QByteArray backupKept(const QString &file)
{
    return "\r\nTHE BACKUP MADE BEFORE THE UPDATE IS KEPT: " + cp1251::encode(file) + "\r\n\r\n";
}

QByteArray restored(const QString &backupFile, const QString &database, const QString &keptAs)
{
    return "\r\nDATABASE " + cp1251::encode(database) + " RESTORED FROM " + cp1251::encode(backupFile)
           + (keptAs.isEmpty() ? QByteArray() : "; THE DAMAGED FILE IS KEPT AS " + cp1251::encode(keptAs)) + "\r\n\r\n";
}

QByteArray historyFailure(int version, const QString &error, const QByteArray &sql)
{
    return "\r\nUPDATE FAILED VERSIONS HISTORY WITH VERSION " + QByteArray::number(version) + ": FAILURE!\r\nERR:\r\n"
           + cp1251::encode(error) + "\r\nSQL:\r\n" + sql + "\r\n\r\n";
}

} // namespace update_log

void recordFailedVersion(SqlSession &session, int version, const std::function<void(const QByteArray &)> &log)
{
    QByteArray lastStatement = kHistoryQuery;
    try {
        session.startWork();
        const QByteArray history = session.queryValue(kHistoryQuery, "STRVALUE").value_or(QByteArray());
        bool already = false;
        const QByteArray list = addFailedVersion(history, version, &already);
        if (!already) {
            lastStatement = kHistoryUpdate;
            session.execute(kHistoryUpdate, {list});
        }
        session.finishWork(true);
        writeLog(log, update_log::history(version, !already, list));
    } catch (const SqlFailure &f) {
        session.rollback();
        writeLog(log, update_log::historyFailure(version, f.text, lastStatement));
    }
}

SchemaUpdate::SchemaUpdate(SqlSession &session, int from, int to) : m_session(session), m_from(from), m_to(to)
{
    // An interrupted update goes on after its last committed statement; a record
    // that does not fit the version the database reports is not trusted.
    if (const auto stopped = findInterruptedUpdate(session)) {
        if (stopped->version == from + 1 || (stopped->version == 0 && from <= 0)) {
            m_resumes = stopped;
            m_copied = stopped->copied;
        }
    }
}

int SchemaUpdate::copyVersion() const
{
    if (!m_resumes)
        return m_from;
    return m_resumes->startedFrom.value_or(m_resumes->version - 1);
}

namespace {

// One run of the statements of one version.
class VersionRun
{
public:
    VersionRun(SqlSession &session, int version, const QList<QByteArray> &statements,
               const SchemaUpdateObserver &observer)
        : m_session(session), m_version(version), m_statements(statements), m_observer(observer)
    {
    }

    // Runs a statement again in a unit of work of its own; the progress record
    // already counts it.
    void runAgain(int i)
    {
        writeLog(m_observer.log, update_log::statement(m_version, m_statements[i]));
        m_session.startWork();
        m_session.execute(m_statements[i]);
        m_session.finishWork(true);
    }

    void execute(const QByteArray &sql)
    {
        m_session.startWork();
        m_session.execute(sql);
        m_session.finishWork(true);
    }

    // Makes the object of statement i whole, dropping what is left of it when it
    // holds no rows and running its statement again, followed by the statements
    // before `doneUpTo` that name it (they built on it and went with the drop).
    // Raises BeyondRepair, or SqlFailure when the engine refuses a step.
    void makeWhole(int i, int doneUpTo)
    {
        const Target t = targetOf(m_statements[i]);
        // A table made again can land on the remains of another cut-off
        // creation; a few rounds get past them.
        for (int round = 0; round < 3; ++round) {
            if (isWhole(m_session, t))
                return;
            writeLog(m_observer.log, update_log::remade(m_version, t.name, m_statements[i]));
            QByteArray rebuilt;
            switch (t.kind) {
            case Target::Table: {
                // A table without a format of its own never held a row.
                const TableState state = tableState(m_session, t.name);
                if (state == TableState::Formatted && count(m_session, "SELECT COUNT(*) AS N FROM " + t.name) > 0)
                    throw BeyondRepair{
                        QStringLiteral("Table %1 is not whole and holds rows").arg(QString::fromLatin1(t.name)),
                        m_statements[i]};
                if (state != TableState::Missing)
                    execute("DROP TABLE " + t.name);
                rebuilt = t.name;
                break;
            }
            case Target::Procedure:
                if (t.creates && exists(m_session, "RDB$PROCEDURES", "RDB$PROCEDURE_NAME", t.name)) {
                    execute("DROP PROCEDURE " + t.name);
                    rebuilt = t.name;
                }
                break;
            case Target::Generator:
                if (t.creates)
                    rebuilt = t.name;
                break;
            case Target::Trigger:
                if (t.creates && exists(m_session, "RDB$TRIGGERS", "RDB$TRIGGER_NAME", t.name))
                    execute("DROP TRIGGER " + t.name);
                break;
            case Target::Column:
                if (t.creates
                    && count(m_session, "SELECT COUNT(*) AS N FROM RDB$RELATION_FIELDS WHERE "
                                        "RDB$RELATION_NAME = "
                                            + quotedName(t.table) + " AND RDB$FIELD_NAME = " + quotedName(t.name))
                           > 0)
                    throw BeyondRepair{QStringLiteral("Column %1 of %2 is not whole")
                                           .arg(QString::fromLatin1(t.name), QString::fromLatin1(t.table)),
                                       m_statements[i]};
                break;
            case Target::Constraint:
                if (exists(m_session, "RDB$RELATION_CONSTRAINTS", "RDB$CONSTRAINT_NAME", t.name))
                    execute("ALTER TABLE " + t.table + " DROP CONSTRAINT " + t.name);
                break;
            default: break;
            }
            runAgain(i);
            if (!rebuilt.isEmpty()) {
                for (int j = i + 1; j < doneUpTo; ++j) {
                    if (builtOn(m_statements[j], rebuilt))
                        runAgain(j);
                }
            }
        }
        if (!isWhole(m_session, t))
            throw BeyondRepair{QStringLiteral("%1 stays half made").arg(QString::fromLatin1(t.name)), m_statements[i]};
    }

private:
    SqlSession &m_session;
    int m_version;
    const QList<QByteArray> &m_statements;
    const SchemaUpdateObserver &m_observer;
};

} // namespace

bool SchemaUpdate::run(const SchemaUpdateObserver &observer, QString *lastError)
{
    m_damaged = false;
    int first = m_from + 1;
    int alreadyDone = 0;
    std::optional<int> startedFrom = m_from;
    if (m_resumes) {
        first = m_resumes->version;
        alreadyDone = m_resumes->committed;
        startedFrom = m_resumes->startedFrom ? m_resumes->startedFrom : std::optional<int>(first - 1);
    }
    bool ok = true;
    bool abort = false;
    const auto stopDamaged = [&](int v, const QString &error, const QByteArray &sql) {
        writeLog(observer.log, update_log::damaged(v, error, sql));
        ok = false;
        abort = true;
        m_damaged = true;
        if (lastError)
            *lastError = error;
        m_session.rollback();
        if (observer.damaged)
            observer.damaged(error, sql);
    };
    for (int v = first; v <= m_to && !abort; ++v) {
        if (observer.currentVersion)
            observer.currentVersion(v);
        const QList<QByteArray> statements = splitScript(scriptForVersion(v));
        const int unrecorded = unrecordedStatements(v, statements);
        const int skip = v == first ? qMin(alreadyDone, int(statements.size())) : 0;
        if (observer.statementCount) {
            observer.statementCount(0);
            observer.statementCount(int(statements.size()));
        }
        if (observer.statementPosition)
            observer.statementPosition(skip);
        VersionRun versionRun(m_session, v, statements, observer);
        if (skip > 0) {
            writeLog(observer.log, update_log::resumed(v, skip + 1));
            if (observer.resumed)
                observer.resumed(v, skip + 1);
            // Counted as done by the record, and each checked whole: a commit cut
            // off by a killed engine can leave an object half made behind it.
            for (int i = 0; i < skip && !abort; ++i) {
                try {
                    versionRun.makeWhole(i, skip);
                } catch (const BeyondRepair &b) {
                    stopDamaged(v, b.reason, b.statement);
                } catch (const SqlFailure &f) {
                    stopDamaged(v, f.text, statements[i]);
                }
            }
            if (abort)
                break;
        }
        const int last = int(statements.size()) - 1;
        // What records that statement i (from 0) is behind us: the progress row,
        // or its removal with the version's last statement.
        const auto progress = [&](int i) {
            return i == last ? kProgressClear : progressWrite(v, i + 1, startedFrom, m_copied);
        };
        for (int i = skip; i <= last; ++i) {
            const QByteArray &sql = statements[i];
            // The interrupted update may have committed statements that its
            // record does not count (the record went with an options table
            // made again, or the engine kept one without the other): an
            // object there as its statement makes it is taken as made, where
            // running the statement again would fail on it.
            if (m_resumes && v == first) {
                const Target t = targetOf(sql);
                bool made = false;
                try {
                    made = isAsMade(m_session, t);
                } catch (const SqlFailure &) {
                    // The statement runs, and its failure says what is wrong.
                }
                if (made) {
                    writeLog(observer.log, update_log::kept(v, t.name, sql));
                    if (observer.statementPosition)
                        observer.statementPosition(i + 1);
                    if (i >= unrecorded) {
                        try {
                            versionRun.execute(progress(i));
                        } catch (const SqlFailure &f) {
                            stopDamaged(v, f.text, progress(i));
                            break;
                        }
                    }
                    if (observer.committed)
                        observer.committed(v, i + 1);
                    continue;
                }
            }
            writeLog(observer.log, update_log::statement(v, sql));
            if (observer.statementPosition)
                observer.statementPosition(i + 1);
            try {
                m_session.startWork();
                m_session.execute(sql);
                if (i >= unrecorded)
                    m_session.execute(progress(i));
                m_session.finishWork(true);
            } catch (const SqlFailure &f) {
                // The scripts run on any database of their version: a statement
                // that fails while an interrupted update goes on, fails because of
                // what the interruption left.
                if (m_resumes || f.damagedDatabase()) {
                    stopDamaged(v, f.text, sql);
                    break;
                }
                writeLog(observer.log, update_log::failure(v, f.text, sql));
                ok = false;
                if (lastError)
                    *lastError = f.text;
                m_session.rollback();
                recordFailedVersion(m_session, v, observer.log);
                if (!observer.continueAfterFailure || !observer.continueAfterFailure(f.text, sql)) {
                    abort = true;
                    break;
                }
                // Skipped: a later run goes on after it, as this one does.
                if (i >= unrecorded) {
                    try {
                        m_session.startWork();
                        m_session.execute(progress(i));
                        m_session.finishWork(true);
                    } catch (const SqlFailure &) {
                        m_session.rollback();
                    }
                }
                continue;
            }
            // A table made where a cut-off creation left its remains is not
            // whole although the engine said nothing.
            if (targetOf(sql).kind == Target::Table) {
                try {
                    versionRun.makeWhole(i, i + 1);
                } catch (const BeyondRepair &b) {
                    stopDamaged(v, b.reason, b.statement);
                    break;
                } catch (const SqlFailure &f) {
                    stopDamaged(v, f.text, sql);
                    break;
                }
            }
            if (observer.committed)
                observer.committed(v, i + 1);
        }
    }
    writeLog(observer.log, update_log::summary(m_from, m_to, ok));
    return ok;
}

bool runSchemaUpdate(SqlSession &session, int from, int to, const SchemaUpdateObserver &observer, QString *lastError)
{
    return SchemaUpdate(session, from, to).run(observer, lastError);
}
