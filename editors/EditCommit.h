#pragma once

#include <QObject>

#include <functional>

class QLineEdit;
class QWidget;

// The commit cycle of one panel edit: a changed flag set when the user alters
// the text (typing, pasting, cutting) and cleared when the program sets the
// text, on entry and after the exit handler. Entry and exit follow the focus
// moving between controls of the window; a focus lost to another window (a
// message box, a menu) is neither.
class EditCommit : public QObject
{
    Q_OBJECT

public:
    // Attaches to the edit; the object lives as long as the edit.
    static EditCommit *attach(QLineEdit *edit);
    static EditCommit *of(QLineEdit *edit);

    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }
    // The program's own text: never counts as a change.
    void setText(const QString &text);

    // How many exit handlers have ended with an error so far: a command that
    // moves the focus to commit a pending edit sees whether that commit failed.
    static int exitFailures();

    // Runs the exit handler now when there is typing to commit, as leaving would.
    void commitTyping();

    void onEnter(std::function<void()> handler) { m_enter = std::move(handler); }
    void onExit(std::function<void()> handler) { m_exit = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EditCommit(QLineEdit *edit);
    void runExit();

    QLineEdit *m_edit;
    class PanelInputValidator *m_validator = nullptr;
    bool m_changed = false;
    std::function<void()> m_enter;
    std::function<void()> m_exit;
};

// Refuses, with a beep, a control character typed or pasted into an edit that
// has no commit of its own (the database panel's).
void refuseControlCharacters(QLineEdit *edit);

// Sets an edit's text as the program, clearing its changed flag.
void setEditText(QLineEdit *edit, const QString &text);

// Commits the edit that has the focus inside `window` (if any) by taking the
// focus away and giving it back: its exit handler runs as if the user had left
// it. Every command that replaces, stores or asks about the document does this
// first, so that a typed but uncommitted value is not lost or left out.
void commitFocusedEdit(QWidget *window);
