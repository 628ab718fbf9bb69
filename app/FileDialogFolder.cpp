#include "FileDialogFolder.h"

#include "KorvanMain.h"
#include "document/Prompts.h"

#include <QDir>
#include <QFileInfo>

QString fileDialogFolder(const QString &documentFile)
{
    if (!documentFile.isEmpty()) {
        const QFileInfo file(documentFile);
        // A file deleted since it was opened still names its folder; a folder
        // gone as well names nothing.
        if (file.absoluteDir().exists())
            return file.absolutePath();
    }
    const QString last = Prompts::instance().lastFileFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

QString fileDialogFolder(const QWidget *owner)
{
    const auto *window = owner ? qobject_cast<const TfrmKorvan_Main *>(owner->window()) : nullptr;
    if (!window)
        return fileDialogFolder(QString());
    const SettingsDocument &document = window->document();
    return fileDialogFolder(document.nameIsOffice() ? QString() : document.name());
}
