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

// One line for a person: "Внутренние номера, 101, Desc: моё «a», их «b»".
QString describeConflict(const MergeConflict &conflict);
// The word for a kind in scripts' output: field, removed-mine, removed-theirs, order.
const char *conflictKindName(MergeConflict::Kind kind);
