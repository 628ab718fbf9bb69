// korvanctl: the settings core without windows, for scripted deployments.

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "settings/Password.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"
#include "settings/SynthDefinitions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

namespace {

enum ExitCode { Ok = 0, ReadFailed = 1, FileFailed = 2, Usage = 64 };

const char kUsage[] =
    "Usage:\n"
    "  korvanctl dump FILE       print the configuration in FILE as JSON (UTF-8)\n"
    "  korvanctl convert IN OUT  save the configuration in IN to OUT as structure version 3\n"
    "  korvanctl --help          show this text\n"
    "\n"
    "dump reads FILE (versions 1, 2 and 3; no password is asked), runs the number\n"
    "check and prints the model. A version warning goes to stderr.\n"
    "convert writes OUT exactly as the editor saves a file of that name: when OUT\n"
    "exists its content is the base, so sections the editor does not know stay;\n"
    "otherwise IN's own text is. OUT is replaced atomically.\n"
    "Descriptors come from Synthz.ini beside korvanctl, else from the built-in default.\n"
    "Exit codes: 0 done, 1 the configuration could not be read, 2 a file could not be\n"
    "read or written, 64 wrong usage.\n";

void printError(const QString &text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

PasswordKey programPasswordKey()
{
    QFile ini(QDir(programFolder()).filePath(QStringLiteral("korvan.ini")));
    if (!ini.open(QIODevice::ReadOnly))
        return PasswordKey::builtIn();
    return PasswordKey::fromProgramIni(SettingsText::parse(ini.readAll()));
}

bool readFile(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("korvanctl: cannot read \"%1\": %2").arg(path, f.errorString()));
        return false;
    }
    bytes = f.readAll();
    return true;
}

// Reads a settings file into the model; reports problems on stderr.
int loadModel(const QString &path, SettingsText &text, TAtsSettings &model, bool &duplicates)
{
    QByteArray bytes;
    if (!readFile(path, bytes))
        return FileFailed;
    text = SettingsText::parse(bytes);
    applySynthDefinitions(loadSynthDefinitions(programFolder()), model);
    const ReadOutcome outcome = readSettingsText(text, model);
    if (!outcome.ok) {
        printError(QStringLiteral("korvanctl: error reading \"%1\": %2").arg(path, outcome.error));
        return ReadFailed;
    }
    if (!outcome.warning.isEmpty())
        printError(QStringLiteral("korvanctl: ") + outcome.warning.simplified());
    duplicates = outcome.duplicateNumbers;
    return Ok;
}

QString s(const QByteArray &bytes)
{
    return cp1251::decode(bytes);
}

QJsonDocument toJson(const TAtsSettings &m, bool duplicates)
{
    QJsonArray abonents;
    for (const auto &a : m.Abonents) {
        abonents.append(QJsonObject{
            {"Number", s(a->Number)}, {"AK", s(a->AK)}, {"Desc", s(a->Desc)}, {"TimeOut", a->TimeOut},
            {"AAPostBox", s(a->AAPostBox)}, {"AON", s(a->AON)}, {"Group", s(a->Group)},
            {"NumInGroup", a->NumInGroup}, {"InterceptList", s(a->InterceptList)},
            {"IncomingNotification", int(a->IncomingNotification)}, {"PlantPlace", int(a->PlantPlace)}});
    }
    QJsonArray services;
    for (const auto &v : m.Services)
        services.append(QJsonObject{{"Service", s(v->Service)}, {"ServiceScn", v->ServiceScn}, {"Desc", s(v->Desc)}});
    QJsonArray incoming;
    for (const auto &i : m.IncomingMasks)
        incoming.append(QJsonObject{{"Mask", s(i->Mask)}, {"Desc", s(i->Desc)}, {"Numbers", s(i->Numbers)}});
    QJsonArray masks;
    for (const QByteArray &mask : m.Masks)
        masks.append(s(mask));
    QJsonArray aons;
    for (const auto &g : m.AONs)
        aons.append(QJsonObject{{"Nodes", s(g->Nodes)}, {"Type", g->Type}});
    QJsonArray synth;
    for (const TSynthDescriptor &d : m.Synth)
        synth.append(QJsonObject{{"Key", s(d.INIValue)}, {"Desc", s(d.Desc)}, {"Value", s(d.Value)}});
    const QJsonObject scenario{{"DBIndex", s(m.Scenario.DBIndex)},
                               {"IntRedirectAAnswer", s(m.Scenario.IntRedirectAAnswer)},
                               {"IntRedirectBlockFilter", s(m.Scenario.IntRedirectBlockFilter)},
                               {"LocalZonePrefix", s(m.Scenario.LocalZonePrefix)}};
    return QJsonDocument(QJsonObject{{"FileVersion", m.FileVersion}, {"Abonents", abonents},
                                     {"Services", services}, {"IncomingMasks", incoming}, {"Masks", masks},
                                     {"AONs", aons}, {"Scenario", scenario}, {"Synth", synth},
                                     {"DuplicateNumbers", duplicates}});
}

int dump(const QString &path)
{
    SettingsText text;
    TAtsSettings model;
    bool duplicates = false;
    if (const int rc = loadModel(path, text, model, duplicates))
        return rc;
    const QByteArray json = toJson(model, duplicates).toJson(QJsonDocument::Indented);
    if (std::fwrite(json.constData(), 1, size_t(json.size()), stdout) != size_t(json.size())
        || std::fflush(stdout) != 0) {
        printError(QStringLiteral("korvanctl: cannot write the output"));
        return FileFailed;
    }
    return Ok;
}

int convert(const QString &inPath, const QString &outPath)
{
    SettingsText text;
    TAtsSettings model;
    bool duplicates = false;
    if (const int rc = loadModel(inPath, text, model, duplicates))
        return rc;
    if (QFileInfo::exists(outPath)) {
        QByteArray bytes;
        if (!readFile(outPath, bytes))
            return FileFailed;
        text = SettingsText::parse(bytes);
    }
    writeSettingsText(text, model, programPasswordKey());
    const QByteArray bytes = text.serialize();
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        printError(QStringLiteral("korvanctl: cannot write \"%1\": %2").arg(outPath, out.errorString()));
        return FileFailed;
    }
    return Ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return Ok;
    }
    if (args.size() == 2 && args[0] == QLatin1String("dump"))
        return dump(args[1]);
    if (args.size() == 3 && args[0] == QLatin1String("convert"))
        return convert(args[1], args[2]);
    if (args.isEmpty())
        printError(QStringLiteral("korvanctl: no command given; see korvanctl --help"));
    else if (args[0] == QLatin1String("dump") || args[0] == QLatin1String("convert"))
        printError(QStringLiteral("korvanctl: wrong number of arguments for %1; see korvanctl --help").arg(args[0]));
    else
        printError(QStringLiteral("korvanctl: unknown command \"%1\"; see korvanctl --help").arg(args[0]));
    return Usage;
}
