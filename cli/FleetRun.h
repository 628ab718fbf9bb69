#pragma once

// What the commands over every office share: which offices a pattern names,
// one pass over their texts with the work on them spread over the machine's
// cores, and the progress shown on a terminal.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DbQuery;

namespace fleet {

// A shell pattern over the whole identifier: "*" any run of characters, "?"
// one, "[...]" one of a set ("[!...]" one outside it, "a-z" a range), "\"
// takes the next character as it is. Letter case counts, as identifiers differ
// by it.
bool globMatches(const QString &pattern, const QString &text);
// Why the pattern cannot be used (an unclosed "["), or a null text.
QString globProblem(const QString &pattern);

// One office as the pass hands it over.
struct Office
{
    QByteArray id; // code page 1251
    QByteArray text;
};

// Reads every office whose identifier matches `pattern` (none: all) in one pass
// and runs `work` on each, several at a time on worker threads; `done` gets
// the offices with their results one by one, in identifier order, on the
// calling thread, while the pass goes on. Texts are held a bounded amount at a
// time, however large the offices. Database failures raise DbError; an
// exception of `work` or `done` ends the pass.
template<typename R>
void eachOffice(DbQuery &query, const std::optional<QString> &pattern, const std::function<R(const Office &)> &work,
                const std::function<void(Office &, R &)> &done);

// "N of M offices" on the standard error while a run that has lasted more
// than a second goes on, when the standard error is a terminal; the line is
// cleared again at the end.
class Progress
{
public:
    explicit Progress(qint64 total);
    ~Progress();
    void step(qint64 done);
    // Clears the line, if one was shown, before the run's last words.
    void finish();

private:
    bool m_terminal = false;
    bool m_shown = false;
    qint64 m_total = 0;
    qint64 m_lastShown = -1;
    QElapsedTimer m_clock;
};

// How many settings texts the database holds.
qint64 officeCount(DbQuery &query);

namespace detail {
// Runs `task(i)` for i in [0, n) on up to as many threads as there are cores.
void parallelFor(int n, const std::function<void(int)> &task);
// The offices of the next batch, none at the end of the pass.
class Batches
{
public:
    Batches(DbQuery &query, const std::optional<QString> &pattern);
    ~Batches();
    bool next(std::vector<Office> &batch);

private:
    struct Scan;
    std::unique_ptr<Scan> m_scan;
    std::optional<QString> m_pattern;
};
} // namespace detail

template<typename R>
void eachOffice(DbQuery &query, const std::optional<QString> &pattern, const std::function<R(const Office &)> &work,
                const std::function<void(Office &, R &)> &done)
{
    detail::Batches batches(query, pattern);
    std::vector<Office> batch;
    while (batches.next(batch)) {
        std::vector<R> results(batch.size());
        detail::parallelFor(int(batch.size()), [&](int i) { results[size_t(i)] = work(batch[size_t(i)]); });
        // The texts are let go as soon as each is done with.
        for (size_t i = 0; i < batch.size(); ++i)
            done(batch[i], results[i]);
    }
}

} // namespace fleet
