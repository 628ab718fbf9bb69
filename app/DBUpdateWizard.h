#pragma once

#include <QDialog>

#include <memory>

class SqlSession;
class QTimer;

namespace Ui {
class TfrmDBUpdateWizard;
}

// The version check made after every connect: a database newer than the
// program is refused; an older one is brought up to date by the wizard when
// the user agrees. True when the connection may be kept.
bool CheckDatabaseVersion(QWidget *owner, SqlSession &session);

// Shows the update wizard from one schema version to another; true exactly
// when it closed with OK (every statement ran).
bool RunUpdateWizard(QWidget *owner, int fromVersion, int toVersion, SqlSession &session);

// The wizard: progress over versions and statements, the last error with its
// statement, the question whether to skip a failed statement.
class TfrmDBUpdateWizard : public QDialog
{
    Q_OBJECT

public:
    TfrmDBUpdateWizard(QWidget *owner, int fromVersion, int toVersion, SqlSession &session);
    ~TfrmDBUpdateWizard() override;

    bool mayClose() const { return m_mayClose; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void tmrStartTimer();
    void SetCurrentVersion(int version);
    void SetStatementCount(int count);
    void SetStatementPosition(int position);
    void ShowLog();
    // Shows a failed statement and asks whether to go on past it.
    bool askSkip(const QString &error, const QByteArray &statement);

    std::unique_ptr<Ui::TfrmDBUpdateWizard> ui;
    SqlSession &m_session;
    int m_from;
    int m_to;
    bool m_mayClose = false;
    bool m_started = false;
    bool m_succeeded = false;
    // Says that the update went on after an interruption; kept above any error.
    QString m_note;
    QTimer *m_start = nullptr;
};
