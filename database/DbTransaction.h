#pragma once

#include <ibase.h>

#include <QObject>

class DbConnection;
class FbClient;

// The transaction of a connection: read_committed, rec_version, nowait. Its
// default end is commit retaining, which commits the work and keeps the
// transaction context. A transaction that a query started by itself is ended
// that way as soon as the last query using it is closed.
class DbTransaction : public QObject
{
    Q_OBJECT

public:
    explicit DbTransaction(DbConnection *connection, QObject *parent = nullptr);
    ~DbTransaction() override;

    DbConnection *connection() const { return m_connection; }
    bool inTransaction() const { return m_handle != 0; }
    // Whether work is under way: a transaction started on purpose, or one a
    // query started whose result is still open. A context kept by commit
    // retaining holds nothing.
    bool holdsWork() const { return inTransaction() && (!m_startedByQuery || m_openQueries > 0); }

    // All throw DbError. start() does nothing in a running transaction.
    void start();
    void commit();
    void commitRetaining();
    void rollback();

    // For the queries bound to this transaction.
    isc_tr_handle *handle() { return &m_handle; }
    // Starts the transaction for a query unless it runs; such a transaction
    // ends with commit retaining when its last query closes.
    void startForQuery();
    void queryOpened() { ++m_openQueries; }
    void queryClosed();
    // The connection is closing: commit, or roll back what cannot be committed.
    void endForClose();
    void connectionGone()
    {
        m_connection = nullptr;
        m_handle = 0;
    }

private:
    void requireActive() const;
    void ended();
    // Runs one of the client's calls that end the work on this transaction;
    // `ends`: the transaction is over after it (a retaining commit keeps it).
    void finish(decltype(&::isc_commit_transaction) FbClient::*call, bool ends);

    DbConnection *m_connection;
    isc_tr_handle m_handle = 0;
    bool m_startedByQuery = false;
    int m_openQueries = 0;
};
