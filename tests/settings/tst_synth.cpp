// The descriptor definition file and the embedded resources.

#include "TestSupport.h"

#include "files/ResUtils.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

#include <unistd.h>

namespace {

// Reads the definition file straight from the source tree, so the tests can compare the embedded
// resource with bytes that did not pass through the resource functions. A file that cannot be
// opened ends the whole run through qFatal, since a comparison with an empty array would say
// nothing useful.
QByteArray diskCopyOfDefault()
{
    // The macro must expand to a string literal, because it is joined at compile time with the
    // relative path that follows it.
    QFile f(QStringLiteral(KORVAN_FIXTURES "/../../resources/INIFILE/Synthz_ini"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("the default Synthz.ini of the source tree cannot be read");
    return f.readAll();
}

// A file that cannot be opened gives the same empty array as an empty file. The callers here
// compare the result with 776 bytes of content, so a missing file still fails their checks.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // WriteOnly on its own truncates a QFile, so a rewrite leaves nothing of the earlier content.
    // Writing an empty array returns 0, which equals its size and counts as success;
    // loadFromFolder uses this to make an empty file.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Collects the keys in the order of the definitions, so a comparison checks both the names and
// their sequence.
QByteArrayList keysOf(const SynthDefinitions &defs)
{
    QByteArrayList out;
    for (const SynthDefinition &d : defs.items)
        out << d.key;
    return out;
}

} // namespace

// QtTest runs each private slot as a test. A slot with a partner ending in _data is run once for
// each row the partner adds, and QFETCH reads the row by column name, so names and types must
// match in both.
class SynthTests : public QObject
{
    Q_OBJECT

private slots:
    void defaultDefinitions();
    void definitions_data();
    void definitions();
    void controlNames();
    void makeUniqueComponentName();
    void manyRepeatsOfOneName();
    void loadFromFolder();

    void loadResourceText_data();
    void loadResourceText();
    void saveResourceToFile();
    void saveResourceFailures();
};

void SynthTests::defaultDefinitions()
{
    // The resource is addressed by type and name; false as the last argument asks for the content
    // and not just for a sign that it exists.
    const QByteArray bytes = LoadResourceText(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), false);
    QCOMPARE(bytes.size(), 776);
    QCOMPARE(bytes, diskCopyOfDefault());
    QVERIFY(bytes.endsWith("INIValue=vdscRedirBuzy\r\n"));
    // With the CR LF pairs taken out no LF may be left, which shows that each line end is a full
    // pair. The replacement works on a copy because replace changes the array it is called on.
    QVERIFY(!bytes.contains("\n\n") && !QByteArray(bytes).replace("\r\n", "").contains('\n'));

    // The set holds lower-case control names and is passed on by reference: parsing looks for
    // collisions in it and adds the names it hands out, as the last two checks of this method
    // show.
    QSet<QString> taken = mainWindowControlNamesFolded();
    const SynthDefinitions defs = parseSynthDefinitions(SettingsText::parse(bytes), taken);
    QCOMPARE(keysOf(defs),
             (QByteArrayList{"vdscFree", "vdscBlocked", "vdscTechError", "vdscTarError", "vdscHold", "vdscRedirBuzy"}));
    QVERIFY(!defs.duplicates);
    QVERIFY(defs.rejectedNames.isEmpty());
    QStringList captions;
    // Captions are kept as code page 1251 bytes and must be decoded before they can be compared
    // with Unicode text.
    for (const SynthDefinition &d : defs.items)
        captions << cp1251::decode(d.desc);
    QCOMPARE(captions,
             (QStringList{QString::fromUtf8("Сигнал готовности к набору"),
                          QString::fromUtf8("Вызов на заблокированый номер"), QString::fromUtf8("Системная ошибка"),
                          QString::fromUtf8("Тарификационная ошибка"), QString::fromUtf8("Удержание абонента"),
                          QString::fromUtf8("Занятость при перенаправлении")}));
    // Each definition yields two control names, the key with "lb" in front for the label and with
    // "ed" for the editor.
    QCOMPARE(defs.items.front().labelName, QStringLiteral("lbvdscFree"));
    QCOMPARE(defs.items.front().editName, QStringLiteral("edvdscFree"));
    // The editors' names are now taken for whatever is built later.
    QVERIFY(taken.contains(QStringLiteral("edvdscfree")));
    QVERIFY(taken.contains(QStringLiteral("lbvdscredirbuzy")));
}

// Each row gives the file text, the expected keys in order, whether a duplicate is reported, and
// the names refused as invalid.
void SynthTests::definitions_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArrayList>("keys");
    QTest::addColumn<bool>("duplicates");
    QTest::addColumn<QStringList>("rejected");

    // Sections are read as Synth.1, Synth.2 and so on until a number is missing. Here Synth.3 is
    // absent, so Synth.4 is not reached and "d" does not appear.
    QTest::newRow("a gap ends the list") << QByteArray(
        "[Synth.1]\nINIValue=a\n[Synth.2]\nINIValue=b\n[Synth.4]\nINIValue=d\n")
                                         << QByteArrayList{"a", "b"} << false << QStringList{};
    // A header without lines counts as absent and ends the list, unlike the next but one row,
    // where Synth.2 has lines but an empty INIValue and is only passed over.
    QTest::newRow("an empty header is a gap") << QByteArray("[Synth.1]\nINIValue=a\n[Synth.2]\n[Synth.3]\nINIValue=c\n")
                                              << QByteArrayList{"a"} << false << QStringList{};
    QTest::newRow("numbering starts at 1") << QByteArray("[Synth.0]\nINIValue=zero\n[Synth.1]\nINIValue=a\n")
                                           << QByteArrayList{"a"} << false << QStringList{};
    QTest::newRow("empty INIValue skipped, the next still read")
        << QByteArray("[Synth.1]\nINIValue=a\n[Synth.2]\nDesc=no value\nINIValue=\n[Synth.3]\nINIValue=c\n")
        << QByteArrayList{"a", "c"} << false << QStringList{};
    QTest::newRow("missing INIValue skipped") << QByteArray("[Synth.1]\nDesc=only a caption\n[Synth.2]\nINIValue=b\n")
                                              << QByteArrayList{"b"} << false << QStringList{};
    // The first use keeps its name and the repeats get a number from 0 upwards: vdscFree,
    // vdscFree0, vdscFree1.
    QTest::newRow("duplicates numbered") << QByteArray(
        "[Synth.1]\nINIValue=vdscFree\n[Synth.2]\nINIValue=vdscFree\n[Synth.3]\nINIValue=vdscFree\n")
                                         << QByteArrayList{"vdscFree", "vdscFree0", "vdscFree1"} << true
                                         << QStringList{};
    // Collisions are found without regard to letter case, but the result keeps the spelling of its
    // own section, so the second key is VDSCFREE0 and not vdscFree0.
    QTest::newRow("duplicates ignore letter case")
        << QByteArray("[Synth.1]\nINIValue=vdscFree\n[Synth.2]\nINIValue=VDSCFREE\n")
        << QByteArrayList{"vdscFree", "VDSCFREE0"} << true << QStringList{};
    // The first "a" is free because only a0 is in use. The second tries a0, finds it taken by
    // section 1 and ends up as a1.
    QTest::newRow("a numbered name already taken")
        << QByteArray("[Synth.1]\nINIValue=a0\n[Synth.2]\nINIValue=a\n[Synth.3]\nINIValue=a\n")
        << QByteArrayList{"a0", "a", "a1"} << true << QStringList{};
    // A single definition can already count as a duplicate: edMask belongs to the main window, so
    // the editor becomes edMask0 and the key follows it as Mask0.
    QTest::newRow("Mask collides with edMask")
        << QByteArray("[Synth.1]\nINIValue=Mask\n") << QByteArrayList{"Mask0"} << true << QStringList{};
    // No editor called edMasks exists, so the key stays as written and no duplicate is reported.
    QTest::newRow("Masks collides only with a list")
        << QByteArray("[Synth.1]\nINIValue=Masks\n") << QByteArrayList{"Masks"} << false << QStringList{};
    QTest::newRow("DBUser collides with edDBUser")
        << QByteArray("[Synth.1]\nINIValue=dbuser\n") << QByteArrayList{"dbuser0"} << true << QStringList{};
    // An invalid name is recorded and its section passed over, but the numbering goes on, so
    // Synth.4 is still read. A hyphen, a blank and Cyrillic letters each make a name invalid, and
    // refusing them does not set the duplicate flag.
    QTest::newRow("invalid names rejected, later sections read")
        << (QByteArray("[Synth.1]\nINIValue=vdsc-Free\n[Synth.2]\nINIValue=a b\n[Synth.3]\nINIValue=") + cp("Звук")
            + "\n[Synth.4]\nINIValue=ok_1\n")
        << QByteArrayList{"ok_1"} << false
        << QStringList{QStringLiteral("vdsc-Free"), QStringLiteral("a b"), QString::fromUtf8("Звук")};
    // A key may start with a digit, since the control names built from it still start with a
    // letter of their prefix.
    QTest::newRow("digits and underscore allowed") << QByteArray("[Synth.1]\nINIValue=_9\n[Synth.2]\nINIValue=9\n")
                                                   << QByteArrayList{"_9", "9"} << false << QStringList{};
    QTest::newRow("section names ignore letter case") << QByteArray("[synth.1]\ninivalue=a\n[SYNTH.2]\nINIVALUE=b\n")
                                                      << QByteArrayList{"a", "b"} << false << QStringList{};
    QTest::newRow("nothing") << QByteArray("[Help]\ntext\n") << QByteArrayList{} << false << QStringList{};
}

void SynthTests::definitions()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArrayList, keys);
    QFETCH(bool, duplicates);
    QFETCH(QStringList, rejected);
    // A fresh set for each row keeps the names handed out in one row from causing collisions in
    // the next.
    QSet<QString> taken = mainWindowControlNamesFolded();
    const SynthDefinitions defs = parseSynthDefinitions(SettingsText::parse(ini), taken);
    QCOMPARE(keysOf(defs), keys);
    QCOMPARE(defs.duplicates, duplicates);
    QCOMPARE(defs.rejectedNames, rejected);
    // The key is the final editor name without "ed", number included. Mask, for example, gives
    // edMask0 and Mask0, so the two cannot drift apart.
    for (const SynthDefinition &d : defs.items)
        QCOMPARE(d.editName, QStringLiteral("ed") + QString::fromLatin1(d.key));
}

void SynthTests::controlNames()
{
    // Two descriptors whose label names collide but whose edit names do not: only
    // the edit decides the key and the duplicate warning.
    QSet<QString> taken = mainWindowControlNamesFolded();
    // Takes the label name in advance while edx stays free. The label becomes lbx0, yet the key
    // remains x; had the label any say, the key would be x0 and the duplicate flag set.
    taken.insert(QStringLiteral("lbx"));
    const SynthDefinitions defs =
        parseSynthDefinitions(SettingsText::parse("[Synth.1]\nINIValue=x\nDesc=" + cp("Подпись") + "\n"), taken);
    QCOMPARE(defs.items.size(), size_t(1));
    QCOMPARE(defs.items[0].labelName, QStringLiteral("lbx0"));
    QCOMPARE(defs.items[0].editName, QStringLiteral("edx"));
    QCOMPARE(defs.items[0].key, QByteArray("x"));
    QCOMPARE(defs.items[0].desc, cp("Подпись"));
    QVERIFY(!defs.duplicates);

    // Applying the definitions carries key and caption over into the settings, while Value stays
    // empty because the definition file holds no values.
    TAtsSettings m;
    applySynthDefinitions(defs, m);
    QCOMPARE(m.Synth.size(), size_t(1));
    QCOMPARE(m.Synth[0].INIValue, QByteArray("x"));
    QCOMPARE(m.Synth[0].Desc, cp("Подпись"));
    QCOMPARE(m.Synth[0].Value, QByteArray());
}

void SynthTests::makeUniqueComponentName()
{
    // The set holds lower-case names, as the function expects, with a hole at edmask1 to show that
    // the lowest free number is used and not the one after the highest.
    const QSet<QString> taken{QStringLiteral("edmask"), QStringLiteral("edmask0"), QStringLiteral("edmask2")};
    // Starts as true so that the first call must actively write false.
    bool numbered = true;
    QCOMPARE(MakeUniqueComponentName(QStringLiteral("edFree"), taken, &numbered), QStringLiteral("edFree"));
    QVERIFY(!numbered);
    // edMASK folds to edmask, which is taken, and so is edmask0; number 1 is free. The result
    // keeps the capitals of the request.
    QCOMPARE(MakeUniqueComponentName(QStringLiteral("edMASK"), taken, &numbered), QStringLiteral("edMASK1"));
    QVERIFY(numbered);
    // The number is appended to the whole name and an existing trailing digit is not counted up:
    // edMask0 becomes edMask00, not edMask1.
    QCOMPARE(MakeUniqueComponentName(QStringLiteral("edMask0"), taken, &numbered), QStringLiteral("edMask00"));
    QVERIFY(numbered);
    // The flag pointer is optional; null means that the caller does not want to know.
    QCOMPARE(MakeUniqueComponentName(QStringLiteral("x"), {}, nullptr), QStringLiteral("x"));
}

void SynthTests::manyRepeatsOfOneName()
{
    // A definition file that repeats one name thousands of times, with a name
    // in between that takes one of the numbered names the repeats would use.
    const int repeats = 20000;
    QByteArray ini;
    // Section 3 is the odd one out and asks for dup5, all others ask for dup.
    for (int n = 1; n <= repeats; ++n)
        ini += "[Synth." + QByteArray::number(n) + "]\nINIValue=" + (n == 3 ? QByteArray("dup5") : QByteArray("dup"))
               + "\n";
    QSet<QString> taken = mainWindowControlNamesFolded();
    QElapsedTimer timer;
    timer.start();
    const SynthDefinitions defs = parseSynthDefinitions(SettingsText::parse(ini), taken);
    const qint64 ms = timer.elapsed();
    // Sections 1 to 3 give eddup, eddup0 and eddup5. Sections 4 to 7 take the numbers 1 to 4, and
    // section 8 finds 5 in use and moves on to 6, which is item 7 when counted from 0.
    QCOMPARE(defs.items.size(), size_t(repeats));
    QCOMPARE(defs.items[0].editName, QStringLiteral("eddup"));
    QCOMPARE(defs.items[1].editName, QStringLiteral("eddup0"));
    QCOMPARE(defs.items[2].editName, QStringLiteral("eddup5"));
    // The numbered names skip the one taken in between and stay unique.
    QCOMPARE(defs.items[7].editName, QStringLiteral("eddup6"));
    // Lower-casing before the insertion makes names that differ only in letter case fall together,
    // so a full count proves them unique in the sense the parser uses.
    QSet<QString> names;
    for (const SynthDefinition &d : defs.items)
        names.insert(d.editName.toLower());
    QCOMPARE(names.size(), repeats);
    QVERIFY(defs.duplicates);
    // Each repeat takes constant time; searching from 0 every time took seconds.
    QVERIFY2(ms < 5000, qPrintable(QStringLiteral("%1 ms for %2 repeats").arg(ms).arg(repeats)));
    qInfo("%d repeats of one descriptor name read in %lld ms", repeats, ms);
}

void SynthTests::loadFromFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Without a file the embedded default serves, and nothing is written.
    QCOMPARE(keysOf(loadSynthDefinitions(dir.path())).size(), 6);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Synthz.ini"))));

    QVERIFY(writeFile(dir.filePath(QStringLiteral("Synthz.ini")),
                      "[Synth.1]\r\nDesc=A\r\nINIValue=Mask\r\n[Synth.2]\r\nINIValue=mine\r\n"));
    // A file in the folder replaces the embedded default completely: only its two definitions come
    // back, not the default six.
    const SynthDefinitions defs = loadSynthDefinitions(dir.path());
    QCOMPARE(keysOf(defs), (QByteArrayList{"Mask0", "mine"}));
    QVERIFY(defs.duplicates);

    // An empty file defines no descriptor at all.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("Synthz.ini")), QByteArray()));
    QVERIFY(loadSynthDefinitions(dir.path()).items.empty());
}

// The size column also tells the test which result to expect: 776 for the full content, 1 for an
// existence check that succeeds and 0 for a resource that is not found.
void SynthTests::loadResourceText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existenceOnly");
    QTest::addColumn<int>("size");
    QTest::newRow("whole") << QStringLiteral("INIFILE") << QStringLiteral("Synthz_ini") << false << 776;
    // Type and name are both matched without regard to letter case, and the content is the same as
    // for the exact spelling.
    QTest::newRow("other letter case") << QStringLiteral("inifile") << QStringLiteral("SYNTHZ_INI") << false << 776;
    QTest::newRow("existence only") << QStringLiteral("IniFile") << QStringLiteral("synthz_ini") << true << 1;
    QTest::newRow("missing name") << QStringLiteral("INIFILE") << QStringLiteral("Synthz_ini2") << false << 0;
    QTest::newRow("missing name, existence only") << QStringLiteral("INIFILE") << QStringLiteral("SQL4") << true << 0;
    QTest::newRow("missing type") << QStringLiteral("NOSUCHTYPE") << QStringLiteral("Synthz_ini") << true << 0;
    // A type that contains the whole path must not reach the resource while the name is empty.
    QTest::newRow("name as a path") << QStringLiteral("INIFILE/Synthz_ini") << QString() << false << 0;
    QTest::newRow("empty") << QString() << QString() << false << 0;
}

void SynthTests::loadResourceText()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(bool, existenceOnly);
    QFETCH(int, size);
    const QByteArray text = LoadResourceText(type, name, existenceOnly);
    QCOMPARE(text.size(), size);
    // An existence check that succeeds returns a single zero byte, so callers can tell it from the
    // empty result of a missing resource.
    if (existenceOnly && size == 1)
        QCOMPARE(text.at(0), '\0');
    if (size > 1)
        QCOMPARE(text, diskCopyOfDefault());
}

void SynthTests::saveResourceToFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Synthz.ini"));
    // Differing letter case is accepted here as well, in step with LoadResourceText.
    QVERIFY(SaveResourceToFile(QStringLiteral("inifile"), QStringLiteral("synthz_ini"), path));
    QCOMPARE(fileBytes(path), diskCopyOfDefault());

    // An existing, longer file is replaced, not overwritten in part.
    QVERIFY(writeFile(path, QByteArray(5000, 'x')));
    QVERIFY(SaveResourceToFile(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), path));
    // The size is compared first because left-over bytes of the 5000 would show up there in the
    // plainest form.
    QCOMPARE(fileBytes(path).size(), 776);
    QCOMPARE(fileBytes(path), diskCopyOfDefault());
}

void SynthTests::saveResourceFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    QVERIFY(!SaveResourceToFile(QStringLiteral("INIFILE"), QStringLiteral("nothing"), missing));
    // A failed call must not leave an empty target behind, for loadSynthDefinitions would take an
    // empty definition file as one without descriptors and not fall back to the default.
    QVERIFY(!QFile::exists(missing));

    // A folder below a plain file can never be written to.
    const QString plainFile = dir.filePath(QStringLiteral("plain"));
    QVERIFY(writeFile(plainFile, "x"));
    QVERIFY(!SaveResourceToFile(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"),
                                plainFile + QStringLiteral("/Synthz.ini")));
    // Missing folders are not created on the way to the target; the call fails.
    QVERIFY(!SaveResourceToFile(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"),
                                dir.filePath(QStringLiteral("no/such/folder/Synthz.ini"))));
    // The target is a folder.
    QVERIFY(!SaveResourceToFile(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), dir.path()));

    // A folder without write access (root writes anywhere, so only for others).
    if (geteuid() != 0) {
        const QString readOnly = dir.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkdir(readOnly));
        // Read and execute let the owner list and enter the folder, but without write access no
        // file can be created in it.
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(!SaveResourceToFile(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"),
                                    readOnly + QStringLiteral("/Synthz.ini")));
        // Gives write access back, so that the temporary folder can clear this one when it is
        // removed at the end of the method.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// The class is defined in a source file and uses Q_OBJECT, so the moc output has to be included
// after it.
KORVAN_TEST_CLASS(SynthTests)
#include "tst_synth.moc"
