#include "SchemaUpdate.h"

#include "settings/Cp1251.h"
#include "settings/IntegerText.h"
#include "settings/ResUtils.h"

#include <algorithm>
#include <cctype>

namespace {

const QByteArray kVersionQuery = "SELECT * FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'";
const QByteArray kHistoryQuery = "SELECT STRVALUE FROM DBOPTIONS WHERE (OPTIONNAME='DBRELEASE')";
// The history is written with a bound parameter, never pasted into the text.
const QByteArray kHistoryUpdate = "UPDATE DBOPTIONS SET STRVALUE=? WHERE (OPTIONNAME='DBRELEASE')";

// How far an update got is one row of its own in DBOPTIONS (peers read only
// DBRELEASE): MINVALUE the version being applied, MAXVALUE the number of its
// statements committed. It is written in the same transaction as the statement it
// counts, so it can never disagree with the schema, and removed in the
// transaction of the version's last statement (the one that records the version).
const QByteArray kProgressOption = "DBUPDATEPROGRESS";
const QByteArray kProgressVersion = "SELECT MINVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBUPDATEPROGRESS'";
const QByteArray kProgressCount = "SELECT MAXVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBUPDATEPROGRESS'";
const QByteArray kProgressClear = "DELETE FROM DBOPTIONS WHERE OPTIONNAME='DBUPDATEPROGRESS'";
const QByteArray kReleaseRow = "SELECT OPTIONNAME FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'";

QByteArray progressWrite(int version, int done)
{
    // Both values are the program's own integers.
    return "UPDATE OR INSERT INTO DBOPTIONS (OPTIONNAME, MINVALUE, MAXVALUE) VALUES ('DBUPDATEPROGRESS', "
        + QByteArray::number(version) + ", " + QByteArray::number(done) + ") MATCHING (OPTIONNAME)";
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

QByteArray objectName(const QList<QByteArray> &words, int at)
{
    if (at >= words.size())
        return QByteArray();
    QByteArray name;
    for (const char c : words[at]) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'))
            break;
        name += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

bool exists(SqlSession &session, const char *table, const char *column, const QByteArray &name)
{
    // The name is one of the script's own identifiers (letters, digits, "_" and
    // "$" only); names in the system tables are padded with blanks, which "="
    // ignores.
    const auto n = session.queryValue(QByteArray("SELECT COUNT(*) AS N FROM ") + table + " WHERE " + column + " = '"
                                          + name + "'",
                                      "N");
    return !name.isEmpty() && n && readInteger(*n, 0) > 0;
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

} // namespace

std::optional<InterruptedUpdate> findInterruptedUpdate(SqlSession &session)
{
    // The rules, in the order the update leaves its traces:
    // 1. A progress row: the update of its version stopped after its count of statements.
    // 2. DBOPTIONS without a DBRELEASE row and without a progress row: script 0
    //    stopped right after creating DBOPTIONS (its later statements record progress,
    //    its last one inserts DBRELEASE).
    // 3. No DBOPTIONS: script 0 stopped within the statements that come before it,
    //    or never started. Those statements ran in order, each committed on its own,
    //    and each leaves an object (or a generator value) that the system tables
    //    show: the last one whose effect shows tells how many were committed. None
    //    showing is an empty database, which is no interrupted update.
    std::optional<QByteArray> version, count;
    try {
        version = session.queryValue(kProgressVersion, "MINVALUE");
        count = session.queryValue(kProgressCount, "MAXVALUE");
    } catch (const SqlFailure &) {
        const QList<QByteArray> statements = splitScript(scriptForVersion(0));
        const int stretch = unrecordedStatements(0, statements);
        try {
            for (int i = stretch - 1; i >= 0; --i) {
                if (effectVisible(session, statements[i]))
                    return InterruptedUpdate{0, i + 1};
            }
        } catch (const SqlFailure &) {
            // The system tables answer on every Firebird database; if they did
            // not, the update goes on as for an empty one and reports its errors.
        }
        return std::nullopt;
    }
    if (version && count)
        return InterruptedUpdate{readInteger(*version, 0), readInteger(*count, 0)};
    try {
        if (!session.queryValue(kReleaseRow, "OPTIONNAME")) {
            const QList<QByteArray> statements = splitScript(scriptForVersion(0));
            return InterruptedUpdate{0, unrecordedStatements(0, statements)};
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

bool runSchemaUpdate(SqlSession &session, int from, int to, const SchemaUpdateObserver &observer,
                     QString *lastError)
{
    // An interrupted update goes on after its last committed statement; a record
    // that does not fit the version the database reports is not trusted.
    int first = from + 1;
    int alreadyDone = 0;
    if (const auto stopped = findInterruptedUpdate(session)) {
        if (stopped->version == from + 1 || (stopped->version == 0 && from <= 0)) {
            first = stopped->version;
            alreadyDone = stopped->committed;
        }
    }
    bool ok = true;
    bool abort = false;
    for (int v = first; v <= to && !abort; ++v) {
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
        if (skip > 0) {
            writeLog(observer.log, update_log::resumed(v, skip + 1));
            if (observer.resumed)
                observer.resumed(v, skip + 1);
        }
        const int last = int(statements.size()) - 1;
        // What records that statement i (from 0) is behind us: the progress row,
        // or its removal with the version's last statement.
        const auto progress = [&](int i) { return i == last ? kProgressClear : progressWrite(v, i + 1); };
        for (int i = skip; i <= last; ++i) {
            const QByteArray &sql = statements[i];
            writeLog(observer.log, update_log::statement(v, sql));
            if (observer.statementPosition)
                observer.statementPosition(i + 1);
            try {
                session.startWork();
                session.execute(sql);
                if (i >= unrecorded)
                    session.execute(progress(i));
                session.finishWork(true);
                if (observer.committed)
                    observer.committed(v, i + 1);
            } catch (const SqlFailure &f) {
                writeLog(observer.log, update_log::failure(v, f.text, sql));
                ok = false;
                if (lastError)
                    *lastError = f.text;
                session.rollback();
                recordFailedVersion(session, v, observer.log);
                if (!observer.continueAfterFailure || !observer.continueAfterFailure(f.text, sql)) {
                    abort = true;
                    break;
                }
                // Skipped: a later run goes on after it, as this one does.
                if (i >= unrecorded) {
                    try {
                        session.startWork();
                        session.execute(progress(i));
                        session.finishWork(true);
                    } catch (const SqlFailure &) {
                        session.rollback();
                    }
                }
            }
        }
    }
    writeLog(observer.log, update_log::summary(from, to, ok));
    return ok;
}
