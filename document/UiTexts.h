#pragma once

// Texts of the main window and its document commands, each kept once (UTF-8).
namespace ui_text {

// %1 the document name, %2 the structure version.
inline constexpr char kCaptionWithDocument[] = "Управление Корван Острел - [%1]. Версия настроек - %2";
inline constexpr char kCloseQuestion[] = "Были произведены изменения! Сохранить настройки?";
inline constexpr char kDiscardQuestion[] =
    "Были произведены изменения! Они будут утеряны при загрузке новых настроек. Продолжить?";
inline constexpr char kSaveCaption[] = "Сохранение файла";
// %1 the file name.
inline constexpr char kSaved[] = "Файл \"%1\" сохранён успешно.";
// The question before a store over what an office holds in the database.
inline constexpr char kStoreCaption[] = "Сохранение в БД";
inline constexpr char kStoredChangedSinceLoad[] =
    "Настройки с идентификатором \"%1\" изменены в БД после того, как их загрузили или сохранили в этом окне.";
inline constexpr char kStoredHoldsOther[] =
    "Под идентификатором \"%1\" в БД хранятся другие настройки, не те, что открыты в этом окне.";
inline constexpr char kReplaceButton[] = "Заменить";
inline constexpr char kShowChangesButton[] = "Показать изменения";
inline constexpr char kCancelButton[] = "Отмена";
// Where a save goes, as the preview of its changes names it.
inline constexpr char kOfficeTarget[] = "БД под идентификатором \"%1\"";
inline constexpr char kFileTarget[] = "файле \"%1\"";
inline constexpr char kShowChangesCaption[] = "Показать изменения";
// %1 the file name, %2 the system's reason.
inline constexpr char kCannotWrite[] = "Не удалось записать файл \"%1\": %2";
// While another program holds the lock of the file a save replaces. %1 the file name.
inline constexpr char kFileHeldWait[] =
    "Файл \"%1\" занят другой программой.\r\nСохранение продолжится, когда она его освободит.";
// %1 the file name, %2 the system's reason.
inline constexpr char kCannotRead[] = "Не удалось прочитать файл \"%1\": %2";
// A settings file to open that is not there. %1 the file's absolute path.
inline constexpr char kSettingsFileNotFound[] = "Файл настроек \"%1\" не найден.";
// %1 the file name, %2 the limit in megabytes.
inline constexpr char kFileTooLarge[] = "Файл \"%1\" больше %2 МБ и не может быть файлом настроек";
// %1 the size of the text in megabytes, %2 the limit in megabytes.
inline constexpr char kTextTooLarge[] =
    "Настройки заняли бы %1 МБ, а настройки больше %2 МБ не откроют ни редактор, ни korvanctl.\r\n"
    "Ничего не записано";
// %1 the office identifier, %2 the characters.
inline constexpr char kOfficeIdNotCp1251[] =
    "Идентификатор настроек \"%1\" содержит символы, которых нет в кодировке Windows-1251: %2\r\n"
    "Настройки с таким идентификатором не могут быть сохранены или загружены.";
// %1 the control character's name.
inline constexpr char kOfficeIdControl[] = "Идентификатор настроек содержит %1.\r\n"
                                           "Настройки с таким идентификатором не могут быть сохранены или загружены.";
// %1 the office identifier.
inline constexpr char kOfficeIdBlankAtEnd[] =
    "Идентификатор настроек \"%1\" начинается или кончается пробелом.\r\n"
    "БД не различает пробелы в конце идентификатора, и настройки попали бы к другому офису: уберите пробелы.";
inline constexpr char kFileFilter[] = "Файлы конфигурации (*.def);;Файлы конфигурации (*.cfg);;Все файлы (*)";
inline constexpr char kCreateNewTitle[] = "Создать новый файл...";
inline constexpr char kNewFileName[] = "Новый файл.def";
inline constexpr char kSaveAsTitle[] = "Сохранить как...";
inline constexpr char kClearRecent[] = "Очистить список";
inline constexpr char kOpenFileCaption[] = "Открытие файла";
// %1 the file name.
inline constexpr char kMissingRecent[] = "Файл %1 не существует!\r\nСоздать новый файл настроек с тем же именем?";
inline constexpr char kClipboardSample[] = "[Initialization]\r\nATSFile=C:\\ATS.def\r\nPassword=lupine\r\n";
// %1 the office identifier.
inline constexpr char kStoredByAnotherNow[] =
    "Настройки с идентификатором \"%1\" в этот же момент сохраняет в БД кто-то другой.\r\n"
    "Ничего не сохранено, изменения остались в этом окне: сохраните их ещё раз чуть позже.";
// The question before a save over the document's own file, which another
// program changed, created or deleted since this window read or wrote it.
// %1 the file name.
inline constexpr char kFileChangedSinceRead[] =
    "Файл \"%1\" изменён другой программой после того, как его открыли в этом окне.";
// The log's record of the first file written where it stands. %1 the file name.
inline constexpr char kWrittenInPlaceLog[] =
    "Файл \"%1\" записан на месте, а не заменён новым: папка, где он лежит, не позволяет создать в ней файл. "
    "Такое сохранение не защищено от сбоя: сбой посреди записи оставит в файле смесь старого и нового текста.";

// Merging what another changed since this window loaded the text with what
// this window changed: the button of the questions before a store or a save.
inline constexpr char kMergeButton[] = "Объединить";
inline constexpr char kMergeStoredStep[] = "объединение с изменениями из БД";
inline constexpr char kHistoryCaption[] = "История настроек";
inline constexpr char kHistoryNotKept[] = "Настройки сохранены, но история настроек в этой БД не ведётся: "
                                          "не удалось создать её таблицу.\r\n\r\n%1";
inline constexpr char kHistoryEmpty[] = "Для идентификатора \"%1\" в БД нет сохранённых версий настроек.";
inline constexpr char kMergeFileStep[] = "объединение с изменениями в файле";
inline constexpr char kChangedInDatabase[] = "Изменено в БД после загрузки";
inline constexpr char kChangedInFile[] = "Изменено в файле после открытия";
// Whose the other side of a conflict is.
inline constexpr char kTheirsInDatabase[] = "в БД";
inline constexpr char kTheirsInFile[] = "в файле";
inline constexpr char kMergeCaption[] = "Объединение изменений";
// %1 "в БД" or "в файле", %2 how many changes came from there.
inline constexpr char kMerged[] =
    "Изменения, сделанные %1 после загрузки, объединены с изменениями этого окна (взято оттуда: %2).\r\n\r\n"
    "Объединение ещё не сохранено: проверьте его и сохраните настройки ещё раз.";
inline constexpr char kMergedFromTheirs[] = "Что взято %1 в настройки этого окна:";
// %1 why the texts could not be merged.
inline constexpr char kCannotMerge[] = "Не удалось объединить изменения: %1";

} // namespace ui_text
