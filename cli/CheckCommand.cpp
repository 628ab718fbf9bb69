/*
 * Runs the configuration check as a command and turns its findings into output and an exit code.
 * The arguments are sorted first; then the caller's load function fills the text, the model and
 * the read outcome, and these go together to checkConfiguration. One of two writers prints the
 * resulting list on the standard output, while complaints about usage or output go to the standard
 * error. The count of errors decides both the summary line and the final code.
 */
#include "CheckCommand.h"
#include "Stderr.h"

#include "JsonWriter.h"
#include "Printable.h"

#include "settings/AtsSettings.h"
#include "checks/ConfigCheck.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"

#include <cstdio>

const char kCheckUsage[] = "  korvanctl check FILE [--json]\n"
                           "                            what to look at before FILE is put live\n"
                           "\n"
                           "check reads FILE as convert does (a text the editor would not open is refused)\n"
                           "and reports, as errors: subscriber numbers that repeat (compared as the number\n"
                           "check compares them), answer time-outs below -1 (-1 means none is given),\n"
                           "number masks with characters other than digits and x, caller-ID groups whose\n"
                           "channels are no list such as 1-127,130-139, texts other than Desc that\n"
                           "were too long for their field and read cut, and texts that a NUL cut (they\n"
                           "are read up to it); as warnings: intercept-list numbers no subscriber has,\n"
                           "channels two subscribers share, answer time-outs over 10 minutes, [Synth]\n"
                           "keys no descriptor definition names, a cut Desc, and texts holding another\n"
                           "control character (a TAB: kept as it is, but no edit lets one be typed).\n"
                           "Each finding is one line of tab-separated columns: severity,\n"
                           "page, element, field and text (UTF-8), then a summary line. --json prints an\n"
                           "array of {severity, page, row, place, field, text} instead, page naming the\n"
                           "list as dump does (row indexes it; -1 for none) or Common.\n"
                           "Exit codes of check: 0 no error (warnings allowed), 1 an error found or FILE\n"
                           "could not be read as a configuration, 2 FILE could not be read or the output\n"
                           "not written, 64 wrong usage.\n";

namespace {

// Scripts see these numbers, so they must stay in step with the exit codes listed in kCheckUsage.
enum CheckExit { Clean = 0, ErrorsFound = 1, FileFailed = 2, Usage = 64 };

const char *severityWord(CheckFinding::Severity s)
{
    return s == CheckFinding::Severity::Error ? "ошибка" : "предупреждение";
}

bool writeText(const std::vector<CheckFinding> &findings, int errors)
{
    QString text;
    for (const CheckFinding &f : findings) {
        // Place, field and text can carry characters from the configuration itself, so they pass
        // through printable; severity and page caption are the program's own words.
        text += QString::fromUtf8(severityWord(f.severity)) + QLatin1Char('\t') + checkPageCaption(f.page)
                + QLatin1Char('\t') + printable(f.place) + QLatin1Char('\t') + printable(f.field) + QLatin1Char('\t')
                + printable(f.text) + QLatin1Char('\n');
    }
    // Warnings are what is left after the errors, so the count passed in must come from this same
    // list: 7 findings with 2 errors print as 2 and 5.
    text += QStringLiteral("Ошибок: %1, предупреждений: %2\n").arg(errors).arg(int(findings.size()) - errors);
    const QByteArray bytes = text.toUtf8();
    // fwrite may only fill the stream's buffer; the flush brings out a full disk or a closed pipe
    // while the exit code can still tell of it.
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
           && std::fflush(stdout) == 0;
}

bool writeJson(const std::vector<CheckFinding> &findings)
{
    // Unlike the text form this prints no summary, and severities are fixed English words. Without
    // findings the output is still an array, an empty one.
    JsonWriter out(stdout);
    out.beginArray();
    for (const CheckFinding &f : findings) {
        out.beginObject();
        out.textMember("severity", f.severity == CheckFinding::Severity::Error ? "error" : "warning");
        out.textMember("page", checkPageName(f.page));
        out.numberMember("row", f.row);
        out.utf8Member("place", f.place);
        out.utf8Member("field", f.field);
        out.utf8Member("text", f.text);
        out.endObject();
    }
    out.endArray();
    return out.flush();
}

} // namespace

int runCheckCommand(const QStringList &args, const CheckInputLoad &load)
{
    QStringList files;
    bool json = false;
    for (const QString &a : args) {
        if (a == QLatin1String("--json")) {
            // The switch may stand before or after FILE. A single "-" does not start with "--", so
            // it counts as a file name.
            json = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            printError(QStringLiteral("korvanctl: unknown option \"%1\" for check; see korvanctl --help").arg(a));
            return Usage;
        } else {
            files.append(a);
        }
    }
    if (files.size() != 1) {
        printError(QStringLiteral("korvanctl: check takes one FILE; see korvanctl --help"));
        return Usage;
    }
    SettingsText text;
    TAtsSettings model;
    ReadOutcome outcome;
    // A code other than 0 from load becomes the command's own, unchanged, and nothing is checked.
    if (const int rc = load(files[0], text, model, outcome))
        return rc;
    CheckInputs inputs;
    // Only the address is kept, so text must outlive the call below. The definitions stay null,
    // which has the model's own descriptors used.
    inputs.text = &text;
    inputs.cutTexts = std::move(outcome.cutTexts);
    const std::vector<CheckFinding> findings = checkConfiguration(model, inputs);
    int errors = 0;
    for (const CheckFinding &f : findings)
        errors += f.severity == CheckFinding::Severity::Error ? 1 : 0;
    // A failed output outranks the errors found: a script gets 2, not 1, and does not take a
    // partial report for a whole one.
    if (!(json ? writeJson(findings) : writeText(findings, errors))) {
        printError(QStringLiteral("korvanctl: cannot write the output"));
        return FileFailed;
    }
    return errors > 0 ? ErrorsFound : Clean;
}
