#include "CsvTransfer.h"

#include "DocumentPages.h"
#include "document/AppError.h"
#include "document/EditHistory.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "editors/EditCommit.h"
#include "settings/AtsSettings.h"
#include "settings/FileIo.h"
#include "settings/RecordCsv.h"

#include <QAction>
#include <QFileInfo>
#include <QMainWindow>
#include <QStatusBar>
#include <QMenu>
#include <QTabWidget>

namespace {

const char kFilter[] = "Таблицы CSV (*.csv);;Все файлы (*)";
constexpr int kListedProblems = 20;
constexpr int kShownFor = 15000; // ms a word in the status bar stays

QString listTitle(recordcsv::List list)
{
    switch (list) {
    case recordcsv::List::Abonents: return QStringLiteral("абонентов");
    case recordcsv::List::Services: return QStringLiteral("служб");
    case recordcsv::List::Incoming: return QStringLiteral("масок входящих");
    }
    return {};
}

Prompts::FileDialog tableDialog(QWidget *owner, const QString &title)
{
    Prompts::FileDialog d;
    d.owner = owner;
    d.title = title;
    d.filter = QString::fromUtf8(kFilter);
    return d;
}

} // namespace

CsvTransfer::CsvTransfer(QWidget *window, QMenu *menu, QAction *before, SettingsDocument &document,
                         DocumentPages &pages, const Tabs &tabs)
    : QObject(window), m_window(window), m_document(document), m_pages(pages), m_tabs(tabs)
{
    m_export = new QAction(QStringLiteral("&Экспорт в CSV..."), menu);
    m_export->setObjectName(QStringLiteral("miExportCsv"));
    m_import = new QAction(QStringLiteral("И&мпорт из CSV..."), menu);
    m_import->setObjectName(QStringLiteral("miImportCsv"));
    menu->insertAction(before, m_export);
    menu->insertAction(before, m_import);
    connect(m_export, &QAction::triggered, this, [this] { runCommand(m_window, [this] { exportShown(); }); });
    connect(m_import, &QAction::triggered, this, [this] { runCommand(m_window, [this] { importShown(); }); });
    connect(menu, &QMenu::aboutToShow, this, &CsvTransfer::showState);
    connect(tabs.pcEdit, &QTabWidget::currentChanged, this, &CsvTransfer::showState);
    connect(&document, &SettingsDocument::loadedChanged, this, &CsvTransfer::showState);
    showState();
}

std::optional<recordcsv::List> CsvTransfer::shownList() const
{
    if (!m_document.isLoaded())
        return std::nullopt;
    const QWidget *page = m_tabs.pcEdit->currentWidget();
    if (page == m_tabs.abonents)
        return recordcsv::List::Abonents;
    if (page == m_tabs.services)
        return recordcsv::List::Services;
    if (page == m_tabs.incoming)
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
    const fileio::WriteResult written = fileio::writeFileAtomically(path, recordcsv::exportList(m_document.model(), *list));
    if (!written.ok)
        throw AppError{QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, written.reason)};
    // A word that it is done, and where: an export otherwise says nothing.
    const TAtsSettings &m = m_document.model();
    const size_t rows = *list == recordcsv::List::Abonents ? m.Abonents.size()
                        : *list == recordcsv::List::Services ? m.Services.size()
                                                             : m.IncomingMasks.size();
    if (auto *window = qobject_cast<QMainWindow *>(m_window))
        window->statusBar()->showMessage(QStringLiteral("Экспортировано %1 строк: %2").arg(rows).arg(path), kShownFor);
}

void CsvTransfer::importShown()
{
    const std::optional<recordcsv::List> list = shownList();
    if (!list)
        return;
    commitFocusedEdit(m_window);
    const Prompts::FileDialog d = tableDialog(m_window, QStringLiteral("Импорт списка %1").arg(listTitle(*list)));
    const QString path = Prompts::instance().openFile(d);
    if (path.isEmpty())
        return;
    const fileio::ReadResult file = fileio::readFile(path);
    if (!file.ok())
        throw AppError{QStringLiteral("Не удалось прочитать файл \"%1\"%2")
                           .arg(path, file.reason.isEmpty() ? QString() : QStringLiteral(": ") + file.reason)};

    Prompts::Message how;
    how.owner = m_window;
    how.caption = QStringLiteral("Импорт из CSV");
    how.text = QStringLiteral("Заменить список %1 записями файла \"%2\" или объединить их по %3: совпавшие записи "
                              "обновятся, новые добавятся в конец списка?")
                   .arg(listTitle(*list), QFileInfo(path).fileName(),
                        *list == recordcsv::List::Incoming ? QStringLiteral("маске") : QStringLiteral("номеру"));
    how.icon = Prompts::Icon::Question;
    how.buttons = Prompts::Yes | Prompts::No | Prompts::Cancel;
    how.buttonTexts = {{Prompts::Yes, QStringLiteral("Заменить")},
                       {Prompts::No, QStringLiteral("Объединить")},
                       {Prompts::Cancel, QStringLiteral("Отмена")}};
    const int answer = Prompts::instance().message(how);
    if (answer != Prompts::Yes && answer != Prompts::No)
        return;

    recordcsv::ImportResult result;
    {
        EditHistory::Scope step(m_document.history(),
                                QStringLiteral("импорт списка %1 из CSV").arg(listTitle(*list)));
        result = recordcsv::importList(m_document.model(), *list, file.bytes, answer == Prompts::No);
    }
    if (!result.ok()) {
        QStringList lines;
        for (size_t i = 0; i < result.problems.size() && i < size_t(kListedProblems); ++i)
            lines.append(recordcsv::describe(result.problems[i]));
        if (result.problems.size() > size_t(kListedProblems))
            lines.append(QStringLiteral("… и ещё %1").arg(result.problems.size() - size_t(kListedProblems)));
        Prompts::show(m_window, QStringLiteral("Импорт из CSV"),
                      QStringLiteral("Файл \"%1\" не импортирован, список не изменён:\n\n%2").arg(path, lines.join(QLatin1Char('\n'))),
                      Prompts::Icon::Warning, Prompts::Ok);
        return;
    }
    // Every view shows the new list from its first entry; the warning and the
    // counts follow the check that the import ran.
    m_pages.fillPages();
    m_pages.CheckNumberConsistency();
    m_document.notifyRecordsChanged();
}
