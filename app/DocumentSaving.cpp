// Saving the document: to a file, or to an office of the database while it is
// connected, each through the guarded store that asks before it replaces what
// another program stored there; Save As, and what a save would change.
#include "DocumentCommands.h"

#include "ChangesDialog.h"
#include "FileLockWait.h"
#include "OfficeStorage.h"
#include "RecentFilesMenu.h"
#include "SettingsFileCheck.h"
#include "StoreQuestion.h"
#include "WindowTexts.h"
#include "document/AppError.h"
#include "document/FileTarget.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "document/UiTexts.h"
#include "editors/EditCommit.h"
#include "database/DbError.h"
#include "log/AppLog.h"
#include "settings/Cp1251.h"
#include "files/FileIo.h"
#include "checks/OpeningCheck.h"
#include "compare/SettingsComparison.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"

#include <QFileInfo>
#include <QLabel>
#include <QWidget>

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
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

QString DocumentCommands::comparedTextRefusal(const QString &name, const QByteArray &bytes, bool fromDatabase,
                                              const char *cannotRead) const
{
    const QString wrongEncoding = encodingRefusal(name, bytes);
    if (!wrongEncoding.isEmpty())
        return wrongEncoding;
    const SettingsText text = SettingsText::parse(bytes);
    if (checkOpening(text, fromDatabase, kNoPasswordMarker, m_passwordKey) == OpeningVerdict::Refuse)
        return notSettingsFileMessage(name);
    TAtsSettings model;
    model.Synth = m_document.model().Synth;
    const ReadOutcome read = readSettingsText(text, model);
    return read.ok ? QString() : utf8(cannotRead).arg(name, read.error);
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

void DocumentCommands::takeMerge(const SettingsMerge &merged, const QByteArray &mine, MergeSource source)
{
    mergeIntoDocument(m_window, m_document, m_pages, merged, mine, source);
}

QByteArray DocumentCommands::currentSettingsText()
{
    commitFocusedEdit(m_window);
    SettingsText base = m_document.text() ? *m_document.text() : SettingsText();
    VersionKeeper version(m_document.model().FileVersion);
    return buildSettingsText(base);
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
    // meanwhile waits and then works on this save's result. The lock is never
    // held while the question waits for the user.
    FileTarget target(name);
    target.setLocking([this](fileio::FileLock &lock, const QString &path, QString *reason) {
        return waitForFileLock(m_window, lock, path, reason);
    });
    guarded::StoreDocument side;
    // Only the document's own file has a base: Save As onto another existing
    // file merges into it, as saving onto an existing file always has.
    const auto &origin = m_document.fileOrigin();
    if (origin && namesOneFile(origin->path, name))
        side.base = origin->bytes;
    SettingsText built;
    side.build = [&](const guarded::Held &present) -> std::optional<QByteArray> {
        // Saving onto an existing file merges into it, so sections other
        // programs keep there stay; a new file starts from the document's text,
        // so those it came with travel along.
        built = present ? SettingsText::parse(*present) : (m_document.text() ? *m_document.text() : SettingsText());
        return buildSettingsText(built);
    };
    // The window's own changes, for a merge, are on the text it read.
    side.mine = [this] {
        SettingsText own = *m_document.text();
        return buildSettingsText(own);
    };
    side.mergeable = m_document.text() != nullptr;
    side.descriptors = m_document.model().Synth;
    StoreQuestionTexts texts = fileStoreQuestion(name);
    if (m_undeleted && origin && !origin->bytes && namesOneFile(origin->path, name)
        && namesOneFile(m_undeleted->path, name) && fileio::readFile(name).bytes == m_undeleted->bytes) {
        // Still what it held when "Создать новый..." failed to delete it: no
        // other program made or changed it.
        texts.changed = utf8(window_text::saving::kUndeletedFile).arg(name, m_undeleted->reason);
        texts.replaceChanged = utf8(window_text::saving::kReplaceUndeleted);
    }
    StoreQuestion question(m_window, texts, [this](const SettingsMerge &merged, const QByteArray &mine) {
        takeMerge(merged, mine, MergeSource::File);
    });
    const guarded::StoreOutcome outcome = guarded::guardedStore(target, side, question);
    using Kind = guarded::StoreOutcome::Kind;
    using Failure = FileTarget::Failure::Kind;
    const FileTarget::Failure &failure = target.failure();
    switch (outcome.kind) {
    case Kind::Merged:
        // What the file holds now is what the next save is measured against.
        m_document.setFileOrigin(name, outcome.held);
        UpdateCaption();
        return;
    case Kind::Refused:
        if (!outcome.error.isEmpty())
            throw AppError{utf8(ui_text::kCannotMerge).arg(outcome.error)};
        return; // given up at the conflicts
    case Kind::Cancelled: return;
    case Kind::Failed:
        if (failure.kind == Failure::GaveUp)
            return; // the document stays as it is, changes marked
        if (failure.kind == Failure::Lock)
            throw AppError{utf8(ui_text::kCannotRead).arg(name, failure.reason)};
        if (failure.kind == Failure::Read)
            throw AppError{readFailureText(name, failure.read)};
        if (failure.kind == Failure::Encoding)
            throw AppError{failure.reason};
        break;
    // A file takes its very text again (FileTarget rewrites it), so it is
    // never told that it holds it already; were it, it holds the document.
    case Kind::AlreadyHeld:
    case Kind::Stored: break;
    }
    // The new text replaces the old one at once: whatever failed in the
    // writing, the document keeps a text, and with it the question on closing.
    version.keep();
    m_document.discardText();
    m_document.setName(name);
    m_document.setText(std::move(built));
    m_recent.AddRecentFile(name);
    if (outcome.kind == Kind::Failed) {
        UpdateCaption();
        throw AppError{utf8(ui_text::kCannotWrite).arg(name, failure.reason)};
    }
    m_document.setFileOrigin(name, outcome.kind == Kind::AlreadyHeld ? outcome.held : outcome.written);
    m_undeleted.reset();
    if (target.written().inPlace && !m_inPlaceLogged)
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
    // What the preview says where the target holds nothing: no comparison, but
    // what the save would make.
    QString nothingThere, nothingThereWillHold;
    if (toDatabase) {
        const QString officeId = m_storage->currentOfficeId();
        if (!m_storage->checkOfficeId(officeId, utf8(ui_text::kShowChangesCaption)))
            return;
        try {
            current = m_storage->storedText(officeId);
        } catch (const DbError &e) {
            throw AppError{e.message()};
        }
        if (current) {
            const QString refusal =
                comparedTextRefusal(officeId, *current, true, window_text::saving::kOfficeUnreadable);
            if (!refusal.isEmpty())
                throw AppError{refusal};
        }
        target = utf8(ui_text::kOfficeTarget).arg(officeId);
        nothingThere = current ? QString() : utf8(window_text::saving::kOfficeMissing).arg(officeId);
        nothingThereWillHold = utf8(window_text::saving::kOfficeMissingWillHold).arg(officeId);
    } else {
        // The same base the save would merge into.
        const QString name = m_document.name();
        bool exists = false;
        const QByteArray bytes = readExistingFile(name, &exists);
        if (exists) {
            const QString refusal = comparedTextRefusal(name, bytes, false, ui_text::kCannotRead);
            if (!refusal.isEmpty())
                throw AppError{refusal};
            current = bytes;
            base = SettingsText::parse(bytes);
        }
        target = utf8(ui_text::kFileTarget).arg(name);
        nothingThere = current ? QString() : utf8(window_text::saving::kFileMissing).arg(name);
        nothingThereWillHold = utf8(window_text::saving::kFileMissingWillHold).arg(name);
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
    if (!nothingThere.isEmpty())
        dialog.summary()->setText(changes.differs() ? nothingThereWillHold : nothingThere);
    Prompts::instance().execDialog(dialog);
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
    Prompts::FileDialog d = settingsFileDialog(m_window, dialogFolder());
    d.title = utf8(ui_text::kSaveAsTitle);
    d.fileName = proposed;
    const QString path = Prompts::instance().saveFile(d);
    if (!path.isEmpty())
        WriteSettings(path);
}
