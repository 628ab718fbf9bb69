#include "compare/SettingsMerge.h"

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "compare/FormatSections.h"
#include "compare/LineDiff.h"
#include "compare/LongestIncreasing.h"
#include "compare/RecordLists.h"
#include "settings/NumberCheck.h"
#include "settings/Password.h"
#include "settings/SettingsWriter.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace {

using namespace recordlists;

using Value = std::optional<QByteArray>;

// A record list of one side: identities in order (the number with its
// occurrence, as the comparison names repeats) and each one's fields.
struct Side
{
    QList<QByteArray> ids;
    QHash<QByteArray, Fields> fields;
    QHash<QByteArray, int> position;

    bool has(const QByteArray &id) const { return position.contains(id); }
};

// One side of a list; `names` learns the name each identity stands for.
Side sideOf(const Records &records, QHash<QByteArray, QByteArray> &names)
{
    Side s;
    QHash<QByteArray, int> seen;
    for (qsizetype i = 0; i < records.names.size(); ++i) {
        const QByteArray &name = records.names[i];
        const QByteArray id = identityOf(name, seen[name]++);
        s.position.insert(id, int(s.ids.size()));
        s.ids.append(id);
        s.fields.insert(id, records.fields.value(i));
        names.insert(id, name);
    }
    return s;
}

// The base entries that keep their base order on a side.
QSet<QByteArray> stableOn(const Side &base, const Side &side)
{
    QList<QByteArray> kept;
    QList<int> positions;
    for (const QByteArray &id : side.ids) {
        const auto at = base.position.constFind(id);
        if (at != base.position.constEnd()) {
            kept.append(id);
            positions.append(*at);
        }
    }
    QSet<QByteArray> out;
    for (int i : longestIncreasing(positions))
        out.insert(kept[i]);
    return out;
}

QByteArray joined(const QList<QByteArray> &ids)
{
    QByteArray out;
    for (const QByteArray &id : ids) {
        if (!out.isEmpty())
            out += ", ";
        out += id;
    }
    return out;
}

class Merger
{
public:
    explicit Merger(const std::vector<MergeSide> &sides) : m_sides(sides) {}

    std::vector<MergeConflict> conflicts;
    bool resolved = true;
    int fromTheirs = 0;

    // Records a conflict; the side it was given, or none (mine stands in).
    MergeSide conflict(MergeConflict c)
    {
        conflicts.push_back(std::move(c));
        const size_t index = conflicts.size() - 1;
        if (index < m_sides.size())
            return m_sides[index];
        resolved = false;
        return MergeSide::Mine;
    }

    // One value of three: a change on one side is taken, the same change on
    // both is no conflict, different changes are.
    Value value(const char *group, const QByteArray &item, const QByteArray &field, const Value &b, const Value &m,
                const Value &t)
    {
        if (m == t)
            return m;
        if (m == b) {
            ++fromTheirs;
            return t;
        }
        if (t == b)
            return m;
        const MergeSide side =
            conflict(MergeConflict{MergeConflict::Kind::Field, QString::fromUtf8(group), item, field, b, m, t});
        if (side == MergeSide::Theirs)
            ++fromTheirs;
        return side == MergeSide::Theirs ? t : m;
    }

    // A record list: which records stay, in which order, with which fields.
    QList<QPair<QByteArray, Fields>> records(const char *group, const Side &b, const Side &m, const Side &t)
    {
        // Which records stay: decided first, since a record removed on one
        // side and changed on the other stays only when its change wins.
        QList<QByteArray> all = b.ids;
        QSet<QByteArray> listed(b.ids.begin(), b.ids.end());
        for (const Side *side : {&m, &t}) {
            for (const QByteArray &id : side->ids) {
                if (!listed.contains(id)) {
                    listed.insert(id);
                    all.append(id);
                }
            }
        }
        QSet<QByteArray> keep;
        for (const QByteArray &id : all) {
            const bool inB = b.has(id), inM = m.has(id), inT = t.has(id);
            if (inM && inT) {
                keep.insert(id);
            } else if (inB && inM) { // theirs removed it
                if (m.fields.value(id) == b.fields.value(id)) {
                    ++fromTheirs;
                    continue;
                }
                if (conflict(MergeConflict{MergeConflict::Kind::RemovedTheirs,
                                           QString::fromUtf8(group),
                                           id,
                                           {},
                                           joinedFields(b.fields.value(id)),
                                           joinedFields(m.fields.value(id)),
                                           std::nullopt})
                    == MergeSide::Mine)
                    keep.insert(id);
                else
                    ++fromTheirs;
            } else if (inB && inT) { // mine removed it
                if (t.fields.value(id) == b.fields.value(id))
                    continue;
                if (conflict(MergeConflict{MergeConflict::Kind::RemovedMine,
                                           QString::fromUtf8(group),
                                           id,
                                           {},
                                           joinedFields(b.fields.value(id)),
                                           std::nullopt,
                                           joinedFields(t.fields.value(id))})
                    == MergeSide::Theirs) {
                    keep.insert(id);
                    ++fromTheirs;
                }
            } else if (!inB && (inM || inT)) { // added on one side
                keep.insert(id);
                if (inT)
                    ++fromTheirs;
            }
        }
        const QList<QByteArray> order = sequence(group, b, m, t, keep);
        QList<QPair<QByteArray, Fields>> out;
        out.reserve(order.size());
        for (const QByteArray &id : order) {
            const Value none;
            const Fields fb = b.fields.value(id), fm = m.fields.value(id), ft = t.fields.value(id);
            // A record only one side has keeps that side's fields.
            if (!m.has(id)) {
                out.append({id, ft});
                continue;
            }
            if (!t.has(id)) {
                out.append({id, fm});
                continue;
            }
            Fields merged = fm;
            for (qsizetype f = 0; f < merged.size(); ++f) {
                const Value vb = b.has(id) ? Value(fb.value(f).second) : none;
                const Value v = value(group, id, merged[f].first, vb, fm.value(f).second, ft.value(f).second);
                merged[f].second = v.value_or(QByteArray());
            }
            out.append({id, merged});
        }
        return out;
    }

    // The order of a list, merged stretch by stretch between the entries that
    // kept their place on both sides.
    QList<QByteArray> sequence(const char *group, const Side &b, const Side &m, const Side &t,
                               const QSet<QByteArray> &keep)
    {
        const QSet<QByteArray> stableM = stableOn(b, m), stableT = stableOn(b, t);
        QList<QByteArray> anchors;
        for (const QByteArray &id : b.ids) {
            if (stableM.contains(id) && stableT.contains(id))
                anchors.append(id);
        }
        QList<QByteArray> out;
        int bFrom = 0, mFrom = 0, tFrom = 0;
        bool reorderedTwice = false;
        int taken = 0;
        for (qsizetype a = 0; a <= anchors.size(); ++a) {
            const bool last = a == anchors.size();
            const int bTo = last ? int(b.ids.size()) : b.position.value(anchors[a]);
            const int mTo = last ? int(m.ids.size()) : m.position.value(anchors[a]);
            const int tTo = last ? int(t.ids.size()) : t.position.value(anchors[a]);
            out += stretch(b, m, t, b.ids.mid(bFrom, bTo - bFrom), m.ids.mid(mFrom, mTo - mFrom),
                           t.ids.mid(tFrom, tTo - tFrom), keep, reorderedTwice, taken);
            if (!last)
                out.append(anchors[a]);
            bFrom = bTo + 1;
            mFrom = mTo + 1;
            tFrom = tTo + 1;
        }
        if (reorderedTwice) {
            // Both sides put entries in other orders: the person chooses one
            // side's order for the whole list, with the other side's additions.
            const MergeSide side = conflict(MergeConflict{MergeConflict::Kind::Order,
                                                          QString::fromUtf8(group),
                                                          cp1251::encode(QStringLiteral("порядок")),
                                                          {},
                                                          joined(b.ids),
                                                          joined(m.ids),
                                                          joined(t.ids)});
            const Side &chosen = side == MergeSide::Mine ? m : t;
            const Side &other = side == MergeSide::Mine ? t : m;
            QList<QByteArray> own;
            for (const QByteArray &id : chosen.ids) {
                if (!b.has(id))
                    own.append(id);
            }
            out = withAdditions(chosen.ids, own, additions(other.ids, b));
            taken = side == MergeSide::Theirs ? 1 : 0;
        }
        fromTheirs += taken;
        // What a side removed goes, unless its other side's change won; each once.
        QList<QByteArray> kept;
        QSet<QByteArray> seen;
        for (const QByteArray &id : out) {
            if (keep.contains(id) && !seen.contains(id)) {
                seen.insert(id);
                kept.append(id);
            }
        }
        // A record kept against a removal, that the removing side's stretch left out.
        for (const QByteArray &id : b.ids) {
            if (keep.contains(id) && !seen.contains(id)) {
                seen.insert(id);
                kept.insert(placeFor(id, b, kept), id);
            }
        }
        return kept;
    }

private:
    static Value joinedFields(const Fields &fields)
    {
        QByteArray out;
        for (const auto &[name, value] : fields) {
            if (!out.isEmpty())
                out += "; ";
            out += name + "=" + value;
        }
        return out;
    }

    // Where a base entry goes back: after the nearest entry before it in the
    // base that the result holds.
    static qsizetype placeFor(const QByteArray &id, const Side &b, const QList<QByteArray> &result)
    {
        for (int p = b.position.value(id) - 1; p >= 0; --p) {
            const qsizetype at = result.indexOf(b.ids[p]);
            if (at >= 0)
                return at + 1;
        }
        return 0;
    }

    // Whether a side's stretch holds exactly the base stretch's entries it kept,
    // in base order, besides entries of its own: no reordering.
    static bool keepsOrder(const QList<QByteArray> &bs, const QList<QByteArray> &xs, const Side &b, const Side &x)
    {
        QList<QByteArray> baseInX;
        for (const QByteArray &id : xs) {
            if (b.has(id))
                baseInX.append(id);
        }
        QList<QByteArray> expected;
        for (const QByteArray &id : bs) {
            if (x.has(id))
                expected.append(id);
        }
        return baseInX == expected;
    }

    // A side's own entries of a stretch, each with the base entry it follows
    // there (empty: the stretch's start). With `present`, only base entries the
    // result holds count: an entry after one that goes follows the one before
    // it, on either side alike, so the result does not depend on which side
    // is mine.
    static QList<QPair<QByteArray, QByteArray>> additions(const QList<QByteArray> &xs, const Side &b,
                                                          const QSet<QByteArray> *present = nullptr)
    {
        QList<QPair<QByteArray, QByteArray>> out;
        QByteArray after;
        for (const QByteArray &id : xs) {
            if (b.has(id)) {
                if (!present || present->contains(id))
                    after = id;
            } else {
                out.append({after, id});
            }
        }
        return out;
    }

    // `into` with the other side's additions put after the entries they follow;
    // two runs at one place are interleaved by name, so that the result does
    // not depend on which side is which.
    static QList<QByteArray> withAdditions(const QList<QByteArray> &into, const QList<QByteArray> &mineAdded,
                                           const QList<QPair<QByteArray, QByteArray>> &other)
    {
        QHash<QByteArray, QList<QByteArray>> at;
        for (const auto &[after, id] : other)
            at[after].append(id);
        const auto merged = [&](QList<QByteArray> run, const QByteArray &after, QList<QByteArray> &out) {
            const QList<QByteArray> theirs = at.take(after);
            qsizetype i = 0, j = 0;
            while (i < run.size() || j < theirs.size()) {
                if (j >= theirs.size() || (i < run.size() && run[i] <= theirs[j])) {
                    if (j < theirs.size() && i < run.size() && run[i] == theirs[j])
                        ++j;
                    out.append(run[i++]);
                } else {
                    out.append(theirs[j++]);
                }
            }
        };
        const QSet<QByteArray> own(mineAdded.begin(), mineAdded.end());
        QList<QByteArray> out;
        QList<QByteArray> run; // this side's own entries waiting at the current place
        QByteArray after;
        for (const QByteArray &id : into) {
            if (own.contains(id)) {
                run.append(id);
                continue;
            }
            merged(run, after, out);
            run.clear();
            out.append(id);
            after = id;
        }
        merged(run, after, out);
        // Additions after entries this side no longer holds: at the end, in order.
        for (const auto &[place, id] : other) {
            if (at.contains(place) && !out.contains(id))
                out.append(id);
        }
        return out;
    }

    // One stretch between entries that kept their place on both sides. Both
    // sides reordering it differently is noted, and mine's stretch stands in.
    QList<QByteArray> stretch(const Side &b, const Side &m, const Side &t, const QList<QByteArray> &bs,
                              const QList<QByteArray> &ms, const QList<QByteArray> &ts, const QSet<QByteArray> &keep,
                              bool &reorderedTwice, int &taken)
    {
        if (ms == bs) {
            if (ts != bs)
                taken = 1;
            return ts;
        }
        if (ts == bs || ms == ts)
            return ms;
        const bool mineInOrder = keepsOrder(bs, ms, b, m);
        const bool theirsInOrder = keepsOrder(bs, ts, b, t);
        const auto ownOf = [&b](const QList<QByteArray> &xs) {
            QList<QByteArray> out;
            for (const QByteArray &id : xs) {
                if (!b.has(id))
                    out.append(id);
            }
            return out;
        };
        taken = 1;
        if (mineInOrder && theirsInOrder) {
            // Only additions and removals: the base stretch without what either
            // removed (the record lists decide what stays), with both sides' additions.
            QList<QByteArray> base;
            for (const QByteArray &id : bs) {
                if ((m.has(id) && t.has(id)) || keep.contains(id))
                    base.append(id);
            }
            const QSet<QByteArray> present(base.begin(), base.end());
            const QList<QByteArray> mineWith = withAdditions(base, {}, additions(ms, b, &present));
            return withAdditions(mineWith, ownOf(ms), additions(ts, b, &present));
        }
        if (mineInOrder != theirsInOrder) {
            // One side reordered: its order, with the other side's additions.
            const QList<QByteArray> &reordered = mineInOrder ? ts : ms;
            const QList<QByteArray> &other = mineInOrder ? ms : ts;
            return withAdditions(reordered, ownOf(reordered), additions(other, b));
        }
        reorderedTwice = true;
        return ms;
    }

    const std::vector<MergeSide> &m_sides;
};

// ---- the model's records as fields, and back -------------------------------

std::unique_ptr<TAbonentRec> abonentOf(const QByteArray &number, const Fields &f)
{
    auto a = std::make_unique<TAbonentRec>();
    a->Number = number;
    a->AK = f.value(0).second;
    a->TimeOut = f.value(1).second.toInt();
    a->AAPostBox = f.value(2).second;
    a->AON = f.value(3).second;
    a->Desc = f.value(4).second;
    a->Group = f.value(5).second;
    a->NumInGroup = f.value(6).second.toInt();
    a->IncomingNotification = quint8(f.value(7).second.toUInt());
    a->InterceptList = f.value(8).second;
    a->PlantPlace = quint8(f.value(9).second.toUInt());
    return a;
}

struct Read
{
    TAtsSettings model;
};

// Key-by-key content of a section: keys in order (first one wins).
struct Keys
{
    QList<QByteArray> order;               // folded
    QHash<QByteArray, QByteArray> written; // folded -> as written
    QHash<QByteArray, QByteArray> values;  // folded -> value
};

Keys keysOf(const SettingsText &text, const QByteArray &section)
{
    Keys k;
    for (const SettingsText::Line &line : text.lines(section)) {
        if (!line.hasEquals)
            continue;
        const QByteArray folded = cp1251::folded(line.key);
        if (k.values.contains(folded))
            continue;
        k.order.append(folded);
        k.written.insert(folded, line.key);
        k.values.insert(folded, line.value);
    }
    return k;
}

Value valueIn(const Keys &k, const QByteArray &folded)
{
    const auto it = k.values.constFind(folded);
    return it == k.values.constEnd() ? Value() : Value(*it);
}

// The sections of other programs, by folded name, with the name as each text
// writes it: those whose name stands in any of the texts.
QList<QPair<QByteArray, QByteArray>> unknownSections(const SettingsText *const texts[3])
{
    QSet<QByteArray> legacy;
    for (int i = 0; i < 3; ++i)
        formatsections::collectLegacyIncoming(*texts[i], legacy);
    QList<QPair<QByteArray, QByteArray>> out;
    QSet<QByteArray> seen;
    for (int i : {1, 2, 0})
        formatsections::collectForeignSections(*texts[i], legacy, seen, out);
    return out;
}

// A section of another program as the ordered lines it is: the lines of every
// section of its name in turn, each section after the first opened by a mark
// that no line can be (a line holds no line break). Repeated keys and repeated
// lines without "=" are that program's, and stay.
const QByteArray kNextSection = "\n";

QList<QByteArray> orderedLinesOf(const SettingsText &text, const QByteArray &name)
{
    QList<QByteArray> out;
    const QList<QList<SettingsText::Line>> sections = text.occurrences(name);
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (i > 0)
            out.append(kNextSection);
        for (const SettingsText::Line &line : sections[i])
            out.append(line.text());
    }
    // Sections without lines count as absent: nothing of them to keep.
    if (std::all_of(out.begin(), out.end(), [](const QByteArray &l) { return l == kNextSection; }))
        out.clear();
    return out;
}

QList<QList<SettingsText::Line>> sectionsOf(const QList<QByteArray> &lines)
{
    QList<QList<SettingsText::Line>> out;
    if (lines.isEmpty())
        return out;
    out.append(QList<SettingsText::Line>());
    for (const QByteArray &line : lines) {
        if (line == kNextSection) {
            out.append(QList<SettingsText::Line>());
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            out.back().append(SettingsText::Line{QByteArray(), line, false});
        else
            out.back().append(SettingsText::Line{line.left(eq), line.mid(eq + 1), true});
    }
    return out;
}

// The key of a line ("Route" of "Route=8495"), folded; empty for a line without "=".
QByteArray foldedKeyOf(const QByteArray &line)
{
    const qsizetype eq = line.indexOf('=');
    return eq <= 0 || line == kNextSection ? QByteArray() : cp1251::folded(line.left(eq));
}

// A stretch of lines as a conflict shows it: none for no lines.
Value joinedLines(const QList<QByteArray> &lines)
{
    return lines.isEmpty() ? Value() : Value(lines.join('\n'));
}

// Lines of a side that replace the base's lines [start, end); an insertion has start == end.
struct Hunk
{
    int start = 0, end = 0;
    QList<QByteArray> lines;
    bool mine = true;
};

std::vector<Hunk> hunksOf(const QList<QByteArray> &base, const QList<QByteArray> &side, bool mine)
{
    std::vector<Hunk> out;
    int i = 0, j = 0;
    auto matched = matchedLines(base, side);
    matched.emplace_back(int(base.size()), int(side.size())); // the end, as if matched
    for (const auto &[mi, mj] : matched) {
        if (mi > i || mj > j)
            out.push_back(Hunk{i, mi, side.mid(j, mj - j), mine});
        i = mi + 1;
        j = mj + 1;
    }
    return out;
}

// Two changes touch the same lines of the base: their ranges overlap, an
// insertion falls inside the other's range, or both insert at one place. An
// insertion just before or after the other's range touches nothing of it.
bool overlap(int s1, int e1, int s2, int e2)
{
    return (s1 < e2 && s2 < e1) || (s1 == e1 && s2 == e2 && s1 == s2);
}

// Where both sides changed the same stretch: lines that are all keys, each key
// once on every side, are merged key by key (only a key both changed
// differently is a conflict); anything else is one conflict for the stretch.
QList<QByteArray> mergeStretch(Merger &merger, const QByteArray &item, const QList<QByteArray> &o,
                               const QList<QByteArray> &a, const QList<QByteArray> &b)
{
    struct Side
    {
        QList<QByteArray> order;
        QHash<QByteArray, QByteArray> written, values;
        bool keyed = true;
    };
    const auto keyed = [](const QList<QByteArray> &lines) {
        Side s;
        for (const QByteArray &line : lines) {
            const QByteArray folded = foldedKeyOf(line);
            if (folded.isEmpty() || s.values.contains(folded)) {
                s.keyed = false;
                break;
            }
            const qsizetype eq = line.indexOf('=');
            s.order.append(folded);
            s.written.insert(folded, line.left(eq));
            s.values.insert(folded, line.mid(eq + 1));
        }
        return s;
    };
    const Side so = keyed(o), sa = keyed(a), sb = keyed(b);
    if (so.keyed && sa.keyed && sb.keyed) {
        // Both sides' orders kept; where each adds keys at one place, the
        // smaller key goes first, so that the result does not depend on which
        // side is mine.
        QList<QByteArray> order;
        QSet<QByteArray> taken;
        const QSet<QByteArray> inA(sa.order.begin(), sa.order.end()), inB(sb.order.begin(), sb.order.end());
        qsizetype i = 0, j = 0;
        const auto take = [&](const QByteArray &folded) {
            taken.insert(folded);
            order.append(folded);
        };
        while (i < sa.order.size() || j < sb.order.size()) {
            if (i < sa.order.size() && taken.contains(sa.order[i])) {
                ++i;
            } else if (j < sb.order.size() && taken.contains(sb.order[j])) {
                ++j;
            } else if (j == sb.order.size()) {
                take(sa.order[i++]);
            } else if (i == sa.order.size()) {
                take(sb.order[j++]);
            } else {
                const QByteArray &x = sa.order[i], &y = sb.order[j];
                const bool xNew = !inB.contains(x), yNew = !inA.contains(y);
                if (x == y || (xNew && !yNew) || (xNew && yNew && x < y) || (!xNew && !yNew))
                    take(sa.order[i++]);
                else
                    take(sb.order[j++]);
            }
        }
        for (const QByteArray &folded : so.order) {
            if (!taken.contains(folded))
                take(folded);
        }
        QList<QByteArray> out;
        for (const QByteArray &folded : order) {
            const QByteArray written = sa.written.value(folded, sb.written.value(folded, so.written.value(folded)));
            const auto valueOf = [&folded](const Side &s) {
                return s.values.contains(folded) ? Value(s.values.value(folded)) : Value();
            };
            const Value v = merger.value(kUnknown, item, written, valueOf(so), valueOf(sa), valueOf(sb));
            if (v)
                out.append(written + '=' + *v);
        }
        return out;
    }
    const MergeSide side = merger.conflict(MergeConflict{MergeConflict::Kind::Field, QString::fromUtf8(kUnknown), item,
                                                         QByteArray(), joinedLines(o), joinedLines(a), joinedLines(b)});
    if (side == MergeSide::Theirs)
        ++merger.fromTheirs;
    return side == MergeSide::Theirs ? b : a;
}

// The lines of a section of another program, merged as lines: a side that
// left them as they were takes the other's whole; changes of different lines
// are taken together, in their places; lines both changed are conflicts.
QList<QByteArray> mergeLines(Merger &merger, const QByteArray &item, const QList<QByteArray> &o,
                             const QList<QByteArray> &a, const QList<QByteArray> &b)
{
    if (a == b || b == o)
        return a;
    if (a == o) {
        ++merger.fromTheirs;
        return b;
    }
    if (a.isEmpty() || b.isEmpty()) {
        // Removed on one side, changed on the other: one question for the section.
        const MergeSide side = merger.conflict(MergeConflict{
            a.isEmpty() ? MergeConflict::Kind::RemovedMine : MergeConflict::Kind::RemovedTheirs,
            QString::fromUtf8(kUnknown), item, QByteArray(), joinedLines(o), joinedLines(a), joinedLines(b)});
        if (side == MergeSide::Theirs)
            ++merger.fromTheirs;
        return side == MergeSide::Theirs ? b : a;
    }
    std::vector<Hunk> hunks = hunksOf(o, a, true);
    for (Hunk &h : hunksOf(o, b, false))
        hunks.push_back(std::move(h));
    // By place in the base; an insertion before a change that starts there.
    std::stable_sort(hunks.begin(), hunks.end(), [](const Hunk &x, const Hunk &y) {
        if (x.start != y.start)
            return x.start < y.start;
        return (x.start == x.end) > (y.start == y.end);
    });
    QList<QByteArray> out;
    int done = 0; // base lines before this are written
    for (size_t i = 0; i < hunks.size();) {
        int start = hunks[i].start, end = hunks[i].end;
        size_t last = i + 1;
        while (last < hunks.size() && overlap(hunks[last].start, hunks[last].end, start, end)) {
            end = std::max(end, hunks[last].end);
            ++last;
        }
        out += o.mid(done, start - done);
        done = end;
        const bool both = std::any_of(hunks.begin() + qsizetype(i), hunks.begin() + qsizetype(last),
                                      [](const Hunk &h) { return h.mine; })
                          && std::any_of(hunks.begin() + qsizetype(i), hunks.begin() + qsizetype(last),
                                         [](const Hunk &h) { return !h.mine; });
        if (!both) {
            out += hunks[i].lines;
            if (!hunks[i].mine)
                ++merger.fromTheirs;
            i = last;
            continue;
        }
        // Each side's lines for the base's [start, end).
        const auto sideLines = [&](bool mine) {
            QList<QByteArray> lines;
            int at = start;
            for (size_t h = i; h < last; ++h) {
                if (hunks[h].mine != mine)
                    continue;
                lines += o.mid(at, hunks[h].start - at);
                lines += hunks[h].lines;
                at = hunks[h].end;
            }
            lines += o.mid(at, end - at);
            return lines;
        };
        const QList<QByteArray> mineLines = sideLines(true), theirLines = sideLines(false);
        if (mineLines == theirLines)
            out += mineLines;
        else
            out += mergeStretch(merger, item, o.mid(start, end - start), mineLines, theirLines);
        i = last;
    }
    out += o.mid(done);
    return out;
}

// The voice-prompt values a text holds: every defined descriptor's (read as the
// model reads them, older structure versions included), and the [Synth] keys no
// definition names, as the text has them.
Keys synthOf(const SettingsText &text, const TAtsSettings &model)
{
    Keys k;
    QSet<QByteArray> defined;
    for (const TSynthDescriptor &d : model.Synth) {
        const QByteArray folded = cp1251::folded(d.INIValue);
        defined.insert(folded);
        k.order.append(folded);
        k.written.insert(folded, d.INIValue);
        k.values.insert(folded, d.Value);
    }
    const Keys lines = keysOf(text, "Synth");
    for (const QByteArray &folded : lines.order) {
        if (defined.contains(folded))
            continue;
        k.order.append(folded);
        k.written.insert(folded, lines.written.value(folded));
        k.values.insert(folded, lines.values.value(folded));
    }
    return k;
}

// Keys merged one by one; the order is mine's, then what the others added.
Keys mergeKeys(Merger &merger, const char *group, const QByteArray &item, const Keys *b, const Keys *m, const Keys *t)
{
    static const Keys none;
    const Keys &kb = b ? *b : none, &km = m ? *m : none, &kt = t ? *t : none;
    Keys out;
    QList<QByteArray> order = km.order;
    QSet<QByteArray> ordered(order.begin(), order.end());
    for (const Keys *side : {&kt, &kb}) {
        for (const QByteArray &folded : side->order) {
            if (!ordered.contains(folded)) {
                ordered.insert(folded);
                order.append(folded);
            }
        }
    }
    for (const QByteArray &folded : order) {
        const QByteArray written = km.written.value(folded, kt.written.value(folded, kb.written.value(folded)));
        const Value v =
            merger.value(group, item, written, valueIn(kb, folded), valueIn(km, folded), valueIn(kt, folded));
        if (!v)
            continue;
        out.order.append(folded);
        out.written.insert(folded, written);
        out.values.insert(folded, *v);
    }
    return out;
}

// A stored password form turns back into the password for anyone who knows
// the scrambling; a conflict shows only whether a password is set, and which
// sides set the same one.
void hideStoredForms(MergeConflict &c)
{
    QList<QByteArray> forms;
    for (Value *v : {&c.base, &c.mine, &c.theirs}) {
        if (!v->has_value())
            continue;
        if (v->value().isEmpty() || CheckPassword(v->value(), kNoPasswordMarker)) {
            *v = cp1251::encode(QStringLiteral("нет"));
            continue;
        }
        qsizetype n = forms.indexOf(v->value());
        if (n < 0) {
            n = forms.size();
            forms.append(v->value());
        }
        static const char *const names[] = {"задан", "задан другой", "задан третий"};
        *v = cp1251::encode(QString::fromUtf8(names[std::min<qsizetype>(n, 2)]));
    }
}

bool sameKeys(const Keys &a, const Keys &b)
{
    return a.order == b.order && a.values == b.values;
}

} // namespace

SettingsMerge mergeSettingsTexts(const SettingsText &base, const SettingsText &mine, const SettingsText &theirs,
                                 const std::vector<TSynthDescriptor> &descriptors, const std::vector<MergeSide> &sides)
{
    SettingsMerge result;
    Read reads[3];
    const SettingsText *texts[3] = {&base, &mine, &theirs};
    const char *names[3] = {"base", "mine", "theirs"};
    for (int i = 0; i < 3; ++i) {
        reads[i].model.Synth = descriptors;
        result.error = readCompared(*texts[i], names[i], reads[i].model);
        if (!result.error.isEmpty()) {
            result.ok = false;
            return result;
        }
    }
    const TAtsSettings &b = reads[0].model, &m = reads[1].model, &t = reads[2].model;
    Merger merger(sides);
    TAtsSettings merged;
    merged.Synth = descriptors;

    // Each list's records merged by identity, as (the record's name, its fields).
    const auto mergedList = [&merger, &reads](const char *group, const auto &recordsOf) {
        Side sides3[3];
        QHash<QByteArray, QByteArray> names;
        for (int i = 0; i < 3; ++i)
            sides3[i] = sideOf(recordsOf(reads[i].model), names);
        QList<QPair<QByteArray, Fields>> out = merger.records(group, sides3[0], sides3[1], sides3[2]);
        for (auto &entry : out)
            entry.first = names.value(entry.first, entry.first);
        return out;
    };

    // Subscribers, services, incoming masks: records by their keys.
    const auto abonents = [](const TAtsSettings &s) { return abonentRecords(s, "TimeOut"); };
    for (const auto &[number, fields] : mergedList(kAbonents, abonents))
        merged.Abonents.push_back(abonentOf(number, fields));
    for (const auto &[service, fields] : mergedList(kServices, serviceRecords)) {
        auto s = std::make_unique<TServiceRec>();
        s->Service = service;
        s->ServiceScn = fields.value(0).second.toInt();
        s->Desc = fields.value(1).second;
        merged.Services.push_back(std::move(s));
    }
    for (const auto &[mask, fields] : mergedList(kIncoming, incomingRecords)) {
        auto r = std::make_unique<TIncomingMaskRec>();
        r->Mask = mask;
        r->Desc = fields.value(0).second;
        r->Numbers = fields.value(1).second;
        merged.IncomingMasks.push_back(std::move(r));
    }
    // Number masks and caller-ID groups: ordered lists of their texts.
    const auto masks = [](const TAtsSettings &s) { return Records{s.Masks, QList<Fields>(s.Masks.size())}; };
    for (const auto &entry : mergedList(kMasks, masks))
        merged.Masks.append(entry.first);
    for (const auto &[nodes, fields] : mergedList(kAons, aonRecords)) {
        auto g = std::make_unique<TAONChannelRec>();
        g->Nodes = nodes;
        g->Type = fields.value(0).second.toInt();
        merged.AONs.push_back(std::move(g));
    }
    // Scenario parameters, voice prompts, the password: key by key.
    const auto scenario = [](const TAtsSettings &s) {
        Keys k;
        const QPair<const char *, QByteArray> params[] = {{"DBIndex", s.Scenario.DBIndex},
                                                          {"IntRedirectAAnswer", s.Scenario.IntRedirectAAnswer},
                                                          {"IntRedirectBlockFilter", s.Scenario.IntRedirectBlockFilter},
                                                          {"LocalZonePrefix", s.Scenario.LocalZonePrefix}};
        for (const auto &[key, value] : params) {
            const QByteArray folded = cp1251::folded(key);
            k.order.append(folded);
            k.written.insert(folded, key);
            k.values.insert(folded, value);
        }
        return k;
    };
    const Keys sb = scenario(b), sm = scenario(m), st = scenario(t);
    const Keys sc = mergeKeys(merger, kScenario, "Scenario", &sb, &sm, &st);
    merged.Scenario.DBIndex = sc.values.value("dbindex");
    merged.Scenario.IntRedirectAAnswer = sc.values.value("intredirectaanswer");
    merged.Scenario.IntRedirectBlockFilter = sc.values.value("intredirectblockfilter");
    merged.Scenario.LocalZonePrefix = sc.values.value("localzoneprefix");

    const Keys yb = synthOf(base, b), ym = synthOf(mine, m), yt = synthOf(theirs, t);
    const Keys synth = mergeKeys(merger, kSynth, "Synth", &yb, &ym, &yt);
    for (TSynthDescriptor &d : merged.Synth)
        d.Value = synth.values.value(cp1251::folded(d.INIValue));

    const size_t conflictsBefore = merger.conflicts.size();
    const Value password = merger.value(kPassword, "Password", "Password", base.value("Common", "Password"),
                                        mine.value("Common", "Password"), theirs.value("Common", "Password"));
    if (merger.conflicts.size() > conflictsBefore)
        hideStoredForms(merger.conflicts.back());

    // Sections of other programs, as the ordered lines they are.
    struct Unknown
    {
        QByteArray name;
        QList<QByteArray> lines;
    };
    QList<Unknown> unknowns;
    for (const auto &[folded, name] : unknownSections(texts)) {
        const QList<QByteArray> lb = orderedLinesOf(base, name), lm = orderedLinesOf(mine, name),
                                lt = orderedLinesOf(theirs, name);
        QList<QByteArray> lines = mergeLines(merger, "[" + name + "]", lb, lm, lt);
        if (lines != lm)
            unknowns.append(Unknown{name, std::move(lines)});
    }

    result.conflicts = merger.conflicts;
    result.resolved = merger.resolved;
    result.fromTheirs = merger.fromTheirs;
    CheckNumberConsistency(merged);

    // Written onto mine's text as the editor writes, then what the model does
    // not carry: the voice-prompt keys no definition names, and the sections of
    // other programs that changed.
    SettingsText text = mine;
    writeSettingsTextKeepingPassword(text, merged, password.value_or(ScramblePassword(kNoPasswordMarker)));
    if (!sameKeys(synth, ym)) {
        text.clearSection("Synth");
        for (const QByteArray &folded : synth.order)
            text.setValue("Synth", synth.written.value(folded), synth.values.value(folded));
    }
    for (const Unknown &u : std::as_const(unknowns))
        text.setOccurrences(u.name, sectionsOf(u.lines));
    result.text = std::move(text);
    return result;
}

QString describeConflict(const MergeConflict &c)
{
    const auto shown = [&c](const Value &v) {
        if (!v)
            return QStringLiteral("нет");
        // A whole list's order: its first entries are enough to tell the sides apart.
        QString text = cp1251::decode(*v);
        if (c.kind == MergeConflict::Kind::Order) {
            const QStringList items = text.split(QStringLiteral(", "));
            if (items.size() > 10)
                text = QStringList(items.mid(0, 10)).join(QStringLiteral(", ")) + QStringLiteral(", …");
        }
        // Several lines of another program's section stay on one line here.
        text.replace(QLatin1Char('\n'), QStringLiteral(" ↵ "));
        return QStringLiteral("«%1»").arg(text);
    };
    const QString item = cp1251::decode(c.item);
    switch (c.kind) {
    case MergeConflict::Kind::Field:
        if (c.field.isEmpty())
            return QStringLiteral("%1, %2: моё %3, их %4").arg(c.group, item, shown(c.mine), shown(c.theirs));
        return QStringLiteral("%1, %2, %3: моё %4, их %5")
            .arg(c.group, item, cp1251::decode(c.field), shown(c.mine), shown(c.theirs));
    case MergeConflict::Kind::RemovedMine:
        return QStringLiteral("%1, %2: у меня удалено, у них изменено").arg(c.group, item);
    case MergeConflict::Kind::RemovedTheirs:
        return QStringLiteral("%1, %2: у меня изменено, у них удалено").arg(c.group, item);
    case MergeConflict::Kind::Order:
        return QStringLiteral("%1, порядок изменён по-разному: моё %2, их %3")
            .arg(c.group, shown(c.mine), shown(c.theirs));
    }
    return QString();
}

const char *conflictKindName(MergeConflict::Kind kind)
{
    switch (kind) {
    case MergeConflict::Kind::Field: return "field";
    case MergeConflict::Kind::RemovedMine: return "removed-mine";
    case MergeConflict::Kind::RemovedTheirs: return "removed-theirs";
    case MergeConflict::Kind::Order: return "order";
    }
    return "";
}
