#include "OfficeStore.h"

#include "DbQuery.h"
#include "DbValue.h"

namespace {

// Closes the query however the call ends, so its transaction is committed.
struct ClosedAtEnd
{
    DbQuery &query;
    ~ClosedAtEnd()
    {
        try {
            query.close();
        } catch (...) {
            // The call's own failure, if any, is the one reported.
        }
    }
};

} // namespace

std::optional<QByteArray> loadOfficeText(DbQuery &query, const QByteArray &officeId)
{
    query.close();
    ClosedAtEnd closer{query};
    query.setSql("SELECT OUTDATA FROM SP_GETDATABYID(?)");
    query.setParams({DbValue::text(officeId)});
    query.exec();
    if (!query.next())
        return std::nullopt;
    const DbValue data = query.value(0);
    if (data.isNull())
        return std::nullopt;
    return data.toBytes();
}

void saveOfficeText(DbQuery &query, const QByteArray &officeId, const QByteArray &text)
{
    query.close();
    ClosedAtEnd closer{query};
    query.setSql("SELECT * FROM SP_SETDATABYID(?, ?, ?)");
    query.setParams({DbValue::text(officeId), DbValue::integer(kSettingsDataType), DbValue::blob(text)});
    query.exec();
    while (query.next()) {
    }
}

QList<QByteArray> officeList(DbQuery &query)
{
    query.close();
    ClosedAtEnd closer{query};
    // The data type is part of the statement: it is the program's constant.
    query.setSql("SELECT PKEY FROM TB_OFFICE_DATA WHERE DATATYPE = 1");
    query.clearParams();
    query.exec();
    QList<QByteArray> ids;
    while (query.next())
        ids.append(query.value(0).toBytes());
    return ids;
}
