// korvanctl: the settings core without windows, for scripted deployments.

#include "CheckCommand.h"
#include "Stderr.h"
#include "CsvCommands.h"
#include "DbCommands.h"
#include "DiffCommand.h"
#include "HeapTuning.h"
#include "InputFile.h"
#include "JsonWriter.h"
#include "MergeCommand.h"
#include "log/AppLog.h"
#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "files/FileIo.h"
#include "checks/OpeningCheck.h"
#include "settings/Password.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"
#include "settings/SynthDefinitions.h"
#include "files/WritableFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <clocale>

namespace {

// These become the exit code of the process. Commands that live in other files return plain
// numbers, which run() passes on unchanged, so scripts depend on the values here and in the usage
// texts agreeing.
enum ExitCode { Ok = 0, ReadFailed = 1, FileFailed = 2, Usage = 64 };

// This text is data as well as help: run() takes the command summary from its lines that begin
// with two blanks and "korvanctl ". Such a line needs at least two blanks between the command and
// its description, and a line of prose must not begin that way.
const char kUsage[] = "Reading and converting a settings file:\n"
                      "  korvanctl dump FILE       print the configuration in FILE as JSON (UTF-8)\n"
                      "  korvanctl convert IN OUT  save the configuration in IN to OUT as structure version 3\n"
                      "  korvanctl --help          show this text\n"
                      "\n"
                      "dump reads FILE (versions 1, 2 and 3; no password is asked), runs the number\n"
                      "check and prints the model. A version warning goes to stderr.\n"
                      "convert writes OUT exactly as the editor saves a file of that name: when OUT\n"
                      "exists its content is the base, so sections the editor does not know stay;\n"
                      "otherwise IN's own text is. OUT is replaced atomically. IN must be a settings\n"
                      "file the editor would open; a text with a UTF-8 or UTF-16 byte-order mark is\n"
                      "refused, and so is a file larger than 64 MiB. A text that would be larger\n"
                      "than 64 MiB is not written (exit 2): no reader would take it.\n"
                      "korvanctl never asks for a password: convert and import keep the stored\n"
                      "password form they found ([Common] Password of IN, of FILE), so a protected\n"
                      "configuration stays protected.\n"
                      "Texts of a configuration hold no control characters (codes below 32): a line\n"
                      "break would become lines of the settings file of its own, a NUL would cut the\n"
                      "text. import refuses a cell that holds one, naming its line, column and the\n"
                      "character; an office identifier holding one, or a blank at either end, is\n"
                      "refused. A text that a file already holds with a TAB or another control\n"
                      "character is kept and written back as it is (check warns of it); one that a\n"
                      "NUL cut is read up to the NUL (check reports it as an error).\n"
                      "Files: \"-\" is the standard input where a file is read (dump, check, convert\n"
                      "IN, import IN.csv, diff, db push FILE) and the standard output where one is\n"
                      "written (convert OUT, export OUT.csv, db pull FILE). A target that is a device\n"
                      "or a pipe (/dev/null, /dev/stdout, a named pipe) is written as it is, every\n"
                      "write checked, and never replaced; a replaced file keeps its owner, group and\n"
                      "mode. An output that is also an input of the command (the same file, through\n"
                      "links too, or the file the standard output goes to) is refused with exit 64\n"
                      "and nothing is written; convert a file to a second one to upgrade it in place.\n"
                      "convert onto an existing OUT and import lock the file (flock) from reading it\n"
                      "to replacing it: a second command on the same file, or the editor's save, waits\n"
                      "and then works on the first one's result; a wait of over a second is said on\n"
                      "stderr once (Ctrl+C gives up). Where the folder allows no new file,\n"
                      "the file is written in place: the room is reserved first and the old text is\n"
                      "put back on any failure, but a crash in the middle of such a write is not safe.\n"
                      "Every line of text korvanctl prints shows a control character of a name or a\n"
                      "configuration as \\xHH, so that none acts on the terminal; JSON stays JSON.\n"
                      "Descriptors come from Synthz.ini beside korvanctl, else from the built-in default.\n"
                      "korvanctl and the editor keep korvan.ini and Synthz.ini beside the program when\n"
                      "that folder can be written (or already holds the file), else in ~/.config/korvan;\n"
                      "the log folder Logs/ likewise beside the program, else in ~/.local/share/korvan.\n"
                      "Exit codes: 0 done, 1 the configuration could not be read or is no settings\n"
                      "text, 2 a file could not be read or written (or is too large), 64 wrong usage\n"
                      "(an output that is also an input included).\n";

// Qt knows this folder only once a QCoreApplication exists, so nothing that leads here may run
// before main() has made one.
QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

// Where Synthz.ini is read: beside the program, or where an installation that
// cannot write there keeps it.
QString synthFolder()
{
    // configFile() chooses the path of the file; the loader of the descriptors wants its folder,
    // so the name is cut off again.
    return QFileInfo(writable::configFile(programFolder(), QStringLiteral("Synthz.ini"))).absolutePath();
}

// korvanctl shares the editor's program ini.
QString programIniPath()
{
    return writable::configFile(programFolder(), QStringLiteral("korvan.ini"));
}

// The key used when a password form has to be made for a saved text. An ini that cannot be read, a
// missing one included, is no error: the built-in key serves instead.
PasswordKey programPasswordKey()
{
    const fileio::ReadResult ini = fileio::readFile(programIniPath());
    if (!ini.ok())
        return PasswordKey::builtIn();
    QString warning;
    const PasswordKey key = PasswordKey::fromProgramIni(SettingsText::parse(ini.bytes), &warning);
    // One command may come here for several saves; the flag keeps the same warning from being
    // printed and logged more than once in a run.
    static bool told = false;
    if (!warning.isEmpty() && !told) {
        told = true;
        printError(QStringLiteral("korvanctl: ") + warning);
        // The log takes code page 1251 bytes, while stderr gets the text in the terminal's
        // encoding through printError().
        AppLogWrite(cp1251::encode(warning));
    }
    return key;
}

// Reads the bytes of the settings file `path` into the model; reports
// problems on stderr. `read`, when given, receives the whole outcome of a
// successful read.
int parseModel(const QString &path, const QByteArray &bytes, SettingsText &text, TAtsSettings &model, bool &duplicates,
               bool openingCheck = false, ReadOutcome *read = nullptr)
{
    // `text` is replaced even when a later step fails, and the model may be partly filled, so a
    // caller must use neither unless Ok comes back. `path` serves only the messages; no file is
    // opened for it here.
    text = SettingsText::parse(bytes);
    // What the editor would refuse to open is not written anywhere.
    if (openingCheck
        && checkOpening(text, false, kNoPasswordMarker, PasswordKey::builtIn()) == OpeningVerdict::Refuse) {
        // simplified() folds line breaks into single blanks. Without it printError() would show
        // each of them as \x0a in the middle of the message.
        printError(QStringLiteral("korvanctl: ") + notSettingsFileMessage(path).simplified());
        return ReadFailed;
    }
    // The descriptors go into the model before the text is read into it, so that the reader finds
    // them there.
    applySynthDefinitions(loadSynthDefinitions(synthFolder()), model);
    const ReadOutcome outcome = readSettingsText(text, model);
    if (!outcome.ok) {
        printError(QStringLiteral("korvanctl: error reading \"%1\": %2").arg(path, outcome.error));
        return ReadFailed;
    }
    // A warning does not fail the read. It goes to stderr, which keeps the JSON of dump on the
    // standard output parseable.
    if (!outcome.warning.isEmpty())
        printError(QStringLiteral("korvanctl: ") + outcome.warning.simplified());
    // Set only here, after a good read: on each earlier return the caller's own value stands.
    duplicates = outcome.duplicateNumbers;
    if (read)
        *read = outcome;
    return Ok;
}

// Reads a settings file into the model, as parseModel.
int loadModel(const QString &path, SettingsText &text, TAtsSettings &model, bool &duplicates, bool openingCheck = false,
              ReadOutcome *read = nullptr)
{
    // readSettingsInput() has already told the reason for a failure, so its code, 1 or 2, is
    // passed on without another message.
    QByteArray bytes;
    if (const int rc = readSettingsInput(path, bytes))
        return rc;
    return parseModel(path, bytes, text, model, duplicates, openingCheck, read);
}

// Prints the model in one pass; the order of the calls is the order of the members in the output.
// Write errors are not looked at on the way, as the writer remembers the first one and the last
// flush() reports it.
bool writeJson(const TAtsSettings &m, bool duplicates, std::FILE *out)
{
    JsonWriter j(out);
    // Model texts are code page 1251 bytes and go through text(), which converts and escapes them;
    // utf8Text() is for texts in a QString.
    auto field = [&j](const char *name, const QByteArray &value) {
        j.key(name);
        j.text(value);
    };
    auto integer = [&j](const char *name, qint64 value) {
        j.key(name);
        j.number(value);
    };
    // One array of objects a list; `fill` writes the members of one record.
    auto objects = [&j](const char *name, const auto &records, const auto &fill) {
        // `fill` must write whole members, each a key and its value, since the braces around them
        // are placed here. A list without records comes out as an empty array, so its key is
        // present in the output either way.
        j.key(name);
        j.beginArray();
        for (const auto &record : records) {
            j.beginObject();
            fill(record);
            j.endObject();
        }
        j.endArray();
    };
    j.beginObject();
    integer("FileVersion", m.FileVersion);
    // The records of this list are held by pointer, as are those of Services, IncomingMasks and
    // AONs; Synth below holds its records by value, hence the dot there.
    objects("Abonents", m.Abonents, [&](const auto &a) {
        field("Number", a->Number);
        field("AK", a->AK);
        field("Desc", a->Desc);
        integer("TimeOut", a->TimeOut);
        field("AAPostBox", a->AAPostBox);
        field("AON", a->AON);
        field("Group", a->Group);
        integer("NumInGroup", a->NumInGroup);
        field("InterceptList", a->InterceptList);
        integer("IncomingNotification", a->IncomingNotification);
        integer("PlantPlace", a->PlantPlace);
    });
    objects("Services", m.Services, [&](const auto &v) {
        field("Service", v->Service);
        integer("ServiceScn", v->ServiceScn);
        field("Desc", v->Desc);
    });
    objects("IncomingMasks", m.IncomingMasks, [&](const auto &i) {
        field("Mask", i->Mask);
        field("Desc", i->Desc);
        field("Numbers", i->Numbers);
    });
    // The masks are bare texts, so this is an array of strings and does not go through `objects`,
    // which would wrap each one in braces.
    j.key("Masks");
    j.beginArray();
    for (const QByteArray &mask : m.Masks)
        j.text(mask);
    j.endArray();
    objects("AONs", m.AONs, [&](const auto &g) {
        field("Nodes", g->Nodes);
        integer("Type", g->Type);
    });
    // A single record, not a list: the object is opened by hand, and `field` writes into whichever
    // object is open.
    j.key("Scenario");
    j.beginObject();
    field("DBIndex", m.Scenario.DBIndex);
    field("IntRedirectAAnswer", m.Scenario.IntRedirectAAnswer);
    field("IntRedirectBlockFilter", m.Scenario.IntRedirectBlockFilter);
    field("LocalZonePrefix", m.Scenario.LocalZonePrefix);
    j.endObject();
    objects("Synth", m.Synth, [&](const TSynthDescriptor &d) {
        field("Key", d.INIValue);
        field("Desc", d.Desc);
        field("Value", d.Value);
    });
    // This is no part of the model: it is the result of the number check made while reading,
    // handed in by the caller.
    j.key("DuplicateNumbers");
    j.boolean(duplicates);
    j.endObject();
    // Flushed here and not left to the destructor, which could not tell the caller that the output
    // was cut short.
    return j.flush();
}

// Unlike the commands that write or check, dump loads without the opening check, so a text that
// convert refuses may still be printed.
int dump(const QString &path)
{
    SettingsText text;
    TAtsSettings model;
    bool duplicates = false;
    if (const int rc = loadModel(path, text, model, duplicates))
        return rc;
    // Much of the JSON may already be out when a write fails, so a reader must go by the exit code
    // and not by having received some output.
    if (!writeJson(model, duplicates, stdout)) {
        printError(QStringLiteral("korvanctl: cannot write the output"));
        return FileFailed;
    }
    return Ok;
}

// The configuration written onto its own text, as the editor saves it, with
// the stored password form found in the file it came from: korvanctl is never
// told a password, and must not remove one.
QByteArray modelText(SettingsText &text, TAtsSettings &model, const QByteArray &storedPassword)
{
    // `text` is the base and is changed in place. When no password form is stored, the marker for
    // "no password" is scrambled with the program's key and written, so the key matters in that
    // case only.
    const PasswordKey key = programPasswordKey();
    writeSettingsTextKeepingPassword(
        text, model, storedPassword.isEmpty() ? ScramblePassword(kNoPasswordMarker, key) : storedPassword);
    return text.serialize();
}

// Loads IN and writes its model onto the text OUT holds, or onto IN's own text when there is none
// to build on. The callback runs under OUT's lock, and a code other than 0 from it leaves OUT as
// it was.
int convert(const QString &inPath, const QString &outPath)
{
    // Checked before the lock is taken, so a refused call neither waits for another program nor
    // touches OUT.
    if (const int rc = refuseOutputOntoInput(outPath, {inPath}))
        return rc;
    // OUT is read as the base and replaced: another program that does the same
    // meanwhile waits, and then works on this one's result. Only a regular
    // file is a base: a device or a pipe is written, not read.
    return replaceOutput(outPath, FileTarget::Reads::RegularFile,
                         [&](const std::optional<QByteArray> &out, QByteArray &bytes) {
                             SettingsText text;
                             TAtsSettings model;
                             bool duplicates = false;
                             // Loaded with the opening check on. A text that the check refuses
                             // gives 1, a file that cannot be read gives 2, and both end the
                             // command before anything is written.
                             if (const int rc = loadModel(inPath, text, model, duplicates, true))
                                 return rc;
                             // The password belongs to the configuration, not to the file it lands in.
                             const QByteArray storedPassword = text.value("Common", "Password", QByteArray());
                             // From here on IN's text is gone and only the model carries its
                             // values, which is why the password form had to be taken out first.
                             // Swapping the two steps would keep the password of OUT instead.
                             if (out)
                                 text = SettingsText::parse(*out);
                             bytes = modelText(text, model, storedPassword);
                             return int(Ok);
                         });
}

// Lends the CSV commands the loading and saving of this file, so that they follow the same rules
// as convert: the opening check on reading, the stored password form kept on saving. The duplicate
// flag is dropped, as these functions have no place for it.
CsvFileAccess csvFileAccess()
{
    CsvFileAccess files;
    files.load = [](const QString &path, SettingsText &text, TAtsSettings &model) {
        bool duplicates = false;
        return loadModel(path, text, model, duplicates, true);
    };
    // For a caller that already holds the bytes: the same steps as `load` without reading the
    // file, and `path` is there for the messages.
    files.parse = [](const QString &path, const QByteArray &bytes, SettingsText &text, TAtsSettings &model) {
        bool duplicates = false;
        return parseModel(path, bytes, text, model, duplicates, true);
    };
    // Here the text is both the base and the source of the password, so the form is read from the
    // very text that is about to be written.
    files.save = [](SettingsText &text, TAtsSettings &model) {
        return modelText(text, model, text.value("Common", "Password", QByteArray()));
    };
    return files;
}

// Chooses the command by the first argument, the program's own name being gone already. The
// commands kept in other files get the rest of the arguments and judge their number themselves;
// dump and convert are matched here together with their number, so a wrong one falls through to
// the messages at the end.
int run(const QStringList &args)
{
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        // Every command at a glance first, then each group with its details.
        const char *const groups[] = {kUsage, kDiffUsage, kMergeUsage, kCheckUsage, kCsvUsage, kDbUsage};
        std::fputs("Usage:\n", stdout);
        for (const char *group : groups) {
            for (const QByteArray &line : QByteArray(group).split('\n')) {
                // The --help line is skipped because it is printed once after all the groups.
                if (!line.startsWith("  korvanctl ") || line.startsWith("  korvanctl --help"))
                    continue;
                // The search starts at 2 to pass over the indent. "  korvanctl dump FILE
                // print..." is cut after FILE; a line without a second double blank is kept whole.
                const qsizetype gap = line.indexOf("  ", 2);
                const QByteArray command = (gap < 0 ? line : line.left(gap)) + '\n';
                std::fputs(command.constData(), stdout);
            }
        }
        std::fputs("  korvanctl --help\n\n", stdout);
        std::fputs(kUsage, stdout);
        // The same groups as in the summary above, without kUsage, which was just printed and
        // brings its own heading. A new group has to be added to both lists, or it shows up in
        // only one half of the help.
        static const std::pair<const char *, const char *> titled[] = {
            {"The settings database", kDbUsage},
            {"Comparing configurations", kDiffUsage},
            {"Merging what two sides changed", kMergeUsage},
            {"Lists as CSV tables", kCsvUsage},
            {"Checking a configuration before it goes live", kCheckUsage},
        };
        for (const auto &[title, usage] : titled)
            std::fprintf(stdout, "\n%s:\n%s", title, usage);
        return Ok;
    }
    if (!args.isEmpty() && args[0] == QLatin1String("diff"))
        return runDiffCommand(args.mid(1), synthFolder());
    if (!args.isEmpty() && args[0] == QLatin1String("merge"))
        return runMergeCommand(args.mid(1), synthFolder());
    if (!args.isEmpty() && args[0] == QLatin1String("db"))
        return runDbCommand(args.mid(1), synthFolder());
    if (!args.isEmpty() && args[0] == QLatin1String("export"))
        return runExportCommand(args.mid(1), csvFileAccess());
    if (!args.isEmpty() && args[0] == QLatin1String("import"))
        return runImportCommand(args.mid(1), csvFileAccess());
    // A text the editor would refuse is no configuration to put live.
    if (!args.isEmpty() && args[0] == QLatin1String("check")) {
        // The check command receives the whole ReadOutcome besides the model. It is filled only
        // when the load gives Ok, so it must not be used after another code.
        return runCheckCommand(args.mid(1),
                               [](const QString &path, SettingsText &text, TAtsSettings &model, ReadOutcome &read) {
                                   bool duplicates = false;
                                   return loadModel(path, text, model, duplicates, true, &read);
                               });
    }
    if (args.size() == 2 && args[0] == QLatin1String("dump"))
        return dump(args[1]);
    if (args.size() == 3 && args[0] == QLatin1String("convert"))
        return convert(args[1], args[2]);
    // Reached when nothing above matched: with no command, with dump or convert and a wrong number
    // of arguments, or with an unknown word. printError() escapes control characters in that word.
    if (args.isEmpty())
        printError(QStringLiteral("korvanctl: no command given; see korvanctl --help"));
    else if (args[0] == QLatin1String("dump") || args[0] == QLatin1String("convert"))
        printError(QStringLiteral("korvanctl: wrong number of arguments for %1; see korvanctl --help").arg(args[0]));
    else
        printError(QStringLiteral("korvanctl: unknown command \"%1\"; see korvanctl --help").arg(args[0]));
    return Usage;
}

} // namespace

// Sets up the heap, Qt, the number format and the log, in that order, runs one command and returns
// its code. The code is kept in `rc` so that the log is stopped before the process ends.
int main(int argc, char *argv[])
{
    // Stands ahead of QCoreApplication so that the preference is set before Qt and the commands
    // fill the heap.
    preferHugePagesForHeap();
    QCoreApplication app(argc, argv);
    // Qt has set the C library's locale from the environment; numbers that
    // the C library formats for files keep a point in every locale.
    std::setlocale(LC_NUMERIC, "C");
    AppLogSetup log = AppLogSetup::forRunningProgram();
    // Needs the application object made above. The log is started before run() because a command
    // may write to it, as programPasswordKey() does with its warning.
    log.programIniPath = programIniPath();
    AppLogStart(log);
    int rc = Ok;
    try {
        rc = run(app.arguments().mid(1));
    } catch (const SettingsText::UnwritableText &e) {
        // A fault of the program; nothing has been written.
        printError(
            QStringLiteral("korvanctl: internal error, nothing written: a text for %1 holds a line break or a NUL")
                .arg(cp1251::decode(e.where())));
        // The same code as for a file that could not be written, since for a script the outcome is
        // the same: the output was not made.
        rc = FileFailed;
    }
    AppLogStop();
    return rc;
}
