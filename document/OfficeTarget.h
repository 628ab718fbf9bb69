#pragma once

// An office of the settings database as the target of a guarded store: its
// row is read and locked in the store's own transaction, and the question, if
// any, is asked under that lock (a store by anyone else meanwhile fails
// instead of being overwritten unseen).

#include "document/GuardedStore.h"
#include "database/OfficeStore.h"

#include <QByteArray>

#include <functional>

struct HistoryRecording;

class OfficeTarget final : public guarded::StoreTarget
{
public:
    // `history`: the store records itself in the office history (see storeOfficeTextMade).
    OfficeTarget(DbQuery &query, DbTransaction &transaction, QByteArray officeId, HistoryRecording *history = nullptr);

    // Waits out a client that is gone and still holds the office, as
    // storeAwaitingGoneHolder does, for at most `timeoutMs`.
    void awaitGoneHolder(int timeoutMs, OfficeHolder *holder, std::function<void(const OfficeHolder &)> waiting);

    // Raises DbError; the store failed then, nothing stored.
    bool run(const std::function<std::optional<QByteArray>(const guarded::Held &now)> &make) override;
    bool asksUnderLock() const override { return true; }
    // A store of the text the office holds would add a version that changes
    // nothing and set the mark that tells the exchange to read it again.
    bool rewritesSameText() const override { return false; }

private:
    DbQuery &m_query;
    DbTransaction &m_transaction;
    QByteArray m_officeId;
    HistoryRecording *m_history;
    bool m_awaitGone = false;
    int m_timeoutMs = 0;
    OfficeHolder *m_holder = nullptr;
    std::function<void(const OfficeHolder &)> m_waiting;
};
