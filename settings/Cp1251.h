#pragma once

#include <QByteArray>
#include <QString>

// The core keeps every text as code page 1251 bytes so that sections the editor
// does not understand survive a save byte for byte; windows and JSON see QString.
namespace cp1251 {

QString decode(const QByteArray &bytes);
// A character that code page 1251 cannot hold becomes "?".
QByteArray encode(const QString &text);

// The characters of `text` that code page 1251 cannot hold, each once, in the
// order of their first appearance; empty when the whole text can be stored.
QString unrepresentable(const QString &text);

namespace detail {
const char *lowerTable();
}

// Letter case folding of one code page 1251 byte (Latin and Cyrillic alike).
inline char fold(char c)
{
    static const char *const table = detail::lowerTable();
    return table[quint8(c)];
}
QByteArray folded(const QByteArray &bytes);
bool equalsNoCase(const QByteArray &a, const QByteArray &b);

} // namespace cp1251
