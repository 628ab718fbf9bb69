#pragma once

#include "OfficeSearch.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class DbQuery;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// "Поиск по всем офисам": a text looked for in the subscribers, services and
// incoming masks of every office of the database. The rows come in while the
// search goes on; a search can be stopped and keeps what it found. A row
// chosen (double click, Enter) closes the dialog with that office and record.
class OfficeSearchDialog : public QDialog
{
    Q_OBJECT

public:
    struct Chosen
    {
        QString officeId;
        recordsearch::Hit hit;
    };

    // `listNames`: what the window calls the subscribers, the services and the
    // incoming masks, in that order. `showError` shows a database failure.
    OfficeSearchDialog(DbQuery &query, const QStringList &listNames, std::function<void(const QString &)> showError,
                       QWidget *parent = nullptr);
    ~OfficeSearchDialog() override;

    // What the dialog starts with: the last search's text and list.
    void setQuery(const QString &text, std::optional<recordcsv::List> list);
    QString text() const;
    std::optional<recordcsv::List> list() const;

    void btFindClick();
    void btStopClick();
    // The row's office and record, and the dialog closes; nothing for no row.
    void chooseRow(int row);

    // The row chosen when the dialog was accepted.
    const std::optional<Chosen> &chosen() const { return m_chosen; }
    OfficeSearch &search() { return m_search; }
    QTreeWidget *results() const { return m_results; }

    // Stops a search under way, however the dialog closes.
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Ending { Finished, Stopped, Failed };

    void addFound(const QString &officeId, const std::vector<recordsearch::Hit> &hits);
    void showProgress(int done, int total);
    void showEnd(Ending ending);
    void enableButtons();

    OfficeSearch m_search;
    QStringList m_listNames;
    std::function<void(const QString &)> m_showError;
    QLineEdit *m_text;
    QComboBox *m_list;
    QPushButton *m_find;
    QPushButton *m_stop;
    QTreeWidget *m_results;
    QProgressBar *m_progress;
    QLabel *m_status;
    // One entry a row of the table, in its order.
    std::vector<Chosen> m_rows;
    int m_offices = 0; // offices with a hit
    QStringList m_unreadable;
    std::optional<Chosen> m_chosen;
};
