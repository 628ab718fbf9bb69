#include "MergeDialogs.h"

#include "WindowTexts.h"
#include "ChangesDialog.h"
#include "DialogParts.h"
#include "document/FieldCaptions.h"
#include "settings/Cp1251.h"
#include "compare/SettingsComparison.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

using namespace window_text::merge;

constexpr int kMineColumn = 2;
constexpr int kTheirsColumn = 3;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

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
    if (v)
        return cp1251::decode(*v);
    return utf8(c.field.isEmpty() ? kRecordRemoved : kKeyAbsent);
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
        ChangesDialog shown(QString(), comparison);
        QTreeWidget *from = shown.tree();
        if (m_tree->columnCount() < from->columnCount()) {
            m_tree->setColumnCount(from->columnCount());
            m_tree->setHeaderItem(from->headerItem()->clone());
        }
        auto *top = new QTreeWidgetItem(m_tree, {title});
        dialogparts::setBold(top);
        while (from->topLevelItemCount() > 0)
            top->addChild(from->takeTopLevelItem(0));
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
    for (const MergeConflict &c : conflicts) {
        auto *line = new QTreeWidgetItem(m_tree, {what(c), value(c, c.base), value(c, c.mine), value(c, c.theirs)});
        line->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        line->setCheckState(kMineColumn, Qt::Unchecked);
        line->setCheckState(kTheirsColumn, Qt::Unchecked);
        line->setToolTip(0, line->text(0));
    }
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tree->setColumnWidth(0, 300);
    m_tree->setColumnWidth(1, 140);
    m_tree->setColumnWidth(2, 140);
    connect(m_tree, &QTreeWidget::itemChanged, this, &ConflictsDialog::itemChanged);
    layout->addWidget(m_tree, 1);

    // The choices for every line stand apart from the buttons that close the dialog.
    auto *row = new QHBoxLayout;
    auto *allMine = new QPushButton(utf8(kAllMine), this);
    allMine->setObjectName(QStringLiteral("btAllMine"));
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
        if (sides().size() == size_t(m_tree->topLevelItemCount()))
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addLayout(row);
    updateMergeButton();
    resize(820, 420);
}

std::vector<MergeSide> ConflictsDialog::sides() const
{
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
    QTreeWidgetItem *item = m_tree->topLevelItem(line);
    if (item)
        item->setCheckState(side == MergeSide::Mine ? kMineColumn : kTheirsColumn, Qt::Checked);
}

void ConflictsDialog::chooseAll(MergeSide side)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        choose(i, side);
}

void ConflictsDialog::itemChanged(QTreeWidgetItem *item, int column)
{
    if (m_updating || (column != kMineColumn && column != kTheirsColumn))
        return;
    // One side per line: ticking one side clears the other.
    if (item->checkState(column) == Qt::Checked) {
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
