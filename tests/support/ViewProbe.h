#pragma once

// The page lists are model views; the tests speak to them in the terms of the
// item widgets they were written against (a row is an "item" with a text, a
// selection and a hidden state). These probes give that vocabulary over the
// real views, with the item widgets' semantics, so that a check reads as it
// did and still looks at what the view shows.

#include <QAbstractItemModel>
#include <QDebug>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QTreeView>
#include <QtTest>

#include <cstddef>

namespace viewprobe {

// Reading a row that does not exist crashed the item widgets' tests (a null
// or dangling item); here it fails the test, never passes quietly with an
// empty text.
inline bool rowExists(const QPersistentModelIndex &index, const char *what)
{
    if (index.isValid())
        return true;
    QTest::qFail(what, __FILE__, __LINE__);
    return false;
}

// One row of a view, held as an item pointer was: it follows its record when
// rows move, and a missing row compares equal to nullptr.
class RowRef
{
public:
    explicit operator bool() const { return m_index.isValid(); }
    // The model row, -1 when there is none.
    int row() const { return m_index.isValid() ? m_index.row() : -1; }
    QModelIndex index(int column) const
    {
        return m_index.isValid() ? m_index.sibling(m_index.row(), column) : QModelIndex();
    }

protected:
    RowRef() = default;
    explicit RowRef(const QModelIndex &index) : m_index(index) {}
    bool exists(const char *what) const { return rowExists(m_index, what); }
    QModelIndex own() const { return m_index; }

private:
    QPersistentModelIndex m_index;
};

// A top-level row of a tree view, read as a QTreeWidgetItem: `row->text(0)`.
class TreeRow : public RowRef
{
public:
    TreeRow() = default;
    TreeRow(const QTreeView *view, const QModelIndex &index) : RowRef(index), m_view(view) {}

    const TreeRow *operator->() const { return this; }
    friend bool operator==(const TreeRow &a, std::nullptr_t) { return !a; }
    friend bool operator!=(const TreeRow &a, std::nullptr_t) { return bool(a); }
    friend bool operator==(const TreeRow &a, const TreeRow &b) { return a.m_view == b.m_view && a.own() == b.own(); }
    friend bool operator!=(const TreeRow &a, const TreeRow &b) { return !(a == b); }

    QVariant data(int column, int role) const
    {
        return exists("read of a row the view does not have") ? index(column).data(role) : QVariant();
    }
    QString text(int column) const { return data(column, Qt::DisplayRole).toString(); }
    int textAlignment(int column) const { return data(column, Qt::TextAlignmentRole).toInt(); }
    // As QTreeWidgetItem: the row's first cell is selected (the whole row,
    // with rows selected as a whole).
    bool isSelected() const
    {
        return exists("selection of a row the view does not have") && m_view->selectionModel()->isSelected(index(0));
    }
    bool isHidden() const
    {
        return exists("visibility of a row the view does not have") && m_view->isRowHidden(row(), QModelIndex());
    }

private:
    const QTreeView *m_view = nullptr;
};

// A row of a list view, read as a QListWidgetItem: `line->text()`.
class ListRow : public RowRef
{
public:
    ListRow() = default;
    ListRow(const QListView *view, const QModelIndex &index) : RowRef(index), m_view(view) {}

    const ListRow *operator->() const { return this; }
    friend bool operator==(const ListRow &a, std::nullptr_t) { return !a; }
    friend bool operator!=(const ListRow &a, std::nullptr_t) { return bool(a); }
    friend bool operator==(const ListRow &a, const ListRow &b) { return a.m_view == b.m_view && a.own() == b.own(); }
    friend bool operator!=(const ListRow &a, const ListRow &b) { return !(a == b); }

    QModelIndex index() const { return own(); }
    QVariant data(int role) const
    {
        return exists("read of a row the view does not have") ? own().data(role) : QVariant();
    }
    QString text() const { return data(Qt::DisplayRole).toString(); }
    bool isSelected() const
    {
        return exists("selection of a row the view does not have") && m_view->selectionModel()->isSelected(own());
    }
    bool isHidden() const { return exists("visibility of a row the view does not have") && m_view->isRowHidden(row()); }

private:
    const QListView *m_view = nullptr;
};

// The column captions, read as the header item of a tree widget was.
class HeaderHandle
{
public:
    explicit HeaderHandle(const QTreeView *view) : m_view(view) {}
    const HeaderHandle *operator->() const { return this; }
    QString text(int column) const
    {
        return m_view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    int textAlignment(int column) const
    {
        return m_view->model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
    }

private:
    const QTreeView *m_view;
};

} // namespace viewprobe

using TreeRow = viewprobe::TreeRow;
using ListRow = viewprobe::ListRow;

// A flat QTreeView (one top-level row per record) seen as a QTreeWidget.
class TreeProbe
{
public:
    TreeProbe() = default;
    explicit TreeProbe(QTreeView *view) : m_view(view) {}

    // `lv->topLevelItemCount()` reads as it did with a widget pointer, and the
    // probe passes wherever the view itself is wanted (key and mouse events).
    const TreeProbe *operator->() const { return this; }
    operator QTreeView *() const { return m_view; }
    QTreeView *view() const { return m_view; }

    int topLevelItemCount() const { return model()->rowCount(); }
    int columnCount() const { return model()->columnCount(); }
    TreeRow topLevelItem(int row) const
    {
        return row >= 0 && row < topLevelItemCount() ? TreeRow(m_view, model()->index(row, 0)) : TreeRow();
    }
    int indexOfTopLevelItem(const TreeRow &item) const { return item.row(); }
    viewprobe::HeaderHandle headerItem() const { return viewprobe::HeaderHandle(m_view); }

    TreeRow currentItem() const { return rowOf(m_view->currentIndex()); }
    // QTreeWidget::setCurrentItem is the view's setCurrentIndex on the first
    // column: the selection command the selection mode gives for no input
    // event (ClearAndSelect | Rows for these lists).
    void setCurrentItem(const TreeRow &item) const { m_view->setCurrentIndex(item.index(0)); }

    // As QTreeWidget::selectedItems: each selected row once, hidden rows left out.
    QList<TreeRow> selectedItems() const
    {
        QList<TreeRow> rows;
        QSet<int> seen;
        for (const QModelIndex &index : m_view->selectionModel()->selectedIndexes()) {
            if (index.parent().isValid() || m_view->isRowHidden(index.row(), QModelIndex())
                || seen.contains(index.row()))
                continue;
            seen.insert(index.row());
            rows.append(rowOf(index));
        }
        return rows;
    }

    // Across all visible columns, as QTreeWidget::visualItemRect.
    QRect visualItemRect(const TreeRow &item) const
    {
        if (!item)
            return {};
        const QHeaderView *h = m_view->header();
        const int first = h->logicalIndexAt(-h->offset());
        const int last = h->logicalIndexAt(h->length() - h->offset() - 1);
        return m_view->visualRect(item.index(first)) | m_view->visualRect(item.index(last));
    }
    TreeRow itemAt(const QPoint &p) const { return rowOf(m_view->indexAt(p)); }
    void scrollToItem(const TreeRow &item, QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible) const
    {
        m_view->scrollTo(item.index(0), hint);
    }

    void clearSelection() const { m_view->clearSelection(); }
    void selectAll() const { m_view->selectAll(); }
    int columnWidth(int column) const { return m_view->columnWidth(column); }
    QHeaderView *header() const { return m_view->header(); }
    QWidget *viewport() const { return m_view->viewport(); }
    void setFocus() const { m_view->setFocus(); }
    void setFocus(Qt::FocusReason reason) const { m_view->setFocus(reason); }

private:
    QAbstractItemModel *model() const { return m_view->model(); }
    TreeRow rowOf(const QModelIndex &index) const
    {
        return index.isValid() ? TreeRow(m_view, index.sibling(index.row(), 0)) : TreeRow();
    }

    QPointer<QTreeView> m_view;
};

// A QListView over a flat list model seen as a QListWidget.
class ListProbe
{
public:
    ListProbe() = default;
    explicit ListProbe(QListView *view) : m_view(view) {}

    const ListProbe *operator->() const { return this; }
    operator QListView *() const { return m_view; }
    QListView *view() const { return m_view; }

    int count() const { return model()->rowCount(); }
    ListRow item(int row) const
    {
        return row >= 0 && row < count() ? ListRow(m_view, model()->index(row, m_view->modelColumn())) : ListRow();
    }
    int row(const ListRow &item) const { return item.row(); }

    ListRow currentItem() const { return rowOf(m_view->currentIndex()); }
    int currentRow() const { return m_view->currentIndex().row(); }
    // QListWidget::setCurrentRow: the command follows the selection mode.
    void setCurrentRow(int row) const
    {
        QItemSelectionModel::SelectionFlags command = QItemSelectionModel::SelectCurrent;
        if (m_view->selectionMode() == QAbstractItemView::SingleSelection)
            command = QItemSelectionModel::ClearAndSelect;
        else if (m_view->selectionMode() == QAbstractItemView::NoSelection)
            command = QItemSelectionModel::NoUpdate;
        setCurrentRow(row, command);
    }
    void setCurrentRow(int row, QItemSelectionModel::SelectionFlags command) const
    {
        m_view->selectionModel()->setCurrentIndex(model()->index(row, m_view->modelColumn()), command);
    }
    void setCurrentItem(const ListRow &item) const { setCurrentRow(item.row()); }

    // As QListWidget::selectedItems: hidden rows are not left out.
    QList<ListRow> selectedItems() const
    {
        QList<ListRow> rows;
        for (const QModelIndex &index : m_view->selectionModel()->selectedIndexes())
            rows.append(rowOf(index));
        return rows;
    }

    QRect visualItemRect(const ListRow &item) const { return m_view->visualRect(item.index()); }
    ListRow itemAt(const QPoint &p) const { return rowOf(m_view->indexAt(p)); }

    void clearSelection() const { m_view->clearSelection(); }
    QWidget *viewport() const { return m_view->viewport(); }
    void setFocus() const { m_view->setFocus(); }
    void setFocus(Qt::FocusReason reason) const { m_view->setFocus(reason); }

private:
    QAbstractItemModel *model() const { return m_view->model(); }
    ListRow rowOf(const QModelIndex &index) const { return index.isValid() ? ListRow(m_view, index) : ListRow(); }

    QPointer<QListView> m_view;
};

// `QCOMPARE(QApplication::focusWidget(), list)` compares with the view itself.
inline bool operator==(QWidget *w, const TreeProbe &p)
{
    return w == p.view();
}
inline bool operator==(QWidget *w, const ListProbe &p)
{
    return w == p.view();
}

// Names the view in a failed comparison.
inline QDebug operator<<(QDebug d, const TreeProbe &p)
{
    return d << static_cast<QObject *>(p.view());
}
inline QDebug operator<<(QDebug d, const ListProbe &p)
{
    return d << static_cast<QObject *>(p.view());
}
