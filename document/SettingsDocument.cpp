#include "SettingsDocument.h"

SettingsDocument::SettingsDocument(QObject *parent) : QObject(parent) {}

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
