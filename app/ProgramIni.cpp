#include "ProgramIni.h"

#include "AppError.h"
#include "settings/Cp1251.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

ProgramIni::ProgramIni(QString path) : m_path(std::move(path)) {}

QString ProgramIni::pathForProgram(const QString &programFile)
{
    const QFileInfo info(programFile);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QStringLiteral(".ini"));
}

SettingsText ProgramIni::read() const
{
    QFile f(m_path);
    if (m_path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return SettingsText();
    return SettingsText::parse(f.readAll());
}

void ProgramIni::write(const SettingsText &text) const
{
    QSaveFile f(m_path);
    const QByteArray bytes = text.serialize();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        throw AppError{QStringLiteral("Не удалось записать файл \"%1\": %2").arg(m_path, f.errorString())};
    }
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
    SettingsText ini = read();
    QList<QByteArray> values;
    for (const SettingsText::Line &l : ini.lines("RecentFiles"))
        values.append(l.value);
    if (values.size() >= kRecentLimit)
        values.removeFirst();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (collator.compare(cp1251::decode(values[i]), name) == 0) {
            values.removeAt(i);
            break;
        }
    }
    values.append(cp1251::encode(name));
    ini.eraseSection("RecentFiles");
    for (qsizetype i = 0; i < values.size(); ++i)
        ini.setValue("RecentFiles", "File" + QByteArray::number(i), values[i]);
    write(ini);
}

void ProgramIni::clearRecentFiles() const
{
    SettingsText ini = read();
    ini.eraseSection("RecentFiles");
    write(ini);
}
