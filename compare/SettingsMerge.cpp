#include "compare/SettingsMerge.h"

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "compare/FormatSections.h"
#include "compare/LineDiff.h"
#include "compare/PackedRecords.h"
#include "compare/RecordLists.h"
#include "compare/RecordMerge.h"
#include "settings/NumberCheck.h"
#include "settings/Password.h"
#include "settings/SettingsWriter.h"

#include <QHash>
#include <QSet>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <functional>
#include <utility>

namespace {

using namespace recordlists;
using packedrecords::PackedList;
using recordmerge::Merger;
using recordmerge::Value;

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

// ---- one side, read -----------------------------------------------------------

enum List { Abonents, Services, Incoming, Masks, Aons, ListCount };

// What the merge needs of one text, read once: its record lists packed, its
// keys, and the sections of other programs as the lines they are.
struct SideOf
{
    PackedList lists[ListCount];
    Keys scenario, synth;
    Value password;
    // [Incoming] of an older structure version names sections of the format.
    QSet<QByteArray> legacyIncoming;
    // The sections no side's format owns, in the text's order, each the first
    // of its name with the name as written; the lines of all of that name.
    struct Foreign
    {
        QByteArray folded, name;
        QList<QByteArray> lines;
    };
    QList<Foreign> foreign;
    QHash<QByteArray, qsizetype> foreignAt; // folded name -> its place in `foreign`

    QList<QByteArray> linesOf(const QByteArray &folded) const
    {
        const auto at = foreignAt.constFind(folded);
        return at == foreignAt.constEnd() ? QList<QByteArray>() : foreign[*at].lines;
    }
};

Keys scenarioOf(const TAtsSettings &s)
{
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
}

// Records are packed a part at a time, each part moved out of the model and
// let go once packed: a whole list of fields would take several times the
// memory of the model itself.
constexpr size_t kPart = 1024;

template<typename Rec, typename RecordsOf>
void pack(std::vector<std::unique_ptr<Rec>> TAtsSettings::*member, TAtsSettings &model, RecordsOf recordsOf,
          PackedList &out)
{
    auto &records = model.*member;
    packedrecords::ListPacker packer(out);
    for (size_t from = 0; from < records.size(); from += kPart) {
        TAtsSettings part;
        auto &moved = part.*member;
        for (size_t i = from; i < std::min(records.size(), from + kPart); ++i)
            moved.push_back(std::move(records[i]));
        packer.add(recordsOf(part), qsizetype(records.size()));
    }
    records = std::vector<std::unique_ptr<Rec>>();
    out.squeeze();
}

void packMasks(TAtsSettings &model, PackedList &out)
{
    packedrecords::ListPacker packer(out);
    for (qsizetype from = 0; from < model.Masks.size(); from += qsizetype(kPart)) {
        const QList<QByteArray> part = model.Masks.mid(from, qsizetype(kPart));
        packer.add(Records{part, QList<Fields>(part.size())}, model.Masks.size());
    }
    model.Masks = QList<QByteArray>();
    out.squeeze();
}

// The subscribers, the longest list by far, straight from their fields.
const QByteArray kTimeOut = "TimeOut";

void packAbonents(TAtsSettings &model, PackedList &out)
{
    QList<QByteArray> names;
    const auto name = [&names](const auto &field, const auto &) { names.append(field); };
    visitAbonentFields(TAbonentRec(), kTimeOut, name, name);
    out.setFieldNames(names);
    out.reserve(qsizetype(model.Abonents.size()));
    packedrecords::ListPacker packer(out);
    for (auto &a : model.Abonents) {
        packer.start(a->Number.bytes());
        visitAbonentFields(
            *a, kTimeOut, [&out](const auto &, const QByteArray &value) { out.addValue(value); },
            [&out](const auto &, qint32 value) { out.addNumber(value); });
        a.reset();
    }
    model.Abonents = std::vector<std::unique_ptr<TAbonentRec>>();
    out.squeeze();
}

// Reads a side. `release`, when given, is the text itself, emptied as soon as
// what the merge needs of it beyond its records is taken.
QString readSide(const SettingsText &text, const char *name, const std::vector<TSynthDescriptor> &descriptors,
                 SideOf &side, SettingsText *release)
{
    TAtsSettings model;
    model.Synth = descriptors;
    const QString error = readCompared(text, name, model);
    if (!error.isEmpty())
        return error;
    side.password = text.value("Common", "Password");
    side.synth = synthOf(text, model);
    side.scenario = scenarioOf(model);
    formatsections::collectLegacyIncoming(text, side.legacyIncoming);
    // Which of them the other sides' [Incoming] claims is known only once
    // every side is read; those are left out then.
    QSet<QByteArray> seen;
    QList<QPair<QByteArray, QByteArray>> names;
    formatsections::collectForeignSections(text, {}, seen, names);
    for (const auto &[folded, written] : std::as_const(names)) {
        side.foreignAt.insert(folded, side.foreign.size());
        side.foreign.append(SideOf::Foreign{folded, written, orderedLinesOf(text, written)});
    }
    if (release)
        *release = SettingsText();
    packAbonents(model, side.lists[Abonents]);
    pack(&TAtsSettings::Services, model, serviceRecords, side.lists[Services]);
    pack(&TAtsSettings::IncomingMasks, model, incomingRecords, side.lists[Incoming]);
    packMasks(model, side.lists[Masks]);
    pack(&TAtsSettings::AONs, model, aonRecords, side.lists[Aons]);
    return QString();
}

// A merge that did not take place, and why.
SettingsMerge refusedMerge(const QString &error)
{
    SettingsMerge result;
    result.ok = false;
    result.error = error;
    return result;
}

void trimHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// ---- the merged model -------------------------------------------------------

QByteArrayView fieldAt(const std::vector<QByteArrayView> &values, size_t at)
{
    return at < values.size() ? values[at] : QByteArrayView();
}

std::unique_ptr<TAbonentRec> abonentOf(QByteArrayView number, const std::vector<QByteArrayView> &f)
{
    auto a = std::make_unique<TAbonentRec>();
    a->Number = number.toByteArray();
    a->AK = fieldAt(f, 0).toByteArray();
    a->TimeOut = fieldAt(f, 1).toInt();
    a->AAPostBox = fieldAt(f, 2).toByteArray();
    a->AON = fieldAt(f, 3).toByteArray();
    a->Desc = fieldAt(f, 4).toByteArray();
    a->Group = fieldAt(f, 5).toByteArray();
    a->NumInGroup = fieldAt(f, 6).toInt();
    a->IncomingNotification = quint8(fieldAt(f, 7).toUInt());
    a->InterceptList = fieldAt(f, 8).toByteArray();
    a->PlantPlace = quint8(fieldAt(f, 9).toUInt());
    return a;
}

// The merge of three sides read, written onto mine's text; `mineText` gives
// that text when it is needed, once the records are merged and let go of.
SettingsMerge mergeRead(SideOf (&read)[3], const std::function<SettingsText()> &mineText,
                        const std::vector<TSynthDescriptor> &descriptors, const std::vector<MergeSide> &sides)
{
    enum { B, M, T };
    SettingsMerge result;
    Merger merger(sides);
    TAtsSettings merged;
    merged.Synth = descriptors;

    // Each list's records merged by identity; the sides' packed lists go once merged.
    const auto mergeList = [&](List list, const char *group, const auto &take) {
        recordmerge::ListMerge(merger, group, read[B].lists[list], read[M].lists[list], read[T].lists[list]).run(take);
        for (SideOf &side : read)
            side.lists[list].clear();
    };
    using Values = std::vector<QByteArrayView>;
    mergeList(Abonents, kAbonents,
              [&](QByteArrayView number, const Values &f) { merged.Abonents.push_back(abonentOf(number, f)); });
    mergeList(Services, kServices, [&](QByteArrayView service, const Values &f) {
        auto s = std::make_unique<TServiceRec>();
        s->Service = service.toByteArray();
        s->ServiceScn = fieldAt(f, 0).toInt();
        s->Desc = fieldAt(f, 1).toByteArray();
        merged.Services.push_back(std::move(s));
    });
    mergeList(Incoming, kIncoming, [&](QByteArrayView mask, const Values &f) {
        auto r = std::make_unique<TIncomingMaskRec>();
        r->Mask = mask.toByteArray();
        r->Desc = fieldAt(f, 0).toByteArray();
        r->Numbers = fieldAt(f, 1).toByteArray();
        merged.IncomingMasks.push_back(std::move(r));
    });
    // Number masks and caller-ID groups: ordered lists of their texts.
    mergeList(Masks, kMasks, [&](QByteArrayView mask, const Values &) { merged.Masks.append(mask.toByteArray()); });
    mergeList(Aons, kAons, [&](QByteArrayView nodes, const Values &f) {
        auto g = std::make_unique<TAONChannelRec>();
        g->Nodes = nodes.toByteArray();
        g->Type = fieldAt(f, 0).toInt();
        merged.AONs.push_back(std::move(g));
    });

    // Scenario parameters, voice prompts, the password: key by key.
    const Keys sc = mergeKeys(merger, kScenario, "Scenario", &read[B].scenario, &read[M].scenario, &read[T].scenario);
    merged.Scenario.DBIndex = sc.values.value("dbindex");
    merged.Scenario.IntRedirectAAnswer = sc.values.value("intredirectaanswer");
    merged.Scenario.IntRedirectBlockFilter = sc.values.value("intredirectblockfilter");
    merged.Scenario.LocalZonePrefix = sc.values.value("localzoneprefix");

    const Keys synth = mergeKeys(merger, kSynth, "Synth", &read[B].synth, &read[M].synth, &read[T].synth);
    for (TSynthDescriptor &d : merged.Synth)
        d.Value = synth.values.value(cp1251::folded(d.INIValue));

    const size_t conflictsBefore = merger.conflicts.size();
    const Value password =
        merger.value(kPassword, "Password", "Password", read[B].password, read[M].password, read[T].password);
    if (merger.conflicts.size() > conflictsBefore)
        hideStoredForms(merger.conflicts.back());

    // Sections of other programs, as the ordered lines they are: those whose
    // name stands in any of the texts, in the order of mine, theirs, base,
    // named as the first of them writes it.
    QSet<QByteArray> legacy;
    for (const SideOf &side : read)
        legacy.unite(side.legacyIncoming);
    struct Unknown
    {
        QByteArray name;
        QList<QByteArray> lines;
    };
    QList<Unknown> unknowns;
    QSet<QByteArray> seen;
    for (int s : {M, T, B}) {
        for (const SideOf::Foreign &f : std::as_const(read[s].foreign)) {
            if (seen.contains(f.folded) || legacy.contains(f.folded))
                continue;
            seen.insert(f.folded);
            const QList<QByteArray> lm = read[M].linesOf(f.folded);
            QList<QByteArray> lines =
                mergeLines(merger, "[" + f.name + "]", read[B].linesOf(f.folded), lm, read[T].linesOf(f.folded));
            if (lines != lm)
                unknowns.append(Unknown{f.name, std::move(lines)});
        }
    }

    result.conflicts = std::move(merger.conflicts);
    result.resolved = merger.resolved;
    result.fromTheirs = merger.fromTheirs;
    CheckNumberConsistency(merged);

    // Written onto mine's text as the editor writes, then what the model does
    // not carry: the voice-prompt keys no definition names, and the sections of
    // other programs that changed.
    SettingsText text = mineText();
    writeSettingsTextKeepingPassword(text, merged, password.value_or(ScramblePassword(kNoPasswordMarker)));
    if (!sameKeys(synth, read[M].synth)) {
        text.clearSection("Synth");
        for (const QByteArray &folded : synth.order)
            text.setValue("Synth", synth.written.value(folded), synth.values.value(folded));
    }
    for (const Unknown &u : std::as_const(unknowns))
        text.setOccurrences(u.name, sectionsOf(u.lines));
    result.text = std::move(text);
    return result;
}

} // namespace

SettingsMerge mergeSettingsTexts(const SettingsText &base, const SettingsText &mine, const SettingsText &theirs,
                                 const std::vector<TSynthDescriptor> &descriptors, const std::vector<MergeSide> &sides)
{
    SideOf read[3];
    QString error;
    const SettingsText *texts[3] = {&base, &mine, &theirs};
    const char *names[3] = {"base", "mine", "theirs"};
    for (int i = 0; i < 3 && error.isEmpty(); ++i)
        error = readSide(*texts[i], names[i], descriptors, read[i], nullptr);
    if (!error.isEmpty())
        return refusedMerge(error);
    return mergeRead(
        read, [&mine] { return mine; }, descriptors, sides);
}

SettingsMerge mergeSettingsTexts(QByteArray &&base, QByteArray &&mine, QByteArray &&theirs,
                                 const std::vector<TSynthDescriptor> &descriptors, const std::vector<MergeSide> &sides)
{
    MergeInputs inputs(descriptors);
    for (QByteArray *bytes : {&base, &mine, &theirs})
        inputs.add(std::move(*bytes));
    return inputs.merge(sides);
}

namespace {
const char *const kSideNames[3] = {"base", "mine", "theirs"};
} // namespace

struct MergeInputs::State
{
    std::vector<TSynthDescriptor> descriptors;
    SideOf read[3];
    QString error[3];
    int added = 0;
    // Mine's bytes, read again at the end to write the merge onto: its text
    // kept read all along would take as much again while theirs is read.
    QByteArray mine;
};

MergeInputs::MergeInputs(const std::vector<TSynthDescriptor> &descriptors) : m_state(std::make_unique<State>())
{
    m_state->descriptors = descriptors;
}

MergeInputs::~MergeInputs() = default;

bool MergeInputs::add(QByteArray &&bytes, const std::function<bool(const SettingsText &)> &acceptable)
{
    State &s = *m_state;
    const int side = s.added;
    Q_ASSERT(side < 3);
    if (side >= 3)
        return false;
    QByteArray taken = std::move(bytes);
    SettingsText text = SettingsText::parse(taken);
    if (acceptable && !acceptable(text))
        return false;
    if (side == 1)
        s.mine = taken;
    taken = QByteArray(); // the text alone holds them now (besides mine's kept)
    ++s.added;
    s.error[side] = readSide(text, kSideNames[side], s.descriptors, s.read[side], &text);
    return true;
}

SettingsMerge MergeInputs::merge(const std::vector<MergeSide> &sides)
{
    State &s = *m_state;
    Q_ASSERT(s.added == 3);
    if (s.added < 3)
        s.error[s.added] = QStringLiteral("the %1 configuration is missing").arg(QLatin1String(kSideNames[s.added]));
    for (const QString &error : s.error) {
        if (!error.isEmpty())
            return refusedMerge(error);
    }
    return mergeRead(
        s.read,
        [&s] {
            // The sides' texts and models, read and let go of, leave the heap
            // holding as much again, free but kept; the text written next
            // grows in blocks of its own, beside that. Handing it back keeps
            // the merge of a large office within a few times its size.
            trimHeap();
            // The text alone holds the bytes once it is read.
            const QByteArray bytes = std::exchange(s.mine, QByteArray());
            return SettingsText::parse(bytes);
        },
        s.descriptors, sides);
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
