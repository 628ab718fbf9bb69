/*
 * Holds an INI-like text as one byte buffer plus sections whose names, keys and values are offset
 * and length pairs into it. Parsing copies no line: it trims, splits and records positions, and
 * the result can be read, edited and written back as text. Lookups ignore letter case and go
 * through a hash from the folded section name to its earliest section, then to the first line with
 * the key. Writes append new bytes and repoint the line, leaving the old bytes dead until the
 * buffer is compacted. Erased sections leave null entries in the section list, so loops over that
 * list must skip them.
 */
#include "settings/SettingsText.h"

#include "settings/Cp1251.h"
#include "settings/IntegerText.h"
#include "settings/TextCharacters.h"

#include <cstring>

namespace {

// Small sections are searched directly; a key index pays off only beyond this.
constexpr int kIndexedSectionSize = 12;

inline bool isBlank(char c)
{
    // The cast matters where char is signed: a byte such as 0xC0 would be -64 there and pass as
    // blank, so letters of the upper half would be trimmed off names and values.
    return quint8(c) <= 32;
}

// Folds a name for the section index without allocating when it is short.
class FoldedKey
{
public:
    // Names of up to 96 bytes are folded into the member buffer and m_key merely views it; longer
    // ones get a heap copy. The key is therefore for lookups during this object's lifetime.
    // Storing it in a hash would leave a view of dead stack memory, which is why stored keys come
    // from folded().
    explicit FoldedKey(QByteArrayView name)
    {
        if (name.size() <= qsizetype(sizeof(m_buffer))) {
            for (qsizetype i = 0; i < name.size(); ++i)
                m_buffer[i] = cp1251::fold(name[i]);
            m_key = QByteArray::fromRawData(m_buffer, name.size());
        } else {
            m_key = cp1251::folded(name.toByteArray());
        }
    }
    // A copied m_key would still point into the buffer of the object it was copied from.
    FoldedKey(const FoldedKey &) = delete;
    FoldedKey &operator=(const FoldedKey &) = delete;
    const QByteArray &key() const { return m_key; }

private:
    char m_buffer[96];
    QByteArray m_key;
};

// Folding works byte by byte and keeps the length, so differing sizes settle the answer at once,
// and fold() is called only where the raw bytes differ.
bool equalsNoCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && cp1251::fold(a[i]) != cp1251::fold(b[i]))
            return false;
    }
    return true;
}

// Returns an array that owns its bytes, as needed for keys that stay in m_index, m_nameCount or
// keyIndex.
QByteArray folded(QByteArrayView v)
{
    QByteArray out(v.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < v.size(); ++i)
        out[i] = cp1251::fold(v[i]);
    return out;
}

} // namespace

// One header with its lines. It lives on the heap behind a unique_ptr, so the raw pointers in
// m_index survive growth of m_sections and a move of the whole text.
struct SettingsText::Section
{
    quint32 nameOffset = 0;
    quint32 nameLength = 0;
    // The key under which m_index and m_nameCount know this section; the name as spelled stays in
    // the buffer.
    QByteArray foldedName;
    // Scans for further copies of a name start here, so whatever shifts entries of m_sections has
    // to renumber it.
    size_t slot = 0; // position in m_sections
    std::vector<Slot> lines;
    // Mutable because findKey() is const and builds it at the first lookup in a section of more
    // than 12 lines. Its values are positions in lines, so removing or reordering lines calls for
    // forgetIndex().
    mutable QHash<QByteArray, int> keyIndex; // folded key -> first line, built on demand
    mutable bool indexed = false;
    mutable bool duplicateKeys = false; // known once indexed

    void forgetIndex()
    {
        keyIndex.clear();
        indexed = false;
    }
};

// Rebuilds the line from its parts. Blanks around the equals sign were dropped by the parser, so
// "Key = 5" comes back as "Key=5"; a line without the sign is held whole in value.
QByteArray SettingsText::Line::text() const
{
    if (!hasEquals)
        return value;
    QByteArray out;
    out.reserve(key.size() + value.size() + 1);
    out.append(key).append('=').append(value);
    return out;
}

// ---- buffer -----------------------------------------------------------------

QByteArrayView SettingsText::keyOf(const Slot &slot) const
{
    // The view points into m_buffer and is good only until the buffer next grows or is compacted;
    // offsets outlast both.
    return QByteArrayView(m_buffer.constData() + slot.keyOffset, slot.keyLength);
}

QByteArrayView SettingsText::valueOf(const Slot &slot) const
{
    return QByteArrayView(m_buffer.constData() + slot.valueOffset, slot.valueLength);
}

QByteArrayView SettingsText::nameOf(const Section &s) const
{
    return QByteArrayView(m_buffer.constData() + s.nameOffset, s.nameLength);
}

// Appends the bytes and counts them as live. Whoever drops or replaces a slot must subtract its
// lengths from m_liveBytes, or compaction is judged on a wrong total. Offsets are 32-bit, which
// limits the buffer to 4 GiB.
quint32 SettingsText::store(QByteArrayView bytes)
{
    const auto offset = quint32(m_buffer.size());
    m_buffer.append(bytes.data(), bytes.size());
    m_liveBytes += bytes.size();
    return offset;
}

void SettingsText::compactIfWasteful()
{
    // Saving a document again and again replaces its values each time; keep the
    // buffer within twice what the text really holds.
    if (m_buffer.size() < 2 * m_liveBytes + 65536)
        return;
    QByteArray fresh;
    fresh.reserve(m_liveBytes);
    // Copies one piece to the end of the new buffer and redirects its offset. The old offset is
    // read before it is overwritten, and m_buffer stays unchanged until every live piece has been
    // moved.
    auto move = [&](quint32 &offset, quint32 length) {
        const auto at = quint32(fresh.size());
        fresh.append(m_buffer.constData() + offset, length);
        offset = at;
    };
    for (const auto &s : m_sections) {
        if (!s)
            continue;
        move(s->nameOffset, s->nameLength);
        for (Slot &l : s->lines) {
            move(l.keyOffset, l.keyLength);
            move(l.valueOffset, l.valueLength);
        }
    }
    m_buffer = fresh;
    // The count becomes exact here; after a parse it also included comments, brackets and blanks.
    m_liveBytes = fresh.size();
}

// Returns the position of the first line with this key, or -1. Lines without an equals sign are
// passed over, so a bare line "Number" does not answer for the key Number. Both the direct search
// and the index give the first of several equal keys.
int SettingsText::findKey(const Section &s, QByteArrayView key) const
{
    if (s.lines.size() > size_t(kIndexedSectionSize)) {
        if (!s.indexed) {
            // Walk backwards so that the first line of a key is the one kept.
            s.keyIndex.clear();
            s.keyIndex.reserve(qsizetype(s.lines.size()));
            s.duplicateKeys = false;
            for (size_t i = s.lines.size(); i-- > 0;) {
                if (!s.lines[i].hasEquals)
                    continue;
                const QByteArray k = folded(keyOf(s.lines[i]));
                // An entry already present comes from a later line, and the insert below replaces
                // it with the earlier one. The flag lets dropLaterLines() skip its scan when no
                // key repeats.
                if (s.keyIndex.contains(k))
                    s.duplicateKeys = true;
                s.keyIndex.insert(k, int(i));
            }
            s.indexed = true;
        }
        const FoldedKey k(key);
        return s.keyIndex.value(k.key(), -1);
    }
    for (size_t i = 0; i < s.lines.size(); ++i) {
        if (s.lines[i].hasEquals && equalsNoCase(keyOf(s.lines[i]), key))
            return int(i);
    }
    return -1;
}

// Removes the lines after first that have the same key, closing the gaps in place. With A=1, B=2,
// a=3 and first 0, B stays at 1, a=3 is dropped and the section shrinks to two lines.
void SettingsText::dropLaterLines(Section &s, size_t first, QByteArrayView key)
{
    // Where a reader takes the last line of a key ([Synth]), a later copy would
    // win over the value just written; no reader wants one, so none stays.
    if (s.lines.size() > size_t(kIndexedSectionSize) && s.indexed && !s.duplicateKeys)
        return;
    size_t kept = first + 1;
    for (size_t j = first + 1; j < s.lines.size(); ++j) {
        const Slot &l = s.lines[j];
        if (l.hasEquals && equalsNoCase(keyOf(l), key)) {
            m_liveBytes -= l.keyLength + l.valueLength;
            continue;
        }
        s.lines[kept++] = l;
    }
    if (kept != s.lines.size()) {
        s.lines.resize(kept);
        // Lines behind a removed one have moved up, so the indexed positions no longer hold.
        s.forgetIndex();
    }
}

// ---- SectionRef -------------------------------------------------------------

bool SettingsText::SectionRef::exists() const
{
    // A header without lines counts as absent here, while hasSectionHeader() still reports it.
    return m_section && !m_section->lines.empty();
}

int SettingsText::SectionRef::lineCount() const
{
    return m_section ? int(m_section->lines.size()) : 0;
}

bool SettingsText::SectionRef::hasKey(QByteArrayView key) const
{
    return m_section && m_text->findKey(*m_section, key) >= 0;
}

// An absent key gives nullopt and a line "Key=" gives an empty array, so a caller can tell the two
// apart.
std::optional<QByteArray> SettingsText::SectionRef::value(QByteArrayView key) const
{
    if (!m_section)
        return std::nullopt;
    const int i = m_text->findKey(*m_section, key);
    if (i < 0)
        return std::nullopt;
    return m_text->valueOf(m_section->lines[size_t(i)]).toByteArray();
}

QByteArray SettingsText::SectionRef::value(QByteArrayView key, const QByteArray &defaultValue) const
{
    if (!m_section)
        return defaultValue;
    const int i = m_text->findKey(*m_section, key);
    return i < 0 ? defaultValue : m_text->valueOf(m_section->lines[size_t(i)]).toByteArray();
}

// The default is returned for a missing section or key; for a line that is present, readInteger()
// receives it along with the text.
qint32 SettingsText::SectionRef::integer(QByteArrayView key, qint32 defaultValue) const
{
    if (!m_section)
        return defaultValue;
    const int i = m_text->findKey(*m_section, key);
    if (i < 0)
        return defaultValue;
    const QByteArrayView v = m_text->valueOf(m_section->lines[size_t(i)]);
    // Wraps the value without copying it, so the array is valid only while m_buffer stays as it
    // is.
    return readInteger(QByteArray::fromRawData(v.data(), v.size()), defaultValue);
}

// Gives deep copies in stored order, which stay valid when the text is changed later.
QList<SettingsText::Line> SettingsText::SectionRef::lines() const
{
    QList<Line> out;
    if (!m_section)
        return out;
    out.reserve(qsizetype(m_section->lines.size()));
    for (const Slot &l : m_section->lines)
        out.append(Line{m_text->keyOf(l).toByteArray(), m_text->valueOf(l).toByteArray(), l.hasEquals});
    return out;
}

// ---- SettingsText -----------------------------------------------------------

SettingsText::SettingsText() = default;
SettingsText::~SettingsText() = default;
// The sections keep their heap addresses, so the moved m_index needs no rebuilding. A SectionRef
// taken earlier still points at the old SettingsText object and must be fetched anew.
SettingsText::SettingsText(SettingsText &&other) noexcept = default;
SettingsText &SettingsText::operator=(SettingsText &&other) noexcept = default;

SettingsText::SettingsText(const SettingsText &other)
{
    copyFrom(other);
}

SettingsText &SettingsText::operator=(const SettingsText &other)
{
    // Without this test a self-assignment would clear the sections before they were copied.
    if (this != &other) {
        m_sections.clear();
        m_index.clear();
        m_nameCount.clear();
        m_erased = 0;
        copyFrom(other);
    }
    return *this;
}

// Expects an object without sections or index entries. Offsets can be taken over as they are
// because both texts start from the same buffer, but erased entries are left out, so slots are
// numbered afresh. Key indexes are not copied; the next lookup that needs one builds it.
void SettingsText::copyFrom(const SettingsText &other)
{
    m_buffer = other.m_buffer; // shared until one of the two changes
    m_liveBytes = other.m_liveBytes;
    m_sections.reserve(other.m_sections.size() - size_t(other.m_erased));
    for (const auto &s : other.m_sections) {
        if (!s)
            continue;
        auto copy = std::make_unique<Section>();
        copy->nameOffset = s->nameOffset;
        copy->nameLength = s->nameLength;
        copy->foldedName = s->foldedName;
        copy->lines = s->lines;
        copy->slot = m_sections.size();
        m_sections.push_back(std::move(copy));
    }
    m_nameCount = other.m_nameCount;
    // Going backwards lets the earliest section of a name be inserted last and win, as parse()
    // arranges it too.
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it)
        m_index.insert((*it)->foldedName, it->get());
}

// Reads the text in one pass. Comments, blank lines and lines ahead of the first header are not
// recorded, so serialize() does not give them back.
SettingsText SettingsText::parse(const QByteArray &bytes)
{
    SettingsText text;
    // Shared when the bytes own their memory (appending later detaches); copied
    // when they merely view memory that belongs to someone else.
    text.m_buffer =
        const_cast<QByteArray &>(bytes).data_ptr().d_ptr() ? bytes : QByteArray(bytes.constData(), bytes.size());
    // Counts the whole buffer, including bytes no slot refers to, so the first compaction may come
    // later than the real use would call for.
    text.m_liveBytes = text.m_buffer.size();
    const char *base = text.m_buffer.constData();
    auto offset = [base](const char *p) { return quint32(p - base); };
    Section *current = nullptr;
    const char *p = base;
    const char *end = p + text.m_buffer.size();
    while (p < end) {
        const char *lineStart = p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        const char *lineEnd = p;
        if (p < end) {
            // CR LF is one line end, and a lone CR or LF is one as well.
            if (*p == '\r' && p + 1 < end && p[1] == '\n')
                p += 2;
            else
                ++p;
        }
        // Trimming comes before the tests below, so an indented semicolon still starts a comment
        // and an indented header is still a header.
        while (lineStart < lineEnd && isBlank(*lineStart))
            ++lineStart;
        while (lineEnd > lineStart && isBlank(lineEnd[-1]))
            --lineEnd;
        const qsizetype len = lineEnd - lineStart;
        if (len == 0 || *lineStart == ';')
            continue;
        // The length test keeps a single bracket from serving as both ends. A line such as "[abc"
        // without the closing bracket is treated as an ordinary line.
        if (len >= 2 && *lineStart == '[' && lineEnd[-1] == ']') {
            const char *nameStart = lineStart + 1;
            const char *nameEnd = lineEnd - 1;
            while (nameStart < nameEnd && isBlank(*nameStart))
                ++nameStart;
            while (nameEnd > nameStart && isBlank(nameEnd[-1]))
                --nameEnd;
            auto section = std::make_unique<Section>();
            section->nameOffset = offset(nameStart);
            section->nameLength = quint32(nameEnd - nameStart);
            section->foldedName = folded(QByteArrayView(nameStart, nameEnd - nameStart));
            section->lines.reserve(12);
            current = section.get();
            current->slot = text.m_sections.size();
            // Only the first section of a name is indexed; later copies keep their own lines and
            // are reached through occurrences().
            if (!text.m_index.contains(current->foldedName))
                text.m_index.insert(current->foldedName, current);
            ++text.m_nameCount[current->foldedName];
            text.m_sections.push_back(std::move(section));
            continue;
        }
        if (!current)
            continue;
        Slot line;
        // The first equals sign splits the line: "a = b=c" gives the key "a" and the value "b=c".
        // A line "=5" has an empty key but still counts as having the sign.
        const char *eq = static_cast<const char *>(std::memchr(lineStart, '=', size_t(len)));
        if (eq) {
            line.hasEquals = true;
            const char *keyEnd = eq;
            while (keyEnd > lineStart && isBlank(keyEnd[-1]))
                --keyEnd;
            const char *valueStart = eq + 1;
            while (valueStart < lineEnd && isBlank(*valueStart))
                ++valueStart;
            line.keyOffset = offset(lineStart);
            line.keyLength = quint32(keyEnd - lineStart);
            line.valueOffset = offset(valueStart);
            line.valueLength = quint32(lineEnd - valueStart);
        } else {
            // A line without the sign is held whole as the value, which is what Line::text() and
            // serialize() rely on.
            line.valueOffset = offset(lineStart);
            line.valueLength = quint32(len);
        }
        current->lines.push_back(line);
    }
    return text;
}

QByteArray SettingsText::serialize() const
{
    qsizetype size = 0;
    for (const auto &s : m_sections) {
        if (!s)
            continue;
        // The 6 covers two brackets, the CR LF after the header and the empty line's CR LF; the 3
        // below is the equals sign and a CR LF.
        size += s->nameLength + 6;
        for (const Slot &l : s->lines)
            size += l.keyLength + l.valueLength + 3;
    }
    QByteArray out;
    out.reserve(size);
    for (const auto &s : m_sections) {
        if (!s)
            continue;
        out.append('[').append(nameOf(*s)).append("]\r\n");
        for (const Slot &l : s->lines) {
            if (l.hasEquals)
                out.append(keyOf(l)).append('=');
            out.append(valueOf(l)).append("\r\n");
        }
        out.append("\r\n");
    }
    return out;
}

// The reference borrows this text and the section found, so fetch it again after a call that may
// erase sections. For an unknown name it holds a null section and its readers return their
// defaults.
SettingsText::SectionRef SettingsText::section(QByteArrayView name) const
{
    return SectionRef(this, find(name));
}

// A name that occurs twice is listed twice, each time as spelled in its own header.
QList<QByteArray> SettingsText::sectionNames() const
{
    QList<QByteArray> names;
    for (const auto &s : m_sections) {
        if (s)
            names.append(nameOf(*s).toByteArray());
    }
    return names;
}

// Yields the earliest section of the name, or null; the short-lived FoldedKey serves because
// value() stores nothing.
SettingsText::Section *SettingsText::find(QByteArrayView section) const
{
    const FoldedKey key(section);
    return m_index.value(key.key(), nullptr);
}

bool SettingsText::hasSectionHeader(QByteArrayView section) const
{
    return find(section) != nullptr;
}

bool SettingsText::sectionExists(QByteArrayView section) const
{
    return this->section(section).exists();
}

int SettingsText::lineCount(QByteArrayView section) const
{
    return this->section(section).lineCount();
}

QList<SettingsText::Line> SettingsText::lines(QByteArrayView section) const
{
    return this->section(section).lines();
}

// Returns the lines of each section with this name, in text order. The scan starts at the indexed
// section, which is the first one, and ends once m_nameCount copies are found, so that count must
// be kept exact.
QList<QList<SettingsText::Line>> SettingsText::occurrences(QByteArrayView section) const
{
    QList<QList<Line>> out;
    const Section *first = find(section);
    if (!first)
        return out;
    int copies = m_nameCount.value(first->foldedName);
    for (size_t i = first->slot; i < m_sections.size() && copies > 0; ++i) {
        const Section *s = m_sections[i].get();
        if (!s || s->foldedName != first->foldedName)
            continue;
        --copies;
        out.append(SectionRef(this, s).lines());
    }
    return out;
}

// Makes the sections of this name match content one to one. With two present and three lists
// given, two are refilled in place and the third is appended at the end of the text; with three
// present and one given, the last two are erased.
void SettingsText::setOccurrences(QByteArrayView section, const QList<QList<Line>> &content)
{
    // Everything is checked before the first change, so a throw leaves the text as it was.
    if (textchars::breaksLine(section))
        throw UnwritableText('[' + section.toByteArray() + ']');
    for (const QList<Line> &lines : content) {
        for (const Line &line : lines) {
            if (textchars::breaksLine(line.key) || textchars::breaksLine(line.value))
                throw UnwritableText('[' + section.toByteArray() + "] " + line.key);
        }
    }
    // Erasing also removes the index entry. Past this point at least one section remains, so the
    // entry for the first one stays valid below.
    if (content.isEmpty()) {
        eraseSection(section);
        return;
    }
    std::vector<Section *> present;
    if (Section *first = find(section)) {
        int copies = m_nameCount.value(first->foldedName);
        for (size_t i = first->slot; i < m_sections.size() && copies > 0; ++i) {
            Section *s = m_sections[i].get();
            if (s && s->foldedName == first->foldedName) {
                present.push_back(s);
                --copies;
            }
        }
    }
    const QByteArray foldedName = folded(section);
    for (qsizetype n = 0; n < content.size(); ++n) {
        Section *s = nullptr;
        if (size_t(n) < present.size()) {
            s = present[size_t(n)];
            for (const Slot &l : s->lines)
                m_liveBytes -= l.keyLength + l.valueLength;
            s->lines.clear();
            // The refilled lines bear no relation to the old positions.
            s->forgetIndex();
        } else {
            auto created = std::make_unique<Section>();
            created->nameLength = quint32(section.size());
            created->nameOffset = store(section);
            created->foldedName = foldedName;
            s = created.get();
            s->slot = m_sections.size();
            if (!m_index.contains(foldedName))
                m_index.insert(foldedName, s);
            ++m_nameCount[foldedName];
            m_sections.push_back(std::move(created));
        }
        s->lines.reserve(size_t(content[n].size()));
        for (const Line &line : content[n]) {
            Slot slot;
            slot.hasEquals = line.hasEquals;
            // For a line without the sign the key is not stored, so a key passed with such a line
            // is dropped.
            if (line.hasEquals) {
                slot.keyLength = quint32(line.key.size());
                slot.keyOffset = store(line.key);
            }
            slot.valueLength = quint32(line.value.size());
            slot.valueOffset = store(line.value);
            s->lines.push_back(slot);
        }
    }
    for (size_t n = size_t(content.size()); n < present.size(); ++n) {
        Section *s = present[n];
        m_liveBytes -= s->nameLength;
        for (const Slot &l : s->lines)
            m_liveBytes -= l.keyLength + l.valueLength;
        // The entry is emptied, not removed, because removing it would shift the slots of the
        // sections behind it.
        m_sections[s->slot].reset();
        ++m_erased;
        --m_nameCount[foldedName];
    }
    compactIfWasteful();
}

bool SettingsText::hasKey(QByteArrayView section, QByteArrayView key) const
{
    return this->section(section).hasKey(key);
}

std::optional<QByteArray> SettingsText::value(QByteArrayView section, QByteArrayView key) const
{
    return this->section(section).value(key);
}

QByteArray SettingsText::value(QByteArrayView section, QByteArrayView key, const QByteArray &defaultValue) const
{
    return this->section(section).value(key, defaultValue);
}

qint32 SettingsText::integer(QByteArrayView section, QByteArrayView key, qint32 defaultValue) const
{
    return this->section(section).integer(key, defaultValue);
}

// A new section goes to the end of the text. It can be indexed without a check, since find() has
// just shown that the name is unknown.
SettingsText::Section *SettingsText::findOrAppend(QByteArrayView section)
{
    if (Section *s = find(section))
        return s;
    auto created = std::make_unique<Section>();
    created->nameLength = quint32(section.size());
    created->nameOffset = store(section);
    created->foldedName = folded(section);
    Section *raw = created.get();
    raw->slot = m_sections.size();
    m_index.insert(raw->foldedName, raw);
    ++m_nameCount[raw->foldedName];
    m_sections.push_back(std::move(created));
    return raw;
}

// A CR or LF inside a value would end its line at the next parse and turn the rest into a line of
// its own, so writers throw this before they store anything.
SettingsText::UnwritableText::UnwritableText(const QByteArray &where)
    : std::logic_error("a settings line cannot hold CR, LF or NUL: " + where.toStdString()), m_where(where)
{
}

// Replaces the first line of the key in place, or appends one if there is none, creating the
// section when needed. Later lines with the same key are removed in either replacing case.
void SettingsText::setValue(QByteArrayView section, QByteArrayView key, const QByteArray &value)
{
    if (textchars::breaksLine(section) || textchars::breaksLine(key) || textchars::breaksLine(value))
        throw UnwritableText('[' + section.toByteArray() + "] " + key.toByteArray());
    Section *s = findOrAppend(section);
    // A save mostly writes what the text already holds: the same line again
    // stores nothing, so that the buffer does not grow by a whole text.
    if (const int same = findKey(*s, key); same >= 0) {
        const Slot &old = s->lines[size_t(same)];
        // The comparison is exact, so writing "number" over "Number" stores the new spelling even
        // if the value is the same.
        if (keyOf(old) == key && valueOf(old) == value) {
            dropLaterLines(*s, size_t(same), key);
            return;
        }
    }
    Slot line;
    line.hasEquals = true;
    line.keyLength = quint32(key.size());
    line.keyOffset = store(key);
    line.valueLength = quint32(value.size());
    line.valueOffset = store(value);
    const int i = findKey(*s, key);
    if (i >= 0) {
        // Same key up to letter case: the key index stays valid.
        Slot &old = s->lines[size_t(i)];
        m_liveBytes -= old.keyLength + old.valueLength;
        old = line;
        dropLaterLines(*s, size_t(i), key);
    } else {
        // The new line's position is the current size, taken before the push. If no index exists
        // yet, a later lookup builds it with this line included.
        if (s->indexed) {
            const QByteArray f = folded(key);
            if (!s->keyIndex.contains(f))
                s->keyIndex.insert(f, int(s->lines.size()));
        }
        s->lines.push_back(line);
    }
    compactIfWasteful();
}

void SettingsText::appendLine(QByteArrayView section, const QByteArray &line)
{
    if (textchars::breaksLine(section) || textchars::breaksLine(line))
        throw UnwritableText('[' + section.toByteArray() + "] " + line.left(40));
    Section *s = findOrAppend(section);
    Slot slot;
    slot.valueLength = quint32(line.size());
    slot.valueOffset = store(line);
    // The key index needs no update, because lines without an equals sign are not part of it.
    s->lines.push_back(slot);
    compactIfWasteful();
}

void SettingsText::setInteger(QByteArrayView section, QByteArrayView key, qint64 value)
{
    setValue(section, key, integerText(value));
}

void SettingsText::eraseSection(QByteArrayView section)
{
    Section *first = find(section);
    if (!first)
        return;
    // Every section of the name goes: a second copy left behind would be read
    // on the next load and bring back what was just erased.
    const QByteArray foldedName = first->foldedName; // outlives the sections
    const int copies = m_nameCount.value(foldedName);
    int erased = 0;
    for (size_t i = first->slot; i < m_sections.size() && erased < copies; ++i) {
        Section *s = m_sections[i].get();
        if (!s || s->foldedName != foldedName)
            continue;
        m_liveBytes -= s->nameLength;
        for (const Slot &l : s->lines)
            m_liveBytes -= l.keyLength + l.valueLength;
        m_sections[i].reset();
        ++m_erased;
        ++erased;
    }
    m_index.remove(foldedName);
    m_nameCount.remove(foldedName);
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

// Empties the first section but keeps its header, so its place in the text and its index entry
// remain and serialize() still writes the name.
void SettingsText::clearSection(QByteArrayView section)
{
    Section *first = find(section);
    if (!first)
        return;
    // Later copies of the name would hold stale lines for nobody to see; they go.
    const QByteArray foldedName = first->foldedName;
    int copies = m_nameCount.value(foldedName);
    for (size_t i = first->slot; i < m_sections.size() && copies > 0; ++i) {
        Section *s = m_sections[i].get();
        if (!s || s->foldedName != foldedName)
            continue;
        --copies;
        for (const Slot &l : s->lines)
            m_liveBytes -= l.keyLength + l.valueLength;
        if (s == first) {
            s->lines.clear();
            s->forgetIndex();
            continue;
        }
        m_liveBytes -= s->nameLength;
        m_sections[i].reset();
        ++m_erased;
    }
    // Only the emptied first section is left, and occurrences() depends on this count to know when
    // to stop.
    m_nameCount.insert(foldedName, 1);
}
