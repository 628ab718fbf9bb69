// Who may include whom: each folder of the core knows only the folders below
// it, the core knows neither the document nor the windows, the document knows
// neither the pages nor the main window, the pages never reach into the main
// window, and korvanctl has no windows. Every include names its folder, so an include
// line says which layer it reaches.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The include lines of `text` that reach one of the `forbidden` folders,
// directly ("app/X.h") or by a relative path ("../app/X.h").
QStringList upwardIncludes(const QString &text, const QStringList &forbidden)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[<\"]([^\">]+)[\">]"),
                                            QRegularExpression::MultilineOption);
    QStringList found;
    for (auto it = include.globalMatch(text); it.hasNext();) {
        const QString target = it.next().captured(1);
        QString first = target;
        while (first.startsWith(QLatin1String("../")))
            first.remove(0, 3);
        first = first.section(QLatin1Char('/'), 0, 0);
        if (target.contains(QLatin1Char('/')) && forbidden.contains(first))
            found.append(target);
    }
    return found;
}

} // namespace

class TestLayering : public QObject
{
    Q_OBJECT

private slots:
    void includesNeverReachUpwards_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("forbidden");
        // From the bottom up: files, the model and its text, the comparison
        // and the merge, then tables and checks side by side (neither knows
        // the other), then the services, the document, the pages, the window.
        const QStringList windows{"document", "editors", "app", "cli"};
        const QStringList services = QStringList{"log", "database", "registration"} + windows;
        QTest::newRow("files") << "files" << QStringList{"settings", "compare", "tables", "checks"} + services;
        QTest::newRow("settings") << "settings" << QStringList{"compare", "tables", "checks"} + services;
        QTest::newRow("compare") << "compare" << QStringList{"tables", "checks"} + services;
        QTest::newRow("tables") << "tables" << QStringList{"checks"} + services;
        QTest::newRow("checks") << "checks" << QStringList{"tables"} + services;
        for (const char *service : {"log", "database", "registration"})
            QTest::newRow(service) << service << windows;
        QTest::newRow("document") << "document" << QStringList{"editors", "app", "cli"};
        QTest::newRow("editors") << "editors" << QStringList{"app", "cli"};
        QTest::newRow("cli") << "cli" << QStringList{"editors", "app"};
        QTest::newRow("app") << "app" << QStringList{"cli"};
    }

    void includesNeverReachUpwards()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, forbidden);
        QVERIFY(!upwardIncludes(QStringLiteral("#include \"../app/KorvanMain.h\"\n"), {"app"}).isEmpty());
        const QString root = QDir(QStringLiteral(KORVAN_SOURCE)).filePath(folder);
        int scanned = 0;
        QStringList offending;
        QDirIterator it(root, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
            ++scanned;
            for (const QString &target : upwardIncludes(QString::fromUtf8(f.readAll()), forbidden))
                offending.append(QDir(root).relativeFilePath(file) + QLatin1String(": ") + target);
        }
        QVERIFY2(scanned > 0, qPrintable(root));
        QVERIFY2(offending.isEmpty(), qPrintable(offending.join(QLatin1String("; "))));
    }
};

QObject *makeTestLayering()
{
    return new TestLayering;
}

#include "test_layering.moc"
