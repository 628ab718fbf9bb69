#include "DBUpdateWizard.h"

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

// Texts of the version check and the wizard, each kept once (UTF-8).
constexpr char kWizardCaption[] = "Обновление БД";
constexpr char kNewerDatabase[] = "Программа предназначена для работы с более старой версией БД.";
// %1 the database's version, %2 the program's.
constexpr char kUpdateQuestion[] =
    "ВНИМАНИЕ!\r\n\r\nДля дальнейшей работы необходимо обновить версию БД с %1 на %2.\r\n\r\nОбновить?";
// %1 the version being applied.
constexpr char kUpdatingTo[] = "Обновление до версии %1 ...";
// %1 the failure text.
constexpr char kSkipQuestion[] =
    "Ошибка обновления!\r\n\r\n%1\r\n\r\nПродолжить обновление игнорируя эту ошибку?";
// %1 the version, %2 the statement (from 1) the update goes on with.
constexpr char kResuming[] = "Продолжение прерванного обновления до версии %1 с оператора %2 ...";
constexpr char kResumed[] = "Обновление до версии %1 было прервано и продолжено с оператора %2.";
constexpr char kUpdateSucceeded[] = "Обновление БД прошло успешно.";
constexpr char kUpdateFailed[] = "Обновление БД прошло с ошибками.";
// The copy of the database the engine makes before the first statement.
constexpr char kBackingUp[] = "Создание резервной копии БД ...";
// %1 the copy's file.
constexpr char kBackupMade[] = "Резервная копия БД перед обновлением:\r\n%1";
constexpr char kBackupOfInterrupted[] = "Резервная копия БД перед прерванным обновлением:\r\n%1";
// %1 the copy's file, %2 the failure text.
constexpr char kBackupFailedQuestion[] =
    "Не удалось сделать резервную копию БД перед обновлением в файл\r\n%1:\r\n\r\n%2\r\n\r\n"
    "Обновить БД без резервной копии?";
constexpr char kWithoutBackup[] = "Обновление без резервной копии БД.";
constexpr char kNotUpdated[] = "БД не обновлена.";
// A database an interruption damaged (or that the engine finds damaged), and the way back.
constexpr char kDamagedByInterruption[] = "БД повреждена прерванным обновлением.";
constexpr char kDamaged[] = "БД повреждена.";
// %1 the copy's file.
constexpr char kRestoreOffer[] = "Восстановите БД из резервной копии, сделанной перед обновлением:\r\n%1";
constexpr char kNoCopy[] = "Резервной копии БД, сделанной перед обновлением, нет.";
// %1 the copy's file.
constexpr char kRestoreQuestion[] = "Восстановить БД из резервной копии\r\n%1?\r\n\r\n"
                                    "Повреждённый файл БД не удаляется: он останется рядом под другим именем.";
constexpr char kRestored[] = "БД восстановлена из резервной копии.";
// %1 the name the damaged file is kept under.
constexpr char kDamagedKept[] = "Повреждённый файл БД сохранён как\r\n%1";
constexpr char kConnectAgain[] = "Подключитесь к БД снова, чтобы обновить её.";
// %1 the copy's file, %2 the failure text.
constexpr char kRestoreFailed[] = "Не удалось восстановить БД из резервной копии\r\n%1:\r\n\r\n%2";
constexpr char kCopyIncomplete[] = "Резервная копия неполна или повреждена.";
constexpr char kDatabaseUnchanged[] = "БД не изменена.";
// %1 the file the restore began and could not remove.
constexpr char kHalfRestoreLeft[] = "Незавершённое восстановление осталось в файле\r\n%1\r\nУдалите этот файл.";
// %1 the name the database file is kept under, %2 the database file, %3 the restored database.
constexpr char kDatabaseNotBack[] = "Файл БД сохранён как\r\n%1\r\nа под именем\r\n%2\r\nфайла нет. БД восстановлена в файле\r\n%3\r\n"
                                    "Переименуйте его в\r\n%2";
// %1 the database file, %2 the server.
constexpr char kHalfDatabaseOnServer[] = "Под именем\r\n%1\r\nна сервере %2 осталась неполная БД. Удалите её там, "
                                         "прежде чем работать с БД.";

constexpr int kStartDelayMs = 500;
constexpr int kLogHeight = 250;
// U+2014, byte 151 in code page 1251.
constexpr char16_t kDash = u'\u2014';

} // namespace

bool CheckDatabaseVersion(QWidget *owner, SqlSession &session, DbConnection *connection)
{
    // An update killed a moment ago may still hold its transaction on the server.
    awaitGoneClients(session, 15000);
    const int database = databaseSchemaVersion(session);
    const int program = programSchemaVersion();
    if (program < database) {
        Prompts::instance().message(Prompts::Message{owner, QString::fromUtf8(msg::kAppTitle),
                                                     QString::fromUtf8(kNewerDatabase), Prompts::Icon::Error,
                                                     Prompts::Ok, 0, {}});
        return false;
    }
    if (database < program) {
        const int answer = Prompts::instance().message(
            Prompts::Message{owner, QString::fromUtf8(msg::kAppTitle),
                             QString::fromUtf8(kUpdateQuestion).arg(database).arg(program), Prompts::Icon::Warning,
                             Prompts::Yes | Prompts::No | Prompts::Cancel, 0, {}});
        if (answer != Prompts::Yes)
            return false;
        return RunUpdateWizard(owner, database, program, session, connection);
    }
    return true;
}

bool RunUpdateWizard(QWidget *owner, int fromVersion, int toVersion, SqlSession &session, DbConnection *connection)
{
    // The update, its copy and a restore hold the database from first to last
    // statement; a rest between them would let another program in half-way.
    const bool rests = connection && connection->restsBetweenCommands();
    if (connection)
        connection->setRestsBetweenCommands(false);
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
    connect(ui->btOK, &QPushButton::clicked, this, [this] { done(m_succeeded ? Accepted : Rejected); });
    connect(ui->btRestore, &QPushButton::clicked, this, [this] { btRestoreClick(); });

    m_mayClose = false;
    const int width = 393;
    const int height = ui->pTop->maximumHeight() + ui->pButtons->maximumHeight();
    setFixedSize(width, height);
    if (QWidget *over = owner ? owner->window() : QApplication::activeWindow()) {
        const QRect frame = over->frameGeometry();
        move(frame.x() + (frame.width() - width) / 2, frame.y() + height);
    }

    // Widened first so that either bound may be set first.
    ui->pbVer->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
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
    if (!m_started && !m_start->isActive())
        m_start->start();
}

void TfrmDBUpdateWizard::tmrStartTimer()
{
    if (m_started)
        return;
    m_started = true;
    m_start->stop();

    SchemaUpdate update(m_session, m_from, m_to);
    if (m_connection)
        m_copy = std::make_unique<UpdateCopy>(*m_connection, m_session, update.copyVersion());
    // A resumed update keeps the copy the interrupted one made: a copy of a
    // half-updated database would be no way back.
    if (!update.resumes()) {
        if (!makeCopy()) {
            m_mayClose = true;
            m_succeeded = false;
            ui->lResult->setText(QString::fromUtf8(kNotUpdated));
            ui->btOK->show();
            ui->btOK->setFocus();
            return;
        }
        update.setCopied(m_copy != nullptr);
    }
    const bool haveCopy = m_copy && update.copied().value_or(true) && m_copy->present();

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
        m_note = QString::fromUtf8(kResumed).arg(version).arg(statement);
        if (haveCopy)
            m_note += QLatin1String("\r\n") + QString::fromUtf8(kBackupOfInterrupted).arg(m_copy->file());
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
        if (!haveCopy)
            m_copy.reset();
        showDamage(update.resumes().has_value(), damage, damagedStatement);
    } else {
        if (m_succeeded && haveCopy)
            AppLogWrite(update_log::backupKept(m_copy->file()));
        ui->lResult->setText(QString::fromUtf8(m_succeeded ? kUpdateSucceeded : kUpdateFailed));
    }
    ui->btOK->show();
    ui->btOK->setFocus();
}

bool TfrmDBUpdateWizard::makeCopy()
{
    if (!m_copy)
        return true;
    ui->lResult->setText(QString::fromUtf8(kBackingUp));
    repaint();
    try {
        m_copy->make();
    } catch (const DbError &e) {
        AppLogWrite(update_log::backupFailure(m_from, m_copy->file(), e.message()));
        setLog(e.message());
        ShowLog();
        const int answer = Prompts::instance().message(
            Prompts::Message{this, QString::fromUtf8(kWizardCaption),
                             QString::fromUtf8(kBackupFailedQuestion).arg(m_copy->file(), e.message()),
                             Prompts::Icon::Warning, Prompts::Yes | Prompts::No, Prompts::No, {}});
        if (answer != Prompts::Yes)
            return false;
        AppLogWrite(update_log::withoutBackup(m_from));
        m_copy.reset();
        m_note = QString::fromUtf8(kWithoutBackup);
        setLog(QString());
        return true;
    }
    AppLogWrite(update_log::backup(m_from, m_copy->file()));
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
    setLog(error + QLatin1String("\r\n") + QString(error.size(), QChar(kDash)) + QLatin1String("\r\n")
           + cp1251::decode(statement) + QLatin1String("\r\n\r\n") + verdict + QLatin1Char(' ') + way);
    ShowLog();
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
    if (!m_copy || !m_connection)
        return;
    const int answer = Prompts::instance().message(
        Prompts::Message{this, QString::fromUtf8(kWizardCaption), QString::fromUtf8(kRestoreQuestion).arg(m_copy->file()),
                         Prompts::Icon::Question, Prompts::Yes | Prompts::No, Prompts::No, {}});
    if (answer != Prompts::Yes)
        return;
    QString kept;
    try {
        kept = m_copy->restore();
    } catch (const RestoreFailure &f) {
        const QString text = restoreFailureText(f, m_copy->file(), m_connection->databaseName());
        Prompts::instance().message(Prompts::Message{this, QString::fromUtf8(kWizardCaption), text,
                                                     Prompts::Icon::Error, Prompts::Ok, 0, {}});
        return;
    }
    AppLogWrite(update_log::restored(m_copy->file(), m_connection->databaseName(), kept));
    ui->btRestore->hide();
    m_succeeded = false;
    ui->lResult->setText(QString::fromUtf8(kRestored));
    m_note.clear();
    setLog((kept.isEmpty() ? QString() : QString::fromUtf8(kDamagedKept).arg(kept) + QLatin1String("\r\n"))
           + QString::fromUtf8(kConnectAgain));
    ui->btOK->setFocus();
}

void TfrmDBUpdateWizard::setLog(const QString &text)
{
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
    const int answer = Prompts::instance().message(
        Prompts::Message{this, QString::fromUtf8(kWizardCaption), QString::fromUtf8(kSkipQuestion).arg(error),
                         Prompts::Icon::Error, Prompts::Yes | Prompts::No | Prompts::Cancel, Prompts::No, {}});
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
    ui->pbSQL->setRange(0, count);
}

void TfrmDBUpdateWizard::SetStatementPosition(int position)
{
    ui->pbSQL->setValue(position);
    // The work holds the event loop: this is the only moment the window is drawn.
    repaint();
}

void TfrmDBUpdateWizard::ShowLog()
{
    ui->pLog->show();
    setFixedSize(width(), ui->pTop->maximumHeight() + ui->pButtons->maximumHeight() + kLogHeight);
}
