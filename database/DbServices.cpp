#include "DbServices.h"

#include "DbConnection.h"
#include "DbError.h"
#include "SchemaUpdate.h"
#include "settings/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// Items of an attachment's parameter block hold at most 255 bytes.
void addAttachString(QByteArray &spb, char item, const QByteArray &value)
{
    if (value.size() > 255)
        throw DbError(QStringLiteral("Connection parameter too long"));
    spb.append(item);
    spb.append(char(value.size()));
    spb.append(value);
}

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
    return name == QLatin1String("localhost") || name == QLatin1String("127.0.0.1")
        || name == QLatin1String("[::1]");
}

bool fileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The threads of this process, where the system tells (0 elsewhere).
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Ends the attachment to the services manager on every way out.
class ServiceAttachment
{
public:
    ServiceAttachment(const FbClient &client, const QByteArray &service, const QByteArray &spb) : m_client(client)
    {
        ISC_STATUS_ARRAY status;
        if (m_client.serviceAttach(status, static_cast<unsigned short>(service.size()), service.constData(),
                                   &m_handle, static_cast<unsigned short>(spb.size()), spb.constData()))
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
    if (prefix.startsWith(QLatin1Char('/')) || prefix.startsWith(QLatin1Char('.')) || prefix.contains(QLatin1Char('\\')))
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

void DbServices::backup(const QString &backupFile) const
{
    QByteArray request;
    request.append(char(isc_action_svc_backup));
    addRequestString(request, isc_spb_dbname, fileNameBytes(location().path));
    addRequestString(request, isc_spb_bkp_file, fileNameBytes(backupFile));
    addRequestNumber(request, isc_spb_options, 0);
    run(request);
}

void DbServices::restore(const QString &backupFile) const
{
    QByteArray request;
    request.append(char(isc_action_svc_restore));
    addRequestString(request, isc_spb_bkp_file, fileNameBytes(backupFile));
    addRequestString(request, isc_spb_dbname, fileNameBytes(location().path));
    addRequestNumber(request, isc_spb_options, isc_spb_res_create);
    run(request);
}

void DbServices::run(const QByteArray &request) const
{
    const DatabaseLocation at = location();
    const QByteArray service = at.onServer() ? fileNameBytes(at.host) + ":service_mgr" : QByteArray("service_mgr");
    QByteArray spb;
    spb.append(char(isc_spb_version));
    spb.append(char(isc_spb_current_version));
    addAttachString(spb, isc_spb_user_name, cp1251::encode(m_userName));
    addAttachString(spb, isc_spb_password, cp1251::encode(m_password));

    ServiceAttachment attachment(*m_client, service, spb);
    const int threadsBefore = threadCount();
    ISC_STATUS_ARRAY status;
    if (m_client->serviceStart(status, attachment.handle(), nullptr, static_cast<unsigned short>(request.size()),
                               request.constData()))
        throw DbError::fromStatus(*m_client, status);

    // The work runs in the services manager; its output is read a line at a
    // time until the empty line that ends it. A failure of the work comes back
    // as the status of the query that reaches its end.
    const char items[] = {isc_info_svc_line};
    char buffer[4096];
    for (;;) {
        if (m_client->serviceQuery(status, attachment.handle(), nullptr, 0, nullptr, sizeof items, items,
                                   sizeof buffer, buffer))
            throw DbError::fromStatus(*m_client, status);
        const auto *p = reinterpret_cast<const unsigned char *>(buffer);
        if (p[0] != isc_info_svc_line)
            break;
        const int length = p[1] | (p[2] << 8);
        if (length == 0)
            break;
    }
    // The embedded engine runs the work in a thread of this process, which
    // goes on for a moment after the output has ended; a program that ends
    // meanwhile unloads the engine under it and dies (fbsvcmgr does, too).
    for (int wait = 0; wait < 500 && threadCount() > threadsBefore; ++wait)
        QThread::msleep(2);
}

QString restoreFromCopy(const DbServices &services, const QString &backupFile)
{
    const DatabaseLocation at = services.location();
    const bool reachable = !at.onServer() || isThisMachine(at.host);
    QString kept;
    if (reachable && fileExists(at.path)) {
        int attempt = 1;
        while (fileExists(setAsideFileName(at.path, attempt)))
            ++attempt;
        kept = setAsideFileName(at.path, attempt);
        QFile file(at.path);
        if (!file.rename(kept))
            throw DbError(QStringLiteral("The damaged database file %1 cannot be renamed to %2: %3")
                              .arg(at.path, kept, file.errorString()));
    }
    try {
        services.restore(backupFile);
    } catch (const DbError &e) {
        if (!kept.isEmpty() && !fileExists(at.path))
            QFile::rename(kept, at.path);
        if (!reachable && e.hasIscCode(isc_gbak_db_exists))
            throw DbError(QStringLiteral("The database file %1 on %2 cannot be renamed from this machine: rename it "
                                         "there (so that it is kept), then restore again")
                              .arg(at.path, at.host),
                          e.sqlCode(), e.iscCodes());
        throw;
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
            const QString decoded = cp1251::decode(name->trimmed());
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
