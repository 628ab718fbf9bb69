#include "OfficeStore.h"

#include "DbError.h"
#include "DbQuery.h"
#include "DbTransaction.h"
#include "DbValue.h"
#include "OfficeHistory.h"

#include <future>

namespace {

// Closes the query however the call ends, so its transaction is committed.
struct ClosedAtEnd
{
    DbQuery &query;
    ~ClosedAtEnd()
    {
        try {
            query.close();
        } catch (...) {
            // The call's own failure, if any, is the one reported.
        }
    }
};

// The first column of the first row for one office; none for no row or NULL.
std::optional<QByteArray> firstText(DbQuery &query, const QByteArray &sql, const QByteArray &officeId)
{
    query.close();
    ClosedAtEnd closer{query};
    query.setSql(sql);
    query.setParams({DbValue::text(officeId)});
    query.exec();
    if (!query.next())
        return std::nullopt;
    const DbValue data = query.value(0);
    if (data.isNull())
        return std::nullopt;
    return data.toBytes();
}

} // namespace

std::optional<QByteArray> loadOfficeText(DbQuery &query, const QByteArray &officeId)
{
    return firstText(query, "SELECT OUTDATA FROM SP_GETDATABYID(?)", officeId);
}

std::optional<QByteArray> peekOfficeText(DbQuery &query, const QByteArray &officeId)
{
    return firstText(query, "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY = ?", officeId);
}

void saveOfficeText(DbQuery &query, const QByteArray &officeId, const QByteArray &text)
{
    query.close();
    ClosedAtEnd closer{query};
    query.setSql("SELECT * FROM SP_SETDATABYID(?, ?, ?)");
    query.setParams({DbValue::text(officeId), DbValue::integer(kSettingsDataType), DbValue::blob(text)});
    query.exec();
    while (query.next()) {
    }
}

QList<QByteArray> officeList(DbQuery &query)
{
    query.close();
    ClosedAtEnd closer{query};
    // The data type is part of the statement: it is the program's constant.
    query.setSql("SELECT PKEY FROM TB_OFFICE_DATA WHERE DATATYPE = 1");
    query.clearParams();
    query.exec();
    QList<QByteArray> ids;
    while (query.next())
        ids.append(query.value(0).toBytes());
    return ids;
}

bool storeOfficeTextIf(DbQuery &query, DbTransaction &transaction, const QByteArray &officeId,
                       const QByteArray &text,
                       const std::function<bool(const std::optional<QByteArray> &stored)> &mayReplace,
                       HistoryRecording *history)
{
    return storeOfficeTextMade(query, transaction, officeId,
                               [&](const std::optional<QByteArray> &stored) -> std::optional<QByteArray> {
                                   if (!mayReplace(stored))
                                       return std::nullopt;
                                   return text;
                               },
                               history);
}

bool storeOfficeTextMade(
    DbQuery &query, DbTransaction &transaction, const QByteArray &officeId,
    const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &stored)> &make,
    HistoryRecording *history)
{
    bool recording = false;
    if (history) {
        history->recorded = false;
        history->notKept.clear();
        if (history->keep > 0)
            recording = prepareOfficeHistory(query, transaction, &history->notKept);
    }
    query.close();
    // A transaction of our own: one that a query started would be committed as
    // soon as the look's query closes, and the lock with it.
    if (transaction.inTransaction())
        transaction.commit();
    transaction.start();
    try {
        query.setSql("SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY = ? WITH LOCK");
        query.setParams({DbValue::text(officeId)});
        query.exec();
        std::optional<QByteArray> stored;
        if (query.next()) {
            const DbValue data = query.value(0);
            stored = data.isNull() ? QByteArray() : data.toBytes();
        }
        query.close();
        const std::optional<QByteArray> text = make(stored);
        if (!text) {
            transaction.rollback();
            return false;
        }
        // The history row's summary and packed text are worked out beside the
        // store's own writing: on a large office each takes about as long.
        std::future<QByteArray> summary, packed;
        if (recording) {
            summary = std::async(std::launch::async, [&stored, &text, history] {
                return summarizeStoredChange(stored, *text, history->descriptors);
            });
            packed = std::async(std::launch::async, [&text] { return qCompress(*text); });
        }
        query.setSql("SELECT * FROM SP_SETDATABYID(?, ?, ?)");
        query.setParams({DbValue::text(officeId), DbValue::integer(kSettingsDataType), DbValue::blob(*text)});
        query.exec();
        while (query.next()) {
        }
        query.close();
        if (recording) {
            const PreparedVersion prepared{summary.get(), packed.get()};
            recordOfficeHistory(query, officeId, stored, *text, *history, &prepared);
        }
        transaction.commit();
        if (recording)
            history->recorded = true;
        return true;
    } catch (...) {
        try {
            query.close();
            if (transaction.inTransaction())
                transaction.rollback();
        } catch (const DbError &) {
            // The first failure is the one reported.
        }
        throw;
    }
}

bool isStoreByAnother(const DbError &error)
{
    for (const ISC_STATUS code : {isc_deadlock, isc_update_conflict, isc_lock_conflict, isc_unique_key_violation, isc_no_dup}) {
        if (error.hasIscCode(long(code)))
            return true;
    }
    return false;
}
