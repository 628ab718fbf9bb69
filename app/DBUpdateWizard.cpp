/*
 * Compares the schema version of the database with the program's and, once the person agrees, runs
 * the update in a modal window. CheckDatabaseVersion() decides, RunUpdateWizard() opens the
 * window, and a timer in the dialog then calls tmrStartTimer(), which makes a copy, runs
 * SchemaUpdate and shows the outcome. The update works inside that timer call and reports through
 * observer callbacks, so the window has to be repainted by hand. Two members steer the rest:
 * m_copy, null when there is no copy to go back to, and m_mayClose, false until the work has
 * ended.
 */
#include "DBUpdateWizard.h"

#include "WindowTexts.h"
#include "document/Prompts.h"
#include "database/DbConnection.h"
#include "database/DbError.h"
#include "database/DbServices.h"
#include "database/SchemaUpdate.h"
#include "log/AppLog.h"
#include "settings/Cp1251.h"
#include "settings/Messages.h"
#include "ui_TfrmDBUpdateWizard.h"

#include <QScopeGuard>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <limits>

namespace {

using namespace window_text::wizard;

// Leaves the window time to appear before the work takes over the event loop.
constexpr int kStartDelayMs = 500;
constexpr int kLogHeight = 250;
// U+2014, byte 151 in code page 1251.
constexpr char16_t kDash = u'\u2014';

// Whether the database holds no table of its own (a database just created):
// its version could not be read because there is nothing to read it from. A
// database whose tables are there but whose version did not read (the
// settings table of another program, a refused query) is not called new.
bool holdsNoTable(SqlSession &session)
{
    try {
        const auto count = session.queryValue(
            "SELECT COUNT(*) AS TABLES FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0", "TABLES");
        // An empty result counts as "not new", as a refused query does: only a plain count of 0
        // leads to the offer to create the tables.
        return count && count->trimmed() == "0";
    } catch (const SqlFailure &) {
        return false;
    }
}

} // namespace

// True means the program may go on with this database: the versions are equal or the update ended
// well. A newer database, a declined question and a failed update all give false. With 5 in the
// database and 7 in the program an update is offered; with 7 and 5 the database is refused.
// `connection` may be null: the question then has no name to show, and the wizard makes no copy.
bool CheckDatabaseVersion(QWidget *owner, SqlSession &session, DbConnection *connection)
{
    // An update killed a moment ago may still hold its transaction on the server.
    awaitGoneClients(session, 15000);
    // Read only after the wait above, so that an update still being wound up on the server does
    // not affect the answer.
    const int database = databaseSchemaVersion(session);
    const int program = programSchemaVersion();
    if (program < database) {
        Prompts::instance().message(Prompts::Message{owner,
                                                     QString::fromUtf8(msg::kAppTitle),
                                                     QString::fromUtf8(kNewerDatabase),
                                                     Prompts::Icon::Error,
                                                     Prompts::Ok,
                                                     0,
                                                     {}});
        return false;
    }
    // A negative version is one that could not be read. This test stands before the general one,
    // which -1 would pass as well, so that an empty database gets its own question. An unread
    // version in a database that has tables falls through to the update question.
    if (database < 0 && holdsNoTable(session)) {
        const QString name = connection ? connection->databaseName() : QString();
        const int answer =
            Prompts::instance().message(Prompts::Message{owner,
                                                         QString::fromUtf8(msg::kAppTitle),
                                                         QString::fromUtf8(kCreateTablesQuestion).arg(name),
                                                         Prompts::Icon::Question,
                                                         Prompts::Yes | Prompts::Cancel,
                                                         0,
                                                         {{Prompts::Yes, QString::fromUtf8(kCreateTablesButton)},
                                                          {Prompts::Cancel, QString::fromUtf8(kCancelButton)}}});
        if (answer != Prompts::Yes)
            return false;
        return RunUpdateWizard(owner, database, program, session, connection);
    }
    if (database < program) {
        const int answer =
            Prompts::instance().message(Prompts::Message{owner,
                                                         QString::fromUtf8(msg::kAppTitle),
                                                         QString::fromUtf8(kUpdateQuestion).arg(database).arg(program),
                                                         Prompts::Icon::Warning,
                                                         Prompts::Yes | Prompts::No | Prompts::Cancel,
                                                         0,
                                                         {}});
        // "No" and "Cancel" mean the same here: no update, and the database is not used.
        if (answer != Prompts::Yes)
            return false;
        return RunUpdateWizard(owner, database, program, session, connection);
    }
    // Neither older nor newer: the versions are equal.
    return true;
}

bool RunUpdateWizard(QWidget *owner, int fromVersion, int toVersion, SqlSession &session, DbConnection *connection)
{
    // The update, its copy and a restore hold the database from first to last
    // statement; a rest between them would let another program in half-way.
    const bool rests = connection && connection->restsBetweenCommands();
    if (connection)
        connection->setRestsBetweenCommands(false);
    // Puts back the earlier setting, which may have been false, on every way out, exceptions
    // included. It is declared before the dialog and so runs after the dialog is destroyed.
    const auto restAgain = qScopeGuard([&] {
        if (connection)
            connection->setRestsBetweenCommands(rests);
    });
    TfrmDBUpdateWizard dialog(owner, fromVersion, toVersion, session, connection);
    // Shown directly, not through Prompts: the wizard asks nothing itself, it is
    // the update at work; its one question (skip a failed statement) does go
    // through Prompts. Scripting the window away would skip the update.
    return dialog.exec() == QDialog::Accepted;
}

// The session is kept by reference and the connection as a plain pointer; both must outlive the
// dialog. The constructor only prepares the window, and no statement of the update runs here.
TfrmDBUpdateWizard::TfrmDBUpdateWizard(QWidget *owner, int fromVersion, int toVersion, SqlSession &session,
                                       DbConnection *connection)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmDBUpdateWizard>()), m_session(session), m_connection(connection),
      m_from(fromVersion), m_to(toVersion)
{
    ui->setupUi(this);
    setWindowTitle(QString::fromUtf8(kWizardCaption));
    // A fixed box without a close button: the update decides when it may end.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    ui->mLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // m_succeeded is read at the click, not now: a restore after the update clears it and so turns
    // the result into Rejected.
    connect(ui->btOK, &QPushButton::clicked, this, [this] { done(m_succeeded ? Accepted : Rejected); });
    connect(ui->btRestore, &QPushButton::clicked, this, [this] { btRestoreClick(); });

    m_mayClose = false;
    const int width = 393;
    // The panels' maximum heights serve as their real ones. Room for the log is not counted here;
    // ShowLog() adds it.
    const int height = ui->pTop->maximumHeight() + ui->pButtons->maximumHeight();
    setFixedSize(width, height);
    // Centred across the owner and set one window height below its top edge. An owner at x 100 and
    // 1000 wide gives 100 + (1000 - 393) / 2 = 403. With neither an owner nor an active window the
    // place is left to the system.
    if (QWidget *over = owner ? owner->window() : QApplication::activeWindow()) {
        const QRect frame = over->frameGeometry();
        move(frame.x() + (frame.width() - width) / 2, frame.y() + height);
    }

    // Widened first so that either bound may be set first.
    ui->pbVer->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // The bar counts in versions: in an update from 5 to 7 it stands half-way at 6.
    ui->pbVer->setMinimum(m_from);
    ui->pbVer->setMaximum(m_to);
    ui->lVerFrom->setText(QString::number(m_from));
    ui->lVerTo->setText(QString::number(m_to));
    SetCurrentVersion(m_from);
    SetStatementPosition(0);

    // The work starts from the event loop, once the window is on screen.
    m_start = new QTimer(this);
    m_start->setSingleShot(true);
    m_start->setInterval(kStartDelayMs);
    connect(m_start, &QTimer::timeout, this, [this] { tmrStartTimer(); });
    m_start->start();
}

TfrmDBUpdateWizard::~TfrmDBUpdateWizard() = default;

// The title bar has no close button, but a close request can still come from the keyboard or the
// system. It is refused until tmrStartTimer() has an outcome to show.
void TfrmDBUpdateWizard::closeEvent(QCloseEvent *event)
{
    if (!m_mayClose) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmDBUpdateWizard::keyPressEvent(QKeyEvent *event)
{
    // Escape would reject the dialog past the close check, and after the end
    // it would turn a successful update into a cancelled one: only btOK ends it.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmDBUpdateWizard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Starts the timer if it is not waiting already. m_started keeps a window that is hidden and
    // shown again from running the update twice.
    if (!m_started && !m_start->isActive())
        m_start->start();
}

void TfrmDBUpdateWizard::tmrStartTimer()
{
    if (m_started)
        return;
    // Set before any work, since a question asked on the way can run the event loop, where a
    // second start must find it set.
    m_started = true;
    m_start->stop();

    SchemaUpdate update(m_session, m_from, m_to);
    // Without a connection m_copy stays null; makeCopy() then returns true and the update goes on
    // with no copy.
    if (m_connection)
        m_copy = std::make_unique<UpdateCopy>(*m_connection, m_session, update.copyVersion());
    // A resumed update keeps the copy the interrupted one made: a copy of a
    // half-updated database would be no way back.
    if (!update.resumes()) {
        // Reached when the copy failed and the person would not go on without one. No statement of
        // the update has run, so the window may close at once, with Rejected.
        if (!makeCopy()) {
            m_mayClose = true;
            m_succeeded = false;
            ui->lResult->setText(QString::fromUtf8(kNotUpdated));
            ui->btOK->show();
            ui->btOK->setFocus();
            return;
        }
        // makeCopy() also returns true when the person chose to go on without a copy, so the
        // pointer, not its result, tells whether there is one.
        update.setCopied(m_copy != nullptr);
    }
    // In a resumed update m_copy exists although this run copied nothing. So the update is also
    // asked whether a copy was made, where no answer counts as yes, and the file itself must be
    // there.
    const bool haveCopy = m_copy && update.copied().value_or(true) && m_copy->present();

    // Filled by the `damaged` callback and read after run(). The callbacks refer to these locals,
    // so the observer must not be kept beyond this method.
    QString damage;
    QByteArray damagedStatement;
    SchemaUpdateObserver observer;
    observer.currentVersion = [this](int v) { SetCurrentVersion(v); };
    observer.statementCount = [this](int n) { SetStatementCount(n); };
    observer.statementPosition = [this](int p) { SetStatementPosition(p); };
    observer.continueAfterFailure = [this](const QString &error, const QByteArray &statement) {
        return askSkip(error, statement);
    };
    observer.log = [](const QByteArray &text) { AppLogWrite(text); };
    observer.resumed = [&](int version, int statement) {
        // Said while it works, and kept in the log panel for after the end.
        ui->lResult->setText(QString::fromUtf8(kResuming).arg(version).arg(statement));
        // The status line is overwritten by the next SetCurrentVersion(), while setLog() puts
        // m_note above every later text.
        m_note = QString::fromUtf8(kResumed).arg(version).arg(statement);
        if (haveCopy)
            m_note += QLatin1String("\r\n") + QString::fromUtf8(kBackupOfInterrupted).arg(m_copy->file());
        // An empty text shows the note alone.
        setLog(QString());
        ShowLog();
    };
    observer.damaged = [&](const QString &error, const QByteArray &statement) {
        damage = error;
        damagedStatement = statement;
    };
    m_succeeded = update.run(observer);

    m_mayClose = true;
    if (update.damaged()) {
        // showDamage() looks only at the pointer, so a copy that cannot be relied on is dropped
        // first; otherwise the restore button would be offered for it.
        if (!haveCopy)
            m_copy.reset();
        // Damage found in a resumed update is put down to the interruption, and the verdict is
        // worded so.
        showDamage(update.resumes().has_value(), damage, damagedStatement);
    } else {
        if (m_succeeded && haveCopy)
            AppLogWrite(update_log::backupKept(m_copy->file()));
        // run() can also end without success and without damage; then only the verdict changes and
        // no restore is offered.
        ui->lResult->setText(QString::fromUtf8(m_succeeded ? kUpdateSucceeded : kUpdateFailed));
    }
    ui->btOK->show();
    ui->btOK->setFocus();
}

// Returns false only when the copy failed and the person declined to go on. True does not promise
// a copy: m_copy is null when there was nothing to copy with or the person went on without one.
bool TfrmDBUpdateWizard::makeCopy()
{
    if (!m_copy)
        return true;
    ui->lResult->setText(QString::fromUtf8(kBackingUp));
    // make() holds the event loop until it is done, so the line above has to be drawn now.
    repaint();
    try {
        m_copy->make();
    } catch (const DbError &e) {
        // Logged before the question, so the failure is on record whatever the answer.
        AppLogWrite(update_log::backupFailure(m_from, m_copy->file(), e.message()));
        setLog(e.message());
        ShowLog();
        const int answer = Prompts::instance().message(
            Prompts::Message{this,
                             QString::fromUtf8(kWizardCaption),
                             QString::fromUtf8(kBackupFailedQuestion).arg(m_copy->file(), e.message()),
                             Prompts::Icon::Warning,
                             Prompts::Yes | Prompts::No,
                             Prompts::No,
                             {}});
        // Only a plain "Yes" goes on. "No" is the default button, so that Enter does not start an
        // update without a way back.
        if (answer != Prompts::Yes)
            return false;
        AppLogWrite(update_log::withoutBackup(m_from));
        // Dropping the object marks this update as one without a copy, for setCopied() as well as
        // for the restore button. The texts above that name its file must come first.
        m_copy.reset();
        m_note = QString::fromUtf8(kWithoutBackup);
        setLog(QString());
        return true;
    }
    AppLogWrite(update_log::backup(m_from, m_copy->file()));
    // Kept as the note, so that the file's name stays in the log panel above any later error.
    m_note = QString::fromUtf8(kBackupMade).arg(m_copy->file());
    setLog(QString());
    ShowLog();
    return true;
}

void TfrmDBUpdateWizard::showDamage(bool byInterruption, const QString &error, const QByteArray &statement)
{
    const QString verdict = QString::fromUtf8(byInterruption ? kDamagedByInterruption : kDamaged);
    ui->lResult->setText(verdict);
    const QString way = m_copy ? QString::fromUtf8(kRestoreOffer).arg(m_copy->file()) : QString::fromUtf8(kNoCopy);
    // The error, a rule of dashes as long as the error (40 characters give 40 dashes), the
    // statement, then the verdict and the way back. The statement is held as code page 1251 bytes
    // and is decoded for display.
    setLog(error + QLatin1String("\r\n") + QString(error.size(), QChar(kDash)) + QLatin1String("\r\n")
           + cp1251::decode(statement) + QLatin1String("\r\n\r\n") + verdict + QLatin1Char(' ') + way);
    ShowLog();
    // btRestoreClick() needs m_copy, so the button is there only together with it.
    ui->btRestore->setVisible(m_copy != nullptr);
}

namespace {

// What stopped the restore of `copy` into `database` and where each file is now.
QString restoreFailureText(const RestoreFailure &f, const QString &copy, const QString &database)
{
    const DatabaseLocation at = locateDatabase(database);
    QStringList parts{QString::fromUtf8(kRestoreFailed).arg(copy, f.message())};
    if (f.cause() == RestoreFailure::Backup)
        parts.append(QString::fromUtf8(kCopyIncomplete));
    // The order of the cases matters. A database kept under another name comes first, as the
    // person then has to know that name. Next comes a leftover at the database's own path, which
    // means a half-restored database stands in its place. In what remains the database is
    // unchanged, and a leftover elsewhere is only mentioned.
    if (!f.databaseKeptAs.isEmpty()) {
        parts.append(QString::fromUtf8(kDatabaseNotBack).arg(f.databaseKeptAs, at.path, f.leftOver));
    } else if (!f.leftOver.isEmpty() && f.leftOver == at.path) {
        parts.append(QString::fromUtf8(kHalfDatabaseOnServer).arg(at.path, at.host));
    } else {
        if (!f.leftOver.isEmpty())
            parts.append(QString::fromUtf8(kHalfRestoreLeft).arg(f.leftOver));
        parts.append(QString::fromUtf8(kDatabaseUnchanged));
    }
    return parts.join(QLatin1String("\r\n\r\n"));
}

} // namespace

void TfrmDBUpdateWizard::btRestoreClick()
{
    // Both are needed below: the copy to restore from, and the connection for the name of the
    // database.
    if (!m_copy || !m_connection)
        return;
    const int answer =
        Prompts::instance().message(Prompts::Message{this,
                                                     QString::fromUtf8(kWizardCaption),
                                                     QString::fromUtf8(kRestoreQuestion).arg(m_copy->file()),
                                                     Prompts::Icon::Question,
                                                     Prompts::Yes | Prompts::No,
                                                     Prompts::No,
                                                     {}});
    if (answer != Prompts::Yes)
        return;
    QString kept;
    try {
        // Gives the name under which the damaged database was kept, or an empty one, in which case
        // the log leaves that line out.
        kept = m_copy->restore();
    } catch (const RestoreFailure &f) {
        const QString text = restoreFailureText(f, m_copy->file(), m_connection->databaseName());
        Prompts::instance().message(
            Prompts::Message{this, QString::fromUtf8(kWizardCaption), text, Prompts::Icon::Error, Prompts::Ok, 0, {}});
        // The button stays visible and m_copy is untouched, so the restore can be tried again.
        return;
    }
    AppLogWrite(update_log::restored(m_copy->file(), m_connection->databaseName(), kept));
    ui->btRestore->hide();
    // The database is back at the state before the update, so btOK must close with Rejected and
    // the caller must not go on with it.
    m_succeeded = false;
    ui->lResult->setText(QString::fromUtf8(kRestored));
    // The note told of the update that has just been undone; setLog() would otherwise put it above
    // the new text.
    m_note.clear();
    setLog((kept.isEmpty() ? QString() : QString::fromUtf8(kDamagedKept).arg(kept) + QLatin1String("\r\n"))
           + QString::fromUtf8(kConnectAgain));
    ui->btOK->setFocus();
}

void TfrmDBUpdateWizard::setLog(const QString &text)
{
    // The panel's text is replaced whole each time. The note is put in front again at every call,
    // so only the part below it changes.
    if (m_note.isEmpty())
        ui->mLog->setPlainText(text);
    else
        ui->mLog->setPlainText(text.isEmpty() ? m_note : m_note + QLatin1String("\r\n\r\n") + text);
}

bool TfrmDBUpdateWizard::askSkip(const QString &error, const QByteArray &statement)
{
    // The log keeps the last error until the end, so that an update that ends
    // "with errors" still shows what went wrong.
    setLog(error + QLatin1String("\r\n") + QString(error.size(), QChar(kDash)) + QLatin1String("\r\n")
           + cp1251::decode(statement));
    ShowLog();
    const int answer = Prompts::instance().message(Prompts::Message{this,
                                                                    QString::fromUtf8(kWizardCaption),
                                                                    QString::fromUtf8(kSkipQuestion).arg(error),
                                                                    Prompts::Icon::Error,
                                                                    Prompts::Yes | Prompts::No | Prompts::Cancel,
                                                                    Prompts::No,
                                                                    {}});
    // "Yes" skips the failed statement and lets the update continue; "No" and "Cancel" both stop
    // it.
    return answer == Prompts::Yes;
}

void TfrmDBUpdateWizard::SetCurrentVersion(int version)
{
    ui->lVerCur->setText(QString::number(version));
    ui->pbVer->setValue(version);
    ui->lResult->setText(QString::fromUtf8(kUpdatingTo).arg(version));
}

void TfrmDBUpdateWizard::SetStatementCount(int count)
{
    // The range starts anew with each count. With a count of 0 a QProgressBar has an empty range
    // and shows itself as busy.
    ui->pbSQL->setRange(0, count);
}

void TfrmDBUpdateWizard::SetStatementPosition(int position)
{
    // The value is set before the repaint, which also brings out the version, the status line and
    // the count changed since the last one.
    ui->pbSQL->setValue(position);
    // The work holds the event loop: this is the only moment the window is drawn.
    repaint();
}

void TfrmDBUpdateWizard::ShowLog()
{
    ui->pLog->show();
    // Worked out from the panels and not from the present height, so a second call does not make
    // the window grow again. Setting a new fixed size is what lets it change at all.
    setFixedSize(width(), ui->pTop->maximumHeight() + ui->pButtons->maximumHeight() + kLogHeight);
}
