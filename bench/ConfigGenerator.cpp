/*
 * Generates synthetic settings files for measurements: a large one with a section for each record,
 * and an older layout whose sections are keyed by subscriber number. Words holds the vocabulary
 * already encoded, Text appends sections and keys to one buffer, and small helpers compose the
 * values. Each generator draws from a single Rng built from its seed, so adding, removing or
 * moving a draw shifts the values that follow. Subscriber numbers do not depend on the seed: they
 * come from generatedSubscriberNumber() alone.
 */
#include "ConfigGenerator.h"
#include "SeededRandom.h"

#include "settings/CommaText.h"
#include "settings/Cp1251.h"
#include "settings/Password.h"

#include <QList>
#include <QString>

#include <vector>

namespace {

// The literals are UTF-8 in the source; encoding them to CP1251 here lets the generators join them
// as plain bytes.
std::vector<QByteArray> encoded(std::initializer_list<const char *> utf8)
{
    std::vector<QByteArray> out;
    for (const char *s : utf8)
        out.push_back(cp1251::encode(QString::fromUtf8(s)));
    return out;
}

QByteArray enc(const char *utf8)
{
    return cp1251::encode(QString::fromUtf8(utf8));
}

struct Words
{
    std::vector<QByteArray> surnames = encoded({
        "Иванов",   "Петрова", "Сидоров", "Кузнецова",  "Смирнов",  "Попова",  "Волков",  "Соколова",
        "Лебедев",  "Козлова", "Новиков", "Морозова",   "Егоров",   "Павлова", "Фёдоров", "Орлова",
        "Алексеев", "Зайцева", "Яковлев", "Григорьева", "Щербаков", "Жукова",  "Белов",   "Тихонова",
    });
    std::vector<QByteArray> initials = encoded(
        {"А.", "Б.", "В.", "Г.", "Д.", "Е.", "Ж.", "И.", "К.", "Л.", "М.", "Н.", "О.", "П.", "Р.", "С.", "Т.", "Ю."});
    // The last entry contains a comma, so a description does not always split into the same number
    // of parts.
    std::vector<QByteArray> departments = encoded({
        "Приёмная",
        "Бухгалтерия",
        "Отдел кадров",
        "Склад",
        "Отдел продаж",
        "Юридический отдел",
        "Служба безопасности",
        "Диспетчерская",
        "Снабжение",
        "Техническая поддержка",
        "Планово-экономический отдел",
        "Канцелярия",
        "Гараж",
        "Столовая",
        "Охрана, проходная",
    });
    std::vector<QByteArray> services = encoded({
        "Автосекретарь",
        "Голосовая почта",
        "Конференц-связь",
        "Справочная",
        "Будильник",
        "Переадресация",
        "Очередь вызовов",
        "Запись разговоров",
    });
    std::vector<QByteArray> lines = encoded({
        "Городская линия",
        "Межгород",
        "Линия техподдержки",
        "Горячая линия",
        "Факс",
        "Резервный поток",
    });
    QByteArray room = enc("каб.");
    QByteArray group = enc("Группа");
    QByteArray serviceNo = enc("№");
    QByteArray incomingFor = enc("направление:");
};

// Append-only writer: the order of calls is the order in the file, and a key belongs to the
// section opened last. Names and values go in as they are, without escaping, so they must not
// contain line breaks.
class Text
{
public:
    explicit Text(qsizetype reserve) { m_out.reserve(reserve); }

    void section(const QByteArray &name)
    {
        // A blank line separates sections; the first one starts the file without it.
        if (!m_out.isEmpty())
            m_out.append("\r\n");
        m_out.append('[').append(name).append("]\r\n");
    }
    void key(const char *key, const QByteArray &value) { m_out.append(key).append('=').append(value).append("\r\n"); }
    // The parameter hides the method of the same name, hence this->.
    void key(const QByteArray &key, const QByteArray &value) { this->key(key.constData(), value); }
    void key(const char *key, qint64 value) { this->key(key, QByteArray::number(value)); }
    // Moves the buffer out, so it must be the last call on the object.
    QByteArray finish()
    {
        m_out.append("\r\n");
        return std::move(m_out);
    }

private:
    QByteArray m_out;
};

QByteArray num(qint64 n)
{
    return QByteArray::number(n);
}

// "Node" and 7 give "Node000007"; a number longer than six digits is not cut.
QByteArray sixDigits(const char *prefix, int n)
{
    return QByteArray(prefix) + num(n).rightJustified(6, '0');
}

QByteArray personName(Rng &rng, const Words &w)
{
    return rng.pick(w.surnames) + ' ' + rng.pick(w.initials) + rng.pick(w.initials);
}

// Mostly one channel, sometimes a range or a short list, as real exchanges give.
QByteArray channelList(Rng &rng, int base)
{
    // With base 5, case 0 gives "5-6" to "5-8", case 1 gives "5,105" to "5,154", and the other six
    // draws give "5".
    switch (rng.below(8)) {
    case 0: return num(base) + '-' + num(base + 1 + rng.below(3));
    case 1: return num(base) + ',' + num(base + 100 + rng.below(50));
    default: return num(base);
    }
}

QByteArray numberMask(Rng &rng)
{
    // The empty prefix yields masks made only of random digits and x.
    static const char *const prefixes[] = {"8", "7495", "8800", "03", "810", "9", ""};
    QByteArray mask = prefixes[rng.below(7)];
    // The target length is 2 to 11, but a prefix is never cut: "7495" with a target of 2 stays
    // four characters long.
    const int length = 2 + rng.below(10);
    while (mask.size() < length)
        mask.append(rng.oneIn(3) ? char('0' + rng.below(10)) : 'x');
    return mask;
}

} // namespace

// Maps an index to a number that is the same on each call, so sections written separately can
// refer to one subscriber. Index 0 gives 10000, 1 gives 17919, and 12 gives 15028, as 95028 wraps
// round to 5028.
QByteArray generatedSubscriberNumber(int i)
{
    // 7919 is prime and shares no factor with 90000, so i -> i*7919 mod 90000 is a bijection.
    if (i < 90000)
        return num(10000 + (qint64(i) * 7919) % 90000);
    // The first index here, 90000, gives 190000, above the five-digit numbers. The result stays
    // below the services' range while the index is under 800000.
    return num(100000 + i); // six digits, below the services' 900000
}

QByteArray generateLargeV3(quint64 seed, const LargeV3Shape &shape)
{
    Rng rng(seed);
    const Words w;
    // An estimate that spares reallocations, not a limit. Seven bytes for each listed number cover
    // five digits with ", " or six digits with a comma. The casts make the large products in
    // qsizetype rather than int.
    Text t(qsizetype(shape.subscribers) * 330 + qsizetype(shape.incomingMasks) * (shape.numbersPerMask * 7 + 80)
           + qsizetype(shape.numberMasks) * 20 + (1 << 16));

    // Made before any record is written, because intercept lists name subscribers that come later.
    std::vector<QByteArray> numbers;
    numbers.reserve(size_t(shape.subscribers));
    for (int i = 0; i < shape.subscribers; ++i)
        numbers.push_back(generatedSubscriberNumber(i));

    // Runs on through the services: after three subscribers, Number.0 to Number.2, the first
    // service is Number.3.
    int n = 0;
    int channel = 1;
    for (int i = 0; i < shape.subscribers; ++i) {
        // Forty neighbours share a department. With 15 departments, subscriber 600 is back at the
        // first.
        const QByteArray &department = w.departments[size_t(i / 40) % w.departments.size()];
        // Drawn once for both Group and NumInGroup, so that an empty group always goes with -1.
        const bool grouped = rng.oneIn(10);
        t.section("Number." + num(n++));
        t.key("Service", QByteArray());
        t.key("Number", numbers[size_t(i)]);
        t.key("AK", channelList(rng, channel));
        // Moves on by one or two whatever the list covers, so first channels differ while a range
        // may reach into the next record's.
        channel += 1 + rng.below(2);
        // The repeated 10000 makes it half of the draws.
        static const int timeouts[] = {10000, 10000, 10000, 15000, 20000, 30000};
        t.key("Timeout", timeouts[rng.below(6)]);
        t.key("AAPostBox", rng.oneIn(4) ? "PB" + numbers[size_t(i)] : QByteArray());
        t.key("AON", rng.oneIn(3) ? "8495" + num(1000000 + rng.below(9000000)) : QByteArray());
        t.key("Desc", personName(rng, w) + ", " + department + ", " + w.room + ' ' + num(100 + rng.below(400)));
        t.key("Group", grouped ? w.group + ' ' + num(1 + i / 200) : QByteArray());
        t.key("NumInGroup", grouped ? rng.below(20) : -1);
        t.key("IncomingNotification", rng.oneIn(10) ? 1 : 0);
        // Colleagues nearby in the list: a secretary picks up for her department.
        QList<QByteArray> intercepts;
        // A lone subscriber has nobody to intercept, and gets no list.
        const int count = shape.subscribers > 1 ? 1 + rng.below(4) : 0;
        for (int k = 0; k < count; ++k) {
            // Picks one of the next 39 subscribers, wrapping at the end. In a small set this can
            // come back to i itself; that and repeats are dropped, so the list may be shorter than
            // count, or empty.
            const int other = (i + 1 + rng.below(39)) % shape.subscribers;
            if (other != i && !intercepts.contains(numbers[size_t(other)]))
                intercepts.append(numbers[size_t(other)]);
        }
        t.key("InterceptList", joinCommaText(intercepts));
        t.key("PlantPlace", rng.oneIn(20) ? 1 : 0);
    }
    // Services share the Number sections with subscribers but are the other way round: Number is
    // empty and Service is filled.
    for (int s = 0; s < shape.services; ++s) {
        t.section("Number." + num(n++));
        t.key("Number", QByteArray());
        t.key("Service", num(900000 + s));
        t.key("ServiceScn", rng.below(40));
        t.key("Desc", rng.pick(w.services) + ' ' + w.serviceNo + num(s + 1));
    }

    for (int m = 0; m < shape.incomingMasks; ++m) {
        t.section("IncomingMask." + num(m));
        // Mask 1 becomes "4951001xxx". Only the last four digits are kept, so mask 10001 repeats
        // it.
        t.key("Mask", m == 0 ? QByteArray("*") : "495" + num(1000 + m).right(4) + "xxx");
        t.key("Desc", rng.pick(w.lines) + ' ' + num(m + 1) + ", " + w.incomingFor + ' '
                          + w.departments[size_t(m) % w.departments.size()]);
        QByteArray list;
        // With blankSeparatedEvery at 3, masks 0, 3 and 6 get a blank after each comma. Zero turns
        // this off, and testing it first avoids a division by zero.
        const QByteArray separator = shape.blankSeparatedEvery > 0 && m % shape.blankSeparatedEvery == 0 ? ", " : ",";
        // The test for subscribers keeps below() from being called with an empty range. A number
        // may occur twice in one list.
        for (int k = 0; k < shape.numbersPerMask && shape.subscribers > 0; ++k) {
            if (k > 0)
                list.append(separator);
            list.append(numbers[size_t(rng.below(shape.subscribers))]);
        }
        t.key("Numbers", list);
    }

    t.section("Masks");
    for (int i = 0; i < shape.numberMasks; ++i)
        t.key(num(i), i == 0 ? QByteArray("03") : i == 1 ? QByteArray("8xxxxxxxxxx") : numberMask(rng));

    t.section("AONs");
    int node = 1;
    for (int g = 0; g < shape.aonGroups; ++g) {
        // Node 1 with width 10 gives "1-11", perhaps with ",13", and the next group starts at 15,
        // so groups never overlap.
        const int width = 4 + rng.below(60);
        QByteArray nodes = num(node) + '-' + num(node + width);
        if (rng.oneIn(4))
            nodes += ',' + num(node + width + 2);
        node += width + 4;
        t.key(sixDigits("Node", g), nodes);
        t.key(sixDigits("Type", g), rng.below(4));
    }

    t.section("Synth");
    t.key("vdscFree", QByteArray("free.wav"));
    t.key("vdscBlocked", QByteArray("blocked.wav"));
    t.key("vdscTechError", QByteArray("C:\\Sounds\\tech_error.wav"));
    t.key("vdscTarError", QByteArray("tar_error.wav"));
    t.key("vdscHold", QByteArray("hold_music.wav"));
    t.key("vdscRedirBuzy", QByteArray("redirect_busy.wav"));
    // A descriptor the definition file no longer has: kept by every save.
    t.key("vdscOldGreeting", QByteArray("greeting_2009.wav"));

    t.section("Scenario");
    t.key("DBIndex", QByteArray("2"));
    t.key("IntRedirectAAnswer", QByteArray("5"));
    t.key("IntRedirectBlockFilter", QByteArray("7"));
    t.key("LocalZonePrefix", QByteArray("8495"));

    // Written by another tool; the editor must carry it through untouched.
    t.section("BillingExport");
    t.key("Target", QByteArray("\\\\billing\\export\\ats"));
    t.key("Period", QByteArray("3600"));
    t.key("Format", QByteArray("csv"));
    t.key("Comment", enc("Выгрузка для тарификации, не править вручную"));

    t.section("Common");
    t.key("Password", ScramblePassword(kNoPasswordMarker));
    t.section("Version");
    t.key("FileVersion", 3);
    return t.finish();
}

// Spreads a subscriber over parallel sections joined by number. Each loop works the number out
// again from its index, so the sections agree without a shared list.
QByteArray generateLegacyV1(quint64 seed, const LegacyV1Shape &shape)
{
    Rng rng(seed);
    const Words w;
    const int total = shape.distinctNumbers * shape.linesPerNumber;
    Text t(qsizetype(total) * 16 + qsizetype(shape.distinctNumbers) * 80 + 4096);

    t.section("Abonents");
    // Line L belongs to number L mod distinct: every number's lines lie far apart.
    for (int line = 0; line < total; ++line)
        t.key(generatedSubscriberNumber(line % shape.distinctNumbers), num(line + 1));

    t.section("Descriptions");
    for (int k = 0; k < shape.distinctNumbers; ++k) {
        if (!rng.oneIn(10))
            t.key(generatedSubscriberNumber(k),
                  personName(rng, w) + ", " + w.departments[size_t(k) % w.departments.size()]);
    }
    // About one number in five gets no timeout; the rest get 5000 to 30000 in steps of 5000.
    // Descriptions and post boxes have gaps too, so a reader meets numbers with some sections
    // missing.
    t.section("AbonTimeouts");
    for (int k = 0; k < shape.distinctNumbers; ++k) {
        if (!rng.oneIn(5))
            t.key(generatedSubscriberNumber(k), 5000 * (1 + rng.below(6)));
    }
    t.section("AbonPostBoxes");
    for (int k = 0; k < shape.distinctNumbers; ++k) {
        if (rng.oneIn(3))
            t.key(generatedSubscriberNumber(k), "PB" + generatedSubscriberNumber(k));
    }

    t.section("Masks");
    t.key("0", QByteArray("03"));
    t.key("1", QByteArray("8xxxxxxxxxx"));
    t.key("2", QByteArray("xxx"));

    t.section("Scenario");
    t.key("DBIndex", QByteArray("1"));
    t.key("IntRedirectAAnswer", QByteArray("-1"));
    t.key("IntRedirectBlockFilter", QByteArray("-1"));

    // In this layout the sound files stand in Common beside the password, where the large file has
    // them in Synth.
    t.section("Common");
    t.key("vdscNotRegCall", QByteArray("notreg.wav"));
    t.key("vdscOnBusy", QByteArray("busy.wav"));
    t.key("vdscFREE", QByteArray("free.wav"));
    t.key("vdscTechError", QByteArray("tech_error.wav"));
    t.key("vdscNoMoney", QByteArray("no_money.wav"));
    t.key("Password", ScramblePassword(kNoPasswordMarker));

    t.section("Version");
    t.key("FileVersion", 1);
    return t.finish();
}
