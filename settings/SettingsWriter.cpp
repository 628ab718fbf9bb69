/*
 * Brings a settings text up to date with the model. Sections to drop or rebuild whole are erased
 * first; then subscribers, services and incoming masks go into numbered sections, and those left
 * over from a longer list are erased. Other values are set in place, so unrelated sections and
 * keys stay where they stand. The model's version changes last: an UnwritableText raised on the
 * way leaves it alone, though the text has changed by then.
 */
#include "settings/SettingsWriter.h"

#include "settings/AtsSettings.h"
#include "settings/Password.h"
#include "settings/SettingsText.h"

namespace {

const char *const kRewrittenWhole[] = {"Masks", "AONs", "Common"};

QByteArray numbered(const char *prefix, qsizetype n)
{
    return QByteArray(prefix) + QByteArray::number(n);
}

// Pads to six digits, so 12 gives 000012; a longer number is not cut, since rightJustified does
// not truncate by default.
QByteArray sixDigits(const char *prefix, qsizetype n)
{
    return QByteArray(prefix) + QByteArray::number(n).rightJustified(6, '0');
}

// Stops at the first number whose section is missing or has no lines, so sections beyond a gap
// stay. With `from` 5 and sections 0 to 7 present, 5, 6 and 7 go.
void eraseFollowing(SettingsText &text, const char *prefix, qsizetype from)
{
    for (qsizetype n = from;; ++n) {
        const QByteArray section = numbered(prefix, n);
        if (!text.sectionExists(section))
            break;
        text.eraseSection(section);
    }
}

} // namespace

void writeSettingsTextKeepingPassword(SettingsText &text, TAtsSettings &model, const QByteArray &storedPassword)
{
    for (const char *s : {"Abonents", "Descriptions", "AbonTimeouts", "AbonPostBoxes"})
        text.eraseSection(s);
    // Each key names a further section to erase, so this must run before [Incoming] itself goes;
    // lines() gives a copy, which the erasing does not disturb.
    for (const SettingsText::Line &line : text.lines("Incoming")) {
        if (line.hasEquals && !line.key.isEmpty())
            text.eraseSection(line.key);
    }
    text.eraseSection("Incoming");
    // These three are written anew below, so they end up after the sections
    // written in place; from the second save on the text is a fixed point.
    for (const char *s : kRewrittenWhole)
        text.eraseSection(s);

    // One counter runs through both loops: two subscribers and one service fill Number.0 to
    // Number.2.
    qsizetype n = 0;
    for (const auto &a : model.Abonents) {
        const QByteArray section = numbered("Number.", n++);
        // The slot may have held a service in the old text; setting Service empty replaces that
        // value.
        text.setValue(section, "Service", QByteArray());
        text.setValue(section, "Number", a->Number);
        text.setValue(section, "AK", a->AK);
        text.setInteger(section, "Timeout", a->TimeOut);
        text.setValue(section, "AAPostBox", a->AAPostBox);
        text.setValue(section, "AON", a->AON);
        text.setValue(section, "Desc", a->Desc);
        text.setValue(section, "Group", a->Group);
        text.setInteger(section, "NumInGroup", a->NumInGroup);
        text.setInteger(section, "IncomingNotification", a->IncomingNotification);
        text.setValue(section, "InterceptList", a->InterceptList);
        text.setInteger(section, "PlantPlace", a->PlantPlace);
    }
    for (const auto &s : model.Services) {
        const QByteArray section = numbered("Number.", n++);
        text.setValue(section, "Number", QByteArray());
        text.setValue(section, "Service", s->Service);
        text.setInteger(section, "ServiceScn", s->ServiceScn);
        text.setValue(section, "Desc", s->Desc);
    }
    eraseFollowing(text, "Number.", n);

    n = 0;
    for (const auto &m : model.IncomingMasks) {
        const QByteArray section = numbered("IncomingMask.", n++);
        text.setValue(section, "Mask", m->Mask);
        text.setValue(section, "Desc", m->Desc);
        text.setValue(section, "Numbers", m->Numbers);
    }
    eraseFollowing(text, "IncomingMask.", n);

    // [Masks] was erased above, so no higher-numbered key of a longer old list survives.
    for (qsizetype i = 0; i < model.Masks.size(); ++i)
        text.setValue("Masks", QByteArray::number(i), model.Masks[i]);

    for (size_t g = 0; g < model.AONs.size(); ++g) {
        text.setValue("AONs", sixDigits("Node", qsizetype(g)), model.AONs[g]->Nodes);
        text.setInteger("AONs", sixDigits("Type", qsizetype(g)), model.AONs[g]->Type);
    }

    // Set in place: keys of [Synth] that no descriptor names keep their values.
    for (const TSynthDescriptor &d : model.Synth)
        text.setValue("Synth", d.INIValue, d.Value);

    text.setValue("Scenario", "DBIndex", model.Scenario.DBIndex);
    text.setValue("Scenario", "IntRedirectAAnswer", model.Scenario.IntRedirectAAnswer);
    text.setValue("Scenario", "IntRedirectBlockFilter", model.Scenario.IntRedirectBlockFilter);
    text.setValue("Scenario", "LocalZonePrefix", model.Scenario.LocalZonePrefix);

    text.setValue("Common", "Password", storedPassword);
    text.setInteger("Version", "FileVersion", 3);
    model.FileVersion = 3;
}

void writeSettingsText(SettingsText &text, TAtsSettings &model, const PasswordKey &key)
{
    writeSettingsTextKeepingPassword(text, model, ScramblePassword(kNoPasswordMarker, key));
}
