/*
 * Finds the caption for a member of a given list, and the list for a group title. Both are lookups
 * in constant tables, built on first use and kept until the program ends. A member with no entry
 * comes back unchanged, and an unknown title gives Other, whose table is empty.
 */
#include "FieldCaptions.h"

#include <QHash>

namespace {

using Captions = QHash<QString, const char *>;

// The result is a reference, so each table, the empty one included, has to be static; an ordinary
// local would dangle after the return.
const Captions &captionsOf(FieldList list)
{
    // Keys folded to lower case.
    static const Captions abonents{
        {"number", "Номер"},
        {"ak", "Каналы"},
        {"desc", "Описание"},
        {"aapostbox", "Почтовый ящик автоответчика"},
        {"timeout", "Таймаут на ответ, мс"},
        {"aon", "АОН"},
        {"group", "Группа"},
        {"numingroup", "Номер в группе"},
        {"incomingnotification", "Оповещать о входящем вызове"},
        {"plantplace", "Абонент находится на выносе"},
        {"interceptlist", "Разрешенные номера для перехвата вызова"},
    };
    static const Captions services{{"service", "Номер"}, {"servicescn", "Индекс сценария"}, {"desc", "Описание"}};
    static const Captions incoming{{"mask", "Маска"}, {"desc", "Описание"}, {"numbers", "Внутренние номера"}};
    static const Captions masks{{"", "Маска номера"}, {"mask", "Маска номера"}};
    static const Captions aons{{"nodes", "Номера каналов"}, {"type", "Тип передачи АОН"}};
    static const Captions scenario{
        {"dbindex", "Индекс БД тарификации"},
        {"intredirectaanswer", "Индекс сценария автоответчика"},
        {"intredirectblockfilter", "Индекс сценария проверки блокировок"},
        {"localzoneprefix", "Префикс к номеру для отдачи АОНа"},
    };
    static const Captions none;
    switch (list) {
    case FieldList::Abonents: return abonents;
    case FieldList::Services: return services;
    case FieldList::Incoming: return incoming;
    case FieldList::Masks: return masks;
    case FieldList::AONs: return aons;
    case FieldList::Scenario: return scenario;
    case FieldList::Other: break;
    }
    return none;
}

} // namespace

QString fieldCaption(FieldList list, const QString &member)
{
    const Captions &captions = captionsOf(list);
    // Only the member is folded here: "TimeOut" is looked up as "timeout", so a key added to a
    // table with a capital letter would never be found.
    const auto it = captions.constFind(member.toLower());
    return it != captions.constEnd() ? QString::fromUtf8(it.value()) : member;
}

FieldList fieldListOfGroup(const QString &group)
{
    static const QHash<QString, FieldList> groups{
        {QStringLiteral("Внутренние номера"), FieldList::Abonents},
        {QStringLiteral("Службы"), FieldList::Services},
        {QStringLiteral("Входящие"), FieldList::Incoming},
        {QStringLiteral("Маски номеров"), FieldList::Masks},
        {QStringLiteral("АОНы"), FieldList::AONs},
        {QStringLiteral("Настройки сценария"), FieldList::Scenario},
    };
    // Titles must match exactly, letter case included, unlike member names. With Other,
    // fieldCaption() then returns the members' own names.
    return groups.value(group, FieldList::Other);
}
