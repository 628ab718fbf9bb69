#include "PassDlg.h"

#include "settings/Messages.h"
#include "ui_TfrmPass.h"

TfrmPass::TfrmPass(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmPass>())
{
    ui->setupUi(this);
    setWindowTitle(QString::fromUtf8(msg::kAppTitle));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    adjustSize();
    setFixedSize(size().expandedTo(QSize(233, 100)));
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
