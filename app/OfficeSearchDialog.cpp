/*
 * Shows a search over the offices as it runs. Find starts an OfficeSearch, whose steps come from
 * the event loop and report through signals: hits become table rows, progress moves the bar, and
 * each way a search can end goes through showEnd. Every table row has its entry in m_rows at the
 * same index, so the two are filled and cleared together and the table must stay unsorted.
 * Choosing a row stores that entry and accepts the dialog, and closing by any route stops the
 * search.
 */
#include "OfficeSearchDialog.h"

#include "DialogParts.h"
#include "WindowTexts.h"
#include "database/DbError.h"
#include "document/FieldCaptions.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using namespace window_text::search;
using recordcsv::List;

constexpr List kLists[] = {List::Abonents, List::Services, List::Incoming};
// The unreadable offices the status line names; the rest it counts.
constexpr int kNamedUnreadable = 5;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Abonents leaves the switch for the final return, which also gives any other value a result.
FieldList fieldListOf(List list)
{
    switch (list) {
    case List::Services: return FieldList::Services;
    case List::Incoming: return FieldList::Incoming;
    case List::Abonents: break;
    }
    return FieldList::Abonents;
}

// "Найдено: 5 в 21 офисе", "в 11 офисах": the noun agrees with the number.
QString foundText(int hits, int offices)
{
    // 21 gives 21 % 10 = 1 and 21 % 100 = 21, so the form for one; 11 and 111 both leave 11 after
    // % 100 and take the form for many.
    const bool one = offices % 10 == 1 && offices % 100 != 11;
    return utf8(one ? kFoundInOne : kFoundInMany).arg(hits).arg(offices);
}

} // namespace

OfficeSearchDialog::OfficeSearchDialog(DbQuery &query, const QStringList &listNames,
                                       std::function<void(const QString &)> showError, QWidget *parent)
    : QDialog(parent), m_search(query), m_listNames(listNames), m_showError(std::move(showError))
{
    QVBoxLayout *layout = dialogparts::column(this, QStringLiteral("OfficeSearchDialog"), utf8(kCaption));
    dialogparts::addText(layout, this, utf8(kSummary));

    auto *row = new QHBoxLayout;
    auto *what = new QLabel(utf8(kWhat), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("edSearchText"));
    what->setBuddy(m_text);
    auto *where = new QLabel(utf8(kWhere), this);
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("cbSearchList"));
    m_list->addItem(utf8(kAllLists));
    // Each item carries its List value as data; the item for all lists above carries none, and
    // list() tells it apart by that.
    for (const List list : kLists)
        m_list->addItem(m_listNames.value(int(list)), int(list));
    where->setBuddy(m_list);
    m_find = new QPushButton(utf8(kFind), this);
    m_find->setObjectName(QStringLiteral("btFind"));
    // Enter in the text starts the search.
    m_find->setDefault(true);
    row->addWidget(what);
    row->addWidget(m_text, 1);
    row->addWidget(where);
    row->addWidget(m_list);
    row->addWidget(m_find);
    layout->addLayout(row);

    QStringList headers;
    for (const char *column : kColumns)
        headers.append(utf8(column));
    m_results = dialogparts::list(this, QStringLiteral("tvSearchResults"), headers);
    m_results->setRootIsDecorated(false);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->header()->setStretchLastSection(true);
    // Lets eventFilter see Enter in the table before the dialog does.
    m_results->installEventFilter(this);
    layout->addWidget(m_results, 1);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbSearch"));
    m_progress->setTextVisible(true);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->hide();
    layout->addWidget(m_progress);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lSearchStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto *buttons = new QDialogButtonBox(this);
    m_stop = dialogparts::addButton(buttons, utf8(kStop), QDialogButtonBox::ActionRole, QStringLiteral("btStopSearch"));
    // Push buttons in a QDialog are auto-default, and would otherwise answer Enter when they have
    // the focus.
    m_stop->setAutoDefault(false);
    dialogparts::addButton(buttons, utf8(kClose), QDialogButtonBox::RejectRole, QStringLiteral("btClose"))
        ->setAutoDefault(false);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_find, &QPushButton::clicked, this, &OfficeSearchDialog::btFindClick);
    connect(m_stop, &QPushButton::clicked, this, &OfficeSearchDialog::btStopClick);
    connect(m_text, &QLineEdit::textChanged, this, &OfficeSearchDialog::enableButtons);
    connect(m_results, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { chooseRow(m_results->indexOfTopLevelItem(item)); });
    connect(&m_search, &OfficeSearch::found, this, &OfficeSearchDialog::addFound);
    connect(&m_search, &OfficeSearch::unreadable, this, [this](const QString &officeId, const QString &error) {
        m_unreadable.append(officeId);
        // The tooltip gathers one line for every unreadable office, while the status line names
        // only the first few. Both arguments go into one arg call, so a "%1" inside an identifier
        // or a message is not replaced in turn.
        m_status->setToolTip(m_status->toolTip() + (m_status->toolTip().isEmpty() ? QString() : QStringLiteral("\n"))
                             + QStringLiteral("\"%1\": %2").arg(officeId, error));
    });
    connect(&m_search, &OfficeSearch::progressed, this, &OfficeSearchDialog::showProgress);
    connect(&m_search, &OfficeSearch::finished, this, [this] { showEnd(Ending::Finished); });
    connect(&m_search, &OfficeSearch::failed, this, [this](const QString &message) {
        // The search has already ended when this signal arrives, so the buttons and the status are
        // settled before the error is shown.
        showEnd(Ending::Failed);
        if (m_showError)
            m_showError(utf8(kDatabaseError).arg(message));
    });
    enableButtons();
    resize(900, 520);
}

OfficeSearchDialog::~OfficeSearchDialog()
{
    // m_search is declared first and so destroyed last; stopping here closes the pass while the
    // other members still exist.
    m_search.stop();
}

void OfficeSearchDialog::setQuery(const QString &text, std::optional<recordcsv::List> list)
{
    m_text->setText(text);
    m_text->selectAll();
    // Index 0 is the item for all lists.
    m_list->setCurrentIndex(list ? m_list->findData(int(*list)) : 0);
}

QString OfficeSearchDialog::text() const
{
    return m_text->text();
}

std::optional<recordcsv::List> OfficeSearchDialog::list() const
{
    const QVariant data = m_list->currentData();
    if (!data.isValid())
        return std::nullopt;
    return List(data.toInt());
}

void OfficeSearchDialog::btFindClick()
{
    if (m_text->text().isEmpty())
        return;
    // The old search has to end before the rows are cleared, or its next step would add hits to
    // the new table.
    m_search.stop();
    m_results->clear();
    m_rows.clear();
    m_offices = 0;
    m_unreadable.clear();
    m_status->setToolTip(QString());
    recordsearch::Query query;
    query.text = m_text->text();
    query.list = list();
    try {
        // Counts the offices and opens the pass but reads none yet, so the status and the bar
        // below are set before the first hit can arrive. On DbError nothing is running, and
        // showEnd enables Find again.
        m_search.start(query);
    } catch (const DbError &e) {
        showEnd(Ending::Failed);
        if (m_showError)
            m_showError(utf8(kDatabaseError).arg(e.message()));
        return;
    }
    m_status->setText(utf8(kSearching));
    showProgress(0, m_search.officeCount());
    m_progress->show();
    enableButtons();
}

void OfficeSearchDialog::btStopClick()
{
    // Without a running search the status already tells how the last one ended and must not be
    // overwritten.
    if (!m_search.running())
        return;
    m_search.stop();
    // Stopping emits no signal, so the end is shown from here.
    showEnd(Ending::Stopped);
}

void OfficeSearchDialog::chooseRow(int row)
{
    // indexOfTopLevelItem gives -1 for no item; testing that first keeps the cast to size_t from
    // turning it into a huge index.
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    m_search.stop();
    // A copy, set before accept() so that the caller finds it once the dialog has closed.
    m_chosen = m_rows[size_t(row)];
    accept();
}

void OfficeSearchDialog::done(int result)
{
    // accept() and reject() both come through here. After chooseRow this is a second stop, which
    // does nothing.
    m_search.stop();
    QDialog::done(result);
}

void OfficeSearchDialog::addFound(const QString &officeId, const std::vector<recordsearch::Hit> &hits)
{
    // Called once per office with all its hits: an office with three hits adds three rows but
    // counts once.
    ++m_offices;
    QList<QTreeWidgetItem *> items;
    for (const recordsearch::Hit &hit : hits) {
        items.append(new QTreeWidgetItem(QStringList{officeId, m_listNames.value(int(hit.list)), hit.item,
                                                     fieldCaption(fieldListOf(hit.list), hit.field), hit.value}));
        m_rows.push_back(Chosen{officeId, hit});
    }
    // Columns are fitted to the first office's rows only, so widths the user sets later are not
    // undone by further hits. The last column is left out because it stretches.
    const bool first = m_results->topLevelItemCount() == 0;
    m_results->addTopLevelItems(items);
    if (first) {
        for (int c = 0; c < m_results->columnCount() - 1; ++c)
            m_results->resizeColumnToContents(c);
    }
}

void OfficeSearchDialog::showProgress(int done, int total)
{
    // A range of 0 to 0 would turn the bar into a busy indicator, so an empty database gets 0 to 1
    // while the text still says 0 of 0.
    m_progress->setRange(0, qMax(total, 1));
    m_progress->setValue(done);
    m_progress->setFormat(utf8(kProgress).arg(done).arg(total));
}

void OfficeSearchDialog::showEnd(Ending ending)
{
    QStringList parts;
    const int hits = m_results->topLevelItemCount();
    switch (ending) {
    case Ending::Finished: parts.append(hits > 0 ? foundText(hits, m_offices) : utf8(kNothing)); break;
    case Ending::Stopped: parts.append(utf8(kStopped)); break;
    case Ending::Failed: parts.append(utf8(kFailed)); break;
    }
    // A stopped or failed search keeps its rows, so their count follows the reason; a finished one
    // has put the count, or the text for nothing found, in the first part already.
    if (ending != Ending::Finished && hits > 0)
        parts.append(foundText(hits, m_offices));
    if (!m_unreadable.isEmpty()) {
        QStringList named;
        for (const QString &office : m_unreadable.mid(0, kNamedUnreadable))
            named.append(QStringLiteral("\"%1\"").arg(office));
        // With 7 unreadable offices, five are named and the rest are given as 2 more, while the
        // text below still gets the full 7.
        if (m_unreadable.size() > kNamedUnreadable)
            named.append(utf8(kMore).arg(m_unreadable.size() - kNamedUnreadable));
        // The number is filled in first, so a "%1" within an office identifier is never taken for
        // a placeholder.
        parts.append(utf8(kUnreadable).arg(m_unreadable.size()).arg(named.join(QStringLiteral(", "))));
    }
    m_status->setText(parts.join(QStringLiteral(". ")));
    enableButtons();
}

void OfficeSearchDialog::enableButtons()
{
    // Reads the search's state directly, so it has to be called after each start or end, not
    // before.
    const bool running = m_search.running();
    m_find->setEnabled(!running && !m_text->text().isEmpty());
    m_stop->setEnabled(running);
}

bool OfficeSearchDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_results && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // With no current row this passes -1, which chooseRow ignores; the key is swallowed
            // all the same.
            chooseRow(m_results->indexOfTopLevelItem(m_results->currentItem()));
            // Enter on the list never reaches the default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
