/*
 * Lists the stored versions of one office's settings and lets the user compare one or open it in
 * the window. The table is filled once from the entries, and a row's number serves as the index
 * into them for both commands. The texts of the versions are fetched only when a command needs
 * them, through the functions of the Source. A database error or a version no longer stored is
 * told in a message, and the dialog stays open.
 */
#include "HistoryDialog.h"

#include "WindowTexts.h"
#include "ChangesDialog.h"
#include "DialogParts.h"
#include "database/DbError.h"
#include "document/AppError.h"
#include "document/Prompts.h"
#include "document/UiTexts.h"
#include "settings/Cp1251.h"
#include "settings/Messages.h"
#include "compare/SettingsComparison.h"
#include "settings/SettingsText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using namespace window_text::history;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// An empty field is shown as unknown rather than as a blank cell; other values are decoded from
// cp1251.
QString orUnknown(const QByteArray &value)
{
    return value.isEmpty() ? utf8(kUnknown) : cp1251::decode(value);
}

} // namespace

QString HistoryDialog::timeText(const HistoryEntry &entry)
{
    // The time is optional in an entry; when present it is shown in this computer's time zone.
    return entry.storedAt ? entry.storedAt->toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                          : utf8(kUnknown);
}

HistoryDialog::HistoryDialog(const QString &officeId, const QList<HistoryEntry> &entries, Source source,
                             QWidget *parent)
    : QDialog(parent), m_officeId(officeId), m_entries(entries), m_source(std::move(source))
{
    // The source parameter has been moved from by now, so the code below must use m_source.
    QVBoxLayout *layout = dialogparts::column(this, QStringLiteral("HistoryDialog"), utf8(kCaption));
    dialogparts::addText(layout, this, utf8(kTitle).arg(officeId), QStringLiteral("lHistoryTitle"));

    QStringList headers;
    for (const char *column : kColumns)
        headers.append(utf8(column));
    m_list = dialogparts::list(this, QStringLiteral("tvHistory"), headers);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    const QLocale locale;
    // Rows are added in the order of m_entries, and selectedRow relies on it. Sorting the table
    // would make the buttons act on the wrong version.
    for (const HistoryEntry &e : m_entries) {
        auto *item = new QTreeWidgetItem(m_list, {QString::number(e.version), timeText(e), orUnknown(e.user),
                                                  orUnknown(e.host), orUnknown(e.program), locale.toString(e.size),
                                                  describeHistorySummary(e.summary, SummaryLanguage::Russian)});
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The last column, the summary, is left out so that a long summary does not set its width.
    for (int c = 0; c < m_list->columnCount() - 1; ++c)
        m_list->resizeColumnToContents(c);
    layout->addWidget(m_list);

    auto *keep = new QLabel(m_source.keep > 0 ? utf8(kKeep).arg(m_source.keep) : utf8(kKeepNothing), this);
    keep->setObjectName(QStringLiteral("lHistoryKeep"));
    keep->setToolTip(utf8(kKeepWhere));
    layout->addWidget(keep);

    m_againstWindow = new QCheckBox(utf8(kAgainstWindow), this);
    m_againstWindow->setObjectName(QStringLiteral("cbAgainstWindow"));
    layout->addWidget(m_againstWindow);

    auto *buttons = new QDialogButtonBox(this);
    m_showChanges = dialogparts::addButton(buttons, utf8(kShowChanges), QDialogButtonBox::ActionRole,
                                           QStringLiteral("btShowChanges"));
    m_openVersion = dialogparts::addButton(buttons, utf8(kOpenVersion), QDialogButtonBox::ActionRole,
                                           QStringLiteral("btOpenVersion"));
    dialogparts::addButton(buttons, utf8(kClose), QDialogButtonBox::RejectRole, QStringLiteral("btClose"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_showChanges, &QPushButton::clicked, this, [this] { runCommand(this, [this] { btShowChangesClick(); }); });
    connect(m_openVersion, &QPushButton::clicked, this, [this] { runCommand(this, [this] { btOpenVersionClick(); }); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &HistoryDialog::enableButtons);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this] { runCommand(this, [this] { btShowChangesClick(); }); });
    // Selects the newest version at once, so that both buttons can be used without a click in the
    // list.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    // Needed for an empty list: no selection change is signalled then, and the buttons would stay
    // enabled.
    enableButtons();
    resize(900, 420);
}

// Gives the index into m_entries, or -1 when nothing is selected.
int HistoryDialog::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
}

void HistoryDialog::enableButtons()
{
    const bool any = selectedRow() >= 0;
    m_showChanges->setEnabled(any);
    m_openVersion->setEnabled(any);
}

void HistoryDialog::btShowChangesClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const HistoryEntry &entry = m_entries[row];
    const bool againstWindow = m_againstWindow->isChecked();
    // The list is newest first: the version before this one is the row below.
    // What a version changed is measured against it, as the list's own
    // column tells; the oldest one listed against nothing.
    const HistoryEntry *previous = row + 1 < m_entries.size() ? &m_entries[row + 1] : nullptr;
    // No value means the text could not be had; an empty text is a valid side that stands for no
    // settings. The check after the fetches depends on this difference.
    std::optional<QByteArray> before, after;
    // Follows the version asked for last, so that the message names the right one: with 7 selected
    // and 6 gone it ends as 6.
    int missing = 0;
    try {
        if (againstWindow) {
            before = m_source.versionText(entry.version);
            missing = entry.version;
        } else {
            after = m_source.versionText(entry.version);
            missing = entry.version;
            // If the selected version itself is gone, the previous one is not fetched, and the
            // message names the selected one.
            if (after && previous) {
                before = m_source.versionText(previous->version);
                missing = previous->version;
            } else if (after) {
                before = QByteArray();
            }
        }
    } catch (const DbError &e) {
        Prompts::show(this, utf8(msg::kAppTitle), utf8(kLoadError).arg(e.message()), Prompts::Icon::Error, Prompts::Ok);
        return;
    }
    // Against the window the selected version is the older side and the window the newer;
    // otherwise the selected version is the newer side.
    if (againstWindow)
        after = m_source.windowText();
    if (!before || !after) {
        Prompts::show(this, utf8(kCaption), utf8(kVersionGone).arg(missing), Prompts::Icon::Warning, Prompts::Ok);
        return;
    }
    const SettingsComparison changes =
        compareSettingsTexts(SettingsText::parse(*before), SettingsText::parse(*after), m_source.descriptors);
    // Leaves through the runCommand call that each connection wraps around this method.
    if (!changes.ok)
        throw AppError{changes.error};
    ChangesDialog dialog(QString(), changes, this);
    dialog.setObjectName(QStringLiteral("HistoryChangesDialog"));
    dialog.setWindowTitle(utf8(kChangesCaption));
    const QString version = QString::number(entry.version);
    QString said;
    if (againstWindow) {
        said = utf8(changes.differs() ? kVersionAgainstWindow : kSameAsWindow).arg(version);
    } else if (previous) {
        // The older version comes first: with 7 selected above 6, %1 is 6 and %2 is 7.
        said = utf8(changes.differs() ? kVersionAgainstNext : kSameAsNext)
                   .arg(QString::number(previous->version), version);
    } else {
        // Versions are numbered from 1 for each office; an oldest one listed
        // with a greater number had versions before it that were not kept.
        const bool first = entry.version == 1 || entry.summary == "first";
        // An oldest row with version 41 and a summary other than "first" gets the text about
        // earlier versions not kept.
        said = utf8(first ? kFirstVersion : kEarlierNotKept).arg(version);
    }
    dialog.summary()->setText(said);
    Prompts::instance().execDialog(dialog);
}

void HistoryDialog::btOpenVersionClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const HistoryEntry &entry = m_entries[row];
    std::optional<QByteArray> text;
    try {
        text = m_source.versionText(entry.version);
    } catch (const DbError &e) {
        Prompts::show(this, utf8(msg::kAppTitle), utf8(kLoadError).arg(e.message()), Prompts::Icon::Error, Prompts::Ok);
        return;
    }
    if (!text) {
        Prompts::show(this, utf8(kCaption), utf8(kVersionGone).arg(entry.version), Prompts::Icon::Warning, Prompts::Ok);
        return;
    }
    // The step names the opened version by its time, or by its number when the time is unknown.
    const QString step =
        entry.storedAt ? utf8(kOpenedStep).arg(timeText(entry)) : utf8(kOpenedStepUnknown).arg(entry.version);
    // The dialog closes only when the version was opened; on false it stays, and another version
    // can be chosen.
    if (m_source.openVersion(*text, step))
        accept();
}
