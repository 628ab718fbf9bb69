#include "EditCommit.h"

#include "app/AppError.h"
#include "settings/Cp1251.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QValidator>

namespace {
const char kProperty[] = "korvanEditCommit";

// The model keeps code page 1251: a character it cannot hold would be stored as
// "?" while the edit went on showing it. Such input is refused as it comes.
class Cp1251Validator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        if (cp1251::unrepresentable(input).isEmpty())
            return Acceptable;
        QApplication::beep();
        return Invalid;
    }
};

bool betweenControls(Qt::FocusReason reason)
{
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}
} // namespace

EditCommit::EditCommit(QLineEdit *edit) : QObject(edit), m_edit(edit)
{
    edit->installEventFilter(this);
    if (!edit->validator())
        edit->setValidator(new Cp1251Validator(edit));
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
    m_edit->setText(text);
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
        if (m_exit)
            runCommand(m_edit->window(), m_exit);
        m_changed = false;
    }
    return false;
}

void setEditText(QLineEdit *edit, const QString &text)
{
    if (EditCommit *c = EditCommit::of(edit))
        c->setText(text);
    else
        edit->setText(text);
}
