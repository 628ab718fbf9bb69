#pragma once

// What the db commands of korvanctl share: their options, exit codes and the
// session on the database they name.

#include "database/DbConnection.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FbClient;
struct ClientAttachment;

namespace dbcli {

enum DbExit {
    Ok = 0,
    UpdateFailed = 1,
    FileFailed = 2,
    UpdateNeeded = 3,
    DatabaseFailed = 4,
    TooNew = 5,
    BaseChanged = 6, // or stored by someone else at the same moment
    Damaged = 7,
    Usage = 64
};

struct Options
{
    QStringList positional;
    QString user = QStringLiteral("SYSDBA");
    QString base;
    bool hasBase = false;
    bool yes = false;
    bool skipErrors = false;
    bool noBackup = false;
    bool merge = false;
    bool json = false;
    std::optional<int> version;
    std::optional<int> keep;
    // find and apply
    QString field;
    QString list;
    QString offices;
    bool dryRun = false;
    bool bad = false;
};

// A whole decimal number from 0 up, or none.
std::optional<int> count(const QString &text);

Options parse(const QStringList &args);

// The program's three database objects on one connection.
struct Session
{
    explicit Session(std::shared_ptr<const FbClient> client)
        : connection(std::move(client)), transaction(&connection), query(&connection, &transaction),
          sql(connection, transaction, query)
    {
    }
    DbConnection connection;
    DbTransaction transaction;
    DbQuery query;
    DbSqlSession sql;
};

std::unique_ptr<Session> prepare(const QString &database, const Options &o, int *rc);

QString newerSchema(int database, int program);

// Every command but create and upgrade works on the program's own schema: an
// older one lacks its procedures or takes other parameters, and the server
// would only say "Procedure unknown". Ok, or the reason said and the exit code.
int requireProgramSchema(Session &s, const QString &database);

// The session on DATABASE (the command's first argument), open and at the
// program's schema version; none, with `rc` set and the reason said, otherwise.
std::unique_ptr<Session> openAtProgramSchema(const Options &o, int *rc);

// The identifier as stored (code page 1251), or an empty array with the reason
// said.
QByteArray officeId(const QString &typed);

// How long a push waits for the server to end the transaction of a client
// that is gone and holds the office: as long as an update waits for one.
constexpr int kGoneHolderWait = 15000;

// What the monitoring tables tell of an attachment, for a message; empty when
// they tell nothing.
QString attachmentDescription(const ClientAttachment &a);

} // namespace dbcli
