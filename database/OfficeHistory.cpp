#include "OfficeHistory.h"

#include "DbError.h"
#include "DbQuery.h"
#include "DbTransaction.h"
#include "DbValue.h"
#include "QueryWork.h"
#include "compare/SettingsComparison.h"
#include "settings/SettingsText.h"

#include <QCryptographicHash>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

const char kHistoryTable[] = "KORVAN_OFFICE_HISTORY";
const char kHistoryOption[] = "KORVAN_OFFICE_HISTORY";

namespace {

// The office key is a plain column, not the schema's domain: a later schema
// script may alter its own objects without meeting this table.
const char kCreateTable[] = "CREATE TABLE KORVAN_OFFICE_HISTORY ("
                            " PKEY VARCHAR(50) CHARACTER SET WIN1251 NOT NULL,"
                            " VERSION_NO INTEGER NOT NULL,"
                            " STORED_AT DATE,"
                            " STORED_BY VARCHAR(63) CHARACTER SET WIN1251,"
                            " CLIENT_ADDRESS VARCHAR(255) CHARACTER SET WIN1251,"
                            " HOST_NAME VARCHAR(255) CHARACTER SET WIN1251,"
                            " PROGRAM VARCHAR(100) CHARACTER SET WIN1251,"
                            " TEXT_SIZE INTEGER,"
                            " TEXT_HASH CHAR(40) CHARACTER SET WIN1251,"
                            " SUMMARY VARCHAR(1000) CHARACTER SET WIN1251,"
                            " TEXT_DATA BLOB SUB_TYPE 0 SEGMENT SIZE 4096,"
                            " CONSTRAINT PK_KORVAN_OFFICE_HISTORY PRIMARY KEY (PKEY, VERSION_NO))";

struct HistoryOption
{
    int shape = 0;
    std::optional<int> keep; // none: not set
};

// The history's row in DBOPTIONS; none when the database has no history.
std::optional<HistoryOption> historyOption(DbQuery &query)
{
    query.close();
    ClosedAtEnd closer{query};
    query.setSql("SELECT MINVALUE, MAXVALUE FROM DBOPTIONS WHERE OPTIONNAME = ?");
    query.setParams({DbValue::text(kHistoryOption)});
    query.exec();
    if (!query.next())
        return std::nullopt;
    HistoryOption option;
    option.shape = int(query.value(0).toInteger());
    // A number below 0 was never set by a program: it counts as not set.
    if (!query.value(1).isNull() && query.value(1).toInteger() >= 0)
        option.keep = int(query.value(1).toInteger());
    return option;
}

std::optional<int> historyShape(DbQuery &query)
{
    const auto option = historyOption(query);
    return option ? std::optional<int>(option->shape) : std::nullopt;
}

QString foreignShape(int shape)
{
    return QStringLiteral("the history has shape %1, this program knows shape %2").arg(shape).arg(kHistoryShape);
}

QByteArray textHash(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex();
}

void insertVersion(DbQuery &query, const QByteArray &officeId, int version, const QByteArray &text,
                   const QByteArray &summary, const HistoryRecording *stamp, const QByteArray &packed = QByteArray())
{
    // A replaced text whose store nobody recorded has no author, time or place.
    query.setSql(stamp ? QByteArray("INSERT INTO KORVAN_OFFICE_HISTORY (PKEY, VERSION_NO, STORED_AT, STORED_BY, "
                                    "CLIENT_ADDRESS, HOST_NAME, PROGRAM, TEXT_SIZE, TEXT_HASH, SUMMARY, TEXT_DATA) "
                                    "VALUES (?, ?, CURRENT_TIMESTAMP, CURRENT_USER, "
                                    "RDB$GET_CONTEXT('SYSTEM', 'CLIENT_ADDRESS'), ?, ?, ?, ?, ?, ?)")
                       : QByteArray("INSERT INTO KORVAN_OFFICE_HISTORY (PKEY, VERSION_NO, HOST_NAME, PROGRAM, "
                                    "TEXT_SIZE, TEXT_HASH, SUMMARY, TEXT_DATA) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    query.setParams({DbValue::text(officeId), DbValue::integer(version),
                     stamp ? DbValue::text(stamp->host.left(255)) : DbValue::null(),
                     stamp ? DbValue::text(stamp->program.left(100)) : DbValue::null(), DbValue::integer(text.size()),
                     DbValue::text(textHash(text)), DbValue::text(summary),
                     DbValue::blob(packed.isNull() ? qCompress(text) : packed)});
    query.exec();
}

// The newest version of the office that holds `text` byte for byte.
std::optional<int> versionHolding(DbQuery &query, const QByteArray &officeId, const QByteArray &text)
{
    query.close();
    ClosedAtEnd closer{query};
    query.setSql("SELECT VERSION_NO, TEXT_DATA FROM KORVAN_OFFICE_HISTORY WHERE PKEY = ? AND TEXT_HASH = ? "
                 "AND TEXT_SIZE = ? ORDER BY VERSION_NO DESC");
    query.setParams({DbValue::text(officeId), DbValue::text(textHash(text)), DbValue::integer(text.size())});
    query.exec();
    while (query.next()) {
        if (!query.value(1).isNull() && qUncompress(query.value(1).toBytes()) == text)
            return int(query.value(0).toInteger());
    }
    return std::nullopt;
}

// A summary is a list of tokens joined by ","; a return to an earlier version
// is one more token ahead of them. A program that knows no such token shows
// it as it stands ("back=1") and reads the rest as it always did.
const char kBackMark[] = "back=";

QByteArray withReturn(const std::optional<int> &version, const QByteArray &summary)
{
    if (!version)
        return summary;
    const QByteArray mark = kBackMark + QByteArray::number(*version);
    return summary.isEmpty() ? mark : mark + ',' + summary;
}

QDateTime serverTime(const QByteArray &text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeZone(QTimeZone::utc());
    return t;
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

QByteArray historyProgram(const char *name)
{
    return QByteArray(name) + ' ' + KORVAN_VERSION;
}

bool prepareOfficeHistory(DbQuery &query, DbTransaction &transaction, QString *reason)
{
    const auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    try {
        if (const auto shape = historyShape(query))
            return *shape == kHistoryShape ? true : fail(foreignShape(*shape));
    } catch (const DbError &e) {
        return fail(e.message());
    }
    commitOpenWork(query, transaction);
    try {
        transaction.start();
        query.setSql(kCreateTable);
        query.clearParams();
        query.exec();
        query.setSql("INSERT INTO DBOPTIONS (OPTIONNAME, MINVALUE) VALUES (?, ?)");
        query.setParams({DbValue::text(kHistoryOption), DbValue::integer(kHistoryShape)});
        query.exec();
        transaction.commit();
        return true;
    } catch (const DbError &e) {
        abandonWork(query, transaction);
        // Another store may have made it at the same moment.
        try {
            if (historyShape(query) == kHistoryShape)
                return true;
        } catch (const DbError &) {
        }
        return fail(e.message());
    }
}

int historyKeep(DbQuery &query)
{
    const auto option = historyOption(query);
    if (!option)
        return kDefaultHistoryKeep;
    if (option->shape != kHistoryShape)
        throw DbError(foreignShape(option->shape));
    return option->keep.value_or(kDefaultHistoryKeep);
}

void setHistoryKeep(DbQuery &query, DbTransaction &transaction, int keep)
{
    QString reason;
    if (!prepareOfficeHistory(query, transaction, &reason))
        throw DbError(reason);
    commitOpenWork(query, transaction);
    transaction.start();
    try {
        query.setSql("UPDATE DBOPTIONS SET MAXVALUE = ? WHERE OPTIONNAME = ?");
        query.setParams({DbValue::integer(keep), DbValue::text(kHistoryOption)});
        query.exec();
        transaction.commit();
    } catch (const DbError &) {
        abandonWork(query, transaction);
        throw;
    }
}

int storeHistoryKeep(int databaseKeep, std::optional<int> keepAtLeast)
{
    // A database that records nothing is not made to record by one store; a
    // store that asks to record nothing deletes nothing either; and no store
    // deletes by a number smaller than the database's, which would cut what
    // the database keeps.
    if (databaseKeep <= 0 || keepAtLeast == 0)
        return 0;
    return std::max(databaseKeep, keepAtLeast.value_or(0));
}

// An office row without text holds nothing worth keeping.
static bool replacedKnown(const std::optional<QByteArray> &replaced)
{
    return replaced && !replaced->isEmpty();
}

QByteArray summarizeStoredChange(const std::optional<QByteArray> &replaced, const QByteArray &text,
                                 const std::vector<TSynthDescriptor> &descriptors)
{
    return summarizeHistoryChange(replacedKnown(replaced) ? replaced : std::nullopt, text, descriptors);
}

PreparedVersion prepareHistoryVersion(const std::optional<QByteArray> &replaced, const QByteArray &text,
                                      const std::vector<TSynthDescriptor> &descriptors)
{
    return PreparedVersion{summarizeStoredChange(replaced, text, descriptors), qCompress(text)};
}

void recordOfficeHistory(DbQuery &query, const QByteArray &officeId, const std::optional<QByteArray> &replaced,
                         const QByteArray &text, int keep, const HistoryRecording &recording,
                         const PreparedVersion *prepared)
{
    if (keep <= 0)
        return;
    query.close();
    query.setSql("SELECT FIRST 1 VERSION_NO, TEXT_HASH FROM KORVAN_OFFICE_HISTORY WHERE PKEY = ? "
                 "ORDER BY VERSION_NO DESC");
    query.setParams({DbValue::text(officeId)});
    query.exec();
    int last = 0;
    QByteArray lastHash;
    if (query.next()) {
        last = int(query.value(0).toInteger());
        lastHash = query.value(1).toBytes();
    }
    query.close();
    if (replacedKnown(replaced) && (last == 0 || lastHash != textHash(*replaced))) {
        std::optional<QByteArray> recorded;
        if (last > 0) {
            query.setSql("SELECT TEXT_DATA FROM KORVAN_OFFICE_HISTORY WHERE PKEY = ? AND VERSION_NO = ?");
            query.setParams({DbValue::text(officeId), DbValue::integer(last)});
            query.exec();
            if (query.next() && !query.value(0).isNull())
                recorded = qUncompress(query.value(0).toBytes());
            query.close();
        }
        // Its version before is `recorded`, another text: any that holds it is older still.
        const QByteArray summary = withReturn(versionHolding(query, officeId, *replaced),
                                              summarizeHistoryChange(recorded, *replaced, recording.descriptors));
        insertVersion(query, officeId, ++last, *replaced, summary, nullptr);
    }
    const PreparedVersion made = prepared ? *prepared : prepareHistoryVersion(replaced, text, recording.descriptors);
    // The very text it replaced returns to nothing: it changed nothing.
    const bool same = replacedKnown(replaced) && *replaced == text;
    const QByteArray summary = same ? made.summary : withReturn(versionHolding(query, officeId, text), made.summary);
    insertVersion(query, officeId, ++last, text, summary, &recording, made.packed);
    // The oldest beyond the number kept go; versions are numbered in the order stored.
    query.setSql(
        "SELECT FIRST 1 SKIP (?) VERSION_NO FROM KORVAN_OFFICE_HISTORY WHERE PKEY = ? ORDER BY VERSION_NO DESC");
    query.setParams({DbValue::integer(keep), DbValue::text(officeId)});
    query.exec();
    std::optional<int> newestGone;
    if (query.next())
        newestGone = int(query.value(0).toInteger());
    query.close();
    if (newestGone) {
        query.setSql("DELETE FROM KORVAN_OFFICE_HISTORY WHERE PKEY = ? AND VERSION_NO <= ?");
        query.setParams({DbValue::text(officeId), DbValue::integer(*newestGone)});
        query.exec();
    }
}

bool hasOfficeHistory(DbQuery &query)
{
    return historyShape(query) == kHistoryShape;
}

QList<HistoryEntry> officeHistory(DbQuery &query, const QByteArray &officeId)
{
    QList<HistoryEntry> entries;
    if (!hasOfficeHistory(query))
        return entries;
    query.close();
    ClosedAtEnd closer{query};
    query.setSql("SELECT VERSION_NO, STORED_AT, STORED_BY, HOST_NAME, CLIENT_ADDRESS, PROGRAM, TEXT_SIZE, SUMMARY "
                 "FROM KORVAN_OFFICE_HISTORY WHERE PKEY = ? ORDER BY VERSION_NO DESC");
    query.setParams({DbValue::text(officeId)});
    query.exec();
    while (query.next()) {
        HistoryEntry e;
        e.version = int(query.value(0).toInteger());
        if (!query.value(1).isNull())
            e.storedAt = serverTime(query.value(1).toBytes());
        e.user = query.value(2).toBytes().trimmed();
        e.host = query.value(3).toBytes();
        if (e.host.isEmpty())
            e.host = query.value(4).toBytes();
        e.program = query.value(5).toBytes();
        e.size = query.value(6).toInteger();
        e.summary = query.value(7).toBytes();
        entries.append(e);
    }
    return entries;
}

std::optional<QByteArray> officeHistoryText(DbQuery &query, const QByteArray &officeId, int version)
{
    if (!hasOfficeHistory(query))
        return std::nullopt;
    query.close();
    ClosedAtEnd closer{query};
    query.setSql("SELECT TEXT_DATA, TEXT_SIZE, TEXT_HASH FROM KORVAN_OFFICE_HISTORY WHERE PKEY = ? AND VERSION_NO = ?");
    query.setParams({DbValue::text(officeId), DbValue::integer(version)});
    query.exec();
    if (!query.next())
        return std::nullopt;
    const QByteArray text = query.value(0).isNull() ? QByteArray() : qUncompress(query.value(0).toBytes());
    // The size alone lets through a text changed in place; the hash is what
    // tells that this is the text that was stored.
    const QByteArray hash = query.value(2).isNull() ? QByteArray() : query.value(2).toBytes().trimmed();
    if (text.size() != query.value(1).toInteger() || (!hash.isEmpty() && hash.toLower() != textHash(text)))
        throw DbError(QStringLiteral("Version %1 of the office history is damaged").arg(version));
    return text;
}

QByteArray summarizeHistoryChange(const std::optional<QByteArray> &before, const QByteArray &after,
                                  const std::vector<TSynthDescriptor> &descriptors)
{
    if (!before)
        return "first";
    if (*before == after)
        return QByteArray();
    const SettingsComparison c =
        compareSettingsTexts(SettingsText::parse(*before), SettingsText::parse(after), descriptors);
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

QString describeHistorySummary(const QByteArray &summary, SummaryLanguage language)
{
    const bool ru = language == SummaryLanguage::Russian;
    if (summary.startsWith(kBackMark)) {
        const qsizetype comma = summary.indexOf(',');
        const QByteArray number =
            summary.mid(qsizetype(sizeof kBackMark) - 1, comma < 0 ? -1 : comma - qsizetype(sizeof kBackMark) + 1);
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
