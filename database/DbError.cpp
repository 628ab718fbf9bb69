#include "DbError.h"

#include "FbClient.h"
#include "settings/Cp1251.h"

#include <QStringList>

DbError::DbError(const QString &message, long sqlCode, long iscCode)
    : DbError(message, sqlCode, iscCode ? QList<long>{iscCode} : QList<long>())
{
}

DbError::DbError(const QString &message, long sqlCode, const QList<long> &iscCodes)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode), m_iscCodes(iscCodes)
{
}

namespace {

// The error codes of a status vector: each follows an isc_arg_gds; the other
// clusters are arguments of the message (one item, or two for a counted string)
// and warnings, which are no part of the failure.
QList<long> errorCodes(const ISC_STATUS *status)
{
    QList<long> codes;
    int i = 0;
    while (i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_gds && status[i + 1] != 0)
            codes.append(long(status[i + 1]));
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

} // namespace

DbError DbError::fromStatus(const FbClient &client, const ISC_STATUS *status)
{
    const QList<long> codes = errorCodes(status);
    const long sqlCode = long(client.sqlcode(status));
    QStringList lines;
    char buffer[1024];
    const ISC_STATUS *cursor = status;
    while (client.interpret(buffer, sizeof buffer, &cursor) > 0)
        lines << cp1251::decode(QByteArray(buffer));
    if (lines.isEmpty())
        lines << QStringLiteral("Database error %1").arg(codes.value(0));
    return DbError(lines.join(QLatin1Char('\n')), sqlCode, codes);
}
