/*
 * Edits the incoming masks: a table of masks beside a panel with the mask, its description, the
 * subscribers assigned to it and the remaining candidates. Selecting a mask fills the panel
 * through loadPanel; leaving an edit or pressing a panel button ends in btInSaveClick, which
 * writes the whole panel back to the record as one history step. The two subscriber lists are
 * working copies, so moving a line changes nothing in the settings until that save. m_shownNumbers
 * remembers the stored numbers behind the panel, so that a change made elsewhere can be told from
 * the page's own.
 */
#include "IncomingPage.h"

#include "DocumentModels.h"
#include "PageCommands.h"
#include "TextListModel.h"
#include <QListView>
#include <QTreeView>

#include "ListFilter.h"

#include "EditCommit.h"
#include "SubscriberLines.h"
#include "document/AppError.h"
#include "document/EditHistory.h"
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

// PageUi is the first base, so the form's widgets exist by the time RecordsPage is handed them.
IncomingPage::IncomingPage(SettingsDocument &document, DocumentModels &models, QWidget *tab, QObject *parent)
    : PageUi(tab), RecordsPage(&TAtsSettings::IncomingMasks, document, models.incoming(), ui->lvIncomingMasks,
                               ui->pIncomingMaskEdit, ui->pIncomingMaskEditCap, parent),
      m_numbers(new SubscriberLines(document.model().Abonents, models.abonents(), this)),
      m_candidates(new SubscriberLines(document.model().Abonents, models.abonents(), this))
{
    ui->lbDepList->setModel(m_numbers);
    ui->lbAddList->setModel(m_candidates);
    ui->lbAddList->setUniformItemSizes(true);
    ui->lbDepList->setMinimumHeight(64);
    ui->lbAddList->setMinimumHeight(64);
    makeScrollable(ui->pIncomingMaskEdit);
    addFilter(QStringLiteral("flIncoming"));
    setFitColumns(true);
    setStepNames({"выделенные маски", "добавление маски", "удаление маски", "маски", "масок", "сортировка масок"});
    // ListFilter connects to the model the view has at this moment, so setModel must have been
    // called before.
    new ListFilter(ui->lbAddList, QStringLiteral("flIncomingCandidates"));
    QTreeView *list = ui->lvIncomingMasks;
    list->setColumnWidth(0, 100);
    list->setColumnWidth(1, 250);
    list->setColumnWidth(2, 100);
    for (int c = 0; c < list->model()->columnCount(); ++c)
        list->resizeColumnToContents(c);

    // Wraps a member function so that it runs through runCommand with the list's window, the same
    // route EditCommit uses for the exit handlers.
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
    connect(ui->lbAddList, &QListView::doubleClicked, this, run(&IncomingPage::btAddAbonentClick));
    connect(ui->lbDepList, &QListView::doubleClicked, this, run(&IncomingPage::btDelAbonentClick));
    connect(ui->sbFileUp, &QToolButton::clicked, this, run(&IncomingPage::sbFileUpClick));
    connect(ui->sbFileDown, &QToolButton::clicked, this, run(&IncomingPage::sbFileDownClick));
    connect(list, &QTreeView::doubleClicked, this, [this] {
        if (selectedCount() > 0)
            ui->edIncomingMask->setFocus(Qt::OtherFocusReason);
    });

    connect(models.incoming(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { showCheckedNumbers(first.row(), last.row()); });

    // Both edits commit on every exit, changed or not (edIncomingMaskExit).
    EditCommit *mask = EditCommit::attach(ui->edIncomingMask);
    mask->onExit([this] { btInSaveClick(); });
    EditCommit *desc = EditCommit::attach(ui->edIncomingMaskDesc);
    // Clearing the flag on entry makes it stand for typing done during this visit only; the exit
    // handler saves whatever the flag says.
    desc->onEnter([desc] { desc->clearChanged(); });
    desc->onExit([this] { btInSaveClick(); });
}

void IncomingPage::loadPanel(int row)
{
    const TIncomingMaskRec *r = record(row);
    if (!r)
        return;
    setEditText(ui->edIncomingMask, d(r->Mask));
    setEditText(ui->edIncomingMaskDesc, d(r->Desc));
    // The raw text is kept, including numbers that find no subscriber below, because
    // showCheckedNumbers compares it with the record's raw text.
    m_shownNumbers = r->Numbers;
    std::vector<TAbonentRec *> numbers;
    for (const QByteArray &number : splitCommaText(r->Numbers)) {
        // A number without a subscriber gets no line. With "101,999,102" and no subscriber 999,
        // the panel lists 101 and 102, and the next save writes just those listed.
        if (TAbonentRec *found = FindAbonentByNumber(document().model(), number))
            numbers.push_back(found);
    }
    m_numbers->setLines(numbers);
    setCurrentRow(ui->lbDepList, 0);
    // The candidates are worked out from m_numbers, so this has to follow setLines.
    FillMaskCandidates();
}

void IncomingPage::clearPanel()
{
    clearPanelEdit(ui->edIncomingMask);
    clearPanelEdit(ui->edIncomingMaskDesc);
    m_shownNumbers.clear();
    m_numbers->clear();
    m_candidates->clear();
}

void IncomingPage::showCheckedNumbers(int first, int last)
{
    // The check drops numbers that no subscriber has any longer: the panel of
    // the mask shown follows what the model now holds.
    const int current = panelIsLive() ? currentRow() : -1;
    // When the panel is not live, current is -1, which lies below any real row, so nothing is
    // reloaded.
    if (current < first || current > last)
        return;
    // Reloading overwrites both edits, so it is done only when the numbers really differ;
    // otherwise text still being typed would be lost.
    if (record(current)->Numbers != m_shownNumbers)
        loadPanel(current);
}

void IncomingPage::FillMaskCandidates()
{
    // Subscribers are compared by record address, not by number. The set keeps the pass over all
    // subscribers linear, and the candidates come out in the order of the subscriber list.
    QSet<const TAbonentRec *> taken;
    for (int i = 0; i < m_numbers->count(); ++i)
        taken.insert(m_numbers->subscriber(i));
    std::vector<TAbonentRec *> candidates;
    candidates.reserve(document().model().Abonents.size());
    for (const auto &a : document().model().Abonents) {
        if (!taken.contains(a.get()))
            candidates.push_back(a.get());
    }
    m_candidates->setLines(candidates);
    setCurrentRow(ui->lbAddList, 0);
}

void IncomingPage::appendDefaultRecord()
{
    auto rec = std::make_unique<TIncomingMaskRec>();
    rec->Mask = "0";
    rec->Desc = "0";
    // This changes the settings list alone; telling the list model about the new row is left to
    // the caller.
    document().model().IncomingMasks.push_back(std::move(rec));
}

ListPage::SortKey IncomingPage::sortKey(int row, int column) const
{
    // The first two parts are the same for every row, so the cell's text decides the order.
    return SortKey{false, 0, cellText(row, column)};
}

QString IncomingPage::deleteName(int row) const
{
    return d(record(row)->Mask);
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
    // The scope opens before the first change so that the whole save is one step. Its name takes
    // the mask as typed, not as stored: changing 20 to 21 is named after 21.
    EditHistory::Scope step(document().history(), QStringLiteral("изменение маски %1").arg(ui->edIncomingMask->text()));
    document().setModified(true);
    TIncomingMaskRec &r = *record(row);
    // The validator that EditCommit puts on both edits admits only characters of code page 1251
    // from the user, so typed text survives the encoding.
    r.Mask = cp1251::encode(ui->edIncomingMask->text());
    r.Desc = cp1251::encode(ui->edIncomingMaskDesc->text());
    QList<QByteArray> numbers;
    // The numbers are taken from the subscriber records in list order, so the order of the lines
    // is the order stored.
    for (const TAbonentRec *rec : m_numbers->liveSubscribers())
        numbers.append(rec->Number);
    r.Numbers = joinCommaText(numbers);
    // This is set before updateRow: should that announce the row as changed, showCheckedNumbers
    // finds equal numbers and does not reload the panel in the middle of a save.
    m_shownNumbers = r.Numbers;
    updateRow(row);
    FillMaskCandidates();
}

void IncomingPage::btSetDefMaskClick()
{
    // QLineEdit does not emit textEdited for setText, so the changed flag stays as it was; the
    // direct call to btInSaveClick is what stores the mask.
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
    const int at = selectedCurrentRow(ui->lbAddList);
    if (at < 0 || !m_candidates->subscriber(at))
        return;
    // The check comes before the move, so a refused subscriber leaves both lists and the record as
    // they were.
    if (m_numbers->refersTo(m_candidates->subscriber(at)))
        throw AppError{QStringLiteral("Абонент \"%1\" уже есть в списке.").arg(m_candidates->text(at))};
    m_candidates->moveTo(at, *m_numbers);
    btInSaveClick();
}

void IncomingPage::btDelAbonentClick()
{
    const int at = selectedCurrentRow(ui->lbDepList);
    if (at < 0)
        return;
    m_numbers->moveTo(at, *m_candidates);
    // The selection stays at the same place or falls back to the last line: removing row 2 of
    // three leaves two lines, and min(2, 1) selects row 1. An emptied list gets no current row.
    if (m_numbers->count() > 0)
        setCurrentRow(ui->lbDepList, qMin(at, m_numbers->count() - 1));
    btInSaveClick();
}

void IncomingPage::moveNumber(int step)
{
    // The arrows take no focus, so the list is still the active control when it
    // was the last one the user worked in.
    if (QApplication::focusWidget() != ui->lbDepList)
        return;
    const int at = selectedCurrentRow(ui->lbDepList);
    if (at < 0)
        return;
    const int to = at + step;
    if (to < 0 || to >= m_numbers->count())
        return;
    // The exchange is named by the upper of two neighbouring rows: moving row 3 up and moving row
    // 2 down both swap rows 2 and 3.
    m_numbers->exchange(qMin(at, to));
    // The selection follows the moved number, so repeated clicks carry the same one further.
    setCurrentRow(ui->lbDepList, to);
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
    QTreeView *list = ui->lvIncomingMasks;
    // With no current mask the first one is taken; with no masks at all row stays -1 and nothing
    // is selected.
    int row = list->currentIndex().isValid() ? list->currentIndex().row() : -1;
    if (row < 0 && recordCount() > 0)
        row = 0;
    // Selecting a row that is already selected changes nothing and would signal nothing, so the
    // selection is cleared first to make the panel load again.
    list->clearSelection();
    if (row >= 0)
        selectOnly(row);
}
