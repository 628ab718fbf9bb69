#include "IncomingPage.h"

#include "ListFilter.h"

#include "EditCommit.h"
#include "RecordList.h"
#include "SubscriberLines.h"
#include "document/AppError.h"
#include "document/SettingsDocument.h"
#include "settings/CommaText.h"
#include "settings/Cp1251.h"

#include <QApplication>
#include <QHeaderView>

namespace {

QString d(const QByteArray &bytes)
{
    return cp1251::decode(bytes);
}

} // namespace

IncomingPage::IncomingPage(SettingsDocument &document, QWidget *tab, QObject *parent)
    : PageUi(tab), ListPage(document, ui->lvIncomingMasks, ui->pIncomingMaskEdit, ui->pIncomingMaskEditCap, parent)
{
    ui->lbDepList->setMinimumHeight(64);
    ui->lbAddList->setMinimumHeight(64);
    makeScrollable(ui->pIncomingMaskEdit);
    addFilter(QStringLiteral("flIncoming"));
    new ListFilter(ui->lbAddList, QStringLiteral("flIncomingCandidates"));
    QTreeWidget *list = ui->lvIncomingMasks;
    list->setColumnWidth(0, 100);
    list->setColumnWidth(1, 250);
    list->setColumnWidth(2, 100);
    for (int c = 0; c < list->columnCount(); ++c)
        list->resizeColumnToContents(c);

    const auto run = [this](auto handler) {
        return [this, handler] { runCommand(ui->lvIncomingMasks->window(), [this, handler] { (this->*handler)(); }); };
    };
    connect(ui->btInNew, &QToolButton::clicked, this, run(&IncomingPage::btInNewClick));
    connect(ui->btInSave, &QToolButton::clicked, this, run(&IncomingPage::btInSaveClick));
    connect(ui->btInDel, &QToolButton::clicked, this, run(&IncomingPage::btInDelClick));
    connect(ui->btSetDefMask, &QToolButton::clicked, this, run(&IncomingPage::btSetDefMaskClick));
    connect(ui->btSetEmptyMask, &QToolButton::clicked, this, run(&IncomingPage::btSetEmptyMaskClick));
    connect(ui->btAddAbonent, &QToolButton::clicked, this, run(&IncomingPage::btAddAbonentClick));
    connect(ui->btDelAbonent, &QToolButton::clicked, this, run(&IncomingPage::btDelAbonentClick));
    connect(ui->lbAddList, &QListWidget::itemDoubleClicked, this, run(&IncomingPage::btAddAbonentClick));
    connect(ui->lbDepList, &QListWidget::itemDoubleClicked, this, run(&IncomingPage::btDelAbonentClick));
    connect(ui->sbFileUp, &QToolButton::clicked, this, run(&IncomingPage::sbFileUpClick));
    connect(ui->sbFileDown, &QToolButton::clicked, this, run(&IncomingPage::sbFileDownClick));
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (selectedCount() > 0)
            ui->edIncomingMask->setFocus(Qt::OtherFocusReason);
    });

    connect(&document, &SettingsDocument::numbersChecked, this, [this] { showCheckedNumbers(); });

    // Both edits commit on every exit, changed or not (edIncomingMaskExit).
    EditCommit *mask = EditCommit::attach(ui->edIncomingMask);
    mask->onExit([this] { btInSaveClick(); });
    EditCommit *desc = EditCommit::attach(ui->edIncomingMaskDesc);
    desc->onEnter([desc] { desc->clearChanged(); });
    desc->onExit([this] { btInSaveClick(); });
}

TIncomingMaskRec *IncomingPage::record(int row) const
{
    auto &list = const_cast<IncomingPage *>(this)->document().model().IncomingMasks;
    return row >= 0 && size_t(row) < list.size() ? list[size_t(row)].get() : nullptr;
}

int IncomingPage::recordCount() const
{
    return int(const_cast<IncomingPage *>(this)->document().model().IncomingMasks.size());
}

QStringList IncomingPage::itemTexts(int row) const
{
    const TIncomingMaskRec &r = *record(row);
    return {d(r.Mask), d(r.Desc), d(r.Numbers)};
}

void IncomingPage::loadPanel(int row)
{
    const TIncomingMaskRec *r = record(row);
    if (!r)
        return;
    setEditText(ui->edIncomingMask, d(r->Mask));
    setEditText(ui->edIncomingMaskDesc, d(r->Desc));
    QListWidget *numbers = ui->lbDepList;
    numbers->setUpdatesEnabled(false);
    numbers->clear();
    for (const QByteArray &number : splitCommaText(r->Numbers)) {
        if (TAbonentRec *found = FindAbonentByNumber(document().model(), number))
            numbers->addItem(makeSubscriberLine(found));
    }
    if (numbers->count() > 0)
        numbers->setCurrentRow(0);
    numbers->setUpdatesEnabled(true);
    FillMaskCandidates();
}

void IncomingPage::showCheckedNumbers()
{
    // The check drops numbers that no subscriber has any longer: every row shows
    // what the model now holds, and so does the panel of the mask shown.
    QTreeWidget *list = ui->lvIncomingMasks;
    const int current = panelIsLive() ? currentRow() : -1;
    for (int row = 0; row < recordCount(); ++row) {
        QTreeWidgetItem *item = list->topLevelItem(row);
        const QString numbers = d(record(row)->Numbers);
        if (!item || item->text(2) == numbers)
            continue;
        item->setText(2, numbers);
        if (row == current)
            loadPanel(row);
    }
}

void IncomingPage::FillMaskCandidates()
{
    QListWidget *candidates = ui->lbAddList;
    candidates->setUpdatesEnabled(false);
    candidates->clear();
    QSet<const TAbonentRec *> taken;
    for (int i = 0; i < ui->lbDepList->count(); ++i)
        taken.insert(subscriberOfLine(ui->lbDepList->item(i)));
    for (const auto &a : document().model().Abonents) {
        if (!taken.contains(a.get()))
            candidates->addItem(makeSubscriberLine(a.get()));
    }
    if (candidates->count() > 0)
        candidates->setCurrentRow(0);
    candidates->setUpdatesEnabled(true);
}

void IncomingPage::appendDefaultRecord()
{
    auto rec = std::make_unique<TIncomingMaskRec>();
    rec->Mask = "0";
    rec->Desc = "0";
    document().model().IncomingMasks.push_back(std::move(rec));
}

void IncomingPage::removeRecords(const std::vector<int> &rowsDescending)
{
    removeRows(document().model().IncomingMasks, rowsDescending);
}

void IncomingPage::reorderRecords(const std::vector<int> &order)
{
    reorderRows(document().model().IncomingMasks, order);
}

ListPage::SortKey IncomingPage::sortKey(int row, int column) const
{
    return SortKey{false, 0, itemTexts(row).value(column)};
}

QString IncomingPage::deleteName(int row) const
{
    return d(record(row)->Mask);
}

QString IncomingPage::pluralPhrase() const
{
    return QStringLiteral("выделенные маски");
}

void IncomingPage::btInNewClick()
{
    newItem();
}

void IncomingPage::btInDelClick()
{
    deleteSelected();
}

void IncomingPage::btInSaveClick()
{
    // Only the mask shown alone may take the panel's values.
    const int row = currentRow();
    if (row < 0 || !panelIsLive())
        return;
    document().setModified(true);
    TIncomingMaskRec &r = *record(row);
    r.Mask = cp1251::encode(ui->edIncomingMask->text());
    r.Desc = cp1251::encode(ui->edIncomingMaskDesc->text());
    QSet<const TAbonentRec *> live;
    for (const auto &a : document().model().Abonents)
        live.insert(a.get());
    QList<QByteArray> numbers;
    for (int i = 0; i < ui->lbDepList->count(); ++i) {
        const TAbonentRec *rec = subscriberOfLine(ui->lbDepList->item(i));
        if (live.contains(rec))
            numbers.append(rec->Number);
    }
    r.Numbers = joinCommaText(numbers);
    updateRow(row);
    FillMaskCandidates();
}

void IncomingPage::btSetDefMaskClick()
{
    ui->edIncomingMask->setText(QStringLiteral("*"));
    btInSaveClick();
}

void IncomingPage::btSetEmptyMaskClick()
{
    ui->edIncomingMask->setText(QString());
    btInSaveClick();
}

void IncomingPage::btAddAbonentClick()
{
    QListWidgetItem *candidate = ui->lbAddList->currentItem();
    if (!candidate || !candidate->isSelected())
        return;
    if (lineRefersTo(ui->lbDepList, subscriberOfLine(candidate)))
        throw AppError{QStringLiteral("Абонент \"%1\" уже есть в списке.").arg(candidate->text())};
    ui->lbDepList->addItem(ui->lbAddList->takeItem(ui->lbAddList->row(candidate)));
    btInSaveClick();
}

void IncomingPage::btDelAbonentClick()
{
    QListWidget *numbers = ui->lbDepList;
    QListWidgetItem *line = numbers->currentItem();
    if (!line || !line->isSelected())
        return;
    const int at = numbers->row(line);
    ui->lbAddList->addItem(numbers->takeItem(at));
    if (numbers->count() > 0)
        numbers->setCurrentRow(qMin(at, numbers->count() - 1));
    btInSaveClick();
}

void IncomingPage::moveNumber(int step)
{
    QListWidget *numbers = ui->lbDepList;
    // The arrows take no focus, so the list is still the active control when it
    // was the last one the user worked in.
    if (QApplication::focusWidget() != numbers)
        return;
    QListWidgetItem *line = numbers->currentItem();
    if (!line || !line->isSelected())
        return;
    const int at = numbers->row(line);
    const int to = at + step;
    if (to < 0 || to >= numbers->count())
        return;
    QListWidgetItem *moved = numbers->takeItem(at);
    numbers->insertItem(to, moved);
    numbers->setCurrentItem(moved);
    btInSaveClick();
}

void IncomingPage::sbFileUpClick()
{
    moveNumber(-1);
}

void IncomingPage::sbFileDownClick()
{
    moveNumber(1);
}

void IncomingPage::reselect()
{
    QTreeWidget *list = ui->lvIncomingMasks;
    int row = list->currentIndex().isValid() ? list->currentIndex().row() : -1;
    if (row < 0 && list->topLevelItemCount() > 0)
        row = 0;
    list->clearSelection();
    if (row >= 0)
        selectOnly(row);
}
