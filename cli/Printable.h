#pragma once

#include <QChar>
#include <QString>

// A text that others wrote (a configuration, an office identifier stored by an
// older program), made fit for korvanctl's text output: a control character
// must neither split a line or a column nor reach the terminal (an escape
// sequence could clear the screen and hide what is under review), so each is
// shown as \xHH; everything else stays as it is. `keepLineBreaks` leaves the
// line ends of a text of many lines in place.
inline QString printable(const QString &text, bool keepLineBreaks = false)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && !(keepLineBreaks && c == QLatin1Char('\n')))
            out += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
