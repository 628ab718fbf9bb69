#pragma once

// The "Правка" menu: undo and redo of the document's steps. While an edit has
// typing of its own to undo, the keys undo that typing first, as in any edit;
// once it has none, they reach the document.

#include <QObject>

class EditHistory;
class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

class EditMenu : public QObject
{
    Q_OBJECT

public:
    // Puts the menu into `bar` right after `after`.
    EditMenu(QMainWindow *window, QMenuBar *bar, QAction *after, EditHistory &history);
    ~EditMenu() override;

    QMenu *menu() const { return m_menu; }
    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }

    void undo();
    void redo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showState();

    QMainWindow *m_window;
    EditHistory &m_history;
    QMenu *m_menu;
    QAction *m_undo;
    QAction *m_redo;
};
