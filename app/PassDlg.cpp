#include "PassDlg.h"

#include "settings/Messages.h"
#include "ui_TfrmPass.h"

#include <QFontMetrics>
#include <QLayout>

TfrmPass::TfrmPass(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmPass>())
{
    ui->setupUi(this);
    setWindowTitle(QString::fromUtf8(msg::kAppTitle));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    layout()->setContentsMargins(6, 4, 6, 4);
    layout()->setSpacing(2);
    // The client area is fixed; where the system's font is wider than the one the
    // dialog was laid out for, a smaller size keeps the whole prompt in sight.
    const int room = 233 - 12;
    QFont font = this->font();
    while (QFontMetrics(font).horizontalAdvance(ui->lPass->text().section(QLatin1Char('\n'), 0, 0)) > room
           && font.pointSizeF() > 6) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    setFont(font);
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
