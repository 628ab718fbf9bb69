#include "OrderedList.h"

#include "EditCommit.h"

#include <QApplication>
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
    if (QApplication::focusWidget() != list || list->model()->rowCount() == 0)
        return false;
    const int row = selectedCurrentRow(list);
    if (row < 0)
        return false;
    const int to = row + step;
    if (to < 0 || to >= list->model()->rowCount())
        return false;
    exchange(qMin(row, to));
    setCurrentRow(list, to);
    return true;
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
    out.remove(QLatin1Char(' '));
    return out;
}
