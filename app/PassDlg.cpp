#include "PassDlg.h"

#include "settings/Messages.h"
#include "ui_TfrmPass.h"

#include <QLayout>

TfrmPass::TfrmPass(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmPass>())
{
    ui->setupUi(this);
    setWindowTitle(QString::fromUtf8(msg::kAppTitle));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    layout()->setContentsMargins(6, 4, 6, 4);
    layout()->setSpacing(2);
    setFixedSize(233, 100);
    // The style's dot would hide how many characters were typed differently from
    // every other password edit of the program: one "*" each.
    ui->edPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

void TfrmPass::showEvent(QShowEvent *event)
{
    // Centred over the main window, also while that window is not shown yet
    // (the start-up file's password): its geometry is already the final one.
    if (QWidget *owner = parentWidget()) {
        const QRect area = owner->isVisible() ? owner->frameGeometry() : owner->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}

TfrmPass::~TfrmPass() = default;

QLineEdit *TfrmPass::edPass() const
{
    return ui->edPass;
}

QString TfrmPass::password() const
{
    return ui->edPass->text();
}
