/*
 * Takes a file lock by handing FileLock two callbacks: one builds and shows the wait box, the
 * other keeps events running and tells whether to go on.
 */
#include "FileLockWait.h"

#include "document/UiTexts.h"
#include "files/FileIo.h"

#include <QApplication>
#include <QProgressDialog>

#include <memory>

bool waitForFileLock(QWidget *owner, fileio::FileLock &lock, const QString &path, QString *reason)
{
    std::unique_ptr<QProgressDialog> box;
    const auto waiting = [&] {
        // A minimum and maximum of 0 give a busy bar with no end.
        box = std::make_unique<QProgressDialog>(QString::fromUtf8(ui_text::kFileHeldWait).arg(path),
                                                QString::fromUtf8(ui_text::kCancelButton), 0, 0, owner);
        box->setWindowTitle(QString::fromUtf8(ui_text::kSaveCaption));
        box->setObjectName(QStringLiteral("fileLockWait"));
        // Nothing else of the window may start while its save waits.
        box->setWindowModality(Qt::WindowModal);
        box->setMinimumDuration(0);
        box->setAutoClose(false);
        box->setAutoReset(false);
        box->show();
        QApplication::processEvents();
    };
    const auto goOn = [&] {
        QApplication::processEvents();
        // With no box shown yet there is nothing to cancel, so the wait goes on.
        return !box || !box->wasCanceled();
    };
    return lock.lock(path, reason, waiting, goOn);
}
