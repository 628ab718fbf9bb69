#pragma once

// The recent files submenu: its items mirror the program ini's [RecentFiles]
// (newest first) and end with the item that clears the list; the submenu
// hides while the list is empty.

class ProgramIni;
class QAction;
class QMenu;
class QString;

class RecentFilesMenu
{
public:
    RecentFilesMenu(QMenu *menu, const ProgramIni &ini);

    void BuildRecentMenu();
    // Raises AppError when the program ini cannot be read or written.
    void AddRecentFile(const QString &name);
    void clearRecentFiles();
    static bool isClearItem(const QAction *item);

private:
    QMenu *m_menu;
    const ProgramIni &m_ini;
};
