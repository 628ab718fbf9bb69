#include "GuardedStore.h"

#include "settings/AtsSettings.h"
#include "settings/SettingsText.h"

namespace guarded {

namespace {

// The merge the policy asked for, its conflicts decided by the policy. Fills
// `outcome` when it ends without a text to go on with.
std::optional<SettingsMerge> mergeWith(StorePolicy &policy, const StoreDocument &document, const QByteArray &base,
                                       const QByteArray &mine, const QByteArray &theirs, StoreOutcome &outcome)
{
    const SettingsText b = SettingsText::parse(base), m = SettingsText::parse(mine), t = SettingsText::parse(theirs);
    SettingsMerge merged = mergeSettingsTexts(b, m, t, document.descriptors);
    if (merged.ok && !merged.resolved) {
        const std::optional<std::vector<MergeSide>> sides = policy.resolve(merged.conflicts);
        if (!sides || sides->size() != merged.conflicts.size()) {
            outcome.kind = StoreOutcome::Kind::Refused;
            outcome.conflicts = merged.conflicts;
            return std::nullopt;
        }
        merged = mergeSettingsTexts(b, m, t, document.descriptors, *sides);
    }
    if (!merged.ok || !merged.resolved) {
        outcome.kind = StoreOutcome::Kind::Refused;
        outcome.error = merged.error;
        outcome.conflicts = merged.conflicts;
        return std::nullopt;
    }
    return merged;
}

// What the policy makes of a target that is not as this side left it: the
// text to write, or none with `outcome` saying why nothing is.
std::optional<QByteArray> settle(StorePolicy &policy, const StoreDocument &document, const Question &question,
                                 StoreOutcome &outcome)
{
    switch (policy.decide(question)) {
    case StorePolicy::Answer::Replace: return *question.text;
    case StorePolicy::Answer::Merge: {
        if (!question.mergeable)
            break;
        const QByteArray mine = question.mine();
        const QByteArray &theirs = **question.now;
        const std::optional<SettingsMerge> merged =
            mergeWith(policy, document, ***question.base, mine, theirs, outcome);
        if (!merged)
            return std::nullopt;
        if (policy.storesMerge(*merged, mine, theirs)) {
            outcome.merged = true;
            return merged->text.serialize();
        }
        outcome.kind = StoreOutcome::Kind::Merged;
        return std::nullopt;
    }
    case StorePolicy::Answer::Cancel: break;
    }
    outcome.kind = StoreOutcome::Kind::Cancelled;
    return std::nullopt;
}

// A merge needs the text both sides started from and the other side's.
bool mergeable(const StoreDocument &document, const Held &now)
{
    return document.mergeable && document.base && document.base->has_value() && now.has_value();
}

std::optional<QByteArray> written(StoreOutcome &outcome, const QByteArray &text)
{
    outcome.kind = StoreOutcome::Kind::Stored;
    outcome.written = text;
    outcome.held = text;
    return text;
}

// Whether `text` is what `now` holds, on a target that is not to take it again.
bool alreadyHeld(const StoreTarget &target, const Held &now, const QByteArray &text, StoreOutcome &outcome)
{
    if (target.rewritesSameText() || !now || *now != text)
        return false;
    outcome = StoreOutcome{};
    outcome.kind = StoreOutcome::Kind::AlreadyHeld;
    outcome.held = now;
    outcome.standing = Standing::Holds;
    return true;
}

} // namespace

Standing standingOf(const std::optional<Held> &base, const Held &now, const QByteArray &text)
{
    if (base && *base == now)
        return Standing::Unchanged;
    if (now && *now == text)
        return Standing::Holds;
    if (!base)
        return Standing::Unknown;
    if (!now)
        return Standing::Gone;
    return Standing::Changed;
}

StoreOutcome guardedStore(StoreTarget &target, const StoreDocument &document, StorePolicy &policy)
{
    // Where the policy answered with the target unlocked: what the target held
    // then, and what is stored if it holds that still (none: the text built anew).
    struct Agreed
    {
        Held held;
        std::optional<QByteArray> text;
        bool merged = false;
    };
    std::optional<Agreed> agreed;
    for (;;) {
        StoreOutcome outcome;
        bool askUnlocked = false;
        Held seen;
        QByteArray seenText;
        const bool ran = target.run([&](const Held &now) -> std::optional<QByteArray> {
            // A target may run this more than once (a store tried again): each
            // run starts afresh.
            outcome = StoreOutcome{};
            outcome.held = now;
            askUnlocked = false;
            const std::optional<QByteArray> text = document.build(now);
            if (!text) {
                outcome.kind = StoreOutcome::Kind::Refused;
                return std::nullopt;
            }
            // Before the base is looked at: unchanged since it or not, the
            // target needs nothing, and nobody's text is lost.
            if (alreadyHeld(target, now, *text, outcome))
                return std::nullopt;
            outcome.standing = standingOf(document.base, now, *text);
            if (agreed && agreed->held == now) {
                outcome.merged = agreed->merged;
                const QByteArray &agreedText = agreed->text ? *agreed->text : *text;
                if (alreadyHeld(target, now, agreedText, outcome))
                    return std::nullopt;
                return written(outcome, agreedText);
            }
            if (outcome.standing == Standing::Unchanged)
                return written(outcome, *text);
            const Question question = Question{outcome.standing,
                                               &document.base,
                                               &now,
                                               &*text,
                                               mergeable(document, now),
                                               document.mine ? document.mine : [&text] { return *text; },
                                               &document.descriptors};
            if (!target.asksUnderLock() && policy.asks(question)) {
                askUnlocked = true;
                seen = now;
                seenText = *text;
                return std::nullopt;
            }
            const std::optional<QByteArray> result = settle(policy, document, question, outcome);
            // A merge may give what the target holds: their changes hold this side's.
            if (!result || alreadyHeld(target, now, *result, outcome))
                return std::nullopt;
            return written(outcome, *result);
        });
        if (!ran) {
            outcome.kind = StoreOutcome::Kind::Failed;
            return outcome;
        }
        if (!askUnlocked)
            return outcome;

        const Question question{outcome.standing,
                                &document.base,
                                &seen,
                                &seenText,
                                mergeable(document, seen),
                                document.mine ? document.mine : [&seenText] { return seenText; },
                                &document.descriptors};
        const std::optional<QByteArray> result = settle(policy, document, question, outcome);
        if (!result)
            return outcome;
        // Written only under the lock again, and only over what was shown.
        agreed = Agreed{seen, outcome.merged ? result : std::nullopt, outcome.merged};
    }
}

} // namespace guarded
