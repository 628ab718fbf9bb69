#include "EditMenu.h"

#include "document/AppError.h"
#include "document/EditHistory.h"
#include "editors/EditCommit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

namespace {

const char kUndo[] = "&Отменить";
const char kRedo[] = "&Повторить";

bool isRedoKey(const QKeyEvent *key)
{
    return key->matches(QKeySequence::Redo) || key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
}

} // namespace

EditMenu::EditMenu(QMainWindow *window, QMenuBar *bar, QAction *after, EditHistory &history)
    : QObject(window), m_window(window), m_history(history)
{
    m_menu = new QMenu(QStringLiteral("&Правка"), bar);
    m_menu->setObjectName(QStringLiteral("miEdit"));
    const QList<QAction *> actions = bar->actions();
    const qsizetype at = actions.indexOf(after);
    bar->insertMenu(at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr, m_menu);

    m_undo = m_menu->addAction(QString::fromUtf8(kUndo));
    m_undo->setObjectName(QStringLiteral("miUndo"));
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_redo = m_menu->addAction(QString::fromUtf8(kRedo));
    m_redo->setObjectName(QStringLiteral("miRedo"));
    m_redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    for (QAction *a : {m_undo, m_redo})
        a->setShortcutContext(Qt::WindowShortcut);
    connect(m_undo, &QAction::triggered, this, [this] { runCommand(m_window, [this] { undo(); }); });
    connect(m_redo, &QAction::triggered, this, [this] { runCommand(m_window, [this] { redo(); }); });

    // Typing not yet committed is a step the menu should offer: opening a menu
    // leaves the focus in the edit, so it is committed here.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { commitFocusedEdit(m_window); });

    QUndoStack *stack = m_history.stack();
    connect(stack, &QUndoStack::indexChanged, this, &EditMenu::showState);
    connect(stack, &QUndoStack::cleanChanged, this, &EditMenu::showState);
    showState();
    qApp->installEventFilter(this);
}

EditMenu::~EditMenu()
{
    qApp->removeEventFilter(this);
}

void EditMenu::showState()
{
    const QUndoStack *stack = m_history.stack();
    const auto caption = [](const char *verb, const QString &step) {
        // A "&" of the step's own (in a description, say) is no mnemonic.
        QString shown = step;
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        return step.isEmpty() ? QString::fromUtf8(verb) : QStringLiteral("%1: %2").arg(QString::fromUtf8(verb), shown);
    };
    m_undo->setText(caption(kUndo, stack->canUndo() ? stack->undoText() : QString()));
    m_redo->setText(caption(kRedo, stack->canRedo() ? stack->redoText() : QString()));
    m_undo->setEnabled(stack->canUndo());
    m_redo->setEnabled(stack->canRedo());
}

void EditMenu::undo()
{
    // Typing not yet committed becomes a step first, and is what is undone.
    commitFocusedEdit(m_window);
    m_history.undo();
}

void EditMenu::redo()
{
    commitFocusedEdit(m_window);
    m_history.redo();
}

bool EditMenu::eventFilter(QObject *watched, QEvent *event)
{
    // An edit claims the undo keys for itself even when it has nothing to
    // undo; then the document's undo is what the user means.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        if (edit && edit->window() == m_window && !edit->isReadOnly()) {
            if ((key->matches(QKeySequence::Undo) && !edit->isUndoAvailable())
                || (isRedoKey(key) && !edit->isRedoAvailable())) {
                event->ignore();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
