#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

// The INI-style text of a configuration (also of the program ini and Synthz.ini),
// as ordered sections of ordered lines in code page 1251. Its rules are the file
// format itself: lines are stripped, empty lines and ";" comments dropped, the
// first line of a key wins, a line without "=" is kept as it stands, and a section
// without lines counts as absent although it stays in the text. Section and key
// look-ups ignore letter case and take constant time.
class SettingsText
{
public:
    struct Line
    {
        QByteArray key;   // empty for a line without "="
        QByteArray value; // the whole line when it has no "="
        bool hasEquals = false;

        QByteArray text() const;
    };

    SettingsText();
    ~SettingsText();
    SettingsText(const SettingsText &other);
    SettingsText &operator=(const SettingsText &other);
    SettingsText(SettingsText &&other) noexcept;
    SettingsText &operator=(SettingsText &&other) noexcept;

    static SettingsText parse(const QByteArray &bytes);
    // Every line followed by CR LF, one empty line after each section.
    QByteArray serialize() const;

    // Names of every section in order, those without lines included.
    QList<QByteArray> sectionNames() const;
    bool hasSectionHeader(const QByteArray &section) const;
    // Present: the section holds at least one line.
    bool sectionExists(const QByteArray &section) const;
    int lineCount(const QByteArray &section) const;
    // The section's lines in order; empty when absent.
    QList<Line> lines(const QByteArray &section) const;

    bool hasKey(const QByteArray &section, const QByteArray &key) const;
    std::optional<QByteArray> value(const QByteArray &section, const QByteArray &key) const;
    QByteArray value(const QByteArray &section, const QByteArray &key,
                     const QByteArray &defaultValue) const;
    // Read by the integer rule; an absent, empty or unreadable value gives the default.
    qint32 integer(const QByteArray &section, const QByteArray &key, qint32 defaultValue) const;

    // Replaces the first line of the key in place, or appends one to the section;
    // a missing section is appended at the end of the text.
    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    void setInteger(const QByteArray &section, const QByteArray &key, qint64 value);
    // Removes the (first) section of that name with all its lines.
    void eraseSection(const QByteArray &section);
    // Removes the section's lines and keeps its header where it stands.
    void clearSection(const QByteArray &section);

private:
    struct Section;
    Section *find(const QByteArray &section) const;
    Section *findOrAppend(const QByteArray &section);
    void reindexName(const QByteArray &foldedName);
    void copyFrom(const SettingsText &other);

    std::vector<std::unique_ptr<Section>> m_sections; // erased ones are null
    QHash<QByteArray, Section *> m_index;               // folded name -> first section
    QHash<QByteArray, int> m_nameCount;                 // folded name -> sections bearing it
    int m_erased = 0;
};
