/*
 * Shows two dialogs for a merge: what each side changed, and the conflicts in which a person picks
 * a side line by line. The first borrows the trees of two change previews that are never displayed
 * and hangs them under one heading per side. The second makes one top-level line per conflict,
 * with the value before and the two sides beside it and a check box for each side. The tree's
 * check states are the only record of the choices: itemChanged keeps them exclusive, sides() reads
 * them back, and the merge button is enabled once each line has a choice. A delegate wraps long
 * values so that they can be read whole.
 */
#include "MergeDialogs.h"

#include "WindowTexts.h"
#include "ChangesDialog.h"
#include "DialogParts.h"
#include "document/FieldCaptions.h"
#include "settings/Cp1251.h"
#include "compare/SettingsComparison.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using namespace window_text::merge;

// Positions in the conflict list, where column 0 names the conflict. They must match the order of
// the header titles given in ConflictsDialog.
constexpr int kBaseColumn = 1;
constexpr int kMineColumn = 2;
constexpr int kTheirsColumn = 3;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Where a value differs from the one before: a light background.
const QColor kChangedBackground(255, 236, 160);

// Draws a cell's text whole, wrapped to its column (at word boundaries, and
// anywhere in a word longer than the column, as a list of numbers is), its
// lines as they are; the row grows to hold it. What the person chooses
// between must not end in "…".
class WrappedCells : public QStyledItemDelegate
{
public:
    // The tree is also the parent and so owns the delegate; setItemDelegate does not take
    // ownership.
    explicit WrappedCells(QTreeWidget *tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // With the text taken out, the style draws the background, selection and check box only,
        // and the wrapped text is painted over them. sizeHint clears it too, so both measure the
        // same text area.
        opt.text.clear();
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QRect area = textArea(opt);
        QTextLayout layout;
        laidOut(layout, text, opt.font, area.width());
        painter->save();
        // Keeps lines from spilling into neighbouring rows while a row is lower than its text.
        painter->setClipRect(opt.rect);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                          selected ? QPalette::HighlightedText : QPalette::Text));
        layout.draw(painter, QPointF(area.left(), area.top() + kVerticalMargin));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The default hint supplies the width and the least height, so a short value is not
        // squeezed below a normal row.
        const QSize single = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        // The column as wide as the view has it now, less what stands before
        // the text in it (the branch of a field's line, a check box).
        int width = m_tree->columnWidth(index.column());
        if (index.column() == 0) {
            int depth = 0;
            for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
                ++depth;
            // Each level takes one indentation, and a decorated root one more. A field line has
            // depth 1 under an undecorated root, so a column of 280 with an indentation of 20
            // leaves 260.
            width -= m_tree->indentation() * (depth + (m_tree->rootIsDecorated() ? 1 : 0));
        }
        // A column dragged narrower than its indentation would give a width of zero or less.
        opt.rect = QRect(0, 0, std::max(width, 1), single.height());
        QTextLayout layout;
        const int height = int(std::ceil(laidOut(layout, text, opt.font, textArea(opt).width())));
        // A text 50 high needs 54 with the margin above and below; with a default height of 20 the
        // row becomes 54. Rounding the height up keeps the last line from being cut.
        return QSize(single.width(), std::max(single.height(), height + 2 * kVerticalMargin));
    }

private:
    static constexpr int kVerticalMargin = 2;

    QRect textArea(const QStyleOptionViewItem &opt) const
    {
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        // The same margin that Qt's own item drawing leaves beside the text, so wrapped cells line
        // up with the header and with ordinary cells.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
        return style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget).adjusted(margin, 0, -margin, 0);
    }

    // Lays `text` out in lines of `width`; the height it takes.
    static qreal laidOut(QTextLayout &layout, QString text, const QFont &font, int width)
    {
        // QTextLayout does not break at a newline character, only at the Unicode line separator.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        // A list of numbers breaks after a comma rather than inside a number.
        static const QRegularExpression comma(QStringLiteral(",(?=\\S)"));
        // Adds a zero-width space, which allows a break and shows nothing: "12,13" may split after
        // the comma. The lookahead skips commas already followed by a space or ending the text.
        // The string is a copy, so the item and its tooltip keep the original.
        text.replace(comma, QStringLiteral(",\u200B"));
        layout.setText(text);
        layout.setFont(font);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A width of at least 1 keeps the layout valid in a collapsed column. Each line is
            // then placed at the height summed so far, and that sum is the result.
            line.setLineWidth(std::max(width, 1));
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        return height;
    }

    QTreeWidget *m_tree;
};

// Names a conflict by group, item and, where there is one, the caption of the field. An order
// conflict concerns the sequence and not a field, so it ends with a fixed phrase.
QString what(const MergeConflict &c)
{
    const FieldList list = fieldListOfGroup(c.group);
    QString text = c.group + QStringLiteral(", ") + cp1251::decode(c.item);
    if (c.kind == MergeConflict::Kind::Order)
        return text + QStringLiteral(", ") + utf8(kOrderChanged);
    if (!c.field.isEmpty())
        text += QStringLiteral(", ") + fieldCaption(list, cp1251::decode(c.field));
    return text;
}

QString value(const MergeConflict &c, const std::optional<QByteArray> &v)
{
    // A value that is present but empty is shown as an empty cell; only a missing one gets words,
    // for a whole record when no field is named and for a single key otherwise.
    if (v)
        return cp1251::decode(*v);
    return utf8(c.field.isEmpty() ? kRecordRemoved : kKeyAbsent);
}

using Fields = QList<QPair<QString, QString>>;

// A whole record as the merge gives it for a record removed on one side and
// changed on the other: "AK=13; TimeOut=10000; Desc=...". A field begins
// where "; " is followed by a member of the list and "="; a "; " inside a
// value (a description) stays in it. None when the text is no such record (the
// lines of another program's section).
std::optional<Fields> recordFields(FieldList list, const QString &text)
{
    // fieldCaption returns an unknown name unchanged, so a name counts as a member only when its
    // caption differs from it.
    const auto member = [list](const QString &name) { return fieldCaption(list, name) != name; };
    const auto nameAt = [&](qsizetype from) -> std::optional<QString> {
        const qsizetype equals = text.indexOf(QLatin1Char('='), from);
        if (equals < 0)
            return std::nullopt;
        const QString name = text.mid(from, equals - from);
        return member(name) ? std::optional<QString>(name) : std::nullopt;
    };
    // Checking the start here is what makes the first nameAt(start) in the loop safe to
    // dereference; later starts are positions where nameAt has just succeeded.
    if (list == FieldList::Other || text.contains(QLatin1Char('\n')) || !nameAt(0))
        return std::nullopt;
    Fields fields;
    qsizetype start = 0;
    for (;;) {
        const QString name = *nameAt(start);
        const qsizetype valueStart = start + name.size() + 1;
        qsizetype next = valueStart;
        std::optional<QString> following;
        // Looks for the "; " that really ends the value. In "AK=13; Desc=a; b" the one at 5 is
        // followed by Desc, so AK is "13". The one at 13 is followed by no "=", so the search goes
        // on, finds nothing more, and Desc is "a; b".
        for (;;) {
            next = text.indexOf(QStringLiteral("; "), next);
            if (next < 0 || (following = nameAt(next + 2)))
                break;
            next += 2;
        }
        // With no further field, a length of -1 takes the rest of the text.
        fields.append({name, text.mid(valueStart, next < 0 ? -1 : next - valueStart)});
        if (next < 0)
            return fields;
        start = next + 2;
    }
}

void setCell(QTreeWidgetItem *item, int column, const QString &text, bool changed)
{
    item->setText(column, text);
    item->setToolTip(column, text);
    if (changed)
        item->setBackground(column, kChangedBackground);
}

void setBold(QTreeWidgetItem *item, int column)
{
    QFont bold = item->font(column);
    bold.setBold(true);
    item->setFont(column, bold);
}

// A record removed on one side and changed on the other: a line for each of
// its fields under the conflict's own, the fields the other side changed marked.
void addFieldLines(QTreeWidgetItem *line, FieldList list, const Fields &base, const Fields &changed, int changedColumn)
{
    // The fields of the base in their order, then those only the changed side has: AK, Desc
    // against AK, TimeOut gives AK, Desc, TimeOut.
    QStringList names;
    for (const Fields *fields : {&base, &changed}) {
        for (const auto &[name, v] : *fields) {
            if (!names.contains(name))
                names.append(name);
        }
    }
    // None stands for a field that is not there, so adding an empty field or removing one still
    // counts as a difference.
    const auto valueOf = [](const Fields &fields, const QString &name) -> std::optional<QString> {
        for (const auto &[n, v] : fields) {
            if (n == name)
                return v;
        }
        return std::nullopt;
    };
    for (const QString &name : names) {
        const std::optional<QString> before = valueOf(base, name), after = valueOf(changed, name);
        auto *field = new QTreeWidgetItem(line);
        // Neither selectable nor checkable: the choice is made for the whole record on the parent
        // line, and sides() reads top-level lines only.
        field->setFlags(Qt::ItemIsEnabled);
        const bool differs = before != after;
        setCell(field, 0, fieldCaption(list, name), false);
        setCell(field, kBaseColumn, before.value_or(utf8(kKeyAbsent)), false);
        // Only the base and the side that kept the record are filled; the column of the side that
        // removed it stays blank.
        setCell(field, changedColumn, after.value_or(utf8(kKeyAbsent)), differs);
        // Among fields that stayed, the one changed stands out.
        if (differs) {
            setBold(field, 0);
            setBold(field, changedColumn);
        }
    }
}

} // namespace

SidesChangesDialog::SidesChangesDialog(const QString &theirsTitle, const SettingsComparison &theirs,
                                       const SettingsComparison &mine, QWidget *parent)
    : QDialog(parent)
{
    QVBoxLayout *layout = dialogparts::column(this, QStringLiteral("SidesChangesDialog"), utf8(kSidesCaption));
    dialogparts::addText(layout, this, utf8(kSidesSummary));

    m_tree = dialogparts::list(this, QStringLiteral("tvChanges"));
    // Each side as the change preview shows a save: the same groups and words.
    const auto side = [this](const QString &title, const SettingsComparison &comparison) {
        // Built for its tree alone and destroyed when the lambda returns, so whatever is kept from
        // it must be cloned or taken out.
        ChangesDialog shown(QString(), comparison);
        QTreeWidget *from = shown.tree();
        // True for the first side, when the list has fewer columns than the preview; the second
        // side then finds the header in place.
        if (m_tree->columnCount() < from->columnCount()) {
            m_tree->setColumnCount(from->columnCount());
            m_tree->setHeaderItem(from->headerItem()->clone());
        }
        auto *top = new QTreeWidgetItem(m_tree, {title});
        dialogparts::setBold(top);
        // takeTopLevelItem hands over ownership, and the next item moves up to index 0, so the
        // loop runs until the preview's tree is empty.
        while (from->topLevelItemCount() > 0)
            top->addChild(from->takeTopLevelItem(0));
        // A side without changes still gets a line, so its heading does not stand empty.
        if (top->childCount() == 0)
            new QTreeWidgetItem(top, {utf8(kNothingChanged)});
    };
    side(theirsTitle, theirs);
    side(utf8(kMineTitle), mine);
    m_tree->expandAll();
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tree->setColumnWidth(0, 300);
    m_tree->setColumnWidth(1, 200);
    layout->addWidget(m_tree, 1);

    dialogparts::addCloseRow(this, layout);
    resize(760, 520);
}

ConflictsDialog::ConflictsDialog(const std::vector<MergeConflict> &conflicts, const QString &theirsName,
                                 QWidget *parent)
    : QDialog(parent)
{
    QVBoxLayout *layout = dialogparts::column(this, QStringLiteral("ConflictsDialog"), utf8(kConflictsCaption));
    dialogparts::addText(layout, this, utf8(kConflictsSummary).arg(theirsName), QStringLiteral("lSummary"));

    m_tree = dialogparts::list(this, QStringLiteral("tvConflicts"),
                               {utf8(kColumnWhat), utf8(kColumnBase), utf8(kColumnMine), utf8(kColumnTheirs)});
    m_tree->setRootIsDecorated(false);
    // The field lines under a removed record are part of what is being chosen, so they are kept
    // open and cannot be folded away.
    m_tree->setItemsExpandable(false);
    // Rows differ in height with the wrapped text, so the view must ask the delegate about each
    // one.
    m_tree->setUniformRowHeights(false);
    m_tree->setWordWrap(true);
    m_tree->setTextElideMode(Qt::ElideNone);
    m_tree->setItemDelegate(new WrappedCells(m_tree));
    for (const MergeConflict &c : conflicts) {
        auto *line = new QTreeWidgetItem(m_tree);
        line->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        setCell(line, 0, what(c), false);
        const bool removed = c.kind == MergeConflict::Kind::RemovedMine || c.kind == MergeConflict::Kind::RemovedTheirs;
        const FieldList list = fieldListOfGroup(c.group);
        // The side that did not remove the record is the one that changed it. For the other kinds
        // of conflict the result is not used, because base and changed below stay empty.
        const int changedColumn = c.kind == MergeConflict::Kind::RemovedMine ? kTheirsColumn : kMineColumn;
        const std::optional<QByteArray> &changedValue = changedColumn == kTheirsColumn ? c.theirs : c.mine;
        // Only a removed record is split into fields. If either text cannot be split, both sides
        // are shown whole on the conflict's own line.
        const std::optional<Fields> base =
            removed && c.base ? recordFields(list, cp1251::decode(*c.base)) : std::nullopt;
        const std::optional<Fields> changed =
            removed && changedValue ? recordFields(list, cp1251::decode(*changedValue)) : std::nullopt;
        if (base && changed) {
            // The fields one per line below; the line itself says which side removed it.
            setCell(line, changedColumn, utf8(kRecordChanged), false);
            // The base cell of this line stays blank, since the values before stand on the field
            // lines.
            setCell(line, changedColumn == kTheirsColumn ? kMineColumn : kTheirsColumn, utf8(kRecordRemoved), false);
            addFieldLines(line, list, *base, *changed, changedColumn);
        } else {
            setCell(line, kBaseColumn, value(c, c.base), false);
            // Compares the stored bytes and not the text shown, and a missing value differs from
            // an empty one.
            setCell(line, kMineColumn, value(c, c.mine), c.mine != c.base);
            setCell(line, kTheirsColumn, value(c, c.theirs), c.theirs != c.base);
        }
        // Setting a state is what makes the check box appear. Both start clear, so no side is
        // suggested.
        line->setCheckState(kMineColumn, Qt::Unchecked);
        line->setCheckState(kTheirsColumn, Qt::Unchecked);
    }
    m_tree->expandAll();
    QHeaderView *header = m_tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    for (const int column : {kBaseColumn, kMineColumn, kTheirsColumn})
        header->setSectionResizeMode(column, QHeaderView::Stretch);
    m_tree->setColumnWidth(0, 280);
    // Rows are as high as their values are long in the columns' new widths.
    connect(header, &QHeaderView::sectionResized, m_tree, [this] { m_tree->doItemsLayout(); });
    // Connected after the lines are filled: the handler ends in updateMergeButton, which uses
    // m_merge, and that button is made only further down.
    connect(m_tree, &QTreeWidget::itemChanged, this, &ConflictsDialog::itemChanged);
    layout->addWidget(m_tree, 1);

    // The choices for every line stand apart from the buttons that close the dialog.
    auto *row = new QHBoxLayout;
    auto *allMine = new QPushButton(utf8(kAllMine), this);
    allMine->setObjectName(QStringLiteral("btAllMine"));
    // Keeps Enter from pressing this button, which would overwrite every choice made so far.
    allMine->setAutoDefault(false);
    auto *allTheirs = new QPushButton(utf8(kAllTheirs), this);
    allTheirs->setObjectName(QStringLiteral("btAllTheirs"));
    allTheirs->setAutoDefault(false);
    row->addWidget(allMine);
    row->addWidget(allTheirs);
    row->addStretch(1);
    auto *buttons = new QDialogButtonBox(this);
    row->addWidget(buttons);
    m_merge = dialogparts::addButton(buttons, utf8(kMerge), QDialogButtonBox::AcceptRole, QStringLiteral("btMerge"));
    dialogparts::addButton(buttons, utf8(kCancel), QDialogButtonBox::RejectRole, QStringLiteral("btCancel"));
    connect(allMine, &QPushButton::clicked, this, [this] { chooseAll(MergeSide::Mine); });
    connect(allTheirs, &QPushButton::clicked, this, [this] { chooseAll(MergeSide::Theirs); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Repeats the button's own condition, so the dialog is not accepted while a line is
        // undecided.
        if (sides().size() == size_t(m_tree->topLevelItemCount()))
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addLayout(row);
    // Sets the starting state: disabled while there are undecided lines, enabled for an empty
    // list, where 0 equals 0.
    updateMergeButton();
    resize(1000, 560);
}

std::vector<MergeSide> ConflictsDialog::sides() const
{
    // Entry i belongs to line i, so the list stops at the first undecided line instead of leaving
    // a gap. With three lines of which the second is open it has one entry, and comparing its size
    // with the number of lines tells whether all are decided.
    std::vector<MergeSide> out;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *line = m_tree->topLevelItem(i);
        if (line->checkState(kMineColumn) == Qt::Checked)
            out.push_back(MergeSide::Mine);
        else if (line->checkState(kTheirsColumn) == Qt::Checked)
            out.push_back(MergeSide::Theirs);
        else
            break;
    }
    return out;
}

void ConflictsDialog::choose(int line, MergeSide side)
{
    // A line number outside the list gives null and is ignored. Ticking fires itemChanged, which
    // clears the other side.
    QTreeWidgetItem *item = m_tree->topLevelItem(line);
    if (item)
        item->setCheckState(side == MergeSide::Mine ? kMineColumn : kTheirsColumn, Qt::Checked);
}

void ConflictsDialog::chooseAll(MergeSide side)
{
    // Replaces choices already made, too; each line goes through itemChanged as if ticked by hand.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        choose(i, side);
}

void ConflictsDialog::itemChanged(QTreeWidgetItem *item, int column)
{
    if (m_updating || (column != kMineColumn && column != kTheirsColumn))
        return;
    // One side per line: ticking one side clears the other.
    if (item->checkState(column) == Qt::Checked) {
        // Clearing the other box emits itemChanged again; the flag makes that inner call return at
        // once, so the button is updated a single time afterwards. Clearing a box by hand skips
        // this part, leaves the line undecided and so disables the button.
        m_updating = true;
        item->setCheckState(column == kMineColumn ? kTheirsColumn : kMineColumn, Qt::Unchecked);
        m_updating = false;
    }
    updateMergeButton();
}

void ConflictsDialog::updateMergeButton()
{
    m_merge->setEnabled(sides().size() == size_t(m_tree->topLevelItemCount()));
}
