#pragma once

// Finding a text in the subscribers, services and incoming masks of a
// settings text: what korvanctl's search over every office and the window's
// search show, one hit a record's field.

#include "tables/RecordCsv.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace recordsearch {

struct Query
{
    // Matched as a plain text, letter case aside (Latin and Cyrillic alike).
    QString text;
    // One list only, or all three.
    std::optional<recordcsv::List> list;
    // One field only, named as the tables name their columns ("Desc",
    // "Number", "TimeOut"); empty: the record's number or mask and every text
    // field. A named number field is matched on its decimal text.
    QString field;
};

struct Hit
{
    recordcsv::List list = recordcsv::List::Abonents;
    // The record's number, or its mask.
    QString item;
    // The column's name, as the tables have it.
    QString field;
    QString value;
};

// The field as the tables spell it, for a name in any letter case; empty when
// no list of `list` (all when none) has such a field.
QString fieldNamed(const QString &name, std::optional<recordcsv::List> list);
// Every field name of the list (all three lists when none), each once.
QStringList fieldNames(std::optional<recordcsv::List> list);

// A query made once and matched against many texts; matching is safe from
// several threads at once.
class Matcher
{
public:
    explicit Matcher(Query query);
    // Whether anything can match: an empty text finds nothing.
    bool possible() const { return m_possible; }
    // The hits in a settings text, subscribers first, each list in its order,
    // each record's fields in column order. A text that cannot be read as
    // settings gives none, with `error` saying why.
    std::vector<Hit> find(const QByteArray &settingsText, QString *error = nullptr) const;

private:
    Query m_query;
    bool m_possible = false;
};

} // namespace recordsearch
