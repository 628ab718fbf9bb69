#pragma once

#include "DbError.h"
#include "FbClient.h"

#include <QString>

#include <memory>

class QIODevice;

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
// names on that side, except where a file travels over the connection. The
// password goes into the attachment's parameter block only; it is never part
// of a text this class gives out.
//
// At the end of a backup file that stops short the engine asks on its standard
// input (a terminal, it thinks) for the next volume; where no answer comes it
// ends as if it had succeeded, leaving a half-made database, and the embedded
// engine asks on this program's own input. A backup file that this machine can
// read is therefore read here and handed to the engine, which then learns where
// the data ends and fails on a cut backup. One that only a server elsewhere
// can read is left to it, and what it makes is checked (wholeness).
class DbServices
{
public:
    DbServices(std::shared_ptr<const FbClient> client, const QString &databaseName, const QString &userName,
               const QString &password);

    QString databaseName() const { return m_databaseName; }
    DatabaseLocation location() const { return locateDatabase(m_databaseName); }
    // Whether files beside the database are files of this machine: for the
    // embedded engine, and for a server on this machine named by a full path.
    bool filesAreLocal() const;

    // Has the engine write a backup of the database into `backupFile` (a name
    // on its side), replacing a file of that name. Throws DbError with the
    // engine's reason (no room, no rights).
    void backup(const QString &backupFile) const;
    // Has the engine send a backup of the database, written into `out` as it
    // comes. Throws DbError; OutputFailure when a write to `out` fails.
    void backup(QIODevice &out) const;
    // Makes the database anew from `backupFile`. An existing database file is
    // never replaced: the engine refuses to create over it. Throws DbError.
    void restore(const QString &backupFile) const { restoreAs(backupFile, location().path); }
    // The same into the file `databaseFile` of the same engine.
    void restoreAs(const QString &backupFile, const QString &databaseFile) const;
    // Why the database `databaseFile` of the same engine is not whole as far as
    // the program can tell; empty when it opens, is online (not left shut down
    // by a restore that stopped short), its schema version reads and, with a
    // schema, its offices list.
    QString wholeness(const QString &databaseFile) const;
    // Whether the engine finds a file under the name `databaseFile`, whole or not.
    bool holds(const QString &databaseFile) const;

    // The connection string of another file of the same engine.
    QString nameOf(const QString &databaseFile) const;

private:
    void run(const QByteArray &request, QIODevice *input = nullptr, QIODevice *output = nullptr) const;

    std::shared_ptr<const FbClient> m_client;
    QString m_databaseName;
    QString m_userName;
    QString m_password;
};

// What the engine sent could not be written where it was to go; the message is
// the device's reason.
class OutputFailure : public DbError
{
public:
    using DbError::DbError;
};

// A restore that did not put the backup in the place of the database. What
// stands where is told by the fields; the message is the reason.
class RestoreFailure : public DbError
{
public:
    enum Cause {
        Backup,   // the backup is missing, cut short, damaged or no settings database
        Engine,   // the engine could not make the database (no room, no rights, ...)
        Place,    // a whole restore could not be put in the place of the database
        NameTaken // a server elsewhere holds a file under the name, which cannot be renamed from here
    };
    RestoreFailure(Cause cause, const DbError &reason) : DbError(reason), m_cause(cause) {}

    Cause cause() const { return m_cause; }
    // A file the restore made and could not remove (a name on the engine's
    // side), empty when none; whether it is the whole, verified restore.
    QString leftOver;
    bool leftOverWhole = false;
    // Where the database file is kept when it could not get its name back;
    // empty when it is under its name (or there was none).
    QString databaseKeptAs;

private:
    Cause m_cause;
};

// Puts the backup `backupFile` in the place of the database, whole or not at
// all. Where this machine sees the database's folder, the backup is restored
// into a new file beside the database (NAME.restoring.EXT) and verified
// (DbServices::wholeness); only then does the file under the name step aside
// (kept as NAME.damaged.EXT, never deleted) for it. Any failure before removes
// the new file and leaves the database as it was. On a server elsewhere, which
// renames nothing for this machine, the backup is restored under the name only
// when no file is there (the engine refuses to create over one) and verified
// there. Returns the name the file that stood under the name is kept under,
// empty when there was none. Throws RestoreFailure.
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
    // Closes the connection and puts the copy in the place of the database
    // (restoreFromCopy); the new name of the damaged file, empty when there was
    // none. Throws RestoreFailure.
    QString restore();

private:
    DbConnection &m_connection;
    QString m_file;
};
