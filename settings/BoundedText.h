#pragma once

#include <QByteArray>

// A text field with a fixed capacity in code page 1251 characters: whatever is
// assigned is cut to the capacity, so a record never holds more than its field.
// A cut that ends in blanks (any character up to the space) loses them: a
// settings line is stripped of them when read, so the field holds what it will
// read back as after a save.
template<int Capacity>
class BoundedText
{
public:
    static constexpr int capacity = Capacity;

    BoundedText() = default;
    BoundedText(const QByteArray &text) : m_text(cut(text)) {}
    BoundedText(const char *text) : BoundedText(QByteArray(text)) {}

    BoundedText &operator=(const QByteArray &text)
    {
        m_text = cut(text);
        return *this;
    }
    BoundedText &operator=(const char *text)
    {
        m_text = cut(QByteArray(text));
        return *this;
    }

    const QByteArray &bytes() const { return m_text; }
    operator const QByteArray &() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    qsizetype size() const { return m_text.size(); }

    friend bool operator==(const BoundedText &a, const BoundedText &b) { return a.m_text == b.m_text; }
    friend bool operator!=(const BoundedText &a, const BoundedText &b) { return a.m_text != b.m_text; }

private:
    static QByteArray cut(const QByteArray &text)
    {
        if (text.size() <= Capacity)
            return text;
        qsizetype end = Capacity;
        while (end > 0 && quint8(text[end - 1]) <= 32)
            --end;
        return text.left(end);
    }

    QByteArray m_text;
};
