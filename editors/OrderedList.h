#pragma once

#include <QString>

class QListView;

// A list box whose entries the move commands (the arrows, Ctrl+Up, Ctrl+Down)
// exchange with their neighbours: the number masks and the caller-ID groups.
class OrderedList
{
public:
    virtual ~OrderedList() = default;
    virtual QListView *orderedList() const = 0;
    // Exchanges entries `row` and `row + 1` in the list and in the model.
    virtual void exchange(int row) = 0;

    // Makes the list the active control (a pending edit commits first) and
    // moves its selected entry one place; false when nothing moved.
    bool move(int step);
};

// The text of an edit cleaned for storing: blanks and control characters at
// either end removed, then every space.
QString withoutSpaces(const QString &text);
