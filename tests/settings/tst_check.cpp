// The configuration check: what it finds in a configuration, the read's report
// of cut texts it rests on, and korvanctl check run as a process.

#include "TestSupport.h"

#include "checks/ConfigCheck.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <memory>

namespace {

// Feeds settings texts to the reader and the check, and compares what comes back with lists
// written out by hand. The in-process tests go through check(), which reads a text into a fresh
// model and turns model, text and cut report into findings. shape() and describe() flatten those
// into strings, so a whole result is compared at once, order included. The command tests write the
// same kind of text to a file in m_work and start a copy of korvanctl through run(), looking at
// exit code, stdout and stderr. The copy has a folder of its own, set up once before any test
// runs, because a Synthz.ini beside the program changes the outcome.
const QByteArray kHead = "[Version]\nFileVersion=3\n[Common]\nPassword=34 7C B7 59 F5\n";

// Numbered sections from their bodies (UTF-8 source, lines joined by "\n");
// a body with "Service=" makes a service, as the reader decides.
QByteArray numbered(const QList<const char *> &bodies)
{
    // The section number is the position in the list, so a row that adds a section by hand must go
    // on from there: eleven bodies take Number.0 to Number.10, and the next one is Number.11.
    QByteArray out;
    for (qsizetype i = 0; i < bodies.size(); ++i)
        out += "[Number." + QByteArray::number(i) + "]\n" + cp(bodies[i]) + "\n";
    return out;
}

// Holds results only. The model and the parsed text are locals of check() and are gone when it
// returns, so a test that needs the stored values has to read the text itself, as cutTextReport
// does.
struct Checked
{
    ReadOutcome read;
    std::vector<CheckFinding> findings;
};

// The inputs point at the local text, which therefore has to live until checkConfiguration
// returns. A failed read is only warned about here, because QVERIFY leaves its function with a
// plain return and cannot stand in one that returns a value; the caller has to look at read.ok.
Checked check(const QByteArray &bytes)
{
    Checked c;
    TAtsSettings model = modelWithDefaultDescriptors();
    const SettingsText text = SettingsText::parse(bytes);
    c.read = readSettingsText(text, model);
    if (!c.read.ok)
        qWarning("the configuration was not read: %s", qPrintable(c.read.error));
    CheckInputs inputs;
    inputs.text = &text;
    inputs.cutTexts = c.read.cutTexts;
    c.findings = checkConfiguration(model, inputs);
    return c;
}

// "error Abonents 0 Number [101]": everything of a finding but its sentence.
QString shape(const CheckFinding &f)
{
    // All values go into one arg() call, which fills the places in a single pass, so a "%1" inside
    // a number or a mask is not taken for a place. An empty field leaves two blanks in a row,
    // which is why the mask rows expect "error Masks 1  [8XX5]".
    return QStringLiteral("%1 %2 %3 %4 [%5]")
        .arg(f.severity == CheckFinding::Severity::Error ? QStringLiteral("error") : QStringLiteral("warning"),
             QLatin1String(checkPageName(f.page)), QString::number(f.row), f.field, f.place);
}

QStringList shapes(const std::vector<CheckFinding> &findings)
{
    QStringList out;
    for (const CheckFinding &f : findings)
        out << shape(f);
    return out;
}

// Gives list, row, field, then full length and capacity, as in "Abonents 0 Desc 300/254"; a cut at
// a NUL gets " NUL" at its end. For such a cut the second figure is the length before the NUL:
// "10", a NUL and "1" give 4/2.
QString describe(const TextCut &c)
{
    // Indexed by the value of TextCut::List, so the names have to stand in the order of that
    // enumeration.
    const char *const lists[] = {"Abonents", "Services", "Incoming", "Masks", "AONs", "Common"};
    return QStringLiteral("%1 %2 %3 %4/%5%6")
        .arg(QLatin1String(lists[int(c.list)]))
        .arg(c.row)
        .arg(QString::fromLatin1(c.field))
        .arg(c.fullLength)
        .arg(c.capacity)
        .arg(c.reason == TextCut::Reason::Nul ? QStringLiteral(" NUL") : QString());
}

// Text with a NUL in it: the parts joined by one.
QByteArray nul(const QByteArray &before, const QByteArray &after)
{
    // The NUL is added as a char. As a string literal it would be an empty C string and add
    // nothing.
    return before + '\0' + after;
}

QStringList describe(const std::vector<TextCut> &cuts)
{
    QStringList out;
    for (const TextCut &c : cuts)
        out << describe(c);
    return out;
}

// Fetches what the model kept of a cut text, so cutTextReport can set it against the lengths in
// the report. It knows subscribers and services only: any list but Services is looked up among the
// subscribers, and any service field but "Service" is taken as Desc.
QByteArray heldText(const TAtsSettings &m, const TextCut &c)
{
    if (c.list == TextCut::List::Services) {
        const TServiceRec &s = *m.Services.at(size_t(c.row));
        return c.field == "Service" ? s.Service.bytes() : s.Desc.bytes();
    }
    const TAbonentRec &a = *m.Abonents.at(size_t(c.row));
    const QList<QPair<QByteArray, QByteArray>> fields{{"Number", a.Number},
                                                      {"AK", a.AK},
                                                      {"Desc", a.Desc},
                                                      {"AAPostBox", a.AAPostBox},
                                                      {"AON", a.AON},
                                                      {"Group", a.Group},
                                                      {"InterceptList", a.InterceptList}};
    for (const auto &f : fields) {
        if (f.first == c.field)
            return f.second;
    }
    qWarning("no field %s", c.field.constData());
    // One byte over the capacity, so a capacity cut with a field name not listed above fails the
    // size comparison in cutTextReport instead of passing on an empty value.
    return QByteArray(c.capacity + 1, 'x');
}

// What one start of korvanctl left behind. An exitCode of -1 means it did not start or did not end
// in time, and -2 that it crashed; no test expects either, so both fail the comparison of exit
// codes.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Opens without text translation, so line ends, NULs and control characters reach the file as
// given. An existing file is truncated, which commandJson relies on when it writes a second,
// shorter text to the same path. The file is closed on return, before the program is started on
// it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the slot named
// like it without that ending. The program folder is shared by all tests of the class, while the
// work folder is new for each run of a test function, so anything put beside the program has to be
// removed by the test that put it there.
class CheckTests : public QObject
{
    Q_OBJECT

private:
    Run run(const QStringList &args);

    QTemporaryDir m_binDir; // korvanctl alone, so no Synthz.ini is beside it by accident
    QString m_ctl;
    // Held by pointer so that init() can replace it; replacing it deletes the previous folder with
    // its files.
    std::unique_ptr<QTemporaryDir> m_work;

private slots:
    void initTestCase();
    void init();

    void findings_data();
    void findings();
    void givenDefinitionsDecideTheKnownKeys();
    void cutTextReport_data();
    void cutTextReport();
    void cutTextsBecomeFindings();

    void commandText_data();
    void commandText();
    void commandJson();
    void controlCharactersStayInTheirColumn();
    void commandFailures_data();
    void commandFailures();
    void definitionsBesideTheProgram();
};

// Copies the built program into m_binDir and makes sure that its owner may execute the copy. If a
// step fails, Qt Test runs none of the test functions, so the others can take m_ctl for granted.
void CheckTests::initTestCase()
{
    QVERIFY(m_binDir.isValid());
    m_ctl = m_binDir.filePath(QStringLiteral("korvanctl"));
    QVERIFY2(QFile::copy(QStringLiteral(KORVANCTL_PATH), m_ctl), KORVANCTL_PATH);
    QVERIFY(QFile::setPermissions(m_ctl, QFile::permissions(m_ctl) | QFileDevice::ExeOwner));
}

// Runs before every row of a data-driven test too, so no row finds a file that an earlier one
// wrote.
void CheckTests::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

// Starts the copied program and waits for its end, with limits of 30 seconds for the start and 120
// for the run, so a hanging program fails its test rather than blocking the whole suite. The two
// output channels are kept apart, because the tests demand that stderr is empty on success and
// stdout on failure.
Run CheckTests::run(const QStringList &args)
{
    QProcess p;
    p.setProgram(m_ctl);
    p.setArguments(args);
    p.start();
    Run r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        qWarning("korvanctl did not run to its end");
        return r;
    }
    // After a crash exitCode() carries no meaning, so a value no test expects takes its place.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The lists "expected" and "words" run in parallel: entry i of both belongs to finding i, so a new
// finding needs an entry in each. Some literals with a hex escape are split in two, as in "9\x01"
// "9", because the escape would otherwise swallow the digits after it.
void CheckTests::findings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("expected");
    // Per finding, words its sentence must hold, "|" between them.
    QTest::addColumn<QStringList>("words");

    // Gathers values just inside the rules: time-outs of -1, 0 and 600000, a channel of -1, an
    // empty mask, channel lists with blanks, and a [Synth] key in another letter case. The
    // intercepted number "10 3" is quoted and still matches the subscriber 10 3. The service's
    // empty Number does not count as a repeated or empty subscriber number.
    QTest::newRow("clean: nothing to report")
        << kHead
               + numbered({"Number=101\nAK=1-4,7\nTimeout=15000\nInterceptList=102",
                           "Number=102\nAK=5-6\nTimeout=-1\nInterceptList=101,\"10 3\"",
                           "Number=10 3\nAK=-1\nTimeout=600000",
                           // Two new subscribers both sit on channel 0, the editor's "none yet".
                           "Number=0\nAK=0\nTimeout=0", "Number=1\nAK=0",
                           "Number=\nService=900\nServiceScn=1\nDesc=Справочная"})
               + "[IncomingMask.0]\nMask=*\nNumbers=101\n[Masks]\n0=03\n1=8xxxxxxxxxx\n2=\n"
                 "[AONs]\nNode000000=1-127,130-139\nType000000=1\nNode000001=0\nType000001=3\n"
                 "Node000002= 1 - 5, 7\nType000002=0\n"
                 "[Synth]\nvdscFree=free.wav\nVDSCHOLD=hold.wav\nplain line\n=no key\n"
        << QStringList() << QStringList();

    // Each repeated value yields one finding, placed at its first holder and giving the number of
    // holders: 101 stands in rows 0, 2 and 4, so row 0 reports 3; the empty number stands in rows
    // 3 and 5, so row 3 reports 2.
    QTest::newRow("repeated numbers, the empty one included")
        << kHead
               + numbered({"Number=101\nAK=1", "Number=102\nAK=2", "Number=101\nAK=3", "Number=\nAK=4",
                           "Number=101\nAK=5", "Number=\nAK=6"})
        << QStringList{"error Abonents 0 Number [101]", "error Abonents 3 Number []"}
        << QStringList{"Номер 101 повторяется у 3 абонентов", "Пустой номер повторяется у 2 абонентов"};

    // The number check compares exactly and looks at subscribers only.
    QTest::newRow("numbers compared as the number check compares them")
        << kHead
               + numbered({"Number=A1\nAK=1", "Number=a1\nAK=2", "Number=101\nAK=3", "Number=\nService=101",
                           "Number=\nService=101"})
        << QStringList() << QStringList();

    // A number named twice in one list is reported once, as 105 is here. A1 does not match the
    // subscriber a1, since letter case counts. A quoted empty entry is an entry and is reported,
    // while a subscriber without the key, or with known numbers only, gives nothing.
    QTest::newRow("intercept lists naming no subscriber")
        << kHead
               + numbered({"Number=101\nAK=1\nInterceptList=102,105,\"10 3\",105,A1",
                           "Number=102\nAK=2\nInterceptList=101", "Number=a1\nAK=3\nInterceptList=\"\""})
        << QStringList{"warning Abonents 0 InterceptList [101]", "warning Abonents 0 InterceptList [101]",
                       "warning Abonents 0 InterceptList [101]", "warning Abonents 2 InterceptList [a1]"}
        << QStringList{"Номер 105 из списка перехвата|ни одному абоненту", "Номер 10 3 из списка перехвата",
                       "Номер A1 из списка перехвата", "Пустой номер в списке перехвата"};

    // Subscriber 101 holds 1-4 and 7. Of 3-5 only 3-4 is therefore shared, and channel 4 of 104 is
    // charged to 101, its first holder, not to 102. The two lists of -1 do not clash, and neither
    // "x,4" nor an empty list gives a finding, although 4 is held.
    QTest::newRow("channels shared with the subscriber that had them first")
        << kHead
               + numbered({"Number=101\nAK=1-4,7", "Number=102\nAK=3-5", "Number=103\nAK=7", "Number=104\nAK=4",
                           "Number=105\nAK=-1", "Number=106\nAK=-1", "Number=107\nAK=x,4",
                           "Number=108\nAK=", "Number=109\nAK=0-1"})
        << QStringList{"warning Abonents 1 AK [102]", "warning Abonents 2 AK [103]", "warning Abonents 3 AK [104]",
                       "warning Abonents 8 AK [109]"}
        << QStringList{
               "Каналы 3-4 абонента 102 заняты также абонентом 101", "Канал 7 абонента 103 занят также абонентом 101",
               "Канал 4 абонента 104 занят также абонентом 101", "Канал 1 абонента 109 занят также абонентом 101"};

    // A list that does not read (a range backwards) takes no channel.
    QTest::newRow("a list spanning held ranges and the gaps between them")
        << kHead
               + numbered({"Number=120\nAK=1-3", "Number=121\nAK=7-9", "Number=122\nAK=1-10",
                           "Number=123\nAK=5,10,5,11", "Number=\nAK=11", "Number=125\nAK=12,10-1"})
        << QStringList{"warning Abonents 2 AK [122]", "warning Abonents 2 AK [122]", "warning Abonents 3 AK [123]",
                       "warning Abonents 4 AK []"}
        << QStringList{"Каналы 1-3 абонента 122 заняты также абонентом 120",
                       "Каналы 7-9 абонента 122 заняты также абонентом 121",
                       "Каналы 5,10 абонента 123 заняты также абонентом 122",
                       "Канал 11 абонента с пустым номером занят также абонентом 123"};

    // A channel repeated inside one list is no clash with oneself: 30,30 gives nothing, and 131 is
    // reported for 30 alone. 2147483647 is the largest 32-bit int, so a range ending there shows
    // whether the code steps past its end and overflows.
    QTest::newRow("a channel list repeating a channel and the largest channel")
        << kHead
               + numbered({"Number=130\nAK=30,30", "Number=131\nAK=31,30-31", "Number=132\nAK=2147483647",
                           "Number=133\nAK=2147483640-2147483647"})
        << QStringList{"warning Abonents 1 AK [131]", "warning Abonents 3 AK [133]"}
        << QStringList{"Канал 30 абонента 131 занят также абонентом 130",
                       "Канал 2147483647 абонента 133 занят также абонентом 132"};

    // Both limits are tried on each side: -1 passes and -2 is an error, 600000 ms (10 minutes)
    // passes and 600001 is a warning. The smallest and the largest int follow, to show that the
    // comparison holds at the ends of the type.
    QTest::newRow("answer time-outs")
        << kHead
               + numbered({"Number=101\nAK=1\nTimeout=-1", "Number=102\nAK=2\nTimeout=-2",
                           "Number=103\nAK=3\nTimeout=0", "Number=104\nAK=4\nTimeout=600000",
                           "Number=105\nAK=5\nTimeout=600001", "Number=106\nAK=6\nTimeout=-2147483648",
                           "Number=107\nAK=7\nTimeout=2147483647"})
        << QStringList{"error Abonents 1 TimeOut [102]", "warning Abonents 4 TimeOut [105]",
                       "error Abonents 5 TimeOut [106]", "warning Abonents 6 TimeOut [107]"}
        << QStringList{"-2 мс|отрицател", "600001 мс|больше 10 минут", "-2147483648 мс|отрицател",
                       "2147483647 мс|больше 10 минут"};

    // Digits and a lower-case Latin x pass, and so does an empty mask. The sentence lists the
    // offending characters, each once: 8XX5 names "X", and +7-4x names "+-". The last mask is
    // written with a Cyrillic letter that looks like the Latin x.
    QTest::newRow("number masks with other characters")
        << kHead + "[Masks]\n0=03\n1=8XX5\n2=xxxx\n3=+7-4x\n4=\n5=8 495\n6=" + cp("8ххх") + "\n"
        << QStringList{"error Masks 1  [8XX5]", "error Masks 3  [+7-4x]", "error Masks 5  [8 495]",
                       "error Masks 6  [8ххх]"}
        << QStringList{"\"X\"", "\"+-\"", "\" \"", "\"х\""};

    // Unlike a subscriber's AK, where -1 or an unreadable list is passed over, a group's list that
    // does not read is an error, the empty list included. Node 9 holds 2147483647 and reads; node
    // 6 is one higher and does not. Blanks around a dash or after a comma are accepted in the
    // first row of this table, but "3 4" is not.
    QTest::newRow("caller-ID groups whose channels do not read")
        << kHead
               + "[AONs]\nNode000000=1-127,130-139\nNode000001=5-1\nNode000002=1,,2\nNode000003=1-\n"
                 "Node000004=abc\nNode000005=-1\nNode000006=2147483648\nNode000007=\nNode000008=1,2,\n"
                 "Node000009=2147483647\nNode000010=3 4\n"
        << QStringList{"error AONs 1 Nodes [5-1]", "error AONs 2 Nodes [1,,2]", "error AONs 3 Nodes [1-]",
                       "error AONs 4 Nodes [abc]", "error AONs 5 Nodes [-1]",   "error AONs 6 Nodes [2147483648]",
                       "error AONs 7 Nodes []",    "error AONs 8 Nodes [1,2,]", "error AONs 10 Nodes [3 4]"}
        << QStringList{"\"5-1\"|не читаются как список каналов",
                       "\"1,,2\"",
                       "\"1-\"",
                       "\"abc\"",
                       "\"-1\"",
                       "\"2147483648\"",
                       "\"\"",
                       "\"1,2,\"",
                       "\"3 4\""};

    // Two spellings of one key that differ in letter case give one finding, under the spelling
    // that came first. vdscFree0 shows that a known name has to match in full and not just at the
    // start. The row is -1 because these findings belong to no row of a list.
    QTest::newRow("[Synth] keys no definition names")
        << kHead + "[Synth]\nvdscFree=f\nvdscOldGreeting=a\nVDSCOLDGREETING=b\nvdscHold=h\nvdscFree0=x\n"
        << QStringList{"warning Common -1 vdscOldGreeting [vdscOldGreeting]", "warning Common -1 vdscFree0 [vdscFree0]"}
        << QStringList{"vdscOldGreeting|[Synth]", "vdscFree0"};

    // Another program may have written control characters: a TAB stays and is
    // written back (a warning); a NUL cut the text when it was read (an error).
    QTest::newRow("control characters read from a file")
        << kHead + "[Number.0]\nNumber=101\nAK=1\nDesc=" + cp("Приёмная\tкаб. 5") + "\nAON=" + nul("495", "1")
               + "\n[Number.1]\nService=9\x01"
                 "9\n[IncomingMask.0]\nMask=*\nDesc="
               + nul("a", "b") + "\n[AONs]\nNode000000=" + nul("1-5", ",7")
               + "\n[Scenario]\nLocalZonePrefix=8\x1b"
                 "12\n[Synth]\nvdscFree=f\tg\n"
        << QStringList{"error Abonents 0 AON [101]",
                       "warning Abonents 0 Desc [101]",
                       "warning Services 0 Service [9\x01"
                       "9]",
                       "error IncomingMasks 0 Desc [*]",
                       "error AONs 0 Nodes [1-5]",
                       "warning Common -1 LocalZonePrefix [LocalZonePrefix]",
                       "warning Common -1 vdscFree [vdscFree]"}
        << QStringList{"из 5 знаков|нулевого символа на месте 4",
                       "табуляция|сохраняется он как есть",
                       "управляющий символ с кодом 1",
                       "нулевого символа на месте 2",
                       "нулевого символа на месте 4",
                       "с кодом 27",
                       "табуляция"};

    // Russian counts: one ends in 1 but not in 11.
    QList<const char *> eleven(11, "Number=555\nAK=0");
    // The eleven subscribers all have channel 0, which is not reported as shared, so the repeated
    // number is their only finding. 111 characters try the same word form on a length; 101 and
    // 121, used further down, take the other form.
    QTest::newRow("counts ending in 11") << kHead + numbered(eleven)
                                                + "[Number.11]\nNumber=556\nAK=0\nAON=" + QByteArray(111, '7') + "\n"
                                         << QStringList{"error Abonents 0 Number [555]", "error Abonents 11 AON [556]"}
                                         << QStringList{"Номер 555 повторяется у 11 абонентов",
                                                        "Текст из 111 знаков прочитан только до 100"};

    // Written in the wrong order on purpose: the findings come by page, then row.
    QTest::newRow("every page, in page and row order")
        << kHead + "[Synth]\nvdscGone=1\n[AONs]\nNode000000=x\n[Masks]\n0=a\n"
               + "[Number.0]\nNumber=101\nAK=1\n[Number.1]\nService=" + QByteArray(101, '9')
               + "\n[Number.2]\nNumber=101\nAK=2\nInterceptList=777\n[Number.3]\nNumber=103\nAK=3\nTimeout=-5\n"
        << QStringList{"error Abonents 0 Number [101]",
                       "warning Abonents 1 InterceptList [101]",
                       "error Abonents 2 TimeOut [103]",
                       "error Services 0 Service [" + QString(100, '9') + "]",
                       "error Masks 0  [a]",
                       "error AONs 0 Nodes [x]",
                       "warning Common -1 vdscGone [vdscGone]"}
        << QStringList{"Номер 101", "777", "-5", "из 101 знака|до 100", "\"a\"", "\"x\"", "vdscGone"};
}

// Compares the shapes first and the sentences after them, by the words each has to hold, so a
// sentence may be reworded without breaking a row as long as its key words stay.
void CheckTests::findings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, words);
    const Checked c = check(settings);
    QVERIFY(c.read.ok);
    // Has to come before the loop: it stops the test when the number of findings is wrong, and
    // words.at(i) would otherwise be read past its end.
    QCOMPARE(shapes(c.findings), expected);
    for (size_t i = 0; i < c.findings.size(); ++i) {
        const QString &text = c.findings[i].text;
        for (const QString &w : words.at(qsizetype(i)).split(QLatin1Char('|')))
            QVERIFY2(text.contains(w), qPrintable(QStringLiteral("«%1» lacks «%2»").arg(text, w)));
        // One sentence on one line: every line of the command's output is one finding.
        QVERIFY2(!text.contains(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('.')), qPrintable(text));
    }
}

// Definitions passed in replace the built-in ones and do not add to them: vdscFree, known by
// default, is reported here, while vdscOwn is not. Naming vdscOwn in two definitions does not make
// it unknown.
void CheckTests::givenDefinitionsDecideTheKnownKeys()
{
    TAtsSettings model = modelWithDefaultDescriptors();
    const SettingsText text = SettingsText::parse(kHead + "[Synth]\nvdscFree=f\nvdscOwn=o\n");
    QVERIFY(readSettingsText(text, model).ok);
    QSet<QString> taken = mainWindowControlNamesFolded();
    // The inputs take only the address, so this object has to outlive both calls of
    // checkConfiguration below.
    const SynthDefinitions own =
        parseSynthDefinitions(SettingsText::parse("[Synth.1]\nINIValue=vdscOwn\n[Synth.2]\nINIValue=vdscOwn\n"), taken);
    CheckInputs inputs;
    inputs.text = &text;
    inputs.definitions = &own;
    QCOMPARE(shapes(checkConfiguration(model, inputs)), QStringList{"warning Common -1 vdscFree [vdscFree]"});

    // Without the text there are no keys to look at.
    inputs.text = nullptr;
    QVERIFY(checkConfiguration(model, inputs).empty());
}

// Rows give the expected cuts in the form of describe(). Most texts have neither a version nor a
// password line; readSettingsText is expected to accept them all the same, though korvanctl check
// refuses a text without a password line.
void CheckTests::cutTextReport_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("cuts");

    // Lengths on and just over the limits of 100 and 254. The byte 0xE6 is outside ASCII and would
    // grow in UTF-8, so these rows also show that lengths are counted in bytes of the file, one
    // per character.
    const QByteArray a100(100, 'a'), a101(101, 'a'), c254(254, '\xE6'), c300(300, '\xE6');
    // A text exactly as long as its field is not a cut: 100, 254 or 1024 bytes, depending on the
    // field. Descriptions of incoming masks and the number masks are given 300 bytes and yield no
    // cut either.
    QTest::newRow("fields at their capacity are whole")
        << "[Number.0]\nNumber=" + a100 + "\nAK=" + c254 + "\nDesc=" + c254 + "\nAAPostBox=" + a100 + "\nAON=" + a100
               + "\nGroup=" + a100 + "\nInterceptList=" + QByteArray(1024, '1') + "\n[Number.1]\nService=" + a100
               + "\nDesc=" + c254 + "\n[IncomingMask.0]\nDesc=" + c300 + "\n[Masks]\n0=" + c300 + "\n"
        << QStringList();
    // Rows count within the list, not by section number: Number.1 is subscriber 0, and Number.0
    // and Number.3 are services 0 and 1. All cuts of subscribers come before those of services,
    // although the file starts with a service.
    QTest::newRow("every bounded field, in list order")
        << "[Number.0]\nService=" + a101 + "\nDesc=" + c300 + "\n[Number.1]\nNumber=" + a101 + "\nAK=" + c300
               + "\nDesc=" + c300 + "\nAAPostBox=" + a101 + "\nAON=" + a101 + "\nGroup=" + a101
               + "\nInterceptList=" + QByteArray(1100, '1')
               + "\n[Number.2]\nNumber=short\n[Number.3]\nService=9\nDesc=" + QByteArray(255, 'd') + "\n"
        << QStringList{"Abonents 0 Number 101/100",
                       "Abonents 0 AK 300/254",
                       "Abonents 0 Desc 300/254",
                       "Abonents 0 AAPostBox 101/100",
                       "Abonents 0 AON 101/100",
                       "Abonents 0 Group 101/100",
                       "Abonents 0 InterceptList 1100/1024",
                       "Services 0 Service 101/100",
                       "Services 0 Desc 300/254",
                       "Services 1 Desc 255/254"};
    // A NUL ends a text for every reader in C, the exchange's among them: the
    // model holds what stood before it, and a save writes no NUL.
    QTest::newRow("a NUL, then the capacity")
        << "[Number.0]\nNumber=" + nul("10", "1") + "\nAK=1\nDesc=" + nul(QByteArray(300, 'd'), "x") + "\n"
        << QStringList{"Abonents 0 Number 4/2 NUL", "Abonents 0 Desc 302/300 NUL", "Abonents 0 Desc 300/254"};
    // The lengths are those of the line's own value and not of the joined list: "3", a NUL and "4"
    // are 3 characters with 1 before the NUL.
    QTest::newRow("a NUL in a legacy line joined to an earlier one")
        << "[Version]\nFileVersion=1\n[Abonents]\n101=1\n102=2\n" + nul("101=3", "4") + "\n"
        << QStringList{"Abonents 0 AK 3/1 NUL"};
    // A cut that ends in blanks loses them as well; it is a cut all the same.
    QTest::newRow("a cut ending in blanks") << "[Number.0]\nNumber=1\nDesc=" + QByteArray(250, 'd') + "     x\n"
                                            << QStringList{"Abonents 0 Desc 256/254"};

    // Legacy channels are joined per number: 84 three-digit channels and their
    // commas make 335 characters; one six-digit and 62 three-digit ones exactly 254.
    QByteArray joinedOver, joinedAtCapacity = "104=100000\n";
    for (int i = 0; i < 84; ++i) {
        joinedOver += "102=" + QByteArray::number(100 + i) + "\n";
        if (i < 62)
            joinedAtCapacity += "104=" + QByteArray::number(100 + i) + "\n";
    }
    // Rows follow the first appearance of a number: 101, 102, the overlong one, then 104, whose
    // list fits exactly and is not reported. The description and the post box reach row 0 because
    // their lines are keyed by the number 101.
    QTest::newRow("legacy channels joined beyond the field")
        << "[Version]\nFileVersion=1\n[Abonents]\n101=1\n" + joinedOver + a101 + "=5\n" + joinedAtCapacity
               + "[Descriptions]\n101=" + c300 + "\n[AbonPostBoxes]\n101=" + a101 + "\n"
        << QStringList{"Abonents 0 Desc 300/254", "Abonents 0 AAPostBox 101/100", "Abonents 1 AK 335/254",
                       "Abonents 2 Number 101/100"};
    QTest::newRow("version 2 lines, channels first") << "[Version]\nFileVersion=2\n[Abonents]\n" + c300 + "=101\n"
                                                     << QStringList{"Abonents 0 AK 300/254"};
}

// Checks the report against the expected list, then against the model itself, so a report that is
// right in form but does not match what was stored fails as well.
void CheckTests::cutTextReport()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, cuts);
    TAtsSettings model = modelWithDefaultDescriptors();
    const ReadOutcome r = readSettingsText(SettingsText::parse(settings), model);
    QVERIFY(r.ok);
    QCOMPARE(describe(r.cutTexts), cuts);
    // Every cut names a field that holds less than the text had, and no NUL.
    for (const TextCut &c : r.cutTexts) {
        const QByteArray held = heldText(model, c);
        QVERIFY2(!held.contains('\0'), qPrintable(describe(c)));
        // The held text may be shorter than the capacity: 250 letters, five blanks and an x are
        // cut at 254, and the blanks left at the end go too, leaving 250. Cuts at a NUL are left
        // out, since a second cut may follow: 300 characters before the NUL are held as 254.
        if (c.reason == TextCut::Reason::Capacity)
            QVERIFY2(held.size() <= c.capacity && held.size() < c.fullLength, qPrintable(describe(c)));
    }
}

// Follows two cuts from the reader's report into findings. The severity depends on the field: a
// cut description is a warning, a cut AON an error. 121 ends in 1 but not in 11, hence the word
// form differs from that for 300.
void CheckTests::cutTextsBecomeFindings()
{
    const Checked c = check(kHead + "[Number.0]\nNumber=101\nAK=1\nDesc=" + QByteArray(300, 'd')
                            + "\nAON=" + QByteArray(121, '7') + "\n");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(shapes(c.findings), (QStringList{"warning Abonents 0 Desc [101]", "error Abonents 0 AON [101]"}));
    QCOMPARE(c.findings[0].text,
             QStringLiteral("Текст из 300 знаков прочитан только до 254: остальное пропадёт при сохранении"));
    QVERIFY2(c.findings[1].text.contains(QStringLiteral("из 121 знака")), qPrintable(c.findings[1].text));
}

// The whole of stdout is given: one line per finding with severity, page title, place, field and
// sentence separated by tabs, then a line with the totals.
void CheckTests::commandText_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    QTest::newRow("clean") << kHead + numbered({"Number=101\nAK=1"}) << 0
                           << QStringLiteral("Ошибок: 0, предупреждений: 0\n");
    // Warnings alone leave the exit code at 0; it takes at least one error to make it 1, as in the
    // next row.
    QTest::newRow("warnings only")
        << kHead + numbered({"Number=101\nAK=1\nInterceptList=555", "Number=102\nAK=1"}) << 0
        << QStringLiteral("предупреждение\tВнутренние номера\t101\tInterceptList\tНомер 555 из списка перехвата не "
                          "принадлежит ни одному абоненту\n"
                          "предупреждение\tВнутренние номера\t102\tAK\tКанал 1 абонента 102 занят также абонентом 101\n"
                          "Ошибок: 0, предупреждений: 2\n");
    // The mask and the channel group are valid and add nothing to the totals. For a [Synth] key
    // the place and the field are both the key, so it stands twice in the line.
    QTest::newRow("an error")
        << kHead + numbered({"Number=101\nAK=1", "Number=101\nAK=2"})
               + "[Masks]\n0=xx\n[AONs]\nNode000000=1-2\n"
                 "[Synth]\nvdscOld=1\n"
        << 1
        << QStringLiteral("ошибка\tВнутренние номера\t101\tNumber\tНомер 101 повторяется у 2 абонентов\n"
                          "предупреждение\tОбщие\tvdscOld\tvdscOld\tКлюч vdscOld раздела [Synth] не назван ни в одном "
                          "описании голосовых подсказок (Synthz.ini): редактор его не показывает\n"
                          "Ошибок: 1, предупреждений: 1\n");
}

void CheckTests::commandText()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const QString path = m_work->filePath(QStringLiteral("office.def"));
    QVERIFY(writeFile(path, settings));
    const Run r = run({QStringLiteral("check"), path});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(QString::fromUtf8(r.out), output);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
}

// Runs the check with --json before and after the file name and expects the same array from both.
// Severity and page are short English names here, not the Russian titles of the text output, while
// number and sentence come out as UTF-8 whatever the encoding of the settings file.
void CheckTests::commandJson()
{
    const QString path = m_work->filePath(QStringLiteral("office.def"));
    QVERIFY(writeFile(path, kHead + numbered({"Number=Шеф\nAK=1\nTimeout=-7", "Number=102\nAK=1"})
                                + "[AONs]\nNode000000=1;2\n[Synth]\nvdscFree=f\n"));
    for (const QStringList &args : {QStringList{QStringLiteral("check"), path, QStringLiteral("--json")},
                                    QStringList{QStringLiteral("check"), QStringLiteral("--json"), path}}) {
        const Run r = run(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QVERIFY(doc.isArray());
        const QJsonArray a = doc.array();
        QCOMPARE(a.size(), 3);
        QCOMPARE(a.at(0).toObject(), (QJsonObject{{"severity", "error"},
                                                  {"page", "Abonents"},
                                                  {"row", 0},
                                                  {"place", QString::fromUtf8("Шеф")},
                                                  {"field", "TimeOut"},
                                                  {"text", QString::fromUtf8("Таймаут на ответ -7 мс отрицателен")}}));
        const QJsonObject shared = a.at(1).toObject();
        QCOMPARE(shared.value("severity").toString(), QStringLiteral("warning"));
        // The default of -2 is no row that a finding can have here, so a missing or non-numeric
        // row shows up as such in the failure message.
        QCOMPARE(shared.value("row").toInt(-2), 1);
        QCOMPARE(shared.value("field").toString(), QStringLiteral("AK"));
        QCOMPARE(shared.value("text").toString(), QString::fromUtf8("Канал 1 абонента 102 занят также абонентом Шеф"));
        const QJsonObject group = a.at(2).toObject();
        QCOMPARE(group.value("page").toString(), QStringLiteral("AONs"));
        QCOMPARE(group.value("place").toString(), QStringLiteral("1;2"));
        QCOMPARE(group.value("field").toString(), QStringLiteral("Nodes"));
    }

    // No finding is an empty array, and exit 0.
    QVERIFY(writeFile(path, kHead + numbered({"Number=101\nAK=1"})));
    const Run clean = run({QStringLiteral("check"), path, QStringLiteral("--json")});
    QCOMPARE(clean.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(clean.out).array(), QJsonArray());
    // Needed beside the comparison above: output that does not parse gives a null document, whose
    // array() is empty as well.
    QVERIFY(QJsonDocument::fromJson(clean.out).isArray());
}

// Uses one number holding a tab, an escape sequence and a delete for two subscribers. In the text
// output these have to appear as \x09, \x1b and \x7f, or the tab would add a column and the escape
// would act on a terminal. The literal is split before its last digit, because \x7f3 would be read
// as one escape.
void CheckTests::controlCharactersStayInTheirColumn()
{
    // Values are stripped at their ends only: a tab, an escape or a delete
    // inside one belongs to the number.
    const QByteArray number = "1\t2\x1b[2J\x7f"
                              "3";
    const QString path = m_work->filePath(QStringLiteral("office.def"));
    QVERIFY(
        writeFile(path, kHead + "[Number.0]\nNumber=" + number + "\nAK=1\n[Number.1]\nNumber=" + number + "\nAK=2\n"));
    const Run r = run({QStringLiteral("check"), path});
    QCOMPARE(r.exitCode, 1);
    const QList<QByteArray> lines = r.out.split('\n');
    // The repeated number, the control characters in each of the two, the
    // summary, and the end of the last line.
    QCOMPARE(lines.size(), 5);
    // The first three lines are the findings. Exactly five columns means that no raw tab got
    // through, neither in the number nor in the sentence.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(lines.at(i).split('\t').size(), 5);
        QVERIFY2(lines.at(i).contains("\t1\\x092\\x1b[2J\\x7f3\tNumber\t"), lines.at(i).constData());
    }
    QVERIFY2(!r.out.contains('\x1b') && !r.out.contains('\x7f'), r.out.constData());

    // JSON carries the number as it is, escaped: a strict parser refuses a raw
    // control character inside a string, though the toolkit's takes it.
    const Run j = run({QStringLiteral("check"), path, QStringLiteral("--json")});
    QCOMPARE(j.exitCode, 1);
    // A small scanner that follows only whether it is inside a string. Line breaks between values
    // are allowed, so bytes below 0x20 count only while inString is set.
    bool inString = false;
    for (qsizetype i = 0; i < j.out.size(); ++i) {
        const char c = j.out[i];
        // The cast matters where char is signed: bytes of UTF-8 letters would be negative there
        // and count as less than 0x20.
        if (inString && quint8(c) < 0x20)
            QFAIL(qPrintable(QStringLiteral("raw byte %1 inside a string at %2").arg(int(c)).arg(i)));
        if (inString && c == '\\')
            ++i;
        else if (c == '"')
            inString = !inString;
    }
    // An open string at the end would mean that the scanner lost step with the quotes and that the
    // checks above prove nothing.
    QVERIFY(!inString);
    QCOMPARE(QJsonDocument::fromJson(j.out).array().at(0).toObject().value("place").toString(),
             QString::fromLatin1(number));
}

// Three exit codes are told apart: 2 when the file cannot be opened, 1 when it was opened but is
// not accepted as settings, and 64 when the command line itself is wrong.
void CheckTests::commandFailures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on stderr; "@" stands for the work folder

    QTest::newRow("missing file") << QStringList{QStringLiteral("check"), QStringLiteral("@/no-such.def")} << 2
                                  << systemText(ENOENT);
    QTest::newRow("missing file, json") << QStringList{QStringLiteral("check"), QStringLiteral("--json"),
                                                       QStringLiteral("@/no-such.def")}
                                        << 2 << QStringLiteral("@/no-such.def");
    QTest::newRow("no settings text") << QStringList{QStringLiteral("check"), QStringLiteral("@/plain.def")} << 1
                                      << QStringLiteral("не является файлом настроек");
    QTest::newRow("a text the reader stops on")
        << QStringList{QStringLiteral("check"), QStringLiteral(KORVAN_FIXTURES "/fixtures/bad_aon.def")} << 1
        << QStringLiteral("Type000001");
    QTest::newRow("no file") << QStringList{QStringLiteral("check")} << 64 << QStringLiteral("--help");
    QTest::newRow("two files") << QStringList{QStringLiteral("check"), QStringLiteral("a"), QStringLiteral("b")} << 64
                               << QStringLiteral("--help");
    // plain.def exists and would give exit code 1 if it were read, so 64 shows that the option is
    // refused first.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("check"), QStringLiteral("@/plain.def"),
                                                   QStringLiteral("--yaml")}
                                    << 64 << QStringLiteral("--yaml");
}

// Writes plain.def for every row, whether the row uses it or not, and puts the work folder in
// place of "@" in both the arguments and the expected message. Nothing may appear on stdout, so a
// caller that reads the results from there never mistakes a failure for a report.
void CheckTests::commandFailures()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // Readable, but without the password line every settings file has.
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("plain.def")), numbered({"Number=101\nAK=1"})));
    args.replaceInStrings(QStringLiteral("@"), m_work->path());
    said.replace(QStringLiteral("@"), m_work->path());
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.out.isEmpty(), r.out.constData());
    // The message may hold the system's own error text, so stderr is decoded with the local
    // encoding, and only part of it has to match.
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(said), r.err.constData());
}

// Checks one fixture twice, the second time with definitions beside the program, so the drop from
// two warnings to one can come only from that file.
void CheckTests::definitionsBesideTheProgram()
{
    // The version 3 fixture holds a key the built-in definitions lack and an
    // intercepted number no subscriber has: warnings, so the exit code is 0.
    const QString fixture = QStringLiteral(KORVAN_FIXTURES "/fixtures/v3.def");
    const Run builtIn = run({QStringLiteral("check"), fixture});
    QCOMPARE(builtIn.exitCode, 0);
    QVERIFY2(builtIn.out.endsWith(QString::fromUtf8("Ошибок: 0, предупреждений: 2\n").toUtf8()),
             builtIn.out.constData());
    QVERIFY(builtIn.out.contains("\tvdscUnknown\t"));

    // Synthz.ini beside the program decides which keys are known.
    const QString synthz = m_binDir.filePath(QStringLiteral("Synthz.ini"));
    // Set before the file is written, so the file goes away even when a QVERIFY below returns
    // early. Left behind, it would change the known keys for any later run of the program from
    // this folder.
    const auto cleanup = qScopeGuard([&] { QFile::remove(synthz); });
    // The file takes the place of the built-in definitions, so a [Synth] key of the fixture that
    // is missing here would become a warning and change the total. The lines end in CR LF, unlike
    // those of the other texts in these tests.
    QVERIFY(writeFile(synthz, "[Synth.1]\r\nINIValue=vdscUnknown\r\n[Synth.2]\r\nINIValue=vdscFree\r\n"
                              "[Synth.3]\r\nINIValue=vdscTechError\r\n"));
    const Run own = run({QStringLiteral("check"), fixture});
    QCOMPARE(own.exitCode, 0);
    QVERIFY2(own.out.endsWith(QString::fromUtf8("Ошибок: 0, предупреждений: 1\n").toUtf8()), own.out.constData());
    QVERIFY(!own.out.contains("vdscUnknown"));
    // The one warning left is about the intercepted number, which no definitions can change.
    QVERIFY(own.out.contains("InterceptList"));
}

KORVAN_TEST_CLASS(CheckTests)
#include "tst_check.moc"
