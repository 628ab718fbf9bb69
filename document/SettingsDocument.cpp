#include "SettingsDocument.h"

#include "EditHistory.h"

SettingsDocument::SettingsDocument(QObject *parent) : QObject(parent), m_history(new EditHistory(*this))
{
}

SettingsDocument::~SettingsDocument() = default;

void SettingsDocument::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    emit loadedChanged(loaded);
}

void SettingsDocument::setModified(bool modified)
{
    // Listeners re-evaluate on every call, as the database panel's buttons must.
    m_modified = modified;
    emit modifiedChanged(modified);
}
