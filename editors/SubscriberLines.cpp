#include "SubscriberLines.h"

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"

#include <QListWidget>

QListWidgetItem *makeSubscriberLine(TAbonentRec *rec)
{
    auto *line = new QListWidgetItem(
        QStringLiteral("%1=%2").arg(cp1251::decode(rec->Number), cp1251::decode(rec->Desc)));
    line->setData(Qt::UserRole, QVariant::fromValue(quintptr(rec)));
    return line;
}

TAbonentRec *subscriberOfLine(const QListWidgetItem *line)
{
    return reinterpret_cast<TAbonentRec *>(line->data(Qt::UserRole).value<quintptr>());
}

bool lineRefersTo(const QListWidget *list, const TAbonentRec *rec)
{
    for (int i = 0; i < list->count(); ++i) {
        if (subscriberOfLine(list->item(i)) == rec)
            return true;
    }
    return false;
}
