#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "GoneClients.h"
#include "SqlSession.h"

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
// An object that an interrupted statement left half made is dropped and `sql` runs again.
QByteArray remade(int version, const QByteArray &object, const QByteArray &sql);
// A statement the interrupted update is not recorded to have run finds its
// object made as it makes it; the object is kept and the statement not run.
QByteArray kept(int version, const QByteArray &object, const QByteArray &sql);
// The update stopped: the database was damaged by an interruption (or the engine reports damage).
QByteArray damaged(int version, const QString &error, const QByteArray &sql);
// The copy made before the first statement of an update from `from`, and its failure.
QByteArray backup(int from, const QString &file);
QByteArray backupFailure(int from, const QString &file, const QString &error);
// The user chose to update without a copy.
QByteArray withoutBackup(int from);
// The copy made before the update is kept after it.
QByteArray backupKept(const QString &file);
// The copy took the place of the damaged database, which is kept under `keptAs`.
QByteArray restored(const QString &backupFile, const QString &database, const QString &keptAs);
} // namespace update_log

// Where an update that was interrupted stopped: the version it was applying and
// how many of that version's statements had been committed; the version that
// update started from and whether a copy of the database was made then (not
// known from a record that an older program wrote).
struct InterruptedUpdate
{
    int version = 0;
    int committed = 0;
    std::optional<int> startedFrom;
    std::optional<bool> copied;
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
    // The update stopped without a question: the database was damaged by an
    // interruption (a statement failed while an interrupted update went on, or
    // the engine reports damage). The copy made before the update is the way back.
    std::function<void(const QString &error, const QByteArray &statement)> damaged;
};

// One update of the schema from the database's version to the program's. It
// finds out first whether it goes on with an interrupted update, which decides
// whether a copy of the database is made before it (a fresh update) or the copy
// the interrupted one made is the way back.
class SchemaUpdate
{
public:
    SchemaUpdate(SqlSession &session, int from, int to);

    int from() const { return m_from; }
    int to() const { return m_to; }
    // The interrupted update this one goes on with; none for a fresh update.
    const std::optional<InterruptedUpdate> &resumes() const { return m_resumes; }
    // The schema version of the copy that belongs to this update: the
    // database's, or the one the interrupted update started from.
    int copyVersion() const;
    // Whether that copy was made: set by whoever made it before a fresh
    // update; for a resumed one, what the interrupted update recorded.
    std::optional<bool> copied() const { return m_copied; }
    void setCopied(bool copied) { m_copied = copied; }

    // Applies the scripts after `from` up to `to`, each statement committed on
    // its own together with the record of how far the update got, so that an
    // update interrupted anywhere goes on where it stopped when it is run
    // again; what an interruption left half made is made again. True when every
    // statement ran; an update with skipped failures is false, and `lastError`
    // then holds the last failure's text.
    bool run(const SchemaUpdateObserver &observer, QString *lastError = nullptr);
    // The last run stopped because the database was damaged.
    bool damaged() const { return m_damaged; }

private:
    SqlSession &m_session;
    int m_from;
    int m_to;
    std::optional<InterruptedUpdate> m_resumes;
    std::optional<bool> m_copied;
    bool m_damaged = false;
};

// SchemaUpdate(session, from, to).run(observer, lastError), for an update that
// makes no copy of the database first.
bool runSchemaUpdate(SqlSession &session, int from, int to, const SchemaUpdateObserver &observer,
                     QString *lastError = nullptr);

// Adds a failed version to the database's history; failures are only logged.
void recordFailedVersion(SqlSession &session, int version, const std::function<void(const QByteArray &)> &log);
