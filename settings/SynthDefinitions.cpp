/*
 * Turns Synthz.ini, or the embedded default, into descriptor definitions and puts them into the
 * model. Each descriptor gets a label name and an edit name that clash with nothing in the taken
 * set, which starts with the main window's names and grows with each name given out. The storage
 * key comes from the edit name, so descriptors of the same name still get separate keys.
 */
#include "settings/SynthDefinitions.h"

#include "files/FileIo.h"

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "files/ResUtils.h"
#include "settings/SettingsText.h"

#include <QDir>
#include <QFile>

namespace {

// ASCII only, so the Latin-1 conversions of accepted names lose nothing. An empty name passes
// here; the caller skips it beforehand.
bool isControlNamePart(const QByteArray &name)
{
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// The caller must add the returned name, lower-cased, to the set; until then a free base would be
// given out again. With edX and edX0 taken, the result is edX1 and the next remembered search
// starts at 2.
QString MakeUniqueComponentName(const QString &base, const QSet<QString> &takenFolded, bool *numbered,
                                QHash<QString, int> *nextSuffix)
{
    const QString folded = base.toLower();
    if (!takenFolded.contains(folded)) {
        if (numbered)
            *numbered = false;
        return base;
    }
    // Names are only ever added to the set, so every suffix below the one found
    // last time for this base is still taken: start there, not at 0.
    int i = nextSuffix ? nextSuffix->value(folded, 0) : 0;
    for (;; ++i) {
        QString candidate = base + QString::number(i);
        if (!takenFolded.contains(candidate.toLower())) {
            if (numbered)
                *numbered = true;
            if (nextSuffix)
                nextSuffix->insert(folded, i + 1);
            return candidate;
        }
    }
}

SynthDefinitions parseSynthDefinitions(const SettingsText &ini, QSet<QString> &takenFolded)
{
    SynthDefinitions defs;
    QHash<QString, int> nextSuffix;
    // Skipped and rejected sections still count, so the numbering goes on past them; a section
    // without lines ends it.
    for (int n = 1;; ++n) {
        const QByteArray section = "Synth." + QByteArray::number(n);
        if (!ini.sectionExists(section))
            break;
        const QByteArray name = ini.value(section, "INIValue", QByteArray());
        if (name.isEmpty())
            continue;
        if (!isControlNamePart(name)) {
            defs.rejectedNames.append(cp1251::decode(name));
            continue;
        }
        SynthDefinition d;
        d.name = name;
        d.desc = ini.value(section, "Desc", QByteArray());
        d.labelName = MakeUniqueComponentName(QStringLiteral("lb") + QString::fromLatin1(name), takenFolded, nullptr,
                                              &nextSuffix);
        takenFolded.insert(d.labelName.toLower());
        bool numbered = false;
        d.editName = MakeUniqueComponentName(QStringLiteral("ed") + QString::fromLatin1(name), takenFolded, &numbered,
                                             &nextSuffix);
        takenFolded.insert(d.editName.toLower());
        // A descriptor Mask meets the window's edMask, becomes edMask0 and is stored under Mask0,
        // which also sets duplicates. A numbered label alone does not: Masks gets lbMasks0 but
        // keeps its key.
        d.key = d.editName.mid(2).toLatin1();
        defs.duplicates = defs.duplicates || numbered;
        defs.items.push_back(std::move(d));
    }
    return defs;
}

QSet<QString> mainWindowControlNamesFolded()
{
    static const char *const names[] = {
        "edAbonentNumber",
        "edNodes",
        "edAbonentDescription",
        "edAbonPostBox",
        "edAbonTimeout",
        "edAbonAON",
        "edAbonGroup",
        "edAbonNumInGroup",
        "lbInterceptList",
        "lbAddListIntercept",
        "edServiceNumber",
        "edServiceScn",
        "edServiceDescription",
        "edIncomingMask",
        "edIncomingMaskDesc",
        "lbDepList",
        "lbAddList",
        "edMask",
        "lbMasks",
        "edAONNodes",
        "lbAONs",
        "edDBIndex",
        "edIntRedirectAAnswer",
        "edIntRedirectBlockFilter",
        "edLocalZonePrefix",
        "edDBUser",
        "edDBPass",
    };
    QSet<QString> set;
    for (const char *n : names)
        set.insert(QString::fromLatin1(n).toLower());
    return set;
}

SynthDefinitions loadSynthDefinitions(const QString &folder)
{
    QByteArray bytes;
    // A file that reads well but defines nothing gives no definitions; the default serves only
    // when the read did not succeed.
    const fileio::ReadResult file = fileio::readFile(QDir(folder).filePath(QStringLiteral("Synthz.ini")));
    if (file.ok())
        bytes = file.bytes;
    else
        bytes = LoadResourceText(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), false);
    QSet<QString> taken = mainWindowControlNamesFolded();
    return parseSynthDefinitions(SettingsText::parse(bytes), taken);
}

void applySynthDefinitions(const SynthDefinitions &defs, TAtsSettings &model)
{
    // The new descriptors start with empty values and the old ones are dropped, so definitions
    // have to be applied before values are filled in.
    model.Synth.clear();
    model.Synth.reserve(defs.items.size());
    for (const SynthDefinition &d : defs.items)
        model.Synth.push_back(TSynthDescriptor{d.desc, d.key, QByteArray()});
}
