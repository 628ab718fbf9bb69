/*
 * Attaches to a database, detaches from it and creates it through the client's C interface, and
 * gives the attachment up while nothing uses it. A nonzero m_handle means attached; a zero handle
 * with m_resting set still counts as connected, and requireConnected() attaches again from there.
 * Both open() and requireConnected() go through attachHandle(), which waits a while for a file
 * held elsewhere. noteActivity() restarts two single-shot timers: one closes the connection after
 * idleness, the other detaches it at the next quiet turn of the event loop. Queries and
 * transactions are released before each detach.
 */
#include "DbConnection.h"

#include "DbError.h"
#include "DbQuery.h"
#include "DbTransaction.h"
#include "ParameterBlock.h"
#include "settings/Cp1251.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// How long an attach waits for a file another program's engine holds.
constexpr qint64 kHeldFileWait = 3000;

QByteArray quoted(const QByteArray &value)
{
    QByteArray result = value;
    // Doubling keeps a quote inside the literal: O'Neil becomes 'O''Neil'.
    result.replace('\'', "''");
    return '\'' + result + '\'';
}

// File names on this machine are in the file system's encoding; on another
// host the server decides, and paths there are plain ASCII in practice.
QByteArray databaseNameBytes(const QString &name)
{
    return QFile::encodeName(name);
}

} // namespace

DbConnection::DbConnection(std::shared_ptr<const FbClient> client, QObject *parent)
    : QObject(parent), m_client(std::move(client))
{
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &DbConnection::onIdleTimeout);
    m_restTimer.setSingleShot(true);
    // An interval of zero fires once control returns to the event loop, so a run of commands in
    // one go shares a single attachment.
    m_restTimer.setInterval(0);
    connect(&m_restTimer, &QTimer::timeout, this, &DbConnection::onRest);
}

DbConnection::~DbConnection()
{
    // close() emits disconnected(), which must not reach receivers from a half-destroyed object.
    const QSignalBlocker blocker(this);
    close();
    // Bound objects outliving the connection must not reach back into it.
    for (DbQuery *query : std::as_const(m_queries))
        query->connectionGone();
    for (DbTransaction *transaction : std::as_const(m_transactions))
        transaction->connectionGone();
}

void DbConnection::setIdleTimeout(int milliseconds)
{
    m_idleTimeout = qMax(0, milliseconds);
    if (isConnected())
        noteActivity();
}

void DbConnection::noteActivity()
{
    if (m_idleTimeout > 0 && isConnected())
        m_idleTimer.start(m_idleTimeout);
    else
        m_idleTimer.stop();
    if (m_rests && m_handle)
        m_restTimer.start();
}

void DbConnection::setRestsBetweenCommands(bool rests)
{
    // Switching rests off does not attach a connection already resting; its next
    // requireConnected() does.
    m_rests = rests;
    if (rests && m_handle)
        m_restTimer.start();
    else
        m_restTimer.stop();
}

void DbConnection::requireConnected()
{
    if (!isConnected())
        throw DbError(QStringLiteral("Database not connected"));
    if (!m_handle) {
        // If this throws, m_resting stays set: the connection still counts as connected and the
        // next piece of work tries again.
        attachHandle();
        m_resting = false;
        noteActivity();
    }
}

void DbConnection::onRest()
{
    if (!m_rests || !m_handle)
        return;
    for (const DbTransaction *transaction : std::as_const(m_transactions)) {
        if (transaction->holdsWork())
            return; // its end notes activity, and the rest comes after
    }
    for (const DbQuery *query : std::as_const(m_queries)) {
        if (query->isOpen())
            return;
    }
    // Dependents let go while the handle is still valid. The idle timer is left running, so a
    // resting connection can still time out.
    releaseDependents();
    ISC_STATUS_ARRAY status;
    m_client->detachDatabase(status, &m_handle);
    m_handle = 0;
    m_resting = true;
}

void DbConnection::open()
{
    if (isConnected())
        return;
    attachHandle();
    noteActivity();
    emit connected();
}

void DbConnection::attachHandle()
{
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    addParameterString(dpb, isc_dpb_user_name, cp1251::encode(m_userName));
    addParameterString(dpb, isc_dpb_password, cp1251::encode(m_password));
    addParameterString(dpb, isc_dpb_lc_ctype, "WIN1251");
    // A numeric parameter is its code, a length byte and the value, here one byte holding 1.
    dpb.append(char(isc_dpb_sql_dialect));
    dpb.append(char(1));
    dpb.append(char(Dialect));

    const QByteArray name = databaseNameBytes(m_databaseName);
    // Another program's embedded engine holds a file only for its command
    // (the editor rests between its own): a moment's wait usually sees it free.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        ISC_STATUS_ARRAY status;
        isc_db_handle handle = 0;
        if (!m_client->attachDatabase(status, short(name.size()), name.constData(), &handle, short(dpb.size()),
                                      dpb.constData())) {
            m_handle = handle;
            return;
        }
        DbError error = DbError::fromStatus(*m_client, status);
        if (!error.isFileHeldElsewhere())
            throw error;
        // Checked only after a failed try, so there is always at least one. With tries 100 ms
        // apart, the error comes from the first failure later than 3000 ms; the calling thread is
        // blocked meanwhile.
        if (waited.elapsed() > kHeldFileWait) {
            if (m_heldFileAdvice.isEmpty() || locateDatabase(m_databaseName).onServer())
                throw error;
            QString said = error.message().trimmed();
            if (!said.endsWith(QLatin1Char('.')))
                said += QLatin1Char('.');
            // The codes are carried over, so callers can still tell this error by them.
            throw DbError(said + QLatin1Char('\n') + m_heldFileAdvice.arg(QFileInfo(m_databaseName).absoluteFilePath()),
                          error.sqlCode(), error.iscCodes());
        }
        QThread::msleep(100);
    }
}

void DbConnection::releaseDependents()
{
    // Queries go before transactions, so no result is open when its transaction ends.
    for (DbQuery *query : std::as_const(m_queries))
        query->release();
    for (DbTransaction *transaction : std::as_const(m_transactions))
        transaction->endForClose();
}

void DbConnection::close()
{
    m_idleTimer.stop();
    m_restTimer.stop();
    // onRest() has already released the dependents and detached, so only the state and the signal
    // remain.
    if (m_resting) {
        m_resting = false;
        emit disconnected();
        return;
    }
    if (!isConnected())
        return;
    releaseDependents();
    ISC_STATUS_ARRAY status;
    m_client->detachDatabase(status, &m_handle);
    // A failed detach leaves nothing that this program could still use.
    m_handle = 0;
    emit disconnected();
}

void DbConnection::onIdleTimeout()
{
    if (!isConnected())
        return;
    close();
    emit idleTimedOut();
}

QByteArray DbConnection::createDatabaseStatement(const QString &databaseName, const QString &userName,
                                                 const QString &password)
{
    return "CREATE DATABASE " + quoted(databaseNameBytes(databaseName)) + " USER " + quoted(cp1251::encode(userName))
           + " PASSWORD " + quoted(cp1251::encode(password)) + " PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251";
}

void DbConnection::createDatabase()
{
    close();
    const QByteArray statement = createDatabaseStatement(m_databaseName, m_userName, m_password);
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    isc_tr_handle transaction = 0;
    // The length is passed as an unsigned short, so 65535 bytes is the limit. The earlier
    // connection is already closed by now, and stays so on failure.
    if (statement.size() > 0xFFFF)
        throw DbError(QStringLiteral("Statement too long"));
    if (m_client->dsqlExecuteImmediate(status, &handle, &transaction, static_cast<unsigned short>(statement.size()),
                                       statement.constData(), Dialect, nullptr))
        throw DbError::fromStatus(*m_client, status);
    // Taken over only on success, so a failed creation leaves m_handle at zero.
    m_handle = handle;
    noteActivity();
}
