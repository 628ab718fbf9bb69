#pragma once

#include "settings/SettingsText.h"

#include <QString>
#include <QStringList>

// The program's own INI file beside the executable. Every change reads the whole
// file, changes the program's sections and writes it all back, so sections the
// program does not touch survive in place; a section it rewrites moves to the end.
class ProgramIni
{
public:
    explicit ProgramIni(QString path = QString());

    // The program's path with its extension replaced by ".ini".
    static QString pathForProgram(const QString &programFile);

    const QString &path() const { return m_path; }
    // A missing or unreadable file reads as empty.
    SettingsText read() const;
    // For a change: raises AppError when the file exists but cannot be read.
    SettingsText readForUpdate() const;
    // Writes atomically; raises AppError when the file cannot be written.
    void write(const SettingsText &text) const;

    static constexpr int kRecentLimit = 20;
    // Oldest first, as the file keeps them; empty values included.
    QStringList recentFiles() const;
    // Puts the name at the top (newest), replacing an entry that differs only in
    // letter case, keeping at most 20 names; writes the file.
    void addRecentFile(const QString &name) const;
    void clearRecentFiles() const;

private:
    QString m_path;
};
