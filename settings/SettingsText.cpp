#include "SettingsText.h"

#include "Cp1251.h"
#include "IntegerText.h"

namespace {

// Small sections are searched directly; a key index pays off only beyond this.
constexpr int kIndexedSectionSize = 12;

inline bool isBlank(char c)
{
    return quint8(c) <= 32;
}

QByteArray stripped(const char *begin, const char *end)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    return QByteArray(begin, end - begin);
}

} // namespace

struct SettingsText::Section
{
    QByteArray name;
    QByteArray foldedName;
    size_t slot = 0; // position in m_sections
    std::vector<Line> lines;
    mutable QHash<QByteArray, int> keyIndex; // folded key -> first line, built on demand
    mutable bool indexed = false;

    int findKey(const QByteArray &key) const
    {
        if (lines.size() > size_t(kIndexedSectionSize)) {
            if (!indexed) {
                // Walk backwards so that the first line of a key is the one kept.
                keyIndex.clear();
                keyIndex.reserve(qsizetype(lines.size()));
                for (size_t i = lines.size(); i-- > 0;) {
                    if (lines[i].hasEquals)
                        keyIndex.insert(cp1251::folded(lines[i].key), int(i));
                }
                indexed = true;
            }
            return keyIndex.value(cp1251::folded(key), -1);
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].hasEquals && cp1251::equalsNoCase(lines[i].key, key))
                return int(i);
        }
        return -1;
    }

    void append(Line line)
    {
        if (indexed && line.hasEquals) {
            const QByteArray f = cp1251::folded(line.key);
            if (!keyIndex.contains(f))
                keyIndex.insert(f, int(lines.size()));
        }
        lines.push_back(std::move(line));
    }
};

QByteArray SettingsText::Line::text() const
{
    if (!hasEquals)
        return value;
    QByteArray out;
    out.reserve(key.size() + value.size() + 1);
    out.append(key).append('=').append(value);
    return out;
}

SettingsText::SettingsText() = default;
SettingsText::~SettingsText() = default;
SettingsText::SettingsText(SettingsText &&other) noexcept = default;
SettingsText &SettingsText::operator=(SettingsText &&other) noexcept = default;

SettingsText::SettingsText(const SettingsText &other)
{
    copyFrom(other);
}

SettingsText &SettingsText::operator=(const SettingsText &other)
{
    if (this != &other) {
        m_sections.clear();
        m_index.clear();
        m_nameCount.clear();
        m_erased = 0;
        copyFrom(other);
    }
    return *this;
}

void SettingsText::copyFrom(const SettingsText &other)
{
    m_sections.reserve(other.m_sections.size() - size_t(other.m_erased));
    for (const auto &s : other.m_sections) {
        if (!s)
            continue;
        auto copy = std::make_unique<Section>();
        copy->name = s->name;
        copy->foldedName = s->foldedName;
        copy->lines = s->lines;
        copy->slot = m_sections.size();
        m_sections.push_back(std::move(copy));
    }
    m_nameCount = other.m_nameCount;
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it)
        m_index.insert((*it)->foldedName, it->get());
}

SettingsText SettingsText::parse(const QByteArray &bytes)
{
    SettingsText text;
    Section *current = nullptr;
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    while (p < end) {
        const char *lineStart = p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        const char *lineEnd = p;
        if (p < end) {
            if (*p == '\r' && p + 1 < end && p[1] == '\n')
                p += 2;
            else
                ++p;
        }
        while (lineStart < lineEnd && isBlank(*lineStart))
            ++lineStart;
        while (lineEnd > lineStart && isBlank(lineEnd[-1]))
            --lineEnd;
        const qsizetype len = lineEnd - lineStart;
        if (len == 0 || *lineStart == ';')
            continue;
        if (len >= 2 && *lineStart == '[' && lineEnd[-1] == ']') {
            auto section = std::make_unique<Section>();
            section->name = stripped(lineStart + 1, lineEnd - 1);
            section->foldedName = cp1251::folded(section->name);
            current = section.get();
            current->slot = text.m_sections.size();
            if (!text.m_index.contains(current->foldedName))
                text.m_index.insert(current->foldedName, current);
            ++text.m_nameCount[current->foldedName];
            text.m_sections.push_back(std::move(section));
            continue;
        }
        if (!current)
            continue;
        Line line;
        const char *eq = static_cast<const char *>(memchr(lineStart, '=', size_t(len)));
        if (eq) {
            line.hasEquals = true;
            line.key = stripped(lineStart, eq);
            line.value = stripped(eq + 1, lineEnd);
        } else {
            line.value = QByteArray(lineStart, len);
        }
        current->lines.push_back(std::move(line));
    }
    return text;
}

QByteArray SettingsText::serialize() const
{
    qsizetype size = 0;
    for (const auto &s : m_sections) {
        if (!s)
            continue;
        size += s->name.size() + 6;
        for (const Line &l : s->lines)
            size += l.key.size() + l.value.size() + 3;
    }
    QByteArray out;
    out.reserve(size);
    for (const auto &s : m_sections) {
        if (!s)
            continue;
        out.append('[').append(s->name).append("]\r\n");
        for (const Line &l : s->lines) {
            if (l.hasEquals)
                out.append(l.key).append('=');
            out.append(l.value).append("\r\n");
        }
        out.append("\r\n");
    }
    return out;
}

QList<QByteArray> SettingsText::sectionNames() const
{
    QList<QByteArray> names;
    for (const auto &s : m_sections) {
        if (s)
            names.append(s->name);
    }
    return names;
}

SettingsText::Section *SettingsText::find(const QByteArray &section) const
{
    return m_index.value(cp1251::folded(section), nullptr);
}

bool SettingsText::hasSectionHeader(const QByteArray &section) const
{
    return find(section) != nullptr;
}

bool SettingsText::sectionExists(const QByteArray &section) const
{
    const Section *s = find(section);
    return s && !s->lines.empty();
}

int SettingsText::lineCount(const QByteArray &section) const
{
    const Section *s = find(section);
    return s ? int(s->lines.size()) : 0;
}

QList<SettingsText::Line> SettingsText::lines(const QByteArray &section) const
{
    const Section *s = find(section);
    if (!s)
        return {};
    return QList<Line>(s->lines.begin(), s->lines.end());
}

bool SettingsText::hasKey(const QByteArray &section, const QByteArray &key) const
{
    const Section *s = find(section);
    return s && s->findKey(key) >= 0;
}

std::optional<QByteArray> SettingsText::value(const QByteArray &section, const QByteArray &key) const
{
    const Section *s = find(section);
    if (!s)
        return std::nullopt;
    const int i = s->findKey(key);
    if (i < 0)
        return std::nullopt;
    return s->lines[size_t(i)].value;
}

QByteArray SettingsText::value(const QByteArray &section, const QByteArray &key,
                               const QByteArray &defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

qint32 SettingsText::integer(const QByteArray &section, const QByteArray &key, qint32 defaultValue) const
{
    const auto v = value(section, key);
    return v ? readInteger(*v, defaultValue) : defaultValue;
}

SettingsText::Section *SettingsText::findOrAppend(const QByteArray &section)
{
    if (Section *s = find(section))
        return s;
    auto created = std::make_unique<Section>();
    created->name = section;
    created->foldedName = cp1251::folded(section);
    Section *raw = created.get();
    raw->slot = m_sections.size();
    m_index.insert(raw->foldedName, raw);
    ++m_nameCount[raw->foldedName];
    m_sections.push_back(std::move(created));
    return raw;
}

void SettingsText::setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    Section *s = findOrAppend(section);
    Line line{key, value, true};
    const int i = s->findKey(key);
    if (i >= 0)
        s->lines[size_t(i)] = std::move(line); // same key up to case: the index stays valid
    else
        s->append(std::move(line));
}

void SettingsText::setInteger(const QByteArray &section, const QByteArray &key, qint64 value)
{
    setValue(section, key, integerText(value));
}

void SettingsText::eraseSection(const QByteArray &section)
{
    const QByteArray f = cp1251::folded(section);
    Section *s = m_index.value(f, nullptr);
    if (!s)
        return;
    m_sections[s->slot].reset();
    ++m_erased;
    m_index.remove(f);
    if (--m_nameCount[f] > 0)
        reindexName(f);
    else
        m_nameCount.remove(f);
    // Tombstones keep erasing cheap; drop them once they outweigh the live sections.
    if (m_erased > 64 && size_t(m_erased) * 2 > m_sections.size()) {
        std::vector<std::unique_ptr<Section>> live;
        live.reserve(m_sections.size() - size_t(m_erased));
        for (auto &slot : m_sections) {
            if (slot) {
                slot->slot = live.size();
                live.push_back(std::move(slot));
            }
        }
        m_sections.swap(live);
        m_erased = 0;
    }
}

void SettingsText::clearSection(const QByteArray &section)
{
    if (Section *s = find(section)) {
        s->lines.clear();
        s->keyIndex.clear();
        s->indexed = false;
    }
}

void SettingsText::reindexName(const QByteArray &foldedName)
{
    for (const auto &slot : m_sections) {
        if (slot && slot->foldedName == foldedName) {
            m_index.insert(foldedName, slot.get());
            return;
        }
    }
}
