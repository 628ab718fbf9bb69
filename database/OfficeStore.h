#pragma once

#include "GoneClients.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

class DbError;
struct HistoryRecording;
class DbQuery;
class DbTransaction;

// Settings texts kept in the database, one per office identifier. Identifiers
// and texts are code page 1251 bytes and always travel as bound values. Each
// call ends by closing the query, which commits the query's own transaction
// (so a load's reset of the modified mark is kept). Failures raise DbError.

inline constexpr int kSettingsDataType = 1;

// The stored text, or none when the identifier has no row or no text.
std::optional<QByteArray> loadOfficeText(DbQuery &query, const QByteArray &officeId);
// The stored text as it is, for a comparison: unlike loadOfficeText it leaves
// the modified mark that the exchange reads and resets alone.
std::optional<QByteArray> peekOfficeText(DbQuery &query, const QByteArray &officeId);
// Inserts or replaces the text under the identifier as it stands.
void saveOfficeText(DbQuery &query, const QByteArray &officeId, const QByteArray &text);
// The identifiers of every stored settings text, in the order the server gives.
QList<QByteArray> officeList(DbQuery &query);

// Every stored settings text with its identifier, in the order of the
// identifiers, read in one pass of one statement: what a search or a change
// over every office reads. The texts are read as they are (the modified mark
// the exchange reads and resets is left alone). The statement stays open
// until the end is reached or the scan ends, which commits its transaction.
class OfficeTextScan
{
public:
    explicit OfficeTextScan(DbQuery &query);
    ~OfficeTextScan();
    OfficeTextScan(const OfficeTextScan &) = delete;
    OfficeTextScan &operator=(const OfficeTextScan &) = delete;
    // The next office; false at the end. A row without text gives an empty one.
    bool next(QByteArray &officeId, QByteArray &text);
    // Ends the scan early.
    void close();

private:
    DbQuery &m_query;
    bool m_open = true;
};

// Stores the text only when `mayReplace` agrees, given what is stored under the
// identifier now (none: nothing is). The look and the store are one transaction
// of their own, and the stored row stays locked from the look on: a store by
// anyone else in between fails (theirs or this one, with the server's lock
// conflict) instead of being overwritten unseen. The look reads the row itself,
// so the modified mark that the exchange reads and resets is left alone.
// True when the text was stored; failures raise DbError after a rollback.
// With `history`, the store records itself in the office history within the
// same transaction (a row that cannot be written fails the store) and trims
// the office to the versions the database keeps (see storeHistoryKeep); the
// history table is made first when the database lacks it, and where that is
// refused the store goes on without history and `history` says why.
bool storeOfficeTextIf(DbQuery &query, DbTransaction &transaction, const QByteArray &officeId, const QByteArray &text,
                       const std::function<bool(const std::optional<QByteArray> &stored)> &mayReplace,
                       HistoryRecording *history = nullptr);
// The same, with the text made from what is stored, under the same lock: none
// stores nothing.
bool storeOfficeTextMade(DbQuery &query, DbTransaction &transaction, const QByteArray &officeId,
                         const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &stored)> &make,
                         HistoryRecording *history = nullptr);

// Whether a store failed because someone else stored the same office at the
// same moment: their transaction still holds the row (the server's deadlock,
// update conflict or lock conflict: no transaction of this program waits for a
// lock), or they stored the office's first text just before this one (a
// duplicate key). Nothing of this store was kept, and the same store may go
// through once theirs has ended. Every front says so in its own words, in
// place of the server's text.
bool isStoreByAnother(const DbError &error);

// What held the office when a store failed because of another (isStoreByAnother).
struct OfficeHolder
{
    enum class Kind {
        // Someone else stored the office at the same moment: their store is
        // under way, or has just ended with their text stored.
        Stored,
        // Another attachment holds the office still, after this store waited
        // (for a client that was gone, or for an insert the server names no
        // holder of).
        Held,
        // A client that is gone, whose transaction the server has not ended.
        Gone
    };
    Kind kind = Kind::Stored;
    // The holder's attachment, as far as the monitoring tables tell; an id of
    // 0 when they name none.
    ClientAttachment attachment;
    // The store had waited before it gave up.
    bool waited = false;
};

// Runs `store`, one call of storeOfficeTextIf or storeOfficeTextMade for
// `officeId`. When it fails because a client that is gone holds the office
// (killed in the middle of a store of its own, and the server has not yet
// noticed, or is just ending its transaction), waits for the server to end
// that client's attachment and runs `store` again, for at most `timeoutMs` in
// all; `waiting` is told once, before the first such wait. A holder at work is
// someone storing at the same moment: not waited for. Every other failure,
// and the last when waiting does not help, is raised as it came, `holder`
// saying what held the office then.
bool storeAwaitingGoneHolder(DbQuery &query, DbTransaction &transaction, const QByteArray &officeId, int timeoutMs,
                             const std::function<bool()> &store, OfficeHolder *holder = nullptr,
                             const std::function<void(const OfficeHolder &)> &waiting = {});
