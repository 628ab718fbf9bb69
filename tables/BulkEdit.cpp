/*
 * Copies the given members of one change into each subscriber listed; a row named twice just gets
 * the same values again.
 */
#include "tables/BulkEdit.h"

#include "settings/AtsSettings.h"

void applyBulkChange(TAtsSettings &model, const std::vector<int> &rows, const AbonentBulkChange &change)
{
    for (int row : rows) {
        if (row < 0 || size_t(row) >= model.Abonents.size())
            continue;
        TAbonentRec &r = *model.Abonents[size_t(row)];
        // Tests whether a value was given, not what it is: an empty text or 0 is written too.
        if (change.AK)
            r.AK = *change.AK;
        if (change.TimeOut)
            r.TimeOut = *change.TimeOut;
        if (change.AAPostBox)
            r.AAPostBox = *change.AAPostBox;
        if (change.AON)
            r.AON = *change.AON;
        if (change.IncomingNotification)
            r.IncomingNotification = *change.IncomingNotification;
        if (change.PlantPlace)
            r.PlantPlace = *change.PlantPlace;
    }
}
