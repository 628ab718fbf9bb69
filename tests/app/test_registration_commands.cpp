// The registration commands on their own, over a registry of the test's own
// that records every write: the remote target a document's name leads to, and
// a remote registration that succeeds, which no real machine here can give.
#include "app/RegistrationCommands.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "registration/Registration.h"
#include "support/ScriptedPrompts.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QWidget>
#include <QtTest>

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Both write methods append to one list, so a test sees how many writes were made, in what order
// and to which machine.
class RecordingRegistry : public RegistryPlatform
{
public:
    struct Write
    {
        QString machine; // empty: this computer
        QString data;
        QString key;
        QString valueName;
    };

    int writeLocalString(const QString &data, const QString &key, const QString &valueName) override
    {
        writes.append(Write{QString(), data, key, valueName});
        // Zero counts as success here: after it the remote test expects the success message, and
        // errorText has nothing to explain.
        return 0;
    }
    int writeRemoteString(const QString &machine, const QString &data, const QString &key,
                          const QString &valueName) override
    {
        writes.append(Write{machine, data, key, valueName});
        return 0;
    }
    // Lookup lower-cases the drive, so tests must insert lower-case keys: "Z:" finds "z:". A drive
    // not in the table gives an empty name.
    QString driveRemoteName(const QString &drive) override { return drives.value(drive.toLower()); }
    QString localComputerName() override { return QStringLiteral("office1"); }
    QString errorText(int) override { return QString(); }

    QHash<QString, QString> drives;
    QList<Write> writes;
};

// Members are built in the order they are declared, whatever the initializer list says. The
// commands take pointers to the window, document, menu and both actions, so they must stay
// declared after them. The actions are children of the menu and must be destroyed before it, or
// the menu would delete members.
struct RegistrationFixture
{
    explicit RegistrationFixture(const QString &documentName)
        : local(QStringLiteral("local"), &menu), remote(QStringLiteral("remote"), &menu),
          registry(std::make_shared<RecordingRegistry>()), commands(&window, document, &menu, &local, &remote, registry)
    {
        auto scripted = std::make_unique<ScriptedPrompts>();
        // The raw pointer is taken before the move, because install() receives the owning one; it
        // must not be used once the destructor has installed null.
        prompts = scripted.get();
        Prompts::install(std::move(scripted));
        menu.addAction(&local);
        menu.addAction(&remote);
        document.setName(documentName);
        document.setLoaded(true);
    }

    ~RegistrationFixture() { Prompts::install(nullptr); }

    QWidget window;
    SettingsDocument document;
    QMenu menu;
    QAction local;
    QAction remote;
    std::shared_ptr<RecordingRegistry> registry;
    RegistrationCommands commands;
    ScriptedPrompts *prompts = nullptr;
};

} // namespace

class TestRegistrationCommands : public QObject
{
    Q_OBJECT

private slots:
    void remoteItemNamesTheTargetComputer_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("enabled");
        // The drive is resolved first: "Z:" gives "\\srv\share", whose host is "srv".
        QTest::newRow("drive connected to a share") << "Z:\\cfg\\ats.def"
                                                    << "srv" << true;
        QTest::newRow("network path") << "\\\\nas\\cfg\\ats.def"
                                      << "nas" << true;
        // The caption keeps the host as the document name spells it, while the comparison with
        // "office1" ignores case, so the item reads OFFICE1 and is disabled.
        QTest::newRow("this computer's share, other letter case") << "\\\\OFFICE1\\cfg\\ats.def"
                                                                  << "OFFICE1" << false;
    }

    void remoteItemNamesTheTargetComputer()
    {
        QFETCH(QString, document);
        QFETCH(QString, machine);
        QFETCH(bool, enabled);
        RegistrationFixture f(document);
        f.registry->drives.insert(QStringLiteral("z:"), QStringLiteral("\\\\srv\\share"));
        // The menu is never popped up; the signal alone must bring caption and enabled state up to
        // date.
        emit f.menu.aboutToShow();
        QVERIFY(f.local.isEnabled());
        QCOMPARE(f.remote.text(), u("Зарегистрировать удаленно (на %1)").arg(machine));
        QCOMPARE(f.remote.isEnabled(), enabled);
        QVERIFY(f.prompts->shown.isEmpty());
    }

    // The path proposed is the file as the server sees it (the folders between
    // drive and file dropped); what the user corrects it to is what is written.
    void remoteRegistrationWritesOnTheServer()
    {
        RegistrationFixture f(QStringLiteral("Z:\\cfg\\ats.def"));
        f.registry->drives.insert(QStringLiteral("z:"), QStringLiteral("\\\\srv\\share"));
        // Needed before trigger(): a disabled QAction ignores it, and the item gets its state
        // here.
        emit f.menu.aboutToShow();
        // Answers are used in the order the command asks: number, path, closing message. The 7
        // ends up in the value name "KorvanFile7".
        f.prompts->answerInput(QStringLiteral("7"));
        f.prompts->answerInput(QStringLiteral("\\\\srv\\share\\cfg\\ats.def"));
        f.prompts->answerMessage(Prompts::Ok);
        f.remote.trigger();

        QCOMPARE(f.prompts->shown.size(), 3);
        QCOMPARE(f.prompts->shown[1].caption, u("Регистрация на srv"));
        // The proposed path follows the bar: "cfg" is gone from it, and the scripted answer puts
        // it back.
        QCOMPARE(f.prompts->shown[1].text, u("Проверьте правильность пути к файлу настроек|\\\\srv\\share\\ats.def"));
        QCOMPARE(f.registry->writes.size(), 1);
        const auto &w = f.registry->writes[0];
        QCOMPARE(w.machine, QStringLiteral("srv"));
        QCOMPARE(w.data, QStringLiteral("\\\\srv\\share\\cfg\\ats.def"));
        QCOMPARE(w.key, QString::fromLatin1(kRegistrationKey));
        QCOMPARE(w.valueName, QStringLiteral("KorvanFile7"));
        QCOMPARE(f.prompts->shown[2].caption, u("Регистрация"));
        QCOMPARE(f.prompts->shown[2].text, u("Регистрация прошла успешно."));
        QVERIFY(f.prompts->unexpected.isEmpty());
        QVERIFY(f.prompts->answers.isEmpty());
    }
};

// The caller receives the object through a plain QObject pointer, so the class itself can stay
// private to this source.
QObject *makeTestRegistrationCommands()
{
    return new TestRegistrationCommands;
}

#include "test_registration_commands.moc"
