#include "HistorySummary.h"

#include "compare/SettingsComparison.h"
#include "settings/Cp1251.h"
#include "settings/SettingsText.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>

#include <algorithm>
#include <array>

namespace {

QByteArray summaryOf(const SettingsComparison &c)
{
    if (!c.ok)
        return "?";
    struct Count
    {
        QByteArray group;
        char kind;
        QSet<QByteArray> items;
    };
    QList<Count> counts;
    for (const SettingsChange &change : c.changes) {
        char kind = 0;
        switch (change.kind) {
        case SettingsChange::Kind::Added: kind = '+'; break;
        case SettingsChange::Kind::Removed: kind = '-'; break;
        case SettingsChange::Kind::Changed: kind = '~'; break;
        case SettingsChange::Kind::Moved: kind = '^'; break;
        case SettingsChange::Kind::Kept: continue;
        }
        const QByteArray group = changeGroupKey(change.group);
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const Count &n) { return n.group == group && n.kind == kind; });
        if (it == counts.end())
            it = counts.insert(counts.end(), Count{group, kind, {}});
        it->items.insert(change.item);
    }
    QByteArrayList tokens;
    for (const Count &n : counts)
        tokens.append(n.group + n.kind + QByteArray::number(n.items.size()));
    return tokens.join(',');
}

// The lists the reader takes from numbered sections, read from number 0 up to
// the first that is missing or holds no line. The name is written as the
// reader asks for it; its letter case does not matter.
struct NumberedList
{
    const char *folded;
    const char *written;
};
const std::array<NumberedList, 2> kLists = {{{"number.", "Number."}, {"incomingmask.", "IncomingMask."}}};
enum { kNumbers, kIncomingMasks };

// A section as its bytes, cut where the text's reader cuts lines: from the
// start of its header line to the start of the next header line.
struct Chunk
{
    QByteArrayView name;  // as written, blanks trimmed
    QByteArrayView bytes; // the header line included
    qsizetype body = 0;   // where its lines start within `bytes`
    bool hasLines = false;
};

bool isBlank(char c)
{
    return quint8(c) <= 32;
}

QList<Chunk> chunksOf(const QByteArray &text)
{
    QList<Chunk> chunks;
    const char *const base = text.constData();
    const char *const end = base + text.size();
    const char *p = base;
    const auto close = [&](const char *at) {
        if (!chunks.isEmpty())
            chunks.back().bytes = QByteArrayView(chunks.back().bytes.data(), at - chunks.back().bytes.data());
    };
    while (p < end) {
        const char *const rawStart = p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        const char *lineEnd = p;
        if (p < end)
            p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        const char *lineStart = rawStart;
        while (lineStart < lineEnd && isBlank(*lineStart))
            ++lineStart;
        while (lineEnd > lineStart && isBlank(lineEnd[-1]))
            --lineEnd;
        if (lineStart == lineEnd || *lineStart == ';')
            continue;
        if (lineEnd - lineStart >= 2 && *lineStart == '[' && lineEnd[-1] == ']') {
            close(rawStart);
            const char *nameStart = lineStart + 1;
            const char *nameEnd = lineEnd - 1;
            while (nameStart < nameEnd && isBlank(*nameStart))
                ++nameStart;
            while (nameEnd > nameStart && isBlank(nameEnd[-1]))
                --nameEnd;
            Chunk chunk;
            chunk.name = QByteArrayView(nameStart, nameEnd - nameStart);
            chunk.bytes = QByteArrayView(rawStart, 0);
            chunk.body = p - rawStart;
            chunks.append(chunk);
        } else if (!chunks.isEmpty()) {
            chunks.back().hasLines = true;
        }
    }
    close(end);
    return chunks;
}

// Which numbered list a section name is of, and its number: the list's index,
// -1 for a section of no list, or kNeverRead for one whose number the reader
// never asks for ("Number.05", or beyond what a text can hold).
constexpr int kNeverRead = -2;
int listOf(QByteArrayView name, qsizetype limit, qsizetype &number)
{
    for (int list = 0; list < int(kLists.size()); ++list) {
        const QByteArrayView prefix(kLists[size_t(list)].folded);
        if (name.size() <= prefix.size())
            continue;
        bool matches = true;
        for (qsizetype i = 0; i < prefix.size() && matches; ++i)
            matches = cp1251::fold(name[i]) == prefix[i];
        if (!matches)
            continue;
        const QByteArrayView digits = name.sliced(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        // A list is read from 0 without a gap: a number as large as the count
        // of sections is never reached.
        if ((digits.size() > 1 && digits[0] == '0') || digits.size() > 9)
            return kNeverRead;
        number = digits.toInt();
        return number < limit ? list : kNeverRead;
    }
    return -1;
}

// One text cut into its sections, its numbered ones by list and number.
struct Sections
{
    QList<Chunk> chunks;
    std::array<std::vector<qsizetype>, kLists.size()> numbered; // chunk index by number, -1 for none
    std::array<qsizetype, kLists.size()> read{};                // how many of each list the reader reads
    bool duplicate = false;
};

Sections sectionsOf(const QByteArray &text)
{
    Sections s;
    s.chunks = chunksOf(text);
    for (auto &numbers : s.numbered)
        numbers.assign(size_t(s.chunks.size()), -1);
    for (qsizetype i = 0; i < s.chunks.size(); ++i) {
        qsizetype number = 0;
        const int list = listOf(s.chunks[i].name, s.chunks.size(), number);
        if (list < 0)
            continue;
        qsizetype &slot = s.numbered[size_t(list)][size_t(number)];
        // The reader takes the first of a name; the shortcut does not follow it there.
        if (slot >= 0)
            s.duplicate = true;
        slot = i;
    }
    for (size_t list = 0; list < kLists.size(); ++list) {
        const auto &numbers = s.numbered[list];
        qsizetype n = 0;
        while (n < qsizetype(numbers.size()) && numbers[size_t(n)] >= 0 && s.chunks[numbers[size_t(n)]].hasLines)
            ++n;
        s.read[list] = n;
    }
    return s;
}

void appendLines(QByteArray &out, QByteArrayView bytes)
{
    out.append(bytes);
    // The last section of a text may end without a line end.
    if (!bytes.isEmpty() && bytes.back() != '\n' && bytes.back() != '\r')
        out.append("\r\n");
}

// Every section of the text but the numbered ones, in the text's order: what
// the reader and the comparison take from a text apart from the numbered lists.
QByteArray unnumberedOf(const Sections &s)
{
    QByteArray out;
    for (const Chunk &chunk : s.chunks) {
        qsizetype number = 0;
        if (listOf(chunk.name, s.chunks.size(), number) == -1)
            appendLines(out, chunk.bytes);
    }
    return out;
}

QByteArray numberedName(int list, qsizetype n)
{
    return kLists[size_t(list)].written + QByteArray::number(n);
}

// A subscriber's or service's section under the number it has in a shortened text.
void appendNumbered(QByteArray &out, qsizetype number, const Chunk &chunk)
{
    out.append('[').append(numberedName(kNumbers, number)).append("]\r\n");
    appendLines(out, chunk.bytes.sliced(chunk.body));
}

bool legacyLayout(const SettingsText &text)
{
    const int version = text.integer("Version", "FileVersion", 3);
    return version == 1 || version == 2;
}

// Whether the n-th numbered sections of both texts make records of the same
// kind and name: the records then pair up as in the whole texts.
bool sameRecord(const SettingsText &before, const SettingsText &after, qsizetype n)
{
    const QByteArray name = numberedName(kNumbers, n);
    const SettingsText::SectionRef b = before.section(name), a = after.section(name);
    const QByteArray none;
    const QByteArray serviceBefore = b.value("Service", none), serviceAfter = a.value("Service", none);
    if (serviceBefore.isEmpty() != serviceAfter.isEmpty())
        return false;
    return serviceBefore.isEmpty() ? b.value("Number", none) == a.value("Number", none) : serviceBefore == serviceAfter;
}

struct Noun
{
    bool feminine;
    const char *forms[3]; // one, two to four, five and more
    const char *english[2];
};

// Russian chooses the noun's form by the number's last digits.
int formOf(int n)
{
    const int tens = n % 100, units = n % 10;
    if (units == 1 && tens != 11)
        return 0;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
        return 1;
    return 2;
}

const Noun *nounOf(const QByteArray &group)
{
    static const QList<QPair<QByteArray, Noun>> nouns = {
        {"subscribers", {false, {"абонент", "абонента", "абонентов"}, {"subscriber", "subscribers"}}},
        {"services", {true, {"служба", "службы", "служб"}, {"service", "services"}}},
        {"incoming",
         {true, {"маска входящих", "маски входящих", "масок входящих"}, {"incoming mask", "incoming masks"}}},
        {"masks", {true, {"маска", "маски", "масок"}, {"mask", "masks"}}},
        {"aons", {true, {"группа АОН", "группы АОН", "групп АОН"}, {"caller-ID group", "caller-ID groups"}}},
        {"scenario",
         {false,
          {"параметр сценария", "параметра сценария", "параметров сценария"},
          {"scenario parameter", "scenario parameters"}}},
        {"synth", {false, {"дескриптор", "дескриптора", "дескрипторов"}, {"descriptor", "descriptors"}}},
        {"unknown",
         {false,
          {"раздел без редактора", "раздела без редактора", "разделов без редактора"},
          {"other section", "other sections"}}},
    };
    for (const auto &[key, noun] : nouns) {
        if (key == group)
            return &noun;
    }
    return nullptr;
}

} // namespace

QByteArray summarizeWholeTexts(const QByteArray &before, const QByteArray &after,
                               const std::vector<TSynthDescriptor> &descriptors)
{
    return summaryOf(compareSettingsTexts(SettingsText::parse(before), SettingsText::parse(after), descriptors));
}

// Why the result is that of the whole texts: a section with the same bytes is
// the same section to the reader. Every unnumbered section is kept, so the
// format version, the unnumbered lists, the passwords and the sections of other
// programs compare as they did. Subscribers and services are read in the order
// of their section numbers; where each number below both texts' counts keeps
// its record's kind and name, the names of each list agree up to the shorter,
// and what one side has beyond stands at the end: the records pair by place,
// none moves, and what is added or removed is what lies beyond. The records
// that stay as they are pair only with themselves and change nothing, so
// leaving them out of both sides counts the rest the same. The incoming masks,
// unchanged and among the same subscribers' numbers, read the same on both
// sides and are left out whole.
std::optional<QByteArray> summarizeChangedSections(const QByteArray &before, const QByteArray &after,
                                                   const std::vector<TSynthDescriptor> &descriptors)
{
    const Sections b = sectionsOf(before), a = sectionsOf(after);
    if (b.duplicate || a.duplicate)
        return std::nullopt;
    const auto chunk = [](const Sections &s, int list, qsizetype n) -> const Chunk & {
        return s.chunks[s.numbered[size_t(list)][size_t(n)]];
    };
    // An incoming mask keeps of its numbers those of subscribers: read apart
    // from them, it would read otherwise. The masks are left out only where
    // each reads as it stands on both sides: unchanged, with the same
    // subscribers' numbers beside them.
    const qsizetype masks = b.read[kIncomingMasks];
    if (masks != a.read[kIncomingMasks])
        return std::nullopt;
    for (qsizetype n = 0; n < masks; ++n) {
        if (chunk(b, kIncomingMasks, n).bytes != chunk(a, kIncomingMasks, n).bytes)
            return std::nullopt;
    }
    QByteArray shortBefore = unnumberedOf(b), shortAfter = unnumberedOf(a);
    const qsizetype common = std::min(b.read[kNumbers], a.read[kNumbers]);
    qsizetype pairs = 0, extra = 0;
    for (qsizetype n = 0; n < common; ++n) {
        const Chunk &cb = chunk(b, kNumbers, n), &ca = chunk(a, kNumbers, n);
        if (cb.bytes == ca.bytes)
            continue;
        appendNumbered(shortBefore, pairs, cb);
        appendNumbered(shortAfter, pairs++, ca);
    }
    const Sections &longer = b.read[kNumbers] > common ? b : a;
    QByteArray &longerText = b.read[kNumbers] > common ? shortBefore : shortAfter;
    for (qsizetype n = common; n < longer.read[kNumbers]; ++n, ++extra)
        appendNumbered(longerText, pairs + extra, chunk(longer, kNumbers, n));

    const SettingsText textBefore = SettingsText::parse(shortBefore), textAfter = SettingsText::parse(shortAfter);
    // Subscribers and services are read from [Abonents] and its kin in the old
    // versions, from the numbered sections in the current one.
    const bool legacy = legacyLayout(textBefore);
    if (legacy != legacyLayout(textAfter))
        return std::nullopt;
    for (qsizetype n = 0; n < pairs; ++n) {
        if (!sameRecord(textBefore, textAfter, n))
            return std::nullopt;
    }
    if (masks > 0) {
        // The old versions' subscribers stand in sections that are read whole.
        if (legacy)
            return std::nullopt;
        const SettingsText &longerRead = &longer == &b ? textBefore : textAfter;
        for (qsizetype n = pairs; n < pairs + extra; ++n) {
            if (longerRead.section(numberedName(kNumbers, n)).value("Service", QByteArray()).isEmpty())
                return std::nullopt;
        }
    }
    return summaryOf(compareSettingsTexts(textBefore, textAfter, descriptors));
}

QByteArray summarizeHistoryChange(const std::optional<QByteArray> &before, const QByteArray &after,
                                  const std::vector<TSynthDescriptor> &descriptors)
{
    if (!before)
        return "first";
    if (*before == after)
        return QByteArray();
    if (auto summary = summarizeChangedSections(*before, after, descriptors))
        return *summary;
    return summarizeWholeTexts(*before, after, descriptors);
}

QString describeHistorySummary(const QByteArray &summary, SummaryLanguage language)
{
    const bool ru = language == SummaryLanguage::Russian;
    if (summary.startsWith(kHistoryBackMark)) {
        const qsizetype comma = summary.indexOf(',');
        const QByteArray number = summary.mid(qsizetype(sizeof kHistoryBackMark) - 1,
                                              comma < 0 ? -1 : comma - qsizetype(sizeof kHistoryBackMark) + 1);
        bool ok = false;
        const int version = number.toInt(&ok);
        if (ok && version > 0 && number == QByteArray::number(version)) {
            const QString back = ru ? QStringLiteral("возврат к версии %1").arg(version)
                                    : QStringLiteral("back to version %1").arg(version);
            // The settings of a text that returns may be those of the text it
            // replaced, their lines aside: the return is all there is to tell.
            if (comma < 0)
                return back;
            return back + QStringLiteral("; ") + describeHistorySummary(summary.mid(comma + 1), language);
        }
    }
    if (summary == "first")
        return ru ? QStringLiteral("первая версия") : QStringLiteral("first version");
    if (summary.isEmpty())
        return ru ? QStringLiteral("без изменений") : QStringLiteral("no changes");
    if (summary == "?")
        return ru ? QStringLiteral("не читается как настройки") : QStringLiteral("not readable as settings");
    static const char *const verbs[4][4] = {
        // masculine one, feminine one, many; English
        {"добавлен", "добавлена", "добавлено", "added"},
        {"удалён", "удалена", "удалено", "removed"},
        {"изменён", "изменена", "изменено", "changed"},
        {"перемещён", "перемещена", "перемещено", "moved"},
    };
    QStringList parts;
    for (const QByteArray &token : summary.split(',')) {
        qsizetype k = 0;
        while (k < token.size() && !QByteArrayView("+-~^").contains(token[k]))
            ++k;
        const QByteArray group = token.left(k);
        const char kind = k < token.size() ? token[k] : 0;
        const int verb = kind == '+' ? 0 : kind == '-' ? 1 : kind == '~' ? 2 : kind == '^' ? 3 : -1;
        bool ok = false;
        const int n = token.mid(k + 1).toInt(&ok);
        if (verb < 0 || !ok) {
            parts.append(QString::fromLatin1(token));
            continue;
        }
        if (group == "version") {
            parts.append(ru ? QStringLiteral("изменена версия формата") : QStringLiteral("format version changed"));
        } else if (group == "password") {
            parts.append(ru ? QStringLiteral("изменён пароль") : QStringLiteral("password changed"));
        } else if (const Noun *noun = nounOf(group)) {
            const int form = formOf(n);
            if (ru) {
                const char *v = verbs[verb][form == 0 ? (noun->feminine ? 1 : 0) : 2];
                parts.append(QStringLiteral("%1 %2 %3")
                                 .arg(QString::fromUtf8(v))
                                 .arg(n)
                                 .arg(QString::fromUtf8(noun->forms[form])));
            } else {
                parts.append(QStringLiteral("%1 %2 %3")
                                 .arg(n)
                                 .arg(QLatin1String(noun->english[n == 1 ? 0 : 1]), QLatin1String(verbs[verb][3])));
            }
        } else {
            parts.append(QString::fromLatin1(token));
        }
    }
    return parts.join(QStringLiteral(", "));
}
