#pragma once

// One change for many subscribers at once: only the members given change, in
// every subscriber named, and nothing else of them.

#include <QByteArray>

#include <optional>
#include <vector>

struct TAtsSettings;

struct AbonentBulkChange
{
    std::optional<QByteArray> AK; // code page 1251 texts
    std::optional<qint32> TimeOut;
    std::optional<QByteArray> AAPostBox;
    std::optional<QByteArray> AON;
    std::optional<quint8> IncomingNotification;
    std::optional<quint8> PlantPlace;

    bool isEmpty() const { return !AK && !TimeOut && !AAPostBox && !AON && !IncomingNotification && !PlantPlace; }
};

// `rows` index the subscribers; those out of range are passed over.
void applyBulkChange(TAtsSettings &model, const std::vector<int> &rows, const AbonentBulkChange &change);
