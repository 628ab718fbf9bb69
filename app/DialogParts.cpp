/*
 * Builds the common pieces of a list dialog so that they are named and behave alike. A caller
 * starts with column(), which installs the layout on the dialog, and passes that layout to the
 * functions that append the text and the closing row. The tree from list() is only created and set
 * up, so the caller still has to place it. The widgets get Qt parents that own them, and callers
 * do not delete the returned pointers.
 */
#include "DialogParts.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace dialogparts {

QVBoxLayout *column(QDialog *dialog, const QString &objectName, const QString &caption)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(caption);
    return new QVBoxLayout(dialog);
}

QLabel *addText(QVBoxLayout *column, QWidget *parent, const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text, parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    label->setWordWrap(true);
    column->addWidget(label);
    return label;
}

QTreeWidget *list(QWidget *parent, const QString &objectName, const QStringList &headers)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(objectName);
    if (!headers.isEmpty()) {
        tree->setColumnCount(int(headers.size()));
        tree->setHeaderLabels(headers);
    }
    tree->setUniformRowHeights(true);
    return tree;
}

QPushButton *addButton(QDialogButtonBox *row, const QString &text, QDialogButtonBox::ButtonRole role,
                       const QString &objectName)
{
    QPushButton *button = row->addButton(text, role);
    button->setObjectName(objectName);
    return button;
}

QDialogButtonBox *addCloseRow(QDialog *dialog, QVBoxLayout *column)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Only the caption changes: the button keeps its reject role, so a click still emits
    // rejected() and ends the dialog.
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    return buttons;
}

void setBold(QTreeWidgetItem *item)
{
    QFont bold = item->font(0);
    bold.setBold(true);
    item->setFont(0, bold);
}

} // namespace dialogparts
