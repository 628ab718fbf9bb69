/*
 * Carries out the db commands on a settings database: its schema, its file as a whole, and the
 * office texts stored in it. runDbCommand parses the arguments into Options, refuses options and
 * argument counts that do not fit the command, and passes the Options to one function, whose exit
 * code it returns. Commands that must work on an older or unusable database start from prepare,
 * the others from openAtProgramSchema; a null session means the exit code is already in rc.
 * Messages go through printError, so stdout carries data alone. A DbError that a command leaves
 * uncaught becomes DatabaseFailed in runDbCommand, while readStoredOffice, the entry for reading
 * one text, reports failure by its bool.
 */
#include "DbCommands.h"
#include "DbSession.h"
#include "FleetCommands.h"
#include "Stderr.h"

#include "InputFile.h"
#include "JsonWriter.h"
#include "MergeCommand.h"
#include "Printable.h"

#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbServices.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeHistory.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"
#include "document/OfficeTarget.h"
#include "log/AppLog.h"
#include "settings/Cp1251.h"
#include "files/FileIo.h"
#include "checks/OpeningCheck.h"
#include "settings/Password.h"
#include "compare/SettingsMerge.h"
#include "settings/SynthDefinitions.h"
#include "settings/AtsSettings.h"
#include "settings/SettingsText.h"
#include "settings/TextCharacters.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

// One string, joined by the compiler from the literals below, each ending its own line with \n. It
// spells out exit codes and option rules that the functions below keep, so a changed return value
// or a changed check in runDbCommand needs the matching change here.
const char kDbUsage[] =
    "  korvanctl db create DATABASE                  create an empty settings database\n"
    "  korvanctl db upgrade DATABASE [--yes] [--skip-errors] [--no-backup]\n"
    "                                                bring its schema to the program's version\n"
    "  korvanctl db restore DATABASE BACKUPFILE      put a copy made before an update in its place\n"
    "  korvanctl db backup DATABASE FILE             the engine's backup of the database in FILE\n"
    "  korvanctl db list DATABASE                    office identifiers, one a line\n"
    "  korvanctl db pull DATABASE ID FILE [--version N]\n"
    "                                                write the settings of office ID to FILE\n"
    "  korvanctl db push DATABASE ID FILE [--base BASEFILE [--merge]] [--keep N]\n"
    "                                                store FILE as the settings of office ID\n"
    "  korvanctl db history DATABASE ID [--json]     the stored versions of office ID\n"
    "  korvanctl db keep DATABASE [N]                how many versions of each office are kept\n"
    "  korvanctl db find DATABASE TEXT [--field NAME] [--list LIST] [--offices PATTERN] [--json]\n"
    "                                                the records of every office that hold TEXT\n"
    "  korvanctl db apply DATABASE OLD NEW [--offices PATTERN] [--dry-run] [--json]\n"
    "                                                bring the change from OLD to NEW into every office\n"
    "\n"
    "DATABASE is host:path for a server or a plain path for the embedded engine.\n"
    "The user is SYSDBA unless --user NAME is given; the password is taken from the\n"
    "environment variable KORVAN_DB_PASSWORD, never from the command line.\n"
    "upgrade without --yes only reports the versions; a failed statement stops the\n"
    "update unless --skip-errors is given. Before its first statement upgrade has the\n"
    "engine copy the database beside its file, as NAME.before-update-N.fbk for the\n"
    "schema version N it starts from (\"empty\" for a database without a schema; on a\n"
    "server, in the database's folder there), and does not start when the copy cannot\n"
    "be made, unless --no-backup is given; the copy is kept after the update. An\n"
    "update that was interrupted (a killed process, a lost connection, a power cut)\n"
    "goes on where it stopped when upgrade runs again; what the interruption left half\n"
    "made is made again. When the interruption damaged the database, upgrade says so\n"
    "and names the copy (exit 7): restore puts it in the place of the database (the\n"
    "damaged file is kept beside it as NAME.damaged.EXT, never deleted; BACKUPFILE is\n"
    "a name on the server for a database there), then upgrade runs again.\n"
    "restore makes the database anew beside the old one, as NAME.restoring.EXT, and\n"
    "puts it in place only when it is whole (it opens and is online, its schema\n"
    "version reads, its offices list); a backup that is cut short or damaged, a full\n"
    "disk or any other failure leaves the database as it was, under its name, and\n"
    "says so. A server on another machine renames nothing for this one: there\n"
    "restore makes the database under its name only when no file is there (rename\n"
    "the damaged one there first) and says what to delete when that fails. Nothing\n"
    "is asked on the terminal.\n"
    "backup writes the engine's own backup (the format restore and gbak read) to\n"
    "FILE, a file of this machine also for a server elsewhere: the backup comes over\n"
    "the connection, goes beside FILE under a name of its own and takes the name only\n"
    "when complete, so a failed backup leaves no file and an older FILE as it was.\n"
    "The update protocol goes to the log.\n"
    "list, pull and push (and diff with db:ID) work only on a database at the\n"
    "program's schema version: an older one, one that create made included, needs\n"
    "korvanctl db upgrade DATABASE --yes first (exit 3); a newer one needs a newer\n"
    "program (exit 5). push stores only what the editor would open as a settings\n"
    "file. An office identifier must consist of characters that code page 1251 holds,\n"
    "with no control character and no blank at either end (the database does not tell\n"
    "\"TB \" from \"TB\"), and at most 50 of them. With --base, BASEFILE is the text pulled before editing: FILE\n"
    "is stored only while the office still holds exactly that text, so a change\n"
    "someone else stored since is never overwritten (exit 6). With --merge as well,\n"
    "an office changed since BASEFILE gets what was changed there and what FILE\n"
    "changed, together, as korvanctl merge BASEFILE FILE STORED makes it, in the same\n"
    "locked transaction; when both changed one thing differently nothing is stored,\n"
    "each conflict is listed on stderr and the exit code is 6. Without --base the\n"
    "stored text is replaced whatever it is. When someone else stores the same office\n"
    "at the same moment, push stores nothing and exits 6 too, with or without --base.\n"
    "An office held by a client that is gone (killed in the middle of a store of its\n"
    "own, while the server has not yet ended its transaction) is waited for, up to\n"
    "15 s, saying so once; when it is still held then, push names what holds it\n"
    "(user, host, program, process, as the server tells), stores nothing and exits 6.\n"
    "list shows a control character of a stored identifier as \\xHH.\n"
    "Every push records the text it stores in the office history, a table of the\n"
    "program's own beside the schema that the first push makes where the\n"
    "database lacks it, with who stored it (the database user), when (the server's\n"
    "clock), from which machine and program, and what it changed; a replaced text\n"
    "that no version holds (a program without history stored it) is recorded first,\n"
    "as a version of unknown author. How many versions of each office are kept is\n"
    "the database's own setting, which every store of every program obeys: 100\n"
    "until db keep DATABASE N sets it (0 records nothing and deletes nothing); each\n"
    "office is trimmed to it at its next store, not at once. db keep DATABASE\n"
    "prints it. db keep N makes the history table where the database lacks it\n"
    "(exit 4 with the server's reason where that is refused). push --keep N keeps\n"
    "N versions at this store where that is more than the database keeps, never\n"
    "fewer; --keep 0 records nothing of this store and deletes nothing. Where the\n"
    "table cannot be made (a user without the right to create tables) push stores\n"
    "without history and says so. history lists the versions, newest first: number,\n"
    "time (UTC), user, host, program, size and what the store changed; --json\n"
    "prints them as JSON. pull --version N writes version N of the office.\n"
    "find looks through the subscribers, services and incoming masks of every office\n"
    "for the records whose number, mask or any text field holds TEXT, letter case\n"
    "aside (Latin and Cyrillic alike). --field NAME looks in that field only (named as\n"
    "export names the columns: Number, AK, Desc, TimeOut, Service, Mask...), --list\n"
    "in one list only (abonents, services or incoming). --offices PATTERN takes the\n"
    "offices whose identifier matches a shell pattern (* any characters, ? one,\n"
    "[...] one of a set), letter case counting. find prints a line a hit: office,\n"
    "list, record, field and value, a TAB between them (--json: an array of objects\n"
    "with office, list, item, field and value), and exits 0 with hits and 1 without,\n"
    "as grep does; 2 when the text of an office could not be read (the hits of the\n"
    "others are printed).\n"
    "apply brings the change from OLD to NEW (two versions of a template, or a file\n"
    "and its edited copy) into every office, as korvanctl merge OLD OFFICE NEW makes\n"
    "it: what an office changed itself stays. An office where the change conflicts\n"
    "with what the office changed itself is left as it is and listed with its\n"
    "conflicts; an office that holds the change already is left as it is (already);\n"
    "every other office is stored in a transaction of its own under its row lock and\n"
    "recorded in its history, as push stores. A run that is killed leaves each office\n"
    "as it was or changed, never half; a new run brings the change into the rest.\n"
    "--dry-run lists what would change in each office and what would conflict, and\n"
    "stores nothing. apply prints a line an office: the office and changed,\n"
    "would-change, already, conflict or failed (with the reason), and under it the\n"
    "changes (--dry-run) or the conflicts, indented; --json an array of objects with\n"
    "office, result, changes, conflicts and error. A summary ends on stderr, and on a\n"
    "terminal a run of more than a second shows how many offices are done. Exit codes\n"
    "of apply: 0 every office holds the change, 1 some conflict, 2 some failed or the\n"
    "run stopped on a database error, 4 no office matches PATTERN.\n"
    "Exit codes of db: 0 done, 1 the update had errors or the text is no settings\n"
    "text, 2 a file could not be read or written (the copy before an update, a backup\n"
    "that is cut short or damaged and a FILE to back up into included),\n"
    "3 an update is needed first, 4 a database error (or no such office), 5 the\n"
    "database is newer than the program, 6 the office no longer holds the --base text\n"
    "or someone else stored it at the same moment or still holds it (nothing\n"
    "stored), 7 an interrupted update damaged the database (restore the copy made\n"
    "before it), 64 wrong usage\n"
    "(an office identifier that is empty, has a blank at either end, holds a control\n"
    "character or one code page 1251 cannot hold, or is over 50 characters long\n"
    "included, a FILE to pull or back up into that is the database file itself, \"-\"\n"
    "for both FILE and BASEFILE, \"-\" as the FILE of backup, and an N for keep that\n"
    "is no whole number from 0 up).\n";

using namespace dbcli;

namespace {

// Nothing is opened before createDatabase, since there is no database yet. The success line comes
// after close, so a DbError from either call leaves it unprinted and goes to runDbCommand.
int create(const Options &o)
{
    int rc = Ok;
    auto s = prepare(o.positional[1], o, &rc);
    if (!s)
        return rc;
    s->connection.createDatabase();
    s->connection.close();
    printError(QStringLiteral("korvanctl: created %1").arg(o.positional[1]));
    return Ok;
}

// Compares the schema versions, makes the copy, runs the statements, and then reads the version
// again. Each step returns as soon as it settles the result, so update.run is reached only with
// --yes, an older schema, and a copy made, declined or left from an interrupted run.
int upgrade(const Options &o)
{
    const QString &database = o.positional[1];
    int rc = Ok;
    auto s = prepare(database, o, &rc);
    if (!s)
        return rc;
    s->connection.open();
    // An update killed a moment ago may still hold its transaction on the server.
    awaitGoneClients(s->sql, 15000);
    // Read after the wait above, so that the version is not taken while the transaction of a
    // killed update may still be open.
    const int from = databaseSchemaVersion(s->sql);
    const int to = programSchemaVersion();
    // A database at version 12 with a program at 10 ends here: the program has no steps for a
    // schema beyond its own, and there is no way back down.
    if (from > to) {
        printError(newerSchema(from, to));
        return TooNew;
    }
    if (from == to) {
        printError(QStringLiteral("korvanctl: the database is at schema version %1, the program's").arg(to));
        return Ok;
    }
    // Without --yes this is a report, and UpdateNeeded lets a script tell a due update from an
    // up-to-date database, which gave Ok above.
    if (!o.yes) {
        printError(
            QStringLiteral("korvanctl: the database needs an update from schema version %1 to %2 (run with --yes)")
                .arg(from)
                .arg(to));
        return UpdateNeeded;
    }
    // The copy is named by update.copyVersion() and not by from: when an update is resumed, the
    // file to look for is the one the interrupted run made.
    SchemaUpdate update(s->sql, from, to);
    UpdateCopy copy(s->connection, s->sql, update.copyVersion());
    // A resumed update keeps the copy the interrupted one made: a copy of a
    // half-updated database would be no way back.
    if (!update.resumes()) {
        // The choice is recorded in the update with setCopied(false), and haveCopy below reads it
        // back, so that no later message offers a copy that was never made.
        if (o.noBackup) {
            AppLogWrite(update_log::withoutBackup(from));
            printError(QStringLiteral("korvanctl: updating without a copy of the database (--no-backup)"));
            update.setCopied(false);
        } else {
            // Caught here and not left to runDbCommand, because a failed copy has its own exit
            // code, FileFailed, and its message must name the file. The return comes before
            // update.run, so no statement of the update has run.
            try {
                copy.make();
            } catch (const DbError &e) {
                AppLogWrite(update_log::backupFailure(from, copy.file(), e.message()));
                printError(QStringLiteral("korvanctl: the database could not be copied to %1 before the update, so "
                                          "nothing was changed: %2 (--no-backup updates without a copy)")
                               .arg(printable(copy.file()), e.message().simplified()));
                return FileFailed;
            }
            AppLogWrite(update_log::backup(from, copy.file()));
            printError(
                QStringLiteral("korvanctl: copied the database to %1 before the update").arg(printable(copy.file())));
            // Set only once make has returned without throwing; from here on the copy counts as
            // the way back.
            update.setCopied(true);
        }
    }
    // copied() may hold no answer, and then a file found under the copy's name is accepted. A
    // recorded false wins over such a file, since it would come from some other run: copied()
    // false with a file present gives false, no answer with a file present gives true, and true
    // with the file gone gives false.
    const bool haveCopy = update.copied().value_or(true) && copy.present();
    // The callbacks run inside update.run and hold o, copy and haveCopy by reference, so these
    // must stay alive until it returns.
    SchemaUpdateObserver observer;
    observer.log = [](const QByteArray &text) { AppLogWrite(text); };
    // The returned value decides whether the update goes on after the failed statement. The
    // statement arrives as code page 1251 bytes; its white space is folded before the cut to 120
    // characters, so the message stays on one line.
    observer.continueAfterFailure = [&o](const QString &error, const QByteArray &statement) {
        printError(QStringLiteral("korvanctl: a statement failed: %1 (%2)")
                       .arg(error.simplified(), cp1251::decode(statement).simplified().left(120)));
        return o.skipErrors;
    };
    // Called for a continued update. It names the earlier copy at once, so that the user knows the
    // way back even if this run is interrupted too.
    observer.resumed = [&](int version, int statement) {
        printError(QStringLiteral("korvanctl: resuming the interrupted update to schema version %1 at statement %2")
                       .arg(version)
                       .arg(statement));
        if (haveCopy)
            printError(QStringLiteral("korvanctl: the copy made before the interrupted update is %1")
                           .arg(printable(copy.file())));
    };
    QString lastError;
    const bool ok = update.run(observer, &lastError);
    // Asked before the version is read again: a query on a damaged database may itself throw, and
    // the user would then get a bare database error in place of the name of the copy to restore.
    if (update.damaged()) {
        printError((update.resumes()
                        ? QStringLiteral("korvanctl: the database was damaged by the interruption of the update: %1")
                        : QStringLiteral("korvanctl: the engine reports the database damaged: %1"))
                       .arg(lastError.simplified()));
        // The message holds the whole restore command, ready to be typed. Without a known copy it
        // must not suggest one, since a file that merely has the right name may hold another
        // state.
        if (haveCopy)
            printError(QStringLiteral("korvanctl: restore the copy made before the update, then update again: "
                                      "korvanctl db restore %1 %2")
                           .arg(printable(database), printable(copy.file())));
        else
            printError(QStringLiteral("korvanctl: no copy made before the update is known; restore one of your own"));
        return Damaged;
    }
    // Read back from the database and not taken from ok, so that the messages tell the version it
    // really reports.
    const int now = databaseSchemaVersion(s->sql);
    if (haveCopy)
        printError(
            QStringLiteral("korvanctl: the copy made before the update stays in %1").arg(printable(copy.file())));
    // Success needs both a clean run and the expected version. If all statements run but the
    // database reports 11 where 12 was due, ok is true and lastError is empty, so the reason is
    // made from the version found.
    if (!ok || now != to) {
        // Every failure names its reason.
        const QString reason =
            !lastError.isEmpty()
                ? lastError.simplified()
                : QStringLiteral("every statement ran, but the database reports schema version %1").arg(now);
        printError(QStringLiteral("korvanctl: the update from %1 to %2 ended with errors at schema version %3: %4")
                       .arg(from)
                       .arg(to)
                       .arg(now)
                       .arg(reason));
        return UpdateFailed;
    }
    if (haveCopy)
        AppLogWrite(update_log::backupKept(copy.file()));
    printError(QStringLiteral("korvanctl: updated from schema version %1 to %2").arg(from).arg(to));
    return Ok;
}

// Says what stopped the restore and where each file is now; the exit code.
int restoreFailed(const RestoreFailure &f, const QString &database, const QString &backupFile, bool filesLocal)
{
    // Splits DATABASE into host and path, as the messages about single files need the bare path,
    // while those about the database show it as the user typed it.
    const DatabaseLocation at = locateDatabase(database);
    printError(QStringLiteral("korvanctl: %1 was not restored from %2: %3")
                   .arg(printable(database), printable(backupFile), f.message().simplified()));
    // Added to the first message and not in place of it: the engine's own words come first, then
    // this plain reading of them. The branches below still decide the exit code.
    if (f.cause() == RestoreFailure::Backup)
        printError(QStringLiteral("korvanctl: the backup is cut short or damaged"));
    // The old file was moved aside and nothing took its place, so the name is free now. This must
    // be tested before the messages further down, which say that the database is as it was.
    // leftOverWhole tells whether a rename is enough or a new restore is needed.
    if (!f.databaseKeptAs.isEmpty()) {
        printError(QStringLiteral("korvanctl: the database file is kept as %1, and no file is under the name %2")
                       .arg(printable(f.databaseKeptAs), printable(at.path)));
        if (f.leftOverWhole)
            printError(
                QStringLiteral("korvanctl: the backup is restored whole in %1: rename it to %2 to put it in place")
                    .arg(printable(f.leftOver), printable(at.path)));
        return FileFailed;
    }
    // What was left lies under the database's own name, so the advice is to delete it and not to
    // rename anything. A leftover under another name is handled below.
    if (f.leftOver == at.path) {
        // A server elsewhere, where the name was free: the engine made it.
        printError(QStringLiteral("korvanctl: what the engine made under the name %1 on %2 is no whole database: "
                                  "delete it there before anything uses it, then restore again")
                       .arg(printable(at.path), printable(at.host)));
        // A bad backup file counts as a file error; any other cause here is put down to the
        // database side.
        return f.cause() == RestoreFailure::Backup ? FileFailed : DatabaseFailed;
    }
    if (!f.leftOver.isEmpty())
        printError(QStringLiteral("korvanctl: the half-made restore is left in %1, which could not be removed: "
                                  "delete it")
                       .arg(printable(f.leftOver)));
    // Nothing was done to the name. A server elsewhere restores only under a
    // free one, and refuses when a file is there.
    const bool present = filesLocal ? QFileInfo::exists(at.path) : f.cause() == RestoreFailure::NameTaken;
    // A file on another machine cannot be looked for from here, so there NameTaken is the one sign
    // that something lies under the name; for local files the disk itself is asked.
    if (present)
        printError(QStringLiteral("korvanctl: the database %1 is as it was").arg(printable(database)));
    else
        printError(QStringLiteral("korvanctl: there is no database %1, as before").arg(printable(database)));
    // Bad input and a place that cannot be written are file errors, the other two are database
    // errors. A cause added to the enumeration needs a place here, or it ends as DatabaseFailed.
    switch (f.cause()) {
    case RestoreFailure::Backup:
    case RestoreFailure::Place: return FileFailed;
    case RestoreFailure::Engine:
    case RestoreFailure::NameTaken: break;
    }
    return DatabaseFailed;
}

// The engine's backup of DATABASE in FILE, a file of this machine: the backup
// travels over the connection, also from a server elsewhere, and is written
// beside FILE under a name of its own until it is complete. A failed backup
// leaves no file, and an older FILE as it was.
int backup(const Options &o)
{
    const QString &database = o.positional[1];
    const QString &file = o.positional[2];
    // Refused before a session is prepared. The promise that FILE appears only when complete rests
    // on a temporary file and a rename, which the standard output cannot offer.
    if (file == QLatin1String("-")) {
        printError(QStringLiteral("korvanctl: db backup writes a file; name one (\"-\", the standard output, is not "
                                  "one)"));
        return Usage;
    }
    int rc = Ok;
    auto s = prepare(database, o, &rc);
    if (!s)
        return rc;
    // The backup runs through the services of the connection; the database itself is not opened in
    // this function.
    const DbServices services = s->connection.services();
    // Where the database file is a file of this machine, it is no place for its backup.
    if (services.filesAreLocal()) {
        // A return of 0 means FILE may be written; anything else is the exit code. Without this
        // test the commit below could put the backup in the place of the database it was made
        // from. For a server elsewhere equal paths name files on different machines, so the test
        // is left out.
        if (const int refused = refuseOutputOntoInput(file, {services.location().path}))
            return refused;
    }
    // A device or a pipe is written as it is; a file is replaced only whole.
    const QFileInfo target(file);
    // True for something like /dev/null, which a rename would replace with an ordinary file. A
    // name not yet in use gives false and goes through QSaveFile. A directory gives true as well,
    // and its open then fails with FileFailed.
    const bool direct = target.exists() && !target.isFile();
    QSaveFile saved(file);
    QFile device(file);
    // Both objects are constructed, but only the chosen one is opened; constructing the other
    // touches no file. The code below can write through out without knowing which it is.
    QFileDevice &out = direct ? static_cast<QFileDevice &>(device) : saved;
    // Unbuffered, so that a write that fails says why at once.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        printError(QStringLiteral("korvanctl: cannot write %1: %2").arg(printable(file), out.errorString()));
        return FileFailed;
    }
#ifndef Q_OS_WIN
    // Filled by stat for an existing regular FILE. For a new name stat fails, and the file keeps
    // the owner and mode it was made with.
    struct stat older;
    if (!direct && ::stat(QFile::encodeName(file).constData(), &older) == 0) {
        // The new file takes the older one's place with its owner, group and
        // mode, as far as this user may give them.
        if (::fchown(saved.handle(), older.st_uid, older.st_gid) != 0)
            (void)::fchown(saved.handle(), uid_t(-1), older.st_gid);
        (void)::fchmod(saved.handle(), older.st_mode & 07777);
    }
#endif
    // Prints and gives back the exit code, so a caller can report and leave in one statement.
    const auto writeFailed = [&](const QString &reason) {
        printError(QStringLiteral("korvanctl: cannot write %1: %2; no backup written").arg(printable(file), reason));
        return FileFailed;
    };
    // OutputFailure means FILE did not take the bytes and becomes FileFailed; a DbError comes from
    // the engine or the connection and is thrown on to runDbCommand. Both cancel the QSaveFile
    // first, so the partial temporary file can never be committed over an older FILE.
    try {
        services.backup(out);
    } catch (const OutputFailure &e) {
        saved.cancelWriting();
        return writeFailed(e.message());
    } catch (const DbError &) {
        saved.cancelWriting();
        throw;
    }
    // An end without an error but also without data is a failure too: committing would replace an
    // older backup with an empty file. The size of a device or pipe says nothing about what was
    // written, so the test is skipped there.
    if (out.size() == 0 && !direct) {
        saved.cancelWriting();
        printError(QStringLiteral("korvanctl: database error: the engine sent no backup of %1; nothing written")
                       .arg(printable(database)));
        return DatabaseFailed;
    }
    // commit is the moment when the temporary file takes the name FILE; until then an older file
    // is unchanged. A device has no such step and is only flushed.
    if (direct ? !device.flush() : !saved.commit())
        return writeFailed(out.errorString());
    printError(QStringLiteral("korvanctl: backed up %1 to %2").arg(printable(database), printable(file)));
    return Ok;
}

// The connection is never opened here, because the database to be replaced may be too damaged to
// open; the work goes through the services alone.
int restore(const Options &o)
{
    const QString &database = o.positional[1];
    const QString &backupFile = o.positional[2];
    // The embedded engine reads the copy here: a missing one is told before
    // the database file is touched. A server's file can only be tried.
    if (!locateDatabase(database).onServer()) {
        // Opened only to learn whether it can be read. The object goes out of scope, and so closes
        // the file, before the engine needs it.
        QFile file(backupFile);
        if (!file.open(QIODevice::ReadOnly)) {
            printError(QStringLiteral("korvanctl: cannot read %1: %2").arg(printable(backupFile), file.errorString()));
            return FileFailed;
        }
    }
    int rc = Ok;
    auto s = prepare(database, o, &rc);
    if (!s)
        return rc;
    // Takes the name under which the old database file was put aside. It stays empty when there is
    // none to report, and then the message about the kept file is left out.
    QString kept;
    // RestoreFailure carries where each file ended up, which the general handler in runDbCommand
    // could not tell, so restoreFailed turns it into messages and an exit code.
    try {
        kept = restoreFromCopy(s->connection.services(), backupFile);
    } catch (const RestoreFailure &f) {
        return restoreFailed(f, database, backupFile, s->connection.services().filesAreLocal());
    }
    AppLogWrite(update_log::restored(backupFile, database, kept));
    if (!kept.isEmpty())
        printError(QStringLiteral("korvanctl: the damaged database file is kept as %1").arg(printable(kept)));
    // The restored database has the schema version of the time of the copy, hence the hint to
    // upgrade. %1 stands twice in the text and one argument fills both places.
    printError(QStringLiteral("korvanctl: restored %1 from %2; korvanctl db upgrade %1 --yes updates it again")
                   .arg(printable(database), printable(backupFile)));
    return Ok;
}

// Prints to stdout one identifier a line in UTF-8, with nothing added, so that the output can feed
// a script.
int list(const Options &o)
{
    int rc = Ok;
    auto s = openAtProgramSchema(o, &rc);
    if (!s)
        return rc;
    // An older program may have stored an identifier with a line break: one
    // identifier is still one line for the script that reads the list.
    for (const QByteArray &id : officeList(s->query)) {
        // Stored identifiers are code page 1251 bytes. They are decoded, their control characters
        // made visible, and then encoded: an identifier of A, a line feed and B comes out as
        // A\x0AB on one line.
        const QByteArray line = printable(cp1251::decode(id)).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    // stdout is buffered, so a full disk or a closed pipe may show up only in the flush; without
    // this check a cut list would end with Ok.
    return std::fflush(stdout) == 0 ? Ok : FileFailed;
}

// The identifier and the output name are checked before the session is prepared, so wrong usage
// ends without touching the database.
int pull(const Options &o)
{
    // An empty key stands for an identifier that cannot be used. Nothing is printed here, so the
    // reason has to come from officeId.
    const QByteArray id = officeId(o.positional[2]);
    if (id.isEmpty())
        return Usage;
    // A plain path is the embedded engine's database file itself.
    if (const int rc = refuseOutputOntoInput(o.positional[3], {o.positional[1]}))
        return rc;
    int rc = Ok;
    auto s = openAtProgramSchema(o, &rc);
    if (!s)
        return rc;
    if (o.version) {
        // A past version is read from the history: the office row and the mark
        // the exchange resets stay as they are.
        const auto text = officeHistoryText(s->query, id, *o.version);
        // No text under this number, either never stored or trimmed since. The output file is not
        // touched, because writeOutput is called only with a text in hand.
        if (!text) {
            printError(QStringLiteral("korvanctl: office \"%1\" has no version %2 in the history")
                           .arg(o.positional[2])
                           .arg(*o.version));
            return DatabaseFailed;
        }
        return writeOutput(o.positional[3], *text);
    }
    // This read goes through the office row, which the history branch above avoids.
    // readStoredOffice, which only looks at a text, uses peekOfficeText instead.
    const auto text = loadOfficeText(s->query, id);
    if (!text) {
        printError(QStringLiteral("korvanctl: no settings stored under \"%1\"").arg(o.positional[2]));
        return DatabaseFailed;
    }
    return writeOutput(o.positional[3], *text);
}

// push --base stores only over the text pulled before, and with --merge
// merges in what was stored since (conflicts refuse); without --base it
// replaces what is stored as it stands.
class PushPolicy : public guarded::StorePolicy
{
public:
    // merge has an effect only together with withBase; runDbCommand refuses --merge without --base
    // before a policy is made.
    PushPolicy(bool withBase, bool merge) : m_withBase(withBase), m_merge(merge) {}

    // Without a base the answer is Replace whatever is stored. With a base, a changed office is
    // merged if --merge was given and refused if not. An office that holds no text any more is
    // refused even with --merge, as there is nothing to merge with.
    Answer decide(const guarded::Question &question) override
    {
        if (!m_withBase)
            return Answer::Replace;
        return m_merge && question.now->has_value() ? Answer::Merge : Answer::Cancel;
    }
    // Accepts the merged text without asking: --merge was the consent, and the command puts no
    // questions on the terminal.
    bool storesMerge(const SettingsMerge &, const QByteArray &, const QByteArray &) override { return true; }

private:
    bool m_withBase;
    bool m_merge;
};

// Reads and checks the files first, then opens the session, waits for a holder that is gone, and
// stores through guardedStore. The outcome is then told case by case. A plain store prints
// nothing; the exit code Ok is the whole answer.
int push(const Options &o, const QString &synthFolder)
{
    const QString &file = o.positional[3];
    // Standard input can be read only once, so "-" may stand for FILE or for BASEFILE but not
    // both. Without --base an empty name is passed in the second place.
    if (const int rc = refuseStandardInputTwice({file, o.hasBase ? o.base : QString()}))
        return rc;
    QByteArray text;
    if (const int rc = readSettingsInput(file, text))
        return rc;
    // The text comes from a file: what the editor would refuse to open as a file
    // (no password value, no version 1 to 3) is not stored over an office.
    if (checkOpening(SettingsText::parse(text), false, kNoPasswordMarker, PasswordKey::builtIn())
        == OpeningVerdict::Refuse) {
        // Same exit code as a failed update: the text is not settings text, which is neither wrong
        // usage nor an unreadable file.
        printError(QStringLiteral("korvanctl: ") + notSettingsFileMessage(file).simplified());
        return UpdateFailed;
    }
    const QByteArray id = officeId(o.positional[2]);
    if (id.isEmpty())
        return Usage;
    QByteArray base;
    // BASEFILE does not go through checkOpening, because it is never stored as it is: it only
    // serves for comparison and as the common ancestor of a merge.
    if (o.hasBase) {
        if (const int rc = readSettingsInput(o.base, base))
            return rc;
    }
    // The definitions are loaded into an otherwise empty model just to get its Synth list. The
    // same list goes to the history and to the store below, so both read the texts by the same
    // definitions.
    TAtsSettings definitions;
    applySynthDefinitions(loadSynthDefinitions(synthFolder), definitions);
    HistoryRecording history;
    // A lower bound and not a setting: with a database that keeps 100 versions, --keep 20 still
    // leaves 100 and --keep 200 keeps 200 at this store. 0 is special and records nothing.
    history.keepAtLeast = o.keep;
    history.program = historyProgram("korvanctl");
    // Encoded because the history holds code page 1251 bytes; history decodes them the same way
    // when it prints.
    history.host = cp1251::encode(QSysInfo::machineHostName());
    history.descriptors = definitions.Synth;
    int rc = Ok;
    auto s = openAtProgramSchema(o, &rc);
    if (!s)
        return rc;
    // The target keeps a pointer to history, which must therefore outlive the store; notKept in it
    // is read at the very end.
    OfficeTarget target(s->query, s->transaction, id, &history);
    OfficeHolder holder;
    // Done before the store, so that a dead client's lock does not at once look like a collision.
    // What is found stays in holder, which the catch block below uses to explain a store that
    // fails all the same. The wait is in milliseconds, hence the division: 15000 is shown as 15 s.
    target.awaitGoneHolder(kGoneHolderWait, &holder, [&](const OfficeHolder &gone) {
        printError(QStringLiteral("korvanctl: office \"%1\" is held by a transaction of a client that is gone (%2); "
                                  "waiting up to %3 s for the server to end it")
                       .arg(o.positional[2], attachmentDescription(gone.attachment))
                       .arg(kGoneHolderWait / 1000));
    });
    // base stays unset without --base, which is what tells the store apart from one whose base is
    // an empty text.
    guarded::StoreDocument side;
    if (o.hasBase)
        side.base = guarded::Held(base);
    // The text the office holds is ignored: FILE goes in as it was read. The lambda refers to
    // text, which must live until guardedStore has returned.
    side.build = [&text](const guarded::Held &) { return std::optional<QByteArray>(text); };
    side.descriptors = definitions.Synth;
    PushPolicy policy(o.hasBase, o.merge);
    guarded::StoreOutcome outcome;
    try {
        outcome = guarded::guardedStore(target, side, policy);
    } catch (const DbError &e) {
        // Only a collision with another store becomes BaseChanged. Any other DbError is thrown on
        // unchanged, and runDbCommand reports it as a database error.
        if (!isStoreByAnother(e))
            throw;
        // The wait above left one of three pictures: a dead client that the server still has not
        // cleared, a live attachment holding the office, or no holder seen at all, which means
        // that another store won the race just now. The description may be empty, so the second
        // message leaves out its brackets then.
        const QString about = attachmentDescription(holder.attachment);
        if (holder.kind == OfficeHolder::Kind::Gone)
            printError(
                QStringLiteral("korvanctl: office \"%1\" is still held by a transaction of a client that is gone "
                               "(%2), which the server has not ended within %3 s; nothing stored")
                    .arg(o.positional[2], about)
                    .arg(kGoneHolderWait / 1000));
        else if (holder.kind == OfficeHolder::Kind::Held)
            printError(QStringLiteral("korvanctl: another attachment still holds office \"%1\"%2; nothing stored")
                           .arg(o.positional[2], about.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(about)));
        else
            printError(QStringLiteral("korvanctl: someone else stored office \"%1\" at the same moment; nothing stored")
                           .arg(o.positional[2]));
        return BaseChanged;
    }
    // Tested first, as it is a success although nothing was written: pushing the same file twice
    // ends with Ok both times.
    if (outcome.kind == guarded::StoreOutcome::Kind::AlreadyHeld) {
        printError(
            QStringLiteral("korvanctl: office \"%1\" already holds this text; nothing stored").arg(o.positional[2]));
        return Ok;
    }
    // An error of the store that is not a DbError, told apart from conflicts and from a changed
    // base, which exit with BaseChanged.
    if (!outcome.error.isEmpty()) {
        printError(QStringLiteral("korvanctl: %1; nothing stored").arg(outcome.error));
        return UpdateFailed;
    }
    // The conflicts are listed first, one after another on stderr, and the summary with their
    // number follows. Nothing was stored, not even the changes that did not conflict.
    if (!outcome.conflicts.empty()) {
        std::fputs(conflictLines(outcome.conflicts).toUtf8().constData(), stderr);
        printError(QStringLiteral("korvanctl: office \"%1\" changed since \"%2\", and %3 of its changes conflict with "
                                  "those of \"%4\"; nothing stored")
                       .arg(o.positional[2], o.base)
                       .arg(outcome.conflicts.size())
                       .arg(file));
        return BaseChanged;
    }
    // What is left is the Cancel of the policy. PushPolicy gives that answer only when a base was
    // passed, so o.base does name a file here.
    if (outcome.kind != guarded::StoreOutcome::Kind::Stored) {
        printError(QStringLiteral("korvanctl: office \"%1\" no longer holds the text of \"%2\"; nothing stored")
                       .arg(o.positional[2], o.base));
        return BaseChanged;
    }
    // Told because the office now holds neither FILE nor the text stored before; whoever goes on
    // editing FILE should pull again first.
    if (outcome.merged)
        printError(QStringLiteral("korvanctl: office \"%1\" had changed since \"%2\"; what was changed there and what "
                                  "\"%3\" changed are stored together")
                       .arg(o.positional[2], o.base, file));
    // The settings themselves are stored, so this is a notice and the result stays Ok.
    if (!history.notKept.isEmpty())
        printError(QStringLiteral("korvanctl: stored without history: the history table could not be made in this "
                                  "database: %1")
                       .arg(history.notKept.simplified()));
    return Ok;
}

// Appends Z without converting anything, so storedAt has to be in UTC already. A version without a
// time gives "-" in the table; the JSON output tests storedAt itself and writes null.
QString historyTime(const HistoryEntry &e)
{
    return e.storedAt ? e.storedAt->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('Z')
                      : QStringLiteral("-");
}

// Prints the entries in the order officeHistory returns them, as JSON or as lines with TAB between
// the columns. An office without versions gives an empty array or no line at all, and Ok in both
// cases.
int history(const Options &o)
{
    const QByteArray id = officeId(o.positional[2]);
    if (id.isEmpty())
        return Usage;
    int rc = Ok;
    auto s = openAtProgramSchema(o, &rc);
    if (!s)
        return rc;
    const QList<HistoryEntry> entries = officeHistory(s->query, id);
    if (o.json) {
        JsonWriter json(stdout);
        json.beginArray();
        for (const HistoryEntry &e : entries) {
            json.beginObject();
            json.key("version");
            json.number(e.version);
            json.key("time");
            if (e.storedAt)
                json.utf8Text(historyTime(e));
            else
                json.null();
            // An empty value means unknown and is written as null, so a reader of the JSON need
            // not treat "" specially. These three are stored bytes and go through text, while
            // strings made in the program go through utf8Text.
            for (const auto &[name, value] :
                 {std::pair{"user", e.user}, std::pair{"host", e.host}, std::pair{"program", e.program}}) {
                json.key(name);
                if (value.isEmpty())
                    json.null();
                else
                    json.text(value);
            }
            json.key("size");
            json.number(e.size);
            json.key("summary");
            json.utf8Text(describeHistorySummary(e.summary, SummaryLanguage::English));
            json.endObject();
        }
        json.endArray();
        // The writer is flushed before stdout, since it may still hold output of its own. A
        // failure of either gives FileFailed, as the array would be cut.
        return json.flush() && std::fflush(stdout) == 0 ? Ok : FileFailed;
    }
    // Gives "-" for an unknown value, so every line keeps its seven columns, and makes control
    // characters visible, so that a TAB in a stored name does not split a column.
    const auto known = [](const QByteArray &v) {
        return v.isEmpty() ? QStringLiteral("-") : printable(cp1251::decode(v));
    };
    for (const HistoryEntry &e : entries) {
        const QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                                 .arg(e.version)
                                 .arg(historyTime(e), known(e.user), known(e.host), known(e.program))
                                 .arg(e.size)
                                 .arg(describeHistorySummary(e.summary, SummaryLanguage::English));
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    }
    return std::fflush(stdout) == 0 ? Ok : FileFailed;
}

// Shows or sets how many versions of each office the database keeps.
int keep(const Options &o)
{
    // Unset means show the number. 0 cannot serve for that, because it is a valid setting that
    // stops the recording.
    std::optional<int> number;
    // The command word and DATABASE are the first two, so a third argument is N. It is checked
    // before a session is prepared.
    if (o.positional.size() > 2) {
        number = count(o.positional[2]);
        if (!number) {
            printError(QStringLiteral("korvanctl: \"%1\" is no number of versions to keep (0 or more)")
                           .arg(printable(o.positional[2])));
            return Usage;
        }
    }
    int rc = Ok;
    auto s = openAtProgramSchema(o, &rc);
    if (!s)
        return rc;
    // The bare number on stdout, with no words around it, can be read by a script.
    if (!number) {
        const QByteArray line = QByteArray::number(historyKeep(s->query)) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        return std::fflush(stdout) == 0 ? Ok : FileFailed;
    }
    // If the database refuses, the DbError skips the message below and runDbCommand returns
    // DatabaseFailed. For 0 the message is another one, as the versions already stored are not
    // trimmed away.
    setHistoryKeep(s->query, s->transaction, *number);
    printError(
        *number == 0
            ? QStringLiteral("korvanctl: the database records no history from now on; the versions it holds stay")
            : QStringLiteral("korvanctl: versions kept of each office: %1 (each office is trimmed to it at its "
                             "next store)")
                  .arg(*number));
    return Ok;
}

} // namespace

// Reads the text of one stored office, or of one version of it, into text. text is assigned only
// just before a return of true; on false the caller's value is unchanged.
bool readStoredOffice(const QString &database, const QString &user, const QString &name, QByteArray &text)
{
    // ID@N is version N; an identifier that itself ends in "@" and digits is
    // named with its version too (ID@N@M), or compared through db pull.
    QString id = name;
    std::optional<int> version;
    // The last @ counts: TB@3 is version 3 of TB, and TB@3@2 is version 2 of the office TB@3. With
    // @ in first place the name is taken whole, since an identifier cannot be empty. TB@ and TB@x
    // are whole identifiers too, because no digits alone follow the @.
    const qsizetype at = name.lastIndexOf(QLatin1Char('@'));
    if (at > 0) {
        const QString digits = name.mid(at + 1);
        if (!digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); })) {
            version = count(digits);
            // Digits that give no usable number, or 0, are an error and not part of an identifier;
            // otherwise a mistyped version would look for an office of that odd name.
            if (!version || *version == 0) {
                printError(QStringLiteral("korvanctl: %1 names no version (versions count from 1)").arg(name));
                return false;
            }
            id = name.left(at);
        }
    }
    const QByteArray key = officeId(id);
    if (key.isEmpty())
        return false;
    // Made by hand, as there is no command line of db here; only the user is set, and the database
    // goes to prepare as an argument.
    Options o;
    o.user = user;
    int rc = Ok;
    auto s = prepare(database, o, &rc);
    if (!s)
        return false;
    try {
        s->connection.open();
        // Opening and the schema check are done one by one here: the commands get both from
        // openAtProgramSchema, which is given nothing but Options, and these Options carry no
        // database name.
        if (requireProgramSchema(*s, database) != Ok)
            return false;
        if (version) {
            const auto old = officeHistoryText(s->query, key, *version);
            if (!old) {
                printError(
                    QStringLiteral("korvanctl: office \"%1\" has no version %2 in the history").arg(id).arg(*version));
                return false;
            }
            text = *old;
            return true;
        }
        // Only looks at the stored text, where pull uses loadOfficeText: a comparison should leave
        // the office as it found it.
        const auto stored = peekOfficeText(s->query, key);
        if (!stored) {
            printError(QStringLiteral("korvanctl: no settings stored under \"%1\"").arg(id));
            return false;
        }
        text = *stored;
        return true;
    } catch (const DbError &e) {
        printError(QStringLiteral("korvanctl: database error: %1").arg(e.message().simplified()));
        return false;
    }
}

// The checks up to the try block are what the commands rely on: they index o.positional without
// looking at its size. synthFolder is passed on only to find, apply and push.
int runDbCommand(const QStringList &args, const QString &synthFolder)
{
    const Options o = parse(args);
    // value(0) gives an empty string when no argument was passed; that is no known command, so it
    // ends as wrong usage.
    const QString command = o.positional.value(0);
    // Counts the command word too: pull DATABASE ID FILE makes 4, restore DATABASE BACKUPFILE
    // makes 3 and list DATABASE makes 2. An unknown word also gets 2, which is why known is tested
    // separately.
    const int needed =
        command == QLatin1String("pull") || command == QLatin1String("push") || command == QLatin1String("apply") ? 4
        : command == QLatin1String("restore") || command == QLatin1String("history")
                || command == QLatin1String("backup") || command == QLatin1String("find")
            ? 3
            : 2;
    const bool known = QStringList{"create", "upgrade", "restore", "backup", "list", "pull",
                                   "push",   "history", "keep",    "find",   "apply"}
                           .contains(command);
    const bool fleet = command == QLatin1String("find") || command == QLatin1String("apply");
    // keep shows the number without N and sets it with N.
    const bool keepWithNumber = command == QLatin1String("keep") && o.positional.size() == 3;
    // Each option is tied to the commands that read it, so a misplaced one is refused and not
    // silently ignored: list with --json fails because list is neither history nor a fleet
    // command. The strings are tested with isNull, so one that was set to an empty value still
    // counts as given.
    if (o.bad || !known || (o.positional.size() != needed && !keepWithNumber)
        || ((o.yes || o.skipErrors || o.noBackup) && command != QLatin1String("upgrade"))
        || (o.hasBase && command != QLatin1String("push")) || (o.merge && !o.hasBase)
        || (o.keep && command != QLatin1String("push")) || (o.version && command != QLatin1String("pull"))
        || (o.json && command != QLatin1String("history") && !fleet)
        || ((!o.field.isNull() || !o.list.isNull()) && command != QLatin1String("find"))
        || (!o.offices.isNull() && !fleet) || (o.dryRun && command != QLatin1String("apply"))) {
        printError(QStringLiteral("korvanctl: wrong usage of db; see korvanctl --help"));
        return Usage;
    }
    if (fleet) {
        // A null string means no problem. The message goes out as it is, more exact than the
        // general one above.
        const QString problem = fleetUsageProblem(o);
        if (!problem.isNull()) {
            printError(QStringLiteral("korvanctl: ") + problem);
            return Usage;
        }
    }
    // DbError and SqlFailure are separate types that carry their text differently, but both end as
    // DatabaseFailed with the text folded to one line.
    try {
        // Holds the commands that need nothing but Options. find, apply and push also take
        // synthFolder, so they do not fit the function type and are called by name.
        static const std::pair<const char *, int (*)(const Options &)> commands[] = {
            {"create", create}, {"upgrade", upgrade}, {"restore", restore}, {"backup", backup},
            {"list", list},     {"pull", pull},       {"history", history}, {"keep", keep},
        };
        if (command == QLatin1String("find"))
            return find(o, synthFolder);
        if (command == QLatin1String("apply"))
            return apply(o, synthFolder);
        for (const auto &[name, run] : commands) {
            if (command == QLatin1String(name))
                return run(o);
        }
        // Only push can get here, as known let no other name through. A new command needs its name
        // in known, its count in needed and a call above; with the last one missing it would run
        // as a push.
        return push(o, synthFolder);
    } catch (const DbError &e) {
        printError(QStringLiteral("korvanctl: database error: %1").arg(e.message().simplified()));
        return DatabaseFailed;
    } catch (const SqlFailure &e) {
        printError(QStringLiteral("korvanctl: database error: %1").arg(e.text.simplified()));
        return DatabaseFailed;
    }
}
