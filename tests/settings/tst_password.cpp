// The stored form of the password and the opening check of a settings text.

#include "TestSupport.h"

#include "settings/Messages.h"
#include "checks/OpeningCheck.h"
#include "settings/Password.h"
#include "settings/SettingsText.h"

#include <QRegularExpression>
#include <QtTest>

// Lets the verdict travel through a test data column and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(OpeningVerdict)

namespace {

// With a key of zero bytes the stored form is simply the character codes, so
// the cases below can be read directly.
PasswordKey zeroKey()
{
    // fromHex returns an optional that is dereferenced here without a check, so the literal must
    // stay a valid key of twelve bytes, two digits each.
    return *PasswordKey::fromHex("000000000000000000000000");
}

// A null argument and an empty one mean different things: null leaves the whole section out, while
// an empty password still writes "Password=" with nothing after it. The opening cases need both
// forms.
QByteArray settingsFile(const QByteArray &version, const QByteArray &password)
{
    QByteArray text = "[Number.0]\r\nNumber=101\r\n";
    if (!version.isNull())
        text += "[Version]\r\nFileVersion=" + version + "\r\n";
    if (!password.isNull())
        text += "[Common]\r\nPassword=" + password + "\r\n";
    return text;
}

} // namespace

class PasswordTests : public QObject
{
    Q_OBJECT

private slots:
    void scrambleForm();
    void scrambleMarkerRoundTrip();
    void check_data();
    void check();
    void longerThanTwelveNeverMatches();
    void keyTableMatters();

    void opening_data();
    void opening();
    void openingFixtures();
    void refusalMessage();
};

// The stored form is one two-digit, upper-case hexadecimal item per character, with single blanks
// between them. Each item is the character code combined by exclusive or with the key byte at the
// same position.
void PasswordTests::scrambleForm()
{
    QCOMPARE(ScramblePassword("AB", zeroKey()), QByteArray("41 42"));
    // 41 xor FF gives BE and 42 xor FF gives BD. The key text may have blanks between its bytes.
    QCOMPARE(ScramblePassword("AB", *PasswordKey::fromHex("FF FF 00 00 00 00 00 00 00 00 00 00")), QByteArray("BE BD"));
    // Each character has its own key byte.
    QCOMPARE(ScramblePassword("aa", *PasswordKey::fromHex("016EEEDED5894FFA98B19D3E")), QByteArray("60 63"));
    // Trailing NULs are dropped, an empty text stands for the marker.
    QCOMPARE(ScramblePassword(QByteArrayLiteral("ab\0\0"), zeroKey()), QByteArray("61 62"));
    QCOMPARE(ScramblePassword("", zeroKey()), QByteArray("6E 6F 70 77 64"));
    QCOMPARE(ScramblePassword(QByteArrayLiteral("\0"), zeroKey()), QByteArray("6E 6F 70 77 64"));
    QCOMPARE(ScramblePassword(cp("Я"), zeroKey()), QByteArray("DF"));

    const QRegularExpression form(QStringLiteral("^[0-9A-F]{2}( [0-9A-F]{2})*$"));
    // The samples stop at twelve characters because longer ones are cut, which would break the
    // length formula. With n characters there are 2n digits and n - 1 blanks, so twelve give 35.
    for (const QByteArray &p : {QByteArray("x"), QByteArray("nopwd"), cp("Пароль12"), QByteArray("123456789012")}) {
        const QByteArray stored = ScramblePassword(p);
        QVERIFY2(form.match(QString::fromLatin1(stored)).hasMatch(), stored.constData());
        QCOMPARE(stored.size(), p.size() * 3 - 1);
        QVERIFY(CheckPassword(stored, p));
    }
}

// Only ScramblePassword replaces an empty text by the marker. CheckPassword takes the typed text
// literally, so a caller that wants to open an unprotected text has to pass the marker itself, in
// its exact letter case.
void PasswordTests::scrambleMarkerRoundTrip()
{
    const QByteArray stored = ScramblePassword(kNoPasswordMarker);
    QCOMPARE(QByteArray(kNoPasswordMarker), QByteArray("nopwd"));
    QCOMPARE(ScramblePassword(""), stored);
    QVERIFY(CheckPassword(stored, kNoPasswordMarker));
    QVERIFY(!CheckPassword(stored, ""));
    QVERIFY(!CheckPassword(stored, "NOPWD"));
    QVERIFY(!CheckPassword(stored, "nopw"));
    // The built-in table is the same everywhere: files written elsewhere carry this form.
    QCOMPARE(stored, QByteArray("34 7C B7 59 F5"));
}

// CheckPassword reads more forms than ScramblePassword writes: separators, digit case and leading
// zeros may vary. What has to agree is the number of items and the value of each one.
void PasswordTests::check_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("match");
    QTest::newRow("single blanks") << QByteArray("41 42") << QByteArray("AB") << true;
    QTest::newRow("lower-case digits") << QByteArray("4a 4b") << QByteArray("JK") << true;
    QTest::newRow("commas") << QByteArray("41,42") << QByteArray("AB") << true;
    QTest::newRow("commas and blanks") << QByteArray("41 ,  42") << QByteArray("AB") << true;
    QTest::newRow("several blanks") << QByteArray("  41    42  ") << QByteArray("AB") << true;
    QTest::newRow("control characters") << QByteArray("41\t42") << QByteArray("AB") << true;
    QTest::newRow("quoted items") << QByteArray("\"41\" \"42\"") << QByteArray("AB") << true;
    QTest::newRow("leading zeros") << QByteArray("0041 042") << QByteArray("AB") << true;
    // Thirteen digits, but the value is still 41, so the size limit applies to the value and not
    // to the length of the item.
    QTest::newRow("many leading zeros") << QByteArray("0000000000041 42") << QByteArray("AB") << true;
    QTest::newRow("Cyrillic") << QByteArray("CF E0") << cp("Па") << true;
    QTest::newRow("wrong character") << QByteArray("41 42") << QByteArray("AC") << false;
    QTest::newRow("letter case counts") << QByteArray("41 42") << QByteArray("ab") << false;
    QTest::newRow("typed too short") << QByteArray("41 42") << QByteArray("A") << false;
    // The extra items would match the nothing past the typed text: the count decides.
    QTest::newRow("more items than typed, extra items zero") << QByteArray("41 00 00") << QByteArray("A") << false;
    QTest::newRow("items for an empty typed text") << QByteArray("00") << QByteArray("") << false;
    QTest::newRow("typed too long") << QByteArray("41 42") << QByteArray("ABC") << false;
    // Runs of blanks collapse, but two commas enclose an empty item. That makes three items
    // against two typed characters.
    QTest::newRow("two commas are an empty item") << QByteArray("41,,42") << QByteArray("AB") << false;
    QTest::newRow("not hexadecimal") << QByteArray("41 4G") << QByteArray("AB") << false;
    // The dollar prefix is refused here, although the version number in the opening check accepts
    // it.
    QTest::newRow("dollar prefix") << QByteArray("$41 42") << QByteArray("AB") << false;
    QTest::newRow("0x prefix") << QByteArray("0x41 42") << QByteArray("AB") << false;
    QTest::newRow("sign") << QByteArray("-41 42") << QByteArray("AB") << false;
    // The low byte of 141 is 41, so cutting the value down to a byte would turn this into a match.
    // The next two rows do the same with 41 added to 2^32 and to 2^64, where an overflowing
    // accumulator would end at 41 again.
    QTest::newRow("above a byte") << QByteArray("141 42") << QByteArray("AB") << false;
    QTest::newRow("wraps past 32 bits") << QByteArray("100000041 42") << QByteArray("AB") << false;
    QTest::newRow("wraps past 64 bits") << QByteArray("10000000000000041 42") << QByteArray("AB") << false;
    QTest::newRow("empty stored, empty typed") << QByteArray("") << QByteArray("") << true;
    // Blanks alone yield no items, and no items agree with no typed characters.
    QTest::newRow("blank stored, empty typed") << QByteArray("   ") << QByteArray("") << true;
    QTest::newRow("empty stored, typed") << QByteArray("") << QByteArray("A") << false;
    QTest::newRow("stored, empty typed") << QByteArray("41") << QByteArray("") << false;
    // The quotes make this one item, so the count agrees with the single typed character; the item
    // fails because it holds no digits.
    QTest::newRow("empty quoted item") << QByteArray("\"\"") << QByteArray("A") << false;
}

void PasswordTests::check()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, typed);
    QFETCH(bool, match);
    // The key is passed explicitly, which keeps these rows independent of the built-in table.
    QCOMPARE(CheckPassword(stored, typed, zeroKey()), match);
}

// ScramblePassword cuts silently after twelve characters, while CheckPassword refuses longer typed
// texts. A password of thirteen characters is therefore stored in a form that only its first
// twelve can open.
void PasswordTests::longerThanTwelveNeverMatches()
{
    const QByteArray twelve = "ABCDEFGHIJKL";
    const QByteArray thirteen = twelve + "M";
    QVERIFY(CheckPassword(ScramblePassword(twelve), twelve));
    // Only twelve characters have key bytes.
    QCOMPARE(ScramblePassword(thirteen), ScramblePassword(twelve));
    QVERIFY(!CheckPassword(ScramblePassword(thirteen), thirteen));

    // A stored form of thirteen items never matches, even the one that a table
    // read past its end could have produced.
    QByteArray stored13;
    // The cast keeps codes above 7F from turning negative where char is signed. The letters A to M
    // are 41 to 4D, so each item is two digits and a blank, and the final blank is trimmed before
    // use.
    for (const char c : thirteen)
        stored13 += QByteArray::number(quint8(c), 16) + ' ';
    QVERIFY(!CheckPassword(stored13.trimmed(), thirteen, zeroKey()));
    QVERIFY(!CheckPassword(stored13.trimmed(), twelve, zeroKey()));
    // The first 35 characters are twelve items with eleven blanks between them. This part does
    // match, so it is the thirteenth item that made the checks above fail.
    QVERIFY(CheckPassword(stored13.left(12 * 3 - 1), twelve, zeroKey()));
}

// A form written under one key must not open under another; the call without a key uses the
// built-in one.
void PasswordTests::keyTableMatters()
{
    const auto other = PasswordKey::fromHex("016EEEDED5894FFA98B19D3E");
    QVERIFY(other.has_value());
    const QByteArray stored = ScramblePassword("secret", *other);
    QVERIFY(CheckPassword(stored, "secret", *other));
    QVERIFY(!CheckPassword(stored, "secret"));
    QCOMPARE(other->toHex(), QByteArray("016EEEDED5894FFA98B19D3E"));

    // A key needs exactly twelve bytes: two, thirteen, or a non-hexadecimal digit give an empty
    // optional, never a padded or shortened key.
    QVERIFY(!PasswordKey::fromHex("0102").has_value());
    QVERIFY(!PasswordKey::fromHex("01B61451588FBF898E73BC5A53").has_value());
    QVERIFY(!PasswordKey::fromHex("0102030405060708090A0BZZ").has_value());
    // fromProgramIni returns a key in every case tried here. A missing entry and an unreadable one
    // both fall back to the built-in table without any signal to the caller, so a mistyped key
    // goes unnoticed at this point.
    QCOMPARE(PasswordKey::fromProgramIni(SettingsText::parse("[Other]\nx=1\n")).toHex(),
             PasswordKey::builtIn().toHex());
    QCOMPARE(PasswordKey::fromProgramIni(SettingsText::parse("[Security]\nPasswordKey=nonsense\n")).toHex(),
             PasswordKey::builtIn().toHex());
    // Section and entry names are matched regardless of letter case, and the value may have blanks
    // between bytes.
    QCOMPARE(PasswordKey::fromProgramIni(
                 SettingsText::parse("[security]\npasswordkey=01 02 03 04 05 06 07 08 09 0A 0B 0C\n"))
                 .toHex(),
             other->toHex());
}

// The version is judged before the password: one outside 1 to 3 is refused even with the right
// password or from the database. After that, a database text is accepted whatever its password,
// while a file needs a stored password that matches the given one.
void PasswordTests::opening_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<OpeningVerdict>("verdict");
    // Both forms are made with the built-in key, the same one that opening() passes to the check.
    const QByteArray marker = ScramblePassword(kNoPasswordMarker);
    const QByteArray secret = ScramblePassword("secret");

    QTest::newRow("version 3, marker") << settingsFile("3", marker) << false << QByteArray("nopwd")
                                       << OpeningVerdict::Accept;
    QTest::newRow("version 1") << settingsFile("1", marker) << false << QByteArray("nopwd") << OpeningVerdict::Accept;
    QTest::newRow("version 2") << settingsFile("2", marker) << false << QByteArray("nopwd") << OpeningVerdict::Accept;
    QTest::newRow("hex version") << settingsFile("$3", marker) << false << QByteArray("nopwd")
                                 << OpeningVerdict::Accept;
    QTest::newRow("no [Version] passes") << settingsFile(QByteArray(), marker) << false << QByteArray("nopwd")
                                         << OpeningVerdict::Accept;
    // A version that cannot be read falls back to 1 and passes, whereas 0, 4 and -1 are readable
    // numbers outside the range and are refused.
    QTest::newRow("unreadable version counts as 1")
        << settingsFile("three", marker) << false << QByteArray("nopwd") << OpeningVerdict::Accept;
    QTest::newRow("version 0") << settingsFile("0", marker) << false << QByteArray("nopwd") << OpeningVerdict::Refuse;
    QTest::newRow("version 4") << settingsFile("4", marker) << false << QByteArray("nopwd") << OpeningVerdict::Refuse;
    QTest::newRow("version -1") << settingsFile("-1", marker) << false << QByteArray("nopwd") << OpeningVerdict::Refuse;
    QTest::newRow("version 4 from the database")
        << settingsFile("4", marker) << true << QByteArray("nopwd") << OpeningVerdict::Refuse;
    // CheckPassword alone would match an empty stored form with an empty typed text, so the
    // opening check has to refuse an empty password in a file before comparing.
    QTest::newRow("empty password in a file")
        << settingsFile("3", "") << false << QByteArray("") << OpeningVerdict::Refuse;
    QTest::newRow("empty password from the database")
        << settingsFile("3", "") << true << QByteArray("nopwd") << OpeningVerdict::Accept;
    QTest::newRow("no password key in a file")
        << settingsFile("3", QByteArray()) << false << QByteArray("nopwd") << OpeningVerdict::Refuse;
    QTest::newRow("no password key from the database")
        << settingsFile("3", QByteArray()) << true << QByteArray() << OpeningVerdict::Accept;
    // An empty text has no [Version], which by itself would pass; the absent password is enough
    // for a refusal.
    QTest::newRow("missing file") << QByteArray() << false << QByteArray("nopwd") << OpeningVerdict::Refuse;
    QTest::newRow("wrong password") << settingsFile("3", secret) << false << QByteArray("nopwd")
                                    << OpeningVerdict::AskPassword;
    QTest::newRow("right password") << settingsFile("3", secret) << false << QByteArray("secret")
                                    << OpeningVerdict::Accept;
    // With a file the same text and password lead to AskPassword; the database flag alone turns
    // this into Accept.
    QTest::newRow("wrong password from the database")
        << settingsFile("3", secret) << true << QByteArray("nopwd") << OpeningVerdict::Accept;
    // The value is present, so the file is not refused. Its items are not hexadecimal and match
    // nothing, so the verdict is to ask.
    QTest::newRow("garbage password value")
        << settingsFile("3", "zz zz") << false << QByteArray("nopwd") << OpeningVerdict::AskPassword;
}

void PasswordTests::opening()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, fromDatabase);
    QFETCH(QByteArray, password);
    QFETCH(OpeningVerdict, verdict);
    QCOMPARE(checkOpening(SettingsText::parse(text), fromDatabase, password, PasswordKey::builtIn()), verdict);
}

// Runs the same check on stored sample files, one for each accepted version, plus one with a real
// password.
void PasswordTests::openingFixtures()
{
    const PasswordKey key = PasswordKey::builtIn();
    for (const char *name : {"v1.def", "v2.def", "v3.def"}) {
        const SettingsText text = SettingsText::parse(readFixture(QString::fromLatin1(name)));
        QCOMPARE(checkOpening(text, false, kNoPasswordMarker, key), OpeningVerdict::Accept);
    }
    const SettingsText protectedFile = SettingsText::parse(readFixture(QStringLiteral("protected.def")));
    QCOMPARE(checkOpening(protectedFile, false, kNoPasswordMarker, key), OpeningVerdict::AskPassword);
    // The password is converted with cp() because it is compared byte by byte in that encoding.
    // The next line differs only in the case of the first letter and must fail.
    QCOMPARE(checkOpening(protectedFile, false, cp("Тайна7"), key), OpeningVerdict::Accept);
    QCOMPARE(checkOpening(protectedFile, false, cp("тайна7"), key), OpeningVerdict::AskPassword);
}

void PasswordTests::refusalMessage()
{
    // The comparison covers the whole text, including the CR LF before the path and the quotes
    // around it.
    QCOMPARE(notSettingsFileMessage(QStringLiteral("/tmp/ATS.def")),
             QString::fromUtf8("Указанный файл не является файлом настроек АТС, поврежден или неизвестной "
                               "версии!\r\n\"/tmp/ATS.def\""));
}

KORVAN_TEST_CLASS(PasswordTests)
#include "tst_password.moc"
