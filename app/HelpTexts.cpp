#include "HelpTexts.h"

#include <QStringList>

QString startupHelpText(const QString &executableName, const QString &iniName)
{
    const QString dashes(50, QChar(0x2014));
    const QStringList lines = {
        QStringLiteral("#1 Запустить программу и пользоваться главным меню"),
        dashes,
        QStringLiteral("#2 Запустить программу с параметрами: <имя файла> <пароль для этого файла>"),
        QStringLiteral("   если файл находится в одной папке с программой, то путь можно опустить"),
        QStringLiteral("   Пример: %1 c:\\ATS.def lupine").arg(executableName),
        dashes,
        QStringLiteral("#3 Создать файл %1 следующего содержания:").arg(iniName),
        QStringLiteral("   ------- начало файла -------"),
        QStringLiteral("   [Initialization]"),
        QStringLiteral("   ATSFile=C:\\ATS.def"),
        QStringLiteral("   Password=lupine"),
        QStringLiteral("   ------- конец  файла -------"),
        QStringLiteral("   При старте программа будет использовать ATSFile и Password для открытия файла"),
    };
    return lines.join(QLatin1String("\r\n"));
}

QString listKeysHelpText()
{
    return QStringList{
        QStringLiteral("<INS>                - Создать новый элемент"),
        QStringLiteral("<DEL>                - Удалить текущий элемент"),
        QStringLiteral("<Ctrl+Стрелка вверх> - Переместить текущий элемент вверх по списку"),
        QStringLiteral("<Ctrl+Стрелка вниз>  - Переместить текущий элемент вниз по списку"),
    }
        .join(QLatin1String("\r\n"));
}
