#pragma once

#include <QByteArray>
#include <QList>

// Lists of numbers (intercept lists, incoming-mask numbers) and the stored
// password are held in one text: items joined by ",", an item holding a comma,
// a double quote, a blank or a control character quoted with inner quotes doubled.
QByteArray joinCommaText(const QList<QByteArray> &items);

// Commas and runs of blanks both separate; a trailing comma gives an empty last item.
QList<QByteArray> splitCommaText(const QByteArray &text);
