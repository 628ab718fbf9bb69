#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Window-wide keys: Insert and Delete act on release by the focused list,
// Ctrl+Up and Ctrl+Down move entries of the current ordered list on press.
// Every key release inside the window is consumed.
class KeyRouter : public QObject
{
    Q_OBJECT

public:
    explicit KeyRouter(QWidget *window);

    // The commands Insert and Delete run while `control` has the focus.
    void setListCommands(QWidget *control, std::function<void()> insert, std::function<void()> remove);
    void setMoveCommands(std::function<void()> up, std::function<void()> down);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ListCommands
    {
        std::function<void()> insert;
        std::function<void()> remove;
    };
    QWidget *m_window;
    QHash<QWidget *, ListCommands> m_lists;
    std::function<void()> m_up;
    std::function<void()> m_down;
};
