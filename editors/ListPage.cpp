#include "ListPage.h"

#include "ListFilter.h"

#include "PageCommands.h"
#include "document/SettingsDocument.h"

#include <QCollator>
#include <QHeaderView>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <numeric>

void setCaptionBarColour(QLabel *caption, bool enabled)
{
    if (!caption)
        return;
    const int level = enabled ? 128 : 192;
    const QString style = QStringLiteral("background-color: rgb(%1,%1,%1); color: white; font-weight: bold; padding: 2px;")
                              .arg(level);
    if (caption->styleSheet() != style)
        caption->setStyleSheet(style);
}

ListPage::ListPage(SettingsDocument &document, QTreeWidget *list, QWidget *panel, QLabel *panelCaption,
                   QObject *parent)
    : QObject(parent), m_document(document), m_list(list), m_panel(panel), m_caption(panelCaption)
{
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                if (m_quiet)
                    return;
                std::vector<int> on, off;
                for (const QModelIndex &i : selected.indexes()) {
                    if (i.column() == 0)
                        on.push_back(i.row());
                }
                for (const QModelIndex &i : deselected.indexes()) {
                    if (i.column() == 0)
                        off.push_back(i.row());
                }
                onSelectionChanged(on, off);
            });
    m_list->header()->setSectionsClickable(true);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) { sortByColumn(column); });
    setPanelEnabled(false);
}

QTreeWidgetItem *ListPage::makeItem(int row) const
{
    auto *item = new QTreeWidgetItem(itemTexts(row));
    for (auto it = m_alignments.cbegin(); it != m_alignments.cend(); ++it)
        item->setTextAlignment(it.key(), it.value());
    return item;
}

void ListPage::setColumnAlignment(int column, Qt::Alignment alignment)
{
    m_alignments.insert(column, alignment);
    m_list->headerItem()->setTextAlignment(column, alignment);
}

void ListPage::addFilter(const QString &name)
{
    m_filter = new ListFilter(m_list, name);
}

void ListPage::clear()
{
    m_quiet = true;
    m_list->clear();
    m_quiet = false;
    selectItem(-1, false, 0);
}

void ListPage::fill()
{
    // Another document: every row is shown again.
    if (m_filter)
        m_filter->edit()->clear();
    m_quiet = true;
    m_list->clear();
    QList<QTreeWidgetItem *> items;
    const int n = recordCount();
    items.reserve(n);
    for (int row = 0; row < n; ++row)
        items.append(makeItem(row));
    m_list->addTopLevelItems(items);
    m_quiet = false;
    if (n > 0)
        selectOnly(0);
    else
        selectItem(-1, false, 0);
}

void ListPage::selectOnly(int row)
{
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    if (!item)
        return;
    m_list->selectionModel()->setCurrentIndex(m_list->model()->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list->scrollToItem(item);
}

int ListPage::currentRow() const
{
    int best = -1;
    for (const QItemSelectionRange &r : m_list->selectionModel()->selection()) {
        if (best < 0 || r.top() < best)
            best = r.top();
    }
    return best;
}

int ListPage::selectedCount() const
{
    int count = 0;
    for (const QItemSelectionRange &r : m_list->selectionModel()->selection())
        count += r.height();
    return count;
}

bool ListPage::panelIsLive() const
{
    return m_panel->isEnabled() && selectedCount() == 1;
}

void ListPage::updateRow(int row)
{
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    if (!item)
        return;
    const QStringList texts = itemTexts(row);
    for (int c = 0; c < texts.size(); ++c) {
        if (item->text(c) != texts[c])
            item->setText(c, texts[c]);
    }
}

void ListPage::onSelectionChanged(const std::vector<int> &selected, const std::vector<int> &deselected)
{
    const int now = selectedCount();
    for (int row : deselected)
        selectItem(row, false, now);
    for (int row : selected)
        selectItem(row, true, now);
}

void ListPage::selectItem(int row, bool selected, int selectedNow)
{
    const bool enable = row >= 0 && selected && selectedNow == 1;
    setPanelEnabled(enable);
    if (enable)
        loadPanel(row);
}

void ListPage::setPanelEnabled(bool enabled)
{
    if (m_panel->isEnabled() != enabled)
        m_panel->setEnabled(enabled);
    setCaptionBarColour(m_caption, enabled);
}

void ListPage::newItem()
{
    // The new entry is shown and selected whatever the search holds.
    if (m_filter)
        m_filter->clear();
    m_document.setModified(true);
    appendDefaultRecord();
    const int row = recordCount() - 1;
    m_quiet = true;
    m_list->addTopLevelItem(makeItem(row));
    m_quiet = false;
    selectOnly(row);
    m_document.notifyRecordsChanged();
}

void ListPage::deleteSelected()
{
    const int count = selectedCount();
    if (count == 0)
        return;
    const QString name = count == 1 ? deleteName(currentRow()) : pluralPhrase();
    if (!confirmDelete(m_list->window(), name))
        return;
    // A pending edit goes into its record first; that record may be one of
    // those about to go, which is harmless, but never into a record after them.
    m_list->setFocus();
    m_document.setModified(true);
    std::vector<int> rows;
    for (const QItemSelectionRange &r : m_list->selectionModel()->selection()) {
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    m_quiet = true;
    m_list->clearSelection();
    for (int row : rows)
        delete m_list->takeTopLevelItem(row);
    removeRecords(rows);
    m_quiet = false;
    if (recordCount() > 0)
        selectOnly(0);
    else
        selectItem(-1, false, 0);
    m_list->setFocus();
    afterDelete();
    m_document.notifyRecordsChanged();
}

void ListPage::sortByColumn(int column)
{
    m_sortState = m_sortState == column + 1 ? -(column + 1) : column + 1;
    const int c = std::abs(m_sortState) - 1;
    const bool ascending = m_sortState > 0;
    // Keys are made once per row, not once per comparison.
    const int n = recordCount();
    std::vector<SortKey> keys;
    std::vector<QCollatorSortKey> collated;
    keys.reserve(size_t(n));
    for (int row = 0; row < n; ++row)
        keys.push_back(sortKey(row, c));
    const bool numeric = n > 0 && keys.front().numeric;
    if (!numeric) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collated.reserve(size_t(n));
        for (const SortKey &k : keys)
            collated.push_back(collator.sortKey(k.text));
    }
    auto compare = [&](int a, int b) {
        if (numeric)
            return keys[size_t(a)].number < keys[size_t(b)].number ? -1 : (keys[size_t(a)].number > keys[size_t(b)].number ? 1 : 0);
        return collated[size_t(a)].compare(collated[size_t(b)]);
    };
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int r = compare(a, b);
        return ascending ? r < 0 : r > 0;
    });

    std::vector<bool> wasSelected(order.size(), false);
    for (const QItemSelectionRange &r : m_list->selectionModel()->selection()) {
        for (int row = r.top(); row <= r.bottom(); ++row)
            wasSelected[size_t(row)] = true;
    }
    const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;

    reorderRecords(order);
    m_quiet = true;
    QList<QTreeWidgetItem *> items = m_list->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem *> sorted;
    sorted.reserve(items.size());
    for (int old : order)
        sorted.append(items[old]);
    m_list->addTopLevelItems(sorted);
    // The same items stay selected; the panel keeps what it shows.
    QItemSelection selection;
    for (size_t i = 0; i < order.size(); ++i) {
        if (wasSelected[size_t(order[i])]) {
            const QModelIndex idx = m_list->model()->index(int(i), 0);
            selection.select(idx, idx);
        }
        if (order[i] == current)
            m_list->selectionModel()->setCurrentIndex(m_list->model()->index(int(i), 0), QItemSelectionModel::NoUpdate);
    }
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_quiet = false;
}
