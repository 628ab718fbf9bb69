#pragma once

// "Изменить выделенные…": the members that make sense for many subscribers at
// once, each with its own "изменить" box; only the checked ones change.

#include "tables/BulkEdit.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

class BulkEditDialog : public QDialog
{
    Q_OBJECT

public:
    // `count`: how many subscribers the change is for (in the caption).
    BulkEditDialog(QWidget *owner, int count);

    // The change the dialog holds: the checked members with their values.
    AbonentBulkChange change() const;

private:
    struct Field
    {
        QCheckBox *change;
        QWidget *editor;
    };
    Field addField(const char *name, const QString &label, QWidget *editor);
    void showEnabled();

    Field m_channels, m_timeout, m_postBox, m_aon, m_notify, m_plant;
    class QPushButton *m_ok;
};
