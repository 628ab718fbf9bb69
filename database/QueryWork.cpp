/*
 * Ends a unit of database work by commit or rollback, closing the query first either way.
 */
#include "QueryWork.h"

#include "DbError.h"
#include "DbQuery.h"
#include "DbTransaction.h"

ClosedAtEnd::~ClosedAtEnd()
{
    // An exception leaving a destructor would terminate the program, so every kind is caught.
    try {
        query.close();
    } catch (...) {
    }
}

void commitOpenWork(DbQuery &query, DbTransaction &transaction)
{
    query.close();
    // Asked only after the close, which may itself have ended the transaction.
    if (transaction.inTransaction())
        transaction.commit();
}

void abandonWork(DbQuery &query, DbTransaction &transaction)
{
    try {
        query.close();
        if (transaction.inTransaction())
            transaction.rollback();
    } catch (const DbError &) {
    }
}
