/*
 * Finds a text in the records of a settings text and gives one hit for each field that holds it.
 * Matcher::find reads the bytes into a model of its own, then walks the lists and the same column
 * tables that export and import use, so fields carry the same names everywhere. A call keeps its
 * model and hits local and leaves the query alone. A field name that no column has simply gives no
 * hits; fieldNamed can tell that beforehand.
 */
#include "RecordSearch.h"

#include "settings/AtsSettings.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "tables/RecordColumns.h"

namespace recordsearch {

namespace {

using recordcsv::List;
using namespace recordcsv::detail;

// This order is also the order of the hits and of the field names.
constexpr List kLists[] = {List::Abonents, List::Services, List::Incoming};

template<typename F>
void forEachList(std::optional<List> only, F &&f)
{
    for (const List list : kLists) {
        if (!only || *only == list)
            f(list);
    }
}

// Calls `f(columns)` with the columns of `list`.
template<typename F>
void withColumns(List list, F &&f)
{
    switch (list) {
    case List::Abonents: f(abonentColumns()); return;
    case List::Services: f(serviceColumns()); return;
    case List::Incoming: f(incomingColumns()); return;
    }
}

} // namespace

QString fieldNamed(const QString &name, std::optional<List> list)
{
    for (const QString &known : fieldNames(list)) {
        if (known.compare(name, Qt::CaseInsensitive) == 0)
            return known;
    }
    return {};
}

QStringList fieldNames(std::optional<List> only)
{
    QStringList names;
    forEachList(only, [&](List list) {
        withColumns(list, [&](const auto &columns) {
            for (const auto &column : columns) {
                const QString name = QString::fromLatin1(column.name);
                // "Desc" is in all three lists; it is named once, at its place among the
                // subscribers' columns.
                if (!names.contains(name))
                    names.append(name);
            }
        });
    });
    return names;
}

Matcher::Matcher(Query query) : m_query(std::move(query))
{
    // Every string contains the empty text, so without this an empty query would hit every field
    // searched. It looks at m_query because `query` has been moved from.
    m_possible = !m_query.text.isEmpty();
}

std::vector<Hit> Matcher::find(const QByteArray &settingsText, QString *error) const
{
    std::vector<Hit> hits;
    if (!m_possible)
        return hits;
    TAtsSettings model;
    const ReadOutcome read = readSettingsText(SettingsText::parse(settingsText), model);
    if (!read.ok) {
        // `error` is written only on failure, so a caller that reuses the string must clear it
        // between calls.
        if (error)
            *error = read.error;
        return hits;
    }
    forEachList(m_query.list, [&](List list) {
        withList(model, list, [&](const auto &records, const auto &columns) {
            for (const auto &record : records) {
                QString item;
                for (const auto &column : columns) {
                    using Kind = typename std::decay_t<decltype(column)>::Kind;
                    const bool named = !m_query.field.isEmpty();
                    // With no field named, "12" does not find a TimeOut of 12, as only text
                    // columns are searched. With "timeout" named it does, and finds 120 as well,
                    // since a part of the value is enough.
                    if (named ? m_query.field.compare(QLatin1String(column.name), Qt::CaseInsensitive) != 0
                              : column.kind != Kind::Text)
                        continue;
                    const QString value = column.get(*record);
                    if (!value.contains(m_query.text, Qt::CaseInsensitive))
                        continue;
                    // The key is decoded at the record's first hit and kept for its further ones,
                    // so a record without hits costs no decoding of it.
                    if (item.isNull())
                        item = cp1251::decode(keyOf(*record));
                    hits.push_back(Hit{list, item, QString::fromLatin1(column.name), value});
                }
            }
        });
    });
    return hits;
}

} // namespace recordsearch
