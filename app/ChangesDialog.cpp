#include "ChangesDialog.h"

#include "document/FieldCaptions.h"
#include "settings/Cp1251.h"
#include "settings/SettingsComparison.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Изменения при сохранении";
constexpr char kNothing[] = "Сохранять нечего: в %1 уже те же настройки.";
constexpr char kSome[] = "Что изменит сохранение в %1:";
constexpr char kColumnWhat[] = "Что";
constexpr char kColumnBefore[] = "Было";
constexpr char kColumnAfter[] = "Станет";
constexpr char kAdded[] = "добавляется";
constexpr char kRemoved[] = "удаляется";
constexpr char kKept[] = "сохраняется как есть";
constexpr char kMoved[] = "место %1";

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

ChangesDialog::ChangesDialog(const QString &target, const SettingsComparison &comparison, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ChangesDialog"));
    setWindowTitle(utf8(kCaption));
    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lSummary"));
    m_summary->setWordWrap(true);
    m_summary->setText(utf8(comparison.differs() ? kSome : kNothing).arg(target));
    layout->addWidget(m_summary);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tvChanges"));
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels({utf8(kColumnWhat), utf8(kColumnBefore), utf8(kColumnAfter)});
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    QTreeWidgetItem *group = nullptr;
    for (const SettingsChange &c : comparison.changes) {
        if (!group || group->text(0) != c.group) {
            group = new QTreeWidgetItem(m_tree, {c.group});
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
        }
        const FieldList list = fieldListOfGroup(c.group);
        // A scenario parameter is its own item; everything else is named by its key.
        const QString item = list == FieldList::Scenario ? fieldCaption(list, cp1251::decode(c.item)) : cp1251::decode(c.item);
        QStringList columns;
        switch (c.kind) {
        case SettingsChange::Kind::Added:
            columns = {item, QString(), utf8(kAdded)};
            break;
        case SettingsChange::Kind::Removed:
            columns = {item, utf8(kRemoved), QString()};
            break;
        case SettingsChange::Kind::Kept:
            columns = {item, utf8(kKept), utf8(kKept)};
            break;
        case SettingsChange::Kind::Moved:
            // A list whose order changed as a whole is one line without places.
            columns = c.before.isEmpty() ? QStringList{item, QString(), QString()}
                                         : QStringList{item, utf8(kMoved).arg(QString::fromLatin1(c.before)),
                                                       utf8(kMoved).arg(QString::fromLatin1(c.after))};
            break;
        case SettingsChange::Kind::Changed:
            columns = {c.field.isEmpty() || c.field == c.item
                           ? item
                           : item + QStringLiteral(", ") + fieldCaption(list, cp1251::decode(c.field)),
                       cp1251::decode(c.before), cp1251::decode(c.after)};
            break;
        }
        new QTreeWidgetItem(group, columns);
    }
    m_tree->expandAll();
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tree->setColumnWidth(0, 260);
    m_tree->setColumnWidth(1, 220);
    m_tree->setVisible(!comparison.changes.isEmpty());
    layout->addWidget(m_tree, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, comparison.changes.isEmpty() ? 120 : 480);
}
