#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the schema update needs of a connection: one statement at a time, each
// in its own unit of work. Failures are raised as SqlFailure.
class SqlSession
{
public:
    virtual ~SqlSession() = default;
    // Starts a unit of work (or commits the running one, keeping its context).
    virtual void startWork() = 0;
    // Commits the running unit of work, for good (`hard`) or keeping its context.
    virtual void finishWork(bool hard) = 0;
    // Rolls back the running unit of work, if there is one; never raises.
    virtual void rollback() = 0;
    // Executes a statement exactly as written (no parameter markers are looked
    // for), or with the bound text parameters given for its "?" markers.
    virtual void execute(const QByteArray &statement, const QList<QByteArray> &parameters = {}) = 0;
    // The first row's value of `column`; none when there is no row or it is NULL.
    virtual std::optional<QByteArray> queryValue(const QByteArray &statement, const QByteArray &column) = 0;
};

struct SqlFailure
{
    QString text;
    int code = 0;
};

// The highest n for which every embedded script SQL0..SQLn exists (-1: none).
int programSchemaVersion();
// MINVALUE of the DBRELEASE option as an integer (NULL or no row: 0); -1 when
// the query fails, which is how an empty database asks for every script.
int databaseSchemaVersion(SqlSession &session);

// The statements of a script: the text before each "^", stripped of blanks and
// line breaks; whatever follows the last "^" is never run.
QList<QByteArray> splitScript(const QByteArray &script);
// The text of script `version` as it is run, with the statement that records
// the version appended for every script after the first.
QByteArray scriptForVersion(int version);

// The failed-versions history with `version` added: kept sorted as text, no
// duplicates, at most 100 characters by dropping entries from the front.
QByteArray addFailedVersion(const QByteArray &history, int version, bool *alreadyRegistered);

// The protocol texts the update writes to the application log.
namespace update_log {
QByteArray statement(int version, const QByteArray &sql);
QByteArray failure(int version, const QString &error, const QByteArray &sql);
QByteArray summary(int from, int to, bool ok);
QByteArray history(int version, bool added, const QByteArray &list);
QByteArray historyFailure(int version, const QString &error, const QByteArray &sql);
// An update of `version` that was interrupted goes on at statement `statement` (from 1).
QByteArray resumed(int version, int statement);
} // namespace update_log

// Where an update that was interrupted stopped: the version it was applying and
// how many of that version's statements had been committed.
struct InterruptedUpdate
{
    int version = 0;
    int committed = 0;
};
// None when no update was interrupted (see the rules in the source).
std::optional<InterruptedUpdate> findInterruptedUpdate(SqlSession &session);

// Progress and questions of a running update, for the wizard window and for
// korvanctl alike.
struct SchemaUpdateObserver
{
    std::function<void(int version)> currentVersion;
    std::function<void(int count)> statementCount;
    std::function<void(int position)> statementPosition;
    // A statement failed: show it; then the answer decides whether to go on
    // with the next statement (true) or stop the whole update (false).
    std::function<bool(const QString &error, const QByteArray &statement)> continueAfterFailure;
    std::function<void(const QByteArray &text)> log;
    // An interrupted update of `version` goes on at statement `statement` (from 1).
    std::function<void(int version, int statement)> resumed;
    // Statement `done` (from 1) of `version` and its progress record are committed.
    std::function<void(int version, int done)> committed;
};

// Applies the scripts after `from` up to `to`, each statement committed on its
// own together with the record of how far the update got, so that an update
// interrupted anywhere goes on where it stopped when it is run again. True when
// every statement ran; an update with skipped failures is false, and
// `lastError` then holds the last failure's text.
bool runSchemaUpdate(SqlSession &session, int from, int to, const SchemaUpdateObserver &observer,
                     QString *lastError = nullptr);

// Adds a failed version to the database's history; failures are only logged.
void recordFailedVersion(SqlSession &session, int version, const std::function<void(const QByteArray &)> &log);
