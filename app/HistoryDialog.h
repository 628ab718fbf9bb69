#pragma once

#include "database/OfficeHistory.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class QCheckBox;
class QPushButton;
class QTreeWidget;

// "История настроек": the versions of one office, newest first, with who
// stored each, when, from where and what that store changed; a version's
// changes are shown against the version before it, as its row tells them
// (or what the window holds against it), and it can be opened as the document. Below the list, how many versions the database keeps.
class HistoryDialog : public QDialog
{
    Q_OBJECT

public:
    struct Source
    {
        // A version's text; raises DbError.
        std::function<std::optional<QByteArray>(int version)> versionText;
        // What a store from the window would write now.
        std::function<QByteArray()> windowText;
        // Makes the text the document as one undo step named `step`; true when done.
        std::function<bool(const QByteArray &text, const QString &step)> openVersion;
        std::vector<TSynthDescriptor> descriptors;
        // How many versions of each office the database keeps (historyKeep).
        int keep = kDefaultHistoryKeep;
    };

    HistoryDialog(const QString &officeId, const QList<HistoryEntry> &entries, Source source,
                  QWidget *parent = nullptr);

    QTreeWidget *versions() const { return m_list; }

    void btShowChangesClick();
    void btOpenVersionClick();

    // How a version's time is shown: local time, or that it is not known.
    static QString timeText(const HistoryEntry &entry);

private:
    // The selected row; -1 for none.
    int selectedRow() const;
    void enableButtons();

    QString m_officeId;
    QList<HistoryEntry> m_entries;
    Source m_source;
    QTreeWidget *m_list;
    QCheckBox *m_againstWindow;
    QPushButton *m_showChanges;
    QPushButton *m_openVersion;
};
