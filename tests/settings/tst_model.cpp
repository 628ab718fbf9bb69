// Queries on the model and the number consistency check.

#include "TestSupport.h"

#include "settings/NumberCheck.h"

#include <QtTest>

namespace {

// Builds a model with one subscriber per entry, in list order, so Abonents[i] carries numbers[i].
// Empty and repeated numbers are kept as given, because the duplicate cases depend on them.
// Repeated numbers also share the same AK.
TAtsSettings withAbonents(const QByteArrayList &numbers)
{
    TAtsSettings m;
    for (const QByteArray &n : numbers) {
        auto a = std::make_unique<TAbonentRec>();
        a->Number = n;
        a->AK = "ak of " + n;
        m.Abonents.push_back(std::move(a));
    }
    return m;
}

} // namespace

class ModelTests : public QObject
{
    Q_OBJECT

private slots:
    void numberCheck_data();
    void numberCheck();
    void numberCheckTouchesOnlyMaskLists();
    void findAbonentByNumber();
    void channelsDisplayText_data();
    void channelsDisplayText();
    void clearKeepsDescriptors();
    void aonTypeNames();
};

// Each entry of "masks" becomes the Numbers list of one incoming mask record, and "masksAfter"
// holds the same records after the check. Both columns therefore need equal lengths, even where a
// list ends up empty.
void ModelTests::numberCheck_data()
{
    QTest::addColumn<QByteArrayList>("numbers");
    QTest::addColumn<QByteArrayList>("masks");
    QTest::addColumn<bool>("duplicates");
    QTest::addColumn<QByteArrayList>("masksAfter");

    // Blanks and commas both separate items on input, while the rewritten list is joined by bare
    // commas. 999 is no subscriber, so "102 999" becomes "102" and "999" alone becomes an empty
    // list, but its record stays.
    QTest::newRow("distinct, unknown number dropped, blanks gone")
        << QByteArrayList{"101", "102"} << QByteArrayList{"101, 102", "102 999", "999"} << false
        << QByteArrayList{"101,102", "102", ""};
    QTest::newRow("same number twice") << QByteArrayList{"101", "102", "101"} << QByteArrayList{} << true
                                       << QByteArrayList{};
    // Empty numbers are compared like the others, so two of them count as a duplicate, while a
    // single one does not.
    QTest::newRow("two empty numbers") << QByteArrayList{"", ""} << QByteArrayList{} << true << QByteArrayList{};
    QTest::newRow("one empty number") << QByteArrayList{"", "1"} << QByteArrayList{} << false << QByteArrayList{};
    // A1 and a1 are two different subscribers, yet both mask items would match either of them. B2
    // matches b2 and keeps its own spelling; c3 matches nobody and goes.
    QTest::newRow("duplicates count letter case, masks do not")
        << QByteArrayList{"A1", "a1", "b2"} << QByteArrayList{"a1,A1,B2,c3"} << false << QByteArrayList{"a1,A1,B2"};
    QTest::newRow("Cyrillic letter case")
        << QByteArrayList{cp("Шеф"), cp("шеф")} << QByteArrayList{cp("ШЕФ,Зам")} << false << QByteArrayList{cp("ШЕФ")};
    QTest::newRow("no subscribers empties every list")
        << QByteArrayList{} << QByteArrayList{"1,2", "\"\"", ""} << false << QByteArrayList{"", "", ""};
    // The gap between two commas is an item of its own. It stays only if a subscriber with an
    // empty number exists, as the next row shows.
    QTest::newRow("empty item dropped without an empty number")
        << QByteArrayList{"101", "102"} << QByteArrayList{"101,,102"} << false << QByteArrayList{"101,102"};
    QTest::newRow("empty item kept with an empty number")
        << QByteArrayList{"101", "", "102"} << QByteArrayList{"101,,102", "\"\""} << false
        << QByteArrayList{"101,,102", "\"\""};
    // Quotes hold a number with a blank together as one item. They have to survive the rewrite, or
    // the next run would read 1 and 0 as two numbers.
    QTest::newRow("quoted number kept quoted")
        << QByteArrayList{"1 0", "101"} << QByteArrayList{"\"1 0\" 101"} << false << QByteArrayList{"\"1 0\",101"};
    // The list is filtered item by item, neither sorted nor made unique: only 3 goes, and the
    // second 1 stays.
    QTest::newRow("order and repeats kept")
        << QByteArrayList{"1", "2"} << QByteArrayList{"2,1,2,3,1"} << false << QByteArrayList{"2,1,2,1"};
}

// CheckNumberConsistency does two things in one call: it returns whether subscriber numbers
// repeat, and it rewrites the mask lists in place. The second call proves that the rewritten form
// is stable.
void ModelTests::numberCheck()
{
    QFETCH(QByteArrayList, numbers);
    QFETCH(QByteArrayList, masks);
    QFETCH(bool, duplicates);
    QFETCH(QByteArrayList, masksAfter);
    TAtsSettings m = withAbonents(numbers);
    for (const QByteArray &list : masks) {
        auto in = std::make_unique<TIncomingMaskRec>();
        // Every record gets the same mask, and rows with several records still expect false, so
        // repeated masks are not reported as duplicates.
        in->Mask = "*";
        in->Numbers = list;
        m.IncomingMasks.push_back(std::move(in));
    }
    QCOMPARE(CheckNumberConsistency(m), duplicates);
    QByteArrayList after;
    for (const auto &in : m.IncomingMasks)
        after << in->Numbers;
    QCOMPARE(after, masksAfter);
    // A second run finds the lists as it left them.
    QCOMPARE(CheckNumberConsistency(m), duplicates);
    QByteArrayList again;
    for (const auto &in : m.IncomingMasks)
        again << in->Numbers;
    QCOMPARE(again, masksAfter);
}

void ModelTests::numberCheckTouchesOnlyMaskLists()
{
    TAtsSettings m = withAbonents({"101", "102"});
    // 999 is unknown here too, but this list must keep both the number and its blank.
    m.Abonents[0]->InterceptList = "999, 102";
    auto s = std::make_unique<TServiceRec>();
    s->Service = "101";
    m.Services.push_back(std::move(s));
    auto in = std::make_unique<TIncomingMaskRec>();
    in->Mask = "*";
    in->Desc = "d";
    in->Numbers = "300";
    m.IncomingMasks.push_back(std::move(in));
    m.Masks << "1 1";
    // The snapshot has to be taken before the check changes the model. The expected text is
    // derived from it with one replacement, so any other change that describe() shows fails the
    // test.
    const QByteArrayList before = describe(m);
    // Service numbers take no part: 300 is no subscriber, and 101 as a service is no duplicate.
    QVERIFY(!CheckNumberConsistency(m));
    QByteArrayList expected = before;
    for (QByteArray &line : expected)
        line.replace("Numbers=300", "Numbers=");
    QCOMPARE(describe(m), expected);
}

// The lookup is exact and case-sensitive, unlike the matching of mask items, and the first of
// several equal numbers wins. Comparing pointers tells the two 101 records apart.
void ModelTests::findAbonentByNumber()
{
    TAtsSettings m = withAbonents({"101", "Ab", "101", "ab"});
    m.Abonents[2]->AK = "second";
    QCOMPARE(FindAbonentByNumber(m, "101"), m.Abonents[0].get());
    QCOMPARE(FindAbonentByNumber(m, "ab"), m.Abonents[3].get());
    QCOMPARE(FindAbonentByNumber(m, "AB"), nullptr);
    QCOMPARE(FindAbonentByNumber(m, "10"), nullptr);
    QCOMPARE(FindAbonentByNumber(m, ""), nullptr);
    QCOMPARE(FindAbonentByNumber(TAtsSettings(), "101"), nullptr);
}

// The service word appears only if the whole text reads as a negative 32-bit integer; other text
// is shown as it stands.
void ModelTests::channelsDisplayText_data()
{
    QTest::addColumn<QByteArray>("ak");
    QTest::addColumn<QString>("shown");
    const QString service = QString::fromUtf8("Служба");
    QTest::newRow("negative") << QByteArray("-1") << service;
    // A dollar sign marks hexadecimal, also after the minus, so this reads as -16.
    QTest::newRow("negative hex") << QByteArray("-$10") << service;
    QTest::newRow("most negative") << QByteArray("-2147483648") << service;
    // One below the 32-bit minimum no longer counts as a number, so the text is shown instead of a
    // wrapped value.
    QTest::newRow("too negative is text") << QByteArray("-2147483649") << QStringLiteral("-2147483649");
    QTest::newRow("lone minus") << QByteArray("-") << QStringLiteral("-");
    QTest::newRow("minus zero") << QByteArray("-0") << QStringLiteral("-0");
    QTest::newRow("zero") << QByteArray("0") << QStringLiteral("0");
    QTest::newRow("positive") << QByteArray("5") << QStringLiteral("5");
    QTest::newRow("ranges") << QByteArray("1-127,130-139") << QStringLiteral("1-127,130-139");
    // A leading minus is not enough: "-1-5" as a whole is no integer.
    QTest::newRow("negative range") << QByteArray("-1-5") << QStringLiteral("-1-5");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("Cyrillic decoded") << cp("канал 1") << QString::fromUtf8("канал 1");
}

void ModelTests::channelsDisplayText()
{
    QFETCH(QByteArray, ak);
    QFETCH(QString, shown);
    QCOMPARE(ChannelsDisplayText(ak), shown);
}

// Clear() empties the record lists and scenario values but treats Synth differently: its six
// entries and their INIValue stay, and only Value is reset. Values are set first so that the reset
// can be seen.
void ModelTests::clearKeepsDescriptors()
{
    TAtsSettings m = modelWithDefaultDescriptors();
    m.Abonents.push_back(std::make_unique<TAbonentRec>());
    m.Services.push_back(std::make_unique<TServiceRec>());
    m.IncomingMasks.push_back(std::make_unique<TIncomingMaskRec>());
    m.AONs.push_back(std::make_unique<TAONChannelRec>());
    m.Masks << "1";
    m.Scenario.DBIndex = "5";
    m.Synth.front().Value = "v";
    m.Clear();
    QVERIFY(m.Abonents.empty() && m.Services.empty() && m.IncomingMasks.empty() && m.AONs.empty());
    QVERIFY(m.Masks.isEmpty());
    QCOMPARE(m.Scenario.DBIndex, QByteArray());
    QCOMPARE(m.Synth.size(), size_t(6));
    QCOMPARE(m.Synth.front().INIValue, QByteArray("vdscFree"));
    QCOMPARE(m.Synth.front().Value, QByteArray());
}

void ModelTests::aonTypeNames()
{
    QCOMPARE(QString::fromUtf8(aonTypeName(0)), QString::fromUtf8("Индекс АОН"));
    QCOMPARE(QString::fromUtf8(aonTypeName(1)), QString::fromUtf8("Пакет (АОН впереди)"));
    QCOMPARE(QString::fromUtf8(aonTypeName(2)), QString::fromUtf8("Пакет (АОН сзади)"));
    QCOMPARE(QString::fromUtf8(aonTypeName(3)), QString::fromUtf8("ОКС-7 / ISDN"));
    // Valid types run from 0 to 3. Outside that range the result is a null pointer, not a
    // placeholder text, so callers have to allow for it.
    QCOMPARE(aonTypeName(-1), nullptr);
    QCOMPARE(aonTypeName(4), nullptr);
}

KORVAN_TEST_CLASS(ModelTests)
#include "tst_model.moc"
