#pragma once

// The window's own texts, one namespace a dialog, each kept once (UTF-8).

namespace window_text {

// ChangesDialog
namespace changes {

constexpr char kCaption[] = "Изменения при сохранении";
constexpr char kNothing[] = "Сохранять нечего: в %1 уже те же настройки.";
constexpr char kSome[] = "Что изменит сохранение в %1:";
constexpr char kColumnWhat[] = "Что";
constexpr char kColumnBefore[] = "Было";
constexpr char kColumnAfter[] = "Станет";
constexpr char kAdded[] = "добавляется";
constexpr char kRemoved[] = "удаляется";
constexpr char kKept[] = "сохраняется как есть";
constexpr char kMoved[] = "место %1";
constexpr char kWarningsTitle[] = "Предупреждения (%1): похоже, электронная таблица исказила эти значения. "
                                  "Проверьте их, прежде чем применять.";
constexpr char kColumnLine[] = "Строка";
constexpr char kColumnColumn[] = "Столбец";
constexpr char kColumnWarning[] = "Предупреждение";
constexpr char kApply[] = "Применить";
constexpr char kCancel[] = "Отмена";

} // namespace changes

// CsvTransfer
namespace tables {

// CSV first: it stays what a dialog offers unless a person picks the other.
constexpr char kFilter[] = "Таблицы CSV (*.csv);;Таблицы Excel (*.xlsx);;Все файлы (*)";
constexpr char kImportCaption[] = "Импорт из %1";
constexpr char kPreviewCaption[] = "Изменения при импорте";
constexpr char kPreviewSummary[] = "Что изменит в списке %1 импорт файла \"%2\":";
constexpr char kNothingChanges[] = "Импорт файла \"%1\" ничего не изменит: в списке %2 уже те же записи.";
constexpr char kImported[] = "Импорт: добавлено %1, изменено %2, удалено %3";

} // namespace tables

// StatusLine
namespace status {

constexpr char kToFile[] = "Сохранение в файл: %1";
constexpr char kCounts[] = "Номеров: %1   Служб: %2   Входящих: %3";
constexpr char kUnsaved[] = "Есть несохранённые изменения";
constexpr char kSaved[] = "Изменений нет";

constexpr char kSelected[] = "Выделено: %1";

} // namespace status

// DocumentCommands: saving, and what a save would change
namespace saving {

// The first save over the file "Создать новый..." could not delete. %1 the
// file, %2 the system's reason.
constexpr char kUndeletedFile[] = "Файл \"%1\" должен был замениться новым файлом настроек, созданным в этом окне, "
                                  "но его не удалось удалить (%2): в нём осталось прежнее содержимое.";
constexpr char kReplaceUndeleted[] =
    "\"Заменить\" — записать в файл настройки из редактора вместо его прежнего содержимого.";
// What a save would change, where the target holds nothing yet. %1 the file
// or the office identifier.
constexpr char kFileMissing[] = "Файла \"%1\" нет: сохранение создаст его.";
constexpr char kFileMissingWillHold[] = "Файла \"%1\" нет: сохранение создаст его. Что в нём будет:";
constexpr char kOfficeMissing[] = "В БД нет настроек с идентификатором \"%1\": сохранение добавит их.";
constexpr char kOfficeMissingWillHold[] =
    "В БД нет настроек с идентификатором \"%1\": сохранение добавит их. Что в них будет:";
// %1 the office identifier, %2 why its text does not read.
constexpr char kOfficeUnreadable[] = "Не удалось прочитать настройки с идентификатором \"%1\" из БД: %2";

} // namespace saving

// AboutDialog
namespace about {

constexpr char kCommand[] = "&О программе";
constexpr char kCaption[] = "О программе";
// %1 the program's version.
constexpr char kProgramVersion[] = "Версия программы: %1";
// %1 the version of the Qt library the program runs with.
constexpr char kQtVersion[] = "Версия Qt: %1";
// %1 what follows.
constexpr char kClient[] = "Клиент Firebird: %1";
constexpr char kClientNotLoaded[] = "не загружена";
// %1 the library's own version, %2 its file.
constexpr char kClientVersion[] = "%1 (%2)";
// %1 the library's file.
constexpr char kClientLoaded[] = "загружена (%1), версию не сообщает";
// As the copyright files of the packages say them: the program's own
// (packaging/copyright), then each library it uses.
constexpr const char *kLicences[] = {
    "Управление Корван Острел и korvanctl: © 2026 The Korvan developers. Авторы пока не опубликовали "
    "лицензию на программу: все права защищены, копировать, изменять и распространять программу можно "
    "лишь в пределах, которые закон допускает без лицензии.",
    "Qt 6 (© The Qt Company Ltd.): GNU LGPL 3 или GNU GPL 2. Программа использует библиотеки Qt из пакетов "
    "системы, подключая их динамически.",
    "libxlsxwriter (© John McNamara), запись файлов Excel: лицензия BSD (2 пункта). libzip, чтение файлов "
    "Excel: лицензия BSD (3 пункта).",
    "Клиент Firebird (libfbclient), загружаемый при работе с БД: Initial Developer's Public License 1.0 "
    "(IDPL) и InterBase Public License 1.0 (IPL).",
    "Полные тексты: /usr/share/doc/korvan/copyright и /usr/share/doc/<пакет библиотеки>/copyright.",
};

} // namespace about

// MergeDialogs
namespace merge {

constexpr char kSidesCaption[] = "Изменения обеих сторон";
constexpr char kSidesSummary[] = "Что изменено с тех пор, как настройки загрузили в этом окне: другими и в этом окне.";
constexpr char kMineTitle[] = "Изменено в этом окне";
constexpr char kNothingChanged[] = "ничего не изменено";
constexpr char kConflictsCaption[] = "Объединение изменений";
// %1 where theirs are: "в БД", "в файле".
constexpr char kConflictsSummary[] =
    "Эти строки изменены и %1, и в этом окне, но по-разному. Выберите для каждой, какое значение оставить, "
    "и нажмите \"Объединить\". Остальные изменения обеих сторон объединятся сами.";
constexpr char kColumnWhat[] = "Что";
constexpr char kColumnBase[] = "Было";
constexpr char kColumnMine[] = "Моё";
constexpr char kColumnTheirs[] = "Их";
constexpr char kAllMine[] = "Всё моё";
constexpr char kAllTheirs[] = "Всё их";
constexpr char kMerge[] = "Объединить";
constexpr char kCancel[] = "Отмена";
constexpr char kRecordRemoved[] = "удалена";
constexpr char kRecordChanged[] = "изменена";
constexpr char kKeyAbsent[] = "нет";
constexpr char kOrderChanged[] = "порядок";

} // namespace merge

// DBUpdateWizard
namespace wizard {

// Texts of the version check and the wizard, each kept once (UTF-8).
constexpr char kWizardCaption[] = "Обновление БД";
constexpr char kNewerDatabase[] = "Программа предназначена для работы с более старой версией БД.";
// %1 the database's version, %2 the program's.
constexpr char kUpdateQuestion[] =
    "ВНИМАНИЕ!\r\n\r\nДля дальнейшей работы необходимо обновить версию БД с %1 на %2.\r\n\r\nОбновить?";
// A new database, without a table of the settings yet: not an update but
// the making of its tables. %1 the database.
constexpr char kCreateTablesQuestion[] = "В БД \"%1\" ещё нет таблиц настроек.\r\n\r\nСоздать их?";
constexpr char kCreateTablesButton[] = "Создать";
constexpr char kCancelButton[] = "Отмена";
// %1 the version being applied.
constexpr char kUpdatingTo[] = "Обновление до версии %1 ...";
// %1 the failure text.
constexpr char kSkipQuestion[] = "Ошибка обновления!\r\n\r\n%1\r\n\r\nПродолжить обновление игнорируя эту ошибку?";
// %1 the version, %2 the statement (from 1) the update goes on with.
constexpr char kResuming[] = "Продолжение прерванного обновления до версии %1 с оператора %2 ...";
constexpr char kResumed[] = "Обновление до версии %1 было прервано и продолжено с оператора %2.";
constexpr char kUpdateSucceeded[] = "Обновление БД прошло успешно.";
constexpr char kUpdateFailed[] = "Обновление БД прошло с ошибками.";
// The copy of the database the engine makes before the first statement.
constexpr char kBackingUp[] = "Создание резервной копии БД ...";
// %1 the copy's file.
constexpr char kBackupMade[] = "Резервная копия БД перед обновлением:\r\n%1";
constexpr char kBackupOfInterrupted[] = "Резервная копия БД перед прерванным обновлением:\r\n%1";
// %1 the copy's file, %2 the failure text.
constexpr char kBackupFailedQuestion[] =
    "Не удалось сделать резервную копию БД перед обновлением в файл\r\n%1:\r\n\r\n%2\r\n\r\n"
    "Обновить БД без резервной копии?";
constexpr char kWithoutBackup[] = "Обновление без резервной копии БД.";
constexpr char kNotUpdated[] = "БД не обновлена.";
// A database an interruption damaged (or that the engine finds damaged), and the way back.
constexpr char kDamagedByInterruption[] = "БД повреждена прерванным обновлением.";
constexpr char kDamaged[] = "БД повреждена.";
// %1 the copy's file.
constexpr char kRestoreOffer[] = "Восстановите БД из резервной копии, сделанной перед обновлением:\r\n%1";
constexpr char kNoCopy[] = "Резервной копии БД, сделанной перед обновлением, нет.";
// %1 the copy's file.
constexpr char kRestoreQuestion[] = "Восстановить БД из резервной копии\r\n%1?\r\n\r\n"
                                    "Повреждённый файл БД не удаляется: он останется рядом под другим именем.";
constexpr char kRestored[] = "БД восстановлена из резервной копии.";
// %1 the name the damaged file is kept under.
constexpr char kDamagedKept[] = "Повреждённый файл БД сохранён как\r\n%1";
constexpr char kConnectAgain[] = "Подключитесь к БД снова, чтобы обновить её.";
// %1 the copy's file, %2 the failure text.
constexpr char kRestoreFailed[] = "Не удалось восстановить БД из резервной копии\r\n%1:\r\n\r\n%2";
constexpr char kCopyIncomplete[] = "Резервная копия неполна или повреждена.";
constexpr char kDatabaseUnchanged[] = "БД не изменена.";
// %1 the file the restore began and could not remove.
constexpr char kHalfRestoreLeft[] = "Незавершённое восстановление осталось в файле\r\n%1\r\nУдалите этот файл.";
// %1 the name the database file is kept under, %2 the database file, %3 the restored database.
constexpr char kDatabaseNotBack[] =
    "Файл БД сохранён как\r\n%1\r\nа под именем\r\n%2\r\nфайла нет. БД восстановлена в файле\r\n%3\r\n"
    "Переименуйте его в\r\n%2";
// %1 the database file, %2 the server.
constexpr char kHalfDatabaseOnServer[] = "Под именем\r\n%1\r\nна сервере %2 осталась неполная БД. Удалите её там, "
                                         "прежде чем работать с БД.";

} // namespace wizard

// HistoryDialog
namespace history {

constexpr char kCaption[] = "История настроек";
constexpr char kTitle[] = "Версии настроек с идентификатором \"%1\", последняя сверху:";
constexpr char kColumns[][32] = {"№",         "Дата и время", "Пользователь", "Компьютер",
                                 "Программа", "Размер",       "Что изменено"};
constexpr char kUnknown[] = "неизвестно";
constexpr char kKeep[] = "Хранится последних версий: %1";
constexpr char kKeepNothing[] = "Хранится последних версий: 0 — новые версии не записываются, прежние не удаляются";
constexpr char kKeepWhere[] = "Число задаётся для всей БД командой korvanctl db keep";
constexpr char kAgainstWindow[] = "Сравнивать с тем, что сейчас в окне";
constexpr char kShowChanges[] = "Показать изменения";
constexpr char kOpenVersion[] = "Открыть эту версию";
constexpr char kClose[] = "Закрыть";
constexpr char kChangesCaption[] = "Изменения версии";
constexpr char kVersionAgainstNext[] = "Что изменила версия %2 по сравнению с версией %1:";
constexpr char kVersionAgainstWindow[] = "Чем то, что сейчас в окне, отличается от версии %1:";
constexpr char kSameAsNext[] = "Версия %2 не изменила настройки версии %1.";
constexpr char kSameAsWindow[] = "В окне те же настройки, что в версии %1.";
// The oldest version listed, shown against empty settings.
constexpr char kFirstVersion[] = "Версия %1 — первая версия; что в ней по сравнению с пустыми настройками:";
constexpr char kEarlierNotKept[] =
    "Версий до %1 в истории больше нет; что в версии %1 по сравнению с пустыми настройками:";
constexpr char kVersionGone[] = "Версии %1 больше нет в истории: её удалили после того, как список был показан.";
constexpr char kOpenedStep[] = "открыта версия от %1";
constexpr char kOpenedStepUnknown[] = "открыта версия %1";
constexpr char kLoadError[] = "Ошибка при загрузке настроек:\r\n\r\n%1";

} // namespace history

// StoreQuestion, OfficeStoring
namespace store {

// The question before a save or a store over what changed since this window
// read it: after why it asks, one line for each button it offers.
constexpr char kReplaceFile[] = "\"Заменить\" — записать в файл настройки из редактора; изменения, сделанные в "
                                "файле другой программой, пропадут.";
constexpr char kReplaceGoneFile[] = "\"Заменить\" — записать файл заново настройками из редактора.";
constexpr char kMergeFile[] = "\"Объединить\" — добавить изменения из файла к изменениям в этом окне; файл не "
                              "записывается, пока вы не проверите объединение и не сохраните настройки ещё раз.";
constexpr char kReplaceOffice[] =
    "\"Заменить\" — сохранить в БД настройки из редактора; изменения, сделанные в БД, пропадут.";
constexpr char kReplaceOtherOffice[] =
    "\"Заменить\" — сохранить в БД настройки из редактора вместо тех, что хранятся там сейчас.";
constexpr char kMergeOffice[] = "\"Объединить\" — добавить изменения из БД к изменениям в этом окне; в БД ничего не "
                                "сохраняется, пока вы не проверите объединение и не сохраните настройки ещё раз.";
constexpr char kShowChanges[] = "\"Показать изменения\" — посмотреть, что изменено, и вернуться к этому вопросу.";
constexpr char kCancel[] = "\"Отмена\" — ничего не сохранять; изменения останутся в этом окне.";

// %1 the office identifier.
constexpr char kNothingToStore[] = "В БД под идентификатором \"%1\" уже те же настройки: сохранять нечего.";

} // namespace store

// OfficeSearchDialog
namespace search {

constexpr char kCommand[] = "Поиск по всем о&фисам...";
constexpr char kCaption[] = "Поиск по всем офисам";
constexpr char kSummary[] =
    "Текст ищется без учёта регистра букв в номерах, масках и текстовых полях внутренних номеров, служб и "
    "входящих масок всех офисов БД. Двойной щелчок по строке или Enter на ней открывает настройки офиса на этой "
    "записи.";
constexpr char kWhat[] = "&Что искать:";
constexpr char kWhere[] = "&Где:";
constexpr char kAllLists[] = "Все списки";
constexpr char kFind[] = "&Найти";
constexpr char kStop[] = "&Остановить";
constexpr char kClose[] = "Закрыть";
constexpr char kColumns[][20] = {"Офис", "Список", "Номер", "Поле", "Значение"};
// %1 the offices read, %2 all of them.
constexpr char kProgress[] = "Просмотрено офисов: %1 из %2";
constexpr char kSearching[] = "Идёт поиск...";
// %1 the records' fields found, %2 the offices they are in.
constexpr char kFoundInOne[] = "Найдено: %1 в %2 офисе";
constexpr char kFoundInMany[] = "Найдено: %1 в %2 офисах";
constexpr char kNothing[] = "Ничего не найдено";
constexpr char kStopped[] = "Поиск остановлен";
constexpr char kFailed[] = "Поиск прерван ошибкой БД";
// %1 how many offices, %2 their identifiers.
constexpr char kUnreadable[] = "Не удалось прочитать настройки офисов (%1): %2";
// %1 how many more than those named.
constexpr char kMore[] = "и ещё %1";
constexpr char kDatabaseError[] = "Ошибка при поиске в БД:\r\n\r\n%1";
// %1 the office, %2 the number or mask.
constexpr char kRecordGone[] = "В настройках \"%1\" больше нет записи \"%2\": их изменили после поиска.";

} // namespace search

} // namespace window_text
