#pragma once

#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

// The question every delete command asks: "Удалить %s?", Yes deletes.
bool confirmDelete(QWidget *owner, const QString &name);

// Colours a number edit red when another entry of its list already has the
// typed number (letter case aside), the current entry itself not counting.
// `numberAt` gives the committed number of each of `count` entries.
void colourDuplicateNumber(QLineEdit *edit, int current, int count, const std::function<QString(int)> &numberAt);
