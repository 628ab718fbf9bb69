#pragma once

#include <ibase.h>

#include <QList>
#include <QString>

#include <stdexcept>

class FbClient;

// A failure of the database layer. The text is the server's full message, every
// line of its status vector; the codes let a caller tell failures apart without
// reading the text. Failures of the layer itself carry the codes 0.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &message, long sqlCode = 0, long iscCode = 0);
    DbError(const QString &message, long sqlCode, const QList<long> &iscCodes);

    // The error that the client reported in the status vector.
    static DbError fromStatus(const FbClient &client, const ISC_STATUS *status);

    QString message() const { return m_message; }
    // The SQLCODE (negative for errors) the client derives from the status.
    long sqlCode() const { return m_sqlCode; }
    // The first Firebird error code of the status vector (isc_login, ...).
    long iscCode() const { return m_iscCodes.value(0); }
    // Every error code of the status vector, in its order: the first says what
    // went wrong where (a procedure failed), a later one often why (a deadlock).
    QList<long> iscCodes() const { return m_iscCodes; }
    bool hasIscCode(long code) const { return m_iscCodes.contains(code); }
    // Whether the database file could not be opened because the engine of
    // another program has it open (an embedded engine keeps its files to itself).
    bool isFileHeldElsewhere() const;

private:
    QString m_message;
    long m_sqlCode;
    QList<long> m_iscCodes;
};
