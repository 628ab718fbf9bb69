/*
 * Application event filter that picks out the key events of one window's widgets, runs the command
 * stored for the key and swallows the event. An Insert or Delete release looks its command up by
 * the focus widget, not by the widget the event was sent to, and a missing command is skipped.
 */
#include "KeyRouter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

KeyRouter::KeyRouter(QWidget *window) : QObject(window), m_window(window)
{
}

void KeyRouter::setListCommands(QWidget *control, std::function<void()> insert, std::function<void()> remove)
{
    m_lists.insert(control, ListCommands{std::move(insert), std::move(remove)});
}

void KeyRouter::setMoveCommands(std::function<void()> up, std::function<void()> down)
{
    m_up = std::move(up);
    m_down = std::move(down);
}

bool KeyRouter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Qt delivers a key to a QWindow object before the widget, so the failed cast also keeps a
    // command from running twice; dialogs have a window() of their own.
    if (!widget || widget->window() != m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::KeyRelease) {
        // A held key repeats presses; the command belongs to the real release.
        if (!key->isAutoRepeat() && (key->key() == Qt::Key_Insert || key->key() == Qt::Key_Delete)) {
            const auto it = m_lists.constFind(QApplication::focusWidget());
            if (it != m_lists.constEnd()) {
                const auto &command = key->key() == Qt::Key_Insert ? it->insert : it->remove;
                if (command)
                    command();
            }
        }
        return true;
    }
    if (key->modifiers().testFlag(Qt::ControlModifier) && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        const auto &command = key->key() == Qt::Key_Up ? m_up : m_down;
        if (command)
            command();
        return true;
    }
    return false;
}
