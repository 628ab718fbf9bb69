/*
 * Carries out the commands shared by pages that show an ordered list beside an edit. The page
 * supplies the list, the exchange, and the load and save steps; the helpers here find the selected
 * row, change the records between the model's begin and end calls, then select a row and load it
 * explicitly.
 */
#include "OrderedList.h"

#include "EditCommit.h"
#include "TextListModel.h"
#include "document/EditHistory.h"
#include "document/SettingsDocument.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>

#include "PageCommands.h"

bool OrderedList::move(int step)
{
    QListView *list = orderedList();
    // Its page may be hidden ("Справка" shown by F1); then it cannot take the
    // focus and nothing moves.
    if (!list->isVisible())
        return false;
    // Taking the focus commits a pending edit; a commit that fails has shown its
    // error and ends the move, as an error ends any command.
    const int failuresBefore = EditCommit::exitFailures();
    list->setFocus(Qt::OtherFocusReason);
    if (EditCommit::exitFailures() != failuresBefore)
        return false;
    // The focus may have ended up elsewhere, and then the entry stays where it is.
    if (QApplication::focusWidget() != list || list->model()->rowCount() == 0)
        return false;
    const int row = selectedCurrentRow(list);
    if (row < 0)
        return false;
    const int to = row + step;
    if (to < 0 || to >= list->model()->rowCount())
        return false;
    // exchange() takes the upper row of the pair: moving row 3 up gives to = 2 and exchanges 2
    // with 3, moving it down exchanges 3 with 4. This holds for a step of 1 or -1 only.
    exchange(qMin(row, to));
    // The selection follows the entry, so a repeated move carries the same one further.
    setCurrentRow(list, to);
    return true;
}

int OrderedList::selectedRow() const
{
    return selectedCurrentRow(orderedList());
}

void OrderedList::selectRow(int row)
{
    setCurrentRow(orderedList(), row);
}

void OrderedList::refill(TextListModel &model)
{
    // The reset makes the view read its rows anew and drops the selection, so the first row is
    // selected again below.
    model.beginReset();
    model.endReset();
    if (model.rowCount() > 0) {
        selectRow(0);
        loadSelected();
    }
}

void OrderedList::showRestoredEntry(const ListRestore &restore)
{
    const int rows = orderedList()->model()->rowCount();
    if (!restore.changed() || rows == 0)
        return;
    // The restored row may lie past the end of a list that became shorter: row 5 with 3 rows left
    // selects row 2.
    selectRow(qBound(0, restore.firstRow(), rows - 1));
    loadSelected();
}

void OrderedList::insertNew(SettingsDocument &document, TextListModel &model, const QString &step,
                            const std::function<void(int row)> &insert)
{
    EditHistory::Scope scope(document.history(), step);
    const int row = qMax(selectedRow(), 0);
    model.beginInsert(row, 1);
    insert(row);
    model.endInsert();
    selectRow(row);
    loadSelected();
    document.setModified(true);
}

void OrderedList::removeSelected(SettingsDocument &document, TextListModel &model,
                                 const std::function<QString(int row)> &name, const QString &step,
                                 const std::function<void(int row)> &erase)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // Read before the removal, since afterwards this row holds the next entry or none.
    const QString entry = model.data(model.index(row, 0)).toString();
    if (!confirmDelete(orderedList()->window(), name(row)))
        return;
    EditHistory::Scope scope(document.history(), step + QLatin1Char(' ') + entry);
    document.setModified(true);
    model.beginRemove(row, row);
    erase(row);
    model.endRemove();
    if (model.rowCount() == 0)
        return;
    // With five entries, deleting row 1 selects the new row 1, and deleting row 4 selects row 3.
    selectRow(qMin(row, model.rowCount() - 1));
    loadSelected();
    saveSelected();
}

void OrderedList::saveOnExit(QLineEdit *edit)
{
    EditCommit *c = EditCommit::attach(edit);
    // Clearing the flag on entry means that only a change made during this visit is saved on exit.
    c->onEnter([c] { c->clearChanged(); });
    c->onExit([this, c] {
        if (c->changed())
            saveSelected();
    });
}

QString withoutSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    QString out = text.mid(begin, end - begin);
    // Only spaces go from the middle: a tab between two digits stays, while one at either end was
    // cut above.
    out.remove(QLatin1Char(' '));
    return out;
}
