#pragma once

// User-facing texts of the settings document, each kept once (UTF-8 source).
namespace msg {

inline constexpr char kAppTitle[] = "Управление Корван Острел";
inline constexpr char kReadCaption[] = "Управление Корван Острел - Чтение настроек";
// %1 the version read.
inline constexpr char kOldVersionWarning[] = "Настройки версии %1 открыты успешно.\r\n"
                                             "При сохранении структура будет обновлена до версии 3 (Корван)!\r\n"
                                             "Во избежание потери данных рекомендуется метод \"Сохранить как...\".";
// %1 the document name, %2 the error's own text.
inline constexpr char kReadError[] = "Ошибка при чтении \"%1\"!\r\n%2";
inline constexpr char kOpenCaption[] = "Управление АТС ЖВК \"Острел\" - Чтение файла настроек";
// %1 the file path or office identifier.
inline constexpr char kNotSettingsFile[] =
    "Указанный файл не является файлом настроек АТС, поврежден или неизвестной версии!\r\n\"%1\"";
// %1 the file path or office identifier, %2 the encoding its byte-order mark names.
inline constexpr char kNotCp1251[] = "Настройки \"%1\" записаны в кодировке %2, а не в кодировке Windows-1251!\r\n"
                                     "Такой текст не может быть прочитан без потери данных.";
inline constexpr char kWrongPassword[] = "Введенный пароль неверен!";
inline constexpr char kDuplicateNumbers[] =
    "ВНИМАНИЕ!\r\n\r\nВ конфигурации присутствуют дублирующиеся значения номеров.";
// %1 the value, %2 the key.
inline constexpr char kBadAonType[] = "Тип передачи АОН \"%1\" (ключ %2 секции [AONs]) не является целым числом";

} // namespace msg
