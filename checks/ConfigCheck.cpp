#include "checks/ConfigCheck.h"

#include "settings/AtsSettings.h"
#include "settings/CommaText.h"
#include "settings/Cp1251.h"
#include "settings/IntegerText.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"
#include "settings/TextCharacters.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <map>

// Errors are what breaks calls or routes them elsewhere once the configuration
// is live; warnings are what works but is most likely a slip, or what only
// people see. A deployment script stops on errors and shows warnings.

namespace {

using Severity = CheckFinding::Severity;
using Page = CheckFinding::Page;

QString decoded(const QByteArray &bytes)
{
    return cp1251::decode(bytes);
}

// The genitive after a number: "у 21 абонента", "у 2 абонентов", "из 300 знаков".
QString countOf(qint64 n, const char *one, const char *many)
{
    const bool single = n % 10 == 1 && n % 100 != 11;
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(single ? one : many);
}

// A subscriber in a sentence; a subscriber may have no number at all.
QString subscriberGenitive(const QByteArray &number)
{
    return number.isEmpty() ? QStringLiteral("абонента с пустым номером")
                            : QStringLiteral("абонента ") + decoded(number);
}

QString subscriberInstrumental(const QByteArray &number)
{
    return number.isEmpty() ? QStringLiteral("абонентом с пустым номером")
                            : QStringLiteral("абонентом ") + decoded(number);
}

class Findings
{
public:
    void add(Severity severity, Page page, int row, const QByteArray &place, const char *field, const QString &text)
    {
        m_out.push_back(CheckFinding{severity, page, row, decoded(place), QString::fromLatin1(field), text});
    }
    void add(Severity severity, Page page, int row, const QByteArray &place, const QByteArray &field,
             const QString &text)
    {
        m_out.push_back(CheckFinding{severity, page, row, decoded(place), decoded(field), text});
    }

    std::vector<CheckFinding> sorted() &&
    {
        std::stable_sort(m_out.begin(), m_out.end(), [](const CheckFinding &a, const CheckFinding &b) {
            return a.page != b.page ? a.page < b.page : a.row < b.row;
        });
        return std::move(m_out);
    }

private:
    std::vector<CheckFinding> m_out;
};

// Two subscribers on one number: the exchange rings only one of them. The
// comparison is the number check's (exact, the empty number included), so the
// check fails exactly when the editor shows its duplicate-number warning.
void checkDuplicateNumbers(const TAtsSettings &m, Findings &out)
{
    struct Seen
    {
        int firstRow;
        int count;
    };
    QHash<QByteArray, Seen> seen;
    seen.reserve(qsizetype(m.Abonents.size()));
    for (int row = 0; row < int(m.Abonents.size()); ++row) {
        const auto it = seen.find(m.Abonents[size_t(row)]->Number.bytes());
        if (it == seen.end())
            seen.insert(m.Abonents[size_t(row)]->Number.bytes(), Seen{row, 1});
        else
            ++it->count;
    }
    for (int row = 0; row < int(m.Abonents.size()); ++row) {
        const QByteArray &number = m.Abonents[size_t(row)]->Number.bytes();
        const Seen s = seen.value(number);
        if (s.count < 2 || s.firstRow != row)
            continue;
        const QString times = countOf(s.count, "абонента", "абонентов");
        out.add(Severity::Error, Page::Abonents, row, number, "Number",
                number.isEmpty() ? QStringLiteral("Пустой номер повторяется у %1").arg(times)
                                 : QStringLiteral("Номер %1 повторяется у %2").arg(decoded(number), times));
    }
}

// A number no subscriber has picks up nothing; calls themselves are not
// affected, so a warning. The page finds intercepted subscribers by the exact
// number, and so does this.
void checkInterceptLists(const TAtsSettings &m, Findings &out)
{
    QSet<QByteArray> numbers;
    numbers.reserve(qsizetype(m.Abonents.size()));
    for (const auto &a : m.Abonents)
        numbers.insert(a->Number.bytes());
    for (int row = 0; row < int(m.Abonents.size()); ++row) {
        const TAbonentRec &a = *m.Abonents[size_t(row)];
        if (a.InterceptList.isEmpty())
            continue;
        QList<QByteArray> reported;
        for (const QByteArray &number : splitCommaText(a.InterceptList)) {
            if (numbers.contains(number) || reported.contains(number))
                continue;
            reported.append(number);
            out.add(Severity::Warning, Page::Abonents, row, a.Number, "InterceptList",
                    number.isEmpty()
                        ? QStringLiteral("Пустой номер в списке перехвата не принадлежит ни одному абоненту")
                        : QStringLiteral("Номер %1 из списка перехвата не принадлежит ни одному абоненту")
                              .arg(decoded(number)));
        }
    }
}

QString channelListText(const std::vector<ChannelRange> &ranges)
{
    QString text;
    for (const ChannelRange &r : ranges) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QString::number(r.first);
        if (r.last != r.first)
            text += QLatin1Char('-') + QString::number(r.last);
    }
    return text;
}

// Two subscribers on one channel is sometimes meant (one telephone answering
// two numbers), and the exchange takes it, so a warning. A subscriber is named
// with the subscriber that had each shared channel first, so a channel held by
// many subscribers gives one finding for each of them after the first, not one
// for every pair. Channel 0 is the editor's mark for "no channel yet" (a new
// subscriber gets it) and is shared by no one; a channel text that reads as a
// negative number is a service ("Служба") and has none.
void checkChannelOverlaps(const TAtsSettings &m, Findings &out)
{
    struct Held
    {
        qint32 last;
        int row;
    };
    // Disjoint ranges by first channel, each with the subscriber that took it first.
    std::map<qint32, Held> held;
    struct Shared
    {
        int row;
        qint32 first;
        qint32 last;
    };
    std::vector<Shared> shared;
    std::vector<ChannelRange> gaps;
    for (int row = 0; row < int(m.Abonents.size()); ++row) {
        const QByteArray &ak = m.Abonents[size_t(row)]->AK.bytes();
        const auto number = readInteger(ak);
        if (number && *number < 0)
            continue;
        const auto channels = readChannelList(ak);
        if (!channels)
            continue;
        shared.clear();
        for (ChannelRange range : *channels) {
            if (range.last < 1)
                continue;
            range.first = std::max(range.first, 1);
            gaps.clear();
            qint64 next = range.first; // the first channel not yet seen held
            auto it = held.upper_bound(range.first);
            if (it != held.begin() && std::prev(it)->second.last >= range.first)
                --it;
            for (; it != held.end() && it->first <= range.last; ++it) {
                const qint32 lo = std::max(it->first, range.first);
                const qint32 hi = std::min(it->second.last, range.last);
                if (next < lo)
                    gaps.push_back(ChannelRange{qint32(next), lo - 1});
                if (it->second.row != row)
                    shared.push_back(Shared{it->second.row, lo, hi});
                next = qint64(hi) + 1;
            }
            if (next <= range.last)
                gaps.push_back(ChannelRange{qint32(next), range.last});
            for (const ChannelRange &g : gaps)
                held.emplace(g.first, Held{g.last, row});
        }
        if (shared.empty())
            continue;
        std::sort(shared.begin(), shared.end(),
                  [](const Shared &a, const Shared &b) { return a.row != b.row ? a.row < b.row : a.first < b.first; });
        for (size_t i = 0; i < shared.size();) {
            const int other = shared[i].row;
            // A list may name a channel twice ("5,5"): merged, each counts once.
            std::vector<ChannelRange> ranges;
            for (; i < shared.size() && shared[i].row == other; ++i) {
                const Shared &s = shared[i];
                if (!ranges.empty() && qint64(ranges.back().last) + 1 >= s.first)
                    ranges.back().last = std::max(ranges.back().last, s.last);
                else
                    ranges.push_back(ChannelRange{s.first, s.last});
            }
            const bool single = ranges.size() == 1 && ranges[0].first == ranges[0].last;
            const QByteArray &number = m.Abonents[size_t(row)]->Number.bytes();
            const QString text =
                single ? QStringLiteral("Канал %1 %2 занят также %3") : QStringLiteral("Каналы %1 %2 заняты также %3");
            out.add(Severity::Warning, Page::Abonents, row, number, "AK",
                    text.arg(channelListText(ranges), subscriberGenitive(number),
                             subscriberInstrumental(m.Abonents[size_t(other)]->Number.bytes())));
        }
    }
}

// -1 is what the editor writes for a time-out not given (a new subscriber, an
// emptied edit, a legacy subscriber without one), so it is no finding. Any
// other negative value has no meaning the exchange could give it: an error.
// Longer than kLongestAnswerTimeOut the exchange would go on ringing, but no
// caller waits that long: a warning.
void checkTimeOuts(const TAtsSettings &m, Findings &out)
{
    for (int row = 0; row < int(m.Abonents.size()); ++row) {
        const TAbonentRec &a = *m.Abonents[size_t(row)];
        if (a.TimeOut < -1) {
            out.add(Severity::Error, Page::Abonents, row, a.Number, "TimeOut",
                    QStringLiteral("Таймаут на ответ %1 мс отрицателен").arg(a.TimeOut));
        } else if (a.TimeOut > kLongestAnswerTimeOut) {
            out.add(Severity::Warning, Page::Abonents, row, a.Number, "TimeOut",
                    QStringLiteral("Таймаут на ответ %1 мс больше 10 минут").arg(a.TimeOut));
        }
    }
}

// Where a record of a list stands, as a check names it.
struct Place
{
    Page page;
    QByteArray name; // the number, the mask, the channels; empty when the row is gone
    bool exists;
};

Place placeOf(const TAtsSettings &m, TextCut::List list, int row, const QByteArray &field)
{
    const auto in = [row](size_t size) { return row >= 0 && size_t(row) < size; };
    switch (list) {
    case TextCut::List::Abonents:
        return {Page::Abonents, in(m.Abonents.size()) ? m.Abonents[size_t(row)]->Number.bytes() : QByteArray(),
                in(m.Abonents.size())};
    case TextCut::List::Services:
        return {Page::Services, in(m.Services.size()) ? m.Services[size_t(row)]->Service.bytes() : QByteArray(),
                in(m.Services.size())};
    case TextCut::List::Incoming:
        return {Page::Incoming, in(m.IncomingMasks.size()) ? m.IncomingMasks[size_t(row)]->Mask : QByteArray(),
                in(m.IncomingMasks.size())};
    case TextCut::List::Masks:
        return {Page::Masks, in(size_t(m.Masks.size())) ? m.Masks[row] : QByteArray(), in(size_t(m.Masks.size()))};
    case TextCut::List::AONs:
        return {Page::AONs, in(m.AONs.size()) ? m.AONs[size_t(row)]->Nodes : QByteArray(), in(m.AONs.size())};
    case TextCut::List::Common: return {Page::Common, field, true};
    }
    return {Page::Common, QByteArray(), false};
}

// A cut Desc only loses words people read: a warning. Every other
// bounded text is something the exchange acts on (a number, channels, a list
// of numbers, a mailbox, a caller ID, a group): cut, it names something else
// after the next save, so an error. A text a NUL ended was written by some
// other program, and what stood after the NUL is lost whatever it was: an error.
void reportCutTexts(const TAtsSettings &m, const std::vector<TextCut> &cuts, Findings &out)
{
    for (const TextCut &cut : cuts) {
        const Place place = placeOf(m, cut.list, cut.row, cut.field);
        if (!place.exists)
            continue; // a list from another read
        const int row = cut.list == TextCut::List::Common ? -1 : cut.row;
        if (cut.reason == TextCut::Reason::Nul) {
            out.add(Severity::Error, place.page, row, place.name, cut.field,
                    QStringLiteral("Текст из %1 прочитан только до нулевого символа на месте %2: остальное пропадёт "
                                   "при сохранении")
                        .arg(countOf(cut.fullLength, "знака", "знаков"))
                        .arg(cut.capacity + 1));
            continue;
        }
        out.add(cut.field == "Desc" ? Severity::Warning : Severity::Error, place.page, row, place.name, cut.field,
                QStringLiteral("Текст из %1 прочитан только до %2: остальное пропадёт при сохранении")
                    .arg(countOf(cut.fullLength, "знака", "знаков"))
                    .arg(cut.capacity));
    }
}

// No way in gives a text a control character, but a file another program wrote
// may: a line break or a NUL would split or cut the settings line (an error);
// another one (a TAB) is kept and written back as it is, and only looks odd to
// the exchange and to people (a warning). Number masks have their own check.
void checkControlCharacters(const TAtsSettings &m, Findings &out)
{
    const auto look = [&out](Page page, int row, const QByteArray &place, const QByteArray &field,
                             const QByteArray &value) {
        const qsizetype at = textchars::firstControlByte(value);
        if (at < 0)
            return;
        const QString name = textchars::controlName(decoded(value), at);
        if (textchars::breaksLine(value)) {
            out.add(Severity::Error, page, row, place, field,
                    QStringLiteral("Текст содержит %1: в файле настроек он разорвал бы строку").arg(name));
        } else {
            out.add(Severity::Warning, page, row, place, field,
                    QStringLiteral("Текст содержит управляющий символ (%1): в редакторе его не набрать, "
                                   "сохраняется он как есть")
                        .arg(name));
        }
    };
    for (int row = 0; row < int(m.Abonents.size()); ++row) {
        const TAbonentRec &a = *m.Abonents[size_t(row)];
        const QByteArray &n = a.Number.bytes();
        look(Page::Abonents, row, n, "Number", n);
        look(Page::Abonents, row, n, "AK", a.AK.bytes());
        look(Page::Abonents, row, n, "Desc", a.Desc.bytes());
        look(Page::Abonents, row, n, "AAPostBox", a.AAPostBox.bytes());
        look(Page::Abonents, row, n, "AON", a.AON.bytes());
        look(Page::Abonents, row, n, "Group", a.Group.bytes());
        look(Page::Abonents, row, n, "InterceptList", a.InterceptList.bytes());
    }
    for (int row = 0; row < int(m.Services.size()); ++row) {
        const TServiceRec &s = *m.Services[size_t(row)];
        look(Page::Services, row, s.Service.bytes(), "Service", s.Service.bytes());
        look(Page::Services, row, s.Service.bytes(), "Desc", s.Desc.bytes());
    }
    for (int row = 0; row < int(m.IncomingMasks.size()); ++row) {
        const TIncomingMaskRec &i = *m.IncomingMasks[size_t(row)];
        look(Page::Incoming, row, i.Mask, "Mask", i.Mask);
        look(Page::Incoming, row, i.Mask, "Desc", i.Desc);
        look(Page::Incoming, row, i.Mask, "Numbers", i.Numbers);
    }
    for (int row = 0; row < int(m.AONs.size()); ++row)
        look(Page::AONs, row, m.AONs[size_t(row)]->Nodes, "Nodes", m.AONs[size_t(row)]->Nodes);
    const std::pair<const char *, const QByteArray *> scenario[] = {
        {"DBIndex", &m.Scenario.DBIndex},
        {"IntRedirectAAnswer", &m.Scenario.IntRedirectAAnswer},
        {"IntRedirectBlockFilter", &m.Scenario.IntRedirectBlockFilter},
        {"LocalZonePrefix", &m.Scenario.LocalZonePrefix},
    };
    for (const auto &[key, value] : scenario)
        look(Page::Common, -1, key, key, *value);
    for (const TSynthDescriptor &d : m.Synth)
        look(Page::Common, -1, d.INIValue, d.INIValue, d.Value);
}

// The exchange matches a dialled number against a mask of digits and "x"; any
// other character matches no digit, so the mask never routes a call: an error.
void checkNumberMasks(const TAtsSettings &m, Findings &out)
{
    for (int row = 0; row < int(m.Masks.size()); ++row) {
        const QByteArray &mask = m.Masks[row];
        QByteArray wrong;
        for (const char c : mask) {
            if (!(c >= '0' && c <= '9') && c != 'x' && !wrong.contains(c))
                wrong.append(c);
        }
        if (wrong.isEmpty())
            continue;
        out.add(Severity::Error, Page::Masks, row, mask, "",
                QStringLiteral("В маске %1 есть знаки, кроме цифр и x: \"%2\"").arg(decoded(mask), decoded(wrong)));
    }
}

// A group whose channels do not read tells the exchange nothing about where
// caller IDs arrive: an error.
void checkAonGroups(const TAtsSettings &m, Findings &out)
{
    for (int row = 0; row < int(m.AONs.size()); ++row) {
        const QByteArray &nodes = m.AONs[size_t(row)]->Nodes;
        if (readChannelList(nodes))
            continue;
        out.add(Severity::Error, Page::AONs, row, nodes, "Nodes",
                QStringLiteral("Каналы группы АОН \"%1\" не читаются как список каналов: нужны номера и диапазоны "
                               "через запятую, например 1-127,130-139")
                    .arg(decoded(nodes)));
    }
}

// The editor keeps a value no definition names and never shows it; whether the
// exchange still plays it is unknown, so a warning.
void checkSynthKeys(const TAtsSettings &m, const CheckInputs &inputs, Findings &out)
{
    if (!inputs.text)
        return;
    QSet<QByteArray> known;
    if (inputs.definitions) {
        for (const SynthDefinition &d : inputs.definitions->items)
            known.insert(cp1251::folded(d.key));
    } else {
        for (const TSynthDescriptor &d : m.Synth)
            known.insert(cp1251::folded(d.INIValue));
    }
    QSet<QByteArray> reported;
    for (const SettingsText::Line &line : inputs.text->lines("Synth")) {
        // A line without a key names nothing the reader could look for.
        if (!line.hasEquals || line.key.isEmpty())
            continue;
        const QByteArray folded = cp1251::folded(line.key);
        if (known.contains(folded) || reported.contains(folded))
            continue;
        reported.insert(folded);
        out.add(Severity::Warning, Page::Common, -1, line.key, line.key,
                QStringLiteral("Ключ %1 раздела [Synth] не назван ни в одном описании голосовых подсказок "
                               "(Synthz.ini): редактор его не показывает")
                    .arg(decoded(line.key)));
    }
}

} // namespace

std::vector<CheckFinding> checkConfiguration(const TAtsSettings &model, const CheckInputs &inputs)
{
    Findings out;
    checkDuplicateNumbers(model, out);
    checkChannelOverlaps(model, out);
    checkTimeOuts(model, out);
    checkInterceptLists(model, out);
    reportCutTexts(model, inputs.cutTexts, out);
    checkControlCharacters(model, out);
    checkNumberMasks(model, out);
    checkAonGroups(model, out);
    checkSynthKeys(model, inputs, out);
    return std::move(out).sorted();
}

QString checkPageCaption(CheckFinding::Page page)
{
    switch (page) {
    case Page::Abonents: return QStringLiteral("Внутренние номера");
    case Page::Services: return QStringLiteral("Службы");
    case Page::Incoming: return QStringLiteral("Входящие");
    case Page::Masks: return QStringLiteral("Маски номеров");
    case Page::AONs: return QStringLiteral("АОНы");
    case Page::Common: return QStringLiteral("Общие");
    }
    return QString();
}

const char *checkPageName(CheckFinding::Page page)
{
    switch (page) {
    case Page::Abonents: return "Abonents";
    case Page::Services: return "Services";
    case Page::Incoming: return "IncomingMasks";
    case Page::Masks: return "Masks";
    case Page::AONs: return "AONs";
    case Page::Common: return "Common";
    }
    return "";
}
