#pragma once

#include "RecordsPage.h"
#include "PageUi.h"

#include "ui_IncomingPage.h"

class DocumentModels;
class SubscriberLines;
struct TIncomingMaskRec;

// The incoming masks page: each mask with its description and the ordered
// subscriber numbers that receive the calls it matches.
class IncomingPage : private PageUi<Ui::IncomingPage>, public RecordsPage<TIncomingMaskRec>
{
public:
    IncomingPage(SettingsDocument &document, DocumentModels &models, QWidget *tab, QObject *parent = nullptr);

    Ui::IncomingPage &widgets() { return *ui; }

    void btInNewClick();
    void btInSaveClick();
    void btInDelClick();
    void btSetDefMaskClick();
    void btSetEmptyMaskClick();
    void btAddAbonentClick();
    void btDelAbonentClick();
    void sbFileUpClick();
    void sbFileDownClick();
    void FillMaskCandidates();
    // On a switch to the page: reselect the focused (or first) mask so that the
    // panel is loaded again against the subscribers as they are now.
    void reselect();

protected:
    void loadPanel(int row) override;
    void clearPanel() override;
    void appendDefaultRecord() override;
    SortKey sortKey(int row, int column) const override;
    QString deleteName(int row) const override;

private:
    void showCheckedNumbers(int first, int last);
    void moveNumber(int step);

    SubscriberLines *m_numbers;    // the subscribers of the mask shown, in call order
    SubscriberLines *m_candidates; // the other subscribers
    QByteArray m_shownNumbers;     // the numbers the panel was loaded with
};
