// Where the programs keep the files they write, installed or not.

#include "TestSupport.h"

#include "files/WritableFolders.h"
#include "support/PlainUser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// A folder the running user cannot write: for root (as CI runs) a read-only
// bind mount, since root passes every permission check; otherwise mode 0555.
class ReadOnlyFolder
{
public:
    ReadOnlyFolder()
    {
        if (!m_dir.isValid())
            return;
        QFile(QDir(m_dir.path()).filePath(QStringLiteral("present.ini"))).open(QIODevice::WriteOnly);
        if (geteuid() == 0) {
            const QString p = m_dir.path();
            m_mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), p, p}) == 0;
            m_ready = m_mounted
                      && QProcess::execute(QStringLiteral("mount"),
                                           {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), p, p})
                             == 0;
        } else {
            m_ready = QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
        else
            QFile::setPermissions(m_dir.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool ready() const { return m_ready; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_ready = false;
};

} // namespace

class FolderTests : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(m_home.path()).filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(m_home.path()).filePath(QStringLiteral("data"))));
    }

    void cleanupTestCase()
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    void besideAWritableProgram()
    {
        QTemporaryDir program;
        QCOMPARE(writable::configFile(program.path(), QStringLiteral("korvan.ini")),
                 QDir(program.path()).filePath(QStringLiteral("korvan.ini")));
        QCOMPARE(writable::dataFolder(program.path()), program.path());
        // A folder still to be made inside it counts as writable too.
        const QString later = QDir(program.path()).filePath(QStringLiteral("bin/sub"));
        QCOMPARE(writable::dataFolder(later), later);
    }

    void usersFoldersWhenTheProgramsFolderIsReadOnly()
    {
        ReadOnlyFolder program;
        if (!program.ready())
            QSKIP("no read-only folder could be made here");
        QVERIFY(!writable::canWrite(program.path()));
        QVERIFY(!writable::canWrite(QDir(program.path()).filePath(QStringLiteral("not/made"))));
        const QString config = QDir(m_home.path()).filePath(QStringLiteral("config/korvan"));
        QCOMPARE(writable::configFile(program.path(), QStringLiteral("Synthz.ini")),
                 QDir(config).filePath(QStringLiteral("Synthz.ini")));
        QVERIFY(QFileInfo(config).isDir()); // made, so that the file can be written there
        QCOMPARE(writable::dataFolder(program.path()), QDir(m_home.path()).filePath(QStringLiteral("data/korvan")));
        // A file put beside the program by its installer is the one used.
        QCOMPARE(writable::configFile(program.path(), QStringLiteral("present.ini")),
                 QDir(program.path()).filePath(QStringLiteral("present.ini")));
    }

    // Writable but not to be entered: no file can be made in it after all.
    void usersFoldersWhenTheProgramsFolderCannotBeEntered()
    {
        QTemporaryDir program;
        QVERIFY(QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                          | QFileDevice::ReadOther | QFileDevice::WriteOther));
        const auto reopen = qScopeGuard([&] {
            QFile::setPermissions(program.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        // Root may enter any folder; the user the editor runs as may not.
        asPlainUser([&] {
            QVERIFY(!writable::canWrite(program.path()));
            QCOMPARE(writable::configFile(program.path(), QStringLiteral("korvan.ini")),
                     QDir(m_home.path()).filePath(QStringLiteral("config/korvan/korvan.ini")));
            QCOMPARE(writable::dataFolder(program.path()), QDir(m_home.path()).filePath(QStringLiteral("data/korvan")));
        });
    }
};

KORVAN_TEST_CLASS(FolderTests)
#include "tst_folders.moc"
