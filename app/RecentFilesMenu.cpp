// The recent files submenu over the program ini.
#include "RecentFilesMenu.h"

#include "ProgramIni.h"
#include "document/UiTexts.h"
#include "settings/Cp1251.h"

#include <QAction>
#include <QMenu>

namespace {

// Object name given to the clearing item, by which isClearItem tells it from the file items.
const char kClearItemName[] = "miClearRecent";

} // namespace

RecentFilesMenu::RecentFilesMenu(QMenu *menu, const ProgramIni &ini) : m_menu(menu), m_ini(ini)
{
}

void RecentFilesMenu::BuildRecentMenu()
{
    QMenu *menu = m_menu;
    menu->clear();
    const SettingsText ini = m_ini.read();
    // Numbers are tried from File0 until one is missing; an empty value is skipped but does not
    // end the list.
    for (int n = 0;; ++n) {
        const auto value = ini.value("RecentFiles", "File" + QByteArray::number(n));
        if (!value)
            break;
        if (value->isEmpty())
            continue;
        auto *item = new QAction(cp1251::decode(*value), menu);
        // Each item goes in front of the earlier ones: File0=a, File1=b show as b, a.
        menu->insertAction(menu->actions().isEmpty() ? nullptr : menu->actions().constFirst(), item);
    }
    // Taken before the clearing item is added, so that item alone cannot keep the submenu visible.
    const bool any = !menu->actions().isEmpty();
    menu->menuAction()->setVisible(any);
    if (any) {
        menu->addSeparator();
        QAction *clear = menu->addAction(QStringLiteral("&") + QString::fromUtf8(ui_text::kClearRecent));
        clear->setObjectName(QString::fromLatin1(kClearItemName));
    }
}

void RecentFilesMenu::AddRecentFile(const QString &name)
{
    m_ini.addRecentFile(name);
    // Rebuilt from the file just written; when the write raises, the menu keeps its former items.
    BuildRecentMenu();
}

void RecentFilesMenu::clearRecentFiles()
{
    m_ini.clearRecentFiles();
    BuildRecentMenu();
}

bool RecentFilesMenu::isClearItem(const QAction *item)
{
    return item->objectName() == QLatin1String(kClearItemName);
}
