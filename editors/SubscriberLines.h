#pragma once

#include <QAbstractListModel>
#include <QString>

#include <memory>
#include <vector>

class TextListModel;
struct TAbonentRec;

// The panel lists that name subscribers ("number=description"): a mask's
// numbers, a subscriber's intercept list and the candidates for either. Each
// entry remembers the subscriber it was made for. The list follows the
// subscribers' own list model: an entry's text changes with its subscriber,
// and an entry whose subscriber is gone keeps its text but refers to none.
class SubscriberLines : public QAbstractListModel
{
    Q_OBJECT

public:
    using Subscribers = std::vector<std::unique_ptr<TAbonentRec>>;

    SubscriberLines(const Subscribers &subscribers, TextListModel *subscriberModel, QObject *parent = nullptr);

    static QString lineText(const TAbonentRec &rec);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setLines(const std::vector<TAbonentRec *> &subscribers);
    void clear() { setLines({}); }
    int count() const { return int(m_lines.size()); }
    // The subscriber of an entry; none when it has left the model.
    TAbonentRec *subscriber(int row) const;
    QString text(int row) const;
    bool refersTo(const TAbonentRec *rec) const;
    // The subscribers the entries still refer to, in list order.
    std::vector<TAbonentRec *> liveSubscribers() const;

    // Moves entry `row` out of this list to the end of `to`.
    void moveTo(int row, SubscriberLines &to);
    void exchange(int row); // with row + 1

private:
    struct Line
    {
        TAbonentRec *rec;
        QString text;
    };
    void forgetRows(int first, int last);
    void refreshRows(int first, int last);
    void recheckAll();

    const Subscribers &m_subscribers;
    std::vector<Line> m_lines;
};
