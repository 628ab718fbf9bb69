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
#include "support/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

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
    bool SaveSettingsToDatabase(const QString &officeId, const QByteArray &text) override
    {
        storedIds.append(officeId);
        storedTexts.append(text);
        return stores;
    }
    std::optional<QByteArray> storedText(const QString &) override
    {
        return storedTexts.isEmpty() ? std::nullopt : std::optional<QByteArray>(storedTexts.last());
    }

    bool stores = true;
    QStringList storedIds;
    QList<QByteArray> storedTexts;
};

// A document opened from `office.def` through the commands, beside a program
// ini of its own.
struct CommandsFixture
{
    CommandsFixture()
        : ini(QDir(dir.path()).filePath(QStringLiteral("korvan.ini"))), recent(&menu, ini),
          commands(&window, document, pages, recent, ini, PasswordKey::builtIn(), dir.path())
    {
        auto scripted = std::make_unique<ScriptedPrompts>();
        prompts = scripted.get();
        Prompts::install(std::move(scripted));
        file = QDir(dir.path()).filePath(QStringLiteral("office.def"));
        original = crlf("[Number.0]\nService=\nNumber=101\nAK=1\n\n[Custom]\nkeep=me\n\n[Common]\nPassword=")
                   + ScramblePassword(kNoPasswordMarker) + crlf("\n\n[Version]\nFileVersion=3\n");
        if (!writeBytes(file, original))
            qWarning("cannot write %s", qPrintable(file));
        commands.OpenSettingsFile(file);
    }

    ~CommandsFixture() { Prompts::install(nullptr); }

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

class TestDocumentCommands : public QObject
{
    Q_OBJECT

private slots:
    void saveOntoAFileWithAByteOrderMarkIsRefused_data()
    {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QString>("encoding");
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
        f.prompts->answerSave(target);
        f.prompts->answerMessage(Prompts::Ok);
        QVERIFY(!runCommand(&f.window, [&] { f.commands.miSaveAsClick(); }));
        const auto msgs = f.prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].caption, u("Управление Корван Острел"));
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        QVERIFY2(msgs[0].text.contains(encoding) && msgs[0].text.contains(target), qPrintable(msgs[0].text));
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
        f.prompts->answerMessage(Prompts::Ok);
        QVERIFY(runCommand(&f.window, [&] { f.commands.WriteSettings(target); }));
        QVERIFY(QFile::exists(target));
        QCOMPARE(f.document.name(), target);
        QVERIFY(!f.document.isModified());
        QCOMPARE(f.ini.recentFiles(), recent);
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
        QVERIFY(QDir::setCurrent(f.dir.path()));
        const QStringList recent = f.ini.recentFiles();
        f.document.setModified(true);
        f.prompts->answerMessage(Prompts::Yes);
        const bool mayClose = f.commands.confirmClose();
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
        QCOMPARE(readBytes(f.file), f.original);
        QCOMPARE(f.ini.recentFiles(), recent);
        const auto msgs = f.prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].text, f.file + u("\r\nБыли произведены изменения! Сохранить настройки?"));
        QVERIFY(f.prompts->unexpected.isEmpty());
    }
};

QObject *makeTestDocumentCommands()
{
    return new TestDocumentCommands;
}

#include "test_document_commands.moc"
