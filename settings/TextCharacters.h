#pragma once

// Which characters a text of the configuration may hold. Every text ends up as
// the value of one settings line, so a line break in it would become new lines
// (new sections and keys) and a NUL would cut it for every reader written in C.
// No way in lets a character below 32 into the model; a text read from a file
// that already holds one other than those three keeps it.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace textchars {

inline bool isControl(QChar c)
{
    return c.unicode() < 32;
}

// The person's name of the control character at `at` ("перевод строки"; CR LF
// together are one line break).
QString controlName(QStringView text, qsizetype at);

// The first control character of the text, named; empty when there is none.
QString firstControl(QStringView text);

// Whether each control character of `text` is also in `before` at least as many
// times: an edit that holds a TAB it was given may be changed, but nothing
// typed or pasted adds one.
bool addsControl(QStringView before, QStringView text);

// What a settings line cannot hold: CR, LF or NUL.
bool breaksLine(QByteArrayView bytes);
// The position of the first control character of the bytes, or -1.
qsizetype firstControlByte(QByteArrayView bytes);

// An office identifier is the key of a stored row: the database compares it
// without trailing blanks, so "TB" and "TB " would be one office, and a line
// break would make one identifier look like two in every list.
struct OfficeIdVerdict
{
    enum Fault { Sound, Empty, BlankAtEnd, ControlCharacter, NotCp1251, TooLong };
    Fault fault = Sound;
    QString detail; // the control character's name, or the characters code page 1251 lacks
    bool ok() const { return fault == Sound; }
};
// The database keeps an identifier in 50 characters of code page 1251.
inline constexpr int kOfficeIdCapacity = 50;
OfficeIdVerdict judgeOfficeId(const QString &id);

} // namespace textchars
