/*
 * Starts and ends the single transaction of a connection through the client library's function
 * pointers. A nonzero handle means active; beside it, a flag and a count of open queries decide
 * when a transaction started by a query is committed. The connection is told of the transaction on
 * construction and destruction, and of activity after each successful start, commit or rollback.
 */
#include "DbTransaction.h"

#include "DbConnection.h"
#include "DbError.h"

namespace {

const char transactionParameters[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                      isc_tpb_nowait};

} // namespace

DbTransaction::DbTransaction(DbConnection *connection, QObject *parent) : QObject(parent), m_connection(connection)
{
    m_connection->attach(this);
}

DbTransaction::~DbTransaction()
{
    if (m_connection) {
        endForClose();
        m_connection->detach(this);
    }
}

void DbTransaction::requireActive() const
{
    if (!m_connection)
        throw DbError(QStringLiteral("Transaction has no connection"));
    if (!inTransaction())
        throw DbError(QStringLiteral("Transaction is not active"));
}

void DbTransaction::ended()
{
    m_handle = 0;
    m_startedByQuery = false;
}

void DbTransaction::start()
{
    if (!m_connection)
        throw DbError(QStringLiteral("Transaction has no connection"));
    m_connection->requireConnected();
    if (inTransaction())
        return;
    const FbClient &client = m_connection->client();
    ISC_STATUS_ARRAY status;
    // Filled in a local first, so a failed start leaves m_handle at zero and the object inactive.
    isc_tr_handle handle = 0;
    if (client.startTransaction(status, &handle, 1, m_connection->handle(), short(sizeof transactionParameters),
                                transactionParameters))
        throw DbError::fromStatus(client, status);
    m_handle = handle;
    m_startedByQuery = false;
    m_connection->noteActivity();
}

void DbTransaction::startForQuery()
{
    if (inTransaction())
        return;
    start();
    // Must follow start(), which clears the flag.
    m_startedByQuery = true;
}

void DbTransaction::finish(decltype(&::isc_commit_transaction) FbClient::*call, bool ends)
{
    requireActive();
    const FbClient &client = m_connection->client();
    ISC_STATUS_ARRAY status;
    // On failure the exception leaves before ended(), so the flag and any handle the client kept
    // stay for a later rollback.
    if ((client.*call)(status, &m_handle))
        throw DbError::fromStatus(client, status);
    if (ends)
        ended();
    m_connection->noteActivity();
}

void DbTransaction::commit()
{
    finish(&FbClient::commitTransaction, true);
}

void DbTransaction::commitRetaining()
{
    finish(&FbClient::commitRetaining, false);
}

void DbTransaction::rollback()
{
    finish(&FbClient::rollbackTransaction, true);
}

void DbTransaction::queryClosed()
{
    // With two queries open, the first close takes the count from 2 to 1 and commits nothing; the
    // second reaches 0 and commits. The guard keeps a close arriving after endForClose from going
    // below zero.
    if (m_openQueries > 0)
        --m_openQueries;
    if (m_openQueries == 0 && m_startedByQuery && inTransaction())
        commitRetaining();
}

void DbTransaction::endForClose()
{
    m_openQueries = 0;
    if (!m_connection || !inTransaction())
        return;
    const FbClient &client = m_connection->client();
    ISC_STATUS_ARRAY status;
    if (client.commitTransaction(status, &m_handle))
        client.rollbackTransaction(status, &m_handle);
    ended();
}
