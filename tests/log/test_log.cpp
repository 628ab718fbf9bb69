/*
 * Runs the log classes, the client library binding and the AppLog functions against real files in
 * temporary folders and compares the resulting bytes and file lists. Injected clocks make file
 * names and time stamps predictable; the concurrency test runs on the real clock and checks only
 * the shape of its stamps. For client tests a small library is copied beside the supposed program,
 * told through its init text what to accept, and its journal is read back as the list of calls.
 * AppLog is state shared by the whole process, so it is stopped after each test. The last test
 * starts korvanctl as a process of its own with the same library and an ini file beside it.
 */
#include "log/AppLog.h"
#include "log/FileLog.h"
#include "log/TimeSeparatedFileLog.h"
#include "log/UniLog.h"
#include "settings/Cp1251.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The result is in local time, so the hour given here is the hour expected in file names and
// stamps.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// A file that cannot be opened reads the same as an empty one. Tests that care about absence
// therefore ask filesBelow or QFileInfo::exists, and a missing journal counts as no calls.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// QVERIFY2 and QCOMPARE return from this helper only: a failure marks the test as failed, but the
// caller goes on. The file is closed on return, so the bytes are there for whatever opens it next.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every file below a folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    // Only files are listed, so an empty folder does not show up; tests that must rule out a Logs
    // folder check for it separately.
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, and callers compare the list as a whole.
    out.sort();
    return out;
}

// Hands out the given times one per reading, so a test knows which reading
// (file choice or time stamp) got which time.
struct ScriptedClock
{
    // Kept apart from ScriptedClock because the log holds its own copy of the clock function.
    // Sharing one State lets the test see how far the log's copy has advanced.
    struct State
    {
        QList<QDateTime> times;
        int next = 0;
        bool overrun = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    explicit ScriptedClock(QList<QDateTime> times) { state->times = std::move(times); }
    LogClock clock() const
    {
        // The function holds a share of the state, so it stays valid even if it outlives the
        // ScriptedClock it came from.
        return [s = state]() {
            // A reading too many gets the last time again instead of running off the list. It is
            // only noted here, since a check cannot fail the test from inside the clock; allUsed
            // reports it.
            if (s->next >= s->times.size()) {
                s->overrun = true;
                return s->times.isEmpty() ? QDateTime() : s->times.last();
            }
            return s->times[s->next++];
        };
    }
    // True only for exactly as many readings as times. With four times and five readings next
    // stays at 4, and overrun is what gives the extra one away.
    bool allUsed() const { return !state->overrun && state->next == state->times.size(); }
};

LogClock fixedClock(const QDateTime &when)
{
    return [when]() { return when; };
}

// A program folder with the test client library beside the program, and the
// journal the library keeps of every call it gets.
struct ClientFolder
{
    // Removes the folder when it goes out of scope. Tests declare the ClientFolder before the log,
    // so the log is destroyed first, while the folder still exists.
    QTemporaryDir dir;
    QString journal;

    // A null path leaves the folder without a library, for tests of what happens when none is
    // found.
    explicit ClientFolder(const char *libraryPath = TEST_LOGCLIENT_PATH)
    {
        journal = dir.filePath(QStringLiteral("journal.txt"));
        if (libraryPath) {
            const QString source = QString::fromUtf8(libraryPath);
            QFile::copy(source, dir.filePath(QFileInfo(source).fileName()));
        }
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // init("accept=") gives "journal=PATH;accept=", an empty prefix, so the client takes every
    // record. Empty options leave out the accept key, and the client declines every record. The
    // client splits at ";", so the journal path must not contain one.
    QByteArray init(const QByteArray &options) const
    {
        return "journal=" + QFile::encodeName(journal) + (options.isEmpty() ? QByteArray() : ";" + options);
    }
    QList<QByteArrayList> calls() const
    {
        // Fields are found by position: an init line has kind, text and value; a message line has
        // kind, time, application, module, sub-log, text and answer, at 0 to 6. A tab or line feed
        // inside a logged text would shift them, so client tests use plain texts.
        QList<QByteArrayList> out;
        for (const QByteArray &line : readAll(journal).split('\n')) {
            // Every journal line ends in a line feed, so the split leaves an empty last piece.
            if (!line.isEmpty())
                out << line.split('\t');
        }
        return out;
    }
};

// The two names should come back as fields 2 and 3 of each message line; the path is the folder
// into which ClientFolder copied the library.
LogClientContext context(const ClientFolder &folder)
{
    return LogClientContext{"korvan.exe", "module.exe", folder.dir.path()};
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data is not a test itself but fills
// the rows for the slot of the same name, which then runs once per row.
class TestLog : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every row, even when a failed check returned early, so a log left running cannot
    // reach into the next test. It also runs where no log was started or it was already stopped,
    // so AppLogStop must accept that.
    void cleanup() { AppLogStop(); }

    void recordAppendedAndCut_data();
    void recordAppendedAndCut();
    void subLogFiles_data();
    void subLogFiles();
    void logWithoutFileWritesNothing_data();
    void logWithoutFileWritesNothing();
    void namePattern_data();
    void namePattern();
    void timeBoundariesSplitFiles_data();
    void timeBoundariesSplitFiles();
    void fileIsChosenBeforeTimeStamp();
    void concurrentRecordsNeverInterleave_data();
    void concurrentRecordsNeverInterleave();

    void clientTakesRecords();
    void declinedRecordGoesToFileAndNextIsOfferedAgain();
    void clientInitAnswerDoesNotStopTheClient();
    void noUsableClientMeansFiles_data();
    void noUsableClientMeansFiles();

    void appLogOnlyBetweenStartAndStop();
    void appLogFilesBesideProgram_data();
    void appLogFilesBesideProgram();
    void appLogClientFromProgramIni_data();
    void appLogClientFromProgramIni();
    void appLogWriteReportsLostRecord();
    void korvanctlRunsTheLog();
};

// A record is at most 8191 bytes, counting stamp and line end; what lies beyond is dropped, line
// end first. The rows stand on both sides of that limit.
void TestLog::recordAppendedAndCut_data()
{
    QTest::addColumn<bool>("timeStamped");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<QByteArray>("record");

    const QByteArray prefix = "09:05:03.007 ";
    // A running alphabet rather than one repeated letter, so that a dropped or shifted byte
    // changes the comparison.
    auto text = [](int n) {
        QByteArray t;
        for (int i = 0; i < n; ++i)
            t += char('a' + i % 26);
        return t;
    };
    QTest::newRow("short stamped") << true << 3 << prefix + "abc\r\n";
    QTest::newRow("short raw") << false << 3 << QByteArray("abc\r\n");
    // 8189 letters and CR LF make exactly 8191 bytes. One letter more and the LF falls off; at
    // 20000 letters no room is left for either byte of the line end.
    QTest::newRow("raw 8189: 8191 bytes whole") << false << 8189 << text(8189) + "\r\n";
    QTest::newRow("raw 8190: LF lost") << false << 8190 << text(8190) + "\r";
    QTest::newRow("raw 20000: first 8191 bytes") << false << 20000 << text(8191);
    // The stamp with its space takes 13 bytes: 13 + 8176 + 2 = 8191. The limit thus covers the
    // whole record, not the text alone.
    QTest::newRow("stamped 8176: 8191 bytes whole") << true << 8176 << prefix + text(8176) + "\r\n";
    QTest::newRow("stamped 8177: LF lost") << true << 8177 << prefix + text(8177) + "\r";
    QTest::newRow("empty raw") << false << 0 << QByteArray("\r\n");
}

void TestLog::recordAppendedAndCut()
{
    QFETCH(bool, timeStamped);
    QFETCH(int, textLength);
    QFETCH(QByteArray, record);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.log"));
    // Earlier content must survive, which shows that the log appends rather than starting the file
    // anew.
    writeFile(path, "before\r\n");
    tFileLog log(path);
    log.setClock(fixedClock(at(2024, 5, 17, 9, 5, 3, 7)));
    QByteArray text;
    for (int i = 0; i < textLength; ++i)
        text += char('a' + i % 26);

    // Success is expected in the cut rows too: a shortened record still counts as written.
    QVERIFY(timeStamped ? log.Write(text) : log.WriteRaw(text));
    QCOMPARE(readAll(path), "before\r\n" + record);
}

void TestLog::subLogFiles_data()
{
    QTest::addColumn<QString>("mainFile");
    QTest::addColumn<QByteArray>("subLog");
    QTest::addColumn<QString>("expectedFile");

    QTest::newRow("named") << "14_app.exe.log" << QByteArray("SQL") << "SQL_14_app.exe.log";
    QTest::newRow("empty name: main file") << "14_app.exe.log" << QByteArray() << "14_app.exe.log";
    QTest::newRow("nested folder") << "a/b/main.log" << QByteArray("X") << "a/b/X_main.log";
    // The sub-log name arrives as code page 1251 bytes but has to appear as proper Unicode letters
    // in the file name.
    QTest::newRow("code page 1251 name") << "main.log" << cp1251::encode(QString::fromUtf8("Ошибки"))
                                         << QString::fromUtf8("Ошибки_main.log");
}

void TestLog::subLogFiles()
{
    QFETCH(QString, mainFile);
    QFETCH(QByteArray, subLog);
    QFETCH(QString, expectedFile);

    QTemporaryDir dir;
    // Makes a/b for the nested row. In the other rows the folder already exists, which mkpath also
    // answers with true.
    QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(mainFile)).path()));
    tFileLog log(dir.filePath(mainFile));
    log.setClock(fixedClock(at(2024, 5, 17, 14, 0, 0, 0)));

    QVERIFY(log.WriteSubLog("stamped", subLog));
    QVERIFY(log.WriteRawSubLog("raw", subLog));
    // Listing the whole folder also proves that a named sub-log leaves no main file behind.
    QCOMPARE(filesBelow(dir.path()), QStringList{expectedFile});
    QCOMPARE(readAll(dir.filePath(expectedFile)), QByteArray("14:00:00.000 stamped\r\nraw\r\n"));
}

void TestLog::logWithoutFileWritesNothing_data()
{
    QTest::addColumn<bool>("timeSeparated");
    QTest::newRow("empty file name") << false;
    QTest::newRow("folder cannot be created") << true;
}

// A log with no usable file must refuse all four kinds of write and report an empty name, whether
// it was given no name or its folder cannot be made.
void TestLog::logWithoutFileWritesNothing()
{
    QFETCH(bool, timeSeparated);

    QTemporaryDir dir;
    // A file stands where the log's folder would have to be.
    writeFile(dir.filePath(QStringLiteral("Logs")), "not a folder");
    // A file opened under a bare relative name would land in the current folder, so that is moved
    // into the temporary one, where filesBelow can see it.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    std::unique_ptr<tFileLog> log;
    if (timeSeparated)
        log = std::make_unique<tTimeSeparatedFileLog>(appLogNamePattern(dir.path(), QStringLiteral("app")));
    else
        log = std::make_unique<tFileLog>(QString());

    // Results are collected first and checked after the current folder is restored. A failing
    // QVERIFY returns at once and would otherwise leave later tests in a folder that has been
    // deleted.
    const bool results[] = {log->Write("a"), log->WriteRaw("b"), log->WriteSubLog("c", "SQL"),
                            log->WriteRawSubLog("d", "SQL")};
    const QString name = log->GetFileName();
    QDir::setCurrent(previous);

    for (bool r : results)
        QVERIFY(!r);
    QVERIFY(name.isEmpty());
    // In particular no "SQL_" file in the current folder.
    QCOMPARE(filesBelow(dir.path()), QStringList{QStringLiteral("Logs")});
}

void TestLog::namePattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    // All rows are formatted for 7 May 2024, 09:03, so month, day and hour also show their leading
    // zeros.
    QTest::newRow("codes") << "YYYY_MM_DD/HH"
                           << "2024_05_07/09";
    QTest::newRow("quoted codes stay text") << "\"YYYY MM\"-YYYY"
                                            << "YYYY MM-2024";
    // Inside quotes a doubled quote stands for one quote character; the HH after the closing quote
    // is a code again and gives 09.
    QTest::newRow("doubled quote inside quotes") << "\"a\"\"b\"HH"
                                                 << "a\"b09";
    QTest::newRow("unclosed quote runs to the end") << "HH\"_YYYY.log"
                                                    << "09_YYYY.log";
    // Codes count only at full length: a single M, D or H, or three Y, is ordinary text.
    QTest::newRow("other letters copied") << "M-D-H-YYY.log"
                                          << "M-D-H-YYY.log";
}

void TestLog::namePattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(tTimeSeparatedFileLog::formatNamePattern(pattern, at(2024, 5, 7, 9, 3, 0, 0)), expected);
}

void TestLog::timeBoundariesSplitFiles_data()
{
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("second");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("same hour") << at(2024, 5, 17, 14, 0, 0, 0) << at(2024, 5, 17, 14, 59, 59, 999)
                               << QStringList{"Logs/2024_05_17/14_app.log"};
    // The two times are one millisecond apart, so only the change of hour can explain the second
    // file.
    QTest::newRow("hour boundary") << at(2024, 5, 17, 14, 59, 59, 999) << at(2024, 5, 17, 15, 0, 0, 0)
                                   << QStringList{"Logs/2024_05_17/14_app.log", "Logs/2024_05_17/15_app.log"};
    // Year, month, day and hour change together here, so the second record needs a new folder as
    // well as a new file.
    QTest::newRow("midnight") << at(2024, 12, 31, 23, 59, 59, 999) << at(2025, 1, 1, 0, 0, 0, 0)
                              << QStringList{"Logs/2024_12_31/23_app.log", "Logs/2025_01_01/00_app.log"};
}

void TestLog::timeBoundariesSplitFiles()
{
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, second);
    QFETCH(QStringList, files);

    QTemporaryDir dir;
    tTimeSeparatedFileLog log(appLogNamePattern(dir.path(), QStringLiteral("app")));
    // Each write reads the clock twice: for the file, then for the stamp.
    ScriptedClock clock({first, first, second, second});
    log.setClock(clock.clock());
    QVERIFY(log.Write("one"));
    QVERIFY(log.Write("two"));
    // Confirms the two readings per write; with another number the times would reach the wrong
    // step and the comparisons below would mean something else.
    QVERIFY(clock.allUsed());

    QCOMPARE(filesBelow(dir.path()), files);
    const QByteArray one = first.time().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1() + " one\r\n";
    const QByteArray two = second.time().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1() + " two\r\n";
    // Records of the same hour must share one file in the order written; otherwise each file holds
    // just its own record.
    if (files.size() == 1) {
        QCOMPARE(readAll(dir.filePath(files[0])), one + two);
    } else {
        QCOMPARE(readAll(dir.filePath(files[0])), one);
        QCOMPARE(readAll(dir.filePath(files[1])), two);
    }
}

// The first reading, 14:59:59.999, picks the file of hour 14; the second, 15:00:00.000, becomes
// the stamp. A record may therefore carry a stamp later than the hour of its file. The sub-log
// name goes before the file name, not before the folder.
void TestLog::fileIsChosenBeforeTimeStamp()
{
    QTemporaryDir dir;
    tTimeSeparatedFileLog log(appLogNamePattern(dir.path(), QStringLiteral("app")));
    ScriptedClock clock({at(2024, 5, 17, 14, 59, 59, 999), at(2024, 5, 17, 15, 0, 0, 0)});
    log.setClock(clock.clock());
    QVERIFY(log.WriteSubLog("late", "SQL"));
    QVERIFY(clock.allUsed());
    QCOMPARE(filesBelow(dir.path()), QStringList{"Logs/2024_05_17/SQL_14_app.log"});
    QCOMPARE(readAll(dir.filePath("Logs/2024_05_17/SQL_14_app.log")), QByteArray("15:00:00.000 late\r\n"));
}

void TestLog::concurrentRecordsNeverInterleave_data()
{
    QTest::addColumn<bool>("twoLogObjects");
    QTest::newRow("one log, two threads") << false;
    // Two instances of the program in the same hour: no record may be lost.
    QTest::newRow("two logs on one file") << true;
}

void TestLog::concurrentRecordsNeverInterleave()
{
    QFETCH(bool, twoLogObjects);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.log"));
    tFileLog first(path);
    tFileLog second(path);
    constexpr int kThreads = 2;
    constexpr int kRecords = 1500;
    // Records up to a few kilobytes, so that a write split in parts would show.
    auto payload = [](int thread, int n) { return QByteArray((n * 37) % 3000 + 1, char('A' + thread)); };

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // In the row with one log both threads share the first object; in the other the second
        // thread has its own object on the same path, so a lock inside one object is not enough to
        // pass.
        tFileLog *log = twoLogObjects && t == 1 ? &second : &first;
        // The log pointer and t are copied into the thread, as both belong to a single turn of the
        // loop.
        threads.emplace_back(QThread::create([log, t, payload]() {
            for (int n = 0; n < kRecords; ++n)
                log->Write("T" + QByteArray::number(t) + " " + QByteArray::number(n) + " " + payload(t, n));
        }));
        threads.back()->start();
    }
    // The file is complete only when both threads are done. The limit of a minute turns a deadlock
    // into a failure instead of a hang.
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));

    QByteArray content = readAll(path);
    QVERIFY(content.endsWith("\r\n"));
    // Without the last CR LF the split gives no empty piece at the end. Every line but the last
    // then still carries its CR, which the loop checks and removes.
    content.chop(2);
    const QList<QByteArray> lines = content.split('\n');
    QCOMPARE(lines.size(), kThreads * kRecords);
    // The number of the next record expected from each thread. Threads may alternate in any way,
    // but each one's own records must appear in the order written.
    QList<int> next(kThreads, 0);
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d $"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (i + 1 < lines.size()) {
            QVERIFY2(line.endsWith('\r'), line.left(60).constData());
            line.chop(1);
        }
        // These records carry the real time, so only the form of the 13 stamp bytes can be
        // checked.
        QVERIFY2(stamp.match(QString::fromLatin1(line.left(13))).hasMatch(), line.left(60).constData());
        // A payload holds no spaces, so a whole record has exactly three parts: thread, number and
        // payload. Parts of two records on one line would change the count or the content.
        const QList<QByteArray> parts = line.mid(13).split(' ');
        QCOMPARE(parts.size(), 3);
        QVERIFY(parts[0].startsWith('T'));
        const int t = parts[0].mid(1).toInt();
        // Must come before t is used as an index into next.
        QVERIFY(t >= 0 && t < kThreads);
        QCOMPARE(parts[1].toInt(), next[t]);
        // Length and letter both follow from thread and number: record 100 of thread 1 is 3700 %
        // 3000 + 1 = 701 times "B". At 3000 letters at most, no record reaches the length limit.
        QCOMPARE(parts[2], payload(t, next[t]));
        ++next[t];
    }
    QCOMPARE(next, QList<int>(kThreads, kRecords));
}

// The log lives in an inner block because its destruction is what makes the finalize call; the
// journal is read only after that, with one init, four messages and one finalize.
void TestLog::clientTakesRecords()
{
    ClientFolder folder;
    const QString pattern = appLogNamePattern(folder.dir.path(), QStringLiteral("module.exe"));
    {
        tUniLog log(pattern, folder.init("accept="), context(folder));
        log.setClock(fixedClock(at(2024, 5, 17, 14, 30, 0, 0)));
        QVERIFY(log.hasClient());
        QVERIFY(log.Write("stamped"));
        QVERIFY(log.WriteSubLog("stamped sub", "SQL"));
        QVERIFY(log.WriteRaw("raw"));
        QVERIFY(log.WriteRawSubLog("raw sub", "SQL"));
        QVERIFY(log.LastClientResult());
        // A record the client takes must not even cause the Logs folder to be made.
        QVERIFY(!QFileInfo::exists(folder.path("Logs")));
    }
    const QList<QByteArrayList> calls = folder.calls();
    QCOMPARE(calls.size(), 6);
    QCOMPARE(calls[0], (QByteArrayList{"init", folder.init("accept="), "500"}));
    // 17 May 2024 is day 45429 after 30 December 1899; 14:30 is 0.6041666… of it.
    const QByteArray when = "45429.604166667";
    // With no sub-log the client gets an empty string; a null pointer would be journalled as
    // "<null>".
    QCOMPARE(calls[1], (QByteArrayList{"message", when, "korvan.exe", "module.exe", "", "stamped", "taken"}));
    QCOMPARE(calls[2], (QByteArrayList{"message", when, "korvan.exe", "module.exe", "SQL", "stamped sub", "taken"}));
    // Raw records have no time stamp, and the client is told so by a time of zero.
    QCOMPARE(calls[3], (QByteArrayList{"message", "0.000000000", "korvan.exe", "module.exe", "", "raw", "taken"}));
    QCOMPARE(calls[4],
             (QByteArrayList{"message", "0.000000000", "korvan.exe", "module.exe", "SQL", "raw sub", "taken"}));
    QCOMPARE(calls[5], QByteArrayList{"finalize"});
    QVERIFY(!QFileInfo::exists(folder.path("Logs")));
}

// Each record is offered to the client on its own: a decline sends that one to the file and does
// not switch the client off for the next.
void TestLog::declinedRecordGoesToFileAndNextIsOfferedAgain()
{
    ClientFolder folder;
    tUniLog log(appLogNamePattern(folder.dir.path(), QStringLiteral("module.exe")), folder.init("accept=server:"),
                context(folder));
    log.setClock(fixedClock(at(2024, 5, 17, 14, 30, 0, 0)));

    QVERIFY(log.Write("server:first"));
    QVERIFY(log.LastClientResult());
    QVERIFY(log.Write("local second"));
    QVERIFY(!log.LastClientResult());
    QVERIFY(log.WriteRawSubLog("local third", "SQL"));
    QVERIFY(log.Write("server:fourth"));
    QVERIFY(log.LastClientResult());

    // The log is still alive here, but the client closes its journal after every line, so all
    // calls so far can be read.
    QStringList offered;
    for (const QByteArrayList &call : folder.calls()) {
        if (call[0] == "message")
            offered << QString::fromLatin1(call[5] + " " + call[6]);
    }
    QCOMPARE(offered, (QStringList{"server:first taken", "local second declined", "local third declined",
                                   "server:fourth taken"}));
    QCOMPARE(filesBelow(folder.path("Logs")),
             (QStringList{"2024_05_17/14_module.exe.log", "2024_05_17/SQL_14_module.exe.log"}));
    // Only the declined records are on file, in the form they would have without a client: stamped
    // for Write, bare for the raw sub-log.
    QCOMPARE(readAll(folder.path("Logs/2024_05_17/14_module.exe.log")), QByteArray("14:30:00.000 local second\r\n"));
    QCOMPARE(readAll(folder.path("Logs/2024_05_17/SQL_14_module.exe.log")), QByteArray("local third\r\n"));
}

void TestLog::clientInitAnswerDoesNotStopTheClient()
{
    ClientFolder folder;
    tUniLog log(appLogNamePattern(folder.dir.path(), QStringLiteral("module.exe")), folder.init("init=0;accept="),
                context(folder));
    QVERIFY(log.hasClient());
    // The client answers 0xABCD0000 to init=0. Only the low byte counts, and it is zero; read as a
    // full 32-bit number the answer would look true. The record taken next is answered with
    // 0xABCD0080, which must count as true.
    QVERIFY(!log.LastClientResult());
    QVERIFY(log.Write("taken anyway"));
    QVERIFY(log.LastClientResult());
    QVERIFY(!QFileInfo::exists(folder.path("Logs")));
}

void TestLog::noUsableClientMeansFiles_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<bool>("withInitText");

    QTest::newRow("no library") << QByteArray() << true;
    // This library loads but lacks one of the entry points.
    QTest::newRow("library without DLL_Finalize") << QByteArray(TEST_LOGCLIENT_INCOMPLETE_PATH) << true;
    // Here a complete library lies in place, so the empty init text alone must keep it from being
    // used.
    QTest::newRow("empty init text") << QByteArray(TEST_LOGCLIENT_PATH) << false;
}

void TestLog::noUsableClientMeansFiles()
{
    QFETCH(QByteArray, library);
    QFETCH(bool, withInitText);

    // No library name turns into a null path, so nothing is copied into the folder.
    ClientFolder folder(library.isEmpty() ? nullptr : library.constData());
    {
        tUniLog log(appLogNamePattern(folder.dir.path(), QStringLiteral("module.exe")),
                    withInitText ? folder.init("accept=") : QByteArray(), context(folder));
        log.setClock(fixedClock(at(2024, 5, 17, 14, 30, 0, 0)));
        QVERIFY(!log.hasClient());
        QVERIFY(!log.LastClientResult());
        QVERIFY(log.Write("to the file"));
    }
    // Not even initialised: the entry points are bound all together or not at all.
    QVERIFY(!QFileInfo::exists(folder.journal));
    QCOMPARE(readAll(folder.path("Logs/2024_05_17/14_module.exe.log")), QByteArray("14:30:00.000 to the file\r\n"));
}

void TestLog::appLogOnlyBetweenStartAndStop()
{
    QTemporaryDir dir;
    AppLogSetup setup;
    // The bin folder is never made by the test; the log has to create the whole path down to the
    // day's folder.
    setup.programPath = dir.filePath(QStringLiteral("bin/app"));
    setup.moduleFilePath = setup.programPath;
    setup.clock = fixedClock(at(2024, 5, 17, 14, 5, 0, 0));

    QVERIFY(!AppLogWrite("before"));
    QVERIFY(AppLogStart(setup));
    // A second start keeps the running log.
    AppLogSetup other = setup;
    other.programPath = dir.filePath(QStringLiteral("other/app"));
    // The second start answers true although its setup is ignored; the file list below shows that
    // nothing appeared under "other".
    QVERIFY(AppLogStart(other));
    QVERIFY(AppLogWrite("during"));
    AppLogStop();
    QVERIFY(!AppLogWrite("after"));

    QCOMPARE(filesBelow(dir.path()), QStringList{"bin/Logs/2024_05_17/14_app.log"});
    QCOMPARE(readAll(dir.filePath("bin/Logs/2024_05_17/14_app.log")), QByteArray("14:05:00.000 during\r\n"));

    // Without a module path there is nothing to name the log file after, so the start fails and
    // writes go on being refused.
    AppLogSetup nameless = setup;
    nameless.moduleFilePath.clear();
    QVERIFY(!AppLogStart(nameless));
    QVERIFY(!AppLogWrite("nameless"));
}

void TestLog::appLogFilesBesideProgram_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QString>("programName");

    QTest::newRow("plain") << "bin"
                           << "app.exe";
    // Quotes and pattern codes in the names must not change where the log goes.
    QTest::newRow("quotes and codes in names") << "my \"YYYY\" HH"
                                               << "MM\"DD.exe";
}

void TestLog::appLogFilesBesideProgram()
{
    QFETCH(QString, programFolder);
    QFETCH(QString, programName);

    QTemporaryDir dir;
    AppLogSetup setup;
    // Taken as a pattern, the folder name my "YYYY" HH would become my YYYY 14, losing its quotes
    // and gaining an hour. Both names must reach the disk unchanged.
    setup.programPath = dir.filePath(programFolder + u'/' + programName);
    setup.moduleFilePath = setup.programPath;
    setup.clock = fixedClock(at(2024, 5, 17, 14, 5, 0, 0));
    QVERIFY(AppLogStart(setup));
    QVERIFY(AppLogWrite("\r\nUPDATING TO VERSION 1\r\nSQL:\r\nCREATE TABLE T\r\n\r\n"));
    AppLogStop();

    const QString expected = programFolder + "/Logs/2024_05_17/14_" + programName + ".log";
    QCOMPARE(filesBelow(dir.path()), QStringList{expected});
    // Line ends inside the text are kept as they are: one stamp before the whole text, and one CR
    // LF after the two it already ends with.
    QCOMPARE(readAll(dir.filePath(expected)),
             QByteArray("14:05:00.000 \r\nUPDATING TO VERSION 1\r\nSQL:\r\nCREATE TABLE T\r\n\r\n\r\n"));
}

// A client is used only if the ini has a [Debug] entry for the module and the library is present.
// The last two columns are not opposites: a client that declines leaves both a journal and a log
// file.
void TestLog::appLogClientFromProgramIni_data()
{
    QTest::addColumn<bool>("libraryPresent");
    QTest::addColumn<QByteArray>("debugKey");
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<bool>("expectFile");
    QTest::addColumn<bool>("expectClient");

    QTest::newRow("no entry") << true << QByteArray() << QByteArray() << true << false;
    QTest::newRow("entry for another module")
        << true << QByteArray("other.exe") << QByteArray("accept=") << true << false;
    QTest::newRow("entry, no library") << false << QByteArray("module.exe") << QByteArray("accept=") << true << false;
    // The entry name is matched to the module's file name without regard to letter case.
    QTest::newRow("entry in other letter case, client takes")
        << true << QByteArray("Module.EXE") << QByteArray("accept=") << false << true;
    QTest::newRow("entry, client declines") << true << QByteArray("module.exe") << QByteArray() << true << true;
}

void TestLog::appLogClientFromProgramIni()
{
    QFETCH(bool, libraryPresent);
    QFETCH(QByteArray, debugKey);
    QFETCH(QByteArray, options);
    QFETCH(bool, expectFile);
    QFETCH(bool, expectClient);

    ClientFolder folder(libraryPresent ? TEST_LOGCLIENT_PATH : nullptr);
    AppLogSetup setup;
    setup.programPath = folder.path("app.exe");
    // Program and module differ on purpose: the log file and the ini entry go by the module, while
    // the client is told both names.
    setup.moduleFilePath = folder.path("module.exe");
    setup.programIniPath = folder.path("app.ini");
    setup.clock = fixedClock(at(2024, 5, 17, 14, 5, 0, 0));
    QByteArray ini = "[Initialization]\r\nATSFile=C:\\ATS.def\r\n";
    if (!debugKey.isEmpty())
        ini += "[Debug]\r\n" + debugKey + "=" + folder.init(options) + "\r\n";
    writeFile(setup.programIniPath, ini);

    QVERIFY(AppLogStart(setup));
    QVERIFY(AppLogWrite("protocol"));
    // Stopping first brings the finalize call into the journal before it is read.
    AppLogStop();

    const QString logFile = folder.path("Logs/2024_05_17/14_module.exe.log");
    QCOMPARE(QFileInfo::exists(logFile), expectFile);
    // Checked apart from the file, since an empty Logs folder left behind would also be wrong when
    // the client takes the record.
    QCOMPARE(QFileInfo::exists(folder.path("Logs")), expectFile);
    if (expectFile)
        QCOMPARE(readAll(logFile), QByteArray("14:05:00.000 protocol\r\n"));
    QStringList kinds;
    for (const QByteArrayList &call : folder.calls())
        kinds << QString::fromLatin1(call[0]);
    QCOMPARE(kinds, expectClient ? (QStringList{"init", "message", "finalize"}) : QStringList());
    if (expectClient) {
        const QByteArrayList message = folder.calls()[1];
        // Skips the kind and the time and stops before the answer, leaving application, module,
        // sub-log and text.
        QCOMPARE(message.mid(2, 4), (QByteArrayList{"app.exe", "module.exe", "", "protocol"}));
    }
}

// A file named Logs blocks the folder. Starting still succeeds; the loss shows only in the answer
// to the write, and the blocking file must stay untouched.
void TestLog::appLogWriteReportsLostRecord()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Logs")), "a file where the folder belongs");
    AppLogSetup setup;
    setup.programPath = dir.filePath(QStringLiteral("app"));
    setup.moduleFilePath = setup.programPath;
    QVERIFY(AppLogStart(setup));
    QVERIFY(!AppLogWrite("lost"));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("Logs"))), QByteArray("a file where the folder belongs"));
}

void TestLog::korvanctlRunsTheLog()
{
    ClientFolder folder;
    // The program is copied so that the library and korvan.ini lie beside it. Its file name is
    // taken from the built path, because the ini entry has to match it, extension included.
    const QString program = folder.path(QFileInfo(QStringLiteral(KORVANCTL_PATH)).fileName());
    QVERIFY(QFile::copy(QStringLiteral(KORVANCTL_PATH), program));
    writeFile(folder.path("korvan.ini"),
              "[Debug]\r\n" + QFile::encodeName(QFileInfo(program).fileName()) + "=" + folder.init("accept=") + "\r\n");

    QProcess run;
    run.start(program, {QStringLiteral("--help")});
    // False if the program could not be started or is still running after a minute.
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    QStringList kinds;
    for (const QByteArrayList &call : folder.calls())
        kinds << QString::fromLatin1(call[0]);
    // A run that only prints help writes no record, yet the log must have been started and
    // properly stopped, the finalize call being the proof of the latter.
    QCOMPARE(kinds, (QStringList{"init", "finalize"}));
    QCOMPARE(folder.calls()[0][2], QByteArray("500"));
}

// Supplies a main with a core application but no GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
