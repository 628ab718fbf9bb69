#pragma once

// "Экспорт в CSV…" and "Импорт из CSV…" of the file menu: the list of the page
// shown (subscribers, services or incoming masks) to and from a CSV table or a
// spreadsheet file (.xlsx). An import is shown as the changes it would make,
// with the marks of a spreadsheet's damage, before anything changes.

#include <QObject>

#include <optional>

class DocumentPages;
class QAction;
class QMenu;
class QTabWidget;
class QWidget;
class SettingsDocument;

namespace recordcsv {
enum class List;
}

class CsvTransfer : public QObject
{
    Q_OBJECT

public:
    // The two items go into `menu` before `before`; the list they work on is
    // the one the pages show.
    CsvTransfer(QWidget *window, QMenu *menu, QAction *before, SettingsDocument &document, DocumentPages &pages);

    QAction *exportAction() const { return m_export; }
    QAction *importAction() const { return m_import; }

    void exportShown();
    void importShown();

private:
    std::optional<recordcsv::List> shownList() const;
    void showState();

    QWidget *m_window;
    SettingsDocument &m_document;
    DocumentPages &m_pages;
    QAction *m_export;
    QAction *m_import;
};
