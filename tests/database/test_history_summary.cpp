// The summary a store keeps with its version: counted from the sections that
// differ, it must say what the whole texts compared say, and fall back to
// them wherever the records would pair up otherwise.
#include "database/HistorySummary.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Ends every line with CR LF, the last one too, so a block made here can be put directly in front
// of a section header or behind a whole text.
QByteArray lines(const QByteArrayList &list)
{
    return list.join("\r\n") + "\r\n";
}

// A current-version configuration with a little of everything: subscribers
// and services sharing the numbered sections, incoming masks, number masks,
// caller-ID groups, scenario parameters and a section of another program.
const QByteArray kBase = lines({
    "[Version]",
    "FileVersion=3",
    "[Common]",
    "Password=x",
    "[Scenario]",
    "DBIndex=1",
    "LocalZonePrefix=495",
    "[Number.0]",
    "Service=",
    "Number=101",
    "AK=1",
    "Timeout=10000",
    "[Number.1]",
    "Service=",
    "Number=102",
    "AK=2",
    "Group=Sales",
    "NumInGroup=1",
    "[Number.2]",
    "Service=901",
    "ServiceScn=3",
    "Desc=Secretary",
    "[Number.3]",
    "Service=",
    "Number=103",
    "AK=3",
    "[Number.4]",
    "Service=902",
    "ServiceScn=4",
    "[IncomingMask.0]",
    "Mask=*",
    "Numbers=101",
    "[IncomingMask.1]",
    "Mask=495*",
    "Numbers=102",
    "[Masks]",
    "0=8*",
    "1=9*",
    "[AONs]",
    "Node000000=1-4",
    "Type000000=0",
    "Node000001=5",
    "Type000001=1",
    "[Dialer]",
    "Retry=3",
});

// `text` with the first `from` replaced; a fixture whose `from` is gone is a
// fault of the test, not a case.
QByteArray edit(QByteArray text, const QByteArray &from, const QByteArray &to)
{
    // Only the first match is replaced, so `from` must be long enough to hit the right section.
    // "Service=\r\nNumber=103" reaches [Number.3], where "Service=" alone would stop at
    // [Number.0].
    const qsizetype at = text.indexOf(from);
    if (at < 0)
        qFatal("fixture: \"%s\" not found", from.constData());
    return text.replace(at, from.size(), to);
}

QByteArray section(const QByteArray &text, const QByteArray &header)
{
    const qsizetype at = text.indexOf(header);
    if (at < 0)
        qFatal("fixture: \"%s\" not found", header.constData());
    // The section runs up to the next header and keeps its own last line end: with
    // "[Masks]\r\n0=8*\r\n1=9*\r\n[AONs]" the match is at 19, and 21 bytes are taken. The last
    // section has no header behind it, and -1 takes the rest of the text.
    const qsizetype end = text.indexOf("\r\n[", at + 1);
    return text.mid(at, end < 0 ? -1 : end + 2 - at);
}

// Drops a section with its header and leaves the other headers as they are. Taking a numbered
// section from the middle therefore leaves a gap, unless the caller renumbers the ones behind it.
QByteArray without(const QByteArray &text, const QByteArray &header)
{
    return edit(text, section(text, header), QByteArray());
}

// Carries the number that follows the last record of kBase, so the list goes on into it without a
// gap.
const QByteArray kAddedSubscriber = lines({"[Number.5]", "Service=", "Number=104", "AK=5"});

} // namespace

// Holds two ways of counting against each other: summarizeWholeTexts() reads both texts
// completely, while summarizeChangedSections() reads only the sections that differ and returns
// nothing where that could mislead. summarizeHistoryChange() must give the same result whichever
// way was open.
class TestHistorySummary : public QObject
{
    Q_OBJECT

private slots:
    void changedSectionsCountAsTheWholeTexts_data()
    {
        // In the summaries expected below, a list's name is followed by + for added, - for
        // removed, ~ for changed or ^ for reordered, and then the count. An empty summary means
        // that nothing counted differs.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QByteArray>("summary");
        // Whether only the differing sections are read.
        QTest::addColumn<bool>("shortened");

        const QByteArray b = kBase;
        const QByteArray incoming = "[IncomingMask.0]";
        QTest::newRow("a subscriber's field") << b << edit(b, "AK=2", "AK=2-3") << QByteArray("subscribers~1") << true;
        // The line end in "AK=1\r\n" belongs to the pattern, so that a longer value beginning with
        // 1 could not match. Subscribers 101 and 103 and the service 901 change, each in its own
        // section.
        QTest::newRow("two subscribers and a service")
            << b << edit(edit(edit(b, "AK=1\r\n", "AK=7\r\n"), "AK=3\r\n", "AK=9\r\n"), "ServiceScn=3", "ServiceScn=5")
            << QByteArray("subscribers~2,services~1") << true;
        {
            // With no incoming masks left, a new or missing subscriber can affect only its own
            // list, and the short way stays open. The same edits beside masks appear further down
            // with `shortened` false.
            const QByteArray noMasks = without(without(b, "[IncomingMask.1]"), incoming);
            QTest::newRow("a subscriber added, no incoming masks")
                << noMasks << edit(noMasks, "[Masks]", kAddedSubscriber + "[Masks]") << QByteArray("subscribers+1")
                << true;
            // An emptied section ends the numbered list. Behind [Number.1] the sections still
            // stand in the text, but 102, 103, 901 and 902 are all gone from the lists.
            QTest::newRow("subscribers removed, no incoming masks")
                << noMasks << edit(noMasks, section(noMasks, "[Number.1]"), "[Number.1]\r\n")
                << QByteArray("subscribers-2,services-2") << true;
        }
        // Incoming masks hold numbers of subscribers, so a new service cannot alter them, and the
        // short way works although masks are present.
        QTest::newRow("a service added") << b << edit(b, incoming, lines({"[Number.5]", "Service=903"}) + incoming)
                                         << QByteArray("services+1") << true;
        QTest::newRow("the last record removed") << b << without(b, "[Number.4]") << QByteArray("services-1") << true;

        {
            // Number 101 now stands in [Number.0] and [Number.3]. The change is in the second, and
            // it must be counted as one change of that record and not be lost behind the first.
            const QByteArray twice = edit(b, "Number=103", "Number=101");
            QTest::newRow("the second of a repeated number")
                << twice << edit(twice, "AK=3", "AK=33") << QByteArray("subscribers~1") << true;
        }
        // A number mask consists of nothing but its text, so another text is one mask removed and
        // one added, never one changed.
        QTest::newRow("a number mask replaced")
            << b << edit(b, "1=9*", "1=7*") << QByteArray("masks-1,masks+1") << true;
        QTest::newRow("number masks reordered")
            << b << edit(b, "0=8*\r\n1=9*", "0=9*\r\n1=8*") << QByteArray("masks^1") << true;
        QTest::newRow("a caller-ID group's type")
            << b << edit(b, "Type000001=1", "Type000001=2") << QByteArray("aons~1") << true;
        // A group is a pair of lines, Node and Type under one index, and the two new lines count
        // as a single group.
        QTest::newRow("a caller-ID group added")
            << b << edit(b, "Type000001=1", "Type000001=1\r\nNode000002=6\r\nType000002=0") << QByteArray("aons+1")
            << true;
        QTest::newRow("a scenario parameter")
            << b << edit(b, "LocalZonePrefix=495", "LocalZonePrefix=499") << QByteArray("scenario~1") << true;
        // The summary says only that the password changed. Neither the old nor the new value gets
        // into it.
        QTest::newRow("the password") << b << edit(b, "Password=x", "Password=") << QByteArray("password~1") << true;
        QTest::newRow("another program's section")
            << b << edit(b, "Retry=3", "Retry=4") << QByteArray("unknown~1") << true;
        QTest::newRow("another program's section added")
            << b << b + lines({"[Logger]", "Level=2"}) << QByteArray("unknown+1") << true;
        {
            // The text's order of sections is not what the lists are read in.
            QByteArray moved = without(without(b, "[Masks]"), "[Number.3]");
            // [Masks] goes to the top and [Number.3] behind [Number.4]. Only the AK of 102 differs
            // in content, so only that one may be counted.
            moved = section(b, "[Masks]") + edit(moved, incoming, section(b, "[Number.3]") + incoming);
            QTest::newRow("sections in another order")
                << b << edit(moved, "AK=2", "AK=2-3") << QByteArray("subscribers~1") << true;
        }
        // "05" is not the spelling under which the list looks for record 5, so 777 is no
        // subscriber. The section does not count as one of another program either, hence the empty
        // summary.
        QTest::newRow("a section number never read")
            << b << b + lines({"[Number.05]", "Number=777"}) << QByteArray() << true;
        // Section names are compared without regard to case. Otherwise the list would end at
        // [number.1], and four records would seem to be removed.
        QTest::newRow("a header's letter case")
            << b << edit(edit(b, "[Number.1]", "[number.1]"), "AK=2", "AK=5") << QByteArray("subscribers~1") << true;
        QTest::newRow("comments and blank lines")
            << b << edit(b, "AK=2\r\n", "AK=2\r\n; moved to room 5\r\n\r\n") << QByteArray() << true;
        {
            // Both texts break off right after the AK value. The last section must be read to the
            // end of the text even without a line end.
            const QByteArray open = b + "[Number.5]\r\nService=\r\nNumber=104\r\nAK=5";
            QTest::newRow("no line end after the last section")
                << open << edit(open, "AK=5", "AK=6") << QByteArray("subscribers~1") << true;
        }
        // A text that cannot be read gives "?" in place of counts. The short way reports this
        // itself and does not leave it to the whole texts.
        QTest::newRow("an unreadable caller-ID type")
            << b << edit(b, "Type000001=1", "Type000001=x") << QByteArray("?") << true;
        QTest::newRow("an unknown format version")
            << b << edit(b, "FileVersion=3", "FileVersion=7") << QByteArray("?") << true;
        {
            // Version 1 keeps subscribers as number=key lines, and 102 has two of them but counts
            // as one subscriber. The AK in [Number.0] changes as well and must leave the count at
            // one.
            const QByteArray v1 =
                lines({"[Version]", "FileVersion=1", "[Abonents]", "101=1", "102=2", "102=3", "[Descriptions]",
                       "101=Hall", "[AbonTimeouts]", "101=10000", "[Number.0]", "Number=555", "AK=1"});
            // Its numbered sections are none of its subscribers.
            QTest::newRow("version 1") << v1 << edit(edit(v1, "102=3", "102=4"), "AK=1\r\n", "AK=9\r\n")
                                       << QByteArray("subscribers~1") << true;
        }

        // Where the records of a list would pair up otherwise, the whole texts are read.
        // An incoming mask keeps only the numbers of subscribers.
        QTest::newRow("a subscriber changed and one added")
            << b << edit(edit(b, "AK=2", "AK=8"), incoming, kAddedSubscriber + incoming)
            << QByteArray("subscribers~1,subscribers+1") << false;
        {
            // The mask names 104 before there is such a subscriber, and the number is dropped on
            // reading. Adding 104 brings it back, so the mask counts as changed although its own
            // section is the same in both texts.
            const QByteArray waiting = edit(b, "Numbers=101", "Numbers=101,104");
            QTest::newRow("a subscriber added whose number a mask holds")
                << waiting << edit(waiting, incoming, kAddedSubscriber + incoming)
                << QByteArray("subscribers+1,incoming~1") << false;
        }
        // With 102 out of the list, the mask 495* loses its only number. That change does not show
        // in any section of the mask, so differing sections alone would miss it.
        QTest::newRow("subscribers removed beside masks") << b << edit(b, section(b, "[Number.1]"), "[Number.1]\r\n")
                                                          << QByteArray("subscribers-2,services-2,incoming~1") << false;
        // Whether 103 counts here depends on there being such a subscriber, and its section is the
        // same in both texts. The short way does not look there and has to give up.
        QTest::newRow("an incoming mask's numbers")
            << b << edit(b, "Numbers=102", "Numbers=102,103") << QByteArray("incoming~1") << false;
        QTest::newRow("an incoming mask added")
            << b << edit(b, "[Masks]", lines({"[IncomingMask.2]", "Mask=8495*", "Numbers=103"}) + "[Masks]")
            << QByteArray("incoming+1") << false;
        // The later sections move up by one, so [Number.1] to [Number.4] all differ although only
        // 102 has gone. The renaming runs from the lowest number upwards, and each new name is
        // therefore free when it is given.
        QTest::newRow("a subscriber removed in the middle")
            << b
            << edit(edit(edit(without(b, "[Number.1]"), "[Number.2]", "[Number.1]"), "[Number.3]", "[Number.2]"),
                    "[Number.4]", "[Number.3]")
            << QByteArray("subscribers-1,incoming~1") << false;
        // The number is what identifies a subscriber, so another number is one removed and one
        // added. The mask that named 102 loses it at the same time.
        QTest::newRow("a subscriber's number") << b << edit(b, "Number=102", "Number=112")
                                               << QByteArray("subscribers-1,subscribers+1,incoming~1") << false;
        {
            // The marks @0 and @1 hold the two places while the bodies change over. Direct
            // replacement would leave two equal headers for a moment, and the next edit would hit
            // the first of them. In the end 102 stands in [Number.0] and 101 in [Number.1], both
            // otherwise unchanged.
            QByteArray swapped = edit(b, section(b, "[Number.0]"), "@0");
            swapped = edit(swapped, section(b, "[Number.1]"), "@1");
            swapped = edit(swapped, "@0", edit(section(b, "[Number.1]"), "[Number.1]", "[Number.0]"));
            swapped = edit(swapped, "@1", edit(section(b, "[Number.0]"), "[Number.0]", "[Number.1]"));
            QTest::newRow("two subscribers swapped") << b << swapped << QByteArray("subscribers^1") << false;
        }
        // A filled Service field puts the record among the services, whatever its Number says, so
        // one section leaves one list and enters the other.
        QTest::newRow("a subscriber made a service")
            << b << edit(b, "Service=\r\nNumber=103", "Service=903\r\nNumber=103")
            << QByteArray("subscribers-1,services+1") << false;
        QTest::newRow("an incoming mask's mask")
            << b << edit(b, "Mask=495*", "Mask=499*") << QByteArray("incoming-1,incoming+1") << false;
        // The reader takes the first of a name.
        QTest::newRow("a numbered section twice")
            << b << b + lines({"[Number.1]", "Service=", "Number=102", "AK=77"}) << QByteArray() << false;
        // Both texts describe the same subscriber, with AK 1 and time-out 10000, in the layouts of
        // two versions. Their sections have nothing in common, yet only the version may be
        // counted.
        QTest::newRow("version 2 to version 3")
            << lines({"[Version]", "FileVersion=2", "[Abonents]", "1=101", "[AbonTimeouts]", "101=10000"})
            << lines({"[Version]", "FileVersion=3", "[Number.0]", "Service=", "Number=101", "AK=1", "TimeOut=10000",
                      "NumInGroup=0"})
            << QByteArray("version~1") << false;
    }

    void changedSectionsCountAsTheWholeTexts()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, summary);
        QFETCH(bool, shortened);
        // The count over the whole texts is the measure for the other two, so it is first checked
        // against the summary written in the row.
        QCOMPARE(summarizeWholeTexts(before, after, {}), summary);
        const std::optional<QByteArray> shortcut = summarizeChangedSections(before, after, {});
        // The row also fixes which way was taken. A shortcut that gave up too often would still
        // yield right summaries, and only this line would notice it.
        QCOMPARE(shortcut.has_value(), shortened);
        if (shortcut)
            QCOMPARE(*shortcut, summary);
        QCOMPARE(summarizeHistoryChange(before, after, {}), summary);
        // The same change undone counts alike both ways.
        QCOMPARE(summarizeHistoryChange(after, before, {}), summarizeWholeTexts(after, before, {}));
    }

    // Random edits of a larger office, several at once: the summary is always
    // that of the whole texts, and edits that keep every record's place and
    // name never read the whole texts.
    void randomEditsCountAsTheWholeTexts()
    {
        // A fixed seed repeats the same edits in every run, so a failure can be followed up.
        QRandomGenerator random(20261218);
        // Builds an office in which every seventh record is a service (6, 13, 20 and so on).
        // Numbers start again after 23 records: record 23 gets 100 like record 0, so larger
        // offices contain repeated numbers.
        const auto office = [](int subscribers) {
            QByteArrayList out{"[Version]", "FileVersion=3", "[Masks]", "0=8*"};
            // The masks hold numbers of subscribers, of services and of none.
            for (int m = 0; m < 3; ++m)
                out += {"[IncomingMask." + QByteArray::number(m) + "]", "Mask=" + QByteArray::number(m) + "*",
                        "Numbers=100,10" + QByteArray::number(m + 1) + ",1" + QByteArray::number(10 + m) + ",777"};
            for (int i = 0; i < subscribers; ++i) {
                const bool service = i % 7 == 6;
                out += {"[Number." + QByteArray::number(i) + "]",
                        service ? "Service=9" + QByteArray::number(i) : QByteArray("Service="),
                        "Number=" + QByteArray::number(100 + i % 23), "AK=" + QByteArray::number(i)};
            }
            return lines(out);
        };
        for (int round = 0; round < 300; ++round) {
            const int count = 10 + int(random.bounded(20));
            const QByteArray before = office(count);
            QByteArray after = before;
            // Stays true only as long as every edit leaves the records in their places and under
            // their names. That holds for a changed AK and for comment lines.
            bool inPlace = true;
            // One to three edits build on each other in the same text, so a record may be changed,
            // renamed and cut within one round.
            for (int e = 0, edits = 1 + int(random.bounded(3)); e < edits; ++e) {
                const QByteArray n = QByteArray::number(random.bounded(count));
                const QByteArray header = "[Number." + n + "]\r\n";
                const qsizetype at = after.indexOf(header);
                switch (random.bounded(7)) {
                case 0: // a field
                    // The digit goes in front of the old value: AK=12 with a 3 becomes AK=312.
                    after.insert(after.indexOf("AK=", at) + 3, QByteArray::number(random.bounded(10)));
                    break;
                case 1: // a number, maybe to one taken
                    after.insert(after.indexOf("Number=", at) + 7, QByteArray::number(random.bounded(3)));
                    inPlace = false;
                    break;
                case 2: // a record at the end
                    // The section number includes the index of the edit. With 10 records and e = 1
                    // the new section is [Number.11]; if nothing was added as [Number.10], the
                    // list ends before it and the record is not read.
                    after += "[Number." + QByteArray::number(count + e) + "]\r\nService=\r\nNumber=1"
                             + QByteArray::number(random.bounded(30)) + "\r\n";
                    inPlace = false;
                    break;
                case 3: // a subscriber made a service or back
                    after.insert(after.indexOf("Service=", at) + 8, "8");
                    inPlace = false;
                    break;
                case 4: // lines that read as nothing
                    after.insert(at + header.size(), "; " + n + "\r\n\r\n");
                    break;
                case 5: // an incoming mask's numbers
                    // This replaces every match, so the new number goes into all three incoming
                    // masks at once.
                    after.replace("Numbers=", "Numbers=1" + n + ",");
                    inPlace = false;
                    break;
                default: // a section emptied: the list ends before it
                    // The new header takes over the lines that belonged to the record. Its own
                    // section is left empty, and the records behind it drop out of the lists as
                    // well.
                    after.insert(at + header.size(), "[Cut." + n + "]\r\n");
                    inPlace = false;
                    break;
                }
            }
            const QByteArray whole = summarizeWholeTexts(before, after, {});
            QCOMPARE(summarizeHistoryChange(before, after, {}), whole);
            QCOMPARE(summarizeHistoryChange(after, before, {}), summarizeWholeTexts(after, before, {}));
            // Only one direction is demanded. After other edits the short way may or may not be
            // open, and the comparisons above cover both.
            if (inPlace)
                QVERIFY2(summarizeChangedSections(before, after, {}).has_value(), after.constData());
        }
    }
};

// The summaries are plain functions on byte strings, so a main function without the GUI part is
// enough to run the tests.
QTEST_GUILESS_MAIN(TestHistorySummary)

#include "test_history_summary.moc"
