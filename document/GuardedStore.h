#pragma once

// Storing a settings text over what a file or an office holds, without losing
// unseen what someone else stored there since this side read it. One
// operation for every way of saving: it reads what the target holds under the
// target's lock, compares it with the text this side started from, lets a
// policy decide (replace, merge, or leave it), merges when told, and writes.
// QtCore only: the window's questions and korvanctl's flags are policies.

#include "compare/SettingsMerge.h"
#include "settings/AtsSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace guarded {

// What a target holds: none when there is no file, or no row.
using Held = std::optional<QByteArray>;

// Where a text is stored. It reads what it holds, makes the text to write
// from it and writes that under one lock of its own.
class StoreTarget
{
public:
    virtual ~StoreTarget() = default;
    // Runs `make` with what the target holds now, under the target's lock, and
    // writes what it returns (none writes nothing). False when the target
    // failed (it keeps why); an exception of `make` ends the run, nothing written.
    virtual bool run(const std::function<std::optional<QByteArray>(const Held &now)> &make) = 0;
    // Whether a question may wait while the target is locked. A file's lock
    // must not keep other programs waiting on a box nobody answers; a stored
    // row's lock is the database's, ended with the transaction.
    virtual bool asksUnderLock() const = 0;
    // Whether the very text the target holds is written to it again. A file
    // holds the same bytes afterwards; an office records every text it takes
    // (a version of its history, the mark the exchange reads and resets), so
    // it is told that nothing changed instead (StoreOutcome::Kind::AlreadyHeld).
    virtual bool rewritesSameText() const { return true; }
};

// The side that stores: the text it started from and how it makes its text.
struct StoreDocument
{
    // What the target held when this side read it or last stored there; none
    // when that is unknown (saved onto another file, a text of another office).
    std::optional<Held> base;
    // The text to store, given what the target holds now; none stores nothing
    // (the side has said why). May raise.
    std::function<std::optional<QByteArray>(const Held &now)> build;
    // This side's own text for a merge, when it differs from what build()
    // makes (a window's save builds on the file, its changes are its own);
    // unset: the text build() made.
    std::function<QByteArray()> mine;
    // Whether this side can take part in a merge at all.
    bool mergeable = true;
    // The voice-prompt definitions the texts are read with.
    std::vector<TSynthDescriptor> descriptors;
};

// How what the target holds now stands to the base.
enum class Standing {
    Unchanged, // it holds the base: stored without a question
    Holds,     // it holds the very text about to be stored
    Changed,   // it holds another text than the base (or one where there was none)
    Gone,      // it holds nothing, where the base was a text
    Unknown,   // the base is unknown
};

// What a policy is asked when the target is not as this side left it.
struct Question
{
    Standing standing = Standing::Changed;
    const std::optional<Held> *base = nullptr;
    const Held *now = nullptr;
    // What would be stored.
    const QByteArray *text = nullptr;
    // Whether a merge can be made: a base text, a text there now, and this side's.
    bool mergeable = false;
    // This side's own text for the merge (see StoreDocument::mine).
    std::function<QByteArray()> mine;
    // The voice-prompt definitions the texts are read with.
    const std::vector<TSynthDescriptor> *descriptors = nullptr;
};

class StorePolicy
{
public:
    enum class Answer { Replace, Merge, Cancel };

    virtual ~StorePolicy() = default;
    // Whether decide() would wait for a person on this question: a target
    // that must not stay locked meanwhile is let go first, and read again
    // after the answer.
    virtual bool asks(const Question &question) const
    {
        (void)question;
        return false;
    }
    // Whether to replace what the target holds, merge with it, or store
    // nothing. Merge where no merge can be made stores nothing.
    virtual Answer decide(const Question &question) = 0;
    // The side to take for each conflict of a merge, in order; none gives up.
    virtual std::optional<std::vector<MergeSide>> resolve(const std::vector<MergeConflict> &conflicts)
    {
        (void)conflicts;
        return std::nullopt;
    }
    // Whether a clean merge is stored; false when this side took it instead
    // (the target left as it is). `theirs` is what the target held.
    virtual bool storesMerge(const SettingsMerge &merged, const QByteArray &mine, const QByteArray &theirs) = 0;
};

struct StoreOutcome
{
    enum class Kind {
        Stored,    // `written` replaced what the target held
        Merged,    // the merge went to this side; nothing written
        Cancelled, // the policy stored nothing
        Refused,   // the merge failed (`error`), its conflicts were not decided (`conflicts`), or build() gave none
        Failed,    // the target failed (it keeps why)
        // The target already held the very text to store, and does not take
        // it again (StoreTarget::rewritesSameText): nothing written.
        AlreadyHeld,
    };
    Kind kind = Kind::Cancelled;
    // What was written (Stored).
    QByteArray written;
    // What the target holds after the store: the base of the next one.
    Held held;
    // How the target stood when it was last asked about.
    Standing standing = Standing::Unchanged;
    // Stored: the text written is a merge.
    bool merged = false;
    QString error;
    std::vector<MergeConflict> conflicts;
};

// How `now` stands to `base`, `text` being what would be stored.
Standing standingOf(const std::optional<Held> &base, const Held &now, const QByteArray &text);

// Stores `document`'s text in `target` as `policy` decides. A target that
// asks outside its lock is locked and read again after the answer; when it
// changed meanwhile, the policy is asked again. An exception of the document
// side or the policy ends the store with nothing written.
StoreOutcome guardedStore(StoreTarget &target, const StoreDocument &document, StorePolicy &policy);

// A policy that answers the same whatever changed: Replace for the commands
// that replace their output as it stands.
class FixedPolicy : public StorePolicy
{
public:
    explicit FixedPolicy(Answer answer) : m_answer(answer) {}
    Answer decide(const Question &) override { return m_answer; }
    bool storesMerge(const SettingsMerge &, const QByteArray &, const QByteArray &) override { return true; }

private:
    Answer m_answer;
};

} // namespace guarded
