/*
 * Runs a three-way merge of settings texts and reports what could not be merged. The arguments are
 * sorted into three files and an output, refused early if they clash, and the rest happens in the
 * callback of replaceOutput(), under the output's lock: read and check each text, merge, then
 * either print the conflicts or hand back the merged bytes. The callback's return value decides
 * what happens to the output: only 0 lets it be replaced. Conflicts go to the standard output,
 * messages to stderr.
 */
#include "MergeCommand.h"
#include "Stderr.h"

#include "InputFile.h"
#include "JsonWriter.h"

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "checks/OpeningCheck.h"
#include "settings/Password.h"
#include "compare/SettingsMerge.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"

#include <cstdio>

// run() in main.cpp builds its command summary from lines that begin with two blanks and
// "korvanctl ", cut at the next double blank. The first line here has none after the indent, so it
// is listed whole.
const char kMergeUsage[] = "  korvanctl merge BASE MINE THEIRS [-o OUT] [--json]\n"
                           "                            what MINE and THEIRS each changed since BASE, together\n"
                           "\n"
                           "merge takes what MINE and what THEIRS changed since BASE (the text both\n"
                           "started from) record by record and field by field: subscribers, services and\n"
                           "incoming masks by number or mask, number masks and caller-ID groups as ordered\n"
                           "lists, the scenario parameters, voice prompts and the password one by one,\n"
                           "and the sections of other programs as the ordered lines they are (repeated\n"
                           "keys and sections included; a conflict names whether a password is set,\n"
                           "never its stored form). The merge is written\n"
                           "onto MINE (or OUT) as convert writes; MINE is locked from reading it to\n"
                           "replacing it. When both changed one thing differently nothing is written,\n"
                           "each conflict is printed on a line (--json: as an array) and the exit code\n"
                           "is 1. One of the three may be \"-\", the standard input. As git's merge driver\n"
                           "for settings files:\n"
                           "    echo '*.def merge=korvan' >> .gitattributes\n"
                           "    git config merge.korvan.driver \"korvanctl merge %O %A %B\"\n"
                           "Exit codes of merge: 0 merged, 1 conflicts (nothing written) or a text that is\n"
                           "no settings text, 2 a file could not be read or written, 64 wrong usage.\n";

namespace {

enum MergeExit { Merged = 0, Conflicts = 1, FileFailed = 2, Usage = 64 };

// The result tells only whether the printing worked, 0 or FileFailed; the caller adds the exit
// code for the conflicts themselves. The explicit flush() is needed because the writer's
// destructor drops its outcome.
int printConflicts(const std::vector<MergeConflict> &conflicts, bool json)
{
    if (json) {
        JsonWriter out(stdout);
        writeConflicts(out, conflicts);
        return out.flush() ? 0 : FileFailed;
    }
    const fileio::WriteResult written = fileio::writeStandardOutput(conflictLines(conflicts).toUtf8());
    return written.ok ? 0 : FileFailed;
}

} // namespace

void writeConflicts(JsonWriter &out, const std::vector<MergeConflict> &conflicts)
{
    out.beginArray();
    for (const MergeConflict &c : conflicts) {
        out.beginObject();
        out.key("kind");
        out.text(conflictKindName(c.kind));
        out.key("group");
        out.utf8Text(c.group);
        out.key("item");
        out.text(c.item);
        out.key("field");
        out.text(c.field);
        // A side that has no value is written as null, which a reader can tell from a value that
        // is the empty text "". The pointers spare a copy of each value.
        for (const auto &[name, value] :
             {std::pair{"base", &c.base}, std::pair{"mine", &c.mine}, std::pair{"theirs", &c.theirs}}) {
            out.key(name);
            if (*value)
                out.text(**value);
            else
                out.null();
        }
        out.endObject();
    }
    out.endArray();
}

QString conflictLines(const std::vector<MergeConflict> &conflicts)
{
    QString text;
    // Escaped before the line end is added: printable() would turn that line end into \x0a as
    // well.
    for (const MergeConflict &c : conflicts)
        text += printable(describeConflict(c)) + QLatin1Char('\n');
    return text;
}

int runMergeCommand(const QStringList &args, const QString &synthFolder)
{
    QStringList files;
    QString out;
    bool json = false;
    bool bad = false;
    // A second -o, or one with no name after it, fails the second test and lands in `bad`. A lone
    // "-" is no option and counts as a file.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--json"))
            json = true;
        else if ((a == QLatin1String("-o") || a == QLatin1String("--output")) && i + 1 < args.size() && out.isNull())
            out = args[++i];
        else if (a.startsWith(QLatin1String("--")) || a == QLatin1String("-o"))
            bad = true;
        else
            files.append(a);
    }
    if (bad || files.size() != 3) {
        printError(
            QStringLiteral("korvanctl: merge takes BASE, MINE and THEIRS, and perhaps -o OUT; see korvanctl --help"));
        return Usage;
    }
    // With MINE given as "-" and no -o, OUT becomes "-" too, and the merge goes to the standard
    // output.
    const QString &mine = files[1];
    if (out.isNull())
        out = mine;
    if (const int rc = refuseStandardInputTwice(files))
        return rc;
    // The merge is written onto MINE by design; onto BASE or THEIRS it would
    // destroy what is read.
    if (const int rc = refuseOutputOntoInput(out, {files[0], files[2]}))
        return rc;
    // OUT is written anew, whatever it holds: under its lock, so that MINE,
    // OUT by default, is read and replaced by one read-modify-write.
    return replaceOutput(out, FileTarget::Reads::Nothing, [&](const std::optional<QByteArray> &, QByteArray &written) {
        TAtsSettings definitions;
        applySynthDefinitions(loadSynthDefinitions(synthFolder), definitions);
        // Each text is read once, for the check and the merge, and let go of
        // before the next is read: a merge of large offices stays small.
        MergeInputs inputs(definitions.Synth);
        // The same opening check, with the same arguments, that parseModel() in main.cpp makes
        // before a convert.
        const auto acceptable = [](const SettingsText &text) {
            return checkOpening(text, false, kNoPasswordMarker, PasswordKey::builtIn()) != OpeningVerdict::Refuse;
        };
        // add() is not told which side it receives, so the order BASE, MINE, THEIRS must stay as
        // it is.
        for (const QString &file : std::as_const(files)) {
            QByteArray bytes;
            if (const int rc = readSettingsInput(file, bytes))
                return rc;
            if (!inputs.add(std::move(bytes), acceptable)) {
                printError(QStringLiteral("korvanctl: ") + notSettingsFileMessage(file).simplified());
                // The cast keeps the lambda's return type one: the other returns give an int, and
                // deduction allows no mix with the enum.
                return int(Conflicts);
            }
        }
        const SettingsMerge merged = inputs.merge();
        if (!merged.ok) {
            printError(QStringLiteral("korvanctl: %1").arg(merged.error));
            return int(Conflicts);
        }
        // The conflicts go to the standard output, their number to stderr. If they cannot be
        // printed the code is 2 instead of 1; either one keeps OUT as it was.
        if (!merged.conflicts.empty()) {
            if (const int rc = printConflicts(merged.conflicts, json))
                return rc;
            printError(
                QStringLiteral("korvanctl: %1 %2; nothing written")
                    .arg(merged.conflicts.size())
                    .arg(merged.conflicts.size() == 1 ? QStringLiteral("conflict") : QStringLiteral("conflicts")));
            return int(Conflicts);
        }
        // A merge without conflicts still gives --json readers an array, the empty []. It is
        // printed before OUT is replaced, so a failure here leaves OUT alone.
        if (json && printConflicts({}, true) != 0)
            return int(FileFailed);
        // The bytes are only handed over here; replaceOutput() writes them once it sees the 0 of
        // Merged.
        written = merged.text.serialize();
        return int(Merged);
    });
}
