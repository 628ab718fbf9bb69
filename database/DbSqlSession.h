/*
 * Adapts a DbConnection, DbTransaction and DbQuery to the SqlSession interface. They are held as
 * references, so they must outlive the session, and the one query is reused by each execute and
 * queryValue call.
 */
#pragma once

#include "SchemaUpdate.h"

class DbConnection;
class DbQuery;
class DbTransaction;

// The schema update's view of the program's connection, transaction and query.
class DbSqlSession : public SqlSession
{
public:
    DbSqlSession(DbConnection &connection, DbTransaction &transaction, DbQuery &query);

    void startWork() override;
    void finishWork(bool hard) override;
    void rollback() override;
    void execute(const QByteArray &statement, const QList<QByteArray> &parameters = {}) override;
    std::optional<QByteArray> queryValue(const QByteArray &statement, const QByteArray &column) override;

private:
    DbConnection &m_connection;
    DbTransaction &m_transaction;
    DbQuery &m_query;
};
