#include "MasksPage.h"

#include "EditCommit.h"
#include "NoteLabel.h"
#include "PageCommands.h"
#include "document/AppError.h"
#include "document/SettingsDocument.h"
#include "settings/Cp1251.h"

#include <QKeyEvent>

namespace {

const char kMaskNote[] = "Маска - набор из цифр\r\n        и символов \"x\"\r\nгде:\r\nЦифра - реальная цифра номера\r\n"
                         "\"x\"   - любая цифра\r\n\r\nПример #1: 03\r\nПример #2: xxx";

} // namespace

MasksPage::MasksPage(SettingsDocument &document, QWidget *tab, QObject *parent)
    : QObject(parent), PageUi(tab), m_document(document)
{
    styleNote(ui->lMaskNote);
    ui->lMaskNote->setText(QString::fromUtf8(kMaskNote));
    const auto run = [this](auto handler) {
        return [this, handler] { runCommand(ui->lbMasks->window(), [this, handler] { (this->*handler)(); }); };
    };
    connect(ui->btMaskNew, &QToolButton::clicked, this, run(&MasksPage::btMaskNewClick));
    connect(ui->btMaskSave, &QToolButton::clicked, this, run(&MasksPage::btMaskSaveClick));
    connect(ui->btMaskDel, &QToolButton::clicked, this, run(&MasksPage::btMaskDelClick));
    // A list box reports a click for keyboard selection too.
    connect(ui->lbMasks, &QListWidget::itemSelectionChanged, this, run(&MasksPage::lbMasksClick));
    // A double click anywhere on the list, on an entry or below the last one.
    ui->lbMasks->viewport()->installEventFilter(this);
    EditCommit *c = EditCommit::attach(ui->edMask);
    c->onEnter([c] { c->clearChanged(); }); // edMaskEnter
    c->onExit([this, c] {                    // edMaskExit
        if (c->changed())
            btMaskSaveClick();
    });
    ui->edMask->installEventFilter(this);
}

void MasksPage::clear()
{
    ui->lbMasks->clear();
    setEditText(ui->edMask, QString());
}

void MasksPage::fill()
{
    ui->lbMasks->clear();
    for (const QByteArray &mask : m_document.model().Masks)
        ui->lbMasks->addItem(cp1251::decode(mask));
    if (ui->lbMasks->count() > 0) {
        selectRow(0);
        lbMasksClick();
    }
}

int MasksPage::selectedRow() const
{
    QListWidgetItem *item = ui->lbMasks->currentItem();
    return item && item->isSelected() ? ui->lbMasks->row(item) : -1;
}

void MasksPage::selectRow(int row)
{
    ui->lbMasks->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void MasksPage::lbMasksClick()
{
    const int row = selectedRow();
    if (row >= 0)
        setEditText(ui->edMask, ui->lbMasks->item(row)->text());
}

void MasksPage::btMaskNewClick()
{
    const int row = qMax(selectedRow(), 0);
    m_document.model().Masks.insert(row, QByteArray("x"));
    ui->lbMasks->insertItem(row, QStringLiteral("x"));
    selectRow(row);
    lbMasksClick();
    m_document.setModified(true);
}

void MasksPage::btMaskSaveClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString mask = withoutSpaces(ui->edMask->text());
    if (mask.isEmpty())
        throw AppError{QStringLiteral("Ошибочная маска \"%1\"!").arg(mask)};
    m_document.model().Masks[row] = cp1251::encode(mask);
    ui->lbMasks->item(row)->setText(mask);
    m_document.setModified(true);
}

void MasksPage::btMaskDelClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    if (!confirmDelete(ui->lbMasks->window(), ui->lbMasks->item(row)->text()))
        return;
    m_document.setModified(true);
    m_document.model().Masks.removeAt(row);
    delete ui->lbMasks->takeItem(row);
    if (ui->lbMasks->count() == 0)
        return;
    selectRow(qMin(row, ui->lbMasks->count() - 1));
    lbMasksClick();
    btMaskSaveClick();
}

void MasksPage::exchange(int row)
{
    QListWidget *list = ui->lbMasks;
    m_document.model().Masks.swapItemsAt(row, row + 1);
    QListWidgetItem *below = list->takeItem(row + 1);
    list->insertItem(row, below);
    m_document.setModified(true);
}

bool MasksPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lbMasks->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        ui->edMask->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (watched != ui->edMask || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        runCommand(ui->edMask->window(), [this] { btMaskSaveClick(); });
        return true;
    }
    // Typed characters only: what is pasted is not filtered.
    const QString text = key->text();
    if (text.size() != 1 || text.at(0).unicode() < 32 || key->modifiers().testFlag(Qt::ControlModifier)
        || key->modifiers().testFlag(Qt::AltModifier))
        return false;
    const QChar c = text.at(0);
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('x'))
        return false;
    QKeyEvent replaced(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(ui->edMask, &replaced);
    return true;
}
