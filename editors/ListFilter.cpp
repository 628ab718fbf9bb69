#include "ListFilter.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <QTreeView>

namespace {

constexpr char kPlaceholder[] = "Поиск";

void setRowHidden(QAbstractItemView *view, int row, bool hidden)
{
    if (auto *tree = qobject_cast<QTreeView *>(view))
        tree->setRowHidden(row, QModelIndex(), hidden);
    else if (auto *list = qobject_cast<QListView *>(view))
        list->setRowHidden(row, hidden);
}

} // namespace

QBoxLayout *layoutHolding(QLayout *layout, QWidget *widget)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(widget) >= 0)
        return qobject_cast<QBoxLayout *>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        if (QBoxLayout *found = layoutHolding(layout->itemAt(i)->layout(), widget))
            return found;
    }
    return nullptr;
}

ListFilter::ListFilter(QAbstractItemView *view, const QString &name) : QObject(view), m_view(view)
{
    m_edit = new QLineEdit(view->parentWidget());
    m_edit->setObjectName(name);
    m_edit->setPlaceholderText(QString::fromUtf8(kPlaceholder));
    m_edit->setClearButtonEnabled(true);
    if (QBoxLayout *box = layoutHolding(view->parentWidget()->layout(), view))
        box->insertWidget(box->indexOf(view), m_edit);
    m_edit->installEventFilter(this);
    view->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &ListFilter::apply);
    // Rows put in anew (a load, a sort, a new entry) are filtered as they come.
    QAbstractItemModel *model = view->model();
    // A row whose texts an edit changes keeps its place until the text in the
    // box changes: it does not vanish under the user's hands.
    // Later, once: a list filled row by row asks once, not once per row; and
    // the model also signals while its view is being destroyed, when the timer
    // goes with this filter before it could run on what is left of the view.
    connect(model, &QAbstractItemModel::rowsInserted, this, &ListFilter::applySoon);
    connect(model, &QAbstractItemModel::modelReset, this, &ListFilter::applySoon);
}

void ListFilter::clear()
{
    m_edit->clear();
    apply();
}

void ListFilter::applySoon()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] { apply(); });
}

void ListFilter::apply()
{
    m_pending = false;
    const QString text = m_edit->text().trimmed();
    // Nothing typed and nothing hidden: nothing to do, however long the list.
    if (text.isEmpty() && !m_hidesRows)
        return;
    m_hidesRows = !text.isEmpty();
    QAbstractItemModel *model = m_view->model();
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    QItemSelectionModel *selection = m_view->selectionModel();
    auto *tree = qobject_cast<QTreeView *>(m_view);
    for (int row = 0; row < rows; ++row) {
        bool match = text.isEmpty();
        for (int c = 0; c < columns && !match; ++c) {
            if (tree && tree->isColumnHidden(c))
                continue; // only what the user sees
            match = model->index(row, c).data().toString().contains(text, Qt::CaseInsensitive);
        }
        setRowHidden(m_view, row, !match);
        if (!match && selection && selection->isRowSelected(row, QModelIndex()))
            selection->select(model->index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
}

bool ListFilter::isShown(int row) const
{
    if (auto *tree = qobject_cast<QTreeView *>(m_view))
        return !tree->isRowHidden(row, QModelIndex());
    if (auto *list = qobject_cast<QListView *>(m_view))
        return !list->isRowHidden(row);
    return true;
}

int ListFilter::rowToEnter(bool exact) const
{
    const QAbstractItemModel *model = m_view->model();
    const QString text = m_edit->text().trimmed();
    int first = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (!isShown(row))
            continue;
        if (first < 0)
            first = row;
        if (!exact || text.isEmpty())
            break;
        // The number a row stands for: the first column of a table, the part
        // before "=" of a line such as "101=Приёмная".
        const QString shown = model->index(row, 0).data().toString();
        if (shown == text || shown.section(QLatin1Char('='), 0, 0) == text)
            return row;
    }
    return first;
}

void ListFilter::enterList(bool exact)
{
    const int row = rowToEnter(exact);
    if (row < 0)
        return;
    const QModelIndex index = m_view->model()->index(row, 0);
    m_view->setFocus(Qt::TabFocusReason);
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index);
}

bool ListFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_edit) {
        if (key->key() == Qt::Key_Escape && !m_edit->text().isEmpty()) {
            clear();
            return true;
        }
        // From the search to the entry: Down to the first row shown, Enter to
        // the one whose number is the text typed (else the first shown).
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (m_pending)
                    apply();
                enterList(key->key() != Qt::Key_Down);
                return true;
            }
        }
    } else if (watched == m_view && key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier) {
        // Up from the first row shown goes back to the search.
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && rowToEnter(false) == current.row()) {
            m_edit->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
