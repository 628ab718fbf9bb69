/*
 * Holds the helpers shared by the test classes of this executable and the main function that runs
 * them. Classes enter a list during static initialisation, before main starts, and main then
 * creates and runs them one by one. The other helpers read fixtures, build a model with the
 * default descriptors and flatten a model into comparable lines.
 */
#include "TestSupport.h"

#include "files/ResUtils.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QPair>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// The list is a local static because registrations come from initialisers in several source files,
// whose order is not fixed. It is constructed on the first call, whichever file makes it.
QList<QPair<QByteArray, TestFactory>> &registry()
{
    static QList<QPair<QByteArray, TestFactory>> classes;
    return classes;
}

} // namespace

// The result carries no information; it lets the macro run the registration as the initialiser of
// a constant.
bool registerTestClass(const char *name, TestFactory factory)
{
    registry().append({QByteArray(name), factory});
    return true;
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// KORVAN_FIXTURES must be a string literal, since it is joined to the next one at compile time.
QString fixturePath(const QString &name)
{
    return QStringLiteral(KORVAN_FIXTURES "/fixtures/") + name;
}

// An unreadable fixture ends the whole run through qFatal instead of failing a single test.
QByteArray readFixture(const QString &name)
{
    QFile f(fixturePath(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("fixture %s cannot be read", qPrintable(f.fileName()));
    return f.readAll();
}

TAtsSettings modelWithDefaultDescriptors()
{
    QSet<QString> taken = mainWindowControlNamesFolded();
    const QByteArray ini = LoadResourceText(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), false);
    TAtsSettings model;
    applySynthDefinitions(parseSynthDefinitions(SettingsText::parse(ini), taken), model);
    return model;
}

// Records appear in the order the model holds them, so equal records in a different order count as
// a difference. Text fields go out as stored bytes, without decoding.
QByteArrayList describe(const TAtsSettings &m)
{
    QByteArrayList out;
    for (const auto &a : m.Abonents) {
        out << "abonent Number=" + a->Number.bytes() + " AK=" + a->AK.bytes()
                   + " TimeOut=" + QByteArray::number(a->TimeOut) + " AAPostBox=" + a->AAPostBox.bytes()
                   + " AON=" + a->AON.bytes() + " Desc=" + a->Desc.bytes() + " Group=" + a->Group.bytes()
                   + " NumInGroup=" + QByteArray::number(a->NumInGroup) + " InterceptList=" + a->InterceptList.bytes()
                   + " IncomingNotification=" + QByteArray::number(a->IncomingNotification)
                   + " PlantPlace=" + QByteArray::number(a->PlantPlace);
    }
    for (const auto &s : m.Services) {
        out << "service Service=" + s->Service.bytes() + " ServiceScn=" + QByteArray::number(s->ServiceScn)
                   + " Desc=" + s->Desc.bytes();
    }
    for (const auto &i : m.IncomingMasks)
        out << "incoming Mask=" + i->Mask + " Desc=" + i->Desc + " Numbers=" + i->Numbers;
    for (const QByteArray &mask : m.Masks)
        out << "mask " + mask;
    for (const auto &g : m.AONs)
        out << "aon Nodes=" + g->Nodes + " Type=" + QByteArray::number(g->Type);
    out << "scenario " + m.Scenario.DBIndex + " " + m.Scenario.IntRedirectAAnswer + " "
               + m.Scenario.IntRedirectBlockFilter + " " + m.Scenario.LocalZonePrefix;
    for (const TSynthDescriptor &d : m.Synth)
        out << "synth " + d.INIValue + "=" + d.Value;
    return out;
}

// Runs every registered class, or only the class named by the first argument
// (the remaining arguments go to QTest as usual: functions, -v2, -o ...).
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QByteArray only;
    // A matching class name is removed so that QTest does not take it for a test function. A first
    // argument that matches no class stays in place, and every class runs with it.
    if (args.size() > 1) {
        for (const auto &entry : registry()) {
            if (args.at(1) == QLatin1String(entry.first)) {
                only = entry.first;
                args.removeAt(1);
                break;
            }
        }
    }
    int failed = 0;
    for (const auto &entry : registry()) {
        if (!only.isEmpty() && entry.first != only)
            continue;
        // The object lives for one turn of the loop, so a class is destroyed before the next one
        // is created.
        std::unique_ptr<QObject> test(entry.second());
        failed += QTest::qExec(test.get(), args);
    }
    // The sum of failures is reduced to 0 or 1 because many systems keep just the low eight bits
    // of an exit status, where 256 failures would read as 0.
    return failed > 0 ? 1 : 0;
}
