#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <functional>

// A flat table over one list of the document: row i is element i, the cell
// texts come from the page that owns the list. The list itself lives in the
// document; whoever changes it tells the model, which tells every view.
class TextListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using Count = std::function<int()>;
    using Text = std::function<QString(int row, int column)>;
    using Extra = std::function<QVariant(int row, int role)>;

    TextListModel(const QStringList &headers, Count count, Text text, QObject *parent = nullptr);

    // Roles other than the text and alignment (for a delegate's own data).
    void setExtra(Extra extra) { m_extra = std::move(extra); }
    void setColumnAlignment(int column, Qt::Alignment alignment) { m_alignments.insert(column, alignment); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The elements first..last hold new values.
    void rowsChanged(int first, int last);
    void allRowsChanged();
    // The list is about to grow by `count` elements at `row`, or has grown.
    void beginInsert(int row, int count) { beginInsertRows(QModelIndex(), row, row + count - 1); }
    void endInsert() { endInsertRows(); }
    void beginRemove(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
    void endRemove() { endRemoveRows(); }
    // The list was replaced or reordered as a whole.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

private:
    QStringList m_headers;
    Count m_count;
    Text m_text;
    Extra m_extra;
    QHash<int, Qt::Alignment> m_alignments;
};
