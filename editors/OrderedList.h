#pragma once

#include <QString>

#include <functional>

class QLineEdit;
class SettingsDocument;
class QListView;
class TextListModel;
struct ListRestore;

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

protected:
    // The page's own list click (the selected entry into the edits) and its
    // save button (the edits into the selected entry).
    virtual void loadSelected() = 0;
    virtual void saveSelected() = 0;

    int selectedRow() const;
    void selectRow(int row);
    // The list shown anew from the model, its first entry selected and loaded.
    void refill(TextListModel &model);
    // After an undo or redo: the first entry it changed is selected and shown.
    // The entry may be selected already, and then no click reloads the edit.
    void showRestoredEntry(const ListRestore &restore);
    // The new button: in one undo step `step`, `insert` puts a new entry into
    // the model at the selected place (the first when none is selected), which
    // is then selected and loaded.
    void insertNew(SettingsDocument &document, TextListModel &model, const QString &step,
                   const std::function<void(int row)> &insert);
    // The delete button: the selected entry goes once the person confirms it
    // by `name`, in one undo step `step` followed by the entry as the list
    // shows it; `erase` takes it out of the model. Then the one now in its
    // place (or the last) is selected, loaded and saved back as the edits show it.
    void removeSelected(SettingsDocument &document, TextListModel &model, const std::function<QString(int row)> &name,
                        const QString &step, const std::function<void(int row)> &erase);
    // An edit that saves the entry when it is left changed.
    void saveOnExit(QLineEdit *edit);
};

// The text of an edit cleaned for storing: blanks and control characters at
// either end removed, then every space.
QString withoutSpaces(const QString &text);
