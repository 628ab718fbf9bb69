#pragma once

// One change (from a text OLD to a text NEW, two versions of a template)
// brought into many configurations, each by a three-way merge: OLD the base,
// the configuration itself mine, NEW theirs. What the configuration changed
// itself stays; where it changed the same thing otherwise, nothing is made.

#include "compare/SettingsMerge.h"
#include "settings/AtsSettings.h"

#include <QByteArray>
#include <QString>

#include <vector>

struct ChangeOutcome
{
    enum class Kind {
        Changes,   // `text` holds the change and is to be stored
        Already,   // the configuration holds the whole change: nothing to store
        Conflicts, // `conflicts`: nothing to store
        Failed,    // a text could not be read as settings (`error`)
    };
    Kind kind = Kind::Failed;
    QByteArray text;
    std::vector<MergeConflict> conflicts;
    QString error;
};

class ChangeToApply
{
public:
    // `descriptors`: the voice-prompt definitions the texts are read with.
    ChangeToApply(const QByteArray &oldText, const QByteArray &newText, std::vector<TSynthDescriptor> descriptors);
    // Safe from several threads at once.
    ChangeOutcome into(const QByteArray &configuration) const;

private:
    SettingsText m_old;
    SettingsText m_new;
    std::vector<TSynthDescriptor> m_descriptors;
};
