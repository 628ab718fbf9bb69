/*
 * Shows the subscribers of the settings model in a list and edits the selected one through a
 * panel. loadPanel copies a record into the widgets, and btAbonSaveClick writes the whole panel
 * back; leaving a changed edit, clicking a check box and changing the intercept list all end in
 * that save. The intercept list and its candidates are two line models over the same subscribers,
 * and entries move between them. A save finishes with CheckNumberConsistency, which also refreshes
 * the duplicate-number warning. The handlers name their changes through EditHistory::Scope, so the
 * scope has to be open before the model is touched.
 */
#include "AbonentsPage.h"

#include "BulkEditDialog.h"
#include "EditCommit.h"
#include "ListFilter.h"
#include "PageCommands.h"
#include "PageUi.h"
#include "SubscriberLines.h"
#include "DocumentModels.h"
#include "TextListModel.h"
#include "document/AppError.h"
#include "document/EditHistory.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "settings/CommaText.h"
#include "settings/Cp1251.h"
#include "settings/IntegerText.h"
#include "settings/Messages.h"
#include "settings/NumberCheck.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QSet>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QListView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Records hold code page 1251 bytes and widgets hold QString; d and e convert at that border, so
// numbers are joined and looked up as bytes and only shown as text.
QString d(const QByteArray &bytes)
{
    return cp1251::decode(bytes);
}

QByteArray e(const QString &text)
{
    return cp1251::encode(text);
}

// %1 the shared numbers, the first ten of them.
const char kSharedNumbers[] = "Повторяются номера: %1";
const char kEmptyNumber[] = "(пустой)";
const char kSharedNumbersHint[] = "Щёлкните, чтобы выделить первого абонента с одним из этих номеров";
// With 12 shared numbers the first ten are listed and an ellipsis stands for the other two.
constexpr int kListedDuplicates = 10;

const char kTooLongIntercept[] = "Список номеров для перехвата не может быть длиннее 1024 символов.";

} // namespace

// PageUi comes before RecordsPage in the class declaration, and it has to: the arguments for
// RecordsPage already read the list and the panel from ui.
AbonentsPage::AbonentsPage(SettingsDocument &document, DocumentModels &models, QWidget *tab, QObject *parent)
    : PageUi(tab), RecordsPage(&TAtsSettings::Abonents, document, models.abonents(), ui->lvAbonents, ui->pAbonentEdit,
                               ui->pAbonentEditCap, parent),
      m_intercept(new SubscriberLines(document.model().Abonents, models.abonents(), this)),
      m_candidates(new SubscriberLines(document.model().Abonents, models.abonents(), this)),
      m_editSelected(new QAction(QStringLiteral("&Изменить выделенные..."), ui->lvAbonents))
{
    m_editSelected->setObjectName(QStringLiteral("miEditSelected"));
    // The handler below runs only when the selection changes, so the starting state is set here;
    // from two selected subscribers up it enables the action.
    m_editSelected->setEnabled(false);
    ui->lvAbonents->addAction(m_editSelected);
    ui->lvAbonents->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_editSelected, &QAction::triggered, this,
            [this] { runCommand(ui->lvAbonents->window(), [this] { editSelected(); }); });
    // The single panel serves one subscriber; the command, several.
    connect(ui->lvAbonents->selectionModel(), &QItemSelectionModel::selectionChanged, m_editSelected,
            [this] { m_editSelected->setEnabled(selectedCount() > 1); });
    ui->lbInterceptList->setModel(m_intercept);
    ui->lbAddListIntercept->setModel(m_candidates);
    ui->lbAddListIntercept->setUniformItemSizes(true);
    // Three entries each at the least: enough to pick from, and little enough
    // that the duplicate-number warning below leaves both lists in sight on a
    // screen 768 pixels high.
    for (QListView *list : {ui->lbInterceptList, ui->lbAddListIntercept})
        list->setMinimumHeight(3 * list->fontMetrics().height() + 2 * list->frameWidth() + 6);
    makeScrollable(ui->pAbonentEdit); // the warning below stays in sight
    addFilter(QStringLiteral("flAbonents"));
    setFitColumns(true);
    setStepNames(
        {"выделенные номера", "добавление абонента", "удаление номера", "номера", "номеров", "сортировка абонентов"});
    new ListFilter(ui->lbAddListIntercept, QStringLiteral("flInterceptCandidates"));
    ui->lError->setText(QString::fromUtf8(msg::kDuplicateNumbers));
    ui->lError->hide();
    // The numbers go on a line of their own under the warning's sentence.
    m_sharedNumbers = new QLabel(ui->lError->parentWidget());
    m_sharedNumbers->setObjectName(QStringLiteral("lDuplicateNumbers"));
    m_sharedNumbers->setAlignment(ui->lError->alignment());
    m_sharedNumbers->setWordWrap(true);
    m_sharedNumbers->setStyleSheet(ui->lError->styleSheet());
    m_sharedNumbers->hide();
    // Index + 1 puts the numbers directly after the sentence. If no layout holds lError, the new
    // label stays a child of the same parent without a place in a layout.
    if (QBoxLayout *box = layoutHolding(ui->lError->parentWidget()->layout(), ui->lError))
        box->insertWidget(box->indexOf(ui->lError) + 1, m_sharedNumbers);
    // A QLabel has no clicked signal, so both labels send their events through eventFilter, which
    // treats a left-button release as the click.
    for (QLabel *label : {ui->lError, m_sharedNumbers}) {
        label->setCursor(Qt::PointingHandCursor);
        label->setToolTip(QString::fromUtf8(kSharedNumbersHint));
        label->installEventFilter(this);
    }
    auto *list = ui->lvAbonents;
    list->header()->setStretchLastSection(false);
    for (int c = 0; c < list->model()->columnCount(); ++c)
        list->resizeColumnToContents(c);
    setColumnAlignment(5, Qt::AlignRight | Qt::AlignVCenter); // "Оповещение о входящем вызове"
    // The two switches show "Да" under long captions: they give way first.
    setYieldingColumns({5, 8});

    // Turns a member function into a slot that goes through runCommand. The inner lambda takes no
    // parameters, so Qt drops what the signal carries, such as the bool of clicked or the index of
    // doubleClicked.
    const auto run = [this](auto handler) {
        return [this, handler] { runCommand(ui->lvAbonents->window(), [this, handler] { (this->*handler)(); }); };
    };
    connect(ui->btAbonNew, &QToolButton::clicked, this, run(&AbonentsPage::btAbonNewClick));
    connect(ui->btAbonSave, &QToolButton::clicked, this, run(&AbonentsPage::btAbonSaveClick));
    connect(ui->btAbonDel, &QToolButton::clicked, this, run(&AbonentsPage::btAbonDelClick));
    connect(ui->btInterceptListAdd, &QToolButton::clicked, this, run(&AbonentsPage::btInterceptListAddClick));
    connect(ui->btInterceptListDel, &QToolButton::clicked, this, run(&AbonentsPage::btInterceptListDelClick));
    connect(ui->lbAddListIntercept, &QListView::doubleClicked, this, run(&AbonentsPage::btInterceptListAddClick));
    connect(ui->lbInterceptList, &QListView::doubleClicked, this, run(&AbonentsPage::btInterceptListDelClick));
    // Clicks only: setting a box while loading the panel must not commit.
    connect(ui->cbIncomingNotification, &QCheckBox::clicked, this, run(&AbonentsPage::btAbonSaveClick));
    connect(ui->cbAbonentPlant, &QCheckBox::clicked, this, run(&AbonentsPage::btAbonSaveClick));
    // textChanged also fires for text set by the program, so the colour follows loading as well as
    // typing. Nothing is saved here; that waits until the edit is left.
    connect(ui->edAbonentNumber, &QLineEdit::textChanged, this, [this] { edAbonentNumberChange(); });
    connect(list, &QTreeView::doubleClicked, this, [this] {
        if (selectedCount() > 0)
            ui->edAbonentNumber->setFocus(Qt::OtherFocusReason);
    });

    // Entering an edit clears its changed flag and leaving it saves only if the flag was set
    // since, so tabbing through the panel writes nothing. An edit missing from this list would not
    // save on exit; its text would reach the record only with the next save started elsewhere.
    for (QLineEdit *edit : {ui->edAbonentNumber, ui->edAbonentDescription, ui->edAbonTimeout, ui->edAbonPostBox,
                            ui->edNodes, ui->edAbonAON, ui->edAbonGroup, ui->edAbonNumInGroup}) {
        EditCommit *c = EditCommit::attach(edit);
        c->onEnter([c] { c->clearChanged(); }); // edNodesEnter
        c->onExit([this, c] {                   // edNodesExit
            if (c->changed())
                btAbonSaveClick();
        });
    }
}

AbonentsPage::~AbonentsPage() = default;

// Copies one record into the widgets and turns its intercept numbers into subscribers. A row
// without a record leaves the panel as it is. The candidates come last because they leave out
// whatever m_intercept holds by then.
void AbonentsPage::loadPanel(int row)
{
    TAbonentRec *r = record(row);
    if (!r)
        return;
    setEditText(ui->edNodes, d(r->AK));
    setEditText(ui->edAbonentNumber, d(r->Number));
    // The text may be the one shown before, and then no change recolours it.
    edAbonentNumberChange();
    setEditText(ui->edAbonentDescription, d(r->Desc));
    setEditText(ui->edAbonPostBox, d(r->AAPostBox));
    setEditText(ui->edAbonAON, d(r->AON));
    setEditText(ui->edAbonTimeout, QString::number(r->TimeOut));
    setEditText(ui->edAbonGroup, d(r->Group));
    // -1 stands for no number in the group and is shown as an empty edit; the save reads an empty
    // edit back as -1, so the value survives the round trip. The timeout has no such case, and its
    // -1 appears as "-1".
    setEditText(ui->edAbonNumInGroup, r->NumInGroup == -1 ? QString() : QString::number(r->NumInGroup));
    ui->cbIncomingNotification->setChecked(r->IncomingNotification != 0);
    ui->cbAbonentPlant->setChecked(r->PlantPlace != 0);

    // The list is stored as numbers but edited as subscribers. A number that no subscriber has
    // gets no line: for a stored 101,999 without a subscriber 999, only 101 is shown.
    std::vector<TAbonentRec *> intercepted;
    for (const QByteArray &number : splitCommaText(r->InterceptList)) {
        if (TAbonentRec *found = FindAbonentByNumber(document().model(), number))
            intercepted.push_back(found);
    }
    m_intercept->setLines(intercepted);
    FillInterceptCandidates();
}

void AbonentsPage::clearPanel()
{
    for (QLineEdit *edit : {ui->edNodes, ui->edAbonentNumber, ui->edAbonentDescription, ui->edAbonPostBox,
                            ui->edAbonAON, ui->edAbonTimeout, ui->edAbonGroup, ui->edAbonNumInGroup})
        clearPanelEdit(edit);
    // Set, not clicked: clearing commits nothing.
    ui->cbIncomingNotification->setChecked(false);
    ui->cbAbonentPlant->setChecked(false);
    m_intercept->clear();
    m_candidates->clear();
}

// Offers the subscribers that are neither the one shown nor already intercepted. With A, B, C and
// D in the model, A shown and C intercepted, the candidates are B and D.
void AbonentsPage::FillInterceptCandidates()
{
    // Records are compared by address, not by number, so two subscribers sharing a number remain
    // separate entries. A line whose subscriber is gone adds a null pointer, which matches no
    // record.
    QSet<const TAbonentRec *> taken;
    for (int i = 0; i < m_intercept->count(); ++i)
        taken.insert(m_intercept->subscriber(i));
    const TAbonentRec *current = record(currentRow());
    std::vector<TAbonentRec *> candidates;
    candidates.reserve(document().model().Abonents.size());
    for (const auto &a : document().model().Abonents) {
        if (a.get() != current && !taken.contains(a.get()))
            candidates.push_back(a.get());
    }
    m_candidates->setLines(candidates);
    setCurrentRow(ui->lbAddListIntercept, 0);
}

void AbonentsPage::appendDefaultRecord()
{
    // The model owns each record through a unique_ptr, so adding one leaves the addresses of the
    // others unchanged, and the line models and FillInterceptCandidates work with those addresses.
    document().model().Abonents.push_back(std::make_unique<TAbonentRec>(TAbonentRec::newOnPage()));
}

// Columns 0 and 1 are keyed by the integers read from Number and AK, so 9 comes before 10, which
// as text would be the other way round; an unreadable value counts as 0. The other columns use the
// text shown in the cell. The row must have a record, since it is dereferenced unchecked.
ListPage::SortKey AbonentsPage::sortKey(int row, int column) const
{
    const TAbonentRec &r = *record(row);
    if (column == 0)
        return SortKey{true, readInteger(r.Number, 0), {}};
    if (column == 1)
        return SortKey{true, readInteger(r.AK, 0), {}};
    return SortKey{false, 0, cellText(row, column)};
}

QString AbonentsPage::deleteName(int row) const
{
    return d(record(row)->Number);
}

// Deleting a subscriber can end a duplicate, so the warning is worked out again.
void AbonentsPage::afterDelete()
{
    CheckNumberConsistency();
}

void AbonentsPage::btAbonNewClick()
{
    newItem();
}

void AbonentsPage::btAbonDelClick()
{
    deleteSelected();
}

// Rewrites the current record from the whole panel, not only from the field that changed. Without
// a current row, or while the panel is not live, no record is written, but the number check at the
// end still runs.
void AbonentsPage::btAbonSaveClick()
{
    const int row = currentRow();
    // The scope lives to the end of the method, so the number check runs inside the same step.
    // When an intercept handler calls this method, the scope is nested in the one opened there.
    EditHistory::Scope step(document().history(),
                            QStringLiteral("изменение абонента %1").arg(ui->edAbonentNumber->text()));
    // With several subscribers selected the panel shows none of them alone.
    if (row >= 0 && panelIsLive()) {
        document().setModified(true);
        TAbonentRec &r = *record(row);
        // Every member starts again from its default, so a new member of the record must also be
        // set below or each save would reset it.
        r = TAbonentRec();
        r.AK = e(ui->edNodes->text());
        r.TimeOut = readInteger(e(ui->edAbonTimeout->text()), -1);
        r.Number = e(ui->edAbonentNumber->text());
        r.Desc = e(ui->edAbonentDescription->text());
        r.AAPostBox = e(ui->edAbonPostBox->text());
        r.AON = e(ui->edAbonAON->text());
        r.Group = e(ui->edAbonGroup->text());
        r.NumInGroup = readInteger(e(ui->edAbonNumInGroup->text()), -1);
        r.IncomingNotification = ui->cbIncomingNotification->isChecked() ? 1 : 0;
        r.PlantPlace = ui->cbAbonentPlant->isChecked() ? 1 : 0;
        // The lines refer to subscribers, so the list is rebuilt from the numbers they have now.
        // r.Number is assigned before this, so a subscriber found in its own list contributes its
        // new number.
        QList<QByteArray> numbers;
        for (const TAbonentRec *target : m_intercept->liveSubscribers())
            numbers.append(target->Number);
        // The add refuses a list that would not fit, so this is whole.
        r.InterceptList = joinCommaText(numbers);
        updateRow(row);
    }
    CheckNumberConsistency();
}

// Moves the selected candidate into the intercept list and saves the panel. All the checks come
// before moveTo, so a refusal by exception leaves both lists and the record unchanged.
void AbonentsPage::btInterceptListAddClick()
{
    const int at = selectedCurrentRow(ui->lbAddListIntercept);
    if (at < 0)
        return;
    const TAbonentRec *rec = m_candidates->subscriber(at);
    // A subscriber deleted since the list was made can no longer be added.
    if (!rec)
        return;
    EditHistory::Scope step(document().history(),
                            QStringLiteral("изменение списка перехвата абонента %1").arg(ui->edAbonentNumber->text()));
    // One pass does two jobs: it refuses a subscriber already listed and collects the numbers for
    // the length check. Lines whose subscriber is gone are skipped.
    QList<QByteArray> numbers;
    for (int i = 0; i < m_intercept->count(); ++i) {
        const TAbonentRec *existing = m_intercept->subscriber(i);
        if (existing == rec)
            throw AppError{QStringLiteral("Абонент \"%1\" уже есть в списке.").arg(m_candidates->text(at))};
        if (existing)
            numbers.append(existing->Number);
    }
    numbers.append(rec->Number);
    // The length is measured on the joined text, separators included: 101, 102 and 103 take 11
    // bytes, not 9. A list of exactly the capacity still passes.
    if (joinCommaText(numbers).size() > decltype(TAbonentRec::InterceptList)::capacity)
        throw AppError{QString::fromUtf8(kTooLongIntercept)};
    m_candidates->moveTo(at, *m_intercept);
    // clear() drops the current index along with the selection, so the next add needs a fresh
    // choice instead of taking the candidate that slid into this row.
    ui->lbAddListIntercept->selectionModel()->clear();
    btAbonSaveClick();
}

// Moves the entry back among the candidates, then saves the panel, which rebuilds the stored list
// without it.
void AbonentsPage::btInterceptListDelClick()
{
    const int at = selectedCurrentRow(ui->lbInterceptList);
    if (at < 0)
        return;
    EditHistory::Scope step(document().history(),
                            QStringLiteral("изменение списка перехвата абонента %1").arg(ui->edAbonentNumber->text()));
    m_intercept->moveTo(at, *m_candidates);
    // The current row stays at the same position, or on the new last entry: removing row 2 of
    // three leaves two entries and makes row 1 current, so repeated clicks can work through the
    // list.
    if (m_intercept->count() > 0)
        setCurrentRow(ui->lbInterceptList, qMin(at, m_intercept->count() - 1));
    btAbonSaveClick();
}

// Applies one change to all the selected subscribers. Cancelling the dialog or returning an empty
// change leaves before a history step is opened or the document is marked modified. No number
// check follows, because the dialog offers no field for the subscriber's number.
void AbonentsPage::editSelected()
{
    const int count = selectedCount();
    if (count < 2)
        return;
    // The selection comes as ranges, so each is expanded: 2 to 4 and 7 to 7 give rows 2, 3, 4 and
    // 7. The ranges need not come in ascending order.
    std::vector<int> rows;
    for (const QItemSelectionRange &r : ui->lvAbonents->selectionModel()->selection()) {
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows.push_back(row);
    }
    BulkEditDialog dialog(ui->lvAbonents->window(), count);
    if (Prompts::instance().execDialog(dialog) != QDialog::Accepted)
        return;
    const AbonentBulkChange change = dialog.change();
    if (change.isEmpty())
        return;
    EditHistory::Scope step(document().history(),
                            QStringLiteral("изменение %1").arg(countPhrase(count, "абонента", "абонентов")));
    document().setModified(true);
    applyBulkChange(document().model(), rows, change);
    // rowsChanged takes a single span, so it runs from the lowest to the highest row: rows 7, 2
    // and 3 announce 2 to 7, including unchanged rows between them. At least two subscribers are
    // selected here, so the iterators can be dereferenced.
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    model()->rowsChanged(*low, *high);
}

// First means first in list order, not first among the shared numbers: the rows are walked from
// the top until one has any of those numbers. Without duplicates the selection stays as it is.
void AbonentsPage::selectFirstDuplicate()
{
    const QList<QByteArray> shared = duplicatedNumbers(document().model());
    if (shared.isEmpty())
        return;
    const QSet<QByteArray> numbers(shared.begin(), shared.end());
    for (int row = 0; row < recordCount(); ++row) {
        if (numbers.contains(record(row)->Number.bytes())) {
            selectOnly(row);
            return;
        }
    }
}

bool AbonentsPage::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ui->lError || watched == m_sharedNumbers) && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        runCommand(ui->lError->window(), [this] { selectFirstDuplicate(); });
        return true;
    }
    // Every other event must go on to the base class, which has a filter of its own.
    return ListPage::eventFilter(watched, event);
}

void AbonentsPage::edAbonentNumberChange()
{
    colourDuplicateNumber(ui->edAbonentNumber, currentRow(), recordCount(),
                          [this](int row) { return d(record(row)->Number); });
}

bool AbonentsPage::CheckNumberConsistency()
{
    // The leading :: selects the free function; without it the name would resolve to this method,
    // which takes no argument.
    const bool duplicates = ::CheckNumberConsistency(document().model());
    // The labels are refreshed before notifyNumbersChecked, so they already show the new state
    // when others are told.
    showDuplicates();
    document().notifyNumbersChecked();
    return duplicates;
}

void AbonentsPage::showDuplicates()
{
    const QList<QByteArray> shared = duplicatedNumbers(document().model());
    const bool duplicates = !shared.isEmpty();
    if (duplicates) {
        // The sentence stays as it is; the numbers follow it.
        QStringList names;
        for (qsizetype i = 0; i < shared.size() && i < kListedDuplicates; ++i)
            names.append(shared[i].isEmpty() ? QString::fromUtf8(kEmptyNumber) : d(shared[i]));
        if (shared.size() > kListedDuplicates)
            names.append(QStringLiteral("…"));
        m_sharedNumbers->setText(QString::fromUtf8(kSharedNumbers).arg(names.join(QStringLiteral(", "))));
    }
    // Without duplicates the number label keeps its former text, which does no harm because both
    // labels are hidden together.
    ui->lError->setVisible(duplicates);
    m_sharedNumbers->setVisible(duplicates);
}
