#pragma once

// The window's status bar: where a save goes now (the file, or the database and
// office identifier while connected), how many subscribers, services and
// incoming masks the document holds, whether it has unsaved changes, and how
// many entries are selected when more than one is (the panel then shows none of
// them). It refreshes once per turn of the event loop, whatever asked for it.

#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QStatusBar;
class SettingsDocument;

class StatusLine : public QObject
{
    Q_OBJECT

public:
    // `databaseTarget` names the database and office a save goes to while
    // connected, and is empty otherwise.
    // `selected` counts the entries selected in the list of the page shown.
    StatusLine(QStatusBar *bar, const SettingsDocument &document, std::function<QString()> databaseTarget,
               std::function<int()> selected = {});

    // Asks for a refresh; several requests in one turn make one.
    void refreshSoon();
    void refresh();

private:
    const SettingsDocument &m_document;
    std::function<QString()> m_databaseTarget;
    std::function<int()> m_selected;
    class ElidedLabel *m_target;
    QLabel *m_selection;
    QLabel *m_counts;
    QLabel *m_modified;
    bool m_pending = false;
};
