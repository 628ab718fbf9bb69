#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmPass;
}
class QLineEdit;

// Asks for the password of a protected settings file. The typed text stays in
// the edit from one pass of the opening loop to the next.
class TfrmPass : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmPass(QWidget *parent = nullptr);
    ~TfrmPass() override;

    QLineEdit *edPass() const;
    QString password() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmPass> ui;
};
