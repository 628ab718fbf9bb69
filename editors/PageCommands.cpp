/*
 * Helpers for pages that pair a list with an edit panel: they ask before a delete, colour a
 * clashing number, read and set a view's current row, and word a count. They keep no state between
 * calls; the widget helpers act directly on the edit or view handed to them, and the colouring
 * ones also need the edit to have a parent widget.
 */
#include "PageCommands.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include "EditCommit.h"
#include "document/Prompts.h"

#include <QLineEdit>

bool confirmDelete(QWidget *owner, const QString &name)
{
    Prompts::Message m;
    m.owner = owner;
    m.caption = QStringLiteral("Удаление");
    m.text = QStringLiteral("Удалить %1?").arg(name);
    m.icon = Prompts::Icon::Warning;
    m.buttons = Prompts::Yes | Prompts::No | Prompts::Cancel;
    // No and Cancel both come back as a refusal.
    return Prompts::instance().message(m) == Prompts::Yes;
}

void colourDuplicateNumber(QLineEdit *edit, int current, int count, const std::function<QString(int)> &numberAt)
{
    if (current < 0)
        return;
    const QString text = edit->text();
    // With `current` 2 of 4 the loop looks at entries 3, 0 and 1, and stops at the first match.
    bool duplicate = false;
    // From the entry after the current one round to the one before it.
    for (int i = 1; i < count && !duplicate; ++i)
        duplicate = QString::compare(numberAt((current + i) % count), text, Qt::CaseInsensitive) == 0;
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, duplicate ? QColor(255, 0, 0) : edit->parentWidget()->palette().color(QPalette::Text));
    edit->setPalette(p);
}

void clearPanelEdit(QLineEdit *edit)
{
    setEditText(edit, QString());
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, edit->parentWidget()->palette().color(QPalette::Text));
    edit->setPalette(p);
}

int selectedCurrentRow(const QAbstractItemView *view)
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || !view->selectionModel()->isSelected(current))
        return -1;
    return current.row();
}

void setCurrentRow(QAbstractItemView *view, int row)
{
    if (row < 0 || row >= view->model()->rowCount()) {
        // This drops the current entry as well as the selection, so selectedCurrentRow() then
        // gives -1.
        view->selectionModel()->clear();
        return;
    }
    const QModelIndex index = view->model()->index(row, 0);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QString countPhrase(int count, const char *one, const char *many)
{
    // 21 and 101 take `one`; 11 and 111 also end in 1 but take `many`, as do 0 and 5.
    const bool singular = count % 10 == 1 && count % 100 != 11;
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(singular ? one : many));
}
