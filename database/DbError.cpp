#include "DbError.h"

#include "FbClient.h"
#include "settings/Cp1251.h"

#include <QStringList>

DbError::DbError(const QString &message, long sqlCode, long iscCode)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode),
      m_iscCode(iscCode)
{
}

DbError DbError::fromStatus(const FbClient &client, const ISC_STATUS *status)
{
    const long iscCode = status[0] == 1 ? long(status[1]) : 0;
    const long sqlCode = long(client.sqlcode(status));
    QStringList lines;
    char buffer[1024];
    const ISC_STATUS *cursor = status;
    while (client.interpret(buffer, sizeof buffer, &cursor) > 0)
        lines << cp1251::decode(QByteArray(buffer));
    if (lines.isEmpty())
        lines << QStringLiteral("Database error %1").arg(iscCode);
    return DbError(lines.join(QLatin1Char('\n')), sqlCode, iscCode);
}
