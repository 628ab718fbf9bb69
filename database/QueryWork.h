#pragma once

// How the office stores begin and end their work on a query and its
// transaction.

class DbQuery;
class DbTransaction;

// Closes the query however the enclosing call ends, so that its transaction
// is committed. A failure to close is dropped: the call's own, if any, is the
// one reported.
struct ClosedAtEnd
{
    DbQuery &query;
    ~ClosedAtEnd();
};

// Closes the query and commits what the transaction holds, so that a
// transaction of the caller's own can start.
void commitOpenWork(DbQuery &query, DbTransaction &transaction);

// After a failure: closes the query and rolls back the open transaction. A
// database failure doing so is dropped: the first failure is the one reported.
void abandonWork(DbQuery &query, DbTransaction &transaction);
