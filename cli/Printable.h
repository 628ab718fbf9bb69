#pragma once

#include <QChar>
#include <QString>

// A text that others wrote (a configuration, an office identifier stored by an
// older program), made fit for one line of korvanctl's output: a control
// character must neither split a line or a column nor reach the terminal, so
// each is shown as \xHH; everything else stays as it is.
inline QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
