#include "FuzzChecks.h"

#include "settings/AtsSettings.h"
#include "settings/CommaText.h"
#include "settings/Password.h"
#include "settings/ResUtils.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWriter.h"
#include "settings/SynthDefinitions.h"

#include <QSet>

namespace fuzzcheck {
namespace {

// Each field with its length in front, so that no value can pass for another.
void field(QByteArray &out, const char *name, const QByteArray &value)
{
    out.append(name).append('#').append(QByteArray::number(value.size())).append(':').append(value).append('\n');
}

void field(QByteArray &out, const char *name, qint64 value)
{
    field(out, name, QByteArray::number(value));
}

QByteArray describe(const TAtsSettings &m)
{
    QByteArray out;
    for (const auto &a : m.Abonents) {
        field(out, "abonent", QByteArray());
        field(out, "Number", a->Number);
        field(out, "AK", a->AK);
        field(out, "TimeOut", a->TimeOut);
        field(out, "AAPostBox", a->AAPostBox);
        field(out, "AON", a->AON);
        field(out, "Desc", a->Desc);
        field(out, "Group", a->Group);
        field(out, "NumInGroup", a->NumInGroup);
        field(out, "InterceptList", a->InterceptList);
        field(out, "IncomingNotification", a->IncomingNotification);
        field(out, "PlantPlace", a->PlantPlace);
    }
    for (const auto &s : m.Services) {
        field(out, "service", QByteArray());
        field(out, "ServiceScn", s->ServiceScn);
        field(out, "Service", s->Service);
        field(out, "Desc", s->Desc);
    }
    for (const auto &i : m.IncomingMasks) {
        field(out, "incoming", QByteArray());
        field(out, "Mask", i->Mask);
        field(out, "Desc", i->Desc);
        field(out, "Numbers", i->Numbers);
    }
    for (const QByteArray &mask : m.Masks)
        field(out, "mask", mask);
    for (const auto &g : m.AONs) {
        field(out, "aon", QByteArray());
        field(out, "Nodes", g->Nodes);
        field(out, "Type", g->Type);
    }
    field(out, "DBIndex", m.Scenario.DBIndex);
    field(out, "IntRedirectAAnswer", m.Scenario.IntRedirectAAnswer);
    field(out, "IntRedirectBlockFilter", m.Scenario.IntRedirectBlockFilter);
    field(out, "LocalZonePrefix", m.Scenario.LocalZonePrefix);
    for (const TSynthDescriptor &d : m.Synth) {
        field(out, "synth", d.INIValue);
        field(out, "Value", d.Value);
    }
    return out;
}

// The first difference of two descriptions, for a readable finding.
QString firstDifference(const QByteArray &a, const QByteArray &b)
{
    const QList<QByteArray> la = a.split('\n');
    const QList<QByteArray> lb = b.split('\n');
    for (qsizetype i = 0; i < qMax(la.size(), lb.size()); ++i) {
        if (la.value(i) != lb.value(i)) {
            return QStringLiteral("line %1: «%2» became «%3»")
                .arg(i)
                .arg(QString::fromLatin1(la.value(i).toPercentEncoding(" #:=,.-")),
                     QString::fromLatin1(lb.value(i).toPercentEncoding(" #:=,.-")));
        }
    }
    return QString();
}

// The descriptors the editor has when no definition file is beside it.
TAtsSettings freshModel()
{
    static const SynthDefinitions definitions = [] {
        QSet<QString> taken = mainWindowControlNamesFolded();
        return parseSynthDefinitions(
            SettingsText::parse(LoadResourceText(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), false)),
            taken);
    }();
    TAtsSettings model;
    applySynthDefinitions(definitions, model);
    return model;
}

// The first byte picks the structure version the rest is read as.
QByteArray withVersion(const QByteArray &data)
{
    if (data.isEmpty())
        return QByteArray();
    const int version = quint8(data[0]) % 3 + 1;
    return "[Version]\r\nFileVersion=" + QByteArray::number(version) + "\r\n" + data.mid(1);
}

QString outcomeProblem(const ReadOutcome &r)
{
    if (r.ok && !r.error.isEmpty())
        return QStringLiteral("a successful read carries the error «%1»").arg(r.error);
    if (!r.ok && r.error.isEmpty())
        return QStringLiteral("a failed read says nothing");
    return QString();
}

// The rule of the stored form as a table: the items are hexadecimal numbers,
// one per typed character, equal to the character XOR its key byte.
bool checkByTable(const QByteArray &stored, const QByteArray &typed, const PasswordKey &key)
{
    const QList<QByteArray> items = splitCommaText(stored);
    if (typed.size() > kPasswordKeySize || items.size() != typed.size())
        return false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QByteArray item = items[i].toLower();
        if (item.isEmpty())
            return false;
        for (const char c : item) {
            if (!QByteArray("0123456789abcdef").contains(c))
                return false;
        }
        while (item.startsWith('0'))
            item.remove(0, 1);
        QByteArray expected = QByteArray::number(quint8(typed[i]) ^ key.at(int(i)), 16);
        while (expected.startsWith('0'))
            expected.remove(0, 1);
        if (item != expected)
            return false;
    }
    return true;
}

} // namespace

QString parse(const QByteArray &data)
{
    const SettingsText first = SettingsText::parse(data);
    const QByteArray once = first.serialize();
    const SettingsText second = SettingsText::parse(once);
    const QByteArray twice = second.serialize();
    if (once != twice)
        return QStringLiteral("serialising again changes the text: %1").arg(firstDifference(once, twice));
    if (first.sectionNames() != second.sectionNames())
        return QStringLiteral("the sections differ after a round trip");
    for (const QByteArray &name : first.sectionNames()) {
        const QList<SettingsText::Line> a = first.lines(name);
        const QList<SettingsText::Line> b = second.lines(name);
        if (a.size() != b.size())
            return QStringLiteral("section %1 has %2 lines, then %3").arg(QString::fromLatin1(name)).arg(a.size()).arg(b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i].key != b[i].key || a[i].value != b[i].value || a[i].hasEquals != b[i].hasEquals)
                return QStringLiteral("line %1 of section %2 changed").arg(i).arg(QString::fromLatin1(name));
            if (!a[i].key.isEmpty() && first.value(name, a[i].key) != second.value(name, a[i].key))
                return QStringLiteral("the value of %1 changed").arg(QString::fromLatin1(a[i].key));
        }
    }
    return QString();
}

QString read(const QByteArray &data)
{
    const SettingsText text = SettingsText::parse(withVersion(data));
    TAtsSettings model = freshModel();
    const ReadOutcome r = readSettingsText(text, model);
    if (const QString p = outcomeProblem(r); !p.isEmpty())
        return p;
    TAtsSettings again = freshModel();
    const ReadOutcome r2 = readSettingsText(text, again);
    if (r.ok != r2.ok || r.error != r2.error || r.warning != r2.warning || r.duplicateNumbers != r2.duplicateNumbers
        || describe(model) != describe(again))
        return QStringLiteral("reading the same text twice gives two results");
    return QString();
}

QString writeThenRead(const QByteArray &data)
{
    const SettingsText text = SettingsText::parse(withVersion(data));
    TAtsSettings model = freshModel();
    if (!readSettingsText(text, model).ok)
        return QString();
    const QByteArray before = describe(model);
    SettingsText written;
    writeSettingsText(written, model, PasswordKey::builtIn());
    if (describe(model) != before)
        return QStringLiteral("writing changed the model: %1").arg(firstDifference(before, describe(model)));
    const QByteArray bytes = written.serialize();
    TAtsSettings back = freshModel();
    const ReadOutcome r = readSettingsText(SettingsText::parse(bytes), back);
    if (!r.ok)
        return QStringLiteral("the written text does not read: %1").arg(r.error);
    if (back.FileVersion != 3)
        return QStringLiteral("the written text reads as version %1").arg(back.FileVersion);
    if (const QByteArray after = describe(back); after != before)
        return QStringLiteral("read back differently: %1").arg(firstDifference(before, after));
    SettingsText rewritten;
    writeSettingsText(rewritten, back, PasswordKey::builtIn());
    if (rewritten.serialize() != bytes)
        return QStringLiteral("writing the model read back gives another text: %1")
            .arg(firstDifference(bytes, rewritten.serialize()));
    return QString();
}

QString password(const QByteArray &data)
{
    if (data.size() < kPasswordKeySize)
        return QString();
    const auto key = PasswordKey::fromHex(data.left(kPasswordKeySize).toHex());
    if (!key)
        return QStringLiteral("a key of 12 bytes is refused");
    const QByteArray rest = data.mid(kPasswordKeySize);
    const qsizetype nul = rest.indexOf('\0');
    const QByteArray typed = nul < 0 ? rest : rest.left(nul);
    const QByteArray stored = nul < 0 ? QByteArray() : rest.mid(nul + 1);

    const QByteArray scrambled = ScramblePassword(typed, *key);
    const bool accepted = CheckPassword(scrambled, typed, *key);
    if (!typed.isEmpty() && typed.size() <= kPasswordKeySize && !accepted)
        return QStringLiteral("the stored form «%1» refuses its own password").arg(QString::fromLatin1(scrambled));
    if (typed.size() > kPasswordKeySize && accepted)
        return QStringLiteral("a password of %1 characters is accepted").arg(typed.size());
    if (typed.isEmpty() && !CheckPassword(scrambled, kNoPasswordMarker, *key))
        return QStringLiteral("an empty password is not stored as the marker");
    if (CheckPassword(stored, typed, *key) != checkByTable(stored, typed, *key))
        return QStringLiteral("«%1» against «%2»: the check and the table disagree")
            .arg(QString::fromLatin1(stored.toPercentEncoding()), QString::fromLatin1(typed.toPercentEncoding()));
    return QString();
}

QString synthDefinitions(const QByteArray &data)
{
    const QSet<QString> window = mainWindowControlNamesFolded();
    QSet<QString> taken = window;
    const SynthDefinitions defs = parseSynthDefinitions(SettingsText::parse(data), taken);
    QSet<QString> seen;
    for (const SynthDefinition &d : defs.items) {
        if (!d.editName.startsWith(QLatin1String("ed")) || !d.labelName.startsWith(QLatin1String("lb")))
            return QStringLiteral("control names %1, %2").arg(d.labelName, d.editName);
        if (d.key != d.editName.mid(2).toLatin1())
            return QStringLiteral("key %1 for %2").arg(QString::fromLatin1(d.key), d.editName);
        for (const QString &name : {d.editName, d.labelName}) {
            const QString folded = name.toLower();
            if (window.contains(folded) || seen.contains(folded))
                return QStringLiteral("the name %1 is taken twice").arg(name);
            seen.insert(folded);
            if (!taken.contains(folded))
                return QStringLiteral("the name %1 is not marked as taken").arg(name);
            for (const QChar c : name) {
                if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
                    return QStringLiteral("the name %1 cannot be a control's").arg(name);
            }
        }
    }
    TAtsSettings model;
    applySynthDefinitions(defs, model);
    QSet<QByteArray> keys;
    for (const TSynthDescriptor &d : model.Synth) {
        const QByteArray folded = d.INIValue.toLower();
        if (keys.contains(folded))
            return QStringLiteral("two descriptors store under %1").arg(QString::fromLatin1(d.INIValue));
        keys.insert(folded);
    }
    return QString();
}

const Check *checks(int *count)
{
    static const Check all[] = {
        {"parse", &parse},
        {"read", &read},
        {"write_then_read", &writeThenRead},
        {"password", &password},
        {"synth_definitions", &synthDefinitions},
    };
    *count = int(std::size(all));
    return all;
}

} // namespace fuzzcheck
