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
// Empties a panel edit as the program does (no change of the user's) and gives
// its text the window's usual colour.
void clearPanelEdit(QLineEdit *edit);

class QAbstractItemView;

// The row of a list's current entry when that entry is also selected; -1 otherwise.
int selectedCurrentRow(const QAbstractItemView *view);
// Makes `row` the current entry and the only selected one (none for -1).
void setCurrentRow(QAbstractItemView *view, int row);

// "21 номера", "3 номеров": a count in the genitive after a noun of action
// ("удаление 3 номеров"); `one` serves 1, 21, 31, …, `many` the rest.
QString countPhrase(int count, const char *one, const char *many);
