/*
 * Holds the operations on a loaded configuration: emptying it, finding subscribers and
 * descriptors, and turning channel texts into display text or ranges. The lookups hand out plain
 * pointers into the settings, which keep ownership.
 */
#include "settings/AtsSettings.h"

#include "settings/Cp1251.h"
#include "settings/IntegerText.h"

#include <limits>

// Sets just the fields a new subscriber needs; the others keep their defaults. TimeOut becomes -1
// in place of the default 10000.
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
    // The descriptors themselves stay, and so does FileVersion.
    for (TSynthDescriptor &d : Synth)
        d.Value.clear();
}

// The pointer leads into the Synth vector, so it holds only until that vector is resized. Null
// when no key matches.
TSynthDescriptor *TAtsSettings::findDescriptor(const QByteArray &key)
{
    for (TSynthDescriptor &d : Synth) {
        if (cp1251::equalsNoCase(d.INIValue, key))
            return &d;
    }
    return nullptr;
}

// Bytes must match exactly, unlike the descriptor keys. Clear() destroys the records, so a pointer
// from here must not be kept across it.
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

std::optional<std::vector<ChannelRange>> readChannelList(QByteArrayView text)
{
    std::vector<ChannelRange> out;
    const char *p = text.data();
    const char *end = p + text.size();
    auto skipBlanks = [&] {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    };
    auto channel = [&]() -> std::optional<qint32> {
        skipBlanks();
        if (p == end || *p < '0' || *p > '9')
            return std::nullopt;
        qint64 value = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + (*p - '0');
            // Testing after each digit keeps the 64-bit value from overflowing, however long the
            // number is.
            if (value > std::numeric_limits<qint32>::max())
                return std::nullopt;
        }
        skipBlanks();
        return qint32(value);
    };
    for (;;) {
        const auto first = channel();
        if (!first)
            return std::nullopt;
        ChannelRange range{*first, *first};
        // channel() has skipped the blanks after the number, so p is at the end, a dash, a comma
        // or a wrong character. A single channel keeps first equal to last.
        if (p < end && *p == '-') {
            ++p;
            const auto last = channel();
            if (!last || *last < *first)
                return std::nullopt;
            range.last = *last;
        }
        out.push_back(range);
        if (p == end)
            return out;
        if (*p != ',')
            return std::nullopt;
        // After a comma the loop demands another channel: "1-127,130-139" gives {1,127} and
        // {130,139}, while "1," gives nothing.
        ++p;
    }
}
