#include "AtsSettings.h"

#include "Cp1251.h"
#include "IntegerText.h"

TAbonentRec TAbonentRec::newOnPage()
{
    TAbonentRec r;
    r.Number = "0";
    r.AK = "0";
    r.Desc = "0";
    r.TimeOut = -1;
    r.NumInGroup = -1;
    return r;
}

const char *aonTypeName(qint32 type)
{
    switch (type) {
    case 0: return "Индекс АОН";
    case 1: return "Пакет (АОН впереди)";
    case 2: return "Пакет (АОН сзади)";
    case 3: return "ОКС-7 / ISDN";
    default: return nullptr;
    }
}

void TAtsSettings::Clear()
{
    Abonents.clear();
    Services.clear();
    IncomingMasks.clear();
    Masks.clear();
    AONs.clear();
    Scenario = TScenarioParams();
    for (TSynthDescriptor &d : Synth)
        d.Value.clear();
}

TSynthDescriptor *TAtsSettings::findDescriptor(const QByteArray &key)
{
    for (TSynthDescriptor &d : Synth) {
        if (cp1251::equalsNoCase(d.INIValue, key))
            return &d;
    }
    return nullptr;
}

TAbonentRec *FindAbonentByNumber(const TAtsSettings &settings, const QByteArray &number)
{
    for (const auto &a : settings.Abonents) {
        if (a->Number.bytes() == number)
            return a.get();
    }
    return nullptr;
}

QString ChannelsDisplayText(const QByteArray &ak)
{
    const auto n = readInteger(ak);
    if (n && *n < 0)
        return QStringLiteral("Служба");
    return cp1251::decode(ak);
}
