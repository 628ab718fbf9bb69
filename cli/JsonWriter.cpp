/*
 * Turns a stream of calls into indented JSON: structure calls keep the depth and the commas, value
 * calls append bytes to one fixed buffer, and a full buffer goes out to the FILE. A value first
 * passes beforeValue(), which places the comma and the line break unless a key was just written.
 * Callers must pair the begin and end calls and follow key() with one value, as nothing here
 * checks it. A failed write is remembered, so the caller learns of it from a last flush().
 */
#include "JsonWriter.h"

#include "settings/Cp1251.h"

#include <cerrno>

JsonWriter::JsonWriter(std::FILE *out) : m_file(out)
{
    for (int b = 0; b < 256; ++b) {
        QByteArray s;
        if (b == '"')
            s = "\\\"";
        else if (b == '\\')
            s = "\\\\";
        else if (b < 0x20)
            s = QByteArray("\\u00") + QByteArray::number(b, 16).rightJustified(2, '0');
        else
            s = cp1251::decode(QByteArray(1, char(b))).toUtf8();
        std::memcpy(m_utf8[size_t(b)].bytes, s.constData(), size_t(s.size()));
        m_utf8[size_t(b)].length = quint8(s.size());
    }
}

JsonWriter::~JsonWriter()
{
    flush();
}

bool JsonWriter::flush()
{
    errno = 0;
    if (m_used && std::fwrite(m_buffer, 1, m_used, m_file) != m_used && !m_failed) {
        m_failed = true;
        m_error = errno;
    }
    // Emptied after a failed write too, so that room() keeps finding space until the caller asks
    // for the outcome.
    m_used = 0;
    if (m_failed)
        return false;
    if (std::fflush(m_file) != 0) {
        m_failed = true;
        m_error = errno;
        return false;
    }
    return true;
}

void JsonWriter::newline()
{
    const size_t indent = size_t(m_depth) * 2;
    room(indent + 1);
    put('\n');
    std::memset(m_buffer + m_used, ' ', indent);
    m_used += indent;
}

void JsonWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_depth > 0) {
        if (!m_first) {
            room(1);
            put(',');
        }
        newline();
    }
    m_first = false;
}

void JsonWriter::open(char bracket)
{
    beforeValue();
    room(1);
    put(bracket);
    ++m_depth;
    m_first = true;
}

void JsonWriter::close(char bracket)
{
    // The depth drops first so that the bracket stands at the parent's indent; an empty list stays
    // on one line as [].
    --m_depth;
    if (!m_first)
        newline();
    room(2);
    put(bracket);
    m_first = false;
    if (m_depth == 0)
        put('\n');
}

void JsonWriter::beginObject()
{
    open('{');
}

void JsonWriter::endObject()
{
    close('}');
}

void JsonWriter::beginArray()
{
    open('[');
}

void JsonWriter::endArray()
{
    close(']');
}

void JsonWriter::key(const char *name)
{
    beforeValue();
    const size_t n = std::strlen(name);
    // Two quotes, the colon and the space make four. The name is copied unescaped, so it must need
    // no escaping in JSON.
    room(n + 4);
    put('"');
    put(name, n);
    put("\": ", 3);
    m_afterKey = true;
}

void JsonWriter::text(const QByteArray &cp1251)
{
    beforeValue();
    const char *p = cp1251.constData();
    const char *end = p + cp1251.size();
    room(1);
    put('"');
    while (p < end) {
        // Plain ASCII goes in runs; every other byte through the table.
        const char *run = p;
        while (p < end && quint8(*p) >= 0x20 && quint8(*p) < 0x80 && *p != '"' && *p != '\\')
            ++p;
        while (run < p) {
            room(1);
            // With 65530 bytes used, a run of 10 puts 6 here; the next pass flushes and puts the
            // other 4.
            const size_t n = qMin(size_t(p - run), kChunk - m_used);
            put(run, n);
            run += n;
        }
        if (p < end) {
            const Utf8 &u = m_utf8[quint8(*p++)];
            room(u.length);
            put(u.bytes, u.length);
        }
    }
    room(1);
    put('"');
}

void JsonWriter::utf8Text(const QString &text)
{
    beforeValue();
    const QByteArray utf8 = text.toUtf8();
    room(1);
    put('"');
    for (const char c : utf8) {
        // Bytes from 0x80 up belong to UTF-8 sequences and pass as they are;
        // below that the table escapes what JSON needs escaped.
        if (quint8(c) >= 0x80) {
            room(1);
            put(c);
            continue;
        }
        const Utf8 &u = m_utf8[quint8(c)];
        room(u.length);
        put(u.bytes, u.length);
    }
    room(1);
    put('"');
}

void JsonWriter::number(qint64 value)
{
    beforeValue();
    char digits[24];
    int count = 0;
    // Negating as unsigned also works for the smallest qint64, whose magnitude 9223372036854775808
    // no qint64 holds.
    quint64 v = value < 0 ? 0ULL - quint64(value) : quint64(value);
    do {
        digits[count++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    room(size_t(count) + 1);
    if (value < 0)
        put('-');
    while (count)
        put(digits[--count]);
}

void JsonWriter::null()
{
    beforeValue();
    room(4);
    put("null", 4);
}

void JsonWriter::boolean(bool value)
{
    beforeValue();
    room(5);
    if (value)
        put("true", 4);
    else
        put("false", 5);
}
