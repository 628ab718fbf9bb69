// Two configurations compared as settings: what a preview and korvanctl diff show.

#include "TestSupport.h"

#include "settings/Cp1251.h"
#include "settings/Password.h"
#include "compare/SettingsComparison.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"
#include "settings/SynthDefinitions.h"
#include "files/ResUtils.h"

#include <QtTest>

namespace {

// Builds pairs of configuration texts that differ in one known way, compares them and checks the
// exact list of changes that comes out. The data slots edit a base text and state the expected
// lines, the test slots parse both texts, run the comparison, and flatten its changes through a
// shared helper into one string each. That makes the order of the changes part of what is tested,
// not just their presence. Further tests cover a legacy text against its own save, inputs that
// cannot be read, the description shown to people, and lists of thousands of records.
SynthDefinitions defaultDefinitions()
{
    QSet<QString> taken = mainWindowControlNamesFolded();
    return parseSynthDefinitions(
        SettingsText::parse(LoadResourceText(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), false)), taken);
}

// One line per change: kind, group, item, and field with old and new value.
QStringList lines(const SettingsComparison &c)
{
    // The strings follow the order of c.changes, so a test that compares this list also pins the
    // order in which groups and records are reported.
    QStringList out;
    for (const SettingsChange &x : c.changes) {
        QString line = QLatin1String(changeKindName(x.kind)) + QLatin1Char(' ') + x.group + QLatin1Char(' ')
                       + cp1251::decode(x.item);
        // Added, removed and kept entries stand for a whole item, so they end after its name.
        // Changed and moved ones carry a field and two values. An empty field still gets its
        // separators, which is why a moved mask reads "c  3->1" with two spaces, and an empty
        // value leaves nothing on its side of the arrow.
        if (x.kind == SettingsChange::Kind::Changed || x.kind == SettingsChange::Kind::Moved)
            line += QLatin1Char(' ') + cp1251::decode(x.field) + QStringLiteral(" ") + cp1251::decode(x.before)
                    + QStringLiteral("->") + cp1251::decode(x.after);
        out.append(line);
    }
    return out;
}

// The rows derive their second text from this one by replacing exact byte runs, line ends
// included. QByteArray::replace does nothing when the run is not found, so a change here must keep
// those runs intact or be carried into the rows. The text ends with a line end, which lets a row
// append a further section directly.
const QByteArray kBase = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=34 7C B7 59 F5\r\n"
                         "[Number.0]\r\nNumber=101\r\nAK=1\r\nDesc=a\r\n"
                         "[Number.1]\r\nNumber=102\r\nAK=2\r\n"
                         "[Number.2]\r\nService=900\r\nServiceScn=4\r\n"
                         "[IncomingMask.0]\r\nMask=8*\r\nNumbers=101\r\n"
                         "[Masks]\r\n0=a\r\n1=b\r\n2=c\r\n"
                         "[AONs]\r\nNode000000=1-10\r\nType000000=0\r\nNode000001=11-20\r\nType000001=1\r\n"
                         "[Scenario]\r\nDBIndex=1\r\n"
                         "[Plugin]\r\nx=1\r\n";

} // namespace

// Qt Test calls the slot with the _data suffix first and then runs the slot of the same name once
// for each row it added. The column names and types given there must match the QFETCH calls.
class ComparisonTests : public QObject
{
    Q_OBJECT

private slots:
    void comparesSettingsNotLines_data();
    void comparesSettingsNotLines();
    void otherProgramsSectionsAreOrderedLines_data();
    void otherProgramsSectionsAreOrderedLines();
    void legacyTextAgainstItsSave();
    void describedForPeople();
    void largeListsComparedRecordByRecord_data();
    void largeListsComparedRecordByRecord();
};

// What other programs keep twice (a key, a line, a whole section) is theirs:
// a change of any copy is a difference.
void ComparisonTests::otherProgramsSectionsAreOrderedLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("expected");

    // One known section in front gives the comparison a readable configuration, and since it is
    // the same on both sides it adds no line to the expected lists.
    const QByteArray head = "[Version]\nFileVersion=3\n[Number.0]\nNumber=101\n";
    // [Other] stands between the two [Dialer] sections on purpose. The expected lists name
    // [Dialer], then [Dialer] (2), then [Other], so a repeated section is reported next to its
    // first copy and not at its place in the text.
    const QByteArray dialer = head + "[Dialer]\nRoute=8495\nRoute=8499\nTrunk=1\n[Other]\nq=1\n[Dialer]\nB=2\n";
    const QString u = QStringLiteral("Разделы, которые редактор не изменяет ");
    // The copy is needed because replace edits in place and dialer serves the other rows too. The
    // first Route line still matches, so the loss is tied to 8499 and shown with nothing after the
    // arrow.
    QTest::newRow("the second line of a repeated key gone")
        << dialer << QByteArray(dialer).replace("Route=8499\n", "")
        << QStringList{u + "[Dialer] Route 8499->", u + "[Dialer] (2)", u + "[Other]"};
    QTest::newRow("the second line of a repeated key changed")
        << dialer << QByteArray(dialer).replace("Route=8499", "Route=8412")
        << QStringList{u + "[Dialer] Route 8499->8412", u + "[Dialer] (2)", u + "[Other]"};
    // Losing a whole section gives one removed line for the second copy, without a line for its
    // key B. The first [Dialer] is still reported as kept.
    QTest::newRow("the second section of a name gone")
        << dialer << QByteArray(dialer).replace("[Dialer]\nB=2\n", "")
        << QStringList{u + "[Dialer]", "removed " + u + "[Dialer] (2)", u + "[Other]"};
    QTest::newRow("a key of the second section changed")
        << dialer << QByteArray(dialer).replace("B=2", "B=3")
        << QStringList{u + "[Dialer]", u + "[Dialer] (2) B 2->3", u + "[Other]"};
    QTest::newRow("a second section of a name added")
        << dialer << dialer + "[Other]\nq=1\n"
        << QStringList{u + "[Dialer]", u + "[Dialer] (2)", u + "[Other]", "added " + u + "[Other] (2)"};
    QTest::newRow("two lines swapped") << dialer
                                       << QByteArray(dialer).replace("Route=8495\nRoute=8499", "Route=8499\nRoute=8495")
                                       << QStringList{u + "[Dialer] Route 1->2", u + "[Dialer] (2)", u + "[Other]"};
    // A line without "=" has no key, so the field is empty and the whole line stands as the value.
    // The second "run" counts as one added line, hence nothing before the arrow.
    QTest::newRow("a line without \"=\" repeated") << head + "[P]\nrun\nx=1\n"
                                                   << head + "[P]\nrun\nrun\nx=1\n"
                                                   << QStringList{u + "[P]  ->run"};
}

void ComparisonTests::otherProgramsSectionsAreOrderedLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, expected);
    // Kept and changed lines read alike here: "kept" is written by the row as
    // the group alone, a difference with its kind.
    QStringList got;
    // Both texts are parsed from the fetched bytes, and the synthesizer definitions are the same
    // for each row, so the rows differ by their texts alone.
    const SettingsComparison c =
        compareSettingsTexts(SettingsText::parse(before), SettingsText::parse(after), defaultDefinitions());
    QVERIFY2(c.ok, qPrintable(c.error));
    for (const QString &line : lines(c)) {
        // Five characters are "kept " itself. A changed or moved line can still be told from a
        // kept one by the field and arrow at its end, while removed and added lines have no such
        // tail and therefore keep their kind.
        if (line.startsWith(QLatin1String("kept ")))
            got << line.mid(5);
        else if (line.startsWith(QLatin1String("changed ")) || line.startsWith(QLatin1String("moved ")))
            got << line.mid(line.indexOf(QLatin1Char(' ')) + 1);
        else
            got << line;
    }
    QCOMPARE(got, expected);
    // Each row holds a real difference, including the ones where just a repeated line or section
    // was touched, so the comparison as a whole must report one.
    QVERIFY(c.differs());
}

void ComparisonTests::comparesSettingsNotLines_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("expected");

    QByteArray reordered = kBase;
    // This has to run before the line ends are replaced, because the run it looks for contains
    // "\r\n" and would no longer be found afterwards.
    reordered.replace("Number=101\r\nAK=1\r\nDesc=a", "Desc=a\r\n  AK = 1\r\nNumber=101");
    reordered.replace("\r\n", "\n");
    QTest::newRow("key order, blanks and line ends")
        << reordered << QStringList{QStringLiteral("kept Разделы, которые редактор не изменяет [Plugin]")};

    QByteArray moved = kBase;
    // The masks a, b, c become c, a, b, d. Taking c from place 3 to place 1 explains the new
    // order, so a and b are not reported although each now stands one place lower. Places count
    // from 1.
    moved.replace("0=a\r\n1=b\r\n2=c", "0=c\r\n1=a\r\n2=b\r\n3=d");
    QTest::newRow("a number mask moved, one added")
        << moved
        << QStringList{QStringLiteral("added Маски номеров d"), QStringLiteral("moved Маски номеров c  3->1"),
                       QStringLiteral("kept Разделы, которые редактор не изменяет [Plugin]")};

    QByteArray records = kBase;
    // The section name [Number.1] stays, but a subscriber is identified by its number. The edit
    // therefore reads as 102 removed and 105 added, not as a changed Number field.
    records.replace("[Number.1]\r\nNumber=102\r\nAK=2\r\n", "[Number.1]\r\nNumber=105\r\nAK=2\r\n");
    records.replace("AK=1\r\nDesc=a", "AK=7\r\nDesc=b");
    // An incoming mask is identified by its Mask value, so 8* is removed and 9* added even though
    // Numbers is the same in both.
    records.replace("Mask=8*\r\nNumbers=101", "Mask=9*\r\nNumbers=101");
    records.replace("ServiceScn=4", "ServiceScn=5");
    QTest::newRow("subscribers, services and incoming masks by number")
        << records
        << QStringList{QStringLiteral("changed Внутренние номера 101 AK 1->7"),
                       QStringLiteral("changed Внутренние номера 101 Desc a->b"),
                       QStringLiteral("removed Внутренние номера 102"),
                       QStringLiteral("added Внутренние номера 105"),
                       QStringLiteral("changed Службы 900 ServiceScn 4->5"),
                       QStringLiteral("removed Входящие 8*"),
                       QStringLiteral("added Входящие 9*"),
                       QStringLiteral("kept Разделы, которые редактор не изменяет [Plugin]")};

    QByteArray groups = kBase;
    // Group 11-20 goes from place 2 to place 1 and from type 1 to type 2, which gives two separate
    // lines. Group 1-10 keeps its type and is merely pushed down, so it yields none. Each Type
    // line has to travel with the Node of the same index.
    groups.replace(
        "Node000000=1-10\r\nType000000=0\r\nNode000001=11-20\r\nType000001=1",
        "Node000000=11-20\r\nType000000=2\r\nNode000001=1-10\r\nType000001=0\r\nNode000002=30\r\nType000002=0");
    QTest::newRow("caller-ID groups moved, retyped, added")
        << groups
        << QStringList{QStringLiteral("added АОНы 30"), QStringLiteral("moved АОНы 11-20  2->1"),
                       QStringLiteral("changed АОНы 11-20 Type 1->2"),
                       QStringLiteral("kept Разделы, которые редактор не изменяет [Plugin]")};

    QByteArray unknown = kBase;
    // The section name differs in case alone, yet the two are paired and shown in the spelling of
    // the first text. The key y is absent before, hence the empty left side, and [Other] is
    // reported as one added section.
    unknown.replace("[Plugin]\r\nx=1\r\n", "[plugin]\r\nx=2\r\ny=3\r\n[Other]\r\nz=1\r\n");
    unknown.replace("DBIndex=1", "DBIndex=2");
    // A password change is expected as "нет" and "задан", so the stored bytes do not appear in the
    // result. The value in the base text counts as no password.
    unknown.replace("Password=34 7C B7 59 F5", "Password=6B");
    QTest::newRow("scenario, password and sections the editor does not know")
        << unknown
        << QStringList{QStringLiteral("changed Настройки сценария DBIndex DBIndex 1->2"),
                       QStringLiteral("changed Пароль Password Password нет->задан"),
                       QStringLiteral("changed Разделы, которые редактор не изменяет [Plugin] x 1->2"),
                       QStringLiteral("changed Разделы, которые редактор не изменяет [Plugin] y ->3"),
                       QStringLiteral("added Разделы, которые редактор не изменяет [Other]")};

    QByteArray twice = kBase;
    // With both subscribers numbered 101, the first pairs with the 101 of the base and the second
    // is named "101 (2)". The base has no second 101, so it counts as added, and 102 as removed.
    twice.replace("[Number.1]\r\nNumber=102\r\nAK=2\r\n", "[Number.1]\r\nNumber=101\r\nAK=2\r\n");
    QTest::newRow("the second of two subscribers with one number")
        << twice
        << QStringList{QStringLiteral("removed Внутренние номера 102"),
                       QStringLiteral("added Внутренние номера 101 (2)"),
                       QStringLiteral("kept Разделы, которые редактор не изменяет [Plugin]")};

    QByteArray plainLine = kBase;
    plainLine.replace("[Plugin]\r\nx=1\r\n", "[Plugin]\r\nx=1\r\nno key here\r\n");
    QTest::newRow("a line without \"=\" in a section the editor does not know")
        << plainLine
        << QStringList{QStringLiteral("changed Разделы, которые редактор не изменяет [Plugin]  ->no key here")};

    QByteArray keyTwice = kBase;
    // The new line is put before the old one. Pairing by key and position alone would give x 1->2
    // plus an added 1; the expected result keeps x=1 matched and reports just the line x=2.
    keyTwice.replace("[Plugin]\r\nx=1\r\n", "[Plugin]\r\nx=2\r\nx=1\r\n");
    QTest::newRow("a key twice in a section the editor does not know: the line added")
        << keyTwice << QStringList{QStringLiteral("changed Разделы, которые редактор не изменяет [Plugin] x ->2")};

    // The base has no [Synth] section, so the value before is empty. The item and the field are
    // both the key name, which is why it appears twice in the line.
    QByteArray prompt = kBase + "[Synth]\r\nvdscFree=free.wav\r\n";
    QTest::newRow("a voice-prompt value")
        << prompt
        << QStringList{QStringLiteral("changed Дескрипторы синтезаторов vdscFree vdscFree ->free.wav"),
                       QStringLiteral("kept Разделы, которые редактор не изменяет [Plugin]")};

    QByteArray emptyPassword = kBase;
    // The base value and the empty one both mean that no password is set, so differing bytes must
    // not yield a change.
    emptyPassword.replace("Password=34 7C B7 59 F5", "Password=");
    QTest::newRow("an empty password is no password, as the marker")
        << emptyPassword << QStringList{QStringLiteral("kept Разделы, которые редактор не изменяет [Plugin]")};
}

void ComparisonTests::comparesSettingsNotLines()
{
    QFETCH(QByteArray, after);
    QFETCH(QStringList, expected);
    const SettingsComparison c =
        compareSettingsTexts(SettingsText::parse(kBase), SettingsText::parse(after), defaultDefinitions());
    QVERIFY2(c.ok, qPrintable(c.error));
    QCOMPARE(lines(c), expected);
    // Kept lines inform the reader but are not differences. differs() must be false exactly when
    // the row expects nothing but kept lines, as in the rows for key order and for the empty
    // password.
    const bool onlyKept = expected.filter(QRegularExpression(QStringLiteral("^kept "))).size() == expected.size();
    QCOMPARE(c.differs(), !onlyKept);

    // Texts handed over are let go as they are read: what is taken of the
    // texts themselves (the password, other programs' sections) comes out the
    // same and in the same place.
    const SettingsComparison usedUp = compareSettingsTexts(SettingsText::parse(kBase), SettingsText::parse(after),
                                                           modelWithDefaultDescriptors().Synth);
    QVERIFY2(usedUp.ok, qPrintable(usedUp.error));
    QCOMPARE(lines(usedUp), expected);
}

// A structure version 1 text saved as version 3 holds the same settings: only
// the version differs.
void ComparisonTests::legacyTextAgainstItsSave()
{
    const SettingsText legacy = SettingsText::parse(readFixture(QStringLiteral("v1.def")));
    // The model starts with the default descriptors, then takes the settings from the legacy text.
    // Reading must succeed before the save, or the comparison would say nothing about the
    // conversion.
    TAtsSettings model = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(legacy, model).ok);
    // Saving works on a copy of the legacy text, not on an empty one. That is how [Notes], which
    // the editor does not change, is still there to be reported as kept.
    SettingsText saved = legacy;
    writeSettingsText(saved, model, PasswordKey::builtIn());
    const SettingsComparison c = compareSettingsTexts(legacy, saved, defaultDefinitions());
    QVERIFY2(c.ok, qPrintable(c.error));
    QCOMPARE(lines(c), (QStringList{QStringLiteral("changed Версия FileVersion FileVersion 1->3"),
                                    QStringLiteral("kept Разделы, которые редактор не изменяет [Notes]")}));

    // What the editor would not open is no configuration to compare.
    for (const QByteArray &other :
         {QByteArray("[Version]\r\nFileVersion=9\r\n"), readFixture(QStringLiteral("bad_aon.def"))}) {
        // The legacy text is readable and stands first, so the failure belongs to the other side
        // and the error has to say so.
        const SettingsComparison unreadable =
            compareSettingsTexts(legacy, SettingsText::parse(other), defaultDefinitions());
        QVERIFY(!unreadable.ok);
        QVERIFY2(unreadable.error.startsWith(QLatin1String("the second configuration")), qPrintable(unreadable.error));
        // The explicit copy gives the call a temporary of its own, leaving legacy intact for the
        // next round of the loop. The error must match the one above, and no partial list of
        // changes may remain.
        const SettingsComparison handedOver =
            compareSettingsTexts(SettingsText(legacy), SettingsText::parse(other), modelWithDefaultDescriptors().Synth);
        QVERIFY(!handedOver.ok);
        QCOMPARE(handedOver.error, unreadable.error);
        QVERIFY(handedOver.changes.isEmpty());
    }
}

void ComparisonTests::describedForPeople()
{
    QByteArray after = kBase;
    after.replace("0=a\r\n1=b\r\n2=c", "0=c\r\n1=a\r\n2=b");
    after.replace("AK=1\r\nDesc=a", "AK=1\r\nDesc=" + cp("Склад"));
    const SettingsComparison c =
        compareSettingsTexts(SettingsText::parse(kBase), SettingsText::parse(after), defaultDefinitions());
    // Each group gets a heading and its changes are indented below it: "*" marks a changed field,
    // "↕" a move with its places, and "=" a kept section. The groups come in the order of the
    // comparison, not in that of the edits above.
    QCOMPARE(describeComparison(c),
             QStringLiteral("Внутренние номера\n  * 101, Desc: «a» → «Склад»\nМаски номеров\n  ↕ c: место 3 → 1\n"
                            "Разделы, которые редактор не изменяет\n  = [Plugin]\n"));
    // A comparison without changes gives no headings at all. Null and empty strings compare equal
    // in QCOMPARE, so either passes.
    QCOMPARE(describeComparison(SettingsComparison()), QString());
}

// Lists of thousands of records are compared record by record, their fields
// made as each pair is compared, in the order of the list or out of it: a
// change next to where such work is split, a number named twice on both sides
// of it, the last record and the records added and removed are each found
// once, and nothing else is.
void ComparisonTests::largeListsComparedRecordByRecord_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<QStringList>("expected");
    const QString group = QStringLiteral("Внутренние номера ");
    // No moved line is expected here. Removing 2500 shifts each later record up by one place, and
    // that alone is not a change of order.
    QTest::newRow("in list order") << false << QStringList{"changed " + group + "2023 Desc d1023->x",
                                                           "changed " + group + "2024 Desc d1024->y",
                                                           "changed " + group + "2023 (2) Desc d1025->z",
                                                           "removed " + group + "2500",
                                                           "changed " + group + "3499 AK 2499->7",
                                                           "added " + group + "9999"};
    // Reversed, the two records of 2023 trade places: the first of them now
    // is the one the list held second.
    QTest::newRow("in reverse order") << true << QStringList{"changed " + group + "2023 AK 1023->1025",
                                                             "changed " + group + "2023 Desc d1023->z",
                                                             "changed " + group + "2024 Desc d1024->y",
                                                             "changed " + group + "2023 (2) AK 1025->1023",
                                                             "changed " + group + "2023 (2) Desc d1025->x",
                                                             "removed " + group + "2500",
                                                             "changed " + group + "3499 AK 2499->7",
                                                             "added " + group + "9999",
                                                             "moved " + group + "порядок изменён  ->"};
}

void ComparisonTests::largeListsComparedRecordByRecord()
{
    QFETCH(bool, reversed);
    QFETCH(QStringList, expected);
    // The expected lists depend on this count: the last record has index 2499, which gives number
    // 3499 and the old AK 2499. It must also stay above 1500, the index of the record left out.
    constexpr int kCount = 2500;
    const auto subscriber = [](int n, int number, const QByteArray &desc, int channel) {
        return "[Number." + QByteArray::number(n) + "]\r\nNumber=" + QByteArray::number(number)
               + "\r\nAK=" + QByteArray::number(channel) + "\r\nDesc=" + desc + "\r\n";
    };
    // Subscriber i has number 1000 + i, but the 1026th has the 1024th's.
    const auto numberOf = [](int i) { return i == 1025 ? 2023 : 1000 + i; };
    struct Record
    {
        int number;
        QByteArray desc;
        int channel;
    };
    QByteArray before = "[Version]\r\nFileVersion=3\r\n";
    std::vector<Record> records;
    for (int i = 0; i < kCount; ++i) {
        const QByteArray desc = "d" + QByteArray::number(i);
        before += subscriber(i, numberOf(i), desc, i);
        // The record is already in the first text at this point, so skipping it here drops it from
        // the second one alone and makes 2500 the removed number.
        if (i == 1500)
            continue;
        const QByteArray now = i == 1023 ? "x" : i == 1024 ? "y" : i == 1025 ? "z" : desc;
        // Apart from the three descriptions and the last channel, records are carried over
        // unchanged, so an extra line in the result means that a pair was matched wrongly.
        records.push_back({numberOf(i), now, i == kCount - 1 ? 7 : i});
    }
    records.push_back({9999, "new", 1});
    if (reversed)
        std::reverse(records.begin(), records.end());
    QByteArray after = "[Version]\r\nFileVersion=3\r\n";
    // Sections are numbered afresh without gaps, after any reversal. In list order, subscriber
    // 2501 goes from [Number.1501] to [Number.1500], and this must not show up as a difference.
    for (size_t n = 0; n < records.size(); ++n)
        after += subscriber(int(n), records[n].number, records[n].desc, records[n].channel);

    const SettingsComparison c =
        compareSettingsTexts(SettingsText::parse(before), SettingsText::parse(after), defaultDefinitions());
    QVERIFY2(c.ok, qPrintable(c.error));
    QCOMPARE(lines(c), expected);
    const SettingsComparison usedUp = compareSettingsTexts(SettingsText::parse(before), SettingsText::parse(after),
                                                           modelWithDefaultDescriptors().Synth);
    QCOMPARE(lines(usedUp), expected);
}

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included in
// this same source, after the class definition.
KORVAN_TEST_CLASS(ComparisonTests)
#include "tst_comparison.moc"
