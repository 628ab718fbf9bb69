#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <memory>
#include <optional>
#include <stdexcept>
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
    // A section name, key or value holding CR, LF or NUL: written, it would read
    // back as other lines, or cut. Every way in refuses such texts before they
    // reach a model or an ini, so meeting one here is a fault of the program,
    // raised where the text is set instead of being written.
    class UnwritableText : public std::logic_error
    {
    public:
        explicit UnwritableText(const QByteArray &where);
        // "[section] key".
        QByteArray where() const { return m_where; }

    private:
        QByteArray m_where;
    };

    struct Line
    {
        QByteArray key;   // empty for a line without "="
        QByteArray value; // the whole line when it has no "="
        bool hasEquals = false;

        QByteArray text() const;
    };

private:
    struct Section;
    // A line as offsets into the text's buffer: a large text then parses without
    // an allocation per line, and copies of the text share one buffer.
    struct Slot
    {
        quint32 keyOffset = 0;
        quint32 keyLength = 0;
        quint32 valueOffset = 0;
        quint32 valueLength = 0;
        bool hasEquals = false;
    };

public:
    // A section found once and asked many times, for readers that walk thousands
    // of sections. Valid until the text changes.
    class SectionRef
    {
    public:
        explicit operator bool() const { return m_section != nullptr; }
        // Present: the section holds at least one line.
        bool exists() const;
        int lineCount() const;
        bool hasKey(QByteArrayView key) const;
        std::optional<QByteArray> value(QByteArrayView key) const;
        QByteArray value(QByteArrayView key, const QByteArray &defaultValue) const;
        qint32 integer(QByteArrayView key, qint32 defaultValue) const;
        QList<Line> lines() const;

    private:
        friend class SettingsText;
        SectionRef(const SettingsText *text, const Section *s) : m_text(text), m_section(s) {}
        const SettingsText *m_text = nullptr;
        const Section *m_section = nullptr;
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

    SectionRef section(QByteArrayView name) const;

    // Names of every section in order, those without lines included.
    QList<QByteArray> sectionNames() const;
    bool hasSectionHeader(QByteArrayView section) const;
    // Present: the section holds at least one line.
    bool sectionExists(QByteArrayView section) const;
    int lineCount(QByteArrayView section) const;
    // The section's lines in order; empty when absent.
    QList<Line> lines(QByteArrayView section) const;
    // The lines of every section bearing the name, in the text's order: other
    // programs may keep a section twice, and what the second holds is theirs.
    QList<QList<Line>> occurrences(QByteArrayView section) const;

    bool hasKey(QByteArrayView section, QByteArrayView key) const;
    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const;
    QByteArray value(QByteArrayView section, QByteArrayView key, const QByteArray &defaultValue) const;
    // Read by the integer rule; an absent, empty or unreadable value gives the default.
    qint32 integer(QByteArrayView section, QByteArrayView key, qint32 defaultValue) const;

    // Replaces the first line of the key in place, or appends one to the section;
    // a missing section is appended at the end of the text. Later lines of the
    // same key in that section are removed. Raises UnwritableText, changing
    // nothing, when the section, key or value holds CR, LF or NUL.
    void setValue(QByteArrayView section, QByteArrayView key, const QByteArray &value);
    void setInteger(QByteArrayView section, QByteArrayView key, qint64 value);
    // Removes every section of that name with all its lines.
    void eraseSection(QByteArrayView section);
    // Removes the section's lines and keeps its header where it stands; later
    // sections of the same name are removed.
    void clearSection(QByteArrayView section);
    // Gives the sections of that name these lines: the n-th keeps its place
    // and takes the n-th list, lists beyond the sections present become new
    // sections at the end of the text, sections beyond the lists go (all of
    // them for no list). Raises UnwritableText, changing nothing, when a name,
    // key or value holds CR, LF or NUL.
    void setOccurrences(QByteArrayView section, const QList<QList<Line>> &content);
    // Appends a line without "=" to the section (a missing one is appended at
    // the end of the text), as other programs keep such lines. Raises
    // UnwritableText, changing nothing, for CR, LF or NUL.
    void appendLine(QByteArrayView section, const QByteArray &line);

private:
    Section *find(QByteArrayView section) const;
    Section *findOrAppend(QByteArrayView section);
    void dropLaterLines(Section &s, size_t first, QByteArrayView key);
    void copyFrom(const SettingsText &other);
    int findKey(const Section &s, QByteArrayView key) const;
    QByteArrayView keyOf(const Slot &slot) const;
    QByteArrayView valueOf(const Slot &slot) const;
    QByteArrayView nameOf(const Section &s) const;
    quint32 store(QByteArrayView bytes);
    void compactIfWasteful();

    // Every name, key and value lives here; replaced values leave garbage behind
    // until the buffer is compacted. Everything handed out is a copy of its own.
    QByteArray m_buffer;
    qsizetype m_liveBytes = 0;
    std::vector<std::unique_ptr<Section>> m_sections; // erased ones are null
    QHash<QByteArray, Section *> m_index;             // folded name -> first section
    QHash<QByteArray, int> m_nameCount;               // folded name -> sections bearing it
    int m_erased = 0;
};
