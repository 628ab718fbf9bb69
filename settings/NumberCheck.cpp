#include "settings/NumberCheck.h"

#include "settings/AtsSettings.h"
#include "settings/CommaText.h"
#include "settings/Cp1251.h"

#include <QHash>
#include <QSet>

namespace {

// A list already in its joined form (plain items, single commas, no quotes or
// blanks) whose every number is known comes out of the check unchanged; most
// lists are like that, and skipping them keeps the check cheap.
template<typename Known>
bool isCanonicalAndKnown(const QByteArray &list, const Known &known)
{
    if (list.isEmpty())
        return true;
    const char *p = list.constData();
    const char *end = p + list.size();
    const char *item = p;
    for (; p <= end; ++p) {
        if (p == end || *p == ',') {
            if (p == item) // an empty item is written differently when alone
                return false;
            if (!known(QByteArrayView(item, p - item)))
                return false;
            item = p + 1;
            continue;
        }
        if (quint8(*p) <= 32 || *p == '"')
            return false;
    }
    return true;
}

} // namespace

bool CheckNumberConsistency(TAtsSettings &settings)
{
    QSet<QByteArray> exact;
    QSet<QByteArray> folded;
    exact.reserve(qsizetype(settings.Abonents.size()));
    folded.reserve(qsizetype(settings.Abonents.size()));
    bool duplicates = false;
    for (const auto &a : settings.Abonents) {
        const QByteArray &number = a->Number.bytes();
        if (!duplicates) {
            const qsizetype before = exact.size();
            exact.insert(number);
            duplicates = exact.size() == before;
        }
        folded.insert(cp1251::folded(number));
    }
    char buffer[128];
    auto isSubscriber = [&](QByteArrayView number) {
        if (number.size() > qsizetype(sizeof buffer))
            return folded.contains(cp1251::folded(number.toByteArray()));
        for (qsizetype i = 0; i < number.size(); ++i)
            buffer[i] = cp1251::fold(number[i]);
        return folded.contains(QByteArray::fromRawData(buffer, number.size()));
    };
    for (const auto &mask : settings.IncomingMasks) {
        if (isCanonicalAndKnown(mask->Numbers, isSubscriber))
            continue; // rejoining would give the same text
        QList<QByteArray> numbers = splitCommaText(mask->Numbers);
        numbers.removeIf([&](const QByteArray &n) { return !isSubscriber(n); });
        mask->Numbers = joinCommaText(numbers);
    }
    return duplicates;
}

QList<QByteArray> duplicatedNumbers(const TAtsSettings &settings)
{
    QHash<QByteArray, int> count;
    count.reserve(qsizetype(settings.Abonents.size()));
    for (const auto &a : settings.Abonents)
        ++count[a->Number.bytes()];
    QList<QByteArray> out;
    for (const auto &a : settings.Abonents) {
        int &n = count[a->Number.bytes()];
        if (n > 1) {
            out.append(a->Number.bytes());
            n = 0; // listed once
        }
    }
    return out;
}
