/*
 * Runs the page that lists the document's AON channel groups and edits the selected one. Selecting
 * a row copies its group into the channel field and the type selector; saving copies both back,
 * tells the list model which row changed and marks the document modified. A list row is the index
 * of the group in the model's AONs vector, so a change to the vector has to be reported to the
 * list model as well. Saving and moving open a history step before they touch the group, and the
 * handlers connected here go through runCommand.
 */
#include "AONsPage.h"

#include "DocumentModels.h"
#include "document/EditHistory.h"
#include "TextListModel.h"
#include <QItemSelectionModel>
#include <QListView>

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
constexpr int kTypeRole = DocumentModels::kTypeRole;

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
        // The view uses one painter for all its rows, so the font and pen set here must not leak
        // into the next one.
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
        // Measured on one fixed sample, not on the row's own name, so that the column starts at
        // the same place in each row: with a right edge of 400 and a width of 130, names start at
        // 400 - 130 - 40 = 230. A type name longer than this sample would run into the 40 pixels
        // kept free at the right.
        const int w = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Пакет (АОН впереди)"));
        const QString name = AONsPage::typeText(index.data(kTypeRole).toInt());
        // Drawing at a point places the text's baseline there, hence the ascent added to the row's
        // top.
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
    // A type without a name is shown as its number, so an unusual value stays visible in the list.
    const char *name = aonTypeName(type);
    return name ? QString::fromUtf8(name) : QString::number(type);
}

AONsPage::AONsPage(SettingsDocument &document, DocumentModels &models, QWidget *tab, QObject *parent)
    : QObject(parent), PageUi(tab), m_document(document), m_model(models.aons())
{
    // Must come before the selection is connected below: setModel gives the view a new selection
    // model, and a connection to the old one would no longer report anything.
    ui->lbAONs->setModel(m_model);
    styleNote(ui->lAONNote);
    ui->lAONNote->setText(QString::fromUtf8(kAONNote));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    ui->lbAONs->setFont(mono);
    ui->lbAONs->setUniformItemSizes(true);
    ui->lbAONs->setItemDelegate(new AONDelegate(ui->lbAONs));

    // Turns a member function into a slot without parameters, so signals with different arguments
    // can all use it.
    const auto run = [this](auto handler) {
        return [this, handler] { runCommand(ui->lbAONs->window(), [this, handler] { (this->*handler)(); }); };
    };
    connect(ui->btAONNew, &QToolButton::clicked, this, run(&AONsPage::btAONNewClick));
    connect(ui->btAONSave, &QToolButton::clicked, this, run(&AONsPage::btAONSaveClick));
    connect(ui->btAONDel, &QToolButton::clicked, this, run(&AONsPage::btAONDelClick));
    connect(ui->lbAONs->selectionModel(), &QItemSelectionModel::selectionChanged, this, run(&AONsPage::lbAONsClick));
    // A double click anywhere on the list, on an entry or below the last one.
    ui->lbAONs->viewport()->installEventFilter(this);
    // A choice in the selector commits at once (cbAONTypeClick).
    connect(ui->cbAONType, QOverload<int>::of(&QComboBox::activated), this, run(&AONsPage::btAONSaveClick));
    saveOnExit(ui->edAONNodes); // edAONNodesEnter, edAONNodesExit
    ui->cbAONType->installEventFilter(this);
    // Setting the index from code does not emit activated, so neither this nor lbAONsClick sets
    // off a save.
    ui->cbAONType->setCurrentIndex(-1);
}

bool AONsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lbAONs->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        ui->edAONNodes->setFocus(Qt::OtherFocusReason);
        // The event is only observed; the list still handles the double click itself.
        return false;
    }
    if (watched == ui->cbAONType) {
        // The cast holds for focus events alone, so reason() may be called only after the event
        // type has been checked, as the order of the conditions below ensures.
        const auto reason = [event] { return static_cast<QFocusEvent *>(event)->reason(); };
        // Opening the selector's own drop-down list or switching windows also moves the focus.
        // Those reasons are left out here and below, so that neither counts as entering or leaving
        // the selector.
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

void AONsPage::clear()
{
    // The empty reset makes the view read its rows anew and drop its selection; the groups
    // themselves are not touched here.
    m_model->beginReset();
    m_model->endReset();
    setEditText(ui->edAONNodes, QString());
    ui->cbAONType->setCurrentIndex(-1);
}

void AONsPage::fill()
{
    refill(*m_model);
}

void AONsPage::lbAONsClick()
{
    // The selection signal also comes when a selection is removed; the fields then keep what they
    // showed.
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
    auto &groups = m_document.model().AONs;
    insertNew(m_document, *m_model, QStringLiteral("добавление группы каналов АОН"), [&groups](int row) {
        auto group = std::make_unique<TAONChannelRec>();
        // The same "0" that btAONSaveClick stores for an empty field, so a group made or saved
        // here never has empty channels.
        group->Nodes = "0";
        group->Type = 0;
        groups.insert(groups.begin() + row, std::move(group));
    });
}

void AONsPage::btAONSaveClick()
{
    // Checked before the step is opened, so a save with nothing selected adds no history step and
    // leaves the modified flag alone.
    const int row = selectedRow();
    if (row < 0)
        return;
    EditHistory::Scope step(
        m_document.history(),
        QStringLiteral("изменение группы каналов АОН %1").arg(withoutSpaces(ui->edAONNodes->text())));
    QString nodes = withoutSpaces(ui->edAONNodes->text());
    if (nodes.isEmpty())
        nodes = QStringLiteral("0");
    TAONChannelRec &g = *m_document.model().AONs[size_t(row)];
    g.Nodes = cp1251::encode(nodes);
    // With no type shown, the group keeps the type it has.
    if (ui->cbAONType->currentIndex() >= 0)
        g.Type = ui->cbAONType->currentIndex();
    // Comes after the group is written, because views fetch the new values when told of the
    // change.
    m_model->rowsChanged(row, row);
    m_document.setModified(true);
}

void AONsPage::btAONDelClick()
{
    auto &groups = m_document.model().AONs;
    const auto name = [&groups](int row) {
        const TAONChannelRec &g = *groups[size_t(row)];
        return QStringLiteral("%1 / %2").arg(cp1251::decode(g.Nodes), typeText(g.Type));
    };
    // Erasing moves the later groups down by one, so a row number kept from before the removal no
    // longer fits them.
    removeSelected(m_document, *m_model, name, QStringLiteral("удаление группы каналов АОН"),
                   [&groups](int row) { groups.erase(groups.begin() + row); });
}

void AONsPage::showRestored(const ListRestore &restore)
{
    showRestoredEntry(restore);
}

// Swaps the group with the one below it. The caller must ensure that row + 1 exists, as no bound
// is checked: with three groups, row may be 0 or 1.
void AONsPage::exchange(int row)
{
    EditHistory::Scope step(m_document.history(), QStringLiteral("перемещение группы каналов АОН"));
    auto &groups = m_document.model().AONs;
    // Only the owning pointers change places, so references to the groups themselves stay valid.
    std::swap(groups[size_t(row)], groups[size_t(row) + 1]);
    m_model->rowsChanged(row, row + 1);
    m_document.setModified(true);
}
