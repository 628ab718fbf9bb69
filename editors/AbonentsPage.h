#pragma once

#include "RecordsPage.h"
#include "PageUi.h"

#include "ui_AbonentsPage.h"

#include <memory>

class DocumentModels;
class QAction;
class SubscriberLines;
struct TAbonentRec;

// The subscribers page: the list of subscribers, their edit panel with the
// intercept lists, and the duplicate-number warning.
class AbonentsPage : private PageUi<Ui::AbonentsPage>, public RecordsPage<TAbonentRec>
{

public:
    AbonentsPage(SettingsDocument &document, DocumentModels &models, QWidget *tab, QObject *parent = nullptr);
    ~AbonentsPage() override;

    Ui::AbonentsPage &widgets() { return *ui; }

    void btAbonNewClick();
    void btAbonSaveClick();
    void btAbonDelClick();
    void btInterceptListAddClick();
    void btInterceptListDelClick();
    void edAbonentNumberChange();
    // Shows or hides the warning from the number check of the whole model.
    bool CheckNumberConsistency();
    // Shows or hides the warning for the numbers as they are, checking nothing.
    void showDuplicates();
    void FillInterceptCandidates();
    // The warning was clicked: the first subscriber with a shared number is selected.
    void selectFirstDuplicate();
    // "Изменить выделенные…": one change for every selected subscriber.
    void editSelected();
    QAction *editSelectedAction() const { return m_editSelected; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void loadPanel(int row) override;
    void clearPanel() override;
    void appendDefaultRecord() override;
    SortKey sortKey(int row, int column) const override;
    QString deleteName(int row) const override;
    void afterDelete() override;

private:
    QLabel *m_sharedNumbers = nullptr; // the shared numbers under the warning
    SubscriberLines *m_intercept;      // whom the subscriber shown intercepts
    SubscriberLines *m_candidates;     // whom it could intercept besides
    QAction *m_editSelected;
};
