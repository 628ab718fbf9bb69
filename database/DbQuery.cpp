/*
 * Runs one SQL statement at a time through the Firebird client's descriptor interface and turns
 * its rows into lists of DbValue. exec() prepares the text, lays out a buffer for each output
 * column, binds the parameters and executes; next() then hands out rows, fetched from a cursor or
 * taken from the single row that the execution itself returned. The output descriptor holds raw
 * pointers into the column buffers and indicators, so the three are rebuilt together. An open flag
 * makes sure the transaction hears of the end of a query once, however often it is closed.
 */
#include "DbQuery.h"

#include "DbConnection.h"
#include "DbError.h"
#include "DbTransaction.h"
#include "files/FileIo.h"

#include <QDateTime>

#include <cstring>

namespace {

// Blob segments are at most 64 KB - 1; a round power of two below that.
constexpr int segmentSize = 32768;
// A stored text is a configuration; one larger than a settings file may be is
// refused before it takes the memory of the machine.
constexpr qsizetype kMaxBlobSize = fileio::kMaxFileSize;

// An XSQLDA is a header followed by a variable number of column entries, so it lives in raw bytes
// sized for them. sqln tells the client how many entries fit; the client answers in sqld how many
// it needs. A pointer cast from the storage dies when the vector is replaced.
std::vector<char> descriptorStorage(int columns)
{
    const int n = qMax(1, columns);
    std::vector<char> storage(XSQLDA_LENGTH(n), 0);
    auto *descriptor = reinterpret_cast<XSQLDA *>(storage.data());
    descriptor->version = SQLDA_VERSION1;
    descriptor->sqln = short(n);
    return storage;
}

// Returns the stored integer without applying its scale: 12.34 in a NUMERIC(9,2) column comes back
// as 1234, and readRow() does the division. The low bit of sqltype only marks a nullable column,
// so it is masked off.
qint64 scaledInteger(const XSQLVAR &var)
{
    switch (var.sqltype & ~1) {
    case SQL_SHORT: return *reinterpret_cast<const short *>(var.sqldata);
    case SQL_LONG: return *reinterpret_cast<const ISC_LONG *>(var.sqldata);
    default: return *reinterpret_cast<const ISC_INT64 *>(var.sqldata);
    }
}

// A null pointer leaves its part out, so one function serves DATE, TIME and TIMESTAMP; with both
// parts the text reads like "2024-01-31 08:05:00".
QByteArray timestampText(const ISC_DATE *date, const ISC_TIME *time)
{
    // Firebird counts days from 17 November 1858 and time in 1/10000 s.
    QString text;
    if (date)
        text = QDate::fromJulianDay(qint64(*date) + 2400001).toString(Qt::ISODate);
    if (time) {
        // Tenths of a millisecond become milliseconds: 291000000 / 10 = 29100000, which is
        // 08:05:00. Fractions of a second are dropped from the text, not rounded.
        const QTime t = QTime::fromMSecsSinceStartOfDay(int(*time / 10));
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += t.toString(QStringLiteral("HH:mm:ss"));
    }
    return text.toLatin1();
}

} // namespace

DbQuery::DbQuery(DbConnection *connection, DbTransaction *transaction, QObject *parent)
    : QObject(parent), m_connection(connection), m_transaction(transaction)
{
    m_connection->attach(this);
}

DbQuery::~DbQuery()
{
    // close() may commit through the transaction and throw, and an exception leaving a destructor
    // would end the program. It also needs the transaction to be alive still.
    try {
        close();
    } catch (const DbError &) {
        // Nobody is left to report a failed commit of a query being destroyed.
    }
    // After connectionGone() the pointer is null and the statement handle already cleared, so
    // nothing remains to be dropped or detached.
    if (m_connection) {
        release();
        m_connection->detach(this);
    }
}

// The parameters are kept and nothing is sent to the server before exec(). If closing throws, the
// old text stays.
void DbQuery::setSql(const QByteArray &sql)
{
    close();
    m_sql = sql;
}

void DbQuery::setParam(int index, const DbValue &value)
{
    if (index < 0)
        return;
    // Gaps are filled with NULL: setting index 2 on an empty list gives NULL, NULL, value.
    while (m_params.size() <= index)
        m_params.append(DbValue::null());
    m_params[index] = value;
}

// Searches the names of the last prepared statement, which survive close(). Of several columns
// with the same name the first wins.
int DbQuery::columnIndex(const QByteArray &name) const
{
    for (int i = 0; i < m_columnNames.size(); ++i) {
        if (m_columnNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The handle is allocated once and reused by later prepares, since close() only ends the cursor;
// release() is what clears it.
void DbQuery::allocateStatement()
{
    if (m_statement)
        return;
    const FbClient &client = m_connection->client();
    ISC_STATUS_ARRAY status;
    if (client.dsqlAllocateStatement(status, m_connection->handle(), &m_statement))
        throw DbError::fromStatus(client, status);
}

// Asks the server what kind of statement was prepared, so it has to run after the prepare. A reply
// without the expected item gives 0, which exec() treats as not a SELECT.
int DbQuery::statementType()
{
    const FbClient &client = m_connection->client();
    const char items[] = {isc_info_sql_stmt_type};
    char buffer[16] = {};
    ISC_STATUS_ARRAY status;
    if (client.dsqlSqlInfo(status, &m_statement, sizeof items, items, sizeof buffer, buffer))
        throw DbError::fromStatus(client, status);
    if (buffer[0] != isc_info_sql_stmt_type)
        return 0;
    // The reply is a tag, a two-byte length and the value, both least significant byte first:
    // after the tag, 4 0 1 0 0 0 means length 4, value 1.
    const int length = quint8(buffer[1]) | (quint8(buffer[2]) << 8);
    int type = 0;
    for (int i = 0; i < length && i < 4; ++i)
        type |= quint8(buffer[3 + i]) << (8 * i);
    return type;
}

namespace {

// Reports a failed blob transfer after closing the blob; the close's own
// outcome does not matter then.
[[noreturn]] void throwClosingBlob(const FbClient &client, const ISC_STATUS *status, isc_blob_handle *blob)
{
    // The error is built before the close, and the close gets a status array of its own, so the
    // first failure is the one reported.
    const DbError error = DbError::fromStatus(client, status);
    ISC_STATUS_ARRAY ignored;
    client.closeBlob(ignored, blob);
    throw error;
}

} // namespace

// Writes the bytes as a new blob in the query's transaction and leaves its id in *id, ready to be
// bound as a parameter. 70000 bytes go out as segments of 32768, 32768 and 4464; no bytes at all
// make an empty blob, not NULL.
void DbQuery::createBlob(const QByteArray &bytes, ISC_QUAD *id)
{
    const FbClient &client = m_connection->client();
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    if (client.createBlob2(status, m_connection->handle(), m_transaction->handle(), &blob, id, 0, nullptr))
        throw DbError::fromStatus(client, status);
    for (qsizetype offset = 0; offset < bytes.size(); offset += segmentSize) {
        const auto length = static_cast<unsigned short>(qMin<qsizetype>(segmentSize, bytes.size() - offset));
        if (client.putSegment(status, &blob, length, bytes.constData() + offset))
            throwClosingBlob(client, status, &blob);
    }
    if (client.closeBlob(status, &blob))
        throw DbError::fromStatus(client, status);
}

QByteArray DbQuery::readBlob(const ISC_QUAD &id)
{
    const FbClient &client = m_connection->client();
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD blobId = id;
    if (client.openBlob2(status, m_connection->handle(), m_transaction->handle(), &blob, &blobId, 0, nullptr))
        throw DbError::fromStatus(client, status);
    QByteArray bytes;
    char buffer[segmentSize];
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS result = client.getSegment(status, &blob, &length, sizeof buffer, buffer);
        // isc_segment: a part of a longer segment, the rest follows.
        if (result == 0 || status[1] == isc_segment) {
            // Checked before appending, so the text held never grows past the limit; one of
            // exactly the limit still passes.
            if (bytes.size() + length > kMaxBlobSize) {
                ISC_STATUS_ARRAY ignored;
                client.closeBlob(ignored, &blob);
                throw DbError(QStringLiteral("Текст в БД больше %1 МБ").arg(kMaxBlobSize / (1024 * 1024)));
            }
            bytes.append(buffer, length);
            continue;
        }
        // The end of the blob arrives as an error code, though it is the normal way out of the
        // loop.
        if (status[1] == isc_segstr_eof)
            break;
        throwClosingBlob(client, status, &blob);
    }
    if (client.closeBlob(status, &blob))
        throw DbError::fromStatus(client, status);
    return bytes;
}

// Replaces the types the server described with the type of each value and leaves the conversion to
// the server. The descriptor points into buffers and indicators, so both must outlive the execute
// call and must not be resized after this.
void DbQuery::bindParams(XSQLDA *in, std::vector<std::vector<char>> &buffers, std::vector<short> &indicators)
{
    if (m_params.size() > in->sqld)
        throw DbError(QStringLiteral("The statement takes %1 parameters, %2 given").arg(in->sqld).arg(m_params.size()));
    buffers.assign(size_t(in->sqld), {});
    indicators.assign(size_t(in->sqld), 0);
    for (int i = 0; i < in->sqld; ++i) {
        XSQLVAR &var = in->sqlvar[i];
        const DbValue value = m_params.value(i);
        const short declared = short(var.sqltype & ~1);
        std::vector<char> &buffer = buffers[size_t(i)];
        var.sqlind = &indicators[size_t(i)];
        if (value.isNull()) {
            buffer.assign(size_t(qMax<short>(var.sqllen, 8)) + 2, 0);
            // The low bit declares the parameter nullable, which makes the indicator count; -1
            // there means NULL, and the buffer's content is then irrelevant.
            var.sqltype = short(declared | 1);
            indicators[size_t(i)] = -1;
        } else if (declared == SQL_BLOB) {
            buffer.assign(sizeof(ISC_QUAD), 0);
            createBlob(value.toBytes(), reinterpret_cast<ISC_QUAD *>(buffer.data()));
            var.sqltype = SQL_BLOB | 1;
            var.sqllen = sizeof(ISC_QUAD);
        } else if (value.kind() == DbValue::Kind::Integer) {
            buffer.assign(sizeof(ISC_INT64), 0);
            const ISC_INT64 integer = value.toInteger();
            std::memcpy(buffer.data(), &integer, sizeof integer);
            var.sqltype = SQL_INT64 | 1;
            var.sqllen = sizeof(ISC_INT64);
            // The value is a whole number, not one in the column's scale: with a described scale
            // of -2 left in place, 5 would arrive as 0.05.
            var.sqlscale = 0;
        } else if (value.kind() == DbValue::Kind::Double) {
            buffer.assign(sizeof(double), 0);
            const double number = value.toDouble();
            std::memcpy(buffer.data(), &number, sizeof number);
            var.sqltype = SQL_DOUBLE | 1;
            var.sqllen = sizeof(double);
            var.sqlscale = 0;
        } else {
            const QByteArray bytes = value.toBytes();
            // sqllen is a signed 16-bit field, so 32767 is the longest text it can express.
            if (bytes.size() > 32767)
                throw DbError(QStringLiteral("Text parameter %1 longer than 32767 bytes").arg(i + 1));
            buffer.assign(bytes.begin(), bytes.end());
            // Not counted in sqllen; it keeps the buffer non-empty, so that even an empty text has
            // a valid data pointer.
            buffer.push_back('\0');
            // The server converts the text to a column of another type; a
            // text column keeps its own character set, else WIN1251's bytes
            // would be read as another set.
            if (declared != SQL_TEXT && declared != SQL_VARYING)
                var.sqlsubtype = 0;
            var.sqltype = SQL_TEXT | 1;
            var.sqllen = short(bytes.size());
            var.sqlscale = 0;
        }
        // Taken only after the buffer has its final size, because growing a vector moves its data.
        var.sqldata = buffer.data();
    }
}

// The order matters: the transaction must run before the prepare, the columns and statement type
// are known only after it, and the parameters are described before they are bound. The statement
// type and column count then decide between a cursor, a single returned row and no result.
void DbQuery::exec()
{
    close();
    if (!m_connection)
        throw DbError(QStringLiteral("Query has no connection"));
    m_connection->requireConnected();
    const FbClient &client = m_connection->client();
    m_connection->noteActivity();
    m_transaction->startForQuery();
    m_transaction->queryOpened();
    // Set as soon as the transaction has counted this query, so that the close() in the handler
    // below gives the count back when any later step fails.
    m_open = true;
    try {
        allocateStatement();
        ISC_STATUS_ARRAY status;
        m_outStorage = descriptorStorage(1);
        // Longer texts go null-terminated: the length field has 16 bits.
        const auto length = static_cast<unsigned short>(m_sql.size() > 0xFFFF ? 0 : m_sql.size());
        if (client.dsqlPrepare(status, m_transaction->handle(), &m_statement, length, m_sql.constData(),
                               DbConnection::Dialect, outDescriptor()))
            throw DbError::fromStatus(client, status);
        const int columns = outDescriptor()->sqld;
        // The first prepare has room for one column only. With five, sqld is 5 and sqln 1, so the
        // storage is enlarged and the description asked for again.
        if (columns > outDescriptor()->sqln) {
            m_outStorage = descriptorStorage(columns);
            if (client.dsqlDescribe(status, &m_statement, 1, outDescriptor()))
                throw DbError::fromStatus(client, status);
        }
        XSQLDA *out = outDescriptor();
        m_outBuffers.assign(size_t(columns), {});
        m_outIndicators.assign(size_t(columns), 0);
        m_columnNames.clear();
        for (int i = 0; i < columns; ++i) {
            XSQLVAR &var = out->sqlvar[i];
            const short type = short(var.sqltype & ~1);
            // A VARYING value is preceded by its two-byte length: sqllen 10 needs 10 + 2, plus one
            // spare byte, 13 in all.
            m_outBuffers[size_t(i)].assign(size_t(var.sqllen) + (type == SQL_VARYING ? 2 : 0) + 1, 0);
            var.sqldata = m_outBuffers[size_t(i)].data();
            var.sqlind = &m_outIndicators[size_t(i)];
            // The name is taken with its explicit length. It is the alias, so SELECT A AS N is
            // found under N.
            m_columnNames.append(QByteArray(var.aliasname, var.aliasname_length));
        }
        const int type = statementType();

        std::vector<char> inStorage = descriptorStorage(1);
        auto *in = reinterpret_cast<XSQLDA *>(inStorage.data());
        if (client.dsqlDescribeBind(status, &m_statement, 1, in))
            throw DbError::fromStatus(client, status);
        if (in->sqld > in->sqln) {
            const short count = in->sqld;
            // Replacing the storage frees the memory that the old descriptor pointer refers to,
            // hence the count saved beforehand and the new cast after it.
            inStorage = descriptorStorage(count);
            in = reinterpret_cast<XSQLDA *>(inStorage.data());
            if (client.dsqlDescribeBind(status, &m_statement, 1, in))
                throw DbError::fromStatus(client, status);
        }
        std::vector<std::vector<char>> inBuffers;
        std::vector<short> inIndicators;
        bindParams(in, inBuffers, inIndicators);
        XSQLDA *input = in->sqld > 0 ? in : nullptr;

        if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
            if (client.dsqlExecute(status, m_transaction->handle(), &m_statement, 1, input))
                throw DbError::fromStatus(client, status);
            m_cursor = true;
            m_atEnd = false;
        } else if (columns > 0) {
            // Statements such as EXECUTE PROCEDURE return their row with the execution itself,
            // straight into the output buffers. There is no cursor to fetch from, so next() is
            // told that a row is waiting.
            if (client.dsqlExecute2(status, m_transaction->handle(), &m_statement, 1, input, out))
                throw DbError::fromStatus(client, status);
            m_pendingRow = true;
        } else {
            if (client.dsqlExecute(status, m_transaction->handle(), &m_statement, 1, input))
                throw DbError::fromStatus(client, status);
            // With no rows to read the query gives up the transaction now, which may commit. If
            // that commit fails, exec() throws its error; the close() in the handler then does not
            // count the query twice.
            close();
        }
    } catch (const DbError &) {
        try {
            close();
        } catch (const DbError &) {
            // The statement's own failure is the one worth reporting.
        }
        throw;
    }
    m_connection->noteActivity();
}

// Copies the current output buffers into independent values, so a row survives the next fetch.
// Blobs are read whole here with further calls to the server, so the transaction must still be
// active.
QList<DbValue> DbQuery::readRow()
{
    XSQLDA *out = outDescriptor();
    QList<DbValue> row;
    for (int i = 0; i < out->sqld; ++i) {
        const XSQLVAR &var = out->sqlvar[i];
        // The indicator means something only when the low bit marks the column nullable; a
        // negative one is NULL.
        if ((var.sqltype & 1) && *var.sqlind < 0) {
            row.append(DbValue::null());
            continue;
        }
        switch (var.sqltype & ~1) {
        case SQL_TEXT: row.append(DbValue::text(QByteArray(var.sqldata, var.sqllen))); break;
        case SQL_VARYING: {
            unsigned short length = 0;
            std::memcpy(&length, var.sqldata, sizeof length);
            row.append(DbValue::text(QByteArray(var.sqldata + 2, length)));
            break;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            const qint64 integer = scaledInteger(var);
            // Unscaled integers stay exact; scaled ones become floating point. 1234 with scale -2
            // is divided by 10 twice and gives 12.34.
            if (var.sqlscale == 0) {
                row.append(DbValue::integer(integer));
            } else {
                double number = double(integer);
                for (int s = var.sqlscale; s < 0; ++s)
                    number /= 10;
                for (int s = var.sqlscale; s > 0; --s)
                    number *= 10;
                row.append(DbValue::floating(number));
            }
            break;
        }
        case SQL_FLOAT: row.append(DbValue::floating(*reinterpret_cast<const float *>(var.sqldata))); break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT: row.append(DbValue::floating(*reinterpret_cast<const double *>(var.sqldata))); break;
        case SQL_BOOLEAN:
            row.append(DbValue::integer(*reinterpret_cast<const unsigned char *>(var.sqldata) ? 1 : 0));
            break;
        case SQL_TIMESTAMP: {
            const auto *stamp = reinterpret_cast<const ISC_TIMESTAMP *>(var.sqldata);
            row.append(DbValue::text(timestampText(&stamp->timestamp_date, &stamp->timestamp_time)));
            break;
        }
        case SQL_TYPE_DATE:
            row.append(DbValue::text(timestampText(reinterpret_cast<const ISC_DATE *>(var.sqldata), nullptr)));
            break;
        case SQL_TYPE_TIME:
            row.append(DbValue::text(timestampText(nullptr, reinterpret_cast<const ISC_TIME *>(var.sqldata))));
            break;
        case SQL_BLOB: row.append(DbValue::blob(readBlob(*reinterpret_cast<const ISC_QUAD *>(var.sqldata)))); break;
        default:
            throw DbError(QStringLiteral("Column %1 has a type this program does not read (%2)")
                              .arg(QString::fromLatin1(m_columnNames.value(i)))
                              .arg(var.sqltype & ~1));
        }
    }
    return row;
}

bool DbQuery::next()
{
    // Cleared first, so that value() gives NULL after the last row or a failed fetch.
    m_row.clear();
    if (!m_open)
        return false;
    m_connection->noteActivity();
    // The first call hands out the row that the execution returned; the second finds no cursor and
    // returns false. The query stays open until close().
    if (m_pendingRow) {
        m_pendingRow = false;
        m_row = readRow();
        return true;
    }
    if (!m_cursor || m_atEnd)
        return false;
    const FbClient &client = m_connection->client();
    ISC_STATUS_ARRAY status;
    const ISC_STATUS result = client.dsqlFetch(status, &m_statement, 1, outDescriptor());
    // 100 is the fetch call's way of saying there are no more rows; other non-zero results are
    // failures.
    if (result == 100) {
        // The server refuses a fetch past the end; the result stays open.
        m_atEnd = true;
        return false;
    }
    if (result != 0)
        throw DbError::fromStatus(client, status);
    m_row = readRow();
    return true;
}

// May be called repeatedly. DSQL_close ends the cursor but keeps the statement handle for the next
// prepare.
void DbQuery::close()
{
    m_row.clear();
    m_pendingRow = false;
    if (m_cursor && m_connection && m_statement) {
        ISC_STATUS_ARRAY status;
        m_connection->client().dsqlFreeStatement(status, &m_statement, DSQL_close);
    }
    m_cursor = false;
    if (m_open) {
        // Cleared before the transaction is told, because queryClosed() may throw: a second
        // close() must not report the same query again.
        m_open = false;
        if (m_connection)
            m_transaction->queryClosed();
    }
}

// Unlike close(), this neither notifies the transaction nor throws. The handle is dropped on the
// server only while connected, but zeroed in any case, so that a later exec() allocates a new one.
void DbQuery::release()
{
    m_row.clear();
    m_pendingRow = false;
    m_cursor = false;
    m_open = false;
    if (m_statement && m_connection && m_connection->isConnected()) {
        ISC_STATUS_ARRAY status;
        m_connection->client().dsqlFreeStatement(status, &m_statement, DSQL_drop);
    }
    m_statement = 0;
}

void DbQuery::connectionGone()
{
    // release() still looks at the connection, so the pointer is cleared after it. From then on
    // next() returns false and exec() throws.
    release();
    m_connection = nullptr;
}
