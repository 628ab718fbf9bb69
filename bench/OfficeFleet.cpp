/*
 * Turns one template configuration into many differing offices that can be made again from the
 * seed. make() reads the template, refuses one it cannot number, and draws a small plan for each
 * office from one random sequence; no office text is stored. officeText() reads the template
 * afresh, changes its records by the plan and the plan's own seed, and writes them back onto the
 * template's text. officeTextFault() and configurationFindings() judge a finished text through the
 * same readInto(). The order of the random draws is part of the result: an added, dropped or moved
 * draw changes what a seed gives.
 */
#include "OfficeFleet.h"
#include "SeededRandom.h"

#include "checks/ConfigCheck.h"
#include "settings/CommaText.h"
#include "settings/Cp1251.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

// How many own numbers a block holds; the rare number, its block and its
// place in the block.
constexpr int kBlockSize = 100;
constexpr int kRareNumber = 4242;
// 4242 splits into block 42 and place 42 within it. The block must stay within 10..99, because
// make() takes it out of that range for the other offices.
constexpr int kRareBlock = kRareNumber / kBlockSize;
constexpr int kRareInBlock = kRareNumber % kBlockSize;
// Own subscribers, the extra one included, fit between offset + 1 and 99.
constexpr int kMostSubscribers = 80;
// One office in this many holds the rare number (at least one office does).
constexpr int kOfficesPerRareNumber = 600;
// These are odds for each office by itself, not exact shares: 30 offices can have no warehouse, or
// several. The extra subscriber and the extra service are drawn separately, so an office can have
// both.
constexpr int kOfficesPerWarehouse = 30;
constexpr int kOfficesPerExtra = 20;

// The words are UTF-8 in the source, while the records hold them in code page 1251.
std::vector<QByteArray> encoded(std::initializer_list<const char *> utf8)
{
    std::vector<QByteArray> out;
    for (const char *s : utf8)
        out.push_back(cp1251::encode(QString::fromUtf8(s)));
    return out;
}

// None of these holds the warehouse word, in any letter case: a search for it
// must find the warehouse offices and no other.
const std::vector<QByteArray> &roles()
{
    // Encoded on the first call and shared after that. Rng::pick() draws by the list's length, so
    // adding, removing or moving a word changes the descriptions a seed gives.
    static const std::vector<QByteArray> words = encoded({
        "Приёмная",
        "Директор",
        "Заместитель директора",
        "Бухгалтерия",
        "Главный бухгалтер",
        "Отдел кадров",
        "Отдел продаж",
        "Менеджер",
        "Охрана, проходная",
        "Переговорная",
        "Факс",
        "Диспетчерская",
        "Снабжение",
        "Юрист",
        "Канцелярия",
        "Гараж",
        "Столовая",
        "Техподдержка",
        "Касса",
        "Логистика",
        "Экспедиция",
        "Маркетинг",
        "Секретарь",
        "Архив",
    });
    return words;
}

// A city can follow a role in brackets, so these must not hold the warehouse word either.
const std::vector<QByteArray> &cities()
{
    static const std::vector<QByteArray> words = encoded({
        "Подольск",
        "Химки",
        "Тула",
        "Коломна",
        "Рязань",
        "Тверь",
        "Калуга",
        "Владимир",
        "Ярославль",
        "Серпухов",
    });
    return words;
}

const std::vector<QByteArray> &serviceNames()
{
    static const std::vector<QByteArray> words = encoded({
        "Справочная",
        "Будильник",
        "Переадресация",
        "Очередь вызовов",
        "Запись разговоров",
    });
    return words;
}

QByteArray inCity(const QByteArray &what, Rng &rng)
{
    return what + " (" + rng.pick(cities()) + ')';
}

// Numbers missing from `renumbered`, such as the first subscriber's, stay as they are. Each item
// is looked up once, so a new number that equals another's old one is not renamed again: with 101
// to 102 and 102 to 103, the items 101 and 102 become 102 and 103.
QByteArray renamedList(const QByteArray &list, const QHash<QByteArray, QByteArray> &renumbered)
{
    if (list.isEmpty())
        return list;
    QList<QByteArray> items = splitCommaText(list);
    for (QByteArray &item : items)
        item = renumbered.value(item, item);
    return joinCommaText(items);
}

// The highest channel any subscriber's channel list names; 0 for none.
int highestChannel(const TAtsSettings &model)
{
    int highest = 0;
    for (const auto &a : model.Abonents) {
        // A list that cannot be read as channels is passed over. Ranges ending at 3 and 12 give
        // 12, and the extra subscriber then gets channel 13.
        if (const auto ranges = readChannelList(a->AK.bytes())) {
            for (const ChannelRange &r : *ranges)
                highest = std::max(highest, int(r.last));
        }
    }
    return highest;
}

// The three stay together because officeText() writes the model back onto the text it came from,
// and officeTextFault() compares the two.
struct ReadText
{
    SettingsText text;
    TAtsSettings model;
    ReadOutcome outcome;
};

void readInto(ReadText &r, const QByteArray &bytes, const std::vector<TSynthDescriptor> &descriptors)
{
    r.text = SettingsText::parse(bytes);
    // The read is given no descriptors of its own, so the model must hold them beforehand.
    r.model.Synth = descriptors;
    r.outcome = readSettingsText(r.text, r.model);
}

} // namespace

QByteArray OfficeFleet::rareNumber()
{
    return QByteArray::number(kRareNumber);
}

QByteArray OfficeFleet::warehouseWord()
{
    return cp1251::encode(QStringLiteral("Склад"));
}

std::optional<OfficeFleet> OfficeFleet::make(const QByteArray &templateText,
                                             const std::vector<TSynthDescriptor> &descriptors, int offices,
                                             quint64 seed, QString *error)
{
    ReadText t;
    readInto(t, templateText, descriptors);
    const auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!t.outcome.ok)
        return refuse(QStringLiteral("the template cannot be read: ") + t.outcome.error);
    // officeText() maps each old number to one new number; of two subscribers sharing a number,
    // the lists could follow only one.
    if (t.outcome.duplicateNumbers)
        return refuse(QStringLiteral("two subscribers of the template share a number"));
    const int subscribers = int(t.model.Abonents.size());
    // At least one subscriber besides the first is needed, since officeText() draws the warehouse
    // from 1 to subscribers - 1.
    if (subscribers < 2 || subscribers > kMostSubscribers)
        return refuse(QStringLiteral("the template has %1 subscribers; from 2 to %2 are needed")
                          .arg(subscribers)
                          .arg(kMostSubscribers));
    if (offices < 1)
        return refuse(QStringLiteral("no offices to make"));

    OfficeFleet fleet;
    fleet.m_template = templateText;
    fleet.m_password = t.text.value("Common", "Password", QByteArray());
    fleet.m_descriptors = descriptors;
    fleet.m_subscribers = subscribers;
    fleet.m_highestChannel = highestChannel(t.model);
    for (const auto &s : t.model.Services)
        fleet.m_services.push_back(s->Service.bytes());

    // The first subscriber keeps its number: the others and the extra one take
    // offset + 1 ... offset + subscribers, within the block.
    const int own = subscribers - 1;
    // Room for the extra subscriber is kept in every office, whether it has one or not. With 10
    // template subscribers `own` is 9 and the last offset 89: the own numbers then end at 98 and
    // the extra one is 99. With 80 the last offset is 19, and 19 + 80 is 99 again.
    const int lastOffset = kBlockSize - 1 - (own + 1);
    Rng rng(seed);
    fleet.m_plans.resize(size_t(offices));
    for (OfficePlan &p : fleet.m_plans) {
        // Every block from 10 to 99 but the rare number's.
        p.block = rng.between(10, 98);
        // Moving the upper part up by one leaves out block 42: 41 stays 41, 42 becomes 43 and 98
        // becomes 99.
        if (p.block >= kRareBlock)
            ++p.block;
        p.offset = rng.between(0, lastOffset);
        p.warehouse = rng.oneIn(kOfficesPerWarehouse);
        p.extraSubscriber = rng.oneIn(kOfficesPerExtra);
        p.extraService = rng.oneIn(kOfficesPerExtra);
        // With a seed of its own, an office can be made without making the ones before it.
        p.seed = rng.next();
    }
    // A few offices, spread by the seed, hold the rare number among their own.
    const int rare = std::max(1, offices / kOfficesPerRareNumber);
    std::vector<int> order(static_cast<size_t>(offices));
    std::iota(order.begin(), order.end(), 0);
    // These are the first rounds of a shuffle. Each brings an office not yet chosen to position i,
    // so the rare offices are all different.
    for (int i = 0; i < rare; ++i) {
        std::swap(order[size_t(i)], order[size_t(rng.between(i, offices - 1))]);
        OfficePlan &p = fleet.m_plans[size_t(order[size_t(i)])];
        p.block = kRareBlock;
        // The bounds put place 42 among the own numbers without counting on the extra subscriber.
        // With 10 template subscribers the offset is 33..41: at 33 the ninth own number is 4242,
        // at 41 the first. With 80 it is 0..19, where the upper bound comes from lastOffset.
        p.offset = rng.between(std::max(0, kRareInBlock - own), std::min(kRareInBlock - 1, lastOffset));
    }
    return fleet;
}

QByteArray OfficeFleet::officeId(int index)
{
    // The index counts from 0, so index 41 gives OFFICE-0042.
    return "OFFICE-" + QByteArray::number(index + 1).rightJustified(4, '0');
}

// Works from the plan alone, without making the text, so it must follow the numbering in
// officeText(). Numbers start at offset + 1, hence the strict comparison, and the extra subscriber
// takes offset + m_subscribers.
bool OfficeFleet::holdsRareNumber(int index) const
{
    const OfficePlan &p = plan(index);
    const int own = p.extraSubscriber ? m_subscribers : m_subscribers - 1;
    return p.block == kRareBlock && kRareInBlock > p.offset && kRareInBlock <= p.offset + own;
}

QByteArray OfficeFleet::officeText(int index) const
{
    const OfficePlan &p = plan(index);
    ReadText t;
    readInto(t, m_template, m_descriptors);
    TAtsSettings &model = t.model;
    Rng rng(p.seed);

    // Block 57 with offset 30 gives 5731 for j = 1.
    const auto ownNumber = [&p](int j) { return QByteArray::number(p.block * kBlockSize + p.offset + j); };
    QHash<QByteArray, QByteArray> renumbered;
    // Runs to its end before any list is rewritten, because a list can name a subscriber that
    // comes later. Starting at 1 keeps the first subscriber out of the map, so references to it
    // stay valid.
    for (int j = 1; j < m_subscribers; ++j) {
        TAbonentRec &a = *model.Abonents[size_t(j)];
        renumbered.insert(a.Number.bytes(), ownNumber(j));
        a.Number = ownNumber(j);
    }
    static const int timeouts[] = {10000, 15000, 20000, 25000, 30000};
    // -1 matches no subscriber. The first subscriber is never the warehouse.
    const int warehouse = p.warehouse ? rng.between(1, m_subscribers - 1) : -1;
    for (int j = 0; j < m_subscribers; ++j) {
        TAbonentRec &a = *model.Abonents[size_t(j)];
        a.InterceptList = renamedList(a.InterceptList.bytes(), renumbered);
        a.AAPostBox = renumbered.value(a.AAPostBox.bytes(), a.AAPostBox.bytes());
        a.Desc = j == warehouse ? inCity(warehouseWord(), rng)
                 : rng.oneIn(3) ? inCity(rng.pick(roles()), rng)
                                : rng.pick(roles());
        // The first subscriber's time-out stays the template's: a change made
        // to the template later reaches every office without a conflict.
        if (j > 0 && rng.oneIn(5))
            a.TimeOut = timeouts[rng.below(5)];
    }
    for (const auto &m : model.IncomingMasks)
        m->Numbers = renamedList(m->Numbers, renumbered);

    if (p.extraSubscriber) {
        auto a = std::make_unique<TAbonentRec>();
        a->Number = ownNumber(m_subscribers);
        // One past the highest channel read from the template's lists keeps this subscriber apart
        // from them.
        a->AK = QByteArray::number(m_highestChannel + 1);
        a->Desc = rng.pick(roles());
        model.Abonents.push_back(std::move(a));
    }
    if (p.extraService) {
        // Drawn again until it is none of the template's services, so the template must leave at
        // least one of 800..899 free.
        QByteArray number;
        do
            number = QByteArray::number(800 + rng.below(100));
        while (std::find(m_services.begin(), m_services.end(), number) != m_services.end());
        auto s = std::make_unique<TServiceRec>();
        s->Service = number;
        s->ServiceScn = rng.between(1, 9);
        s->Desc = rng.pick(serviceNames());
        model.Services.push_back(std::move(s));
    }
    writeSettingsTextKeepingPassword(t.text, model, m_password);
    return t.text.serialize();
}

// Stops at the first fault. The read's own outcome comes first, since the later checks look at the
// model it filled.
QString officeTextFault(const QByteArray &text, const std::vector<TSynthDescriptor> &descriptors, int allowedFindings)
{
    ReadText r;
    readInto(r, text, descriptors);
    if (!r.outcome.ok)
        return QStringLiteral("it cannot be read: ") + r.outcome.error;
    if (!r.outcome.warning.isEmpty())
        return QStringLiteral("it is of an older structure version");
    if (!r.outcome.cutTexts.empty())
        return QStringLiteral("a text of field %1 does not fit")
            .arg(QString::fromLatin1(r.outcome.cutTexts.front().field));
    if (r.outcome.duplicateNumbers)
        return QStringLiteral("two subscribers share a number");

    QSet<QByteArray> numbers;
    // Folded here and in each look-up below; the two sides must stay alike, or known numbers would
    // be reported as missing.
    for (const auto &a : r.model.Abonents)
        numbers.insert(cp1251::folded(a->Number.bytes()));
    // Gives the first item that no subscriber has, or an empty array when all are known.
    const auto unknown = [&numbers](const QByteArray &list) -> QByteArray {
        for (const QByteArray &item : splitCommaText(list)) {
            if (!numbers.contains(cp1251::folded(item)))
                return item;
        }
        return {};
    };
    for (const auto &a : r.model.Abonents) {
        const QString who = QString::fromLatin1(a->Number.bytes());
        if (!a->InterceptList.isEmpty() && !unknown(a->InterceptList.bytes()).isEmpty())
            return QStringLiteral("the intercept list of %1 names %2, no subscriber")
                .arg(who, QString::fromLatin1(unknown(a->InterceptList.bytes())));
        if (!a->AAPostBox.isEmpty() && !numbers.contains(cp1251::folded(a->AAPostBox.bytes())))
            return QStringLiteral("the mailbox of %1 is %2, no subscriber")
                .arg(who, QString::fromLatin1(a->AAPostBox.bytes()));
    }
    // The read drops the numbers no subscriber has from the masks' lists: the
    // text must hold the lists as the read leaves them.
    for (size_t m = 0; m < r.model.IncomingMasks.size(); ++m) {
        const QByteArray written = r.text.value("IncomingMask." + QByteArray::number(qsizetype(m)), "Numbers", {});
        if (written != r.model.IncomingMasks[m]->Numbers)
            return QStringLiteral("incoming mask %1 names numbers no subscriber has (%2)")
                .arg(QString::number(m), QString::fromLatin1(written));
    }
    CheckInputs inputs;
    inputs.text = &r.text;
    const auto findings = checkConfiguration(r.model, inputs);
    // The limit itself still passes: with 2 allowed, two findings are accepted and a third makes
    // the text faulty.
    if (int(findings.size()) > allowedFindings)
        return QStringLiteral("the configuration check finds %1: %2").arg(findings.size()).arg(findings.front().text);
    return {};
}

// The -1 keeps a failed read apart from a configuration without findings, which gives 0.
int configurationFindings(const QByteArray &text, const std::vector<TSynthDescriptor> &descriptors)
{
    ReadText r;
    readInto(r, text, descriptors);
    if (!r.outcome.ok)
        return -1;
    CheckInputs inputs;
    inputs.text = &r.text;
    return int(checkConfiguration(r.model, inputs).size());
}
