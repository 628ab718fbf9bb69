// Open, create, read, save and save-as of the one document, the recent files
// items and the questions about unsaved changes.
#include "DocumentCommands.h"

#include "ChangesDialog.h"
#include "MergeDialogs.h"
#include "DocumentView.h"
#include "FileLockWait.h"
#include "OfficeStorage.h"
#include "PassDlg.h"
#include "ProgramIni.h"
#include "RecentFilesMenu.h"
#include "document/AppError.h"
#include "document/Prompts.h"
#include "document/EditHistory.h"
#include "document/SettingsDocument.h"
#include "document/UiTexts.h"
#include "editors/EditCommit.h"
#include "database/DbError.h"
#include "log/AppLog.h"
#include "settings/Cp1251.h"
#include "files/FileIo.h"
#include "settings/Messages.h"
#include "checks/OpeningCheck.h"
#include "compare/SettingsComparison.h"
#include "compare/SettingsMerge.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The content of a file that may be missing (empty then); one that exists but
// cannot be read ends the command, so that nothing is built on a wrong base.
QByteArray readExistingFile(const QString &path, bool *exists = nullptr)
{
    const fileio::ReadResult r = fileio::readFile(path);
    if (r.status == fileio::ReadResult::Failed || r.status == fileio::ReadResult::TooLarge)
        throw AppError{readFailureText(path, r)};
    if (exists)
        *exists = r.ok();
    return r.bytes;
}

// The present content of a file a save goes to: none when there is no file. One
// that cannot be read, or is no code page 1251, ends the command: merged into,
// it would lose what it holds or become a mixture of two encodings.
std::optional<QByteArray> readSaveTarget(const QString &name)
{
    bool exists = false;
    const QByteArray bytes = readExistingFile(name, &exists);
    if (!exists)
        return std::nullopt;
    const QString wrongEncoding = encodingRefusal(name, bytes);
    if (!wrongEncoding.isEmpty())
        throw AppError{wrongEncoding};
    return bytes;
}

// Whether two names lead to one file, also when it is gone from under both.
bool namesOneFile(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath() || fileio::sameFile(a, b);
}

// Writing a text sets the model's version to 3; a save that does not go ahead
// leaves the document, and so its caption, as it was.
class VersionKeeper
{
public:
    explicit VersionKeeper(qint32 &version) : m_version(version), m_before(version) {}
    ~VersionKeeper()
    {
        if (!m_kept)
            m_version = m_before;
    }
    VersionKeeper(const VersionKeeper &) = delete;
    VersionKeeper &operator=(const VersionKeeper &) = delete;

    void keep() { m_kept = true; }

private:
    qint32 &m_version;
    qint32 m_before;
    bool m_kept = false;
};

} // namespace

DocumentCommands::DocumentCommands(QWidget *window, SettingsDocument &document, DocumentView &pages,
                                   RecentFilesMenu &recent, const ProgramIni &ini, const PasswordKey &passwordKey,
                                   QString programFolder)
    : m_window(window), m_document(document), m_pages(pages), m_recent(recent), m_ini(ini),
      m_passwordKey(passwordKey), m_programFolder(std::move(programFolder))
{
}

void DocumentCommands::openStartupFile(const QStringList &arguments)
{
    QString file;
    QByteArray password;
    const QStringList &args = arguments;
    if (!args.isEmpty()) {
        file = args.at(0);
        if (!file.contains(QLatin1Char('/')) && !file.contains(QDir::separator()))
            file = QDir(m_programFolder).filePath(file);
        password = args.size() > 1 ? cp1251::encode(args.at(1)) : QByteArray();
    } else if (QFileInfo::exists(m_ini.path())) {
        const SettingsText ini = m_ini.read();
        file = cp1251::decode(ini.value("Initialization", "ATSFile", QByteArray()));
        password = ini.value("Initialization", "Password", QByteArray());
    }
    if (file.isEmpty())
        return;
    if (password.isEmpty())
        password = kNoPasswordMarker;
    QByteArray content;
    if (!ValidateSettingsFile(file, password, std::nullopt, &content))
        return;
    m_document.setText(SettingsText::parse(content));
    m_document.setName(file);
    m_document.setFileOrigin(file, content);
    m_document.setLoaded(ReadSettings());
}

void DocumentCommands::ShowDocumentPages(bool loaded)
{
    m_pages.showPages(loaded);
    UpdateCaption();
}

void DocumentCommands::UpdateCaption()
{
    if (m_document.name().isEmpty())
        m_window->setWindowTitle(utf8(msg::kAppTitle));
    else
        // Both at once: a name holding "%1" or "%2" is shown as it is.
        m_window->setWindowTitle(utf8(ui_text::kCaptionWithDocument)
                                     .arg(m_document.name(), QString::number(m_document.model().FileVersion)));
}

bool DocumentCommands::confirmDiscardChanges()
{
    commitFocusedEdit(m_window);
    if (!m_document.isModified())
        return true;
    return Prompts::show(m_window, utf8(msg::kAppTitle), utf8(ui_text::kDiscardQuestion), Prompts::Icon::Question,
                         Prompts::Yes | Prompts::No | Prompts::Cancel)
        == Prompts::Yes;
}

bool DocumentCommands::ValidateSettingsFile(const QString &name, const QByteArray &password,
                                            const std::optional<QByteArray> &text, QByteArray *content)
{
    bool exists = true;
    const QByteArray bytes = text ? *text : readExistingFile(name, &exists);
    if (content)
        *content = bytes;
    // The refusals are owned by the application, not the window. A file that
    // is not there is not called damaged, and is named with its whole path:
    // a bare name was looked for beside the program, a relative one in the
    // current folder, and the user needs to know which.
    if (!exists) {
        Prompts::show(nullptr, utf8(msg::kOpenCaption),
                      utf8(ui_text::kSettingsFileNotFound).arg(QFileInfo(name).absoluteFilePath()),
                      Prompts::Icon::Error, Prompts::Ok);
        return false;
    }
    const QString wrongEncoding = encodingRefusal(name, bytes);
    if (!wrongEncoding.isEmpty()) {
        Prompts::show(nullptr, utf8(msg::kOpenCaption), wrongEncoding, Prompts::Icon::Error, Prompts::Ok);
        return false;
    }
    const SettingsText parsed = SettingsText::parse(bytes);
    const OpeningVerdict verdict = checkOpening(parsed, text.has_value(), password, m_passwordKey);
    if (verdict == OpeningVerdict::Refuse) {
        Prompts::show(nullptr, utf8(msg::kOpenCaption), notSettingsFileMessage(name), Prompts::Icon::Error,
                      Prompts::Ok);
        return false;
    }
    if (verdict == OpeningVerdict::Accept)
        return true;

    const QByteArray stored = parsed.value("Common", "Password", QByteArray());
    TfrmPass dialog(m_window);
    for (;;) {
        const int result = Prompts::instance().execDialog(dialog);
        const bool matches = CheckPassword(stored, cp1251::encode(dialog.password()), m_passwordKey);
        if (result != QDialog::Accepted)
            return matches;
        if (matches)
            return true;
        Prompts::show(&dialog, utf8(msg::kOpenCaption), utf8(msg::kWrongPassword), Prompts::Icon::Error,
                      Prompts::Ok);
        dialog.edPass()->setFocus();
        dialog.edPass()->selectAll();
    }
}

bool DocumentCommands::ReadSettings()
{
    // Whatever the reading gives, the counts are the new model's, and nothing
    // of before can be undone: the history starts from the model as read and checked.
    struct Counted
    {
        SettingsDocument &document;
        ~Counted()
        {
            document.history().reset();
            document.notifyRecordsChanged();
        }
    } counted{m_document};
    const SettingsText *text = m_document.text();
    if (!text)
        return false;
    m_pages.clearPages();
    const ReadOutcome outcome = readSettingsText(*text, m_document.model());
    m_document.setReadCuts(outcome.cutTexts);
    m_pages.fillPages();
    if (outcome.ok)
        m_pages.CheckNumberConsistency();
    if (!outcome.ok) {
        Prompts::show(m_window, utf8(msg::kReadCaption), utf8(msg::kReadError).arg(m_document.name(), outcome.error),
                      Prompts::Icon::Error, Prompts::Ok);
        return false;
    }
    if (!outcome.warning.isEmpty())
        Prompts::show(m_window, utf8(msg::kReadCaption), outcome.warning, Prompts::Icon::Warning, Prompts::Ok);
    return true;
}

void DocumentCommands::OpenSettingsFile(const QString &name)
{
    if (!confirmDiscardChanges())
        return;
    QByteArray content;
    if (!ValidateSettingsFile(name, kNoPasswordMarker, std::nullopt, &content))
        return;
    m_document.clearOfficeOrigin();
    m_document.setFileOrigin(name, content);
    m_document.setName(name);
    m_document.setText(SettingsText::parse(content));
    m_document.setLoaded(ReadSettings());
    ShowDocumentPages(m_document.isLoaded());
    m_recent.AddRecentFile(name);
    m_document.setModified(false);
}

void DocumentCommands::OpenSettingsFromText(const QString &name, const QByteArray &text)
{
    if (!ValidateSettingsFile(name, QByteArray(), text))
        return;
    m_document.setOfficeOrigin(cp1251::encode(name), text);
    m_document.clearFileOrigin();
    m_document.setOfficeName(name);
    m_document.setText(SettingsText::parse(text));
    m_document.setLoaded(ReadSettings());
    ShowDocumentPages(m_document.isLoaded());
    m_recent.AddRecentFile(name);
    m_document.setModified(false);
}

void DocumentCommands::CreateNewSettings(const QString &name)
{
    if (!confirmDiscardChanges())
        return;
    m_document.clearOfficeOrigin();
    m_document.setName(name);
    m_document.discardText();
    // The user confirmed replacing this file in the save dialog.
    if (QFileInfo::exists(name))
        QFile::remove(name);
    // Nothing there: a file someone makes under this name before the first
    // save is theirs, not this document's.
    m_document.setFileOrigin(name, std::nullopt);
    SettingsText text;
    text.setInteger("Version", "FileVersion", 3);
    text.setValue("Common", "Password", ScramblePassword(kNoPasswordMarker, m_passwordKey));
    m_document.setText(std::move(text));
    m_document.setLoaded(ReadSettings());
    ShowDocumentPages(m_document.isLoaded());
    m_recent.AddRecentFile(name);
}

QByteArray DocumentCommands::GetSettingsText() const
{
    const SettingsText *text = m_document.text();
    return text ? text->serialize() : QByteArray();
}

QByteArray DocumentCommands::buildSettingsText(SettingsText &base)
{
    writeSettingsText(base, m_document.model(), m_passwordKey);
    QByteArray bytes = base.serialize();
    // What no reader would take is not written: the old file or office stays
    // readable, and the document stays as it was.
    if (bytes.size() > fileio::kMaxFileSize)
        throw AppError{utf8(ui_text::kTextTooLarge)
                           .arg(double(bytes.size()) / (1024 * 1024), 0, 'f', 1)
                           .arg(fileio::kMaxFileSize / (1024 * 1024))};
    return bytes;
}

bool DocumentCommands::changedByAnother(const QString &name, const std::optional<QByteArray> &present) const
{
    // Only the document's own file: Save As onto another existing file merges
    // into it, as saving onto an existing file always has.
    const auto &origin = m_document.fileOrigin();
    return origin && namesOneFile(origin->path, name) && origin->bytes != present;
}

DocumentCommands::FileAnswer DocumentCommands::mayReplaceChangedFile(const QString &name,
                                                                     const std::optional<QByteArray> &present,
                                                                     const SettingsText &replacement)
{
    // A merge needs the text both sides started from and the other side's.
    const auto &origin = m_document.fileOrigin();
    const bool mergeable = origin && origin->bytes && present && m_document.text();
    Prompts::Message question{m_window,
                              utf8(ui_text::kSaveCaption),
                              utf8(ui_text::kFileChangedSinceRead).arg(name) + utf8(ui_text::kFileReplaceQuestion),
                              Prompts::Icon::Warning,
                              Prompts::Yes | Prompts::No | Prompts::Cancel | (mergeable ? Prompts::Apply : 0),
                              Prompts::Cancel,
                              {{Prompts::Yes, utf8(ui_text::kReplaceButton)},
                               {Prompts::Apply, utf8(ui_text::kMergeButton)},
                               {Prompts::No, utf8(ui_text::kShowChangesButton)},
                               {Prompts::Cancel, utf8(ui_text::kCancelButton)}}};
    for (;;) {
        const int answer = Prompts::instance().message(question);
        if (answer == Prompts::Yes)
            return FileAnswer::Replace;
        if (answer == Prompts::Apply && mergeable) {
            const QByteArray base = *origin->bytes;
            SettingsText own = *m_document.text();
            const QByteArray mine = buildSettingsText(own);
            if (!mergeChanges(base, mine, *present, MergeSource::File))
                return FileAnswer::Cancel;
            // What the file holds now is what the next save is measured against.
            m_document.setFileOrigin(name, present);
            return FileAnswer::Merged;
        }
        if (answer != Prompts::No)
            return FileAnswer::Cancel;
        if (mergeable) {
            const SettingsText base = SettingsText::parse(*origin->bytes);
            SettingsText own = *m_document.text();
            const QByteArray mine = buildSettingsText(own);
            SidesChangesDialog dialog(utf8(ui_text::kChangedInFile),
                                      compareSettingsTexts(base, SettingsText::parse(*present), m_document.model().Synth),
                                      compareSettingsTexts(base, SettingsText::parse(mine), m_document.model().Synth),
                                      m_window);
            Prompts::instance().execDialog(dialog);
            continue;
        }
        const SettingsComparison changes = compareSettingsTexts(
            present ? SettingsText::parse(*present) : SettingsText(), replacement, m_document.model().Synth);
        ChangesDialog dialog(utf8(ui_text::kFileTarget).arg(name), changes, m_window);
        Prompts::instance().execDialog(dialog);
    }
}

bool DocumentCommands::mergeChanges(const QByteArray &base, const QByteArray &mine, const QByteArray &theirs,
                                    MergeSource source)
{
    const bool fromDatabase = source == MergeSource::Database;
    const QString where = utf8(fromDatabase ? ui_text::kTheirsInDatabase : ui_text::kTheirsInFile);
    const std::vector<TSynthDescriptor> &descriptors = m_document.model().Synth;
    const SettingsText b = SettingsText::parse(base), m = SettingsText::parse(mine), t = SettingsText::parse(theirs);
    SettingsMerge merged = mergeSettingsTexts(b, m, t, descriptors);
    if (!merged.ok)
        throw AppError{utf8(ui_text::kCannotMerge).arg(merged.error)};
    if (!merged.resolved) {
        ConflictsDialog dialog(merged.conflicts, where, m_window);
        if (Prompts::instance().execDialog(dialog) != QDialog::Accepted)
            return false;
        const std::vector<MergeSide> sides = dialog.sides();
        if (sides.size() != merged.conflicts.size())
            return false;
        merged = mergeSettingsTexts(b, m, t, descriptors, sides);
        if (!merged.ok || !merged.resolved)
            throw AppError{utf8(ui_text::kCannotMerge).arg(merged.error)};
    }
    TAtsSettings model;
    model.Synth = descriptors;
    const ReadOutcome read = readSettingsText(merged.text, model);
    if (!read.ok)
        throw AppError{utf8(ui_text::kCannotMerge).arg(read.error)};
    {
        // The merge, and what the number check makes of it, is one step.
        EditHistory::Scope step(m_document.history(),
                                utf8(fromDatabase ? ui_text::kMergeStoredStep : ui_text::kMergeFileStep));
        m_document.model() = std::move(model);
        m_document.setText(merged.text);
        m_document.setReadCuts(read.cutTexts);
        m_pages.fillPages();
        m_pages.CheckNumberConsistency();
    }
    m_document.notifyRecordsChanged();
    m_document.setModified(true);

    Prompts::Message done{m_window,
                          utf8(ui_text::kMergeCaption),
                          utf8(ui_text::kMerged).arg(where).arg(merged.fromTheirs),
                          Prompts::Icon::Information,
                          Prompts::Ok | Prompts::No,
                          Prompts::Ok,
                          {{Prompts::No, utf8(ui_text::kShowChangesButton)}}};
    while (Prompts::instance().message(done) == Prompts::No) {
        ChangesDialog dialog(QString(), compareSettingsTexts(m, merged.text, descriptors), m_window);
        dialog.setWindowTitle(utf8(ui_text::kMergeCaption));
        dialog.summary()->setText(utf8(ui_text::kMergedFromTheirs).arg(where));
        Prompts::instance().execDialog(dialog);
    }
    return true;
}

QByteArray DocumentCommands::currentSettingsText()
{
    commitFocusedEdit(m_window);
    SettingsText base = m_document.text() ? *m_document.text() : SettingsText();
    VersionKeeper version(m_document.model().FileVersion);
    return buildSettingsText(base);
}

bool DocumentCommands::openOfficeVersion(const QString &officeId, const QByteArray &text,
                                         const std::optional<QByteArray> &storedNow, const QString &step)
{
    if (!ValidateSettingsFile(officeId, QByteArray(), text))
        return false;
    const QByteArray id = cp1251::encode(officeId);
    if (!m_document.isLoaded()) {
        // Nothing to step back to: the version opens as the office's text would.
        OpenSettingsFromText(officeId, text);
        if (!m_document.isLoaded())
            return false;
    } else {
        commitFocusedEdit(m_window);
        TAtsSettings model;
        model.Synth = m_document.model().Synth;
        const SettingsText parsed = SettingsText::parse(text);
        const ReadOutcome read = readSettingsText(parsed, model);
        if (!read.ok)
            throw AppError{read.error};
        {
            EditHistory::Scope undoStep(m_document.history(), step);
            m_document.model() = std::move(model);
            m_document.setText(parsed);
            m_document.setReadCuts(read.cutTexts);
            m_pages.fillPages();
            m_pages.CheckNumberConsistency();
        }
        m_document.notifyRecordsChanged();
        m_document.clearFileOrigin();
        m_document.setOfficeName(officeId);
        m_recent.AddRecentFile(officeId);
    }
    if (storedNow)
        m_document.setOfficeOrigin(id, *storedNow);
    else
        m_document.clearOfficeOrigin();
    m_document.setModified(true);
    UpdateCaption();
    return true;
}

void DocumentCommands::WriteSettingsToDatabase(const QString &name, bool officeName)
{
    // A store that cannot happen changes nothing of the document: not its name,
    // its text, the recent files or the modified flag.
    if (!m_storage->checkOfficeId(m_storage->currentOfficeId(), QStringLiteral("Сохранение настроек")))
        return;
    VersionKeeper version(m_document.model().FileVersion);
    // A database store never reads a local file that happens to bear the
    // office identifier's name: the document's own text is the base.
    SettingsText base = m_document.text() ? *m_document.text() : SettingsText();
    const QByteArray bytes = buildSettingsText(base);
    version.keep();
    m_document.discardText();
    m_document.setText(std::move(base));
    // A store that stores nothing (refused, given up at the question, failed)
    // leaves the changes marked as unsaved and the document under its name.
    if (m_storage->SaveSettingsToDatabase(m_storage->currentOfficeId(), bytes)) {
        if (officeName)
            m_document.setOfficeName(name);
        else
            m_document.setName(name);
        // The document belongs to the office now, not to the file it came from.
        m_document.clearFileOrigin();
        m_document.setModified(false);
    }
    UpdateCaption();
}

void DocumentCommands::WriteSettings(const QString &name)
{
    writeDocument(name, false);
}

void DocumentCommands::StoreUnderOffice(const QString &officeId)
{
    writeDocument(officeId, true);
}

void DocumentCommands::writeDocument(const QString &name, bool officeName)
{
    commitFocusedEdit(m_window);
    if (m_storage && m_storage->IsDatabaseConnected()) {
        WriteSettingsToDatabase(name, officeName);
        return;
    }
    // No file bears an office identifier: one written under it would be a
    // stray file in whatever folder is current, named like no settings file.
    if (officeName) {
        askFileAndSave(name);
        return;
    }
    VersionKeeper version(m_document.model().FileVersion);
    // The read of the file, the text built on it and its replacement are one
    // read-modify-write under the file's lock: a korvanctl import that holds
    // the lock has finished before the file is read, and one that starts
    // meanwhile waits and then works on this save's result.
    //
    // The lock is never held while a question waits for the user: another
    // program must not hang on a box nobody answers. So after "Заменить" the
    // file is locked and read again; if it changed once more in between, that
    // change was never shown, and the user is asked again.
    fileio::FileLock lock;
    std::optional<std::optional<QByteArray>> agreed; // the content the user chose to replace
    SettingsText base;
    QByteArray bytes;
    for (;;) {
        QString reason;
        if (!waitForFileLock(m_window, lock, name, &reason)) {
            if (lock.gaveUp())
                return; // the document stays as it is, changes marked
            throw AppError{utf8(ui_text::kCannotRead).arg(name, reason)};
        }
        const std::optional<QByteArray> present = readSaveTarget(name);
        // Saving onto an existing file merges into it, so sections other
        // programs keep there stay; a new file starts from the document's text,
        // so those it came with travel along.
        base = present ? SettingsText::parse(*present) : (m_document.text() ? *m_document.text() : SettingsText());
        bytes = buildSettingsText(base);
        if (!changedByAnother(name, present) || (agreed && *agreed == present))
            break;
        lock.unlock();
        const FileAnswer answer = mayReplaceChangedFile(name, present, base);
        if (answer == FileAnswer::Merged)
            UpdateCaption();
        if (answer != FileAnswer::Replace)
            return;
        agreed = present;
    }
    // The new text replaces the old one at once: whatever fails below, the
    // document keeps a text, and with it the question on closing.
    version.keep();
    m_document.discardText();
    m_document.setName(name);
    m_document.setText(std::move(base));
    m_recent.AddRecentFile(name);

    const fileio::WriteResult written = fileio::writeFileAtomically(name, bytes);
    lock.unlock();
    if (!written.ok) {
        UpdateCaption();
        throw AppError{utf8(ui_text::kCannotWrite).arg(name, written.reason)};
    }
    m_document.setFileOrigin(name, bytes);
    if (written.inPlace && !m_inPlaceLogged)
        m_inPlaceLogged = AppLogWrite(cp1251::encode(utf8(ui_text::kWrittenInPlaceLog).arg(name)));
    Prompts::show(m_window, utf8(ui_text::kSaveCaption), utf8(ui_text::kSaved).arg(name), Prompts::Icon::Information,
                  Prompts::Ok);
    m_document.setModified(false);
    UpdateCaption();
}

void DocumentCommands::miShowChangesClick()
{
    if (!m_document.isLoaded())
        return;
    commitFocusedEdit(m_window);
    const bool toDatabase = m_storage && m_storage->IsDatabaseConnected();
    SettingsText base = m_document.text() ? *m_document.text() : SettingsText();
    std::optional<QByteArray> current;
    QString target;
    if (toDatabase) {
        const QString officeId = m_storage->currentOfficeId();
        if (!m_storage->checkOfficeId(officeId, utf8(ui_text::kShowChangesCaption)))
            return;
        try {
            current = m_storage->storedText(officeId);
        } catch (const DbError &e) {
            throw AppError{e.message()};
        }
        target = utf8(ui_text::kOfficeTarget).arg(officeId);
    } else {
        // The same base the save would merge into.
        const QString name = m_document.name();
        bool exists = false;
        const QByteArray bytes = readExistingFile(name, &exists);
        if (exists) {
            const QString wrongEncoding = encodingRefusal(name, bytes);
            if (!wrongEncoding.isEmpty())
                throw AppError{wrongEncoding};
            current = bytes;
            base = SettingsText::parse(bytes);
        }
        target = utf8(ui_text::kFileTarget).arg(name);
    }
    // Writing sets the model's version; the preview leaves the document as it is.
    TAtsSettings &model = m_document.model();
    const qint32 version = model.FileVersion;
    writeSettingsText(base, model, m_passwordKey);
    model.FileVersion = version;
    const SettingsComparison changes =
        compareSettingsTexts(current ? SettingsText::parse(*current) : SettingsText(), base, model.Synth);
    if (!changes.ok)
        throw AppError{changes.error};
    ChangesDialog dialog(target, changes, m_window);
    Prompts::instance().execDialog(dialog);
}

void DocumentCommands::miOpenClick()
{
    Prompts::FileDialog d;
    d.owner = m_window;
    d.filter = utf8(ui_text::kFileFilter);
    d.defaultSuffix = QStringLiteral("def");
    d.directory = m_programFolder;
    const QString path = Prompts::instance().openFile(d);
    if (!path.isEmpty())
        OpenSettingsFile(path);
}

void DocumentCommands::miCreateNewClick()
{
    Prompts::FileDialog d;
    d.owner = m_window;
    d.title = utf8(ui_text::kCreateNewTitle);
    d.filter = utf8(ui_text::kFileFilter);
    d.defaultSuffix = QStringLiteral("def");
    d.directory = m_programFolder;
    d.fileName = utf8(ui_text::kNewFileName);
    const QString path = Prompts::instance().saveFile(d);
    if (!path.isEmpty())
        CreateNewSettings(path);
}

void DocumentCommands::miSaveClick()
{
    if (!m_document.isLoaded())
        return;
    writeDocument(m_document.name(), m_document.nameIsOffice());
}

void DocumentCommands::miSaveAsClick()
{
    if (!m_document.isLoaded())
        return;
    askFileAndSave(m_document.name());
}

void DocumentCommands::askFileAndSave(const QString &proposed)
{
    Prompts::FileDialog d;
    d.owner = m_window;
    d.title = utf8(ui_text::kSaveAsTitle);
    d.filter = utf8(ui_text::kFileFilter);
    d.defaultSuffix = QStringLiteral("def");
    d.directory = m_programFolder;
    d.fileName = proposed;
    const QString path = Prompts::instance().saveFile(d);
    if (!path.isEmpty())
        WriteSettings(path);
}

void DocumentCommands::RecentItemClick(QAction *item)
{
    if (RecentFilesMenu::isClearItem(item)) {
        m_recent.clearRecentFiles();
        return;
    }
    const QString name = item->text();
    if (QFileInfo::exists(name)) {
        OpenSettingsFile(name);
        return;
    }
    if (Prompts::show(m_window, utf8(ui_text::kOpenFileCaption), utf8(ui_text::kMissingRecent).arg(name),
                      Prompts::Icon::Warning, Prompts::Yes | Prompts::No | Prompts::Cancel)
        == Prompts::Yes)
        CreateNewSettings(name);
}

bool DocumentCommands::confirmClose()
{
    commitFocusedEdit(m_window);
    if (!m_document.isModified() || !m_document.hasText())
        return true;
    const int answer = Prompts::show(m_window, utf8(msg::kAppTitle),
                                     m_document.name() + QStringLiteral("\r\n") + utf8(ui_text::kCloseQuestion),
                                     Prompts::Icon::Question, Prompts::Yes | Prompts::No | Prompts::Cancel);
    if (answer == Prompts::Yes) {
        // A save that stores nothing keeps the window open and the changes marked;
        // while connected the save goes to the office identifier in the panel.
        runCommand(m_window, [this] {
            if (m_storage && m_storage->IsDatabaseConnected()) {
                if (m_document.isLoaded())
                    StoreUnderOffice(m_storage->currentOfficeId());
            } else {
                writeDocument(m_document.name(), m_document.nameIsOffice());
            }
        });
    } else if (answer == Prompts::No) {
        m_document.setModified(false);
    }
    return !m_document.isModified();
}
