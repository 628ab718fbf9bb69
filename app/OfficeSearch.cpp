#include "OfficeSearch.h"

#include "database/DbError.h"
#include "database/OfficeStore.h"
#include "settings/Cp1251.h"

#include <QElapsedTimer>

OfficeSearch::OfficeSearch(DbQuery &query, QObject *parent) : QObject(parent), m_query(query)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &OfficeSearch::step);
}

OfficeSearch::~OfficeSearch()
{
    stop();
}

void OfficeSearch::start(const recordsearch::Query &query)
{
    stop();
    m_done = 0;
    m_total = 0;
    m_matcher.emplace(query);
    // The count is only for the progress: offices stored meanwhile are read
    // all the same, and the count grows to take them.
    m_total = int(officeList(m_query).size());
    m_scan = std::make_unique<OfficeTextScan>(m_query);
    m_timer.start();
}

void OfficeSearch::stop()
{
    m_timer.stop();
    end();
}

void OfficeSearch::end()
{
    // The scan closes its statement as it goes; a failure to end a read-only
    // pass loses nothing, and the scan keeps it to itself.
    m_scan.reset();
}

void OfficeSearch::step()
{
    if (!running())
        return;
    QElapsedTimer clock;
    clock.start();
    QByteArray id, text;
    try {
        do {
            if (!m_scan->next(id, text)) {
                end();
                emit progressed(m_done, officeCount());
                emit finished();
                return;
            }
            ++m_done;
            QString error;
            const std::vector<recordsearch::Hit> hits = m_matcher->find(text, &error);
            if (!error.isNull())
                emit unreadable(cp1251::decode(id), error);
            else if (!hits.empty())
                emit found(cp1251::decode(id), hits);
            // Whoever was told may have stopped the search.
            if (!running())
                return;
        } while (clock.elapsed() < m_stepTime);
    } catch (const DbError &e) {
        end();
        emit failed(e.message());
        return;
    }
    emit progressed(m_done, officeCount());
    if (running())
        m_timer.start();
}
