#pragma once

#include <QList>
#include <QString>

// The start-up help of the help page, naming the running executable and its ini.
QString startupHelpText(const QString &executableName, const QString &iniName);
QString listKeysHelpText();

// Where this installation keeps what the program reads and writes, as the
// help names it.
struct ProgramPaths
{
    QString ini;      // the program ini
    QString synth;    // Synthz.ini, the voice prompts offered
    QString registry; // the local registry store
    QString logs;     // the log folder
    QString docs;     // the documentation folder of the package
};
// The paths of the program `programFile` with its ini at `iniPath`.
ProgramPaths programPaths(const QString &programFile, const QString &iniPath);

// One section of the help page after the two of the start-up and the lists:
// what the window can do, with its commands and keys.
struct HelpSection
{
    QString title; // the caption bar, with a leading blank as the others have
    QString text;  // paragraphs separated by empty lines
};
QList<HelpSection> windowHelpSections(const ProgramPaths &paths);
