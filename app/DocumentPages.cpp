// The six document pages in the tab control, their arrows and their keys.
#include "DocumentPages.h"

#include "KeyRouter.h"
#include "document/AppError.h"
#include "document/EditHistory.h"
#include "document/SettingsDocument.h"
#include "editors/AONsPage.h"
#include "editors/AbonentsPage.h"
#include "editors/CommonPage.h"
#include "editors/IncomingPage.h"
#include "editors/MasksPage.h"
#include "editors/ServicesPage.h"

#include <QHBoxLayout>
#include <QHash>
#include "editors/DocumentModels.h"
#include "checks/ConfigCheck.h"
#include "settings/Cp1251.h"
#include "editors/TextListModel.h"
#include "editors/PageUi.h"
#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>
#include "editors/PageCommands.h"
#include <QListView>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Ties six editor pages to one tab control and one document. The constructor builds the shared
// models, then the pages on them, then hooks up undo history, splitters, arrows, keys and tab
// switches in that order, since later steps use what earlier ones made. A tab switch runs
// pcEditChange, which sets m_orderedList; the arrow buttons and move keys act through that pointer
// and do nothing while it is null. Undo and redo reach the models first and the pages after.
// Navigation to a finding or a number brings the tab forward before it selects a row and sets the
// focus. Tabs are told apart by their "Tag" property in pcEditChange and by widget pointer
// elsewhere.
int tagOf(const QWidget *w)
{
    return w ? w->property("Tag").toInt() : 0;
}

} // namespace

DocumentPages::DocumentPages(QWidget *window, SettingsDocument &document, const Tabs &tabs, KeyRouter &keys)
    : m_window(window), m_document(document), m_tabs(tabs)
{
    // Made before the pages, which take a reference to it. Being declared before them in the
    // class, it is also destroyed after them.
    m_models = std::make_unique<DocumentModels>(document);
    m_abonents = std::make_unique<AbonentsPage>(document, *m_models, tabs.abonents);
    // The services page gets a callback into the subscribers page, as the check of numbers lives
    // there. The callback looks m_abonents up when it runs, so that page has to exist whenever the
    // services page may call it.
    m_services = std::make_unique<ServicesPage>(document, *m_models, tabs.services,
                                                [this] { m_abonents->CheckNumberConsistency(); });
    m_incoming = std::make_unique<IncomingPage>(document, *m_models, tabs.incoming);
    m_masks = std::make_unique<MasksPage>(document, *m_models, tabs.masks);
    m_aons = std::make_unique<AONsPage>(document, *m_models, tabs.aons);
    m_common = std::make_unique<CommonPage>(document, tabs.common);
    m_history = &document.history();
    connect(m_history, &EditHistory::aboutToRestore, this,
            [this](const ModelRestore &restore) { m_models->aboutToRestore(restore); });
    // The models come first, so the pages select and scroll in lists that already hold the
    // restored records; listeners of the document are told last, when the pages agree with it.
    connect(m_history, &EditHistory::restored, this, [this, &document](const ModelRestore &restore) {
        m_models->restored(restore);
        showRestored(restore);
        document.notifyRecordsChanged();
    });
    for (QWidget *tab : {tabs.abonents, tabs.services, tabs.incoming, tabs.masks, tabs.aons, tabs.common}) {
        // Each form's row of columns is named after the form: "AbonentsPageLayout".
        for (auto *row : tab->findChildren<QHBoxLayout *>()) {
            // The first row with a matching name is the one split; the search of this tab ends
            // there, whether or not splitRow gave a splitter.
            if (row->objectName().endsWith(QLatin1String("PageLayout"))) {
                // Six characters come off the end: "AbonentsPageLayout" becomes "AbonentsPage",
                // and the splitter is named "spAbonentsPage".
                const QString name = QStringLiteral("sp") + row->objectName().chopped(int(qstrlen("Layout")));
                if (QSplitter *s = splitRow(row, name)) {
                    // The scenario's parameters and the descriptors share the
                    // common page in halves.
                    if (tab == tabs.common)
                        s->setStretchFactor(1, 1);
                    m_splitters.append(s);
                }
                break;
            }
        }
    }
    // The arrows must exist before the tab signal is connected below, because pcEditChange moves
    // and shows m_upDown without a null check.
    createArrows();
    routeKeys(keys);
    connect(tabs.pcEdit, &QTabWidget::currentChanged, this, [this] { pcEditChange(); });
}

// Defined here, where the page classes are complete: the header only declares them, and unique_ptr
// needs the full type to delete its object.
DocumentPages::~DocumentPages() = default;

void DocumentPages::createArrows()
{
    // One pair of arrows, moved onto the bar of whichever ordered page is active.
    m_upDown = new QWidget(m_window);
    m_upDown->setObjectName(QStringLiteral("pUpDown"));
    auto *upDownLayout = new QHBoxLayout(m_upDown);
    upDownLayout->setContentsMargins(0, 0, 0, 0);
    upDownLayout->setSpacing(0);
    for (auto [name, arrow] : {std::pair{"btUp", Qt::UpArrow}, std::pair{"btDown", Qt::DownArrow}}) {
        auto *b = new QToolButton(m_upDown);
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(arrow);
        b->setAutoRaise(true);
        // A click on an arrow leaves the keyboard focus where it was, so the user can go on
        // working in the list.
        b->setFocusPolicy(Qt::NoFocus);
        upDownLayout->addWidget(b);
        connect(b, &QToolButton::clicked, this,
                arrow == Qt::UpArrow ? &DocumentPages::btUpClick : &DocumentPages::btDownClick);
    }
    // Stays hidden until pcEditChange finds an ordered page in front.
    m_upDown->hide();
}

void DocumentPages::routeKeys(KeyRouter &keys)
{
    QWidget *window = m_window;
    // The stored handlers outlive this call, so they copy the window pointer and the command; the
    // router is captured by reference because it is used during the call alone. Both commands go
    // through runCommand with the window.
    const auto route = [&keys, window](QWidget *list, auto insert, auto remove) {
        keys.setListCommands(
            list, [window, insert] { runCommand(window, insert); }, [window, remove] { runCommand(window, remove); });
    };
    AbonentsPage *abonents = m_abonents.get();
    route(
        abonents->list(), [abonents] { abonents->btAbonNewClick(); }, [abonents] { abonents->btAbonDelClick(); });
    IncomingPage *incoming = m_incoming.get();
    route(
        incoming->list(), [incoming] { incoming->btInNewClick(); }, [incoming] { incoming->btInDelClick(); });
    MasksPage *masks = m_masks.get();
    route(
        masks->orderedList(), [masks] { masks->btMaskNewClick(); }, [masks] { masks->btMaskDelClick(); });
    // Not wrapped in runCommand here, since btUpClick and btDownClick do that themselves.
    keys.setMoveCommands([this] { btUpClick(); }, [this] { btDownClick(); });
}

void DocumentPages::showRestored(const ModelRestore &restore)
{
    // The page of the step comes to the front, at the first element it changed.
    QWidget *page = nullptr;
    // The first changed page in the order of the calls below wins: a step that touched both
    // services and masks brings services forward.
    const auto show = [&page](QWidget *tab, bool changed) {
        if (changed && !page)
            page = tab;
    };
    show(m_tabs.abonents, restore.abonents.changed());
    show(m_tabs.services, restore.services.changed());
    show(m_tabs.incoming, restore.incoming.changed());
    show(m_tabs.masks, restore.masks.changed());
    show(m_tabs.aons, restore.aons.changed());
    show(m_tabs.common, restore.scenario);
    m_abonents->showRestored(restore.abonents);
    // Runs on every restored step, also when no subscriber changed.
    m_abonents->showDuplicates();
    m_services->showRestored(restore.services);
    m_incoming->showRestored(restore.incoming);
    m_masks->showRestored(restore.masks);
    m_aons->showRestored(restore.aons);
    if (restore.scenario)
        m_common->fill();
    // The pages are up to date by now, so the pcEditChange that this switch sets off works on
    // restored lists. A hidden tab is not brought forward.
    if (page && m_tabs.pcEdit->currentWidget() != page && m_tabs.pcEdit->isTabVisible(m_tabs.pcEdit->indexOf(page)))
        m_tabs.pcEdit->setCurrentWidget(page);
}

QList<QHeaderView *> DocumentPages::listHeaders() const
{
    // The two ordered pages are absent because their lists are QListViews, which have no header.
    return {m_abonents->list()->header(), m_services->list()->header(), m_incoming->list()->header()};
}

// Works from coarse to fine: the tab, then the row, then the control. A step that finds nothing
// leaves the focus at the previous one. A Services finding with row 4 and field "Desc" reveals row
// 4 and ends in "edServiceDescription"; with an unknown field it ends in the list. The keys of the
// tables must match the field names of the findings, and the values the object names in the forms.
void DocumentPages::showPlace(const CheckFinding &finding)
{
    using Page = CheckFinding::Page;
    // The control that edits each member, by page.
    static const QHash<QString, const char *> abonentControls{{"Number", "edAbonentNumber"},
                                                              {"AK", "edNodes"},
                                                              {"Desc", "edAbonentDescription"},
                                                              {"TimeOut", "edAbonTimeout"},
                                                              {"AAPostBox", "edAbonPostBox"},
                                                              {"AON", "edAbonAON"},
                                                              {"Group", "edAbonGroup"},
                                                              {"NumInGroup", "edAbonNumInGroup"},
                                                              {"InterceptList", "lbInterceptList"},
                                                              {"IncomingNotification", "cbIncomingNotification"},
                                                              {"PlantPlace", "cbAbonentPlant"}};
    static const QHash<QString, const char *> serviceControls{
        {"Service", "edServiceNumber"}, {"ServiceScn", "edServiceScn"}, {"Desc", "edServiceDescription"}};
    static const QHash<QString, const char *> incomingControls{
        {"Mask", "edIncomingMask"}, {"Desc", "edIncomingMaskDesc"}, {"Numbers", "lbDepList"}};
    QWidget *tab = nullptr;
    ListPage *list = nullptr;
    OrderedList *ordered = nullptr;
    const QHash<QString, const char *> *controls = nullptr;
    const char *orderedControl = nullptr;
    switch (finding.page) {
    case Page::Abonents:
        tab = m_tabs.abonents;
        list = m_abonents.get();
        controls = &abonentControls;
        break;
    case Page::Services:
        tab = m_tabs.services;
        list = m_services.get();
        controls = &serviceControls;
        break;
    case Page::Incoming:
        tab = m_tabs.incoming;
        list = m_incoming.get();
        controls = &incomingControls;
        break;
    case Page::Masks:
        tab = m_tabs.masks;
        ordered = m_masks.get();
        orderedControl = "edMask";
        break;
    case Page::AONs:
        tab = m_tabs.aons;
        ordered = m_aons.get();
        orderedControl = "edAONNodes";
        break;
    case Page::Common: tab = m_tabs.common; break;
    }
    // Checked before anything is touched, so a finding on a hidden tab does not even raise the
    // window.
    if (!tab || !m_tabs.pcEdit->isTabVisible(m_tabs.pcEdit->indexOf(tab)))
        return;
    m_window->activateWindow();
    // The tab switch precedes the selection: pcEditChange may reselect a mask or pick the first
    // entry, and the finding's row has to have the last word.
    m_tabs.pcEdit->setCurrentWidget(tab);
    QWidget *focus = nullptr;
    // A row of -1, or one past the end of a list that has since become shorter, selects nothing.
    if (list && finding.row >= 0 && finding.row < list->model()->rowCount()) {
        list->reveal(finding.row);
        focus = list->list();
    } else if (ordered && finding.row >= 0 && finding.row < ordered->orderedList()->model()->rowCount()) {
        setCurrentRow(ordered->orderedList(), finding.row);
        focus = ordered->orderedList();
    }
    // On the record pages the field alone picks the control, even without a valid row. On the
    // ordered pages the single edit control is used only once a row was selected. The common page
    // has neither, so just its tab is shown.
    const char *control = controls ? controls->value(finding.field, nullptr) : (focus ? orderedControl : nullptr);
    // A missing or disabled control cannot take the focus; the list keeps it then.
    if (QWidget *w = control ? tab->findChild<QWidget *>(QLatin1String(control)) : nullptr; w && w->isEnabled())
        focus = w;
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

namespace {

enum class NumberList { Abonents, Services, Incoming };

// The list a number is looked for in: the one of the page shown, else the subscribers.
// The first record whose key is `key`; -1 when none is.
template<typename Rec, typename KeyOf>
int firstRowWith(const std::vector<std::unique_ptr<Rec>> &records, const QByteArray &key, KeyOf keyOf)
{
    // With duplicate keys the lowest index wins. The comparison is byte for byte, so "0101" does
    // not find "101".
    for (size_t i = 0; i < records.size(); ++i) {
        if (keyOf(*records[i]) == key)
            return int(i);
    }
    return -1;
}

NumberList numberListShown(const DocumentPages::Tabs &tabs)
{
    const QWidget *page = tabs.pcEdit->currentWidget();
    if (page == tabs.services)
        return NumberList::Services;
    if (page == tabs.incoming)
        return NumberList::Incoming;
    // Any other tab, such as masks or help, searches the subscribers; goToNumber and the prompt
    // both rely on this, so the question always names the list that is searched.
    return NumberList::Abonents;
}

} // namespace

QString DocumentPages::goToNumberPrompt() const
{
    return goToNumberWhat() + QLatin1Char(':');
}

QString DocumentPages::goToNumberWhat() const
{
    switch (numberListShown(m_tabs)) {
    case NumberList::Services: return QStringLiteral("Номер службы");
    case NumberList::Incoming: return QStringLiteral("Маска входящих");
    case NumberList::Abonents: break;
    }
    return QStringLiteral("Номер абонента");
}

bool DocumentPages::goToNumber(const QString &number)
{
    // The records hold their numbers as bytes, so the typed text is encoded once and compared in
    // that form.
    const QByteArray key = cp1251::encode(number);
    const TAtsSettings &m = m_document.model();
    int row = -1;
    QWidget *tab = m_tabs.abonents;
    ListPage *list = m_abonents.get();
    switch (numberListShown(m_tabs)) {
    case NumberList::Abonents:
        row = firstRowWith(m.Abonents, key, [](const TAbonentRec &r) { return r.Number.bytes(); });
        break;
    case NumberList::Services:
        tab = m_tabs.services;
        list = m_services.get();
        row = firstRowWith(m.Services, key, [](const TServiceRec &r) { return r.Service.bytes(); });
        break;
    case NumberList::Incoming:
        tab = m_tabs.incoming;
        list = m_incoming.get();
        row = firstRowWith(m.IncomingMasks, key, [](const TIncomingMaskRec &r) { return r.Mask; });
        break;
    }
    // Nothing has been switched or selected yet, so a failed search leaves the user's page and
    // selection alone.
    if (row < 0)
        return false;
    // From a page without numbers this moves to the subscribers. The row is revealed after the
    // switch, and the focus set last.
    m_tabs.pcEdit->setCurrentWidget(tab);
    list->reveal(row);
    list->list()->setFocus(Qt::OtherFocusReason);
    return true;
}

int DocumentPages::selectedCountShown() const
{
    const QWidget *page = m_tabs.pcEdit->currentWidget();
    if (page == m_tabs.abonents)
        return m_abonents->selectedCount();
    if (page == m_tabs.services)
        return m_services->selectedCount();
    if (page == m_tabs.incoming)
        return m_incoming->selectedCount();
    // The casts give both branches one pointer type, which the conditional operator needs for two
    // unrelated page classes.
    const OrderedList *ordered = page == m_tabs.masks  ? static_cast<const OrderedList *>(m_masks.get())
                                 : page == m_tabs.aons ? static_cast<const OrderedList *>(m_aons.get())
                                                       : nullptr;
    // A view has no selection model until a model is set on it; that counts as nothing selected.
    if (ordered && ordered->orderedList()->selectionModel())
        return int(ordered->orderedList()->selectionModel()->selectedRows().size());
    return 0;
}

QList<QAbstractItemView *> DocumentPages::selectableViews() const
{
    // Keep these five in step with selectedCountShown: a list counted there but absent here would
    // leave whoever watches these selections with a stale count.
    return {m_abonents->list(), m_services->list(), m_incoming->list(), m_masks->orderedList(), m_aons->orderedList()};
}

void DocumentPages::clearPages()
{
    m_abonents->clear();
    m_services->clear();
    m_incoming->clear();
    m_masks->clear();
    m_aons->clear();
    m_common->clear();
}

void DocumentPages::fillPages()
{
    m_abonents->fill();
    m_services->fill();
    m_incoming->fill();
    m_masks->fill();
    m_aons->fill();
    m_common->fill();
}

void DocumentPages::CheckNumberConsistency()
{
    m_abonents->CheckNumberConsistency();
}

void DocumentPages::showPages(bool loaded)
{
    QTabWidget *pc = m_tabs.pcEdit;
    const int abonents = pc->indexOf(m_tabs.abonents);
    // Read before the loop changes it. One tab can speak for all, as the loop shows and hides
    // every tab but help together.
    const bool wasHidden = !pc->isTabVisible(abonents);
    {
        // Hiding the current tab makes QTabWidget choose another one, and each such change would
        // run pcEditChange halfway through the loop.
        const QSignalBlocker block(pc);
        for (int i = 0; i < pc->count(); ++i) {
            if (pc->widget(i) != m_tabs.help)
                pc->setTabVisible(i, loaded);
        }
        if (!loaded)
            pc->setCurrentWidget(m_tabs.help);
    }
    // Applies when the pages come out of hiding. Loading again while they are visible leaves the
    // user on the tab in use.
    if (loaded && wasHidden) {
        {
            const QSignalBlocker block(pc);
            pc->setCurrentWidget(m_tabs.abonents);
        }
        // Called by hand because the signal was blocked, so it runs exactly once, also if the
        // subscribers tab was already current.
        pcEditChange();
        m_abonents->list()->setFocus();
    }
}

void DocumentPages::pcEditChange()
{
    // Cleared first, so on pages without an ordered list the arrows and move keys have no target.
    m_orderedList = nullptr;
    const int tag = tagOf(m_tabs.pcEdit->currentWidget());
    if (tag == 2) {
        m_incoming->reselect();
    } else if (tag == 3) {
        m_orderedList = m_masks.get();
        // Adding the pair to this bar's layout also reparents it, which takes it off the bar it
        // sat on before.
        m_masks->widgets().pMaskBar->layout()->addWidget(m_upDown);
    } else if (tag == 6) {
        m_orderedList = m_aons.get();
        m_aons->widgets().pAONBar->layout()->addWidget(m_upDown);
    }
    m_upDown->setVisible(tag == 3 || tag == 6);
    if (m_orderedList) {
        QListView *list = m_orderedList->orderedList();
        // A selection the user left here is kept; row 0 is taken only when there is none, and an
        // empty list stays without one.
        if (!list->selectionModel()->hasSelection() && list->model()->rowCount() > 0)
            setCurrentRow(list, 0); // runs the list's click handler
    }
}

void DocumentPages::btUpClick()
{
    // The move keys can arrive on any page, so a null list is a normal case and is ignored.
    if (m_orderedList)
        runCommand(m_window, [this] { m_orderedList->move(-1); });
}

void DocumentPages::btDownClick()
{
    if (m_orderedList)
        runCommand(m_window, [this] { m_orderedList->move(1); });
}
