/*
 * Edits the document's ordered number masks through a list and one edit field. Selecting an entry
 * decodes its bytes into the field; the save button, Enter, or leaving the field changed writes
 * the text back. New, delete and move go through the OrderedList helpers, which call back into
 * this page to load, save and exchange entries. Changes to the masks run inside an EditHistory
 * scope and mark the document modified, and a list row is the index of its mask.
 */
#include "MasksPage.h"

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

#include <QKeyEvent>

namespace {

// UTF-8 text, hence the fromUtf8 where it is shown. The runs of spaces line up only in the
// fixed-pitch font that styleNote sets.
const char kMaskNote[] =
    "Маска - набор из цифр\r\n        и символов \"x\"\r\nгде:\r\nЦифра - реальная цифра номера\r\n"
    "\"x\"   - любая цифра\r\n\r\nПример #1: 03\r\nПример #2: xxx";

} // namespace

MasksPage::MasksPage(SettingsDocument &document, DocumentModels &models, QWidget *tab, QObject *parent)
    : QObject(parent), PageUi(tab), m_document(document), m_model(models.masks())
{
    // Must come before the selectionChanged connection below: setting a model gives the view a new
    // selection model, and a connection made to an earlier one would not hear this list.
    ui->lbMasks->setModel(m_model);
    styleNote(ui->lMaskNote);
    ui->lMaskNote->setText(QString::fromUtf8(kMaskNote));
    // Wraps a member function as a slot that goes through runCommand. The handler is captured by
    // value because the slots outlive this constructor.
    const auto run = [this](auto handler) {
        return [this, handler] { runCommand(ui->lbMasks->window(), [this, handler] { (this->*handler)(); }); };
    };
    connect(ui->btMaskNew, &QToolButton::clicked, this, run(&MasksPage::btMaskNewClick));
    connect(ui->btMaskSave, &QToolButton::clicked, this, run(&MasksPage::btMaskSaveClick));
    connect(ui->btMaskDel, &QToolButton::clicked, this, run(&MasksPage::btMaskDelClick));
    // A list box reports a click for keyboard selection too.
    connect(ui->lbMasks->selectionModel(), &QItemSelectionModel::selectionChanged, this, run(&MasksPage::lbMasksClick));
    // A double click anywhere on the list, on an entry or below the last one.
    ui->lbMasks->viewport()->installEventFilter(this);
    saveOnExit(ui->edMask); // edMaskEnter, edMaskExit
    ui->edMask->installEventFilter(this);
}

void MasksPage::clear()
{
    m_model->beginReset();
    m_model->endReset();
    setEditText(ui->edMask, QString());
}

void MasksPage::fill()
{
    refill(*m_model);
}

void MasksPage::lbMasksClick()
{
    // The selection can also become empty, which gives -1; the edit then keeps its text.
    const int row = selectedRow();
    if (row >= 0)
        setEditText(ui->edMask, cp1251::decode(m_document.model().Masks[row]));
}

void MasksPage::btMaskNewClick()
{
    QList<QByteArray> &masks = m_document.model().Masks;
    // insertNew calls the lambda before it returns, so capturing the list by reference is enough.
    // With nothing selected the row is 0, which is valid for an empty list too.
    insertNew(m_document, *m_model, QStringLiteral("добавление маски номера"),
              [&masks](int row) { masks.insert(row, QByteArray("x")); });
}

void MasksPage::btMaskSaveClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    EditHistory::Scope step(m_document.history(),
                            QStringLiteral("изменение маски номера %1").arg(withoutSpaces(ui->edMask->text())));
    // Spaces do not count: " 0 3 " is stored as "03". A text of blanks alone becomes empty and
    // throws before the record is touched, so the old mask stays.
    const QString mask = withoutSpaces(ui->edMask->text());
    if (mask.isEmpty())
        throw AppError{QStringLiteral("Ошибочная маска \"%1\"!").arg(mask)};
    m_document.model().Masks[row] = cp1251::encode(mask);
    m_model->rowsChanged(row, row);
    m_document.setModified(true);
}

void MasksPage::btMaskDelClick()
{
    QList<QByteArray> &masks = m_document.model().Masks;
    removeSelected(
        m_document, *m_model, [&masks](int row) { return cp1251::decode(masks[row]); },
        QStringLiteral("удаление маски номера"), [&masks](int row) { masks.removeAt(row); });
}

void MasksPage::showRestored(const ListRestore &restore)
{
    showRestoredEntry(restore);
}

// Needs both row and row + 1 to exist; move() checks the range before it calls.
void MasksPage::exchange(int row)
{
    EditHistory::Scope step(m_document.history(), QStringLiteral("перемещение маски номера"));
    m_document.model().Masks.swapItemsAt(row, row + 1);
    m_model->rowsChanged(row, row + 1);
    m_document.setModified(true);
}

bool MasksPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lbMasks->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Returning false lets the list handle the double click as well.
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
    // Keys that type no single printable character, such as arrows and Backspace, and Ctrl or Alt
    // combinations go on to the edit unchanged.
    if (text.size() != 1 || text.at(0).unicode() < 32 || key->modifiers().testFlag(Qt::ControlModifier)
        || key->modifiers().testFlag(Qt::AltModifier))
        return false;
    const QChar c = text.at(0);
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('x'))
        return false;
    // Another typed character is entered as "x": "7" stays "7", while "b" becomes "x". The
    // replacement passes through this filter again and is let through by the test above, so it
    // does not loop; returning true drops the original key.
    QKeyEvent replaced(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(ui->edMask, &replaced);
    return true;
}
