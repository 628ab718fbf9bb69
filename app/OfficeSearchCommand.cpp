/*
 * Runs one office search from dialog to record. A modal search dialog hands back an office and a
 * hit; the panel loads that office, and the loaded document is then searched again for the record,
 * since a hit carries an item, a field and a value but no row number. The row found goes to the
 * pages as a CheckFinding. Text and list of the last dialog are kept between runs, so this object
 * has to outlive a single search.
 */
#include "OfficeSearchCommand.h"

#include "DatabasePanel.h"
#include "DocumentPages.h"
#include "OfficeSearchDialog.h"
#include "WindowTexts.h"
#include "checks/ConfigCheck.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "settings/Cp1251.h"
#include "tables/RecordColumns.h"

#include <QTabWidget>

namespace {

using recordcsv::List;

// The record the hit was found in: the first whose number or mask is the
// hit's and whose field holds the value found; else the first of that number
// or mask (the office changed since the search); -1 when none is.
template<typename Rec, typename Columns>
int rowOf(const std::vector<std::unique_ptr<Rec>> &records, const Columns &columns, const recordsearch::Hit &hit)
{
    // Keys are compared as cp1251 bytes, so the hit's item is encoded once before the loop.
    const QByteArray key = cp1251::encode(hit.item);
    int first = -1;
    for (size_t i = 0; i < records.size(); ++i) {
        if (recordcsv::detail::keyOf(*records[i]) != key)
            continue;
        // With the same key in rows 2 and 5 and the value found only in row 5, this keeps 2 and
        // the loop goes on to return 5; if neither row holds the value any more, 2 is returned.
        if (first < 0)
            first = int(i);
        for (const auto &column : columns) {
            if (hit.field == QLatin1String(column.name) && column.get(*records[i]) == hit.value)
                return int(i);
        }
    }
    return first;
}

} // namespace

OfficeSearchCommand::OfficeSearchCommand(QWidget *window, DatabasePanel &panel, DocumentPages &pages,
                                         SettingsDocument &document)
    : m_window(window), m_panel(panel), m_pages(pages), m_document(document)
{
}

void OfficeSearchCommand::run()
{
    if (!m_panel.IsDatabaseConnected() || !m_panel.query())
        return;
    // The lists as the window's tabs name them.
    const DocumentPages::Tabs &tabs = m_pages.tabs();
    QStringList listNames;
    // The dialog looks a name up by the numeric value of its List, so this order has to follow
    // that enum.
    for (QWidget *tab : {tabs.abonents, tabs.services, tabs.incoming})
        listNames.append(tabs.pcEdit->tabText(tabs.pcEdit->indexOf(tab)));
    OfficeSearchDialog dialog(
        *m_panel.query(), listNames, [this](const QString &text) { m_panel.showError(text); }, m_window);
    dialog.setQuery(m_lastText, m_lastList);
    const int result = Prompts::instance().execDialog(dialog);
    // Read before the result is tested, so a cancelled dialog is remembered too.
    m_lastText = dialog.text();
    m_lastList = dialog.list();
    if (result != QDialog::Accepted || !dialog.chosen())
        return;
    const OfficeSearchDialog::Chosen chosen = *dialog.chosen();
    // The dialog has stopped its search before it closes, so the pass over the offices no longer
    // holds the query when the load begins.
    if (!m_panel.loadOffice(chosen.officeId))
        return;
    // A load that failed has said why, and the document is another office's.
    const auto &origin = m_document.officeOrigin();
    if (!m_document.isLoaded() || !origin || origin->officeId != cp1251::encode(chosen.officeId))
        return;
    showRecord(chosen.officeId, chosen.hit);
}

void OfficeSearchCommand::showRecord(const QString &officeId, const recordsearch::Hit &hit)
{
    CheckFinding place;
    place.field = hit.field;
    // withList picks the records and columns of the hit's list, whose types differ from list to
    // list, hence the generic lambda around rowOf.
    place.row =
        recordcsv::detail::withList(m_document.model(), hit.list, [&hit](const auto &records, const auto &columns) {
            return rowOf(records, columns, hit);
        });
    switch (hit.list) {
    case List::Abonents: place.page = CheckFinding::Page::Abonents; break;
    case List::Services: place.page = CheckFinding::Page::Services; break;
    case List::Incoming: place.page = CheckFinding::Page::Incoming; break;
    }
    m_pages.showPlace(place);
    // The page is shown first even for row -1; the message then tells that the record is no longer
    // there.
    if (place.row < 0) {
        using namespace window_text::search;
        Prompts::show(m_window, QString::fromUtf8(kCaption), QString::fromUtf8(kRecordGone).arg(officeId, hit.item),
                      Prompts::Icon::Information, Prompts::Ok);
    }
}
