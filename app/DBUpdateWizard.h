#pragma once

#include <QDialog>

#include <memory>

class DbConnection;
class SqlSession;
class UpdateCopy;
class QTimer;

namespace Ui {
class TfrmDBUpdateWizard;
}

// The version check made after every connect: a database newer than the
// program is refused; an older one is brought up to date by the wizard when
// the user agrees. True when the connection may be kept. With the connection
// that `session` runs on, the update starts with a copy of the database made by
// the engine, and a database that an interruption damaged can be restored from
// it; without, the update makes no copy.
bool CheckDatabaseVersion(QWidget *owner, SqlSession &session, DbConnection *connection = nullptr);

// Shows the update wizard from one schema version to another; true exactly
// when it closed with OK (every statement ran).
bool RunUpdateWizard(QWidget *owner, int fromVersion, int toVersion, SqlSession &session,
                     DbConnection *connection = nullptr);

// The wizard: progress over versions and statements, the last error with its
// statement, the question whether to skip a failed statement; the copy made
// before the update, and its restore when an interruption damaged the database.
class TfrmDBUpdateWizard : public QDialog
{
    Q_OBJECT

public:
    TfrmDBUpdateWizard(QWidget *owner, int fromVersion, int toVersion, SqlSession &session,
                       DbConnection *connection = nullptr);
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
    // The copy before a fresh update; false when there is none and the user
    // would rather not update without one.
    bool makeCopy();
    void showDamage(bool byInterruption, const QString &error, const QByteArray &statement);
    void btRestoreClick();
    // The log panel's text: the notes kept above what happened last.
    void setLog(const QString &text);

    std::unique_ptr<Ui::TfrmDBUpdateWizard> ui;
    SqlSession &m_session;
    DbConnection *m_connection;
    std::unique_ptr<UpdateCopy> m_copy;
    int m_from;
    int m_to;
    bool m_mayClose = false;
    bool m_started = false;
    bool m_succeeded = false;
    // Says where the copy is and that the update went on after an
    // interruption; kept above any error.
    QString m_note;
    QTimer *m_start = nullptr;
};
