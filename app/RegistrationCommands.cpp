// Registering the settings file on this computer or on its share's server.
#include "RegistrationCommands.h"

#include "files/WritableFolders.h"

#include "ProgramIni.h"
#include "document/AppError.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "registration/Registration.h"
#include "settings/Cp1251.h"

#include <QAction>
#include <QCollator>
#include <QDir>
#include <QMenu>

RegistrationCommands::RegistrationCommands(QWidget *window, SettingsDocument &document, QMenu *menu, QAction *local,
                                           QAction *remote, std::shared_ptr<RegistryPlatform> registry)
    : m_window(window), m_document(document), m_local(local), m_remote(remote), m_registry(std::move(registry))
{
    // The tag is what miRegisterClick goes by: 0 writes to the local registry, 1 to the remote
    // one.
    local->setProperty("Tag", 0);
    remote->setProperty("Tag", 1);
    // aboutToShow comes before the menu is displayed, so the remote item's text and state are
    // worked out afresh for the document's name at each opening.
    connect(menu, &QMenu::aboutToShow, this, &RegistrationCommands::miOpsClick);
    for (QAction *item : {local, remote})
        connect(item, &QAction::triggered, this,
                [this, item] { runCommand(m_window, [this, item] { miRegisterClick(item); }); });
}

std::shared_ptr<RegistryPlatform> RegistrationCommands::systemRegistry(const ProgramIni &ini,
                                                                       const QString &programFolder)
{
    // A missing entry and an empty one both lead to the default registry.ini; a name that is given
    // is decoded from code page 1251.
    const QByteArray store = ini.read().value("Registration", "LocalRegistryFile", QByteArray());
    return makeSystemRegistry(store.isEmpty() ? writable::configFile(programFolder, QStringLiteral("registry.ini"))
                                              : cp1251::decode(store));
}

void RegistrationCommands::enableCommands()
{
    // Looks only at whether a document is loaded. Called by itself it also enables the remote item
    // for a target on this computer, until miOpsClick compares the names again.
    const bool loaded = m_document.isLoaded();
    m_local->setEnabled(loaded);
    m_remote->setEnabled(loaded);
}

void RegistrationCommands::miOpsClick()
{
    // Must come before the comparison below, which may switch the remote item off again; in the
    // other order the item would end up enabled.
    enableCommands();
    if (!m_document.isLoaded())
        return;
    const RegistrationTarget target = registrationTarget(m_document.name(), *m_registry);
    // Kept for miRegisterClick, which takes the computer and the suggested path from here and does
    // not work them out again.
    m_remoteMachine = target.machine;
    m_remotePath = target.path;
    m_remote->setText(QStringLiteral("Зарегистрировать удаленно (на %1)").arg(m_remoteMachine));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Letter case is ignored, so "SERVER" and "server" count as the same computer.
    if (collator.compare(m_remoteMachine, m_registry->localComputerName()) == 0)
        m_remote->setEnabled(false);
}

void RegistrationCommands::miRegisterClick(QAction *item)
{
    // No value means the question was cancelled, and nothing is registered then; the suffix
    // offered is "0".
    const auto suffix = Prompts::instance().inputText(m_window, QStringLiteral("Параметры регистрации"),
                                                      QStringLiteral("Введите суффикс имени сценария управления."),
                                                      QStringLiteral("0"));
    if (!suffix)
        return;
    const QString valueName = registrationValueName(*suffix);
    const QString key = QString::fromLatin1(kRegistrationKey);
    int rc = 0;
    if (item->property("Tag").toInt() == 0) {
        // The local entry gets the document's name as it stands; the remote one gets the path the
        // user has confirmed or corrected.
        rc = m_registry->writeLocalString(m_document.name(), key, valueName);
    } else {
        const auto path =
            Prompts::instance().inputText(m_window, QStringLiteral("Регистрация на ") + m_remoteMachine,
                                          QStringLiteral("Проверьте правильность пути к файлу настроек"), m_remotePath);
        if (!path)
            return;
        // Trimming serves this test alone: a path of nothing but spaces is refused, any other is
        // passed on just as typed.
        if (path->trimmed().isEmpty())
            throw AppError{QStringLiteral("Пустое имя файла!")};
        rc = m_registry->writeRemoteString(m_remoteMachine, *path, key, valueName);
    }
    // Both writes report through the same code: zero is success, and any other value is shown with
    // the registry object's own description of it.
    if (rc == 0)
        Prompts::show(m_window, QStringLiteral("Регистрация"), QStringLiteral("Регистрация прошла успешно."),
                      Prompts::Icon::Information, Prompts::Ok);
    else
        Prompts::show(m_window, QStringLiteral("Ошибка при регистрации!"),
                      QStringLiteral("Код ошибки: %1\r\nОписание: %2").arg(rc).arg(m_registry->errorText(rc)),
                      Prompts::Icon::Error, Prompts::Ok);
}
