// Timings of the office history on the embedded engine: a store of the large
// office with and without its history row, the list of an office with 1,000
// versions and the text of one past version, as `db pull --version` reads it.

#include "ConfigGenerator.h"

#include "database/DbConnection.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeHistory.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

struct Database
{
    explicit Database(const QString &path)
        : client(FbClient::load(&error)), connection(client), transaction(&connection),
          query(&connection, &transaction), session(connection, transaction, query)
    {
        connection.setDatabaseName(path);
        connection.setUserName(QStringLiteral("SYSDBA"));
        connection.setPassword(QStringLiteral("x"));
        connection.createDatabase();
        runSchemaUpdate(session, -1, programSchemaVersion(), {});
    }
    QString error;
    std::shared_ptr<const FbClient> client;
    DbConnection connection;
    DbTransaction transaction;
    DbQuery query;
    DbSqlSession session;
};

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The large office and a second text of it with one subscriber's channels changed.
const QByteArray &large(int which)
{
    static const QByteArray texts[2] = {generateLargeV3(), [] {
                                            QByteArray t = generateLargeV3();
                                            const qsizetype at = t.indexOf("\r\nAK=");
                                            t.insert(at + 5, "9");
                                            return t;
                                        }()};
    return texts[which];
}

// Stores alternate between the two texts, so that every store changes the office.
void BM_StoreLarge(benchmark::State &state)
{
    const bool history = state.range(0) != 0;
    // Google Benchmark calls a benchmark more than once: a database each time.
    static int run = 0;
    Database db(folder().filePath(QStringLiteral("store%1.fdb").arg(++run)));
    HistoryRecording recording;
    recording.program = "korvan_bench";
    recording.host = "bench";
    QString reason;
    if (history && !prepareOfficeHistory(db.query, db.transaction, &reason)) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const bool stored = storeOfficeTextIf(
            db.query, db.transaction, "LARGE", large(n++ % 2), [](const std::optional<QByteArray> &) { return true; },
            history ? &recording : nullptr);
        if (!stored) {
            state.SkipWithError("not stored");
            return;
        }
    }
}

// An office with 1,000 versions (small texts: the list reads no text).
Database &longHistory()
{
    static Database *db = [] {
        auto *d = new Database(folder().filePath(QStringLiteral("history.fdb")));
        QString reason;
        prepareOfficeHistory(d->query, d->transaction, &reason);
        HistoryRecording recording;
        recording.keepAtLeast = 2000;
        recording.program = "korvan_bench";
        QByteArray text =
            "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n[Number.0]\r\nNumber=101\r\nAK=1\r\n";
        for (int i = 0; i < 1000; ++i) {
            text.replace(text.lastIndexOf("AK="), text.size(), "AK=" + QByteArray::number(i) + "\r\n");
            storeOfficeTextIf(
                d->query, d->transaction, "OFFICE", text, [](const std::optional<QByteArray> &) { return true; },
                &recording);
        }
        // One large version to read back.
        storeOfficeTextIf(
            d->query, d->transaction, "OFFICE", large(0), [](const std::optional<QByteArray> &) { return true; },
            &recording);
        return d;
    }();
    return *db;
}

void BM_HistoryList(benchmark::State &state)
{
    Database &db = longHistory();
    qsizetype versions = 0;
    for (auto _ : state) {
        db.transaction.start();
        versions = officeHistory(db.query, "OFFICE").size();
        db.transaction.commit();
        benchmark::DoNotOptimize(versions);
    }
    state.counters["versions"] = double(versions);
}

// The newest version: the large office, decompressed.
void BM_PullVersion(benchmark::State &state)
{
    Database &db = longHistory();
    qsizetype size = 0;
    for (auto _ : state) {
        db.transaction.start();
        const auto text = officeHistoryText(db.query, "OFFICE", 1001);
        db.transaction.commit();
        if (!text) {
            state.SkipWithError("no such version");
            return;
        }
        size = text->size();
    }
    state.counters["bytes"] = double(size);
}

// The parts of a store's history row, apart: what it changed, and the text packed.
void BM_HistorySummary(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(summarizeHistoryChange(large(0), large(1), {}));
}

// The same from both texts read whole, as where the changed sections alone cannot tell.
void BM_HistorySummaryWhole(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(summarizeWholeTexts(large(0), large(1), {}));
}

// Packed as a store packs it, and at zlib's default level (-1), which takes
// three times as long for a fifth less room.
void BM_HistoryCompress(benchmark::State &state)
{
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray packed = state.range(0) == 0 ? packHistoryText(large(0)) : qCompress(large(0), -1);
        size = packed.size();
    }
    state.counters["bytes"] = double(size);
}

} // namespace

BENCHMARK(BM_HistorySummary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySummaryWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryCompress)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLarge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullVersion)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
