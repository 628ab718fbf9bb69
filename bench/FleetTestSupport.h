/*
 * Gives the fleet tests their inputs and a plain form of their results: files as bytes, offices
 * made from the example template, settings texts read into a model, and bash scripts with their
 * output. fleetOf() and readText() share descriptors(), so a generated text is read back with the
 * descriptors it was made with. Models are turned into lists of lines in record order, which a
 * test can compare whole. The file helpers, fleetOf() and edited() end the process through qFatal
 * when they fail, while readText() and runScript() hand the outcome back for the test to judge.
 */
#pragma once

// What the tests of the fleet generator and of its scripts share.

#include "OfficeFleet.h"

#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace fleet_test {

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// An existing file is emptied first, and a short write is as fatal as a failed open. Empty
// `permissions` leave the file's own in place.
inline void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    f.close();
    if (permissions)
        f.setPermissions(permissions);
}

inline QByteArray templateText()
{
    return readFile(QStringLiteral(KORVAN_EXAMPLES "/office.def"));
}

// Built once, from a folder that is new and empty, so these are the descriptors
// loadSynthDefinitions() gives when it finds no file there.
inline const std::vector<TSynthDescriptor> &descriptors()
{
    static const std::vector<TSynthDescriptor> d = [] {
        QTemporaryDir none;
        TAtsSettings m;
        applySynthDefinitions(loadSynthDefinitions(none.path()), m);
        return m.Synth;
    }();
    return d;
}

inline OfficeFleet fleetOf(int offices, quint64 seed = 20240611)
{
    QString error;
    auto fleet = OfficeFleet::make(templateText(), descriptors(), offices, seed, &error);
    if (!fleet)
        qFatal("no fleet: %s", qPrintable(error));
    return std::move(*fleet);
}

struct Read
{
    SettingsText text;
    TAtsSettings model;
    ReadOutcome outcome;
};

// Does not check the outcome, so a test can also look at a read that failed.
inline std::unique_ptr<Read> readText(const QByteArray &bytes)
{
    auto r = std::make_unique<Read>();
    r->text = SettingsText::parse(bytes);
    r->model.Synth = descriptors();
    r->outcome = readSettingsText(r->text, r->model);
    return r;
}

inline QList<QByteArray> subscriberNumbers(const TAtsSettings &m)
{
    QList<QByteArray> numbers;
    for (const auto &a : m.Abonents)
        numbers.append(a->Number.bytes());
    return numbers;
}

// A record as one line, every field that a save writes.
inline QByteArray subscriberLine(const TAbonentRec &a)
{
    // A field that a save starts to write must be added here too, or a difference in it goes
    // unseen. The '|' is not escaped, so compare the lines whole and do not split them.
    return a.Number.bytes() + '|' + a.AK.bytes() + '|' + QByteArray::number(a.TimeOut) + '|' + a.AAPostBox.bytes() + '|'
           + a.AON.bytes() + '|' + a.Desc.bytes() + '|' + a.Group.bytes() + '|' + QByteArray::number(a.NumInGroup) + '|'
           + a.InterceptList.bytes() + '|' + QByteArray::number(a.IncomingNotification) + '|'
           + QByteArray::number(a.PlantPlace);
}

inline QList<QByteArray> subscriberLines(const TAtsSettings &m)
{
    QList<QByteArray> lines;
    for (const auto &a : m.Abonents)
        lines.append(subscriberLine(*a));
    return lines;
}

inline QList<QByteArray> serviceLines(const TAtsSettings &m)
{
    QList<QByteArray> lines;
    for (const auto &s : m.Services)
        lines.append(s->Service.bytes() + '|' + QByteArray::number(s->ServiceScn) + '|' + s->Desc.bytes());
    return lines;
}

inline QList<QByteArray> maskLines(const TAtsSettings &m)
{
    QList<QByteArray> lines;
    for (const auto &k : m.IncomingMasks)
        lines.append(k->Mask + '|' + k->Desc + '|' + k->Numbers);
    return lines;
}

// Exit code and output of a bash script.
struct Ran
{
    // Stays -1 unless the script ends normally, so a run that was cut off does not look like a
    // success.
    int exitCode = -1;
    QByteArray out, err;
};

inline Ran runScript(const QString &script, const QStringList &args, const QProcessEnvironment &env = {})
{
    QProcess p;
    // An environment given here replaces the inherited one whole, so it must hold everything the
    // script needs.
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), QStringList{script} + args);
    Ran r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        // The second wait lets the killed process end before `p` is destroyed.
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline const QString kEdit = QStringLiteral(KORVAN_BENCH_DIR "/fleet-edit.sh");

// What fleet-edit.sh makes of `text`.
inline QByteArray edited(const QByteArray &text)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("in.def")), text);
    const Ran r = runScript(kEdit, {dir.filePath(QStringLiteral("in.def")), dir.filePath(QStringLiteral("out.def"))});
    if (r.exitCode != 0)
        qFatal("fleet-edit.sh failed: %s", r.err.constData());
    // The bytes are read before `dir` goes out of scope and deletes the folder.
    return readFile(dir.filePath(QStringLiteral("out.def")));
}

inline QByteArray withValue(const QByteArray &text, const char *section, const char *key, const QByteArray &value)
{
    SettingsText t = SettingsText::parse(text);
    t.setValue(section, key, value);
    return t.serialize();
}

} // namespace fleet_test
