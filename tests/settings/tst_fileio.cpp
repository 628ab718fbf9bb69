// Reading and replacing files: bounded reads, checked atomic writes, encodings.

#include "TestSupport.h"
#include "support/FullDisk.h"
#include "support/PlainUser.h"

#include "settings/Cp1251.h"
#include "files/FileIo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Opening with WriteOnly truncates, so the file ends up holding exactly these bytes. An empty
// array is fine too: nothing is written, 0 equals 0, and an empty file exists afterwards.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty file both come back as an empty array. Where that
// difference matters, a test must also look at the folder listing or the status.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each slot with a _data partner runs once for every row that partner adds, and Qt Test calls
// init() before each of those runs, so no row sees the files of another.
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
    void inPlaceWriteOnAFullDiskKeepsTheOldText_data();
    void inPlaceWriteOnAFullDiskKeepsTheOldText();
    void devicesAndPipesAreWrittenNotReplaced_data();
    void devicesAndPipesAreWrittenNotReplaced();
    void replacedFileKeepsOwnerAndMode_data();
    void replacedFileKeepsOwnerAndMode();
    void sameFileThroughLinks();
    void lockWaitsAndFollowsAReplacement();
    void byteOrderMarks_data();
    void byteOrderMarks();
    void charactersOutsideCodePage_data();
    void charactersOutsideCodePage();

private:
    // Replaced by init() before every run. Dropping the old object removes its folder with
    // everything in it, so a test must undo closed permissions and mounts before it ends.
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
    // The status travels as an int, so the enum needs no registration with Qt's meta-type system
    // to be stored in a test column.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("small file") << "small" << qint64(100) << int(fileio::ReadResult::Ok)
                                << QByteArray("[A]\r\nk=v\r\n");
    // The limit is inclusive: ten bytes under a limit of 10 are Ok. The next row has eleven and
    // must give TooLarge with no bytes at all, not the first ten.
    QTest::newRow("exactly the limit") << "exact" << qint64(10) << int(fileio::ReadResult::Ok)
                                       << QByteArray("0123456789");
    QTest::newRow("one byte past the limit")
        << "past" << qint64(10) << int(fileio::ReadResult::TooLarge) << QByteArray();
    QTest::newRow("empty file") << "empty" << qint64(10) << int(fileio::ReadResult::Ok) << QByteArray();
    QTest::newRow("missing file") << "missing" << qint64(10) << int(fileio::ReadResult::Missing) << QByteArray();
    // Something does exist under this name, so the answer has to be Failed and not Missing.
    QTest::newRow("a folder") << "folder" << qint64(10) << int(fileio::ReadResult::Failed) << QByteArray();
    // Not missing but wrong: the system says why.
    QTest::newRow("a path through a file")
        << "small/x" << qint64(100) << int(fileio::ReadResult::Failed) << QByteArray();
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
    // Absolute names such as /dev/zero are used as they are; the others land in the temporary
    // folder. The rows "missing" and "/dev/zero" prepare nothing.
    QString file = name.startsWith(QLatin1Char('/')) ? name : path(name);
    if (name == QLatin1String("small") || name == QLatin1String("exact") || name == QLatin1String("empty"))
        QVERIFY(writeBytes(file, bytes));
    // This row's expected bytes are empty, so they cannot serve as the file's content. Eleven
    // bytes are written here against the limit of 10.
    if (name == QLatin1String("past"))
        QVERIFY(writeBytes(file, "0123456789A"));
    if (name == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    // "small" becomes a regular file, so looking up "x" beneath it makes the system answer ENOTDIR
    // rather than ENOENT.
    if (name == QLatin1String("small/x"))
        QVERIFY(writeBytes(path(QStringLiteral("small")), "[A]"));
    const fileio::ReadResult r = fileio::readFile(file, limit);
    QCOMPARE(int(r.status), status);
    QCOMPARE(r.bytes, bytes);
    // Compares two truth values: the reason is empty exactly when the status is not Failed.
    // Missing and TooLarge therefore have to come without a reason.
    QCOMPARE(r.reason.isEmpty(), status != int(fileio::ReadResult::Failed));
    if (name == QLatin1String("small/x"))
        QCOMPARE(r.reason, systemText(ENOTDIR));
}

// Callers can treat a missing file as a fresh start, but a file they may not read still holds
// somebody's text. The two must stay distinguishable, with the system's own reason attached.
void FileIoTests::unreadableFileIsNoMissingFile()
{
    const QString file = path(QStringLiteral("locked.def"));
    QVERIFY(writeBytes(file, "[A]\r\nk=v\r\n"));
    // Only the owner's write bit is left (mode 0200). Root would read the file regardless, which
    // is why the read below runs as a plain user.
    QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
    fileio::ReadResult r;
    // The result leaves the lambda by reference and is compared outside it. A failing QCOMPARE
    // returns from the function it stands in, so inside the lambda it would not end the test.
    asPlainUser([&] { r = fileio::readFile(file); });
    QCOMPARE(int(r.status), int(fileio::ReadResult::Failed));
    QCOMPARE(r.reason, systemText(EACCES));
    QVERIFY(r.bytes.isEmpty());
}

void FileIoTests::writeReplacesAndLeavesNothingBehind()
{
    const QString file = path(QStringLiteral("office.def"));
    QVERIFY(writeBytes(file, "old"));
    const QByteArray large(3 * 1024 * 1024 + 17, 'x');
    // Three replacements of the same file in a row: "new" over "old", nothing over "new", then
    // 3145745 bytes over the empty file. Shrinking to nothing and growing from nothing are both
    // covered.
    for (const QByteArray &bytes : {QByteArray("new"), QByteArray(), large}) {
        const fileio::WriteResult w = fileio::writeFileAtomically(file, bytes);
        QVERIFY2(w.ok, qPrintable(w.reason));
        QCOMPARE(readBytes(file), bytes);
    }
    // Hidden files are listed as well, so a temporary file left behind under a dotted name would
    // show up here. The listing also proves that the file still exists after the empty write.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("office.def")});

    // None of the parent folders exist, and the write must report that instead of creating them or
    // failing without a reason.
    const fileio::WriteResult bad = fileio::writeFileAtomically(path(QStringLiteral("no/such/folder.def")), "x");
    QVERIFY(!bad.ok);
    QVERIFY(!bad.reason.isEmpty());

    // A folder that is not empty is no file to replace.
    const QString folder = path(QStringLiteral("taken"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("taken")));
    QVERIFY(writeBytes(QDir(folder).filePath(QStringLiteral("inner.def")), "inner"));
    const fileio::WriteResult renamed = fileio::writeFileAtomically(folder, "x");
    QVERIFY(!renamed.ok);
    // "Unknown error" is the text a Qt device gives when no error was recorded on it. Getting it
    // here would mean the reason was taken from the wrong place.
    QVERIFY2(!renamed.reason.isEmpty() && renamed.reason != QLatin1String("Unknown error"), qPrintable(renamed.reason));
    QCOMPARE(readBytes(QDir(folder).filePath(QStringLiteral("inner.def"))), QByteArray("inner"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{QStringLiteral("office.def"), QStringLiteral("taken")}));

    // The last step, the rename, fails after every write went well: the file
    // is a mount point (a file bound over it), which no rename may replace.
    if (geteuid() != 0)
        QSKIP("binding a file over another needs root (CI runs the tests as root)");
    const QString over = path(QStringLiteral("over.def"));
    QVERIFY(writeBytes(over, "bound"));
    // From here on, the name office.def shows the content of over.def, and its own large content
    // is hidden beneath the mount.
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), over, file}), 0);
    // Runs on every way out, including a failed check below. A mount left in place would keep the
    // temporary folder from being removed.
    const auto unbind = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {file}); });
    const fileio::WriteResult busy = fileio::writeFileAtomically(file, "replacement");
    QVERIFY(!busy.ok);
    QCOMPARE(busy.reason, systemText(EBUSY));
    // Read through the mount, this is over.def's text. It shows that the refused rename was not
    // followed by a write into the file itself.
    QCOMPARE(readBytes(file), QByteArray("bound"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("office.def"), QStringLiteral("over.def")}));
}

// With buffered writing, a short text may meet the full disk only when the buffer is flushed, a
// long one already while writing. Both moments must be noticed and reported.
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
    // The disk is filled only after the old file is stored, so that the new text is what finds no
    // room.
    QVERIFY(disk.fill());
    const fileio::WriteResult w = fileio::writeFileAtomically(file, QByteArray(size, 'n'));
    QVERIFY(!w.ok);
    QCOMPARE(w.reason, systemText(ENOSPC));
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
    // Longer than the new text on purpose: writing "new" over it without cutting the file would
    // leave "new content that is longer".
    QVERIFY(writeBytes(file, "old content that is longer"));
    QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
    // Qt keeps one hex digit each for owner, user, group and others, so 0x5555 means mode 0555.
    // The folder can be listed and entered, but no file can be created, renamed or removed in it,
    // which rules out replacing by rename.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
    // Gives the folder its write permission back even after a failed check, since the temporary
    // folder could otherwise not be emptied by an ordinary user.
    auto reopen = qScopeGuard([&] { QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)); });
    fileio::WriteResult w;
    asPlainUser([&] { w = fileio::writeFileAtomically(file, "new"); });
    QVERIFY2(w.ok, qPrintable(w.reason));
    QCOMPARE(readBytes(file), QByteArray("new"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("office.def")});
}

void FileIoTests::inPlaceWriteOnAFullDiskKeepsTheOldText_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fits");
    // The old text's own pages are enough for a text no longer than it.
    QTest::newRow("shorter: written in place") << 10 << true;
    QTest::newRow("longer: no room, the old text stays") << 300000 << false;
    // With pages of 4096 bytes the old 8192 bytes fill exactly two. 9000 bytes need a third one,
    // which the full disk cannot give, although the text is only 808 bytes longer.
    QTest::newRow("a little longer: no room past the last page") << 9000 << false;
}

void FileIoTests::inPlaceWriteOnAFullDiskKeepsTheOldText()
{
    QFETCH(int, size);
    QFETCH(bool, fits);
    FullDisk disk;
    if (!disk.ready())
        QSKIP(qPrintable(disk.skipReason()));
    // A shared folder where only the file itself may be written, on a full disk.
    const QString folder = disk.path(QStringLiteral("share"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("office.def"));
    const QByteArray old = QByteArray(8192, 'o');
    QVERIFY(writeBytes(file, old));
    QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
    // Comes last, since the folder and the old text need room of their own. Afterwards the file
    // keeps just the pages it already has.
    QVERIFY(disk.fill());
    const QByteArray bytes(size, 'n');
    fileio::WriteResult w;
    asPlainUser([&] { w = fileio::writeFileAtomically(file, bytes); });
    QCOMPARE(w.ok, fits);
    if (fits) {
        QVERIFY(w.inPlace);
        // Ten bytes have replaced 8192, so this also checks that the rest of the old text was cut
        // off.
        QCOMPARE(readBytes(file), bytes);
    } else {
        QCOMPARE(w.code, ENOSPC);
        QCOMPARE(w.reason, systemText(ENOSPC));
        // All 8192 old bytes must still be there. Truncating or overwriting before the room for
        // the longer text is certain would fail here.
        QCOMPARE(readBytes(file), old);
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("office.def")});
}

void FileIoTests::devicesAndPipesAreWrittenNotReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the null device") << "null" << true << QString();
    // The full device accepts being opened but answers every write with ENOSPC, so the error can
    // only come from the writing itself.
    QTest::newRow("the full device") << "full" << false << systemText(ENOSPC);
    QTest::newRow("a named pipe with a reader") << "fifo" << true << QString();
}

void FileIoTests::devicesAndPipesAreWrittenNotReplaced()
{
    // Device nodes of the test's own: a fault here must never replace the
    // machine's /dev/null or /dev/full.
    QFETCH(QString, kind);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    const QString node = path(kind);
    const QByteArray name = QFile::encodeName(node);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
    } else {
        if (geteuid() != 0)
            QSKIP("making a device node needs root (CI runs the tests as root)");
        // Character devices are recognised by their numbers, not their names: on Linux 1,3 is the
        // null device and 1,7 the full device. A node of any name with these numbers behaves the
        // same.
        QCOMPARE(mknod(name.constData(), S_IFCHR | 0600, makedev(1, kind == QLatin1String("null") ? 3 : 7)), 0);
    }
    // More than a Linux pipe holds by default (65536 bytes), so the writer has to wait for the
    // reader and carry on, and cannot finish in one go.
    const QByteArray bytes(200000, 'b');
    QByteArray received;
    std::thread reader;
    // The pipe needs a reader in a second thread: opening it for writing can block until someone
    // reads, and readAll() ends only once the writer has closed its end.
    if (kind == QLatin1String("fifo")) {
        reader = std::thread([&] {
            QFile f(node);
            if (f.open(QIODevice::ReadOnly))
                received = f.readAll();
        });
    }
    const fileio::WriteResult w = fileio::writeFileAtomically(node, bytes);
    // Joined before any check. Until then the reader may still be filling "received", and a check
    // that returned early would destroy a running thread, which ends the whole program.
    if (reader.joinable())
        reader.join();
    QCOMPARE(w.ok, ok);
    QCOMPARE(w.reason, reason);
    struct stat st;
    QCOMPARE(::stat(name.constData(), &st), 0);
    QVERIFY2(kind == QLatin1String("fifo") ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode), "the node was replaced");
    if (kind == QLatin1String("fifo"))
        QCOMPARE(received, bytes);
    // QDir::System is needed for pipes and device nodes to be listed at all. The node must be the
    // only entry, so no temporary file was left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{kind});
}

void FileIoTests::replacedFileKeepsOwnerAndMode_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<uint>("uid");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<uint>("mode");
    // A file of the service account that root saves: it must stay the account's.
    QTest::newRow("root saves the service account's file") << true << 65534u << 65534u << 0640u;
    QTest::newRow("root saves a file of a group") << true << 0u << 65534u << 0660u;
    // A program run from the file, or a shared folder's file, keeps the bits
    // that say how it runs and who may remove it.
    QTest::newRow("root saves a set-user-ID file of the account") << true << 65534u << 65534u << 04750u;
    QTest::newRow("root saves a set-group-ID file of a group") << true << 0u << 65534u << 02770u;
    QTest::newRow("root saves a sticky file") << true << 0u << 0u << 01644u;
    // A user may not give a file away: the write still happens, the mode stays.
    QTest::newRow("a user saves a file of root's group") << false << 65534u << 0u << 0664u;
}

void FileIoTests::replacedFileKeepsOwnerAndMode()
{
    QFETCH(bool, asRoot);
    QFETCH(uint, uid);
    QFETCH(uint, gid);
    QFETCH(uint, mode);
    if (geteuid() != 0)
        QSKIP("giving a file to another user needs root (CI runs the tests as root)");
    const QString file = path(QStringLiteral("office.def"));
    const QByteArray name = QFile::encodeName(file);
    QVERIFY(writeBytes(file, "old"));
    // The owner is set before the mode, because a change of owner can clear the set-user-ID and
    // set-group-ID bits. In the other order 04750 could arrive as 0750.
    QCOMPARE(::chown(name.constData(), uid, gid), 0);
    QCOMPARE(::chmod(name.constData(), mode), 0);
    fileio::WriteResult w;
    if (asRoot)
        w = fileio::writeFileAtomically(file, "new");
    else
        asPlainUser([&] { w = fileio::writeFileAtomically(file, "new"); });
    QVERIFY2(w.ok, qPrintable(w.reason));
    // A write in place would keep owner and mode by itself. Only a real replacement shows that
    // they were carried over to the new file.
    QVERIFY(!w.inPlace);
    QCOMPARE(readBytes(file), QByteArray("new"));
    struct stat st;
    QCOMPARE(::stat(name.constData(), &st), 0);
    // The mask drops the file type and keeps the permissions with the three special bits: a
    // regular file's 0104750 becomes 04750.
    QCOMPARE(uint(st.st_mode & 07777), mode);
    QCOMPARE(uint(st.st_uid), uid);
    // The group is checked for root alone. An ordinary user can give a file only to a group they
    // belong to, so the replacement may end up in another group.
    if (asRoot)
        QCOMPARE(uint(st.st_gid), gid);
}

void FileIoTests::sameFileThroughLinks()
{
    const QString a = path(QStringLiteral("a.def"));
    QVERIFY(writeBytes(a, "a"));
    // Holds the same single byte as a.def, so comparing contents would wrongly call the two files
    // the same.
    QVERIFY(writeBytes(path(QStringLiteral("b.def")), "a"));
    QVERIFY(QFile::link(a, path(QStringLiteral("soft.def"))));
    QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(path(QStringLiteral("hard.def"))).constData()),
             0);
    QVERIFY(fileio::sameFile(a, a));
    QVERIFY(fileio::sameFile(a, path(QStringLiteral("soft.def"))));
    QVERIFY(fileio::sameFile(path(QStringLiteral("hard.def")), a));
    // Shortening the text of this path would give a.def, but the folder x does not exist, so the
    // system cannot follow the path and no file is found.
    QVERIFY(fileio::sameFile(a, QDir(m_dir->path()).filePath(QStringLiteral("./x/../a.def"))) == false);
    QVERIFY(!fileio::sameFile(a, path(QStringLiteral("b.def"))));
    QVERIFY(!fileio::sameFile(a, path(QStringLiteral("missing.def"))));
}

void FileIoTests::lockWaitsAndFollowsAReplacement()
{
    const QString file = path(QStringLiteral("office.def"));
    QVERIFY(writeBytes(file, "first"));
    fileio::FileLock held;
    QVERIFY(held.lock(file));
    QVERIFY(held.isLocked());
    std::atomic<bool> secondHasIt{false}, release{false}, thirdHasIt{false};
    // This thread blocks inside lock() while the test holds the file, then keeps its own lock
    // until "release" is set. That gives the third thread something to wait for.
    std::thread second([&] {
        fileio::FileLock lock;
        lock.lock(file);
        secondHasIt = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QTest::qWait(300);
    QVERIFY2(!secondHasIt, "the second lock did not wait");
    // The holder replaces the file, then lets go. The waiting one opened the
    // old file; it must end up holding the new one, or a third would get in
    // beside it and work on the same text.
    QVERIFY(fileio::writeFileAtomically(file, "second").ok);
    held.unlock();
    QTRY_VERIFY(secondHasIt);
    // Must block as long as the second thread holds its lock. It gets in early only if the two
    // locks are on different files behind the same name.
    std::thread third([&] {
        fileio::FileLock lock;
        lock.lock(file);
        thirdHasIt = true;
    });
    QTest::qWait(300);
    // Sampled before "release" is set, since afterwards the third thread is allowed in. The
    // verdict waits until both threads are joined, so that a failure does not return past running
    // threads.
    const bool thirdGotIn = thirdHasIt;
    release = true;
    second.join();
    third.join();
    QVERIFY2(!thirdGotIn, "the second lock stayed on the replaced file");
    QVERIFY(thirdHasIt);
    // A missing file has nothing to wait for.
    fileio::FileLock none;
    // lock() reports success for a missing file, yet nothing is held. A caller who needs to know
    // whether it really has a lock must ask isLocked().
    QVERIFY(none.lock(path(QStringLiteral("missing.def"))));
    QVERIFY(!none.isLocked());
}

void FileIoTests::byteOrderMarks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF[Version]") << "UTF-8";
    // The length is given because the text contains zero bytes; without it the array would end
    // before the first one.
    QTest::newRow("UTF-16 little end") << QByteArray("\xFF\xFE[\0", 4) << "UTF-16LE";
    QTest::newRow("UTF-16 big end") << QByteArray("\xFE\xFF\0[", 4) << "UTF-16BE";
    // Begins with FF FE, just like the UTF-16 mark above. The four-byte mark has to be tried
    // first, or this file would be taken for UTF-16LE.
    QTest::newRow("UTF-32 little end") << QByteArray("\xFF\xFE\0\0[\0\0\0", 8) << "UTF-32LE";
    QTest::newRow("UTF-32 big end") << QByteArray("\0\0\xFE\xFF\0\0\0[", 8) << "UTF-32BE";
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
    // Each foreign character is reported once, in order of first appearance: қ occurs twice and ң
    // once, which gives "қң".
    QTest::newRow("Kazakh letters") << QString::fromUtf8("Алматы-қала-қ-ң") << QString::fromUtf8("қң");
    QTest::newRow("Arabic digit") << QString::fromUtf8("1١") << QString::fromUtf8("١");
    QTest::newRow("CJK") << QString::fromUtf8("東京") << QString::fromUtf8("東京");
    // The emoji takes two UTF-16 units and occurs twice. It must be reported once and as a whole
    // pair, not as two separate halves.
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

// The moc output is included below because the Q_OBJECT class is declared in a .cpp file, and it
// has to follow the class definition.
KORVAN_TEST_CLASS(FileIoTests)
#include "tst_fileio.moc"
