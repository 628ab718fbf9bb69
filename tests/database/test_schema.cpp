// The embedded schema scripts, run against real Firebird databases.
//
// The program's own database layer is not used here: isql-fb drives the
// embedded engine (a plain file path, no server), so these tests only depend on
// the scripts and on Firebird. Every script is cut at "^" and run one statement
// at a time, each committed, with the version statement appended to scripts 1
// to 3, as the updater does.

#include "settings/Cp1251.h"
#include "files/ResUtils.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

namespace {

using Row = QMap<QString, QString>; // column name -> value, "<null>" for NULL
// isql prints a NULL column as this text, so comparing with it tells NULL from an empty string. A
// column that really held these six characters would read the same.
const QString kNull = QStringLiteral("<null>");

// Scripts, literals and file names reach isql as code page 1251 bytes, which matches the SET NAMES
// WIN1251 that prologue() sends before it connects.
QByteArray toCp1251(const QString &s)
{
    return cp1251::encode(s);
}

// The way back for what isql prints: column values go through it in parseList(), error text in
// Isql::run().
QString fromCp1251(const QByteArray &b)
{
    return cp1251::decode(b);
}

// A text as one SQL string literal (isql takes no bound parameters).
QByteArray lit(const QString &s)
{
    // Encoding comes first and quoting second. In code page 1251 a letter is one byte, so
    // replacing the quote byte cannot cut into another letter. O'Neil becomes 'O''Neil'. An empty
    // text gives '' and not NULL, so a caller that wants NULL has to write the word itself, as
    // userLogin() does.
    QByteArray b = toCp1251(s);
    b.replace("'", "''");
    return "'" + b + "'";
}

// The updater's cut: the text before each "^", stripped of blanks and line
// breaks; whatever follows the last "^" is dropped.
QList<QByteArray> splitScript(QByteArray text)
{
    // With "a^ b ^tail" the result is "a" and "b". Two terminators with nothing between them give
    // an empty element, which is kept so that scriptsAreCutIntoTheirStatements() can report it.
    // The cut knows no SQL: a "^" inside a literal or a comment would end the statement too.
    QList<QByteArray> out;
    for (qsizetype pos = text.indexOf('^'); pos >= 0; pos = text.indexOf('^')) {
        out.append(text.left(pos).trimmed());
        // The terminator goes along with the statement, so the next search starts behind it. The
        // text is taken by value because this loop eats it up.
        text.remove(0, pos + 1);
    }
    return out;
}

// The script as the updater runs it. The added UPDATE ends in "^", so splitScript() returns it as
// one more statement, the last one, and the version changes only after the script's own statements
// have been committed.
QByteArray scriptWithVersion(int v)
{
    QByteArray text = LoadResourceText("sqldata", QStringLiteral("SQL%1").arg(v), false);
    // Script 0 writes the DBRELEASE row itself. For the later scripts, text behind their last "^"
    // ends up in front of this UPDATE within the same statement, so it may be no more than blanks
    // or a comment.
    if (v > 0)
        text += QByteArray("\r\nUPDATE DBOPTIONS SET MINVALUE=") + QByteArray::number(v)
                + " WHERE (OPTIONNAME='DBRELEASE')^";
    return text;
}

// Holds no state: each run() is a process and a connection of its own. The input therefore has to
// begin with prologue(), and nothing set in one run, such as the terminator or list mode, carries
// over to the next.
class Isql
{
public:
    static QString path()
    {
        // The search path is tried first, then two fixed folders. The result is empty when neither
        // has the tool; initTestCase() checks for that before anything is run.
        QString p = QStandardPaths::findExecutable("isql-fb");
        if (p.isEmpty())
            p = QStandardPaths::findExecutable("isql-fb", {"/usr/bin", "/opt/firebird/bin"});
        return p;
    }

    // Runs `input` through isql; true when no statement failed.
    static bool run(const QByteArray &input, QByteArray *out, QString *err)
    {
        // Through a file, not a pipe: isql reads a pipe as typed input and
        // drops bytes outside ASCII, which would lose every Cyrillic letter.
        QTemporaryFile file;
        // isql opens the file by its name, so the bytes have to be out of Qt's write buffer before
        // it starts, or it would read a shortened input. The file object lives to the end of the
        // function and removes the file then, after isql is done with it.
        if (!file.open() || file.write(input) != input.size() || !file.flush()) {
            *err = "cannot write the isql input";
            return false;
        }
        QProcess p;
        // No password is passed: the database is a plain path opened by the embedded engine, and
        // the user name comes with the CONNECT or CREATE DATABASE statement in the input.
        p.start(path(), {"-q", "-i", file.fileName()});
        if (!p.waitForStarted(10000)) {
            *err = "isql-fb did not start";
            return false;
        }
        // After a kill the process is waited for as well, so that it no longer holds the database
        // file open when the function returns.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            *err = "isql-fb did not finish";
            return false;
        }
        *out = p.readAllStandardOutput();
        const QByteArray e = p.readAllStandardError();
        // Dialect 1 makes the server warn about DATE; only failures count.
        const bool failed = p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0
                            || e.contains("Statement failed") || e.contains("Use CONNECT or CREATE");
        *err = fromCp1251(e);
        // On success *err may still hold warnings, so a caller has to go by the returned value and
        // not by whether the text is empty. sql() clears the text for its own callers for this
        // reason.
        return !failed;
    }
};

// The opening lines for one isql run. With create set, the run makes the file and is connected to
// it; otherwise the file has to exist already.
QByteArray prologue(const QString &db, bool create)
{
    // The order counts. A new database takes its dialect from the client that creates it, and the
    // connection takes its character set when it is made, so both are set before CREATE or
    // CONNECT. BAIL ends the run at the first failed statement, so that the later ones do not work
    // on a half-built schema.
    QByteArray s = "SET SQL DIALECT 1;\nSET NAMES WIN1251;\nSET BAIL ON;\n";
    if (create)
        s += "CREATE DATABASE " + lit(db) + " USER 'SYSDBA' PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251;\n";
    else
        s += "CONNECT " + lit(db) + " USER 'SYSDBA';\n";
    return s;
}

// Applies scripts from+1 .. to; from = -1 creates the database first.
bool upgrade(const QString &db, int from, int to, QString *err)
{
    // Creation is a run of its own, so that the file exists and isql has let go of it before gfix
    // opens it.
    if (from < 0) {
        QByteArray out;
        if (!Isql::run(prologue(db, true), &out, err))
            return false;
        // Each statement is committed on its own; without forced writes the
        // hundred-odd commits take a fraction of the time. Only speed depends on it.
        const QString gfix = QStandardPaths::findExecutable("gfix");
        // gfix may be missing and its result is not looked at: with forced writes left on, the
        // upgrade is slower and otherwise the same.
        if (!gfix.isEmpty())
            QProcess::execute(gfix, {"-write", "async", "-user", "SYSDBA", db});
    }
    // The terminator is switched to "^" because procedure bodies contain ";". AUTODDL goes off so
    // that commits happen only where the loop below writes them.
    QByteArray in = prologue(db, false);
    in += "SET AUTODDL OFF;\nSET TERM ^ ;\n";
    // upgrade(db, -1, 3) runs scripts 0, 1, 2 and 3; upgrade(db, 1, 3) runs 2 and 3 on a database
    // that is already there.
    for (int v = from + 1; v <= to; ++v) {
        // A statement S goes in as S, a line with "^", then COMMIT^. The line break before the "^"
        // keeps a "--" comment at the end of S from swallowing the terminator. As each statement
        // is committed by itself, a failed upgrade leaves those before the failure in the
        // database.
        for (const QByteArray &stmt : splitScript(scriptWithVersion(v)))
            in += stmt + "\n^\nCOMMIT^\n";
    }
    QByteArray out;
    return Isql::run(in, &out, err);
}

// Parses isql's list mode: "NAME   value" lines, a blank line between rows.
QList<Row> parseList(const QByteArray &out)
{
    // Made for values that fit on one line. A line break inside a value would make its next line
    // look like another column, and two columns of the same name in one row leave only the later
    // one, so queries give computed columns an alias of their own.
    QList<Row> rows;
    Row cur;
    for (const QByteArray &rawLine : out.split('\n')) {
        QByteArray line = rawLine;
        while (line.endsWith('\r') || line.endsWith(' '))
            line.chop(1);
        // A blank line closes the row collected so far. Several in a row, or one before the first
        // row, add nothing, because an empty row is not stored.
        if (line.isEmpty()) {
            if (!cur.isEmpty())
                rows.append(cur);
            cur.clear();
            continue;
        }
        // The name ends at the first blank and the rest is the padded value. For a column holding
        // an empty text only the name is left after trimming, which gives an empty value, distinct
        // from kNull. Blanks at either end of a value are lost, so tests about blanks ask the
        // database for the length.
        const qsizetype sp = line.indexOf(' ');
        const QString name = fromCp1251(sp < 0 ? line : line.left(sp));
        const QString value = sp < 0 ? QString() : fromCp1251(line.mid(sp).trimmed());
        cur.insert(name, value);
    }
    // The last row counts even if no blank line follows it.
    if (!cur.isEmpty())
        rows.append(cur);
    return rows;
}

// Runs ";"-terminated statements in one transaction, committed at the end.
// Returns the rows of every SELECT in order.
QList<Row> sql(const QString &db, const QByteArray &statements, QString *err = nullptr)
{
    // Each call is a separate connection and transaction, so what it commits is there for the next
    // call. List mode is what parseList() reads. The default ";" stays the terminator, which rules
    // out creating procedures through this function.
    QByteArray in = prologue(db, false) + "SET LIST ON;\n" + statements + "\nCOMMIT;\n";
    QByteArray out;
    QString e;
    const bool ok = Isql::run(in, &out, &e);
    // A caller that expects a failure passes err and gets the message, or an empty text on success
    // even if isql warned. Without err a failure is only logged and the test goes on, to fail at
    // its next comparison.
    if (err)
        *err = ok ? QString() : e;
    else if (!ok)
        qWarning().noquote() << "statement failed:" << e;
    // Rows printed before a failed statement are returned too, so a test that depends on the count
    // compares the size of the list first.
    return parseList(out);
}

// One value from a query that must give exactly one row. Anything else comes back as a marker such
// as "<0 rows>", so the QCOMPARE in the calling test fails and shows the cause in place of the
// value. The column is looked up as isql prints it, in upper case unless the query quotes the
// alias.
QString one(const QString &db, const QByteArray &select, const QString &column)
{
    const QList<Row> rows = sql(db, select);
    if (rows.size() != 1)
        return QStringLiteral("<%1 rows>").arg(rows.size());
    return rows.first().value(column, QStringLiteral("<no column %1>").arg(column));
}

} // namespace

// The scripts are run once into a template, and the test functions that need a version 3 database
// each work on a copy of it, once per data row. No test sees rows or generator values left by
// another, which is why they can compare exact numbers such as OFID 1. The upgrade test builds its
// own database from version 1.
class TestSchema : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_template; // an empty database brought to version 3, copied per test
    // Gives each copy a file name of its own. QFile::copy() does not overwrite, so a name used
    // twice would make the second copy fail.
    int m_seq = 0;

    // Copying the plain file works because no isql is attached to the template at that time: each
    // run has ended before its function returns. On failure the name is empty, and callers check
    // it before they use it.
    QString freshDatabase()
    {
        const QString db = m_dir.filePath(QStringLiteral("t%1.fdb").arg(++m_seq));
        if (!QFile::copy(m_template, db))
            return QString();
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        return db;
    }

    // One office with a text; its OFID.
    static QString addOffice(const QString &db, const QString &key, const QString &text)
    {
        // Selecting from the procedure is what runs it, and sql() commits. The 1 is the kind, one
        // of the two that the scripts put into TB_DATATYPES. If the store fails, the query below
        // finds no row and the caller gets "<0 rows>" instead of a number.
        sql(db, "SELECT * FROM SP_SETDATABYID(" + lit(key) + ", 1, " + lit(text) + ");");
        return one(db, "SELECT OFID FROM TB_OFFICE_DATA WHERE PKEY = " + lit(key) + ";", "OFID");
    }

private slots:
    void initTestCase();

    void scriptsAreCutIntoTheirStatements_data();
    void scriptsAreCutIntoTheirStatements();
    void emptyDatabaseReachesVersion3();
    void objectsCarryTheirNames();
    void proceduresHoldExactlyTheirGrants();

    void unknownOfficeReadsAsMissing();
    void storingAndFetchingTrackTheModifiedFlag();
    void officeKeys_data();
    void officeKeys();
    void cyrillicTextRoundTrips();

    void blockingsGetData_data();
    void blockingsGetData();
    void blockingsSetLinkAndPassword();

    void callLegsAndDurations();

    void userLogin_data();
    void userLogin();
    void openLoginsAreClosed();

    void upgradeFromVersion1KeepsRowsAndNumbersNewOffices();
};

// Qt Test calls this before the test functions, and a skip or a failure here keeps them from
// running, so none of them has to ask whether isql or the template is there.
void TestSchema::initTestCase()
{
    if (Isql::path().isEmpty())
        QSKIP("isql-fb (package firebird3.0-utils) is not installed; the scripts cannot be run");
    QVERIFY(m_dir.isValid());
    m_template = m_dir.filePath("template.fdb");
    QString err;
    QVERIFY2(upgrade(m_template, -1, 3, &err), qPrintable(err));
}

// The numbers count the statements of the script as embedded, without the version statement: SQL1
// is cut into 14 here, while upgrade() runs 15 for it. Whoever adds a statement to a script has to
// raise its number here.
void TestSchema::scriptsAreCutIntoTheirStatements_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("statements");
    QTest::newRow("SQL0") << 0 << 22;
    QTest::newRow("SQL1") << 1 << 14;
    QTest::newRow("SQL2") << 2 << 38;
    QTest::newRow("SQL3") << 3 << 45;
}

void TestSchema::scriptsAreCutIntoTheirStatements()
{
    QFETCH(int, version);
    QFETCH(int, statements);
    // Loaded directly and not through scriptWithVersion(), because the appended UPDATE would
    // change the count and put DBRELEASE into scripts 1 to 3.
    const QByteArray text = LoadResourceText("sqldata", QStringLiteral("SQL%1").arg(version), false);
    QVERIFY(!text.isEmpty());

    const QList<QByteArray> parts = splitScript(text);
    QCOMPARE(parts.size(), statements);
    for (const QByteArray &p : parts)
        QVERIFY2(!p.isEmpty(), "an empty statement between two terminators");

    // Only script 0 sets the version itself; the updater adds it to the others.
    QCOMPARE(text.contains("DBRELEASE"), version == 0);

    // CR LF line ends throughout, and nothing that is not code page 1251 text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The two checks go in opposite directions: the first finds a line feed without its
        // carriage return, the second a carriage return without its line feed. The bounds are
        // tested first, so a text that starts or ends with one of them is not read out of range.
        if (text[i] == '\n')
            QVERIFY2(i > 0 && text[i - 1] == '\r', "a line that does not end in CR LF");
        if (text[i] == '\r')
            QVERIFY2(i + 1 < text.size() && text[i + 1] == '\n', "a lone CR");
    }
    QVERIFY(text.endsWith("\r\n"));
    QVERIFY(!fromCp1251(text).contains(QChar::ReplacementCharacter));

    // The tail after the last terminator is never run: it may hold only a comment.
    const QByteArray tail = text.mid(text.lastIndexOf('^') + 1).trimmed();
    // For scripts 1 to 3 scriptWithVersion() joins this tail to the version UPDATE. A comment in
    // front of it does no harm; anything else would become part of that statement.
    QVERIFY2(tail.isEmpty() || (tail.startsWith("/*") && tail.endsWith("*/")), tail.constData());

    // The numbering ends after script 3.
    QVERIFY(LoadResourceText("sqldata", "SQL4", true).isEmpty());
}

// Checks what scripts 0 to 3 leave behind in a database without offices: the version row, the two
// kinds, no trace of the TB_PLAINDATA objects and the first numbers of the generators.
void TestSchema::emptyDatabaseReachesVersion3()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());

    // The version is the MINVALUE of the only row in DBOPTIONS. It reads 3 because the UPDATE
    // appended to script 3 was the last statement to run.
    const QList<Row> opt = sql(db, "SELECT MINVALUE, STRVALUE FROM DBOPTIONS;");
    QCOMPARE(opt.size(), 1);
    QCOMPARE(opt[0].value("MINVALUE"), QString("3"));
    QCOMPARE(opt[0].value("STRVALUE"), kNull);

    const QList<Row> types = sql(db, "SELECT DATATYPE_ID, DATATYPE_NAME FROM TB_DATATYPES ORDER BY 1;");
    QCOMPARE(types.size(), 2);
    QCOMPARE(types[0].value("DATATYPE_ID"), QString("1"));
    QCOMPARE(types[0].value("DATATYPE_NAME"), QString::fromUtf8("Настройки сценария Корван"));
    QCOMPARE(types[1].value("DATATYPE_ID"), QString("2"));
    QCOMPARE(types[1].value("DATATYPE_NAME"), QString::fromUtf8("Настройки сценария Тарлен"));

    // TB_PLAINDATA is where version 1 keeps the offices, as the upgrade test shows. By version 3
    // the table, its generator and its trigger have to be gone, each looked up in its own system
    // table.
    QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TB_PLAINDATA';", "N"),
             QString("0"));
    QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'GEN_PLAINDATA_OFID';", "N"),
             QString("0"));
    QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TB_PLAINDATA_BI';", "N"),
             QString("0"));
    QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM TB_OFFICE_DATA;", "N"), QString("0"));

    // The generators start where the schema says: kinds go on at 3, calls and offices at 1.
    sql(db, "INSERT INTO TB_DATATYPES (DATATYPE_ID, DATATYPE_NAME) VALUES (NULL, 'x');");
    // The row was inserted with a NULL number. Kinds 1 and 2 are taken, so the generated number is
    // the highest and MAX finds it.
    QCOMPARE(one(db, "SELECT MAX(DATATYPE_ID) AS M FROM TB_DATATYPES;", "M"), QString("3"));
    QCOMPARE(addOffice(db, "first", "t"), QString("1"));
    // NULL as the first argument asks for a new call, so the returned number is the first one of
    // the call generator.
    QCOMPARE(one(db, "SELECT NEW_CALL_ID FROM SP_CALL_NEW(NULL, 1, '1', 0, 'a', 'b');", "NEW_CALL_ID"), QString("1"));

    // The dialect is fixed when the file is created, so this shows that the first line of
    // prologue() took effect.
    QCOMPARE(one(db, "SELECT MON$SQL_DIALECT AS D, MON$PAGE_SIZE AS P FROM MON$DATABASE;", "D"), QString("1"));
}

// Reads the names back from Firebird's system tables. Those columns are padded with blanks, so
// each is trimmed before it is joined or compared.
void TestSchema::objectsCarryTheirNames()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());

    // SP_SETDATABYID inserts by position, so the column order is part of the schema.
    QStringList cols;
    for (const Row &r : sql(db, "SELECT TRIM(RDB$FIELD_NAME) AS F FROM RDB$RELATION_FIELDS "
                                "WHERE RDB$RELATION_NAME = 'TB_OFFICE_DATA' ORDER BY RDB$FIELD_POSITION;"))
        cols << r.value("F");
    QCOMPARE(cols.join(','), QString("OFID,PKEY,DATATYPE,DATAMODIFIED,TEXTDATA"));

    // One text per constraint, as name, table and type. Constraints of other types, such as NOT
    // NULL, are filtered out, as are the system tables.
    QStringList got;
    for (const Row &r : sql(db, "SELECT TRIM(RDB$CONSTRAINT_NAME) || ':' || TRIM(RDB$RELATION_NAME) || ':' "
                                "|| TRIM(RDB$CONSTRAINT_TYPE) AS C FROM RDB$RELATION_CONSTRAINTS "
                                "WHERE RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY') "
                                "AND RDB$RELATION_NAME NOT STARTING WITH 'RDB$' "
                                "AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' "
                                "AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$' "
                                "ORDER BY 1;"))
        got << r.value("C");
    // The prefix of a name does not tell its type: FK_TB_DATATYPES and FK_TB_OFFICE_DATA are
    // primary keys. TB_USER_CALL_HISTORY has a primary key here and no foreign key, which
    // callLegsAndDurations() makes use of.
    QStringList expected = {
        "FK_TB_BLOCKINGS_1:TB_BLOCKINGS:FOREIGN KEY",
        "FK_TB_DATATYPES:TB_DATATYPES:PRIMARY KEY",
        "FK_TB_OFFICE_DATA:TB_OFFICE_DATA:PRIMARY KEY",
        "FK_TB_OFFICE_DATATYPE:TB_OFFICE_DATA:FOREIGN KEY",
        "FK_TB_USERS_1:TB_USERS:FOREIGN KEY",
        "FK_TB_USER_TERMINAL_HISTORY_1:TB_USER_TERMINAL_HISTORY:FOREIGN KEY",
        "PKDBOPTIONS:DBOPTIONS:PRIMARY KEY",
        "PK_TB_BLOCKINGS:TB_BLOCKINGS:PRIMARY KEY",
        "PK_TB_DEPARTMENTS:TB_DEPARTMENTS:PRIMARY KEY",
        "PK_TB_USERS:TB_USERS:PRIMARY KEY",
        "PK_TB_USER_CALL_HISTORY:TB_USER_CALL_HISTORY:PRIMARY KEY",
        "PK_TB_USER_ON_DEPARTMENT:TB_USER_ON_DEPARTMENT:PRIMARY KEY",
        "PK_TB_USER_TERMINAL_HISTORY:TB_USER_TERMINAL_HISTORY:PRIMARY KEY",
        "UNQ1_TB_USERS:TB_USERS:UNIQUE",
        "UNQ_TB_OFFICE_DATA:TB_OFFICE_DATA:UNIQUE",
    };
    // Both lists are sorted by Qt, because the database may order characters such as "_" and ":"
    // differently from QString.
    expected.sort();
    got.sort();
    QCOMPARE(got, expected);

    QCOMPARE(one(db,
                 "SELECT TRIM(RDB$RELATION_NAME) AS R FROM RDB$INDICES "
                 "WHERE RDB$INDEX_NAME = 'TB_USER_TERMINAL_HISTORY_IDX1';",
                 "R"),
             QString("TB_USER_TERMINAL_HISTORY"));

    // Each entry is name, type, position and inactive flag, so ":1:0:0" means before insert,
    // position 0 and active. The filter on the system flag leaves out the triggers that Firebird
    // makes for itself.
    QStringList triggers;
    for (const Row &r : sql(db, "SELECT TRIM(RDB$TRIGGER_NAME) || ':' || RDB$TRIGGER_TYPE || ':' "
                                "|| RDB$TRIGGER_SEQUENCE || ':' || RDB$TRIGGER_INACTIVE AS T FROM RDB$TRIGGERS "
                                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1;"))
        triggers << r.value("T");
    // Type 1 is "before insert".
    QCOMPARE(triggers, QStringList({"TB_DATATYPES_BI:1:0:0", "TB_OFFICE_DATA_BI:1:0:0"}));
}

// Compares the full set of privileges held by triggers and procedures, so a missing grant and an
// extra one both fail the test.
void TestSchema::proceduresHoldExactlyTheirGrants()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());

    // In RDB$USER_PRIVILEGES a user type of 2 is a trigger and 5 a procedure; grants to people are
    // left out here. Being a set, it counts a privilege recorded twice once.
    QSet<QString> got;
    for (const Row &r : sql(db, "SELECT TRIM(RDB$USER) || ':' || TRIM(RDB$RELATION_NAME) || ':' "
                                "|| TRIM(RDB$PRIVILEGE) AS G FROM RDB$USER_PRIVILEGES "
                                "WHERE RDB$USER_TYPE IN (2, 5);"))
        got.insert(r.value("G"));

    QSet<QString> expected;
    auto grant = [&](const QString &privs, const QString &table, const QStringList &to) {
        for (const QString &who : to)
            for (const QChar p : privs)
                expected.insert(who + ':' + table + ':' + p);
    };
    grant("SU", "TB_OFFICE_DATA", {"SP_GETDATABYID", "SP_SETMODIFIEDSTATEBYID"});
    grant("ISU", "TB_OFFICE_DATA", {"SP_SETDATABYID"});
    grant("S", "TB_OFFICE_DATA",
          {"SP_GETMODIFIEDSTATEBYID", "SP_BLOCKINGS_GETDATA", "SP_BLOCKINGS_SETLINK", "SP_BLOCKINGS_SETPWD",
           "SP_USER_LOGIN"});
    grant("S", "TB_BLOCKINGS", {"SP_BLOCKINGS_GETDATA"});
    grant("SU", "TB_BLOCKINGS", {"SP_BLOCKINGS_SETLINK", "SP_BLOCKINGS_SETPWD"});
    grant("S", "TB_USERS", {"SP_USER_LOGIN"});
    grant("ISU", "TB_USER_TERMINAL_HISTORY", {"SP_USER_LOGIN"});
    grant("SU", "TB_USER_TERMINAL_HISTORY", {"SP_USER_LOGOUT", "SP_USER_LOGIN_CLEAR"});
    grant("IS", "TB_USER_CALL_HISTORY", {"SP_CALL_NEW"});
    grant("SU", "TB_USER_CALL_HISTORY", {"SP_CALL_ANSWER", "SP_CALL_DESTROY"});
    grant("UR", "TB_DATATYPES", {"TB_DATATYPES_BI"});

    // The sets have no fixed order, so both become sorted lists. QCOMPARE can then name the first
    // entry that differs.
    QStringList gotList(got.begin(), got.end());
    QStringList expectedList(expected.begin(), expected.end());
    gotList.sort();
    expectedList.sort();
    // Nothing is left on the dropped TB_PLAINDATA and nothing more is granted.
    QCOMPARE(gotList, expectedList);

    // LIST joins the one-letter privileges, which the inner query has sorted, so delete, insert,
    // references, select and update read as DIRSU. Only those held with the right to pass them on
    // are counted.
    QCOMPARE(
        one(db,
            "SELECT CAST(LIST(TRIM(RDB$PRIVILEGE), '') AS VARCHAR(20)) AS P FROM (SELECT RDB$PRIVILEGE FROM RDB$USER_PRIVILEGES "
            "WHERE RDB$USER = 'SYSDBA' AND RDB$RELATION_NAME = 'TB_DATATYPES' AND RDB$GRANT_OPTION = 1 "
            "ORDER BY 1);",
            "P"),
        QString("DIRSU"));
}

// The office "known" is there to show that calls for another key leave an existing row alone.
void TestSchema::unknownOfficeReadsAsMissing()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());
    addOffice(db, "known", "text");

    const QList<Row> rows = sql(db, "SELECT ISMODIFIED, OUTDATA FROM SP_GETDATABYID('unknown');"
                                    "SELECT ISMODIFIED FROM SP_GETMODIFIEDSTATEBYID('unknown');"
                                    "SELECT ISMODIFIED FROM SP_SETMODIFIEDSTATEBYID('unknown', 7);");
    QCOMPARE(rows.size(), 3);
    // The answer for an unknown key is -1 from both reading procedures, but 1 from the one that
    // sets the flag. Its result therefore does not tell whether the office exists.
    QCOMPARE(rows[0].value("ISMODIFIED"), QString("-1"));
    QCOMPARE(rows[0].value("OUTDATA"), kNull);
    QCOMPARE(rows[1].value("ISMODIFIED"), QString("-1"));
    QCOMPARE(rows[2].value("ISMODIFIED"), QString("1"));
    // Neither call created nor touched a row.
    QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM TB_OFFICE_DATA;", "N"), QString("1"));
    QCOMPARE(one(db, "SELECT DATAMODIFIED FROM TB_OFFICE_DATA;", "DATAMODIFIED"), QString("1"));
}

// Follows the flag of office A through store, fetch, second store and explicit setting. Office B
// is stored once and shows that fetching A does not clear the flag of other rows.
void TestSchema::storingAndFetchingTrackTheModifiedFlag()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());

    QCOMPARE(one(db, "SELECT OUTRESULT FROM SP_SETDATABYID('A', 2, 'first');", "OUTRESULT"), QString("0"));
    addOffice(db, "B", "other");
    Row r = sql(db, "SELECT OFID, DATATYPE, DATAMODIFIED, CAST(TEXTDATA AS VARCHAR(100)) AS T "
                    "FROM TB_OFFICE_DATA WHERE PKEY = 'A';")
                .value(0);
    QCOMPARE(r.value("OFID"), QString("1"));
    QCOMPARE(r.value("DATATYPE"), QString("2"));
    QCOMPARE(r.value("DATAMODIFIED"), QString("1"));
    QCOMPARE(r.value("T"), QString("first"));

    // Fetching hands out the text and clears the flag.
    const QList<Row> fetch = sql(db, "SELECT ISMODIFIED, CAST(OUTDATA AS VARCHAR(100)) AS T FROM SP_GETDATABYID('A');"
                                     "SELECT ISMODIFIED FROM SP_GETMODIFIEDSTATEBYID('A');"
                                     "SELECT ISMODIFIED FROM SP_GETMODIFIEDSTATEBYID('B');");
    // The fetch reports the flag as it was before the call, 1, and clears it. The state query
    // after it in the same run therefore reads 0 for A, while B still reads 1.
    QCOMPARE(fetch.size(), 3);
    QCOMPARE(fetch[0].value("ISMODIFIED"), QString("1"));
    QCOMPARE(fetch[0].value("T"), QString("first"));
    QCOMPARE(fetch[1].value("ISMODIFIED"), QString("0"));
    QCOMPARE(fetch[2].value("ISMODIFIED"), QString("1"));

    // Storing again keeps the row and its number and marks it modified.
    QCOMPARE(one(db, "SELECT OUTRESULT FROM SP_SETDATABYID('A', 1, 'second');", "OUTRESULT"), QString("0"));
    r = sql(db, "SELECT OFID, DATATYPE, DATAMODIFIED, CAST(TEXTDATA AS VARCHAR(100)) AS T "
                "FROM TB_OFFICE_DATA WHERE PKEY = 'A';")
            .value(0);
    QCOMPARE(r.value("OFID"), QString("1"));
    QCOMPARE(r.value("DATATYPE"), QString("1"));
    QCOMPARE(r.value("DATAMODIFIED"), QString("1"));
    QCOMPARE(r.value("T"), QString("second"));
    QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM TB_OFFICE_DATA;", "N"), QString("2"));

    // Other flag values come only through SP_SETMODIFIEDSTATEBYID; NULL reads as 0
    // for the state query and as "missing" (-1) for the fetch, which still hands out the text.
    const QList<Row> state = sql(db, "SELECT ISMODIFIED FROM SP_SETMODIFIEDSTATEBYID('A', 5);"
                                     "SELECT ISMODIFIED FROM SP_GETMODIFIEDSTATEBYID('A');"
                                     "SELECT ISMODIFIED FROM SP_SETMODIFIEDSTATEBYID('A', NULL);"
                                     "SELECT ISMODIFIED FROM SP_GETMODIFIEDSTATEBYID('A');"
                                     "SELECT ISMODIFIED, CAST(OUTDATA AS VARCHAR(100)) AS T FROM SP_GETDATABYID('A');");
    // The flag goes to 5 and reads as 5, then to NULL, which reads as 0 in the state query and -1
    // in the fetch. The statements share one run, so their order decides these values.
    QCOMPARE(state.size(), 5);
    QCOMPARE(state[0].value("ISMODIFIED"), QString("1"));
    QCOMPARE(state[1].value("ISMODIFIED"), QString("5"));
    QCOMPARE(state[3].value("ISMODIFIED"), QString("0"));
    QCOMPARE(state[4].value("ISMODIFIED"), QString("-1"));
    QCOMPARE(state[4].value("T"), QString("second"));

    // A kind that TB_DATATYPES does not know is refused.
    QString err;
    // Kind 9 is in no row of TB_DATATYPES, so the foreign key stops the store and its name appears
    // in the message. Passing err keeps this expected failure out of the log.
    sql(db, "SELECT OUTRESULT FROM SP_SETDATABYID('C', 9, 'x');", &err);
    QVERIFY2(err.contains("FK_TB_OFFICE_DATATYPE"), qPrintable(err));
}

// The key has room for 50 characters. A 51st that is a letter is refused, but a blank beyond the
// limit is dropped, and blanks at the end do not count when keys are compared. "abc" and "abc"
// with two blanks are thus one office.
void TestSchema::officeKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("sameAs"); // a key stored first that must name the same office
    QTest::addColumn<bool>("accepted");

    const QString k50 = QString(50, 'k');
    QTest::newRow("quotes") << QString("O'Neil \"main\"") << QString() << true;
    QTest::newRow("cyrillic") << QString::fromUtf8("Офис №1 Ёлки") << QString() << true;
    QTest::newRow("50 characters") << k50 << QString() << true;
    QTest::newRow("51 characters") << (k50 + 'x') << QString() << false;
    QTest::newRow("50 and a trailing blank") << (k50 + ' ') << k50 << true;
    QTest::newRow("trailing blanks") << QString("abc  ") << QString("abc") << true;
}

void TestSchema::officeKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, sameAs);
    QFETCH(bool, accepted);
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());

    // Stays empty for the rows without sameAs. Otherwise it holds the number of the office stored
    // first, which the second store has to keep.
    QString firstOfid;
    if (!sameAs.isEmpty())
        firstOfid = addOffice(db, sameAs, "before");

    QString err;
    sql(db, "SELECT OUTRESULT FROM SP_SETDATABYID(" + lit(key) + ", 1, 'stored');", &err);
    // The refused row has no sameAs, so nothing was stored before it and the table has to be empty
    // after the failure.
    if (!accepted) {
        QVERIFY2(err.contains("truncation"), qPrintable(err));
        QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM TB_OFFICE_DATA;", "N"), QString("0"));
        return;
    }
    QVERIFY2(err.isEmpty(), qPrintable(err));
    // One row is right in both cases: either the key was new, or the store found the office under
    // its other spelling and updated it.
    QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM TB_OFFICE_DATA;", "N"), QString("1"));
    if (!firstOfid.isEmpty())
        QCOMPARE(one(db, "SELECT OFID FROM TB_OFFICE_DATA;", "OFID"), firstOfid);

    const Row r =
        sql(db, "SELECT ISMODIFIED, CAST(OUTDATA AS VARCHAR(100)) AS T FROM SP_GETDATABYID(" + lit(key) + ");")
            .value(0);
    QCOMPARE(r.value("ISMODIFIED"), QString("1"));
    QCOMPARE(r.value("T"), QString("stored"));
    // Left out when another key came first, because the row may keep that first spelling: "abc"
    // has 3 characters, while the key tested has 5. CHAR_LENGTH is compared because parseList()
    // would trim blanks and hide a difference.
    if (sameAs.isEmpty()) {
        QCOMPARE(one(db, "SELECT CHAR_LENGTH(PKEY) AS L FROM TB_OFFICE_DATA;", "L"), QString::number(key.size()));
        QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM TB_OFFICE_DATA WHERE PKEY = " + lit(key) + ";", "N"), QString("1"));
    }
}

void TestSchema::cyrillicTextRoundTrips()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());
    // Besides the alphabet the text has Ё, ё, № and the angle quotes, which lie outside the
    // unbroken run of letters from А to я in code page 1251 and would be the first to suffer from
    // a wrong conversion.
    const QString text = QString::fromUtf8("[Common] Абонент=Ёжик «ёлка» №5 АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ "
                                           "абвгдежзийклмнопрстуфхцчшщъыьэюя");
    addOffice(db, "cp", text);
    const Row r = sql(db, "SELECT ISMODIFIED, CAST(OUTDATA AS VARCHAR(200)) AS T FROM SP_GETDATABYID('cp');").value(0);
    QCOMPARE(r.value("T"), text);
    // One byte a letter: the text is kept in code page 1251, not in a wider form.
    QCOMPARE(one(db, "SELECT OCTET_LENGTH(TEXTDATA) AS B FROM TB_OFFICE_DATA;", "B"),
             QString::number(toCp1251(text).size()));
}

// The test stores number 200 with password pw for office A. Only a check of 0 or less lets a wrong
// password through; NULL counts as a check. The last three rows use the right password and check
// 0, so that the number or the office alone is the reason for finding nothing.
void TestSchema::blockingsGetData_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("check"); // INCHECKPWD as SQL text
    QTest::addColumn<bool>("found");

    QTest::newRow("right password, checked") << "A"
                                             << "200"
                                             << "pw"
                                             << "1" << true;
    QTest::newRow("wrong password, checked") << "A"
                                             << "200"
                                             << "bad"
                                             << "1" << false;
    QTest::newRow("wrong password, not checked") << "A"
                                                 << "200"
                                                 << "bad"
                                                 << "0" << true;
    QTest::newRow("no password, not checked (negative)") << "A"
                                                         << "200"
                                                         << ""
                                                         << "-1" << true;
    QTest::newRow("wrong password, check NULL") << "A"
                                                << "200"
                                                << "bad"
                                                << "NULL" << false;
    QTest::newRow("unknown number") << "A"
                                    << "201"
                                    << "pw"
                                    << "0" << false;
    QTest::newRow("number of another office") << "B"
                                              << "200"
                                              << "pw"
                                              << "0" << false;
    QTest::newRow("unknown office") << "Z"
                                    << "200"
                                    << "pw"
                                    << "0" << false;
}

void TestSchema::blockingsGetData()
{
    QFETCH(QString, key);
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(QString, check);
    QFETCH(bool, found);
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());
    const QString ofid = addOffice(db, "A", "a");
    addOffice(db, "B", "b");
    // The values go in by position: office, number, password, linked number, status and result. A
    // change to the column order of TB_BLOCKINGS has to be followed here and in the other tests
    // that insert into it.
    sql(db, "INSERT INTO TB_BLOCKINGS VALUES (" + ofid.toLatin1() + ", '200', 'pw', '300', 7, 9);");

    // The check value is put in as bare SQL so that NULL and -1 can be passed. When nothing is
    // found the procedure must still return one row of NULLs: without a row, value(0) would give
    // an empty Row, whose values differ from kNull, and the comparisons would fail.
    const Row r = sql(db, "SELECT * FROM SP_BLOCKINGS_GETDATA(" + lit(key) + ", " + lit(number) + ", " + lit(password)
                              + ", " + check.toLatin1() + ");")
                      .value(0);
    QCOMPARE(r.value("LINKNUMBER"), found ? QString("300") : kNull);
    QCOMPARE(r.value("NUMBERSTATUS"), found ? QString("7") : kNull);
    QCOMPARE(r.value("RESULT"), found ? QString("9") : kNull);
    QCOMPARE(r.value("BLOCKNUMBERPWD"), found ? QString("pw") : kNull);
}

// Traces one row through the changes as password, link, status and result: pw|300|7|9 stays after
// the refused calls, becomes pw|400|3|9 with the new link and new|400|3|5 with the new password.
void TestSchema::blockingsSetLinkAndPassword()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());
    const QString ofid = addOffice(db, "A", "a");
    addOffice(db, "B", "b");
    sql(db, "INSERT INTO TB_BLOCKINGS VALUES (" + ofid.toLatin1() + ", '200', 'pw', '300', 7, 9);");
    const QByteArray state = "SELECT BLOCKNUMBERPWD, LINKNUMBER, NUMBERSTATUS, RESULT FROM TB_BLOCKINGS;";
    // Reads the row again at each call. No WHERE is needed, as the table holds this one row.
    auto current = [&] {
        const Row r = sql(db, state).value(0);
        return QStringList{r.value("BLOCKNUMBERPWD"), r.value("LINKNUMBER"), r.value("NUMBERSTATUS"), r.value("RESULT")}
            .join('|');
    };

    // The password is always compared, and the office must own the number.
    const QList<Row> refused = sql(db, "SELECT OUTRESULT FROM SP_BLOCKINGS_SETLINK('A', '200', 'bad', '400', 1);"
                                       "SELECT OUTRESULT FROM SP_BLOCKINGS_SETLINK('B', '200', 'pw', '400', 1);"
                                       "SELECT OUTRESULT FROM SP_BLOCKINGS_SETLINK('Z', '200', 'pw', '400', 1);"
                                       "SELECT OUTRESULT FROM SP_BLOCKINGS_SETPWD('A', '200', 'bad', 'new', 1);"
                                       "SELECT OUTRESULT FROM SP_BLOCKINGS_SETPWD('B', '200', 'pw', 'new', 1);");
    // A wrong password, a number of another office and an unknown office are all answered with -1,
    // so the caller cannot tell them apart.
    QCOMPARE(refused.size(), 5);
    for (const Row &r : refused)
        QCOMPARE(r.value("OUTRESULT"), QString("-1"));
    QCOMPARE(current(), QString("pw|300|7|9"));

    QCOMPARE(one(db, "SELECT OUTRESULT FROM SP_BLOCKINGS_SETLINK('A', '200', 'pw', '400', 3);", "OUTRESULT"),
             QString("0"));
    // The last argument of SETLINK goes to the status and leaves the result at 9. For SETPWD below
    // it is the other way round: the result becomes 5 and the status stays 3.
    QCOMPARE(current(), QString("pw|400|3|9"));

    QCOMPARE(one(db, "SELECT OUTRESULT FROM SP_BLOCKINGS_SETPWD('A', '200', 'pw', 'new', 5);", "OUTRESULT"),
             QString("0"));
    QCOMPARE(current(), QString("new|400|3|5"));
    // The old password no longer opens the number.
    QCOMPARE(one(db, "SELECT OUTRESULT FROM SP_BLOCKINGS_SETLINK('A', '200', 'pw', '500', 1);", "OUTRESULT"),
             QString("-1"));
}

// The office numbers 4 and 5 exist nowhere in this database. That works because the call history
// has no foreign key to the offices.
void TestSchema::callLegsAndDurations()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());

    const QList<Row> legs = sql(db, "SELECT * FROM SP_CALL_NEW(NULL, 4, '101', 2, 'from', 'to');"
                                    "SELECT * FROM SP_CALL_NEW(1, 4, '102', 3, 'f1', 't1');"
                                    "SELECT * FROM SP_CALL_NEW(1, 4, '103', 3, 'f2', 't2');"
                                    "SELECT * FROM SP_CALL_NEW(NULL, 5, '104', 1, 'x', 'y');");
    QCOMPARE(legs.size(), 4);
    // Written as call/leg. NULL starts a new call at leg 0, and passing 1 adds the next leg to
    // call 1. The numbers hold only in a fresh database, where the call generator has not been
    // used.
    const QStringList expected = {"1/0", "1/1", "1/2", "2/0"};
    for (int i = 0; i < legs.size(); ++i)
        QCOMPARE(legs[i].value("NEW_CALL_ID") + '/' + legs[i].value("NEW_SUBCALL_ID"), expected[i]);

    Row r = sql(db, "SELECT * FROM TB_USER_CALL_HISTORY WHERE CALL_ID = 1 AND SUBCALL_ID = 1;").value(0);
    QCOMPARE(r.value("OF_ID"), QString("4"));
    QCOMPARE(r.value("LOCAL_NUMBER"), QString("102"));
    QCOMPARE(r.value("CALL_TYPE"), QString("3"));
    QCOMPARE(r.value("CALLER_ID"), QString("f1"));
    QCOMPARE(r.value("CALLED_ID"), QString("t1"));
    QCOMPARE(r.value("CALL_STATUS"), QString("0"));
    QVERIFY(r.value("CALL_BEGIN_TIME") != kNull);
    QCOMPARE(r.value("TALK_DURATION"), kNull);

    sql(db, "EXECUTE PROCEDURE SP_CALL_ANSWER(1, 1);");
    r = sql(db, "SELECT CALL_STATUS, TALK_DURATION, CALL_ANSWER_TIME FROM TB_USER_CALL_HISTORY "
                "WHERE CALL_ID = 1 AND SUBCALL_ID = 1;")
            .value(0);
    // The status runs from 0 for a new leg over 1 for an answered one to 2 for an ended one.
    // Answering sets the duration from NULL to 0.
    QCOMPARE(r.value("CALL_STATUS"), QString("1"));
    QCOMPARE(r.value("TALK_DURATION"), QString("0"));
    QVERIFY(r.value("CALL_ANSWER_TIME") != kNull);

    // Put the answer 90 seconds in the past: the duration is the talk time in seconds plus one.
    sql(db, "UPDATE TB_USER_CALL_HISTORY SET CALL_ANSWER_TIME = CALL_ANSWER_TIME - 90.0 / 86400 "
            "WHERE CALL_ID = 1 AND SUBCALL_ID = 1;"
            "EXECUTE PROCEDURE SP_CALL_DESTROY(1, 1, 16, 'rec-1');"
            "EXECUTE PROCEDURE SP_CALL_DESTROY(1, 2, 17, NULL);");
    r = sql(db, "SELECT * FROM TB_USER_CALL_HISTORY WHERE CALL_ID = 1 AND SUBCALL_ID = 1;").value(0);
    QCOMPARE(r.value("CALL_STATUS"), QString("2"));
    const int duration = r.value("TALK_DURATION").toInt();
    // 90 seconds plus one make 91. The upper bound of 93 leaves room for the time that passes
    // between the answer and the end, as each sql() call starts a new process.
    QVERIFY2(duration >= 91 && duration <= 93, qPrintable(r.value("TALK_DURATION")));
    QCOMPARE(r.value("CALL_DESTROY_REASON"), QString("16"));
    QCOMPARE(r.value("TALK_REC_ID"), QString("rec-1"));
    QVERIFY(r.value("CALL_END_TIME") != kNull);

    // Never answered: no duration.
    r = sql(db, "SELECT * FROM TB_USER_CALL_HISTORY WHERE CALL_ID = 1 AND SUBCALL_ID = 2;").value(0);
    // Leg 2 was ended without having been answered: it gets status, reason and end time like leg
    // 1, but its duration stays NULL and not 0.
    QCOMPARE(r.value("CALL_STATUS"), QString("2"));
    QCOMPARE(r.value("TALK_DURATION"), kNull);
    QCOMPARE(r.value("CALL_DESTROY_REASON"), QString("17"));
    QVERIFY(r.value("CALL_END_TIME") != kNull);

    // Other legs are untouched.
    QCOMPARE(
        one(db, "SELECT CALL_STATUS FROM TB_USER_CALL_HISTORY WHERE CALL_ID = 1 AND SUBCALL_ID = 0;", "CALL_STATUS"),
        QString("0"));
}

// Result 1 is a login and 2 a known user with a wrong or missing password; NULL means that the
// office has no such user. In the case of 2 the number and the name are still returned, so only
// the result tells whether the login succeeded. "Secret" against "secret" shows that case matters.
void TestSchema::userLogin_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("nic");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("identified");
    QTest::addColumn<bool>("loggedIn");

    QTest::newRow("right password") << "A"
                                    << "ivan"
                                    << "secret"
                                    << "1" << true << true;
    QTest::newRow("wrong password") << "A"
                                    << "ivan"
                                    << "Secret"
                                    << "2" << true << false;
    QTest::newRow("no password given") << "A"
                                       << "ivan" << QString() << "2" << true << false;
    QTest::newRow("unknown user") << "A"
                                  << "petr"
                                  << "secret" << kNull << false << false;
    QTest::newRow("user of another office") << "B"
                                            << "ivan"
                                            << "secret" << kNull << false << false;
    QTest::newRow("unknown office") << "Z"
                                    << "ivan"
                                    << "secret" << kNull << false << false;
}

void TestSchema::userLogin()
{
    QFETCH(QString, key);
    QFETCH(QString, nic);
    QFETCH(QString, password);
    QFETCH(QString, result);
    QFETCH(bool, identified);
    QFETCH(bool, loggedIn);
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());
    const QString ofid = addOffice(db, "A", "a");
    addOffice(db, "B", "b");
    sql(db, "INSERT INTO TB_USERS VALUES (11, " + ofid.toLatin1() + ", 'ivan', 'secret', "
                + lit(QString::fromUtf8("Иванов Иван")) + ");");

    // A null QString stands for no password and becomes SQL NULL. lit() would turn it into '',
    // which is a different argument.
    const QByteArray pw = password.isNull() ? QByteArray("NULL") : lit(password);
    const Row r =
        sql(db, "SELECT * FROM SP_USER_LOGIN(" + lit(key) + ", " + lit(nic) + ", " + pw + ", '105');").value(0);
    QCOMPARE(r.value("A_USER_RESULT"), result);
    QCOMPARE(r.value("A_USER_ID"), identified ? QString("11") : kNull);
    QCOMPARE(r.value("A_USER_FIO"), identified ? QString::fromUtf8("Иванов Иван") : kNull);

    // Only a successful login leaves a row, and that row is open: its logout time is NULL.
    const QList<Row> logins = sql(db, "SELECT USER_ID, LOCAL_NUMBER, LOGOUT_TIME FROM TB_USER_TERMINAL_HISTORY;");
    QCOMPARE(logins.size(), loggedIn ? 1 : 0);
    if (loggedIn) {
        QCOMPARE(logins[0].value("USER_ID"), QString("11"));
        QCOMPARE(logins[0].value("LOCAL_NUMBER"), QString("105"));
        QCOMPARE(logins[0].value("LOGOUT_TIME"), kNull);
    }
}

// Two users are logged in, so that closing the logins of one can be seen to leave the other's
// alone.
void TestSchema::openLoginsAreClosed()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());
    const QByteArray ofid = addOffice(db, "A", "a").toLatin1();
    sql(db, "INSERT INTO TB_USERS VALUES (11, " + ofid
                + ", 'ivan', 'secret', 'I');"
                  "INSERT INTO TB_USERS VALUES (12, "
                + ofid + ", 'olga', 'pw2', 'O');");
    const QByteArray open = "SELECT USER_ID, COUNT(*) AS N FROM TB_USER_TERMINAL_HISTORY "
                            "WHERE LOGOUT_TIME IS NULL GROUP BY USER_ID ORDER BY USER_ID;";
    // Gives the open logins per user, as "11:1 12:1". A user without one does not appear, and the
    // text is empty when no login is open.
    auto openLogins = [&] {
        QStringList s;
        for (const Row &r : sql(db, open))
            s << r.value("USER_ID") + ':' + r.value("N");
        return s.join(' ');
    };

    // A second login (login times are part of the key, so they must differ) closes the first.
    sql(db, "SELECT A_USER_RESULT FROM SP_USER_LOGIN('A', 'ivan', 'secret', '101');"
            "SELECT A_USER_RESULT FROM SP_USER_LOGIN('A', 'olga', 'pw2', '102');"
            "UPDATE TB_USER_TERMINAL_HISTORY SET LOGIN_TIME = LOGIN_TIME - 1;"
            "SELECT A_USER_RESULT FROM SP_USER_LOGIN('A', 'ivan', 'secret', '103');");
    // Three logins make three rows, but only two are open: the second login of user 11 closed the
    // one at 101 and left the one at 103. The UPDATE between them moved the earlier logins back by
    // one day, as a number subtracted from a date counts days.
    QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM TB_USER_TERMINAL_HISTORY;", "N"), QString("3"));
    QCOMPARE(openLogins(), QString("11:1 12:1"));
    QCOMPARE(one(db,
                 "SELECT LOCAL_NUMBER FROM TB_USER_TERMINAL_HISTORY WHERE USER_ID = 11 "
                 "AND LOGOUT_TIME IS NULL;",
                 "LOCAL_NUMBER"),
             QString("103"));

    const QList<Row> out = sql(db, "SELECT A_USER_RESULT FROM SP_USER_LOGOUT(11);"
                                   "SELECT A_USER_RESULT FROM SP_USER_LOGOUT(11);"
                                   "SELECT A_USER_RESULT FROM SP_USER_LOGOUT(99);");
    QCOMPARE(out.size(), 3);
    // The first logout closes the login and returns 1. A second one, like one for an unknown user,
    // finds nothing open and returns 0.
    QCOMPARE(out[0].value("A_USER_RESULT"), QString("1"));
    QCOMPARE(out[1].value("A_USER_RESULT"), QString("0"));
    QCOMPARE(out[2].value("A_USER_RESULT"), QString("0"));
    QCOMPARE(openLogins(), QString("12:1"));

    sql(db, "EXECUTE PROCEDURE SP_USER_LOGIN_CLEAR;");
    QCOMPARE(openLogins(), QString());
    // Clearing ends the open logins but deletes none: the three rows are still there as history.
    QCOMPARE(one(db, "SELECT COUNT(*) AS N FROM TB_USER_TERMINAL_HISTORY;", "N"), QString("3"));
}

void TestSchema::upgradeFromVersion1KeepsRowsAndNumbersNewOffices()
{
    // Built here from scripts 0 and 1, since the template is at version 3 already. The name cannot
    // meet one from freshDatabase(), which begin with "t".
    const QString db = m_dir.filePath("v1.fdb");
    QString err;
    QVERIFY2(upgrade(db, -1, 1, &err), qPrintable(err));
    QCOMPARE(one(db, "SELECT MINVALUE FROM DBOPTIONS;", "MINVALUE"), QString("1"));

    // Version 1 stores by (key, text); its generator hands out 2, 3, ...
    const QString textA = QString::fromUtf8("[Common] Название=Главный офис");
    // A, B and C get the numbers 2, 3 and 4. Fetching B clears its flag, so the rows differ in it
    // and the copy can be shown to carry the flag over and not set it anew.
    sql(db, "SELECT * FROM SP_SETDATABYID('A', " + lit(textA)
                + ");"
                  "SELECT * FROM SP_SETDATABYID('B', 'text B');"
                  "SELECT * FROM SP_SETDATABYID('C', 'text C');"
                  "SELECT * FROM SP_GETDATABYID('B');");
    QCOMPARE(one(db, "SELECT MAX(OFID) AS M FROM TB_PLAINDATA;", "M"), QString("4"));
    // A blockable number of office A, provided from outside as the scenario expects.
    sql(db, "INSERT INTO TB_BLOCKINGS SELECT OFID, '200', 'pw', '300', 7, 9 FROM TB_PLAINDATA WHERE PKEY = 'A';");

    // Runs scripts 2 and 3 on the filled database, including the blocking that refers to office A.
    // The offices have to move to TB_OFFICE_DATA under their old numbers, or that reference would
    // no longer fit.
    QVERIFY2(upgrade(db, 1, 3, &err), qPrintable(err));

    QCOMPARE(one(db, "SELECT MINVALUE FROM DBOPTIONS;", "MINVALUE"), QString("3"));
    QStringList rows;
    for (const Row &r : sql(db, "SELECT OFID, PKEY, DATATYPE, DATAMODIFIED, CAST(TEXTDATA AS VARCHAR(100)) AS T "
                                "FROM TB_OFFICE_DATA ORDER BY OFID;"))
        rows << QStringList{r.value("OFID"), r.value("PKEY"), r.value("DATATYPE"), r.value("DATAMODIFIED"),
                            r.value("T")}
                    .join('|');
    // Number, key, text and flag are those of version 1: B keeps its 0 after the fetch. The kind
    // is new, and the copied offices get 1.
    QCOMPARE(rows, QStringList({"2|A|1|1|" + textA, "3|B|1|0|text B", "4|C|1|1|text C"}));

    // New offices are numbered past the copied rows.
    QCOMPARE(one(db, "SELECT OUTRESULT FROM SP_SETDATABYID('D', 1, 'text D');", "OUTRESULT"), QString("0"));
    QCOMPARE(one(db, "SELECT OUTRESULT FROM SP_SETDATABYID('E', 1, 'text E');", "OUTRESULT"), QString("0"));
    // The highest copied number is 4, so D and E have to get 5 and 6. A generator that started
    // over would hand out numbers that the copied offices already hold.
    QCOMPARE(one(db,
                 "SELECT CAST(LIST(OFID) AS VARCHAR(20)) AS L FROM (SELECT OFID FROM TB_OFFICE_DATA "
                 "WHERE PKEY IN ('D', 'E') ORDER BY OFID);",
                 "L"),
             QString("5,6"));

    // The copied text and the blocking still answer through the final procedures.
    const Row a = sql(db, "SELECT ISMODIFIED, CAST(OUTDATA AS VARCHAR(100)) AS T FROM SP_GETDATABYID('A');").value(0);
    // A was not fetched before the upgrade, so its flag is still 1 at this first fetch.
    QCOMPARE(a.value("ISMODIFIED"), QString("1"));
    QCOMPARE(a.value("T"), textA);
    QCOMPARE(one(db, "SELECT LINKNUMBER FROM SP_BLOCKINGS_GETDATA('A', '200', 'pw', 1);", "LINKNUMBER"),
             QString("300"));
    // The foreign key of the blockings has to exist after the move as well, once and under the
    // same name as in a database that was brought to version 3 without offices.
    QCOMPARE(one(db,
                 "SELECT COUNT(*) AS N FROM RDB$RELATION_CONSTRAINTS "
                 "WHERE RDB$CONSTRAINT_NAME = 'FK_TB_BLOCKINGS_1';",
                 "N"),
             QString("1"));
}

// Gives the test a QCoreApplication without any GUI, which is enough for running processes. The
// moc file is included below because the class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
