// Reading a settings text of structure version 1, 2 or 3 into the model.

#include "TestSupport.h"

#include "settings/Messages.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"

#include <QtTest>

namespace {

// Feeds settings texts, from literals or fixture files, through the parser and the reader, then
// compares the filled model and the outcome with what is expected. Small helpers flatten parts of
// the model to byte strings, so that one comparison covers values, count and order together. Slots
// ending in _data supply the rows that the slot of the same name fetches. Tests that look at
// descriptor values start from modelWithDefaultDescriptors, because the reader fills descriptors
// that are already in the model and adds none; others start from a plain TAtsSettings.
ReadOutcome read(const QByteArray &bytes, TAtsSettings &model)
{
    return readSettingsText(SettingsText::parse(bytes), model);
}

// Gives "number:channels" for each subscriber in model order, such as "101:5,6", so a wrong order
// or an extra subscriber fails the comparison just as a wrong value does.
QByteArrayList numbersAndChannels(const TAtsSettings &model)
{
    QByteArrayList out;
    for (const auto &a : model.Abonents)
        out << a->Number.bytes() + ":" + a->AK.bytes();
    return out;
}

// Matches INIValue exactly, letter case included, though the reader itself ignores case in these
// keys. The pointer leads into the model's own list and must not outlive it. A missing key gives
// null, which callers dereference unchecked, so pass a key that modelWithDefaultDescriptors
// provides.
const TSynthDescriptor *descriptor(const TAtsSettings &model, const char *key)
{
    for (const TSynthDescriptor &d : model.Synth) {
        if (d.INIValue == key)
            return &d;
    }
    return nullptr;
}

// Builds the expected notice from the shared message constant, so rewording it does not break the
// version tests; only version2Fixture pins a phrase of it literally.
QString oldVersionWarning(int version)
{
    return QString::fromUtf8(msg::kOldVersionWarning).arg(version);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named like another plus _data just before
// its namesake, so the pairs must keep matching names. No state is held in the class; the slots
// build their own models and can be run singly.
class ReaderTests : public QObject
{
    Q_OBJECT

private slots:
    void version3Fixture();
    void version1Fixture();
    void version2Fixture();
    void legacyJoining_data();
    void legacyJoining();
    void legacyTimeouts_data();
    void legacyTimeouts();
    void legacyDescriptorsAndIgnoredSections();
    void versionAndWarning_data();
    void versionAndWarning();
    void numberSectionsStopAtGap();
    void serviceOrSubscriber_data();
    void serviceOrSubscriber();
    void version3Defaults();
    void flagsKeepLowEightBits_data();
    void flagsKeepLowEightBits();
    void incomingMasksStopAtGap();
    void masksByPosition_data();
    void masksByPosition();
    void aonGroups_data();
    void aonGroups();
    void badAonTypeStopsReading();
    void synthLaterLineWins();
    void scenarioDefaults();
    void readingClearsThePreviousModel();
    void capacityCuts();
    void legacyJoinIsCutToCapacity();
};

// Compares the whole model through describe, which lists subscribers, services, incoming masks,
// masks, AON groups, the scenario and descriptors in that order. The six descriptors appear even
// when their value is empty.
void ReaderTests::version3Fixture()
{
    TAtsSettings m = modelWithDefaultDescriptors();
    const ReadOutcome r = read(readFixture("v3.def"), m);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.warning.isEmpty());
    QVERIFY(!r.duplicateNumbers);
    QCOMPARE(m.FileVersion, 3);
    // The incoming mask loses 999 (no such subscriber) and the blanks after its commas.
    const QByteArrayList expected{
        "abonent Number=101 AK=1-4,7 TimeOut=15000 AAPostBox=501 AON=4951234567 Desc=" + cp("Приёмная")
            + " Group=" + cp("Офис") + " NumInGroup=2 InterceptList=102,\"10 3\" IncomingNotification=1 PlantPlace=0",
        "abonent Number=102 AK=-1 TimeOut=-1 AAPostBox= AON= Desc=" + cp("Склад")
            + " Group= NumInGroup=-1 InterceptList= IncomingNotification=0 PlantPlace=2",
        "service Service=300 ServiceScn=5 Desc=" + cp("Справочная"),
        "incoming Mask=* Desc=" + cp("По умолчанию") + " Numbers=101,102",
        "incoming Mask= Desc=" + cp("Пустая") + " Numbers=",
        "mask 03",
        "mask xxx",
        "aon Nodes=1-127,130-139 Type=1",
        "aon Nodes=0 Type=3",
        "scenario 1 2 -1 8495",
        "synth vdscFree=free.wav",
        "synth vdscBlocked=",
        "synth vdscTechError=err.wav",
        "synth vdscTarError=",
        "synth vdscHold=",
        "synth vdscRedirBuzy=",
    };
    QCOMPARE(describe(m), expected);
}

// Defaults differ from version 3: a legacy subscriber without a timeout line has TimeOut -1, not
// 10000, and NumInGroup is 0, not -1. Compare version3Defaults before unifying the two paths.
void ReaderTests::version1Fixture()
{
    TAtsSettings m = modelWithDefaultDescriptors();
    const ReadOutcome r = read(readFixture("v1.def"), m);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(m.FileVersion, 1);
    QCOMPARE(r.warning, oldVersionWarning(1));
    // Lines of one number become one subscriber at its first place; only Number,
    // AK, Desc, TimeOut and AAPostBox come from the text; Number.0 is not read.
    const QByteArrayList expected{
        "abonent Number=101 AK=5,6 TimeOut=20000 AAPostBox=601 AON= Desc=" + cp("Бухгалтерия")
            + " Group= NumInGroup=0 InterceptList= IncomingNotification=0 PlantPlace=0",
        "abonent Number=102 AK=7 TimeOut=-1 AAPostBox= AON= Desc=" + cp("Склад")
            + " Group= NumInGroup=0 InterceptList= IncomingNotification=0 PlantPlace=0",
        "abonent Number=" + cp("Шеф") + " AK=8,9 TimeOut=-1 AAPostBox= AON= Desc=" + cp("Директор")
            + " Group= NumInGroup=0 InterceptList= IncomingNotification=0 PlantPlace=0",
        "incoming Mask=7 Desc=" + cp("Город") + " Numbers=101,102",
        "mask 8xxx",
        "aon Nodes=1-30 Type=2",
        "scenario 3 -1 -1 ",
        "synth vdscFree=free.wav",
        "synth vdscBlocked=",
        "synth vdscTechError=tech.wav",
        "synth vdscTarError=",
        "synth vdscHold=",
        "synth vdscRedirBuzy=",
    };
    QCOMPARE(describe(m), expected);
    // Services come from [Number.N] sections, which the legacy path does not read, so the list has
    // to stay empty.
    QVERIFY(m.Services.empty());
}

// Version 2 turns the subscriber line round: channels stand before the equals sign and the number
// after it. The result must still be joined per number, as in version 1.
void ReaderTests::version2Fixture()
{
    TAtsSettings m = modelWithDefaultDescriptors();
    const ReadOutcome r = read(readFixture("v2.def"), m);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(m.FileVersion, 2);
    QCOMPARE(r.warning, oldVersionWarning(2));
    // The other checks take the wording from the constant itself; this literal phrase shows that
    // the number really lands in the readable text.
    QVERIFY(r.warning.contains(QString::fromUtf8("Настройки версии 2 открыты успешно.")));
    QCOMPARE(numbersAndChannels(m), (QByteArrayList{"101:5,6", "102:7"}));
    QCOMPARE(m.Abonents[0]->Desc.bytes(), cp("Первый"));
    QCOMPARE(m.Abonents[0]->TimeOut, -1); // "x" is no number
    QCOMPARE(m.Abonents[1]->TimeOut, 3000);
    QCOMPARE(m.Abonents[1]->AAPostBox.bytes(), QByteArray("77"));
    QCOMPARE(descriptor(m, "vdscTechError")->Value, QByteArray("v2tech.wav"));
    QCOMPARE(m.Masks, QByteArrayList{"0x"});
}

// Lines sharing a number merge into one subscriber at the place of the first such line, with
// channels joined by commas in line order. The rows give the version because version 1 writes
// number=channels and version 2 channels=number.
void ReaderTests::legacyJoining_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("abonents");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("v1 repeated number") << 1 << QByteArray("101=5\n101=6\n102=7") << QByteArrayList{"101:5,6", "102:7"};
    QTest::newRow("v2 repeated number") << 2 << QByteArray("5=101\n6=101") << QByteArrayList{"101:5,6"};
    QTest::newRow("v1 interleaved") << 1 << QByteArray("1=a\n2=b\n1=c\n3=x\n2=d\n1=e")
                                    << QByteArrayList{"1:a,c,e", "2:b,d", "3:x"};
    QTest::newRow("v1 letter case ignored, first spelling kept")
        << 1 << QByteArray("A1=1\nb2=2\na1=3\nB2=4") << QByteArrayList{"A1:1,3", "b2:2,4"};
    // Case folding has to cover Cyrillic letters too: a comparison that folds ASCII alone would
    // leave three subscribers here.
    QTest::newRow("v1 Cyrillic letter case ignored") << 1 << cp("Аб=1\nаБ=2\nАБ=3") << QByteArrayList{cp("Аб:1,2,3")};
    // An empty number is a key like another: its lines join each other and are not dropped.
    QTest::newRow("v1 empty numbers join") << 1 << QByteArray("=5\n7=8\n=6") << QByteArrayList{":5,6", "7:8"};
    QTest::newRow("v2 empty numbers join") << 2 << QByteArray("5=\n6=\n7=8") << QByteArrayList{":5,6", "8:7"};
    // The comma is added per further line, not per non-empty value: nothing, then ",", then ",3"
    // gives ",,3". Testing whether the joined text is empty before adding a comma would lose the
    // leading ones.
    QTest::newRow("v1 empty channels kept") << 1 << QByteArray("1=\n1=\n1=3") << QByteArrayList{"1:,,3"};
    QTest::newRow("v1 no lines") << 1 << QByteArray() << QByteArrayList{};
}

void ReaderTests::legacyJoining()
{
    QFETCH(int, version);
    QFETCH(QByteArray, abonents);
    QFETCH(QByteArrayList, expected);
    TAtsSettings m;
    // The subscriber lines come last and without a closing newline, so the rows also check that an
    // unterminated final line is read.
    const ReadOutcome r =
        read("[Version]\nFileVersion=" + QByteArray::number(version) + "\n[Abonents]\n" + abonents, m);
    QVERIFY(r.ok);
    QCOMPARE(numbersAndChannels(m), expected);
}

// Legacy timeouts are read as decimal only, and whatever does not parse gives -1. Version 3
// differs: there "$10" is 16 and unreadable text gives 10000.
void ReaderTests::legacyTimeouts_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("timeout");
    QTest::newRow("decimal") << QByteArray("101=2500") << 2500;
    QTest::newRow("negative") << QByteArray("101=-7") << -7;
    // The line belongs to number 102 while the text's one subscriber is 101, so no timeout is
    // found for it.
    QTest::newRow("absent") << QByteArray("102=2500") << -1;
    QTest::newRow("empty") << QByteArray("101=") << -1;
    QTest::newRow("hex is not read") << QByteArray("101=$10") << -1;
    QTest::newRow("0x is not read") << QByteArray("101=0x10") << -1;
    QTest::newRow("garbage") << QByteArray("101=abc") << -1;
    QTest::newRow("key letter case ignored") << QByteArray("101=1\nX=2") << 1;
}

void ReaderTests::legacyTimeouts()
{
    QFETCH(QByteArray, line);
    QFETCH(int, timeout);
    TAtsSettings m;
    QVERIFY(read("[Version]\nFileVersion=1\n[Abonents]\n101=1\n[AbonTimeouts]\n" + line + "\n", m).ok);
    QCOMPARE(m.Abonents.size(), size_t(1));
    QCOMPARE(m.Abonents[0]->TimeOut, timeout);
    QCOMPARE(m.Abonents[0]->NumInGroup, 0);
}

// In a legacy text descriptor values come from [Common], with key case ignored, and the version 3
// sections [Synth] and [Number.N] must have no effect even when present.
void ReaderTests::legacyDescriptorsAndIgnoredSections()
{
    TAtsSettings m = modelWithDefaultDescriptors();
    const QByteArray text = "[Version]\nFileVersion=2\n"
                            "[Common]\nvdscfree=legacy free\nVDSCTECHERROR=legacy tech\nvdscOnBusy=nobody\n"
                            "vdscHold=not a legacy key\n"
                            "[Synth]\nvdscFree=v3 value\nvdscBlocked=v3 blocked\n"
                            "[Number.0]\nNumber=500\n";
    QVERIFY(read(text, m).ok);
    QCOMPARE(descriptor(m, "vdscFree")->Value, QByteArray("legacy free"));
    QCOMPARE(descriptor(m, "vdscTechError")->Value, QByteArray("legacy tech"));
    QCOMPARE(descriptor(m, "vdscBlocked")->Value, QByteArray());
    // vdscHold is a known descriptor but not one that [Common] can set, so the line there leaves
    // it empty.
    QCOMPARE(descriptor(m, "vdscHold")->Value, QByteArray());
    QVERIFY(m.Abonents.empty());
}

// The legacy column says which structure is read and warned whether a notice is due. They part for
// versions 0 and 4, which are read as version 3 and still warned about.
void ReaderTests::versionAndWarning_data()
{
    QTest::addColumn<QByteArray>("versionSection");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("warned");
    QTest::newRow("no [Version]") << QByteArray() << 3 << false << false;
    QTest::newRow("empty FileVersion") << QByteArray("[Version]\nFileVersion=\n") << 3 << false << false;
    QTest::newRow("version 3") << QByteArray("[Version]\nFileVersion=3\n") << 3 << false << false;
    QTest::newRow("version 2") << QByteArray("[version]\nfileversion=2\n") << 2 << true << true;
    // "$1" is hexadecimal 1, so the version number accepts the hex form that legacy timeouts
    // refuse.
    QTest::newRow("version 1") << QByteArray("[Version]\nFileVersion=$1\n") << 1 << true << true;
    // Only the opening check refuses other versions; read directly they take the
    // structure of version 3 and are named in the notice.
    QTest::newRow("version 4") << QByteArray("[Version]\nFileVersion=4\n") << 4 << false << true;
    QTest::newRow("version 0") << QByteArray("[Version]\nFileVersion=0\n") << 0 << false << true;
}

void ReaderTests::versionAndWarning()
{
    QFETCH(QByteArray, versionSection);
    QFETCH(int, version);
    QFETCH(bool, legacy);
    QFETCH(bool, warned);
    TAtsSettings m;
    // The text holds subscribers in both structures at once, so the result shows which one was
    // read: 7 comes from the numbered section, 8 and 9 from the legacy line.
    const ReadOutcome r = read(versionSection + "[Number.0]\nNumber=7\n[Abonents]\n8=9\n", m);
    QVERIFY(r.ok);
    QCOMPARE(m.FileVersion, version);
    QCOMPARE(r.warning, warned ? oldVersionWarning(version) : QString());
    // Version 1 lines are number=channels, version 2 lines channels=number.
    const QByteArray legacyAbonent = version == 1 ? "8:9" : "9:8";
    QCOMPARE(numbersAndChannels(m), legacy ? QByteArrayList{legacyAbonent} : QByteArrayList{"7:"});
}

void ReaderTests::numberSectionsStopAtGap()
{
    TAtsSettings m;
    // Sections are taken from index 0 upwards until one is missing. Here 2 is absent, so 3 and 5
    // are never reached, although they are well formed.
    const QByteArray text = "[Number.0]\nNumber=100\n[Number.1]\nNumber=101\n[Number.3]\nNumber=103\n"
                            "[Number.5]\nNumber=105\n";
    QVERIFY(read(text, m).ok);
    QCOMPARE(numbersAndChannels(m), (QByteArrayList{"100:", "101:"}));

    // A header with nothing under it counts as missing.
    QVERIFY(read("[Number.0]\nNumber=100\n[Number.1]\n[Number.2]\nNumber=102\n", m).ok);
    QCOMPARE(numbersAndChannels(m), QByteArrayList{"100:"});

    // Leading zeros are other names.
    QVERIFY(read("[Number.00]\nNumber=100\n", m).ok);
    QVERIFY(m.Abonents.empty());
}

// What decides is a non-empty Service value, not the presence of the key: an empty one still makes
// a subscriber.
void ReaderTests::serviceOrSubscriber_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("empty Service: subscriber")
        << QByteArray("Service=\nNumber=200\nAK=3") << QByteArrayList{"abonent 200 3"};
    QTest::newRow("no Service key: subscriber") << QByteArray("Number=200") << QByteArrayList{"abonent 200 "};
    // With Service set, Number, AK and Timeout are ignored and no subscriber appears beside the
    // service. ServiceScn "$A" is read as hexadecimal 10.
    QTest::newRow("Service set: service whatever else")
        << QByteArray("Service=300\nNumber=200\nAK=3\nTimeout=5\nServiceScn=$A\nDesc=d")
        << QByteArrayList{"service 300 10 d"};
    QTest::newRow("service without ServiceScn") << QByteArray("Service=300") << QByteArrayList{"service 300 -1 "};
    QTest::newRow("unreadable ServiceScn")
        << QByteArray("Service=300\nServiceScn=x") << QByteArrayList{"service 300 -1 "};
    // The first line is the empty one, so the lookup finds no service and 300 is never seen. In
    // [Synth] the rule is the reverse: the later line wins.
    QTest::newRow("first Service line wins")
        << QByteArray("Service=\nService=300\nNumber=200") << QByteArrayList{"abonent 200 "};
}

void ReaderTests::serviceOrSubscriber()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArrayList, expected);
    TAtsSettings m;
    QVERIFY(read("[Number.0]\n" + section + "\n", m).ok);
    QByteArrayList got;
    for (const auto &a : m.Abonents)
        got << "abonent " + a->Number.bytes() + " " + a->AK.bytes();
    for (const auto &s : m.Services)
        got << "service " + s->Service.bytes() + " " + QByteArray::number(s->ServiceScn) + " " + s->Desc.bytes();
    QCOMPARE(got, expected);
}

// The three subscribers cover keys that are absent, unreadable or empty, and hexadecimal. The
// first two must end with the same TimeOut and NumInGroup; the third shows that both "$10" and
// "0x7" are read and that key case is ignored.
void ReaderTests::version3Defaults()
{
    TAtsSettings m;
    QVERIFY(read("[Number.0]\nNumber=1\n[Number.1]\nNumber=2\nTimeOut=abc\nNumInGroup=\nAK=-\n"
                 "[Number.2]\nNumber=3\ntimeout=$10\nnuminGROUP=0x7\n",
                 m)
                .ok);
    QCOMPARE(m.Abonents.size(), size_t(3));
    QCOMPARE(describe(m).first(), QByteArray("abonent Number=1 AK= TimeOut=10000 AAPostBox= AON= Desc= Group= "
                                             "NumInGroup=-1 InterceptList= IncomingNotification=0 PlantPlace=0"));
    QCOMPARE(m.Abonents[1]->TimeOut, 10000);
    QCOMPARE(m.Abonents[1]->NumInGroup, -1);
    // AK is text and is kept as it stands; a lone "-" is not turned into a number or a default.
    QCOMPARE(m.Abonents[1]->AK.bytes(), QByteArray("-"));
    QCOMPARE(m.Abonents[2]->TimeOut, 16);
    QCOMPARE(m.Abonents[2]->NumInGroup, 7);
}

// The value is read as an integer and then reduced to its low byte: 256 is 0x100 and leaves 0, 257
// and "$101" are 0x101 and leave 1, and -1 has all bits set and leaves 255. A non-zero flag is not
// normalised to 1, and unreadable text gives 0.
void ReaderTests::flagsKeepLowEightBits_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("flag");
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("2 stays 2") << QByteArray("2") << 2;
    QTest::newRow("255") << QByteArray("255") << 255;
    QTest::newRow("256 is off") << QByteArray("256") << 0;
    QTest::newRow("257 is on") << QByteArray("257") << 1;
    QTest::newRow("-1") << QByteArray("-1") << 255;
    QTest::newRow("hex") << QByteArray("$101") << 1;
    QTest::newRow("garbage") << QByteArray("yes") << 0;
}

void ReaderTests::flagsKeepLowEightBits()
{
    QFETCH(QByteArray, value);
    QFETCH(int, flag);
    TAtsSettings m;
    QVERIFY(read("[Number.0]\nNumber=1\nIncomingNotification=" + value + "\nPlantPlace=" + value + "\n", m).ok);
    QCOMPARE(int(m.Abonents[0]->IncomingNotification), flag);
    QCOMPARE(int(m.Abonents[0]->PlantPlace), flag);
}

// A section with nothing but Desc still counts and yields a mask with empty Mask and Numbers.
// Index 2 is missing, so reading ends there and section 3 is left out.
void ReaderTests::incomingMasksStopAtGap()
{
    TAtsSettings m;
    QVERIFY(read("[Number.0]\nNumber=1\n[IncomingMask.0]\nMask=*\nNumbers=1\n[IncomingMask.1]\nDesc=only desc\n"
                 "[IncomingMask.3]\nMask=9\n",
                 m)
                .ok);
    QCOMPARE(m.IncomingMasks.size(), size_t(2));
    QCOMPARE(m.IncomingMasks[1]->Mask, QByteArray());
    QCOMPARE(m.IncomingMasks[1]->Desc, QByteArray("only desc"));
    QCOMPARE(m.IncomingMasks[1]->Numbers, QByteArray());
}

// The number of lines in the section sets how many masks there are, and keys 0 up to that count
// less one are then looked up. A key without a line gives an empty mask.
void ReaderTests::masksByPosition_data()
{
    QTest::addColumn<QByteArray>("masks");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("in order") << QByteArray("0=03\n1=xxx") << QByteArrayList{"03", "xxx"};
    // Two lines mean that keys 0 and 1 are looked up: 0 gives "first", 1 is absent and gives an
    // empty mask, and key 2 is beyond the count, so "third" is lost.
    QTest::newRow("keys 0 and 2") << QByteArray("0=first\n2=third") << QByteArrayList{"first", ""};
    QTest::newRow("order of lines does not matter") << QByteArray("1=b\n0=a") << QByteArrayList{"a", "b"};
    // Three lines, the stray one included, mean keys 0, 1 and 2, hence the empty third mask.
    QTest::newRow("line without = counts") << QByteArray("0=a\nstray\n1=b") << QByteArrayList{"a", "b", ""};
    QTest::newRow("duplicate key: first wins, both count") << QByteArray("0=a\n0=b") << QByteArrayList{"a", ""};
    QTest::newRow("no lines") << QByteArray() << QByteArrayList{};
}

void ReaderTests::masksByPosition()
{
    QFETCH(QByteArray, masks);
    QFETCH(QByteArrayList, expected);
    TAtsSettings m;
    QVERIFY(read("[Masks]\n" + masks + "\n", m).ok);
    QCOMPARE(m.Masks, expected);
}

// Groups are read from Node000000 upwards, with exactly six digits in the key, until a Node key is
// missing. Presence of the key counts, not its value, so an empty node list still makes a group.
void ReaderTests::aonGroups_data()
{
    QTest::addColumn<QByteArray>("aons");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("node and type") << QByteArray("Node000000=1-5\nType000000=3") << QByteArrayList{"1-5/3"};
    // A missing Type key gives 0, whereas a key that is present but empty is an error; see
    // badAonTypeStopsReading.
    QTest::newRow("type missing gives 0") << QByteArray("Node000000=1-5") << QByteArrayList{"1-5/0"};
    QTest::newRow("type outside 0..3 kept") << QByteArray("Node000000=1\nType000000=7") << QByteArrayList{"1/7"};
    QTest::newRow("hex type") << QByteArray("Node000000=1\nType000000=$2") << QByteArrayList{"1/2"};
    QTest::newRow("empty node still a group") << QByteArray("Node000000=\nNode000001=2") << QByteArrayList{"/0", "2/0"};
    QTest::newRow("gap ends the groups") << QByteArray("Node000000=1\nNode000002=3") << QByteArrayList{"1/0"};
    QTest::newRow("six digits needed") << QByteArray("Node0=1\nType0=2") << QByteArrayList{};
    QTest::newRow("keys ignore letter case") << QByteArray("NODE000000=1\ntype000000=1") << QByteArrayList{"1/1"};
}

void ReaderTests::aonGroups()
{
    QFETCH(QByteArray, aons);
    QFETCH(QByteArrayList, expected);
    TAtsSettings m;
    const ReadOutcome r = read("[AONs]\n" + aons + "\n", m);
    QVERIFY2(r.ok, qPrintable(r.error));
    QByteArrayList got;
    for (const auto &g : m.AONs)
        got << g->Nodes + "/" + QByteArray::number(g->Type);
    QCOMPARE(got, expected);
}

// A Type that is present but is no integer fails the whole read, unlike other unreadable numbers,
// which fall back to a default. The model is then left partly filled, so a caller must check ok
// before using it.
void ReaderTests::badAonTypeStopsReading()
{
    // "$80000000" is well-formed hex but equals 2147483648, one more than a 32-bit signed integer
    // holds, so overflow is an error and does not wrap to a negative type.
    for (const QByteArray &bad : {QByteArray("abc"), QByteArray(""), QByteArray("1.5"), QByteArray("$80000000")}) {
        TAtsSettings m = modelWithDefaultDescriptors();
        const ReadOutcome r = read("[Number.0]\nNumber=101\n[Synth]\nvdscFree=f\n"
                                   "[AONs]\nNode000000=1\nType000000=2\nNode000001=2\nType000001="
                                       + bad + "\n",
                                   m);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QVERIFY2(r.error.contains(QStringLiteral("Type000001")), qPrintable(r.error));
        // An empty value leaves nothing to look for: contains is true for an empty string whatever
        // the message says.
        if (!bad.isEmpty())
            QVERIFY2(r.error.contains(QString::fromLatin1(bad)), qPrintable(r.error));
        QVERIFY(r.warning.isEmpty());
        // What was read before the error stays.
        QCOMPARE(m.Abonents.size(), size_t(1));
        // The first group, with type 2, was complete; the second, whose type failed, must not be
        // left in the list half read.
        QCOMPARE(m.AONs.size(), size_t(1));
        QCOMPARE(descriptor(m, "vdscFree")->Value, QByteArray("f"));
    }
    TAtsSettings m;
    const ReadOutcome r = read(readFixture("bad_aon.def"), m);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(QStringLiteral("abc")));
}

// Keys match whatever their letter case, so VDSCFREE overwrites the value set by vdscFree. Unknown
// keys and lines without an equals sign are skipped, and the list stays at its six descriptors.
void ReaderTests::synthLaterLineWins()
{
    TAtsSettings m = modelWithDefaultDescriptors();
    QVERIFY(read("[Synth]\nvdscFree=1\nVDSCFREE=2\nvdscHold=h\nunknown=u\nplain line\n", m).ok);
    QCOMPARE(descriptor(m, "vdscFree")->Value, QByteArray("2"));
    QCOMPARE(descriptor(m, "vdscHold")->Value, QByteArray("h"));
    QCOMPARE(m.Synth.size(), size_t(6));
    QVERIFY(!m.findDescriptor("unknown"));
}

// Without a [Scenario] section the fields take their default texts. The second read tells a
// missing key from an empty one: IntRedirectAAnswer is present and empty and stays empty, while
// the absent IntRedirectBlockFilter gets "-1".
void ReaderTests::scenarioDefaults()
{
    TAtsSettings m;
    QVERIFY(read("[Number.0]\nNumber=1\n", m).ok);
    QCOMPARE(m.Scenario.DBIndex, QByteArray("0"));
    QCOMPARE(m.Scenario.IntRedirectAAnswer, QByteArray("-1"));
    QCOMPARE(m.Scenario.IntRedirectBlockFilter, QByteArray("-1"));
    QCOMPARE(m.Scenario.LocalZonePrefix, QByteArray());
    // Taken as they stand, nothing validates them.
    QVERIFY(read("[scenario]\nDBIndex=abc\nIntRedirectAAnswer=\nLocalZonePrefix=8 495\n", m).ok);
    QCOMPARE(m.Scenario.DBIndex, QByteArray("abc"));
    QCOMPARE(m.Scenario.IntRedirectAAnswer, QByteArray());
    QCOMPARE(m.Scenario.IntRedirectBlockFilter, QByteArray("-1"));
    QCOMPARE(m.Scenario.LocalZonePrefix, QByteArray("8 495"));
}

// The first read fills the model so that leftovers would show after the second, nearly empty text.
// Comparing with a fresh model alone could pass if both were wrong, hence the direct checks below
// it.
void ReaderTests::readingClearsThePreviousModel()
{
    TAtsSettings m = modelWithDefaultDescriptors();
    QVERIFY(read(readFixture("v3.def"), m).ok);
    QVERIFY(!m.Abonents.empty());
    QVERIFY(read("[Version]\nFileVersion=3\n", m).ok);
    TAtsSettings fresh = modelWithDefaultDescriptors();
    QVERIFY(read("[Version]\nFileVersion=3\n", fresh).ok);
    QCOMPARE(describe(m), describe(fresh));
    QVERIFY(m.Abonents.empty() && m.Services.empty() && m.IncomingMasks.empty() && m.Masks.isEmpty() && m.AONs.empty());
    // The descriptors themselves survive the clearing and only their values are emptied; otherwise
    // a second read would have nothing to fill.
    for (const TSynthDescriptor &d : m.Synth)
        QVERIFY2(d.Value.isEmpty(), d.INIValue.constData());
    QCOMPARE(m.Scenario.DBIndex, QByteArray("0"));
}

// Fields with a fixed capacity keep the first bytes that fit and the read still succeeds: 100 for
// numbers and names, 254 for AK and Desc, 1024 for InterceptList. The inputs of 150, 300 and 1100
// bytes exceed these limits.
void ReaderTests::capacityCuts()
{
    const QByteArray a150(150, 'a');
    const QByteArray c300 = QByteArray(300, '\xE6'); // "ж" in code page 1251
    const QByteArray n1100 = QByteArray(1100, '1');
    TAtsSettings m;
    QVERIFY(read("[Number.0]\nNumber=" + a150 + "\nAK=" + c300 + "\nAAPostBox=" + a150 + "\nAON=" + a150
                     + "\nDesc=" + c300 + "\nGroup=" + a150 + "\nInterceptList=" + n1100
                     + "\n[Number.1]\nService=" + a150 + "\nDesc=" + c300 + "\n[IncomingMask.0]\nNumbers=" + n1100
                     + "\nDesc=" + c300 + "\n[Masks]\n0=" + c300 + "\n",
                 m)
                .ok);
    const TAbonentRec &a = *m.Abonents.at(0);
    QCOMPARE(a.Number.bytes(), a150.left(100));
    QCOMPARE(a.AK.bytes(), c300.left(254));
    QCOMPARE(a.AAPostBox.bytes(), a150.left(100));
    QCOMPARE(a.AON.bytes(), a150.left(100));
    QCOMPARE(a.Desc.bytes(), c300.left(254));
    QCOMPARE(a.Group.bytes(), a150.left(100));
    QCOMPARE(a.InterceptList.bytes(), n1100.left(1024));
    const TServiceRec &s = *m.Services.at(0);
    QCOMPARE(s.Service.bytes(), a150.left(100));
    QCOMPARE(s.Desc.bytes(), c300.left(254));
    // Fields without a capacity are taken whole (the number check empties this list).
    QCOMPARE(m.IncomingMasks.at(0)->Desc, c300);
    QCOMPARE(m.Masks.at(0), c300);

    // A number is cut before it is looked up in the other legacy sections.
    QVERIFY(read("[Version]\nFileVersion=1\n[Abonents]\n" + a150 + "=1\n[Descriptions]\n" + a150.left(100) + "=cut\n"
                     + a150 + "=whole\n",
                 m)
                .ok);
    QCOMPARE(m.Abonents.at(0)->Number.bytes(), a150.left(100));
    QCOMPARE(m.Abonents.at(0)->Desc.bytes(), QByteArray("cut"));
}

// The limit applies to the joined channels, not just to single lines. A hundred four-digit
// channels with 99 commas make 499 characters; the first 254 are the 51 channels 1000 to 1050 with
// their 50 commas. Subscriber 102 after them must be unaffected by the cut.
void ReaderTests::legacyJoinIsCutToCapacity()
{
    QByteArray lines;
    QByteArray joined;
    for (int i = 0; i < 100; ++i) {
        const QByteArray channels = QByteArray::number(1000 + i);
        lines += "101=" + channels + "\n";
        joined += (i ? "," : "") + channels;
    }
    TAtsSettings m;
    QVERIFY(read("[Version]\nFileVersion=1\n[Abonents]\n" + lines + "102=7\n", m).ok);
    QCOMPARE(numbersAndChannels(m), (QByteArrayList{"101:" + joined.left(254), "102:7"}));
}

// The moc output included below has to follow the class definition, because the class is declared
// in this source file and not in a header.
KORVAN_TEST_CLASS(ReaderTests)
#include "tst_reader.moc"
