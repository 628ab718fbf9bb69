/*
 * Keeps a list of subscribers as pointers with a cached "number=description" text, in step with
 * the subscribers' own list model. Changed rows there refresh the matching texts here, rows about
 * to be removed turn their pointers to null, and a reset checks all entries against the records
 * that now exist. An entry whose subscriber is gone stays in the list with its last text, so
 * callers of subscriber() must expect null. liveSubscribers() leaves such entries out.
 */
#include "SubscriberLines.h"

#include "TextListModel.h"
#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"

#include <QSet>

// The subscribers are held by reference, so the vector must outlive this object. Row i of
// `subscriberModel` must stand for element i of it, since the handlers use the model's row numbers
// as indexes.
SubscriberLines::SubscriberLines(const Subscribers &subscribers, TextListModel *subscriberModel, QObject *parent)
    : QAbstractListModel(parent), m_subscribers(subscribers)
{
    connect(subscriberModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { refreshRows(first.row(), last.row()); });
    // Records still exist while they are about to be removed: the entries that
    // name them can be told apart from the others only now.
    connect(subscriberModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { forgetRows(first, last); });
    connect(subscriberModel, &QAbstractItemModel::modelReset, this, [this] { recheckAll(); });
}

QString SubscriberLines::lineText(const TAbonentRec &rec)
{
    return QStringLiteral("%1=%2").arg(cp1251::decode(rec.Number), cp1251::decode(rec.Desc));
}

int SubscriberLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SubscriberLines::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count() || role != Qt::DisplayRole)
        return {};
    return m_lines[size_t(index.row())].text;
}

// Replaces the whole list. The pointers must not be null, as each record is read at once for its
// text.
void SubscriberLines::setLines(const std::vector<TAbonentRec *> &subscribers)
{
    beginResetModel();
    m_lines.clear();
    m_lines.reserve(subscribers.size());
    for (TAbonentRec *rec : subscribers)
        m_lines.push_back(Line{rec, lineText(*rec)});
    endResetModel();
}

TAbonentRec *SubscriberLines::subscriber(int row) const
{
    return row >= 0 && row < count() ? m_lines[size_t(row)].rec : nullptr;
}

QString SubscriberLines::text(int row) const
{
    return row >= 0 && row < count() ? m_lines[size_t(row)].text : QString();
}

// Entries whose subscriber is gone hold null, so asking for null finds one of those.
bool SubscriberLines::refersTo(const TAbonentRec *rec) const
{
    for (const Line &line : m_lines) {
        if (line.rec == rec)
            return true;
    }
    return false;
}

std::vector<TAbonentRec *> SubscriberLines::liveSubscribers() const
{
    std::vector<TAbonentRec *> out;
    out.reserve(m_lines.size());
    for (const Line &line : m_lines) {
        if (line.rec)
            out.push_back(line.rec);
    }
    return out;
}

void SubscriberLines::moveTo(int row, SubscriberLines &to)
{
    if (row < 0 || row >= count())
        return;
    // The entry is copied out before the erase, and the removal is finished before the insertion
    // begins, so views of either list see a complete change each time.
    Line line = m_lines[size_t(row)];
    beginRemoveRows(QModelIndex(), row, row);
    m_lines.erase(m_lines.begin() + row);
    endRemoveRows();
    to.beginInsertRows(QModelIndex(), to.count(), to.count());
    to.m_lines.push_back(std::move(line));
    to.endInsertRows();
}

void SubscriberLines::exchange(int row)
{
    if (row < 0 || row + 1 >= count())
        return;
    // The move is announced as the lower entry going up, where the destination is simply `row`:
    // for row 3, entry 4 goes before 3. Describing it as row 3 going down would need destination
    // 5.
    beginMoveRows(QModelIndex(), row + 1, row + 1, QModelIndex(), row);
    std::swap(m_lines[size_t(row)], m_lines[size_t(row) + 1]);
    endMoveRows();
}

void SubscriberLines::forgetRows(int first, int last)
{
    QSet<const TAbonentRec *> gone;
    for (int row = first; row <= last && size_t(row) < m_subscribers.size(); ++row)
        gone.insert(m_subscribers[size_t(row)].get());
    for (Line &line : m_lines) {
        // Only the pointer is dropped; the text stays for display.
        if (gone.contains(line.rec))
            line.rec = nullptr;
    }
}

void SubscriberLines::refreshRows(int first, int last)
{
    QSet<const TAbonentRec *> changed;
    for (int row = first; row <= last && row >= 0 && size_t(row) < m_subscribers.size(); ++row)
        changed.insert(m_subscribers[size_t(row)].get());
    // One signal covers the span from the first changed entry to the last: if entries 2 and 5 get
    // new texts, 2 to 5 are reported. Nothing is sent when no text differs.
    int low = -1, high = -1;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        Line &line = m_lines[i];
        if (!line.rec || !changed.contains(line.rec))
            continue;
        const QString text = lineText(*line.rec);
        if (text == line.text)
            continue;
        line.text = text;
        low = low < 0 ? int(i) : low;
        high = int(i);
    }
    if (low >= 0)
        emit dataChanged(index(low), index(high));
}

void SubscriberLines::recheckAll()
{
    // After a reset an entry's pointer may lead to a deleted record. It is therefore only compared
    // with the live addresses first, and the record is read for its text once it has been found
    // among them.
    QSet<const TAbonentRec *> live;
    for (const auto &a : m_subscribers)
        live.insert(a.get());
    for (Line &line : m_lines) {
        if (line.rec && !live.contains(line.rec))
            line.rec = nullptr;
        if (line.rec)
            line.text = lineText(*line.rec);
    }
    // index(0) would be invalid for an empty list, so nothing is sent then.
    if (!m_lines.empty())
        emit dataChanged(index(0), index(count() - 1));
}
