#pragma once

#include "tables/RecordSearch.h"

#include <QString>

#include <optional>

class DatabasePanel;
class DocumentPages;
class SettingsDocument;
class QWidget;

// "Поиск по всем офисам...": the search dialog over the connected database;
// a row chosen there loads its office as the panel's load does (asking about
// unsaved changes first) and shows the record the text was found in on its
// page, the field focused. Each search starts from the text and list of the last one.
class OfficeSearchCommand
{
public:
    OfficeSearchCommand(QWidget *window, DatabasePanel &panel, DocumentPages &pages, SettingsDocument &document);

    void run();

private:
    void showRecord(const QString &officeId, const recordsearch::Hit &hit);

    QWidget *m_window;
    DatabasePanel &m_panel;
    DocumentPages &m_pages;
    SettingsDocument &m_document;
    QString m_lastText;
    std::optional<recordcsv::List> m_lastList;
};
