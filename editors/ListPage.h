#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QLabel;
class ListFilter;
class QTreeView;
class QWidget;
class SettingsDocument;
class TextListModel;
struct ListRestore;

// What the list views of the subscribers, services and incoming masks share:
// the list shows one model list in its order (row i is element i), selection
// drives the edit panel, new and delete follow one pattern, a header click sorts
// the list and the model once. The pages supply the records.
class ListPage : public QObject
{
    Q_OBJECT

public:
    ListPage(SettingsDocument &document, TextListModel *model, QTreeView *list, QWidget *panel, QLabel *panelCaption,
             QObject *parent = nullptr);

    QTreeView *list() const { return m_list; }
    // The style the lists' headers are drawn in: captions elided to their sections.
    static class QStyle *headerStyle();
    TextListModel *model() const { return m_model; }
    // The search box over the list; none until addFilter.
    ListFilter *filter() const { return m_filter; }
    void addFilter(const QString &name);

    // Shows the list as the model now holds it and selects its first item, or
    // leaves the panel disabled when the list is empty.
    void fill();
    void clear();
    // The first selected row in list order; -1 when none is selected.
    int currentRow() const;
    int selectedCount() const;
    // The panel may be written back: it shows the one selected item.
    bool panelIsLive() const;
    void updateRow(int row);
    // The header and every item of the column.
    void setColumnAlignment(int column, Qt::Alignment alignment);
    // Columns widen to what the list shows when a document is shown (not for a
    // list whose widths are laid down, nor once the user has set them).
    void setFitColumns(bool fit) { m_fitColumns = fit; }
    // Columns whose texts are short ("Да") under a long caption: when the list
    // is too narrow for every column, these give way first, down to their
    // texts, the caption elided (and whole in its tooltip).
    void setYieldingColumns(std::vector<int> columns) { m_yielding = std::move(columns); }
    // The text the list shows in a cell.
    QString cellText(int row, int column) const;

    void newItem();
    void deleteSelected();
    void sortByColumn(int column);
    int sortState() const { return m_sortState; }
    void setSortState(int state) { m_sortState = state; }
    // Selects one row alone and makes it current, which loads the panel.
    void selectOnly(int row);
    // After an undo or redo: the first element it changed is selected and shown
    // in the panel (the search is cleared when it hides that element).
    void showRestored(const ListRestore &restore);
    // Selects the row alone and brings it into sight (the search is cleared
    // when it hides the row).
    void reveal(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    virtual int recordCount() const = 0;
    virtual void loadPanel(int row) = 0;
    // Empties the panel while it serves no single entry: with several selected
    // it would otherwise show one of them, greyed, with values a bulk change
    // or an undo may have made stale since.
    virtual void clearPanel() = 0;
    virtual void appendDefaultRecord() = 0;
    virtual void removeRecords(const std::vector<int> &rowsDescending) = 0;
    virtual void reorderRecords(const std::vector<int> &order) = 0; // order[i]: old row now at i
    // What a header click sorts by: an integer, or a text compared by the
    // user's locale without regard to letter case.
    struct SortKey
    {
        bool numeric = false;
        qint64 number = 0;
        QString text;
    };
    virtual SortKey sortKey(int row, int column) const = 0;
    virtual QString deleteName(int row) const = 0;
    // How several selected entries are named in the delete question, and how
    // the undo steps of the list are named ("добавление абонента",
    // "удаление номера 101", "удаление 3 номеров", "сортировка абонентов").
    struct StepNames
    {
        const char *selected;  // what the delete question names several by: "выделенные номера"
        const char *added;     // the whole name
        const char *deleted;   // "удаление номера": the entry's name follows
        const char *countOne;  // after a count: "номера" for 1, 21, …
        const char *countMany; // "номеров"
        const char *sorted;    // the whole name
    };
    void setStepNames(const StepNames &names) { m_stepNames = names; }
    virtual void afterDelete() {}

    SettingsDocument &document() { return m_document; }

private:
    void onSelectionChanged(const std::vector<int> &selected, const std::vector<int> &deselected);
    void selectItem(int row, bool selected, int selectedNow);
    void setPanelEnabled(bool enabled);
    void fitColumns();
    void yieldColumns();

    static constexpr int kFitRows = 200;   // rows measured when columns are fitted
    static constexpr int kWidestFit = 400; // no column is fitted wider, in pixels
    bool m_fitColumns = false;
    std::vector<int> m_yielding;
    bool m_watchingWidths = false;
    bool m_userWidths = false;
    bool m_fitting = false;

    SettingsDocument &m_document;
    TextListModel *m_model;
    QTreeView *m_list;
    ListFilter *m_filter = nullptr;
    QWidget *m_panel;
    QLabel *m_caption;
    StepNames m_stepNames{"", "", "", "", "", ""};
    int m_sortState = 1;
    bool m_quiet = false; // selection events of the program's own rebuilding
};

// The caption bar of an edit panel: gray while the panel is enabled, silver while not.
void setCaptionBarColour(QLabel *caption, bool enabled);
