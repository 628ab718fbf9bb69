#pragma once

#include "OrderedList.h"
#include "PageUi.h"

#include "ui_MasksPage.h"

#include <QObject>

class DocumentModels;
struct ListRestore;
class SettingsDocument;
class TextListModel;

// The number masks page: an ordered list of masks of digits and "x".
class MasksPage : public QObject, private PageUi<Ui::MasksPage>, public OrderedList
{
public:
    MasksPage(SettingsDocument &document, DocumentModels &models, QWidget *tab, QObject *parent = nullptr);

    Ui::MasksPage &widgets() { return *ui; }

    void clear();
    void fill();
    void lbMasksClick();
    // After an undo or redo: the first entry it changed is selected and shown.
    void showRestored(const ListRestore &restore);
    void btMaskNewClick();
    void btMaskSaveClick();
    void btMaskDelClick();

    QListView *orderedList() const override { return ui->lbMasks; }
    void exchange(int row) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    void loadSelected() override { lbMasksClick(); }
    void saveSelected() override { btMaskSaveClick(); }

private:
    SettingsDocument &m_document;
    TextListModel *m_model;
};
