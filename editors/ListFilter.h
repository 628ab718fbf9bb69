#pragma once

// A search box over one list: rows whose shown texts (any column) hold the
// typed text, without regard to case, stay visible; the others are hidden. The
// list's order and content never change, and a hidden row does not stay
// selected, so the rules that follow the selection see the rows shown. Escape
// in the box clears it; Down goes to the first row shown, Enter to the row whose
// number is the text typed (else the first shown), and Up from the first row
// shown comes back. The box stands right above its list.

#include <QObject>

class QAbstractItemView;
class QBoxLayout;
class QLayout;
class QLineEdit;
class QWidget;

// The box layout, nested at any depth in `layout`, that holds the widget itself:
// where a page puts a control of its own right next to one of its form's.
QBoxLayout *layoutHolding(QLayout *layout, QWidget *widget);

class ListFilter : public QObject
{
    Q_OBJECT

public:
    // `name` is the box's object name.
    ListFilter(QAbstractItemView *view, const QString &name);

    QLineEdit *edit() const { return m_edit; }
    // Shows every row again.
    void clear();
    // Hides and shows the rows for the text in the box.
    void apply();
    // The same once the event loop turns, however often it is asked meanwhile.
    void applySoon();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isShown(int row) const;
    // The row Enter (exact) or Down goes to; -1 when none is shown.
    int rowToEnter(bool exact) const;
    void enterList(bool exact);

    QAbstractItemView *m_view;
    QLineEdit *m_edit;
    bool m_pending = false;
    bool m_hidesRows = false; // some row may be hidden
};
