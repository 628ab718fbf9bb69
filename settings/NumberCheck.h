#pragma once

#include <QByteArray>
#include <QList>

struct TAtsSettings;

// Whether two subscribers share a number (exact comparison, empty numbers
// included). Also drops from every incoming mask each number that no subscriber
// has (ignoring letter case) and stores every mask's list rejoined, so a list
// saved with blanks after its commas comes back without them.
bool CheckNumberConsistency(TAtsSettings &settings);

// The numbers that two or more subscribers share (exact comparison, the empty
// number included), each once, in the order their first subscriber stands.
QList<QByteArray> duplicatedNumbers(const TAtsSettings &settings);
