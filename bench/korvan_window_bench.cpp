// Times what the administrator waits for in the window with a large
// configuration: opening it (pages filled and shown) and committing one
// subscriber (the number check and the row rewritten). Runs offscreen.

#include "ConfigGenerator.h"
#include "app/KorvanMain.h"
#include "document/Prompts.h"
#include "editors/AbonentsPage.h"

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
    QString openFile(const FileDialog &) override { return {}; }
    QString saveFile(const FileDialog &) override { return {}; }
    std::optional<QString> inputText(QWidget *, const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    int execDialog(QDialog &) override { return QDialog::Rejected; }
    void setClipboardText(const QString &) override {}
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Prompts::install(std::make_unique<SilentPrompts>());
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("large.def"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(generateLargeV3()) < 0)
            return 1;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<double> opens, commits;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        TfrmKorvan_Main window(ProgramEnvironment{QDir(dir.path()).filePath(QStringLiteral("korvan")), {file}});
        window.show();
        QApplication::processEvents();
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
        auto *list = window.findChild<QTreeView *>(QStringLiteral("lvAbonents"));
        if (!window.document().isLoaded() || list->model()->rowCount() != 5000) {
            std::fprintf(stderr, "the large configuration did not load\n");
            return 1;
        }
        auto *desc = window.findChild<QLineEdit *>(QStringLiteral("edAbonentDescription"));
        auto *save = window.findChild<QToolButton *>(QStringLiteral("btAbonSave"));
        for (int i = 0; i < 10; ++i) {
            window.abonentsPage()->selectOnly(2500 + i);
            desc->setText(QStringLiteral("Измерение %1").arg(i));
            t.restart();
            save->click();
            commits.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        window.document().setModified(false);
    }
    std::printf("open large configuration (window, pages shown): median %.1f ms over %d runs\n", median(opens), runs);
    std::printf("commit one subscriber (check, row rewritten):   median %.2f ms over %zu commits\n",
                median(commits), commits.size());
    return 0;
}
