#pragma once

// The parts the editor's list dialogs are made of, made one way: a column of
// a wrapped summary, a list and a row of buttons.

#include <QDialogButtonBox>
#include <QString>
#include <QStringList>

class QDialog;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace dialogparts {

// Names and captions the dialog; the column its parts stand in, top to bottom.
QVBoxLayout *column(QDialog *dialog, const QString &objectName, const QString &caption);

// A wrapped line of text added to the column; without a name when none is given.
QLabel *addText(QVBoxLayout *column, QWidget *parent, const QString &text, const QString &objectName = QString());

// A list of lines of equal height; with the column captions, when given.
QTreeWidget *list(QWidget *parent, const QString &objectName, const QStringList &headers = QStringList());

// A button of a row, named.
QPushButton *addButton(QDialogButtonBox *row, const QString &text, QDialogButtonBox::ButtonRole role,
                       const QString &objectName);

// The row of one button, "Закрыть", that closes the dialog; added to the column.
QDialogButtonBox *addCloseRow(QDialog *dialog, QVBoxLayout *column);

// A group's line in a list: bold.
void setBold(QTreeWidgetItem *item);

} // namespace dialogparts
