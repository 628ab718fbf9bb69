// A settings database of many offices for timing the commands that go over
// every office: each office a variation of one template (see OfficeFleet.h),
// every text checked to be one the editor opens before anything is stored.
//
//   korvan_offices [--offices N] [--seed S] [--user NAME] DATABASE TEMPLATE
//
// DATABASE is made anew: host:path through a server, a plain path with the
// embedded engine; the password comes from KORVAN_DB_PASSWORD, as korvanctl
// takes it.

#include "OfficeFleet.h"

#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbSqlSession.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"
#include "settings/Cp1251.h"
#include "settings/SynthDefinitions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

constexpr quint64 kDefaultSeed = 20240611;
// Stores between commits: one transaction would do as well, but a server then
// keeps every record version of the load until the very end.
constexpr int kOfficesPerCommit = 1000;

// Messages go to stderr in the local encoding, written by byte count so that no character in them
// is read as a format.
void say(const QString &line)
{
    const QByteArray bytes = "korvan_offices: " + line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

int usage()
{
    std::fputs("usage: korvan_offices [--offices N] [--seed S] [--user NAME] DATABASE TEMPLATE\n", stderr);
    return 64;
}

// Two decimals are kept: 1,500,000,000 ns becomes "1.50 s".
QString seconds(qint64 ns)
{
    return QString::number(double(ns) / 1e9, 'f', 2) + QStringLiteral(" s");
}

struct Options
{
    int offices = 3000;
    quint64 seed = kDefaultSeed;
    QString user = QStringLiteral("SYSDBA");
    QString database;
    QString templatePath;
};

// Options and positional arguments may be mixed in any order. An unknown option, a number that
// does not parse, fewer than one office, or other than two positional arguments gives no result,
// which main answers with the usage text.
std::optional<Options> parse(const QStringList &args)
{
    Options o;
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        // An option that needs a value but stands last fails the hasValue test, falls through to
        // the "--" branch and is rejected there. The ++i steps over the value, so it isn't read
        // again as an argument.
        if (a == QLatin1String("--offices") && hasValue)
            o.offices = args[++i].toInt(&ok);
        else if (a == QLatin1String("--seed") && hasValue)
            o.seed = args[++i].toULongLong(&ok);
        else if (a == QLatin1String("--user") && hasValue)
            o.user = args[++i];
        else if (a.startsWith(QLatin1String("--")))
            ok = false;
        else
            positional.append(a);
        if (!ok)
            return std::nullopt;
    }
    if (positional.size() != 2 || o.offices < 1)
        return std::nullopt;
    o.database = positional[0];
    o.templatePath = positional[1];
    return o;
}

// The order of the members matters: the transaction is built on the connection, the query on both
// and the session on all three, and they are destroyed in reverse. They hold addresses of one
// another, so an object of this type has to stay where it was made.
struct Database
{
    explicit Database(std::shared_ptr<const FbClient> fb)
        : connection(std::move(fb)), transaction(&connection), query(&connection, &transaction),
          session(connection, transaction, query)
    {
    }
    DbConnection connection;
    DbTransaction transaction;
    DbQuery query;
    DbSqlSession session;
};

// Works in stages, each of which must succeed before the next: read the template, make all texts,
// check all of them, create the database, store. Returns 2 if the template can't be read, 1 if it
// or a text made from it is refused, and 4 for the database.
int run(const Options &o)
{
    QFile file(o.templatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("cannot read %1: %2").arg(o.templatePath, file.errorString()));
        return 2;
    }
    const QByteArray templateText = file.readAll();
    // Has to outlive the fleet and the checks, because descriptors below is a reference into it.
    TAtsSettings definitions;
    applySynthDefinitions(loadSynthDefinitions(QCoreApplication::applicationDirPath()), definitions);
    const std::vector<TSynthDescriptor> &descriptors = definitions.Synth;
    QString error;
    const auto fleet = OfficeFleet::make(templateText, descriptors, o.offices, o.seed, &error);
    if (!fleet) {
        say(QStringLiteral("%1: %2").arg(o.templatePath, error));
        return 1;
    }

    // Started after the template is read and the fleet is planned, so the total covers neither of
    // them.
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    // All texts are held in memory at once, so that making, checking and storing them are timed
    // apart; memory use therefore grows with the number of offices.
    std::vector<QByteArray> texts;
    texts.reserve(size_t(fleet->size()));
    for (int i = 0; i < fleet->size(); ++i)
        texts.push_back(fleet->officeText(i));
    const qint64 made = step.nsecsElapsed();

    // Every office, not a sample: a fault of the variations shows in a few
    // offices only, and the check costs less than the store.
    step.restart();
    // The template's own findings are counted once and passed to each check as the number allowed,
    // so that what the template already has is not held against its variations.
    const int allowed = configurationFindings(templateText, descriptors);
    for (int i = 0; i < fleet->size(); ++i) {
        const QString fault = officeTextFault(texts[size_t(i)], descriptors, allowed);
        if (!fault.isEmpty()) {
            say(QStringLiteral("office %1 is no text the editor would open as it stands: %2; nothing stored")
                    .arg(QString::fromLatin1(OfficeFleet::officeId(i)), fault));
            return 1;
        }
    }
    const qint64 checked = step.nsecsElapsed();

    // The database is first touched here, after the last text has passed, so a refused text leaves
    // no half-filled database behind. Loading the client library counts towards the creation time.
    step.restart();
    auto fb = FbClient::load(&error);
    if (!fb) {
        say(QStringLiteral("database support is not available: ") + error);
        return 4;
    }
    Database db(fb);
    db.connection.setDatabaseName(o.database);
    db.connection.setUserName(o.user);
    db.connection.setPassword(QString::fromLocal8Bit(qgetenv("KORVAN_DB_PASSWORD")));
    db.connection.createDatabase();
    if (!runSchemaUpdate(db.session, -1, programSchemaVersion(), {}, &error)) {
        say(QStringLiteral("the schema could not be made: ") + error);
        return 4;
    }
    const qint64 created = step.nsecsElapsed();

    step.restart();
    // Each round stores the offices from first up to, but not including, end. With 2,500 offices
    // the rounds are 0 to 999, 1000 to 1999 and 2000 to 2499, the last one cut short by std::min.
    for (int first = 0; first < fleet->size(); first += kOfficesPerCommit) {
        db.transaction.start();
        const int end = std::min(fleet->size(), first + kOfficesPerCommit);
        for (int i = first; i < end; ++i)
            saveOfficeText(db.query, OfficeFleet::officeId(i), texts[size_t(i)]);
        // Batches committed here stay in the database if a later one throws; the exception passes
        // through this function to the handler in main.
        db.transaction.commit();
    }
    const qint64 stored = step.nsecsElapsed();
    db.connection.close();

    // Counts how many offices got each variation, so that the results of a timed search can be
    // compared with the numbers printed.
    int rare = 0, warehouses = 0, extraSubscribers = 0, extraServices = 0;
    for (int i = 0; i < fleet->size(); ++i) {
        rare += fleet->holdsRareNumber(i) ? 1 : 0;
        warehouses += fleet->plan(i).warehouse ? 1 : 0;
        extraSubscribers += fleet->plan(i).extraSubscriber ? 1 : 0;
        extraServices += fleet->plan(i).extraService ? 1 : 0;
    }
    // The texts go in through one arg call, which replaces their places in a single pass: a "%3"
    // inside the database path is not mistaken for a placeholder.
    say(QStringLiteral("%1 offices in %2: made in %3, checked in %4, database created in %5, stored in %6; %7 in all")
            .arg(fleet->size())
            .arg(o.database, seconds(made), seconds(checked), seconds(created), seconds(stored),
                 seconds(total.nsecsElapsed())));
    say(QStringLiteral("subscriber %1 in %2 offices, \"%3\" in %4, an extra subscriber in %5, an extra service in %6")
            .arg(QString::fromLatin1(OfficeFleet::rareNumber()))
            .arg(rare)
            .arg(cp1251::decode(OfficeFleet::warehouseWord()))
            .arg(warehouses)
            .arg(extraSubscribers)
            .arg(extraServices));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Needed before parse and run, which use the application's argument list and directory.
    QCoreApplication app(argc, argv);
    const auto options = parse(app.arguments());
    if (!options)
        return usage();
    // Database errors that arrive as exceptions end with the same exit code, 4, as those run
    // reports itself.
    try {
        return run(*options);
    } catch (const DbError &e) {
        say(QStringLiteral("database error: ") + e.message());
        return 4;
    }
}
