#include "NumberCheck.h"

#include "AtsSettings.h"
#include "CommaText.h"
#include "Cp1251.h"

#include <QSet>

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
    for (const auto &mask : settings.IncomingMasks) {
        QList<QByteArray> numbers = splitCommaText(mask->Numbers);
        numbers.removeIf([&](const QByteArray &n) { return !folded.contains(cp1251::folded(n)); });
        mask->Numbers = joinCommaText(numbers);
    }
    return duplicates;
}
