#pragma once

#include <QString>

class QListWidget;
class QListWidgetItem;
struct TAbonentRec;
struct TAtsSettings;

// Entries of the panel lists that name subscribers: "number=description",
// together with the subscriber they were made for.
QListWidgetItem *makeSubscriberLine(TAbonentRec *rec);
TAbonentRec *subscriberOfLine(const QListWidgetItem *line);
// The subscriber an entry refers to, if it is still in the model.
bool lineRefersTo(const QListWidget *list, const TAbonentRec *rec);
