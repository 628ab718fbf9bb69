#include "settings/SettingsReader.h"

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "settings/IntegerText.h"
#include "settings/Messages.h"
#include "settings/NumberCheck.h"
#include "settings/SettingsText.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

const char *const kLegacyDescriptorKeys[] = {
    "vdscNotRegCall", "vdscOnBusy",    "vdscOnBadNumber",  "vdscFREE",     "vdscHiExtAbonent",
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

// Takes texts into the model, noting each one the model holds shorter than the
// settings text: nothing else tells afterwards that the model holds less than
// the file. A NUL ends a text, as it does for every reader written in C (the
// exchange's among them), and a settings line written by us never holds one.
class CutLog
{
public:
    explicit CutLog(std::vector<TextCut> &cuts) : m_cuts(cuts) {}

    QByteArray take(const QByteArray &value, TextCut::List list, int row, const QByteArray &name)
    {
        const qsizetype nul = value.indexOf('\0');
        if (nul < 0)
            return value;
        m_cuts.push_back(TextCut{list, row, name, value.size(), int(nul), TextCut::Reason::Nul});
        // As a cut to the capacity does, the cut loses the blanks and control
        // characters it ends in: a settings line is stripped of them when read,
        // so the model holds what the text reads back as after a save.
        qsizetype end = nul;
        while (end > 0 && quint8(value[end - 1]) <= 32)
            --end;
        return value.left(end);
    }

    template<int Capacity>
    void assign(BoundedText<Capacity> &field, const QByteArray &value, TextCut::List list, int row, const char *name)
    {
        const QByteArray text = take(value, list, row, name);
        if (text.size() > Capacity)
            note(list, row, name, text.size(), Capacity);
        field = text;
    }
    void add(const TextCut &cut) { m_cuts.push_back(cut); }
    void note(TextCut::List list, int row, const char *name, qsizetype fullLength, int capacity)
    {
        m_cuts.push_back(TextCut{list, row, QByteArray(name), fullLength, capacity});
    }

private:
    std::vector<TextCut> &m_cuts;
};

void readDescriptors(const SettingsText &text, TAtsSettings &model, CutLog &cuts)
{
    constexpr auto common = TextCut::List::Common;
    if (model.FileVersion == 1 || model.FileVersion == 2) {
        for (const char *key : kLegacyDescriptorKeys) {
            const QByteArray value = text.value("Common", key, QByteArray());
            if (TSynthDescriptor *d = model.findDescriptor(key))
                d->Value = cuts.take(value, common, -1, key);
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
            d->Value = cuts.take(line.value, common, -1, line.key);
    }
}

void readScenario(const SettingsText &text, TAtsSettings &model, CutLog &cuts)
{
    const auto read = [&](const char *key, const QByteArray &defaultValue) {
        return cuts.take(text.value("Scenario", key, defaultValue), TextCut::List::Common, -1, key);
    };
    model.Scenario.DBIndex = read("DBIndex", "0");
    model.Scenario.IntRedirectAAnswer = read("IntRedirectAAnswer", "-1");
    model.Scenario.IntRedirectBlockFilter = read("IntRedirectBlockFilter", "-1");
    model.Scenario.LocalZonePrefix = read("LocalZonePrefix", QByteArray());
}

// Versions 1 and 2 keep one line per channel entry; lines of one number (letter
// case aside) become one subscriber at the place of its first line, its channel
// values joined by "," in text order. Grouping by a hash gives that result
// without the repeated passes over the list.
void readLegacyAbonents(const SettingsText &text, TAtsSettings &model, CutLog &cuts)
{
    constexpr auto list = TextCut::List::Abonents;
    const bool numberIsKey = model.FileVersion == 1;
    struct Joined
    {
        TAbonentRec *rec;
        int row;
        qsizetype length; // of all the number's channel values joined, cut or not
    };
    QHash<QByteArray, Joined> byNumber;
    const SettingsText::SectionRef descriptions = text.section("Descriptions");
    const SettingsText::SectionRef timeouts = text.section("AbonTimeouts");
    const SettingsText::SectionRef postBoxes = text.section("AbonPostBoxes");
    for (const SettingsText::Line &line : text.lines("Abonents")) {
        const int row = int(model.Abonents.size());
        const QByteArray &number = numberIsKey ? line.key : line.value;
        const QByteArray &channels = numberIsKey ? line.value : line.key;
        // A text cut at a NUL belongs to the subscriber the line ends up in,
        // which its number, cut, decides: the note waits for it.
        std::vector<TextCut> numberCut;
        const QByteArray cutNumber = CutLog(numberCut).take(number, list, row, "Number");
        const qsizetype numberLength = cutNumber.size();
        auto rec = std::make_unique<TAbonentRec>();
        rec->Number = cutNumber;
        const QByteArray folded = cp1251::folded(rec->Number);
        const auto first = byNumber.find(folded);
        const int owner = first != byNumber.end() ? first->row : row;
        for (TextCut &c : numberCut) {
            c.row = owner;
            cuts.add(c);
        }
        const QByteArray cutChannels = cuts.take(channels, list, owner, "AK");
        rec->AK = cutChannels;
        if (first != byNumber.end()) {
            TAbonentRec *joined = first->rec;
            if (joined->AK.size() < joined->AK.capacity)
                joined->AK = joined->AK.bytes() + ',' + rec->AK.bytes();
            first->length += 1 + cutChannels.size();
            continue;
        }
        if (numberLength > rec->Number.capacity)
            cuts.note(list, row, "Number", numberLength, rec->Number.capacity);
        cuts.assign(rec->Desc, descriptions.value(rec->Number.bytes(), QByteArray()), list, row, "Desc");
        const auto timeout = timeouts.value(rec->Number.bytes());
        rec->TimeOut = timeout ? readDecimal(*timeout).value_or(-1) : -1;
        cuts.assign(rec->AAPostBox, postBoxes.value(rec->Number.bytes(), QByteArray()), list, row, "AAPostBox");
        rec->NumInGroup = 0;
        byNumber.insert(folded, Joined{rec.get(), row, cutChannels.size()});
        model.Abonents.push_back(std::move(rec));
    }
    // The joined channels are known only once every line is read. The joined
    // text is cut exactly when all of it is longer than the field: until then
    // no single value and no join exceeds the capacity.
    for (const Joined &j : std::as_const(byNumber)) {
        if (j.length > j.rec->AK.capacity)
            cuts.note(list, j.row, "AK", j.length, j.rec->AK.capacity);
    }
}

void readNumberSections(const SettingsText &text, TAtsSettings &model, CutLog &cuts)
{
    constexpr auto subscribers = TextCut::List::Abonents;
    constexpr auto services = TextCut::List::Services;
    const QByteArray none;
    for (long long n = 0;; ++n) {
        const SettingsText::SectionRef section = text.section(Name("Number.", n));
        if (!section.exists())
            break;
        const QByteArray service = section.value("Service", none);
        if (!service.isEmpty()) {
            auto rec = std::make_unique<TServiceRec>();
            const int row = int(model.Services.size());
            rec->ServiceScn = section.integer("ServiceScn", -1);
            cuts.assign(rec->Service, service, services, row, "Service");
            cuts.assign(rec->Desc, section.value("Desc", none), services, row, "Desc");
            model.Services.push_back(std::move(rec));
            continue;
        }
        auto rec = std::make_unique<TAbonentRec>();
        const int row = int(model.Abonents.size());
        rec->TimeOut = section.integer("TimeOut", 10000);
        cuts.assign(rec->Number, section.value("Number", none), subscribers, row, "Number");
        cuts.assign(rec->AK, section.value("AK", none), subscribers, row, "AK");
        cuts.assign(rec->Desc, section.value("Desc", none), subscribers, row, "Desc");
        cuts.assign(rec->AAPostBox, section.value("AAPostBox", none), subscribers, row, "AAPostBox");
        cuts.assign(rec->AON, section.value("AON", none), subscribers, row, "AON");
        cuts.assign(rec->Group, section.value("Group", none), subscribers, row, "Group");
        rec->NumInGroup = section.integer("NumInGroup", -1);
        rec->IncomingNotification = quint8(section.integer("IncomingNotification", 0) & 0xFF);
        rec->PlantPlace = quint8(section.integer("PlantPlace", 0) & 0xFF);
        cuts.assign(rec->InterceptList, section.value("InterceptList", none), subscribers, row, "InterceptList");
        model.Abonents.push_back(std::move(rec));
    }
}

void readIncomingMasks(const SettingsText &text, TAtsSettings &model, CutLog &cuts)
{
    constexpr auto list = TextCut::List::Incoming;
    const QByteArray none;
    for (long long n = 0;; ++n) {
        const SettingsText::SectionRef section = text.section(Name("IncomingMask.", n));
        if (!section.exists())
            break;
        auto rec = std::make_unique<TIncomingMaskRec>();
        const int row = int(model.IncomingMasks.size());
        rec->Mask = cuts.take(section.value("Mask", none), list, row, "Mask");
        rec->Desc = cuts.take(section.value("Desc", none), list, row, "Desc");
        rec->Numbers = cuts.take(section.value("Numbers", none), list, row, "Numbers");
        model.IncomingMasks.push_back(std::move(rec));
    }
}

void readMasks(const SettingsText &text, TAtsSettings &model, CutLog &cuts)
{
    const SettingsText::SectionRef masks = text.section("Masks");
    const int count = masks.lineCount();
    model.Masks.reserve(count);
    for (int i = 0; i < count; ++i)
        model.Masks.append(cuts.take(masks.value(Name("", i), QByteArray()), TextCut::List::Masks, i, "Mask"));
}

void readAons(const SettingsText &text, TAtsSettings &model, CutLog &cuts)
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
        rec->Nodes = cuts.take(*nodes, TextCut::List::AONs, n, "Nodes");
        model.AONs.push_back(std::move(rec));
    }
}

} // namespace

ReadOutcome readSettingsText(const SettingsText &text, TAtsSettings &model)
{
    ReadOutcome outcome;
    std::vector<TextCut> cutTexts;
    CutLog cuts(cutTexts);
    model.Clear();
    try {
        model.FileVersion = text.integer("Version", "FileVersion", 3);
        readDescriptors(text, model, cuts);
        readScenario(text, model, cuts);
        if (model.FileVersion == 1 || model.FileVersion == 2)
            readLegacyAbonents(text, model, cuts);
        else
            readNumberSections(text, model, cuts);
        readIncomingMasks(text, model, cuts);
        readMasks(text, model, cuts);
        readAons(text, model, cuts);
    } catch (const ReadError &e) {
        outcome.error = e.text;
        return outcome;
    } catch (const std::bad_alloc &) {
        outcome.error = QStringLiteral("Недостаточно памяти");
        return outcome;
    }
    outcome.ok = true;
    // Subscribers and services share the numbered sections, the common values
    // are read first and the legacy channels are judged last: bring the cuts
    // into list order.
    std::stable_sort(cutTexts.begin(), cutTexts.end(), [](const TextCut &a, const TextCut &b) {
        return a.list != b.list ? a.list < b.list : a.row < b.row;
    });
    outcome.cutTexts = std::move(cutTexts);
    outcome.duplicateNumbers = CheckNumberConsistency(model);
    if (model.FileVersion != 3)
        outcome.warning = QString::fromUtf8(msg::kOldVersionWarning).arg(model.FileVersion);
    return outcome;
}
