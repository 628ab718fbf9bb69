/*
 * Carries the three record lists between a settings file and a table, in both directions. Export
 * loads FILE, builds the whole table in memory and only then writes it. Import checks its
 * arguments, reads the table, plans the change against the model and stops at problems or
 * unaccepted damage before anything is applied. A real import does this inside replaceOutput,
 * working on the content handed to it under the lock; a dry run takes the same path without that
 * lock and ends in a printed comparison instead of new bytes.
 */
#include "CsvCommands.h"
#include "Stderr.h"
#include "ComparisonOutput.h"
#include "InputFile.h"

#include "settings/AtsSettings.h"
#include "files/FileIo.h"
#include "tables/ImportPlan.h"
#include "tables/RecordCsv.h"
#include "settings/SettingsText.h"

#include <algorithm>
#include <cstdio>
#include <optional>

const char kCsvUsage[] =
    "  korvanctl export FILE abonents|services|incoming OUT.csv|OUT.xlsx\n"
    "  korvanctl import FILE abonents|services|incoming IN.csv|IN.xlsx [--merge] [--accept-warnings] [--dry-run [--json]]\n"
    "\n"
    "export writes one list of FILE as a table: a name ending in .xlsx (any letter\n"
    "case) gets a spreadsheet file, any other a CSV table. CSV: a header row naming\n"
    "the columns as dump names the members, \";\" between fields, quotes as RFC 4180,\n"
    "CR LF, UTF-8 with a byte-order mark (what spreadsheets in a Russian locale\n"
    "open as they are); a text that begins with \"=\", \"+\", \"-\", \"@\", a TAB, a CR\n"
    "or \"'\" gets a \"'\" in front, so that no spreadsheet takes it for a formula.\n"
    "A spreadsheet file (.xlsx) has one sheet named as the list, its header row bold\n"
    "and frozen: every text (numbers, channels, caller IDs, masks, descriptions) is\n"
    "a text cell, so \"0123\" and a 17-digit caller ID stay as they are, and the\n"
    "integers (TimeOut, NumInGroup, the switches, ServiceScn) are number cells;\n"
    "every text column is formatted as text, so \"0120\" typed there stays a text.\n"
    "OUT is replaced atomically.\n"
    "import reads such a table: a spreadsheet file by its content whatever its\n"
    "name (the standard input, a pipe, a file saved as .csv), any IN.xlsx as one;\n"
    "an archive that is no workbook is told so. Of a spreadsheet file it reads\n"
    "the first sheet, its header row matched by name and its rows numbered as the\n"
    "sheet numbers them; a cell holding an error value (#N/A) is a problem, and\n"
    "an XML entity a part declares is never read, but warned of as the damage\n"
    "below. In CSV \",\" is accepted too, one \"'\" in front of a text is taken\n"
    "away, and a file without the mark is UTF-8 when it reads as UTF-8, else code\n"
    "page 1251. It checks every row and changes nothing when one is wrong: each\n"
    "problem goes to stderr with its line and column, and the exit code is 1.\n"
    "Without --merge the file's records\n"
    "replace the list; with --merge the records whose number (mask, for incoming)\n"
    "the file names are updated and the others appended in file order, and only\n"
    "the key column (Number, Service, Mask) is required: a column the table lacks\n"
    "keeps each record's value, and a new record takes what a settings file gives\n"
    "a missing key. An empty number or switch cell is taken the same way (without\n"
    "--merge: the default) and told on stderr, which needs no --accept-warnings;\n"
    "an empty text cell is an empty text; a row without its Number or Service is\n"
    "refused (an empty Mask is the empty mask). A text holding a control character\n"
    "(a TAB) is refused unless the record holds exactly that text already, as\n"
    "export wrote it. The import looks for what a spreadsheet program does to\n"
    "numbers (a number without its leading zeros, one in exponent form or with a\n"
    "decimal separator, a list with its trailing zeros or its commas lost): each\n"
    "such warning goes to stderr with its line and column, and nothing is written\n"
    "(exit code 1) unless --accept-warnings is given. --dry-run writes nothing and\n"
    "prints what the import would change in FILE as diff prints it (--json: as\n"
    "diff --json does), the problems and warnings on stderr; with it the exit code\n"
    "is 0 when nothing would change, 1 when something would, 2 when the table or\n"
    "FILE cannot be taken. The number check runs after, and FILE is written as\n"
    "convert writes it, atomically, with FILE locked from reading it to replacing\n"
    "it (a second import waits, then merges into the first one's result). The\n"
    "table may be \"-\", the standard output or input; FILE, written back, may not\n"
    "(but may with --dry-run), and neither table may be FILE itself (exit 64).\n";

namespace {

enum ExitCode { Ok = 0, Failed = 1, FileFailed = 2, Usage = 64 };
// import --dry-run, as diff: nothing would change, something would, the
// preview cannot be made.
enum DryRunExit { Same = 0, Changes = 1, NoPreview = 2 };

std::optional<recordcsv::List> listArgument(const QString &name)
{
    const std::optional<recordcsv::List> list = recordcsv::listNamed(name);
    // The message is printed here, so callers only have to return the usage code when they get
    // nothing.
    if (!list)
        printError(QStringLiteral("korvanctl: unknown list \"%1\"; it is abonents, services or incoming").arg(name));
    return list;
}

struct ImportOptions
{
    // In the order given: FILE, the list name, the table. The options may stand anywhere between
    // them.
    QStringList positional;
    bool merge = false;
    bool acceptWarnings = false;
    bool dryRun = false;
    bool json = false;
    QString unknown; // an option import does not take
};

ImportOptions parseImport(const QStringList &args)
{
    // Only the first unknown option is remembered; a further one lands among the positional
    // arguments. That does no harm as long as the caller looks at unknown before it counts them. A
    // single "-" is positional too, since it names a standard stream.
    ImportOptions o;
    for (const QString &a : args) {
        if (a == QLatin1String("--merge"))
            o.merge = true;
        else if (a == QLatin1String("--accept-warnings"))
            o.acceptWarnings = true;
        else if (a == QLatin1String("--dry-run"))
            o.dryRun = true;
        else if (a == QLatin1String("--json"))
            o.json = true;
        else if (a.startsWith(QLatin1String("--")) && o.unknown.isEmpty())
            o.unknown = a;
        else
            o.positional.append(a);
    }
    return o;
}

// A table gone wrong as a whole (another program's file, a shifted column)
// can hold a problem in every cell: the first ones tell what is wrong, the
// count how much, and a terminal or a log is not flooded with the rest.
constexpr size_t kProblemsShown = 100;

void printProblems(const QString &table, const std::vector<recordcsv::Problem> &problems)
{
    // With 250 problems, 100 are printed and the last line tells of 150 more; with exactly 100
    // there is no such line.
    const size_t shown = std::min(problems.size(), kProblemsShown);
    for (size_t i = 0; i < shown; ++i)
        printError(QStringLiteral("%1: %2").arg(table, recordcsv::describe(problems[i])));
    if (problems.size() > shown)
        printError(QStringLiteral("%1: ... and %2 more not shown").arg(table).arg(problems.size() - shown));
}

// The import itself: the table read, checked and planned against FILE, then
// applied (into `written`) or, in a dry run, compared. `held` is what FILE
// holds, read under its lock; a dry run (none) reads FILE itself.
int importTable(const ImportOptions &o, recordcsv::List list, const CsvFileAccess &files,
                const std::optional<QByteArray> *held, QByteArray *written)
{
    // The caller has made sure of three positional arguments; the one between these two arrives
    // already resolved as list.
    const QString &file = o.positional[0];
    const QString &tableName = o.positional[2];
    fileio::ReadResult table = readInput(tableName);
    if (!table.ok()) {
        // These two states get words of their own; for the others the reason recorded by the read
        // is shown.
        const QString why = table.status == fileio::ReadResult::Missing    ? QStringLiteral("no such file")
                            : table.status == fileio::ReadResult::TooLarge ? QStringLiteral("the file is too large")
                                                                           : table.reason;
        printError(QStringLiteral("korvanctl: cannot read \"%1\": %2").arg(tableName, why));
        return o.dryRun ? int(NoPreview) : int(FileFailed);
    }
    // A spreadsheet file is one whatever its name: piped, or saved as .csv.
    const recordcsv::TableFormat format = recordcsv::tableFormatOfFile(tableName, table.bytes);
    SettingsText text;
    TAtsSettings model;
    // Three cases: no held pointer is the dry run, which loads FILE itself; a pointer to an empty
    // optional means there is no content to parse, and that is reported like an unread input;
    // otherwise the bytes handed over under the lock are parsed. Loading by name in the last case
    // would step around the content that the lock protects.
    const int read = !held                ? files.load(file, text, model)
                     : !held->has_value() ? reportUnreadInput(file, fileio::ReadResult{})
                                          : files.parse(file, **held, text, model);
    // The load's own code could be 1, which a dry run's caller would read as "something would
    // change".
    if (read != 0)
        return o.dryRun ? NoPreview : read;
    recordcsv::ImportPlan plan = recordcsv::planImport(model, list, table.bytes, format, o.merge);
    // The table is in the plan now; a large one need not be held while FILE is written.
    table.bytes = QByteArray();
    // One problem is enough to stop the import. The plan collects them, so the user sees them
    // together and not one per attempt; the warnings are not printed in this case.
    if (!plan.ok()) {
        printProblems(tableName, plan.problems);
        return o.dryRun ? int(NoPreview) : int(Failed);
    }
    // Printed ahead of both branches: a dry run shows the warnings too, and the refusal further
    // down speaks of the warnings "above".
    printProblems(tableName, plan.warnings);
    if (o.dryRun) {
        // Nothing is applied: the model, its text and the plan go into the
        // comparison, which lets each go as soon as it has what it needs.
        SettingsComparison c = recordcsv::compareImport(std::move(model), std::move(text), std::move(plan));
        if (!c.ok) {
            printError(QStringLiteral("korvanctl: %1").arg(c.error));
            return NoPreview;
        }
        // Asked before the comparison is moved into printComparison, as afterwards it can no
        // longer be relied on.
        const bool differs = c.differs();
        const QString failure = printComparison(std::move(c), o.json);
        if (!failure.isNull()) {
            printError(QStringLiteral("korvanctl: the comparison could not be written: %1").arg(failure));
            return NoPreview;
        }
        // Warnings of damage do not alter this result; a dry run has left before they are weighed.
        return differs ? Changes : Same;
    }
    // What an empty cell was taken as is only told; damage is asked about.
    if (plan.warnsOfDamage() && !o.acceptWarnings) {
        // Notices are left out of the number: of 5 warnings with 2 notices among them, the message
        // speaks of 3.
        const auto damage = std::count_if(plan.warnings.begin(), plan.warnings.end(),
                                          [](const recordcsv::Problem &w) { return !w.notice; });
        printError(QStringLiteral("korvanctl: \"%1\" looks damaged by a spreadsheet program (%2 warning(s) above); "
                                  "nothing written: check the table, or give --accept-warnings to import it as it is")
                       .arg(tableName)
                       .arg(damage));
        return Failed;
    }
    // The plan is used up here, so everything that reads its warnings has to come earlier. The
    // changed model is then saved through the text it was read from, into bytes only; putting them
    // into FILE is left to replaceOutput. The pointer written must be set by now, which holds
    // because a dry run has already returned.
    recordcsv::applyImport(model, std::move(plan));
    *written = files.save(text, model);
    return Ok;
}

} // namespace

int runExportCommand(const QStringList &args, const CsvFileAccess &files)
{
    if (args.size() != 3) {
        printError(
            QStringLiteral("korvanctl: export takes FILE, a list and OUT.csv or OUT.xlsx; see korvanctl --help"));
        return Usage;
    }
    const std::optional<recordcsv::List> list = listArgument(args[1]);
    if (!list)
        return Usage;
    // Tested before FILE is loaded, so that an output naming the input is turned away with no work
    // done.
    if (const int rc = refuseOutputOntoInput(args[2], {args[0]}))
        return rc;
    SettingsText text;
    TAtsSettings model;
    if (const int rc = files.load(args[0], text, model))
        return rc;
    // The name alone picks the format here, as there is no content to look at yet; import looks at
    // the table's bytes as well.
    const recordcsv::ExportResult table = recordcsv::exportTable(model, *list, recordcsv::tableFormatFor(args[2]));
    if (!table.ok()) {
        // A record no spreadsheet cell holds is the configuration's; anything
        // else kept the file from being made.
        if (table.problem->line > 0) {
            printProblems(args[2], {*table.problem});
            printError(QStringLiteral("korvanctl: nothing written"));
            return Failed;
        }
        printError(QStringLiteral("korvanctl: cannot write \"%1\": %2").arg(args[2], table.problem->text));
        return FileFailed;
    }
    // The table is complete in memory by now, so a record that cannot be exported never costs the
    // user an existing OUT.
    return writeOutput(args[2], table.bytes);
}

int runImportCommand(const QStringList &args, const CsvFileAccess &files)
{
    const ImportOptions o = parseImport(args);
    // This has to come before the count: a second unknown option sits among the positional
    // arguments and would otherwise bring up the wrong message.
    if (!o.unknown.isEmpty()) {
        printError(QStringLiteral("korvanctl: import takes no option %1; see korvanctl --help").arg(o.unknown));
        return Usage;
    }
    if (o.positional.size() != 3) {
        printError(QStringLiteral("korvanctl: import takes FILE, a list, IN.csv or IN.xlsx and perhaps --merge, "
                                  "--accept-warnings, --dry-run; see korvanctl --help"));
        return Usage;
    }
    // A real import prints no comparison, so --json would have nothing to shape; it is refused
    // instead of being silently ignored.
    if (o.json && !o.dryRun) {
        printError(QStringLiteral("korvanctl: --json goes with --dry-run, which prints what import would change"));
        return Usage;
    }
    const QString &file = o.positional[0];
    const QString &tableName = o.positional[2];
    const std::optional<recordcsv::List> list = listArgument(o.positional[1]);
    if (!list)
        return Usage;
    // A dry run does not write FILE back, so "-" is allowed for it, but not for the table as well:
    // the standard input can be read only once. A real import needs a FILE it can replace, while
    // its table may still come from a stream.
    if (o.dryRun) {
        if (const int rc = refuseStandardInputTwice({file, tableName}))
            return rc;
    } else if (isStandardStream(file)) {
        printError(QStringLiteral("korvanctl: import writes FILE back, so FILE cannot be \"-\"; the table may be"));
        return Usage;
    }
    // The roles are turned round from export: FILE is the output and the table the input. The test
    // covers a dry run as well, so the preview refuses the same pair of names as the real import.
    if (const int rc = refuseOutputOntoInput(file, {tableName}))
        return rc;
    // A dry run reads only; otherwise FILE is read, changed and replaced under
    // its lock: a second import of the same file waits for this one and then
    // merges into its result.
    if (o.dryRun)
        return importTable(o, *list, files, nullptr, nullptr);
    // The lambda gets what FILE holds at that moment and fills in its new content, and
    // importTable's code is its answer. It captures the locals by reference, so it has to run
    // before this call returns.
    return replaceOutput(file, FileTarget::Reads::Everything,
                         [&](const std::optional<QByteArray> &now, QByteArray &written) {
                             return importTable(o, *list, files, &now, &written);
                         });
}
