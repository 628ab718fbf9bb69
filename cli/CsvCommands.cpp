#include "CsvCommands.h"
#include "Stderr.h"
#include "InputFile.h"

#include "settings/AtsSettings.h"
#include "settings/FileIo.h"
#include "settings/RecordCsv.h"
#include "settings/SettingsText.h"

#include <cstdio>
#include <optional>

const char kCsvUsage[] =
    "  korvanctl export FILE abonents|services|incoming OUT.csv\n"
    "  korvanctl import FILE abonents|services|incoming IN.csv [--merge]\n"
    "\n"
    "export writes one list of FILE as a CSV table: a header row naming the\n"
    "columns as dump names the members, \";\" between fields, quotes as RFC 4180,\n"
    "CR LF, UTF-8 with a byte-order mark (what spreadsheets in a Russian locale\n"
    "open as they are). OUT is replaced atomically.\n"
    "import reads such a table (\",\" is accepted too; a file without the mark is\n"
    "UTF-8 when it reads as UTF-8, else code page 1251), checks every row and\n"
    "changes nothing when one is wrong: each problem goes to stderr with its line\n"
    "and column, and the exit code is 1. Without --merge the file's records\n"
    "replace the list; with --merge the records whose number (mask, for incoming)\n"
    "the file names are updated and the others appended in file order. The number\n"
    "check runs after, and FILE is written as convert writes it, atomically, with\n"
    "FILE locked from reading it to replacing it (a second import waits, then merges\n"
    "into the first one's result). OUT.csv and IN.csv may be \"-\", the standard\n"
    "output and input; FILE, written back, may not, and neither table may be FILE\n"
    "itself (exit 64).\n";

namespace {

enum ExitCode { Ok = 0, Failed = 1, FileFailed = 2, Usage = 64 };

std::optional<recordcsv::List> listArgument(const QString &name)
{
    const std::optional<recordcsv::List> list = recordcsv::listNamed(name);
    if (!list)
        printError(QStringLiteral("korvanctl: unknown list \"%1\"; it is abonents, services or incoming").arg(name));
    return list;
}

} // namespace

int runExportCommand(const QStringList &args, const CsvFileAccess &files)
{
    if (args.size() != 3) {
        printError(QStringLiteral("korvanctl: export takes FILE, a list and OUT.csv; see korvanctl --help"));
        return Usage;
    }
    const std::optional<recordcsv::List> list = listArgument(args[1]);
    if (!list)
        return Usage;
    if (const int rc = refuseOutputOntoInput(args[2], {args[0]}))
        return rc;
    SettingsText text;
    TAtsSettings model;
    if (const int rc = files.load(args[0], text, model))
        return rc;
    return writeOutput(args[2], recordcsv::exportList(model, *list));
}

int runImportCommand(const QStringList &args, const CsvFileAccess &files)
{
    QStringList rest = args;
    const bool merge = rest.removeAll(QStringLiteral("--merge")) > 0;
    if (rest.size() != 3) {
        printError(QStringLiteral("korvanctl: import takes FILE, a list, IN.csv and perhaps --merge; see korvanctl --help"));
        return Usage;
    }
    const std::optional<recordcsv::List> list = listArgument(rest[1]);
    if (!list)
        return Usage;
    if (isStandardStream(rest[0])) {
        printError(QStringLiteral("korvanctl: import writes FILE back, so FILE cannot be \"-\"; the table may be"));
        return Usage;
    }
    if (const int rc = refuseOutputOntoInput(rest[0], {rest[2]}))
        return rc;
    // FILE is read, changed and replaced: a second import of the same file
    // waits for this one and then merges into its result.
    fileio::FileLock lock;
    QString reason;
    if (!lock.lock(rest[0], &reason)) {
        printError(QStringLiteral("korvanctl: cannot lock \"%1\": %2").arg(rest[0], reason));
        return FileFailed;
    }
    const fileio::ReadResult csv = readInput(rest[2]);
    if (!csv.ok()) {
        const QString reason = csv.status == fileio::ReadResult::Missing    ? QStringLiteral("no such file")
                               : csv.status == fileio::ReadResult::TooLarge ? QStringLiteral("the file is too large")
                                                                            : csv.reason;
        printError(QStringLiteral("korvanctl: cannot read \"%1\": %2").arg(rest[2], reason));
        return FileFailed;
    }
    SettingsText text;
    TAtsSettings model;
    if (const int rc = files.load(rest[0], text, model))
        return rc;
    const recordcsv::ImportResult result = recordcsv::importList(model, *list, csv.bytes, merge);
    if (!result.ok()) {
        for (const recordcsv::Problem &p : result.problems)
            printError(QStringLiteral("%1: %2").arg(rest[2], recordcsv::describe(p)));
        return Failed;
    }
    return files.save(rest[0], text, model);
}
