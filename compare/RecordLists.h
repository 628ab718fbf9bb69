#pragma once

// The record lists of a configuration as the comparison and the merge both
// see them: a record is its identity (its number, mask or channel list, and
// which occurrence of that name it is) with its other fields in the record's
// own order; the captions name the lists in what either of them reports.

#include "settings/AtsSettings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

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
// A subscriber's fields in that order, each given to `text(name, bytes)` or,
// for a number, to `number(name, value)`: for a reader of many records that
// would rather not make a list of fields for each.
template<typename Text, typename Number>
void visitAbonentFields(const TAbonentRec &a, const QByteArray &timeoutName, Text text, Number number)
{
    text("AK", a.AK.bytes());
    number(timeoutName, a.TimeOut);
    text("AAPostBox", a.AAPostBox.bytes());
    text("AON", a.AON.bytes());
    text("Desc", a.Desc.bytes());
    text("Group", a.Group.bytes());
    number("NumInGroup", a.NumInGroup);
    number("IncomingNotification", a.IncomingNotification);
    text("InterceptList", a.InterceptList.bytes());
    number("PlantPlace", a.PlantPlace);
}
Records serviceRecords(const TAtsSettings &model);
Records incomingRecords(const TAtsSettings &model);
// A caller-ID group is its channel list; its type is a field of it.
Records aonRecords(const TAtsSettings &model);

// Reads a text to compare or merge into `model` (its descriptors already set);
// the error for the person, naming the text as `side`, or an empty string.
QString readCompared(const SettingsText &text, const char *side, TAtsSettings &model);

} // namespace recordlists
