// The fuzzers' properties on their seed corpus and on every input that once
// found a fault, so that an ordinary test run guards them too.

#include "TestSupport.h"

#include "fuzz/FuzzChecks.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds one row per matching file, in name order. A folder that does not exist yields no names and
// so no rows. A prefix is put in front of the file's bytes, and its first byte plus one appears in
// the row's name: '\1' reads "as version 2".
void addFiles(const QString &check, const QString &folder, const QStringList &filters, const QByteArray &prefix = {})
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(filters, QDir::Files, QDir::Name)) {
        const QByteArray bytes = fileBytes(dir.filePath(name));
        QTest::addRow("%s: %s%s", qPrintable(check),
                      qPrintable(QDir(QStringLiteral(KORVAN_SOURCE)).relativeFilePath(dir.filePath(name))),
                      prefix.isEmpty() ? "" : qPrintable(QStringLiteral(" as version %1").arg(int(prefix[0]) + 1)))
            << check << prefix + bytes;
    }
}

} // namespace

class FuzzCaseTests : public QObject
{
    Q_OBJECT

private slots:
    void inputsKeepTheProperties_data();
    void inputsKeepTheProperties();
    void regressionsAreKept();
};

void FuzzCaseTests::inputsKeepTheProperties_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QByteArray>("input");
    const QString source = QStringLiteral(KORVAN_SOURCE);
    int count = 0;
    // The names in this table double as folder names under fuzz/corpus and fuzz/regressions, so a
    // new check picks up its inputs without a change here.
    const fuzzcheck::Check *checks = fuzzcheck::checks(&count);
    for (int i = 0; i < count; ++i) {
        const QString check = QString::fromLatin1(checks[i].name);
        addFiles(check, source + QStringLiteral("/fuzz/corpus/") + check, {QStringLiteral("*")});
        addFiles(check, source + QStringLiteral("/fuzz/regressions/") + check, {QStringLiteral("*")});
    }
    // The configurations in the tree, read as each structure version.
    const QStringList configurations = {source + QStringLiteral("/examples"),
                                        source + QStringLiteral("/tests/settings/fixtures")};
    for (const QString &folder : configurations) {
        addFiles(QStringLiteral("parse"), folder, {QStringLiteral("*.def")});
        // The version goes in front of the text as a single byte. QByteArray(1, version) keeps
        // '\0' as a real byte, so the first version still has a prefix that is not empty.
        for (const char version : {'\0', '\1', '\2'}) {
            addFiles(QStringLiteral("read"), folder, {QStringLiteral("*.def")}, QByteArray(1, version));
            addFiles(QStringLiteral("write_then_read"), folder, {QStringLiteral("*.def")}, QByteArray(1, version));
        }
    }
    addFiles(QStringLiteral("synth_definitions"), source + QStringLiteral("/resources/INIFILE"),
             {QStringLiteral("Synthz_ini")});
}

void FuzzCaseTests::inputsKeepTheProperties()
{
    QFETCH(QString, check);
    QFETCH(QByteArray, input);
    int count = 0;
    const fuzzcheck::Check *checks = fuzzcheck::checks(&count);
    const fuzzcheck::Check *found = nullptr;
    for (int i = 0; i < count; ++i) {
        if (check == QLatin1String(checks[i].name))
            found = &checks[i];
    }
    // Returns here when no check has that name, so the null pointer is never used below. The rows
    // with names written out by hand depend on this.
    QVERIFY2(found, qPrintable(QStringLiteral("no check called %1").arg(check)));
    // run() answers with a description of the broken property; an empty text means that the input
    // passed.
    const QString problem = found->run(input);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Every folder of inputs belongs to a check, so that none is silently skipped.
void FuzzCaseTests::regressionsAreKept()
{
    int count = 0;
    const fuzzcheck::Check *checks = fuzzcheck::checks(&count);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromLatin1(checks[i].name));
    // A folder whose name matches no check would never be visited by the rows above, for example
    // after a check was renamed. Here it fails the test with its path.
    for (const char *kind : {"corpus", "regressions"}) {
        const QDir dir(QStringLiteral(KORVAN_SOURCE "/fuzz/") + QLatin1String(kind));
        for (const QString &folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QVERIFY2(names.contains(folder), qPrintable(dir.filePath(folder)));
    }
}

KORVAN_TEST_CLASS(FuzzCaseTests)
#include "tst_fuzzcases.moc"
