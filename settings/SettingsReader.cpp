#include "SettingsReader.h"

#include "AtsSettings.h"
#include "Cp1251.h"
#include "IntegerText.h"
#include "Messages.h"
#include "NumberCheck.h"
#include "SettingsText.h"

#include <QHash>

#include <cstring>

namespace {

const char *const kLegacyDescriptorKeys[] = {
    "vdscNotRegCall", "vdscOnBusy",   "vdscOnBadNumber", "vdscFREE",         "vdscHiExtAbonent",
    "vdscEnterPIN",   "vdscTechError", "vdscMissSyncNode", "vdscPINValid", "vdscNoMoney",
};

struct ReadError
{
    QString text;
};

// Section and key names built on the stack: the reader asks for tens of
// thousands of them in a large configuration.
class Name
{
public:
    Name(const char *prefix, long long n, bool sixDigits = false)
    {
        char digits[24];
        int count = 0;
        unsigned long long v = n < 0 ? 0ULL - (unsigned long long)n : (unsigned long long)n;
        do {
            digits[count++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (sixDigits) {
            while (count < 6)
                digits[count++] = '0';
        }
        if (n < 0)
            digits[count++] = '-';
        const size_t prefixLength = std::strlen(prefix);
        std::memcpy(m_buffer, prefix, prefixLength);
        for (int i = 0; i < count; ++i)
            m_buffer[prefixLength + size_t(i)] = digits[count - 1 - i];
        m_view = QByteArrayView(m_buffer, qsizetype(prefixLength) + count);
    }
    operator QByteArrayView() const { return m_view; }
    QByteArray bytes() const { return m_view.toByteArray(); }

private:
    char m_buffer[48];
    QByteArrayView m_view;
};

void readDescriptors(const SettingsText &text, TAtsSettings &model)
{
    if (model.FileVersion == 1 || model.FileVersion == 2) {
        for (const char *key : kLegacyDescriptorKeys) {
            const QByteArray value = text.value("Common", key, QByteArray());
            if (TSynthDescriptor *d = model.findDescriptor(key))
                d->Value = value;
        }
        return;
    }
    QHash<QByteArray, TSynthDescriptor *> byKey;
    for (TSynthDescriptor &d : model.Synth)
        byKey.insert(cp1251::folded(d.INIValue), &d);
    for (const SettingsText::Line &line : text.lines("Synth")) {
        if (!line.hasEquals)
            continue;
        if (TSynthDescriptor *d = byKey.value(cp1251::folded(line.key), nullptr))
            d->Value = line.value;
    }
}

void readScenario(const SettingsText &text, TAtsSettings &model)
{
    model.Scenario.DBIndex = text.value("Scenario", "DBIndex", "0");
    model.Scenario.IntRedirectAAnswer = text.value("Scenario", "IntRedirectAAnswer", "-1");
    model.Scenario.IntRedirectBlockFilter = text.value("Scenario", "IntRedirectBlockFilter", "-1");
    model.Scenario.LocalZonePrefix = text.value("Scenario", "LocalZonePrefix", QByteArray());
}

// Versions 1 and 2 keep one line per channel entry; lines of one number (letter
// case aside) become one subscriber at the place of its first line, its channel
// values joined by "," in text order. Grouping by a hash gives that result
// without the repeated passes over the list.
void readLegacyAbonents(const SettingsText &text, TAtsSettings &model)
{
    const bool numberIsKey = model.FileVersion == 1;
    QHash<QByteArray, TAbonentRec *> byNumber;
    const SettingsText::SectionRef descriptions = text.section("Descriptions");
    const SettingsText::SectionRef timeouts = text.section("AbonTimeouts");
    const SettingsText::SectionRef postBoxes = text.section("AbonPostBoxes");
    for (const SettingsText::Line &line : text.lines("Abonents")) {
        const QByteArray &number = numberIsKey ? line.key : line.value;
        const QByteArray &channels = numberIsKey ? line.value : line.key;
        auto rec = std::make_unique<TAbonentRec>();
        rec->Number = number;
        rec->AK = channels;
        const QByteArray folded = cp1251::folded(rec->Number);
        if (TAbonentRec *first = byNumber.value(folded, nullptr)) {
            if (first->AK.size() < first->AK.capacity)
                first->AK = first->AK.bytes() + ',' + rec->AK.bytes();
            continue;
        }
        rec->Desc = descriptions.value(rec->Number.bytes(), QByteArray());
        const auto timeout = timeouts.value(rec->Number.bytes());
        rec->TimeOut = timeout ? readDecimal(*timeout).value_or(-1) : -1;
        rec->AAPostBox = postBoxes.value(rec->Number.bytes(), QByteArray());
        rec->NumInGroup = 0;
        byNumber.insert(folded, rec.get());
        model.Abonents.push_back(std::move(rec));
    }
}

void readNumberSections(const SettingsText &text, TAtsSettings &model)
{
    const QByteArray none;
    for (long long n = 0;; ++n) {
        const SettingsText::SectionRef section = text.section(Name("Number.", n));
        if (!section.exists())
            break;
        const QByteArray service = section.value("Service", none);
        if (!service.isEmpty()) {
            auto rec = std::make_unique<TServiceRec>();
            rec->ServiceScn = section.integer("ServiceScn", -1);
            rec->Service = service;
            rec->Desc = section.value("Desc", none);
            model.Services.push_back(std::move(rec));
            continue;
        }
        auto rec = std::make_unique<TAbonentRec>();
        rec->TimeOut = section.integer("TimeOut", 10000);
        rec->AK = section.value("AK", none);
        rec->Number = section.value("Number", none);
        rec->AAPostBox = section.value("AAPostBox", none);
        rec->AON = section.value("AON", none);
        rec->Desc = section.value("Desc", none);
        rec->Group = section.value("Group", none);
        rec->NumInGroup = section.integer("NumInGroup", -1);
        rec->IncomingNotification = quint8(section.integer("IncomingNotification", 0) & 0xFF);
        rec->PlantPlace = quint8(section.integer("PlantPlace", 0) & 0xFF);
        rec->InterceptList = section.value("InterceptList", none);
        model.Abonents.push_back(std::move(rec));
    }
}

void readIncomingMasks(const SettingsText &text, TAtsSettings &model)
{
    const QByteArray none;
    for (long long n = 0;; ++n) {
        const SettingsText::SectionRef section = text.section(Name("IncomingMask.", n));
        if (!section.exists())
            break;
        auto rec = std::make_unique<TIncomingMaskRec>();
        rec->Mask = section.value("Mask", none);
        rec->Desc = section.value("Desc", none);
        rec->Numbers = section.value("Numbers", none);
        model.IncomingMasks.push_back(std::move(rec));
    }
}

void readMasks(const SettingsText &text, TAtsSettings &model)
{
    const SettingsText::SectionRef masks = text.section("Masks");
    const int count = masks.lineCount();
    model.Masks.reserve(count);
    for (int i = 0; i < count; ++i)
        model.Masks.append(masks.value(Name("", i), QByteArray()));
}

void readAons(const SettingsText &text, TAtsSettings &model)
{
    const SettingsText::SectionRef aons = text.section("AONs");
    for (int n = 0;; ++n) {
        const auto nodes = aons.value(Name("Node", n, true));
        if (!nodes)
            break;
        const Name typeKey("Type", n, true);
        const QByteArray typeText = aons.value(typeKey, "0");
        const auto type = readInteger(typeText);
        if (!type) {
            throw ReadError{QString::fromUtf8(msg::kBadAonType)
                                .arg(cp1251::decode(typeText), QString::fromLatin1(typeKey.bytes()))};
        }
        auto rec = std::make_unique<TAONChannelRec>();
        rec->Type = *type;
        rec->Nodes = *nodes;
        model.AONs.push_back(std::move(rec));
    }
}

} // namespace

ReadOutcome readSettingsText(const SettingsText &text, TAtsSettings &model)
{
    ReadOutcome outcome;
    model.Clear();
    try {
        model.FileVersion = text.integer("Version", "FileVersion", 3);
        readDescriptors(text, model);
        readScenario(text, model);
        if (model.FileVersion == 1 || model.FileVersion == 2)
            readLegacyAbonents(text, model);
        else
            readNumberSections(text, model);
        readIncomingMasks(text, model);
        readMasks(text, model);
        readAons(text, model);
    } catch (const ReadError &e) {
        outcome.error = e.text;
        return outcome;
    } catch (const std::bad_alloc &) {
        outcome.error = QStringLiteral("Недостаточно памяти");
        return outcome;
    }
    outcome.ok = true;
    outcome.duplicateNumbers = CheckNumberConsistency(model);
    if (model.FileVersion != 3)
        outcome.warning = QString::fromUtf8(msg::kOldVersionWarning).arg(model.FileVersion);
    return outcome;
}
