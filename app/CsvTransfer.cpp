/*
 * Adds an export and an import command to a menu and carries the list on the current page to and
 * from a table file. Both commands store the edit in progress and then ask for a file; a failed
 * read or write is thrown as AppError, which runCommand() around the menu actions turns into a
 * message. The import goes through reading, a question, a plan, a comparison and a preview, and
 * can end at each of them with no record imported. Only an accepted plan is applied, as one undo
 * step, and then the pages are filled again.
 */
#include "CsvTransfer.h"

#include "WindowTexts.h"
#include "ChangesDialog.h"
#include "FileDialogFolder.h"
#include "DocumentPages.h"
#include "document/AppError.h"
#include "document/EditHistory.h"
#include "document/FieldCaptions.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "editors/EditCommit.h"
#include "settings/AtsSettings.h"
#include "files/FileIo.h"
#include "tables/ImportPlan.h"
#include "tables/RecordCsv.h"
#include "settings/SettingsText.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QStatusBar>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

using namespace window_text::tables;

constexpr int kListedProblems = 20;
constexpr int kShownFor = 15000; // ms a word in the status bar stays

// The genitive plural, because the captions and questions put it after the word "списка".
QString listTitle(recordcsv::List list)
{
    switch (list) {
    case recordcsv::List::Abonents: return QStringLiteral("абонентов");
    case recordcsv::List::Services: return QStringLiteral("служб");
    case recordcsv::List::Incoming: return QStringLiteral("масок входящих");
    }
    return {};
}

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// "CSV" or "XLSX", for captions and the undo step.
QString formatName(recordcsv::TableFormat format)
{
    return format == recordcsv::TableFormat::Xlsx ? QStringLiteral("XLSX") : QStringLiteral("CSV");
}

FieldList fieldListOf(recordcsv::List list)
{
    switch (list) {
    case recordcsv::List::Abonents: return FieldList::Abonents;
    case recordcsv::List::Services: return FieldList::Services;
    case recordcsv::List::Incoming: return FieldList::Incoming;
    }
    // Reached only by a value outside the three lists.
    return FieldList::Other;
}

// A column of the table as the window names its field, "Каналы (AK)": the
// name in parentheses is the one the table's header has, to find it there. A
// column the list has no field for ("Colour", a sheet's "D") stays as it is.
QString columnTitle(recordcsv::List list, const QString &column)
{
    if (!recordcsv::columnNames(list).contains(column))
        return column;
    // Both places are filled by one arg() call, so a percent sign with a digit in the caption is
    // not taken for a place.
    return QStringLiteral("%1 (%2)").arg(fieldCaption(fieldListOf(list), column), column);
}

// The problem is taken by value: its column is retitled in the copy, and the caller's entry keeps
// the name from the table.
QString described(recordcsv::List list, recordcsv::Problem problem)
{
    problem.column = columnTitle(list, problem.column);
    return recordcsv::describe(problem);
}

// Shows at most kListedProblems lines and counts the rest: 23 problems give 20 lines and "… и ещё
// 3".
void reportProblems(QWidget *owner, const QString &caption, const QString &path, recordcsv::List list,
                    const std::vector<recordcsv::Problem> &problems)
{
    QStringList lines;
    for (size_t i = 0; i < problems.size() && i < size_t(kListedProblems); ++i)
        lines.append(described(list, problems[i]));
    if (problems.size() > size_t(kListedProblems))
        lines.append(QStringLiteral("… и ещё %1").arg(problems.size() - size_t(kListedProblems)));
    Prompts::show(owner, caption,
                  QStringLiteral("Файл \"%1\" не импортирован, список не изменён:\n\n%2")
                      .arg(path, lines.join(QLatin1Char('\n'))),
                  Prompts::Icon::Warning, Prompts::Ok);
}

// A record the import adds is shown with its values, not its key alone:
// "120 добавляется: Каналы «5», Описание «Склад»". The tree holds a line a
// change, in the order of the changes, under a line a group.
void showNewRecords(QTreeWidget *tree, const SettingsComparison &changes, const TAtsSettings &after,
                    recordcsv::List list)
{
    const FieldList fields = fieldListOf(list);
    // Only additions to the list being imported are given values; changes of other kinds or groups
    // keep the text they have.
    const auto added = [fields](const SettingsChange &c) {
        return c.kind == SettingsChange::Kind::Added && fieldListOfGroup(c.group) == fields;
    };
    // The keys are collected in a first pass, so that one call fetches the values of all the new
    // records.
    QSet<QByteArray> identities;
    for (const SettingsChange &c : changes.changes) {
        if (added(c))
            identities.insert(c.item);
    }
    // `after` is the model as the import would leave it: the new records are not in the document
    // yet.
    const auto values = recordcsv::recordValues(after, list, identities);
    QTreeWidgetItem *group = nullptr;
    int groups = 0;
    int child = 0;
    for (const SettingsChange &c : changes.changes) {
        // Repeats the rule by which ChangesDialog built the tree: the next top-level line at each
        // change of the group name. If the two loops differed, values would land on the lines of
        // other records.
        if (!group || group->text(0) != c.group) {
            group = tree->topLevelItem(groups++);
            child = 0;
        }
        // The child is counted before the test below, so that skipped lines too keep the count in
        // step with the changes.
        QTreeWidgetItem *line = group ? group->child(child++) : nullptr;
        const auto found = values.constFind(c.item);
        if (!line || !added(c) || found == values.cend() || found->empty())
            continue;
        QStringList shown;
        for (const recordcsv::FieldValue &v : *found)
            shown.append(QStringLiteral("%1 «%2»").arg(fieldCaption(fields, v.column), v.value));
        // Column 2 already holds the word for an added record; the values go after it.
        const QString text = line->text(2) + QStringLiteral(": ") + shown.join(QStringLiteral(", "));
        line->setText(2, text);
        // Wider than its column, as a rule.
        line->setToolTip(2, text);
    }
}

Prompts::FileDialog tableDialog(QWidget *owner, const QString &title)
{
    Prompts::FileDialog d;
    d.owner = owner;
    d.title = title;
    d.filter = QString::fromUtf8(kFilter);
    d.directory = fileDialogFolder(owner);
    return d;
}

} // namespace

// The object is a child of the window and the two items are children of the menu, so Qt deletes
// them with their parents. The document and the pages are held by reference and must outlive this
// object.
CsvTransfer::CsvTransfer(QWidget *window, QMenu *menu, QAction *before, SettingsDocument &document,
                         DocumentPages &pages)
    : QObject(window), m_window(window), m_document(document), m_pages(pages)
{
    m_export = new QAction(QStringLiteral("&Экспорт в CSV..."), menu);
    m_export->setObjectName(QStringLiteral("miExportCsv"));
    m_import = new QAction(QStringLiteral("И&мпорт из CSV..."), menu);
    m_import->setObjectName(QStringLiteral("miImportCsv"));
    menu->insertAction(before, m_export);
    menu->insertAction(before, m_import);
    connect(m_export, &QAction::triggered, this, [this] { runCommand(m_window, [this] { exportShown(); }); });
    connect(m_import, &QAction::triggered, this, [this] { runCommand(m_window, [this] { importShown(); }); });
    // The items depend on the page shown and on whether a document is loaded. Both signals below
    // refresh them, and opening the menu does so once more.
    connect(menu, &QMenu::aboutToShow, this, &CsvTransfer::showState);
    connect(m_pages.tabs().pcEdit, &QTabWidget::currentChanged, this, &CsvTransfer::showState);
    connect(&document, &SettingsDocument::loadedChanged, this, &CsvTransfer::showState);
    showState();
}

// Gives the list the two commands would work on, or nothing without a loaded document or on a page
// of another kind. Pages are told apart by their widgets, not by tab index, so the order of the
// tabs does not matter here.
std::optional<recordcsv::List> CsvTransfer::shownList() const
{
    if (!m_document.isLoaded())
        return std::nullopt;
    const DocumentPages::Tabs &tabs = m_pages.tabs();
    const QWidget *page = tabs.pcEdit->currentWidget();
    if (page == tabs.abonents)
        return recordcsv::List::Abonents;
    if (page == tabs.services)
        return recordcsv::List::Services;
    if (page == tabs.incoming)
        return recordcsv::List::Incoming;
    return std::nullopt;
}

void CsvTransfer::showState()
{
    const bool listShown = shownList().has_value();
    m_export->setEnabled(listShown);
    m_import->setEnabled(listShown);
}

void CsvTransfer::exportShown()
{
    // Asked again even though the item is disabled without a list, because this method is public
    // and can be called directly.
    const std::optional<recordcsv::List> list = shownList();
    if (!list)
        return;
    // What is typed but not yet stored belongs in the table.
    commitFocusedEdit(m_window);
    Prompts::FileDialog d = tableDialog(m_window, QStringLiteral("Экспорт списка %1").arg(listTitle(*list)));
    d.defaultSuffix = QStringLiteral("csv");
    d.fileName = recordcsv::listName(*list) + QStringLiteral(".csv");
    const QString path = Prompts::instance().saveFile(d);
    if (path.isEmpty())
        return;
    // The chosen path decides the format; ".csv" is only the name offered. The table is made whole
    // in memory first, so a failure here leaves the file on disk untouched.
    const recordcsv::ExportResult table =
        recordcsv::exportTable(m_document.model(), *list, recordcsv::tableFormatFor(path));
    if (!table.ok()) {
        // A problem tied to a line is worded by describe(); one without a line gives its bare
        // text.
        const QString why = table.problem->line > 0 ? recordcsv::describe(*table.problem) : table.problem->text;
        throw AppError{QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, why)};
    }
    const fileio::WriteResult written = fileio::writeFileAtomically(path, table.bytes);
    if (!written.ok)
        throw AppError{QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, written.reason)};
    // A word that it is done, and where: an export otherwise says nothing.
    const TAtsSettings &m = m_document.model();
    // Counts the records of the model, not the lines of the file. The last branch can only be the
    // incoming masks, as shownList() gives no fourth list.
    const size_t rows = *list == recordcsv::List::Abonents   ? m.Abonents.size()
                        : *list == recordcsv::List::Services ? m.Services.size()
                                                             : m.IncomingMasks.size();
    // In a window that is no QMainWindow the export ends without this word.
    if (auto *window = qobject_cast<QMainWindow *>(m_window))
        window->statusBar()->showMessage(QStringLiteral("Экспортировано %1 строк: %2").arg(rows).arg(path), kShownFor);
}

void CsvTransfer::importShown()
{
    const std::optional<recordcsv::List> list = shownList();
    if (!list)
        return;
    // Stored before the file is even chosen, so that the plan and the comparison start from the
    // values the person sees.
    commitFocusedEdit(m_window);
    const Prompts::FileDialog d = tableDialog(m_window, QStringLiteral("Импорт списка %1").arg(listTitle(*list)));
    const QString path = Prompts::instance().openFile(d);
    if (path.isEmpty())
        return;
    const fileio::ReadResult file = fileio::readFile(path);
    // With a reason the message ends in a colon and the reason; without one it ends after the file
    // name.
    if (!file.ok())
        throw AppError{QStringLiteral("Не удалось прочитать файл \"%1\"%2")
                           .arg(path, file.reason.isEmpty() ? QString() : QStringLiteral(": ") + file.reason)};

    // A spreadsheet file saved under another name is read as what it is.
    const recordcsv::TableFormat format = recordcsv::tableFormatOfFile(path, file.bytes);
    const QString caption = utf8(kImportCaption).arg(formatName(format));
    // What does not read as a table of this list is told before any question.
    recordcsv::ImportTable table = recordcsv::readImportTable(*list, file.bytes, format);
    if (!table.ok()) {
        reportProblems(m_window, caption, path, *list, table.problems);
        return;
    }

    Prompts::Message how;
    how.owner = m_window;
    how.caption = caption;
    how.text = QStringLiteral("Заменить список %1 записями файла \"%2\" или объединить их по %3: совпавшие записи "
                              "обновятся, новые добавятся в конец списка?")
                   .arg(listTitle(*list), QFileInfo(path).fileName(),
                        *list == recordcsv::List::Incoming ? QStringLiteral("маске") : QStringLiteral("номеру"));
    how.icon = Prompts::Icon::Question;
    how.buttons = Prompts::Yes | Prompts::No | Prompts::Cancel;
    // Enter must never throw the list away.
    how.defaultButton = Prompts::No;
    how.buttonTexts = {{Prompts::Yes, QStringLiteral("Заменить")},
                       {Prompts::No, QStringLiteral("Объединить")},
                       {Prompts::Cancel, QStringLiteral("Отмена")}};
    // Whatever is neither of the two named answers ends the import here.
    const int answer = Prompts::instance().message(how);
    if (answer != Prompts::Yes && answer != Prompts::No)
        return;

    // "No" is the button "Объединить", so the last argument is true for a merge and false for a
    // replacement. The table is moved into the plan and must not be used after this line.
    recordcsv::ImportPlan plan = recordcsv::planImport(m_document.model(), std::move(table), answer == Prompts::No);
    if (!plan.ok()) {
        reportProblems(m_window, caption, path, *list, plan.problems);
        return;
    }
    // A document may have no text; a default one then takes its place in the comparison.
    const SettingsText noText;
    SettingsComparison changes =
        recordcsv::compareImport(m_document.model(), m_document.text() ? *m_document.text() : noText, plan);
    if (!changes.ok)
        throw AppError{changes.error};
    // Sections the editor does not know are the same on both sides: not the import's.
    changes.changes.removeIf([](const SettingsChange &c) { return c.kind == SettingsChange::Kind::Kept; });
    // Warnings of damage open the preview even when nothing would change, so that they are seen.
    // Lesser notices alone do not.
    if (!changes.differs() && !plan.warnsOfDamage()) {
        Prompts::show(m_window, caption, utf8(kNothingChanges).arg(QFileInfo(path).fileName(), listTitle(*list)),
                      Prompts::Icon::Information, Prompts::Ok);
        return;
    }
    ChangesDialog::Apply apply;
    apply.caption = utf8(kPreviewCaption);
    apply.summary = utf8(kPreviewSummary).arg(listTitle(*list), QFileInfo(path).fileName());
    // A warning that belongs to no line leaves the first column empty instead of showing 0.
    for (const recordcsv::Problem &w : plan.warnings)
        apply.warnings.append({w.line > 0 ? QString::number(w.line) : QString(), columnTitle(*list, w.column), w.text});
    apply.damage = plan.warnsOfDamage();
    {
        ChangesDialog preview(changes, apply, m_window);
        // Must come before the dialog runs. It reads plan.model, which is still whole here: the
        // plan is moved away only after the preview is accepted.
        showNewRecords(preview.tree(), changes, plan.model, *list);
        if (Prompts::instance().execDialog(preview) != QDialog::Accepted)
            return;
    }

    // The counts are copied out because applyImport() takes the plan by move, and the status bar
    // needs them afterwards.
    const int added = plan.added;
    const int changed = plan.changed;
    const int removed = plan.removed;
    {
        // The scope covers the change of the model alone, so the whole import is undone as one
        // step under this name, and it is closed before the views are refilled.
        EditHistory::Scope step(m_document.history(),
                                QStringLiteral("импорт списка %1 из %2").arg(listTitle(*list), formatName(format)));
        recordcsv::applyImport(m_document.model(), std::move(plan));
    }
    // Every view shows the new list from its first entry; the warning and the
    // counts follow the check that the import ran.
    m_pages.fillPages();
    m_pages.CheckNumberConsistency();
    // Listeners are told last, when the pages already show the new records.
    m_document.notifyRecordsChanged();
    if (auto *window = qobject_cast<QMainWindow *>(m_window))
        window->statusBar()->showMessage(utf8(kImported).arg(added).arg(changed).arg(removed), kShownFor);
}
