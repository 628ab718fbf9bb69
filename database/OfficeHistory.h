#pragma once

#include "HistorySummary.h"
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

// How many versions of each office are kept is the database's: every program
// that stores reads it there, so none cuts what another keeps.
inline constexpr int kDefaultHistoryKeep = 100;
// The table and the DBOPTIONS row that tells of it; neither is ever named by
// the schema scripts. The row's MINVALUE is the table's shape, its MAXVALUE
// the number of versions kept (NULL: kDefaultHistoryKeep); builds that knew no
// such number read MINVALUE only.
extern const char kHistoryTable[];
extern const char kHistoryOption[];
inline constexpr int kHistoryShape = 1;

// "NAME VERSION" with this build's version, for HistoryRecording::program.
QByteArray historyProgram(const char *name);

// What a store records of itself, and what became of its history.
struct HistoryRecording
{
    // What this store asks for beyond the database's number (korvanctl's
    // push --keep): more versions kept at this store, never fewer; 0 records
    // nothing of this store and deletes nothing. None: the database decides.
    std::optional<int> keepAtLeast;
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

// The newest versions of each office the database keeps; 0 records nothing
// and deletes nothing. kDefaultHistoryKeep where the database says nothing (no
// history yet included). Raises DbError, also for a history of a shape this
// program does not know.
int historyKeep(DbQuery &query);
// Sets that number, making the history table first where the database lacks
// it (see prepareOfficeHistory), in transactions of its own. Nothing is cut
// now: each office is trimmed to it at its next store. Raises DbError with the
// server's reason, e.g. for a user without the right to create tables or to
// change DBOPTIONS.
void setHistoryKeep(DbQuery &query, DbTransaction &transaction, int keep);
// What a store keeps, given the database's number and what the store asks for:
// never fewer than the database keeps, nothing where it records nothing.
int storeHistoryKeep(int databaseKeep, std::optional<int> keepAtLeast);

// Within the store's transaction, after the look at what the office held
// (`replaced`, none for a new office): records the replaced text first when it
// is not the last version recorded (a program without history stored it, or
// it is older than the history), then `text`, then deletes what is past the
// newest `keep` (see storeHistoryKeep; 0 records and deletes nothing). Raises
// DbError; the store fails with it.
// What the row of `text` holds besides it: what the store changed (see
// summarizeHistoryChange), the text packed and its hash. On a large office
// packing it takes a good part of the store's own time, so the store has these
// worked out beside its own writing, from the same `replaced`.
struct PreparedVersion
{
    QByteArray summary;
    QByteArray packed;
    QByteArray hash; // SHA-1, hexadecimal, as TEXT_HASH holds it
};
// A text packed as TEXT_DATA holds it (qCompress), and its hash as TEXT_HASH does.
QByteArray packHistoryText(const QByteArray &text);
QByteArray historyTextHash(const QByteArray &text);
PreparedVersion prepareHistoryVersion(const std::optional<QByteArray> &replaced, const QByteArray &text,
                                      const std::vector<TSynthDescriptor> &descriptors);
// The summary part of it alone.
QByteArray summarizeStoredChange(const std::optional<QByteArray> &replaced, const QByteArray &text,
                                 const std::vector<TSynthDescriptor> &descriptors);
void recordOfficeHistory(DbQuery &query, const QByteArray &officeId, const std::optional<QByteArray> &replaced,
                         const QByteArray &text, int keep, const HistoryRecording &recording,
                         const PreparedVersion *prepared = nullptr);

struct HistoryEntry
{
    int version = 0;
    // The server's clock at the store (taken as UTC); none for a replaced text
    // whose store was not recorded.
    std::optional<QDateTime> storedAt;
    QByteArray user; // none known: empty
    QByteArray host; // the machine's name, else the address the server saw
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
