// Configurations as administrators keep them, awkward but legal, each taken
// through every path that should keep it: the window's open, edit and save,
// korvanctl convert, export and import back, merge, db push and pull, a past
// version from the history, diff. One rule for all: nothing changes but what
// the step changed. Where the format itself rewrites something on every save
// (a structure upgrade, [Masks], [AONs] and [Common] written anew at the end,
// the number check), the fixture's row names it, and only there.
#include "SectionLines.h"

#include "settings/Cp1251.h"
#include "checks/OpeningCheck.h"
#include "settings/Password.h"
#include "settings/SettingsText.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// What a save does to a fixture beyond the step's own edit, as the format's
// rules make it.
struct Rewrite
{
    enum Kind {
        SavedAs,    // the whole text a save gives is the file `section` (a structure upgrade)
        MovedToEnd, // every section of the name is written anew after the others
        Written,    // [section] key is written with value
        Dropped,    // every line of [section] key goes
    };
    Kind kind = Written;
    QByteArray section, key, value;
    bool windowOnly = false; // only the editor's save does it
};
using Rewrites = QList<Rewrite>;

Rewrite savedAs(const char *file)
{
    return {Rewrite::SavedAs, file, {}, {}, false};
}

Rewrite movedToEnd(const char *section)
{
    return {Rewrite::MovedToEnd, section, {}, {}, false};
}

Rewrite written(const char *section, const char *key, const QByteArray &value)
{
    return {Rewrite::Written, section, key, value, false};
}

Rewrite dropped(const char *section, const char *key)
{
    return {Rewrite::Dropped, section, key, {}, false};
}

Rewrite writtenByTheEditor(const char *section, const char *key, const QByteArray &value)
{
    return {Rewrite::Written, section, key, value, true};
}

QByteArray cp(const char *utf8)
{
    return cp1251::encode(QString::fromUtf8(utf8));
}

// The description every step gives the subscriber it edits.
const char kEditedDesc[] = "Правка «корпуса» №1";

QString fixturePath(const QString &name)
{
    return QDir(QStringLiteral(KORVAN_FIXTURES)).filePath(name);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

struct Run
{
    int exitCode = -1;
    QByteArray out, err;

    QString said() const
    {
        // The beginning says what korvanctl made of it, the end how it ended.
        auto shortened = [](const QByteArray &s) {
            return QString::fromUtf8(s.size() <= 3000 ? s : s.left(1000) + "\n...\n" + s.right(2000));
        };
        return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(exitCode).arg(shortened(out), shortened(err));
    }
};

Run korvanctl(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LeakSanitizer's tracer dies at the exit of the database commands
    // ("Tracer caught signal 11" after "DTLS ... at 0x15a-0x280000125c"): it
    // reads a thread-local storage range of the embedded engine's libraries
    // that is no range. Here that is db create and db upgrade nearly every
    // time and db pull now and then, after the command did its work. Their
    // leaks are the database tests' to find; AddressSanitizer still checks
    // every access.
    if (args.value(0) == QLatin1String("db")) {
        const QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   options.isEmpty() ? QStringLiteral("detect_leaks=0") : options + QStringLiteral(":detect_leaks=0"));
    }
    // The embedded engine takes any password; a server's comes from start-firebird.
    if (!env.contains(QStringLiteral("KORVAN_DB_PASSWORD")))
        env.insert(QStringLiteral("KORVAN_DB_PASSWORD"), QStringLiteral("x"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORVANCTL_PATH), args);
    Run r;
    if (!p.waitForStarted()) {
        r.err = "korvanctl did not start";
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        r.err = "korvanctl did not finish";
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// QTest cuts a failure's message short; each problem is told whole as a
// warning first, and the failure names them by their first lines.
QString toldWhole(const QStringList &problems)
{
    QStringList heads;
    for (const QString &p : problems) {
        qWarning().noquote() << p;
        heads.append(p.section(QLatin1Char('\n'), 0, 0));
    }
    return heads.join(QLatin1Char('\n'));
}

QStringList listed(const QString &problem)
{
    return problem.isEmpty() ? QStringList() : QStringList{problem};
}

#define VERIFY_NOTHING_WRONG(problems)                                                                                 \
    do {                                                                                                               \
        const QStringList told = (problems);                                                                           \
        if (!told.isEmpty())                                                                                           \
            QFAIL(qPrintable(toldWhole(told)));                                                                        \
    } while (false)

QString command(const QStringList &args)
{
    return QStringLiteral("korvanctl ") + args.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(Rewrites)

class TestCorpus : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_database; // made by the first row that needs it
    QString m_databaseFailure;
    int m_copies = 0;

    // A copy of a fixture (or of any file) of the test's own.
    QString copyOf(const QString &source, const QString &name)
    {
        const QString path = m_dir.filePath(QString::number(++m_copies) + QLatin1Char('-') + name);
        return writeBytes(path, readBytes(source)) ? path : QString();
    }

    // The fixture as a save makes it, with the step's edit on top when one is
    // given: the subscriber `edited` (its section in the saved text) gets the
    // edited description.
    static SectionLines expected(const QString &fixture, const Rewrites &rewrites, bool byTheEditor, int edited)
    {
        SectionLines text = SectionLines::parse(readBytes(fixturePath(fixture)));
        for (const Rewrite &r : rewrites) {
            if (r.windowOnly && !byTheEditor)
                continue;
            switch (r.kind) {
            case Rewrite::SavedAs:
                text = SectionLines::parse(readBytes(fixturePath(QString::fromLatin1(r.section))));
                break;
            case Rewrite::MovedToEnd: text.moveToEnd(r.section); break;
            case Rewrite::Written: text.setValue(r.section, r.key, r.value); break;
            case Rewrite::Dropped: text.dropKey(r.section, r.key); break;
            }
        }
        if (edited >= 0)
            text.setValue("Number." + QByteArray::number(edited), "Desc", cp(kEditedDesc));
        return text;
    }

    static QString differenceFrom(const SectionLines &expectedText, const QString &path)
    {
        if (!QFile::exists(path))
            return QStringLiteral("%1 was not written").arg(path);
        return differenceBetween(expectedText, SectionLines::parse(readBytes(path)));
    }

    // The fixture with one edit made by the program: korvanctl imports a table
    // of one row and two columns, the edited subscriber's number and a new
    // description. Empty, with `why` said, when that went wrong.
    QString editedByTheProgram(const QString &fixture, const Rewrites &rewrites, int edited, QString &why)
    {
        const SectionLines saved = expected(fixture, rewrites, false, -1);
        const QByteArray number = saved.value("Number." + QByteArray::number(edited), "Number");
        const QString path = copyOf(fixturePath(fixture), QStringLiteral("edited.def"));
        const QString table = m_dir.filePath(QString::number(++m_copies) + QStringLiteral("-edit.csv"));
        if (path.isEmpty()
            || !writeBytes(table, "\xEF\xBB\xBFNumber;Desc\r\n" + cp1251::decode(number).toUtf8() + ';'
                                      + QByteArray(kEditedDesc) + "\r\n")) {
            why = QStringLiteral("the files of the edit could not be written in %1").arg(m_dir.path());
            return QString();
        }
        const QStringList args{QStringLiteral("import"), path, QStringLiteral("abonents"), table,
                               QStringLiteral("--merge")};
        const Run r = korvanctl(args);
        if (r.exitCode != 0) {
            why = command(args) + QLatin1Char('\n') + r.said();
            return QString();
        }
        const QString difference = differenceFrom(expected(fixture, rewrites, false, edited), path);
        if (!difference.isEmpty()) {
            why = command(args) + QStringLiteral(" (one row, Number;Desc)\n") + difference;
            return QString();
        }
        return path;
    }

    void corpus()
    {
        QTest::addColumn<QString>("fixture");
        // The subscriber whose description the steps edit: its place in the list.
        QTest::addColumn<int>("edited");
        QTest::addColumn<Rewrites>("rewrites");
        // Typed into the window's password dialog; none is asked when empty.
        QTest::addColumn<QString>("password");

        const QByteArray unprotected = ScramblePassword(kNoPasswordMarker);
        auto row = [](const char *fixture, int edited, const Rewrites &rewrites, const char *password = "") {
            QTest::newRow(fixture) << QString::fromLatin1(fixture) << edited << rewrites << QString::fromUtf8(password);
        };
        row("foreign_repeated_keys_and_sections.def", 1, {});
        row("tab_and_control_characters.def", 1, {});
        // The number check joins what it keeps of a list without the blanks.
        row("blanks_around_values.def", 1, {written("IncomingMask.0", "Numbers", "101,102")});
        row("lf_line_ends.def", 1, {});
        // Older structures are written as structure version 3: the numbers on
        // several channel lines joined, the legacy sections and voice prompts
        // gone into Number.N and [Synth].
        row("version1_repeated_numbers.def", 1, {savedAs("version1_repeated_numbers.saved.def")});
        row("version2_repeated_numbers.def", 1, {savedAs("version2_repeated_numbers.saved.def")});
        // korvanctl is never told a password and keeps its stored form; the
        // editor, told it, writes the form of a file without one.
        row("password_set.def", 1, {writtenByTheEditor("Common", "Password", unprotected)}, "Тайна7");
        row("repeated_subscriber_numbers.def", 1, {});
        // The number check takes from the masks the numbers no subscriber has
        // (letter case aside); intercept lists keep theirs.
        row("numbers_naming_no_subscriber.def", 2,
            {written("IncomingMask.0", "Numbers", "101,a1"), written("IncomingMask.1", "Numbers", "")});
        row("longest_texts.def", 1, {});
        row("cyrillic_foreign_sections.def", 1, {});
        // [Masks], [AONs] and [Common] are written anew at the end, [Common]
        // with the password alone.
        row("common_masks_aons_not_last.def", 1,
            {movedToEnd("Masks"), movedToEnd("AONs"), movedToEnd("Common"), dropped("Common", "Admin")});
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The corpus itself: each fixture opens as a settings file, each named
    // rewrite changes something, and the edited subscriber is there, alone
    // with its number, with a description other than the edit's.
    void fixturesAreWhatTheRowsSay_data() { corpus(); }
    void fixturesAreWhatTheRowsSay()
    {
        QFETCH(QString, fixture);
        QFETCH(int, edited);
        QFETCH(Rewrites, rewrites);
        QFETCH(QString, password);
        const QByteArray bytes = readBytes(fixturePath(fixture));
        QVERIFY2(!bytes.isEmpty(), qPrintable(fixture));
        const SettingsText text = SettingsText::parse(bytes);
        const PasswordKey key = PasswordKey::builtIn();
        QCOMPARE(checkOpening(text, false, kNoPasswordMarker, key),
                 password.isEmpty() ? OpeningVerdict::Accept : OpeningVerdict::AskPassword);
        if (!password.isEmpty())
            QCOMPARE(checkOpening(text, false, cp1251::encode(password), key), OpeningVerdict::Accept);

        const SectionLines original = SectionLines::parse(bytes);
        for (const Rewrite &r : rewrites) {
            const SectionLines rewritten = expected(fixture, {r}, true, -1);
            QVERIFY2(!differenceBetween(original, rewritten).isEmpty(),
                     qPrintable(QStringLiteral("%1 names a rewrite that changes nothing: [%2] %3")
                                    .arg(fixture, QString::fromLatin1(r.section), QString::fromLatin1(r.key))));
        }
        const SectionLines saved = expected(fixture, rewrites, false, -1);

        const QByteArray section = "Number." + QByteArray::number(edited);
        const QByteArray number = saved.value(section, "Number");
        QVERIFY2(!number.isEmpty(), section.constData());
        QCOMPARE(saved.value(section, "Service"), QByteArray());
        QVERIFY(saved.value(section, "Desc") != cp(kEditedDesc));
        // The CLI's edit table names the number unquoted.
        QVERIFY(!number.contains(';') && !number.contains('"'));
        int sameNumber = 0;
        for (const auto &s : saved.sections) {
            if (s.name.startsWith("Number.") && saved.value(s.name, "Number") == number)
                ++sameNumber;
        }
        QCOMPARE(sameNumber, 1);
    }

    // Opened in the window, another record's description edited through the
    // panel, Ctrl+S: the file is the fixture with that one change.
    void windowOpenEditSave_data() { corpus(); }
    void windowOpenEditSave()
    {
        QFETCH(QString, fixture);
        QFETCH(int, edited);
        QFETCH(Rewrites, rewrites);
        QFETCH(QString, password);
        WindowFixture f(WindowFixture::text("[Version]\nFileVersion=3\n\n"));
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        const QString file = QDir(f.dir.path()).filePath(fixture);
        QVERIFY(writeBytes(file, readBytes(fixturePath(fixture))));
        const int version = SettingsText::parse(readBytes(file)).integer("Version", "FileVersion", 3);

        f.prompts->answerOpen(file);
        if (!password.isEmpty())
            f.prompts->answerDialog(QDialog::Accepted, password);
        if (version != 3)
            f.prompts->answerMessage(Prompts::Ok);
        f.window->findChild<QAction *>(QStringLiteral("miOpen"))->trigger();
        QVERIFY2(f.prompts->unexpected.isEmpty(), qPrintable(f.prompts->unexpected.join(QLatin1String(" / "))));
        QVERIFY(f.window->document().isLoaded());
        QCOMPARE(f.window->document().name(), file);

        const TreeProbe lv = f.find<QTreeWidget>("lvAbonents");
        QVERIFY(lv.view()->isVisible());
        f.click(lv, edited);
        auto *number = f.find<QLineEdit>("edAbonentNumber");
        const SectionLines saved = expected(fixture, rewrites, true, -1);
        QCOMPARE(cp1251::encode(number->text()), saved.value("Number." + QByteArray::number(edited), "Number"));
        auto *desc = f.find<QLineEdit>("edAbonentDescription");
        f.type(desc, QString::fromUtf8(kEditedDesc));
        f.prompts->answerMessage(Prompts::Ok);
        QTest::keyClick(desc, Qt::Key_S, Qt::ControlModifier);

        QVERIFY2(f.prompts->unexpected.isEmpty(), qPrintable(f.prompts->unexpected.join(QLatin1String(" / "))));
        QVERIFY2(f.prompts->answers.isEmpty(), "scripted answers left unused");
        const auto messages = f.prompts->messages();
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.last().caption, u("Сохранение файла"));
        QVERIFY(!f.window->document().isModified());
        const QString difference = differenceFrom(expected(fixture, rewrites, true, edited), file);
        VERIFY_NOTHING_WRONG(
            listed(difference.isEmpty() ? QString() : QStringLiteral("the window's save: ") + difference));
    }

    // korvanctl convert to a new file writes what a save writes, and from
    // the second save on a save changes nothing.
    void convert_data() { corpus(); }
    void convert()
    {
        QFETCH(QString, fixture);
        QFETCH(Rewrites, rewrites);
        const QString in = copyOf(fixturePath(fixture), fixture);
        const QString out = m_dir.filePath(QString::number(++m_copies) + QStringLiteral("-converted.def"));
        const QStringList args{QStringLiteral("convert"), in, out};
        const Run r = korvanctl(args);
        QVERIFY2(r.exitCode == 0, qPrintable(command(args) + QLatin1Char('\n') + r.said()));
        const QString difference = differenceFrom(expected(fixture, rewrites, false, -1), out);
        VERIFY_NOTHING_WRONG(
            listed(difference.isEmpty() ? QString() : command(args) + QStringLiteral(": ") + difference));
        QCOMPARE(readBytes(in), readBytes(fixturePath(fixture)));

        // The first save may still move [Masks] and [AONs] behind a section
        // it appended (an upgraded file's [Synth]); the next ones may not.
        QString previous = out;
        QByteArrayList saves;
        for (int i = 0; i < 2; ++i) {
            const QString next = m_dir.filePath(QString::number(++m_copies) + QStringLiteral("-again.def"));
            const Run again = korvanctl({QStringLiteral("convert"), previous, next});
            QVERIFY2(again.exitCode == 0, qPrintable(again.said()));
            saves.append(readBytes(next));
            previous = next;
        }
        QCOMPARE(saves[1], saves[0]);
    }

    // Each list exported as CSV and as .xlsx and imported back into the file,
    // replacing the list and merging into it: the table the program wrote
    // reads back as it was, so the file is what a save writes.
    void exportAndImportBack_data() { corpus(); }
    void exportAndImportBack()
    {
        QFETCH(QString, fixture);
        QFETCH(Rewrites, rewrites);
        const SectionLines saved = expected(fixture, rewrites, false, -1);
        QStringList problems;
        for (const char *list : {"abonents", "services", "incoming"}) {
            for (const char *format : {"csv", "xlsx"}) {
                for (const bool merge : {false, true}) {
                    const QString what = QStringLiteral("%1 as .%2, %3")
                                             .arg(QLatin1String(list), QLatin1String(format),
                                                  merge ? QStringLiteral("--merge") : QStringLiteral("replaced"));
                    const QString file = copyOf(fixturePath(fixture), fixture);
                    const QString table = m_dir.filePath(
                        QStringLiteral("%1-%2.%3").arg(++m_copies).arg(QLatin1String(list), QLatin1String(format)));
                    const QStringList exportArgs{QStringLiteral("export"), file, QLatin1String(list), table};
                    const Run exported = korvanctl(exportArgs);
                    if (exported.exitCode != 0) {
                        problems.append(what + QStringLiteral(": ") + command(exportArgs) + QLatin1Char('\n')
                                        + exported.said());
                        continue;
                    }
                    QStringList importArgs{QStringLiteral("import"), file, QLatin1String(list), table};
                    if (merge)
                        importArgs.append(QStringLiteral("--merge"));
                    const Run imported = korvanctl(importArgs);
                    if (imported.exitCode != 0) {
                        problems.append(what + QStringLiteral(": ") + command(importArgs) + QLatin1Char('\n')
                                        + imported.said());
                        continue;
                    }
                    const QString difference = differenceFrom(saved, file);
                    if (!difference.isEmpty())
                        problems.append(what + QStringLiteral(": ") + difference);
                }
            }
        }
        VERIFY_NOTHING_WRONG(problems);
    }

    // korvanctl merge with x, the fixture with one edit the program made:
    // merge(b, b, x), merge(b, x, b) and merge(b, x, x) are all x.
    void mergeWithOneEdit_data() { corpus(); }
    void mergeWithOneEdit()
    {
        QFETCH(QString, fixture);
        QFETCH(int, edited);
        QFETCH(Rewrites, rewrites);
        QString why;
        const QString x = editedByTheProgram(fixture, rewrites, edited, why);
        VERIFY_NOTHING_WRONG(listed(why));
        const SectionLines result = expected(fixture, rewrites, false, edited);
        // Written onto x, a text a save made, the merge is a second save:
        // [Masks], [AONs] and [Common] are written anew behind whatever the
        // first one appended (an upgraded file's [Synth]).
        SectionLines savedAgain = result;
        for (const char *section : {"Masks", "AONs", "Common"})
            savedAgain.moveToEnd(section);
        const QString b = fixturePath(fixture);
        struct Case
        {
            const char *name;
            QString base, mine, theirs;
            const SectionLines *result;
        };
        QStringList problems;
        for (const Case &c : {Case{"merge(b, b, x)", b, b, x, &result}, Case{"merge(b, x, b)", b, x, b, &savedAgain},
                              Case{"merge(b, x, x)", b, x, x, &savedAgain}}) {
            // Each its own copy: the merge is written onto MINE.
            const QString base = copyOf(c.base, QStringLiteral("base.def"));
            const QString mine = copyOf(c.mine, QStringLiteral("mine.def"));
            const QString theirs = copyOf(c.theirs, QStringLiteral("theirs.def"));
            const QStringList args{QStringLiteral("merge"), base, mine, theirs};
            const Run r = korvanctl(args);
            if (r.exitCode != 0) {
                problems.append(QLatin1String(c.name) + QStringLiteral(": ") + command(args) + QLatin1Char('\n')
                                + r.said());
                continue;
            }
            const QString difference = differenceFrom(*c.result, mine);
            if (!difference.isEmpty())
                problems.append(QLatin1String(c.name) + QStringLiteral(": ") + difference);
        }
        VERIFY_NOTHING_WRONG(problems);
    }

    // Stored with db push and fetched with db pull on the embedded engine, the
    // text comes back byte for byte; after a second push (x), the first
    // version pulled from the history is the fixture again.
    void databasePushPullAndHistory_data() { corpus(); }
    void databasePushPullAndHistory()
    {
        QFETCH(QString, fixture);
        QFETCH(int, edited);
        QFETCH(Rewrites, rewrites);
        if (m_database.isEmpty() && m_databaseFailure.isEmpty()) {
            const QString path = m_dir.filePath(QStringLiteral("corpus.fdb"));
            const QStringList create{QStringLiteral("db"), QStringLiteral("create"), path};
            const QStringList upgrade{QStringLiteral("db"), QStringLiteral("upgrade"), path, QStringLiteral("--yes"),
                                      QStringLiteral("--no-backup")};
            Run r = korvanctl(create);
            if (r.exitCode == 0) {
                const QStringList &failed = upgrade;
                r = korvanctl(upgrade);
                if (r.exitCode != 0)
                    m_databaseFailure = command(failed) + QLatin1Char('\n') + r.said();
            } else {
                m_databaseFailure = command(create) + QLatin1Char('\n') + r.said();
            }
            if (m_databaseFailure.isEmpty())
                m_database = path;
        }
        QVERIFY2(m_databaseFailure.isEmpty(), qPrintable(m_databaseFailure));
        const QString office = QFileInfo(fixture).completeBaseName();
        const QString file = copyOf(fixturePath(fixture), fixture);
        const QByteArray original = readBytes(file);

        const QStringList push{QStringLiteral("db"), QStringLiteral("push"), m_database, office, file};
        Run r = korvanctl(push);
        QVERIFY2(r.exitCode == 0, qPrintable(command(push) + QLatin1Char('\n') + r.said()));
        const QString pulled = m_dir.filePath(QString::number(++m_copies) + QStringLiteral("-pulled.def"));
        const QStringList pull{QStringLiteral("db"), QStringLiteral("pull"), m_database, office, pulled};
        r = korvanctl(pull);
        QVERIFY2(r.exitCode == 0, qPrintable(command(pull) + QLatin1Char('\n') + r.said()));
        QString difference = differenceFrom(SectionLines::parse(original), pulled);
        VERIFY_NOTHING_WRONG(
            listed(difference.isEmpty() ? QString() : command(pull) + QStringLiteral(": ") + difference));
        QCOMPARE(readBytes(pulled), original);

        QString why;
        const QString x = editedByTheProgram(fixture, rewrites, edited, why);
        VERIFY_NOTHING_WRONG(listed(why));
        const QStringList pushX{QStringLiteral("db"), QStringLiteral("push"), m_database, office, x};
        r = korvanctl(pushX);
        QVERIFY2(r.exitCode == 0, qPrintable(command(pushX) + QLatin1Char('\n') + r.said()));

        const QString first = m_dir.filePath(QString::number(++m_copies) + QStringLiteral("-version1.def"));
        const QStringList pullFirst{QStringLiteral("db"),        QStringLiteral("pull"), m_database, office, first,
                                    QStringLiteral("--version"), QStringLiteral("1")};
        r = korvanctl(pullFirst);
        QVERIFY2(r.exitCode == 0, qPrintable(command(pullFirst) + QLatin1Char('\n') + r.said()));
        difference = differenceFrom(SectionLines::parse(original), first);
        VERIFY_NOTHING_WRONG(
            listed(difference.isEmpty() ? QString() : command(pullFirst) + QStringLiteral(": ") + difference));
        QCOMPARE(readBytes(first), original);

        const QString now = m_dir.filePath(QString::number(++m_copies) + QStringLiteral("-now.def"));
        r = korvanctl({QStringLiteral("db"), QStringLiteral("pull"), m_database, office, now});
        QVERIFY2(r.exitCode == 0, qPrintable(r.said()));
        QCOMPARE(readBytes(now), readBytes(x));
    }

    // diff of the file with itself: equal, exit 0. With what a save makes of
    // it: the same as settings, but for the structure version an older file
    // is saved as.
    void diffFindsNothing_data() { corpus(); }
    void diffFindsNothing()
    {
        QFETCH(QString, fixture);
        QFETCH(Rewrites, rewrites);
        const QString file = copyOf(fixturePath(fixture), fixture);
        const QStringList itself{QStringLiteral("diff"), file, file};
        const Run same = korvanctl(itself);
        QVERIFY2(same.exitCode == 0, qPrintable(command(itself) + QLatin1Char('\n') + same.said()));

        const QString saved = m_dir.filePath(QString::number(++m_copies) + QStringLiteral("-saved.def"));
        QVERIFY(writeBytes(saved, expected(fixture, rewrites, false, -1).serialize()));
        const QStringList args{QStringLiteral("diff"), file, saved, QStringLiteral("--json")};
        const Run r = korvanctl(args);
        const QJsonObject json = QJsonDocument::fromJson(r.out).object();
        QVERIFY2(json.contains(QStringLiteral("changes")), qPrintable(command(args) + QLatin1Char('\n') + r.said()));
        const QByteArray version =
            QByteArray::number(SettingsText::parse(readBytes(file)).integer("Version", "FileVersion", 3));
        QStringList unexpected;
        int versionChanges = 0;
        for (const QJsonValue &v : json.value(QStringLiteral("changes")).toArray()) {
            const QJsonObject c = v.toObject();
            if (c.value(QStringLiteral("kind")).toString() == QLatin1String("kept"))
                continue;
            if (c.value(QStringLiteral("group")).toString() == u("Версия")
                && c.value(QStringLiteral("field")).toString() == QLatin1String("FileVersion")
                && c.value(QStringLiteral("before")).toString() == QLatin1String(version)
                && c.value(QStringLiteral("after")).toString() == QLatin1String("3")) {
                ++versionChanges;
                continue;
            }
            unexpected.append(QString::fromUtf8(QJsonDocument(c).toJson(QJsonDocument::Compact)));
        }
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(command(args) + QLatin1Char('\n') + unexpected.join(QLatin1Char('\n'))));
        QCOMPARE(versionChanges, version == "3" ? 0 : 1);
        QCOMPARE(r.exitCode, version == "3" ? 0 : 1);
    }
};

QTEST_MAIN(TestCorpus)
#include "test_corpus.moc"
