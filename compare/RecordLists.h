#pragma once

// The record lists of a configuration as the comparison and the merge both
// see them: a record is its identity (its number, mask or channel list, and
// which occurrence of that name it is) with its other fields in the record's
// own order; the captions name the lists in what either of them reports.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct TAtsSettings;
class SettingsText;

namespace recordlists {

inline constexpr char kAbonents[] = "Внутренние номера";
inline constexpr char kServices[] = "Службы";
inline constexpr char kIncoming[] = "Входящие";
inline constexpr char kMasks[] = "Маски номеров";
inline constexpr char kAons[] = "АОНы";
inline constexpr char kScenario[] = "Настройки сценария";
inline constexpr char kSynth[] = "Дескрипторы синтезаторов";
inline constexpr char kPassword[] = "Пароль";
inline constexpr char kUnknown[] = "Разделы, которые редактор не изменяет";

using Fields = QList<QPair<QByteArray, QByteArray>>;

// "101" for the first record named 101, "101 (2)" for the second: repeated
// names are matched in order.
QByteArray identityOf(const QByteArray &name, int occurrence);

// One list of a model: each record's name and its fields, in list order.
struct Records
{
    QList<QByteArray> names;
    QList<Fields> fields;
};

// The comparison names the answer time-out as the text writes its key
// ("Timeout"), the merge as the record's field ("TimeOut"): both names are
// in what they report, so each passes its own.
Records abonentRecords(const TAtsSettings &model, const QByteArray &timeoutName);
Records serviceRecords(const TAtsSettings &model);
Records incomingRecords(const TAtsSettings &model);
// A caller-ID group is its channel list; its type is a field of it.
Records aonRecords(const TAtsSettings &model);

// Reads a text to compare or merge into `model` (its descriptors already set);
// the error for the person, naming the text as `side`, or an empty string.
QString readCompared(const SettingsText &text, const char *side, TAtsSettings &model);

} // namespace recordlists
