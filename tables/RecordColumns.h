#pragma once

// The columns of the three tables and how each reaches its record's field;
// shared by the export and the import plan, used nowhere else.

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "tables/RecordCsv.h"

#include <functional>
#include <memory>
#include <vector>

namespace recordcsv::detail {

template<typename T>
struct Column
{
    enum class Kind { Text, Integer, Flag };
    // What a spreadsheet program may take for a number and damage: a number
    // text, or a list of numbers (channels, subscribers) that can pass for one.
    enum class Digits { None, Single, List };
    const char *name;
    Kind kind;    // Flag: a one-byte switch, 0 off, anything else on
    int capacity; // Text: 0 when unbounded
    Digits digits;
    std::function<QString(const T &)> get;
    std::function<void(T &, const QString &)> set; // the value has been checked
    std::function<bool(const T &, const T &)> same;
};

template<typename T>
using Columns = std::vector<Column<T>>;

template<typename T>
Column<T> text(const char *name, QByteArray T::*field, typename Column<T>::Digits digits)
{
    return {name,
            Column<T>::Kind::Text,
            0,
            digits,
            [field](const T &r) { return cp1251::decode(r.*field); },
            [field](T &r, const QString &v) { r.*field = cp1251::encode(v); },
            [field](const T &a, const T &b) { return a.*field == b.*field; }};
}

template<typename T, int N>
Column<T> bounded(const char *name, BoundedText<N> T::*field, typename Column<T>::Digits digits)
{
    return {name,
            Column<T>::Kind::Text,
            N,
            digits,
            [field](const T &r) { return cp1251::decode((r.*field).bytes()); },
            [field](T &r, const QString &v) { r.*field = cp1251::encode(v); },
            [field](const T &a, const T &b) { return a.*field == b.*field; }};
}

template<typename T, typename I>
Column<T> integer(const char *name, I T::*field, typename Column<T>::Kind kind = Column<T>::Kind::Integer)
{
    return {name,
            kind,
            0,
            Column<T>::Digits::None,
            [field](const T &r) { return QString::number(r.*field); },
            [field](T &r, const QString &v) { r.*field = I(v.trimmed().toLongLong()); },
            [field](const T &a, const T &b) { return a.*field == b.*field; }};
}

// The key column comes first in every table.
inline const Columns<TAbonentRec> &abonentColumns()
{
    using R = TAbonentRec;
    using D = Column<R>::Digits;
    static const Columns<R> columns{
        bounded("Number", &R::Number, D::Single),
        bounded("AK", &R::AK, D::List),
        bounded("Desc", &R::Desc, D::None),
        integer("TimeOut", &R::TimeOut),
        bounded("AAPostBox", &R::AAPostBox, D::Single),
        bounded("AON", &R::AON, D::Single),
        bounded("Group", &R::Group, D::None),
        integer("NumInGroup", &R::NumInGroup),
        bounded("InterceptList", &R::InterceptList, D::List),
        integer("IncomingNotification", &R::IncomingNotification, Column<R>::Kind::Flag),
        integer("PlantPlace", &R::PlantPlace, Column<R>::Kind::Flag),
    };
    return columns;
}

inline const Columns<TServiceRec> &serviceColumns()
{
    using R = TServiceRec;
    using D = Column<R>::Digits;
    static const Columns<R> columns{
        bounded("Service", &R::Service, D::Single),
        integer("ServiceScn", &R::ServiceScn),
        bounded("Desc", &R::Desc, D::None),
    };
    return columns;
}

inline const Columns<TIncomingMaskRec> &incomingColumns()
{
    using R = TIncomingMaskRec;
    using D = Column<R>::Digits;
    static const Columns<R> columns{
        text("Mask", &R::Mask, D::Single),
        text("Desc", &R::Desc, D::None),
        text("Numbers", &R::Numbers, D::List),
    };
    return columns;
}

// The key of a record: its number, or its mask.
inline const QByteArray &keyOf(const TAbonentRec &r)
{
    return r.Number.bytes();
}
inline const QByteArray &keyOf(const TServiceRec &r)
{
    return r.Service.bytes();
}
inline const QByteArray &keyOf(const TIncomingMaskRec &r)
{
    return r.Mask;
}

// Calls `f(records, columns)` with the list of the model and its columns.
template<typename Model, typename F>
decltype(auto) withList(Model &model, List list, F &&f)
{
    switch (list) {
    case List::Services: return f(model.Services, serviceColumns());
    case List::Incoming: return f(model.IncomingMasks, incomingColumns());
    case List::Abonents: break;
    }
    return f(model.Abonents, abonentColumns());
}

// Whether a CSV cell of a text column is written with a "'" in front: a
// spreadsheet program takes a cell that begins with "=", "+", "-" or "@" for a
// formula (OWASP's list, TAB and CR too), and import takes one "'" away, so a
// text that begins with "'" itself needs one more.
inline bool needsQuoteMark(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    case '\'': return true;
    default: return false;
    }
}

} // namespace recordcsv::detail
