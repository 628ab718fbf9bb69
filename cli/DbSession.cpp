#include "DbSession.h"
#include "Printable.h"
#include "Stderr.h"

#include "database/FbClient.h"
#include "database/GoneClients.h"
#include "database/SchemaUpdate.h"
#include "settings/Cp1251.h"
#include "settings/TextCharacters.h"

namespace dbcli {

// A whole decimal number from 0 up, or none.
std::optional<int> count(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 0 || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return n;
}

Options parse(const QStringList &args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--yes"))
            o.yes = true;
        else if (a == QLatin1String("--skip-errors"))
            o.skipErrors = true;
        else if (a == QLatin1String("--no-backup"))
            o.noBackup = true;
        else if (a == QLatin1String("--merge"))
            o.merge = true;
        else if (a == QLatin1String("--json"))
            o.json = true;
        else if (a == QLatin1String("--dry-run"))
            o.dryRun = true;
        else if (a == QLatin1String("--field") && i + 1 < args.size() && o.field.isNull())
            o.field = args[++i];
        else if (a == QLatin1String("--list") && i + 1 < args.size() && o.list.isNull())
            o.list = args[++i];
        else if (a == QLatin1String("--offices") && i + 1 < args.size() && o.offices.isNull())
            o.offices = args[++i];
        else if (a == QLatin1String("--version") && i + 1 < args.size() && !o.version) {
            o.version = count(args[++i]);
            o.bad = o.bad || !o.version || *o.version == 0;
        } else if (a == QLatin1String("--keep") && i + 1 < args.size() && !o.keep) {
            o.keep = count(args[++i]);
            o.bad = o.bad || !o.keep;
        } else if (a == QLatin1String("--user") && i + 1 < args.size())
            o.user = args[++i];
        else if (a == QLatin1String("--base") && i + 1 < args.size() && !o.hasBase) {
            o.base = args[++i];
            o.hasBase = true;
        } else if (a.startsWith(QLatin1String("--")))
            o.bad = true;
        else
            o.positional.append(a);
    }
    return o;
}

std::unique_ptr<Session> prepare(const QString &database, const Options &o, int *rc)
{
    QString error;
    auto client = FbClient::load(&error);
    if (!client) {
        printError(QStringLiteral("korvanctl: database support is not available: %1").arg(error));
        *rc = DatabaseFailed;
        return nullptr;
    }
    auto s = std::make_unique<Session>(client);
    s->connection.setDatabaseName(database);
    s->connection.setUserName(o.user);
    s->connection.setPassword(QString::fromLocal8Bit(qgetenv("KORVAN_DB_PASSWORD")));
    s->connection.setHeldFileAdvice(
        QStringLiteral("Another program on this machine has the database file open (the editor or korvanctl): try "
                       "again when it is done, or have both go through the Firebird server: 127.0.0.1:%1"));
    return s;
}

QString newerSchema(int database, int program)
{
    return QStringLiteral("korvanctl: the database has schema version %1, newer than the program's %2")
        .arg(database)
        .arg(program);
}

// Every command but create and upgrade works on the program's own schema: an
// older one lacks its procedures or takes other parameters, and the server
// would only say "Procedure unknown". Ok, or the reason said and the exit code.
int requireProgramSchema(Session &s, const QString &database)
{
    const int version = databaseSchemaVersion(s.sql);
    const int program = programSchemaVersion();
    if (version > program) {
        printError(newerSchema(version, program));
        return TooNew;
    }
    if (version < program) {
        printError(
            QStringLiteral("korvanctl: the database has schema version %1, older than the program's %2; bring it "
                           "up to date first: korvanctl db upgrade %3 --yes")
                .arg(version)
                .arg(program)
                .arg(database));
        return UpdateNeeded;
    }
    return Ok;
}

// The session on DATABASE (the command's first argument), open and at the
// program's schema version; none, with `rc` set and the reason said, otherwise.
std::unique_ptr<Session> openAtProgramSchema(const Options &o, int *rc)
{
    auto s = prepare(o.positional[1], o, rc);
    if (!s)
        return nullptr;
    s->connection.open();
    if ((*rc = requireProgramSchema(*s, o.positional[1])) != Ok)
        return nullptr;
    return s;
}

// The identifier as stored (code page 1251), or an empty array with the reason
// said. Two identifiers must never meet in one row: other characters would be
// stored as "?", and the database compares without trailing blanks. A control
// character would make one identifier look like two in every list.
QByteArray officeId(const QString &typed)
{
    const textchars::OfficeIdVerdict verdict = textchars::judgeOfficeId(typed);
    switch (verdict.fault) {
    case textchars::OfficeIdVerdict::Sound: return cp1251::encode(typed);
    case textchars::OfficeIdVerdict::Empty:
        printError(QStringLiteral("korvanctl: the office identifier is empty"));
        break;
    case textchars::OfficeIdVerdict::ControlCharacter:
        printError(QStringLiteral("korvanctl: the office identifier \"%1\" holds a control character, which no "
                                  "identifier may hold")
                       .arg(printable(typed)));
        break;
    case textchars::OfficeIdVerdict::NotCp1251:
        printError(QStringLiteral("korvanctl: the office identifier \"%1\" holds characters code page 1251 lacks: %2")
                       .arg(typed, verdict.detail));
        break;
    case textchars::OfficeIdVerdict::BlankAtEnd:
        printError(QStringLiteral("korvanctl: the office identifier \"%1\" begins or ends with a blank; the database "
                                  "does not tell trailing blanks apart, so it would name another office")
                       .arg(typed));
        break;
    case textchars::OfficeIdVerdict::TooLong:
        printError(QStringLiteral("korvanctl: the office identifier \"%1\" is %2 characters long; the database keeps "
                                  "at most %3")
                       .arg(typed, verdict.detail)
                       .arg(textchars::kOfficeIdCapacity));
        break;
    }
    return QByteArray();
}

// What the monitoring tables tell of an attachment, for a message; empty when
// they tell nothing.
QString attachmentDescription(const ClientAttachment &a)
{
    QStringList parts;
    if (!a.user.isEmpty())
        parts << QStringLiteral("user ") + printable(cp1251::decode(a.user));
    if (!a.host.isEmpty())
        parts << QStringLiteral("host ") + printable(cp1251::decode(a.host));
    if (!a.program.isEmpty())
        parts << QStringLiteral("program ") + printable(cp1251::decode(a.program));
    if (a.pid > 0)
        parts << QStringLiteral("process %1").arg(a.pid);
    return parts.join(QStringLiteral(", "));
}

} // namespace dbcli
