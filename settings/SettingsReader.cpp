#include "SettingsReader.h"

#include "AtsSettings.h"
#include "Cp1251.h"
#include "IntegerText.h"
#include "Messages.h"
#include "NumberCheck.h"
#include "SettingsText.h"

#include <QHash>

namespace {

const char *const kLegacyDescriptorKeys[] = {
    "vdscNotRegCall", "vdscOnBusy",   "vdscOnBadNumber", "vdscFREE",         "vdscHiExtAbonent",
    "vdscEnterPIN",   "vdscTechError", "vdscMissSyncNode", "vdscPINValid", "vdscNoMoney",
};

struct ReadError
{
    QString text;
};

QByteArray numbered(const char *prefix, qsizetype n)
{
    return QByteArray(prefix) + QByteArray::number(n);
}

QByteArray sixDigits(const char *prefix, int n)
{
    return QByteArray(prefix) + QByteArray::number(n).rightJustified(6, '0');
}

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
        rec->Desc = text.value("Descriptions", rec->Number, QByteArray());
        const auto timeout = text.value("AbonTimeouts", rec->Number);
        rec->TimeOut = timeout ? readDecimal(*timeout).value_or(-1) : -1;
        rec->AAPostBox = text.value("AbonPostBoxes", rec->Number, QByteArray());
        rec->NumInGroup = 0;
        byNumber.insert(folded, rec.get());
        model.Abonents.push_back(std::move(rec));
    }
}

void readNumberSections(const SettingsText &text, TAtsSettings &model)
{
    for (qsizetype n = 0;; ++n) {
        const QByteArray section = numbered("Number.", n);
        if (!text.sectionExists(section))
            break;
        const QByteArray service = text.value(section, "Service", QByteArray());
        if (!service.isEmpty()) {
            auto rec = std::make_unique<TServiceRec>();
            rec->ServiceScn = text.integer(section, "ServiceScn", -1);
            rec->Service = service;
            rec->Desc = text.value(section, "Desc", QByteArray());
            model.Services.push_back(std::move(rec));
            continue;
        }
        auto rec = std::make_unique<TAbonentRec>();
        rec->TimeOut = text.integer(section, "TimeOut", 10000);
        rec->AK = text.value(section, "AK", QByteArray());
        rec->Number = text.value(section, "Number", QByteArray());
        rec->AAPostBox = text.value(section, "AAPostBox", QByteArray());
        rec->AON = text.value(section, "AON", QByteArray());
        rec->Desc = text.value(section, "Desc", QByteArray());
        rec->Group = text.value(section, "Group", QByteArray());
        rec->NumInGroup = text.integer(section, "NumInGroup", -1);
        rec->IncomingNotification = quint8(text.integer(section, "IncomingNotification", 0) & 0xFF);
        rec->PlantPlace = quint8(text.integer(section, "PlantPlace", 0) & 0xFF);
        rec->InterceptList = text.value(section, "InterceptList", QByteArray());
        model.Abonents.push_back(std::move(rec));
    }
}

void readIncomingMasks(const SettingsText &text, TAtsSettings &model)
{
    for (qsizetype n = 0;; ++n) {
        const QByteArray section = numbered("IncomingMask.", n);
        if (!text.sectionExists(section))
            break;
        auto rec = std::make_unique<TIncomingMaskRec>();
        rec->Mask = text.value(section, "Mask", QByteArray());
        rec->Desc = text.value(section, "Desc", QByteArray());
        rec->Numbers = text.value(section, "Numbers", QByteArray());
        model.IncomingMasks.push_back(std::move(rec));
    }
}

void readMasks(const SettingsText &text, TAtsSettings &model)
{
    const int count = text.lineCount("Masks");
    model.Masks.reserve(count);
    for (int i = 0; i < count; ++i)
        model.Masks.append(text.value("Masks", QByteArray::number(i), QByteArray()));
}

void readAons(const SettingsText &text, TAtsSettings &model)
{
    for (int n = 0;; ++n) {
        const QByteArray nodeKey = sixDigits("Node", n);
        const auto nodes = text.value("AONs", nodeKey);
        if (!nodes)
            break;
        const QByteArray typeKey = sixDigits("Type", n);
        const QByteArray typeText = text.value("AONs", typeKey, "0");
        const auto type = readInteger(typeText);
        if (!type) {
            throw ReadError{QString::fromUtf8(msg::kBadAonType)
                                .arg(cp1251::decode(typeText), QString::fromLatin1(typeKey))};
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
