#pragma once

#include "ListPage.h"
#include "RecordList.h"
#include "document/SettingsDocument.h"
#include "settings/AtsSettings.h"

#include <memory>
#include <vector>

// A list page over one record list of the model (row i is record i): what
// the list itself asks of its records, the same for every such list.
template<typename Rec>
class RecordsPage : public ListPage
{
public:
    using Records = std::vector<std::unique_ptr<Rec>> TAtsSettings::*;

    RecordsPage(Records records, SettingsDocument &document, TextListModel *model, QTreeView *list, QWidget *panel,
                QLabel *panelCaption, QObject *parent)
        : ListPage(document, model, list, panel, panelCaption, parent), m_records(records)
    {
    }

protected:
    // The record of a row; none outside the list.
    Rec *record(int row) const
    {
        auto &list = records();
        return row >= 0 && size_t(row) < list.size() ? list[size_t(row)].get() : nullptr;
    }
    int recordCount() const override { return int(records().size()); }
    void removeRecords(const std::vector<int> &rowsDescending) override { removeRows(records(), rowsDescending); }
    void reorderRecords(const std::vector<int> &order) override { reorderRows(records(), order); }

private:
    std::vector<std::unique_ptr<Rec>> &records() const
    {
        return const_cast<RecordsPage *>(this)->document().model().*m_records;
    }

    Records m_records;
};
