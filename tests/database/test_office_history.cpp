#include "database/DbError.h"
#include "database/OfficeHistory.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"
#include "settings/Cp1251.h"
#include "support/TestDatabase.h"

#include "support/EngineProcess.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// A configuration with the given subscribers (number, time-out) and masks.
QByteArray config(const QList<QPair<int, int>> &subscribers, const QByteArrayList &masks = {})
{
    QByteArray text = "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=x\r\n";
    for (int i = 0; i < subscribers.size(); ++i)
        text += "[Number." + QByteArray::number(i) + "]\r\nNumber=" + QByteArray::number(subscribers[i].first)
                + "\r\nTimeout=" + QByteArray::number(subscribers[i].second) + "\r\n";
    if (!masks.isEmpty()) {
        text += "[Masks]\r\n";
        for (int i = 0; i < masks.size(); ++i)
            text += "Mask" + QByteArray::number(i) + "=" + masks[i] + "\r\n";
    }
    return text;
}

// Every row of a query, its values joined by "|".
QStringList rows(DbQuery &query, const QByteArray &sql)
{
    QStringList out;
    query.close();
    query.setSql(sql);
    query.clearParams();
    query.exec();
    while (query.next()) {
        QStringList values;
        for (int c = 0; c < query.columnCount(); ++c) {
            const DbValue v = query.value(c);
            values.append(v.isNull() ? QStringLiteral("<null>") : QString::fromLatin1(v.toBytes()).trimmed());
        }
        out.append(values.join(QLatin1Char('|')));
    }
    query.close();
    return out;
}

// The schema's objects and the rows of its tables, as the update tests see them.
QStringList dump(TestDatabase &db)
{
    DbQuery &q = db.query;
    QStringList out;
    const auto section = [&](const char *title, const QByteArray &sql) {
        out.append(QStringLiteral("== %1").arg(QLatin1String(title)));
        out += rows(q, sql);
    };
    section("tables", "SELECT RDB$RELATION_NAME, RDB$VIEW_SOURCE FROM RDB$RELATIONS "
                      "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    section(
        "fields",
        "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, RF.RDB$FIELD_POSITION, RF.RDB$NULL_FLAG, "
        "RF.RDB$DEFAULT_SOURCE, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_LENGTH, F.RDB$CHARACTER_SET_ID, "
        "CASE WHEN RF.RDB$FIELD_SOURCE STARTING WITH 'RDB$' THEN '' ELSE RF.RDB$FIELD_SOURCE END "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE COALESCE(RF.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2");
    section("domains", "SELECT RDB$FIELD_NAME, RDB$FIELD_TYPE, RDB$FIELD_LENGTH, RDB$NULL_FLAG FROM RDB$FIELDS "
                       "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$FIELD_NAME NOT STARTING WITH 'RDB$' ORDER BY 1");
    section("procedures", "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES "
                          "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    section("triggers", "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, "
                        "RDB$TRIGGER_INACTIVE, RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
                        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    section("indexes", "SELECT I.RDB$INDEX_NAME, I.RDB$RELATION_NAME, I.RDB$UNIQUE_FLAG, I.RDB$FOREIGN_KEY, "
                       "S.RDB$FIELD_NAME, S.RDB$FIELD_POSITION FROM RDB$INDICES I LEFT JOIN RDB$INDEX_SEGMENTS S "
                       "ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 6");
    section("constraints",
            "SELECT RDB$CONSTRAINT_TYPE, RDB$RELATION_NAME, RDB$INDEX_NAME FROM RDB$RELATION_CONSTRAINTS "
            "WHERE RDB$RELATION_NAME NOT STARTING WITH 'RDB$' AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' "
            "AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$' ORDER BY 2, 1, 3");
    section("grants", "SELECT RDB$USER, RDB$PRIVILEGE, RDB$RELATION_NAME, RDB$FIELD_NAME FROM RDB$USER_PRIVILEGES "
                      "WHERE RDB$RELATION_NAME NOT STARTING WITH 'RDB$' AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' "
                      "AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$' ORDER BY 1, 2, 3, 4");
    section("generators",
            "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    section("options", "SELECT * FROM DBOPTIONS ORDER BY OPTIONNAME");
    section("offices", "SELECT OFID, PKEY, DATATYPE, DATAMODIFIED, TEXTDATA FROM TB_OFFICE_DATA ORDER BY OFID");
    return out;
}

// A database that is already there, with the program's objects on it.
struct OpenDatabase
{
    OpenDatabase(const QString &path, const std::shared_ptr<const FbClient> &client)
        : connection(client), transaction(&connection), query(&connection, &transaction)
    {
        connection.setDatabaseName(path);
        connection.setUserName(QStringLiteral("SYSDBA"));
        connection.setPassword(QStringLiteral("x"));
        connection.open();
    }

    DbConnection connection;
    DbTransaction transaction;
    DbQuery query;
};

// The office holding `text`, with `count` versions of it in the history, as
// long use would have left them; far quicker than as many stores.
bool fillHistory(DbQuery &query, DbTransaction &transaction, const QByteArray &id, int count, const QByteArray &text)
{
    saveOfficeText(query, id, text);
    QString reason;
    if (!prepareOfficeHistory(query, transaction, &reason)) {
        qWarning("%s", qPrintable(reason));
        return false;
    }
    query.close();
    if (transaction.inTransaction())
        transaction.commit();
    transaction.start();
    for (int v = 1; v <= count; ++v) {
        query.setSql("INSERT INTO KORVAN_OFFICE_HISTORY (PKEY, VERSION_NO, TEXT_SIZE, TEXT_HASH, SUMMARY, TEXT_DATA) "
                     "VALUES (?, ?, ?, ?, '', ?)");
        query.setParams({DbValue::text(id), DbValue::integer(v), DbValue::integer(text.size()),
                         DbValue::text(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex()),
                         DbValue::blob(qCompress(text))});
        query.exec();
    }
    transaction.commit();
    return true;
}

} // namespace

// The office history on databases of the test's own (the embedded engine):
// what a store records, what it keeps, and what it leaves of the schema.
class TestOfficeHistory : public QObject
{
    Q_OBJECT

    std::shared_ptr<const FbClient> m_client;
    QTemporaryDir m_dir;
    int m_databases = 0;
    // One database for the cases of a table, an office each: a schema a case
    // would take longer than the case.
    std::unique_ptr<TestDatabase> m_shared;

    std::unique_ptr<TestDatabase> freshDatabase()
    {
        auto db =
            std::make_unique<TestDatabase>(m_dir.filePath(QStringLiteral("h%1.fdb").arg(++m_databases)), m_client);
        if (!runSchemaUpdate(db->session, -1, programSchemaVersion(), {}))
            qWarning("the schema update failed");
        return db;
    }

    static HistoryRecording recording(std::optional<int> keepAtLeast = std::nullopt)
    {
        HistoryRecording r;
        r.keepAtLeast = keepAtLeast;
        r.program = "korvan-test 9";
        r.host = "test-host";
        return r;
    }

    static bool store(TestDatabase &db, const QByteArray &id, const QByteArray &text, HistoryRecording &history)
    {
        return storeOfficeTextIf(
            db.query, db.transaction, id, text, [](const auto &) { return true; }, &history);
    }

    // korvanctl on the embedded engine: the exit code, with stdout in `out` and stderr in `err`.
    static int run(const QStringList &args, const QByteArray &input = {}, QByteArray *out = nullptr,
                   QByteArray *err = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = engineProcessEnvironment();
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QStringLiteral("x"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVANCTL_PATH), args);
        p.waitForStarted();
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        if (out)
            *out = p.readAllStandardOutput();
        const QByteArray e = p.readAllStandardError();
        if (err)
            *err = e;
        return p.exitCode();
    }

    static QStringList versions(TestDatabase &db, const QByteArray &id)
    {
        QStringList out;
        for (const HistoryEntry &e : officeHistory(db.query, id))
            out.append(QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(e.version)
                           .arg(QString::fromLatin1(e.user.isEmpty() ? "?" : e.user),
                                QString::fromLatin1(e.program.isEmpty() ? "?" : e.program),
                                e.storedAt ? QStringLiteral("t") : QStringLiteral("-"),
                                QString::fromLatin1(e.summary)));
        return out;
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_client = FbClient::load(&error);
        QVERIFY2(m_client, qPrintable(error));
        QVERIFY(m_dir.isValid());
    }

    void cleanupTestCase() { m_shared.reset(); }

    void summaryInWords_data()
    {
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<QString>("russian");
        QTest::addColumn<QString>("english");
        QTest::newRow("one of each gender")
            << QByteArray("subscribers~1,masks-1") << u("изменён 1 абонент, удалена 1 маска")
            << u("1 subscriber changed, 1 mask removed");
        QTest::newRow("two to four") << QByteArray("subscribers~3,services+2")
                                     << u("изменено 3 абонента, добавлено 2 службы")
                                     << u("3 subscribers changed, 2 services added");
        QTest::newRow("five and teens") << QByteArray("masks+5,subscribers-11,aons^12")
                                        << u("добавлено 5 масок, удалено 11 абонентов, перемещено 12 групп АОН")
                                        << u("5 masks added, 11 subscribers removed, 12 caller-ID groups moved");
        QTest::newRow("twenty-one") << QByteArray("subscribers+21") << u("добавлен 21 абонент")
                                    << u("21 subscribers added");
        QTest::newRow("password and format")
            << QByteArray("version~1,password~1") << u("изменена версия формата, изменён пароль")
            << u("format version changed, password changed");
        QTest::newRow("first") << QByteArray("first") << u("первая версия") << u("first version");
        QTest::newRow("nothing") << QByteArray() << u("без изменений") << u("no changes");
        QTest::newRow("from a newer program") << QByteArray("gadgets+2") << u("gadgets+2") << u("gadgets+2");
        QTest::newRow("back to an earlier version")
            << QByteArray("back=1,subscribers~3") << u("возврат к версии 1; изменено 3 абонента")
            << u("back to version 1; 3 subscribers changed");
        QTest::newRow("back, several parts") << QByteArray("back=12,subscribers+1,masks-2")
                                             << u("возврат к версии 12; добавлен 1 абонент, удалено 2 маски")
                                             << u("back to version 12; 1 subscriber added, 2 masks removed");
        QTest::newRow("back, the settings the same")
            << QByteArray("back=7") << u("возврат к версии 7") << u("back to version 7");
        QTest::newRow("back, as a new office") << QByteArray("back=3,first") << u("возврат к версии 3; первая версия")
                                               << u("back to version 3; first version");
        QTest::newRow("back, unreadable")
            << QByteArray("back=2,?") << u("возврат к версии 2; не читается как настройки")
            << u("back to version 2; not readable as settings");
        QTest::newRow("back with no number")
            << QByteArray("back=x,masks+1") << u("back=x, добавлена 1 маска") << u("back=x, 1 mask added");
    }

    void summaryInWords()
    {
        QFETCH(QByteArray, summary);
        QFETCH(QString, russian);
        QFETCH(QString, english);
        QCOMPARE(describeHistorySummary(summary, SummaryLanguage::Russian), russian);
        QCOMPARE(describeHistorySummary(summary, SummaryLanguage::English), english);
    }

    void summaryCountsRecordsNotLines()
    {
        const QByteArray before = config({{101, 10}, {102, 10}, {103, 10}}, {"8*", "9*"});
        // Two fields of one subscriber are one changed subscriber.
        const QByteArray after =
            config({{101, 20}, {103, 10}, {104, 10}}, {"9*"}).replace("Number=101\r\n", "Number=101\r\nAK=5\r\n");
        QCOMPARE(summarizeHistoryChange(before, after, {}),
                 QByteArray("subscribers~1,subscribers-1,subscribers+1,masks-1"));
        QCOMPARE(summarizeHistoryChange(std::nullopt, after, {}), QByteArray("first"));
        QCOMPARE(summarizeHistoryChange(after, after, {}), QByteArray());
    }

    // A store of a text the office held before, byte for byte, says which
    // version it returns to: the newest such, ahead of what it changed
    // against the text it replaced, which stays in the form it always had.
    void aReturnToAnEarlierVersionIsMarked()
    {
        auto db = freshDatabase();
        HistoryRecording history = recording();
        const QByteArray a = config({{1, 10}, {2, 10}, {3, 10}}), b = config({{1, 20}, {2, 20}, {3, 20}}),
                         c = config({{1, 30}, {2, 20}, {3, 20}});
        for (const QByteArray &text : {a, b, c, a, c})
            QVERIFY(store(*db, "A", text, history));
        // Another program stores b without history; this one a again.
        saveOfficeText(db->query, "A", b);
        QVERIFY(store(*db, "A", a, history));
        // A text that differs from every earlier one by a byte returns to
        // none, even where the settings it holds are those of one.
        const QByteArray almostA = a + "\r\n";
        QVERIFY(store(*db, "A", almostA, history));
        QCOMPARE(versions(*db, "A"),
                 (QStringList{u("8 SYSDBA korvan-test 9 t "), u("7 SYSDBA korvan-test 9 t back=4,subscribers~3"),
                              u("6 ? ? - back=2,subscribers~1"), u("5 SYSDBA korvan-test 9 t back=3,subscribers~3"),
                              u("4 SYSDBA korvan-test 9 t back=1,subscribers~3"),
                              u("3 SYSDBA korvan-test 9 t subscribers~1"), u("2 SYSDBA korvan-test 9 t subscribers~3"),
                              u("1 SYSDBA korvan-test 9 t first")}));
        const QList<HistoryEntry> entries = officeHistory(db->query, "A");
        QCOMPARE(entries[4].summary, "back=1," + summarizeHistoryChange(c, a, {}));
        QCOMPARE(describeHistorySummary(entries[4].summary, SummaryLanguage::Russian),
                 u("возврат к версии 1; изменено 3 абонента"));

        // Stored again as it stands, a text returns to nothing: it changed nothing.
        QVERIFY(store(*db, "A", a, history));
        QVERIFY(store(*db, "A", a, history));
        QCOMPARE(versions(*db, "A").mid(0, 2),
                 (QStringList{u("10 SYSDBA korvan-test 9 t "), u("9 SYSDBA korvan-test 9 t back=7")}));
        // An office removed and stored anew is a first version, and a return where it was held before.
        db->session.startWork();
        db->session.execute("DELETE FROM TB_OFFICE_DATA WHERE PKEY = 'A'");
        db->session.finishWork(true);
        QVERIFY(store(*db, "A", b, history));
        QCOMPARE(versions(*db, "A").first(), u("11 SYSDBA korvan-test 9 t back=6,first"));
    }

    // A return is told by the text itself: a version another build packed
    // otherwise is unpacked to tell, and one with the text's hash and size but
    // other bytes is no return.
    void aReturnIsToldByTheTextItself()
    {
        auto db = freshDatabase();
        const QByteArray a = config({{1, 10}, {2, 10}}), b = config({{1, 20}, {2, 10}});
        QByteArray forged = a;
        forged.replace("Number=2", "Number=7");
        QCOMPARE(forged.size(), a.size());
        // Versions 1 and 2 hold `a` packed otherwise (stored as it is).
        QVERIFY(qCompress(a, 0) != packHistoryText(a));
        QVERIFY(fillHistory(db->query, db->transaction, "A", 2, a));
        db->query.close();
        db->transaction.start();
        db->query.setSql("UPDATE KORVAN_OFFICE_HISTORY SET TEXT_DATA = ? WHERE PKEY = 'A'");
        db->query.setParams({DbValue::blob(qCompress(a, 0))});
        db->query.exec();
        db->query.setSql("INSERT INTO KORVAN_OFFICE_HISTORY (PKEY, VERSION_NO, TEXT_SIZE, TEXT_HASH, SUMMARY, "
                         "TEXT_DATA) VALUES ('A', 3, ?, ?, '', ?)");
        db->query.setParams({DbValue::integer(a.size()),
                             DbValue::text(QCryptographicHash::hash(a, QCryptographicHash::Sha1).toHex()),
                             DbValue::blob(packHistoryText(forged))});
        db->query.exec();
        db->transaction.commit();
        HistoryRecording history = recording();
        QVERIFY(store(*db, "A", b, history));
        QVERIFY(store(*db, "A", a, history));
        QCOMPARE(versions(*db, "A").mid(0, 2), (QStringList{u("5 SYSDBA korvan-test 9 t back=2,subscribers~1"),
                                                            u("4 SYSDBA korvan-test 9 t subscribers~1")}));
        // And a version this build packed.
        QVERIFY(store(*db, "A", b, history));
        QCOMPARE(versions(*db, "A").first(), u("6 SYSDBA korvan-test 9 t back=4,subscribers~1"));
    }

    void storesAreRecordedAndTheOldestGo()
    {
        auto db = freshDatabase();
        QVERIFY(!hasOfficeHistory(db->query));
        setHistoryKeep(db->query, db->transaction, 3);
        // B first: the versions A's retention deletes are numbered as B's is.
        HistoryRecording other = recording();
        QVERIFY(store(*db, "B", config({{1, 1}}), other));
        HistoryRecording history = recording();
        QList<QByteArray> texts;
        for (int i = 1; i <= 5; ++i) {
            texts.append(config({{100 + i, 10}}));
            QVERIFY(store(*db, "A", texts.last(), history));
            QVERIFY(history.recorded);
            QCOMPARE(history.notKept, QString());
        }
        // Exactly the three newest of A are kept, and B is not touched by A's retention.
        QCOMPARE(versions(*db, "A"), (QStringList{u("5 SYSDBA korvan-test 9 t subscribers-1,subscribers+1"),
                                                  u("4 SYSDBA korvan-test 9 t subscribers-1,subscribers+1"),
                                                  u("3 SYSDBA korvan-test 9 t subscribers-1,subscribers+1")}));
        QCOMPARE(versions(*db, "B"), QStringList{u("1 SYSDBA korvan-test 9 t first")});
        for (int v = 3; v <= 5; ++v)
            QCOMPARE(officeHistoryText(db->query, "A", v), std::optional<QByteArray>(texts[v - 1]));
        QCOMPARE(officeHistoryText(db->query, "A", 2), std::nullopt);
        const QList<HistoryEntry> entries = officeHistory(db->query, "A");
        QCOMPARE(entries.first().host, QByteArray("test-host"));
        QCOMPARE(entries.first().size, qint64(texts[4].size()));
        // The server's time of the store, read back as UTC.
        QVERIFY(qAbs(entries.first().storedAt->secsTo(QDateTime::currentDateTimeUtc())) < 24 * 3600);

        // A smaller number kept later trims at the next store, not at once; a
        // store asking for 0 adds and deletes nothing.
        setHistoryKeep(db->query, db->transaction, 1);
        QCOMPARE(versions(*db, "A").size(), 3);
        HistoryRecording one = recording();
        QVERIFY(store(*db, "A", texts[0], one));
        QCOMPARE(versions(*db, "A").size(), 1);
        HistoryRecording none = recording(0);
        QVERIFY(store(*db, "A", texts[1], none));
        QVERIFY(!none.recorded);
        QCOMPARE(versions(*db, "A"), QStringList{u("6 SYSDBA korvan-test 9 t subscribers-1,subscribers+1")});
    }

    // Six versions recorded long ago, then one store: how many stay depends on
    // the database's number alone, never cut below it by what the store asks.
    void whatAStoreKeeps_data()
    {
        QTest::addColumn<int>("database"); // -1: never set
        QTest::addColumn<int>("asked");    // -1: the store asks nothing
        QTest::addColumn<int>("kept");
        QTest::newRow("never set: the default") << -1 << -1 << 7;
        QTest::newRow("never set, fewer asked") << -1 << 2 << 7;
        QTest::newRow("set") << 3 << -1 << 3;
        QTest::newRow("fewer asked than set") << 3 << 2 << 3;
        QTest::newRow("more asked than set") << 3 << 5 << 5;
        QTest::newRow("the store records nothing") << 3 << 0 << 6;
        QTest::newRow("the database records nothing") << 0 << -1 << 6;
        QTest::newRow("the database records nothing, more asked") << 0 << 5 << 6;
    }

    void whatAStoreKeeps()
    {
        QFETCH(int, database);
        QFETCH(int, asked);
        QFETCH(int, kept);
        if (!m_shared)
            m_shared = freshDatabase();
        TestDatabase &db = *m_shared;
        const QByteArray id = QTest::currentDataTag();
        const QByteArray old = config({{1, 10}});
        QVERIFY(fillHistory(db.query, db.transaction, id, 6, old));
        if (database >= 0) {
            setHistoryKeep(db.query, db.transaction, database);
        } else {
            db.session.startWork();
            db.session.execute("UPDATE DBOPTIONS SET MAXVALUE = NULL WHERE OPTIONNAME = 'KORVAN_OFFICE_HISTORY'");
            db.session.finishWork(true);
        }
        QCOMPARE(historyKeep(db.query), database >= 0 ? database : kDefaultHistoryKeep);
        // Setting the number cuts nothing by itself.
        QCOMPARE(versions(db, id).size(), 6);
        HistoryRecording history = recording(asked >= 0 ? std::optional<int>(asked) : std::nullopt);
        const QByteArray text = config({{2, 10}});
        QVERIFY(store(db, id, text, history));
        QCOMPARE(peekOfficeText(db.query, id), std::optional<QByteArray>(text));
        QCOMPARE(history.recorded, kept != 6);
        const QList<HistoryEntry> entries = officeHistory(db.query, id);
        QCOMPARE(entries.size(), kept);
        // The newest stay, the oldest go.
        QCOMPARE(entries.first().version, history.recorded ? 7 : 6);
        QCOMPARE(entries.last().version, history.recorded ? 8 - kept : 1);
    }

    // How many versions a store keeps: the database's number, more where the
    // store asks for more; 0 on either side records and deletes nothing.
    void storeHistoryKeepRule_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<int>("asked"); // -1: the store asks nothing
        QTest::addColumn<int>("kept");
        QTest::newRow("the database's") << 3 << -1 << 3;
        QTest::newRow("fewer asked") << 3 << 2 << 3;
        QTest::newRow("more asked") << 3 << 5 << 5;
        QTest::newRow("the store asks for none") << 3 << 0 << 0;
        QTest::newRow("the database keeps none") << 0 << -1 << 0;
        QTest::newRow("the database keeps none, more asked") << 0 << 5 << 0;
    }

    void storeHistoryKeepRule()
    {
        QFETCH(int, database);
        QFETCH(int, asked);
        QFETCH(int, kept);
        QCOMPARE(storeHistoryKeep(database, asked >= 0 ? std::optional<int>(asked) : std::nullopt), kept);
    }

    void aTextStoredWithoutHistoryIsRecordedFirst()
    {
        auto db = freshDatabase();
        const QByteArray before = config({{1, 10}, {2, 10}});
        const QByteArray meanwhile = config({{1, 10}});
        const QByteArray mine = config({{1, 30}});
        // The office existed before the history.
        saveOfficeText(db->query, "A", before);
        HistoryRecording history = recording();
        QVERIFY(store(*db, "A", meanwhile, history));
        // Another program stores without history; then this one again.
        saveOfficeText(db->query, "A", before);
        QVERIFY(store(*db, "A", mine, history));
        QCOMPARE(versions(*db, "A"), (QStringList{u("4 SYSDBA korvan-test 9 t subscribers~1,subscribers-1"),
                                                  u("3 ? ? - back=1,subscribers+1"),
                                                  u("2 SYSDBA korvan-test 9 t subscribers-1"), u("1 ? ? - first")}));
        QCOMPARE(officeHistoryText(db->query, "A", 1), std::optional<QByteArray>(before));
        QCOMPARE(officeHistoryText(db->query, "A", 3), std::optional<QByteArray>(before));
        // The same text stored again is a version of its own, with nothing replaced unseen.
        QVERIFY(store(*db, "A", mine, history));
        QCOMPARE(versions(*db, "A").first(), u("5 SYSDBA korvan-test 9 t "));

        // An office row without text held nothing: the first store over it is the first version.
        saveOfficeText(db->query, "E", QByteArray());
        QCOMPARE(peekOfficeText(db->query, "E").value_or(QByteArray("<none>")), QByteArray());
        QVERIFY(store(*db, "E", mine, history));
        QCOMPARE(versions(*db, "E"), QStringList{u("1 SYSDBA korvan-test 9 t first")});
    }

    // A version whose text is not the one recorded (its size, its SHA-1) is
    // refused, never handed out as the office's past, through korvanctl too.
    void aDamagedVersionIsRefused_data()
    {
        QTest::addColumn<QByteArray>("stored"); // what the version's row is made to hold
        QTest::newRow("other bytes of the same size") << config({{9, 10}});
        QTest::newRow("another size") << config({{1, 10}, {2, 10}});
        QTest::newRow("not a packed text") << QByteArray("garbage");
    }

    void aDamagedVersionIsRefused()
    {
        QFETCH(QByteArray, stored);
        if (!m_shared)
            m_shared = freshDatabase();
        TestDatabase &db = *m_shared;
        // Another case may have left the shared database recording nothing.
        setHistoryKeep(db.query, db.transaction, 10);
        const QByteArray id = QTest::currentDataTag();
        const QByteArray text = config({{1, 10}});
        QCOMPARE(stored.size() == text.size(), id.contains("same size"));
        HistoryRecording history = recording();
        QVERIFY(store(db, id, text, history));
        QVERIFY(store(db, id, config({{1, 20}}), history));
        QCOMPARE(officeHistoryText(db.query, id, 1), std::optional<QByteArray>(text));
        db.transaction.start();
        db.query.setSql("UPDATE KORVAN_OFFICE_HISTORY SET TEXT_DATA = ? WHERE PKEY = ? AND VERSION_NO = 1");
        db.query.setParams({DbValue::blob(stored == "garbage" ? stored : qCompress(stored)), DbValue::text(id)});
        db.query.exec();
        db.query.close();
        db.transaction.commit();
        try {
            const auto read = officeHistoryText(db.query, id, 1);
            QFAIL(qPrintable(QStringLiteral("the damaged version was read: ")
                             + QString::fromLatin1(read.value_or("<none>"))));
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("Version 1 of the office history is damaged")),
                     qPrintable(e.message()));
        }
        // The version after it is whole and read as it was stored.
        QCOMPARE(officeHistoryText(db.query, id, 2), std::optional<QByteArray>(config({{1, 20}})));
        // korvanctl opens the file once the test lets it go.
        db.connection.close();
        const auto reopen = qScopeGuard([&] { db.connection.open(); });
        QByteArray out, err;
        QVERIFY(run({"db", "pull", db.connection.databaseName(), QString::fromLatin1(id), "-", "--version", "1"}, {},
                    &out, &err)
                != 0);
        QCOMPARE(out, QByteArray());
        QVERIFY2(err.contains("Version 1 of the office history is damaged"), err.constData());
    }

    void aFailedStoreLeavesNoVersion()
    {
        auto db = freshDatabase();
        HistoryRecording history = recording();
        const QByteArray first = config({{1, 10}});
        QVERIFY(store(*db, "A", first, history));
        // The database refuses the identifier: no version of it.
        const QByteArray tooLong(51, 'L');
        QVERIFY_THROWS_EXCEPTION(DbError, store(*db, tooLong, first, history));
        QCOMPARE(rows(db->query, "SELECT COUNT(*) FROM KORVAN_OFFICE_HISTORY"), QStringList{QStringLiteral("1")});

        // Someone else holds the office row: the store and its history wait for nothing and leave nothing.
        DbConnection otherConnection(m_client);
        otherConnection.setDatabaseName(db->connection.databaseName());
        otherConnection.setUserName(QStringLiteral("SYSDBA"));
        otherConnection.setPassword(QStringLiteral("x"));
        otherConnection.open();
        DbTransaction otherTransaction(&otherConnection);
        DbQuery otherQuery(&otherConnection, &otherTransaction);
        otherTransaction.start();
        otherQuery.setSql("UPDATE TB_OFFICE_DATA SET DATAMODIFIED = 1 WHERE PKEY = 'A'");
        otherQuery.exec();
        try {
            store(*db, "A", config({{2, 10}}), history);
            QFAIL("the store went through a locked row");
        } catch (const DbError &e) {
            QVERIFY2(isStoreByAnother(e), qPrintable(e.message()));
        }
        otherTransaction.rollback();
        QCOMPARE(versions(*db, "A").size(), 1);

        // A history row that cannot be written fails its store, and the office keeps its text.
        db->session.startWork();
        db->session.execute("CREATE EXCEPTION TEST_FULL 'no room for history'");
        db->session.finishWork(true);
        db->session.startWork();
        db->session.execute("CREATE TRIGGER TEST_FULL_BI FOR KORVAN_OFFICE_HISTORY BEFORE INSERT AS BEGIN "
                            "EXCEPTION TEST_FULL; END");
        db->session.finishWork(true);
        try {
            store(*db, "A", config({{3, 10}}), history);
            QFAIL("the store went through without its history");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("no room for history")), qPrintable(e.message()));
        }
        QCOMPARE(peekOfficeText(db->query, "A"), std::optional<QByteArray>(first));
        QCOMPARE(versions(*db, "A").size(), 1);
    }

    void theSchemaStaysAsTheScriptsMadeIt()
    {
        auto db = freshDatabase();
        const QByteArray text = config({{1, 10}});
        saveOfficeText(db->query, "A", text);
        const QStringList before = dump(*db);
        QVERIFY(before.contains(QStringLiteral("DBRELEASE|3|<null>|<null>|<null>|<null>|<null>|<null>")));
        HistoryRecording history = recording();
        QVERIFY(store(*db, "A", text, history));
        QVERIFY(history.recorded);
        setHistoryKeep(db->query, db->transaction, 250);
        QStringList after = dump(*db);
        const qsizetype all = after.size();
        after.removeIf([](const QString &line) { return line.contains(QLatin1String("KORVAN_OFFICE_HISTORY")); });
        // The table, its fields, key, grants and its own option row were there to remove.
        QVERIFY(all - after.size() >= 13);
        QCOMPARE(after, before);
        // The shape stays where builds that knew no number kept read it.
        QCOMPARE(rows(db->query, "SELECT MINVALUE, MAXVALUE FROM DBOPTIONS WHERE OPTIONNAME = 'KORVAN_OFFICE_HISTORY'"),
                 QStringList{QStringLiteral("1|250")});
        QVERIFY(hasOfficeHistory(db->query));
    }

    void korvanctlHistoryPullAndDiff()
    {
        const QString path = m_dir.filePath(QStringLiteral("cli.fdb"));
        {
            TestDatabase db(path, m_client);
            QVERIFY(runSchemaUpdate(db.session, -1, programSchemaVersion(), {}));
        }
        const QByteArray v1 = config({{1, 10}, {2, 10}}), v2 = config({{1, 10}}), v3 = config({{1, 10}, {3, 5}});
        QCOMPARE(run({"db", "push", path, "A", "-"}, v1), 0);
        QCOMPARE(run({"db", "push", path, "A", "-", "--keep", "2"}, v2), 0);
        QCOMPARE(run({"db", "push", path, "A", "-"}, v3), 0);
        QByteArray out;
        QCOMPARE(run({"db", "history", path, "A"}, {}, &out), 0);
        QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines) {
            const QStringList f = line.split(QLatin1Char('\t'));
            QCOMPARE(f.size(), 7);
            QVERIFY2(f[1].endsWith(QLatin1Char('Z')), qPrintable(line));
            QCOMPARE(f[2], QStringLiteral("SYSDBA"));
            QVERIFY2(f[4].startsWith(QLatin1String("korvanctl ")), qPrintable(line));
        }
        QCOMPARE(lines[0].section(QLatin1Char('\t'), 6), u("1 subscriber added"));
        QCOMPARE(lines[1].section(QLatin1Char('\t'), 6), u("1 subscriber removed"));
        QCOMPARE(lines[2].section(QLatin1Char('\t'), 6), u("first version"));
        QCOMPARE(run({"db", "history", path, "A", "--json"}, {}, &out), 0);
        const QJsonArray json = QJsonDocument::fromJson(out).array();
        QCOMPARE(json.size(), 3);
        QCOMPARE(json[1].toObject().value(u("version")).toInt(), 2);
        QCOMPARE(json[1].toObject().value(u("size")).toInt(), v2.size());

        const QList<QByteArray> texts{v1, v2, v3};
        for (int v = 1; v <= 3; ++v) {
            QCOMPARE(run({"db", "pull", path, "A", "-", "--version", QString::number(v)}, {}, &out), 0);
            QCOMPARE(out, texts[v - 1]);
        }
        QByteArray err;
        QCOMPARE(run({"db", "pull", path, "A", "-", "--version", "9"}, {}, &out, &err), 4);
        QVERIFY2(err.contains("no version 9"), err.constData());
        QCOMPARE(run({"db", "pull", path, "A", "-", "--version", "0"}), 64);
        QCOMPARE(run({"db", "list", path, "--keep", "3"}), 64);

        QCOMPARE(run({"diff", "db:A@1", "db:A@1", "--db", path}), 0);
        QCOMPARE(run({"diff", "db:A@1", "db:A", "--db", path, "--json"}, {}, &out), 1);
        QVERIFY2(out.contains("\"3\""), out.constData());
        QCOMPARE(run({"diff", "db:A@7", "db:A", "--db", path}, {}, nullptr, &err), 2);
        QVERIFY2(err.contains("no version 7"), err.constData());

        // --keep 0 records nothing and deletes nothing.
        QCOMPARE(run({"db", "push", path, "A", "-", "--keep", "0"}, v1), 0);
        QCOMPARE(run({"db", "history", path, "A"}, {}, &out), 0);
        QCOMPARE(out.count('\n'), 3);
    }

    // A push of the text the office holds stores nothing, with a base or
    // without, merging or not: no version, the row and the mark the exchange
    // resets left as they were. A push of a text held before says so.
    void korvanctlPushOfWhatTheOfficeHolds()
    {
        const QString path = m_dir.filePath(QStringLiteral("same.fdb"));
        {
            TestDatabase db(path, m_client);
            QVERIFY(runSchemaUpdate(db.session, -1, programSchemaVersion(), {}));
        }
        const QByteArray v1 = config({{1, 10}, {2, 10}}), v2 = config({{1, 10}});
        for (const QByteArray &text : {v1, v2, v1})
            QCOMPARE(run({"db", "push", path, "A", "-"}, text), 0);
        QByteArray out, err;
        QCOMPARE(run({"db", "history", path, "A"}, {}, &out), 0);
        QCOMPARE(out.count('\n'), 3);
        QCOMPARE(QString::fromUtf8(out.left(out.indexOf('\n'))).section(QLatin1Char('\t'), 6),
                 u("back to version 1; 1 subscriber added"));
        QCOMPARE(run({"db", "history", path, "A", "--json"}, {}, &out), 0);
        QCOMPARE(QJsonDocument::fromJson(out).array().first().toObject().value(u("summary")).toString(),
                 u("back to version 1; 1 subscriber added"));

        const auto row = [&] {
            OpenDatabase db(path, m_client);
            return rows(db.query, "SELECT DATAMODIFIED, RDB$RECORD_VERSION, TEXTDATA FROM TB_OFFICE_DATA "
                                  "WHERE PKEY = 'A'");
        };
        {
            // The exchange has read the office since: its mark is reset.
            OpenDatabase db(path, m_client);
            QCOMPARE(loadOfficeText(db.query, "A"), std::optional<QByteArray>(v1));
        }
        const QStringList before = row();
        QVERIFY2(before.size() == 1 && before[0].startsWith(QLatin1String("0|")), qPrintable(before.join('/')));
        const QString older = m_dir.filePath(QStringLiteral("same-v2.def")),
                      same = m_dir.filePath(QStringLiteral("same-v1.def"));
        for (const auto &[file, text] : {std::pair{older, v2}, std::pair{same, v1}}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        for (const QStringList &options : {QStringList{}, QStringList{"--base", older}, QStringList{"--base", same},
                                           QStringList{"--base", older, "--merge"}, QStringList{"--keep", "5"}}) {
            QCOMPARE(run(QStringList{"db", "push", path, "A", "-"} + options, v1, &out, &err), 0);
            QCOMPARE(out, QByteArray());
            QCOMPARE(err, QByteArray("korvanctl: office \"A\" already holds this text; nothing stored\n"));
        }
        QCOMPARE(row(), before);
        QCOMPARE(run({"db", "history", path, "A"}, {}, &out), 0);
        QCOMPARE(out.count('\n'), 3);
    }

    // The number kept is the database's: korvanctl shows and sets it, and no
    // push cuts below it, whatever it asks.
    void korvanctlKeep()
    {
        const QString path = m_dir.filePath(QStringLiteral("keep.fdb"));
        const QByteArray v0 = config({{1, 10}}), v1 = config({{1, 20}}), v2 = config({{1, 30}}), v3 = config({{1, 40}});
        {
            TestDatabase db(path, m_client);
            QVERIFY(runSchemaUpdate(db.session, -1, programSchemaVersion(), {}));
        }
        QByteArray out, err;
        QCOMPARE(run({"db", "keep", path}, {}, &out, &err), 0);
        QCOMPARE(out, QByteArray("100\n"));
        QCOMPARE(err, QByteArray());
        // --keep 0 records nothing at all: not even the history's table is made.
        QCOMPARE(run({"db", "push", path, "A", "-", "--keep", "0"}, v0, nullptr, &err), 0);
        QCOMPARE(err, QByteArray());
        {
            OpenDatabase db(path, m_client);
            QCOMPARE(peekOfficeText(db.query, "A"), std::optional<QByteArray>(v0));
            QVERIFY(!hasOfficeHistory(db.query));
        }
        // The database has no history yet: setting the number makes it.
        QCOMPARE(run({"db", "keep", path, "500"}, {}, &out, &err), 0);
        QCOMPARE(out, QByteArray());
        QCOMPARE(err.count('\n'), 1);
        QCOMPARE(run({"db", "keep", path}, {}, &out), 0);
        QCOMPARE(out, QByteArray("500\n"));
        {
            OpenDatabase db(path, m_client);
            QVERIFY(hasOfficeHistory(db.query));
            QVERIFY(fillHistory(db.query, db.transaction, "A", 150, v0));
        }
        const auto history = [&] {
            QByteArray list;
            run({"db", "history", path, "A"}, {}, &list);
            return list.count('\n');
        };
        // The default would have cut these to 100; a smaller --keep cuts nothing either.
        QCOMPARE(run({"db", "push", path, "A", "-"}, v1), 0);
        QCOMPARE(history(), 151);
        QCOMPARE(run({"db", "push", path, "A", "-", "--keep", "2"}, v2, nullptr, &err), 0);
        QCOMPARE(err, QByteArray());
        QCOMPARE(history(), 152);
        QCOMPARE(run({"db", "pull", path, "A", "-", "--version", "1"}, {}, &out), 0);
        QCOMPARE(out, v0);

        // 0: nothing more is recorded, nothing deleted.
        QCOMPARE(run({"db", "keep", path, "0"}, {}, &out, &err), 0);
        QCOMPARE(err.count('\n'), 1);
        QCOMPARE(run({"db", "keep", path}, {}, &out), 0);
        QCOMPARE(out, QByteArray("0\n"));
        QCOMPARE(run({"db", "push", path, "A", "-"}, v3), 0);
        QCOMPARE(run({"db", "pull", path, "A", "-"}, {}, &out), 0);
        QCOMPARE(out, v3);
        QCOMPARE(history(), 152);
    }

    void korvanctlKeepWrongUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("negative") << QStringList{"-1"};
        QTest::newRow("not a number") << QStringList{"many"};
        QTest::newRow("a fraction") << QStringList{"1.5"};
        QTest::newRow("a sign") << QStringList{"+3"};
        QTest::newRow("empty") << QStringList{""};
        QTest::newRow("too large") << QStringList{"99999999999"};
        QTest::newRow("two numbers") << QStringList{"3", "4"};
        QTest::newRow("--keep") << QStringList{"--keep", "3"};
    }

    void korvanctlKeepWrongUsage()
    {
        QFETCH(QStringList, args);
        // Refused before the database is opened: there is none.
        const QString path = m_dir.filePath(QStringLiteral("none.fdb"));
        QByteArray out, err;
        QCOMPARE(run(QStringList{"db", "keep", path} + args, {}, &out, &err), 64);
        QCOMPARE(out, QByteArray());
        QVERIFY2(err.startsWith("korvanctl: "), err.constData());
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestOfficeHistory)
#include "test_office_history.moc"
