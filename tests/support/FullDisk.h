#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

// A real file system that is full: a small tmpfs mounted in a folder of the
// test's own and filled to its last page. Mounting needs root; without it the
// test skips with the reason given by skipReason().
class FullDisk
{
public:
    explicit FullDisk(int kilobytes = 256)
    {
        if (geteuid() != 0 || getuid() != 0) {
            m_reason = QStringLiteral("mounting a small tmpfs needs root (CI runs the tests as root)");
            return;
        }
        if (!m_dir.isValid()) {
            m_reason = QStringLiteral("no temporary folder");
            return;
        }
        const int rc = QProcess::execute(QStringLiteral("mount"),
                                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=%1k,mode=0777").arg(kilobytes), QStringLiteral("tmpfs"),
                                          m_dir.path()});
        if (rc != 0) {
            m_reason = QStringLiteral("mount -t tmpfs failed (%1)").arg(rc);
            return;
        }
        m_mounted = true;
    }

    ~FullDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }

    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool ready() const { return m_mounted; }
    QString skipReason() const { return m_reason; }
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    // Takes every free byte with a file of its own.
    bool fill()
    {
        QFile filler(path(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'f');
        while (filler.write(page) == page.size()) {
        }
        // The last partial write may have left a few bytes free.
        while (filler.write("f", 1) == 1) {
        }
        return true;
    }

    // Gives back some room, so that a small file fits where a large one does not.
    void release(qint64 bytes)
    {
        QFile filler(path(QStringLiteral(".filler")));
        filler.resize(qMax<qint64>(0, filler.size() - bytes));
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};
