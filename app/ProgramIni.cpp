/*
 * Keeps the program's ini file and the list of recent files in it. The object holds only the path,
 * so each call reads the file anew and sees what was last written there. Plain reading turns a
 * failure into empty text, while a change goes through readForUpdate, an edit of the parsed text
 * and write, so a failed read stops it before anything is overwritten.
 */
#include "ProgramIni.h"

#include "document/AppError.h"
#include "document/UiTexts.h"
#include "files/FileIo.h"
#include "settings/Cp1251.h"
#include "settings/TextCharacters.h"

#include <QCollator>
#include <QDir>
#include "files/WritableFolders.h"

#include <QFile>
#include <QFileInfo>

ProgramIni::ProgramIni(QString path) : m_path(std::move(path))
{
}

QString ProgramIni::pathForProgram(const QString &programFile)
{
    const QFileInfo info(programFile);
    // Only the last suffix is dropped: "a.b.exe" gives "a.b.ini", and a name without a suffix is
    // kept whole.
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return writable::configFile(info.absolutePath(), base + QStringLiteral(".ini"));
}

SettingsText ProgramIni::read() const
{
    if (m_path.isEmpty())
        return SettingsText();
    const fileio::ReadResult r = fileio::readFile(m_path);
    return r.ok() ? SettingsText::parse(r.bytes) : SettingsText();
}

SettingsText ProgramIni::readForUpdate() const
{
    if (m_path.isEmpty())
        return SettingsText();
    const fileio::ReadResult r = fileio::readFile(m_path);
    // Writing back what could not be read would drop every section of the file.
    if (r.status == fileio::ReadResult::Failed || r.status == fileio::ReadResult::TooLarge)
        throw AppError{readFailureText(m_path, r)};
    return SettingsText::parse(r.bytes);
}

void ProgramIni::write(const SettingsText &text) const
{
    const fileio::WriteResult r = fileio::writeFileAtomically(m_path, text.serialize());
    if (!r.ok)
        throw AppError{QString::fromUtf8(ui_text::kCannotWrite).arg(m_path, r.reason)};
}

QStringList ProgramIni::recentFiles() const
{
    QStringList names;
    for (const SettingsText::Line &l : read().lines("RecentFiles"))
        names.append(cp1251::decode(l.value));
    return names;
}

void ProgramIni::addRecentFile(const QString &name) const
{
    // A file name may hold a line break where the system allows one; an ini
    // line cannot, so such a file is opened and saved but not remembered.
    if (textchars::breaksLine(cp1251::encode(name)))
        return;
    SettingsText ini = readForUpdate();
    QList<QByteArray> values;
    for (const SettingsText::Line &l : ini.lines("RecentFiles"))
        values.append(l.value);
    // Room is made before the search for a duplicate: with 20 entries a new name makes 20 again, a
    // repeated one 19.
    if (values.size() >= kRecentLimit)
        values.removeFirst();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (collator.compare(cp1251::decode(values[i]), name) == 0) {
            // The old entry goes and the name is appended below, so the newest spelling and
            // position win.
            values.removeAt(i);
            break;
        }
    }
    values.append(cp1251::encode(name));
    // Erasing first lets the entries be renumbered from File0 without gaps; the recent files menu
    // stops reading at the first missing number.
    ini.eraseSection("RecentFiles");
    for (qsizetype i = 0; i < values.size(); ++i)
        ini.setValue("RecentFiles", "File" + QByteArray::number(i), values[i]);
    write(ini);
}

void ProgramIni::clearRecentFiles() const
{
    SettingsText ini = readForUpdate();
    ini.eraseSection("RecentFiles");
    write(ini);
}
