#pragma once

#include "DbValue.h"

#include <ibase.h>

#include <QByteArray>
#include <QList>
#include <QObject>

#include <vector>

class DbConnection;
class DbTransaction;

// A statement on a connection within its transaction. The text goes to the
// server exactly as written: parameters are the server's own "?" markers, so a
// ":name" (a variable inside a procedure body) is never taken for a parameter.
// A query starts its transaction when none runs; that transaction then ends
// with commit retaining when the last query using it closes. A query goes
// before its transaction; the connection may go first.
class DbQuery : public QObject
{
    Q_OBJECT

public:
    DbQuery(DbConnection *connection, DbTransaction *transaction, QObject *parent = nullptr);
    ~DbQuery() override;

    // Code page 1251 bytes. Setting a text closes the query.
    void setSql(const QByteArray &sql);
    QByteArray sql() const { return m_sql; }

    // Values for the "?" markers in order; markers without a value are NULL.
    void setParams(const QList<DbValue> &params) { m_params = params; }
    void setParam(int index, const DbValue &value);
    void clearParams() { m_params.clear(); }

    // Prepares and executes the text with the parameters. A statement that
    // returns rows stays open for next(); any other is closed at once. Throws
    // DbError; the query is closed after a failure.
    void exec();
    // Moves to the next row; false after the last one. Throws DbError.
    bool next();
    bool isOpen() const { return m_open; }

    int columnCount() const { return int(m_columnNames.size()); }
    QByteArray columnName(int column) const { return m_columnNames.value(column); }
    // Case-insensitive; -1 when there is no such column.
    int columnIndex(const QByteArray &name) const;
    // The current row's value; NULL outside the row range.
    DbValue value(int column) const { return m_row.value(column); }
    DbValue value(const QByteArray &name) const { return value(columnIndex(name)); }

    // Ends the result; may commit (retaining) a transaction that a query
    // started. Throws DbError when that commit fails.
    void close();

    // For the connection: it is closing (or gone); drop the server's handle.
    void release();
    void connectionGone();

private:
    void allocateStatement();
    int statementType();
    void bindParams(XSQLDA *in, std::vector<std::vector<char>> &buffers, std::vector<short> &indicators);
    void createBlob(const QByteArray &bytes, ISC_QUAD *id);
    QByteArray readBlob(const ISC_QUAD &id);
    QList<DbValue> readRow();
    XSQLDA *outDescriptor() { return reinterpret_cast<XSQLDA *>(m_outStorage.data()); }

    DbConnection *m_connection;
    DbTransaction *m_transaction;
    QByteArray m_sql;
    QList<DbValue> m_params;
    isc_stmt_handle m_statement = 0;
    bool m_open = false;
    bool m_cursor = false;
    bool m_atEnd = false;
    // A procedure's single output row, handed out by the first next().
    bool m_pendingRow = false;
    QList<QByteArray> m_columnNames;
    QList<DbValue> m_row;
    std::vector<char> m_outStorage;
    std::vector<std::vector<char>> m_outBuffers;
    std::vector<short> m_outIndicators;
};
