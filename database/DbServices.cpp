#include "DbServices.h"

#include "DbConnection.h"
#include "DbError.h"
#include "DbQuery.h"
#include "DbSqlSession.h"
#include "DbTransaction.h"
#include "OfficeStore.h"
#include "ParameterBlock.h"
#include "SchemaUpdate.h"
#include "settings/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QThread>

#include <vector>

namespace {

// Items of a request block carry a two-byte length, least significant first.
void addRequestString(QByteArray &request, char item, const QByteArray &value)
{
    if (value.size() > 0xFFFF)
        throw DbError(QStringLiteral("File name too long"));
    request.append(item);
    request.append(char(value.size() & 0xFF));
    request.append(char((value.size() >> 8) & 0xFF));
    request.append(value);
}

void addRequestNumber(QByteArray &request, char item, quint32 value)
{
    request.append(item);
    for (int shift = 0; shift < 32; shift += 8)
        request.append(char((value >> shift) & 0xFF));
}

// Names on the machine that opens the database; for a server of another kind
// they are plain ASCII in practice, as for the connection itself.
QByteArray fileNameBytes(const QString &name)
{
    return QFile::encodeName(name);
}

qsizetype lastSeparator(const QString &path)
{
    return qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

// Folder (with its separator), base name and extension (with its dot).
struct FileNameParts
{
    QString folder, base, extension;
};

FileNameParts splitFileName(const QString &path)
{
    const qsizetype slash = lastSeparator(path);
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {path.left(slash + 1), name, QString()};
    return {path.left(slash + 1), name.left(dot), name.mid(dot)};
}

bool isThisMachine(const QString &host)
{
    QString name = host.toLower();
    if (const qsizetype port = name.indexOf(QLatin1Char('/')); port >= 0)
        name.truncate(port);
    return name == QLatin1String("localhost") || name == QLatin1String("127.0.0.1") || name == QLatin1String("[::1]");
}

bool fileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// NAME.restoring.EXT beside the database file, or NAME.restoring-2.EXT, -3, ...
QString restoringFileName(const QString &databaseFile, int attempt)
{
    const FileNameParts parts = splitFileName(databaseFile);
    const QString number = attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString();
    return parts.folder + parts.base + QStringLiteral(".restoring") + number + parts.extension;
}

// The first name of the series that no file of this machine bears.
template<typename Name>
QString freeName(const QString &databaseFile, Name name)
{
    int attempt = 1;
    while (fileExists(name(databaseFile, attempt)))
        ++attempt;
    return name(databaseFile, attempt);
}

// The engine's reasons that lie in the backup itself rather than in the
// database it makes: a file that cannot be opened or read, that ends too soon
// or holds what no backup holds.
bool isBackupFault(const DbError &e)
{
    for (const long code :
         {isc_gbak_open_bkup_error, isc_gbak_read_error, isc_gbak_unexp_eof, isc_gbak_missing_bkup_desc,
          isc_gbak_inv_bkup_ver, isc_gbak_unk_rec_type, isc_gbak_exp_data_type, isc_gbak_inv_rec_len,
          isc_gbak_rec_len_exp, isc_gbak_decomp_len_error, isc_gbak_xdr_len_expected, isc_gbak_bkup_corrupt,
          isc_gbak_db_format_too_old}) {
        if (e.hasIscCode(code))
            return true;
    }
    return false;
}

// Removes a file the restore made; the name when it stays.
QString discard(const QString &file)
{
    if (!fileExists(file) || QFile::remove(file))
        return QString();
    return file;
}

// The threads of this process, where the system tells (0 elsewhere).
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The embedded engine runs the work of a service in a thread of this process,
// which goes on for a moment after the output has ended, after a failure too;
// a program that ends meanwhile unloads the engine under it and dies (fbsvcmgr
// does, too). So every way out of a service waits for it, a second at most.
class WorkEnded
{
public:
    WorkEnded() : m_threadsBefore(threadCount()) {}
    ~WorkEnded()
    {
        for (int wait = 0; wait < 500 && threadCount() > m_threadsBefore; ++wait)
            QThread::msleep(2);
    }
    WorkEnded(const WorkEnded &) = delete;
    WorkEnded &operator=(const WorkEnded &) = delete;

private:
    int m_threadsBefore;
};

// Ends the attachment to the services manager on every way out.
class ServiceAttachment
{
public:
    ServiceAttachment(const FbClient &client, const QByteArray &service, const QByteArray &spb) : m_client(client)
    {
        ISC_STATUS_ARRAY status;
        if (m_client.serviceAttach(status, static_cast<unsigned short>(service.size()), service.constData(), &m_handle,
                                   static_cast<unsigned short>(spb.size()), spb.constData()))
            throw DbError::fromStatus(m_client, status);
    }
    ~ServiceAttachment()
    {
        ISC_STATUS_ARRAY status;
        if (m_handle)
            m_client.serviceDetach(status, &m_handle);
    }
    ServiceAttachment(const ServiceAttachment &) = delete;
    ServiceAttachment &operator=(const ServiceAttachment &) = delete;

    isc_svc_handle *handle() { return &m_handle; }

private:
    const FbClient &m_client;
    isc_svc_handle m_handle = 0;
};

} // namespace

DatabaseLocation locateDatabase(const QString &databaseName)
{
    if (databaseName.startsWith(QLatin1Char('['))) {
        const qsizetype close = databaseName.indexOf(QLatin1Char(']'));
        if (close > 0 && databaseName.mid(close + 1, 1) == QLatin1String(":"))
            return {databaseName.left(close + 1), databaseName.mid(close + 2)};
        return {QString(), databaseName};
    }
    const qsizetype colon = databaseName.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {QString(), databaseName};
#ifdef Q_OS_WIN
    if (colon == 1 && databaseName.at(0).isLetter())
        return {QString(), databaseName};
#endif
    const QString prefix = databaseName.left(colon);
    // A path that merely holds a colon begins with a folder; "host/port" does not.
    if (prefix.startsWith(QLatin1Char('/')) || prefix.startsWith(QLatin1Char('.'))
        || prefix.contains(QLatin1Char('\\')))
        return {QString(), databaseName};
    return {prefix, databaseName.mid(colon + 1)};
}

QString updateBackupFileName(const QString &databaseFile, int fromVersion)
{
    const FileNameParts parts = splitFileName(databaseFile);
    const QString version = fromVersion < 0 ? QStringLiteral("empty") : QString::number(fromVersion);
    return parts.folder + parts.base + QStringLiteral(".before-update-") + version + QStringLiteral(".fbk");
}

QString setAsideFileName(const QString &databaseFile, int attempt)
{
    const FileNameParts parts = splitFileName(databaseFile);
    const QString number = attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString();
    return parts.folder + parts.base + QStringLiteral(".damaged") + number + parts.extension;
}

DbServices::DbServices(std::shared_ptr<const FbClient> client, const QString &databaseName, const QString &userName,
                       const QString &password)
    : m_client(std::move(client)), m_databaseName(databaseName), m_userName(userName), m_password(password)
{
}

bool DbServices::filesAreLocal() const
{
    const DatabaseLocation at = location();
    return !at.onServer() || (isThisMachine(at.host) && QFileInfo(at.path).isAbsolute());
}

QString DbServices::nameOf(const QString &databaseFile) const
{
    const DatabaseLocation at = location();
    return at.onServer() ? at.host + QLatin1Char(':') + databaseFile : databaseFile;
}

void DbServices::backup(const QString &backupFile) const
{
    QByteArray request;
    request.append(char(isc_action_svc_backup));
    addRequestString(request, isc_spb_dbname, fileNameBytes(location().path));
    addRequestString(request, isc_spb_bkp_file, fileNameBytes(backupFile));
    addRequestNumber(request, isc_spb_options, 0);
    run(request);
}

void DbServices::backup(QIODevice &out) const
{
    QByteArray request;
    request.append(char(isc_action_svc_backup));
    addRequestString(request, isc_spb_dbname, fileNameBytes(location().path));
    // The engine's name for the output of the service.
    addRequestString(request, isc_spb_bkp_file, "stdout");
    addRequestNumber(request, isc_spb_options, 0);
    run(request, nullptr, &out);
}

void DbServices::restoreAs(const QString &backupFile, const QString &databaseFile) const
{
    QByteArray request;
    request.append(char(isc_action_svc_restore));
    const DatabaseLocation at = location();
    // The embedded engine reads files as this process does; a server on this
    // machine may read what this process may not (a copy the server made for
    // itself), and then reads it by name.
    QFile input(backupFile);
    const bool handed = (!at.onServer() || isThisMachine(at.host)) && input.open(QIODevice::ReadOnly);
    if (!at.onServer() && !handed)
        throw DbError(QStringLiteral("Cannot open backup file %1: %2").arg(backupFile, input.errorString()), 0,
                      isc_gbak_open_bkup_error);
    addRequestString(request, isc_spb_bkp_file, handed ? QByteArray("stdin") : fileNameBytes(backupFile));
    addRequestString(request, isc_spb_dbname, fileNameBytes(databaseFile));
    addRequestNumber(request, isc_spb_options, isc_spb_res_create);
    run(request, handed ? &input : nullptr);
}

QString DbServices::wholeness(const QString &databaseFile) const
{
    DbConnection connection(m_client);
    connection.setDatabaseName(nameOf(databaseFile));
    connection.setUserName(m_userName);
    connection.setPassword(m_password);
    DbTransaction transaction(&connection);
    DbQuery query(&connection, &transaction);
    DbSqlSession session(connection, transaction, query);
    QString fault;
    try {
        connection.open();
        const auto count = [&](const QByteArray &sql) {
            return session.queryValue(sql, "N").value_or("0").trimmed().toLongLong();
        };
        const auto hasTable = [&](const char *name) {
            return count(QByteArray("SELECT COUNT(*) AS N FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '") + name + "'")
                   > 0;
        };
        // The engine restores into a database shut down for everyone else and
        // brings it online as its very last step: one it left shut down is a
        // restore that stopped short, though the engine may have said it ended.
        const QByteArray shutdown =
            session.queryValue("SELECT MON$SHUTDOWN_MODE AS N FROM MON$DATABASE", "N").value_or("0").trimmed();
        const int version = databaseSchemaVersion(session);
        if (shutdown != "0") {
            fault = QStringLiteral("the engine did not finish it: it is still shut down, as while it is restored");
        } else if (version < 0) {
            // Only a database without a schema, as creating one leaves it, has no version.
            if (count("SELECT COUNT(*) AS N FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0") > 0)
                fault = QStringLiteral("its schema version cannot be read, though it holds tables");
        } else if (hasTable("TB_OFFICE_DATA")) {
            officeList(query);
        } else if (hasTable("TB_PLAINDATA")) {
            count("SELECT COUNT(*) AS N FROM TB_PLAINDATA");
        } else {
            fault = QStringLiteral("it has schema version %1 but no table of offices").arg(version);
        }
    } catch (const DbError &e) {
        fault = e.message();
    } catch (const SqlFailure &e) {
        fault = e.text;
    }
    connection.close();
    return fault;
}

bool DbServices::holds(const QString &databaseFile) const
{
    DbConnection connection(m_client);
    connection.setDatabaseName(nameOf(databaseFile));
    connection.setUserName(m_userName);
    connection.setPassword(m_password);
    try {
        connection.open();
    } catch (const DbError &e) {
        // The engine cannot open a file that is not there; anything else it finds there.
        return !e.hasIscCode(isc_io_error);
    }
    connection.close();
    return true;
}

namespace {

// A reply of the services manager: a row of items, each a tag and what follows it.
class ServiceReply
{
public:
    ServiceReply(const char *data, int size) : m_p(reinterpret_cast<const unsigned char *>(data)), m_end(m_p + size) {}

    bool atEnd() const { return m_p >= m_end || *m_p == isc_info_end; }
    unsigned char tag() { return *m_p++; }
    // A counted run of bytes: two bytes of length, least significant first.
    QByteArray bytes()
    {
        const int length = int(number(2));
        const int available = int(qMin<qint64>(length, m_end - m_p));
        QByteArray data(reinterpret_cast<const char *>(m_p), available);
        m_p += available;
        return data;
    }
    quint32 number(int size)
    {
        quint32 value = 0;
        for (int i = 0; i < size && m_p < m_end; ++i)
            value |= quint32(*m_p++) << (8 * i);
        return value;
    }

private:
    const unsigned char *m_p;
    const unsigned char *m_end;
};

} // namespace

void DbServices::run(const QByteArray &request, QIODevice *input, QIODevice *output) const
{
    const DatabaseLocation at = location();
    const QByteArray service = at.onServer() ? fileNameBytes(at.host) + ":service_mgr" : QByteArray("service_mgr");
    QByteArray spb;
    spb.append(char(isc_spb_version));
    spb.append(char(isc_spb_current_version));
    addParameterString(spb, isc_spb_user_name, cp1251::encode(m_userName));
    addParameterString(spb, isc_spb_password, cp1251::encode(m_password));

    ServiceAttachment attachment(*m_client, service, spb);
    const WorkEnded workEnded;
    ISC_STATUS_ARRAY status;
    if (m_client->serviceStart(status, attachment.handle(), nullptr, static_cast<unsigned short>(request.size()),
                               request.constData()))
        throw DbError::fromStatus(*m_client, status);

    // The work runs in the services manager. Its output is asked for until it
    // ends: lines of text, or the backup itself when it comes here. A service
    // that reads a backup from here asks for so many bytes at a time, sent
    // with the next question; an empty send tells it the backup has ended. A
    // failure of the work comes back as the status of the question that
    // reaches its end.
    QByteArray items;
    items.append(char(output ? isc_info_svc_to_eof : isc_info_svc_line));
    if (input)
        items.append(char(isc_info_svc_stdin));
    // Each question waits a second at most, so that a request for input is
    // answered while the work has nothing to say.
    QByteArray waitOneSecond;
    waitOneSecond.append(char(isc_info_svc_timeout));
    waitOneSecond.append(char(4));
    waitOneSecond.append(char(0));
    for (int shift = 0; shift < 32; shift += 8)
        waitOneSecond.append(char((1u >> shift) & 0xFF));

    std::vector<char> reply(0xFFF0);
    quint32 asked = 0;
    QString inputError, outputError;
    for (;;) {
        QByteArray send = waitOneSecond;
        if (asked > 0) {
            QByteArray chunk(int(qMin<quint32>(asked, 0x8000)), Qt::Uninitialized);
            const qint64 got = inputError.isEmpty() ? input->read(chunk.data(), chunk.size()) : 0;
            if (got < 0)
                inputError = input->errorString();
            chunk.truncate(int(qMax<qint64>(got, 0)));
            send.append(char(isc_info_svc_line));
            send.append(char(chunk.size() & 0xFF));
            send.append(char((chunk.size() >> 8) & 0xFF));
            send.append(chunk);
        }
        send.append(char(isc_info_end));
        if (m_client->serviceQuery(status, attachment.handle(), nullptr, static_cast<unsigned short>(send.size()),
                                   send.constData(), static_cast<unsigned short>(items.size()), items.constData(),
                                   static_cast<unsigned short>(reply.size()), reply.data())) {
            if (!inputError.isEmpty())
                break;
            throw DbError::fromStatus(*m_client, status);
        }
        bool goesOn = false;
        asked = 0;
        ServiceReply r(reply.data(), int(reply.size()));
        while (!r.atEnd()) {
            const unsigned char tag = r.tag();
            if (tag == isc_info_svc_line) {
                goesOn = !r.bytes().isEmpty() || goesOn;
            } else if (tag == isc_info_svc_to_eof) {
                const QByteArray data = r.bytes();
                if (!data.isEmpty()) {
                    goesOn = true;
                    if (outputError.isEmpty() && output->write(data) != data.size())
                        outputError = output->errorString();
                }
            } else if (tag == isc_info_svc_stdin) {
                asked = r.number(4);
                goesOn = goesOn || asked > 0;
            } else if (tag == isc_info_svc_timeout || tag == isc_info_data_not_ready) {
                goesOn = true;
            } else if (tag == isc_info_truncated) {
                goesOn = true;
                break;
            } else {
                throw DbError(QStringLiteral("Unexpected reply of the services manager (item %1)").arg(int(tag)));
            }
        }
        if (!goesOn)
            break;
    }
    if (!inputError.isEmpty())
        throw DbError(QStringLiteral("Cannot read the backup: %1").arg(inputError), 0, isc_gbak_read_error);
    if (!outputError.isEmpty())
        throw OutputFailure(outputError);
}

namespace {

RestoreFailure failure(RestoreFailure::Cause cause, const QString &message)
{
    return RestoreFailure(cause, DbError(message));
}

RestoreFailure::Cause causeOf(const DbError &e)
{
    return isBackupFault(e) ? RestoreFailure::Backup : RestoreFailure::Engine;
}

// A server elsewhere: this machine can neither look at its files nor rename
// them, so the engine restores under the name itself, which it does only when
// no file is there.
QString restoreOnServerElsewhere(const DbServices &services, const QString &backupFile)
{
    const DatabaseLocation at = services.location();
    try {
        services.restore(backupFile);
    } catch (const DbError &e) {
        if (e.hasIscCode(isc_gbak_db_exists))
            throw RestoreFailure(RestoreFailure::NameTaken,
                                 DbError(QStringLiteral("The database file %1 on %2 cannot be renamed from this "
                                                        "machine: rename it there (so that it is kept), then restore "
                                                        "again")
                                             .arg(at.path, at.host),
                                         e.sqlCode(), e.iscCodes()));
        // The name was free: whatever stands under it now, this restore made.
        RestoreFailure f(causeOf(e), e);
        if (services.holds(at.path))
            f.leftOver = at.path;
        throw f;
    }
    const QString fault = services.wholeness(at.path);
    if (!fault.isEmpty()) {
        RestoreFailure f =
            failure(RestoreFailure::Backup, QStringLiteral("The restored database is not whole: %1").arg(fault));
        f.leftOver = at.path;
        throw f;
    }
    return QString();
}

} // namespace

QString restoreFromCopy(const DbServices &services, const QString &backupFile)
{
    if (!services.filesAreLocal())
        return restoreOnServerElsewhere(services, backupFile);
    const DatabaseLocation at = services.location();
    const QString restoring = freeName(at.path, restoringFileName);
    try {
        services.restoreAs(backupFile, restoring);
    } catch (const DbError &e) {
        RestoreFailure f(causeOf(e), e);
        f.leftOver = discard(restoring);
        throw f;
    }
    const QString fault = services.wholeness(restoring);
    if (!fault.isEmpty()) {
        RestoreFailure f =
            failure(RestoreFailure::Backup, QStringLiteral("The restored database is not whole: %1").arg(fault));
        f.leftOver = discard(restoring);
        throw f;
    }

    // Whole: the file under the name steps aside for it, and is kept.
    QString kept;
    if (fileExists(at.path)) {
        kept = freeName(at.path, setAsideFileName);
        QFile file(at.path);
        if (!file.rename(kept)) {
            RestoreFailure f =
                failure(RestoreFailure::Place, QStringLiteral("The database file %1 cannot be renamed to %2: %3")
                                                   .arg(at.path, kept, file.errorString()));
            f.leftOver = discard(restoring);
            throw f;
        }
    }
    QFile restored(restoring);
    if (!restored.rename(at.path)) {
        RestoreFailure f =
            failure(RestoreFailure::Place, QStringLiteral("The restored database %1 cannot be renamed to %2: %3")
                                               .arg(restoring, at.path, restored.errorString()));
        if (kept.isEmpty() || QFile::rename(kept, at.path)) {
            f.leftOver = discard(restoring);
        } else {
            // Nothing under the name now: the whole restore stays for the person to put there.
            f.databaseKeptAs = kept;
            f.leftOver = restoring;
            f.leftOverWhole = true;
        }
        throw f;
    }
    return kept;
}

namespace {

// The database file as the engine that opened it names it. A plain path is a
// file of this machine; a server names its own file, alias or not.
QString openedDatabaseFile(SqlSession &session, const DatabaseLocation &at)
{
    if (!at.onServer())
        return QFileInfo(at.path).absoluteFilePath();
    try {
        if (const auto name = session.queryValue("SELECT MON$DATABASE_NAME AS N FROM MON$DATABASE", "N")) {
            QString decoded = cp1251::decode(name->trimmed());
            if (!decoded.isEmpty())
                return decoded;
        }
    } catch (const SqlFailure &) {
        // An older server without the monitoring tables: the path as given.
    }
    return at.path;
}

} // namespace

UpdateCopy::UpdateCopy(DbConnection &connection, SqlSession &session, int version)
    : m_connection(connection),
      m_file(updateBackupFileName(openedDatabaseFile(session, locateDatabase(connection.databaseName())), version))
{
}

bool UpdateCopy::present() const
{
    const DatabaseLocation at = locateDatabase(m_connection.databaseName());
    if (at.onServer() && !isThisMachine(at.host))
        return true;
    return QFileInfo(m_file).isFile();
}

void UpdateCopy::make()
{
    m_connection.services().backup(m_file);
}

QString UpdateCopy::restore()
{
    m_connection.close();
    return restoreFromCopy(m_connection.services(), m_file);
}
