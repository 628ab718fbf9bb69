/*
 * Checks how a definition file's path is turned into a registry entry, first through the helper
 * functions and then through the main window's menu commands. StagedPlatform fixes the computer
 * name and drive mappings, while its writes pass through to a store that the menu test places in a
 * temporary directory and reads back as settings text. The table-driven slots pair a _data
 * function with the slot that fetches its rows. The menu test works in a strict order: queue the
 * answers, run the command, then inspect the recorded message.
 */
#include "document/AppError.h"
#include "app/KorvanMain.h"
#include "document/Prompts.h"
#include "registration/Registration.h"
#include "settings/Cp1251.h"
#include "settings/Password.h"
#include "settings/SettingsText.h"
#include "support/ScriptedPrompts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Drive mappings and a computer name of the test's choosing, which this machine
// cannot have; the registry writes go to the real local store.
class StagedPlatform : public RegistryPlatform
{
public:
    StagedPlatform(QString computer, QHash<QString, QString> drives, const QString &store = QString())
        : m_computer(std::move(computer)), m_drives(std::move(drives)), m_system(makeSystemRegistry(store))
    {
    }
    int writeLocalString(const QString &d, const QString &k, const QString &v) override
    {
        return m_system->writeLocalString(d, k, v);
    }
    int writeRemoteString(const QString &m, const QString &d, const QString &k, const QString &v) override
    {
        return m_system->writeRemoteString(m, d, k, v);
    }
    // The query is lowercased before the lookup, so the keys of the map must be lower case: "Z:"
    // finds "z:". A drive without a mapping yields an empty string.
    QString driveRemoteName(const QString &drive) override { return m_drives.value(drive.toLower()); }
    QString localComputerName() override { return m_computer; }
    QString errorText(int code) override { return m_system->errorText(code); }

private:
    QString m_computer;
    QHash<QString, QString> m_drives;
    std::unique_ptr<RegistryPlatform> m_system;
};

} // namespace

class TestRegistration : public QObject
{
    Q_OBJECT

private slots:
    void target_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("path");
        QTest::newRow("local drive") << "C:\\cfg\\ats.def"
                                     << "OFFICE1"
                                     << "C:\\cfg\\ats.def";
        QTest::newRow("network path") << "\\\\srv\\share\\cfg\\ats.def"
                                      << "srv"
                                      << "\\\\srv\\share\\cfg\\ats.def";
        // The expected path is the share plus the bare file name: "Z:" becomes \\srv\share, then
        // ats.def follows, and cfg does not appear.
        QTest::newRow("mapped drive drops the folders") << "Z:\\cfg\\ats.def"
                                                        << "srv"
                                                        << "\\\\srv\\share\\ats.def";
        // This share is mapped with its own closing backslash, so the row checks that joining it
        // to the file name leaves one separator, not two.
        QTest::newRow("share with a trailing backslash") << "Y:\\ats.def"
                                                         << "host2"
                                                         << "\\\\host2\\data\\ats.def";
        // A machine name counts when another backslash ends it. Here none follows "lonely", so the
        // local computer is expected and the path stays as typed.
        QTest::newRow("two backslashes, no further one") << "\\\\lonely"
                                                         << "OFFICE1"
                                                         << "\\\\lonely";
        // Text with neither a drive nor leading backslashes passes through unchanged and belongs
        // to the local computer.
        QTest::newRow("office identifier") << "office-1"
                                           << "OFFICE1"
                                           << "office-1";
    }

    void target()
    {
        QFETCH(QString, file);
        QFETCH(QString, machine);
        QFETCH(QString, path);
        StagedPlatform platform(QStringLiteral("OFFICE1"),
                                {{QStringLiteral("z:"), QStringLiteral("\\\\srv\\share")},
                                 {QStringLiteral("y:"), QStringLiteral("\\\\host2\\data\\")}});
        const RegistrationTarget t = registrationTarget(file, platform);
        QCOMPARE(t.machine, machine);
        QCOMPARE(t.path, path);
    }

    void valueName_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("name");
        // Zero, text that is no number and an empty answer must all give the bare name without a
        // suffix. The empty string gets a row name of its own so that it can be told apart in the
        // test output.
        for (const char *zero : {"0", "00", "abc", ""})
            QTest::newRow(zero[0] ? zero : "empty") << QString::fromLatin1(zero) << QStringLiteral("KorvanFile");
        QTest::newRow("7") << "7"
                           << "KorvanFile7";
        // The sign is kept in the suffix, so a negative number gives a name different from its
        // positive twin.
        QTest::newRow("-3") << "-3"
                            << "KorvanFile-3";
        // 99999999999 is beyond a 32-bit int, whose maximum is 2147483647, and is expected to end
        // like text that is no number.
        QTest::newRow("too large") << "99999999999"
                                   << "KorvanFile";
    }

    void valueName()
    {
        QFETCH(QString, answer);
        QFETCH(QString, name);
        QCOMPARE(registrationValueName(answer), name);
    }

    void localStoreAndRemoteFailure()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("registry.ini"));
        auto registry = makeSystemRegistry(store);
        QCOMPARE(
            registry->writeLocalString(u("C:\\Конфиг\\ats.def"), QString::fromLatin1(kRegistrationKey), "KorvanFile2"),
            0);
        // The registry object is still alive here, so the check passes only if the write reached
        // the file before the call returned.
        QFile f(store);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const SettingsText ini = SettingsText::parse(f.readAll());
        // The section is the root key name joined to the registration key. The comparison is made
        // on raw bytes, so the Cyrillic folder has to be stored in code page 1251 and not in
        // UTF-8.
        QCOMPARE(ini.value("HKEY_LOCAL_MACHINE\\Software\\Ostrel\\ATS", "KorvanFile2", {}),
                 cp1251::encode(u("C:\\Конфиг\\ats.def")));
        // The exact code is left open here; what counts is that it is not zero and that errorText
        // can describe it.
        const int rc = registry->writeRemoteString("srv", "x", QString::fromLatin1(kRegistrationKey), "KorvanFile");
        QVERIFY(rc != 0);
        QVERIFY(!registry->errorText(rc).isEmpty());
        // A store that cannot be written reports a code too.
        auto blocked = makeSystemRegistry(dir.filePath(QStringLiteral("no/such/folder/registry.ini")));
        QVERIFY(blocked->writeLocalString("x", QString::fromLatin1(kRegistrationKey), "KorvanFile") != 0);
    }

    void fromTheMenu()
    {
        QTemporaryDir dir;
        auto prompts = std::make_unique<ScriptedPrompts>();
        // Ownership moves to Prompts on the install below, so this plain pointer is for use only
        // until install(nullptr) at the end of the test.
        ScriptedPrompts *p = prompts.get();
        Prompts::install(std::move(prompts));
        const QString file = dir.filePath(QStringLiteral("ats.def"));
        {
            // The inner scope closes the file, and so flushes it, before a window reads it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The password entry holds the scrambled no-password marker; no password answer is
            // queued for the window that opens this file.
            f.write("[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker) + "\r\n");
        }
        const QString store = dir.filePath(QStringLiteral("registry.ini"));
        auto platform = std::make_shared<StagedPlatform>(QStringLiteral("office1"), QHash<QString, QString>{}, store);
        {
            TfrmKorvan_Main empty(ProgramEnvironment{dir.filePath(QStringLiteral("korvan")), {}, {}, platform});
            // Emitting aboutToShow stands in for opening the menu. It has to come before the
            // checks, which look at the state the items have once the menu is about to appear.
            emit empty.findChild<QMenu *>(QStringLiteral("miOps"))->aboutToShow();
            QVERIFY(!empty.findChild<QAction *>(QStringLiteral("miRegister"))->isEnabled());
            QVERIFY(!empty.findChild<QAction *>(QStringLiteral("miRegisterRemote"))->isEnabled());
        }
        // The same platform object serves this window too, but now a file is passed in, so the
        // local command must become available.
        TfrmKorvan_Main w(ProgramEnvironment{dir.filePath(QStringLiteral("korvan")), {file}, {}, platform});
        emit w.findChild<QMenu *>(QStringLiteral("miOps"))->aboutToShow();
        auto *local = w.findChild<QAction *>(QStringLiteral("miRegister"));
        auto *remote = w.findChild<QAction *>(QStringLiteral("miRegisterRemote"));
        QVERIFY(local->isEnabled());
        // A local file: the remote target is this computer, whatever the case.
        QCOMPARE(remote->text(), u("Зарегистрировать удаленно (на office1)"));
        QVERIFY(!remote->isEnabled());

        // Answers are queued before the trigger because the command runs to its end inside that
        // call. It takes the number first and the closing message second; "-3" leads to the value
        // KorvanFile-3 checked below.
        p->answerInput(QStringLiteral("-3"));
        p->answerMessage(Prompts::Ok);
        local->trigger();
        QCOMPARE(p->messages().last().caption, u("Регистрация"));
        QCOMPARE(p->messages().last().text, u("Регистрация прошла успешно."));
        QFile f(store);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(
            SettingsText::parse(f.readAll()).value("HKEY_LOCAL_MACHINE\\Software\\Ostrel\\ATS", "KorvanFile-3", {}),
            cp1251::encode(file));

        // Remote (run directly: the item is disabled for this computer): an empty
        // path is refused; a real attempt reports code and text.
        const auto registerRemotely = [&] { runCommand(&w, [&] { w.miRegisterClick(remote); }); };
        // The remote command asks twice, for the number and then for the path, so two inputs are
        // queued ahead of the message.
        p->answerInput(QStringLiteral("0"));
        // Three blanks must be refused just like an empty path, with a message in place of a
        // write.
        p->answerInput(QStringLiteral("   "));
        p->answerMessage(Prompts::Ok);
        registerRemotely();
        QCOMPARE(p->messages().last().text, u("Пустое имя файла!"));
        p->answerInput(QStringLiteral("0"));
        p->answerInput(QStringLiteral("\\\\office1\\share\\ats.def"));
        p->answerMessage(Prompts::Ok);
        registerRemotely();
        const auto err = p->messages().last();
        QCOMPARE(err.caption, u("Ошибка при регистрации!"));
        // Only the start of the text is compared, up to the description, because the wording after
        // it comes from the system. On failure the whole text is printed.
        QVERIFY2(err.text.startsWith(u("Код ошибки: %1\r\nОписание: ").arg(ENOTSUP)), qPrintable(err.text));
        QCOMPARE(err.icon, Prompts::Icon::Error);
        // Cancel writes nothing and asks nothing more.
        p->answerInput(std::nullopt);
        // No message answer is queued after the cancelled input, so a further dialog would have
        // nothing to consume.
        local->trigger();
        // Together these two checks show that the dialogs matched the script: nothing was asked
        // beyond it, and no queued answer was left over.
        QVERIFY(p->unexpected.isEmpty());
        QVERIFY(p->answers.isEmpty());
        Prompts::install(nullptr);
    }
};

// The class is declared in a source file, so the moc output has to be included below it for the
// Q_OBJECT code to be built.
QTEST_MAIN(TestRegistration)
#include "test_registration.moc"
