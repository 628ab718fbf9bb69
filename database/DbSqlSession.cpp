/*
 * Runs the SQL of a schema update on a connection, transaction and query that belong to the
 * caller. A DbError from starting, finishing or executing leaves as a SqlFailure carrying message,
 * SQL code and engine codes, while rollback swallows it. Work begins with startWork, goes through
 * execute and queryValue, and ends in finishWork or rollback.
 */
#include "DbSqlSession.h"

#include "DbConnection.h"
#include "DbError.h"
#include "DbQuery.h"
#include "DbTransaction.h"

namespace {

// Takes its return type from the callable, so void work and returned values share one wrapper.
template<typename F>
auto translated(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const DbError &e) {
        throw SqlFailure{e.message(), int(e.sqlCode()), e.iscCodes()};
    }
}

} // namespace

DbSqlSession::DbSqlSession(DbConnection &connection, DbTransaction &transaction, DbQuery &query)
    : m_connection(connection), m_transaction(transaction), m_query(query)
{
}

// Work pending in a running transaction is committed here, so a later rollback undoes only what
// follows.
void DbSqlSession::startWork()
{
    translated([&] {
        if (m_transaction.inTransaction())
            m_transaction.commitRetaining();
        else
            m_transaction.start();
    });
}

void DbSqlSession::finishWork(bool hard)
{
    translated([&] {
        if (!m_transaction.inTransaction())
            return;
        if (hard)
            m_transaction.commit();
        else
            m_transaction.commitRetaining();
    });
}

void DbSqlSession::rollback()
{
    try {
        m_query.close();
        if (m_transaction.inTransaction())
            m_transaction.rollback();
    } catch (const DbError &) {
        // Nothing more can be undone; the caller reports the first failure.
    }
}

void DbSqlSession::execute(const QByteArray &statement, const QList<QByteArray> &parameters)
{
    translated([&] {
        m_query.close();
        m_query.setSql(statement);
        QList<DbValue> values;
        for (const QByteArray &p : parameters)
            values.append(DbValue::text(p));
        m_query.setParams(values);
        m_query.exec();
        m_query.close();
    });
}

std::optional<QByteArray> DbSqlSession::queryValue(const QByteArray &statement, const QByteArray &column)
{
    return translated([&]() -> std::optional<QByteArray> {
        m_query.close();
        m_query.setSql(statement);
        m_query.clearParams();
        m_query.exec();
        // Stays empty both when no row comes and when the column is NULL; rows after the first are
        // not read.
        std::optional<QByteArray> result;
        if (m_query.next()) {
            const DbValue v = m_query.value(column);
            if (!v.isNull())
                result = v.toBytes();
        }
        m_query.close();
        return result;
    });
}
