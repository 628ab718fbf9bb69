/*
 * Presents a list owned elsewhere as a table, holding only headers, alignments and callbacks. Each
 * view request asks the callbacks again for the row count and cell text, so nothing here goes
 * stale, but views repaint only after the owner reports a change through rowsChanged() or the
 * begin and end calls.
 */
#include "TextListModel.h"

TextListModel::TextListModel(const QStringList &headers, Count count, Text text, QObject *parent)
    : QAbstractTableModel(parent), m_headers(headers), m_count(std::move(count)), m_text(std::move(text))
{
}

int TextListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count();
}

int TextListModel::columnCount(const QModelIndex &parent) const
{
    // There is one column even without headers, so a plain list still shows its texts.
    return parent.isValid() ? 0 : int(qMax<qsizetype>(1, m_headers.size()));
}

QVariant TextListModel::data(const QModelIndex &index, int role) const
{
    // The count is asked afresh, which keeps a row past the list's present end from reaching the
    // text callback.
    if (!index.isValid() || index.row() >= m_count())
        return {};
    if (role == Qt::DisplayRole)
        return m_text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        const auto it = m_alignments.constFind(index.column());
        // A column with no alignment set gives an empty value, leaving the choice to the view.
        return it == m_alignments.cend() ? QVariant() : QVariant(int(it.value()));
    }
    return m_extra ? m_extra(index.row(), role) : QVariant();
}

QVariant TextListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    // The whole caption also as a tooltip: a narrow column shows it elided.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_headers[section];
    if (role == Qt::TextAlignmentRole) {
        const auto it = m_alignments.constFind(section);
        return it == m_alignments.cend() ? QVariant() : QVariant(int(it.value()));
    }
    return {};
}

void TextListModel::rowsChanged(int first, int last)
{
    if (first < 0 || last < first || last >= rowCount())
        return;
    emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void TextListModel::allRowsChanged()
{
    // For an empty list this passes 0 and -1, which rowsChanged() ignores.
    rowsChanged(0, rowCount() - 1);
}
