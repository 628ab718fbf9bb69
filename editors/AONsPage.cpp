#include "AONsPage.h"

#include "EditCommit.h"
#include "NoteLabel.h"
#include "PageCommands.h"
#include "document/AppError.h"
#include "document/SettingsDocument.h"
#include "settings/Cp1251.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

const char kAONNote[] = "Номера каналов могут быть заданы диапазонами:\r\nПример #1: 1-127,130-139\r\n"
                        "Пример #2: 1,2,110,113,130-139";
constexpr int kTypeRole = Qt::UserRole;

QFont typeFont()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    f.setBold(true);
    return f;
}

// Channels at the left in the list's font; the type's name in one column at the
// right, placed by the width of the longest name, so that all names line up.
class AONDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QRect r = option.rect;
        painter->fillRect(r, selected ? option.palette.highlight() : option.palette.base());
        painter->setPen(selected ? QColor(Qt::white) : option.palette.color(QPalette::Text));
        QFont regular = option.font;
        regular.setBold(false);
        painter->setFont(regular);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, index.data(Qt::DisplayRole).toString());
        const QFont bold = typeFont();
        painter->setFont(bold);
        const int w = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Пакет (АОН впереди)"));
        const QString name = AONsPage::typeText(index.data(kTypeRole).toInt());
        painter->drawText(QPoint(r.right() - w - 40, r.top() + 1 + QFontMetrics(bold).ascent()), name);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(16);
        return s;
    }
};

} // namespace

QString AONsPage::typeText(qint32 type)
{
    const char *name = aonTypeName(type);
    return name ? QString::fromUtf8(name) : QString::number(type);
}

AONsPage::AONsPage(SettingsDocument &document, QWidget *tab, QObject *parent)
    : QObject(parent), PageUi(tab), m_document(document)
{
    styleNote(ui->lAONNote);
    ui->lAONNote->setText(QString::fromUtf8(kAONNote));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    ui->lbAONs->setFont(mono);
    ui->lbAONs->setUniformItemSizes(true);
    ui->lbAONs->setItemDelegate(new AONDelegate(ui->lbAONs));

    const auto run = [this](auto handler) {
        return [this, handler] { runCommand(ui->lbAONs->window(), [this, handler] { (this->*handler)(); }); };
    };
    connect(ui->btAONNew, &QToolButton::clicked, this, run(&AONsPage::btAONNewClick));
    connect(ui->btAONSave, &QToolButton::clicked, this, run(&AONsPage::btAONSaveClick));
    connect(ui->btAONDel, &QToolButton::clicked, this, run(&AONsPage::btAONDelClick));
    connect(ui->lbAONs, &QListWidget::itemSelectionChanged, this, run(&AONsPage::lbAONsClick));
    // A double click anywhere on the list, on an entry or below the last one.
    ui->lbAONs->viewport()->installEventFilter(this);
    // A choice in the selector commits at once (cbAONTypeClick).
    connect(ui->cbAONType, QOverload<int>::of(&QComboBox::activated), this, run(&AONsPage::btAONSaveClick));
    EditCommit *c = EditCommit::attach(ui->edAONNodes);
    c->onEnter([c] { c->clearChanged(); }); // edAONNodesEnter
    c->onExit([this, c] {                    // edAONNodesExit
        if (c->changed())
            btAONSaveClick();
    });
    ui->cbAONType->installEventFilter(this);
    ui->cbAONType->setCurrentIndex(-1);
}

bool AONsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lbAONs->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        ui->edAONNodes->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (watched == ui->cbAONType) {
        const auto reason = [event] { return static_cast<QFocusEvent *>(event)->reason(); };
        if (event->type() == QEvent::FocusIn && reason() != Qt::ActiveWindowFocusReason
            && reason() != Qt::PopupFocusReason) {
            if (ui->cbAONType->currentIndex() < 0) // cbAONTypeEnter
                ui->cbAONType->setCurrentIndex(0);
        } else if (event->type() == QEvent::FocusOut && reason() != Qt::ActiveWindowFocusReason
                   && reason() != Qt::PopupFocusReason) {
            runCommand(ui->lbAONs->window(), [this] { btAONSaveClick(); }); // cbAONTypeExit
        }
    }
    return QObject::eventFilter(watched, event);
}

QListWidgetItem *AONsPage::makeEntry(const QByteArray &nodes, qint32 type) const
{
    auto *item = new QListWidgetItem(cp1251::decode(nodes));
    item->setData(kTypeRole, type);
    return item;
}

void AONsPage::clear()
{
    ui->lbAONs->clear();
    setEditText(ui->edAONNodes, QString());
    ui->cbAONType->setCurrentIndex(-1);
}

void AONsPage::fill()
{
    ui->lbAONs->clear();
    for (const auto &g : m_document.model().AONs)
        ui->lbAONs->addItem(makeEntry(g->Nodes, g->Type));
    if (ui->lbAONs->count() > 0) {
        selectRow(0);
        lbAONsClick();
    }
}

int AONsPage::selectedRow() const
{
    QListWidgetItem *item = ui->lbAONs->currentItem();
    return item && item->isSelected() ? ui->lbAONs->row(item) : -1;
}

void AONsPage::selectRow(int row)
{
    ui->lbAONs->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void AONsPage::lbAONsClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const TAONChannelRec &g = *m_document.model().AONs[size_t(row)];
    setEditText(ui->edAONNodes, cp1251::decode(g.Nodes));
    // A type outside the four known shows no choice.
    ui->cbAONType->setCurrentIndex(g.Type >= 0 && g.Type < ui->cbAONType->count() ? g.Type : -1);
}

void AONsPage::btAONNewClick()
{
    const int row = qMax(selectedRow(), 0);
    auto group = std::make_unique<TAONChannelRec>();
    group->Nodes = "0";
    group->Type = 0;
    m_document.model().AONs.insert(m_document.model().AONs.begin() + row, std::move(group));
    ui->lbAONs->insertItem(row, makeEntry("0", 0));
    selectRow(row);
    lbAONsClick();
    m_document.setModified(true);
}

void AONsPage::btAONSaveClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    QString nodes = withoutSpaces(ui->edAONNodes->text());
    if (nodes.isEmpty())
        nodes = QStringLiteral("0");
    TAONChannelRec &g = *m_document.model().AONs[size_t(row)];
    g.Nodes = cp1251::encode(nodes);
    // With no type shown, the group keeps the type it has.
    if (ui->cbAONType->currentIndex() >= 0)
        g.Type = ui->cbAONType->currentIndex();
    QListWidgetItem *item = ui->lbAONs->item(row);
    item->setText(cp1251::decode(g.Nodes));
    item->setData(kTypeRole, g.Type);
    m_document.setModified(true);
}

void AONsPage::btAONDelClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const TAONChannelRec &g = *m_document.model().AONs[size_t(row)];
    if (!confirmDelete(ui->lbAONs->window(), QStringLiteral("%1 / %2").arg(cp1251::decode(g.Nodes), typeText(g.Type))))
        return;
    m_document.setModified(true);
    m_document.model().AONs.erase(m_document.model().AONs.begin() + row);
    delete ui->lbAONs->takeItem(row);
    if (ui->lbAONs->count() == 0)
        return;
    selectRow(qMin(row, ui->lbAONs->count() - 1));
    lbAONsClick();
    btAONSaveClick();
}

void AONsPage::exchange(int row)
{
    auto &groups = m_document.model().AONs;
    std::swap(groups[size_t(row)], groups[size_t(row) + 1]);
    QListWidget *list = ui->lbAONs;
    QListWidgetItem *below = list->takeItem(row + 1);
    list->insertItem(row, below);
    m_document.setModified(true);
}
