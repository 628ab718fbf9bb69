#include "OfficeStore.h"

#include "DbError.h"
#include "DbQuery.h"
#include "DbSqlSession.h"
#include "DbTransaction.h"
#include "DbValue.h"
#include "OfficeHistory.h"
#include "QueryWork.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <future>

namespace {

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

OfficeTextScan::OfficeTextScan(DbQuery &query) : m_query(query)
{
    m_query.close();
    // The data type is part of the statement: it is the program's constant.
    m_query.setSql("SELECT PKEY, TEXTDATA FROM TB_OFFICE_DATA WHERE DATATYPE = 1 ORDER BY PKEY");
    m_query.clearParams();
    try {
        m_query.exec();
    } catch (...) {
        m_open = false;
        m_query.close();
        throw;
    }
}

OfficeTextScan::~OfficeTextScan()
{
    if (!m_open)
        return;
    try {
        close();
    } catch (...) {
        // A failure to end a read-only pass loses nothing; the caller's own
        // failure, if any, is the one reported.
    }
}

bool OfficeTextScan::next(QByteArray &officeId, QByteArray &text)
{
    if (!m_open)
        return false;
    if (!m_query.next()) {
        close();
        return false;
    }
    officeId = m_query.value(0).toBytes();
    const DbValue data = m_query.value(1);
    text = data.isNull() ? QByteArray() : data.toBytes();
    return true;
}

void OfficeTextScan::close()
{
    m_open = false;
    m_query.close();
}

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

bool storeOfficeTextIf(DbQuery &query, DbTransaction &transaction, const QByteArray &officeId, const QByteArray &text,
                       const std::function<bool(const std::optional<QByteArray> &stored)> &mayReplace,
                       HistoryRecording *history)
{
    return storeOfficeTextMade(
        query, transaction, officeId,
        [&](const std::optional<QByteArray> &stored) -> std::optional<QByteArray> {
            if (!mayReplace(stored))
                return std::nullopt;
            return text;
        },
        history);
}

bool storeOfficeTextMade(DbQuery &query, DbTransaction &transaction, const QByteArray &officeId,
                         const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &stored)> &make,
                         HistoryRecording *history)
{
    bool recording = false;
    if (history) {
        history->recorded = false;
        history->notKept.clear();
        if (history->keepAtLeast != 0)
            recording = prepareOfficeHistory(query, transaction, &history->notKept);
    }
    // A transaction of our own: one that a query started would be committed as
    // soon as the look's query closes, and the lock with it.
    commitOpenWork(query, transaction);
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
        // The number is read under the store's own transaction, as it stands
        // when this store is made.
        int keep = 0;
        if (recording) {
            keep = storeHistoryKeep(historyKeep(query), history->keepAtLeast);
            recording = keep > 0;
        }
        // The history row's packed text and hash are worked out beside the
        // store's own writing, and its summary after the writing, while the
        // packing goes on: on a large office the packing takes longer than
        // either, and a third thread would only take the writing's processor.
        std::future<PreparedVersion> packed;
        if (recording) {
            packed = std::async(std::launch::async, [&text] {
                return PreparedVersion{QByteArray(), packHistoryText(*text), historyTextHash(*text)};
            });
        }
        query.setSql("SELECT * FROM SP_SETDATABYID(?, ?, ?)");
        query.setParams({DbValue::text(officeId), DbValue::integer(kSettingsDataType), DbValue::blob(*text)});
        query.exec();
        while (query.next()) {
        }
        query.close();
        if (recording) {
            const QByteArray summary = summarizeStoredChange(stored, *text, history->descriptors);
            PreparedVersion prepared = packed.get();
            prepared.summary = summary;
            recordOfficeHistory(query, officeId, stored, *text, keep, *history, &prepared);
        }
        transaction.commit();
        if (recording)
            history->recorded = true;
        return true;
    } catch (...) {
        abandonWork(query, transaction);
        throw;
    }
}

bool isStoreByAnother(const DbError &error)
{
    for (const ISC_STATUS code :
         {isc_deadlock, isc_update_conflict, isc_lock_conflict, isc_unique_key_violation, isc_no_dup}) {
        if (error.hasIscCode(long(code)))
            return true;
    }
    return false;
}

namespace {

// The transaction that holds what a store wanted, where the server names it:
// its message (the engine's, never translated) ends "concurrent transaction
// number is N".
std::optional<qint64> concurrentTransaction(const DbError &error)
{
    if (!error.hasIscCode(isc_concurrent_transaction))
        return std::nullopt;
    static const QRegularExpression number(QStringLiteral("concurrent transaction number is (\\d+)"));
    const QRegularExpressionMatch match = number.match(error.message());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// The transaction that wrote the office's stored row; none without a row.
std::optional<qint64> officeWriter(DbQuery &query, const QByteArray &officeId)
{
    const auto writer =
        firstText(query, "SELECT CAST(RDB$RECORD_VERSION AS VARCHAR(20)) FROM TB_OFFICE_DATA WHERE PKEY = ?", officeId);
    if (!writer)
        return std::nullopt;
    return writer->toLongLong();
}

enum class NextStep { GiveUp, AwaitGone, TryAgain };

// Who holds the office after a store failed because of another, and what to
// do about it; `goneBefore`, the transactions of clients that were gone when
// the store began. Raises DbError when the office row cannot be read.
NextStep lookAtHolder(DbQuery &query, DbTransaction &transaction, const QByteArray &officeId, const DbError &error,
                      const QList<qint64> &goneBefore, OfficeHolder &holder)
{
    DbSqlSession session(*transaction.connection(), transaction, query);
    holder = OfficeHolder();
    const auto found = [&](const ClientAttachment &owner) {
        holder.attachment = owner;
        holder.kind = owner.gone ? OfficeHolder::Kind::Gone : OfficeHolder::Kind::Stored;
        return owner.gone ? NextStep::AwaitGone : NextStep::GiveUp;
    };
    // Where the holder is not to be seen, it has ended since the store met it
    // (the server may just have noticed that its client is gone): with its
    // text stored, or with nothing, and then the store may go through. A text
    // that a client that is gone stored was no store at the same moment:
    // nobody is at work there any more.
    const auto ended = [&](std::optional<qint64> theirs) {
        const std::optional<qint64> writer = officeWriter(query, officeId);
        // Stored by the holder: by the transaction the server named or, where
        // it named none, by whoever inserted the row.
        const bool storedByHolder = writer && (!theirs || *writer == *theirs);
        if (!(writer && goneBefore.contains(*writer)) && (storedByHolder || !seesEveryAttachment(session)))
            return NextStep::GiveUp;
        holder.kind = OfficeHolder::Kind::Held;
        return NextStep::TryAgain;
    };
    if (const auto number = concurrentTransaction(error)) {
        if (const auto owner = transactionOwner(session, *number))
            return found(*owner);
        if (goneBefore.contains(*number)) {
            holder.kind = OfficeHolder::Kind::Held;
            return NextStep::TryAgain;
        }
        return ended(number);
    }
    // Not named: the office's first row, inserted by another and not yet
    // committed. The inserter is one of those whose transactions insert.
    if (const auto inserters = attachmentsInserting(session, "TB_OFFICE_DATA")) {
        for (const ClientAttachment &inserter : *inserters) {
            if (inserter.gone)
                return found(inserter);
        }
        if (!inserters->isEmpty())
            return found(inserters->first());
        return ended(std::nullopt);
    }
    const QList<ClientAttachment> gone = goneClients(session);
    if (!gone.isEmpty())
        return found(gone.first());
    return NextStep::GiveUp;
}

} // namespace

bool storeAwaitingGoneHolder(DbQuery &query, DbTransaction &transaction, const QByteArray &officeId, int timeoutMs,
                             const std::function<bool()> &store, OfficeHolder *holder,
                             const std::function<void(const OfficeHolder &)> &waiting)
{
    QElapsedTimer clock;
    clock.start();
    QList<qint64> goneBefore;
    if (transaction.connection()) {
        DbSqlSession session(*transaction.connection(), transaction, query);
        for (const ClientAttachment &gone : goneClients(session))
            goneBefore += gone.transactions;
    }
    bool waited = false;
    bool told = false;
    for (;;) {
        try {
            return store();
        } catch (const DbError &error) {
            if (!isStoreByAnother(error) || !transaction.connection())
                throw;
            OfficeHolder found;
            NextStep next = NextStep::GiveUp;
            try {
                next = lookAtHolder(query, transaction, officeId, error, goneBefore, found);
            } catch (const DbError &) {
                // The store's own failure is the one reported.
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (next == NextStep::GiveUp || left <= 0) {
                // After a wait, an attachment at work holds the office still;
                // it did not just store it at the same moment.
                if (waited && found.kind == OfficeHolder::Kind::Stored && found.attachment.id != 0)
                    found.kind = OfficeHolder::Kind::Held;
                found.waited = waited;
                if (holder)
                    *holder = found;
                throw;
            }
            waited = true;
            if (next == NextStep::AwaitGone) {
                if (!told && waiting)
                    waiting(found);
                told = true;
                // Gone or not when the time is up, the store is tried once
                // more: it tells what holds the office then.
                DbSqlSession session(*transaction.connection(), transaction, query);
                if (!awaitGoneClients(session, int(left), found.attachment.id))
                    QThread::msleep(100);
            } else {
                QThread::msleep(100);
            }
        }
    }
}
