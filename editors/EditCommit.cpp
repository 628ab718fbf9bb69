#include "EditCommit.h"

#include "document/AppError.h"
#include "settings/Cp1251.h"
#include "settings/TextCharacters.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QValidator>

#include <limits>

namespace {
const char kProperty[] = "korvanEditCommit";
int g_exitFailures = 0;
constexpr int kDefaultMaxLength = 32767;

bool betweenControls(Qt::FocusReason reason)
{
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

// What an edit accepts from the user: characters that code page 1251 holds (the
// model keeps that code page; another character would be stored as "?" while
// the edit went on showing it), no control character the text did not hold
// before (a pasted line break would become lines of the settings text of their
// own; a TAB that a file gave the text stays editable), and no more characters
// than the field's capacity. The capacity limits typing only: a longer text the program put into
// the edit stays whole, and may be shortened, but not lengthened.
class PanelInputValidator : public QValidator
{
public:
    PanelInputValidator(QLineEdit *edit, int capacity) : QValidator(edit), m_capacity(capacity), m_last(edit->text())
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_last = text; });
    }

    // The program's own text passes whole (the edit validates it as well).
    void setProgramText(bool on) { m_programText = on; }

    State validate(QString &input, int &pos) const override
    {
        if (m_programText)
            return Acceptable;
        if (!cp1251::unrepresentable(input).isEmpty() || textchars::addsControl(m_last, input)) {
            QApplication::beep();
            return Invalid;
        }
        const qsizetype allowed = qMax<qsizetype>(m_capacity, m_last.size());
        if (m_capacity > 0 && input.size() > allowed) {
            // As a length limit does: what was typed or pasted past the room is dropped.
            const qsizetype excess = input.size() - allowed;
            const qsizetype from = qBound<qsizetype>(0, pos - excess, input.size() - excess);
            input.remove(from, excess);
            pos = int(from);
            if (input == m_last)
                QApplication::beep();
        }
        return Acceptable;
    }

private:
    int m_capacity; // 0: no limit
    QString m_last;
    bool m_programText = false;
};

// Texts that are no part of the configuration but are kept in an ini line (a
// connection string, a user name) or name a stored row (an office identifier).
class NoControlValidator : public QValidator
{
public:
    explicit NoControlValidator(QLineEdit *edit) : QValidator(edit), m_last(edit->text())
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_last = text; });
    }

    State validate(QString &input, int &) const override
    {
        if (textchars::addsControl(m_last, input)) {
            QApplication::beep();
            return Invalid;
        }
        return Acceptable;
    }

private:
    QString m_last;
};

void refuseControlCharacters(QLineEdit *edit)
{
    edit->setValidator(new NoControlValidator(edit));
}

EditCommit::EditCommit(QLineEdit *edit) : QObject(edit), m_edit(edit)
{
    edit->installEventFilter(this);
    // The layout's length limit is the field's capacity; the edit itself must not
    // cut a text the program puts into it (its own default limit is 32,767).
    const int capacity = edit->maxLength() == kDefaultMaxLength ? 0 : edit->maxLength();
    edit->setMaxLength(std::numeric_limits<int>::max());
    m_validator = new PanelInputValidator(edit, capacity);
    edit->setValidator(m_validator);
    connect(edit, &QLineEdit::textEdited, this, [this] { m_changed = true; });
}

EditCommit *EditCommit::attach(QLineEdit *edit)
{
    if (EditCommit *existing = of(edit))
        return existing;
    auto *c = new EditCommit(edit);
    edit->setProperty(kProperty, QVariant::fromValue(static_cast<QObject *>(c)));
    return c;
}

EditCommit *EditCommit::of(QLineEdit *edit)
{
    return qobject_cast<EditCommit *>(edit->property(kProperty).value<QObject *>());
}

void EditCommit::setText(const QString &text)
{
    m_validator->setProgramText(true);
    m_edit->setText(text);
    m_validator->setProgramText(false);
    m_changed = false;
}

bool EditCommit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edit)
        return false;
    if (event->type() == QEvent::FocusIn && betweenControls(static_cast<QFocusEvent *>(event)->reason())) {
        if (m_enter)
            runCommand(m_edit->window(), m_enter);
    } else if (event->type() == QEvent::FocusOut && betweenControls(static_cast<QFocusEvent *>(event)->reason())) {
        runExit();
    }
    return false;
}

void EditCommit::runExit()
{
    if (m_exit && !runCommand(m_edit->window(), m_exit))
        ++g_exitFailures;
    else if (m_changed)
        // The typing is the document's now, to be undone as its step; the
        // edit keeps none of it to undo on its own.
        setText(m_edit->text());
    m_changed = false;
}

void EditCommit::commitTyping()
{
    if (m_changed)
        runExit();
}

int EditCommit::exitFailures()
{
    return g_exitFailures;
}

void setEditText(QLineEdit *edit, const QString &text)
{
    if (EditCommit *c = EditCommit::of(edit))
        c->setText(text);
    else
        edit->setText(text);
}

void commitFocusedEdit(QWidget *window)
{
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused->window() == window) {
        focused->clearFocus();
        focused->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Another window of the program is active (the check's, say): the edit
    // keeps the focus it has in its own window, and its typing is committed as
    // if it had been left.
    auto *edit = qobject_cast<QLineEdit *>(window->focusWidget());
    if (EditCommit *commit = edit ? EditCommit::of(edit) : nullptr)
        commit->commitTyping();
}
