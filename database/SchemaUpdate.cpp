#include "SchemaUpdate.h"

#include "settings/Cp1251.h"
#include "settings/IntegerText.h"
#include "settings/ResUtils.h"

#include <algorithm>

namespace {

const QByteArray kVersionQuery = "SELECT * FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'";
const QByteArray kHistoryQuery = "SELECT STRVALUE FROM DBOPTIONS WHERE (OPTIONNAME='DBRELEASE')";
// The history is written with a bound parameter, never pasted into the text.
const QByteArray kHistoryUpdate = "UPDATE DBOPTIONS SET STRVALUE=? WHERE (OPTIONNAME='DBRELEASE')";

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

} // namespace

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

bool runSchemaUpdate(SqlSession &session, int from, int to, const SchemaUpdateObserver &observer)
{
    bool ok = true;
    bool abort = false;
    for (int v = from + 1; v <= to && !abort; ++v) {
        if (observer.currentVersion)
            observer.currentVersion(v);
        const QList<QByteArray> statements = splitScript(scriptForVersion(v));
        if (observer.statementCount) {
            observer.statementCount(0);
            observer.statementCount(int(statements.size()));
        }
        if (observer.statementPosition)
            observer.statementPosition(0);
        int position = 0;
        for (const QByteArray &sql : statements) {
            writeLog(observer.log, update_log::statement(v, sql));
            if (observer.statementPosition)
                observer.statementPosition(++position);
            try {
                session.startWork();
                session.execute(sql);
                session.finishWork(true);
            } catch (const SqlFailure &f) {
                writeLog(observer.log, update_log::failure(v, f.text, sql));
                ok = false;
                session.rollback();
                recordFailedVersion(session, v, observer.log);
                if (!observer.continueAfterFailure || !observer.continueAfterFailure(f.text, sql)) {
                    abort = true;
                    break;
                }
            }
        }
    }
    writeLog(observer.log, update_log::summary(from, to, ok));
    return ok;
}
