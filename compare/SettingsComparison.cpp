/*
 * Compares two settings texts and reports the differences as a list of changes grouped under
 * captions. The compareSettingsTexts overloads lead to compareTexts, which first takes the
 * password state and the sections of other programs from the raw texts, then reads both texts into
 * models and compares those list by list. A Collector gathers the changes in report order, and the
 * text-based ones are appended last. Records are matched by identity, while ordered lists and
 * moves rest on the longest run that kept its order. Bytes stay in code page 1251 until
 * describeComparison decodes them for printing.
 */
#include "compare/SettingsComparison.h"

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "settings/Password.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"
#include "compare/FormatSections.h"
#include "compare/LineDiff.h"
#include "compare/ComparedRecords.h"
#include "compare/LongestIncreasing.h"
#include "compare/RecordLists.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <type_traits>

namespace {

using formatsections::collectLegacyIncoming;
using namespace recordlists;

// Captions and words here are UTF-8 source text. The group captions go through QString::fromUtf8,
// and passwordState re-encodes its two words to code page 1251 so that they match the other
// values.
const char kVersion[] = "Версия";
const char kWithPassword[] = "задан";
const char kWithoutPassword[] = "нет";
// The item of a list whose order changed as a whole; code page 1251 as every item.
const QByteArray kOrderChanged = cp1251::encode(QStringLiteral("порядок изменён"));

// Gives each entry an identity that tells repeated names apart. identityOf receives the name and
// the number of equal names before it, so A, B, A is passed 0, 0, 1. The second A of one list is
// therefore matched with the second A of the other.
QList<QByteArray> identities(const QList<QByteArray> &names)
{
    QHash<QByteArray, int> seen;
    QList<QByteArray> out;
    out.reserve(names.size());
    for (const QByteArray &name : names)
        out.append(identityOf(name, seen[name]++));
    return out;
}

// Accumulates changes in the order they are added. Its callers add one group after another, which
// both the shared caption here and the headings in describeComparison depend on.
class Collector
{
public:
    QList<SettingsChange> changes;

    void add(SettingsChange::Kind kind, const char *group, const QByteArray &item, const QByteArray &field = {},
             const QByteArray &before = {}, const QByteArray &after = {})
    {
        // Changes come group by group: the changes of one share its caption
        // instead of each holding a copy (a list of 100,000 records added).
        if (group != m_groupName) {
            // The caption is recognised by its address, not its text, so the group must be a
            // constant that outlives the collector. Equal text at another address would only build
            // the caption again.
            m_groupName = group;
            m_group = QString::fromUtf8(group);
        }
        changes.append(SettingsChange{kind, m_group, item, field, before, after});
    }

    // Records matched by identity: added, removed, and changed field by field.
    void records(const char *group, const RecordList &before, const RecordList &after)
    {
        const QList<QByteArray> a = identities(before.names);
        const QList<QByteArray> b = identities(after.names);
        // Position of each identity in the new list, so that every old record finds its
        // counterpart without a scan.
        QHash<QByteArray, qsizetype> inAfter;
        for (qsizetype i = 0; i < b.size(); ++i)
            inAfter.insert(b[i], i);
        QSet<QByteArray> inBefore(a.begin(), a.end());
        for (qsizetype i = 0; i < a.size(); ++i) {
            const auto j = inAfter.constFind(a[i]);
            if (j == inAfter.constEnd()) {
                add(SettingsChange::Kind::Removed, group, a[i]);
                continue;
            }
            const Fields old = before.fieldsAt(i);
            const Fields now = after.fieldsAt(*j);
            // Fields are paired by index, so both sides have to yield the same fields in the same
            // order, and the new record at least as many as the old one.
            for (qsizetype f = 0; f < old.size(); ++f) {
                if (old[f].second != now[f].second)
                    add(SettingsChange::Kind::Changed, group, a[i], old[f].first, old[f].second, now[f].second);
            }
        }
        for (const QByteArray &id : b) {
            if (!inBefore.contains(id))
                add(SettingsChange::Kind::Added, group, id);
        }
        // The order is the file's order, and a save writes it: records that
        // left their place are a difference too. When most of the list moved
        // (a sort), one line says so instead of a line per record.
        QHash<QByteArray, int> positionBefore;
        for (int i = 0; i < a.size(); ++i)
            positionBefore.insert(a[i], i);
        // Parallel lists over the records present on both sides, in the new order: common holds
        // the index in b and oldPos the index in a. With A B C D before and D A B C after, oldPos
        // is 3, 0, 1, 2.
        QList<int> common, oldPos;
        for (int j = 0; j < b.size(); ++j) {
            const auto i = positionBefore.constFind(b[j]);
            if (i != positionBefore.constEnd()) {
                common.append(j);
                oldPos.append(*i);
            }
        }
        // The result holds indexes into oldPos, not positions. For 3, 0, 1, 2 the run 0, 1, 2
        // stays, so only D counts as moved.
        const QSet<int> stayed = longestIncreasing(oldPos);
        const qsizetype moved = common.size() - stayed.size();
        if (moved == 0)
            return;
        // Needs more than half of the common records to have moved. Of four, two moved still give
        // a line each (4 is not above 4), while three, as in a reversed list, collapse into one
        // line.
        if (moved > 1 && 2 * moved > common.size()) {
            add(SettingsChange::Kind::Moved, group, kOrderChanged);
            return;
        }
        for (int k = 0; k < common.size(); ++k) {
            if (!stayed.contains(k)) {
                // Positions are reported counting from one, so D in the example above moves from 4
                // to 1.
                add(SettingsChange::Kind::Moved, group, b[common[k]], {}, QByteArray::number(oldPos[k] + 1),
                    QByteArray::number(common[k] + 1));
            }
        }
    }

    // An ordered list: added, removed, and moved for the entries outside the
    // longest run that kept its order.
    void ordered(const char *group, const QList<QByteArray> &beforeNames, const QList<QByteArray> &afterNames)
    {
        // Unlike records, this compares no fields and never sums up a reordering in one line.
        // Removed entries come first in the old order, then added ones in the new order, then the
        // moves.
        const QList<QByteArray> a = identities(beforeNames);
        const QList<QByteArray> b = identities(afterNames);
        QHash<QByteArray, int> positionBefore;
        for (int i = 0; i < a.size(); ++i)
            positionBefore.insert(a[i], i);
        QSet<QByteArray> inAfter(b.begin(), b.end());
        for (const QByteArray &id : a) {
            if (!inAfter.contains(id))
                add(SettingsChange::Kind::Removed, group, id);
        }
        // Entries in both, in the order after; their old positions form a
        // sequence whose longest increasing run stayed in place.
        QList<int> common; // index into b
        QList<int> oldPos; // their positions before
        for (int j = 0; j < b.size(); ++j) {
            const auto i = positionBefore.constFind(b[j]);
            if (i == positionBefore.constEnd()) {
                add(SettingsChange::Kind::Added, group, b[j]);
                continue;
            }
            // Only entries known to both lists get here, so additions and removals elsewhere do
            // not make an entry count as moved.
            common.append(j);
            oldPos.append(*i);
        }
        const QSet<int> stayed = longestIncreasing(oldPos);
        for (int k = 0; k < common.size(); ++k) {
            if (!stayed.contains(k)) {
                add(SettingsChange::Kind::Moved, group, b[common[k]], {}, QByteArray::number(oldPos[k] + 1),
                    QByteArray::number(common[k] + 1));
            }
        }
    }

private:
    // Null until the first add, so the first change always builds its caption.
    const char *m_groupName = nullptr;
    QString m_group;
};

// One section of another program against its earlier self, as the ordered
// lines it is: a repeated key and a repeated line are lines like any other. A
// line gone and one come with the same key are that key changed; the same
// line gone and come is a line moved.
void compareSectionLines(const QByteArray &item, const QList<SettingsText::Line> &before,
                         const QList<SettingsText::Line> &after, Collector &out)
{
    QList<QByteArray> a, b;
    for (const SettingsText::Line &line : before)
        a.append(line.text());
    for (const SettingsText::Line &line : after)
        b.append(line.text());
    // An unchanged section is still reported, as Kept, so that the reader sees it was there.
    // differs() does not count it.
    if (a == b) {
        out.add(SettingsChange::Kind::Kept, kUnknown, item);
        return;
    }
    std::vector<std::pair<int, int>> matched = matchedLines(a, b);
    matched.emplace_back(int(a.size()), int(b.size()));
    QList<int> gone, come; // indexes of lines not matched, in order
    int i = 0, j = 0;
    for (const auto &[mi, mj] : matched) {
        for (; i < mi; ++i)
            gone.append(i);
        for (; j < mj; ++j)
            come.append(j);
        // Step over the matched pair itself. This walk needs the pairs in ascending order on both
        // sides.
        i = mi + 1;
        j = mj + 1;
    }
    const auto keyOf = [](const SettingsText::Line &line) {
        return line.hasEquals ? cp1251::folded(line.key) : QByteArray();
    };
    // Indexes of new lines already taken as partners. Each can serve one old line only, which
    // keeps repeated keys apart.
    QSet<int> paired;
    for (int g : std::as_const(gone)) {
        const SettingsText::Line &old = before[g];
        // The first free line with the same key is kept as a fallback while the search goes on for
        // an identical line, which wins. For a gone A=1 and new lines A=2 and A=1, the second is
        // chosen, giving a move, and A=2 is left to be reported as new.
        int partner = -1;
        for (int c : std::as_const(come)) {
            if (paired.contains(c))
                continue;
            if (after[c].text() == old.text()) {
                partner = c;
                break;
            }
            // Both lines must have an equals sign, because keyOf gives an empty key for a line
            // without one and such lines would otherwise all pair with each other.
            if (partner < 0 && old.hasEquals && after[c].hasEquals && keyOf(after[c]) == keyOf(old))
                partner = c;
        }
        if (partner < 0) {
            // A line with no partner is reported as a change to an empty value. The section itself
            // still exists, so Removed is kept for whole sections.
            out.add(SettingsChange::Kind::Changed, kUnknown, item, old.key, old.value, QByteArray());
            continue;
        }
        paired.insert(partner);
        const SettingsText::Line &now = after[partner];
        if (now.text() == old.text())
            out.add(SettingsChange::Kind::Moved, kUnknown, item, old.hasEquals ? old.key : old.value,
                    QByteArray::number(g + 1), QByteArray::number(partner + 1));
        else
            out.add(SettingsChange::Kind::Changed, kUnknown, item, old.key, old.value, now.value);
    }
    // New lines nobody claimed are the mirror case: a change from an empty value.
    for (int c : std::as_const(come)) {
        if (!paired.contains(c))
            out.add(SettingsChange::Kind::Changed, kUnknown, item, after[c].key, QByteArray(), after[c].value);
    }
}

// Sections of other programs by name; a name that stands twice is compared
// section by section ("[Dialer]", "[Dialer] (2)"), each as ordered lines.
void compareUnknownSections(const SettingsText &before, const SettingsText &after, Collector &out)
{
    // Names are gathered from both texts before either is searched. A section that [Incoming]
    // names in only one of them is thus left out on both sides, instead of showing up as another
    // program's section in the other.
    QSet<QByteArray> legacy;
    collectLegacyIncoming(before, legacy);
    collectLegacyIncoming(after, legacy);
    const auto present = [](const QList<QList<SettingsText::Line>> &sections) {
        return std::any_of(sections.begin(), sections.end(), [](const auto &lines) { return !lines.isEmpty(); });
    };
    // Lists the foreign sections of one text, with a fresh seen set per text so that a section of
    // the first does not hide its namesake in the second.
    const auto unknown = [&](const SettingsText &text) {
        QList<QPair<QByteArray, QByteArray>> names; // (folded, as written)
        QSet<QByteArray> seen;
        formatsections::collectForeignSections(text, legacy, seen, names);
        // A section whose every occurrence is empty counts as absent, so a bare header appearing
        // or vanishing makes no difference.
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const auto &n) { return !present(text.occurrences(n.second)); }),
                    names.end());
        return names;
    };
    const auto a = unknown(before);
    const auto b = unknown(after);
    QSet<QByteArray> inAfter;
    for (const auto &n : b)
        inAfter.insert(n.first);
    QSet<QByteArray> inBefore;
    for (const auto &[folded, name] : a) {
        inBefore.insert(folded);
        const QByteArray item = "[" + name + "]";
        if (!inAfter.contains(folded)) {
            out.add(SettingsChange::Kind::Removed, kUnknown, item);
            continue;
        }
        // Both texts are asked with the spelling from the old one, although the match was made on
        // folded names. The lookup therefore has to treat spellings that fold alike as the same
        // section.
        const QList<QList<SettingsText::Line>> old = before.occurrences(name), now = after.occurrences(name);
        // Runs to the larger count, pairing occurrences by position. With one [Dialer] before and
        // two after, the first pair is compared line by line and "[Dialer] (2)" is reported as
        // added.
        for (qsizetype n = 0; n < std::max(old.size(), now.size()); ++n) {
            const QByteArray nth = n == 0 ? item : item + " (" + QByteArray::number(n + 1) + ")";
            if (n >= now.size())
                out.add(SettingsChange::Kind::Removed, kUnknown, nth);
            else if (n >= old.size())
                out.add(SettingsChange::Kind::Added, kUnknown, nth);
            else
                compareSectionLines(nth, old[n], now[n], out);
        }
    }
    for (const auto &[folded, name] : b) {
        if (!inBefore.contains(folded))
            out.add(SettingsChange::Kind::Added, kUnknown, "[" + name + "]");
    }
}

// Reduces the stored password to a word for set or not set, so the stored value never enters the
// report. Two different passwords give the same word, and only a switch between having one and
// having none is listed.
QByteArray passwordState(const SettingsText &text)
{
    const QByteArray stored = text.value("Common", "Password", QByteArray());
    // There are two forms of no password: nothing stored, or a stored value that checks out
    // against the marker.
    const bool none = stored.isEmpty() || CheckPassword(stored, kNoPasswordMarker);
    return cp1251::encode(QString::fromUtf8(none ? kWithoutPassword : kWithPassword));
}

} // namespace

// A failed comparison carries no changes and so yields false here; callers have to look at ok
// first to tell it from equal texts.
bool SettingsComparison::differs() const
{
    return std::any_of(changes.begin(), changes.end(),
                       [](const SettingsChange &c) { return c.kind != SettingsChange::Kind::Kept; });
}

namespace formatsections {

// Tells whether a section belongs to the settings format. The name must already be folded, since
// the lists below hold lower-case names and are compared byte for byte.
bool isFormatSection(const QByteArray &folded, const QSet<QByteArray> &legacyIncoming)
{
    static const QSet<QByteArray> owned = {"version",  "common",       "synth",        "scenario",
                                           "abonents", "descriptions", "abontimeouts", "abonpostboxes",
                                           "incoming", "masks",        "aons"};
    if (owned.contains(folded) || legacyIncoming.contains(folded))
        return true;
    for (const char *prefix : {"number.", "incomingmask."}) {
        // The size test demands something after the prefix: all_of is true for an empty range, so
        // "number." would pass without it. "number.12" is accepted, "number.1a" is not.
        if (folded.startsWith(prefix) && folded.size() > qsizetype(qstrlen(prefix))) {
            const QByteArray digits = folded.mid(qsizetype(qstrlen(prefix)));
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return true;
        }
    }
    return false;
}

// Appends each section outside the format once, as its folded name and the spelling met first. The
// caller owns seen, so passing the same set for several texts would list a name only for the first
// of them.
void collectForeignSections(const SettingsText &text, const QSet<QByteArray> &legacyIncoming, QSet<QByteArray> &seen,
                            QList<QPair<QByteArray, QByteArray>> &out)
{
    for (const QByteArray &name : text.sectionNames()) {
        const QByteArray folded = cp1251::folded(name);
        if (seen.contains(folded) || isFormatSection(folded, legacyIncoming))
            continue;
        seen.insert(folded);
        out.append({folded, name});
    }
}

// Sections of a structure version 1 or 2 text that [Incoming] names.
void collectLegacyIncoming(const SettingsText &text, QSet<QByteArray> &out)
{
    // Adds to the set without clearing it, which lets callers merge the names of several texts.
    // Lines without an equals sign or with an empty key name no section.
    for (const SettingsText::Line &line : text.lines("Incoming")) {
        if (line.hasEquals && !line.key.isEmpty())
            out.insert(cp1251::folded(line.key));
    }
}

} // namespace formatsections

SettingsComparison compareSettingsTexts(const SettingsText &before, const SettingsText &after,
                                        const SynthDefinitions &definitions)
{
    // The model is scratch space: the definitions are applied to it only to obtain the synth
    // descriptors, and the texts are not read into it.
    TAtsSettings model;
    applySynthDefinitions(definitions, model);
    return compareSettingsTexts(before, after, model.Synth);
}

namespace {

// Both texts read into models, one after the other. A `Text` that is not const
// is let go as soon as it is read: what the comparison needs of the texts
// themselves (the stored password, the sections of other programs) is taken
// from them first and reported last.
template<typename Text>
SettingsComparison compareTexts(Text &before, Text &after, const std::vector<TSynthDescriptor> &descriptors)
{
    // Text is deduced as const for the overload taking const references, and as plain SettingsText
    // for the one taking rvalues. Only the latter may be emptied.
    constexpr bool usedUp = !std::is_const_v<Text>;
    SettingsComparison result;
    // A collector of its own for what comes from the raw texts. It has to be filled before the
    // reading loop, which may empty them, yet belongs at the end of the report.
    Collector texts;
    const QByteArray passwordBefore = passwordState(before);
    const QByteArray passwordAfter = passwordState(after);
    if (passwordBefore != passwordAfter)
        texts.add(SettingsChange::Kind::Changed, kPassword, "Password", "Password", passwordBefore, passwordAfter);
    compareUnknownSections(before, after, texts);

    // Both models start from the same descriptors, so their synth entries line up by index for the
    // comparison further down.
    TAtsSettings a, b;
    a.Synth = descriptors;
    b.Synth = descriptors;
    for (auto [text, model, side] : {std::tuple{&before, &a, "first"}, std::tuple{&after, &b, "second"}}) {
        // An empty error means success. The first side that fails ends the comparison with ok
        // false and no changes, even those already gathered in texts.
        result.error = readCompared(*text, side, *model);
        if (!result.error.isEmpty()) {
            result.ok = false;
            return result;
        }
        // Emptying the first text before the second is read keeps the memory of both texts and
        // both models from being held together.
        if constexpr (usedUp)
            *text = SettingsText();
    }
    Collector out;
    if (a.FileVersion != b.FileVersion) {
        out.add(SettingsChange::Kind::Changed, kVersion, "FileVersion", "FileVersion",
                QByteArray::number(a.FileVersion), QByteArray::number(b.FileVersion));
    }

    const auto abonents = [](const TAtsSettings &m) { return abonentRecords(m, "Timeout"); };
    out.records(kAbonents, recordList(a, &TAtsSettings::Abonents, abonents),
                recordList(b, &TAtsSettings::Abonents, abonents));
    out.records(kServices, recordList(a, &TAtsSettings::Services, serviceRecords),
                recordList(b, &TAtsSettings::Services, serviceRecords));
    out.records(kIncoming, recordList(a, &TAtsSettings::IncomingMasks, incomingRecords),
                recordList(b, &TAtsSettings::IncomingMasks, incomingRecords));
    out.ordered(kMasks, a.Masks, b.Masks);
    {
        // These groups need two passes: ordered reports additions, removals and moves by name,
        // then records finds the field changes inside groups present on both sides.
        const Records before = aonRecords(a), after = aonRecords(b);
        out.ordered(kAons, before.names, after.names);
        // Marks where the second pass begins. The filter below starts here, or it would also throw
        // away the moves, additions and removals that ordered has just listed.
        const qsizetype listed = out.changes.size();
        out.records(kAons, allOf(before), allOf(after));
        // Added and removed groups were already listed with the order.
        out.changes.erase(
            std::remove_if(out.changes.begin() + listed, out.changes.end(),
                           [](const SettingsChange &c) { return c.kind != SettingsChange::Kind::Changed; }),
            out.changes.end());
    }
    // The key is passed as both item and field, which describeComparison recognises and prints
    // only once.
    const QList<QPair<const char *, QPair<QByteArray, QByteArray>>> scenario = {
        {"DBIndex", {a.Scenario.DBIndex, b.Scenario.DBIndex}},
        {"IntRedirectAAnswer", {a.Scenario.IntRedirectAAnswer, b.Scenario.IntRedirectAAnswer}},
        {"IntRedirectBlockFilter", {a.Scenario.IntRedirectBlockFilter, b.Scenario.IntRedirectBlockFilter}},
        {"LocalZonePrefix", {a.Scenario.LocalZonePrefix, b.Scenario.LocalZonePrefix}},
    };
    for (const auto &[key, values] : scenario) {
        if (values.first != values.second)
            out.add(SettingsChange::Kind::Changed, kScenario, key, key, values.first, values.second);
    }
    // Stops at the shorter list, so an index is never used past the end of either model.
    for (size_t i = 0; i < a.Synth.size() && i < b.Synth.size(); ++i) {
        if (a.Synth[i].Value != b.Synth[i].Value) {
            out.add(SettingsChange::Kind::Changed, kSynth, a.Synth[i].INIValue, a.Synth[i].INIValue, a.Synth[i].Value,
                    b.Synth[i].Value);
        }
    }
    out.changes.append(std::move(texts.changes));
    result.changes = std::move(out.changes);
    return result;
}

} // namespace

// Leaves both texts untouched, for callers that still need them.
SettingsComparison compareSettingsTexts(const SettingsText &before, const SettingsText &after,
                                        const std::vector<TSynthDescriptor> &descriptors)
{
    return compareTexts(before, after, descriptors);
}

// The named parameters are lvalues, so Text is deduced as non-const and each text is emptied once
// read. After a failure on the second text, the first is already empty while the second is not
// cleared here.
SettingsComparison compareSettingsTexts(SettingsText &&before, SettingsText &&after,
                                        const std::vector<TSynthDescriptor> &descriptors)
{
    return compareTexts(before, after, descriptors);
}

const char *changeKindName(SettingsChange::Kind kind)
{
    switch (kind) {
    case SettingsChange::Kind::Added: return "added";
    case SettingsChange::Kind::Removed: return "removed";
    case SettingsChange::Kind::Changed: return "changed";
    case SettingsChange::Kind::Moved: return "moved";
    case SettingsChange::Kind::Kept: return "kept";
    }
    // Reached only by a value outside the enumeration, as the switch covers each kind and has no
    // default.
    return "";
}

// Maps a displayed caption to its fixed English key. The comparison is by text, because a change
// carries its caption as a QString and not as the original pointer. An unlisted caption gives an
// empty string.
const char *changeGroupKey(const QString &group)
{
    static const QList<QPair<const char *, const char *>> keys = {
        {kVersion, "version"},   {kAbonents, "subscribers"}, {kServices, "services"},
        {kIncoming, "incoming"}, {kMasks, "masks"},          {kAons, "aons"},
        {kScenario, "scenario"}, {kSynth, "synth"},          {kPassword, "password"},
        {kUnknown, "unknown"},
    };
    for (const auto &[caption, key] : keys) {
        if (group == QString::fromUtf8(caption))
            return key;
    }
    return "";
}

// Builds the readable report, one line per change with a mark for its kind. A caption is written
// whenever the group differs from the previous change, so changes of one group must stand together
// or the caption repeats.
QString describeComparison(const SettingsComparison &comparison)
{
    QString out;
    QString group;
    // Values are quoted so that an empty one, as used for a line gone or come, stays visible.
    const auto quoted = [](const QByteArray &v) { return QStringLiteral("«%1»").arg(cp1251::decode(v)); };
    for (const SettingsChange &c : comparison.changes) {
        if (c.group != group) {
            group = c.group;
            out += group + QLatin1Char('\n');
        }
        const QString item = cp1251::decode(c.item);
        switch (c.kind) {
        case SettingsChange::Kind::Added: out += QStringLiteral("  + %1\n").arg(item); break;
        case SettingsChange::Kind::Removed: out += QStringLiteral("  - %1\n").arg(item); break;
        case SettingsChange::Kind::Moved:
            // A move without an old position is the single line that Collector::records writes for
            // a list reordered as a whole. Otherwise the field decides whether a line within a
            // section moved or a list entry.
            if (c.before.isEmpty())
                out += QStringLiteral("  ↕ %1\n").arg(item);
            else if (!c.field.isEmpty())
                out += QStringLiteral("  ↕ %1, %2: место %3 → %4\n")
                           .arg(item, cp1251::decode(c.field), QString::fromLatin1(c.before),
                                QString::fromLatin1(c.after));
            else
                out += QStringLiteral("  ↕ %1: место %2 → %3\n")
                           .arg(item, QString::fromLatin1(c.before), QString::fromLatin1(c.after));
            break;
        case SettingsChange::Kind::Kept: out += QStringLiteral("  = %1\n").arg(item); break;
        case SettingsChange::Kind::Changed:
            // For a setting such as DBIndex, item and field are equal and the name is printed
            // once. Passing all texts in one arg call matters: chained calls would replace a "%2"
            // occurring inside an item or value.
            if (c.field == c.item || c.field.isEmpty())
                out += QStringLiteral("  * %1: %2 → %3\n").arg(item, quoted(c.before), quoted(c.after));
            else
                out += QStringLiteral("  * %1, %2: %3 → %4\n")
                           .arg(item, cp1251::decode(c.field), quoted(c.before), quoted(c.after));
            break;
        }
    }
    return out;
}
