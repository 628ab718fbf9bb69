#pragma once

// A search of every office of the database for a text, made in short steps
// from the event loop so that the window keeps answering: each step reads and
// matches offices for a few milliseconds, tells what it found and gives
// control back. The pass holds its query open between steps, which also keeps
// a connection that rests between commands attached until the search ends.

#include "tables/RecordSearch.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class DbQuery;
class OfficeTextScan;

class OfficeSearch : public QObject
{
    Q_OBJECT

public:
    // A step's share of work when nobody says otherwise: short enough that
    // typing and painting go on, long enough that a step is not all overhead.
    static constexpr int kDefaultStepTime = 25;

    explicit OfficeSearch(DbQuery &query, QObject *parent = nullptr);
    ~OfficeSearch() override;

    // Counts the offices and opens the pass (a search under way is stopped
    // first); the steps follow from the event loop. Raises DbError when the
    // database refuses either, and nothing runs then.
    void start(const recordsearch::Query &query);
    // Ends a search under way: the pass is closed, nothing more is told.
    void stop();

    bool running() const { return m_scan != nullptr; }
    int officesDone() const { return m_done; }
    // As counted at the start; as many as were read, when more were.
    int officeCount() const { return qMax(m_total, m_done); }

    // How long a step reads and matches, in milliseconds; every step reads
    // at least one office.
    void setStepTime(int milliseconds) { m_stepTime = milliseconds; }

signals:
    // One office's hits, never none, in the order of the identifiers.
    void found(const QString &officeId, const std::vector<recordsearch::Hit> &hits);
    // An office whose text cannot be read as settings; the search goes on.
    void unreadable(const QString &officeId, const QString &error);
    // After every step, and once more at the end.
    void progressed(int done, int total);
    // Every office has been read.
    void finished();
    // The database failed in the middle of the pass; the search has ended.
    void failed(const QString &message);

private:
    void step();
    void end();

    DbQuery &m_query;
    std::optional<recordsearch::Matcher> m_matcher;
    std::unique_ptr<OfficeTextScan> m_scan;
    QTimer m_timer;
    int m_stepTime = kDefaultStepTime;
    int m_done = 0;
    int m_total = 0;
};
