/*
 * Builds the Russian texts of the help page as plain strings and works out the file paths they
 * name; no widget is touched here. programPaths runs first, reading the program ini on the way,
 * and its result goes to windowHelpSections, which prints the paths in its last section. The
 * start-up and list key texts stand apart from that and read nothing from disk.
 */
#include "HelpTexts.h"

#include "ProgramIni.h"
#include "files/WritableFolders.h"
#include "settings/Cp1251.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

// Both names are printed as given, so the caller cuts off the folders beforehand.
QString startupHelpText(const QString &executableName, const QString &iniName)
{
    // One row of 50 em dashes, used twice below to divide the three ways of starting.
    const QString dashes(50, QChar(0x2014));
    // Each line is a string of its own, and arg() is called on just the line that holds a %1. A
    // placeholder added to another line needs its own arg() call, or it is shown as it stands.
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
    // The separator goes between lines only, so the text ends without a line break.
    return lines.join(QLatin1String("\r\n"));
}

QString listKeysHelpText()
{
    // The blanks put the dashes in one column: the longest key name has 20 characters, and the
    // shorter ones are padded to match. This holds only in a fixed-pitch font, which HelpPage sets
    // on the label.
    return QStringList{
        QStringLiteral("<INS>                - Создать новый элемент"),
        QStringLiteral("<DEL>                - Удалить текущий элемент"),
        QStringLiteral("<Ctrl+Стрелка вверх> - Переместить текущий элемент вверх по списку"),
        QStringLiteral("<Ctrl+Стрелка вниз>  - Переместить текущий элемент вниз по списку"),
    }
        .join(QLatin1String("\r\n"));
}

ProgramPaths programPaths(const QString &programFile, const QString &iniPath)
{
    // Drops the file name: /usr/bin/korvan gives /usr/bin. A relative program path is resolved
    // against the current directory.
    const QString folder = QFileInfo(programFile).absolutePath();
    ProgramPaths p;
    p.ini = iniPath;
    p.synth = writable::configFile(folder, QStringLiteral("Synthz.ini"));
    // The default is empty, so a missing key and a key with no value are treated alike: both lead
    // to registry.ini below.
    const QByteArray store = ProgramIni(iniPath).read().value("Registration", "LocalRegistryFile", QByteArray());
    // A store named in the ini is shown as written there, only decoded from cp1251; a relative
    // path in it is not resolved against any folder.
    p.registry = store.isEmpty() ? writable::configFile(folder, QStringLiteral("registry.ini")) : cp1251::decode(store);
    p.logs = QDir(writable::dataFolder(folder)).filePath(QStringLiteral("Logs"));
    // Installed under a prefix (/usr, /usr/local), the package's documents lie
    // in share/doc/korvan beside bin/; a build run from its folder has none.
    const QString installed = QDir::cleanPath(folder + QStringLiteral("/../share/doc/korvan"));
    // For a program in /usr/local/bin the cleaned path is /usr/local/share/doc/korvan. cleanPath
    // works on the text alone and follows no symbolic links, so the folder is looked for on disk
    // here. The fallback is not looked for: it is named even where it does not exist.
    p.docs = QFileInfo(installed).isDir() ? installed : QStringLiteral("/usr/share/doc/korvan");
    return p;
}

// HelpPage shows the sections in this order and numbers their labels by position, from lHelpTitle1
// and lHelpText1 up to 8. A section put in between shifts the object names of those after it.
QList<HelpSection> windowHelpSections(const ProgramPaths &paths)
{
    // Each argument is one paragraph. Adjacent literals without a comma are joined by the language
    // into one, so a comma lost between two paragraphs merges them without an error, and a stray
    // one splits a sentence.
    const auto text = [](std::initializer_list<const char *> paragraphs) {
        QStringList t;
        for (const char *p : paragraphs)
            t.append(QString::fromUtf8(p));
        return t.join(QStringLiteral("\n\n"));
    };
    // Menu captions, keys and figures such as the 100 undo steps are spelled out in the literals;
    // a change to them elsewhere does not reach this text. The last section fills %1 to %5 with
    // ini, synth, registry, logs and docs in a single arg() call. That replaces them in one pass,
    // so a path that itself contains something like %2 stays intact, which chained calls would not
    // ensure.
    return {
        {QStringLiteral(" Поиск в списках и переход к номеру"),
         text({"<Ctrl+F> — поле \"Поиск\" над списком открытой страницы (абоненты, службы, входящие). В списке "
               "остаются строки, в которых есть набранный текст (без учёта регистра); порядок и сами настройки не "
               "меняются. <Esc> очищает поиск, <Стрелка вниз> переходит к первой найденной строке, <Enter> — к "
               "строке, номер (маска) которой равен набранному.",
               "<Ctrl+G> — \"Правка\" → \"Перейти к номеру...\": спрашивает номер и выделяет абонента, службу "
               "или входящую маску открытой страницы (с других страниц — абонента)."})},
        {QStringLiteral(" Отмена и повтор изменений"),
         text({"<Ctrl+Z> — \"Правка\" → \"Отменить\", <Ctrl+Y> или <Ctrl+Shift+Z> — \"Повторить\". Каждый шаг "
               "назван в меню (\"Отменить: удаление 3 номеров\"). Открытие, создание и загрузка настроек начинают "
               "историю заново; хранятся последние 100 шагов."})},
        {QStringLiteral(" Изменение нескольких абонентов сразу"),
         text({"Выделите несколько абонентов (<Ctrl> или <Shift> со щелчком) и выберите в контекстном меню списка "
               "\"Изменить выделенные...\": каналы, таймаут на ответ, почтовый ящик, АОН и два флажка. Меняется "
               "только отмеченное галочкой \"изменить\", у всех выделенных абонентов, одним шагом отмены. Пока "
               "выделено несколько записей, панель справа пуста и недоступна."})},
        {QStringLiteral(" Импорт и экспорт таблиц (CSV, Excel)"),
         text({"\"Файл\" → \"Экспорт в CSV...\" и \"Импорт из CSV...\" — список открытой страницы (абоненты, "
               "службы, входящие) в таблицу CSV или Excel (.xlsx) и обратно. Импорт сначала спрашивает, заменить "
               "список или объединить по номеру, затем показывает, что изменится, с предупреждениями о значениях, "
               "которые могла исказить электронная таблица, и меняет список только по кнопке \"Применить\"."})},
        {QStringLiteral(" Работа с БД настроек"),
         text({"Панель вверху окна: \"БД\" — строка подключения (\"сервер:путь к файлу\" или путь к файлу на этом "
               "компьютере), пользователь и пароль (пароль не сохраняется); \"Подключиться\" или <Enter>. Кнопка "
               "\"Создать БД\" создаёт новую БД по этой строке и создаёт в ней таблицы настроек; более старую БД "
               "обновляет мастер \"Обновление БД\", сделав перед этим её резервную копию.",
               "\"ИД\" — идентификатор настроек (офиса): \"Загрузить\" открывает настройки офиса, \"Сохранить\" (и "
               "\"Файл\" → \"Сохранить\", пока БД подключена) сохраняет их под этим идентификатором. "
               "\"Файл\" → \"История настроек...\" — сохранённые версии настроек офиса. <Ctrl+Shift+F> — "
               "\"Правка\" → \"Поиск по всем офисам...\": текст в номерах и полях всех офисов БД; двойной щелчок "
               "по найденному открывает офис на этой записи."})},
        {QStringLiteral(" Сохранение поверх чужих изменений"),
         text({"Если файл или настройки офиса в БД изменила другая программа (или другой администратор) после "
               "того, как их открыли в этом окне, сохранение сначала спрашивает: \"Заменить\" — записать "
               "настройки из редактора; \"Объединить\" — добавить чужие изменения к изменениям этого окна (при "
               "расхождениях в одних и тех же полях — выбрать сторону для каждой строки), после чего сохранить ещё "
               "раз; \"Показать изменения\"; \"Отмена\" — ничего не сохранять.",
               "<Ctrl+D> — \"Файл\" → \"Показать изменения\": что изменит сохранение сейчас, до записи."})},
        {QStringLiteral(" Проверка конфигурации"),
         text({"\"Операции\" → \"Проверить конфигурацию\" проверяет настройки в окне, как \"korvanctl check\": "
               "повторяющиеся номера абонентов, общие каналы, ошибочные маски номеров и каналы АОН, номера "
               "перехвата, которых нет среди абонентов, обрезанные тексты. Найденное показывается в отдельном "
               "окне; двойной щелчок по строке открывает страницу, выделяет запись и ставит курсор в её поле."})},
        {QStringLiteral(" Файлы программы"),
         QStringLiteral("Настройки программы (последние файлы, история подключений к БД, окно): %1\n"
                        "Описания голосовых сообщений: %2\n"
                        "Регистрация файла настроек для сценария: %3\n"
                        "Журнал работы: %4\n"
                        "Документация: %5, \"man korvan\", \"man korvanctl\"\n"
                        "\"?\" → \"О программе\": версии программы и библиотек, лицензии.")
             .arg(QDir::toNativeSeparators(paths.ini), QDir::toNativeSeparators(paths.synth),
                  QDir::toNativeSeparators(paths.registry), QDir::toNativeSeparators(paths.logs),
                  QDir::toNativeSeparators(paths.docs))},
    };
}
