/*
 * Stores an office's text through storeOfficeTextMade, either at once or inside a wait for a
 * client that is gone but still holds the office; run takes the waiting path only if
 * awaitGoneHolder was called before it.
 */
#include "OfficeTarget.h"

OfficeTarget::OfficeTarget(DbQuery &query, DbTransaction &transaction, QByteArray officeId, HistoryRecording *history)
    : m_query(query), m_transaction(transaction), m_officeId(std::move(officeId)), m_history(history)
{
}

void OfficeTarget::awaitGoneHolder(int timeoutMs, OfficeHolder *holder,
                                   std::function<void(const OfficeHolder &)> waiting)
{
    m_awaitGone = true;
    m_timeoutMs = timeoutMs;
    m_holder = holder;
    m_waiting = std::move(waiting);
}

bool OfficeTarget::run(const std::function<std::optional<QByteArray>(const guarded::Held &now)> &make)
{
    // Captures by reference, so it must not outlive this call.
    const auto storeOnce = [&] { return storeOfficeTextMade(m_query, m_transaction, m_officeId, make, m_history); };
    if (m_awaitGone)
        storeAwaitingGoneHolder(m_query, m_transaction, m_officeId, m_timeoutMs, storeOnce, m_holder, m_waiting);
    else
        storeOnce();
    return true;
}
