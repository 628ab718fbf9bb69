#pragma once

#include "DbServices.h"
#include "FbClient.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class DbTransaction;
class DbQuery;

// One attachment to a settings database: "host:path" goes through the server,
// a plain path opens the file with the embedded engine in this process. Every
// attachment uses the character set WIN1251 and SQL dialect 1.
class DbConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr unsigned short Dialect = 1;

    explicit DbConnection(std::shared_ptr<const FbClient> client, QObject *parent = nullptr);
    ~DbConnection() override;

    const FbClient &client() const { return *m_client; }

    void setDatabaseName(const QString &name) { m_databaseName = name; }
    QString databaseName() const { return m_databaseName; }
    // User name and password travel as code page 1251 bytes; the password is
    // kept only for the next open and never given back.
    void setUserName(const QString &userName) { m_userName = userName; }
    QString userName() const { return m_userName; }
    void setPassword(const QString &password) { m_password = password; }
    // The engine's backup and restore of this connection's database, with its
    // user name and password; the password goes on inside, never given back.
    DbServices services() const { return DbServices(m_client, m_databaseName, m_userName, m_password); }

    // After this many milliseconds without database work (attaching, a
    // transaction step, executing, fetching) an open connection closes itself
    // like close() does, emitting disconnected() and then idleTimedOut(); an
    // open result or a running transaction does not hold it open. 0 switches
    // the time-out off.
    void setIdleTimeout(int milliseconds);
    int idleTimeout() const { return m_idleTimeout; }

    // Connected for the program: attached, or resting between commands.
    bool isConnected() const { return m_handle != 0 || m_resting; }
    bool isAttached() const { return m_handle != 0; }

    // A file opened by the embedded engine is the engine's alone while it is
    // attached: another program's engine cannot open it (korvanctl beside the
    // editor). A connection that rests between commands detaches as soon as
    // control is back in the event loop with no transaction working and no
    // result open, stays connected for the program, and attaches again at its
    // next piece of work.
    void setRestsBetweenCommands(bool rests);
    // What the program tells its user to do when another program's engine
    // holds the file past a moment's wait: added to the engine's message, %1
    // the file's absolute path.
    void setHeldFileAdvice(const QString &advice) { m_heldFileAdvice = advice; }
    bool restsBetweenCommands() const { return m_rests; }

    // Attaches; emits connected() before returning. Throws DbError.
    void open();
    // Closes the open queries, commits the active transactions, detaches and
    // emits disconnected(). Never throws: a connection being closed is gone for
    // the program whatever the server answers.
    void close();

    // CREATE DATABASE for the current name, user name and password (page size
    // 4096, WIN1251, dialect 1), executed outside any transaction. On success
    // the connection is attached to the new database, as the creation leaves
    // it; connected() is not emitted, as the database has no schema yet.
    // Throws DbError.
    void createDatabase();
    // The creation statement in the bytes sent: every single quote of the name,
    // user name and password doubled, so each stays one literal.
    static QByteArray createDatabaseStatement(const QString &databaseName, const QString &userName,
                                              const QString &password);

    // For the transactions and queries bound to this connection.
    isc_db_handle *handle() { return &m_handle; }
    void noteActivity();
    void attach(DbTransaction *transaction) { m_transactions.append(transaction); }
    void detach(DbTransaction *transaction) { m_transactions.removeAll(transaction); }
    void attach(DbQuery *query) { m_queries.append(query); }
    void detach(DbQuery *query) { m_queries.removeAll(query); }
    // Throws DbError unless connected; attaches a resting connection again.
    void requireConnected();

signals:
    void connected();
    void disconnected();
    void idleTimedOut();

private:
    void onIdleTimeout();
    void onRest();
    void attachHandle();
    void releaseDependents();

    std::shared_ptr<const FbClient> m_client;
    QString m_databaseName;
    QString m_userName;
    QString m_password;
    int m_idleTimeout = 0;
    QTimer m_idleTimer;
    QTimer m_restTimer;
    QString m_heldFileAdvice;
    bool m_rests = false;
    bool m_resting = false;
    isc_db_handle m_handle = 0;
    QList<DbTransaction *> m_transactions;
    QList<DbQuery *> m_queries;
};
