// Three configurations merged as settings: what each side changed since their
// common base, taken together; conflicts where both changed one thing.

#include "TestSupport.h"

#include "settings/Password.h"
#include "compare/SettingsComparison.h"
#include "compare/SettingsMerge.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each configuration built in these tests starts with these two sections. Several rows edit the
// Password line by its exact text, so a change here must be repeated in those edits.
const QByteArray kHead = "[Version]\nFileVersion=3\n[Common]\nPassword=34 7C B7 59 F5\n";

// A configuration of every kind of list, written short: the subscribers given
// (one body each, numbered in order), the rest as the base has it.
QByteArray office(const QByteArrayList &subscribers)
{
    QByteArray out = kHead;
    // Sections are numbered from 0 in the order given, so the position of a body in the list
    // decides its [Number.n]. The tests rely on that when they look up a section by number.
    int n = 0;
    for (const QByteArray &body : subscribers)
        out += "[Number." + QByteArray::number(n++) + "]\n" + body + "\n";
    // After the loop n equals the number of subscribers, so the service record takes the next free
    // section. With three subscribers it is [Number.3]; with office({k101, k102}) it is
    // [Number.2], which the "removed here, changed there" row checks.
    out += "[Number." + QByteArray::number(n)
           + "]\nService=900\nServiceScn=1\nDesc=menu\n"
             "[IncomingMask.0]\nMask=*\nNumbers=101,102\n"
             "[IncomingMask.1]\nMask=495\nNumbers=103\n"
             "[Masks]\n0=03\n1=8xxx\n2=xxx\n"
             "[AONs]\nNode000000=1-10\nType000000=0\nNode000001=11-20\nType000001=1\n"
             "[Scenario]\nDBIndex=1\n"
             "[Synth]\nvdscFree=free.wav\n"
             "[Plugin]\nx=1\ny=2\n";
    return out;
}

// The AK and Desc values differ from record to record so that an edit such as "Desc=b" hits one
// place in kBase. A new body that repeats one of these values would make such an edit change two
// records.
const QByteArray k101 = "Number=101\nAK=1\nDesc=a", k102 = "Number=102\nAK=2\nDesc=b",
                 k103 = "Number=103\nAK=3\nDesc=c";
// Constants at namespace scope are initialised from top to bottom, so this one has to stay below
// kHead and the subscriber bodies it is built from.
const QByteArray kBase = office({k101, k102, k103});

// The comparisons and merges in these tests all get this same set, so a difference in a result
// comes from the texts and not from the descriptors.
std::vector<TSynthDescriptor> descriptors()
{
    return modelWithDefaultDescriptors().Synth;
}

// The text with each (from, to) replaced, in order; each must be there.
QByteArray edited(QByteArray text, const QList<QPair<QByteArray, QByteArray>> &edits)
{
    // The pairs work on the result of the pairs before them, so a later "from" may match text that
    // an earlier "to" put in.
    for (const auto &[from, to] : edits) {
        // A missing "from" only prints a warning and the text goes on unchanged. The test then
        // usually fails further down, and this warning tells that the edit, not the merge, is the
        // cause.
        if (!text.contains(from))
            qWarning("no %s in the text", from.constData());
        // Every occurrence is replaced, not just the first. Where a short text stands in several
        // places, the rows add neighbouring characters or newlines to pin down the one they mean.
        text.replace(from, to);
    }
    return text;
}

// "kind group item field" per change of the merge against mine: what came in.
QStringList changesFrom(const SettingsText &mine, const SettingsText &merged)
{
    QStringList out;
    // The comparison runs from mine to the merge, so what mine itself changed is on both sides of
    // it and does not show up. What is left came from theirs.
    for (const SettingsChange &c : compareSettingsTexts(mine, merged, descriptors()).changes) {
        if (c.kind == SettingsChange::Kind::Kept)
            continue;
        // The item and field names are stored as cp1251 bytes and are decoded here, so the rows
        // can be written as ordinary Unicode strings.
        QString line = QLatin1String(changeKindName(c.kind)) + QLatin1Char(' ') + c.group + QLatin1Char(' ')
                       + cp1251::decode(c.item);
        // Only a changed field carries its name and new value. An added, removed or moved record
        // ends after the item, as in "added Внутренние номера 100".
        if (c.kind == SettingsChange::Kind::Changed)
            line += QLatin1Char(' ') + cp1251::decode(c.field) + QLatin1Char('=') + cp1251::decode(c.after);
        out << line;
    }
    return out;
}

// Equality is judged by the comparison, not by bytes, so two texts that differ only in what the
// comparison ignores count as the same. A comparison that fails counts as different, and either
// reason is printed before false is returned.
bool sameSettings(const SettingsText &a, const SettingsText &b)
{
    const SettingsComparison c = compareSettingsTexts(a, b, descriptors());
    if (!c.ok)
        qWarning("%s", qPrintable(c.error));
    if (c.differs())
        qWarning("%s", qPrintable(describeComparison(c)));
    return c.ok && !c.differs();
}

QByteArrayList ordered(const SettingsText &text, const char *list)
{
    // The order is taken from the model after reading the text back, so it is the order a reader
    // of the file would get and not that of the raw section numbers.
    TAtsSettings m = modelWithDefaultDescriptors();
    readSettingsText(text, m);
    QByteArrayList out;
    // The list is chosen by name, and a name other than these two gives an empty result.
    if (qstrcmp(list, "abonents") == 0) {
        for (const auto &a : m.Abonents)
            out << a->Number.bytes();
    } else if (qstrcmp(list, "masks") == 0) {
        out = m.Masks;
    }
    return out;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and a slot with a matching _data
// function once for each row of it. A failed QVERIFY or QCOMPARE returns from the slot at once, so
// the checks after it do not run for that row.
class MergeTests : public QObject
{
    Q_OBJECT

private slots:
    void merges_data();
    void merges();
    void conflictsAreDecidedBySide_data();
    void conflictsAreDecidedBySide();
    void orderOfSimultaneousAdditionsDoesNotDependOnTheSide();
    void aMoveSurvivesTheOtherSidesAddition();
    void numberCheckRunsOnTheResult();
    void voicePromptKeysNoDescriptorNames();
    void propertiesHoldForRandomEdits();
    void unreadableSideIsAnError();
    void otherProgramsSectionsMergeAsLines_data();
    void otherProgramsSectionsMergeAsLines();
    void passwordConflictShowsNoStoredForm();
    void bytesMergeAsTheTextsDo_data();
    void bytesMergeAsTheTextsDo();
    void repeatedNamesMatchAcrossALongList_data();
    void repeatedNamesMatchAcrossALongList();
};

namespace {

// Every section of the name, each as "key=value|line|..."; sections joined by " || ".
QByteArray sectionsNamed(const SettingsText &text, const char *name)
{
    // For kDialer and "Dialer" this gives "Route=8495|Route=8499|Trunk=1 || B=2". A section that
    // is absent gives an empty string, and so does a single section without lines, so a caller
    // that has to tell them apart must also ask sectionExists().
    QByteArrayList sections;
    for (const QList<SettingsText::Line> &lines : text.occurrences(name)) {
        QByteArrayList l;
        for (const SettingsText::Line &line : lines)
            l << line.text();
        sections << l.join('|');
    }
    return sections.join(" || ");
}

// One name stands on two sections and one key on two lines, so a merge that looked things up by
// name alone would lose or mix some of them. The Cyrillic line in [Gate] shows whether cp1251
// bytes come through unchanged.
const QByteArray kDialer = "[Dialer]\nRoute=8495\nRoute=8499\nTrunk=1\n[Gate]\n"
                           + cp1251::encode(QStringLiteral("режим=тон")) + "\n[Dialer]\nB=2\n";

} // namespace

// The three text columns hold only the extra sections; the test puts kBase in front of each. In a
// row with a conflict, the dialer column holds what is expected when the conflict is decided for
// mine.
void MergeTests::otherProgramsSectionsMergeAsLines_data()
{
    QTest::addColumn<QByteArray>("base"); // [Dialer] and [Gate] as the base has them
    QTest::addColumn<QByteArray>("mine"); // and as each side has them
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("dialer"); // the result's [Dialer] sections
    QTest::addColumn<QString>("conflict");  // none when empty

    const auto with = [](const QList<QPair<QByteArray, QByteArray>> &edits) { return edited(kDialer, edits); };
    QTest::newRow("mine untouched, theirs changed a key: repeated lines and sections stay")
        << kDialer << kDialer << with({{"Trunk=1", "Trunk=2"}}) << QByteArray("Route=8495|Route=8499|Trunk=2 || B=2")
        << QString();
    QTest::newRow("theirs untouched, mine changed the second section")
        << kDialer << with({{"B=2", "B=3"}}) << kDialer << QByteArray("Route=8495|Route=8499|Trunk=1 || B=3")
        << QString();
    // Mine changes the second of two Route lines, and theirs changes and extends the second of two
    // [Dialer] sections. Each change must land on the right occurrence for both to be taken.
    QTest::newRow("changes of different lines, both taken")
        << kDialer << with({{"Route=8499", "Route=8412"}}) << with({{"B=2", "B=3\nC=4"}})
        << QByteArray("Route=8495|Route=8412|Trunk=1 || B=3|C=4") << QString();
    // The two changes touch neighbouring lines but not the same one: Trunk=1 becomes Trunk=2, and
    // the added line keeps its place after it.
    QTest::newRow("a line added beside the other side's change")
        << kDialer << with({{"Trunk=1", "Trunk=1\nwait"}}) << with({{"Trunk=1", "Trunk=2"}})
        << QByteArray("Route=8495|Route=8499|Trunk=2|wait || B=2") << QString();
    // Sections of one name are matched by their occurrence, so removing the second does not clash
    // with a change inside the first.
    QTest::newRow("the second section removed there")
        << kDialer << with({{"Route=8495", "Route=8400"}}) << with({{"[Dialer]\nB=2\n", ""}})
        << QByteArray("Route=8400|Route=8499|Trunk=1") << QString();
    // The conflict is over the second Route line only. The first, Route=8495, is the same on all
    // sides and stays out of the description.
    QTest::newRow("the same line of a repeated key changed both ways")
        << kDialer << with({{"Route=8499", "Route=1"}}) << with({{"Route=8499", "Route=2"}})
        << QByteArray("Route=8495|Route=1|Trunk=1 || B=2")
        << u8"Разделы, которые редактор не изменяет, [Dialer], Route: моё «1», их «2»";
    // A line without "=" has no key to name, so the description stops at the section. Both sides
    // put their line at the same place after Trunk=1, which is what makes them clash.
    QTest::newRow("lines without \"=\" changed both ways")
        << kDialer << with({{"Trunk=1", "Trunk=1\nstart"}}) << with({{"Trunk=1", "Trunk=1\nstop"}})
        << QByteArray("Route=8495|Route=8499|Trunk=1|start || B=2")
        << u8"Разделы, которые редактор не изменяет, [Dialer]: моё «start», их «stop»";
    // Each text runs from the section's header to the newline of its last line, so removing it
    // leaves no stray lines for [Gate] or the section before to pick up.
    const QByteArray wholeDialer[] = {"[Dialer]\nRoute=8495\nRoute=8499\nTrunk=1\n", "[Dialer]\nB=2\n"};
    // The empty dialer value means that no [Dialer] section may be left at all, not even a bare
    // header. The test asks sectionExists() for that.
    QTest::newRow("removed here, untouched there")
        << kDialer << with({{wholeDialer[0], ""}, {wholeDialer[1], ""}}) << kDialer << QByteArray() << QString();
    QTest::newRow("untouched here, removed there")
        << kDialer << kDialer << with({{wholeDialer[0], ""}, {wholeDialer[1], ""}}) << QByteArray() << QString();

    // A line without "=" that stands twice: the lines are the program's, so a
    // count one side changed is that side's change of those lines; where
    // both changed it at one place, it is a conflict.
    const QByteArray beeps = with({{"Trunk=1", "beep\nbeep\nTrunk=1"}});
    // These edits start from beeps and not from kDialer, so base and both sides agree on two
    // "beep" lines before a row changes their number.
    const auto beeping = [&beeps](const QList<QPair<QByteArray, QByteArray>> &edits) { return edited(beeps, edits); };
    QTest::newRow("a repeated line: one fewer there, another line changed here")
        << beeps << beeping({{"Trunk=1", "Trunk=2"}}) << beeping({{"beep\nbeep", "beep"}})
        << QByteArray("Route=8495|Route=8499|beep|Trunk=2 || B=2") << QString();
    // The final newline belongs to the removed text here. Without it an empty line would stay
    // before Trunk.
    QTest::newRow("a repeated line: none left there, another line changed here")
        << beeps << beeping({{"Trunk=1", "Trunk=2"}}) << beeping({{"beep\nbeep\n", ""}})
        << QByteArray("Route=8495|Route=8499|Trunk=2 || B=2") << QString();
    QTest::newRow("a repeated line: one more here, the second section changed there")
        << beeps << beeping({{"beep\nbeep", "beep\nbeep\nbeep"}}) << beeping({{"B=2", "B=3"}})
        << QByteArray("Route=8495|Route=8499|beep|beep|beep|Trunk=1 || B=3") << QString();
    // One side's removal of a line and the other's addition after it touch
    // different lines: both are taken.
    QTest::newRow("a repeated line: one fewer here, one more there")
        << beeps << beeping({{"beep\nbeep", "beep"}}) << beeping({{"beep\nbeep", "beep\nbeep\nbeep"}})
        << QByteArray("Route=8495|Route=8499|beep|beep|Trunk=1 || B=2") << QString();
    // Both sides go from two lines to three in the same way. That is one change made twice, so the
    // result has three lines and not four.
    QTest::newRow("a repeated line: one more on both sides")
        << beeps << beeping({{"beep\nbeep", "beep\nbeep\nbeep"}}) << beeping({{"beep\nbeep", "beep\nbeep\nbeep"}})
        << QByteArray("Route=8495|Route=8499|beep|beep|beep|Trunk=1 || B=2") << QString();
    // Both sides add at the same place, but one line against two, so neither addition can stand
    // for the other. The description shows only the added lines, with "↵" between them, and
    // deciding for mine gives three in all.
    QTest::newRow("a repeated line: one more here, two more there")
        << beeps << beeping({{"beep\nbeep", "beep\nbeep\nbeep"}}) << beeping({{"beep\nbeep", "beep\nbeep\nbeep\nbeep"}})
        << QByteArray("Route=8495|Route=8499|beep|beep|beep|Trunk=1 || B=2")
        << u8"Разделы, которые редактор не изменяет, [Dialer]: моё «beep», их «beep ↵ beep»";
    // From two lines, mine goes to none and theirs to one. The sides agree that one line goes, so
    // the conflict is over the other: nothing on mine's side, one "beep" on theirs.
    QTest::newRow("a repeated line: none left here, one left there")
        << beeps << beeping({{"beep\nbeep\n", ""}}) << beeping({{"beep\nbeep", "beep"}})
        << QByteArray("Route=8495|Route=8499|Trunk=1 || B=2")
        << u8"Разделы, которые редактор не изменяет, [Dialer]: моё нет, их «beep»";
    // Mine has dropped both [Dialer] sections while theirs changed a line in the first. The
    // conflict is told for the section as a whole, and mine's answer leaves no [Dialer].
    QTest::newRow("removed here, changed there")
        << kDialer << with({{"[Dialer]\nRoute=8495\nRoute=8499\nTrunk=1\n", ""}, {"[Dialer]\nB=2\n", ""}})
        << with({{"Trunk=1", "Trunk=2"}}) << QByteArray()
        << u8"Разделы, которые редактор не изменяет, [Dialer]: у меня удалено, у них изменено";
}

void MergeTests::otherProgramsSectionsMergeAsLines()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, mine);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, dialer);
    QFETCH(QString, conflict);
    // kBase comes first in all three, so the reader accepts the texts and the sections under test
    // are the only place where they can differ.
    const SettingsText b = SettingsText::parse(kBase + base), m = SettingsText::parse(kBase + mine),
                       t = SettingsText::parse(kBase + theirs);
    const SettingsMerge merged = mergeSettingsTexts(b, m, t, descriptors());
    QVERIFY2(merged.ok, qPrintable(merged.error));
    if (conflict.isEmpty()) {
        QVERIFY(merged.conflicts.empty());
        QCOMPARE(sectionsNamed(merged.text, "Dialer"), dialer);
        // An empty string from sectionsNamed() could also mean a header without lines. This makes
        // sure that a removed section is really gone.
        QCOMPARE(merged.text.sectionExists("Dialer"), !dialer.isEmpty());
        QCOMPARE(sectionsNamed(merged.text, "Gate"), cp1251::encode(QStringLiteral("режим=тон")));
        // What the merge took is what the comparison sees: nothing else differs.
        const SettingsMerge swapped = mergeSettingsTexts(b, t, m, descriptors());
        QVERIFY(sameSettings(merged.text, swapped.text));
        return;
    }
    QCOMPARE(merged.conflicts.size(), size_t(1));
    QCOMPARE(describeConflict(merged.conflicts[0]), conflict);
    // Mine's side keeps mine's lines; the other, theirs'.
    for (const MergeSide side : {MergeSide::Mine, MergeSide::Theirs}) {
        // The last argument lists the decisions. There is one conflict, so one entry settles it
        // and the result must be resolved.
        const SettingsMerge decided = mergeSettingsTexts(b, m, t, descriptors(), {side});
        QVERIFY(decided.resolved);
        if (side == MergeSide::Mine)
            QCOMPARE(sectionsNamed(decided.text, "Dialer"), dialer);
        // This holds because the two sides of a conflict row differ in nothing but the conflict,
        // so deciding it for one side gives that side's whole text. A new row that also has a
        // change outside the conflict would fail here.
        QVERIFY(sameSettings(decided.text, side == MergeSide::Mine ? m : t));
    }
}

// The stored form of a password turns back into the password: a conflict
// over it says only that the sides set different ones, here and in
// korvanctl's output.
void MergeTests::passwordConflictShowsNoStoredForm()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray mine = edited(kBase, {{"Password=34 7C B7 59 F5", "Password=6B 2E"}});
    const QByteArray theirs = edited(kBase, {{"Password=34 7C B7 59 F5", "Password=6C 71"}});
    const QStringList files{dir.filePath(QStringLiteral("base.def")), dir.filePath(QStringLiteral("mine.def")),
                            dir.filePath(QStringLiteral("theirs.def"))};
    // The entries stand in the same order as files, since the loop below pairs them by index.
    const QByteArray bodies[] = {kBase, mine, theirs};
    for (int i = 0; i < 3; ++i) {
        // The file object lives for one turn of the loop. Its destructor closes the file and
        // writes out what is buffered, so the whole text is on disk before korvanctl is started.
        QFile f(files[i]);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bodies[i]);
    }
    const SettingsMerge merged = mergeSettingsTexts(SettingsText::parse(kBase), SettingsText::parse(mine),
                                                    SettingsText::parse(theirs), descriptors());
    QCOMPARE(merged.conflicts.size(), size_t(1));
    QCOMPARE(describeConflict(merged.conflicts[0]),
             QString::fromUtf8(u8"Пароль, Password, Password: моё «задан», их «задан другой»"));
    // The base side, too, is given as a word and never as its stored bytes.
    QCOMPARE(merged.conflicts[0].base, std::optional<QByteArray>(cp1251::encode(QStringLiteral("нет"))));
    // The plain and the JSON output are made separately, so both are run and checked for stored
    // forms.
    for (const bool json : {false, true}) {
        QProcess ctl;
        // The files are passed as base, mine, theirs. Swapping the last two would swap the words
        // expected for the two sides below.
        QStringList args{QStringLiteral("merge"),
                         files[0],
                         files[1],
                         files[2],
                         QStringLiteral("-o"),
                         dir.filePath(QStringLiteral("out.def"))};
        if (json)
            args << QStringLiteral("--json");
        ctl.start(QStringLiteral(KORVANCTL_PATH), args);
        // False here means that the program did not start or did not end within 60 seconds. The
        // exit code and output read below are meaningful only after this has passed.
        QVERIFY(ctl.waitForFinished(60000));
        const QByteArray out = ctl.readAllStandardOutput();
        // Both streams are joined, because a stored form printed among the error messages would
        // give the password away just as well. The JSON is parsed from standard output alone, as
        // messages mixed into it would break the parsing.
        const QByteArray said = out + ctl.readAllStandardError();
        QCOMPARE(ctl.exitCode(), 1); // the conflict is not decided
        if (json) {
            const QJsonArray conflicts = QJsonDocument::fromJson(out).array();
            QCOMPARE(conflicts.size(), 1);
            QCOMPARE(conflicts[0][QLatin1String("mine")].toString(), QStringLiteral("задан"));
            QCOMPARE(conflicts[0][QLatin1String("theirs")].toString(), QStringLiteral("задан другой"));
        } else {
            QVERIFY2(QString::fromUtf8(out).contains(QStringLiteral("их «задан другой»")), said.constData());
        }
        // The first bytes of each form are enough to find it. The third entry is from the base,
        // whose form must not appear either.
        for (const QByteArray &form : {QByteArray("6B 2E"), QByteArray("6C 71"), QByteArray("34 7C")})
            QVERIFY2(!said.contains(form), said.constData());
    }
}

// Changes of one side or of both on different things: taken together, no conflict.
void MergeTests::merges_data()
{
    QTest::addColumn<QByteArray>("mine");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QStringList>("fromTheirs"); // what the merge has that mine has not

    QTest::newRow("fields of other records")
        << edited(kBase, {{"Desc=a", "Desc=mine"}}) << edited(kBase, {{"Desc=b", "Desc=theirs"}})
        << QStringList{u8"changed Внутренние номера 102 Desc=theirs"};
    // The sides change different fields of record 101. Fields are merged one by one, so the record
    // as a whole is no conflict.
    QTest::newRow("other fields of one record")
        << edited(kBase, {{"AK=1\n", "AK=11\n"}}) << edited(kBase, {{"Desc=a", "Desc=theirs"}})
        << QStringList{u8"changed Внутренние номера 101 Desc=theirs"};
    // Both sides have already arrived at the same value, so nothing comes in from theirs and the
    // list is empty.
    QTest::newRow("one field changed to one value on both sides")
        << edited(kBase, {{"Desc=a", "Desc=same"}}) << edited(kBase, {{"Desc=a", "Desc=same"}}) << QStringList();
    // Theirs puts 100 in front, which shifts every section number after it. Records are matched by
    // their number and not by section, so only the addition is reported and no other record counts
    // as changed.
    QTest::newRow("a record added on each side, at other places")
        << office({k101, k102, k103, "Number=104"}) << office({"Number=100", k101, k102, k103})
        << QStringList{u8"added Внутренние номера 100"};
    // The text of theirs still says Numbers=101,102 for mask "*". The merge takes 102 out of that
    // list along with the subscriber, which is why a second change is expected.
    QTest::newRow("removed on one side, untouched on the other")
        << edited(kBase, {{"Desc=c", "Desc=mine"}}) << office({k101, k103})
        << QStringList{u8"removed Внутренние номера 102", u8"changed Входящие * Numbers=101"};
    QTest::newRow("a record added on both sides with the same fields")
        << office({k101, k102, k103, "Number=104\nAK=4"}) << office({k101, k102, k103, "Number=104\nAK=4"})
        << QStringList();
    QTest::newRow("a record moved on one side, a field changed on the other")
        << edited(kBase, {{"Desc=c", "Desc=mine"}}) << office({k102, k103, k101})
        << QStringList{u8"moved Внутренние номера 101"};
    // Mine's own 7x is missing from the expected list, since it only holds what mine did not have.
    // Moving xxx to the front renumbers the other masks, yet they do not count as moved.
    QTest::newRow("number masks: one added on each side, one moved")
        << edited(kBase, {{"0=03\n1=8xxx\n2=xxx", "0=03\n1=8xxx\n2=xxx\n3=7x"}})
        << edited(kBase, {{"0=03\n1=8xxx\n2=xxx", "0=xxx\n1=03\n2=8xxx\n3=9x"}})
        << QStringList{u8"added Маски номеров 9x", u8"moved Маски номеров xxx"};
    QTest::newRow("caller-ID groups: a type here, a group there")
        << edited(kBase, {{"Type000001=1", "Type000001=3"}})
        << edited(kBase, {{"Type000001=1", "Type000001=1\nNode000002=30\nType000002=2"}})
        << QStringList{u8"added АОНы 30"};
    // The newlines around x=1 keep the edit on the [Plugin] key, because DBIndex=1 ends in the
    // same characters. The new password is expected as "задан", without its stored form, and the
    // new key z is reported as a change of [Plugin].
    QTest::newRow("scenario, voice prompt, password, other programs' keys")
        << edited(kBase, {{"DBIndex=1", "DBIndex=5"}, {"\nx=1\n", "\nx=mine\n"}})
        << edited(kBase, {{"vdscFree=free.wav", "vdscFree=new.wav"},
                          {"y=2", "y=theirs\nz=3"},
                          {"Password=34 7C B7 59 F5", "Password=6B"}})
        << QStringList{u8"changed Дескрипторы синтезаторов vdscFree vdscFree=new.wav",
                       u8"changed Пароль Password Password=задан",
                       u8"changed Разделы, которые редактор не изменяет [Plugin] y=theirs",
                       u8"changed Разделы, которые редактор не изменяет [Plugin] z=3"};
    // Mine puts its new section directly before the one that theirs removes. The removal must take
    // [Plugin] alone and leave [Mine] standing.
    QTest::newRow("a section of another program removed there, one added here")
        << edited(kBase, {{"[Plugin]", "[Mine]\nk=1\n[Plugin]"}}) << edited(kBase, {{"[Plugin]\nx=1\ny=2\n", ""}})
        << QStringList{u8"removed Разделы, которые редактор не изменяет [Plugin]"};
}

void MergeTests::merges()
{
    QFETCH(QByteArray, mine);
    QFETCH(QByteArray, theirs);
    QFETCH(QStringList, fromTheirs);
    const SettingsText b = SettingsText::parse(kBase), m = SettingsText::parse(mine), t = SettingsText::parse(theirs);
    const SettingsMerge merged = mergeSettingsTexts(b, m, t, descriptors());
    QVERIFY2(merged.ok, qPrintable(merged.error));
    QVERIFY(merged.conflicts.empty());
    QVERIFY(merged.resolved);
    // The whole list is compared, order included, so a change that came in without being expected
    // fails the row just as a missing one does.
    QCOMPARE(changesFrom(m, merged.text), fromTheirs);
    // The counter has to agree with the comparison: zero when nothing came in, above zero
    // otherwise. The row with the same description on both sides must therefore give zero.
    QCOMPARE(merged.fromTheirs > 0, !fromTheirs.isEmpty());
    // Nothing of mine is lost: against theirs, the merge holds what mine changed.
    const SettingsMerge back = mergeSettingsTexts(b, t, m, descriptors());
    QVERIFY(sameSettings(merged.text, back.text));
}

void MergeTests::conflictsAreDecidedBySide_data()
{
    QTest::addColumn<QByteArray>("mine");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QString>("conflict"); // as a person reads it
    QTest::addColumn<QString>("kind");
    // An entry is split at its first space into section and line. One with nothing after the
    // space, like "IncomingMask.1 ", says that the section must not exist.
    QTest::addColumn<QByteArrayList>("mineKept");   // "section key=value" the result holds on Mine
    QTest::addColumn<QByteArrayList>("theirsKept"); // and on Theirs

    QTest::newRow("one field, two values")
        << edited(kBase, {{"Desc=b", "Desc=mine"}}) << edited(kBase, {{"Desc=b", "Desc=theirs"}})
        << u8"Внутренние номера, 102, Desc: моё «mine», их «theirs»" << "field" << QByteArrayList{"Number.1 Desc=mine"}
        << QByteArrayList{"Number.1 Desc=theirs"};
    // If mine wins, two subscribers are left and the service record moves up to [Number.2]. If
    // theirs wins, that section is still subscriber 103, so one section number tells the two
    // outcomes apart.
    QTest::newRow("removed here, changed there")
        << office({k101, k102}) << edited(kBase, {{"Desc=c", "Desc=theirs"}})
        << u8"Внутренние номера, 103: у меня удалено, у них изменено" << "removed-mine"
        << QByteArrayList{"Number.2 Service=900"} << QByteArrayList{"Number.2 Number=103"};
    // With theirs chosen the second incoming mask is gone and there is no third one to move up, so
    // [IncomingMask.1] must not exist.
    QTest::newRow("changed here, removed there")
        << edited(kBase, {{"Mask=495\nNumbers=103", "Mask=495\nDesc=mine\nNumbers=103"}})
        << edited(kBase, {{"[IncomingMask.1]\nMask=495\nNumbers=103\n", ""}})
        << u8"Входящие, 495: у меня изменено, у них удалено" << "removed-theirs"
        << QByteArrayList{"IncomingMask.1 Mask=495"} << QByteArrayList{"IncomingMask.1 "};
    // From 03, 8xxx, xxx mine swaps the first two and theirs the last two. Both orders move 8xxx,
    // in opposite directions, so they cannot both be kept.
    QTest::newRow("one stretch ordered two ways")
        << edited(kBase, {{"0=03\n1=8xxx\n2=xxx", "0=8xxx\n1=03\n2=xxx"}})
        << edited(kBase, {{"0=03\n1=8xxx\n2=xxx", "0=03\n1=xxx\n2=8xxx"}})
        << u8"Маски номеров, порядок изменён по-разному: моё «8xxx, 03, xxx», их «03, xxx, 8xxx»" << "order"
        << QByteArrayList{"Masks 0=8xxx"} << QByteArrayList{"Masks 1=xxx"};
    // The newlines around the key matter: "x=1" alone would also match the end of DBIndex=1 and
    // add a second conflict.
    QTest::newRow("a key of another program")
        << edited(kBase, {{"\nx=1\n", "\nx=mine\n"}}) << edited(kBase, {{"\nx=1\n", "\nx=theirs\n"}})
        << u8"Разделы, которые редактор не изменяет, [Plugin], x: моё «mine», их «theirs»" << "field"
        << QByteArrayList{"Plugin x=mine"} << QByteArrayList{"Plugin x=theirs"};
    // Neither side had 104 before: a field one side leaves empty is no
    // "unchanged" value the other side's may replace.
    QTest::newRow("a record added on both sides with a field set on one")
        << office({k101, k102, k103, "Number=104\nAK=4\nDesc=d"}) << office({k101, k102, k103, "Number=104\nDesc=d"})
        << u8"Внутренние номера, 104, AK: моё «4», их «»" << "field" << QByteArrayList{"Number.3 AK=4"}
        << QByteArrayList{"Number.3 Desc=d"};
    // The description hides the stored form, but the merged text must carry it, so the expected
    // lines hold the bytes of the chosen side.
    QTest::newRow("the password's stored form")
        << edited(kBase, {{"Password=34 7C B7 59 F5", "Password=6B"}})
        << edited(kBase, {{"Password=34 7C B7 59 F5", "Password=6C"}})
        << u8"Пароль, Password, Password: моё «задан», их «задан другой»" << "field"
        << QByteArrayList{"Common Password=6B"} << QByteArrayList{"Common Password=6C"};
}

void MergeTests::conflictsAreDecidedBySide()
{
    QFETCH(QByteArray, mine);
    QFETCH(QByteArray, theirs);
    QFETCH(QString, conflict);
    QFETCH(QString, kind);
    QFETCH(QByteArrayList, mineKept);
    QFETCH(QByteArrayList, theirsKept);
    const SettingsText b = SettingsText::parse(kBase), m = SettingsText::parse(mine), t = SettingsText::parse(theirs);
    // Without decisions the merge still succeeds: ok tells that the three texts could be read and
    // merged, resolved that no conflict is left open. Here the first must be true and the second
    // false.
    const SettingsMerge open = mergeSettingsTexts(b, m, t, descriptors());
    QVERIFY(open.ok);
    QCOMPARE(open.conflicts.size(), size_t(1));
    QVERIFY(!open.resolved);
    QCOMPARE(describeConflict(open.conflicts[0]), conflict);
    QCOMPARE(QLatin1String(conflictKindName(open.conflicts[0].kind)), kind);
    for (const MergeSide side : {MergeSide::Mine, MergeSide::Theirs}) {
        const SettingsMerge decided = mergeSettingsTexts(b, m, t, descriptors(), {side});
        QVERIFY(decided.resolved);
        for (const QByteArray &expected : side == MergeSide::Mine ? mineKept : theirsKept) {
            // Both cuts are made at the first space, so a section name in these rows must not
            // contain one, while the value may.
            const QByteArray section = expected.left(expected.indexOf(' '));
            const QByteArray line = expected.mid(expected.indexOf(' ') + 1);
            if (line.isEmpty()) {
                QVERIFY2(!decided.text.sectionExists(section), expected.constData());
                continue;
            }
            const QByteArray key = line.left(line.indexOf('='));
            // The value is everything after the first "=". An optional is compared so that a
            // missing key is not taken for one with an empty value.
            QCOMPARE(decided.text.value(section, key), std::optional<QByteArray>(line.mid(line.indexOf('=') + 1)));
        }
        // Deciding for a side equals that side's own change winning.
        const SettingsText &winner = side == MergeSide::Mine ? m : t;
        // For the two removal kinds the result need not equal the winner. When mine has removed
        // 103, the merge also takes 103 out of the incoming masks, while mine's own text still
        // lists it under mask 495.
        if (kind == QLatin1String("field") || kind == QLatin1String("order"))
            QVERIFY(sameSettings(decided.text, winner));
    }
}

void MergeTests::orderOfSimultaneousAdditionsDoesNotDependOnTheSide()
{
    // Both add after 101: the two runs are interleaved by number, whoever is mine.
    const SettingsText b = SettingsText::parse(office({k101, k102}));
    // Mine's two additions lie on either side of 160 by number, so placing one side's run after
    // the other's would show up as a wrong order.
    const SettingsText m = SettingsText::parse(office({k101, "Number=150", "Number=170", k102}));
    const SettingsText t = SettingsText::parse(office({k101, "Number=160", k102}));
    const SettingsMerge one = mergeSettingsTexts(b, m, t, descriptors());
    const SettingsMerge other = mergeSettingsTexts(b, t, m, descriptors());
    QVERIFY(one.conflicts.empty() && other.conflicts.empty());
    QCOMPARE(ordered(one.text, "abonents"), (QByteArrayList{"101", "150", "160", "170", "102"}));
    // The first order is checked against a fixed list and the swapped one against the first, so a
    // rule that favours mine fails here.
    QCOMPARE(ordered(other.text, "abonents"), ordered(one.text, "abonents"));

    // Mine adds one record before 101 and one after it; theirs removes 101 and
    // 110 and adds its own: what followed the removed 101 follows what comes
    // before it, on either side alike.
    const auto numbers = [](const QByteArrayList &list) {
        // These texts hold subscribers with nothing but a number and no other sections, so order
        // is the only thing the sides can disagree on besides which records exist.
        QByteArray out = kHead;
        for (qsizetype i = 0; i < list.size(); ++i)
            out += "[Number." + QByteArray::number(i) + "]\nNumber=" + list[i] + "\n";
        return SettingsText::parse(out);
    };
    // Theirs removes 101 and both sides drop 110, which leaves 102, 103 and 120. Mine's 103 stood
    // after 101; with 101 gone it follows 102, and 120 comes after it by number.
    const SettingsText b2 = numbers({"101", "110"}), m2 = numbers({"102", "101", "103"}), t2 = numbers({"120"});
    const SettingsMerge mt = mergeSettingsTexts(b2, m2, t2, descriptors());
    const SettingsMerge tm = mergeSettingsTexts(b2, t2, m2, descriptors());
    // The message describes the first conflict of the unswapped merge. If only the swapped one has
    // conflicts, the message is empty.
    QVERIFY2(mt.conflicts.empty() && tm.conflicts.empty(),
             qPrintable(mt.conflicts.empty() ? QString() : describeConflict(mt.conflicts.front())));
    QCOMPARE(ordered(mt.text, "abonents"), (QByteArrayList{"102", "103", "120"}));
    QCOMPARE(ordered(tm.text, "abonents"), ordered(mt.text, "abonents"));
}

// One side moves a record out of a stretch; the other adds a record in that
// stretch and keeps the order: the move and the addition both stand.
void MergeTests::aMoveSurvivesTheOtherSidesAddition()
{
    const auto numbers = [](const QByteArrayList &list) {
        QByteArray out = kHead;
        for (qsizetype i = 0; i < list.size(); ++i)
            out += "[Number." + QByteArray::number(i) + "]\nNumber=" + list[i] + "\n";
        return SettingsText::parse(out);
    };
    const SettingsText b = numbers({"101", "102", "103", "104"});
    const SettingsText added = numbers({"101", "102", "150", "103", "104"});
    const SettingsText moved = numbers({"101", "103", "104", "102"});
    // Record 150 was added after 102, which the other side moved to the end. It keeps its place in
    // the stretch, between 101 and 103, and does not travel with 102.
    const QByteArrayList expected{"101", "150", "103", "104", "102"};
    // The pairs hold pointers, so the texts are not copied, and the loop runs the merge with each
    // text once as mine and once as theirs.
    for (const auto &[mine, theirs] : {std::pair{&added, &moved}, std::pair{&moved, &added}}) {
        const SettingsMerge merged = mergeSettingsTexts(b, *mine, *theirs, descriptors());
        QVERIFY(merged.conflicts.empty());
        QCOMPARE(ordered(merged.text, "abonents"), expected);
    }
}

void MergeTests::numberCheckRunsOnTheResult()
{
    // Mine rings 103 for "*" too; theirs removed 103: the merge rings nobody
    // who is gone.
    const SettingsText b = SettingsText::parse(kBase);
    // Mine adds a reference to 103 that the base did not have under "*", so the reference and the
    // removal of the subscriber are changes of different things and raise no conflict.
    const SettingsText m = SettingsText::parse(edited(kBase, {{"Numbers=101,102", "Numbers=101,102,103"}}));
    const SettingsText t = SettingsText::parse(office({k101, k102}));
    const SettingsMerge merged = mergeSettingsTexts(b, m, t, descriptors());
    QVERIFY(merged.conflicts.empty());
    QCOMPARE(merged.text.value("IncomingMask.0", "Numbers"), std::optional<QByteArray>("101,102"));
    // Mask 495 rang 103 alone. The mask itself stays, with an empty list, so the key must be
    // present with an empty value and not be missing.
    QCOMPARE(merged.text.value("IncomingMask.1", "Numbers"), std::optional<QByteArray>(""));
    QVERIFY(!ordered(merged.text, "abonents").contains("103"));
}

// [Synth] keys no descriptor names belong to the scenario all the same: what
// either side added or changed there reaches the result, beside the named
// prompts the model carries.
void MergeTests::voicePromptKeysNoDescriptorNames()
{
    const QByteArray base = edited(kBase, {{"vdscFree=free.wav", "vdscFree=free.wav\nmyGreeting=hello.wav"}});
    const QByteArray named = edited(base, {{"vdscFree=free.wav", "vdscFree=named.wav"}});
    // This side changes one key and adds another, so both ways of touching a key without a
    // descriptor are covered in one merge.
    const QByteArray unnamed = edited(base, {{"myGreeting=hello.wav", "myGreeting=bye.wav\nmyNight=night.wav"}});
    const SettingsText b = SettingsText::parse(base);
    // Both directions are run, since such a key could survive on one side and be dropped on the
    // other.
    for (const auto &[mine, theirs] : {std::pair{named, unnamed}, std::pair{unnamed, named}}) {
        const SettingsMerge merged =
            mergeSettingsTexts(b, SettingsText::parse(mine), SettingsText::parse(theirs), descriptors());
        QVERIFY(merged.conflicts.empty());
        QCOMPARE(merged.text.value("Synth", "vdscFree"), std::optional<QByteArray>("named.wav"));
        QCOMPARE(merged.text.value("Synth", "myGreeting"), std::optional<QByteArray>("bye.wav"));
        QCOMPARE(merged.text.value("Synth", "myNight"), std::optional<QByteArray>("night.wav"));
    }
    // Changed both ways, such a key is a conflict like any prompt.
    const SettingsMerge both =
        mergeSettingsTexts(b, SettingsText::parse(edited(base, {{"myGreeting=hello.wav", "myGreeting=mine.wav"}})),
                           SettingsText::parse(unnamed), descriptors());
    // The added myNight meets nothing on mine's side, so myGreeting is the only conflict.
    QCOMPARE(both.conflicts.size(), size_t(1));
    QCOMPARE(describeConflict(both.conflicts[0]),
             QString::fromUtf8(u8"Дескрипторы синтезаторов, Synth, myGreeting: моё «mine.wav», их «bye.wav»"));
}

// The merge's laws, over configurations changed at random (a fixed seed):
// merge(b, b, x) = x, merge(b, x, b) = x, merge(b, x, x) = x, and without
// conflicts the sides may be swapped.
void MergeTests::propertiesHoldForRandomEdits()
{
    QFile example(QStringLiteral(KORVAN_SOURCE "/examples/office.def"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    const QByteArray baseBytes = example.readAll();
    // The fixed seed makes each run produce the same edits, so the round number printed on a
    // failure is enough to find the case again.
    QRandomGenerator random(20261216);
    // The generator is captured by reference, so each call goes on in the same sequence and gives
    // a different text. An added or removed draw changes all the rounds after it.
    const auto change = [&random](const QByteArray &text) {
        TAtsSettings m = modelWithDefaultDescriptors();
        // The text is kept beside the model because sections like [Plugin0] are changed in the
        // text directly, while the other edits go through the model.
        SettingsText t = SettingsText::parse(text);
        readSettingsText(t, m);
        // The upper bound is exclusive, so a text gets one to four edits. Two of them may touch
        // the same thing, and a new value may equal the old one.
        for (int n = int(random.bounded(1, 5)); n > 0; --n) {
            // The count is taken again for each edit, as the edits before it may have added or
            // removed subscribers.
            const size_t count = m.Abonents.size();
            switch (random.bounded(8)) {
            case 0: // a field
                // bounded() needs a range above zero, and earlier removals may have emptied the
                // list.
                if (count)
                    m.Abonents[random.bounded(quint32(count))]->Desc = "d" + QByteArray::number(random.bounded(50));
                break;
            case 1: { // a new subscriber somewhere
                auto a = std::make_unique<TAbonentRec>();
                // There are only forty possible numbers, so the two sides sometimes add the same
                // one, and a text may even hold it twice.
                a->Number = "9" + QByteArray::number(random.bounded(40));
                // The bound is count + 1 because a new record may also go behind the last one.
                m.Abonents.insert(m.Abonents.begin() + random.bounded(quint32(count + 1)), std::move(a));
                break;
            }
            case 2: // one gone
                if (count)
                    m.Abonents.erase(m.Abonents.begin() + random.bounded(quint32(count)));
                break;
            case 3: // one moved
                if (count > 1) {
                    // Moving the pointer out leaves a null entry in its place, and the next line
                    // finds the record's old position by that null. The erase has to come before
                    // the insert, or the empty entry would stay in the list.
                    auto a = std::move(m.Abonents[random.bounded(quint32(count))]);
                    m.Abonents.erase(std::find(m.Abonents.begin(), m.Abonents.end(), nullptr));
                    // After the erase count - 1 records are left, so a position from 0 to count -
                    // 1 is valid and includes the end.
                    m.Abonents.insert(m.Abonents.begin() + random.bounded(quint32(count)), std::move(a));
                }
                break;
            case 4: // a number mask
                m.Masks.insert(random.bounded(quint32(m.Masks.size() + 1)),
                               "7" + QByteArray::number(random.bounded(9)));
                break;
            case 5:
                if (!m.IncomingMasks.empty())
                    m.IncomingMasks[random.bounded(quint32(m.IncomingMasks.size()))]->Desc =
                        "i" + QByteArray::number(random.bounded(9));
                break;
            case 6: m.Scenario.DBIndex = QByteArray::number(random.bounded(5)); break;
            // Three sections with three keys and three values make it likely that both sides touch
            // the same key, sometimes with the same value.
            case 7:
                t.setValue("Plugin" + QByteArray::number(random.bounded(3)),
                           "k" + QByteArray::number(random.bounded(3)), QByteArray::number(random.bounded(3)));
                break;
            }
        }
        // The model is written into the text that was parsed at the start, so the keys set
        // directly in the text are still there. Without this step the edits made to the model
        // would be lost.
        writeSettingsText(t, m, PasswordKey::builtIn());
        return t;
    };
    int clean = 0;
    for (int round = 0; round < 150; ++round) {
        const SettingsText b = SettingsText::parse(baseBytes);
        const SettingsText x = change(baseBytes), y = change(baseBytes);
        // The three pairs are merge(b, b, x), merge(b, x, b) and merge(b, x, x). In each of them
        // the only changes are those of x, so the result must equal x and have no conflicts.
        for (const auto &[mine, theirs] : {std::pair{&b, &x}, std::pair{&x, &b}, std::pair{&x, &x}}) {
            const SettingsMerge merged = mergeSettingsTexts(b, *mine, *theirs, descriptors());
            QVERIFY2(merged.conflicts.empty(), qPrintable(QString::number(round)));
            QVERIFY2(sameSettings(merged.text, x), qPrintable(QString::number(round)));
        }
        const SettingsMerge xy = mergeSettingsTexts(b, x, y, descriptors());
        // Two random sides may clash, and the swap law says nothing about such a pair. Those
        // rounds are passed over, and clean counts the ones that were tested.
        if (!xy.conflicts.empty())
            continue;
        ++clean;
        const SettingsMerge yx = mergeSettingsTexts(b, y, x, descriptors());
        // The swapped merge must be free of conflicts too: whether sides clash may not depend on
        // which of them is called mine.
        QVERIFY2(yx.conflicts.empty(), qPrintable(QString::number(round)));
        QVERIFY2(sameSettings(xy.text, yx.text), qPrintable(QString::number(round)));
    }
    // Most random pairs touch different things: the swap is tested often.
    QVERIFY2(clean > 50, qPrintable(QString::number(clean)));
}

void MergeTests::unreadableSideIsAnError()
{
    const SettingsText b = SettingsText::parse(kBase);
    // Base and mine are the same readable text, so the error can only be about the third one, and
    // its message has to name that side.
    const SettingsMerge merged =
        mergeSettingsTexts(b, b, SettingsText::parse("[Version]\nFileVersion=9\n"), descriptors());
    QVERIFY(!merged.ok);
    QVERIFY2(merged.error.contains(QLatin1String("theirs")), qPrintable(merged.error));
}

// The texts given as their bytes, read and let go of one by one, merge as the
// texts given read do; the error told is still the first side's of base,
// mine, theirs, although theirs is read before mine.
void MergeTests::bytesMergeAsTheTextsDo_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("mine");
    QTest::addColumn<QByteArray>("theirs");
    // This is how many conflicts are decided, counted from the first, each for theirs. Zero leaves
    // them all open.
    QTest::addColumn<int>("theirsDecided");
    QTest::addColumn<QString>("errorNames");
    const QByteArray unreadable = "[Version]\nFileVersion=9\n";
    const QByteArray mine = edited(kBase, {{"Desc=b", "Desc=mine"}, {"vdscFree=free.wav", "vdscFree=m.wav"}});
    const QByteArray theirs = office({k101, k102, k103, "Number=104\nAK=4"});
    // The edit of x=1 also matches the end of DBIndex=1, so this side changes the scenario as well
    // as [Plugin]. Mine touches neither, which leaves the description of 102 as the only conflict,
    // and one decision is enough.
    const QByteArray clash = edited(kBase, {{"Desc=b", "Desc=theirs"}, {"x=1", "x=9"}});
    QTest::newRow("both sides' changes") << kBase << mine << theirs << 0 << QString();
    QTest::newRow("a conflict left open") << kBase << mine << clash << 0 << QString();
    QTest::newRow("a conflict decided") << kBase << mine << clash << 1 << QString();
    // Base and theirs are both unreadable here, and the error must name base. The next row does
    // the same for mine against theirs.
    QTest::newRow("unreadable base") << unreadable << mine << unreadable << 0 << "base";
    QTest::newRow("unreadable mine and theirs") << kBase << unreadable << unreadable << 0 << "mine";
    QTest::newRow("unreadable theirs") << kBase << mine << unreadable << 0 << "theirs";
}

void MergeTests::bytesMergeAsTheTextsDo()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, mine);
    QFETCH(QByteArray, theirs);
    QFETCH(int, theirsDecided);
    QFETCH(QString, errorNames);
    const std::vector<MergeSide> sides(size_t(theirsDecided), MergeSide::Theirs);
    const SettingsMerge fromTexts = mergeSettingsTexts(SettingsText::parse(base), SettingsText::parse(mine),
                                                       SettingsText::parse(theirs), descriptors(), sides);
    // The argument types select the overload: QByteArray here, parsed SettingsText above. Each
    // argument is a temporary copy that the merge can let go of once it has been read.
    const SettingsMerge fromBytes =
        mergeSettingsTexts(QByteArray(base), QByteArray(mine), QByteArray(theirs), descriptors(), sides);
    QCOMPARE(fromBytes.ok, errorNames.isEmpty());
    QCOMPARE(fromTexts.ok, fromBytes.ok);
    // The whole message is compared, so both ways of merging must name the same side and give the
    // same reason.
    QCOMPARE(fromBytes.error, fromTexts.error);
    if (!fromBytes.ok) {
        QVERIFY2(fromBytes.error.contains(errorNames), qPrintable(fromBytes.error));
        // A failed merge has no conflicts or text worth comparing, so the row ends here.
        return;
    }
    QStringList textConflicts, bytesConflicts;
    for (const MergeConflict &c : fromTexts.conflicts)
        textConflicts << describeConflict(c);
    for (const MergeConflict &c : fromBytes.conflicts)
        bytesConflicts << describeConflict(c);
    // The order counts as well as the wording, since decisions are handed over as a plain list and
    // must mean the same conflicts in both overloads.
    QCOMPARE(bytesConflicts, textConflicts);
    QCOMPARE(fromBytes.resolved, fromTexts.resolved);
    QCOMPARE(fromBytes.fromTheirs, fromTexts.fromTheirs);
    // The texts are compared only when no conflict is open. They are compared byte by byte, which
    // is stricter than sameSettings().
    if (fromBytes.resolved)
        QCOMPARE(fromBytes.text.serialize(), fromTexts.text.serialize());
}

// A name that stands twice is matched by which occurrence it is, over the
// whole list: here the second 555 stands a thousand records after the first,
// further than the merge reads records at a time.
void MergeTests::repeatedNamesMatchAcrossALongList_data()
{
    QTest::addColumn<bool>("subscribers");
    QTest::newRow("subscribers") << true;
    QTest::newRow("incoming masks") << false;
}

void MergeTests::repeatedNamesMatchAcrossALongList()
{
    QFETCH(bool, subscribers);
    // Record i: its name, description and other field (channels, or numbers).
    const auto longOffice = [subscribers](const QByteArray &firstDesc, const QByteArray &secondDesc,
                                          const QByteArray &secondOther) {
        QByteArray out = kHead;
        // The masks ring 101 or 102, and the merge drops numbers that no subscriber has. Without
        // these two records the Numbers lists would come back empty.
        if (!subscribers)
            out += "[Number.0]\nNumber=101\n[Number.1]\nNumber=102\n";
        for (int i = 0; i < 1100; ++i) {
            // The names run from 10000 to 11099 and none of them is 555, so the only name that
            // stands twice is the one set below.
            QByteArray name = QByteArray::number(10000 + i), desc = i == 0 ? firstDesc : "d";
            QByteArray other = subscribers ? QByteArray::number(i + 1) : QByteArray("101");
            // The two records named 555 stand at 3 and 1090, which is 1087 apart. Bringing them
            // closer together could put both into one batch of the merge, and the test would no
            // longer cover the long distance.
            if (i == 3) {
                name = "555";
                desc = "first 555";
            } else if (i == 1090) {
                name = "555";
                desc = secondDesc;
                other = secondOther;
            }
            const QByteArray n = QByteArray::number(i);
            out += subscribers
                       ? "[Number." + n + "]\nNumber=" + name + "\nAK=" + other + "\nDesc=" + desc + "\n"
                       : "[IncomingMask." + n + "]\nMask=" + name + "\nDesc=" + desc + "\nNumbers=" + other + "\n";
        }
        return out;
    };
    // The first value is what the loop would give record 1090 anyway, 1090 + 1 = 1091 for
    // subscribers, so base and mine hold an ordinary value there and only theirs changes it.
    const QByteArray otherBefore = subscribers ? "1091" : "101", otherAfter = subscribers ? "5000" : "102";
    // Mine changes the description of the second 555. Theirs changes its other field and the
    // description of record 0, so one record takes a change from each side without a conflict.
    const QByteArray base = longOffice("d", "second 555", otherBefore), mine = longOffice("d", "mine", otherBefore),
                     theirs = longOffice("theirs", "second 555", otherAfter);
    // The merge is run through both overloads, because the one taking bytes reads its input in its
    // own way.
    for (const bool asBytes : {false, true}) {
        const SettingsMerge merged =
            asBytes ? mergeSettingsTexts(QByteArray(base), QByteArray(mine), QByteArray(theirs), descriptors())
                    : mergeSettingsTexts(SettingsText::parse(base), SettingsText::parse(mine),
                                         SettingsText::parse(theirs), descriptors());
        QVERIFY2(merged.ok, qPrintable(merged.error));
        QVERIFY(merged.conflicts.empty());
        // The two are the description of record 0 and the other field of record 1090. A mismatched
        // 555 would show up as additional changes or as a conflict.
        QCOMPARE(merged.fromTheirs, 2);
        TAtsSettings m = modelWithDefaultDescriptors();
        QVERIFY(readSettingsText(merged.text, m).ok);
        QCOMPARE(subscribers ? m.Abonents.size() : m.IncomingMasks.size(), size_t(1100));
        // Both kinds of record are brought to the same order of name, description and other field,
        // so the checks below serve both rows.
        const auto record = [&m, subscribers](size_t i) {
            if (subscribers)
                return QByteArrayList{m.Abonents[i]->Number, m.Abonents[i]->Desc, m.Abonents[i]->AK};
            return QByteArrayList{m.IncomingMasks[i]->Mask, m.IncomingMasks[i]->Desc, m.IncomingMasks[i]->Numbers};
        };
        QCOMPARE(record(0).value(1), QByteArray("theirs"));
        // The first 555 must be untouched. Its other field is 3 + 1 = 4 for subscribers and the
        // common "101" for masks.
        QCOMPARE(record(3), (QByteArrayList{"555", "first 555", subscribers ? "4" : "101"}));
        // Mine's description and theirs' other field have met in the second 555, which shows that
        // it was matched with its own counterpart and not with the first.
        QCOMPARE(record(1090), (QByteArrayList{"555", "mine", otherAfter}));
    }
}

// The class with Q_OBJECT is defined in a .cpp file, so the output of moc has to be included
// below, after the class definition.
KORVAN_TEST_CLASS(MergeTests)
#include "tst_merge.moc"
