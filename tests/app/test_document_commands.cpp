// The document commands on their own: pages and database replaced by
// recording stand-ins, so that the paths a real database rarely takes (a store
// that stores nothing) can be driven directly.
#include "app/DocumentCommands.h"
#include "app/DocumentView.h"
#include "app/OfficeStorage.h"
#include "app/ProgramIni.h"
#include "app/RecentFilesMenu.h"
#include "document/AppError.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "settings/AtsSettings.h"
#include "settings/Password.h"
#include "settings/SettingsText.h"
#include "support/PlainUser.h"
#include "support/ScriptedPrompts.h"

#include <QDir>
#include <QLabel>
#include <QFile>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// The literals here are UTF-8 bytes, so decoding them as UTF-8 lets the Russian texts compare
// equal to those in the message boxes, whatever the locale.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Each "\n" becomes "\r\n", so the argument must hold bare line feeds: a "\r\n" passed in would
// come out as "\r\r\n".
QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

// A file that is missing or cannot be opened gives the same empty array as an empty file, so tests
// for which the difference matters ask QFile::exists as well.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held. A write that takes fewer bytes than given counts as a failure, so a
// test does not go on with half a file.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Satisfies the reference that DocumentCommands takes without building a widget; the tests look at
// the document, the files and the prompts instead.
class PagesStandIn : public DocumentView
{
public:
    void clearPages() override {}
    void fillPages() override {}
    void CheckNumberConsistency() override {}
    void showPages(bool) override {}
};

// The database as the document commands see it: connected, with an office
// identifier in the panel, storing or refusing as the test says.
class StorageStandIn : public OfficeStorage
{
public:
    bool IsDatabaseConnected() const override { return true; }
    QString currentOfficeId() const override { return QStringLiteral("OFFICE1"); }
    bool checkOfficeId(const QString &officeId, const QString &) override { return !officeId.trimmed().isEmpty(); }
    // Records the call before answering, so that a test with `stores` false can still see which
    // identifier and which text the commands sent.
    bool SaveSettingsToDatabase(const QString &officeId, const QByteArray &text) override
    {
        storedIds.append(officeId);
        storedTexts.append(text);
        return stores;
    }
    // Whatever identifier is asked for, the answer is the last text recorded or put there by a
    // test; with none, std::nullopt stands for an office the database does not have.
    std::optional<QByteArray> storedText(const QString &) override
    {
        return storedTexts.isEmpty() ? std::nullopt : std::optional<QByteArray>(storedTexts.last());
    }

    bool stores = true;
    QStringList storedIds;
    // A test may also append here beforehand to play an office already in the database, so this
    // list can be longer than `storedIds`.
    QList<QByteArray> storedTexts;
};

// A document opened from `office.def` through the commands, beside a program
// ini of its own.
struct CommandsFixture
{
    // Members are built in the order they are declared, so `dir` and `menu` must stay above `ini`,
    // `recent` and `commands`, whose initialisers use them.
    CommandsFixture()
        : ini(QDir(dir.path()).filePath(QStringLiteral("korvan.ini"))), recent(&menu, ini),
          commands(&window, document, pages, recent, ini, PasswordKey::builtIn(), dir.path())
    {
        // The plain pointer is taken before ownership moves into Prompts, for the tests to script
        // answers through. Installed before the file is opened, the script also catches whatever
        // the opening might ask.
        auto scripted = std::make_unique<ScriptedPrompts>();
        prompts = scripted.get();
        Prompts::install(std::move(scripted));
        file = QDir(dir.path()).filePath(QStringLiteral("office.def"));
        // The marker as password lets the file open without a password question. [Custom] is a
        // section that a test looks for after a store, to see that other content is carried along.
        original = crlf("[Number.0]\nService=\nNumber=101\nAK=1\n\n[Custom]\nkeep=me\n\n[Common]\nPassword=")
                   + ScramblePassword(kNoPasswordMarker) + crlf("\n\n[Version]\nFileVersion=3\n");
        // A failed write is only logged here; a test that depends on the open document can check
        // isLoaded().
        if (!writeBytes(file, original))
            qWarning("cannot write %s", qPrintable(file));
        commands.OpenSettingsFile(file);
    }

    // Runs before the members are destroyed and takes the script out of Prompts, so no later test
    // meets it; `prompts` is not to be used from here on.
    ~CommandsFixture() { Prompts::install(nullptr); }

    // First member, so it is destroyed last: the folder outlives the objects that hold paths into
    // it.
    QTemporaryDir dir;
    QWidget window;
    SettingsDocument document;
    PagesStandIn pages;
    QMenu menu;
    ProgramIni ini;
    RecentFilesMenu recent;
    DocumentCommands commands;
    ScriptedPrompts *prompts = nullptr;
    QString file;
    QByteArray original;
};

} // namespace

// Each test builds its own fixture, so nothing carries over. runCommand gives false when the
// command ended in an error box; a command the user cancelled, or one that merely showed
// something, still gives true, so the tests check the messages and files besides the result.
class TestDocumentCommands : public QObject
{
    Q_OBJECT

private slots:
    void saveOntoAFileWithAByteOrderMarkIsRefused_data()
    {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QString>("encoding");
        // Three or two bytes of mark are followed by plain single-byte text, so what is refused is
        // the mark itself, not the content behind it.
        QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF") << "UTF-8";
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE") << "UTF-16LE";
    }

    // Merged into, a marked file would become a mixture of two encodings that
    // neither this program nor the exchange reads back.
    void saveOntoAFileWithAByteOrderMarkIsRefused()
    {
        QFETCH(QByteArray, mark);
        QFETCH(QString, encoding);
        CommandsFixture f;
        QVERIFY(f.document.isLoaded());
        const QString target = QDir(f.dir.path()).filePath(QStringLiteral("marked.def"));
        const QByteArray marked = mark + crlf("[Other]\nmine=1\n");
        QVERIFY(writeBytes(target, marked));
        const QStringList recent = f.ini.recentFiles();
        f.document.setModified(true);
        // The save dialog names the target, then the error box is closed; both answers must be
        // used up by the end.
        f.prompts->answerSave(target);
        f.prompts->answerMessage(Prompts::Ok);
        QVERIFY(!runCommand(&f.window, [&] { f.commands.miSaveAsClick(); }));
        const auto msgs = f.prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].caption, u("Управление Корван Острел"));
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        QVERIFY2(msgs[0].text.contains(encoding) && msgs[0].text.contains(target), qPrintable(msgs[0].text));
        // The refusal must come before anything is written: the bytes are the same, the document
        // keeps its old name and its modified mark, and the recent list gains no entry.
        QCOMPARE(readBytes(target), marked);
        QCOMPARE(f.document.name(), f.file);
        QVERIFY(f.document.isModified());
        QCOMPARE(f.ini.recentFiles(), recent);
        QVERIFY(f.prompts->unexpected.isEmpty());
        QVERIFY(f.prompts->answers.isEmpty());
    }

    void textNoReaderTakesIsNotWritten_data()
    {
        QTest::addColumn<bool>("toDatabase");
        QTest::newRow("file") << false;
        QTest::newRow("database") << true;
    }

    // Over the limit of every read, the text would put something unreadable in
    // place of the file or the office: nothing is written, the document stays.
    void textNoReaderTakesIsNotWritten()
    {
        QFETCH(bool, toDatabase);
        CommandsFixture f;
        StorageStandIn storage;
        if (toDatabase)
            f.commands.setOfficeStorage(&storage);
        // Two descriptions of 33 MiB make about 66 MiB, over the 64 MiB limit, while either alone
        // would pass: the whole text is measured, not a single value.
        for (int i = 0; i < 2; ++i) {
            auto mask = std::make_unique<TIncomingMaskRec>();
            mask->Mask = QByteArray::number(i);
            mask->Desc = QByteArray(33 * 1024 * 1024, 'd');
            f.document.model().IncomingMasks.push_back(std::move(mask));
        }
        f.document.setModified(true);
        const QString target = QDir(f.dir.path()).filePath(QStringLiteral("big.def"));
        const QStringList recent = f.ini.recentFiles();
        f.prompts->answerMessage(Prompts::Ok);
        QVERIFY(
            !runCommand(&f.window, [&] { f.commands.WriteSettings(toDatabase ? QStringLiteral("OFFICE1") : target); }));
        const auto msgs = f.prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        // The decimal sign may be a comma or a point, so both are accepted. The figure is 2 × 33
        // MiB; the rest of the text is too small to show in one decimal.
        QVERIFY2(msgs[0].text.contains(u("66,0 МБ")) || msgs[0].text.contains(u("66.0 МБ")), qPrintable(msgs[0].text));
        QVERIFY2(msgs[0].text.contains(u("64 МБ")) && msgs[0].text.contains(u("Ничего не записано")),
                 qPrintable(msgs[0].text));
        QVERIFY(!QFile::exists(target));
        QVERIFY(storage.storedIds.isEmpty());
        QCOMPARE(readBytes(f.file), f.original);
        QCOMPARE(f.document.name(), f.file);
        QVERIFY(f.document.isModified());
        QCOMPARE(f.ini.recentFiles(), recent);
        QVERIFY(f.prompts->unexpected.isEmpty());
    }

    // A name may hold a line break where the system allows one; the program ini
    // cannot keep such a name, so it is saved but not remembered.
    void aFileNameWithALineBreakIsSavedButNotRemembered()
    {
        CommandsFixture f;
        const QString target = QDir(f.dir.path()).filePath(QStringLiteral("two\nlines.def"));
        const QStringList recent = f.ini.recentFiles();
        // The one message is the report of the successful save; a second one about the name not
        // being remembered would count as unexpected.
        f.prompts->answerMessage(Prompts::Ok);
        QVERIFY(runCommand(&f.window, [&] { f.commands.WriteSettings(target); }));
        QVERIFY(QFile::exists(target));
        QCOMPARE(f.document.name(), target);
        QVERIFY(!f.document.isModified());
        QCOMPARE(f.ini.recentFiles(), recent);
        QVERIFY(f.prompts->unexpected.isEmpty());
    }

    void changesOfAnUnreadableFileSayWhy()
    {
        CommandsFixture f;
        f.document.model().Abonents.front()->Desc = "changed";
        f.document.setModified(true);
        // Readable by its owner only: for anyone else it exists but cannot be read.
        QVERIFY(QFile::setPermissions(f.dir.path(), QFileDevice::Permissions(0x7755)));
        // Qt's permission digits stand for owner, current user, group and others, with 4 for read,
        // 2 for write and 1 for execute. The folder's 0x7755 therefore lets anyone enter it, and
        // what stops the plain user is the file's own mode.
        QVERIFY(QFile::setPermissions(f.file, QFileDevice::WriteOwner | QFileDevice::ReadOwner));
        f.prompts->answerMessage(Prompts::Ok);
        // Starts as true so that the check below fails if the command never ran.
        bool done = true;
        // Root may read any file whatever its mode, so the command has to run as a plain user for
        // the refusal to happen.
        asPlainUser([&] { done = runCommand(&f.window, [&] { f.commands.miShowChangesClick(); }); });
        QVERIFY(!done);
        const auto msgs = f.prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        QCOMPARE(msgs[0].text,
                 u("Не удалось прочитать файл \"%1\": %2.").arg(f.file, QString::fromLocal8Bit(std::strerror(EACCES))));
        // No preview of changes was shown.
        QCOMPARE(f.prompts->shown.size(), 1);
        QVERIFY(f.prompts->unexpected.isEmpty());
    }

    void changesOfWhatDoesNotReadSayWhy_data()
    {
        QTest::addColumn<bool>("toDatabase");
        QTest::addColumn<bool>("newDocument");
        QTest::addColumn<QByteArray>("held"); // what the target holds; "-" for nothing
        QTest::addColumn<QString>("error");   // the error box, or none when the preview shows
        QTest::addColumn<QString>("summary"); // the preview's first line
        const QByteArray password = crlf("[Common]\nPassword=") + ScramblePassword(kNoPasswordMarker) + "\r\n";
        const QString notSettings =
            u("Указанный файл не является файлом настроек АТС, поврежден или неизвестной версии!\r\n\"%1\"");
        QTest::newRow("a new document, no file yet")
            << false << true << QByteArray("-") << QString() << u("Файла \"%1\" нет: сохранение создаст его.");
        QTest::newRow("the file deleted since it was opened")
            << false << false << QByteArray("-") << QString()
            << u("Файла \"%1\" нет: сохранение создаст его. Что в нём будет:");
        // An empty array is a file of zero bytes, which differs from "-", no file at all: the
        // first is refused as no settings file, the second gets a preview of what saving would
        // create.
        QTest::newRow("an empty file") << false << true << QByteArray() << notSettings << QString();
        QTest::newRow("no settings text")
            << false << true << QByteArray("\x01\x02 binary\r\n") << notSettings << QString();
        // The version is judged on its own: the text is otherwise well formed and has the
        // no-password marker, yet it gets the same message as a file that is no settings file.
        QTest::newRow("an unknown structure version")
            << false << false << crlf("[Version]\nFileVersion=7\n") + password << notSettings << QString();
        QTest::newRow("a value the reader refuses")
            << false << false << crlf("[AONs]\nNode000000=1-5\nType000000=abc\n") + password
            << u("Не удалось прочитать файл \"%1\": Тип передачи АОН \"abc\" (ключ Type000000 секции [AONs]) не является "
                 "целым числом.")
            << QString();
        QTest::newRow("no such office in the database")
            << true << false << QByteArray("-") << QString()
            << u("В БД нет настроек с идентификатором \"OFFICE1\": сохранение добавит их. Что в них будет:");
        QTest::newRow("an office the reader refuses")
            << true << false << crlf("[AONs]\nNode000000=1-5\nType000000=abc\n")
            << u("Не удалось прочитать настройки с идентификатором \"OFFICE1\" из БД: Тип передачи АОН \"abc\" (ключ "
                 "Type000000 секции [AONs]) не является целым числом.")
            << QString();
    }

    // "Показать изменения" against a target that holds nothing, or nothing
    // that reads as settings, says so; it never says there is nothing to save.
    void changesOfWhatDoesNotReadSayWhy()
    {
        QFETCH(bool, toDatabase);
        QFETCH(bool, newDocument);
        QFETCH(QByteArray, held);
        QFETCH(QString, error);
        QFETCH(QString, summary);
        CommandsFixture f;
        StorageStandIn storage;
        QString name = f.file;
        // Names the document after new.def, a path the fixture never wrote, so the branches below
        // decide what the target holds.
        if (newDocument) {
            name = QDir(f.dir.path()).filePath(QStringLiteral("new.def"));
            f.commands.CreateNewSettings(name);
        }
        if (toDatabase) {
            f.commands.setOfficeStorage(&storage);
            if (held != "-")
                storage.storedTexts.append(held);
        } else if (held == "-") {
            QFile::remove(name);
        } else {
            QVERIFY(writeBytes(name, held));
        }
        QString shownSummary;
        // The dialog exists only while it is being answered, so its label is copied out here.
        f.prompts->inspectDialog = [&shownSummary](QDialog &d) {
            shownSummary = d.findChild<QLabel *>(QStringLiteral("lSummary"))->text();
        };
        // Exactly one prompt is expected: the preview, which is closed without saving, or an error
        // box.
        if (error.isEmpty())
            f.prompts->answerDialog(QDialog::Rejected, std::nullopt);
        else
            f.prompts->answerMessage(Prompts::Ok);
        const bool done = runCommand(&f.window, [&] { f.commands.miShowChangesClick(); });
        // Closing the preview with Rejected is still a completed command, so `done` is false only
        // for a target that could not be read.
        QCOMPARE(done, error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(shownSummary, summary.arg(name));
            QVERIFY(f.prompts->messages().isEmpty());
        } else {
            const auto msgs = f.prompts->messages();
            QCOMPARE(msgs.size(), 1);
            QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
            QCOMPARE(msgs[0].text, error.arg(name));
        }
        QVERIFY(f.prompts->unexpected.isEmpty());
    }

    void firstSaveAfterAFailedDeleteSaysWhatHappened_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Отмена keeps the old file") << int(Prompts::Cancel);
        QTest::newRow("Заменить writes the new configuration") << int(Prompts::Yes);
    }

    // "Создать новый..." over a file that cannot be deleted (its folder may not
    // be written): the file is still there with its old content, and the first
    // save says so instead of blaming another program.
    void firstSaveAfterAFailedDeleteSaysWhatHappened()
    {
        QFETCH(int, answer);
        CommandsFixture f;
        const QString target = QDir(f.dir.path()).filePath(QStringLiteral("old.def"));
        // Number 555 marks the old content. The new document has no subscribers, so after
        // "Заменить" the section must be gone.
        const QByteArray old = crlf("[Number.0]\nService=\nNumber=555\n[Common]\nPassword=")
                               + ScramblePassword(kNoPasswordMarker) + crlf("\n");
        QVERIFY(writeBytes(target, old));
        // Others may read and write in the folder's files (the program ini
        // among them), but not remove them.
        for (const QString &file : {target, f.ini.path()})
            QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
        // Deleting a file needs write access to its folder, not to the file. With 0x6666 on the
        // files and 0x7755 on the folder the plain user can overwrite the target but not remove
        // it.
        QVERIFY(QFile::setPermissions(f.dir.path(), QFileDevice::Permissions(0x7755)));
        // Declared after `f`, so it runs before the fixture's folder is removed, and it runs also
        // when a check returns early.
        auto reopen = qScopeGuard([&] { QFile::setPermissions(f.dir.path(), QFileDevice::Permissions(0x7777)); });
        f.prompts->answerMessage(answer);
        if (answer == Prompts::Yes)
            f.prompts->answerMessage(Prompts::Ok); // saved
        // Both commands run as the plain user, since the deletion has to fail in the first for the
        // second to have something to ask. A failed QVERIFY in here leaves the lambda, not the
        // test.
        asPlainUser([&] {
            QVERIFY(runCommand(&f.window, [&] { f.commands.CreateNewSettings(target); }));
            QVERIFY(QFile::exists(target));
            QVERIFY(runCommand(&f.window, [&] { f.commands.WriteSettings(target); }));
        });
        const auto msgs = f.prompts->messages();
        QVERIFY(!msgs.isEmpty());
        QCOMPARE(msgs[0].caption, u("Сохранение файла"));
        // Why it asks, then what "Заменить" does here.
        const QStringList lines = msgs[0].text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(0), u("Файл \"%1\" должен был замениться новым файлом настроек, созданным в этом окне, "
                                   "но его не удалось удалить (%2): в нём осталось прежнее содержимое.")
                                     .arg(target, QString::fromLocal8Bit(std::strerror(EACCES))));
        QCOMPARE(lines.value(1), QString());
        QCOMPARE(lines.value(2), u("\"Заменить\" — записать в файл настройки из редактора вместо его прежнего "
                                   "содержимого."));
        QCOMPARE(msgs[0].buttonTexts.value(Prompts::Yes), u("Заменить"));
        if (answer == Prompts::Yes) {
            QCOMPARE(msgs.size(), 2);
            const SettingsText saved = SettingsText::parse(readBytes(target));
            QVERIFY(!saved.sectionExists("Number.0"));
            QVERIFY(!f.document.isModified());
            // Written by this window now: the next save asks nothing.
            f.prompts->answerMessage(Prompts::Ok);
            QVERIFY(runCommand(&f.window, [&] { f.commands.WriteSettings(target); }));
            // The question and the report of the first save, plus the report of this one: 2 + 1 =
            // 3 messages, with no new question among them.
            QCOMPARE(f.prompts->messages().size(), 3);
            QCOMPARE(f.prompts->messages().last().text, u("Файл \"%1\" сохранён успешно.").arg(target));
        } else {
            QCOMPARE(msgs.size(), 1);
            QCOMPARE(readBytes(target), old);
        }
        QVERIFY(f.prompts->unexpected.isEmpty());
    }

    // Another program changed the file after the failed delete: that is what
    // the question says then.
    void aFileChangedAfterAFailedDeleteIsAskedAboutAsChanged()
    {
        CommandsFixture f;
        const QString target = QDir(f.dir.path()).filePath(QStringLiteral("old.def"));
        QVERIFY(writeBytes(target, crlf("[Other]\nx=1\n")));
        for (const QString &file : {target, f.ini.path()})
            QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
        QVERIFY(QFile::setPermissions(f.dir.path(), QFileDevice::Permissions(0x7755)));
        auto reopen = qScopeGuard([&] { QFile::setPermissions(f.dir.path(), QFileDevice::Permissions(0x7777)); });
        f.prompts->answerMessage(Prompts::Cancel);
        asPlainUser([&] { QVERIFY(runCommand(&f.window, [&] { f.commands.CreateNewSettings(target); })); });
        // Written between the two commands, under the test's own user. The text has the same
        // length as before ("x=2" for "x=1"), so the change cannot be told by size.
        QVERIFY(writeBytes(target, crlf("[Other]\nx=2\n")));
        asPlainUser([&] { QVERIFY(runCommand(&f.window, [&] { f.commands.WriteSettings(target); })); });
        const auto msgs = f.prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].text.split(QStringLiteral("\r\n")).value(0),
                 u("Файл \"%1\" изменён другой программой после того, как его открыли в этом окне.").arg(target));
        QVERIFY2(!msgs[0].text.contains(u("не удалось удалить")), qPrintable(msgs[0].text));
        QVERIFY(f.prompts->unexpected.isEmpty());
    }

    void closingWhileConnectedStoresInTheDatabase_data()
    {
        QTest::addColumn<bool>("stores");
        QTest::newRow("stored") << true;
        QTest::newRow("nothing stored") << false;
    }

    // Yes to the question on closing stores under the panel's identifier; a
    // store that stores nothing keeps the window open and the changes marked.
    void closingWhileConnectedStoresInTheDatabase()
    {
        QFETCH(bool, stores);
        CommandsFixture f;
        StorageStandIn storage;
        storage.stores = stores;
        f.commands.setOfficeStorage(&storage);
        // A local file that happens to bear the identifier's name is no base
        // for a database store.
        QVERIFY(writeBytes(QDir(f.dir.path()).filePath(QStringLiteral("OFFICE1")), crlf("[Stray]\nx=1\n")));
        const QString cwd = QDir::currentPath();
        // A bare name is looked up in the current folder, so going there makes the stray file
        // reachable under "OFFICE1"; its [Stray] section would turn up in the stored text if it
        // were merged in.
        QVERIFY(QDir::setCurrent(f.dir.path()));
        const QStringList recent = f.ini.recentFiles();
        f.document.setModified(true);
        f.prompts->answerMessage(Prompts::Yes);
        const bool mayClose = f.commands.confirmClose();
        // Restored before the results are checked, since a failing check returns from the test at
        // once.
        QDir::setCurrent(cwd);

        QCOMPARE(mayClose, stores);
        QCOMPARE(f.document.isModified(), !stores);
        // Stored, the document is the office's; a store that stored nothing
        // leaves it the file's, which a later save still writes.
        QCOMPARE(f.document.name(), stores ? QStringLiteral("OFFICE1") : f.file);
        QCOMPARE(f.document.nameIsOffice(), stores);
        QCOMPARE(storage.storedIds, QStringList{QStringLiteral("OFFICE1")});
        const SettingsText stored = SettingsText::parse(storage.storedTexts.value(0));
        QCOMPARE(stored.value("Custom", "keep", {}), QByteArray("me"));
        QCOMPARE(stored.value("Number.0", "Number", {}), QByteArray("101"));
        QVERIFY(!stored.sectionExists("Stray"));
        // The store goes to the database alone: the file the document came from keeps its bytes,
        // and the office identifier does not enter the recent files.
        QCOMPARE(readBytes(f.file), f.original);
        QCOMPARE(f.ini.recentFiles(), recent);
        const auto msgs = f.prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].text, f.file + u("\r\nБыли произведены изменения! Сохранить настройки?"));
        QVERIFY(f.prompts->unexpected.isEmpty());
    }
};

// The caller owns the object; main() holds it in a std::unique_ptr. Through this function the
// class can stay private to its source file.
QObject *makeTestDocumentCommands()
{
    return new TestDocumentCommands;
}

#include "test_document_commands.moc"
