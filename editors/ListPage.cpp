#include "ListPage.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionHeader>

#include "ListFilter.h"

#include "PageCommands.h"
#include "TextListModel.h"
#include "document/EditHistory.h"
#include "document/SettingsDocument.h"

#include <QCollator>
#include <QHeaderView>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>

#include <algorithm>
#include <numeric>

void setCaptionBarColour(QLabel *caption, bool enabled)
{
    if (!caption)
        return;
    const int level = enabled ? 128 : 192;
    const QString style =
        QStringLiteral("background-color: rgb(%1,%1,%1); color: white; font-weight: bold; padding: 2px;").arg(level);
    if (caption->styleSheet() != style)
        caption->setStyleSheet(style);
}

namespace {

// The toolkit's headers clip a caption that does not fit; this style draws it
// elided to its section instead, in the look of the program's own style.
class ElidingHeaderStyle : public QProxyStyle
{
public:
    ElidingHeaderStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_HeaderLabel) {
            if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
                QStyleOptionHeader elided = *header;
                const int room = header->rect.width() - 2 * pixelMetric(PM_HeaderMargin, option, widget);
                elided.text = header->fontMetrics.elidedText(header->text, Qt::ElideRight, qMax(room, 0));
                QProxyStyle::drawControl(element, &elided, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

QStyle *ListPage::headerStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new ElidingHeaderStyle;
        style->setParent(qApp);
    }
    return style;
}

ListPage::ListPage(SettingsDocument &document, TextListModel *model, QTreeView *list, QWidget *panel,
                   QLabel *panelCaption, QObject *parent)
    : QObject(parent), m_document(document), m_model(model), m_list(list), m_panel(panel), m_caption(panelCaption)
{
    m_list->setModel(m_model);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                if (m_quiet)
                    return;
                std::vector<int> on, off;
                for (const QModelIndex &i : selected.indexes()) {
                    if (i.column() == 0)
                        on.push_back(i.row());
                }
                for (const QModelIndex &i : deselected.indexes()) {
                    if (i.column() == 0)
                        off.push_back(i.row());
                }
                onSelectionChanged(on, off);
            });
    m_list->header()->setSectionsClickable(true);
    // A column made narrower than its caption shows "…" (and the caption whole
    // in its tooltip), never a caption cut without a word.
    m_list->header()->setTextElideMode(Qt::ElideRight);
    m_list->header()->setStyle(headerStyle());
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) { sortByColumn(column); });
    // A window made larger or smaller (maximised, say) fits the columns anew,
    // as long as they are not the user's.
    m_list->viewport()->installEventFilter(this);
    setPanelEnabled(false);
}

bool ListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize && m_watchingWidths && !m_userWidths)
        fitColumns();
    return QObject::eventFilter(watched, event);
}

void ListPage::setColumnAlignment(int column, Qt::Alignment alignment)
{
    m_model->setColumnAlignment(column, alignment);
}

QString ListPage::cellText(int row, int column) const
{
    return m_model->data(m_model->index(row, column)).toString();
}

void ListPage::addFilter(const QString &name)
{
    m_filter = new ListFilter(m_list, name);
}

void ListPage::clear()
{
    m_quiet = true;
    m_model->beginReset();
    m_model->endReset();
    m_quiet = false;
    selectItem(-1, false, 0);
}

void ListPage::fill()
{
    // Another document: every row is shown again.
    if (m_filter)
        m_filter->edit()->clear();
    m_quiet = true;
    m_model->beginReset();
    m_model->endReset();
    m_quiet = false;
    fitColumns();
    if (recordCount() > 0)
        selectOnly(0);
    else
        selectItem(-1, false, 0);
}

void ListPage::fitColumns()
{
    if (!m_fitColumns)
        return;
    QHeaderView *header = m_list->header();
    if (!m_watchingWidths) {
        // From now on a width set otherwise than here is the user's (or
        // remembered from the last session) and stays as it is.
        m_watchingWidths = true;
        header->setResizeContentsPrecision(kFitRows);
        connect(header, &QHeaderView::sectionResized, this, [this] {
            if (!m_fitting)
                m_userWidths = true;
        });
    }
    if (m_userWidths)
        return;
    m_fitting = true;
    // The columns widen to what their first rows show, so that a mask or a
    // number is not cut to "495…"; the last one takes what is left.
    for (int c = 0; c + 1 < m_model->columnCount(); ++c) {
        const int wanted =
            qMin(qMax(static_cast<QAbstractItemView *>(m_list)->sizeHintForColumn(c), header->sectionSizeHint(c)),
                 kWidestFit);
        if (wanted > header->sectionSize(c))
            header->resizeSection(c, wanted);
    }
    yieldColumns();
    m_fitting = false;
}

void ListPage::yieldColumns()
{
    QHeaderView *header = m_list->header();
    int total = 0;
    for (int c = 0; c < header->count(); ++c)
        total += header->isSectionHidden(c) ? 0 : header->sectionSize(c);
    const int room = m_list->viewport()->width();
    for (int c : m_yielding) {
        if (total <= room)
            break;
        // Down to what the column's texts need, and never below a few letters
        // of the caption with its "…".
        const int texts = static_cast<QAbstractItemView *>(m_list)->sizeHintForColumn(c);
        const int least = qMax(texts, header->fontMetrics().horizontalAdvance(QStringLiteral("Опо…")) + 12);
        const int now = header->sectionSize(c);
        const int narrower = qMax(least, now - (total - room));
        if (narrower < now) {
            header->resizeSection(c, narrower);
            total -= now - narrower;
        }
    }
}

void ListPage::selectOnly(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row, 0);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list->scrollTo(index);
}

void ListPage::showRestored(const ListRestore &restore)
{
    if (!restore.changed())
        return;
    const int n = recordCount();
    if (n == 0) {
        selectItem(-1, false, 0);
        return;
    }
    const int row = qBound(0, restore.firstRow(), n - 1);
    if (m_filter && m_list->isRowHidden(row, QModelIndex()))
        m_filter->clear();
    // Selected quietly and loaded once: the row may be the one selected already.
    m_quiet = true;
    selectOnly(row);
    m_quiet = false;
    selectItem(row, true, selectedCount());
}

void ListPage::reveal(int row)
{
    if (row < 0 || row >= recordCount())
        return;
    if (m_filter && m_list->isRowHidden(row, QModelIndex()))
        m_filter->clear();
    selectOnly(row);
}

int ListPage::currentRow() const
{
    int best = -1;
    for (const QItemSelectionRange &r : m_list->selectionModel()->selection()) {
        if (best < 0 || r.top() < best)
            best = r.top();
    }
    return best;
}

int ListPage::selectedCount() const
{
    int count = 0;
    for (const QItemSelectionRange &r : m_list->selectionModel()->selection())
        count += r.height();
    return count;
}

bool ListPage::panelIsLive() const
{
    return m_panel->isEnabled() && selectedCount() == 1;
}

void ListPage::updateRow(int row)
{
    m_model->rowsChanged(row, row);
}

void ListPage::onSelectionChanged(const std::vector<int> &selected, const std::vector<int> &deselected)
{
    const int now = selectedCount();
    for (int row : deselected)
        selectItem(row, false, now);
    for (int row : selected)
        selectItem(row, true, now);
    // One entry left of several (a click on one of them, a Ctrl+click on the
    // others): the panel shows it, as it shows an entry selected alone.
    if (now == 1 && selected.empty() && !deselected.empty())
        selectItem(currentRow(), true, now);
}

void ListPage::selectItem(int row, bool selected, int selectedNow)
{
    const bool enable = row >= 0 && selected && selectedNow == 1;
    setPanelEnabled(enable);
    if (enable)
        loadPanel(row);
    else
        clearPanel();
}

void ListPage::setPanelEnabled(bool enabled)
{
    if (m_panel->isEnabled() != enabled)
        m_panel->setEnabled(enabled);
    setCaptionBarColour(m_caption, enabled);
}

void ListPage::newItem()
{
    // The new entry is shown and selected whatever the search holds.
    if (m_filter)
        m_filter->clear();
    EditHistory::Scope step(m_document.history(), QString::fromUtf8(m_stepNames.added));
    m_document.setModified(true);
    const int row = recordCount();
    m_quiet = true;
    m_model->beginInsert(row, 1);
    appendDefaultRecord();
    m_model->endInsert();
    m_quiet = false;
    selectOnly(row);
    m_document.notifyRecordsChanged();
}

void ListPage::deleteSelected()
{
    const int count = selectedCount();
    if (count == 0)
        return;
    const QString name = count == 1 ? deleteName(currentRow()) : QString::fromUtf8(m_stepNames.selected);
    if (!confirmDelete(m_list->window(), name))
        return;
    // A pending edit goes into its record first; that record may be one of
    // those about to go, which is harmless, but never into a record after them.
    m_list->setFocus();
    const QString stepName =
        count == 1 ? QStringLiteral("%1 %2").arg(QString::fromUtf8(m_stepNames.deleted), name)
                   : QStringLiteral("удаление %1").arg(countPhrase(count, m_stepNames.countOne, m_stepNames.countMany));
    EditHistory::Scope step(m_document.history(), stepName);
    m_document.setModified(true);
    std::vector<int> rows;
    for (const QItemSelectionRange &r : m_list->selectionModel()->selection()) {
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    m_quiet = true;
    m_list->clearSelection();
    // Each run of neighbouring rows goes in one removal, from the bottom up, so
    // that the rows above keep their numbers.
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1)
            ++j;
        const std::vector<int> run(rows.begin() + long(i), rows.begin() + long(j) + 1);
        m_model->beginRemove(run.back(), run.front());
        removeRecords(run);
        m_model->endRemove();
        i = j + 1;
    }
    m_quiet = false;
    if (recordCount() > 0)
        selectOnly(0);
    else
        selectItem(-1, false, 0);
    m_list->setFocus();
    afterDelete();
    m_document.notifyRecordsChanged();
}

void ListPage::sortByColumn(int column)
{
    EditHistory::Scope step(m_document.history(), QString::fromUtf8(m_stepNames.sorted));
    m_sortState = m_sortState == column + 1 ? -(column + 1) : column + 1;
    const int c = std::abs(m_sortState) - 1;
    const bool ascending = m_sortState > 0;
    // Keys are made once per row, not once per comparison.
    const int n = recordCount();
    std::vector<SortKey> keys;
    std::vector<QCollatorSortKey> collated;
    keys.reserve(size_t(n));
    for (int row = 0; row < n; ++row)
        keys.push_back(sortKey(row, c));
    const bool numeric = n > 0 && keys.front().numeric;
    if (!numeric) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collated.reserve(size_t(n));
        for (const SortKey &k : keys)
            collated.push_back(collator.sortKey(k.text));
    }
    auto compare = [&](int a, int b) {
        if (numeric)
            return keys[size_t(a)].number < keys[size_t(b)].number
                       ? -1
                       : (keys[size_t(a)].number > keys[size_t(b)].number ? 1 : 0);
        return collated[size_t(a)].compare(collated[size_t(b)]);
    };
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int r = compare(a, b);
        return ascending ? r < 0 : r > 0;
    });

    std::vector<bool> wasSelected(order.size(), false);
    for (const QItemSelectionRange &r : m_list->selectionModel()->selection()) {
        for (int row = r.top(); row <= r.bottom(); ++row)
            wasSelected[size_t(row)] = true;
    }
    const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;

    m_quiet = true;
    m_model->beginReset();
    reorderRecords(order);
    m_model->endReset();
    // The same records stay selected; the panel keeps what it shows.
    QItemSelection selection;
    for (size_t i = 0; i < order.size(); ++i) {
        if (wasSelected[size_t(order[i])]) {
            const QModelIndex idx = m_model->index(int(i), 0);
            selection.select(idx, idx);
        }
        if (order[i] == current)
            m_list->selectionModel()->setCurrentIndex(m_model->index(int(i), 0), QItemSelectionModel::NoUpdate);
    }
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_quiet = false;
}
