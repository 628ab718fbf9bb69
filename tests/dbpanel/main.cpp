#include <QApplication>
#include <QtTest>

#include <memory>

QObject *makeTestDbPanel();
QObject *makeTestDatabasePanel();
QObject *makeTestOfficeSearch();

// The panel inside the window and the panel on its own share one executable;
// each class runs in turn, and any failure fails the whole.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true); // as QTEST_MAIN sets it
    int failures = 0;
    for (auto make : {makeTestDbPanel, makeTestDatabasePanel, makeTestOfficeSearch}) {
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
