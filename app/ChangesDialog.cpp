/*
 * Shows a settings comparison as a two-level tree: a bold line for a group and under it a line for
 * each change, in the order the comparison gives them. The first constructor builds the summary,
 * the tree and a close row. The second delegates to it and then reworks the result, with a new
 * caption and summary, warnings put in between and other buttons, so it depends on the layout the
 * first one makes. The dialog applies nothing itself: the caller acts on whether it was accepted.
 */
#include "ChangesDialog.h"

#include "WindowTexts.h"
#include "DialogParts.h"
#include "document/FieldCaptions.h"
#include "settings/Cp1251.h"
#include "compare/SettingsComparison.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using namespace window_text::changes;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

ChangesDialog::ChangesDialog(const QString &target, const SettingsComparison &comparison, QWidget *parent)
    : QDialog(parent)
{
    QVBoxLayout *layout = dialogparts::column(this, QStringLiteral("ChangesDialog"), utf8(kCaption));
    m_summary = dialogparts::addText(layout, this, utf8(comparison.differs() ? kSome : kNothing).arg(target),
                                     QStringLiteral("lSummary"));

    m_tree = dialogparts::list(this, QStringLiteral("tvChanges"),
                               {utf8(kColumnWhat), utf8(kColumnBefore), utf8(kColumnAfter)});
    m_tree->setRootIsDecorated(true);
    QTreeWidgetItem *group = nullptr;
    for (const SettingsChange &c : comparison.changes) {
        // A new group line begins whenever the name differs from the one before, so the changes of
        // a group must arrive together. A group that came back later would get a second line.
        if (!group || group->text(0) != c.group) {
            group = new QTreeWidgetItem(m_tree, {c.group});
            dialogparts::setBold(group);
        }
        const FieldList list = fieldListOfGroup(c.group);
        // A scenario parameter is its own item; everything else is named by its key.
        const QString item =
            list == FieldList::Scenario ? fieldCaption(list, cp1251::decode(c.item)) : cp1251::decode(c.item);
        QStringList columns;
        switch (c.kind) {
        case SettingsChange::Kind::Added: columns = {item, QString(), utf8(kAdded)}; break;
        case SettingsChange::Kind::Removed: columns = {item, utf8(kRemoved), QString()}; break;
        case SettingsChange::Kind::Kept: columns = {item, utf8(kKept), utf8(kKept)}; break;
        // The places are in `before` and `after`: "3" and "5" fill the two columns with the
        // wording for a move from 3 to 5. Without a `before` the line carries the item alone.
        case SettingsChange::Kind::Moved:
            // A list whose order changed as a whole is one line without places.
            // A line of another program's section that moved is named by its key.
            columns =
                c.before.isEmpty()
                    ? QStringList{item, QString(), QString()}
                    : QStringList{c.field.isEmpty() ? item : item + QStringLiteral(", ") + cp1251::decode(c.field),
                                  utf8(kMoved).arg(QString::fromLatin1(c.before)),
                                  utf8(kMoved).arg(QString::fromLatin1(c.after))};
            break;
        case SettingsChange::Kind::Changed:
            // The field is added only when it says more than the item: item "120" with field "AK"
            // reads "120, " and the caption of AK, while a field equal to its item would only
            // repeat it.
            columns = {c.field.isEmpty() || c.field == c.item
                           ? item
                           : item + QStringLiteral(", ") + fieldCaption(list, cp1251::decode(c.field)),
                       cp1251::decode(c.before), cp1251::decode(c.after)};
            break;
        }
        // One child for each change, whatever its kind: the import preview finds these lines again
        // by counting them.
        new QTreeWidgetItem(group, columns);
    }
    m_tree->expandAll();
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tree->setColumnWidth(0, 260);
    m_tree->setColumnWidth(1, 220);
    // With no changes the tree is hidden, and the window below is made 120 high instead of 480.
    m_tree->setVisible(!comparison.changes.isEmpty());
    layout->addWidget(m_tree, 1);

    m_buttons = dialogparts::addCloseRow(this, layout);
    resize(720, comparison.changes.isEmpty() ? 120 : 480);
}

// The target is passed empty because the summary it would fill is replaced at once.
ChangesDialog::ChangesDialog(const SettingsComparison &comparison, const Apply &apply, QWidget *parent)
    : ChangesDialog(QString(), comparison, parent)
{
    setWindowTitle(apply.caption);
    m_summary->setText(apply.summary);
    // The cast relies on the dialog's layout being the vertical box that the first constructor set
    // up.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    if (!apply.warnings.isEmpty()) {
        auto *title = new QLabel(utf8(kWarningsTitle).arg(apply.warnings.size()), this);
        title->setObjectName(QStringLiteral("lWarnings"));
        title->setWordWrap(true);
        m_warnings = dialogparts::list(this, QStringLiteral("tvWarnings"),
                                       {utf8(kColumnLine), utf8(kColumnColumn), utf8(kColumnWarning)});
        m_warnings->setRootIsDecorated(false);
        for (const QStringList &w : apply.warnings) {
            // Each entry already holds line, column and text in the order of the three headers.
            auto *item = new QTreeWidgetItem(m_warnings, w);
            // A warning is longer than its column is wide.
            item->setToolTip(2, w.value(2));
        }
        m_warnings->setColumnWidth(0, 60);
        m_warnings->setColumnWidth(1, 120);
        // Above the changes: they are what to look at first.
        layout->insertWidget(1, title);
        // Index 0 stays the summary and 1 is now the title, so the list takes 2 and the tree moves
        // below it.
        layout->insertWidget(2, m_warnings);
    }
    // clear() deletes the buttons in the box, so no pointer to the old close button may be used
    // after this.
    m_buttons->clear();
    QPushButton *applyButton =
        dialogparts::addButton(m_buttons, utf8(kApply), QDialogButtonBox::AcceptRole, QStringLiteral("btApply"));
    QPushButton *cancel =
        dialogparts::addButton(m_buttons, utf8(kCancel), QDialogButtonBox::RejectRole, QStringLiteral("btCancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // With warnings of damage, Enter must not apply what the person has not looked at.
    (apply.damage ? cancel : applyButton)->setDefault(true);
    resize(760, apply.warnings.isEmpty() && comparison.changes.isEmpty() ? 160 : 560);
}
