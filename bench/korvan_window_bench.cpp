// Times what the administrator waits for in the window with a large
// configuration: opening it (pages filled and shown), moving the selection,
// committing one subscriber (the number check and every view updated), one
// keystroke in the subscribers' search box, and undoing a renumbering; and
// reports the resident memory. Runs offscreen unless a display is given
// (QT_QPA_PLATFORM or DISPLAY, as under xvfb-run).

#include "ConfigGenerator.h"
#include "app/KorvanMain.h"
#include "document/Prompts.h"
#include "editors/AbonentsPage.h"

#include <QAction>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Every prompt answered with OK: the benchmark only opens and commits.
class SilentPrompts : public Prompts
{
public:
    int message(const Message &) override { return Ok; }
    // Only message boxes are answered with OK. File dialogs give an empty name, text input gives
    // nothing and other dialogs are rejected, so no prompt waits for a user and holds up the
    // timings.
    QString openFile(const FileDialog &) override { return {}; }
    QString saveFile(const FileDialog &) override { return {}; }
    std::optional<QString> inputText(QWidget *, const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    int execDialog(QDialog &) override { return QDialog::Rejected; }
    void setClipboardText(const QString &) override {}
};

// The resident set of this process, in MiB.
double residentMiB()
{
    // This file exists on Linux; where it can't be opened, or has no such line, the result is 0
    // and the memory figures printed at the end mean nothing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line gives the size in kB after the label: "VmRSS:   204800 kB" loses its
        // six-character label, is trimmed and split at the space, and 204800 / 1024 gives 200 MiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. For an
// even count it returns the upper of the two middle values: of 20 timings, the eleventh smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    // Must come before the QApplication, whose constructor picks the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Installed before the first window exists, so that no real dialog can appear.
    Prompts::install(std::make_unique<SilentPrompts>());
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("large.def"));
    {
        // The file is closed at the end of this block, which flushes the buffered bytes before a
        // window reads them.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(generateLargeV3()) < 0)
            return 1;
    }
    // Read after QApplication has taken its own options out of argv. Text that is no number gives
    // 0 from atoi and is raised to 1, so each list of timings has at least one entry.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<double> opens, selections, commits, keystrokes, undos;
    const double rssBefore = residentMiB();
    double rssOpen = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        TfrmKorvan_Main window(ProgramEnvironment{QDir(dir.path()).filePath(QStringLiteral("korvan")), {file}});
        window.show();
        // Showing a window only queues much of its work; handling the pending events here brings
        // that work into the measured time. The steps below do the same.
        QApplication::processEvents();
        opens.push_back(ms(t));
        // Taken in the first run only, since later runs would include memory kept from earlier
        // windows.
        if (run == 0)
            rssOpen = residentMiB();
        auto *list = window.findChild<QTreeView *>(QStringLiteral("lvAbonents"));
        // Guards against timing an empty or partly loaded window: 5,000 is the number of
        // subscribers in the generated v3 configuration.
        if (!window.document().isLoaded() || list->model()->rowCount() != 5000) {
            std::fprintf(stderr, "the large configuration did not load\n");
            return 1;
        }
        AbonentsPage *page = window.abonentsPage();
        for (int i = 0; i < 20; ++i) {
            t.restart();
            // Rows 1000, 1037 and so on up to 1703, so every step really changes the selection.
            page->selectOnly(1000 + i * 37);
            QApplication::processEvents();
            selections.push_back(ms(t));
        }
        auto *number = window.findChild<QLineEdit *>(QStringLiteral("edAbonentNumber"));
        auto *desc = window.findChild<QLineEdit *>(QStringLiteral("edAbonentDescription"));
        auto *save = window.findChild<QToolButton *>(QStringLiteral("btAbonSave"));
        for (int i = 0; i < 10; ++i) {
            page->selectOnly(2500 + i);
            QApplication::processEvents();
            desc->setText(QStringLiteral("Измерение %1").arg(i));
            // The clock starts after the row is selected and the description typed, so only the
            // save and the updates it causes are measured.
            t.restart();
            save->click();
            QApplication::processEvents();
            commits.push_back(ms(t));
        }
        // Renumbering takes the old number out of every incoming mask that has it;
        // the undo puts it back everywhere.
        QAction *undo = window.findChild<QAction *>(QStringLiteral("miUndo"));
        for (int i = 0; i < 10; ++i) {
            page->selectOnly(i);
            QApplication::processEvents();
            // Gives the numbers 990 to 999, a different one for each of the first ten rows.
            number->setText(QStringLiteral("99%1").arg(i));
            save->click();
            QApplication::processEvents();
            // Only the undo is timed; the renumbering before it is preparation.
            t.restart();
            undo->trigger();
            QApplication::processEvents();
            undos.push_back(ms(t));
        }
        auto *search = window.findChild<QLineEdit *>(QStringLiteral("flAbonents"));
        // Types a number digit by digit and deletes it again, so both narrowing and widening the
        // list are timed; the last step clears the search.
        for (const char *typed : {"1", "12", "123", "1234", "123", "12", "1", ""}) {
            t.restart();
            search->setText(QString::fromLatin1(typed));
            QApplication::processEvents();
            keystrokes.push_back(ms(t));
        }
        window.document().setModified(false);
    }
    // Measured after the last window has been destroyed, so it shows what the process still holds
    // after all runs.
    const double rssAfter = residentMiB();
    std::printf("open large configuration (window, pages shown): median %.1f ms over %d runs\n", median(opens), runs);
    std::printf("change the selected subscriber (panel, lists):  median %.2f ms over %zu changes\n", median(selections),
                selections.size());
    std::printf("commit one subscriber (check, views updated):   median %.2f ms over %zu commits\n", median(commits),
                commits.size());
    std::printf("one keystroke in the subscribers' search:       median %.2f ms over %zu keystrokes\n",
                median(keystrokes), keystrokes.size());
    std::printf("undo one renumbering (masks, views updated):    median %.2f ms over %zu undos\n", median(undos),
                undos.size());
    std::printf("resident memory: %.1f MiB before the window, %.1f MiB with the large configuration open, "
                "%.1f MiB after %d runs\n",
                rssBefore, rssOpen, rssAfter, runs);
    return 0;
}
