#pragma once

// Three configurations merged as settings: what "mine" and "theirs" each
// changed since the text both started from ("base") is taken together, record
// by record and field by field, as the comparison matches them (number,
// service number, mask, with the occurrence for repeats). Only the same thing
// changed differently on both sides is a conflict, and a conflict is decided
// by choosing one side for it.

#include "settings/SettingsText.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TSynthDescriptor;

struct MergeConflict
{
    enum class Kind {
        Field,       // a field (or a key) changed on both sides to different values
        RemovedMine, // removed here, changed there
        RemovedTheirs,
        Order, // a stretch of a list reordered differently on both sides
    };
    Kind kind = Kind::Field;
    QString group;    // as the comparison names the parts ("Внутренние номера", ...)
    QByteArray item;  // the record ("101", "101 (2)"), the section for a key ("[Plugin]"), the list for an order
    QByteArray field; // the field or key; empty for a whole record or an order
    // The values; none where the side has none (a record removed, a key absent).
    // For an order, the stretch as each side has it, items joined by ", ".
    std::optional<QByteArray> base, mine, theirs;
};

enum class MergeSide { Mine, Theirs };

struct SettingsMerge
{
    // False when a text could not be read as a configuration; `error` says why.
    bool ok = true;
    QString error;
    // Every conflict found, whether or not it was decided.
    std::vector<MergeConflict> conflicts;
    // True when there is no conflict, or each was given its side.
    bool resolved = true;
    // The merge written onto MINE's text as the editor saves: sections of other
    // programs stay where MINE has them. Meaningful only when resolved.
    SettingsText text;
    // How many records, entries and keys came from THEIRS: what they changed.
    int fromTheirs = 0;
};

// `descriptors` are the voice-prompt definitions the models are read with.
// `sides` decides the conflicts in the order they are found (one per conflict;
// a shorter list leaves the merge unresolved).
SettingsMerge mergeSettingsTexts(const SettingsText &base, const SettingsText &mine, const SettingsText &theirs,
                                 const std::vector<TSynthDescriptor> &descriptors,
                                 const std::vector<MergeSide> &sides = {});
// The same merge of texts given as their bytes, which it takes over: each is
// read and let go of in turn, so that a merge of large texts holds little more
// than the largest of them at any time.
SettingsMerge mergeSettingsTexts(QByteArray &&base, QByteArray &&mine, QByteArray &&theirs,
                                 const std::vector<TSynthDescriptor> &descriptors,
                                 const std::vector<MergeSide> &sides = {});

// The texts of a merge given one by one (base, mine, theirs), as a caller that
// reads files one by one has them: each is read for the merge and let go of
// before the next comes, and a text the caller refuses on sight is read only
// once for both. A text that cannot be read as a configuration is taken all
// the same; the merge then tells the first such side's error, in the order
// base, mine, theirs.
class MergeInputs
{
public:
    explicit MergeInputs(const std::vector<TSynthDescriptor> &descriptors);
    ~MergeInputs();
    MergeInputs(const MergeInputs &) = delete;
    MergeInputs &operator=(const MergeInputs &) = delete;

    // The next text; false, taking nothing, when `acceptable` refuses it.
    bool add(QByteArray &&bytes, const std::function<bool(const SettingsText &)> &acceptable = {});
    // Once the three are given.
    SettingsMerge merge(const std::vector<MergeSide> &sides = {});

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// One line for a person: "Внутренние номера, 101, Desc: моё «a», их «b»".
QString describeConflict(const MergeConflict &conflict);
// The word for a kind in scripts' output: field, removed-mine, removed-theirs, order.
const char *conflictKindName(MergeConflict::Kind kind);
