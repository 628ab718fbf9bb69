/*
 * Finds attachments whose client process has ended by comparing the process numbers in Firebird's
 * monitoring tables with the entries under /proc. Each look runs in its own unit of work on the
 * caller's session, which a failed query rolls back, so SqlFailure from the queries becomes an
 * empty, absent or false result. The helpers in the unnamed namespace start no work themselves and
 * rely on the public functions to have done so. Where /proc is absent, no client is ever reported
 * gone.
 */
#include "GoneClients.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

// Whether a process is gone can be told only where the system lists them.
bool processesListed()
{
    // The entry of the calling process itself exists wherever /proc is mounted, so its absence
    // means there is no list to consult.
    return QFileInfo(QStringLiteral("/proc/self")).exists();
}

// Number 0 stands for an unknown process and counts as not gone. Without the check on the list,
// every process would look gone on a system that has no /proc.
bool processGone(qint64 pid)
{
    return pid > 0 && processesListed() && !QFileInfo(QStringLiteral("/proc/%1").arg(pid)).exists();
}

// The outer parentheses keep the OR together when this is appended after AND. A NULL address
// matches neither prefix. describeAttachment repeats the same two prefixes, so change both
// together.
const char kLocal[] = "(MON$REMOTE_ADDRESS STARTING WITH '127.' OR MON$REMOTE_ADDRESS STARTING WITH '::1')";

// One value of the attachment as text; empty where the server leaves it NULL
// or cannot give it in the connection's code page.
QByteArray attachmentText(SqlSession &session, qint64 id, const char *column)
{
    try {
        return session
            .queryValue(QByteArray("SELECT TRIM(CAST(") + column
                            + " AS VARCHAR(255))) AS V FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = "
                            + QByteArray::number(id),
                        "V")
            .value_or(QByteArray());
    } catch (const SqlFailure &) {
        // Caught for each column, so one unreadable text does not cost the caller the others.
        return QByteArray();
    }
}

// Within a unit of work, so that every column comes from one snapshot.
ClientAttachment describeAttachment(SqlSession &session, qint64 id)
{
    ClientAttachment a;
    a.id = id;
    a.user = attachmentText(session, id, "MON$USER");
    a.host = attachmentText(session, id, "MON$REMOTE_HOST");
    a.program = attachmentText(session, id, "MON$REMOTE_PROCESS");
    // Empty text converts to 0, which processGone takes as not gone.
    a.pid = attachmentText(session, id, "MON$REMOTE_PID").toLongLong();
    const QByteArray address = attachmentText(session, id, "MON$REMOTE_ADDRESS");
    a.gone = (address.startsWith("127.") || address.startsWith("::1")) && processGone(a.pid);
    try {
        // LIST folds the rows into one value, since queryValue yields a single one: transactions
        // 17 and 42 arrive as "17,42". With no rows it is NULL and the list stays empty.
        const QByteArray transactions =
            session
                .queryValue("SELECT CAST(LIST(MON$TRANSACTION_ID) AS VARCHAR(8000)) AS T FROM MON$TRANSACTIONS "
                            "WHERE MON$ATTACHMENT_ID = "
                                + QByteArray::number(id),
                            "T")
                .value_or(QByteArray());
        for (const QByteArray &number : transactions.split(',')) {
            // Splitting empty text still yields one empty item, which would otherwise be added as
            // transaction 0.
            if (!number.trimmed().isEmpty())
                a.transactions.append(number.trimmed().toLongLong());
        }
    } catch (const SqlFailure &) {
    }
    return a;
}

// The attachment numbers and process numbers of the other attachments of
// programs on this machine; throws SqlFailure.
QList<QPair<qint64, qint64>> localAttachments(SqlSession &session)
{
    const QByteArray list =
        session
            .queryValue(QByteArray("SELECT CAST(LIST(MON$ATTACHMENT_ID || ':' || MON$REMOTE_PID) AS VARCHAR(8000)) "
                                   "AS P FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                   "AND MON$REMOTE_PID IS NOT NULL AND ")
                            + kLocal,
                        "P")
            .value_or(QByteArray());
    QList<QPair<qint64, qint64>> out;
    for (const QByteArray &item : list.split(',')) {
        // An item such as "12:3456" gives attachment 12 and process 3456; the empty item of an
        // empty list has one part and is dropped.
        const QList<QByteArray> parts = item.trimmed().split(':');
        if (parts.size() == 2)
            out.append({parts[0].toLongLong(), parts[1].toLongLong()});
    }
    return out;
}

} // namespace

QList<ClientAttachment> goneClients(SqlSession &session)
{
    QList<ClientAttachment> gone;
    if (!processesListed())
        return gone;
    try {
        // The monitoring tables hold still for a transaction: each look is one.
        session.startWork();
        for (const auto &[id, pid] : localAttachments(session)) {
            if (processGone(pid))
                gone.append(describeAttachment(session, id));
        }
        session.finishWork(true);
    } catch (const SqlFailure &) {
        // Entries already gathered are discarded too, so a caller never gets a partial list.
        session.rollback();
        return {};
    }
    return gone;
}

std::optional<ClientAttachment> transactionOwner(SqlSession &session, qint64 transaction)
{
    try {
        session.startWork();
        const auto id =
            session.queryValue("SELECT MON$ATTACHMENT_ID AS A FROM MON$TRANSACTIONS WHERE MON$TRANSACTION_ID = "
                                   + QByteArray::number(transaction),
                               "A");
        std::optional<ClientAttachment> owner;
        if (id)
            owner = describeAttachment(session, id->toLongLong());
        session.finishWork(true);
        return owner;
    } catch (const SqlFailure &) {
        session.rollback();
        return std::nullopt;
    }
}

// The name is compared letter for letter with the stored one, which is upper case for a table
// created without quotes. DISTINCT names an attachment once even if several of its transactions
// inserted rows. An empty list means nobody is inserting; nullopt means the query failed.
std::optional<QList<ClientAttachment>> attachmentsInserting(SqlSession &session, const QByteArray &table)
{
    try {
        session.startWork();
        const QByteArray ids =
            session
                .queryValue(
                    "SELECT CAST(LIST(DISTINCT T.MON$ATTACHMENT_ID) AS VARCHAR(8000)) AS A FROM MON$TRANSACTIONS T "
                    "JOIN MON$TABLE_STATS S ON S.MON$STAT_ID = T.MON$STAT_ID "
                    "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = S.MON$RECORD_STAT_ID "
                    "WHERE T.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND R.MON$RECORD_INSERTS > 0 "
                    "AND S.MON$TABLE_NAME = '"
                        + table + "'",
                    "A")
                .value_or(QByteArray());
        QList<ClientAttachment> out;
        for (const QByteArray &id : ids.split(',')) {
            if (!id.trimmed().isEmpty())
                out.append(describeAttachment(session, id.trimmed().toLongLong()));
        }
        session.finishWork(true);
        return out;
    } catch (const SqlFailure &) {
        session.rollback();
        return std::nullopt;
    }
}

bool seesEveryAttachment(SqlSession &session)
{
    try {
        session.startWork();
        // MON$DATABASE holds a single row, so the count is 1 when one of the conditions holds and
        // 0 otherwise.
        const auto n = session.queryValue("SELECT COUNT(*) AS N FROM MON$DATABASE WHERE CURRENT_USER = 'SYSDBA' "
                                          "OR CURRENT_USER = MON$OWNER OR CURRENT_ROLE = 'RDB$ADMIN'",
                                          "N");
        session.finishWork(true);
        return n && n->toInt() > 0;
    } catch (const SqlFailure &) {
        session.rollback();
        return false;
    }
}

bool awaitGoneClients(SqlSession &session, int timeoutMs, std::optional<qint64> attachment)
{
    if (!processesListed())
        return true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool waiting = false;
        try {
            // Begun anew in each round; within one transaction the same snapshot would return and
            // the wait could never see an attachment leave.
            session.startWork();
            for (const auto &[id, pid] : localAttachments(session)) {
                if ((!attachment || id == *attachment) && processGone(pid))
                    waiting = true;
            }
            session.finishWork(true);
        } catch (const SqlFailure &) {
            session.rollback();
            return false;
        }
        if (!waiting)
            return true;
        // Tested after the look, so even a timeout of 0 looks once. With 250 and quick queries,
        // the looks come at about 0, 100, 200 and 300 ms, and the last one gives up.
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(100);
    }
}
