/*
 * Searches the records of the offices, or brings the difference between two settings files into
 * them, in one pass over the database. The option checks must have passed before a search, which
 * uses the list, field and pattern without testing them again. Worker threads compute a result
 * from each office's text; the calling thread then prints it, counts it and, when applying, stores
 * it, so counters, output and history need no lock. Storing looks at the text again under the
 * office's row lock, since it may have changed after the pass read it. The counts decide the exit
 * code at the end.
 */
#include "FleetCommands.h"
#include "ComparisonOutput.h"
#include "FleetRun.h"
#include "InputFile.h"
#include "JsonWriter.h"
#include "MergeCommand.h"
#include "Printable.h"
#include "Stderr.h"

#include "checks/OpeningCheck.h"
#include "compare/ChangeApply.h"
#include "compare/SettingsComparison.h"
#include "database/DbError.h"
#include "database/OfficeHistory.h"
#include "database/OfficeStore.h"
#include "document/OfficeTarget.h"
#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "settings/Password.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"
#include "tables/RecordSearch.h"

#include <QSysInfo>

#include <cstdio>

namespace dbcli {

namespace {

// A null text means that the option was not given, which the pass takes as all offices. An empty
// text would still be a pattern here; fleetUsageProblem refuses it.
std::optional<QString> officePattern(const Options &o)
{
    return o.offices.isNull() ? std::nullopt : std::optional<QString>(o.offices);
}

// Text output goes out as it is made, a line at a time, so that a long run
// shows its results while it goes on; false once the output fails.
bool printLine(const QString &line)
{
    // A short write is a failure too, hence the comparison with the whole length. The stream may
    // buffer, so a failure can also show up as late as the caller's final fflush.
    const QByteArray bytes = line.toUtf8() + '\n';
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
}

// For showing only: the stores and the JSON output take the identifier's raw bytes instead.
QString officeName(const QByteArray &id)
{
    return printable(cp1251::decode(id));
}

} // namespace

// Returns the first problem found. A null option was not given, while an empty one was given as an
// empty text, so the two are told apart throughout.
QString fleetUsageProblem(const Options &o)
{
    const QString command = o.positional.value(0);
    if (!o.list.isNull() && !recordcsv::listNamed(o.list))
        return QStringLiteral("--list takes abonents, services or incoming, not \"%1\"").arg(printable(o.list));
    if (!o.field.isNull()) {
        // The list's name has passed the test above, so no list here means that --list is absent.
        // With a list, the field must be one of that list, and the message names the list.
        const auto list = o.list.isNull() ? std::nullopt : recordcsv::listNamed(o.list);
        if (recordsearch::fieldNamed(o.field, list).isEmpty())
            return QStringLiteral("no field \"%1\"%2; the fields are %3")
                .arg(printable(o.field), list ? QStringLiteral(" in ") + recordcsv::listName(*list) : QString(),
                     recordsearch::fieldNames(list).join(QStringLiteral(", ")));
    }
    if (!o.offices.isNull()) {
        // An empty pattern has no unclosed set, so globProblem would accept it, yet it matches
        // nothing but an empty identifier.
        if (o.offices.isEmpty())
            return QStringLiteral("the --offices pattern is empty");
        const QString problem = fleet::globProblem(o.offices);
        if (!problem.isNull())
            return QStringLiteral("the --offices pattern \"%1\" has %2").arg(printable(o.offices), problem);
    }
    // value(2) gives an empty text when the argument is missing, so a missing text and an empty
    // one are refused alike.
    if (command == QLatin1String("find") && o.positional.value(2).isEmpty())
        return QStringLiteral("the text to find is empty");
    return QString();
}

// Relies on fleetUsageProblem having found nothing: positional[2] is read without a bounds check.
// A DbError raised by the pass is not caught here and goes to the caller.
int find(const Options &o, const QString &synthFolder)
{
    (void)synthFolder; // the records found are read without voice prompts
    recordsearch::Query query;
    query.text = o.positional[2];
    if (!o.list.isNull())
        query.list = recordcsv::listNamed(o.list);
    if (!o.field.isNull())
        query.field = recordsearch::fieldNamed(o.field, query.list);
    // One matcher serves several worker threads at the same time, hence const; what a search
    // yields goes into the office's own Found.
    const recordsearch::Matcher matcher(query);
    int rc = Ok;
    auto s = openAtProgramSchema(o, &rc);
    if (!s)
        return rc;

    // One office's result, carried from the worker to the calling thread. A null error means that
    // the text could be read.
    struct Found
    {
        std::vector<recordsearch::Hit> hits;
        QString error;
    };
    qint64 offices = 0, hits = 0;
    int unreadable = 0;
    bool written = true;
    std::optional<JsonWriter> json;
    if (o.json) {
        json.emplace(stdout);
        json->beginArray();
    }
    fleet::eachOffice<Found>(
        s->query, officePattern(o),
        [&](const fleet::Office &office) {
            // Runs on a worker thread, so it leaves counting and printing to the second function,
            // which runs on the calling thread.
            Found found;
            found.hits = matcher.find(office.text, &found.error);
            return found;
        },
        [&](fleet::Office &office, Found &found) {
            // Counted before the error is looked at, so zero at the end means that no office was
            // passed at all, not that none was readable.
            ++offices;
            if (!found.error.isNull()) {
                ++unreadable;
                printError(QStringLiteral("korvanctl: office \"%1\" holds no readable settings text: %2")
                               .arg(officeName(office.id), found.error));
            }
            for (const recordsearch::Hit &hit : found.hits) {
                ++hits;
                const QString list = recordcsv::listName(hit.list);
                if (json) {
                    json->beginObject();
                    json->textMember("office", office.id);
                    json->utf8Member("list", list);
                    json->utf8Member("item", hit.item);
                    json->utf8Member("field", hit.field);
                    json->utf8Member("value", hit.value);
                    json->endObject();
                } else if (written) {
                    // Five columns split by tabs: office, list, item, field, value. After a line
                    // that failed no further one is tried, though the pass runs on and the hits
                    // are still counted.
                    written = printLine(
                        QStringList{officeName(office.id), list, printable(hit.item), hit.field, printable(hit.value)}
                            .join(QLatin1Char('\t')));
                }
            }
        });
    if (json) {
        json->endArray();
        // In JSON the success of the writing is asked for once, after the array is closed, not hit
        // by hit.
        written = json->flush();
    }
    if (std::fflush(stdout) != 0 || !written) {
        printError(QStringLiteral("korvanctl: the hits could not be written to the standard output"));
        return FileFailed;
    }
    // Only a message: the exit code is the one for no hits, as when offices match but hold nothing
    // that was looked for.
    if (offices == 0 && !o.offices.isNull())
        printError(QStringLiteral("korvanctl: no office matches \"%1\"").arg(printable(o.offices)));
    // An unreadable office outweighs the hits, because the search was not complete: 5 hits and 1
    // unreadable office give FileFailed, not Ok.
    if (unreadable > 0)
        return FileFailed;
    return hits > 0 ? Ok : UpdateFailed;
}

namespace {

// What became of one office in an apply.
enum class Result { Changed, WouldChange, Already, Conflict, Failed };

// These words appear in both the text and the JSON output, so changing one changes the format that
// scripts read.
const char *resultName(Result r)
{
    switch (r) {
    case Result::Changed: return "changed";
    case Result::WouldChange: return "would-change";
    case Result::Already: return "already";
    case Result::Conflict: return "conflict";
    case Result::Failed: break;
    }
    return "failed";
}

// The office's line (and under it what would change, or the conflicts), or its
// JSON object.
class ApplyReport
{
public:
    // In JSON the array is opened here, so finish() has to run even when no office was reported,
    // or the array stays open.
    explicit ApplyReport(bool json)
    {
        if (json) {
            m_json.emplace(stdout);
            m_json->beginArray();
        }
    }

    // Call it once for an office, since it also counts toward the summary and the exit code. Text
    // output shows either the changes or the conflicts, the changes winning when both are given;
    // JSON writes both.
    void office(const QByteArray &id, Result result, const QString &detail = QString(),
                const std::vector<MergeConflict> &conflicts = {}, const SettingsComparison *changes = nullptr)
    {
        ++m_counts[int(result)];
        if (m_json) {
            m_json->beginObject();
            m_json->textMember("office", id);
            m_json->textMember("result", resultName(result));
            if (changes) {
                m_json->key("changes");
                writeChanges(*m_json, *changes);
            }
            if (!conflicts.empty()) {
                m_json->key("conflicts");
                writeConflicts(*m_json, conflicts);
            }
            if (!detail.isNull())
                m_json->utf8Member("error", detail);
            m_json->endObject();
            return;
        }
        QString text = officeName(id) + QLatin1Char('\t') + QLatin1String(resultName(result));
        if (!detail.isNull())
            text += QLatin1Char('\t') + printable(detail);
        QString below = changes ? printable(describeChanges(*changes), true) : conflictLines(conflicts);
        // Line ends at the end go first, or the indenting below would leave a line of blanks. Two
        // lines "a" and "b", each with its line end, come out as "a" and "b" under the office,
        // each indented by two spaces.
        while (below.endsWith(QLatin1Char('\n')))
            below.chop(1);
        if (!below.isEmpty())
            text += QLatin1String("\n  ") + below.replace(QLatin1Char('\n'), QLatin1String("\n  "));
        // The order of the operands matters: once a line has failed, printLine is not called
        // again.
        m_written = m_written && printLine(text);
    }

    // Ends the output; false when it could not be written.
    bool finish()
    {
        if (m_json) {
            m_json->endArray();
            m_written = m_json->flush();
        }
        // fflush stands first so that it runs even when an earlier line has failed.
        return std::fflush(stdout) == 0 && m_written;
    }

    int count(Result r) const { return m_counts[int(r)]; }
    int total() const
    {
        int all = 0;
        for (const int c : m_counts)
            all += c;
        return all;
    }

private:
    std::optional<JsonWriter> m_json;
    bool m_written = true;
    // One slot for each Result, indexed by its value, so a sixth result needs a sixth slot.
    int m_counts[5] = {};
};

// The office's text made under its row lock from what it holds then: the
// change brought into it, worked out again only when it is no longer the text
// the pass read.
struct ApplyStore
{
    // These refer to objects of the running pass, so an ApplyStore must not outlive the handling
    // of its office. The planned outcome belongs to the text in read and to no other.
    const ChangeToApply &change;
    const QByteArray &read;
    const ChangeOutcome &planned;
    // Why nothing was stored, when build() gave nothing.
    std::optional<ChangeOutcome> instead;
    bool gone = false;

    std::optional<QByteArray> build(const guarded::Held &now)
    {
        // Each call starts afresh, so that a further call cannot leave the conflicts of an earlier
        // one to be reported.
        instead.reset();
        gone = !now.has_value();
        if (gone)
            return std::nullopt;
        // The planned text fits only the text it was made from. If the pass read A and planned A2
        // but the row now holds B, storing A2 would undo the edit that made B, so the change is
        // worked out again on B.
        if (*now == read)
            return planned.text;
        ChangeOutcome again = change.into(*now);
        if (again.kind == ChangeOutcome::Kind::Changes)
            return again.text;
        // The newer text already holds the change, conflicts with it or cannot take it. No text is
        // returned, and storeOne reports the office from this outcome.
        instead = std::move(again);
        return std::nullopt;
    }
};

} // namespace

// The change is built once from the two files, planned for each office by the pass and stored
// office by office. Stores made before a database error stay, as each has its own transaction.
int apply(const Options &o, const QString &synthFolder)
{
    const QString &oldFile = o.positional[2], &newFile = o.positional[3];
    if (const int rc = refuseStandardInputTwice({oldFile, newFile}))
        return rc;
    QByteArray oldText, newText;
    // The pairs hold pointers, so that the texts read land in oldText and newText. Both files are
    // read and checked before a database is opened, so a bad file ends the command with nothing
    // touched.
    for (const auto &[file, text] : {std::pair{&oldFile, &oldText}, std::pair{&newFile, &newText}}) {
        if (const int rc = readSettingsInput(*file, *text))
            return rc;
        if (checkOpening(SettingsText::parse(*text), false, kNoPasswordMarker, PasswordKey::builtIn())
            == OpeningVerdict::Refuse) {
            printError(QStringLiteral("korvanctl: ") + notSettingsFileMessage(*file).simplified());
            return UpdateFailed;
        }
    }
    // The same Synth definitions go to the change, the stores, the history and the comparison of a
    // dry run, so that all of them work from one set.
    TAtsSettings definitions;
    applySynthDefinitions(loadSynthDefinitions(synthFolder), definitions);
    const ChangeToApply change(oldText, newText, definitions.Synth);

    int rc = Ok;
    // The pass reads on one attachment while the stores go through another,
    // each office in a transaction of its own.
    auto reading = openAtProgramSchema(o, &rc);
    if (!reading)
        return rc;
    // Stays null in a dry run, so storeOne, which dereferences it, must not be reached then; the
    // pass returns before that call.
    std::unique_ptr<Session> storing;
    if (!o.dryRun && !(storing = openAtProgramSchema(o, &rc)))
        return rc;

    HistoryRecording history;
    history.program = historyProgram("korvanctl");
    history.host = cp1251::encode(QSysInfo::machineHostName());
    history.descriptors = definitions.Synth;
    // One recording serves all the stores, so a history that cannot be kept would be told again
    // for each office without this flag.
    bool toldNotKept = false;

    ApplyReport report(o.json);
    fleet::Progress progress(fleet::officeCount(reading->query));
    qint64 passed = 0;
    // Reports exactly one result for the office, unless a database error leaves it and ends the
    // run. It is meant for plans of the kind Changes, as it hands their text on to be stored.
    const auto storeOne = [&](const fleet::Office &office, const ChangeOutcome &planned) {
        ApplyStore store{change, office.text, planned, std::nullopt};
        guarded::StoreDocument side;
        side.base = guarded::Held(office.text);
        side.build = [&store](const guarded::Held &now) { return store.build(now); };
        side.descriptors = definitions.Synth;
        guarded::FixedPolicy replace(guarded::StorePolicy::Answer::Replace);
        OfficeTarget target(storing->query, storing->transaction, office.id, &history);
        target.awaitGoneHolder(kGoneHolderWait, nullptr, [&](const OfficeHolder &gone) {
            printError(QStringLiteral("korvanctl: office \"%1\" is held by a transaction of a client that is gone "
                                      "(%2); waiting up to %3 s for the server to end it")
                           .arg(officeName(office.id), attachmentDescription(gone.attachment))
                           .arg(kGoneHolderWait / 1000));
        });
        guarded::StoreOutcome outcome;
        try {
            outcome = guarded::guardedStore(target, side, replace);
        } catch (const DbError &e) {
            // Losing to another store costs this office alone and the run goes on. Other database
            // errors pass through eachOffice to the outer catch and stop the run.
            if (!isStoreByAnother(e))
                throw;
            report.office(office.id, Result::Failed,
                          QStringLiteral("someone else stored the office at the same moment; nothing stored"));
            return;
        }
        if (!history.notKept.isEmpty() && !toldNotKept) {
            toldNotKept = true;
            printError(QStringLiteral("korvanctl: stored without history: the history table could not be made in "
                                      "this database: %1")
                           .arg(history.notKept.simplified()));
        }
        // The order of the tests counts. A deleted office leaves store.instead empty, so without
        // the test of gone it could end as a bare "nothing stored". Conflicts here come from the
        // newer text found under the lock, not from the plan.
        if (outcome.kind == guarded::StoreOutcome::Kind::Stored)
            report.office(office.id, Result::Changed);
        else if (store.gone)
            report.office(office.id, Result::Failed, QStringLiteral("the office was deleted meanwhile"));
        else if (outcome.kind == guarded::StoreOutcome::Kind::AlreadyHeld
                 || (store.instead && store.instead->kind == ChangeOutcome::Kind::Already))
            report.office(office.id, Result::Already);
        else if (store.instead && store.instead->kind == ChangeOutcome::Kind::Conflicts)
            report.office(office.id, Result::Conflict, QString(), store.instead->conflicts);
        else
            report.office(office.id, Result::Failed,
                          store.instead ? store.instead->error : QStringLiteral("nothing stored"));
    };
    // Keeps the message of the error that ended the pass, so that the output is still closed and
    // the summary still printed before the command returns.
    QString stopped;
    try {
        // The workers only plan, each from its office's text; reporting and storing happen on the
        // calling thread, one office after another.
        fleet::eachOffice<ChangeOutcome>(
            reading->query, officePattern(o), [&](const fleet::Office &office) { return change.into(office.text); },
            [&](fleet::Office &office, ChangeOutcome &planned) {
                progress.step(++passed);
                switch (planned.kind) {
                case ChangeOutcome::Kind::Already: report.office(office.id, Result::Already); return;
                case ChangeOutcome::Kind::Conflicts:
                    report.office(office.id, Result::Conflict, QString(), planned.conflicts);
                    return;
                case ChangeOutcome::Kind::Failed:
                    report.office(office.id, Result::Failed,
                                  QStringLiteral("its text cannot be read as settings: %1").arg(planned.error));
                    return;
                case ChangeOutcome::Kind::Changes: break;
                }
                // Compares the office's own text with the planned one, so the report shows what
                // would change in this office rather than the difference between the two files.
                if (o.dryRun) {
                    const SettingsComparison changes = compareSettingsTexts(
                        SettingsText::parse(office.text), SettingsText::parse(planned.text), definitions.Synth);
                    report.office(office.id, Result::WouldChange, QString(), {}, &changes);
                    return;
                }
                storeOne(office, planned);
            });
    } catch (const DbError &e) {
        stopped = e.message().simplified();
    }
    // The progress line is cleared before the summary goes to the same standard error. The report
    // is finished even after a stop, which closes the JSON array.
    progress.finish();
    const bool written = report.finish();
    // A dry run counts under WouldChange and a real run under Changed, so one of the two is zero.
    const int changed = report.count(o.dryRun ? Result::WouldChange : Result::Changed);
    printError(QStringLiteral("korvanctl: %1 offices: %2 %3, %4 already, %5 with conflicts, %6 failed")
                   .arg(report.total())
                   .arg(changed)
                   .arg(o.dryRun ? QStringLiteral("would change") : QStringLiteral("changed"))
                   .arg(report.count(Result::Already))
                   .arg(report.count(Result::Conflict))
                   .arg(report.count(Result::Failed)));
    // The gravest outcome decides the exit code: a stopped run, lost output, a pattern without
    // offices, failures, then conflicts. With 7 changed, 2 in conflict and 1 failed the result is
    // FileFailed; without the failed one it is UpdateFailed.
    if (!stopped.isNull()) {
        printError(QStringLiteral("korvanctl: database error, the run stopped: %1; the offices not listed are as "
                                  "they were, and a new run brings the change into them")
                       .arg(stopped));
        return FileFailed;
    }
    if (!written) {
        printError(QStringLiteral("korvanctl: the results could not be written to the standard output"));
        return FileFailed;
    }
    // Without a pattern, a database that holds no offices passes this test and ends as Ok.
    if (report.total() == 0 && !o.offices.isNull()) {
        printError(QStringLiteral("korvanctl: no office matches \"%1\"").arg(printable(o.offices)));
        return DatabaseFailed;
    }
    if (report.count(Result::Failed) > 0)
        return FileFailed;
    return report.count(Result::Conflict) > 0 ? UpdateFailed : Ok;
}

} // namespace dbcli
