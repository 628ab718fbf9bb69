#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
    // The engine's error codes, in the order of its status vector.
    QList<long> iscCodes;

    // The engine says that the database itself is damaged (a page of the wrong
    // type, a corrupt index, a failed consistency check), not that the
    // statement is wrong.
    bool damagedDatabase() const;
};
