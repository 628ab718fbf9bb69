#pragma once

#include "RecordsPage.h"
#include "PageUi.h"

#include "ui_ServicesPage.h"

#include <memory>

class DocumentModels;

struct TServiceRec;

// The services page: service numbers with their scenario index and description.
class ServicesPage : private PageUi<Ui::ServicesPage>, public RecordsPage<TServiceRec>
{

public:
    // `checkNumbers` runs the number check of the subscribers page.
    ServicesPage(SettingsDocument &document, DocumentModels &models, QWidget *tab, std::function<void()> checkNumbers,
                 QObject *parent = nullptr);
    ~ServicesPage() override;

    Ui::ServicesPage &widgets() { return *ui; }

    void btServiceNewClick();
    void btServiceSaveClick();
    void btServiceDelClick();
    void edServiceNumberChange();

protected:
    void loadPanel(int row) override;
    void clearPanel() override;
    void appendDefaultRecord() override;
    SortKey sortKey(int row, int column) const override;
    QString deleteName(int row) const override;
    void afterDelete() override;

private:
    std::function<void()> m_checkNumbers;
};
