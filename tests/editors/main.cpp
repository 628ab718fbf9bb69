#include <QApplication>
#include <QtTest>

#include <memory>

QObject *makeTestAbonents();
QObject *makeTestPages();
QObject *makeTestLayering();
QObject *makeTestUndo();
QObject *makeTestBulk();
QObject *makeTestComfort();
QObject *makeTestImportPreview();
QObject *makeTestPanels();

// The page tests share one executable; each class runs in turn, and any
// failure fails the whole.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int failures = 0;
    for (auto make : {makeTestAbonents, makeTestPages, makeTestLayering, makeTestUndo, makeTestBulk, makeTestComfort,
                      makeTestImportPreview, makeTestPanels}) {
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
