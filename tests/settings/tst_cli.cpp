// korvanctl, run as a separate process the way scripts run it.

#include "SheetParts.h"
#include "TestSupport.h"
#include "support/FullDisk.h"

#include "settings/Password.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "compare/SettingsMerge.h"
#include "settings/SettingsWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>

#include <algorithm>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tables/RecordCsv.h"
#include "tables/ImportPlan.h"

namespace {

// Tables given without --merge replace the whole list, so the rows written under this header must
// carry all eleven fields. In "9006;1;;10000;;;;-1;;0;0" the 10000 falls under TimeOut, the -1
// under NumInGroup and the last two zeros under IncomingNotification and PlantPlace.
const char kAbonentCsvHeader[] =
    "Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification;PlantPlace\r\n";

// What one process left behind. The tests compare exitCode first as a rule, since empty out and
// err alone would not tell a quiet success from a process that did not start.
struct Run
{
    // Stays -1 when the process did not start or was killed at the time limit, and becomes -2 when
    // it crashed. Neither value equals an exit code the tests expect, so such a run fails its
    // comparison.
    int exitCode = -1;
    // Empty as well when run() was told to send the standard output to a file; the bytes are then
    // in that file.
    QByteArray out;
    QByteArray err;
};

// A file that cannot be opened gives an empty array, the same as a file of no bytes. A test that
// compares two results of this function therefore needs a check that one of them holds something,
// or a comparison with known text.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so a table rewritten for a second step keeps no rows of the
// first. The file is closed when the function returns, which lets a process started next read the
// whole of it. The folder must exist already.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What the editor's save makes of `document` on top of `base` (the document's own
// text when there is no target file), with the default descriptors.
QByteArray editorSave(const QByteArray &document, const QByteArray &base)
{
    // The expected bytes are made in this process with the same library calls an editor save
    // needs: read the document into a model, then write the model over a base text. Sections the
    // model does not know come from that base, which is why the choice of base decides what the
    // result keeps.
    TAtsSettings model = modelWithDefaultDescriptors();
    const SettingsText docText = SettingsText::parse(document);
    // A failed read is only reported here: the model then lacks the document's records, and the
    // caller's byte comparison is what fails the test.
    if (!readSettingsText(docText, model).ok)
        qWarning("document not read");
    // Null and empty differ here. QByteArray() means that no target exists, and the document's own
    // text becomes the base with its unknown sections; an empty array that is not null would be
    // parsed as an existing target without sections.
    SettingsText target = base.isNull() ? docText : SettingsText::parse(base);
    writeSettingsText(target, model, PasswordKey::builtIn());
    return target.serialize();
}

} // namespace

// Each test prepares files in a fresh folder, starts korvanctl through run() or a QProcess of its
// own, and checks exit code, both streams and the files left. Expected contents come from the same
// libraries called in this process. Across the tests 0 means done or equal, 1 refused content,
// differences or conflicts, 2 something that could not be read, written or previewed, and 64 a
// wrong command line or an output that is also an input; diff reports wrong usage with 2.
class CliTests : public QObject
{
    Q_OBJECT

private:
    // `input` goes to the standard input; the standard output goes to
    // `outputFile` when one is given (appended), else into the result.
    Run run(const QStringList &args, const QByteArray &input = QByteArray(), const QString &outputFile = QString());
    QString copyFixture(const QString &name);

    QTemporaryDir m_binDir; // korvanctl alone, so no Synthz.ini or korvan.ini is beside it by accident
    // Set once in initTestCase() and used by run() as well as by the tests that start their own
    // processes, such as the lock tests and the git driver.
    QString m_ctl;
    // Held by pointer so that init() can put a new folder in place of the old one, whose
    // destructor removes the files of the test before.
    std::unique_ptr<QTemporaryDir> m_work;

private slots:
    // QtTest calls this once before the first test, while init() runs before each test function
    // and again before each row of its data. The _data functions run before init(), so they must
    // not build paths from m_work; they use placeholders the test replaces.
    void initTestCase();
    void init();

    void help();
    void wrongUsage_data();
    void wrongUsage();
    void dumpVersion3();
    void dumpVersion1();
    void dumpDuplicates();
    void dumpEscapesEveryByte();
    void dumpEmptyConfiguration();
    void dumpLargeConfiguration();
    void dumpFailures_data();
    void dumpFailures();
    void convertToNewFile_data();
    void convertToNewFile();
    void convertIsIdempotent();
    void convertOntoItself();
    void convertKeepsUnknownSectionsOfTarget();
    void convertFailures();
    void refusesWhatTheEditorWouldNotOpen_data();
    void refusesWhatTheEditorWouldNotOpen();
    void endlessInputsAreRefused_data();
    void endlessInputsAreRefused();
    void fullDiskKeepsTheOldTarget_data();
    void fullDiskKeepsTheOldTarget();
    void filesBesideTheProgram();
    void csvExportThenImportKeepsTheConfiguration();
    void csvImportMerges();
    void csvImportWithBadRowsChangesNothing();
    void csvUsage_data();
    void csvUsage();
    void importRefusesALineBreak();
    void storedPasswordIsKept_data();
    void storedPasswordIsKept();
    void outputNoReaderTakesIsNotWritten_data();
    void outputNoReaderTakesIsNotWritten();
    void malformedPasswordKeyIsToldOnce();
    void dashIsTheStandardStream_data();
    void dashIsTheStandardStream();
    void outputOntoAnInputIsRefused_data();
    void outputOntoAnInputIsRefused();
    void devicesAndPipesAreWrittenNotReplaced_data();
    void devicesAndPipesAreWrittenNotReplaced();
    void replacedFileKeepsItsOwner();
    void twoImportsOfOneFileBothCount();
    void terminalSeesNoControlCharacters();
    void diffOfFiles();
    void mergeCommand();
    void mergeAsGitsDriver();
    void spreadsheetExportThenImportKeepsTheConfiguration();
    void spreadsheetFromTheStandardInput();
    void spreadsheetDamageIsRefusedUnlessAccepted();
    void spreadsheetUnderAnotherName_data();
    void spreadsheetUnderAnotherName();
    void spreadsheetErrorValuesAndEntities();
    void importTakesBackWhatExportWrote_data();
    void importTakesBackWhatExportWrote();
    void importOfEmptyCells();
    void importTellsTheFirstProblemsAndHowManyMore();
    void waitingForALockIsTold();
    void mergeHoldsMineUntilItsReplace();
    void dryRunPrintsWhatDiffPrints_data();
    void dryRunPrintsWhatDiffPrints();
    void dryRunThatCannotPreview_data();
    void dryRunThatCannotPreview();
};

// A failure in here stops the whole class, which is wanted: without the copied program no later
// test could say anything.
void CliTests::initTestCase()
{
    QVERIFY(m_binDir.isValid());
    m_ctl = m_binDir.filePath(QStringLiteral("korvanctl"));
    // Running a copy matters because the program looks for its ini files and keeps its Logs folder
    // beside itself. Tests may thus add such files to m_binDir without touching the build folder.
    QVERIFY2(QFile::copy(QStringLiteral(KORVANCTL_PATH), m_ctl), KORVANCTL_PATH);
    // Adds the owner's execute right to whatever rights the copy has, so the program can be
    // started even if the copy did not carry it over.
    QVERIFY(QFile::setPermissions(m_ctl, QFile::permissions(m_ctl) | QFileDevice::ExeOwner));
}

void CliTests::init()
{
    // The new folder is made before the old one is destroyed, so the two never share a path. A
    // data row therefore cannot find files of the row before it.
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

// Runs korvanctl to its end and gathers the result. It blocks, so a test that must act while the
// program waits, for a lock or for input, has to drive a QProcess itself. The child keeps the
// working directory of the test.
Run CliTests::run(const QStringList &args, const QByteArray &input, const QString &outputFile)
{
    QProcess p;
    p.setProgram(m_ctl);
    p.setArguments(args);
    // Append rather than truncate: one test sends the standard output to the very file that is the
    // input, and truncating would empty it before korvanctl could look at it. Appending also means
    // that a stray byte written there makes the file longer, which the comparison shows.
    if (!outputFile.isEmpty())
        p.setStandardOutputFile(outputFile, QIODevice::Append);
    p.start();
    Run r;
    // If the program cannot be started, nothing is written, the wait below fails at once and the
    // result keeps its exit code of -1.
    if (p.waitForStarted(30000)) {
        p.write(input);
        // Closing the channel gives the end of input. Without it a command that reads "-" would
        // wait for more until the time limit, even when the input is empty.
        p.closeWriteChannel();
    }
    // Two minutes is far beyond what a test needs. A hanging program is killed and waited for
    // again, so that no process outlives the test and goes on using its folder.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        qWarning("korvanctl did not run to its end");
        return r;
    }
    // For a crashed process exitCode() is not meaningful, so it is not passed on; -2 keeps a crash
    // apart from each expected code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Gives the test a writable copy under the same name in its own folder, so that commands which
// replace their file leave the shared fixture alone. Tests that merely read a fixture pass
// fixturePath() directly.
QString CliTests::copyFixture(const QString &name)
{
    const QString path = m_work->filePath(name);
    // QFile::copy() refuses to overwrite, so an earlier copy of the same name has to go first.
    QFile::remove(path);
    if (!QFile::copy(fixturePath(name), path))
        qWarning("cannot copy the fixture %s", qPrintable(name));
    // A copy takes over the rights of its source, and a fixture in a read-only source tree would
    // give a file the test cannot rewrite.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

void CliTests::help()
{
    for (const QString &flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Run r = run({flag});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("korvanctl dump FILE"));
        QVERIFY(r.out.contains("korvanctl convert IN OUT"));
        QVERIFY(r.err.isEmpty());
        // The usage block at the top names every command, each once.
        QVERIFY(r.out.startsWith("Usage:\n"));
        // "Usage:\n" is 7 characters long, so the block starts at 7 and runs to the first blank
        // line; the length is that position less 7.
        const QByteArray block = r.out.mid(7, r.out.indexOf("\n\n") - 7);
        QStringList commands;
        for (const QByteArray &line : block.split('\n')) {
            QVERIFY2(line.startsWith("  korvanctl "), line.constData());
            // Word 0 is the program and word 1 the command. The db commands have a second word: "
            // korvanctl db pull ..." gives "db pull", while "  korvanctl dump FILE" gives "dump".
            const QList<QByteArray> words = line.trimmed().split(' ');
            commands << QString::fromLatin1(words[1] == "db" ? words[1] + ' ' + words[2] : words[1]);
        }
        // A count of exactly 1 fails on a command that is missing as well as on one listed twice.
        // A command added to korvanctl should be added here too, or its usage line goes unchecked.
        for (const char *command : {"dump", "convert", "diff", "check", "export", "import", "db create", "db upgrade",
                                    "db list", "db pull", "db push", "--help"})
            QCOMPARE(commands.count(QLatin1String(command)), 1);
        QCOMPARE(commands.last(), QStringLiteral("--help"));
    }
}

// The names "a", "b" and "c" need not exist: exit 64 rather than 2 shows that the shape of the
// command line is judged before a file is opened.
void CliTests::wrongUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("dump without a file") << QStringList{QStringLiteral("dump")};
    QTest::newRow("dump with two files") << QStringList{QStringLiteral("dump"), QStringLiteral("a"),
                                                        QStringLiteral("b")};
    QTest::newRow("convert with one file") << QStringList{QStringLiteral("convert"), QStringLiteral("a")};
    QTest::newRow("convert with three files")
        << QStringList{QStringLiteral("convert"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate"), QStringLiteral("a")};
    // Commands are matched with their letter case, so DUMP is as unknown as frobnicate.
    QTest::newRow("command in capitals") << QStringList{QStringLiteral("DUMP"), QStringLiteral("a")};
    // --help is taken as a command of its own and not as an option beside others.
    QTest::newRow("help with more") << QStringList{QStringLiteral("--help"), QStringLiteral("dump")};
}

void CliTests::wrongUsage()
{
    QFETCH(QStringList, args);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 64);
    // The hint goes to the error stream alone, so a script that reads the standard output never
    // takes it for data.
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.contains("--help"));
}

void CliTests::dumpVersion3()
{
    const Run r = run({QStringLiteral("dump"), fixturePath(QStringLiteral("v3.def"))});
    QCOMPARE(r.exitCode, 0);
    // A version 3 file is the current form and gives no notice, unlike version 1 in
    // dumpVersion1().
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonObject o = doc.object();
    QStringList members = o.keys();
    members.sort();
    // The full list of members is compared, so a member added to the dump or taken out of it fails
    // here, and scripts that read the JSON are thought of before the change.
    QCOMPARE(members, (QStringList{"AONs", "Abonents", "DuplicateNumbers", "FileVersion", "IncomingMasks", "Masks",
                                   "Scenario", "Services", "Synth"}));
    QCOMPARE(o.value("FileVersion").toInt(), 3);
    // The default passed to toBool() is the opposite of the expected value. A member that is
    // missing or not a boolean then gives true and fails, instead of passing by accident. Other
    // tests use the same trick.
    QCOMPARE(o.value("DuplicateNumbers").toBool(true), false);

    const QJsonArray abonents = o.value("Abonents").toArray();
    QCOMPARE(abonents.size(), 2);
    const QJsonObject a0 = abonents.at(0).toObject();
    QCOMPARE(a0.value("Number").toString(), QStringLiteral("101"));
    QCOMPARE(a0.value("AK").toString(), QStringLiteral("1-4,7"));
    QCOMPARE(a0.value("Desc").toString(), QString::fromUtf8("Приёмная"));
    QCOMPARE(a0.value("Group").toString(), QString::fromUtf8("Офис"));
    QCOMPARE(a0.value("TimeOut").toInt(), 15000);
    QCOMPARE(a0.value("AAPostBox").toString(), QStringLiteral("501"));
    QCOMPARE(a0.value("AON").toString(), QStringLiteral("4951234567"));
    QCOMPARE(a0.value("NumInGroup").toInt(), 2);
    // The quotes inside the list are part of the text. They have to be escaped in the JSON and
    // come back unchanged.
    QCOMPARE(a0.value("InterceptList").toString(), QStringLiteral("102,\"10 3\""));
    QCOMPARE(a0.value("IncomingNotification").toInt(), 1);
    QCOMPARE(a0.value("PlantPlace").toInt(), 0);
    const QJsonObject a1 = abonents.at(1).toObject();
    // -1 is a real value of the dump here and must be a JSON number; a missing member would give 0
    // from toInt() and fail.
    QCOMPARE(a1.value("TimeOut").toInt(), -1);
    QCOMPARE(a1.value("NumInGroup").toInt(), -1);
    QCOMPARE(a1.value("PlantPlace").toInt(), 2);

    const QJsonArray services = o.value("Services").toArray();
    QCOMPARE(services.size(), 1);
    // Comparing the whole object instead of single members also catches an unexpected extra
    // member.
    QCOMPARE(services.at(0).toObject(),
             (QJsonObject{{"Service", "300"}, {"ServiceScn", 5}, {"Desc", QString::fromUtf8("Справочная")}}));

    const QJsonArray incoming = o.value("IncomingMasks").toArray();
    QCOMPARE(incoming.size(), 2);
    QCOMPARE(incoming.at(0).toObject(),
             (QJsonObject{{"Mask", "*"}, {"Desc", QString::fromUtf8("По умолчанию")}, {"Numbers", "101,102"}}));
    QCOMPARE(o.value("Masks").toArray(), (QJsonArray{"03", "xxx"}));
    QCOMPARE(o.value("AONs").toArray(), (QJsonArray{QJsonObject{{"Nodes", "1-127,130-139"}, {"Type", 1}},
                                                    QJsonObject{{"Nodes", "0"}, {"Type", 3}}}));
    // Scenario values are strings in the dump even where they look like numbers: "1" and "-1" are
    // compared as text, unlike TimeOut above.
    QCOMPARE(o.value("Scenario").toObject(), (QJsonObject{{"DBIndex", "1"},
                                                          {"IntRedirectAAnswer", "2"},
                                                          {"IntRedirectBlockFilter", "-1"},
                                                          {"LocalZonePrefix", "8495"}}));
    const QJsonArray synth = o.value("Synth").toArray();
    QCOMPARE(synth.size(), 6);
    QCOMPARE(synth.at(0).toObject(), (QJsonObject{{"Key", "vdscFree"},
                                                  {"Desc", QString::fromUtf8("Сигнал готовности к набору")},
                                                  {"Value", "free.wav"}}));
    QCOMPARE(synth.at(5).toObject().value("Key").toString(), QStringLiteral("vdscRedirBuzy"));
    QCOMPARE(synth.at(2).toObject().value("Value").toString(), QStringLiteral("err.wav"));
}

void CliTests::dumpVersion1()
{
    const Run r = run({QStringLiteral("dump"), fixturePath(QStringLiteral("v1.def"))});
    QCOMPARE(r.exitCode, 0);
    // The version notice goes to stderr, the JSON alone to stdout.
    QVERIFY2(QString::fromUtf8(r.err).contains(QString::fromUtf8("Настройки версии 1 открыты успешно.")),
             r.err.constData());
    // Parsing the standard output as it stands proves that the notice did not get into it: text
    // before or after the JSON would make the document invalid and each value below empty.
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value("FileVersion").toInt(), 1);
    const QJsonArray abonents = o.value("Abonents").toArray();
    QCOMPARE(abonents.size(), 3);
    QCOMPARE(abonents.at(0).toObject().value("AK").toString(), QStringLiteral("5,6"));
    // A subscriber's number is text, not digits, and must be decoded like a description.
    QCOMPARE(abonents.at(2).toObject().value("Number").toString(), QString::fromUtf8("Шеф"));
    QCOMPARE(abonents.at(2).toObject().value("AK").toString(), QStringLiteral("8,9"));
    QCOMPARE(abonents.at(2).toObject().value("TimeOut").toInt(), -1);
    // toArray() of a missing member is empty too, so this line says that no service turned up, not
    // that the member exists; dumpEmptyConfiguration() checks that the lists are there.
    QCOMPARE(o.value("Services").toArray().size(), 0);
}

void CliTests::dumpDuplicates()
{
    const QString path = m_work->filePath(QStringLiteral("dup.def"));
    // The section name does not decide the list: the two sections with Number=7 become
    // subscribers, and the third, which has Service=7, becomes a service.
    QVERIFY(writeFile(path, "[Number.0]\r\nNumber=7\r\n[Number.1]\r\nNumber=7\r\n[Number.2]\r\nService=7\r\n"));
    const Run r = run({QStringLiteral("dump"), path});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // The two equal subscriber numbers set the flag, and it is only a statement: both records stay
    // in the dump and the exit code is 0.
    QCOMPARE(o.value("DuplicateNumbers").toBool(false), true);
    QCOMPARE(o.value("Abonents").toArray().size(), 2);
    QCOMPARE(o.value("Services").toArray().size(), 1);
}

void CliTests::dumpEscapesEveryByte()
{
    // Every byte a value can hold, quotes, backslashes and control characters
    // included, must come out as valid JSON holding the same text.
    QByteArray all;
    // NUL is left out because it ends a text, and is tried separately in AK below. CR and LF are
    // left out because they would end the line of the settings file.
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            all += char(b);
    }
    // The letters at both ends keep blanks and control characters away from the edges of the
    // value, so the test is about escaping and not about how edges are read.
    const QByteArray desc = "x" + all + "x";
    // QByteArrayLiteral takes its length from the literal, so the array has three bytes. Built
    // from a plain C string it would stop at the NUL and hold just "a".
    const QByteArray withNul = QByteArrayLiteral("a\0b");
    const QString path = m_work->filePath(QStringLiteral("bytes.def"));
    QVERIFY(writeFile(path, "[Number.0]\r\nNumber=1\"2\\3\r\nAK=" + withNul + "\r\n[IncomingMask.0]\r\nDesc=" + desc
                                + "\r\n[Masks]\r\n0=\r\n[Scenario]\r\nLocalZonePrefix=\\\"\r\n"));
    const Run r = run({QStringLiteral("dump"), path});
    QCOMPARE(r.exitCode, 0);
    // A strict parser rejects a raw control character inside a string; the
    // toolkit's parser below would take it, so look at the bytes themselves.
    bool inString = false;
    // A small scanner of JSON strings. A backslash inside a string skips the character after it,
    // so an escaped quote does not close the string. For "1\"2\\3" the first quote opens, the two
    // escapes are stepped over, and the last quote closes.
    for (qsizetype i = 0; i < r.out.size(); ++i) {
        const char c = r.out[i];
        if (inString && quint8(c) < 0x20)
            QFAIL(qPrintable(QStringLiteral("raw byte %1 inside a string at %2").arg(int(c)).arg(i)));
        if (inString && c == '\\')
            ++i;
        else if (c == '"')
            inString = !inString;
    }
    // Ending inside a string would mean that a quote of some value went out unescaped and shifted
    // all later openings and closings.
    QVERIFY(!inString);
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(r.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonObject a = o.value("Abonents").toArray().at(0).toObject();
    QCOMPARE(a.value("Number").toString(), QStringLiteral("1\"2\\3"));
    // The bytes of the file are in code page 1251, so the expected text is decoded from them. This
    // covers the upper half of the bytes, which ASCII escapes alone would not.
    QCOMPARE(o.value("IncomingMasks").toArray().at(0).toObject().value("Desc").toString(), cp1251::decode(desc));
    // A NUL ends a text for every reader in C; this one reads up to it as well.
    QCOMPARE(a.value("AK").toString(), QStringLiteral("a"));
    // The line "0=" is one mask with an empty text. It stays in the list and is not dropped.
    QCOMPARE(o.value("Masks").toArray(), QJsonArray{""});
    QCOMPARE(o.value("Scenario").toObject().value("LocalZonePrefix").toString(), QStringLiteral("\\\""));
}

void CliTests::dumpEmptyConfiguration()
{
    const QString path = m_work->filePath(QStringLiteral("empty.def"));
    // dump takes a file without content and shows the defaults, while convert refuses the same
    // file, as the row "empty file" of refusesWhatTheEditorWouldNotOpen() states. Both behaviours
    // are meant to stay as they are.
    QVERIFY(writeFile(path, QByteArray()));
    const Run r = run({QStringLiteral("dump"), path});
    QCOMPARE(r.exitCode, 0);
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(r.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    // A text without a version is read as version 3.
    QCOMPARE(o.value("FileVersion").toInt(), 3);
    // isArray() is asked first because toArray() turns a missing member into an empty array, which
    // would hide the loss of the list.
    for (const char *list : {"Abonents", "Services", "IncomingMasks", "Masks", "AONs"})
        QVERIFY2(o.value(QLatin1String(list)).isArray() && o.value(QLatin1String(list)).toArray().isEmpty(), list);
    QCOMPARE(o.value("Scenario").toObject(), (QJsonObject{{"DBIndex", "0"},
                                                          {"IntRedirectAAnswer", "-1"},
                                                          {"IntRedirectBlockFilter", "-1"},
                                                          {"LocalZonePrefix", ""}}));
    // The six descriptors are built in and are shown without values set in the file; they do not
    // depend on a [Synth] section being there.
    QCOMPARE(o.value("Synth").toArray().size(), 6);
    QVERIFY(o.value("DuplicateNumbers").isBool());
}

void CliTests::dumpLargeConfiguration()
{
    // Far more output than one write takes at a time.
    QByteArray bytes;
    // Each record differs in length and content so that a lost or repeated block cannot go unseen.
    // For n = 100 the filler is 100 % 90 = 10 bytes of 0xC0 + 36 = 0xE4, and the timeout is -100.
    // The filler stays between 0xC0 and 0xFF.
    for (int n = 0; n < 3000; ++n) {
        bytes += "[Number." + QByteArray::number(n) + "]\r\nNumber=" + QByteArray::number(1000 + n)
                 + "\r\nAK=" + QByteArray::number(n) + "-" + QByteArray::number(n + 7) + "\r\nDesc=" + cp("Абонент «")
                 + QByteArray::number(n) + cp("» \"№\" \\ ") + QByteArray(n % 90, char(0xC0 + n % 64))
                 + "\r\nTimeout=" + QByteArray::number(-n) + "\r\n";
    }
    const QString path = m_work->filePath(QStringLiteral("large.def"));
    QVERIFY(writeFile(path, bytes));
    // The same bytes are read by the library in this process. Comparing with this model limits the
    // test to the dump itself and avoids building the expected texts a second time.
    TAtsSettings model = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(bytes), model).ok);

    const Run r = run({QStringLiteral("dump"), path});
    QCOMPARE(r.exitCode, 0);
    // A lower bound, not a measured size: it makes sure that the test still exercises output too
    // big for one write.
    QVERIFY(r.out.size() > 200000);
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(r.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonArray abonents = o.value("Abonents").toArray();
    QCOMPARE(abonents.size(), 3000);
    // Records are compared by position, so the order of the file must be kept in the dump.
    for (int n = 0; n < 3000; ++n) {
        const QJsonObject a = abonents.at(n).toObject();
        const TAbonentRec &rec = *model.Abonents[size_t(n)];
        QCOMPARE(a.value("Number").toString(), cp1251::decode(rec.Number));
        QCOMPARE(a.value("AK").toString(), cp1251::decode(rec.AK));
        QCOMPARE(a.value("Desc").toString(), cp1251::decode(rec.Desc));
        // The file spells the key Timeout and the dump TimeOut. The values still arrive, because
        // key names are found whatever their letter case.
        QCOMPARE(a.value("TimeOut").toInt(), -n);
    }
    QCOMPARE(o.value("Synth").toArray().size(), 6);
    // The numbers run from 1000 to 3999 without a repeat.
    QCOMPARE(o.value("DuplicateNumbers").toBool(true), false);
}

void CliTests::dumpFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("exitCode");
    // The split between the codes is what a script relies on: 1 says that the file was read and
    // its content refused, 2 that it could not be read at all.
    QTest::newRow("caller-ID type not a number") << fixturePath(QStringLiteral("bad_aon.def")) << 1;
    QTest::newRow("missing file") << fixturePath(QStringLiteral("no-such-file.def")) << 2;
    QTest::newRow("a folder") << QStringLiteral(KORVAN_FIXTURES "/fixtures") << 2;
}

void CliTests::dumpFailures()
{
    QFETCH(QString, path);
    QFETCH(int, exitCode);
    const Run r = run({QStringLiteral("dump"), path});
    QCOMPARE(r.exitCode, exitCode);
    // A partial JSON document must not appear: the output has to stay empty until the input is
    // known to be good.
    QVERIFY(r.out.isEmpty());
    // The message names the path as it was given on the command line, which tells a script that
    // handles many files which one failed.
    QVERIFY2(QString::fromUtf8(r.err).contains(path), r.err.constData());
}

void CliTests::convertToNewFile_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("version 1") << QStringLiteral("v1.def");
    QTest::newRow("version 2") << QStringLiteral("v2.def");
    QTest::newRow("version 3") << QStringLiteral("v3.def");
}

void CliTests::convertToNewFile()
{
    QFETCH(QString, fixture);
    const QString out = m_work->filePath(QStringLiteral("out.def"));
    const Run r = run({QStringLiteral("convert"), fixturePath(fixture), out});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
    const QByteArray written = fileBytes(out);
    // The null base makes editorSave() write over the document's own text, so sections of the
    // input that the model does not know are expected in a new file. With an existing target they
    // are not; see convertKeepsUnknownSectionsOfTarget().
    QCOMPARE(written, editorSave(readFixture(fixture), QByteArray()));
    // Whatever version came in, version 3 goes out.
    QCOMPARE(SettingsText::parse(written).value("Version", "FileVersion"), std::optional<QByteArray>("3"));
    // Nothing but the target is left in the folder.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.def")});
}

void CliTests::convertIsIdempotent()
{
    const QString first = m_work->filePath(QStringLiteral("first.def"));
    const QString second = m_work->filePath(QStringLiteral("second.def"));
    QCOMPARE(run({QStringLiteral("convert"), fixturePath(QStringLiteral("v1.def")), first}).exitCode, 0);
    const QByteArray once = fileBytes(first);
    // Without this check two unreadable files would both give empty bytes and the comparisons
    // below would pass.
    QVERIFY(!once.isEmpty());
    QCOMPARE(run({QStringLiteral("convert"), first, second}).exitCode, 0);
    QCOMPARE(fileBytes(second), once);
    // The target now exists, which is another path through convert than the two runs above.
    // Writing a settled text over itself must not reorder or reformat it.
    const Run again = run({QStringLiteral("convert"), second, first});
    QCOMPARE(again.exitCode, 0);
    // The notice about version 1 belongs to the old file; its converted form is read without a
    // word.
    QVERIFY(again.err.isEmpty());
    QCOMPARE(fileBytes(first), once);
}

void CliTests::convertOntoItself()
{
    // An output that is its own input is refused like every other; an upgrade
    // in place goes through a second file.
    const QString path = copyFixture(QStringLiteral("v1.def"));
    // The bytes are taken beforehand to show that the refusal comes before the target is opened
    // for writing.
    const QByteArray before = fileBytes(path);
    const Run r = run({QStringLiteral("convert"), path, path});
    QCOMPARE(r.exitCode, 64);
    QCOMPARE(fileBytes(path), before);
    const QString upgraded = path + QStringLiteral(".new");
    QCOMPARE(run({QStringLiteral("convert"), path, upgraded}).exitCode, 0);
    // QFile::rename() does not overwrite on its own, so with the old file in place the first call
    // fails, and the remove and second rename follow.
    QVERIFY(QFile::rename(upgraded, path) || (QFile::remove(path) && QFile::rename(upgraded, path)));
    QCOMPARE(fileBytes(path), editorSave(readFixture(QStringLiteral("v1.def")), QByteArray()));
}

void CliTests::convertKeepsUnknownSectionsOfTarget()
{
    const QString out = m_work->filePath(QStringLiteral("target.def"));
    // The target has five numbered sections with a section of its own before them and two after
    // them. The input has three records, two subscribers and one service, so Number.0 to Number.2
    // are rewritten where they stand and Number.3 and Number.4 must go.
    const QByteArray target = "[TargetOnly]\r\nx=1\r\n[Number.0]\r\nNumber=T\r\n[Number.1]\r\nNumber=T\r\n"
                              "[Number.2]\r\nNumber=T\r\n[Number.3]\r\nNumber=T\r\n[Number.4]\r\nNumber=T\r\n"
                              "[Empty]\r\n[Synth]\r\nTargetKey=1\r\n";
    QVERIFY(writeFile(out, target));
    const Run r = run({QStringLiteral("convert"), fixturePath(QStringLiteral("v3.def")), out});
    QCOMPARE(r.exitCode, 0);
    const QByteArray written = fileBytes(out);
    QCOMPARE(written, editorSave(readFixture(QStringLiteral("v3.def")), target));
    const SettingsText text = SettingsText::parse(written);
    // The order is that of the target: its own sections stay around the rewritten ones instead of
    // moving to the end.
    QCOMPARE(text.sectionNames().mid(0, 5),
             (QByteArrayList{"TargetOnly", "Number.0", "Number.1", "Number.2", "Empty"}));
    QVERIFY(!text.hasSectionHeader("Number.3"));
    QCOMPARE(text.value("Synth", "TargetKey"), std::optional<QByteArray>("1"));
    // The input's own unknown sections are not carried into an existing target.
    QVERIFY(!text.hasSectionHeader("Custom"));
    QVERIFY(!text.hasSectionHeader(cp("Пустая секция")));
}

void CliTests::convertFailures()
{
    const QString out = m_work->filePath(QStringLiteral("out.def"));
    // A missing input must not leave an empty or partial output behind.
    Run r = run({QStringLiteral("convert"), m_work->filePath(QStringLiteral("missing.def")), out});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!QFile::exists(out));

    QVERIFY(writeFile(out, "[Keep]\r\nk=1\r\n"));
    r = run({QStringLiteral("convert"), fixturePath(QStringLiteral("bad_aon.def")), out});
    QCOMPARE(r.exitCode, 1);
    // The message quotes the value that could not be read.
    QVERIFY(r.err.contains("abc"));
    QCOMPARE(fileBytes(out), QByteArray("[Keep]\r\nk=1\r\n"));

    // "plain" is a regular file, so no path below it can be made. This fails on the target side
    // after a good input, and is still exit 2.
    const QString plain = m_work->filePath(QStringLiteral("plain"));
    QVERIFY(writeFile(plain, "x"));
    r = run({QStringLiteral("convert"), fixturePath(QStringLiteral("v3.def")), plain + QStringLiteral("/out.def")});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!r.err.isEmpty());

    // A folder as the target must not be replaced or removed by the step that puts the new file in
    // place.
    r = run({QStringLiteral("convert"), fixturePath(QStringLiteral("v3.def")), m_work->path()});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(QFileInfo(m_work->path()).isDir());
}

void CliTests::refusesWhatTheEditorWouldNotOpen_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("said");
    const QByteArray v2 = readFixture(QStringLiteral("v2.def"));
    QByteArray garbage;
    // A fixed formula instead of a random source, so that a failure can be repeated. The values
    // stay from 0 to 250: i = 0 gives 13 and i = 1 gives 7932 % 251 = 151.
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 7919 + 13) % 251);
    // The mark FF FE followed by the text in two-byte units. fromLatin1() widens each byte to one
    // unit, and the units are copied in the byte order of the machine, which has to be
    // little-endian to match the mark.
    QByteArray utf16 = "\xFF\xFE";
    for (const QChar c : QString::fromLatin1(v2))
        utf16 += QByteArray(reinterpret_cast<const char *>(&c), 2);
    QTest::newRow("random bytes") << garbage << QStringLiteral("не является файлом настроек");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("не является файлом настроек");
    QTest::newRow("NUL bytes") << QByteArray(2000, '\0') << QStringLiteral("не является файлом настроек");
    // This row has a password value and just the version is wrong; the next one has a good version
    // and no password value. Each shows that one condition alone is enough for the refusal.
    QTest::newRow("unknown version") << QByteArray("[Version]\r\nFileVersion=9\r\n[Common]\r\nPassword=1A\r\n")
                                     << QStringLiteral("не является файлом настроек");
    QTest::newRow("no password value") << QByteArray("[Version]\r\nFileVersion=3\r\n[Number.0]\r\nNumber=1\r\n")
                                       << QStringLiteral("не является файлом настроек");
    // A version 2 file behind a mark would be read as version 3 and lose its [Abonents].
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + v2 << QStringLiteral("UTF-8");
    QTest::newRow("UTF-16 mark") << utf16 << QStringLiteral("UTF-16LE");
}

void CliTests::refusesWhatTheEditorWouldNotOpen()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, said);
    const QString in = m_work->filePath(QStringLiteral("in.def"));
    const QString out = m_work->filePath(QStringLiteral("out.def"));
    QVERIFY(writeFile(in, input));
    // The output exists already and holds known text, so the refusal can be seen to leave it
    // alone.
    const QByteArray kept = "[Keep]\r\nk=1\r\n";
    QVERIFY(writeFile(out, kept));
    const Run r = run({QStringLiteral("convert"), in, out});
    QCOMPARE(r.exitCode, 1);
    // One line for one problem: a reason repeated by several layers would give more.
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(said), r.err.constData());
    QCOMPARE(fileBytes(out), kept);

    // A text with a mark is not read as something else by dump either.
    if (said.startsWith(QLatin1String("UTF"))) {
        // The other rows are not tried with dump, which is more lenient: it reads an empty file,
        // for one, as a configuration of defaults.
        const Run d = run({QStringLiteral("dump"), in});
        QCOMPARE(d.exitCode, 1);
        QVERIFY(d.out.isEmpty());
        QVERIFY2(QString::fromUtf8(d.err).contains(said), d.err.constData());
    }
}

void CliTests::endlessInputsAreRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("unchanged"); // a file that must not be written
    QTest::newRow("dump of an endless device")
        << QStringList{QStringLiteral("dump"), QStringLiteral("/dev/zero")} << QString();
    // "@out" stands for the target, because the folder of this row does not exist yet when the
    // data are made.
    QTest::newRow("convert from an endless device")
        << QStringList{QStringLiteral("convert"), QStringLiteral("/dev/zero"), QStringLiteral("@out")}
        << QStringLiteral("@out");
}

void CliTests::endlessInputsAreRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, unchanged);
    const QString out = m_work->filePath(QStringLiteral("out.def"));
    const QByteArray kept = "[Keep]\r\nk=1\r\n";
    QVERIFY(writeFile(out, kept));
    args.replaceInStrings(QStringLiteral("@out"), out);
    QElapsedTimer timer;
    // The time is bounded well below the two minutes after which run() would kill the process, so
    // a slow refusal fails on its own and is not taken for a hang.
    timer.start();
    const Run r = run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.err.count('\n'), 1);
    // The message has to give the limit, so that the user of a really big file knows why it was
    // refused.
    QVERIFY2(r.err.contains("64 MiB"), r.err.constData());
    QCOMPARE(fileBytes(out), kept);
    QVERIFY2(timer.elapsed() < 60000, "the limit must stop the reading early");
}

void CliTests::fullDiskKeepsTheOldTarget_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("subscribers");
    // Less than the write buffer: the data reach the disk only on the last flush.
    QTest::newRow("small configuration") << "convert" << 3;
    // Far more than the buffer: a short write, then the failing one.
    QTest::newRow("large configuration") << "convert" << 3000;
    QTest::newRow("a table of a large configuration") << "export" << 3000;
}

void CliTests::fullDiskKeepsTheOldTarget()
{
    // The target must survive a write that fails half way. That works only if the new text goes to
    // another file first and takes the target's place after its last byte is known to be on the
    // disk.
    QFETCH(QString, command);
    QFETCH(int, subscribers);
    FullDisk disk;
    if (!disk.ready())
        QSKIP(qPrintable(disk.skipReason()));
    QByteArray bytes = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=1A\r\n";
    // A subscriber with a one-digit index takes 72 bytes: 12 for the section line, 13 for the
    // number and 47 for the description. Three make a file of some 265 bytes, 3000 one of more
    // than 216,000.
    for (int n = 0; n < subscribers; ++n)
        bytes += "[Number." + QByteArray::number(n) + "]\r\nNumber=" + QByteArray::number(1000 + n)
                 + "\r\nDesc=" + QByteArray(40, 'd') + "\r\n";
    // The input lies in the work folder and not on the small disk, so that it leaves that space
    // alone.
    const QString in = m_work->filePath(QStringLiteral("in.def"));
    QVERIFY(writeFile(in, bytes));
    const QString out = disk.path(QStringLiteral("office.def"));
    const QByteArray old = "[Version]\r\nFileVersion=3\r\n[Keep]\r\nk=1\r\n";
    // The old target has to be written before fill() takes the rest of the space.
    QVERIFY(writeFile(out, old));
    QVERIFY(disk.fill());

    const Run r = run(command == QLatin1String("export") ? QStringList{command, in, QStringLiteral("abonents"), out}
                                                         : QStringList{command, in, out});
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err.count('\n'), 1);
    // The system's own text for a full disk is expected, so the reason is told and not merely the
    // failure.
    QVERIFY2(r.err.contains(systemText(ENOSPC).toUtf8()), r.err.constData());
    QCOMPARE(fileBytes(out), old);
    // The unfinished new file must be removed too, or it would go on filling a disk that is
    // already full.
    QCOMPARE(QDir(disk.path(QString())).entryList(QDir::Files), QStringList{QStringLiteral("office.def")});
}

void CliTests::filesBesideTheProgram()
{
    const QString synthz = m_binDir.filePath(QStringLiteral("Synthz.ini"));
    const QString ini = m_binDir.filePath(QStringLiteral("korvan.ini"));
    // m_binDir is shared by the whole class. A failed check returns from the test at once, and the
    // guard still removes the files, which would otherwise change the descriptors or the password
    // table of the tests that follow.
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(synthz);
        QFile::remove(ini);
    });
    // Two sections name the same INIValue. The second cannot use the same key, so it appears as
    // vdscTechError0, and since the fixture has no value of that name it comes out empty.
    QVERIFY(writeFile(synthz, "[Synth.1]\r\nDesc=" + cp("Своё")
                                  + "\r\nINIValue=vdscTechError\r\n"
                                    "[Synth.2]\r\nINIValue=vdscTechError\r\n"));
    QVERIFY(writeFile(ini, "[Security]\r\nPasswordKey=000000000000000000000000\r\n"));

    const Run dump = run({QStringLiteral("dump"), fixturePath(QStringLiteral("v3.def"))});
    QCOMPARE(dump.exitCode, 0);
    const QJsonArray synth = QJsonDocument::fromJson(dump.out).object().value("Synth").toArray();
    // The list holds two entries and not six: descriptors from Synthz.ini take the place of the
    // built-in ones and are not added to them.
    QCOMPARE(
        synth,
        (QJsonArray{QJsonObject{{"Key", "vdscTechError"}, {"Desc", QString::fromUtf8("Своё")}, {"Value", "err.wav"}},
                    QJsonObject{{"Key", "vdscTechError0"}, {"Desc", ""}, {"Value", ""}}}));

    const QString out = m_work->filePath(QStringLiteral("out.def"));
    QCOMPARE(run({QStringLiteral("convert"), fixturePath(QStringLiteral("v3.def")), out}).exitCode, 0);
    const SettingsText text = SettingsText::parse(fileBytes(out));
    // The stored password form is the one found, whatever table the ini names.
    QCOMPARE(text.value("Common", "Password"),
             SettingsText::parse(readFixture(QStringLiteral("v3.def"))).value("Common", "Password"));
    // The renamed key is written to the output as well, with an empty value, so it can be read
    // back under the name the dump showed.
    QCOMPARE(text.value("Synth", "vdscTechError0"), std::optional<QByteArray>(""));
}

void CliTests::csvExportThenImportKeepsTheConfiguration()
{
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray before = fileBytes(file);
    // Each list is imported back without --merge, which replaces the list from the table. A field
    // that the table failed to carry would be lost here.
    for (const char *list : {"abonents", "services", "incoming"}) {
        const QString table = m_work->filePath(QStringLiteral("%1.csv").arg(QLatin1String(list)));
        const Run out = run({QStringLiteral("export"), file, QLatin1String(list), table});
        QCOMPARE(out.exitCode, 0);
        // The UTF-8 mark at the start is part of the exported form.
        QVERIFY(fileBytes(table).startsWith("\xEF\xBB\xBF"));
        const Run in = run({QStringLiteral("import"), file, QLatin1String(list), table});
        QVERIFY2(in.exitCode == 0, in.err.constData());
    }
    // The file is written as the editor saves it; the configuration is the same.
    TAtsSettings a = modelWithDefaultDescriptors();
    TAtsSettings b = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(before), a).ok);
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), b).ok);
    // Two empty models would be equal too, so the comparison counts only when something was read.
    QVERIFY(!a.Abonents.empty());
    QCOMPARE(describe(b), describe(a));
}

void CliTests::csvImportMerges()
{
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QString table = m_work->filePath(QStringLiteral("services.csv"));
    // Three services first, so that a merge has records the table does not name.
    QVERIFY(writeFile(table, "Service;ServiceScn;Desc\r\n900;1;a\r\n901;2;b\r\n902;3;c\r\n"));
    // Without --merge the table replaces the list: the service of the fixture goes and these three
    // remain, as the size below confirms.
    QCOMPARE(run({QStringLiteral("import"), file, QStringLiteral("services"), table}).exitCode, 0);
    TAtsSettings before = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), before).ok);
    QCOMPARE(before.Services.size(), size_t(3));
    // Comma-separated and without the mark, as another program may write it.
    QVERIFY(writeFile(table, "Service,ServiceScn,Desc\r\n901,77,merged\r\n99999,1,added\r\n"));
    // With --merge a row is matched by its Service. 901 is changed in place, 99999 is not known
    // and is added at the end, and 900 and 902, which the table does not name, stay.
    const Run r = run({QStringLiteral("import"), file, QStringLiteral("services"), table, QStringLiteral("--merge")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    TAtsSettings after = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), after).ok);
    QByteArrayList services;
    // One text per record, key:scenario:description, so that a failure shows content and order
    // together.
    for (const auto &s : after.Services)
        services << s->Service.bytes() + ":" + QByteArray::number(s->ServiceScn) + ":" + s->Desc.bytes();
    QCOMPARE(services, (QByteArrayList{"900:1:a", "901:77:merged", "902:3:c", "99999:1:added"}));
    // An import of one list must not touch another.
    QCOMPARE(after.Abonents.size(), before.Abonents.size());
}

void CliTests::csvImportWithBadRowsChangesNothing()
{
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray before = fileBytes(file);
    const QString table = m_work->filePath(QStringLiteral("bad.csv"));
    // Two different mistakes: "five" is not a number, and the last row has two fields of three.
    // Rows are counted with the header as row 1, so they are told as rows 2 and 3.
    QVERIFY(writeFile(table, "Service;ServiceScn;Desc\r\n900;five;x\r\n901;1\r\n"));
    const Run r = run({QStringLiteral("import"), file, QStringLiteral("services"), table});
    QCOMPARE(r.exitCode, 1);
    const QString err = QString::fromLocal8Bit(r.err);
    QVERIFY2(err.contains(QString::fromUtf8("Строка 2, столбец «ServiceScn»")), qPrintable(err));
    QVERIFY2(err.contains(QString::fromUtf8("Строка 3: полей 2")), qPrintable(err));
    // Each problem names the table it is in, not the configuration.
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both problems are told in one run; reading does not stop at the first, and yet nothing is
    // written.
    QCOMPARE(lines.size(), 2);
    for (const QString &line : lines)
        QVERIFY2(line.startsWith(table + QStringLiteral(": Строка")), qPrintable(line));
    QCOMPARE(fileBytes(file), before);
}

void CliTests::csvUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on stderr
    // A name with a dot in it is turned into a path in the work folder by the test; words such as
    // "phones" and options such as "--force" are passed as they are.
    QTest::newRow("unknown list") << QStringList{"export", "v3.def", "phones", "out.csv"} << 64 << "phones";
    QTest::newRow("export without OUT") << QStringList{"export", "v3.def", "abonents"} << 64 << "--help";
    QTest::newRow("export with an argument too many")
        << QStringList{"export", "v3.def", "abonents", "out.csv", "more.csv"} << 64 << "--help";
    QTest::newRow("import with two files too many")
        << QStringList{"import", "v3.def", "abonents", "a", "b"} << 64 << "--help";
    // Wrong usage of diff ends with 2 and not 64. Its 1 is taken for "the files differ", and 2
    // stands for trouble of each kind.
    QTest::newRow("diff with three files") << QStringList{"diff", "v3.def", "v3.def", "out.csv"} << 2 << "--help";
    QTest::newRow("missing table") << QStringList{"import", "v3.def", "abonents", "none.csv"} << 2 << "none.csv";
    QTest::newRow("missing configuration")
        << QStringList{"export", "none.def", "abonents", "out.csv"} << 2 << systemText(ENOENT);
    QTest::newRow("export into a missing folder")
        << QStringList{"export", "v3.def", "abonents", "none/out.csv"} << 2 << systemText(ENOENT);
    QTest::newRow("a spreadsheet into a missing folder")
        << QStringList{"export", "v3.def", "abonents", "none/out.xlsx"} << 2 << systemText(ENOENT);
    // --json chooses the form of the preview, so without --dry-run there is nothing it could apply
    // to, and the message names the option that is wanting.
    QTest::newRow("--json without --dry-run")
        << QStringList{"import", "v3.def", "abonents", "in.csv", "--json"} << 64 << "--dry-run";
    QTest::newRow("an option import does not take")
        << QStringList{"import", "v3.def", "abonents", "in.csv", "--force"} << 64 << "--force";
}

void CliTests::csvUsage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    copyFixture(QStringLiteral("v3.def"));
    for (QString &a : args) {
        // The dot is the mark of a file name here, so a new row must not use a dot in an argument
        // that is meant as something else.
        if (a.contains(QLatin1Char('.')))
            a = m_work->filePath(a);
    }
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(said), r.err.constData());
    // Hidden files and folders are listed too. Neither the missing folder nor a temporary file may
    // have been made on the way to the refusal.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("v3.def")});
}

void CliTests::importRefusesALineBreak()
{
    // A quoted cell of a spreadsheet with line breaks in it: written, it would
    // have become a [Version] section that makes the file unreadable.
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray before = fileBytes(file);
    const QString table = m_work->filePath(QStringLiteral("in.csv"));
    // The quoted cell runs over three lines of the file but belongs to one record, so the message
    // says row 2.
    QVERIFY(writeFile(table, "Mask;Desc;Numbers\r\n\"1\r\n[Version]\r\nFileVersion=9\";x;\r\n"));
    const Run r = run({QStringLiteral("import"), file, QStringLiteral("incoming"), table});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(QString::fromUtf8("Строка 2, столбец «Mask»: перевод строки")),
             r.err.constData());
    QCOMPARE(fileBytes(file), before);
    // check is run afterwards to show that the file can still be opened.
    QCOMPARE(run({QStringLiteral("check"), file}).exitCode, 0);
}

void CliTests::storedPasswordIsKept_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("import into the protected file") << "import" << true;
    QTest::newRow("convert to a new file") << "convert" << false;
    QTest::newRow("convert onto an unprotected file") << "convert" << true;
}

void CliTests::storedPasswordIsKept()
{
    // korvanctl is never told the password: what it writes keeps the stored
    // form it found, so the file stays protected.
    QFETCH(QString, command);
    QFETCH(bool, targetExists);
    const QString source = copyFixture(QStringLiteral("protected.def"));
    // The stored form is compared as text, exactly as it stands in the fixture. What it stands for
    // plays no part in the test.
    const QByteArray stored = "88 F3 2E C3 71 7C";
    QString target = source;
    QStringList args;
    if (command == QLatin1String("import")) {
        const QString table = m_work->filePath(QStringLiteral("services.csv"));
        QVERIFY(writeFile(table, "Service;ServiceScn;Desc\r\n900;1;menu\r\n"));
        args = QStringList{command, source, QStringLiteral("services"), table};
    } else {
        target = m_work->filePath(QStringLiteral("out.def"));
        // The target has another stored form. After the run it must hold the one of the source:
        // the password goes with the configuration that is converted, not with the file that is
        // overwritten.
        if (targetExists)
            QVERIFY(writeFile(target, "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=34 7C B7 59 F5\r\n"));
        args = QStringList{command, source, target};
    }
    const Run r = run(args);
    // A warning or a question about the password would be wrong here, and so would a failure: an
    // unattended script has to get through.
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const SettingsText written = SettingsText::parse(fileBytes(target));
    QCOMPARE(written.value("Common", "Password"), std::optional<QByteArray>(stored));
    QCOMPARE(written.integer("Version", "FileVersion", 0), 3);
}

void CliTests::outputNoReaderTakesIsNotWritten_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("import") << "import";
    QTest::newRow("convert") << "convert";
}

void CliTests::outputNoReaderTakesIsNotWritten()
{
    // Each input is within the limit of every read; together they are not.
    // What no reader takes is not written, and the old file stays readable.
    QFETCH(QString, command);
    const QByteArray head = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=34 7C B7 59 F5\r\n";
    // 63 MiB in the target and 2 MiB in the other input: each is under the limit of 64 MiB, but
    // the result would need 65. The big part lies in a section the model does not know, which both
    // commands keep.
    const QByteArray big(63 * 1024 * 1024, 'z');
    const QByteArray small(2 * 1024 * 1024, 's');
    const QString target = m_work->filePath(QStringLiteral("office.def"));
    QVERIFY(writeFile(target, head + "[Archive]\r\nData=" + big + "\r\n"));
    const QByteArray before = fileBytes(target);
    QStringList args;
    if (command == QLatin1String("import")) {
        const QString table = m_work->filePath(QStringLiteral("in.csv"));
        QVERIFY(writeFile(table, "Mask;Desc;Numbers\r\n*;" + small + ";\r\n"));
        args = QStringList{command, target, QStringLiteral("incoming"), table};
    } else {
        const QString source = m_work->filePath(QStringLiteral("in.def"));
        QVERIFY(writeFile(source, head + "[IncomingMask.0]\r\nMask=*\r\nDesc=" + small + "\r\n"));
        args = QStringList{command, source, target};
    }
    const Run r = run(args);
    // The size is checked on the finished text before the file is touched, and exit 2 says that it
    // could not be written, not that an input was wrong.
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.contains("64 MiB") && r.err.contains("nothing written"), r.err.constData());
    QVERIFY(fileBytes(target) == before);
    QStringList left = QDir(m_work->path()).entryList(QDir::Files);
    left.sort();
    const QStringList expected =
        command == QLatin1String("import") ? QStringList{"in.csv", "office.def"} : QStringList{"in.def", "office.def"};
    // Just the two inputs are left: no temporary file of 65 MiB may stay behind.
    QCOMPARE(left, expected);
}

void CliTests::malformedPasswordKeyIsToldOnce()
{
    const QString ini = m_binDir.filePath(QStringLiteral("korvan.ini"));
    // The ini file is removed on each way out of the test, as the folder beside the program serves
    // the other tests too.
    const auto cleanup = qScopeGuard([&] { QFile::remove(ini); });
    const QString source = copyFixture(QStringLiteral("v3.def"));
    const QString out = m_work->filePath(QStringLiteral("out.def"));
    // Twelve digits where twenty-four are wanted. The key is not used, the built-in table takes
    // its place and the command still succeeds.
    QVERIFY(writeFile(ini, "[Security]\r\nPasswordKey=0123456789AB\r\n"));
    Run r = run({QStringLiteral("convert"), source, out});
    QCOMPARE(r.exitCode, 0);
    // The key may be asked for more than once in a run, but the user is to be told a single time.
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.contains("PasswordKey")
                 && QString::fromLocal8Bit(r.err).contains(QString::fromUtf8("встроенной таблицей")),
             r.err.constData());
    // The log beside the program keeps it too.
    QByteArray logged;
    // The log files are looked for at any depth below Logs, so the test does not depend on how
    // they are sorted into folders.
    QDirIterator logs(m_binDir.filePath(QStringLiteral("Logs")), {QStringLiteral("*.log")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (logs.hasNext())
        logged += fileBytes(logs.next());
    // The log is in code page 1251, while the error stream is decoded as the local encoding; hence
    // the two ways to look for the same words.
    QVERIFY2(logged.contains("PasswordKey") && logged.contains(cp("встроенной таблицей")), logged.constData());
    // Twenty-four digits are taken without a word.
    QVERIFY(writeFile(ini, "[Security]\r\nPasswordKey=00 11 22 33 44 55 66 77 88 99 AA BB\r\n"));
    // The digits are written in twelve pairs with blanks between them. Blanks do not count, so
    // these are the twenty-four digits wanted. The output file exists by now, which makes no
    // difference to the message.
    r = run({QStringLiteral("convert"), source, out});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
}

void CliTests::dashIsTheStandardStream_data()
{
    // "@" stands for the copy of v3.def, "%" for a new file in the work folder.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("input");     // what goes to the standard input: "settings" or "table"
    // contains() of an empty array is true, so a row with QByteArray() makes no claim about the
    // standard output.
    QTest::addColumn<QByteArray>("output"); // words the standard output holds
    QTest::newRow("dump -") << QStringList{"dump", "-"} << "settings" << QByteArray("\"Abonents\"");
    QTest::newRow("check -") << QStringList{"check", "-"} << "settings" << QByteArray("vdscUnknown");
    QTest::newRow("convert - OUT") << QStringList{"convert", "-", "%"} << "settings" << QByteArray();
    // With "-" as the output the converted text itself goes to the standard output and has to
    // start with the version section.
    QTest::newRow("convert IN -") << QStringList{"convert", "@", "-"} << "" << QByteArray("[Version]\r\nFileVersion=3");
    QTest::newRow("export FILE list -") << QStringList{"export", "@", "services", "-"} << ""
                                        << QByteArray("\xEF\xBB\xBFService;ServiceScn;Desc\r\n");
    QTest::newRow("import FILE list -") << QStringList{"import", "@", "services", "-"} << "table" << QByteArray();
    QTest::newRow("diff - B") << QStringList{"diff", "-", "@"} << "settings" << QByteArray();
}

void CliTests::dashIsTheStandardStream()
{
    QFETCH(QStringList, args);
    QFETCH(QString, input);
    QFETCH(QByteArray, output);
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QString fresh = m_work->filePath(QStringLiteral("new.def"));
    // replaceInStrings() works on parts of strings as well, so no other argument of a row may
    // contain one of the two signs.
    args.replaceInStrings(QStringLiteral("@"), file);
    args.replaceInStrings(QStringLiteral("%"), fresh);
    const QByteArray table = "Service;ServiceScn;Desc\r\n977;1;from a pipe\r\n";
    // The same bytes as the file go in for "settings", so "diff - B" compares equal and exits 0.
    // For the other rows the input is just closed.
    const QByteArray in = input == QLatin1String("settings") ? fileBytes(file)
                          : input == QLatin1String("table")  ? table
                                                             : QByteArray();
    const Run r = run(args, in);
    QVERIFY2(r.exitCode == 0 || (args[0] == QLatin1String("check") && r.exitCode == 0), r.err.constData());
    QVERIFY2(r.out.contains(output), r.out.left(300).constData());
    // Nothing named "-" appears anywhere.
    QVERIFY(!QFile::exists(m_work->filePath(QStringLiteral("-"))));
    // A relative "-" would be made in the working directory, which the process shares with the
    // test, so that place is looked at too.
    QVERIFY(!QFile::exists(QStringLiteral("-")));
    if (args.last() == QLatin1String("%"))
        QCOMPARE(fileBytes(fresh), editorSave(fileBytes(file), QByteArray()));
    // The table came through the pipe, so the new service in the file shows that it was really
    // read.
    if (args[0] == QLatin1String("import"))
        QVERIFY(SettingsText::parse(fileBytes(file)).serialize().contains("Service=977"));
}

void CliTests::outputOntoAnInputIsRefused_data()
{
    // "@" is the settings file, "~" a hard link to it, "^" a symbolic one.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("stdoutToTheFile");
    // The refusal has to find out that two names lead to one file. The rows go from the same path
    // to links and to an already open stream, each needing a little more than the one before.
    QTest::newRow("export onto its configuration") << QStringList{"export", "@", "abonents", "@"} << false;
    QTest::newRow("export onto a hard link") << QStringList{"export", "@", "abonents", "~"} << false;
    QTest::newRow("import of the configuration itself") << QStringList{"import", "@", "abonents", "^"} << false;
    QTest::newRow("convert onto a symbolic link") << QStringList{"convert", "^", "@"} << false;
    QTest::newRow("convert to - going to the input") << QStringList{"convert", "@", "-"} << true;
    // The settings file stands in for the database here. The refusal must depend on which file it
    // is and not on what it holds.
    QTest::newRow("pull over the database file") << QStringList{"db", "pull", "@", "OFFICE1", "~"} << false;
}

void CliTests::outputOntoAnInputIsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(bool, stdoutToTheFile);
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray before = fileBytes(file);
    const QString hard = m_work->filePath(QStringLiteral("hard.def"));
    const QString soft = m_work->filePath(QStringLiteral("soft.def"));
    // A hard link has no target to resolve: two plain names share one inode. Comparing cleaned-up
    // paths cannot show that, while comparing device and inode numbers can.
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(hard).constData()), 0);
    QVERIFY(QFile::link(file, soft));
    args.replaceInStrings(QStringLiteral("@"), file);
    args.replaceInStrings(QStringLiteral("~"), hard);
    args.replaceInStrings(QStringLiteral("^"), soft);
    // In one row the shell's part is played by run(): the standard output is the input file
    // itself, opened for appending. No path on the command line gives this away.
    const Run r = run(args, QByteArray(), stdoutToTheFile ? file : QString());
    QCOMPARE(r.exitCode, 64);
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.contains("also an input") && r.err.contains("nothing written"), r.err.constData());
    // Since that stream appends, a single byte written to it would make the file longer and fail
    // here.
    QCOMPARE(fileBytes(file), before);
}

void CliTests::devicesAndPipesAreWrittenNotReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a null device") << "null" << 0;
    QTest::newRow("a full device") << "full" << 2;
    QTest::newRow("a named pipe") << "fifo" << 0;
    QTest::newRow("/dev/stdout, a pipe") << "stdout" << 0;
}

void CliTests::devicesAndPipesAreWrittenNotReplaced()
{
    // Device nodes of the test's own, never the machine's: a fault here would
    // replace them by regular files.
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    const QString file = copyFixture(QStringLiteral("v3.def"));
    QString node = m_work->filePath(kind);
    const QByteArray name = QFile::encodeName(node);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
    } else if (kind == QLatin1String("stdout")) {
        // Inside the child this name leads to its own standard output, which is the pipe that
        // run() reads.
        node = QStringLiteral("/dev/stdout");
    } else {
        if (geteuid() != 0)
            QSKIP("making a device node needs root (CI runs the tests as root)");
        // On Linux major 1 with minor 3 is the null device and with minor 7 the full one, on which
        // each write fails for want of space. This gives a failing output without filling a disk.
        QCOMPARE(mknod(name.constData(), S_IFCHR | 0600, makedev(1, kind == QLatin1String("null") ? 3 : 7)), 0);
    }
    QByteArray received;
    std::thread reader;
    if (kind == QLatin1String("fifo")) {
        // Opening a named pipe for writing blocks until someone opens it for reading. Without this
        // thread korvanctl would hang until run() kills it.
        reader = std::thread([&] {
            QFile f(node);
            if (f.open(QIODevice::ReadOnly))
                received = f.readAll();
        });
    }
    const Run r = run({QStringLiteral("export"), file, QStringLiteral("abonents"), node});
    // The join must come before `received` is read and before the thread object is destroyed,
    // which would end the whole program if it were still joinable. For that reason no check that
    // can return from the test may stand between the start and the join.
    if (reader.joinable())
        reader.join();
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 2)
        QVERIFY2(r.err.contains(systemText(ENOSPC).toUtf8()), r.err.constData());
    // The expected table is built from the same file by the library in this process, so the pipe
    // must have carried the full table without a byte changed or missing.
    const QByteArray table = recordcsv::exportList(
        [&] {
            TAtsSettings m = modelWithDefaultDescriptors();
            readSettingsText(SettingsText::parse(fileBytes(file)), m);
            return m;
        }(),
        recordcsv::List::Abonents);
    if (kind == QLatin1String("fifo"))
        QCOMPARE(received, table);
    if (kind == QLatin1String("stdout")) {
        QCOMPARE(r.out, table);
        // This kind made no node in the work folder, so there is nothing for stat() to look at.
        return;
    }
    struct stat st;
    QCOMPARE(::stat(name.constData(), &st), 0);
    // Replacing by rename, which is right for a regular file, would have put a regular file where
    // the node was; the type from stat() tells them apart.
    QVERIFY2(kind == QLatin1String("fifo") ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode), "the node was replaced");
}

void CliTests::replacedFileKeepsItsOwner()
{
    if (geteuid() != 0)
        QSKIP("giving a file to another user needs root (CI runs the tests as root)");
    // The control scenario's account owns the file; root imports into it.
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray name = QFile::encodeName(file);
    // Any ids other than root's will do. A new file made by root would belong to root, so owner
    // and group have to be set on it before it takes the old one's place.
    QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    // The group may read and others may not. A result with the default rights would open the file
    // to other accounts or close it to its group.
    QCOMPARE(::chmod(name.constData(), 0640), 0);
    const QString table = m_work->filePath(QStringLiteral("services.csv"));
    QVERIFY(writeFile(table, "Service;ServiceScn;Desc\r\n977;1;x\r\n"));
    const Run r = run({QStringLiteral("import"), file, QStringLiteral("services"), table, QStringLiteral("--merge")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    struct stat st;
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(uint(st.st_uid), 65534u);
    QCOMPARE(uint(st.st_gid), 65534u);
    // The mask drops the file type, which st_mode holds in its higher bits, and leaves the rights.
    QCOMPARE(uint(st.st_mode & 07777), 0640u);
    QVERIFY(fileBytes(file).contains("Service=977"));
}

void CliTests::twoImportsOfOneFileBothCount()
{
    // Two scripts add a subscriber each to one file at the same moment: the
    // second waits for the first and merges into its result.
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QString header = QString::fromLatin1(kAbonentCsvHeader);
    // Whether the two processes really meet depends on timing, so ten rounds are made. The numbers
    // are new each time: round 3 adds 9006 and 9007.
    for (int round = 0; round < 10; ++round) {
        QProcess p[2];
        for (int i = 0; i < 2; ++i) {
            const QString table = m_work->filePath(QStringLiteral("add%1.csv").arg(i));
            const QByteArray number = QByteArray::number(9000 + round * 2 + i);
            QVERIFY(writeFile(table, header.toLatin1() + number + ";1;;10000;;;;-1;;0;0\r\n"));
            // Both are started before either is waited for. run() could not be used, since it
            // would finish the first before the second begins.
            p[i].start(m_ctl,
                       {QStringLiteral("import"), file, QStringLiteral("abonents"), table, QStringLiteral("--merge")});
        }
        for (QProcess &one : p) {
            QVERIFY(one.waitForFinished(60000));
            QVERIFY2(one.exitCode() == 0, one.readAllStandardError().constData());
        }
        TAtsSettings m = modelWithDefaultDescriptors();
        QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), m).ok);
        for (int i = 0; i < 2; ++i) {
            const QByteArray number = QByteArray::number(9000 + round * 2 + i);
            // If the second had read the file before the first replaced it, its own result would
            // lack the first one's subscriber, and the message names the round and the number
            // lost.
            QVERIFY2(std::any_of(m.Abonents.begin(), m.Abonents.end(),
                                 [&](const auto &a) { return a->Number.bytes() == number; }),
                     qPrintable(QStringLiteral("round %1 lost %2").arg(round).arg(QString::fromLatin1(number))));
        }
    }
}

void CliTests::terminalSeesNoControlCharacters()
{
    // Texts of a configuration (a description another program wrote) and of a
    // table reach the terminal escaped: an escape sequence could clear the
    // screen over the changes under review.
    const QString a = m_work->filePath(QStringLiteral("a.def"));
    const QString b = m_work->filePath(QStringLiteral("b.def"));
    const QByteArray head =
        "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=34 7C B7 59 F5\r\n[Number.0]\r\nNumber=101\r\n";
    QVERIFY(writeFile(a, head + "Desc=calm\r\n"));
    QVERIFY(writeFile(b, head + "Desc=x\x1b[2Jy\r\n"));
    const Run diff = run({QStringLiteral("diff"), a, b});
    QCOMPARE(diff.exitCode, 1);
    // The escape byte must be gone from the output and be shown as the four characters \x1b, so
    // the change stays visible to the reader.
    QVERIFY2(!diff.out.contains('\x1b') && diff.out.contains("x\\x1b[2Jy"), diff.out.constData());
    QCOMPARE(diff.out.count('\n'), 2);

    const QString table = m_work->filePath(QStringLiteral("t.csv"));
    // The column name is not a known one and gets into the error message. That is another way for
    // a text of a file to reach the terminal, this time on the error stream.
    QVERIFY(writeFile(table, "Service;ServiceScn;Desc;Bell\x07\r\n977;1;x;y\r\n"));
    const Run import = run({QStringLiteral("import"), a, QStringLiteral("services"), table});
    QCOMPARE(import.exitCode, 1);
    QVERIFY2(!import.err.contains('\x07') && import.err.contains("Bell\\x07"), import.err.constData());
}

void CliTests::diffOfFiles()
{
    const QByteArray head =
        "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=34 7C B7 59 F5\r\n[Number.0]\r\nNumber=101\r\n";
    const QString a = m_work->filePath(QStringLiteral("a.def"));
    const QString b = m_work->filePath(QStringLiteral("b.def"));
    const QString c = m_work->filePath(QStringLiteral("c.def"));
    // The same unknown section in both: kept, and no difference.
    QVERIFY(writeFile(a, head + "[Plugin]\r\nx=1\r\n"));
    QVERIFY(writeFile(b, head + "[Plugin]\r\nx=1\r\n"));
    QVERIFY(writeFile(c, head + "Desc=new\r\n[Plugin]\r\nx=1\r\n"));
    // The exit code follows the comparison also with --json, so a script may use either.
    Run r = run({QStringLiteral("diff"), a, b, QStringLiteral("--json")});
    QCOMPARE(r.exitCode, 0);
    QJsonObject json = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(json.value("equal").toBool(false), true);
    QCOMPARE(json.value("changes").toArray(), QJsonArray());
    r = run({QStringLiteral("diff"), a, c, QStringLiteral("--json")});
    // 1 says that the files differ; it is not a failure, which would be 2.
    QCOMPARE(r.exitCode, 1);
    json = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(json.value("equal").toBool(true), false);
    const QJsonArray changes = json.value("changes").toArray();
    // The description is the one thing that differs. One entry for one field shows that the record
    // is matched by its number and not reported as removed and added.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].toObject().value("field").toString(), QStringLiteral("Desc"));

    // An output that cannot be written is an error with the system's reason.
    if (geteuid() != 0)
        QSKIP("making a device node needs root (CI runs the tests as root)");
    const QString full = m_work->filePath(QStringLiteral("full"));
    QCOMPARE(mknod(QFile::encodeName(full).constData(), S_IFCHR | 0600, makedev(1, 7)), 0);
    for (const QStringList &args : {QStringList{QStringLiteral("diff"), a, c},
                                    QStringList{QStringLiteral("diff"), a, c, QStringLiteral("--json")}}) {
        // The standard output goes to the device that is always full. The output is small and may
        // stay in a buffer until the end, so the program must check its last flush as well to
        // notice.
        r = run(args, QByteArray(), full);
        // Had the failure been missed, the code would be 1 as for differing files, and a script
        // would take the missing text for a complete answer.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(systemText(ENOSPC).toUtf8()), r.err.constData());
    }
}

void CliTests::spreadsheetExportThenImportKeepsTheConfiguration()
{
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray before = fileBytes(file);
    for (const char *list : {"abonents", "services", "incoming"}) {
        // The extension in any letter case.
        const QString table = m_work->filePath(QStringLiteral("%1.XLSX").arg(QLatin1String(list)));
        // The table is named with .XLSX, and the signature checked next shows that the capitals
        // were still taken for a spreadsheet.
        const Run out = run({QStringLiteral("export"), file, QLatin1String(list), table});
        QVERIFY2(out.exitCode == 0, out.err.constData());
        // These four bytes start an entry of a ZIP archive, the container of an .xlsx file.
        QVERIFY(fileBytes(table).startsWith("PK\x03\x04"));
        // The preview comes before the real import. Exit 0 and no output say that the table just
        // exported holds nothing that differs from the file.
        const Run preview =
            run({QStringLiteral("import"), file, QLatin1String(list), table, QStringLiteral("--dry-run")});
        QCOMPARE(preview.exitCode, 0);
        QCOMPARE(preview.out, QByteArray());
        const Run in = run({QStringLiteral("import"), file, QLatin1String(list), table});
        QVERIFY2(in.exitCode == 0, in.err.constData());
        // An own export must not set off warnings about damaged numbers, or each round trip would
        // need --accept-warnings.
        QCOMPARE(in.err, QByteArray());
    }
    TAtsSettings a = modelWithDefaultDescriptors();
    TAtsSettings b = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(before), a).ok);
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), b).ok);
    QVERIFY(!a.Abonents.empty());
    QCOMPARE(describe(b), describe(a));
}

// A spreadsheet file has no name on the standard input: its content tells it.
void CliTests::spreadsheetFromTheStandardInput()
{
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QString table = m_work->filePath(QStringLiteral("services.xlsx"));
    QCOMPARE(run({QStringLiteral("export"), file, QStringLiteral("services"), table}).exitCode, 0);
    QByteArray xlsx = fileBytes(table);
    TAtsSettings m = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), m).ok);
    // The change is made in the model alone, so the table differs from the file in one
    // description, and both the preview and the import have something to do.
    m.Services[0]->Desc = "new";
    const recordcsv::ExportResult changed =
        recordcsv::exportTable(m, recordcsv::List::Services, recordcsv::TableFormat::Xlsx);
    QVERIFY(changed.ok());
    const Run preview = run(
        {QStringLiteral("import"), file, QStringLiteral("services"), QStringLiteral("-"), QStringLiteral("--dry-run")},
        changed.bytes);
    // 1 is the code for "would change something", as with diff. The file is left as it was, and
    // the import further down still has its work to do.
    QCOMPARE(preview.exitCode, 1);
    QVERIFY2(preview.out.contains("new"), preview.out.constData());
    // With --dry-run FILE may come from the standard input instead.
    const Run fromInput = run(
        {QStringLiteral("import"), QStringLiteral("-"), QStringLiteral("services"), table, QStringLiteral("--dry-run")},
        fileBytes(file));
    // Here the configuration comes through the pipe and the table is the unchanged export, so
    // there is nothing to change. Without --dry-run this could not work, because the result would
    // have no file to go to.
    QCOMPARE(fromInput.exitCode, 0);
    const Run in =
        run({QStringLiteral("import"), file, QStringLiteral("services"), QStringLiteral("-")}, changed.bytes);
    QVERIFY2(in.exitCode == 0, in.err.constData());
    TAtsSettings after = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), after).ok);
    QCOMPARE(after.Services[0]->Desc.bytes(), QByteArray("new"));
}

void CliTests::spreadsheetDamageIsRefusedUnlessAccepted()
{
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray before = fileBytes(file);
    const QString table = m_work->filePath(QStringLiteral("abonents.csv"));
    QCOMPARE(run({QStringLiteral("export"), file, QStringLiteral("abonents"), table}).exitCode, 0);
    // The caller ID of 101 as a spreadsheet in a Russian locale saves it.
    QByteArray damaged = fileBytes(table);
    // Guards the replacement below: if the fixture lost this number, replace() would do nothing
    // and the test would import an undamaged table.
    QVERIFY(damaged.contains(";4951234567;"));
    // The text is still a proper CSV field. Ten digits have become six, and the rest cannot be got
    // back from the table, hence a warning for the user to decide on.
    damaged.replace(";4951234567;", ";4,95123E+009;");
    QVERIFY(writeFile(table, damaged));
    const QString warning = table
                            + QStringLiteral(": Строка 2, столбец «AON»: «4,95123E+009» — число в экспоненциальной "
                                             "записи: похоже, электронная таблица прочитала текст как число, и его "
                                             "цифры могли потеряться");
    Run r = run({QStringLiteral("import"), file, QStringLiteral("abonents"), table});
    QCOMPARE(r.exitCode, 1);
    QStringList lines = QString::fromLocal8Bit(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for the warning and one that names the option to go on with. The second comes from
    // the program and not from the table, as its prefix shows.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], warning);
    QVERIFY2(lines[1].startsWith(QStringLiteral("korvanctl: "))
                 && lines[1].contains(QStringLiteral("--accept-warnings")),
             qPrintable(lines[1]));
    QCOMPARE(fileBytes(file), before);
    // The table and the configuration, and no temporary file of an import that was broken off.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // Accepted, the warnings are still told, and the table is imported as it is.
    r = run({QStringLiteral("import"), file, QStringLiteral("abonents"), table, QStringLiteral("--accept-warnings")});
    QCOMPARE(r.exitCode, 0);
    // The hint is gone but the warning stays, so a script's log still tells which value was
    // doubtful.
    QCOMPARE(QString::fromLocal8Bit(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts), QStringList{warning});
    TAtsSettings after = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), after).ok);
    // Accepting does not repair: the field is stored just as the table has it.
    QCOMPARE(after.Abonents[0]->AON.bytes(), QByteArray("4,95123E+009"));
}

// A spreadsheet file saved under another name, or piped, is known by its
// bytes; an archive that is no spreadsheet says so, and never passes for a
// CSV table.
void CliTests::spreadsheetUnderAnotherName_data()
{
    QTest::addColumn<QString>("name"); // "-": the standard input
    QTest::addColumn<bool>("spreadsheet");
    QTest::newRow("named .csv") << "rows.csv" << true;
    QTest::newRow("without a suffix") << "rows" << true;
    QTest::newRow("the standard input") << "-" << true;
    // The name and the content disagree here: the archive must be refused by its content even
    // though the name promises a plain table.
    QTest::newRow("an archive named .csv") << "rows.csv" << false;
    QTest::newRow("an archive on the standard input") << "-" << false;
}

void CliTests::spreadsheetUnderAnotherName()
{
    QFETCH(QString, name);
    QFETCH(bool, spreadsheet);
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray before = fileBytes(file);
    TAtsSettings m = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(before), m).ok);
    m.Services[0]->Desc = "renamed";
    const recordcsv::ExportResult changed =
        recordcsv::exportTable(m, recordcsv::List::Services, recordcsv::TableFormat::Xlsx);
    QVERIFY(changed.ok());
    // The archive holds a text that would make a good services table, and still it has to be
    // refused, as it lacks the part that makes a workbook.
    const QByteArray bytes =
        spreadsheet ? changed.bytes : sheetparts::zipOf({{"readme.txt", "Service;Desc\r\n900;x\r\n"}});
    // On the standard input no file is written and the bytes are passed to run() instead; the
    // messages then call the table "-".
    const bool piped = name == QLatin1String("-");
    const QString table = piped ? name : m_work->filePath(name);
    if (!piped)
        QVERIFY(writeFile(table, bytes));
    const Run r =
        run({QStringLiteral("import"), file, QStringLiteral("services"), table}, piped ? bytes : QByteArray());
    if (spreadsheet) {
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        TAtsSettings after = modelWithDefaultDescriptors();
        QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), after).ok);
        // The whole model is compared and not just the changed service, so nothing else may have
        // moved.
        QCOMPARE(describe(after), describe(m));
        return;
    }
    QCOMPARE(r.exitCode, 1);
    const QString err = QString::fromLocal8Bit(r.err);
    QCOMPARE(err, table
                      + QStringLiteral(": файл не читается как таблица .xlsx: это архив ZIP, но не книга Excel: в "
                                       "нём нет части xl/workbook.xml\n"));
    QCOMPARE(fileBytes(file), before);
}

// An error value a spreadsheet shows (#N/A) is refused as a problem; an XML
// entity is never read, and the cells it was left out of are damage to accept.
void CliTests::spreadsheetErrorValuesAndEntities()
{
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray before = fileBytes(file);
    const QString table = m_work->filePath(QStringLiteral("services.xlsx"));
    // Sheets are built by hand because exportTable() would not produce error cells or entities.
    // The header row is used by both parts of the test.
    const QByteArray header = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Service</t></is></c>"
                              "<c r=\"B1\" t=\"inlineStr\"><is><t>Desc</t></is></c></row>";
    QVERIFY(writeFile(table, sheetparts::book(header
                                              + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>300</t></is>"
                                                "</c><c r=\"B2\" t=\"e\"><v>#N/A</v></c></row>")));
    // --accept-warnings is given on purpose: an error value is no warning, so the option does not
    // let it through.
    Run r = run({QStringLiteral("import"), file, QStringLiteral("services"), table, QStringLiteral("--merge"),
                 QStringLiteral("--accept-warnings")});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(QString::fromLocal8Bit(r.err),
             table
                 + QStringLiteral(": Строка 2, столбец «Desc»: «#N/A» — в ячейке ошибка электронной таблицы, а не "
                                  "значение\n"));
    QCOMPARE(fileBytes(file), before);

    sheetparts::Parts parts = sheetparts::bookParts(header
                                                    + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>300</t></is></c>"
                                                      "<c r=\"B2\" t=\"inlineStr\"><is><t>menu&x;</t></is></c></row>");
    // The declaration goes right behind "?>", 2 being the length of that mark, since a DOCTYPE has
    // to stand before the root element. Part 3 is the sheet, as the expected warning confirms by
    // its name.
    parts[3].second.insert(parts[3].second.indexOf("?>") + 2, "<!DOCTYPE w [<!ENTITY x \" EXPANDED\">]>");
    QVERIFY(writeFile(table, sheetparts::zipOf(parts)));
    // Two warnings for one cause: the first is about the part that declares the entity, the second
    // names the cell that lost text by it.
    const QStringList warnings{
        table
            + QStringLiteral(": часть xl/worksheets/sheet1.xml объявляет сущности XML (<!DOCTYPE …>): они не "
                             "прочитаны, и в ячейках, где на них ссылаются, их нет"),
        table
            + QStringLiteral(": Строка 2, столбец «Desc»: в ячейке была ссылка на сущность XML: она не прочитана, и "
                             "в значении её нет")};
    r = run({QStringLiteral("import"), file, QStringLiteral("services"), table, QStringLiteral("--merge")});
    QCOMPARE(r.exitCode, 1);
    QStringList lines = QString::fromLocal8Bit(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.mid(0, 2), warnings);
    QVERIFY2(lines[2].contains(QStringLiteral("--accept-warnings")), qPrintable(lines[2]));
    QCOMPARE(fileBytes(file), before);
    r = run({QStringLiteral("import"), file, QStringLiteral("services"), table, QStringLiteral("--merge"),
             QStringLiteral("--accept-warnings")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromLocal8Bit(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts), warnings);
    TAtsSettings after = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), after).ok);
    QCOMPARE(after.Services[0]->Service.bytes(), QByteArray("300"));
    // "menu&x;" becomes "menu". The reference is left out, and neither its name nor the text it
    // would give takes its place.
    QCOMPARE(after.Services[0]->Desc.bytes(), QByteArray("menu"));
    // Looks at the bytes of the whole file, so the entity's text may not have slipped into some
    // other key either.
    QVERIFY(!fileBytes(file).contains("EXPANDED"));
}

// Texts a file gave holding a TAB (kept and saved as they are) go out to a
// table and come back unchanged, replacing or merging; a TAB the records do
// not hold stays refused.
void CliTests::importTakesBackWhatExportWrote_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("csv") << "csv";
    QTest::newRow("xlsx") << "xlsx";
}

void CliTests::importTakesBackWhatExportWrote()
{
    QFETCH(QString, extension);
    const QString file = m_work->filePath(QStringLiteral("office.def"));
    // An empty Service makes a section a subscriber, and a filled one makes it a service. There is
    // a TAB in at least one text of each list, so each of the three tables has to carry one.
    QVERIFY(writeFile(file, cp("[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=88 F3 2E C3 71 7C\r\n"
                               "[Number.0]\r\nService=\r\nNumber=101\r\nDesc=отдел\tпродаж\r\nGroup=g\tone\r\n"
                               "[Number.1]\r\nService=\r\nNumber=102\r\nDesc=склад\r\n"
                               "[Number.2]\r\nService=900\r\nServiceScn=5\r\nDesc=меню\tголос\r\n"
                               "[IncomingMask.0]\r\nMask=*\r\nDesc=все\tпрочие\r\nNumbers=101,102\r\n")));
    TAtsSettings before = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), before).ok);
    // Makes sure that the TAB survived the reading, since the rest of the test is about it.
    QCOMPARE(before.Abonents[0]->Desc.bytes(), cp("отдел\tпродаж"));
    for (const char *list : {"abonents", "services", "incoming"}) {
        const QString table = m_work->filePath(QStringLiteral("%1.%2").arg(QLatin1String(list), extension));
        QCOMPARE(run({QStringLiteral("export"), file, QLatin1String(list), table}).exitCode, 0);
        // The same table is imported twice, first replacing and then merging, so the second run
        // works on what the first one saved.
        for (const bool merge : {false, true}) {
            QStringList args{QStringLiteral("import"), file, QLatin1String(list), table};
            if (merge)
                args.append(QStringLiteral("--merge"));
            const Run in = run(args);
            QVERIFY2(in.exitCode == 0, in.err.constData());
            QCOMPARE(in.err, QByteArray());
        }
    }
    TAtsSettings after = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), after).ok);
    QCOMPARE(describe(after), describe(before));

    // 102 given the TAB of 101's description: nothing written.
    TAtsSettings changed = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), changed).ok);
    // The table is well formed and its text with the TAB does occur in the file, but under 101.
    // What counts is the record the row is for: 102 holds no TAB, so this one is new and is
    // refused.
    changed.Abonents[1]->Desc = changed.Abonents[0]->Desc;
    const QString table = m_work->filePath(QStringLiteral("changed.") + extension);
    const recordcsv::ExportResult exported =
        recordcsv::exportTable(changed, recordcsv::List::Abonents, recordcsv::tableFormatFor(table));
    QVERIFY(exported.ok());
    QVERIFY(writeFile(table, exported.bytes));
    const QByteArray written = fileBytes(file);
    for (const bool merge : {false, true}) {
        QStringList args{QStringLiteral("import"), file, QStringLiteral("abonents"), table};
        if (merge)
            args.append(QStringLiteral("--merge"));
        const Run refused = run(args);
        QCOMPARE(refused.exitCode, 1);
        // Row 3 is 102, after the header and 101. The row of 101, with the same text, is not
        // complained of.
        QCOMPARE(QString::fromLocal8Bit(refused.err),
                 table + QStringLiteral(": Строка 3, столбец «Desc»: табуляция\n"));
        QCOMPARE(fileBytes(file), written);
    }
}

// Empty number and switch cells are told and taken without --accept-warnings;
// a row without its number is refused.
// Another program holds the file: the import says so once, waits, and then
// does its work on what the holder left.
void CliTests::waitingForALockIsTold()
{
    const QString file = m_work->filePath(QStringLiteral("office.def"));
    QVERIFY(writeFile(file, "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=88 F3 2E C3 71 7C\r\n"
                            "[Number.0]\r\nService=\r\nNumber=101\r\n"));
    const QString table = m_work->filePath(QStringLiteral("in.csv"));
    QVERIFY(writeFile(table, "Number;Desc\r\n101;locked\r\n"));
    // The lock belongs to the open file and not to this process. A child that inherited the
    // descriptor would keep the lock after the close below, so O_CLOEXEC keeps korvanctl from
    // waiting for itself.
    const int holder = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX), 0);
    QProcess ctl;
    // Started by hand, since run() would wait for the end of a program that cannot end before this
    // test lets go.
    ctl.start(m_ctl, {QStringLiteral("import"), file, QStringLiteral("abonents"), table, QStringLiteral("--merge")});
    QVERIFY(ctl.waitForStarted());
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    // Reads in short steps up to 20 seconds. The pieces are collected because the message may
    // arrive split over two reads.
    while (!err.contains("another program holds") && waited.elapsed() < 20000) {
        ctl.waitForReadyRead(200);
        err += ctl.readAllStandardError();
    }
    // What is seen while the lock is held is just noted here and checked after the release, so
    // that a failed check cannot leave korvanctl waiting.
    const bool toldWhileHeld = err.contains("another program holds");
    const bool stillWaiting = ctl.state() == QProcess::Running;
    const QByteArray whileHeld = fileBytes(file);
    ::close(holder); // lets go
    QVERIFY(ctl.waitForFinished(60000));
    err += ctl.readAllStandardError();
    QVERIFY2(toldWhileHeld && stillWaiting, err.constData());
    // The word is the description in the table, so its absence shows that nothing was written
    // while the file was held.
    QVERIFY(!whileHeld.contains("locked"));
    QCOMPARE(ctl.exitCode(), 0);
    // The wait may take many attempts, but it is told once.
    QCOMPARE(err.count("another program holds"), 1);
    QVERIFY2(err.contains(QFile::encodeName(file)), err.constData());
    QVERIFY(fileBytes(file).contains("Desc=locked"));
}

// korvanctl merge holds MINE from its read to its replace: an import that
// comes in between waits for it and then works on the merge's result, so
// both changes stay.
void CliTests::mergeHoldsMineUntilItsReplace()
{
    const QByteArray head = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=34 7C B7 59 F5\r\n";
    const QByteArray base = head + "[Number.0]\r\nNumber=101\r\n[Number.1]\r\nNumber=102\r\n";
    // The merge changes 102 and the import 101. As the two do not touch the same field, a missing
    // change can only mean that one program overwrote the other.
    const QByteArray theirs = head + "[Number.0]\r\nNumber=101\r\n[Number.1]\r\nNumber=102\r\nDesc=theirs\r\n";
    const QString basePath = m_work->filePath(QStringLiteral("base.def"));
    const QString mine = m_work->filePath(QStringLiteral("mine.def"));
    const QString table = m_work->filePath(QStringLiteral("in.csv"));
    QVERIFY(writeFile(basePath, base));
    QVERIFY(writeFile(mine, base));
    QVERIFY(writeFile(table, "Number;Desc\r\n101;imported\r\n"));

    // THEIRS comes on the standard input: the merge has read MINE and waits
    // for it, between its read and its replace, as long as the test likes.
    QProcess merge;
    merge.start(m_ctl, {QStringLiteral("merge"), basePath, mine, QStringLiteral("-")});
    QVERIFY(merge.waitForStarted());
    // Until its input is closed the merge would wait without end, so a check that returns early
    // has to stop it.
    auto stopMerge = qScopeGuard([&merge] {
        merge.kill();
        merge.waitForFinished();
    });
    QElapsedTimer waited;
    waited.start();
    bool held = false;
    while (!held && waited.elapsed() < 10000) {
        // Each turn tries the lock with a descriptor of its own. If it is free the close gives it
        // back at once; if it would block, the merge has read MINE and holds it.
        const int fd = ::open(QFile::encodeName(mine).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // LOCK_NB makes the call return at once. Testing errno as well keeps another error from
        // passing for a held lock.
        held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (!held)
            QThread::msleep(50);
    }

    QProcess import;
    import.start(m_ctl, {QStringLiteral("import"), mine, QStringLiteral("abonents"), table, QStringLiteral("--merge")});
    QVERIFY(import.waitForStarted());
    QByteArray importSaid;
    waited.restart();
    // THEIRS is held back until the import has said that it waits, which fixes the order of the
    // two programs. The loop also ends when the import is over or after 20 seconds, and the checks
    // at the end then tell what was wrong.
    while (!importSaid.contains("another program holds") && import.state() == QProcess::Running
           && waited.elapsed() < 20000) {
        import.waitForReadyRead(200);
        importSaid += import.readAllStandardError();
    }
    merge.write(theirs);
    // The end of input lets the merge finish and replace MINE. The import has to read the new file
    // after that and not go on with the one it found when it began to wait.
    merge.closeWriteChannel();
    QVERIFY(merge.waitForFinished(60000));
    // The merge has ended, so there is nothing left to kill.
    stopMerge.dismiss();
    const QByteArray mergeSaid = merge.readAllStandardError();
    // waitForFinished() returns false for a process that has already ended, so the state is asked
    // first.
    QVERIFY(import.state() == QProcess::NotRunning || import.waitForFinished(60000));
    importSaid += import.readAllStandardError();
    QVERIFY2(merge.exitCode() == 0, mergeSaid.constData());
    QVERIFY2(import.exitCode() == 0, importSaid.constData());

    TAtsSettings m = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(mine)), m).ok);
    QCOMPARE(m.Abonents.size(), size_t(2));
    // "imported" beside "theirs" in one file is the proof: had the import used the state before
    // the merge, the second description would be empty.
    QCOMPARE(m.Abonents[0]->Desc.bytes(), QByteArray("imported"));
    QCOMPARE(m.Abonents[1]->Desc.bytes(), QByteArray("theirs"));
    QVERIFY(held);
    QVERIFY2(importSaid.contains("another program holds"), importSaid.constData());
}

// A table wrong in every row: the first problems and a count of the rest,
// not a line for each; nothing is written.
void CliTests::importTellsTheFirstProblemsAndHowManyMore()
{
    const QString file = m_work->filePath(QStringLiteral("office.def"));
    const QByteArray office = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=88 F3 2E C3 71 7C\r\n"
                              "[Number.0]\r\nService=\r\nNumber=101\r\n";
    QVERIFY(writeFile(file, office));
    QByteArray rows = "Number;TimeOut\r\n";
    // All 250 rows have the same fault and stand in rows 2 to 251. The first 100 problems are
    // told, so the last one shown is row 101, and 250 - 100 = 150 are counted in one more line:
    // 101 lines in all.
    for (int i = 0; i < 250; ++i)
        rows += QByteArray::number(1000 + i) + ";abc\r\n";
    const QString table = m_work->filePath(QStringLiteral("in.csv"));
    QVERIFY(writeFile(table, rows));
    const Run r = run({QStringLiteral("import"), file, QStringLiteral("abonents"), table, QStringLiteral("--merge")});
    QCOMPARE(r.exitCode, 1);
    const QStringList said = QString::fromLocal8Bit(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 101);
    QCOMPARE(said[0], table + QStringLiteral(": Строка 2, столбец «TimeOut»: «abc» — не целое число"));
    QCOMPARE(said[99], table + QStringLiteral(": Строка 101, столбец «TimeOut»: «abc» — не целое число"));
    QCOMPARE(said[100], table + QStringLiteral(": ... and 150 more not shown"));
    QCOMPARE(fileBytes(file), office);
}

void CliTests::importOfEmptyCells()
{
    const QString file = m_work->filePath(QStringLiteral("office.def"));
    QVERIFY(writeFile(file,
                      "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=88 F3 2E C3 71 7C\r\n"
                      "[Number.0]\r\nService=\r\nNumber=101\r\nTimeOut=15000\r\nNumInGroup=2\r\nPlantPlace=1\r\n"));
    const QString table = m_work->filePath(QStringLiteral("in.csv"));
    // Row 2 leaves four cells empty and row 3, with its NumInGroup of 3, leaves three. That makes
    // the seven notes counted below.
    QVERIFY(writeFile(table,
                      "Number;Desc;TimeOut;NumInGroup;IncomingNotification;PlantPlace\r\n101;a;;;;\r\n777;b;;3;;\r\n"));
    const Run r = run({QStringLiteral("import"), file, QStringLiteral("abonents"), table, QStringLiteral("--merge")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QStringList said = QString::fromLocal8Bit(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 7);
    // For a known subscriber an empty cell keeps the value it has. For 777, which is new, there is
    // none to keep and the default is taken, as the last note says.
    QCOMPARE(said[0],
             table + QStringLiteral(": Строка 2, столбец «TimeOut»: пусто: остаётся прежнее значение «15000»"));
    QCOMPARE(said[6],
             table + QStringLiteral(": Строка 3, столбец «PlantPlace»: пусто: берётся значение по умолчанию «0»"));
    TAtsSettings after = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), after).ok);
    QCOMPARE(after.Abonents.size(), size_t(2));
    QCOMPARE((QList<int>{after.Abonents[0]->TimeOut, after.Abonents[0]->NumInGroup, after.Abonents[0]->PlantPlace}),
             (QList<int>{15000, 2, 1}));
    // The cell that was filled, 3, stands between two defaults, so an empty cell affects its own
    // field alone.
    QCOMPARE((QList<int>{after.Abonents[1]->TimeOut, after.Abonents[1]->NumInGroup, after.Abonents[1]->PlantPlace}),
             (QList<int>{10000, 3, 0}));

    // Beside a mark of damage the count of what needs accepting leaves them out.
    const QByteArray imported = fileBytes(file);
    QVERIFY(writeFile(table, "Number;AAPostBox;TimeOut\r\n101;1e+20;\r\n"));
    Run damaged = run({QStringLiteral("import"), file, QStringLiteral("abonents"), table, QStringLiteral("--merge")});
    QCOMPARE(damaged.exitCode, 1);
    // The row gives a warning for 1e+20 and a note for the empty TimeOut. Only the first needs
    // accepting, so the count is 1.
    QVERIFY2(damaged.err.contains("(1 warning(s) above)"), damaged.err.constData());
    QCOMPARE(fileBytes(file), imported);

    // No number, merging or replacing: nothing written, and check stays clean.
    QVERIFY(writeFile(table, "Number;Desc\r\n;no key\r\n"));
    // The number is the key by which rows are matched, and a row without it could be neither
    // matched nor added.
    const Run noKey =
        run({QStringLiteral("import"), file, QStringLiteral("abonents"), table, QStringLiteral("--merge")});
    QCOMPARE(noKey.exitCode, 1);
    QCOMPARE(QString::fromLocal8Bit(noKey.err),
             table + QStringLiteral(": Строка 2, столбец «Number»: у абонента нет номера\n"));
    QCOMPARE(fileBytes(file), imported);
    // Replacing takes another path than merging, so it is tried as well, with a good row before
    // the wrong one: row 3 is named and the good row is not written either.
    QVERIFY(
        writeFile(table, QByteArray(kAbonentCsvHeader) + "101;;;10000;;;;-1;;0;0\r\n;;no key;10000;;;;-1;;0;0\r\n"));
    const Run replaced = run({QStringLiteral("import"), file, QStringLiteral("abonents"), table});
    QCOMPARE(replaced.exitCode, 1);
    QCOMPARE(QString::fromLocal8Bit(replaced.err),
             table + QStringLiteral(": Строка 3, столбец «Number»: у абонента нет номера\n"));
    QCOMPARE(fileBytes(file), imported);
}

// import --dry-run prints what the import would change exactly as diff of the
// file before and after prints it, and writes nothing.
void CliTests::dryRunPrintsWhatDiffPrints_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void CliTests::dryRunPrintsWhatDiffPrints()
{
    QFETCH(bool, json);
    const QString a = copyFixture(QStringLiteral("v3.def"));
    const QString b = m_work->filePath(QStringLiteral("b.def"));
    // The copy is made before anything runs, so both files start equal. The preview is made for
    // one and the import done in the other.
    QVERIFY(QFile::copy(a, b));
    const QByteArray before = fileBytes(a);
    const QString table = m_work->filePath(QStringLiteral("services.csv"));
    // A description changed, a service added, a damaged one warned of.
    QVERIFY(writeFile(table, "Service;Desc\r\n300;new\r\n301;added\r\n3.0E+2;x\r\n"));
    const QStringList options = json ? QStringList{QStringLiteral("--dry-run"), QStringLiteral("--json")}
                                     : QStringList{QStringLiteral("--dry-run")};
    const Run preview =
        run(QStringList{QStringLiteral("import"), a, QStringLiteral("services"), table, QStringLiteral("--merge")}
            + options);
    // 1 comes from the changes found and not from the warning: a preview is printed without
    // --accept-warnings, since it writes nothing, and the warning goes to the error stream.
    QCOMPARE(preview.exitCode, 1);
    QVERIFY2(QString::fromLocal8Bit(preview.err).contains(QStringLiteral("Строка 4, столбец «Service»: «3.0E+2»")),
             preview.err.constData());
    QCOMPARE(fileBytes(a), before);
    // The two configurations and the table.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // The real import needs the option, because the same table holds the damaged service number.
    const Run imported = run({QStringLiteral("import"), b, QStringLiteral("services"), table, QStringLiteral("--merge"),
                              QStringLiteral("--accept-warnings")});
    QCOMPARE(imported.exitCode, 0);
    QStringList diffArgs{QStringLiteral("diff"), a, b};
    if (json)
        diffArgs.append(QStringLiteral("--json"));
    const Run diff = run(diffArgs);
    QCOMPARE(diff.exitCode, 1);
    QVERIFY(diff.out.contains("301"));
    // Equal to the byte, so a script may read the preview with whatever reads the output of diff.
    QCOMPARE(preview.out, diff.out);
    // 300 changed, and 301 and "3.0E+2" added: three entries.
    if (json)
        QCOMPARE(QJsonDocument::fromJson(preview.out).object().value("changes").toArray().size(), 3);

    // Nothing to change: exit 0, and the output of diff of equal files.
    QVERIFY(writeFile(table, "Service;Desc\r\n300;new\r\n"));
    // The copy already has this description from the import above, so merging the row changes
    // nothing.
    const Run same =
        run(QStringList{QStringLiteral("import"), b, QStringLiteral("services"), table, QStringLiteral("--merge")}
            + options);
    QCOMPARE(same.exitCode, 0);
    // A file compared with itself gives the output for no differences in the chosen form, which
    // for --json is not empty.
    QCOMPARE(same.out, run(json ? QStringList{QStringLiteral("diff"), b, b, QStringLiteral("--json")}
                                : QStringList{QStringLiteral("diff"), b, b})
                           .out);
}

// What keeps a preview from being made exits 2, as diff's errors do.
void CliTests::dryRunThatCannotPreview_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("said");
    QTest::newRow("a wrong row") << QByteArray("Service;ServiceScn\r\n300;five\r\n")
                                 << u8"Строка 2, столбец «ServiceScn»";
    QTest::newRow("no spreadsheet file") << QByteArray("not a workbook") << u8"не архив ZIP";
}

void CliTests::dryRunThatCannotPreview()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, said);
    const QString file = copyFixture(QStringLiteral("v3.def"));
    const QByteArray before = fileBytes(file);
    // The name follows from the expected message: the row about the archive needs a name ending in
    // .xlsx, so that plain text under it is refused instead of being read as a CSV table.
    const QString path =
        m_work->filePath(said.contains(QStringLiteral("ZIP")) ? QStringLiteral("in.xlsx") : QStringLiteral("in.csv"));
    QVERIFY(writeFile(path, table));
    const Run r = run({QStringLiteral("import"), file, QStringLiteral("services"), path, QStringLiteral("--merge"),
                       QStringLiteral("--dry-run")});
    // 1 would tell a script that the preview was made and holds changes. As none could be made,
    // the code is 2 and the output is empty.
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(said), r.err.constData());
    QCOMPARE(fileBytes(file), before);
    // Without --dry-run the same table is refused with exit 1.
    QCOMPARE(
        run({QStringLiteral("import"), file, QStringLiteral("services"), path, QStringLiteral("--merge")}).exitCode, 1);
    QCOMPARE(fileBytes(file), before);
}

void CliTests::mergeCommand()
{
    const QByteArray head = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=88 F3 2E C3 71 7C\r\n";
    const QString base = m_work->filePath(QStringLiteral("base.def"));
    const QString mine = m_work->filePath(QStringLiteral("mine.def"));
    const QString theirs = m_work->filePath(QStringLiteral("theirs.def"));
    // Each side changes the description of another subscriber and leaves the other as in the base.
    // Per field the side that differs from the base wins, so both changes go into the result.
    QVERIFY(writeFile(base, head + "[Number.0]\r\nNumber=101\r\nDesc=a\r\n[Number.1]\r\nNumber=102\r\nDesc=b\r\n"));
    QVERIFY(writeFile(mine, head + "[Number.0]\r\nNumber=101\r\nDesc=mine\r\n[Number.1]\r\nNumber=102\r\nDesc=b\r\n"));
    QVERIFY(
        writeFile(theirs, head + "[Number.0]\r\nNumber=101\r\nDesc=a\r\n[Number.1]\r\nNumber=102\r\nDesc=theirs\r\n"));
    const QString out = m_work->filePath(QStringLiteral("out.def"));
    Run r = run({QStringLiteral("merge"), base, mine, theirs, QStringLiteral("-o"), out});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    TAtsSettings merged = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(out)), merged).ok);
    QCOMPARE(merged.Abonents[0]->Desc.bytes(), QByteArray("mine"));
    QCOMPARE(merged.Abonents[1]->Desc.bytes(), QByteArray("theirs"));
    // The stored password form travels as a key of its own: kept as it was.
    QCOMPARE(SettingsText::parse(fileBytes(out)).value("Common", "Password"),
             std::optional<QByteArray>("88 F3 2E C3 71 7C"));

    // Both changed 101: nothing written, each conflict a line, exit 1.
    QVERIFY(writeFile(theirs,
                      head + "[Number.0]\r\nNumber=101\r\nDesc=x\x1b[2J\r\n[Number.1]\r\nNumber=102\r\nDesc=b\r\n"));
    // There is no -o in the runs that follow, so MINE is the file that would be written, and its
    // bytes are kept for the comparison.
    const QByteArray mineBefore = fileBytes(mine);
    r = run({QStringLiteral("merge"), base, mine, theirs});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(fileBytes(mine), mineBefore);
    // A conflict line gives the list, the record, the field and both values. The escape byte in
    // their value is shown as text, as in terminalSeesNoControlCharacters().
    QCOMPARE(QString::fromUtf8(r.out), QString::fromUtf8("Внутренние номера, 101, Desc: моё «mine», их «x\\x1b[2J»\n"));
    r = run({QStringLiteral("merge"), base, mine, theirs, QStringLiteral("--json")});
    QCOMPARE(r.exitCode, 1);
    // With --json the base value is given too, which a script needs in order to tell who changed
    // what.
    const QJsonArray conflicts = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(conflicts.size(), 1);
    QCOMPARE(conflicts[0].toObject().value("kind").toString(), QStringLiteral("field"));
    QCOMPARE(conflicts[0].toObject().value("base").toString(), QStringLiteral("a"));
    QCOMPARE(conflicts[0].toObject().value("mine").toString(), QStringLiteral("mine"));
    QCOMPARE(fileBytes(mine), mineBefore);

    // Onto BASE or THEIRS it would destroy an input; three files are needed.
    QCOMPARE(run({QStringLiteral("merge"), base, mine, theirs, QStringLiteral("-o"), theirs}).exitCode, 64);
    // Two files are a wrong command line, though the two named are readable.
    QCOMPARE(run({QStringLiteral("merge"), base, mine}).exitCode, 64);
}

// Offices kept in a git repository merge per record with korvanctl as the
// merge driver of settings files.
void CliTests::mergeAsGitsDriver()
{
    if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
        QSKIP("git is not installed");
    const QString repo = m_work->filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(repo));
    // Runs git in the repository of the test and gives its exit code. The settings given by -c
    // spare the machine a configured identity and fix the name of the first branch, which the
    // checkouts below rely on.
    const auto git = [&repo](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(repo);
        p.start(QStringLiteral("git"), QStringList{"-c", "user.name=Admin", "-c", "user.email=admin@example.org", "-c",
                                                   "init.defaultBranch=main"}
                                           + args);
        p.waitForFinished(60000);
        // Just told and not failed here, since the merge with a conflict at the end is meant to
        // give another code than 0.
        if (p.exitCode() != 0)
            qInfo("git %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        return p.exitCode();
    };
    QFile example(QStringLiteral(KORVAN_EXAMPLES "/office.def"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    const QByteArray base = example.readAll();
    const QString file = QDir(repo).filePath(QStringLiteral("office.def"));
    QCOMPARE(git({"init", "-q"}), 0);
    // The attribute sends files ending in .def to the driver called korvan, whose command is set
    // next. Without it git would merge them line by line.
    QVERIFY(writeFile(QDir(repo).filePath(QStringLiteral(".gitattributes")), "*.def merge=korvan\n"));
    // git puts the common ancestor in place of %O, this branch's version for %A and the other's
    // for %B. It takes the result from %A, which is where merge writes when no -o is given, and
    // reads another exit code than 0 as a conflict.
    QCOMPARE(git({"config", "merge.korvan.driver", m_ctl + QStringLiteral(" merge %O %A %B")}), 0);
    QVERIFY(writeFile(file, base));
    QCOMPARE(git({"add", "."}), 0);
    QCOMPARE(git({"commit", "-q", "-m", "base"}), 0);
    // Each branch starts from main, so the three are siblings with one ancestor. If an edit does
    // not find its text in the example, the branch has nothing to commit, git fails and so does
    // the check.
    const auto branch = [&](const char *name, const QList<QPair<QByteArray, QByteArray>> &edits) {
        QByteArray text = base;
        for (const auto &[from, to] : edits)
            text.replace(from, to);
        QCOMPARE(git({"checkout", "-q", "-b", name, "main"}), 0);
        QVERIFY(writeFile(file, text));
        QCOMPARE(git({"commit", "-q", "-am", name}), 0);
    };
    // Other subscribers and other masks on the two branches.
    branch("a", {{cp("Desc=Приёмная"), cp("Desc=Приёмная, 1 этаж")}, {"2=xxx\r\n", "2=xxx\r\n3=7xx\r\n"}});
    // Both branches change the masks as well: the one before adds 7xx at the end and this one
    // turns 03 into 01 at the start.
    branch("b", {{cp("Desc=Бухгалтерия"), cp("Desc=Бухгалтерия, 2 этаж")}, {"0=03\r\n", "0=01\r\n"}});
    branch("c", {{cp("Desc=Приёмная"), cp("Desc=Ресепшн")}});
    QCOMPARE(git({"checkout", "-q", "a"}), 0);
    // This branch's version is kept before the merge, which overwrites the file.
    const QByteArray mine = fileBytes(file);
    QCOMPARE(git({"merge", "-q", "--no-edit", "b"}), 0);
    TAtsSettings merged = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(fileBytes(file)), merged).ok);
    QByteArrayList descs;
    for (const auto &a : merged.Abonents)
        descs << a->Desc.bytes();
    QVERIFY(descs.contains(cp("Приёмная, 1 этаж")));
    QVERIFY(descs.contains(cp("Бухгалтерия, 2 этаж")));
    // Both edits of the list are there: 01 from the other branch, 7xx from this one, and the two
    // masks nobody touched between them.
    QCOMPARE(merged.Masks, (QByteArrayList{"01", "8xxxxxxxxxx", "xxx", "7xx"}));
    // Exactly the merge of the three versions.
    QProcess show;
    show.setWorkingDirectory(repo);
    show.start(QStringLiteral("git"), {"show", "b:office.def"});
    QVERIFY(show.waitForFinished(60000));
    // The same merge is made in this process from the three texts. Equality to the byte shows that
    // git passed them in the right order and that no line merge of its own came in between.
    const SettingsMerge expected =
        mergeSettingsTexts(SettingsText::parse(base), SettingsText::parse(mine),
                           SettingsText::parse(show.readAllStandardOutput()), modelWithDefaultDescriptors().Synth);
    QCOMPARE(fileBytes(file), expected.text.serialize());
    // The same field on both branches: git reports the conflict, the file
    // stays as this branch has it.
    const QByteArray afterMerge = fileBytes(file);
    // This branch and the other one both changed the description that was "Приёмная" in the base,
    // so the driver has to report a conflict.
    QVERIFY(git({"merge", "-q", "--no-edit", "c"}) != 0);
    // No conflict marks may get into the file, as a settings file with such lines would be a
    // different configuration.
    QCOMPARE(fileBytes(file), afterMerge);
}

KORVAN_TEST_CLASS(CliTests)
#include "tst_cli.moc"
