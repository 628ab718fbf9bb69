// Writing the model as a structure version 3 text on top of a base text.

#include "TestSupport.h"

#include "settings/Password.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"

#include <QtTest>

namespace {

// Checks the settings writer by comparing whole serialized texts, section orders and single keys.
// In most cases text is parsed into a SettingsText, read into a TAtsSettings model and written
// onto a target text, whose serialized bytes are then parsed again for inspection; the other cases
// build the model by hand. The target matters as much as the model, because the writer merges into
// it: known keys are replaced, numbered sections beyond the model's records are erased, and
// foreign sections stay. Repeated saves have to settle on identical bytes, though only from the
// second save on.
const QByteArray kMarker = "34 7C B7 59 F5"; // the no-password marker under the built-in table

// Sets just the two given fields and leaves the rest at the record's defaults, which the expected
// text in newFileLayout relies on: an untouched record is written with Timeout=10000 and
// NumInGroup=-1. The strings go in as raw bytes, so Cyrillic text has to be passed through cp()
// first.
std::unique_ptr<TAbonentRec> abonent(const QByteArray &number, const QByteArray &ak)
{
    auto a = std::make_unique<TAbonentRec>();
    a->Number = number;
    a->AK = ak;
    return a;
}

// Reads `document` as the editor would, then saves it onto `base`.
QByteArray save(const QByteArray &document, const QByteArray &base, TAtsSettings *modelOut = nullptr)
{
    // The document fills a model that already holds the default descriptors, so the [Synth] keys
    // are written even when the document has no such section.
    TAtsSettings model = modelWithDefaultDescriptors();
    const SettingsText docText = SettingsText::parse(document);
    const ReadOutcome r = readSettingsText(docText, model);
    // A failed read is only logged and the save goes on with whatever the model holds, so a broken
    // document shows up as this warning plus a later comparison failure.
    if (!r.ok)
        qWarning("document not read: %s", qPrintable(r.error));
    // A null base means saving the document onto itself, which keeps its unknown sections. The
    // test is isNull, not isEmpty, so an empty but non-null base still counts as a separate, blank
    // target.
    SettingsText target = base.isNull() ? docText : SettingsText::parse(base);
    writeSettingsText(target, model, PasswordKey::builtIn());
    // The model is handed out only after writing, because the move empties it and because the
    // writer changes it: callers see FileVersion as 3 even for a version 1 document.
    if (modelOut)
        *modelOut = std::move(model);
    return target.serialize();
}

// Returns the names in text order, so comparing the result with a list checks position as well as
// presence. Prefixes are passed with their dot, which keeps other sections that merely begin with
// the same word out of the result.
QByteArrayList sectionsStartingWith(const SettingsText &text, const QByteArray &prefix)
{
    QByteArrayList out;
    for (const QByteArray &name : text.sectionNames()) {
        if (name.startsWith(prefix))
            out << name;
    }
    return out;
}

// Returns whole lines, including those without an equals sign and repeated keys, which a lookup by
// key would not reveal. Comparing the full list therefore also proves that nothing extra was left
// in the section.
QByteArrayList lineTexts(const SettingsText &text, const QByteArray &section)
{
    QByteArrayList out;
    for (const SettingsText::Line &l : text.lines(section))
        out << l.text();
    return out;
}

} // namespace

// Qt Test runs the private slots as test functions, in the order they are declared. A slot ending
// in _data is not a test itself: it supplies the rows for the slot of the same name, which then
// runs once per row.
class WriterTests : public QObject
{
    Q_OBJECT

private slots:
    void newFileLayout();
    void surplusSectionsErasedUpToGap_data();
    void surplusSectionsErasedUpToGap();
    void unknownSectionsStayInPlace();
    void version1FileSaved();
    void oldSynthKeysSurvive();
    void saveAsMergesIntoTarget();
    void roundTrip_data();
    void roundTrip();
    void resavingChangesNothing_data();
    void resavingChangesNothing();
    void otherPasswordKey();
    void controlCharactersReadAreKept();
    void keepingTheStoredPassword();
    void duplicatesDoNotComeBack();
};

// Writes a hand-built model onto a blank text and compares every byte, which fixes the order of
// sections and keys, the CRLF line ends and the blank line after each section.
void WriterTests::newFileLayout()
{
    TAtsSettings m = modelWithDefaultDescriptors();
    // Starts from an old version number on purpose, so the later check for 3 proves that the
    // writer updates the model and not just the text.
    m.FileVersion = 1;
    m.Abonents.push_back(abonent("201", "1,2"));
    // The first record gets a timeout of -1 while the second keeps the default, so the expected
    // text shows both an explicit value and the default 10000.
    m.Abonents.back()->TimeOut = -1;
    m.Abonents.push_back(abonent(cp("Шеф"), "-1"));
    TAbonentRec &b = *m.Abonents.back();
    b.AAPostBox = "9";
    b.AON = "4950000000";
    b.Desc = cp("Директор");
    b.Group = "g";
    b.NumInGroup = 3;
    b.IncomingNotification = 2;
    b.InterceptList = "201,\"2 2\"";
    b.PlantPlace = 1;
    // Services share the Number.N numbering with the abonents and follow them: with two abonents
    // the first service becomes [Number.2]. There the Number key is empty and Service is filled,
    // the reverse of an abonent section.
    auto s = std::make_unique<TServiceRec>();
    s->Service = "300";
    s->ServiceScn = 7;
    s->Desc = cp("Справка");
    m.Services.push_back(std::move(s));
    auto in = std::make_unique<TIncomingMaskRec>();
    in->Mask = "*";
    in->Numbers = "201";
    m.IncomingMasks.push_back(std::move(in));
    m.Masks << "03"
            << "xxx";
    auto g = std::make_unique<TAONChannelRec>();
    g->Nodes = "1-5";
    g->Type = 2;
    m.AONs.push_back(std::move(g));
    // The four values appear in the expected [Scenario] section in this same order, from DBIndex
    // to LocalZonePrefix.
    m.Scenario = TScenarioParams{"0", "-1", "-1", ""};
    m.findDescriptor("vdscHold")->Value = "hold.wav";

    SettingsText text;
    writeSettingsText(text, m, PasswordKey::builtIn());
    QCOMPARE(m.FileVersion, 3);
    // Adjacent literals are joined by the compiler before any + is applied, so only the cp()
    // results and the marker are concatenated at run time. Empty values are still written as a key
    // with nothing after the equals sign.
    const QByteArray expected =
        "[Number.0]\r\nService=\r\nNumber=201\r\nAK=1,2\r\nTimeout=-1\r\nAAPostBox=\r\nAON=\r\n"
        "Desc=\r\nGroup=\r\nNumInGroup=-1\r\nIncomingNotification=0\r\nInterceptList=\r\n"
        "PlantPlace=0\r\n\r\n"
        "[Number.1]\r\nService=\r\nNumber="
        + cp("Шеф") + "\r\nAK=-1\r\nTimeout=10000\r\nAAPostBox=9\r\nAON=4950000000\r\nDesc=" + cp("Директор")
        + "\r\nGroup=g\r\nNumInGroup=3\r\nIncomingNotification=2\r\nInterceptList=201,\"2 2\"\r\nPlantPlace=1\r\n\r\n"
          "[Number.2]\r\nNumber=\r\nService=300\r\nServiceScn=7\r\nDesc="
        + cp("Справка")
        + "\r\n\r\n"
          "[IncomingMask.0]\r\nMask=*\r\nDesc=\r\nNumbers=201\r\n\r\n"
          "[Masks]\r\n0=03\r\n1=xxx\r\n\r\n"
          "[AONs]\r\nNode000000=1-5\r\nType000000=2\r\n\r\n"
          "[Synth]\r\nvdscFree=\r\nvdscBlocked=\r\nvdscTechError=\r\nvdscTarError=\r\nvdscHold=hold.wav\r\n"
          "vdscRedirBuzy=\r\n\r\n"
          "[Scenario]\r\nDBIndex=0\r\nIntRedirectAAnswer=-1\r\nIntRedirectBlockFilter=-1\r\nLocalZonePrefix=\r\n\r\n"
          "[Common]\r\nPassword="
        + kMarker + "\r\n\r\n[Version]\r\nFileVersion=3\r\n\r\n";
    QCOMPARE(text.serialize(), expected);

    // Without masks and caller-ID groups the two sections are not written at all.
    m.Masks.clear();
    m.AONs.clear();
    SettingsText bare;
    writeSettingsText(bare, m, PasswordKey::builtIn());
    QVERIFY(!bare.hasSectionHeader("Masks"));
    QVERIFY(!bare.hasSectionHeader("AONs"));
}

// Each row names the numbered sections in the target, how many records the model holds, and which
// sections must be left, in text order. A suffix of ":empty" asks for a header without keys.
void WriterTests::surplusSectionsErasedUpToGap_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<int>("written");
    QTest::addColumn<QByteArrayList>("remaining");
    QTest::newRow("Number: 5 sections, 3 written")
        << QByteArray("Number.") << QByteArrayList{"0", "1", "2", "3", "4"} << 3 << QByteArrayList{"0", "1", "2"};
    // Two records are written, so erasing starts at 2 and removes 2, 3 and 4. Number 5 is missing,
    // which ends the run and leaves 6 and 7 untouched.
    QTest::newRow("Number: a gap stops the erasing")
        << QByteArray("Number.") << QByteArrayList{"0", "1", "2", "3", "4", "6", "7"} << 2
        << QByteArrayList{"0", "1", "6", "7"};
    // One record is written, so 1 and 2 are erased. Section 3 has a header but no keys and ends
    // the run just as a missing section would, so 3 and 4 both stay.
    QTest::newRow("Number: an empty header is a gap")
        << QByteArray("Number.") << QByteArrayList{"0", "1", "2", "3:empty", "4"} << 1 << QByteArrayList{"0", "3", "4"};
    QTest::newRow("Number: none written") << QByteArray("Number.") << QByteArrayList{"0", "1"} << 0 << QByteArrayList{};
    // Records 0 and 1 are written, and 1 is new to the target. Section 2 then directly follows the
    // last written one and is erased, although before the save a gap separated it from 0.
    QTest::newRow("Number: more written than present, the next one is surplus")
        << QByteArray("Number.") << QByteArrayList{"0", "2"} << 2 << QByteArrayList{"0", "1"};
    QTest::newRow("IncomingMask: a gap stops the erasing")
        << QByteArray("IncomingMask.") << QByteArrayList{"0", "1", "2", "4"} << 1 << QByteArrayList{"0", "4"};
}

void WriterTests::surplusSectionsErasedUpToGap()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArrayList, present);
    QFETCH(int, written);
    QFETCH(QByteArrayList, remaining);

    // The foreign section at the top shows that erasing numbered sections neither removes nor
    // moves what stands before them.
    QByteArray base = "[Keep]\r\nk=1\r\n";
    for (const QByteArray &p : present) {
        const QList<QByteArray> parts = p.split(':');
        base += "[" + prefix + parts[0] + "]\r\n";
        // Both keys are put into every filled section so that one base serves either prefix; the
        // final loop then checks that the old value of the relevant key was replaced.
        if (parts.size() == 1)
            base += "Number=old" + parts[0] + "\r\nMask=old\r\n";
    }
    TAtsSettings m = modelWithDefaultDescriptors();
    for (int i = 0; i < written; ++i) {
        if (prefix == "Number.") {
            m.Abonents.push_back(abonent("new" + QByteArray::number(i), "1"));
        } else {
            auto in = std::make_unique<TIncomingMaskRec>();
            in->Mask = "new" + QByteArray::number(i);
            m.IncomingMasks.push_back(std::move(in));
        }
    }
    SettingsText text = SettingsText::parse(base);
    writeSettingsText(text, m, PasswordKey::builtIn());
    QByteArrayList expected;
    for (const QByteArray &r : remaining)
        expected << prefix + r;
    QCOMPARE(sectionsStartingWith(text, prefix), expected);
    QCOMPARE(text.sectionNames().first(), QByteArray("Keep"));
    for (int i = 0; i < written; ++i) {
        const QByteArray section = prefix + QByteArray::number(i);
        QCOMPARE(text.value(section, prefix == "Number." ? "Number" : "Mask"),
                 std::optional<QByteArray>("new" + QByteArray::number(i)));
    }
}

// Mixes known, foreign and empty sections, with a legacy key in [Common], to separate what is
// updated in place from what is erased and appended.
void WriterTests::unknownSectionsStayInPlace()
{
    const QByteArray base = "[Alpha]\r\na=1\r\n"
                            "[Common]\r\nPassword=xx\r\nvdscFree=legacy\r\n"
                            "[Empty]\r\n"
                            "[Masks]\r\n0=old\r\n"
                            "[Number.0]\r\nNumber=1\r\n"
                            "[AONs]\r\n"
                            "[Synth]\r\nOld=1\r\n"
                            "[Пусто]\r\n"
                            "[Omega]\r\nz=9\r\nline without equals\r\n";
    TAtsSettings m = modelWithDefaultDescriptors();
    m.Abonents.push_back(abonent("1", "1"));
    auto g = std::make_unique<TAONChannelRec>();
    g->Nodes = "0";
    m.AONs.push_back(std::move(g));
    // The source literal is UTF-8 while the settings text works on cp1251 bytes, so the base is
    // recoded before parsing. Otherwise the Cyrillic section name would not match the cp() form
    // compared below.
    SettingsText text = SettingsText::parse(cp1251::encode(QString::fromUtf8(base)));
    writeSettingsText(text, m, PasswordKey::builtIn());
    // [Masks], [AONs] and [Common] are erased and written anew at the end; an
    // empty list of number masks writes no [Masks].
    QCOMPARE(text.sectionNames(), (QByteArrayList{"Alpha", "Empty", "Number.0", "Synth", cp("Пусто"), "Omega", "AONs",
                                                  "Scenario", "Common", "Version"}));
    // The old password and the legacy vdscFree key are both gone, because [Common] is rebuilt
    // rather than merged.
    QCOMPARE(lineTexts(text, "Common"), QByteArrayList{"Password=" + kMarker});
    QCOMPARE(lineTexts(text, "Omega"), (QByteArrayList{"z=9", "line without equals"}));
    QCOMPARE(lineTexts(text, "AONs"), (QByteArrayList{"Node000000=0", "Type000000=0"}));
    QCOMPARE(text.value("Synth", "Old"), std::optional<QByteArray>("1"));
    const QByteArray bytes = text.serialize();
    // A header without keys survives and is followed by a blank line like any other section. In
    // [Synth] the missing keys are added after the foreign one, which keeps its place.
    QVERIFY(bytes.contains("[Empty]\r\n\r\n[Number.0]"));
    QVERIFY(bytes.contains("[Synth]\r\nOld=1\r\nvdscFree=\r\n"));
    QVERIFY(bytes.contains("\r\n[" + cp("Пусто") + "]\r\n\r\n[Omega]"));
}

// Saves a version 1 document onto itself: its old sections must disappear and their contents turn
// up in the numbered sections of version 3.
void WriterTests::version1FileSaved()
{
    TAtsSettings m;
    const QByteArray bytes = save(readFixture("v1.def"), QByteArray(), &m);
    QCOMPARE(m.FileVersion, 3);
    const SettingsText text = SettingsText::parse(bytes);
    // The section name doubles as the failure message, so a failing run tells which old section
    // was left behind.
    for (const char *gone : {"Abonents", "Descriptions", "AbonTimeouts", "AbonPostBoxes", "Incoming", "In1", "In2"})
        QVERIFY2(!text.hasSectionHeader(gone), gone);
    // The legacy descriptor keys went with [Common].
    QCOMPARE(lineTexts(text, "Common"), QByteArrayList{"Password=" + kMarker});
    QCOMPARE(text.value("Version", "FileVersion"), std::optional<QByteArray>("3"));
    QCOMPARE(sectionsStartingWith(text, "Number."), (QByteArrayList{"Number.0", "Number.1", "Number.2"}));
    QCOMPARE(text.value("Number.0", "Number"), std::optional<QByteArray>("101"));
    QCOMPARE(text.value("Number.0", "AK"), std::optional<QByteArray>("5,6"));
    QCOMPARE(text.value("Number.0", "Timeout"), std::optional<QByteArray>("20000"));
    QCOMPARE(text.value("Number.1", "Timeout"), std::optional<QByteArray>("-1"));
    QCOMPARE(text.value("Number.1", "NumInGroup"), std::optional<QByteArray>("0"));
    QCOMPARE(text.value("Number.2", "Number"), std::optional<QByteArray>(cp("Шеф")));
    QCOMPARE(text.value("Number.2", "AK"), std::optional<QByteArray>("8,9"));
    QCOMPARE(text.value("Number.2", "Desc"), std::optional<QByteArray>(cp("Директор")));
    QCOMPARE(text.value("IncomingMask.0", "Numbers"), std::optional<QByteArray>("101,102"));
    // The values of the legacy keys now stand in [Synth]; its old line is replaced in place.
    QCOMPARE(lineTexts(text, "Synth").first(), QByteArray("vdscFree=free.wav"));
    QCOMPARE(text.value("Synth", "vdscTechError"), std::optional<QByteArray>("tech.wav"));
    // A line without an equals sign is not treated as a key with an empty name, so the lookup
    // finds nothing, yet the line itself is kept, as the next check shows.
    QCOMPARE(text.value("Notes", ""), std::nullopt);
    QCOMPARE(lineTexts(text, "Notes"), QByteArrayList{"a line without equals"});
    QCOMPARE(text.value("Masks", "0"), std::optional<QByteArray>("8xxx"));
    QCOMPARE(text.value("AONs", "Type000000"), std::optional<QByteArray>("2"));
    QCOMPARE(text.value("Scenario", "DBIndex"), std::optional<QByteArray>("3"));
    QCOMPARE(text.value("Scenario", "IntRedirectAAnswer"), std::optional<QByteArray>("-1"));
}

// Saves three times in a row, each time onto the previous result, so a key that was dropped, moved
// or added again on a later save would show in the list.
void WriterTests::oldSynthKeysSurvive()
{
    const QByteArray doc = "[Synth]\r\nvdscGone=old\r\nvdscFree=f\r\n[Version]\r\nFileVersion=3\r\n";
    QByteArray bytes = doc;
    for (int i = 0; i < 3; ++i)
        bytes = save(bytes, QByteArray());
    const SettingsText text = SettingsText::parse(bytes);
    QCOMPARE(lineTexts(text, "Synth"), (QByteArrayList{"vdscGone=old", "vdscFree=f", "vdscBlocked=", "vdscTechError=",
                                                       "vdscTarError=", "vdscHold=", "vdscRedirBuzy="}));
}

void WriterTests::saveAsMergesIntoTarget()
{
    // The target has more numbered sections than the document needs: of Number.0 to 4 three
    // remain, and of IncomingMask.0 to 2 two remain. It also carries an [Incoming] list naming
    // [GroupA]; both sections have to go with the save.
    const QByteArray target =
        "[Target]\r\nkeep=1\r\n"
        "[Number.0]\r\nService=\r\nNumber=T0\r\nExtra=stale\r\n"
        "[Number.1]\r\nNumber=T1\r\n[Number.2]\r\nNumber=T2\r\n"
        "[Number.3]\r\nNumber=T3\r\n[Number.4]\r\nNumber=T4\r\n"
        "[IncomingMask.0]\r\nMask=T\r\n[IncomingMask.1]\r\nMask=T\r\n[IncomingMask.2]\r\nMask=T\r\n"
        "[Masks]\r\n0=T\r\n1=T\r\n2=T\r\n"
        "[Synth]\r\nTargetOnly=1\r\nvdscFree=target\r\n"
        "[Scenario]\r\nDBIndex=99\r\nExtra=1\r\n"
        "[Common]\r\nPassword=ZZ\r\nOther=1\r\n"
        "[Incoming]\r\nGroupA=1\r\n[GroupA]\r\nx=1\r\n"
        "[Version]\r\nFileVersion=2\r\n"
        "[Tail]\r\n";
    TAtsSettings model;
    const QByteArray bytes = save(readFixture("v3.def"), target, &model);
    const SettingsText text = SettingsText::parse(bytes);
    // Sections updated in place keep the target's order up to [Tail]. [Masks], [AONs] and [Common]
    // come after it, since the first and last were erased and rebuilt and the target had no
    // [AONs].
    QCOMPARE(text.sectionNames(),
             (QByteArrayList{"Target", "Number.0", "Number.1", "Number.2", "IncomingMask.0", "IncomingMask.1", "Synth",
                             "Scenario", "Version", "Tail", "Masks", "AONs", "Common"}));
    QCOMPARE(text.value("Target", "keep"), std::optional<QByteArray>("1"));
    // Keys are replaced in place; a key the writer does not write stays.
    QCOMPARE(text.value("Number.0", "Extra"), std::optional<QByteArray>("stale"));
    QCOMPARE(text.value("Number.2", "Service"), std::optional<QByteArray>("300"));
    QCOMPARE(lineTexts(text, "Masks"), (QByteArrayList{"0=03", "1=xxx"}));
    QCOMPARE(text.value("Synth", "TargetOnly"), std::optional<QByteArray>("1"));
    QCOMPARE(text.value("Synth", "vdscFree"), std::optional<QByteArray>("free.wav"));
    QCOMPARE(text.value("Scenario", "DBIndex"), std::optional<QByteArray>("1"));
    QCOMPARE(text.value("Scenario", "Extra"), std::optional<QByteArray>("1"));
    QCOMPARE(lineTexts(text, "Common"), QByteArrayList{"Password=" + kMarker});
    QCOMPARE(text.value("Version", "FileVersion"), std::optional<QByteArray>("3"));
    QVERIFY(!text.hasSectionHeader("Custom")); // the document's own unknown section does not travel

    // Read back, the merged text gives the document.
    TAtsSettings back = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(text, back).ok);
    QCOMPARE(describe(back), describe(model));
}

void WriterTests::roundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("version 1") << QStringLiteral("v1.def");
    QTest::newRow("version 2") << QStringLiteral("v2.def");
    QTest::newRow("version 3") << QStringLiteral("v3.def");
}

// Compares the descriptions of the model before and after a save and reload, so an older document
// must keep its content while its version becomes 3.
void WriterTests::roundTrip()
{
    QFETCH(QString, fixture);
    TAtsSettings original = modelWithDefaultDescriptors();
    const QByteArray bytes = readFixture(fixture);
    QVERIFY(readSettingsText(SettingsText::parse(bytes), original).ok);
    const QByteArrayList before = describe(original);

    const QByteArray saved = save(bytes, QByteArray());
    TAtsSettings back = modelWithDefaultDescriptors();
    const ReadOutcome r = readSettingsText(SettingsText::parse(saved), back);
    QVERIFY(r.ok);
    QVERIFY(r.warning.isEmpty());
    QCOMPARE(back.FileVersion, 3);
    QCOMPARE(describe(back), before);
    QVERIFY(saved.endsWith("\r\n\r\n"));
    // Removing all CRLF pairs must leave no single CR or LF behind, which proves that line ends
    // are never mixed. The copy is needed because replace changes the array it is called on.
    QVERIFY(!QByteArray(saved).replace("\r\n", "").contains('\n'));
    QVERIFY(!QByteArray(saved).replace("\r\n", "").contains('\r'));
}

void WriterTests::resavingChangesNothing_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("version 1") << readFixture("v1.def");
    QTest::newRow("version 2") << readFixture("v2.def");
    QTest::newRow("version 3") << readFixture("v3.def");
    // Uses bare LF line ends, a repeated key and sections in an unusual order, so that the first
    // save has the most to tidy up.
    QTest::newRow("sections spread out") << QByteArray(
        "[AONs]\nNode000000=1\n[X]\n[Masks]\n0=1\n[Common]\nPassword=q\n[Number.0]\nNumber=1\n"
        "[Synth]\nvdscHold=h\nvdscHold=again\n");
    QTest::newRow("empty document") << QByteArray();
}

void WriterTests::resavingChangesNothing()
{
    QFETCH(QByteArray, document);
    // [Masks], [AONs] and [Common] are erased and written anew, so the first
    // save may still move them behind [Scenario] and [Version]; from the second
    // save on the file is a fixed point.
    const QByteArray first = save(document, QByteArray());
    const QByteArray second = save(first, first);
    QCOMPARE(SettingsText::parse(second).sectionNames().last(), QByteArray("Common"));
    QCOMPARE(save(second, second), second);
    QCOMPARE(save(second, QByteArray()), second);
    // Nothing but the order of sections differs between the first and the second.
    const SettingsText a = SettingsText::parse(first);
    const SettingsText b = SettingsText::parse(second);
    // Names are sorted to take the order out of the comparison; the contents are then compared
    // section by section, line by line.
    QByteArrayList namesA = a.sectionNames(), namesB = b.sectionNames();
    std::sort(namesA.begin(), namesA.end());
    std::sort(namesB.begin(), namesB.end());
    QCOMPARE(namesA, namesB);
    for (const QByteArray &name : namesA)
        QCOMPARE(lineTexts(a, name), lineTexts(b, name));
}

// The marker for a model without a password depends on the key passed to the writer, so another
// key gives other bytes than kMarker.
void WriterTests::otherPasswordKey()
{
    TAtsSettings m = modelWithDefaultDescriptors();
    SettingsText text;
    writeSettingsText(text, m, *PasswordKey::fromHex("000000000000000000000000"));
    QCOMPARE(text.value("Common", "Password"), std::optional<QByteArray>("6E 6F 70 77 64"));
}

// The document also uses bare LF line ends, while the saved text must have CRLF around the kept
// characters.
void WriterTests::controlCharactersReadAreKept()
{
    // Written by another program: a TAB and an escape are kept and written back
    // as they are; what stood after a NUL is gone, and no NUL is written.
    const QByteArray document = QByteArray("[Number.0]\nService=\nNumber=1\tx\nDesc=a\x1b"
                                           "b\nAON=49")
                                + '\0' + QByteArray("5\n[IncomingMask.0]\nMask=5\tx\nDesc=d\n");
    TAtsSettings model;
    const QByteArray saved = save(document, QByteArray(), &model);
    QVERIFY2(saved.contains("\r\nNumber=1\tx\r\n"), saved.constData());
    QVERIFY(saved.contains("\r\nDesc=a\x1b"
                           "b\r\n"));
    QVERIFY(saved.contains("\r\nMask=5\tx\r\n"));
    QVERIFY(saved.contains("\r\nAON=49\r\n"));
    QVERIFY(!saved.contains('\0'));
    // The left side is the second save and the right side is that result saved onto itself, so the
    // control characters must not change the text any further.
    QCOMPARE(save(saved, saved), save(save(saved, saved), save(saved, saved)));
}

void WriterTests::keepingTheStoredPassword()
{
    // Whoever was not told the password writes the stored form it found.
    TAtsSettings m = modelWithDefaultDescriptors();
    SettingsText text = SettingsText::parse("[Common]\r\nPassword=88 F3 2E C3 71 7C\r\n");
    // This variant takes the stored form itself instead of a key. The model here has no password
    // set, yet no marker is written; the rest of the save, such as the version number, goes on as
    // usual.
    writeSettingsTextKeepingPassword(text, m, "88 F3 2E C3 71 7C");
    QCOMPARE(text.value("Common", "Password"), std::optional<QByteArray>("88 F3 2E C3 71 7C"));
    QCOMPARE(text.integer("Version", "FileVersion", 0), 3);
}

KORVAN_TEST_CLASS(WriterTests)
#include "tst_writer.moc"

void WriterTests::duplicatesDoNotComeBack()
{
    // A target written by hand or by another program: sections and keys twice.
    const QByteArray base = "[Number.0]\r\nService=\r\nNumber=101\r\n"
                            "[Number.1]\r\nService=\r\nNumber=102\r\n"
                            "[Number.1]\r\nService=\r\nNumber=999\r\n"
                            "[IncomingMask.0]\r\nMask=1\r\n[IncomingMask.0]\r\nMask=stale\r\n"
                            "[Masks]\r\n0=old\r\n[Masks]\r\n0=stale\r\n1=stale\r\n"
                            "[Synth]\r\nvdscFree=old\r\nvdscFree=stale\r\n"
                            "[Common]\r\nPassword=1A\r\n[Common]\r\nvdscFree=legacy\r\n";
    const QByteArray document = "[Number.0]\r\nNumber=101\r\n[Masks]\r\n0=new\r\n[Synth]\r\nvdscFree=mine\r\n";
    // The document has one abonent, so [Number.1] is surplus and both of its copies must go,
    // including the one with 999. With no incoming masks in the document, both [IncomingMask.0]
    // sections go as well.
    const QByteArray saved = save(document, base);

    // Read back as the next load reads it: nothing that was deleted returns.
    TAtsSettings model = modelWithDefaultDescriptors();
    QVERIFY(readSettingsText(SettingsText::parse(saved), model).ok);
    QCOMPARE(model.Abonents.size(), size_t(1));
    QCOMPARE(model.Abonents[0]->Number.bytes(), QByteArray("101"));
    QVERIFY(model.IncomingMasks.empty());
    QCOMPARE(model.Masks, QByteArrayList{"new"});
    // The flag guards against the loop passing without having compared anything, which would
    // happen if no descriptor carried this key.
    bool found = false;
    for (const TSynthDescriptor &d : model.Synth) {
        if (d.INIValue == "vdscFree") {
            QCOMPARE(QByteArray(d.Value), QByteArray("mine"));
            found = true;
        }
    }
    QVERIFY(found);
    const SettingsText text = SettingsText::parse(saved);
    QVERIFY(!saved.contains("999"));
    QVERIFY(!saved.contains("stale"));
    QVERIFY(!saved.contains("legacy"));
    QCOMPARE(text.sectionNames().count("Masks"), 1);
    // Collects all lines for the key instead of asking for its value, because a lookup returns a
    // single value and would hide a second line.
    QByteArrayList free;
    for (const QByteArray &line : lineTexts(text, "Synth")) {
        if (line.startsWith("vdscFree"))
            free << line;
    }
    QCOMPARE(free, QByteArrayList{"vdscFree=mine"});
    // And saving again changes nothing from the second save on.
    const QByteArray again = save(document, saved);
    QCOMPARE(save(document, again), again);
}
