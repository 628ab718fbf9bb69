#pragma once

#include <ibase.h>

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

    // The error that the client reported in the status vector.
    static DbError fromStatus(const FbClient &client, const ISC_STATUS *status);

    QString message() const { return m_message; }
    // The SQLCODE (negative for errors) the client derives from the status.
    long sqlCode() const { return m_sqlCode; }
    // The first Firebird error code of the status vector (isc_login, ...).
    long iscCode() const { return m_iscCode; }

private:
    QString m_message;
    long m_sqlCode;
    long m_iscCode;
};
