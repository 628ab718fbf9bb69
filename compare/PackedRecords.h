#pragma once

// A record list of one side of a merge, packed: every record's identity and
// field values back to back in one buffer, found by offsets. A large office
// holds hundreds of thousands of records; as a model, or as lists of fields
// of their own, each takes several allocations and many times its bytes.

#include "compare/RecordLists.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QList>

#include <charconv>
#include <cstdint>
#include <vector>

namespace packedrecords {

class PackedList
{
public:
    // The list's field names, the same for every record: set before the first append.
    void setFieldNames(const QList<QByteArray> &names)
    {
        m_fieldNames = names;
        m_stride = size_t(names.size()) + 1;
    }
    void reserve(qsizetype records) { m_offsets.reserve(size_t(records) * m_stride + 1); }

    // Starts a record: its name and which occurrence of that name it is. Its
    // values follow, in the order of the field names.
    void startRecord(QByteArrayView name, int occurrence)
    {
        m_bytes.append(name);
        if (occurrence > 0) {
            // The identity as the comparison names repeats: "101 (2)".
            m_bytes.append(" (");
            addDigits(occurrence + 1);
            m_bytes.append(')');
        }
        m_offsets.push_back(quint32(m_bytes.size()));
        m_nameLengths.push_back(quint32(name.size()));
    }
    void addValue(QByteArrayView value)
    {
        m_bytes.append(value);
        m_offsets.push_back(quint32(m_bytes.size()));
    }
    // A number as QByteArray::number writes it.
    void addNumber(qint64 value)
    {
        addDigits(value);
        m_offsets.push_back(quint32(m_bytes.size()));
    }
    // What the list holds, without room kept for more.
    void squeeze()
    {
        m_bytes.squeeze();
        m_offsets.shrink_to_fit();
        m_nameLengths.shrink_to_fit();
    }
    void clear()
    {
        m_bytes = QByteArray();
        m_offsets = std::vector<quint32>{0};
        m_nameLengths = std::vector<quint32>();
    }

    qsizetype size() const { return qsizetype(m_nameLengths.size()); }
    int fieldCount() const { return int(m_stride) - 1; }
    const QList<QByteArray> &fieldNames() const { return m_fieldNames; }
    // "101 (2)".
    QByteArrayView identity(qsizetype record) const { return item(size_t(record) * m_stride); }
    // "101".
    QByteArrayView name(qsizetype record) const { return identity(record).first(m_nameLengths[size_t(record)]); }
    QByteArrayView value(qsizetype record, int field) const
    {
        return item(size_t(record) * m_stride + size_t(field) + 1);
    }
    // Whether two records' values are all the same.
    bool sameValues(qsizetype record, const PackedList &other, qsizetype otherRecord) const
    {
        for (int f = 0; f < fieldCount(); ++f) {
            if (value(record, f) != other.value(otherRecord, f))
                return false;
        }
        return true;
    }

private:
    void addDigits(qint64 value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_bytes.append(digits, end - digits);
    }

    QByteArrayView item(size_t at) const
    {
        return QByteArrayView(m_bytes.constData() + m_offsets[at], qsizetype(m_offsets[at + 1] - m_offsets[at]));
    }

    QList<QByteArray> m_fieldNames;
    size_t m_stride = 1;
    QByteArray m_bytes;
    std::vector<quint32> m_offsets{0}; // where each item starts; one more for the end
    std::vector<quint32> m_nameLengths;
};

// Texts to numbers 0, 1, 2, ... in the order they are first met, in an open
// table of entry numbers: the texts themselves stay where they are, and
// `textOf` finds each entry's text again.
template<typename TextOf>
class TextNumbers
{
public:
    explicit TextNumbers(TextOf textOf) : m_textOf(textOf) {}

    // The number of `text`, and whether it was new.
    std::pair<int, bool> insert(QByteArrayView text)
    {
        if (2 * (size_t(m_count) + 1) > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hashOf(text) & mask;; at = (at + 1) & mask) {
            const int entry = m_slots[at];
            if (entry < 0) {
                m_slots[at] = m_count;
                return {m_count++, true};
            }
            if (m_textOf(entry) == text)
                return {entry, false};
        }
    }
    int count() const { return m_count; }

private:
    static size_t hashOf(QByteArrayView text) { return size_t(qHash(text, 0)); }

    void grow()
    {
        std::vector<int> table(std::max<size_t>(16, m_slots.size() * 2), -1);
        const size_t mask = table.size() - 1;
        for (int entry : m_slots) {
            if (entry < 0)
                continue;
            size_t at = hashOf(m_textOf(entry)) & mask;
            while (table[at] >= 0)
                at = (at + 1) & mask;
            table[at] = entry;
        }
        m_slots.swap(table);
    }

    TextOf m_textOf;
    std::vector<int> m_slots;
    int m_count = 0;
};

// Packs a list in parts (of a model given up part by part), telling repeats
// of a name apart across the parts as the comparison does over the whole.
class ListPacker
{
public:
    explicit ListPacker(PackedList &list) : m_list(list), m_names(NameOf{&list, &m_first}) {}

    // Starts a record of the list (see PackedList::startRecord).
    void start(QByteArrayView name)
    {
        const auto [entry, isNew] = m_names.insert(name);
        if (isNew) {
            m_first.push_back(quint32(m_list.size()));
            m_seen.push_back(0);
        }
        m_list.startRecord(name, m_seen[size_t(entry)]++);
    }

    // Whole records, the field names taken from the first; `total` is how
    // many the whole list holds, for the room kept for them.
    void add(const recordlists::Records &records, qsizetype total)
    {
        for (qsizetype i = 0; i < records.names.size(); ++i) {
            const recordlists::Fields fields = records.fields.value(i);
            if (m_list.size() == 0) {
                QList<QByteArray> names;
                for (const auto &field : fields)
                    names.append(field.first);
                m_list.setFieldNames(names);
                m_list.reserve(total);
            }
            start(records.names[i]);
            for (const auto &field : fields)
                m_list.addValue(field.second);
        }
    }

private:
    struct NameOf
    {
        const PackedList *list;
        const std::vector<quint32> *first;
        QByteArrayView operator()(int entry) const { return list->name((*first)[size_t(entry)]); }
    };

    PackedList &m_list;
    std::vector<quint32> m_first; // a record bearing each name
    std::vector<int> m_seen;      // how many records bore it so far
    TextNumbers<NameOf> m_names;
};

} // namespace packedrecords
