#pragma once

#include "OrderedList.h"
#include "PageUi.h"

#include "ui_AONsPage.h"

#include <QObject>

class DocumentModels;
struct ListRestore;
class SettingsDocument;
class TextListModel;

// The caller-ID channels page: groups of channels with the way the caller's
// number is transferred on them.
class AONsPage : public QObject, private PageUi<Ui::AONsPage>, public OrderedList
{
public:
    AONsPage(SettingsDocument &document, DocumentModels &models, QWidget *tab, QObject *parent = nullptr);

    Ui::AONsPage &widgets() { return *ui; }

    void clear();
    void fill();
    void lbAONsClick();
    // After an undo or redo: the first entry it changed is selected and shown.
    void showRestored(const ListRestore &restore);
    void btAONNewClick();
    void btAONSaveClick();
    void btAONDelClick();

    QListView *orderedList() const override { return ui->lbAONs; }
    void exchange(int row) override;

    // The type's name, or the number itself for a type outside the four known.
    static QString typeText(qint32 type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    void loadSelected() override { lbAONsClick(); }
    void saveSelected() override { btAONSaveClick(); }

private:
    SettingsDocument &m_document;
    TextListModel *m_model;
};
