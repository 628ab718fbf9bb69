/*
 * Collects one set of changes for several subscribers and leaves applying it to the caller.
 * addField pairs each editor with a check box, the constructor lays the pairs out in a grid, and
 * change() returns values for the checked pairs only. Toggling a box runs showEnabled, so OK is
 * available only while at least one box is checked.
 */
#include "BulkEditDialog.h"

#include "EditCommit.h"
#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "settings/IntegerText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *textEdit(QWidget *owner, int capacity)
{
    auto *edit = new QLineEdit(owner);
    // The panel's own rules: code page 1251 only, typing stops at the capacity.
    edit->setMaxLength(capacity);
    EditCommit::attach(edit);
    return edit;
}

} // namespace

BulkEditDialog::BulkEditDialog(QWidget *owner, int count) : QDialog(owner)
{
    setObjectName(QStringLiteral("BulkEditDialog"));
    setWindowTitle(QStringLiteral("Изменение %1 абонентов").arg(count));
    auto *grid = new QGridLayout;
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(QStringLiteral("Изменятся только отмеченные поля, у всех выделенных абонентов."), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addLayout(grid);

    auto *timeout = new QLineEdit(this);
    // Without bounds the validator admits any int, negative ones included.
    timeout->setValidator(new QIntValidator(timeout));
    m_channels = addField("edBulkNodes", QStringLiteral("Каналы"), textEdit(this, decltype(TAbonentRec::AK)::capacity));
    m_timeout = addField("edBulkTimeout", QStringLiteral("Таймаут на ответ, мс"), timeout);
    m_postBox = addField("edBulkPostBox", QStringLiteral("Почтовый ящик автоответчика"),
                         textEdit(this, decltype(TAbonentRec::AAPostBox)::capacity));
    m_aon = addField("edBulkAON", QStringLiteral("АОН"), textEdit(this, decltype(TAbonentRec::AON)::capacity));
    m_notify = addField("cbBulkIncomingNotification", QString(),
                        new QCheckBox(QStringLiteral("Оповещать о входящем вызове"), this));
    m_plant = addField("cbBulkPlant", QString(), new QCheckBox(QStringLiteral("Абонент находится на выносе"), this));
    for (const Field *f : {&m_channels, &m_timeout, &m_postBox, &m_aon, &m_notify, &m_plant}) {
        const int row = grid->rowCount();
        grid->addWidget(f->change, row, 0);
        // An editor with a separate caption takes column 2 beside its label. The two check boxes
        // carry their own text and have no label, so they span columns 1 and 2.
        if (auto *label = f->editor->property("bulkLabel").value<QLabel *>()) {
            grid->addWidget(label, row, 1);
            grid->addWidget(f->editor, row, 2);
        } else {
            grid->addWidget(f->editor, row, 1, 1, 2);
        }
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(QStringLiteral("Изменить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Has to follow the creation of m_ok. No box is checked yet, so OK starts disabled.
    showEnabled();
}

BulkEditDialog::Field BulkEditDialog::addField(const char *name, const QString &label, QWidget *editor)
{
    editor->setObjectName(QString::fromLatin1(name));
    auto *box = new QCheckBox(QStringLiteral("изменить"), this);
    // The first two characters of the name are replaced, so edBulkNodes gives the box
    // chgBulkNodes. A name passed here needs a two-letter prefix to lose.
    box->setObjectName(QStringLiteral("chg") + QString::fromLatin1(name).mid(2));
    if (!label.isEmpty()) {
        auto *l = new QLabel(label, this);
        l->setBuddy(editor);
        // Field has no member for the label, so the label travels to the grid loop in the
        // constructor as a property of the editor.
        editor->setProperty("bulkLabel", QVariant::fromValue(l));
    }
    // toggled also fires when the handlers below check the box from code, so typing a value
    // enables OK too. Unchecking the box later keeps the text in the editor but leaves it out of
    // change().
    connect(box, &QCheckBox::toggled, this, &BulkEditDialog::showEnabled);
    // Typing into a member means changing it.
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        connect(edit, &QLineEdit::textEdited, box, [box] { box->setChecked(true); });
    else if (auto *check = qobject_cast<QCheckBox *>(editor))
        connect(check, &QCheckBox::clicked, box, [box] { box->setChecked(true); });
    return Field{box, editor};
}

void BulkEditDialog::showEnabled()
{
    bool any = false;
    for (const Field *f : {&m_channels, &m_timeout, &m_postBox, &m_aon, &m_notify, &m_plant})
        any = any || f->change->isChecked();
    m_ok->setEnabled(any);
}

// The box decides, not the content: a checked edit left empty is still a value to store, while
// text beside an unchecked box is ignored.
AbonentBulkChange BulkEditDialog::change() const
{
    AbonentBulkChange c;
    // The casts are unchecked and rely on the constructor having made a QLineEdit for each text
    // member and a QCheckBox for each flag. Changing an editor's type there means changing its
    // reader here.
    const auto text = [](const Field &f) { return cp1251::encode(static_cast<QLineEdit *>(f.editor)->text()); };
    const auto flag = [](const Field &f) { return quint8(static_cast<QCheckBox *>(f.editor)->isChecked() ? 1 : 0); };
    if (m_channels.change->isChecked())
        c.AK = text(m_channels);
    if (m_timeout.change->isChecked())
        c.TimeOut = readInteger(text(m_timeout), -1); // as the panel reads an empty or unreadable one
    if (m_postBox.change->isChecked())
        c.AAPostBox = text(m_postBox);
    if (m_aon.change->isChecked())
        c.AON = text(m_aon);
    if (m_notify.change->isChecked())
        c.IncomingNotification = flag(m_notify);
    if (m_plant.change->isChecked())
        c.PlantPlace = flag(m_plant);
    return c;
}
