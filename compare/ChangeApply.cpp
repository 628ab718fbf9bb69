#include "ChangeApply.h"

ChangeToApply::ChangeToApply(const QByteArray &oldText, const QByteArray &newText,
                             std::vector<TSynthDescriptor> descriptors)
    : m_old(SettingsText::parse(oldText)), m_new(SettingsText::parse(newText)), m_descriptors(std::move(descriptors))
{
}

ChangeOutcome ChangeToApply::into(const QByteArray &configuration) const
{
    ChangeOutcome outcome;
    const SettingsMerge merged = mergeSettingsTexts(m_old, SettingsText::parse(configuration), m_new, m_descriptors);
    if (!merged.ok) {
        outcome.error = merged.error;
        return outcome;
    }
    if (!merged.resolved) {
        outcome.kind = ChangeOutcome::Kind::Conflicts;
        outcome.conflicts = merged.conflicts;
        return outcome;
    }
    // Nothing taken from NEW: the configuration holds the change already (or
    // there is none), and its own text stays byte for byte as it is.
    if (merged.fromTheirs == 0) {
        outcome.kind = ChangeOutcome::Kind::Already;
        return outcome;
    }
    outcome.text = merged.text.serialize();
    outcome.kind = outcome.text == configuration ? ChangeOutcome::Kind::Already : ChangeOutcome::Kind::Changes;
    return outcome;
}
