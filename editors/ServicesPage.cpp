/*
 * Edits the services of the settings document through a list and a panel of three edits. The base
 * list page gets what is particular to services from the overrides here: filling and clearing the
 * panel, the default record, sort keys and the name for a delete. Saving runs the other way:
 * btServiceSaveClick(), reached from its button or on leaving a changed edit, rebuilds the record
 * from the panel, refreshes its row and runs the number check. Records hold Windows-1251 bytes and
 * widgets hold QString, so text passes through d() on the way out and e() on the way in.
 */
#include "ServicesPage.h"

#include "DocumentModels.h"
#include <QTreeView>

#include "ListFilter.h"

#include <QHeaderView>

#include "EditCommit.h"
#include "PageCommands.h"
#include "document/AppError.h"
#include "document/EditHistory.h"
#include "document/SettingsDocument.h"
#include "settings/Cp1251.h"
#include "settings/IntegerText.h"

#include <QVBoxLayout>

namespace {

QString d(const QByteArray &bytes)
{
    return cp1251::decode(bytes);
}

QByteArray e(const QString &text)
{
    return cp1251::encode(text);
}

const char kNoServiceNumber[] =
    "У службы должен быть номер: служба без номера при следующем чтении настроек станет абонентом.";

} // namespace

// PageUi is the first base, so its widgets are already built when the RecordsPage initializer
// reads them from `ui`. Swapping the two bases would read `ui` before it exists.
ServicesPage::ServicesPage(SettingsDocument &document, DocumentModels &models, QWidget *tab,
                           std::function<void()> checkNumbers, QObject *parent)
    : PageUi(tab), RecordsPage(&TAtsSettings::Services, document, models.services(), ui->lvServices, ui->pServiceEdit,
                               ui->pServiceEditCap, parent),
      m_checkNumbers(std::move(checkNumbers))
{
    addFilter(QStringLiteral("flServices"));
    setStepNames({"выделенные номера", "добавление сервисного номера", "удаление номера", "номера", "номеров",
                  "сортировка сервисных номеров"});
    QTreeView *list = ui->lvServices;
    // The widths are the page's own; the last column does not stretch over them.
    list->header()->setStretchLastSection(false);
    list->setColumnWidth(0, 70);
    list->setColumnWidth(1, 110);
    list->setColumnWidth(2, 200);

    // Wraps a member function as a slot that goes through runCommand() with the page's window, so
    // the three buttons share one way of running their commands.
    const auto run = [this](auto handler) {
        return [this, handler] { runCommand(ui->lvServices->window(), [this, handler] { (this->*handler)(); }); };
    };
    connect(ui->btServiceNew, &QToolButton::clicked, this, run(&ServicesPage::btServiceNewClick));
    connect(ui->btServiceSave, &QToolButton::clicked, this, run(&ServicesPage::btServiceSaveClick));
    connect(ui->btServiceDel, &QToolButton::clicked, this, run(&ServicesPage::btServiceDelClick));
    connect(ui->edServiceNumber, &QLineEdit::textChanged, this, [this] { edServiceNumberChange(); });
    connect(list, &QTreeView::doubleClicked, this, [this] {
        if (selectedCount() > 0)
            ui->edServiceNumber->setFocus(Qt::OtherFocusReason);
    });
    for (QLineEdit *edit : {ui->edServiceNumber, ui->edServiceDescription, ui->edServiceScn}) {
        EditCommit *c = EditCommit::attach(edit);
        // Entering an edit clears its changed flag, so leaving it saves only when it was changed
        // in between. The save takes all three edits, not just the one being left.
        c->onEnter([c] { c->clearChanged(); });
        c->onExit([this, c] { // edServiceNumberExit
            if (c->changed())
                btServiceSaveClick();
        });
    }
}

ServicesPage::~ServicesPage() = default;

void ServicesPage::loadPanel(int row)
{
    const TServiceRec *r = record(row);
    if (!r)
        return;
    setEditText(ui->edServiceNumber, d(r->Service));
    // The text may be the one shown before, and then no change recolours it.
    edServiceNumberChange();
    setEditText(ui->edServiceDescription, d(r->Desc));
    setEditText(ui->edServiceScn, QString::number(r->ServiceScn));
}

void ServicesPage::clearPanel()
{
    // The colour is reset along with the text, so the red of a duplicate number does not stay on
    // an empty panel.
    for (QLineEdit *edit : {ui->edServiceNumber, ui->edServiceDescription, ui->edServiceScn})
        clearPanelEdit(edit);
}

void ServicesPage::appendDefaultRecord()
{
    auto rec = std::make_unique<TServiceRec>();
    // A new service starts with a number that is not blank, because a section without one is read
    // back as a subscriber.
    rec->Service = "0";
    rec->Desc = "0";
    rec->ServiceScn = -1;
    document().model().Services.push_back(std::move(rec));
}

ListPage::SortKey ServicesPage::sortKey(int row, int column) const
{
    // The row must be inside the list: record() gives null outside it, and nothing checks for that
    // here.
    const TServiceRec &r = *record(row);
    // The number and the scenario index give integer keys, marked by the leading true; any other
    // column sorts by the decoded description.
    if (column == 0)
        return SortKey{true, readInteger(r.Service, 0), {}};
    if (column == 1)
        return SortKey{true, r.ServiceScn, {}};
    return SortKey{false, 0, d(r.Desc)};
}

QString ServicesPage::deleteName(int row) const
{
    return d(record(row)->Service);
}

void ServicesPage::afterDelete()
{
    // A removal changes which numbers are in use, so the check runs again, as it does after a
    // save.
    m_checkNumbers();
}

void ServicesPage::btServiceNewClick()
{
    newItem();
}

void ServicesPage::btServiceDelClick()
{
    deleteSelected();
}

void ServicesPage::btServiceSaveClick()
{
    const int row = currentRow();
    // A service is told from a subscriber by its number alone (the reader
    // takes a section without one, or with blanks only, for a subscriber).
    if (row >= 0 && panelIsLive() && ui->edServiceNumber->text().trimmed().isEmpty()) {
        // The stored number goes back into the edit before the throw, so the panel does not keep
        // showing a blank that was refused. The record itself has not been touched yet.
        setEditText(ui->edServiceNumber, d(record(row)->Service));
        throw AppError{QString::fromUtf8(kNoServiceNumber)};
    }
    // The scope opens before the first change to the document and lasts to the end of the
    // function, so it covers the record's new values and the number check.
    EditHistory::Scope step(document().history(),
                            QStringLiteral("изменение сервисного номера %1").arg(ui->edServiceNumber->text()));
    if (row >= 0 && panelIsLive()) {
        document().setModified(true);
        TServiceRec &r = *record(row);
        // The record starts again from its defaults, so a field that is not filled from the panel
        // below does not keep its earlier value. The object stays the same one, and pointers to it
        // remain valid.
        r = TServiceRec();
        r.ServiceScn = readInteger(e(ui->edServiceScn->text()), -1);
        r.Service = e(ui->edServiceNumber->text());
        r.Desc = e(ui->edServiceDescription->text());
        updateRow(row);
    }
    m_checkNumbers();
}

void ServicesPage::edServiceNumberChange()
{
    // Only other services count; subscribers' numbers do not.
    colourDuplicateNumber(ui->edServiceNumber, currentRow(), recordCount(),
                          [this](int row) { return d(record(row)->Service); });
}
