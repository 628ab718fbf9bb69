/*
 * Compares two settings texts and turns the outcome into an exit code. The arguments are split
 * into options and two operands, each operand is fetched as bytes from the database or from an
 * input file, and both are then parsed and compared with the help of the voice-prompt definitions.
 * The report comes before the verdict, and a step that fails ends the run with Failed.
 */
#include "DiffCommand.h"
#include "Stderr.h"

#include "ComparisonOutput.h"
#include "DbCommands.h"
#include "InputFile.h"

#include "compare/SettingsComparison.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"

const char kDiffUsage[] = "  korvanctl diff A B [--db DATABASE] [--user NAME] [--json]\n"
                          "                            what saving B over A would change, as settings\n"
                          "\n"
                          "A and B are settings files (one of them may be \"-\", the standard input), or\n"
                          "db:ID for the settings of office ID in the database given with --db (read\n"
                          "without touching the mark the exchange resets), or db:ID@N for version N of\n"
                          "its history (korvanctl db history). Texts of the configurations\n"
                          "are printed with their control characters as \\xHH.\n"
                          "Records are matched by number or mask; the order of keys, blanks, line ends\n"
                          "and the structure version's layout are no differences. --json prints the\n"
                          "changes as JSON. Exit codes of diff: 0 equal, 1 different, 2 an error.\n";

namespace {

// kDiffUsage states these numbers to the user, so the two must change together.
enum DiffExit { Equal = 0, Different = 1, Failed = 2 };

struct DiffOptions
{
    QStringList positional;
    QString database;
    QString user = QStringLiteral("SYSDBA");
    bool json = false;
    bool bad = false;
};

// An option that lacks its value, such as a final "--db", falls through to the "--" branch and
// sets `bad`. A lone "-" does not match that prefix and stays positional. When --db or --user is
// repeated, the last value wins.
DiffOptions parse(const QStringList &args)
{
    DiffOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--json"))
            o.json = true;
        else if (a == QLatin1String("--db") && i + 1 < args.size())
            o.database = args[++i];
        else if (a == QLatin1String("--user") && i + 1 < args.size())
            o.user = args[++i];
        else if (a.startsWith(QLatin1String("--")))
            o.bad = true;
        else
            o.positional.append(a);
    }
    return o;
}

bool readSide(const QString &name, const DiffOptions &o, QByteArray &text)
{
    if (name.startsWith(QLatin1String("db:"))) {
        if (o.database.isEmpty()) {
            printError(QStringLiteral("korvanctl: %1 names an office, but no --db DATABASE is given").arg(name));
            return false;
        }
        // Only the "db:" prefix is cut off: "db:12@3" passes on "12@3", version suffix included.
        return readStoredOffice(o.database, o.user, name.mid(3), text);
    }
    return readSettingsInput(name, text) == 0;
}

} // namespace

int runDiffCommand(const QStringList &args, const QString &programFolder)
{
    const DiffOptions o = parse(args);
    if (o.bad || o.positional.size() != 2) {
        printError(QStringLiteral("korvanctl: wrong usage of diff; see korvanctl --help"));
        return Failed;
    }
    // Standard input can be consumed only once, so this check comes before either side is read.
    if (refuseStandardInputTwice(o.positional) != 0)
        return Failed;
    QByteArray a, b;
    if (!readSide(o.positional[0], o, a) || !readSide(o.positional[1], o, b))
        return Failed;
    SettingsComparison c =
        compareSettingsTexts(SettingsText::parse(a), SettingsText::parse(b), loadSynthDefinitions(programFolder));
    // A failed report must not end as 0 or 1, which a script would take for a finished comparison.
    if (!reportComparison(c, o.json))
        return Failed;
    return c.differs() ? Different : Equal;
}
