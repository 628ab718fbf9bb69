// Reading and replacing files: bounded reads, checked atomic writes, encodings.

#include "TestSupport.h"
#include "support/FullDisk.h"

#include "settings/Cp1251.h"
#include "settings/FileIo.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `work` as a user without root's rights, so that permissions count.
template<typename F>
void asPlainUser(F work)
{
    const bool root = geteuid() == 0;
    if (root && seteuid(65534) != 0)
        QFAIL("cannot become nobody");
    auto back = qScopeGuard([root] {
        if (root && seteuid(0) != 0)
            qFatal("cannot become root again");
    });
    work();
}

} // namespace

class FileIoTests : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readStatuses_data();
    void readStatuses();
    void unreadableFileIsNoMissingFile();
    void writeReplacesAndLeavesNothingBehind();
    void fullDiskLeavesOldFile_data();
    void fullDiskLeavesOldFile();
    void writableFileInClosedFolder();
    void byteOrderMarks_data();
    void byteOrderMarks();
    void charactersOutsideCodePage_data();
    void charactersOutsideCodePage();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
};

void FileIoTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Open to every user, so that the tests that drop root's rights reach it.
    QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
}

void FileIoTests::readStatuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("small file") << "small" << qint64(100) << int(fileio::ReadResult::Ok) << QByteArray("[A]\r\nk=v\r\n");
    QTest::newRow("exactly the limit") << "exact" << qint64(10) << int(fileio::ReadResult::Ok) << QByteArray("0123456789");
    QTest::newRow("one byte past the limit") << "past" << qint64(10) << int(fileio::ReadResult::TooLarge) << QByteArray();
    QTest::newRow("empty file") << "empty" << qint64(10) << int(fileio::ReadResult::Ok) << QByteArray();
    QTest::newRow("missing file") << "missing" << qint64(10) << int(fileio::ReadResult::Missing) << QByteArray();
    QTest::newRow("a folder") << "folder" << qint64(10) << int(fileio::ReadResult::Failed) << QByteArray();
    // A device without a size: only the limit ends the reading.
    QTest::newRow("endless device") << "/dev/zero" << qint64(3 * 1024 * 1024 + 5) << int(fileio::ReadResult::TooLarge)
                                    << QByteArray();
}

void FileIoTests::readStatuses()
{
    QFETCH(QString, name);
    QFETCH(qint64, limit);
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QString file = name.startsWith(QLatin1Char('/')) ? name : path(name);
    if (name == QLatin1String("small") || name == QLatin1String("exact") || name == QLatin1String("empty"))
        QVERIFY(writeBytes(file, bytes));
    if (name == QLatin1String("past"))
        QVERIFY(writeBytes(file, "0123456789A"));
    if (name == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    const fileio::ReadResult r = fileio::readFile(file, limit);
    QCOMPARE(int(r.status), status);
    QCOMPARE(r.bytes, bytes);
    QCOMPARE(r.reason.isEmpty(), status != int(fileio::ReadResult::Failed));
}

void FileIoTests::unreadableFileIsNoMissingFile()
{
    const QString file = path(QStringLiteral("locked.def"));
    QVERIFY(writeBytes(file, "[A]\r\nk=v\r\n"));
    QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
    fileio::ReadResult r;
    asPlainUser([&] { r = fileio::readFile(file); });
    QCOMPARE(int(r.status), int(fileio::ReadResult::Failed));
    QVERIFY2(r.reason.contains(QLatin1String("ermission")), qPrintable(r.reason));
    QVERIFY(r.bytes.isEmpty());
}

void FileIoTests::writeReplacesAndLeavesNothingBehind()
{
    const QString file = path(QStringLiteral("office.def"));
    QVERIFY(writeBytes(file, "old"));
    const QByteArray large(3 * 1024 * 1024 + 17, 'x');
    for (const QByteArray &bytes : {QByteArray("new"), QByteArray(), large}) {
        const fileio::WriteResult w = fileio::writeFileAtomically(file, bytes);
        QVERIFY2(w.ok, qPrintable(w.reason));
        QCOMPARE(readBytes(file), bytes);
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("office.def")});

    const fileio::WriteResult bad = fileio::writeFileAtomically(path(QStringLiteral("no/such/folder.def")), "x");
    QVERIFY(!bad.ok);
    QVERIFY(!bad.reason.isEmpty());
}

void FileIoTests::fullDiskLeavesOldFile_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("less than the write buffer") << 3000;
    QTest::newRow("more than the write buffer") << 400000;
}

void FileIoTests::fullDiskLeavesOldFile()
{
    QFETCH(int, size);
    FullDisk disk;
    if (!disk.ready())
        QSKIP(qPrintable(disk.skipReason()));
    const QString file = disk.path(QStringLiteral("office.def"));
    QVERIFY(writeBytes(file, "old content"));
    QVERIFY(disk.fill());
    const fileio::WriteResult w = fileio::writeFileAtomically(file, QByteArray(size, 'n'));
    QVERIFY(!w.ok);
    QCOMPARE(w.reason, QStringLiteral("No space left on device"));
    QCOMPARE(w.code, ENOSPC);
    QCOMPARE(readBytes(file), QByteArray("old content"));
    QCOMPARE(QDir(disk.path(QString())).entryList(QDir::Files), QStringList{QStringLiteral("office.def")});
}

void FileIoTests::writableFileInClosedFolder()
{
    // A shared folder where only the file itself may be written.
    const QString folder = path(QStringLiteral("share"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("share")));
    const QString file = QDir(folder).filePath(QStringLiteral("office.def"));
    QVERIFY(writeBytes(file, "old content that is longer"));
    QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
    auto reopen = qScopeGuard([&] { QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)); });
    fileio::WriteResult w;
    asPlainUser([&] { w = fileio::writeFileAtomically(file, "new"); });
    QVERIFY2(w.ok, qPrintable(w.reason));
    QCOMPARE(readBytes(file), QByteArray("new"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("office.def")});
}

void FileIoTests::byteOrderMarks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF[Version]") << "UTF-8";
    QTest::newRow("UTF-16 little end") << QByteArray("\xFF\xFE[\0", 4) << "UTF-16LE";
    QTest::newRow("UTF-16 big end") << QByteArray("\xFE\xFF\0[", 4) << "UTF-16BE";
    QTest::newRow("UTF-32 little end") << QByteArray("\xFF\xFE\0\0[\0\0\0", 8) << "UTF-32LE";
    QTest::newRow("code page 1251") << cp("[Общие]") << "";
    QTest::newRow("a lone first byte of a mark") << QByteArray("\xEF[A]") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void FileIoTests::byteOrderMarks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QCOMPARE(fileio::byteOrderMark(bytes), encoding);
}

void FileIoTests::charactersOutsideCodePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("foreign");
    QTest::newRow("Latin and Cyrillic") << QString::fromUtf8("Офис-1 №5 «Главный»") << QString();
    QTest::newRow("Kazakh letters") << QString::fromUtf8("Алматы-қала-қ-ң") << QString::fromUtf8("қң");
    QTest::newRow("Arabic digit") << QString::fromUtf8("1١") << QString::fromUtf8("١");
    QTest::newRow("CJK") << QString::fromUtf8("東京") << QString::fromUtf8("東京");
    QTest::newRow("emoji, a surrogate pair") << QString::fromUtf8("a😀b😀") << QString::fromUtf8("😀");
    QTest::newRow("empty") << QString() << QString();
}

void FileIoTests::charactersOutsideCodePage()
{
    QFETCH(QString, text);
    QFETCH(QString, foreign);
    QCOMPARE(cp1251::unrepresentable(text), foreign);
    // What has no foreign character comes back whole from code page 1251.
    if (foreign.isEmpty())
        QCOMPARE(cp1251::decode(cp1251::encode(text)), text);
}

KORVAN_TEST_CLASS(FileIoTests)
#include "tst_fileio.moc"
