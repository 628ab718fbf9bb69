// The settings text (line rules, look-ups, editing, serializing), reading
// integers and the comma text of number lists.

#include "TestSupport.h"

#include "settings/CommaText.h"
#include "settings/IntegerText.h"
#include "settings/SettingsText.h"
#include "settings/TextCharacters.h"

#include <QRandomGenerator>
#include <QtTest>

#include <limits>

namespace {

// Returns the lines of one section as the text presents them, key=value without outer blanks, so a
// test can compare content, order and spelling in one step.
QByteArrayList lineTexts(const SettingsText &text, const QByteArray &section)
{
    QByteArrayList out;
    for (const SettingsText::Line &l : text.lines(section))
        out << l.text();
    return out;
}

// The editing rules in their plainest form: a list of sections of lines,
// searched from the front. The real text must always agree with it.
struct PlainText
{
    struct PlainLine
    {
        QByteArray key;
        QByteArray value;
        // False marks a line without an equals sign, whose whole text is then in value. The flag
        // is needed because "=v" has an empty key too, and the two must serialize differently.
        bool hasEquals = true;
    };
    struct PlainSection
    {
        QByteArray name;
        QList<PlainLine> lines;
    };
    QList<PlainSection> sections;

    // Returns the first section of that name, ignoring letter case, or -1. Where a name occurs
    // twice, reading and writing therefore use the earlier one. The index holds only until
    // sections are added or removed.
    qsizetype find(const QByteArray &name) const
    {
        for (qsizetype i = 0; i < sections.size(); ++i) {
            if (cp1251::equalsNoCase(sections[i].name, name))
                return i;
        }
        return -1;
    }
    qsizetype findKey(const PlainSection &s, const QByteArray &key) const
    {
        for (qsizetype i = 0; i < s.lines.size(); ++i) {
            // Lines without an equals sign are passed over; otherwise a search for the empty key
            // would stop at plain text.
            if (s.lines[i].hasEquals && cp1251::equalsNoCase(s.lines[i].key, key))
                return i;
        }
        return -1;
    }
    // Writes to the first section of the name and creates it at the end if there is none. An
    // existing key keeps its place, a new one goes to the end of the section, and later lines with
    // the same key disappear. With k1, x, K1 a write to K1 leaves K1, x.
    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value)
    {
        qsizetype i = find(section);
        if (i < 0) {
            sections.append({section, {}});
            i = sections.size() - 1;
        }
        QList<PlainLine> &lines = sections[i].lines;
        const qsizetype j = findKey(sections[i], key);
        if (j < 0) {
            lines.append({key, value, true});
            return;
        }
        // The spelling of the key is replaced along with the value, so the last writer decides its
        // letter case.
        lines[j] = {key, value, true};
        // Walks backwards because removing a line shifts those after it; the indexes still to be
        // visited stay valid. Stopping above j protects the line just written.
        for (qsizetype k = lines.size() - 1; k > j; --k) {
            if (lines[k].hasEquals && cp1251::equalsNoCase(lines[k].key, key))
                lines.removeAt(k);
        }
    }
    // Returns nullopt for an absent section or key, which is different from a key that is present
    // with an empty value.
    std::optional<QByteArray> value(const QByteArray &section, const QByteArray &key) const
    {
        const qsizetype i = find(section);
        if (i < 0)
            return std::nullopt;
        const qsizetype j = findKey(sections[i], key);
        return j < 0 ? std::nullopt : std::optional<QByteArray>(sections[i].lines[j].value);
    }
    // Removes each section of that name, not just the first. The search starts anew after a
    // removal because the indexes have moved.
    void erase(const QByteArray &section)
    {
        for (qsizetype i = find(section); i >= 0; i = find(section))
            sections.removeAt(i);
    }
    // Empties the first section of the name but keeps its header and place, and removes later
    // sections of the same name. Without that second step their lines would come back at the next
    // load. An unknown name changes nothing.
    void clear(const QByteArray &section)
    {
        const qsizetype i = find(section);
        if (i < 0)
            return;
        sections[i].lines.clear();
        for (qsizetype j = sections.size() - 1; j > i; --j) {
            if (cp1251::equalsNoCase(sections[j].name, section))
                sections.removeAt(j);
        }
    }
    // Writes the canonical form: a header, the lines, then one blank line after each section, even
    // an empty one or the last.
    QByteArray serialize() const
    {
        QByteArray out;
        for (const PlainSection &s : sections) {
            out += "[" + s.name + "]\r\n";
            for (const PlainLine &l : s.lines)
                out += (l.hasEquals ? l.key + "=" : QByteArray()) + l.value + "\r\n";
            out += "\r\n";
        }
        return out;
    }
};

} // namespace

// Methods ending in _data supply the rows for the test of the same name, which QtTest runs once
// per row. The rules for lines and look-ups are first checked one by one, then
// editsMatchPlainModel runs long mixed sequences of edits against PlainText.
class TextTests : public QObject
{
    Q_OBJECT

private slots:
    void codePage();
    void letterCase();
    void lineEnds_data();
    void lineEnds();
    void lineRules_data();
    void lineRules();
    void lookUp_data();
    void lookUp();
    void emptySectionIsAbsentButKept();
    void serializeIsCanonical_data();
    void serializeIsCanonical();
    void writeInPlaceOrAppend_data();
    void writeInPlaceOrAppend();
    void unwritableTextsAreRefused_data();
    void unwritableTextsAreRefused();
    void eraseSection();
    void eraseManySections();
    void clearSectionKeepsPlace_data();
    void clearSectionKeepsPlace();
    void copyIsIndependent();
    void textOutlivesItsSource();
    void editsMatchPlainModel();

    void integer_data();
    void integer();
    void integerKeyDefault_data();
    void integerKeyDefault();

    void commaJoin_data();
    void commaJoin();
    void commaSplit_data();
    void commaSplit();
    void commaRoundTrip_data();
    void commaRoundTrip();

    void officeIdentifiers_data();
    void officeIdentifiers();
};

void TextTests::codePage()
{
    QByteArray all;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    // Every byte survives the way to the window and back, the unassigned 0x98 too.
    QCOMPARE(cp1251::encode(cp1251::decode(all)), all);
    QCOMPARE(cp1251::decode(QByteArray("\xC0\xFF\xA8\xB8\xB9\x88")), QString::fromUtf8("АяЁё№€"));
    // The literal is split before the 5 because a hexadecimal escape takes as many digits as
    // follow; written together, the 5 would become part of the escape.
    QCOMPARE(cp1251::encode(QString::fromUtf8("Ёж №5 €")), QByteArray("\xA8\xE6 \xB9"
                                                                      "5 \x88"));
    // What the code page cannot hold becomes one "?" per character.
    QCOMPARE(cp1251::encode(QString::fromUtf8("a日ß😀b")), QByteArray("a???b"));
}

void TextTests::letterCase()
{
    // The letters А to Я lie exactly 0x20 below their small forms, so 0xC0 folds to 0xE0. The
    // small letters must fold to themselves, or folding twice would change the result.
    for (int b = 0xC0; b <= 0xDF; ++b) {
        QCOMPARE(cp1251::fold(char(b)), char(b + 0x20));
        QCOMPARE(cp1251::fold(char(b + 0x20)), char(b + 0x20));
    }
    for (char c = 'A'; c <= 'Z'; ++c)
        QCOMPARE(cp1251::fold(c), char(c + 32));
    // These letters lie outside the regular block and have distances of their own, 0x10 for Ё, 1
    // for І and 0x0F for Ґ, so a fixed offset cannot serve them.
    QCOMPARE(cp1251::fold('\xA8'), '\xB8'); // Ё
    QCOMPARE(cp1251::fold('\xB2'), '\xB3'); // І
    QCOMPARE(cp1251::fold('\xA5'), '\xB4'); // Ґ
    // Digits, punctuation and the signs in the upper half of the code page have no letter case and
    // must pass through unchanged.
    for (const char c : QByteArray("09 _.,;=[]-\xB9\x88\x98"))
        QCOMPARE(cp1251::fold(c), c);
    QVERIFY(cp1251::equalsNoCase(cp("Приёмная"), cp("пРИЁМНАЯ")));
    // Folding joins only the two cases of one letter; Е and Ё remain different letters, so these
    // names are not equal.
    QVERIFY(!cp1251::equalsNoCase(cp("Приемная"), cp("Приёмная")));
    QVERIFY(!cp1251::equalsNoCase("ab", "abc"));
    QCOMPARE(cp1251::folded(cp("ШеФ Abc")), cp("шеф abc"));
}

void TextTests::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("lines");
    // The rows share one expected result: whatever the line ends, the section holds the same two
    // lines.
    const QByteArrayList two{"k=1", "j=2"};
    QTest::newRow("CR LF") << QByteArray("[A]\r\nk=1\r\nj=2\r\n") << two;
    QTest::newRow("CR") << QByteArray("[A]\rk=1\rj=2\r") << two;
    QTest::newRow("LF") << QByteArray("[A]\nk=1\nj=2\n") << two;
    QTest::newRow("mixed") << QByteArray("[A]\r\nk=1\rj=2\n") << two;
    QTest::newRow("no final line end") << QByteArray("[A]\r\nk=1\r\nj=2") << two;
    // Only CR LF in this order is one line end. LF CR counts as two, and the empty line between
    // them is dropped, so the result does not change.
    QTest::newRow("LF CR is two ends") << QByteArray("[A]\n\rk=1\n\rj=2") << two;
    // The first CR ends the line on its own and the CR LF after it ends an empty one.
    QTest::newRow("CR CR LF") << QByteArray("[A]\r\r\nk=1\r\r\nj=2") << two;
}

void TextTests::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, lines);
    const SettingsText text = SettingsText::parse(bytes);
    QCOMPARE(lineTexts(text, "A"), lines);
    // The last line is looked up by key too, since some rows have no line end after it.
    QCOMPARE(text.value("A", "j"), std::optional<QByteArray>("2"));
}

void TextTests::lineRules_data()
{
    // The body of section [A] and the lines it keeps.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("lines");
    // Only the outer blanks of key and value go; the one inside "v v" belongs to the value.
    QTest::newRow("blanks stripped around key and value")
        << QByteArray("  \t k \t=  v v \t \r\n") << QByteArrayList{"k=v v"};
    // Control characters at the edges are stripped just like blanks.
    QTest::newRow("control characters stripped") << QByteArray("\x01k=v\x1f\r\n") << QByteArrayList{"k=v"};
    // A semicolon starts a comment only as the first character after leading blanks. In the next
    // row it stands inside a value and stays there.
    QTest::newRow("comments skipped") << QByteArray(";k=1\r\n   ;j=2\r\nm=3") << QByteArrayList{"m=3"};
    QTest::newRow("semicolon inside a value") << QByteArray("k=1 ; note") << QByteArrayList{"k=1 ; note"};
    QTest::newRow("empty lines skipped") << QByteArray("\r\n \r\n\t\r\nk=1\r\n\r\n") << QByteArrayList{"k=1"};
    // Such a line is kept as content, so it counts as a line and survives saving, although no key
    // can reach it.
    QTest::newRow("line without equals kept") << QByteArray("  just some text  ") << QByteArrayList{"just some text"};
    // The first equals sign splits the line. Here the value is "a = b", with its inner blanks
    // untouched.
    QTest::newRow("later equals belong to the value") << QByteArray("k = a = b") << QByteArrayList{"k=a = b"};
    QTest::newRow("quotes stay") << QByteArray("k=\"a b\"") << QByteArrayList{"k=\"a b\""};
    QTest::newRow("empty key") << QByteArray("=v") << QByteArrayList{"=v"};
    QTest::newRow("empty value") << QByteArray("k=") << QByteArrayList{"k="};
    // A header must end with its closing bracket. With text after it the line is ordinary content,
    // and the lines that follow still belong to [A].
    QTest::newRow("bracket line that is no header") << QByteArray("[B] x\r\nj=2") << QByteArrayList{"[B] x", "j=2"};
    QTest::newRow("duplicates kept in order") << QByteArray("k=1\r\nK=2") << QByteArrayList{"k=1", "K=2"};
}

void TextTests::lineRules()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, lines);
    const SettingsText text = SettingsText::parse("[A]\r\n" + body);
    // Checking the section names as well shows that no body line has opened a second section.
    QCOMPARE(text.sectionNames(), QByteArrayList{"A"});
    QCOMPARE(lineTexts(text, "A"), lines);
    QCOMPARE(text.lineCount("A"), int(lines.size()));
}

// The rows fix which line answers a look-up. When present is false the value column is unused, and
// the test expects the caller's default instead.
void TextTests::lookUp_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("first key wins") << QByteArray("[A]\r\nk=1\r\nK=2") << QByteArray("A") << QByteArray("k") << true
                                    << QByteArray("1");
    // The first line is the bare text "k", which is no key, so the look-up goes on to the second
    // line and finds 2.
    QTest::newRow("a line without = is no key")
        << QByteArray("[A]\r\nk\r\nk=2") << QByteArray("A") << QByteArray("k") << true << QByteArray("2");
    // Text above the first header belongs to no section and cannot be found through a later one.
    QTest::newRow("lines before the first section ignored")
        << QByteArray("k=0\r\n[A]\r\nj=1") << QByteArray("A") << QByteArray("k") << false << QByteArray();
    QTest::newRow("section name stripped")
        << QByteArray("[  A b  ]\r\nk=1") << QByteArray("A b") << QByteArray("k") << true << QByteArray("1");
    QTest::newRow("Latin section and key, other case")
        << QByteArray("[Number.0]\r\nTimeOut=5") << QByteArray("NUMBER.0") << QByteArray("timeout") << true
        << QByteArray("5");
    QTest::newRow("Cyrillic section and key, other case")
        << cp("[Общие]\r\nКлюч=Значение") << cp("ОБЩИЕ") << cp("кЛЮЧ") << true << cp("Значение");
    QTest::newRow("Cyrillic yo") << cp("[ЁЛКА]\r\nёж=1") << cp("ёлка") << cp("ЁЖ") << true << QByteArray("1");
    // The Cyrillic С and the Latin C look the same but are different bytes in the code page, and
    // the comparison goes by bytes after folding.
    QTest::newRow("Cyrillic is not its Latin look-alike")
        << cp("[A]\r\nС=1") << QByteArray("A") << QByteArray("C") << false << QByteArray();
    QTest::newRow("absent key") << QByteArray("[A]\r\nk=1") << QByteArray("A") << QByteArray("kk") << false
                                << QByteArray();
    QTest::newRow("absent section") << QByteArray("[A]\r\nk=1") << QByteArray("B") << QByteArray("k") << false
                                    << QByteArray();
    // An empty value counts as present, so the caller's default must not take its place.
    QTest::newRow("empty value is present")
        << QByteArray("[A]\r\nk=") << QByteArray("A") << QByteArray("k") << true << QByteArray("");
}

void TextTests::lookUp()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(bool, present);
    QFETCH(QByteArray, value);
    const SettingsText text = SettingsText::parse(bytes);
    // The three ways to ask must agree: hasKey, the optional value, and the value with a default.
    QCOMPARE(text.hasKey(section, key), present);
    const auto got = text.value(section, key);
    QCOMPARE(got.has_value(), present);
    if (present)
        QCOMPARE(*got, value);
    QCOMPARE(text.value(section, key, "default"), present ? value : QByteArray("default"));
}

// Two questions are kept apart. sectionExists wants at least one line, hasSectionHeader only the
// header. A section with nothing but a comment has no lines, yet its header is still written back.
void TextTests::emptySectionIsAbsentButKept()
{
    const SettingsText text = SettingsText::parse("[A]\r\n[B]\r\nk=1\r\n[C]\r\n; only a comment\r\n");
    QVERIFY(!text.sectionExists("A"));
    QVERIFY(text.hasSectionHeader("a"));
    QVERIFY(text.sectionExists("b"));
    QVERIFY(!text.sectionExists("C"));
    QCOMPARE(text.lineCount("A"), 0);
    QVERIFY(!text.sectionExists("D"));
    QVERIFY(!text.hasSectionHeader("D"));
    // The comment in [C] is not stored, so it is missing from the saved text.
    QCOMPARE(text.serialize(), QByteArray("[A]\r\n\r\n[B]\r\nk=1\r\n\r\n[C]\r\n\r\n"));
}

void TextTests::serializeIsCanonical_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("canonical");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("only text before a section") << QByteArray("k=1\r\n") << QByteArray();
    // Traced through: "junk" stands before a header and goes, "[ A ]" becomes [A], " k = 1 "
    // becomes k=1, the comment goes, and "plain" loses its trailing blank. [B] is kept although it
    // is empty.
    QTest::newRow("messy") << QByteArray("junk\r\n  [ A ]  \n k = 1 \r; c\rplain \n\n[B]\r\n")
                           << QByteArray("[A]\r\nk=1\r\nplain\r\n\r\n[B]\r\n\r\n");
    // Sections of the same name are not merged. A look-up uses the first one, but both are saved
    // in their places.
    QTest::newRow("duplicate sections stay apart")
        << QByteArray("[A]\nk=1\n[A]\nk=2\n") << QByteArray("[A]\r\nk=1\r\n\r\n[A]\r\nk=2\r\n\r\n");
    QTest::newRow("code page 1251 bytes kept")
        << cp("[Секция]\nКлюч = Значение \n") << cp("[Секция]\r\nКлюч=Значение\r\n\r\n");
    // A null canonical text beside non-empty bytes leaves out the exact comparison; such a row is
    // checked only by the general rules at the end of the test.
    QTest::newRow("fixture") << readFixture("v3.def") << QByteArray();
}

void TextTests::serializeIsCanonical()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, canonical);
    const QByteArray once = SettingsText::parse(bytes).serialize();
    if (!canonical.isNull() || bytes.isEmpty())
        QCOMPARE(once, canonical);
    // Saving what was just loaded from a saved text must give the same bytes again, otherwise a
    // file would change with each load and save.
    QCOMPARE(SettingsText::parse(once).serialize(), once);
    // Each section ends with its own line end and a blank line, so the text is either empty or
    // ends with two CR LF pairs.
    QVERIFY(once.isEmpty() || once.endsWith("\r\n\r\n"));
    QVERIFY(!once.contains("\n\n") && !once.contains("\r\r"));
}

void TextTests::writeInPlaceOrAppend_data()
{
    // Short sections are searched line by line, long ones through an index:
    // both must follow the same rules.
    QTest::addColumn<int>("size");
    QTest::newRow("short section") << 3;
    QTest::newRow("long section") << 40;
}

void TextTests::writeInPlaceOrAppend()
{
    // The section holds k0=v0 up to the last number, followed by a repeat of k1 in capitals and a
    // line without an equals sign. With size 3 the keys are k0, k1 and k2.
    QFETCH(int, size);
    QByteArray bytes = "[A]\r\n";
    QByteArrayList expected;
    for (int i = 0; i < size; ++i) {
        const QByteArray line = "k" + QByteArray::number(i) + "=v" + QByteArray::number(i);
        bytes += line + "\r\n";
        expected << line;
    }
    bytes += "K1=dup\r\nplain\r\n[B]\r\nx=1\r\n";
    expected << "K1=dup"
             << "plain";
    SettingsText text = SettingsText::parse(bytes);
    QCOMPARE(text.value("A", "k1"), std::optional<QByteArray>("v1"));
    // The last regular key is looked up in the other letter case; for size 40 this is K39, which
    // must give v39.
    const QByteArray lastKey = "K" + QByteArray::number(size - 1);
    QCOMPARE(text.value("a", lastKey), std::optional<QByteArray>("v" + QByteArray::number(size - 1)));

    // A later line of the key would win for a reader that takes the last one
    // ([Synth]): writing the key leaves none behind, even when the line
    // written is the one the text already holds.
    text.setValue("A", "k1", "v1");
    expected.removeOne("K1=dup");
    QCOMPARE(lineTexts(text, "A"), expected);
    QCOMPARE(text.value("A", "k1"), std::optional<QByteArray>("v1"));
    // Section and key are given in another letter case. The line stays second in the section but
    // takes over the new spelling, so it reads K1=new.
    text.setValue("a", "K1", "new");
    expected[1] = "K1=new";
    QCOMPARE(lineTexts(text, "A"), expected);
    QCOMPARE(text.value("A", "k1"), std::optional<QByteArray>("new"));

    // A new key goes to the very end of its section, after the line without an equals sign, and
    // not after the last key.
    text.setValue("A", "fresh", "f");
    expected << "fresh=f";
    QCOMPARE(lineTexts(text, "A"), expected);
    // Writes to a key that was itself added after parsing, so the look-up must already know it; a
    // miss would append a second line.
    text.setValue("A", "FRESH", "g");
    expected.last() = "FRESH=g";
    QCOMPARE(lineTexts(text, "A"), expected);
    QCOMPARE(text.value("A", "fresh"), std::optional<QByteArray>("g"));

    // Writing to an unknown section creates it after the existing ones.
    text.setInteger("C", "n", -42);
    QCOMPARE(text.sectionNames(), (QByteArrayList{"A", "B", "C"}));
    QVERIFY(text.serialize().endsWith("[B]\r\nx=1\r\n\r\n[C]\r\nn=-42\r\n\r\n"));
    QCOMPARE(text.integer("c", "N", 0), -42);
}

void TextTests::unwritableTextsAreRefused_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("refused");
    // The length is given explicitly because the constructor would otherwise stop at the zero byte
    // and leave only "a".
    const QByteArray nul("a\0b", 3);
    // Written as it is, this value would end its line early, and the next load would read the rest
    // as a separate section with a key of its own.
    QTest::newRow("CR LF in a value") << QByteArray("Number.0") << QByteArray("Desc")
                                      << QByteArray("x\r\n[Common]\r\nPassword=01") << true;
    QTest::newRow("LF in a value") << QByteArray("Number.0") << QByteArray("Desc") << QByteArray("x\n[V]") << true;
    QTest::newRow("CR in a value") << QByteArray("Number.0") << QByteArray("Desc") << QByteArray("x\ry") << true;
    QTest::newRow("NUL in a value") << QByteArray("Number.0") << QByteArray("Number") << nul << true;
    QTest::newRow("LF in a key") << QByteArray("Synth") << QByteArray("k\n[X]") << QByteArray("1") << true;
    QTest::newRow("NUL in a section name") << nul << QByteArray("k") << QByteArray("1") << true;
    QTest::newRow("CR in a section name") << QByteArray("A\rB") << QByteArray("k") << QByteArray("1") << true;
    // Other control characters stay on their line and read back as written.
    QTest::newRow("TAB and escape in a value") << QByteArray("Number.0") << QByteArray("Desc")
                                               << QByteArray("a\tb\x1b"
                                                             "c")
                                               << false;
}

// A text that cannot be written on one line is refused with an exception before anything changes,
// and the message names the key. The other rows must survive saving and loading unchanged.
void TextTests::unwritableTextsAreRefused()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, refused);
    SettingsText text = SettingsText::parse("[Number.0]\r\nDesc=old\r\nNumber=101\r\n[Synth]\r\nk=0\r\n");
    // Taken before the attempt, so that a refused write can be shown to leave neither a changed
    // value nor a new, empty section.
    const QByteArray before = text.serialize();
    bool thrown = false;
    try {
        text.setValue(section, key, value);
    } catch (const SettingsText::UnwritableText &e) {
        thrown = true;
        // The key has to appear in the reported place even when the section name or the value is
        // at fault.
        QVERIFY2(e.where().contains(key), e.what());
    }
    QCOMPARE(thrown, refused);
    if (refused) {
        QCOMPARE(text.serialize(), before);
    } else {
        // Goes through serialize and parse again, since a value that reads back only from memory
        // would prove nothing about the saved file.
        QCOMPARE(SettingsText::parse(text.serialize()).value(section, key), std::optional<QByteArray>(value));
    }
}

void TextTests::eraseSection()
{
    // The third section differs from the first only in letter case, so erasing "A" has to remove
    // both.
    SettingsText text = SettingsText::parse("[A]\nk=1\n[B]\nk=2\n[a]\nk=3\n");
    // A second copy left behind would be read on the next load: every one goes.
    text.eraseSection("A");
    QVERIFY(!text.hasSectionHeader("A"));
    QVERIFY(!text.hasKey("a", "k"));
    QCOMPARE(text.sectionNames(), (QByteArrayList{"B"}));
    // Erasing an unknown section is allowed and changes nothing.
    text.eraseSection("missing");
    QCOMPARE(text.serialize(), QByteArray("[B]\r\nk=2\r\n\r\n"));
    // A section written again after being erased does not return to its old place; it is added at
    // the end.
    text.setValue("A", "k", "4");
    QCOMPARE(text.serialize(), QByteArray("[B]\r\nk=2\r\n\r\n[A]\r\nk=4\r\n\r\n"));
}

// Removes 151 sections from a text of 301, so that look-ups by name have to stay right while many
// places before them fall away.
void TextTests::eraseManySections()
{
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes += "[S" + QByteArray::number(i) + "]\r\nv=" + QByteArray::number(i) + "\r\n";
    // The second S7 stands at the far end, away from the first, and must go together with it.
    bytes += "[S7]\r\nv=second\r\n";
    SettingsText text = SettingsText::parse(bytes);
    for (int i = 0; i < 300; i += 2) {
        if (i != 6)
            text.eraseSection("S" + QByteArray::number(i));
    }
    text.eraseSection("S7");
    QByteArrayList expectedNames;
    // The remaining names are the odd numbers, but S7 is gone and the spared S6 now stands in its
    // place between S5 and S9. The list therefore still has 150 entries.
    for (int i = 1; i < 300; i += 2) {
        if (i == 7)
            expectedNames << "S6";
        else
            expectedNames << "S" + QByteArray::number(i);
    }
    QCOMPARE(text.sectionNames(), expectedNames);
    QVERIFY(!text.hasSectionHeader("S7"));
    QCOMPARE(text.value("s299", "V"), std::optional<QByteArray>("299"));
    QVERIFY(!text.hasSectionHeader("S8"));
    text.setValue("S8", "v", "back");
    QCOMPARE(text.sectionNames().last(), QByteArray("S8"));
    QCOMPARE(text.value("S8", "v"), std::optional<QByteArray>("back"));
    // Adds to a section whose neighbours on both sides were erased; the check that follows shows
    // that the new line lands in S6 and not in a section next to it.
    text.setValue("S6", "w", "x");
    QVERIFY(text.serialize().contains("[S5]\r\nv=5\r\n\r\n[S6]\r\nv=6\r\nw=x\r\n\r\n[S9]\r\n"));
}

void TextTests::clearSectionKeepsPlace_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("short section") << 3;
    QTest::newRow("long section") << 30;
}

void TextTests::clearSectionKeepsPlace()
{
    QFETCH(int, size);
    QByteArray bytes = "[A]\n";
    for (int i = 0; i < size; ++i)
        bytes += "k" + QByteArray::number(i) + "=old" + QByteArray::number(i) + "\n";
    SettingsText text = SettingsText::parse(bytes + "[B]\nj=2\n");
    // Looks up a key before the section is cleared, so that anything the text remembers from this
    // search would be out of date afterwards.
    QCOMPARE(text.value("A", "k2"), std::optional<QByteArray>("old2"));
    text.clearSection("a");
    QVERIFY(!text.sectionExists("A"));
    QVERIFY(!text.hasKey("A", "k2"));
    // The cleared section keeps its header and so its place before [B].
    QCOMPARE(text.sectionNames(), (QByteArrayList{"A", "B"}));

    // Refilled in another order, the section must not remember its old lines.
    QByteArray expected = "[A]\r\n";
    // Fills the section from the highest number down, so each key except a middle one gets a
    // different position than before. With size 3 the order is K2, K1, K0.
    for (int i = size - 1; i >= 0; --i) {
        text.setValue("A", "K" + QByteArray::number(i), "new" + QByteArray::number(i));
        expected += "K" + QByteArray::number(i) + "=new" + QByteArray::number(i) + "\r\n";
    }
    for (int i = 0; i < size; ++i)
        QCOMPARE(text.value("A", "k" + QByteArray::number(i)),
                 std::optional<QByteArray>("new" + QByteArray::number(i)));
    // k0 is now the last line; it is changed in its place and takes on the small letter.
    text.setValue("A", "k0", "again");
    expected.replace("K0=new0", "k0=again");
    QCOMPARE(text.serialize(), expected + "\r\n[B]\r\nj=2\r\n\r\n");
}

void TextTests::copyIsIndependent()
{
    SettingsText original = SettingsText::parse("[A]\nk=1\n[B]\nk=2\n[A]\nk=3\n[C]\nk=4\n");
    // Erases a section before copying, so that the copy is made from a text that has already been
    // edited and not only from a freshly parsed one.
    original.eraseSection("B");
    SettingsText copy = original;
    copy.eraseSection("A");
    // The copy is changed in two ways, by removing sections and by replacing a value; the original
    // must show neither.
    copy.setValue("C", "k", "changed");
    QVERIFY(!copy.hasSectionHeader("A"));
    QCOMPARE(copy.sectionNames(), (QByteArrayList{"C"}));
    QCOMPARE(original.value("A", "k"), std::optional<QByteArray>("1"));
    QCOMPARE(original.value("C", "k"), std::optional<QByteArray>("4"));
    QCOMPARE(original.sectionNames(), (QByteArrayList{"A", "A", "C"}));
    SettingsText assigned;
    assigned = copy;
    QCOMPARE(assigned.serialize(), copy.serialize());
}

void TextTests::textOutlivesItsSource()
{
    // The caller's buffer may change or go away once the text is parsed, and
    // copies and moved texts must not depend on the text they came from.
    char buffer[] = "[A]\r\nk=v\r\n[B]\r\nx=1\r\n";
    // fromRawData does not copy, so the array refers directly to the buffer. The length leaves out
    // the zero byte at the end of the literal.
    const QByteArray raw = QByteArray::fromRawData(buffer, qsizetype(sizeof(buffer) - 1));
    SettingsText copy;
    {
        // The inner block makes sure that the parsed text is destroyed before its copy is read.
        SettingsText parsed = SettingsText::parse(raw);
        // Overwrites the caller's buffer; a text that still pointed into it would now find only X
        // and no section.
        std::fill(buffer, buffer + sizeof(buffer) - 1, 'X');
        QCOMPARE(parsed.value("A", "k"), std::optional<QByteArray>("v"));
        copy = parsed;
        // Gives the source of the copy new content while the copy is alive, which must not reach
        // the copy.
        parsed = SettingsText::parse("[C]\r\ny=2\r\n");
        QCOMPARE(parsed.sectionNames(), QByteArrayList{"C"});
    }
    QCOMPARE(copy.value("A", "k"), std::optional<QByteArray>("v"));
    SettingsText moved = std::move(copy);
    // Names and value are taken out first and checked only after the text they came from has been
    // replaced, so they must hold their bytes themselves.
    const QByteArrayList names = moved.sectionNames();
    const auto value = moved.value("B", "x");
    moved = SettingsText();
    QCOMPARE(names, (QByteArrayList{"A", "B"}));
    QCOMPARE(value, std::optional<QByteArray>("1"));

    SettingsText rebuilt = SettingsText::parse("[A]\r\nk=v\r\n");
    // The lines handed out must also survive a change of the value they show and then the
    // replacement of the whole text.
    const QList<SettingsText::Line> lines = rebuilt.lines("A");
    rebuilt.setValue("A", "k", "changed");
    rebuilt = SettingsText::parse(QByteArray(1000, 'z'));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().text(), QByteArray("k=v"));
}

void TextTests::editsMatchPlainModel()
{
    // Several names occur in two spellings, so that edits often hit an existing section under a
    // different letter case.
    const QByteArrayList sectionPool{"A",         "a",         "Number.0", "NUMBER.0", "Masks",
                                     cp("Общие"), cp("ОБЩИЕ"), "Big",      "Dup",      "E"};
    QByteArrayList keyPool;
    for (int i = 0; i < 24; ++i)
        keyPool << "k" + QByteArray::number(i) << "K" + QByteArray::number(i);
    // The empty key is included because it must match "=v" lines but not lines without an equals
    // sign.
    keyPool << cp("ключ") << cp("КЛЮЧ") << "";

    PlainText plain;
    // The starting text already holds the awkward cases: a repeated key, a plain line, an empty
    // section and two sections of the same name.
    plain.sections = {{"A", {{"k1", "1"}, {"", "no equals", false}, {"K1", "second"}}},
                      {"Dup", {{"x", "first"}}},
                      {"Empty", {}},
                      {"dup", {{"x", "second"}}}};
    // Adds k2 to k21, which brings the first section to 23 lines.
    for (int i = 0; i < 20; ++i)
        plain.sections[0].lines.append({"k" + QByteArray::number(i + 2), QByteArray::number(i)});
    SettingsText text = SettingsText::parse(plain.serialize());
    QCOMPARE(text.serialize(), plain.serialize());

    // Replacing a large value again and again leaves garbage that must be
    // dropped without losing anything else.
    for (int i = 0; i < 12; ++i) {
        // Length and letter change with each round, from 40000 times "a" to 40011 times "l", so a
        // stale value could not pass for the new one.
        const QByteArray big(40000 + i, char('a' + i));
        text.setValue("Big", "v", big);
        plain.setValue("Big", "v", big);
        QCOMPARE(text.value("big", "V"), std::optional<QByteArray>(big));
    }
    QCOMPARE(text.serialize(), plain.serialize());

    // The copy stays alive during all the edits that follow and must still give its original bytes
    // at the end.
    SettingsText snapshot = text;
    const QByteArray snapshotBytes = plain.serialize();
    // The fixed seed gives the same sequence of edits in each run, so a failure can be repeated.
    QRandomGenerator random(20261215);
    for (int step = 0; step < 4000; ++step) {
        const QByteArray section = sectionPool[random.bounded(int(sectionPool.size()))];
        const QByteArray key = keyPool[random.bounded(int(keyPool.size()))];
        const int op = random.bounded(100);
        // Out of a hundred draws about 45 write, 7 erase, 3 clear, 2 copy and the remaining 43
        // compare look-ups. Each edit is applied to both texts with the same arguments, or they
        // would part company.
        if (op < 45) {
            QByteArray value = QByteArray::number(step);
            // About one write in a hundred is very large, which mixes big replaced values with the
            // small ones.
            if (random.bounded(100) == 0)
                value = QByteArray(30000, char('A' + step % 26));
            text.setValue(section, key, value);
            plain.setValue(section, key, value);
        } else if (op < 52) {
            text.eraseSection(section);
            plain.erase(section);
        } else if (op < 55) {
            text.clearSection(section);
            plain.clear(section);
        } else if (op < 57) {
            // Copies the text and assigns the copy back, so that later edits run on a copied text.
            // The model needs no counterpart because the content must not change.
            SettingsText copy(text);
            text = copy;
        } else {
            QCOMPARE(text.value(section, key), plain.value(section, key));
            // The index comes from the model and is used at once, before another edit can move the
            // sections.
            const qsizetype i = plain.find(section);
            QCOMPARE(text.hasSectionHeader(section), i >= 0);
            QCOMPARE(text.lineCount(section), i >= 0 ? int(plain.sections[i].lines.size()) : 0);
        }
        // The full comparison is made at step 0 and each 25th step after it, which narrows a
        // difference down to a few edits.
        if (step % 25 == 0) {
            QCOMPARE(text.serialize(), plain.serialize());
            QCOMPARE(snapshot.serialize(), snapshotBytes);
        }
    }
    QCOMPARE(text.serialize(), plain.serialize());
    QByteArrayList names;
    for (const auto &s : plain.sections)
        names << s.name;
    QCOMPARE(text.sectionNames(), names);
    QCOMPARE(snapshot.serialize(), snapshotBytes);
}

// Each row holds the text, whether it is an integer, its value, and whether the purely decimal
// reader accepts it too. That last column is false for hexadecimal forms even where the value is
// valid.
void TextTests::integer_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isInteger");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("isDecimal");
    const int max = std::numeric_limits<qint32>::max();
    const int min = std::numeric_limits<qint32>::min();

    QTest::newRow("zero") << QByteArray("0") << true << 0 << true;
    QTest::newRow("decimal") << QByteArray("123") << true << 123 << true;
    QTest::newRow("negative") << QByteArray("-123") << true << -123 << true;
    QTest::newRow("plus sign") << QByteArray("+7") << true << 7 << true;
    // Blanks are allowed in front but not behind, as the row "trailing blank" shows.
    QTest::newRow("leading blanks") << QByteArray("   42") << true << 42 << true;
    // The length of the text is not the limit, only the value; leading zeros do not count as
    // overflow.
    QTest::newRow("leading zeros") << QByteArray("00000000000000000042") << true << 42 << true;
    QTest::newRow("dollar") << QByteArray("$1F") << true << 31 << false;
    QTest::newRow("dollar lower case") << QByteArray("$1f") << true << 31 << false;
    QTest::newRow("x") << QByteArray("x1F") << true << 31 << false;
    QTest::newRow("X") << QByteArray("X1f") << true << 31 << false;
    QTest::newRow("0x") << QByteArray("0x1F") << true << 31 << false;
    QTest::newRow("0X") << QByteArray("0X1f") << true << 31 << false;
    // The sign stands before the prefix, so -$10 is -16, while $-1 further down is refused.
    QTest::newRow("negative dollar") << QByteArray("-$10") << true << -16 << false;
    QTest::newRow("negative 0x") << QByteArray("-0x10") << true << -16 << false;
    QTest::newRow("blanks then hex") << QByteArray("  $a") << true << 10 << false;
    QTest::newRow("max") << QByteArray("2147483647") << true << max << true;
    QTest::newRow("max + 1") << QByteArray("2147483648") << false << 0 << false;
    QTest::newRow("min") << QByteArray("-2147483648") << true << min << true;
    QTest::newRow("min - 1") << QByteArray("-2147483649") << false << 0 << false;
    QTest::newRow("hex max") << QByteArray("$7FFFFFFF") << true << max << false;
    // Hexadecimal numbers are not wrapped into the negative range: $80000000 is 2147483648, one
    // above the largest value, and is refused. With a minus sign it is exactly the smallest value
    // and is accepted.
    QTest::newRow("hex max + 1") << QByteArray("$80000000") << false << 0 << false;
    QTest::newRow("negative hex min") << QByteArray("-$80000000") << true << min << false;
    QTest::newRow("negative hex min - 1") << QByteArray("-0x80000001") << false << 0 << false;
    // Read as a bit pattern this would be -1; as a number it is 4294967295 and does not fit.
    QTest::newRow("hex all ones") << QByteArray("$FFFFFFFF") << false << 0 << false;
    QTest::newRow("far too long") << QByteArray("99999999999999999999") << false << 0 << false;
    QTest::newRow("empty") << QByteArray("") << false << 0 << false;
    QTest::newRow("blank") << QByteArray(" ") << false << 0 << false;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0 << false;
    QTest::newRow("plus alone") << QByteArray("+") << false << 0 << false;
    // A prefix needs at least one digit after it; neither "$", "0x" nor "x" alone is taken as
    // zero.
    QTest::newRow("dollar alone") << QByteArray("$") << false << 0 << false;
    QTest::newRow("0x alone") << QByteArray("0x") << false << 0 << false;
    QTest::newRow("x alone") << QByteArray("x") << false << 0 << false;
    QTest::newRow("bad hex digit") << QByteArray("$1G") << false << 0 << false;
    QTest::newRow("trailing garbage") << QByteArray("12a") << false << 0 << false;
    QTest::newRow("trailing blank") << QByteArray("12 ") << false << 0 << false;
    QTest::newRow("inner blank") << QByteArray("1 2") << false << 0 << false;
    QTest::newRow("blank after sign") << QByteArray("- 5") << false << 0 << false;
    QTest::newRow("sign after dollar") << QByteArray("$-1") << false << 0 << false;
    QTest::newRow("two signs") << QByteArray("--1") << false << 0 << false;
    QTest::newRow("decimal point") << QByteArray("1.5") << false << 0 << false;
    QTest::newRow("letters") << QByteArray("abc") << false << 0 << false;
}

void TextTests::integer()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isInteger);
    QFETCH(int, value);
    QFETCH(bool, isDecimal);
    const auto got = readInteger(text);
    QCOMPARE(got.has_value(), isInteger);
    if (isInteger)
        QCOMPARE(*got, value);
    // -77 does not occur as a value in the table, so it can only come from the default.
    QCOMPARE(readInteger(text, -77), isInteger ? value : -77);
    // The decimal reader is checked on the same text: it must refuse $1F, which readInteger has
    // just read as 31.
    const auto dec = readDecimal(text);
    QCOMPARE(dec.has_value(), isDecimal);
    if (isDecimal)
        QCOMPARE(*dec, value);
}

// A key that is absent, empty, unreadable or out of range gives the caller's default in each case.
void TextTests::integerKeyDefault_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("value");
    QTest::newRow("absent") << QByteArray("other=5") << 10000;
    QTest::newRow("empty") << QByteArray("n=") << 10000;
    QTest::newRow("garbage") << QByteArray("n=abc") << 10000;
    // This is 2 to the power of 32, which would become 0 if only the lower 32 bits were kept.
    QTest::newRow("overflow") << QByteArray("n=4294967296") << 10000;
    // readInteger itself refuses a trailing blank. The value is read here because parsing the line
    // has already stripped the blanks around it.
    QTest::newRow("blanks around") << QByteArray("n =  $10  ") << 16;
    QTest::newRow("negative") << QByteArray("N=-1") << -1;
}

void TextTests::integerKeyDefault()
{
    QFETCH(QByteArray, line);
    QFETCH(int, value);
    const SettingsText text = SettingsText::parse("[A]\r\n" + line + "\r\n");
    QCOMPARE(text.integer("A", "n", 10000), value);
}

void TextTests::commaJoin_data()
{
    QTest::addColumn<QByteArrayList>("items");
    QTest::addColumn<QByteArray>("text");
    // An empty list gives empty text, so a list with one empty string has to be written as two
    // quotes to remain different from it.
    QTest::newRow("empty list") << QByteArrayList{} << QByteArray("");
    QTest::newRow("one empty string") << QByteArrayList{""} << QByteArray("\"\"");
    QTest::newRow("plain") << QByteArrayList{"101", "102"} << QByteArray("101,102");
    QTest::newRow("blank quoted") << QByteArrayList{"10 1", "102"} << QByteArray("\"10 1\",102");
    QTest::newRow("comma quoted") << QByteArrayList{"a,b"} << QByteArray("\"a,b\"");
    // A quote inside an item is doubled and the whole item is put in quotes: a"b becomes "a""b".
    QTest::newRow("quote doubled") << QByteArrayList{"a\"b"} << QByteArray("\"a\"\"b\"");
    QTest::newRow("control character quoted") << QByteArrayList{"a\tb"} << QByteArray("\"a\tb\"");
    // With two items the comma already shows that both exist, so empty ones need no quotes here.
    QTest::newRow("two empty strings") << QByteArrayList{"", ""} << QByteArray(",");
    QTest::newRow("empty last") << QByteArrayList{"101", ""} << QByteArray("101,");
    QTest::newRow("Cyrillic unquoted") << QByteArrayList{cp("Шеф")} << cp("Шеф");
    QTest::newRow("semicolon unquoted") << QByteArrayList{"a;b"} << QByteArray("a;b");
}

void TextTests::commaJoin()
{
    QFETCH(QByteArrayList, items);
    QFETCH(QByteArray, text);
    QCOMPARE(joinCommaText(items), text);
}

// Splitting accepts more than joining writes: blanks and control characters separate items too,
// and a missing closing quote is tolerated.
void TextTests::commaSplit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("items");
    QTest::newRow("empty text") << QByteArray("") << QByteArrayList{};
    QTest::newRow("only blanks") << QByteArray("  \t ") << QByteArrayList{};
    QTest::newRow("comma") << QByteArray("101,102") << QByteArrayList{"101", "102"};
    QTest::newRow("blank") << QByteArray("101 102") << QByteArrayList{"101", "102"};
    QTest::newRow("blanks after commas") << QByteArray("101, 102,  103") << QByteArrayList{"101", "102", "103"};
    QTest::newRow("control characters separate") << QByteArray("\r\n101\r\n102\t") << QByteArrayList{"101", "102"};
    // Blanks in a row separate only once, but each comma counts, so two commas enclose an empty
    // item.
    QTest::newRow("two commas give three items") << QByteArray("101,,102") << QByteArrayList{"101", "", "102"};
    // A comma at the very end adds an empty item. In the next row a blank follows the comma, and
    // then no item is added.
    QTest::newRow("trailing comma") << QByteArray("101,") << QByteArrayList{"101", ""};
    QTest::newRow("comma then blank at the end") << QByteArray("101, ") << QByteArrayList{"101"};
    QTest::newRow("leading comma") << QByteArray(",101") << QByteArrayList{"", "101"};
    QTest::newRow("lone comma") << QByteArray(",") << QByteArrayList{"", ""};
    QTest::newRow("two quotes") << QByteArray("\"\"") << QByteArrayList{""};
    QTest::newRow("quoted blank and comma") << QByteArray("\"a b\",\"c,d\"") << QByteArrayList{"a b", "c,d"};
    QTest::newRow("doubled quote") << QByteArray("\"a\"\"b\"") << QByteArrayList{"a\"b"};
    // Without a closing quote the item runs to the end of the text.
    QTest::newRow("no closing quote") << QByteArray("1,\"a b") << QByteArrayList{"1", "a b"};
    // A closing quote ends the item even without a separator, so "cd" becomes an item of its own.
    QTest::newRow("text right after a quoted item") << QByteArray("\"ab\"cd,e") << QByteArrayList{"ab", "cd", "e"};
    // A quote has its special meaning only at the start of an item; further in it is an ordinary
    // character.
    QTest::newRow("quote inside an item") << QByteArray("a\"b,c") << QByteArrayList{"a\"b", "c"};
    // The literal macro keeps the zero byte and what follows it in the array, so it is the
    // splitter that has to stop there.
    QTest::newRow("NUL ends the text") << QByteArrayLiteral("1,2\0,3") << QByteArrayList{"1", "2"};
    QTest::newRow("NUL right after a comma") << QByteArrayLiteral("1,\0 3") << QByteArrayList{"1", ""};
    // The literal is split because "\01" would be read as a single octal escape.
    QTest::newRow("NUL first") << QByteArrayLiteral("\0"
                                                    "1")
                               << QByteArrayList{};
    QTest::newRow("Cyrillic") << cp("Шеф,Зам") << QByteArrayList{cp("Шеф"), cp("Зам")};
}

void TextTests::commaSplit()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, items);
    QCOMPARE(splitCommaText(text), items);
}

void TextTests::commaRoundTrip_data()
{
    QTest::addColumn<QByteArrayList>("items");
    QTest::newRow("empty") << QByteArrayList{};
    QTest::newRow("one empty") << QByteArrayList{""};
    QTest::newRow("empties around") << QByteArrayList{"", "1", ""};
    // These items contain what could be mistaken for syntax: a blank, a lone quote, a comma, two
    // quotes and a tab.
    QTest::newRow("awkward") << QByteArrayList{"a b", "\"", "c,d", "\"\"", "x\ty", "plain"};
    QTest::newRow("numbers") << QByteArrayList{"101", "102", "0", "-5"};
}

void TextTests::commaRoundTrip()
{
    QFETCH(QByteArrayList, items);
    // Joining and then splitting must give the same list. The reverse does not hold: "101 102"
    // splits into two items but is joined again as "101,102".
    QCOMPARE(splitCommaText(joinCommaText(items)), items);
}

// The identifier is the key of a stored row, compared by the database without
// trailing blanks; what would name another office, or look like two, is refused.
void TextTests::officeIdentifiers_data()
{
    using Fault = textchars::OfficeIdVerdict::Fault;
    // The fault travels through the table as an int, a type that QtTest can store without a
    // further declaration.
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("detail");
    QTest::newRow("plain") << QStringLiteral("office-1") << int(Fault::Sound) << QString();
    QTest::newRow("Cyrillic with a blank inside") << QStringLiteral("Офис №2") << int(Fault::Sound) << QString();
    // 50 characters are the longest accepted identifier. With 51 the verdict is TooLong, and its
    // detail gives the actual length.
    QTest::newRow("50 characters") << QString(50, QLatin1Char('z')) << int(Fault::Sound) << QString();
    QTest::newRow("51 characters") << QString(51, QLatin1Char('z')) << int(Fault::TooLong) << QStringLiteral("51");
    QTest::newRow("nothing") << QString() << int(Fault::Empty) << QString();
    // Text made only of blanks counts as empty and not as text with a blank at its edge, so the
    // check for Empty takes precedence.
    QTest::newRow("only blanks") << QStringLiteral("   ") << int(Fault::Empty) << QString();
    QTest::newRow("a blank at the end") << QStringLiteral("TB ") << int(Fault::BlankAtEnd) << QString();
    // BlankAtEnd stands for either end of the text, and a no-break space counts as a blank as
    // well.
    QTest::newRow("a blank at the start") << QStringLiteral(" TB") << int(Fault::BlankAtEnd) << QString();
    QTest::newRow("a no-break space at the start") << QStringLiteral("\u00A0TB") << int(Fault::BlankAtEnd) << QString();
    // The detail names the character in words, since a line break could not be shown in a message.
    QTest::newRow("a line break") << QStringLiteral("T\nB") << int(Fault::ControlCharacter)
                                  << QStringLiteral("перевод строки");
    QTest::newRow("not in code page 1251") << QStringLiteral("T日B") << int(Fault::NotCp1251) << QStringLiteral("日");
}

void TextTests::officeIdentifiers()
{
    QFETCH(QString, id);
    QFETCH(int, fault);
    QFETCH(QString, detail);
    const textchars::OfficeIdVerdict verdict = textchars::judgeOfficeId(id);
    QCOMPARE(int(verdict.fault), fault);
    // Only the verdict Sound counts as ok; each other fault must make ok return false.
    QCOMPARE(verdict.ok(), fault == int(textchars::OfficeIdVerdict::Sound));
    // The detail is compared only where the row gives one.
    if (!detail.isEmpty())
        QCOMPARE(verdict.detail, detail);
}

// As with other Q_OBJECT classes defined in a source file, the moc output is included after the
// class.
KORVAN_TEST_CLASS(TextTests)
#include "tst_text.moc"
