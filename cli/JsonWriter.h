#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdio>
#include <cstring>

// A small streaming JSON writer for the dump: texts arrive as code page 1251
// bytes and leave as UTF-8, straight into a fixed buffer that goes out in large
// chunks, because a large configuration must print in milliseconds.
class JsonWriter
{
public:
    explicit JsonWriter(std::FILE *out);
    ~JsonWriter();
    // Writes what is buffered; false when the output could not take it.
    bool flush();
    // The system's error number of the first write that failed, or 0.
    int error() const { return m_error; }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(const char *name);
    void text(const QByteArray &cp1251);
    // A text the program made itself, which may hold what code page 1251 lacks.
    void utf8Text(const QString &text);
    void number(qint64 value);
    void boolean(bool value);
    void null();

    // A member of an object: its key, then its value.
    void textMember(const char *name, const QByteArray &cp1251)
    {
        key(name);
        text(cp1251);
    }
    void utf8Member(const char *name, const QString &value)
    {
        key(name);
        utf8Text(value);
    }
    void numberMember(const char *name, qint64 value)
    {
        key(name);
        number(value);
    }

private:
    void open(char bracket);
    void close(char bracket);
    static constexpr size_t kChunk = 1 << 16;

    void beforeValue();
    void newline();
    void room(size_t n)
    {
        if (m_used + n > kChunk)
            flush();
    }
    void put(char c) { m_buffer[m_used++] = c; }
    void put(const char *p, size_t n)
    {
        std::memcpy(m_buffer + m_used, p, n);
        m_used += n;
    }

    struct Utf8
    {
        char bytes[7];
        quint8 length;
    };

    std::FILE *m_file;
    bool m_failed = false;
    int m_error = 0;
    char m_buffer[kChunk];
    size_t m_used = 0;
    std::array<Utf8, 256> m_utf8{}; // each code page 1251 byte as UTF-8, escaped for JSON
    int m_depth = 0;
    bool m_first = true;     // no member or element written yet at this depth
    bool m_afterKey = false; // a key was written; its value follows on the same line
};
