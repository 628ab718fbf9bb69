#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

class SettingsText;
struct SynthDefinitions;
struct TSynthDescriptor;

// What differs between two configurations as settings, not as lines: the order
// of keys, blanks, line ends and the structure version's layout never show;
// the records are matched by their number or mask.
struct SettingsChange
{
    enum class Kind { Added, Removed, Changed, Moved, Kept };
    Kind kind = Kind::Changed;
    QString group;     // the part of the configuration, as the editor's pages name it
    QByteArray item;   // the record's number or mask, or the key; code page 1251
    QByteArray field;  // the changed key of a record (Changed)
    QByteArray before; // Changed: old value; Moved: old position (from 1)
    QByteArray after;  // Changed: new value; Moved: new position
};

struct SettingsComparison
{
    // False when a side could not be read as a configuration; `error` says why.
    bool ok = true;
    QString error;
    // Kept entries name sections the editor does not know that stay as they are.
    QList<SettingsChange> changes;

    bool differs() const;
};

// Both texts are read (structure versions 1 to 3) into models that know the
// given descriptors. Sections the editor does not know are compared key by key
// and listed as kept when equal.
SettingsComparison compareSettingsTexts(const SettingsText &before, const SettingsText &after,
                                        const SynthDefinitions &definitions);
// The same with the descriptors a model already has (their values are not used).
SettingsComparison compareSettingsTexts(const SettingsText &before, const SettingsText &after,
                                        const std::vector<TSynthDescriptor> &descriptors);
// The same, the texts used up: each is let go as soon as it is read, so that a
// large configuration is never held as a text and as a model at once.
SettingsComparison compareSettingsTexts(SettingsText &&before, SettingsText &&after,
                                        const std::vector<TSynthDescriptor> &descriptors);

// The comparison as plain text, one group after another; empty when nothing differs
// and nothing is kept.
QString describeComparison(const SettingsComparison &comparison);
// The word for a kind in scripts' output: added, removed, changed, moved, kept.
const char *changeKindName(SettingsChange::Kind kind);
// A word for a change's group that stays when the group's caption changes:
// version, subscribers, services, incoming, masks, aons, scenario, synth,
// password, unknown; empty for a group this comparison never makes.
const char *changeGroupKey(const QString &group);
