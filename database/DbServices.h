#pragma once

#include "FbClient.h"

#include <QString>

#include <memory>

// Where a database name points. "host:path" is a server (the host may carry
// "/port", an IPv6 address stands in brackets); a plain path is a file that the
// embedded engine opens in this process. On Windows a letter and a colon are
// the drive of a plain path, as for the client library.
struct DatabaseLocation
{
    QString host; // empty for the embedded engine
    QString path; // as the engine that opens the database sees it
    bool onServer() const { return !host.isEmpty(); }
};
DatabaseLocation locateDatabase(const QString &databaseName);

// The copy an update makes before its first statement: NAME.before-update-N.fbk
// beside the database file, N the schema version it starts from ("empty" for a
// database without a schema yet). `databaseFile` is the path the engine opened,
// so the name keeps its separators, those of a Windows server included.
QString updateBackupFileName(const QString &databaseFile, int fromVersion);
// The name a damaged database file is kept under when a copy takes its place:
// NAME.damaged.EXT beside it, or NAME.damaged-2.EXT, -3, ... for `attempt` 2, 3, ...
QString setAsideFileName(const QString &databaseFile, int attempt);

// The engine's own backup and restore (the format gbak reads), through the
// services manager of the engine that opens the database: the server's for
// "host:path", this process's embedded engine for a plain path. File names are
// therefore names on that side. The password goes into the attachment's
// parameter block only; it is never part of a text this class gives out.
class DbServices
{
public:
    DbServices(std::shared_ptr<const FbClient> client, const QString &databaseName, const QString &userName,
               const QString &password);

    QString databaseName() const { return m_databaseName; }
    DatabaseLocation location() const { return locateDatabase(m_databaseName); }

    // Writes a backup of the database into `backupFile`, replacing a file of
    // that name. Throws DbError with the engine's reason (no room, no rights).
    void backup(const QString &backupFile) const;
    // Makes the database anew from `backupFile`. An existing database file is
    // never replaced: the engine refuses to create over it. Throws DbError.
    void restore(const QString &backupFile) const;

private:
    void run(const QByteArray &request) const;

    std::shared_ptr<const FbClient> m_client;
    QString m_databaseName;
    QString m_userName;
    QString m_password;
};

// Puts the copy `backupFile` in the place of the database. The damaged database
// file is first renamed beside itself (kept, never deleted), then the copy is
// restored under the name it freed. The file is renamed here, so this works for
// a plain path and for a server on this machine whose path this machine sees;
// for another server the damaged file has to be renamed there first (the
// restore refuses to replace it and says so). Returns the name the damaged file
// is kept under, empty when there was none. Throws DbError; after a failed
// restore the damaged file gets its name back.
QString restoreFromCopy(const DbServices &services, const QString &backupFile);

class DbConnection;
class SqlSession;

// The copy of a database that belongs to one schema update: made before the
// first statement of a fresh update of schema version `version`, named again by
// an update that goes on with an interrupted one, and put back in the place of a
// database that an interruption damaged.
class UpdateCopy
{
public:
    // The connection must be open; `session` runs on it.
    UpdateCopy(DbConnection &connection, SqlSession &session, int version);

    // A name for the engine that opens the database: on a server, a path there.
    QString file() const { return m_file; }
    // Whether the copy is there. Looked up where this machine sees the file;
    // taken as there for a server elsewhere, which cannot be asked.
    bool present() const;

    // Makes the copy. Throws DbError.
    void make();
    // Closes the connection, keeps the damaged database file under a new name
    // and restores the copy into its place; the new name of the damaged file,
    // empty when there was none. Throws DbError.
    QString restore();

private:
    DbConnection &m_connection;
    QString m_file;
};
