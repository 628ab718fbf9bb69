#pragma once

#include "settings/AtsSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class DbQuery;
class DbTransaction;

// The history of every office: each store records the text it stores, who
// stored it, when and from where, in a table of the program's own beside the
// schema. Other programs that use the database never see it; a database
// without it works as before, and the first store that records history makes
// it. Texts are kept compressed (qCompress).

inline constexpr int kDefaultHistoryKeep = 100;
// The table and the DBOPTIONS row that tells its shape; neither is ever named
// by the schema scripts.
extern const char kHistoryTable[];
extern const char kHistoryOption[];
inline constexpr int kHistoryShape = 1;

// "NAME VERSION" with this build's version, for HistoryRecording::program.
QByteArray historyProgram(const char *name);

// What a store records of itself, and what became of its history.
struct HistoryRecording
{
    // The newest versions of the office kept after this store; 0 records
    // nothing and deletes nothing.
    int keep = kDefaultHistoryKeep;
    QByteArray program; // the program and its version
    QByteArray host;    // this machine's name; the server adds the address it sees
    // The descriptors the summary of a store reads texts with.
    std::vector<TSynthDescriptor> descriptors;

    // Set by the store: whether a history row was written; when the table
    // could not be made, why (the store went on without history).
    bool recorded = false;
    QString notKept;
};

// Makes the history table when the database lacks it, in a transaction of its
// own (the server makes a table only at the commit, so the store's own
// transaction could not write into it yet). True when the table is there;
// false, with the server's reason, when it could not be made, typically for a
// user without the right to create tables. Never raises for that.
bool prepareOfficeHistory(DbQuery &query, DbTransaction &transaction, QString *reason);

// Within the store's transaction, after the look at what the office held
// (`replaced`, none for a new office): records the replaced text first when it
// is not the last version recorded (a program without history stored it, or
// it is older than the history), then `text`, then deletes what is past the
// number kept. Raises DbError; the store fails with it.
// What the row of `text` holds besides it: what the store changed (see
// summarizeHistoryChange) and the text packed. On a large office working these
// out takes about as long as the store itself, so the store has it done beside
// its own writing, from the same `replaced`.
struct PreparedVersion
{
    QByteArray summary;
    QByteArray packed;
};
PreparedVersion prepareHistoryVersion(const std::optional<QByteArray> &replaced, const QByteArray &text,
                                      const std::vector<TSynthDescriptor> &descriptors);
// The summary part of it alone.
QByteArray summarizeStoredChange(const std::optional<QByteArray> &replaced, const QByteArray &text,
                                 const std::vector<TSynthDescriptor> &descriptors);
void recordOfficeHistory(DbQuery &query, const QByteArray &officeId, const std::optional<QByteArray> &replaced,
                         const QByteArray &text, const HistoryRecording &recording,
                         const PreparedVersion *prepared = nullptr);

struct HistoryEntry
{
    int version = 0;
    // The server's clock at the store (taken as UTC); none for a replaced text
    // whose store was not recorded.
    std::optional<QDateTime> storedAt;
    QByteArray user;    // none known: empty
    QByteArray host;    // the machine's name, else the address the server saw
    QByteArray program;
    qint64 size = 0;    // of the text, not of what is kept
    QByteArray summary; // see describeHistorySummary
};

// Whether the database has a history table this program reads.
bool hasOfficeHistory(DbQuery &query);
// The office's versions, newest first; empty without history.
QList<HistoryEntry> officeHistory(DbQuery &query, const QByteArray &officeId);
// The text of one version; none when there is no such version.
std::optional<QByteArray> officeHistoryText(DbQuery &query, const QByteArray &officeId, int version);

// What a store changed, counted per part of the configuration, in a form kept
// with the version and told in words by describeHistorySummary.
QByteArray summarizeHistoryChange(const std::optional<QByteArray> &before, const QByteArray &after,
                                  const std::vector<TSynthDescriptor> &descriptors);
enum class SummaryLanguage { Russian, English };
// "изменено 3 абонента, удалена 1 маска" / "3 subscribers changed, 1 mask removed".
QString describeHistorySummary(const QByteArray &summary, SummaryLanguage language);
