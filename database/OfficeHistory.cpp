#include "OfficeHistory.h"

#include "DbError.h"
#include "DbQuery.h"
#include "DbTransaction.h"
#include "DbValue.h"
#include "QueryWork.h"

#include <QCryptographicHash>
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

void insertVersion(DbQuery &query, const QByteArray &officeId, int version, const QByteArray &text,
                   const QByteArray &summary, const HistoryRecording *stamp, const PreparedVersion *prepared = nullptr)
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
                     DbValue::text(prepared ? prepared->hash : historyTextHash(text)), DbValue::text(summary),
                     DbValue::blob(prepared ? prepared->packed : packHistoryText(text))});
    query.exec();
}

// The newest version of the office that holds `text` byte for byte; `hash`,
// the text's, and `packed`, the text packed, where known.
std::optional<int> versionHolding(DbQuery &query, const QByteArray &officeId, const QByteArray &text,
                                  const QByteArray &hash, const QByteArray &packed = QByteArray())
{
    query.close();
    ClosedAtEnd closer{query};
    query.setSql("SELECT VERSION_NO, TEXT_DATA FROM KORVAN_OFFICE_HISTORY WHERE PKEY = ? AND TEXT_HASH = ? "
                 "AND TEXT_SIZE = ? ORDER BY VERSION_NO DESC");
    query.setParams({DbValue::text(officeId), DbValue::text(hash), DbValue::integer(text.size())});
    query.exec();
    while (query.next()) {
        if (query.value(1).isNull())
            continue;
        // The same packing of the same text gives the same bytes; another
        // packing is unpacked to tell.
        const QByteArray kept = query.value(1).toBytes();
        if ((!packed.isEmpty() && kept == packed) || qUncompress(kept) == text)
            return int(query.value(0).toInteger());
    }
    return std::nullopt;
}

// A return to an earlier version is one more token ahead of the summary.
QByteArray withReturn(const std::optional<int> &version, const QByteArray &summary)
{
    if (!version)
        return summary;
    const QByteArray mark = kHistoryBackMark + QByteArray::number(*version);
    return summary.isEmpty() ? mark : mark + ',' + summary;
}

QDateTime serverTime(const QByteArray &text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeZone(QTimeZone::utc());
    return t;
}

} // namespace

QByteArray packHistoryText(const QByteArray &text)
{
    // zlib's quickest level: a large office packs three times as fast as at
    // the default level, and takes a fifth more room.
    return qCompress(text, 1);
}

QByteArray historyTextHash(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex();
}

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
    return PreparedVersion{summarizeStoredChange(replaced, text, descriptors), packHistoryText(text),
                           historyTextHash(text)};
}

void recordOfficeHistory(DbQuery &query, const QByteArray &officeId, const std::optional<QByteArray> &replaced,
                         const QByteArray &text, int keep, const HistoryRecording &recording,
                         const PreparedVersion *prepared)
{
    if (keep <= 0)
        return;
    query.close();
    query.setSql("SELECT FIRST 1 VERSION_NO, TEXT_HASH, TEXT_SIZE FROM KORVAN_OFFICE_HISTORY WHERE PKEY = ? "
                 "ORDER BY VERSION_NO DESC");
    query.setParams({DbValue::text(officeId)});
    query.exec();
    int last = 0;
    QByteArray lastHash;
    std::optional<qint64> lastSize;
    if (query.next()) {
        last = int(query.value(0).toInteger());
        lastHash = query.value(1).toBytes();
        if (!query.value(2).isNull())
            lastSize = query.value(2).toInteger();
    }
    query.close();
    // Another size tells another text without hashing a large one.
    const auto recordedLast = [&] {
        return last > 0 && (!lastSize || *lastSize == replaced->size()) && lastHash == historyTextHash(*replaced);
    };
    if (replacedKnown(replaced) && !recordedLast()) {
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
        const QByteArray summary = withReturn(versionHolding(query, officeId, *replaced, historyTextHash(*replaced)),
                                              summarizeHistoryChange(recorded, *replaced, recording.descriptors));
        insertVersion(query, officeId, ++last, *replaced, summary, nullptr);
    }
    const PreparedVersion made = prepared ? *prepared : prepareHistoryVersion(replaced, text, recording.descriptors);
    // The very text it replaced returns to nothing: it changed nothing.
    const bool same = replacedKnown(replaced) && *replaced == text;
    const QByteArray summary =
        same ? made.summary : withReturn(versionHolding(query, officeId, text, made.hash, made.packed), made.summary);
    insertVersion(query, officeId, ++last, text, summary, &recording, &made);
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
    if (text.size() != query.value(1).toInteger() || (!hash.isEmpty() && hash.toLower() != historyTextHash(text)))
        throw DbError(QStringLiteral("Version %1 of the office history is damaged").arg(version));
    return text;
}
