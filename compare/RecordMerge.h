#pragma once

// The merge of one record list of three sides, over packed lists: every
// identity that any side holds becomes a number, and the decisions (which
// records stay, in which order, with which values) are taken on numbers and
// views into the packed bytes. Texts are made only for what a conflict shows.

#include "compare/LongestIncreasing.h"
#include "compare/PackedRecords.h"
#include "compare/SettingsMerge.h"
#include "settings/Cp1251.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace recordmerge {

using Value = std::optional<QByteArray>;
using packedrecords::PackedList;

// Records the conflicts in the order they are found and counts what came from
// theirs; each conflict takes the side it was given, or none (mine stands in).
class Merger
{
public:
    explicit Merger(const std::vector<MergeSide> &sides) : m_sides(sides) {}

    std::vector<MergeConflict> conflicts;
    bool resolved = true;
    int fromTheirs = 0;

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

    // The same for a field both sides hold, as views (the base's only when
    // `inBase`); `item` names the record only when a conflict is to name it.
    template<typename Item>
    QByteArrayView fieldValue(const char *group, const Item &item, const QByteArray &field, bool inBase,
                              QByteArrayView b, QByteArrayView m, QByteArrayView t)
    {
        if (m == t)
            return m;
        if (inBase && m == b) {
            ++fromTheirs;
            return t;
        }
        if (inBase && t == b)
            return m;
        const MergeSide side =
            conflict(MergeConflict{MergeConflict::Kind::Field, QString::fromUtf8(group), item(), field,
                                   inBase ? Value(b.toByteArray()) : Value(), m.toByteArray(), t.toByteArray()});
        if (side == MergeSide::Theirs)
            ++fromTheirs;
        return side == MergeSide::Theirs ? t : m;
    }

private:
    const std::vector<MergeSide> &m_sides;
};

// A stretch of a side's list of identity numbers.
struct Span
{
    const int *data = nullptr;
    qsizetype size = 0;

    const int *begin() const { return data; }
    const int *end() const { return data + size; }
    friend bool operator==(const Span &x, const Span &y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); }
    friend bool operator!=(const Span &x, const Span &y) { return !(x == y); }
};

inline Span spanOf(const std::vector<int> &v)
{
    return Span{v.data(), qsizetype(v.size())};
}

// Entries [position, position + length) of a list, cut as a list's mid()
// cuts: a start beyond the end gives nothing, a length beyond it (or below
// zero) the rest.
inline Span cut(const std::vector<int> &v, qsizetype position, qsizetype length)
{
    const qsizetype size = qsizetype(v.size());
    if (position > size)
        return Span{};
    if (position < 0) {
        if (length < 0 || length + position >= size)
            return spanOf(v);
        if (length + position <= 0)
            return Span{};
        length += position;
        position = 0;
    } else if (size_t(length) > size_t(size - position)) {
        length = size - position;
    }
    return Span{v.data() + position, length};
}

class ListMerge
{
public:
    enum { B, M, T };

    ListMerge(Merger &merger, const char *group, const PackedList &b, const PackedList &m, const PackedList &t)
        : m_merger(merger), m_group(group), m_lists{&b, &m, &t}
    {
        number();
    }

    // Gives each record of the merge in order to `take(name, values)`; the
    // values are views that last as long as the three lists do.
    template<typename Take>
    void run(Take take)
    {
        const std::vector<int> order = sequence(keptRecords());
        const PackedList &m = *m_lists[M];
        std::vector<QByteArrayView> values;
        for (int key : order) {
            const int pb = m_pos[B][size_t(key)], pm = m_pos[M][size_t(key)], pt = m_pos[T][size_t(key)];
            // A record only one side has keeps that side's fields.
            const int side = pm < 0 ? T : pt < 0 ? M : -1;
            if (side >= 0) {
                const PackedList &list = *m_lists[side];
                const int at = m_pos[side][size_t(key)];
                values.clear();
                for (int f = 0; f < list.fieldCount(); ++f)
                    values.push_back(list.value(at, f));
                take(nameOf(key), values);
                continue;
            }
            const PackedList &b = *m_lists[B], &t = *m_lists[T];
            values.clear();
            for (int f = 0; f < m.fieldCount(); ++f) {
                const QByteArrayView vb = pb >= 0 ? valueOr(b, pb, f) : QByteArrayView();
                values.push_back(m_merger.fieldValue(
                    m_group, [&] { return identityOf(key).toByteArray(); }, m.fieldNames()[f], pb >= 0, vb,
                    m.value(pm, f), valueOr(t, pt, f)));
            }
            take(nameOf(key), values);
        }
    }

private:
    // ---- identities as numbers ----------------------------------------------

    struct IdentityOf
    {
        const ListMerge *merge;
        QByteArrayView operator()(int key) const { return merge->identityOf(key); }
    };

    void number()
    {
        packedrecords::TextNumbers<IdentityOf> numbers(IdentityOf{this});
        for (int s : {B, M, T}) {
            const PackedList &list = *m_lists[s];
            m_seq[s].reserve(size_t(list.size()));
            for (qsizetype r = 0; r < list.size(); ++r) {
                const auto [key, isNew] = numbers.insert(list.identity(r));
                if (isNew) {
                    m_owner.push_back({s, int(r)});
                    if (list.identity(r).isEmpty())
                        m_emptyKey = key;
                }
                m_seq[s].push_back(key);
            }
            if (s == B)
                m_baseKeys = numbers.count();
        }
        m_keys = numbers.count();
        for (int s : {B, M, T}) {
            m_pos[s].assign(size_t(m_keys), -1);
            // A repeated identity is found where the side holds it last.
            for (size_t r = 0; r < m_seq[s].size(); ++r)
                m_pos[s][size_t(m_seq[s][r])] = int(r);
        }
        m_mark.assign(size_t(m_keys), 0);
    }

    QByteArrayView identityOf(int key) const
    {
        const auto [side, record] = m_owner[size_t(key)];
        return m_lists[side]->identity(record);
    }

    // The name a record of the merge bears: the one the last side holding it gives.
    QByteArrayView nameOf(int key) const
    {
        for (int s : {T, M, B}) {
            if (m_pos[s][size_t(key)] >= 0)
                return m_lists[s]->name(m_pos[s][size_t(key)]);
        }
        return identityOf(key);
    }

    bool has(int side, int key) const { return m_pos[side][size_t(key)] >= 0; }

    static QByteArrayView valueOr(const PackedList &list, int record, int field)
    {
        return field < list.fieldCount() ? list.value(record, field) : QByteArrayView();
    }

    // A record's fields as a conflict shows them: "AK=1; Desc=Иванов".
    Value joinedFields(int side, int key) const
    {
        const PackedList &list = *m_lists[side];
        const int at = m_pos[side][size_t(key)];
        QByteArray out;
        for (int f = 0; f < list.fieldCount(); ++f) {
            if (!out.isEmpty())
                out += "; ";
            out += list.fieldNames()[f] + "=" + list.value(at, f).toByteArray();
        }
        return out;
    }

    bool sameFields(int side, int key) const
    {
        const int at = m_pos[side][size_t(key)], base = m_pos[B][size_t(key)];
        const PackedList &list = *m_lists[side], &b = *m_lists[B];
        return list.fieldCount() == b.fieldCount() && list.sameValues(at, b, base);
    }

    QByteArray joined(Span keys) const
    {
        QByteArray out;
        for (int key : keys) {
            if (!out.isEmpty())
                out += ", ";
            out += identityOf(key).toByteArray();
        }
        return out;
    }

    // A set of identities for one question: numbers marked with a fresh stamp.
    int freshStamp()
    {
        if (++m_stamp == 0) {
            std::fill(m_mark.begin(), m_mark.end(), 0);
            m_stamp = 1;
        }
        return m_stamp;
    }

    // ---- which records stay ---------------------------------------------------

    // Decided first, since a record removed on one side and changed on the
    // other stays only when its change wins.
    std::vector<char> keptRecords()
    {
        std::vector<char> keep(size_t(m_keys), 0);
        const auto decide = [&](int key) {
            const bool inB = has(B, key), inM = has(M, key), inT = has(T, key);
            if (inM && inT) {
                keep[size_t(key)] = 1;
            } else if (inB && inM) { // theirs removed it
                if (sameFields(M, key)) {
                    ++m_merger.fromTheirs;
                    return;
                }
                if (m_merger.conflict(MergeConflict{MergeConflict::Kind::RemovedTheirs,
                                                    QString::fromUtf8(m_group),
                                                    identityOf(key).toByteArray(),
                                                    {},
                                                    joinedFields(B, key),
                                                    joinedFields(M, key),
                                                    std::nullopt})
                    == MergeSide::Mine)
                    keep[size_t(key)] = 1;
                else
                    ++m_merger.fromTheirs;
            } else if (inB && inT) { // mine removed it
                if (sameFields(T, key))
                    return;
                if (m_merger.conflict(MergeConflict{MergeConflict::Kind::RemovedMine,
                                                    QString::fromUtf8(m_group),
                                                    identityOf(key).toByteArray(),
                                                    {},
                                                    joinedFields(B, key),
                                                    std::nullopt,
                                                    joinedFields(T, key)})
                    == MergeSide::Theirs) {
                    keep[size_t(key)] = 1;
                    ++m_merger.fromTheirs;
                }
            } else if (!inB && (inM || inT)) { // added on one side
                keep[size_t(key)] = 1;
                if (inT)
                    ++m_merger.fromTheirs;
            }
        };
        // The base's entries as it lists them (a repeated identity as often),
        // then each one a side added, in the order first met.
        for (int key : m_seq[B])
            decide(key);
        for (int key = m_baseKeys; key < m_keys; ++key)
            decide(key);
        return keep;
    }

    // ---- in which order -------------------------------------------------------

    // The base entries that keep their base order on a side.
    std::vector<char> stableOn(int side) const
    {
        QList<int> kept, positions;
        for (int key : m_seq[side]) {
            if (has(B, key)) {
                kept.append(key);
                positions.append(m_pos[B][size_t(key)]);
            }
        }
        std::vector<char> out(size_t(m_keys), 0);
        for (int i : longestIncreasing(positions))
            out[size_t(kept[i])] = 1;
        return out;
    }

    // The order of a list, merged stretch by stretch between the entries that
    // kept their place on both sides.
    std::vector<int> sequence(const std::vector<char> &keep)
    {
        std::vector<int> anchors;
        {
            const std::vector<char> stableM = stableOn(M), stableT = stableOn(T);
            for (int key : m_seq[B]) {
                if (stableM[size_t(key)] && stableT[size_t(key)])
                    anchors.push_back(key);
            }
        }
        std::vector<int> out;
        qsizetype bFrom = 0, mFrom = 0, tFrom = 0;
        bool reorderedTwice = false;
        int taken = 0;
        for (size_t a = 0; a <= anchors.size(); ++a) {
            const bool last = a == anchors.size();
            const qsizetype bTo = last ? qsizetype(m_seq[B].size()) : m_pos[B][size_t(anchors[a])];
            const qsizetype mTo = last ? qsizetype(m_seq[M].size()) : m_pos[M][size_t(anchors[a])];
            const qsizetype tTo = last ? qsizetype(m_seq[T].size()) : m_pos[T][size_t(anchors[a])];
            stretch(cut(m_seq[B], bFrom, bTo - bFrom), cut(m_seq[M], mFrom, mTo - mFrom),
                    cut(m_seq[T], tFrom, tTo - tFrom), keep, reorderedTwice, taken, out);
            if (!last)
                out.push_back(anchors[a]);
            bFrom = bTo + 1;
            mFrom = mTo + 1;
            tFrom = tTo + 1;
        }
        if (reorderedTwice) {
            // Both sides put entries in other orders: the person chooses one
            // side's order for the whole list, with the other side's additions.
            const MergeSide side = m_merger.conflict(MergeConflict{MergeConflict::Kind::Order,
                                                                   QString::fromUtf8(m_group),
                                                                   cp1251::encode(QStringLiteral("порядок")),
                                                                   {},
                                                                   joined(spanOf(m_seq[B])),
                                                                   joined(spanOf(m_seq[M])),
                                                                   joined(spanOf(m_seq[T]))});
            const Span chosen = spanOf(m_seq[side == MergeSide::Mine ? M : T]);
            const Span other = spanOf(m_seq[side == MergeSide::Mine ? T : M]);
            out.clear();
            withAdditions(chosen, ownOf(chosen), additions(other, false), out);
            taken = side == MergeSide::Theirs ? 1 : 0;
        }
        m_merger.fromTheirs += taken;
        // What a side removed goes, unless its other side's change won; each once.
        std::vector<int> kept;
        kept.reserve(out.size());
        const int seen = freshStamp();
        for (int key : out) {
            if (keep[size_t(key)] && m_mark[size_t(key)] != seen) {
                m_mark[size_t(key)] = seen;
                kept.push_back(key);
            }
        }
        // A record kept against a removal, that the removing side's stretch left out.
        for (int key : m_seq[B]) {
            if (keep[size_t(key)] && m_mark[size_t(key)] != seen) {
                m_mark[size_t(key)] = seen;
                kept.insert(kept.begin() + placeFor(key, kept), key);
            }
        }
        return kept;
    }

    // Where a base entry goes back: after the nearest entry before it in the
    // base that the result holds.
    qsizetype placeFor(int key, const std::vector<int> &result) const
    {
        for (int p = m_pos[B][size_t(key)] - 1; p >= 0; --p) {
            const auto at = std::find(result.begin(), result.end(), m_seq[B][size_t(p)]);
            if (at != result.end())
                return (at - result.begin()) + 1;
        }
        return 0;
    }

    // Whether a side's stretch holds exactly the base stretch's entries it kept,
    // in base order, besides entries of its own: no reordering.
    bool keepsOrder(Span bs, Span xs, int side) const
    {
        const int *e = bs.begin();
        const auto nextExpected = [&]() -> const int * {
            while (e != bs.end() && !has(side, *e))
                ++e;
            return e;
        };
        for (int key : xs) {
            if (!has(B, key))
                continue;
            if (nextExpected() == bs.end() || *e != key)
                return false;
            ++e;
        }
        return nextExpected() == bs.end();
    }

    std::vector<int> ownOf(Span xs) const
    {
        std::vector<int> out;
        for (int key : xs) {
            if (!has(B, key))
                out.push_back(key);
        }
        return out;
    }

    // The entry an addition follows: a base entry, or none (-1) for the
    // stretch's start. An identity that is the empty text stands for the start.
    int placeOf(int key) const { return key == m_emptyKey ? -1 : key; }

    // A side's own entries of a stretch, each with the base entry it follows
    // there. With `present` (the stamp m_present marks), only base entries the
    // result holds count: an entry after one that goes follows the one before
    // it, on either side alike, so the result does not depend on which side
    // is mine.
    std::vector<std::pair<int, int>> additions(Span xs, bool present) const
    {
        std::vector<std::pair<int, int>> out;
        int after = -1;
        for (int key : xs) {
            if (has(B, key)) {
                if (!present || m_mark[size_t(key)] == m_present)
                    after = placeOf(key);
            } else {
                out.push_back({after, key});
            }
        }
        return out;
    }

    // Appends `into` to `out`, with the other side's additions put after the
    // entries they follow; two runs at one place are interleaved by identity,
    // so that the result does not depend on which side is which.
    void withAdditions(Span into, const std::vector<int> &mineAdded, const std::vector<std::pair<int, int>> &other,
                       std::vector<int> &out)
    {
        const size_t start = out.size();
        QHash<int, std::vector<int>> at;
        for (const auto &[after, key] : other)
            at[after].push_back(key);
        const auto merged = [&](const std::vector<int> &run, int after) {
            const std::vector<int> theirs = at.take(after);
            size_t i = 0, j = 0;
            while (i < run.size() || j < theirs.size()) {
                if (j >= theirs.size() || (i < run.size() && identityOf(run[i]) <= identityOf(theirs[j]))) {
                    if (j < theirs.size() && i < run.size() && run[i] == theirs[j])
                        ++j;
                    out.push_back(run[i++]);
                } else {
                    out.push_back(theirs[j++]);
                }
            }
        };
        const int own = freshStamp();
        for (int key : mineAdded)
            m_mark[size_t(key)] = own;
        std::vector<int> run; // this side's own entries waiting at the current place
        int after = -1;
        for (int key : into) {
            if (m_mark[size_t(key)] == own) {
                run.push_back(key);
                continue;
            }
            merged(run, after);
            run.clear();
            out.push_back(key);
            after = placeOf(key);
        }
        merged(run, after);
        // Additions after entries this side no longer holds: at the end, in order.
        if (at.isEmpty())
            return;
        const int listed = freshStamp();
        for (size_t i = start; i < out.size(); ++i)
            m_mark[size_t(out[i])] = listed;
        for (const auto &[place, key] : other) {
            if (at.contains(place) && m_mark[size_t(key)] != listed) {
                m_mark[size_t(key)] = listed;
                out.push_back(key);
            }
        }
    }

    // One stretch between entries that kept their place on both sides, appended
    // to `out`. Both sides reordering it differently is noted, and mine's
    // stretch stands in.
    void stretch(Span bs, Span ms, Span ts, const std::vector<char> &keep, bool &reorderedTwice, int &taken,
                 std::vector<int> &out)
    {
        if (ms == bs) {
            if (ts != bs)
                taken = 1;
            out.insert(out.end(), ts.begin(), ts.end());
            return;
        }
        if (ts == bs || ms == ts) {
            out.insert(out.end(), ms.begin(), ms.end());
            return;
        }
        const bool mineInOrder = keepsOrder(bs, ms, M);
        const bool theirsInOrder = keepsOrder(bs, ts, T);
        taken = 1;
        if (mineInOrder && theirsInOrder) {
            // Only additions and removals: the base stretch without what either
            // removed (the record lists decide what stays), with both sides' additions.
            std::vector<int> base;
            for (int key : bs) {
                if ((has(M, key) && has(T, key)) || keep[size_t(key)])
                    base.push_back(key);
            }
            m_present = freshStamp();
            for (int key : base)
                m_mark[size_t(key)] = m_present;
            const std::vector<std::pair<int, int>> fromMine = additions(ms, true), fromTheirs = additions(ts, true);
            std::vector<int> mineWith;
            withAdditions(spanOf(base), {}, fromMine, mineWith);
            withAdditions(spanOf(mineWith), ownOf(ms), fromTheirs, out);
            return;
        }
        if (mineInOrder != theirsInOrder) {
            // One side reordered: its order, with the other side's additions.
            const Span reordered = mineInOrder ? ts : ms;
            const Span other = mineInOrder ? ms : ts;
            withAdditions(reordered, ownOf(reordered), additions(other, false), out);
            return;
        }
        reorderedTwice = true;
        out.insert(out.end(), ms.begin(), ms.end());
    }

    Merger &m_merger;
    const char *m_group;
    const PackedList *m_lists[3];
    std::vector<int> m_seq[3];                // each side's records as identity numbers
    std::vector<int> m_pos[3];                // each number's place on each side, or -1
    std::vector<std::pair<int, int>> m_owner; // a side and record that bear each number
    int m_keys = 0, m_baseKeys = 0;           // numbers below m_baseKeys are the base's
    int m_emptyKey = -2;                      // the number of the empty identity, if any
    std::vector<int> m_mark;                  // stamps, for sets of numbers
    int m_stamp = 0, m_present = 0;
};

} // namespace recordmerge
