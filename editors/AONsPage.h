#pragma once

#include "OrderedList.h"
#include "PageUi.h"

#include "ui_AONsPage.h"

#include <QObject>

class SettingsDocument;

// The caller-ID channels page: groups of channels with the way the caller's
// number is transferred on them.
class AONsPage : public QObject, private PageUi<Ui::AONsPage>, public OrderedList
{
public:
    AONsPage(SettingsDocument &document, QWidget *tab, QObject *parent = nullptr);

    Ui::AONsPage &widgets() { return *ui; }

    void clear();
    void fill();
    void lbAONsClick();
    void btAONNewClick();
    void btAONSaveClick();
    void btAONDelClick();

    QListWidget *orderedList() const override { return ui->lbAONs; }
    void exchange(int row) override;

    // The type's name, or the number itself for a type outside the four known.
    static QString typeText(qint32 type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int selectedRow() const;
    void selectRow(int row);
    QListWidgetItem *makeEntry(const QByteArray &nodes, qint32 type) const;

    SettingsDocument &m_document;
};
