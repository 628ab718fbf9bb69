/*
 * Tests TreeProbe and ListProbe, and the TreeRow and ListRow handles they give out, on small item
 * widgets with fixed contents. makeTree and makeList build the same five rows on each call, so two
 * calls give twins that start out equal. A test brings its widgets into a state, through arrange
 * or with direct calls, and then compares single answers or whole states. stateOf reduces a widget
 * to plain row numbers, which the equality operators compare and the toString overloads print on a
 * mismatch. Tests about geometry, scrolling and focus first wait for the window to be exposed,
 * because they need a finished layout.
 */
#include "support/ViewProbe.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

// The probes stand for the item widgets in the page tests, so the item widgets
// are their oracle: a QTreeWidget is a QTreeView and a QListWidget a QListView,
// so a probe can be put over one and every answer checked against the widget's
// own. Changes go through the probe on one widget and through the widget's own
// call on an identical twin; both are then read with the widget API.

namespace {

using IntList = QList<int>;

// The numbers are out of order on purpose of the sorting test: 103, 101, 104, 102, 105 puts "101"
// in row 1, and an ascending sort moves it to row 0. Several tests also rely on there being
// exactly five rows, so that row 5 is the first missing one. The caller owns the tree, and the
// tree owns its header item and rows.
std::unique_ptr<QTreeWidget> makeTree()
{
    auto tree = std::make_unique<QTreeWidget>();
    tree->setColumnCount(3);
    auto *header = new QTreeWidgetItem(QStringList{"Number", "Channels", "Description"});
    // Column 1 alone gets an alignment, here and in the rows below, so the comparisons of
    // textAlignment meet both a set value and the default.
    header->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    tree->setHeaderItem(header);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setRootIsDecorated(false);
    const QList<QStringList> rows{{"103", "1", "c-fax"},
                                  {"101", "2", "b-reception"},
                                  {"104", "3", "d-hall"},
                                  {"102", "4", "a-boss"},
                                  {"105", "5", "e-store"}};
    for (const QStringList &texts : rows) {
        auto *item = new QTreeWidgetItem(texts);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        tree->addTopLevelItem(item);
    }
    tree->resize(400, 300);
    tree->show();
    return tree;
}

// The selection mode is a parameter because it decides what setCurrentRow and setCurrentItem do to
// the selection. Tests that compare twins must pass the same mode to both.
std::unique_ptr<QListWidget> makeList(QAbstractItemView::SelectionMode mode)
{
    auto list = std::make_unique<QListWidget>();
    list->setSelectionMode(mode);
    // The rows carry 1, 3, 5, 7 and 9 under Qt::UserRole. Row r holds 2r + 1, which never equals
    // r, so a row number returned in place of the data would be noticed.
    int type = 1;
    for (const char *text : {"1-30", "31-40", "41", "42-50", "51"}) {
        auto *item = new QListWidgetItem(QString::fromLatin1(text));
        item->setData(Qt::UserRole, type);
        type += 2;
        list->addItem(item);
    }
    list->resize(200, 300);
    list->show();
    return list;
}

// What a tree widget shows of its rows, read with its own calls only.
struct TreeState
{
    // Rows whose own isSelected() is true, in ascending order, whether hidden or not.
    IntList selected;
    IntList hidden;
    // Stays -1 when no row is current.
    int current = -1;
    // Rows given by the widget's selectedItems(), which leaves hidden rows out. With rows 0 and 2
    // hidden and rows 0, 1, 2 and 4 selected, selected holds 0, 1, 2, 4 while this holds 1, 4.
    IntList selectedItems;

    bool operator==(const TreeState &o) const
    {
        return selected == o.selected && hidden == o.hidden && current == o.current && selectedItems == o.selectedItems;
    }
};

TreeState stateOf(QTreeWidget &tree)
{
    TreeState s;
    for (int r = 0; r < tree.topLevelItemCount(); ++r) {
        if (tree.topLevelItem(r)->isSelected())
            s.selected.append(r);
        if (tree.topLevelItem(r)->isHidden())
            s.hidden.append(r);
    }
    // indexOfTopLevelItem answers -1 for an item it does not find, so a null current item needs no
    // branch of its own.
    s.current = tree.indexOfTopLevelItem(tree.currentItem());
    for (QTreeWidgetItem *item : tree.selectedItems())
        s.selectedItems.append(tree.indexOfTopLevelItem(item));
    // selectedItems() does not promise row order. Sorting makes two trees with the same rows
    // selected compare equal, however the selection was built up.
    std::sort(s.selectedItems.begin(), s.selectedItems.end());
    return s;
}

struct ListState
{
    IntList selected;
    int current = -1;

    bool operator==(const ListState &o) const { return selected == o.selected && current == o.current; }
};

ListState stateOf(QListWidget &list)
{
    ListState s;
    for (int r = 0; r < list.count(); ++r) {
        if (list.item(r)->isSelected())
            s.selected.append(r);
    }
    s.current = list.currentRow();
    return s;
}

// Puts a tree into a state: rows hidden, rows selected, a current row.
void arrange(QTreeWidget &tree, const IntList &hidden, const IntList &selected, int current)
{
    // Making a row current also selects it in this selection mode, so this comes first and
    // clearSelection then drops that selection while the current row stays. In the other order the
    // current row would be selected as well, and a case such as row 3 selected with row 1 current
    // could not be set up. A current of -1 skips the call.
    if (current >= 0)
        tree.setCurrentItem(tree.topLevelItem(current));
    tree.clearSelection();
    for (int r : selected)
        tree.topLevelItem(r)->setSelected(true);
    for (int r : hidden)
        tree.topLevelItem(r)->setHidden(true);
}

// QCOMPARE finds this overload through the namespace of its argument and prints the result when
// two states differ. Qt Test releases the text with delete[], which is why it must come from
// qstrdup.
char *toString(const TreeState &s)
{
    QString text;
    // The temporary QDebug writes into text and is destroyed at the end of this statement, so the
    // string is complete before the next one reads it.
    QDebug(&text) << "selected" << s.selected << "hidden" << s.hidden << "current" << s.current << "selectedItems"
                  << s.selectedItems;
    return qstrdup(text.toUtf8().constData());
}

char *toString(const ListState &s)
{
    QString text;
    QDebug(&text) << "selected" << s.selected << "current" << s.current;
    return qstrdup(text.toUtf8().constData());
}

} // namespace

class TestViewProbe : public QObject
{
    Q_OBJECT

private slots:
    // ---- tree ---------------------------------------------------------------

    void treeReadsAsTheTreeWidget_data()
    {
        QTest::addColumn<IntList>("hidden");
        QTest::addColumn<IntList>("selected");
        QTest::addColumn<int>("current");
        // A current of -1 makes arrange leave the tree without a current row, which leads the test
        // into its null currentItem comparison.
        QTest::newRow("nothing current") << IntList{} << IntList{} << -1;
        QTest::newRow("one selected, another current") << IntList{} << IntList{3} << 1;
        QTest::newRow("selected rows hidden") << IntList{0, 2} << IntList{0, 1, 2, 4} << 4;
        QTest::newRow("every row hidden") << IntList{0, 1, 2, 3, 4} << IntList{1, 3} << 3;
    }

    void treeReadsAsTheTreeWidget()
    {
        QFETCH(IntList, hidden);
        QFETCH(IntList, selected);
        QFETCH(int, current);
        auto tree = makeTree();
        arrange(*tree, hidden, selected, current);
        // Reading changes nothing, so one widget is enough here: the probe sits on the very tree
        // it is compared with, and no twin is needed.
        const TreeProbe lv(tree.get());

        QCOMPARE(lv->topLevelItemCount(), tree->topLevelItemCount());
        QCOMPARE(lv->columnCount(), tree->columnCount());
        for (int c = 0; c < tree->columnCount(); ++c) {
            QCOMPARE(lv->headerItem()->text(c), tree->headerItem()->text(c));
            QCOMPARE(lv->headerItem()->textAlignment(c), tree->headerItem()->textAlignment(c));
        }
        for (int r = 0; r < tree->topLevelItemCount(); ++r) {
            const QTreeWidgetItem *item = tree->topLevelItem(r);
            for (int c = 0; c < tree->columnCount(); ++c) {
                QCOMPARE(lv->topLevelItem(r)->text(c), item->text(c));
                QCOMPARE(lv->topLevelItem(r)->textAlignment(c), item->textAlignment(c));
            }
            QCOMPARE(lv->topLevelItem(r)->isSelected(), item->isSelected());
            QCOMPARE(lv->topLevelItem(r)->isHidden(), item->isHidden());
        }
        // The index just past the last row and a negative one must both give a handle equal to
        // nullptr, as the widget gives a null pointer.
        QVERIFY(lv->topLevelItem(tree->topLevelItemCount()) == nullptr);
        QVERIFY(lv->topLevelItem(-1) == nullptr);
        QCOMPARE(lv->indexOfTopLevelItem(lv->currentItem()), tree->indexOfTopLevelItem(tree->currentItem()));
        QCOMPARE(lv->currentItem() == nullptr, tree->currentItem() == nullptr);

        QList<int> rows;
        for (const TreeRow &row : lv->selectedItems())
            rows.append(lv->indexOfTopLevelItem(row));
        // stateOf sorts its list, so this one has to be sorted too; only which rows are selected
        // is compared, not their order.
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, stateOf(*tree).selectedItems);
    }

    void treeGeometryAsTheTreeWidget()
    {
        auto tree = makeTree();
        QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
        // The widths, the moved section and the scroll offset take the columns out of their
        // default places. A rectangle worked out from column 0 starting at x = 0 would therefore
        // differ from the widget's, which reaches across the columns as they are laid out.
        tree->setColumnWidth(0, 60);
        tree->setColumnWidth(1, 250);
        tree->header()->moveSection(2, 0); // the first visible column is no longer column 0
        tree->horizontalScrollBar()->setValue(40);
        const TreeProbe lv(tree.get());
        for (int r = 0; r < tree->topLevelItemCount(); ++r) {
            const QRect rect = tree->visualItemRect(tree->topLevelItem(r));
            QVERIFY(rect.isValid());
            QCOMPARE(lv->visualItemRect(lv->topLevelItem(r)), rect);
            QCOMPARE(lv->indexOfTopLevelItem(lv->itemAt(rect.center())),
                     tree->indexOfTopLevelItem(tree->itemAt(rect.center())));
        }
        // Takes a point 20 pixels under the last row, still inside the 300 pixel high window with
        // its five short rows. The widget's own null answer is checked first, which proves the
        // point really is empty before the probe is asked.
        const QRect last = tree->visualItemRect(tree->topLevelItem(tree->topLevelItemCount() - 1));
        const QPoint below(last.left() + 8, last.bottom() + 20);
        QVERIFY(!tree->itemAt(below));
        QVERIFY(!lv->itemAt(below));
        // Row 99 does not exist, so this passes a null handle on to visualItemRect, which must
        // answer with a null rectangle.
        QVERIFY(lv->visualItemRect(lv->topLevelItem(99)).isNull());
        QCOMPARE(lv->viewport(), tree->viewport());
        QCOMPARE(lv->header(), tree->header());
        QCOMPARE(lv->columnWidth(1), 250);
    }

    // setCurrentItem through the probe does to the view what the tree widget's
    // own call does to an identical twin.
    void treeSetCurrentItemAsTheTreeWidget_data()
    {
        QTest::addColumn<IntList>("hidden");
        QTest::addColumn<IntList>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("target"); // -1: a handle to no row
        QTest::newRow("from nothing") << IntList{} << IntList{} << -1 << 2;
        QTest::newRow("replaces a multiple selection") << IntList{} << IntList{0, 1, 4} << 1 << 3;
        QTest::newRow("the row already current") << IntList{} << IntList{2} << 2 << 2;
        QTest::newRow("a hidden row") << IntList{3} << IntList{0} << 0 << 3;
        QTest::newRow("no row") << IntList{} << IntList{1, 2} << 2 << -1;
    }

    void treeSetCurrentItemAsTheTreeWidget()
    {
        QFETCH(IntList, hidden);
        QFETCH(IntList, selected);
        QFETCH(int, current);
        QFETCH(int, target);
        auto reference = makeTree();
        auto probed = makeTree();
        arrange(*reference, hidden, selected, current);
        arrange(*probed, hidden, selected, current);
        // The twins must agree before the call under test; otherwise a difference found afterwards
        // would say nothing about that call.
        QCOMPARE(stateOf(*probed), stateOf(*reference));

        reference->setCurrentItem(target < 0 ? nullptr : reference->topLevelItem(target));
        const TreeProbe lv(probed.get());
        // A default-constructed TreeRow is the handle to no row and takes the place of the null
        // pointer given to the reference.
        lv->setCurrentItem(target < 0 ? TreeRow() : lv->topLevelItem(target));
        QCOMPARE(stateOf(*probed), stateOf(*reference));
    }

    void treeSelectionCallsAsTheTreeWidget()
    {
        auto reference = makeTree();
        auto probed = makeTree();
        arrange(*reference, {1}, {}, 0);
        arrange(*probed, {1}, {}, 0);
        const TreeProbe lv(probed.get());

        // stateOf also reads the isSelected flag of hidden row 1, so the comparison covers what
        // selectAll does to it. The count of selectedItems could not show that, because hidden
        // rows are left out of it anyway.
        reference->selectAll();
        lv->selectAll();
        QCOMPARE(stateOf(*probed), stateOf(*reference));
        QCOMPARE(lv->selectedItems().size(), 4); // every row but the hidden one

        reference->clearSelection();
        lv->clearSelection();
        QCOMPARE(stateOf(*probed), stateOf(*reference));
        QVERIFY(lv->selectedItems().isEmpty());
    }

    void treeScrollToItemAsTheTreeWidget_data()
    {
        QTest::addColumn<int>("row");
        // The hint travels as an int and is cast back to ScrollHint where it is used.
        QTest::addColumn<int>("hint");
        QTest::newRow("below, into sight") << 60 << int(QAbstractItemView::EnsureVisible);
        QTest::newRow("to the top") << 45 << int(QAbstractItemView::PositionAtTop);
        QTest::newRow("to the centre") << 30 << int(QAbstractItemView::PositionAtCenter);
    }

    void treeScrollToItemAsTheTreeWidget()
    {
        QFETCH(int, row);
        QFETCH(int, hint);
        auto reference = makeTree();
        auto probed = makeTree();
        for (QTreeWidget *tree : {reference.get(), probed.get()}) {
            // Fills both trees from 5 to 80 rows, numbered 5 to 79. In a window 150 pixels high
            // the target rows 30, 45 and 60 then start out of sight, so each case has to scroll.
            for (int r = tree->topLevelItemCount(); r < 80; ++r)
                tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::number(r)}));
            tree->resize(300, 150);
            QVERIFY(QTest::qWaitForWindowExposed(tree));
        }
        QApplication::processEvents(); // the scroll bars follow the rows a turn later
        // The scroll position depends on the viewport's size, so the final values can be compared
        // only when both viewports are equally large.
        QCOMPARE(probed->viewport()->size(), reference->viewport()->size());
        reference->scrollToItem(reference->topLevelItem(row), QAbstractItemView::ScrollHint(hint));
        const TreeProbe lv(probed.get());
        lv->scrollToItem(lv->topLevelItem(row), QAbstractItemView::ScrollHint(hint));
        // Without this, two trees that both stayed at 0 would pass the comparison below.
        QVERIFY(reference->verticalScrollBar()->value() > 0);
        QCOMPARE(probed->verticalScrollBar()->value(), reference->verticalScrollBar()->value());
    }

    // A row held across a change is the record, as an item pointer was.
    void treeRowFollowsItsRecord()
    {
        auto tree = makeTree();
        const TreeProbe lv(tree.get());
        // Both the item pointer and the handle are taken before the sort. Afterwards each must be
        // found in row 0, while row 1 holds "102" and so must differ from the handle.
        QTreeWidgetItem *item = tree->topLevelItem(1);
        const TreeRow row = lv->topLevelItem(1);
        tree->sortItems(0, Qt::AscendingOrder);
        QCOMPARE(tree->indexOfTopLevelItem(item), 0);
        QCOMPARE(lv->indexOfTopLevelItem(row), 0);
        QCOMPARE(row->text(0), QStringLiteral("101"));
        QVERIFY(row == lv->topLevelItem(0));
        QVERIFY(row != lv->topLevelItem(1));
    }

    // With an item pointer, reading a row that is gone crashed the test; the
    // probe fails it instead of reading an empty text.
    void treeReadOfAMissingRowFails_data()
    {
        QTest::addColumn<bool>("removed"); // else never there
        QTest::newRow("past the end") << false;
        QTest::newRow("removed since") << true;
    }

    void treeReadOfAMissingRowFails()
    {
        QFETCH(bool, removed);
        auto tree = makeTree();
        const TreeProbe lv(tree.get());
        // Five rows are numbered 0 to 4, so this handle never had a row.
        TreeRow row = lv->topLevelItem(5);
        if (removed) {
            row = lv->topLevelItem(2);
            // takeTopLevelItem hands the item over to the caller, hence the delete. Row 2 exists
            // again at once, because "102" moves up from row 3; the handle must become null and
            // not slide on to that row.
            delete tree->takeTopLevelItem(2);
        }
        QVERIFY(row == nullptr);
        // The expectation applies to the next check made, which has to be the one inside
        // row->text(0). If the read reported nothing, the passing QVERIFY after it would count as
        // an unexpected pass and fail the test. Continue lets the function go on, and the second
        // read needs an expectation of its own because each covers a single check.
        QEXPECT_FAIL("", "the probe reports the read as a failure", Continue);
        const QString text = row->text(0);
        QVERIFY(text.isEmpty());
        QEXPECT_FAIL("", "the probe reports the read as a failure", Continue);
        const bool selected = row->isSelected();
        QVERIFY(!selected);
    }

    // ---- list -------------------------------------------------------------------

    void listReadsAsTheListWidget_data()
    {
        QTest::addColumn<IntList>("hidden");
        QTest::addColumn<IntList>("selected");
        QTest::addColumn<int>("current");
        QTest::newRow("nothing current") << IntList{} << IntList{} << -1;
        QTest::newRow("one selected, another current") << IntList{} << IntList{3} << 1;
        QTest::newRow("selected rows hidden") << IntList{0, 2} << IntList{0, 2, 4} << 4;
    }

    void listReadsAsTheListWidget()
    {
        QFETCH(IntList, hidden);
        QFETCH(IntList, selected);
        QFETCH(int, current);
        auto widget = makeList(QAbstractItemView::ExtendedSelection);
        // NoUpdate moves the current row without selecting it, so no selection has to be cleared
        // afterwards as in arrange.
        if (current >= 0)
            widget->setCurrentRow(current, QItemSelectionModel::NoUpdate);
        for (int r : selected)
            widget->item(r)->setSelected(true);
        for (int r : hidden)
            widget->item(r)->setHidden(true);
        const ListProbe list(widget.get());

        QCOMPARE(list->count(), widget->count());
        for (int r = 0; r < widget->count(); ++r) {
            const QListWidgetItem *item = widget->item(r);
            QCOMPARE(list->item(r)->text(), item->text());
            QCOMPARE(list->item(r)->data(Qt::UserRole), item->data(Qt::UserRole));
            QCOMPARE(list->item(r)->isSelected(), item->isSelected());
            QCOMPARE(list->item(r)->isHidden(), item->isHidden());
            // Goes from row to handle and back, which must end at the same number.
            QCOMPARE(list->row(list->item(r)), r);
        }
        QVERIFY(list->item(widget->count()) == nullptr);
        QCOMPARE(list->currentRow(), widget->currentRow());
        QCOMPARE(list->currentItem() == nullptr, widget->currentItem() == nullptr);
        // The text is compared only when there is a current item: the widget's null pointer must
        // not be dereferenced, and reading through a null handle counts as a failure.
        if (widget->currentItem())
            QCOMPARE(list->currentItem()->text(), widget->currentItem()->text());
        // Hidden rows stay in the list widget's selectedItems.
        QCOMPARE(list->selectedItems().size(), widget->selectedItems().size());
    }

    void listGeometryAsTheListWidget()
    {
        auto widget = makeList(QAbstractItemView::SingleSelection);
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        const ListProbe list(widget.get());
        for (int r = 0; r < widget->count(); ++r) {
            const QRect rect = widget->visualItemRect(widget->item(r));
            QVERIFY(rect.isValid());
            QCOMPARE(list->visualItemRect(list->item(r)), rect);
            QCOMPARE(list->row(list->itemAt(rect.center())), r);
        }
        // The rectangle may come from the probe here, since the loop above has already found it
        // equal to the widget's for each row.
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        const QPoint below(last.left() + 8, last.bottom() + 20);
        QVERIFY(!widget->itemAt(below));
        QVERIFY(!list->itemAt(below));
        QCOMPARE(list->viewport(), widget->viewport());
    }

    // setCurrentRow and setCurrentItem through the probe do what the list
    // widget's own calls do, in each selection mode.
    void listSetCurrentAsTheListWidget_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<IntList>("selected");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("call"); // 0 setCurrentRow, 1 setCurrentItem, 2 setCurrentRow with Toggle
        const QList<QPair<const char *, QAbstractItemView::SelectionMode>> modes{
            {"single", QAbstractItemView::SingleSelection},
            {"extended", QAbstractItemView::ExtendedSelection},
            {"multi", QAbstractItemView::MultiSelection},
            {"none", QAbstractItemView::NoSelection}};
        // Crosses the four modes with six cases, which gives 24 data rows. The mode's name goes
        // into each tag so that a failure shows which mode it belongs to.
        for (const auto &[name, mode] : modes) {
            QTest::addRow("%s: row", name) << int(mode) << IntList{0} << 2 << 0;
            QTest::addRow("%s: the row selected", name) << int(mode) << IntList{2} << 2 << 0;
            // Two separate selections: only the last is the "current" one a
            // SelectCurrent command replaces.
            QTest::addRow("%s: row, two selected before", name) << int(mode) << IntList{1, 2} << 3 << 0;
            QTest::addRow("%s: item", name) << int(mode) << IntList{1} << 3 << 1;
            QTest::addRow("%s: no row", name) << int(mode) << IntList{1} << -1 << 0;
            // Toggle on a row already selected takes it out again: in the extended and multi modes
            // rows 1 and 2 become row 1 alone, while row 2 becomes current.
            QTest::addRow("%s: command", name) << int(mode) << IntList{1, 2} << 2 << 2;
        }
    }

    void listSetCurrentAsTheListWidget()
    {
        QFETCH(int, mode);
        QFETCH(IntList, selected);
        QFETCH(int, target);
        QFETCH(int, call);
        auto reference = makeList(QAbstractItemView::SelectionMode(mode));
        auto probed = makeList(QAbstractItemView::SelectionMode(mode));
        for (QListWidget *w : {reference.get(), probed.get()}) {
            // Both lists start with row 0 current and not selected by that call, so the move to
            // the target starts from a known place. What the loop then selects depends on the
            // mode, and the comparison below needs only that the twins agree.
            w->setCurrentRow(0, QItemSelectionModel::NoUpdate);
            for (int r : selected)
                w->item(r)->setSelected(true);
        }
        QCOMPARE(stateOf(*probed), stateOf(*reference));

        const ListProbe list(probed.get());
        if (call == 0) {
            reference->setCurrentRow(target);
            list->setCurrentRow(target);
        } else if (call == 1) {
            // The data uses this call only with target 3, so item(target) is a real row; the
            // target of -1 goes through setCurrentRow.
            reference->setCurrentItem(reference->item(target));
            list->setCurrentItem(list->item(target));
        } else {
            reference->setCurrentRow(target, QItemSelectionModel::Toggle);
            list->setCurrentRow(target, QItemSelectionModel::Toggle);
        }
        QCOMPARE(stateOf(*probed), stateOf(*reference));
    }

    void listClearSelectionAsTheListWidget()
    {
        auto reference = makeList(QAbstractItemView::SingleSelection);
        auto probed = makeList(QAbstractItemView::SingleSelection);
        // In single selection this both selects row 2 and makes it current. clearSelection must
        // undo the first and leave the second, which the last two checks state outright, so that
        // twins wrong in the same way would not pass.
        reference->setCurrentRow(2);
        probed->setCurrentRow(2);
        reference->clearSelection();
        ListProbe(probed.get())->clearSelection();
        QCOMPARE(stateOf(*probed), stateOf(*reference));
        QVERIFY(stateOf(*probed).selected.isEmpty());
        QCOMPARE(stateOf(*probed).current, 2);
    }

    void listReadOfAMissingRowFails()
    {
        auto widget = makeList(QAbstractItemView::SingleSelection);
        const ListProbe list(widget.get());
        // The handle is taken while row 4, the last one, still exists. It must become null once
        // the item is removed and deleted, with no new lookup.
        const ListRow line = list->item(4);
        delete widget->takeItem(4);
        QVERIFY(line == nullptr);
        // The check inside line->text() uses up this expectation; the QVERIFY after it is an
        // ordinary check again.
        QEXPECT_FAIL("", "the probe reports the read as a failure", Continue);
        const QString text = line->text();
        QVERIFY(text.isEmpty());
    }

    // The probes stand where the views did: focus checks and key events.
    void probesPassAsTheirView()
    {
        auto tree = makeTree();
        auto widget = makeList(QAbstractItemView::SingleSelection);
        const TreeProbe lv(tree.get());
        const ListProbe list(widget.get());
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        // Keyboard focus is reported only for a widget in the active window, so the list's window
        // must be activated, and waited for, before setFocus can be checked.
        widget->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(widget.get()));
        list->setFocus(Qt::MouseFocusReason);
        // The probe is passed as it stands and must convert to its widget for the comparison, as
        // it must for keyClick below. The key press then has to arrive at the real list, moving
        // its current row from 0 to 1.
        QCOMPARE(QApplication::focusWidget(), list);
        QVERIFY(!(QApplication::focusWidget() == lv));
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(widget->currentRow(), 1);
        QCOMPARE(static_cast<QTreeView *>(lv), tree.get());
    }
};

// The test class is declared in this source file, so the generated moc code is included after it,
// where the class is already known.
QTEST_MAIN(TestViewProbe)

#include "test_viewprobe.moc"
