#pragma once

#include <QByteArray>
#include <QtGlobal>

// One parameter or column value. Texts are code page 1251 bytes, exactly as the
// WIN1251 connection carries them; a blob is its bytes. A text parameter bound
// to a blob column is stored as that blob, so a caller may pass either kind.
class DbValue
{
public:
    enum class Kind { Null, Integer, Double, Text, Blob };

    DbValue() = default;
    static DbValue null() { return DbValue(); }
    static DbValue integer(qint64 value)
    {
        DbValue v;
        v.m_kind = Kind::Integer;
        v.m_integer = value;
        return v;
    }
    static DbValue floating(double value)
    {
        DbValue v;
        v.m_kind = Kind::Double;
        v.m_double = value;
        return v;
    }
    static DbValue text(const QByteArray &bytes)
    {
        DbValue v;
        v.m_kind = Kind::Text;
        v.m_bytes = bytes;
        return v;
    }
    static DbValue blob(const QByteArray &bytes)
    {
        DbValue v;
        v.m_kind = Kind::Blob;
        v.m_bytes = bytes;
        return v;
    }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    qint64 toInteger() const { return m_kind == Kind::Double ? qint64(m_double) : m_integer; }
    double toDouble() const { return m_kind == Kind::Double ? m_double : double(m_integer); }
    // Text and blob bytes; a number as its decimal text; NULL as empty.
    QByteArray toBytes() const
    {
        switch (m_kind) {
        case Kind::Integer: return QByteArray::number(m_integer);
        case Kind::Double: return QByteArray::number(m_double, 'g', 15);
        case Kind::Null: return QByteArray();
        default: return m_bytes;
        }
    }

private:
    Kind m_kind = Kind::Null;
    qint64 m_integer = 0;
    double m_double = 0;
    QByteArray m_bytes;
};
