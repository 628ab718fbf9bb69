#pragma once

#include "database/DbConnection.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"

#include <memory>

// A database of the test's own, created at `path` (a plain path: the embedded
// engine), with the program's connection, transaction and query on it.
struct TestDatabase
{
    TestDatabase(const QString &path, const std::shared_ptr<const FbClient> &client)
        : connection(client), transaction(&connection), query(&connection, &transaction),
          session(connection, transaction, query)
    {
        connection.setDatabaseName(path);
        connection.setUserName(QStringLiteral("SYSDBA"));
        connection.setPassword(QStringLiteral("x"));
        connection.createDatabase();
    }

    DbConnection connection;
    DbTransaction transaction;
    DbQuery query;
    DbSqlSession session;
};

// The program's connection on an existing database: a plain path, or a
// server's "host:path" with that server's password.
struct Attached
{
    Attached(const QString &name, const std::shared_ptr<const FbClient> &client,
             const QByteArray &password = QByteArray("x"))
        : connection(client), transaction(&connection), query(&connection, &transaction),
          session(connection, transaction, query)
    {
        connection.setDatabaseName(name);
        connection.setUserName(QStringLiteral("SYSDBA"));
        connection.setPassword(QString::fromLocal8Bit(password));
        connection.open();
    }
    ~Attached() { connection.close(); }

    DbConnection connection;
    DbTransaction transaction;
    DbQuery query;
    DbSqlSession session;
};
