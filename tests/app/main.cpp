#include <QApplication>
#include <QtTest>

#include <memory>

QObject *makeTestMainWindow();
QObject *makeTestDocumentCommands();
QObject *makeTestRegistrationCommands();
QObject *makeTestSaveOverOutsideChanges();

// The window tests and the tests of its pieces share one executable; each
// class runs in turn, and any failure fails the whole.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true); // as QTEST_MAIN sets it
    int failures = 0;
    for (auto make :
         {makeTestMainWindow, makeTestDocumentCommands, makeTestRegistrationCommands, makeTestSaveOverOutsideChanges}) {
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
