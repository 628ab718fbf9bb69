/*
 * Passes over the offices of a database in batches, picks them by a shell pattern and shows how
 * far a run has come. The scan fills a batch on the calling thread, parallelFor spreads the work
 * on it over several threads, and the next batch is read once the results have been handed on.
 * Matching relies on a pattern whose sets are all closed, which globMatches makes sure of first.
 */
#include "FleetRun.h"

#include "database/DbQuery.h"
#include "database/OfficeStore.h"
#include "settings/Cp1251.h"

#include <QThread>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace fleet {

namespace {

// The end of a "[...]" set that starts at `from` (just after "["), or -1.
qsizetype setEnd(const QString &p, qsizetype from)
{
    // Both the check and the matcher find the end of a set here, so they agree on it. In "[]a]"
    // the search starts at 1, takes the first "]" as a member and returns 3.
    qsizetype i = from;
    if (i < p.size() && p[i] == QLatin1Char('!'))
        ++i;
    if (i < p.size() && p[i] == QLatin1Char(']'))
        ++i; // a "]" first is one of the set
    for (; i < p.size(); ++i) {
        if (p[i] == QLatin1Char('\\'))
            ++i;
        else if (p[i] == QLatin1Char(']'))
            return i;
    }
    return -1;
}

// Here end is the index of the closing bracket as setEnd gives it; -1 is not allowed.
bool inSet(const QString &p, qsizetype from, qsizetype end, QChar c)
{
    qsizetype i = from;
    const bool negated = p[i] == QLatin1Char('!');
    if (negated)
        ++i;
    bool found = false;
    bool first = true;
    for (; i < end; ++i, first = false) {
        QChar low = p[i];
        if (low == QLatin1Char('\\') && i + 1 < end)
            low = p[++i];
        else if (low == QLatin1Char(']') && !first)
            break;
        QChar high = low;
        // A range needs a character after the dash and before the end: "[a-c]" takes b, while in
        // "[a-]" the dash stands for itself. A reversed range such as "[c-a]" matches nothing.
        if (i + 2 < end && p[i + 1] == QLatin1Char('-')) {
            high = p[i + 2];
            i += 2;
        }
        if (c >= low && c <= high)
            found = true;
    }
    return found != negated;
}

bool matchFrom(const QString &p, qsizetype pi, const QString &t, qsizetype ti)
{
    while (pi < p.size()) {
        const QChar c = p[pi];
        if (c == QLatin1Char('*')) {
            // A run of stars means the same as one, and folding it saves repeated recursion.
            while (pi < p.size() && p[pi] == QLatin1Char('*'))
                ++pi;
            if (pi == p.size())
                return true;
            // Tries the rest of the pattern at each position: for "a*c" on "abc", "c" fails at b
            // and then matches at the last character.
            for (qsizetype k = ti; k <= t.size(); ++k) {
                if (matchFrom(p, pi, t, k))
                    return true;
            }
            return false;
        }
        if (ti == t.size())
            return false;
        if (c == QLatin1Char('?')) {
            ++pi;
        } else if (c == QLatin1Char('[')) {
            // Cannot be -1, because globMatches refuses a pattern with an unclosed set before it
            // comes here.
            const qsizetype end = setEnd(p, pi + 1);
            if (!inSet(p, pi + 1, end, t[ti]))
                return false;
            pi = end + 1;
        } else {
            // A backslash at the very end has nothing to escape and stands for itself.
            if (c == QLatin1Char('\\') && pi + 1 < p.size())
                ++pi;
            if (p[pi] != t[ti])
                return false;
            ++pi;
        }
        ++ti;
    }
    return ti == t.size();
}

// A batch ends at this many offices or this much text, whichever comes first:
// enough to keep every core busy, little enough for offices of any size.
constexpr size_t kBatchOffices = 256;
constexpr qsizetype kBatchBytes = 32 * 1024 * 1024;

} // namespace

QString globProblem(const QString &pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('\\'))
            ++i;
        else if (pattern[i] == QLatin1Char('[')) {
            const qsizetype end = setEnd(pattern, i + 1);
            if (end < 0)
                return QStringLiteral("a \"[\" that no \"]\" closes");
            // Jumps to the closing bracket, so that a "[" within the set is not taken for the
            // start of another.
            i = end;
        }
    }
    return QString();
}

bool globMatches(const QString &pattern, const QString &text)
{
    // An unusable pattern matches nothing.
    return globProblem(pattern).isNull() && matchFrom(pattern, 0, text, 0);
}

Progress::Progress(qint64 total) : m_total(total)
{
#ifndef Q_OS_WIN
    // On Windows this is left out, so m_terminal stays false and no progress is shown.
    m_terminal = isatty(STDERR_FILENO) != 0;
#endif
    m_clock.start();
}

Progress::~Progress()
{
    // Clears the line also when an exception ends the run before finish() is called.
    finish();
}

void Progress::finish()
{
    if (m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    // With both flags down, a second finish() writes nothing and a later step() stays silent.
    m_shown = false;
    m_terminal = false;
}

void Progress::step(qint64 done)
{
    if (!m_terminal || m_clock.elapsed() < 1000)
        return;
    // A tenth of a second between lines is enough for the eye.
    if (m_shown && done != m_total && m_clock.elapsed() - m_lastShown < 100)
        return;
    m_lastShown = m_clock.elapsed();
    m_shown = true;
    std::fprintf(stderr, "\rkorvanctl: %lld of %lld offices", static_cast<long long>(done),
                 static_cast<long long>(m_total));
    std::fflush(stderr);
}

qint64 officeCount(DbQuery &query)
{
    return officeList(query).size();
}

namespace detail {

void parallelFor(int n, const std::function<void(int)> &task)
{
    // The calling thread is one of these: 3 tasks on 8 cores give 3 threads, of which 2 are
    // started.
    const int threads = std::max(1, std::min(n, QThread::idealThreadCount()));
    if (threads <= 1) {
        for (int i = 0; i < n; ++i)
            task(i);
        return;
    }
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto run = [&] {
        // The atomic counter gives each index to one thread, so tasks that write only to their own
        // slot need no lock.
        for (int i = next++; i < n; i = next++) {
            try {
                task(i);
            } catch (...) {
                // An exception that left a worker's function would end the program, so the first
                // one is kept for the caller. Setting next to n stops further indices; tasks
                // already running finish.
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure)
                    failure = std::current_exception();
                next = n;
            }
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(run);
    run();
    // Joined before the rethrow, since the workers refer to local variables of this function.
    for (std::thread &w : workers)
        w.join();
    if (failure)
        std::rethrow_exception(failure);
}

struct Batches::Scan
{
    explicit Scan(DbQuery &query) : scan(query) {}
    OfficeTextScan scan;
};

Batches::Batches(DbQuery &query, const std::optional<QString> &pattern)
    : m_scan(std::make_unique<Scan>(query)), m_pattern(pattern)
{
}

Batches::~Batches() = default;

bool Batches::next(std::vector<Office> &batch)
{
    batch.clear();
    qsizetype bytes = 0;
    Office office;
    // The limits are tested before a read, so no office is read and then dropped. One office
    // larger than the byte limit still comes through, and a batch may exceed the limit by its last
    // text.
    while (batch.size() < kBatchOffices && bytes < kBatchBytes && m_scan->scan.next(office.id, office.text)) {
        if (m_pattern && !globMatches(*m_pattern, cp1251::decode(office.id)))
            continue;
        bytes += office.text.size();
        batch.push_back(std::move(office));
        office = Office{};
    }
    // Offices the pattern skips do not end the loop, so an empty batch means the end of the scan.
    return !batch.empty();
}

} // namespace detail

} // namespace fleet
