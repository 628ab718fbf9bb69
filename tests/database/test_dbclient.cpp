/*
 * Tests the database layer against a real Firebird engine, for the most part an embedded one
 * working on files in a temporary folder. The client library is loaded once and shared by the
 * connections, while the folder is made anew for each test run, so no test relies on what another
 * left behind. A typical test creates or attaches a database through a DbConnection, ties a
 * DbTransaction to it and sends SQL through a DbQuery, often by way of the helper run().
 * Connections are declared before their transactions, and transactions before their queries, so
 * C++ destroys them in the opposite order. Failures are expected as DbError exceptions, whose
 * codes and decoded text are compared. One test needs a running server, and another starts the
 * command-line program as a separate process.
 */
#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbQuery.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "settings/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Run one statement on its own query and hand back the rows it returned.
QList<QList<DbValue>> run(DbConnection &db, DbTransaction &tr, const QByteArray &sql, const QList<DbValue> &params = {})
{
    // The rows are copied out before the query closes, so callers can use them after the cursor is
    // gone. Closing also matters for the transaction: if the query had to start it, the close
    // commits the work and keeps the transaction running, as transactionEnds() checks. Setup
    // statements passed here therefore need no commit of their own unless the caller started the
    // transaction.
    DbQuery query(&db, &tr);
    query.setSql(sql);
    query.setParams(params);
    query.exec();
    QList<QList<DbValue>> rows;
    while (query.next()) {
        QList<DbValue> row;
        for (int i = 0; i < query.columnCount(); ++i)
            row.append(query.value(i));
        rows.append(row);
    }
    query.close();
    return rows;
}

// Meant for a statement that gives a single number, be it COUNT(*) or a plain column. Only the
// first column of the first row is read. QList::value() yields a default-constructed element when
// the index is out of range, so an empty result does not trip an index assertion.
qint64 count(DbConnection &db, DbTransaction &tr, const QByteArray &sql)
{
    const auto rows = run(db, tr, sql);
    return rows.value(0).value(0).toInteger();
}

// Code page 1251 text with Cyrillic letters, line breaks and every printable
// byte of the code page except 0x98, which WIN1251 leaves undefined.
QByteArray cp1251Text(int size)
{
    // The range 0x20 to 0xFF holds 224 values; leaving out 0x7F and 0x98 gives an alphabet of 222
    // bytes.
    QByteArray alphabet;
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (c != 0x7F && c != 0x98)
            alphabet.append(char(c));
    }
    // A fixed seed makes the same text on every run, so a failed comparison can be repeated.
    QRandomGenerator random(1251);
    QByteArray text;
    text.reserve(size);
    while (text.size() < size) {
        // About one step in sixty adds a line break. As that is two bytes, the text can overshoot
        // by one: at size - 1 a line break brings it to size + 1, and the truncate below cuts it
        // back, leaving a lone carriage return at the end.
        if (random.bounded(60) == 0)
            text.append("\r\n");
        else
            text.append(alphabet.at(random.bounded(int(alphabet.size()))));
    }
    text.truncate(size);
    return text;
}

// What the C library says for an error number in this process's locale, as
// the locale decodes it.
QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Tells whether a text can prove anything about decoding: ASCII characters have the same bytes in
// UTF-8 and in code page 1251, so a wrong choice between the two would go unnoticed.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

} // namespace

// QtTest calls the private slots as tests in the order they are declared. A slot ending in _data
// fills the table for the test of the same name, which then runs once per row.
class TestDbClient : public QObject
{
    Q_OBJECT

private:
    // Loaded once in initTestCase() and handed to each connection, which shares its ownership.
    std::shared_ptr<const FbClient> m_client;
    // Replaced by init() and emptied by cleanup(), so path() may be called only between the two.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // A fresh embedded database, attached.
    std::unique_ptr<DbConnection> createEmbedded(const QString &name)
    {
        // The connection comes back still attached, since createDatabase() leaves it open. A test
        // that wants only the file must close it, as attachAndDetach() does.
        auto db = std::make_unique<DbConnection>(m_client);
        db->setDatabaseName(path(name));
        db->setUserName(QStringLiteral("SYSDBA"));
        db->setPassword(QStringLiteral("x"));
        db->createDatabase();
        return db;
    }

private slots:
    void initTestCase()
    {
        // If a check fails here, QtTest runs none of the test functions, so the tests can rely on
        // m_client being set.
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
        QVERIFY(error.isEmpty());
    }

    // QtTest calls this before each test function and again before each data row. That is why a
    // test with several rows can create the same file name, such as err.fdb, every time without
    // meeting the earlier one.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The server runs as its own user; it must reach the folder too.
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                 | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                 | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
    }

    // Runs after the test function has returned, also when a check ended it early. Its local
    // connections are destroyed by then, and only afterwards does QTemporaryDir delete the folder
    // with the database files.
    void cleanup() { m_dir.reset(); }

    void missingLibraryGivesFailureText()
    {
        QString error;
        const auto client = FbClient::load({QStringLiteral("libkorvan-no-such-fbclient.so.9")}, &error);
        QVERIFY(!client);
        QVERIFY2(error.contains(QLatin1String("libkorvan-no-such-fbclient")), qPrintable(error));

        // A library that loads but is no database client is refused too.
        const auto notClient = FbClient::load({QStringLiteral("libz.so.1")}, &error);
        // The library itself can be loaded, so the refusal has to come from the missing client
        // functions, and the message must name one by its isc_ prefix.
        QVERIFY(!notClient);
        QVERIFY2(error.contains(QLatin1String("isc_")), qPrintable(error));
    }

    void createStatementDoublesQuotes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("statement");
        QTest::newRow("plain") << "127.0.0.1:/db/a.fdb"
                               << "SYSDBA"
                               << "pw"
                               << QByteArray("CREATE DATABASE '127.0.0.1:/db/a.fdb' USER 'SYSDBA' "
                                             "PASSWORD 'pw' PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251");
        // Each quote inside a value is doubled and the value is then enclosed in quotes. The
        // password of two quotes becomes four, and with the enclosing pair the statement shows six
        // in a row.
        QTest::newRow("quotes everywhere")
            << "/db/it's.fdb"
            << "O'Brien"
            << "''"
            << QByteArray("CREATE DATABASE '/db/it''s.fdb' USER 'O''Brien' PASSWORD '''''' "
                          "PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251");
        // The quote after x is doubled, so the literal goes on to the last quote and the page size
        // of 16384 stays part of the password. The real PAGE_SIZE 4096 follows it.
        QTest::newRow("password that tries to end the literal")
            << "/db/a.fdb"
            << "SYSDBA"
            << "x' PAGE_SIZE 16384 --"
            << QByteArray("CREATE DATABASE '/db/a.fdb' USER 'SYSDBA' PASSWORD 'x'' PAGE_SIZE 16384 --' "
                          "PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251");
        // The statement is a byte array in code page 1251, so the four letters of the name take
        // one byte each, where UTF-8 would need eight.
        QTest::newRow("cyrillic user in code page 1251")
            << "/db/a.fdb" << QString::fromUtf8("Иван") << "p"
            << QByteArray("CREATE DATABASE '/db/a.fdb' USER '\xc8\xe2\xe0\xed' PASSWORD 'p' "
                          "PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251");
    }

    void createStatementDoublesQuotes()
    {
        QFETCH(QString, name);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, statement);
        // The statement is built by a static function, so this test needs neither a connection nor
        // an engine.
        QCOMPARE(DbConnection::createDatabaseStatement(name, user, password), statement);
    }

    // The database is made as the rest of the program needs it, at exactly the
    // path given, even when quotes sit in the path, user name and password.
    void createEmbeddedWithQuotes()
    {
        const QString file = path(QStringLiteral("it's a 'test'.fdb"));
        DbConnection db(m_client);
        QSignalSpy connectedSpy(&db, &DbConnection::connected);
        db.setDatabaseName(file);
        db.setUserName(QStringLiteral("O'Brien"));
        db.setPassword(QStringLiteral("x' PAGE_SIZE 16384 --"));
        db.createDatabase();
        QVERIFY(db.isConnected());
        // Creating a database leaves the connection attached but does not emit connected(); open()
        // does, as attachAndDetach() checks.
        QCOMPARE(connectedSpy.count(), 0);
        QVERIFY(QFileInfo::exists(file));

        DbTransaction tr(&db);
        // The engine itself is asked what it made. The owner of a system table is the user who
        // created the database, which shows how the user name arrived.
        const auto rows = run(db, tr,
                              "SELECT MON$PAGE_SIZE, MON$SQL_DIALECT, "
                              "(SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE), "
                              "(SELECT RDB$OWNER_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'RDB$DATABASE') "
                              "FROM MON$DATABASE");
        QCOMPARE(rows.size(), 1);
        // The password asked for 16384, so 4096 here proves that its text was not read as part of
        // the statement.
        QCOMPARE(rows[0][0].toInteger(), 4096);
        QCOMPARE(rows[0][1].toInteger(), 1);
        // Firebird pads these system name columns with blanks, hence the trimming before the
        // comparison.
        QCOMPARE(rows[0][2].toBytes().trimmed(), QByteArray("WIN1251"));
        // An unquoted user name is folded to upper case, so O'Brien is stored as O'BRIEN with its
        // single quote intact.
        QCOMPARE(rows[0][3].toBytes().trimmed(), QByteArray("O'BRIEN"));
        db.close();
        QVERIFY(!db.isConnected());

        // The creation leaves an existing database alone and says why.
        const qint64 size = QFileInfo(file).size();
        DbConnection again(m_client);
        again.setDatabaseName(file);
        again.setUserName(QStringLiteral("SYSDBA"));
        // QFAIL returns from the test function, so the catch block is reached only when
        // createDatabase() throws. The other expected failures below follow the same pattern.
        try {
            again.createDatabase();
            QFAIL("creating over an existing database succeeded");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(systemText(EEXIST)), qPrintable(e.message()));
            QVERIFY(e.iscCode() != 0);
            QVERIFY(e.sqlCode() < 0);
        }
        QVERIFY(!again.isConnected());
        // An unchanged size alone would not show that the file is still a database, so it is also
        // opened and read. The same object does this, which shows that a failed creation leaves a
        // connection usable.
        QCOMPARE(QFileInfo(file).size(), size);
        again.open();
        DbTransaction tr2(&again);
        QCOMPARE(count(again, tr2, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), 4096);
    }

    void attachAndDetach()
    {
        const QString file = path(QStringLiteral("a.fdb"));
        // The connection is a temporary that is destroyed at the end of this statement. Only the
        // file stays, ready to be attached by a connection that did not create it.
        createEmbedded(QStringLiteral("a.fdb"))->close();

        DbConnection db(m_client);
        QSignalSpy connectedSpy(&db, &DbConnection::connected);
        QSignalSpy disconnectedSpy(&db, &DbConnection::disconnected);
        db.setDatabaseName(file);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QStringLiteral("ignored by the embedded engine"));
        db.open();
        QVERIFY(db.isConnected());
        QCOMPARE(connectedSpy.count(), 1);
        DbTransaction tr(&db);
        // MON$ATTACHMENTS lists every attachment to the database; CURRENT_CONNECTION narrows it to
        // this one, so its own character set and protocol are read.
        const auto rows = run(db, tr,
                              "SELECT MON$SQL_DIALECT, C.RDB$CHARACTER_SET_NAME, A.MON$REMOTE_PROTOCOL "
                              "FROM MON$DATABASE, MON$ATTACHMENTS A "
                              "JOIN RDB$CHARACTER_SETS C ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID "
                              "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        QCOMPARE(rows[0][0].toInteger(), 1);
        QCOMPARE(rows[0][1].toBytes().trimmed(), QByteArray("WIN1251"));
        // A plain path is opened in this process, not through the server.
        QVERIFY(rows[0][2].isNull());
        db.close();
        QVERIFY(!db.isConnected());
        QCOMPARE(disconnectedSpy.count(), 1);
        // Closing a closed connection is allowed and must not emit disconnected() a second time.
        db.close();
        QCOMPARE(disconnectedSpy.count(), 1);

        db.setDatabaseName(path(QStringLiteral("missing.fdb")));
        try {
            db.open();
            QFAIL("attaching a missing file succeeded");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QLatin1String("missing.fdb")), qPrintable(e.message()));
            // The code is checked as well as the file name, so an unrelated failure that happens
            // to mention the path does not pass.
            QCOMPARE(e.iscCode(), long(isc_io_error));
        }
        QVERIFY(!db.isConnected());
        // Still one from the first open(): a failed attach must not announce a connection.
        QCOMPARE(connectedSpy.count(), 1);
    }

    void serverCreateAttachAndWrongPassword()
    {
        const QByteArray password = qgetenv("KORVAN_TEST_FB_PASSWORD");
        // An unset variable and an empty one are treated alike: the test is skipped and does not
        // fail.
        if (password.isEmpty())
            QSKIP("KORVAN_TEST_FB_PASSWORD is not set: no Firebird server to test against "
                  "(source scripts/start-firebird)");
        // The host prefix sends the request through the network protocol to the server, even
        // though the file lies in this test's own folder.
        const QString name = QStringLiteral("127.0.0.1:") + path(QStringLiteral("server.fdb"));
        {
            DbConnection db(m_client);
            db.setDatabaseName(name);
            db.setUserName(QStringLiteral("SYSDBA"));
            db.setPassword(QString::fromLocal8Bit(password));
            db.createDatabase();
            QVERIFY(db.isConnected());
            // Creating and attaching are separate calls to the server, so the connection is closed
            // and opened again to try the password in both.
            db.close();
            db.open();
            DbTransaction tr(&db);
            const auto rows = run(db, tr,
                                  "SELECT MON$PAGE_SIZE, MON$SQL_DIALECT, MON$REMOTE_PROTOCOL "
                                  "FROM MON$DATABASE, MON$ATTACHMENTS "
                                  "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
            QCOMPARE(rows[0][0].toInteger(), 4096);
            QCOMPARE(rows[0][1].toInteger(), 1);
            QVERIFY2(!rows[0][2].isNull(), "the attachment did not go through the server");
        }

        // The database created above exists and accepted the right password, so a failure here
        // comes from the login and not from a missing file.
        DbConnection db(m_client);
        db.setDatabaseName(name);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QString::fromLocal8Bit(password) + QStringLiteral("-wrong"));
        try {
            db.open();
            QFAIL("attaching with a wrong password succeeded");
        } catch (const DbError &e) {
            QCOMPARE(e.iscCode(), long(isc_login));
            QCOMPARE(e.sqlCode(), -902L);
            QVERIFY2(e.message().contains(QLatin1String("Your user name and password are not defined")),
                     qPrintable(e.message()));
        }
        QVERIFY(!db.isConnected());
    }

    void boundParametersRoundTrip()
    {
        auto db = createEmbedded(QStringLiteral("rt.fdb"));
        DbTransaction tr(db.get());
        // The table must be committed before the statements below can use it. The query in run()
        // starts the transaction, so its close does that.
        run(*db, tr,
            "CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(50) CHARACTER SET WIN1251, "
            "NUM INTEGER, BIG NUMERIC(15,2), TXT BLOB SUB_TYPE TEXT CHARACTER SET WIN1251)");

        // The value holds quotes and a number sign outside ASCII. As a bound parameter it travels
        // apart from the SQL text, so nothing in it is doubled.
        const QByteArray name = cp1251::encode(QString::fromUtf8("Офис 'Север' №1"));
        // This is 2097152 bytes. A Firebird blob segment holds at most 65535, so the text needs at
        // least 33 segments, and both writing and reading must join them without loss.
        const QByteArray blob = cp1251Text(2 * 1024 * 1024);
        const QByteArray shortBlob = cp1251::encode(QString::fromUtf8("[Common]\r\nИмя=Тест\r\n"));
        const QByteArray insert = "INSERT INTO T (ID, NAME, NUM, BIG, TXT) VALUES (?, ?, ?, ?, ?)";
        // The integer is the smallest that fits 32 bits; it is written as a difference because
        // 2147483648 does not fit an int. The fraction .25 is exact in binary, so the value can be
        // compared for equality after the round trip.
        run(*db, tr, insert,
            {DbValue::integer(1), DbValue::text(name), DbValue::integer(-2147483647 - 1), DbValue::floating(1234567.25),
             DbValue::blob(blob)});
        // A text given for a blob column is stored as that blob.
        run(*db, tr, insert,
            {DbValue::integer(2), DbValue::text(QByteArray()), DbValue::integer(7), DbValue::integer(3),
             DbValue::text(shortBlob)});
        run(*db, tr, insert, {DbValue::integer(3), DbValue::null(), DbValue::null(), DbValue::null(), DbValue::null()});
        // Missing trailing values are NULL.
        run(*db, tr, insert, {DbValue::integer(4)});

        DbQuery query(db.get(), &tr);
        query.setSql("SELECT ID, NAME, NUM, BIG, TXT FROM T WHERE NAME = ? OR ID >= ? ORDER BY ID");
        // The first condition finds row 1 and the second finds rows 2 to 4. The text "2" is
        // compared with an integer column, so the value has to be converted on the way.
        query.setParams({DbValue::text(name), DbValue::text("2")});
        query.exec();
        QCOMPARE(query.columnCount(), 5);
        // Columns are found without regard to case: the column TXT is asked for as txt and is the
        // fifth, so its index is 4.
        QCOMPARE(query.columnIndex("txt"), 4);

        QVERIFY(query.next());
        QCOMPARE(query.value("ID").toInteger(), 1);
        QCOMPARE(query.value("NAME").kind(), DbValue::Kind::Text);
        QCOMPARE(query.value("NAME").toBytes(), name);
        QCOMPARE(query.value("NUM").toInteger(), Q_INT64_C(-2147483648));
        QCOMPARE(query.value("BIG").toDouble(), 1234567.25);
        QCOMPARE(query.value("TXT").kind(), DbValue::Kind::Blob);
        const QByteArray back = query.value("TXT").toBytes();
        // The size is compared first, so a lost segment shows up as a plain difference of numbers.
        QCOMPARE(back.size(), blob.size());
        QVERIFY(back == blob);

        QVERIFY(query.next());
        QCOMPARE(query.value("ID").toInteger(), 2);
        // Firebird keeps an empty string apart from NULL, and the binding has to keep that
        // difference.
        QVERIFY(!query.value("NAME").isNull());
        QCOMPARE(query.value("NAME").toBytes(), QByteArray());
        QCOMPARE(query.value("BIG").toDouble(), 3.0);
        QCOMPARE(query.value("TXT").toBytes(), shortBlob);

        // Row 3 was given explicit nulls and row 4 only its ID; both must read back the same.
        for (int id = 3; id <= 4; ++id) {
            QVERIFY(query.next());
            QCOMPARE(query.value("ID").toInteger(), id);
            for (const char *column : {"NAME", "NUM", "BIG", "TXT"})
                QVERIFY2(query.value(column).isNull(), column);
        }
        QVERIFY(!query.next());
        // Asking again after the end must give false once more, not an error or a repeated row.
        QVERIFY(!query.next());
        query.close();

        // NULL in a condition matches nothing; a statement with no rows ends at once.
        query.setSql("SELECT ID FROM T WHERE NAME = ?");
        query.setParams({DbValue::null()});
        query.exec();
        QVERIFY(!query.next());
        query.close();

        // More values than markers is the caller's mistake, not a silent drop.
        query.setSql("SELECT ID FROM T WHERE ID = ?");
        query.setParams({DbValue::integer(1), DbValue::integer(2)});
        QVERIFY_THROWS_EXCEPTION(DbError, query.exec());
        // The failed exec() must not leave the query half open.
        QVERIFY(!query.isOpen());
    }

    // Variables inside a procedure body are written with a leading colon; the
    // text reaches the server unchanged, and "?" stays the only parameter.
    void procedureBodyRunsAsWritten()
    {
        auto db = createEmbedded(QStringLiteral("sp.fdb"));
        DbTransaction tr(db.get());
        // The text holds colons in both roles: :A, :X and :S are variables, while ':S' in quotes
        // is plain text. If colon names were taken for parameters, the procedure would not compile
        // or would lose its suffix.
        run(*db, tr,
            "CREATE PROCEDURE SP_TWICE (A INTEGER, S VARCHAR(20) CHARACTER SET WIN1251)\n"
            "RETURNS (B INTEGER, T VARCHAR(40) CHARACTER SET WIN1251)\n"
            "AS\n"
            "DECLARE VARIABLE X INTEGER;\n"
            "BEGIN\n"
            "  X = :A * 2;\n"
            "  B = :X;\n"
            "  T = :S || ':S';\n"
            "  SUSPEND;\n"
            "END");
        const QByteArray word = cp1251::encode(QString::fromUtf8("Юг"));
        const auto rows = run(*db, tr, "SELECT B, T FROM SP_TWICE(?, ?)", {DbValue::integer(21), DbValue::text(word)});
        QCOMPARE(rows.size(), 1);
        // The procedure doubles its first argument, so 21 gives 42, and it adds the suffix to the
        // second.
        QCOMPARE(rows[0][0].toInteger(), 42);
        QCOMPARE(rows[0][1].toBytes(), word + ":S");

        // An executable call hands back its one row the same way.
        const auto executed =
            run(*db, tr, "EXECUTE PROCEDURE SP_TWICE ?, ?", {DbValue::integer(-5), DbValue::text("a")});
        QCOMPARE(executed.size(), 1);
        QCOMPARE(executed[0][0].toInteger(), -10);
        QCOMPARE(executed[0][1].toBytes(), QByteArray("a:S"));
    }

    void serverErrorsCarryMessageAndCode_data()
    {
        // QFETCH must use the same types as these columns. The code is a long to match sqlCode(),
        // as QCOMPARE needs both sides to have one type.
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<long>("sqlCode");
        QTest::addColumn<QString>("text");
        QTest::newRow("syntax") << QByteArray("SELEC 1 FROM RDB$DATABASE") << -104L << "Token unknown";
        QTest::newRow("unknown table") << QByteArray("SELECT * FROM NO_SUCH_TABLE") << -204L << "NO_SUCH_TABLE";
        QTest::newRow("duplicate key") << QByteArray("INSERT INTO K VALUES (1)") << -803L << "PK_K";
        // Values the engine quotes come in the attachment's code page.
        QTest::newRow("duplicate key in code page 1251")
            << QByteArray("INSERT INTO N VALUES ('\xce\xf4\xe8\xf1 \xb9 1')") << -803L
            << QString::fromUtf8("'Офис № 1'");
        QTest::newRow("exception text in code page 1251")
            << QByteArray("EXECUTE BLOCK AS BEGIN EXCEPTION E_RU; END") << -836L << QString::fromUtf8("Ошибка офиса");
    }

    void serverErrorsCarryMessageAndCode()
    {
        QFETCH(QByteArray, sql);
        QFETCH(long, sqlCode);
        QFETCH(QString, text);
        // Tables, exception and first rows are set up for each data row, whichever of them its
        // statement needs. The commit ends the transaction that defined them, and the inserts then
        // start a new one.
        auto db = createEmbedded(QStringLiteral("err.fdb"));
        DbTransaction tr(db.get());
        run(*db, tr, "CREATE TABLE K (ID INTEGER NOT NULL, CONSTRAINT PK_K PRIMARY KEY (ID))");
        run(*db, tr, "CREATE TABLE N (NAME VARCHAR(20) NOT NULL, CONSTRAINT PK_N PRIMARY KEY (NAME))");
        run(*db, tr, "CREATE EXCEPTION E_RU '\xce\xf8\xe8\xe1\xea\xe0 \xee\xf4\xe8\xf1\xe0'");
        tr.commit();
        run(*db, tr, "INSERT INTO K VALUES (1)");
        run(*db, tr, "INSERT INTO N VALUES ('\xce\xf4\xe8\xf1 \xb9 1')");
        try {
            // The error may come up in any step of the query, so the whole path through run()
            // stands inside the try block.
            run(*db, tr, sql);
            QFAIL("the statement succeeded");
        } catch (const DbError &e) {
            QCOMPARE(e.sqlCode(), sqlCode);
            QVERIFY(e.iscCode() > 335544320L);
            QVERIFY2(e.message().contains(text), qPrintable(e.message()));
            // Every line of the status vector, not only the first.
            QVERIFY2(e.message().contains(QLatin1Char('\n')), qPrintable(e.message()));
        }
        // The failure left the connection usable.
        QCOMPARE(count(*db, tr, "SELECT COUNT(*) FROM K"), 1);
    }

    // The engine reports a failure of the system with the system's own text,
    // which the C library gives in the locale's encoding, and names the file
    // as it was given, in the file system's encoding: under ru_RU.UTF-8 both
    // are UTF-8, never code page 1251.
    void systemTextsAndFileNamesAreDecodedAsTheLocaleDoes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("code");
        QTest::newRow("create over an existing file") << "exists.fdb" << true << EEXIST;
        QTest::newRow("create over an existing file of a Cyrillic name")
            << QString::fromUtf8("Офис.fdb") << true << EEXIST;
        // No such folder is ever created, so the attach fails with the system's text for a missing
        // file.
        QTest::newRow("attach in a missing Cyrillic folder") << QString::fromUtf8("Нет такой/a.fdb") << false << ENOENT;
    }

    void systemTextsAndFileNamesAreDecodedAsTheLocaleDoes()
    {
        QFETCH(QString, file);
        QFETCH(bool, create);
        QFETCH(int, code);
        const QString expected = systemText(code);
        // Either text alone is enough to test with. With English messages the rows with Cyrillic
        // names still run and check how the file name is decoded.
        if (isAscii(expected) && isAscii(file))
            QSKIP("the C library says this in ASCII in this locale: run the tests under ru_RU.UTF-8");
        const QString name = path(file);
        if (create) {
            // The file is closed when this block ends, before the engine tries the name. It stays
            // empty, so its size can later show whether the failed creation wrote to it.
            QFile existing(name);
            QVERIFY(existing.open(QIODevice::WriteOnly));
        }
        DbConnection db(m_client);
        db.setDatabaseName(name);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QStringLiteral("x"));
        try {
            if (create)
                db.createDatabase();
            else
                db.open();
            QFAIL("the engine did not fail");
        } catch (const DbError &e) {
            const QString text = e.message();
            QVERIFY2(text.contains(expected), qPrintable(text));
            QVERIFY2(text.contains(name), qPrintable(text));
            // Neither the replacement character nor the text read as code page 1251.
            QVERIFY2(!text.contains(QChar::ReplacementCharacter), qPrintable(text));
            // Read in the wrong code page, each Cyrillic letter turns into two characters: Ф is D0
            // A4 in UTF-8, which code page 1251 shows as Р¤. An ASCII text would look the same
            // either way, so it is let through.
            QVERIFY2(isAscii(expected) || !text.contains(cp1251::decode(expected.toUtf8())), qPrintable(text));
        }
        QVERIFY(!db.isConnected());
        if (create)
            QCOMPARE(QFileInfo(name).size(), 0);
    }

    // korvanctl prints the same text in the terminal's encoding.
    void korvanctlPrintsTheSystemTextReadably()
    {
        const QString expected = systemText(EEXIST);
        if (isAscii(expected))
            QSKIP("the C library says this in ASCII in this locale: run the tests under ru_RU.UTF-8");
        const QString name = path(QStringLiteral("exists.fdb"));
        QFile existing(name);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // Closed before the other program starts, leaving an empty file on disk for it to run
        // into.
        existing.close();
        QProcess p;
        // LeakSanitizer's tracer can crash at the exit of a program that ran the
        // embedded engine in this locale; what is looked at here is the text.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVANCTL_PATH), {QStringLiteral("db"), QStringLiteral("create"), name});
        // This is false when the program could not be started as well as when it runs longer than
        // a minute.
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("korvanctl: database error: ")) && err.contains(expected),
                 qPrintable(err));
        QVERIFY2(!err.contains(cp1251::decode(expected.toUtf8())), qPrintable(err));
        // The exit code means something only after a normal exit, so that is checked first.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 4);
        // The file must still be empty: the refused creation wrote nothing into it.
        QCOMPARE(QFileInfo(name).size(), 0);
    }

    // Checks who ends a transaction. One started by a query is committed, but kept running, when
    // the last query using it closes; one begun with start() ends only when its owner says so.
    // What has been committed is watched through a second connection.
    void transactionEnds()
    {
        auto db = createEmbedded(QStringLiteral("tr.fdb"));
        DbTransaction tr(db.get());
        run(*db, tr, "CREATE TABLE R (ID INTEGER)");
        // A second attachment sees only what is committed.
        DbConnection other(m_client);
        other.setDatabaseName(db->databaseName());
        other.setUserName(QStringLiteral("SYSDBA"));
        other.open();
        DbTransaction otherTr(&other);
        // This transaction has an owner, so the counts below do not end it. It stays the same one
        // through the whole test and yet sees new rows appear, which works only if it reads what
        // others commit while it runs.
        otherTr.start();

        // Started by the query: committed, retaining, when the query closes.
        QVERIFY(tr.inTransaction());
        DbQuery query(db.get(), &tr);
        query.setSql("INSERT INTO R VALUES (1)");
        query.exec();
        // An INSERT returns no rows, so the query closes by itself within exec() and the commit
        // has already happened.
        QVERIFY(!query.isOpen());
        QVERIFY(tr.inTransaction());
        QCOMPARE(count(other, otherTr, "SELECT COUNT(*) FROM R WHERE ID = 1"), 1);

        // Started by its owner: closing queries commits nothing.
        tr.commit();
        QVERIFY(!tr.inTransaction());
        tr.start();
        query.setSql("INSERT INTO R VALUES (2)");
        query.exec();
        QVERIFY(tr.inTransaction());
        QCOMPARE(count(other, otherTr, "SELECT COUNT(*) FROM R WHERE ID = 2"), 0);
        // The work is made visible but the transaction goes on, still under its owner: row 3,
        // inserted next, is not committed when its query closes and can be rolled back.
        tr.commitRetaining();
        QVERIFY(tr.inTransaction());
        QCOMPARE(count(other, otherTr, "SELECT COUNT(*) FROM R WHERE ID = 2"), 1);
        query.setSql("INSERT INTO R VALUES (3)");
        query.exec();
        tr.rollback();
        QVERIFY(!tr.inTransaction());
        // Row 2 was kept by commitRetaining() and row 3 was undone, so the two together count 1.
        // This query also starts the transaction again, which is why a commit follows before the
        // next step.
        QCOMPARE(count(*db, tr, "SELECT COUNT(*) FROM R WHERE ID IN (2, 3)"), 1);
        QCOMPARE(count(*db, tr, "SELECT COUNT(*) FROM R WHERE ID = 3"), 0);

        // An open result keeps the query's transaction running until the last
        // query using it closes.
        tr.commit();
        // The reader starts the transaction and stays open, so the insert finishing inside it must
        // not commit. Row 4 becomes visible only once reader.close() runs.
        DbQuery reader(db.get(), &tr);
        reader.setSql("SELECT ID FROM R");
        reader.exec();
        query.setSql("INSERT INTO R VALUES (4)");
        query.exec();
        QCOMPARE(count(other, otherTr, "SELECT COUNT(*) FROM R WHERE ID = 4"), 0);
        reader.close();
        QCOMPARE(count(other, otherTr, "SELECT COUNT(*) FROM R WHERE ID = 4"), 1);

        otherTr.commit();
        // The commit above ended the transaction, and committing one that is not running is an
        // error.
        QVERIFY_THROWS_EXCEPTION(DbError, otherTr.commit());
    }

    void idleTimeoutClosesAndNotifies()
    {
        auto db = createEmbedded(QStringLiteral("idle.fdb"));
        DbTransaction tr(db.get());
        run(*db, tr, "CREATE TABLE I (ID INTEGER)");
        DbQuery query(db.get(), &tr);
        QSignalSpy idleSpy(db.get(), &DbConnection::idleTimedOut);
        QSignalSpy disconnectedSpy(db.get(), &DbConnection::disconnected);

        // In milliseconds, and short so that the test stays quick.
        db->setIdleTimeout(300);
        // Work keeps the connection open for longer than the time-out.
        QElapsedTimer busy;
        busy.start();
        // The loop runs for three time-outs, while the pauses of 60 between statements stay well
        // below the 300 allowed. qWait() processes events, so a time-out that had come due could
        // be delivered during it.
        while (busy.elapsed() < 900) {
            query.setSql("INSERT INTO I VALUES (1)");
            query.exec();
            QTest::qWait(60);
        }
        QVERIFY(db->isConnected());
        QCOMPARE(idleSpy.count(), 0);

        // An open result and uncommitted work do not keep it open.
        tr.start();
        run(*db, tr, "INSERT INTO I VALUES (2)");
        query.setSql("SELECT ID FROM I");
        query.exec();
        // Waits in the event loop for up to ten time-outs, which leaves room for a slow machine.
        QVERIFY(idleSpy.wait(3000));
        QCOMPARE(idleSpy.count(), 1);
        QCOMPARE(disconnectedSpy.count(), 1);
        QVERIFY(!db->isConnected());
        // The query and the transaction must notice that their connection has gone; otherwise they
        // would go on with handles that no longer exist.
        QVERIFY(!query.isOpen());
        QVERIFY(!tr.inTransaction());
        QVERIFY_THROWS_EXCEPTION(DbError, query.exec());

        // The closed connection opens again and its objects work on.
        db->open();
        query.setSql("SELECT COUNT(*) FROM I WHERE ID = 2");
        query.exec();
        QVERIFY(query.next());
        // The row inserted just before the time-out must still be there: closing an idle
        // connection does not lose that work.
        QCOMPARE(query.value(0).toInteger(), 1);
        query.close();
        // Zero turns the time-out off. The wait of 500 is longer than the earlier 300, so a timer
        // left running would close the connection and raise the count.
        db->setIdleTimeout(0);
        QTest::qWait(500);
        QVERIFY(db->isConnected());
        QCOMPARE(idleSpy.count(), 1);
    }
};

// The main function made here creates a QCoreApplication without a GUI. The tests need it for the
// event loop behind the idle time-out, and on Unix it also takes over the locale from the
// environment, on which systemText() depends.
QTEST_GUILESS_MAIN(TestDbClient)
#include "test_dbclient.moc"
