#pragma once

// The record lists of two configurations as a comparison goes through them:
// every record's name at once, the fields of a record only when it is
// compared, so that the fields of a whole large list are never held.

#include "compare/RecordLists.h"
#include "settings/AtsSettings.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace recordlists {

// A list of records by name, the fields of each made when they are compared:
// the fields of a whole large list take more memory than its records do.
struct RecordList
{
    QList<QByteArray> names;
    std::function<Fields(qsizetype)> fieldsAt;
};

inline RecordList allOf(const Records &records)
{
    return {records.names, [&records](qsizetype i) { return records.fields[i]; }};
}

// Records `from` to `from + count` of a list (fewer at its end), as the
// record lists see them; they make a record's fields of the record alone.
template<typename Rec, typename RecordsOf>
Records slice(const TAtsSettings &model, std::vector<std::unique_ptr<Rec>> TAtsSettings::*list,
              const RecordsOf &recordsOf, size_t from, size_t count)
{
    const auto &all = model.*list;
    TAtsSettings part;
    auto &records = part.*list;
    for (size_t i = from; i < std::min(all.size(), from + count); ++i)
        records.push_back(std::make_unique<Rec>(*all[i]));
    return recordsOf(part);
}

// A list of `model`, which must outlive what is returned.
template<typename Rec, typename RecordsOf>
RecordList recordList(const TAtsSettings &model, std::vector<std::unique_ptr<Rec>> TAtsSettings::*list,
                      RecordsOf recordsOf)
{
    constexpr size_t kSlice = 256;
    RecordList out;
    const size_t n = (model.*list).size();
    out.names.reserve(qsizetype(n));
    for (size_t from = 0; from < n; from += kSlice)
        out.names.append(slice(model, list, recordsOf, from, kSlice).names);
    // Records are mostly compared in list order: one asked for right after
    // those made last brings the next ones with it, one asked for out of
    // order comes alone.
    out.fieldsAt = [&model, list, recordsOf, first = qsizetype(0), made = QList<Fields>()](qsizetype i) mutable {
        if (i < first || i >= first + made.size()) {
            const bool next = i == first + made.size();
            made = slice(model, list, recordsOf, size_t(i), next ? kSlice : 1).fields;
            first = i;
        }
        return made[i - first];
    };
    return out;
}

} // namespace recordlists
