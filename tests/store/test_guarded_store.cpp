// The guarded store on its own: a target that another program changes between
// reads, and a policy that records what it was asked, so that every path of
// the decision, the question asked with the target unlocked and the merge can
// be followed without a window, a file or a database.
#include "document/GuardedStore.h"

#include <QtTest>

#include <deque>

using namespace guarded;

namespace {

// What a target holds, kept in memory. `asksUnderLock` as the database's row
// lock; otherwise as a file's, let go while the question waits.
class FakeTarget : public StoreTarget
{
public:
    FakeTarget(Held content, bool underLock) : content(std::move(content)), underLock(underLock) {}

    bool run(const std::function<std::optional<QByteArray>(const Held &now)> &make) override
    {
        ++runs;
        locked = true;
        struct Unlock
        {
            bool &locked;
            ~Unlock() { locked = false; }
        } unlock{locked};
        const std::optional<QByteArray> text = make(content);
        if (text) {
            content = *text;
            writes.append(*text);
        }
        return true;
    }
    bool asksUnderLock() const override { return underLock; }
    bool rewritesSameText() const override { return rewrites; }

    Held content;
    bool underLock;
    bool rewrites = true;
    bool locked = false;
    int runs = 0;
    QList<QByteArray> writes;
};

// Answers from a script; records every question and whether the target was
// locked while it was asked.
class RecordingPolicy : public StorePolicy
{
public:
    struct Asked
    {
        Standing standing;
        Held now;
        bool mergeable;
        bool locked;
    };

    explicit RecordingPolicy(const FakeTarget &target) : m_target(target) {}

    bool asks(const Question &) const override { return true; }
    Answer decide(const Question &question) override
    {
        asked.append({question.standing, *question.now, question.mergeable, m_target.locked});
        if (whileAsked)
            whileAsked();
        if (answers.empty())
            return Answer::Cancel;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::vector<MergeSide>> resolve(const std::vector<MergeConflict> &conflicts) override
    {
        conflictsShown = int(conflicts.size());
        return sides;
    }
    bool storesMerge(const SettingsMerge &merged, const QByteArray &mine, const QByteArray &theirs) override
    {
        taken = merged.text.serialize();
        takenMine = mine;
        takenTheirs = theirs;
        return writesMerge;
    }

    std::deque<Answer> answers;
    std::function<void()> whileAsked;
    std::optional<std::vector<MergeSide>> sides;
    bool writesMerge = true;
    QList<Asked> asked;
    int conflictsShown = -1;
    QByteArray taken, takenMine, takenTheirs;

private:
    const FakeTarget &m_target;
};

StoreDocument storing(const QByteArray &text, std::optional<Held> base)
{
    StoreDocument d;
    d.base = std::move(base);
    d.build = [text](const Held &) { return std::optional<QByteArray>(text); };
    return d;
}

// A configuration of two subscribers with their AK values.
QByteArray subscribers(int ak101, int ak102)
{
    return QStringLiteral("[Version]\r\nFileVersion=3\r\n[Number.0]\r\nNumber=101\r\nAK=%1\r\n"
                          "[Number.1]\r\nNumber=102\r\nAK=%2\r\n")
        .arg(ak101)
        .arg(ak102)
        .toLatin1();
}

QByteArray akOf(const QByteArray &text, int index)
{
    return SettingsText::parse(text).value("Number." + QByteArray::number(index), "AK", {});
}

using Kind = StoreOutcome::Kind;
const Held kNothing = std::nullopt;
const std::optional<Held> kUnknown = std::nullopt;

} // namespace

Q_DECLARE_METATYPE(guarded::Held)
Q_DECLARE_METATYPE(std::optional<guarded::Held>)

class TestGuardedStore : public QObject
{
    Q_OBJECT

private slots:
    void decides_data()
    {
        QTest::addColumn<std::optional<Held>>("base");
        QTest::addColumn<Held>("now");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("standing"); // what the policy is asked about; -1: not asked
        QTest::addColumn<bool>("mergeable");
        QTest::addColumn<bool>("written");
        const int replace = int(StorePolicy::Answer::Replace), cancel = int(StorePolicy::Answer::Cancel),
                  merge = int(StorePolicy::Answer::Merge);
        const Held a = QByteArray("A"), b = QByteArray("B");
        QTest::newRow("unchanged since the base: stored unasked")
            << std::optional<Held>(a) << a << cancel << -1 << false << true;
        QTest::newRow("nothing there, as at the base: stored unasked")
            << std::optional<Held>(kNothing) << kNothing << cancel << -1 << false << true;
        QTest::newRow("changed since the base, Replace")
            << std::optional<Held>(a) << b << replace << int(Standing::Changed) << true << true;
        QTest::newRow("changed since the base, Cancel")
            << std::optional<Held>(a) << b << cancel << int(Standing::Changed) << true << false;
        QTest::newRow("made since a base of nothing: no merge")
            << std::optional<Held>(kNothing) << b << replace << int(Standing::Changed) << false << true;
        // Merge where none can be made stores nothing.
        QTest::newRow("gone since the base, Merge")
            << std::optional<Held>(a) << kNothing << merge << int(Standing::Gone) << false << false;
        QTest::newRow("gone since the base, Replace")
            << std::optional<Held>(a) << kNothing << replace << int(Standing::Gone) << false << true;
        QTest::newRow("base unknown") << kUnknown << b << replace << int(Standing::Unknown) << false << true;
        QTest::newRow("base unknown, nothing there")
            << kUnknown << kNothing << cancel << int(Standing::Unknown) << false << false;
        QTest::newRow("already holds the text")
            << std::optional<Held>(a) << Held(QByteArray("T")) << cancel << int(Standing::Holds) << true << false;
    }

    // The same for a target asked under its lock (an office) and one let go
    // while the question waits (a file), which is read once more after the
    // answer and written only then.
    void decides()
    {
        QFETCH(std::optional<Held>, base);
        QFETCH(Held, now);
        QFETCH(int, answer);
        QFETCH(int, standing);
        QFETCH(bool, mergeable);
        QFETCH(bool, written);
        for (const bool underLock : {true, false}) {
            const QByteArray which = underLock ? "asked under the lock" : "asked unlocked";
            FakeTarget target(now, underLock);
            RecordingPolicy policy(target);
            policy.answers.push_back(StorePolicy::Answer(answer));
            const StoreOutcome outcome = guardedStore(target, storing("T", base), policy);

            QCOMPARE(policy.asked.size(), standing < 0 ? 0 : 1);
            if (standing >= 0) {
                QCOMPARE(int(policy.asked[0].standing), standing);
                QCOMPARE(policy.asked[0].now, now);
                QCOMPARE(policy.asked[0].mergeable, mergeable);
                QVERIFY2(policy.asked[0].locked == underLock, which.constData());
            }
            QCOMPARE(outcome.kind, written ? Kind::Stored : Kind::Cancelled);
            QCOMPARE(target.writes, written ? QList<QByteArray>{"T"} : QList<QByteArray>{});
            QCOMPARE(target.content, written ? Held(QByteArray("T")) : now);
            QCOMPARE(outcome.held, written ? Held(QByteArray("T")) : now);
            if (written)
                QCOMPARE(outcome.written, QByteArray("T"));
            // Unlocked, the answer is acted on in a second run.
            const int runs = standing < 0 || underLock || !written ? 1 : 2;
            QVERIFY2(target.runs == runs, which.constData());
        }
    }

    void asksAgainWhenChangedWhileAsked_data()
    {
        QTest::addColumn<int>("secondAnswer");
        QTest::newRow("Replace again") << int(StorePolicy::Answer::Replace);
        QTest::newRow("Cancel the second time") << int(StorePolicy::Answer::Cancel);
    }

    // A "Replace" covers what the person was shown: what another program
    // writes while the question waits is asked about again, never replaced unseen.
    void asksAgainWhenChangedWhileAsked()
    {
        QFETCH(int, secondAnswer);
        FakeTarget target(Held("B"), false);
        RecordingPolicy policy(target);
        policy.answers = {StorePolicy::Answer::Replace, StorePolicy::Answer(secondAnswer)};
        int asked = 0;
        policy.whileAsked = [&] {
            if (asked++ == 0)
                target.content = QByteArray("C");
        };
        const StoreOutcome outcome = guardedStore(target, storing("T", Held("A")), policy);

        QCOMPARE(policy.asked.size(), 2);
        QCOMPARE(policy.asked[0].now, Held("B"));
        QCOMPARE(policy.asked[1].now, Held("C"));
        QVERIFY(!policy.asked[0].locked && !policy.asked[1].locked);
        const bool replaced = secondAnswer == int(StorePolicy::Answer::Replace);
        QCOMPARE(outcome.kind, replaced ? Kind::Stored : Kind::Cancelled);
        QCOMPARE(target.writes, replaced ? QList<QByteArray>{"T"} : QList<QByteArray>{});
        QCOMPARE(target.content, Held(replaced ? "T" : "C"));
        QCOMPARE(target.runs, replaced ? 3 : 2);
    }

    void merges_data()
    {
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<std::optional<std::vector<MergeSide>>>("sides");
        QTest::addColumn<bool>("writesMerge");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("ak101");
        QTest::addColumn<QByteArray>("ak102");
        const auto none = std::optional<std::vector<MergeSide>>();
        // Mine changed 101's AK to 2.
        QTest::newRow("clean, stored") << subscribers(1, 5) << none << true << int(Kind::Stored) << QByteArray("2")
                                       << QByteArray("5");
        QTest::newRow("clean, taken by this side")
            << subscribers(1, 5) << none << false << int(Kind::Merged) << QByteArray("2") << QByteArray("5");
        QTest::newRow("conflict given up")
            << subscribers(3, 1) << none << true << int(Kind::Refused) << QByteArray() << QByteArray();
        QTest::newRow("conflict decided for theirs")
            << subscribers(3, 1) << std::optional<std::vector<MergeSide>>({MergeSide::Theirs}) << true
            << int(Kind::Stored) << QByteArray("3") << QByteArray("1");
        QTest::newRow("conflict decided for mine")
            << subscribers(3, 1) << std::optional<std::vector<MergeSide>>({MergeSide::Mine}) << false
            << int(Kind::Merged) << QByteArray("2") << QByteArray("1");
    }

    // Merge: base, this side's text and what the target holds; conflicts go to
    // the policy, which decides them or gives up; a clean merge is stored or
    // taken by this side (the target left as it is).
    void merges()
    {
        QFETCH(QByteArray, theirs);
        QFETCH(std::optional<std::vector<MergeSide>>, sides);
        QFETCH(bool, writesMerge);
        QFETCH(int, kind);
        QFETCH(QByteArray, ak101);
        QFETCH(QByteArray, ak102);
        const QByteArray base = subscribers(1, 1), mine = subscribers(2, 1);
        for (const bool underLock : {true, false}) {
            FakeTarget target(theirs, underLock);
            RecordingPolicy policy(target);
            policy.answers = {StorePolicy::Answer::Merge};
            policy.sides = sides;
            policy.writesMerge = writesMerge;
            StoreDocument document = storing("built on the target", Held(base));
            // This side's changes are its own text, not what it builds on the target.
            document.mine = [&] { return mine; };
            const StoreOutcome outcome = guardedStore(target, document, policy);

            QCOMPARE(int(outcome.kind), kind);
            QCOMPARE(policy.asked.size(), 1);
            QVERIFY(policy.asked[0].mergeable);
            const bool conflicting = akOf(theirs, 0) != "1";
            QCOMPARE(policy.conflictsShown, conflicting ? 1 : -1);
            if (outcome.kind == Kind::Refused) {
                QCOMPARE(outcome.conflicts.size(), size_t(1));
                QVERIFY(outcome.error.isEmpty());
                QVERIFY(target.writes.isEmpty());
                QCOMPARE(target.content, Held(theirs));
                continue;
            }
            QCOMPARE(policy.takenMine, mine);
            QCOMPARE(policy.takenTheirs, theirs);
            QCOMPARE(akOf(policy.taken, 0), ak101);
            QCOMPARE(akOf(policy.taken, 1), ak102);
            if (outcome.kind == Kind::Stored) {
                QVERIFY(outcome.merged);
                QCOMPARE(target.writes, QList<QByteArray>{policy.taken});
                QCOMPARE(outcome.held, Held(policy.taken));
            } else {
                // Taken by this side: nothing written, and what the target
                // holds is the base of the next store.
                QVERIFY(target.writes.isEmpty());
                QCOMPARE(outcome.held, Held(theirs));
            }
        }
    }

    void aTargetThatHoldsTheTextIsNotWrittenAgain_data()
    {
        QTest::addColumn<std::optional<Held>>("base");
        QTest::addColumn<Held>("now");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("asked"); // questions where the text would be written again
        const QByteArray t = subscribers(2, 5);
        const int replace = int(StorePolicy::Answer::Replace), merge = int(StorePolicy::Answer::Merge);
        QTest::newRow("as at the base") << std::optional<Held>(Held(t)) << Held(t) << t << replace << 0;
        QTest::newRow("base unknown") << kUnknown << Held(t) << t << replace << 1;
        QTest::newRow("another base") << std::optional<Held>(Held(subscribers(1, 1))) << Held(t) << t << replace << 1;
        // What this side changed, the target holds already among changes of
        // its own, in the layout a merge writes.
        const QByteArray theirs =
            mergeSettingsTexts(SettingsText::parse(subscribers(1, 1)), SettingsText::parse(subscribers(2, 1)),
                               SettingsText::parse(subscribers(2, 5)), {})
                .text.serialize();
        QTest::newRow("a merge that gives what is there")
            << std::optional<Held>(Held(subscribers(1, 1))) << Held(theirs) << subscribers(2, 1) << merge << 1;
    }

    // A target that records each text it takes (an office: a version of its
    // history, the mark the exchange reads) is not written with the text it
    // holds: nothing is asked or written, and the outcome says it held it. A
    // target that rewrites such a text (a file) is written as before.
    void aTargetThatHoldsTheTextIsNotWrittenAgain()
    {
        QFETCH(std::optional<Held>, base);
        QFETCH(Held, now);
        QFETCH(QByteArray, text);
        QFETCH(int, answer);
        QFETCH(int, asked);
        for (const bool rewrites : {false, true}) {
            const QByteArray which = rewrites ? "rewrites" : "records";
            FakeTarget target(now, true);
            target.rewrites = rewrites;
            RecordingPolicy policy(target);
            policy.answers.push_back(StorePolicy::Answer(answer));
            const StoreOutcome outcome = guardedStore(target, storing(text, base), policy);
            if (rewrites) {
                QVERIFY2(outcome.kind == Kind::Stored, which.constData());
                QCOMPARE(target.writes.size(), 1);
                QCOMPARE(policy.asked.size(), asked);
                continue;
            }
            QVERIFY2(outcome.kind == Kind::AlreadyHeld, which.constData());
            QCOMPARE(outcome.standing, Standing::Holds);
            QVERIFY(target.writes.isEmpty());
            QCOMPARE(outcome.held, now);
            QVERIFY(!outcome.merged);
            // The text about to be stored is there: no question about it.
            QCOMPARE(policy.asked.size(), answer == int(StorePolicy::Answer::Merge) ? 1 : 0);
        }
    }

    // A merge stored with the target unlocked is written only over what was
    // merged with: changed again meanwhile, the policy is asked again.
    void aMergeIsNotWrittenOverALaterChange()
    {
        FakeTarget target(subscribers(1, 5), false);
        RecordingPolicy policy(target);
        policy.answers = {StorePolicy::Answer::Merge, StorePolicy::Answer::Cancel};
        int asked = 0;
        policy.whileAsked = [&] {
            if (asked++ == 0)
                target.content = subscribers(1, 6);
        };
        StoreDocument document = storing(subscribers(2, 1), Held(subscribers(1, 1)));
        const StoreOutcome outcome = guardedStore(target, document, policy);
        QCOMPARE(policy.asked.size(), 2);
        QCOMPARE(outcome.kind, Kind::Cancelled);
        QVERIFY(target.writes.isEmpty());
        QCOMPARE(target.content, Held(subscribers(1, 6)));
    }

    // A text no merge reads (a file version no reader knows) refuses with
    // the reason, nothing written.
    void aMergeThatFailsIsRefused()
    {
        FakeTarget target(Held("[Version]\r\nFileVersion=9\r\n"), true);
        RecordingPolicy policy(target);
        policy.answers = {StorePolicy::Answer::Merge};
        const StoreOutcome outcome = guardedStore(target, storing(subscribers(2, 1), Held(subscribers(1, 1))), policy);
        QCOMPARE(outcome.kind, Kind::Refused);
        QVERIFY2(outcome.error.contains(QLatin1String("theirs")), qPrintable(outcome.error));
        QVERIFY(target.writes.isEmpty());
    }

    // What the side that stores raises ends the store: nothing written, the
    // target let go.
    void anErrorOfTheStoringSideWritesNothing()
    {
        FakeTarget target(Held("B"), false);
        RecordingPolicy policy(target);
        StoreDocument document;
        document.build = [](const Held &) -> std::optional<QByteArray> { throw std::runtime_error("too large"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, guardedStore(target, document, policy));
        QVERIFY(!target.locked);
        QVERIFY(target.writes.isEmpty());
        QVERIFY(policy.asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGuardedStore)

#include "test_guarded_store.moc"
