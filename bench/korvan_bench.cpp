// Timings of the settings core on a large office: what a user waits for when
// opening and saving, and the number check that runs after every subscriber edit.

#include "ConfigGenerator.h"

#include "settings/AtsSettings.h"
#include "checks/ConfigCheck.h"
#include "tables/ImportPlan.h"
#include "tables/RecordCsv.h"
#include "settings/NumberCheck.h"
#include "settings/Password.h"
#include "compare/SettingsComparison.h"
#include "compare/SettingsMerge.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"
#include "settings/SynthDefinitions.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <vector>

namespace {

QString g_programFolder;

struct Fixture
{
    QByteArray bytes;
    SettingsText text;
    SynthDefinitions synth;
};

const Fixture &largeV3()
{
    static const Fixture f = [] {
        Fixture x;
        x.bytes = generateLargeV3();
        x.text = SettingsText::parse(x.bytes);
        x.synth = loadSynthDefinitions(g_programFolder);
        return x;
    }();
    return f;
}

const Fixture &legacyV1()
{
    static const Fixture f = [] {
        Fixture x;
        x.bytes = generateLegacyV1();
        x.text = SettingsText::parse(x.bytes);
        x.synth = loadSynthDefinitions(g_programFolder);
        return x;
    }();
    return f;
}

// A figure for the wrong content is worse than none: refuse to time a read that
// did not give the generated configuration.
bool readsAsGenerated(benchmark::State &state, const ReadOutcome &r, const TAtsSettings &m, size_t abonents,
                      size_t services, size_t masks)
{
    if (!r.ok) {
        state.SkipWithError(("read failed: " + r.error.toStdString()).c_str());
        return false;
    }
    if (r.duplicateNumbers || m.Abonents.size() != abonents || m.Services.size() != services
        || m.IncomingMasks.size() != masks) {
        state.SkipWithError("the read model does not match the generated configuration");
        return false;
    }
    return true;
}

void BM_ParseV3(benchmark::State &state)
{
    const Fixture &f = largeV3();
    for (auto _ : state) {
        SettingsText text = SettingsText::parse(f.bytes);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * f.bytes.size());
}

// Opening a file: parse, fill the model, and the number check that ends a read.
void BM_ReadV3(benchmark::State &state)
{
    const Fixture &f = largeV3();
    const LargeV3Shape shape;
    TAtsSettings model;
    applySynthDefinitions(f.synth, model);
    ReadOutcome outcome;
    for (auto _ : state) {
        const SettingsText text = SettingsText::parse(f.bytes);
        outcome = readSettingsText(text, model);
        benchmark::DoNotOptimize(outcome);
    }
    readsAsGenerated(state, outcome, model, size_t(shape.subscribers), size_t(shape.services),
                     size_t(shape.incomingMasks));
    state.SetBytesProcessed(qint64(state.iterations()) * f.bytes.size());
}

// The check runs after every commit of a subscriber or service, so its cost is
// felt on each edit. Each round starts from the lists as the file holds them
// (a third with ", " blanks), not from the already rejoined ones.
void BM_CheckNumbersV3(benchmark::State &state)
{
    const Fixture &f = largeV3();
    const LargeV3Shape shape;
    TAtsSettings model;
    applySynthDefinitions(f.synth, model);
    const ReadOutcome outcome = readSettingsText(f.text, model);
    if (!readsAsGenerated(state, outcome, model, size_t(shape.subscribers), size_t(shape.services),
                          size_t(shape.incomingMasks)))
        return;
    std::vector<QByteArray> asRead;
    for (size_t m = 0; m < model.IncomingMasks.size(); ++m)
        asRead.push_back(f.text.value("IncomingMask." + QByteArray::number(qint64(m)), "Numbers", QByteArray()));
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t m = 0; m < asRead.size(); ++m)
            model.IncomingMasks[m]->Numbers = asRead[m];
        state.ResumeTiming();
        benchmark::DoNotOptimize(CheckNumberConsistency(model));
    }
}

// Saving onto the file the document came from: the writer merges the model into
// that file's text, which is then serialized. Copying the base is set-up.
void BM_WriteV3(benchmark::State &state)
{
    const Fixture &f = largeV3();
    const LargeV3Shape shape;
    TAtsSettings model;
    applySynthDefinitions(f.synth, model);
    const ReadOutcome outcome = readSettingsText(f.text, model);
    if (!readsAsGenerated(state, outcome, model, size_t(shape.subscribers), size_t(shape.services),
                          size_t(shape.incomingMasks)))
        return;
    const PasswordKey key = PasswordKey::builtIn();
    SettingsText base;
    qint64 written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        base = f.text;
        state.ResumeTiming();
        writeSettingsText(base, model, key);
        const QByteArray bytes = base.serialize();
        benchmark::DoNotOptimize(bytes.constData());
        written += bytes.size();
    }
    state.SetBytesProcessed(written);
}

// Opening a version 1 file, whose subscribers stand on many lines each and are
// joined while reading.
void BM_ReadV1(benchmark::State &state)
{
    const Fixture &f = legacyV1();
    const LegacyV1Shape shape;
    TAtsSettings model;
    applySynthDefinitions(f.synth, model);
    ReadOutcome outcome;
    for (auto _ : state) {
        const SettingsText text = SettingsText::parse(f.bytes);
        outcome = readSettingsText(text, model);
        benchmark::DoNotOptimize(outcome);
    }
    readsAsGenerated(state, outcome, model, size_t(shape.distinctNumbers), 0, 0);
    state.SetBytesProcessed(qint64(state.iterations()) * f.bytes.size());
}

// What korvanctl check adds to reading a large office before it goes live:
// the check alone, on the model, text and cut list a read gave.
void BM_CheckConfigurationV3(benchmark::State &state)
{
    const Fixture &f = largeV3();
    const LargeV3Shape shape;
    TAtsSettings model;
    applySynthDefinitions(f.synth, model);
    const ReadOutcome outcome = readSettingsText(f.text, model);
    if (!readsAsGenerated(state, outcome, model, size_t(shape.subscribers), size_t(shape.services),
                          size_t(shape.incomingMasks)))
        return;
    CheckInputs inputs;
    inputs.text = &f.text;
    inputs.definitions = &f.synth;
    inputs.cutTexts = outcome.cutTexts;
    size_t findings = 0;
    for (auto _ : state) {
        const std::vector<CheckFinding> found = checkConfiguration(model, inputs);
        findings = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["findings"] = double(findings);
}

} // namespace

// A definition file that repeats one descriptor name: every repeat needs a
// numbered control name of its own.
void BM_SynthRepeatedName(benchmark::State &state)
{
    QByteArray ini;
    for (int n = 1; n <= state.range(0); ++n)
        ini += "[Synth." + QByteArray::number(n) + "]\nINIValue=vdscFree\nDesc=x\n";
    const SettingsText text = SettingsText::parse(ini);
    for (auto _ : state) {
        QSet<QString> taken = mainWindowControlNamesFolded();
        const SynthDefinitions defs = parseSynthDefinitions(text, taken);
        benchmark::DoNotOptimize(defs.items.size());
    }
}

// What a preview or korvanctl diff waits for: two large offices of the same
// size (another seed), parsed, read and compared.
void BM_CompareLargeV3(benchmark::State &state)
{
    const Fixture &f = largeV3();
    const QByteArray other = generateLargeV3(7);
    qsizetype changes = 0;
    for (auto _ : state) {
        const SettingsComparison c =
            compareSettingsTexts(SettingsText::parse(f.bytes), SettingsText::parse(other), f.synth);
        if (!c.ok) {
            state.SkipWithError(c.error.toStdString().c_str());
            return;
        }
        changes = c.changes.size();
        benchmark::DoNotOptimize(changes);
    }
    state.counters["changes"] = double(changes);
}

// Two administrators' edits of the large office since one text: each changes
// channels and descriptions of its own subscribers, the numbers of its own
// incoming masks, and adds subscribers; the merge takes both (no conflict).
void BM_MergeLargeV3(benchmark::State &state)
{
    const Fixture &f = largeV3();
    const auto edited = [&](int side) {
        TAtsSettings model;
        applySynthDefinitions(f.synth, model);
        readSettingsText(f.text, model);
        for (size_t i = size_t(side); i < model.Abonents.size(); i += 40) {
            model.Abonents[i]->AK = QByteArray::number(int(i % 30) + 1);
            model.Abonents[i]->Desc = QByteArray("changed by ") + QByteArray::number(side);
        }
        for (size_t i = size_t(side); i < model.IncomingMasks.size(); i += 10)
            model.IncomingMasks[i]->Desc = QByteArray("mask ") + QByteArray::number(side);
        for (int n = 0; n < 50; ++n) {
            auto a = std::make_unique<TAbonentRec>();
            a->Number = QByteArray::number(90000000 + side * 1000 + n);
            model.Abonents.push_back(std::move(a));
        }
        SettingsText text = f.text;
        writeSettingsText(text, model, PasswordKey::builtIn());
        return text;
    };
    const SettingsText mine = edited(0), theirs = edited(1);
    TAtsSettings descriptors;
    applySynthDefinitions(f.synth, descriptors);
    int fromTheirs = 0;
    for (auto _ : state) {
        const SettingsMerge merged = mergeSettingsTexts(f.text, mine, theirs, descriptors.Synth);
        if (!merged.ok || !merged.conflicts.empty()) {
            state.SkipWithError(merged.ok ? "the sides conflict" : merged.error.toStdString().c_str());
            return;
        }
        fromTheirs = merged.fromTheirs;
        benchmark::DoNotOptimize(fromTheirs);
    }
    state.counters["fromTheirs"] = double(fromTheirs);
}

// A spreadsheet round trip of the large office's lists: export writes the
// table, import checks every row and replaces the list (the number check included).
void BM_CsvExportLarge(benchmark::State &state)
{
    const Fixture &f = largeV3();
    TAtsSettings model;
    applySynthDefinitions(f.synth, model);
    if (!readSettingsText(f.text, model).ok) {
        state.SkipWithError("the large office did not read");
        return;
    }
    const auto list = recordcsv::List(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray table = recordcsv::exportList(model, list);
        bytes = size_t(table.size());
        benchmark::DoNotOptimize(table.constData());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_CsvImportLarge(benchmark::State &state)
{
    const Fixture &f = largeV3();
    TAtsSettings model;
    applySynthDefinitions(f.synth, model);
    if (!readSettingsText(f.text, model).ok) {
        state.SkipWithError("the large office did not read");
        return;
    }
    const auto list = recordcsv::List(state.range(0));
    const QByteArray table = recordcsv::exportList(model, list);
    for (auto _ : state) {
        const recordcsv::ImportResult r = recordcsv::importList(model, list, table, state.range(1) != 0);
        if (!r.ok()) {
            state.SkipWithError("the exported table did not import");
            return;
        }
    }
}

// The large office's model, read once for the table benchmarks.
static bool readLarge(benchmark::State &state, TAtsSettings &model)
{
    const Fixture &f = largeV3();
    const LargeV3Shape shape;
    applySynthDefinitions(f.synth, model);
    return readsAsGenerated(state, readSettingsText(f.text, model), model, size_t(shape.subscribers),
                            size_t(shape.services), size_t(shape.incomingMasks));
}

// A spreadsheet file of a list of the large office: libxlsxwriter writes it to
// a temporary file of its own, which is read back into bytes and removed.
void BM_XlsxExportLarge(benchmark::State &state)
{
    TAtsSettings model;
    if (!readLarge(state, model))
        return;
    const auto list = recordcsv::List(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        const recordcsv::ExportResult table = recordcsv::exportTable(model, list, recordcsv::TableFormat::Xlsx);
        if (!table.ok()) {
            state.SkipWithError("the list did not export");
            return;
        }
        bytes = size_t(table.bytes.size());
        benchmark::DoNotOptimize(table.bytes.constData());
    }
    state.counters["bytes"] = double(bytes);
}

// Importing that file: the archive opened, its XML read, every row checked,
// the plan made (the number check included) and applied.
void BM_XlsxImportLarge(benchmark::State &state)
{
    TAtsSettings model;
    if (!readLarge(state, model))
        return;
    const auto list = recordcsv::List(state.range(0));
    const QByteArray table = recordcsv::exportTable(model, list, recordcsv::TableFormat::Xlsx).bytes;
    for (auto _ : state) {
        recordcsv::ImportPlan plan =
            recordcsv::planImport(model, list, table, recordcsv::TableFormat::Xlsx, state.range(1) != 0);
        if (!plan.ok() || !plan.warnings.empty()) {
            state.SkipWithError("the exported table did not import cleanly");
            return;
        }
        recordcsv::applyImport(model, std::move(plan));
    }
}

// What the window shows before an import and korvanctl import --dry-run
// prints: the plan of a table in which every one of the 5,000 subscribers
// has another description, and the comparison of the configuration before and
// after (both written onto the office's text, read and compared).
void BM_ImportPreviewLarge(benchmark::State &state)
{
    const Fixture &f = largeV3();
    TAtsSettings model;
    if (!readLarge(state, model))
        return;
    TAtsSettings edited;
    applySynthDefinitions(f.synth, edited);
    readSettingsText(f.text, edited);
    for (const auto &a : edited.Abonents)
        a->Desc = a->Desc.bytes() + " 2";
    const auto format = recordcsv::TableFormat(state.range(0));
    const QByteArray table = recordcsv::exportTable(edited, recordcsv::List::Abonents, format).bytes;
    qsizetype changes = 0;
    for (auto _ : state) {
        const recordcsv::ImportPlan plan = recordcsv::planImport(model, recordcsv::List::Abonents, table, format, true);
        const SettingsComparison c = recordcsv::compareImport(model, f.text, plan);
        if (!plan.ok() || !c.ok || plan.changed != int(model.Abonents.size())) {
            state.SkipWithError("the preview is not of 5,000 changed subscribers");
            return;
        }
        changes = c.changes.size();
        benchmark::DoNotOptimize(changes);
    }
    state.counters["changes"] = double(changes);
}

BENCHMARK(BM_ParseV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckNumbersV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckConfigurationV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadV1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareLargeV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeLargeV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthRepeatedName)->Arg(8000)->Unit(benchmark::kMillisecond);
// Arguments: the list (0 subscribers, 1 services, 2 incoming masks); for import, 1 merges.
BENCHMARK(BM_CsvExportLarge)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvImportLarge)->Args({0, 0})->Args({0, 1})->Args({2, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XlsxExportLarge)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XlsxImportLarge)->Args({0, 0})->Args({0, 1})->Args({2, 0})->Unit(benchmark::kMillisecond);
// Argument: the table's format (0 CSV, 1 spreadsheet file).
BENCHMARK(BM_ImportPreviewLarge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The descriptors come from Synthz.ini beside the executable, as for korvanctl.
    QCoreApplication app(argc, argv);
    g_programFolder = QCoreApplication::applicationDirPath();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
