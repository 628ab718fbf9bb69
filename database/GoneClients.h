#pragma once

#include "SqlSession.h"

#include <QByteArray>
#include <QList>

#include <optional>

// A server drops the attachment of a client that was killed, and rolls back its
// transaction, only once it notices that the client is gone: until then the
// transaction holds whatever it wrote or locked, as if the client were at work.
// These look at the server's monitoring tables for such attachments. Only the
// attachments of programs on this machine can be told gone (their process is
// no longer there); those of other machines, and of the embedded engine, never
// are. A user other than the database's owner or SYSDBA sees only attachments
// of their own.

// One attachment of the database, as the monitoring tables show it.
struct ClientAttachment
{
    qint64 id = 0;
    // The texts in the connection's code page (1251); empty where the server
    // does not tell. The program is the client's executable as it reported it.
    QByteArray user;
    QByteArray host;
    QByteArray program;
    // The client's process on its own machine; 0 when not known.
    qint64 pid = 0;
    // A program of this machine that is no longer running.
    bool gone = false;
    // Its transactions that have not ended.
    QList<qint64> transactions;
};

// The attachments of programs on this machine that are gone; empty when the
// monitoring tables do not answer.
QList<ClientAttachment> goneClients(SqlSession &session);

// The attachment whose transaction is `transaction`; none when that
// transaction has ended or the monitoring tables do not answer.
std::optional<ClientAttachment> transactionOwner(SqlSession &session, qint64 transaction);

// The other attachments whose running transactions have inserted rows into
// `table` (one of the program's own names); none when the monitoring tables
// do not tell.
std::optional<QList<ClientAttachment>> attachmentsInserting(SqlSession &session, const QByteArray &table);

// Whether the monitoring tables show this connection's user every attachment
// of the database (SYSDBA, the database's owner, the RDB$ADMIN role), so that
// an attachment or transaction missing there has ended.
bool seesEveryAttachment(SqlSession &session);

// Waits, up to `timeoutMs`, while the database still serves attachments of
// programs on this machine that are gone (with `attachment`, only while that
// one of them is served). Attachments of live programs, and of other
// machines, are not waited for. True when none is left to wait for; false
// when the time is up or the monitoring tables do not answer.
bool awaitGoneClients(SqlSession &session, int timeoutMs, std::optional<qint64> attachment = std::nullopt);
