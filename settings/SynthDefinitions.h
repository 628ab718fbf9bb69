#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class SettingsText;
struct TAtsSettings;

// One descriptor editor to build: a label and an edit, named after the
// descriptor, and the key its value is stored under.
struct SynthDefinition
{
    QByteArray name;   // INIValue as written in the definition file
    QByteArray desc;   // caption above the edit (code page 1251)
    QString labelName; // "lb" + name, made unique
    QString editName;  // "ed" + name, made unique
    QByteArray key;    // editName without "ed"
};

struct SynthDefinitions
{
    std::vector<SynthDefinition> items;
    // A later descriptor had to take a numbered key.
    bool duplicates = false;
    // Names that cannot be part of a control name; they get no editor.
    QStringList rejectedNames;
};

// `base` when no name in `taken` equals it (ignoring letter case), else base
// followed by 0, 1, 2, ... whichever is free first; `numbered` tells which.
// `nextSuffix`, when given, remembers per base where the search goes on, so
// that many repeats of one name take constant time each.
QString MakeUniqueComponentName(const QString &base, const QSet<QString> &takenFolded, bool *numbered,
                                QHash<QString, int> *nextSuffix = nullptr);

// Reads Synth.1, Synth.2, ... up to the first missing section. `takenFolded`
// holds the lower-cased names of the window's controls and receives the new ones.
SynthDefinitions parseSynthDefinitions(const SettingsText &ini, QSet<QString> &takenFolded);

// Names of the main window's own controls that a descriptor editor could collide
// with ("lb..." and "ed..."), lower-cased.
QSet<QString> mainWindowControlNamesFolded();

// The descriptors a run works with: from Synthz.ini in `folder` when it exists,
// else from the embedded default (nothing is written).
SynthDefinitions loadSynthDefinitions(const QString &folder);

void applySynthDefinitions(const SynthDefinitions &defs, TAtsSettings &model);
