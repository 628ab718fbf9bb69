/*
 * Keeps the one set of prompts the program uses, creating the Qt one at the first request if none
 * was installed by then.
 */
#include "Prompts.h"

#include "QtPrompts.h"

namespace {

std::unique_ptr<Prompts> &current()
{
    static std::unique_ptr<Prompts> p;
    return p;
}

} // namespace

Prompts &Prompts::instance()
{
    auto &p = current();
    if (!p)
        p = std::make_unique<QtPrompts>();
    return *p;
}

void Prompts::install(std::unique_ptr<Prompts> prompts)
{
    // A reference obtained earlier from instance() dangles after this assignment.
    current() = std::move(prompts);
}

int Prompts::show(QWidget *owner, const QString &caption, const QString &text, Icon icon, int buttons,
                  int defaultButton)
{
    Message m;
    m.owner = owner;
    m.caption = caption;
    m.text = text;
    m.icon = icon;
    m.buttons = buttons;
    m.defaultButton = defaultButton;
    return instance().message(m);
}
