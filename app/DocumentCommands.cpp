// Open, create and read of the one document, its past versions from the
// office history, the recent files items and the questions about unsaved
// changes. Saving is in DocumentSaving.cpp.
#include "DocumentCommands.h"

#include "DocumentView.h"
#include "FileDialogFolder.h"
#include "OfficeStorage.h"
#include "ProgramIni.h"
#include "RecentFilesMenu.h"
#include "SettingsFileCheck.h"
#include "document/AppError.h"
#include "document/Prompts.h"
#include "document/EditHistory.h"
#include "document/SettingsDocument.h"
#include "document/UiTexts.h"
#include "editors/EditCommit.h"
#include "files/FileIo.h"
#include "settings/Cp1251.h"
#include "settings/Messages.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// The document, pages, recent files and ini are held by reference and must outlive this object;
// the password key is copied.
DocumentCommands::DocumentCommands(QWidget *window, SettingsDocument &document, DocumentView &pages,
                                   RecentFilesMenu &recent, const ProgramIni &ini, const PasswordKey &passwordKey,
                                   QString programFolder)
    : m_window(window), m_document(document), m_pages(pages), m_recent(recent), m_ini(ini), m_passwordKey(passwordKey),
      m_programFolder(std::move(programFolder))
{
}

// With a command-line argument the ini is not read at all, not even for the password. When neither
// source gives a file name, or validation refuses the file, the document is left untouched.
void DocumentCommands::openStartupFile(const QStringList &arguments)
{
    QString file;
    QByteArray password;
    const QStringList &args = arguments;
    if (!args.isEmpty()) {
        file = args.at(0);
        // Only a name without a separator is joined to the program folder: "a.ini" is looked for
        // there, while "sub/a.ini" is used as given.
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
    // An empty password from either source becomes the same marker that OpenSettingsFile passes
    // and CreateNewSettings scrambles into a new file.
    if (password.isEmpty())
        password = kNoPasswordMarker;
    QByteArray content;
    if (!ValidateSettingsFile(file, password, std::nullopt, &content))
        return;
    // ReadSettings works on the document's text and quotes its name in an error message, so both
    // are set before it runs.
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

// The caption does not follow the document by itself: this has to run again after the name or the
// model's FileVersion changes.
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
    // A value still being typed is committed first, so that isModified() counts it and the user is
    // asked about it.
    commitFocusedEdit(m_window);
    if (!m_document.isModified())
        return true;
    return Prompts::show(m_window, utf8(msg::kAppTitle), utf8(ui_text::kDiscardQuestion), Prompts::Icon::Question,
                         Prompts::Yes | Prompts::No | Prompts::Cancel)
           == Prompts::Yes;
}

// For a file on disk callers pass no `text` and take what was read from `content`; an office's
// text is handed in as `text`, and `content` is then left out.
bool DocumentCommands::ValidateSettingsFile(const QString &name, const QByteArray &password,
                                            const std::optional<QByteArray> &text, QByteArray *content)
{
    return validateSettingsFile(m_window, m_passwordKey, name, password, text, content);
}

// Reads the document's text into its model and pages. False means there is no text or the reader
// failed, the latter with a message; a warning is shown but still counts as success.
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
    // `counted` is declared above this check so that its destructor runs on every return,
    // including this one.
    const SettingsText *text = m_document.text();
    if (!text)
        return false;
    m_pages.clearPages();
    const ReadOutcome outcome = readSettingsText(*text, m_document.model());
    m_document.setReadCuts(outcome.cutTexts);
    // The pages are filled even after a failed read, with whatever the model then holds; the
    // number check runs only after a good one.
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
    // Nothing of the current document changes until the new file has passed validation, so a
    // refused file or password leaves it as it was.
    if (!ValidateSettingsFile(name, kNoPasswordMarker, std::nullopt, &content))
        return;
    m_document.clearOfficeOrigin();
    m_document.setFileOrigin(name, content);
    m_document.setName(name);
    showOpenedText(name, content);
}

// Unlike OpenSettingsFile, this asks nothing about unsaved changes, so the caller must have
// settled that before.
void DocumentCommands::OpenSettingsFromText(const QString &name, const QByteArray &text)
{
    if (!ValidateSettingsFile(name, QByteArray(), text))
        return;
    // The document has one origin at a time: setting the office's goes with clearing the file's,
    // and OpenSettingsFile does the reverse. The identifier is stored as cp1251 bytes here, while
    // the name stays a QString.
    m_document.setOfficeOrigin(cp1251::encode(name), text);
    m_document.clearFileOrigin();
    m_document.setOfficeName(name);
    showOpenedText(name, text);
}

// The common end of both ways to open. The callers set the name and the origin beforehand, because
// the read's error message and the caption use the name. The modified mark is cleared last, which
// also drops a mark set while the pages were filled.
void DocumentCommands::showOpenedText(const QString &name, const QByteArray &text)
{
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
    m_undeleted.reset();
    if (QFileInfo::exists(name) && !QFileInfo(name).isDir()) {
        // The bytes are read before the removal is tried, so that nothing comes between a failed
        // std::remove and the use of its errno.
        const fileio::ReadResult held = fileio::readFile(name);
        if (std::remove(QFile::encodeName(name).constData()) != 0)
            m_undeleted = UndeletedFile{name, held.bytes, QString::fromLocal8Bit(std::strerror(errno))};
    }
    // Nothing there: a file someone makes under this name before the first
    // save is theirs, not this document's.
    m_document.setFileOrigin(name, std::nullopt);
    SettingsText text;
    // A new configuration starts as a small text and goes through ReadSettings like an opened one,
    // so the model and the pages are filled by the same path.
    text.setInteger("Version", "FileVersion", 3);
    text.setValue("Common", "Password", ScramblePassword(kNoPasswordMarker, m_passwordKey));
    m_document.setText(std::move(text));
    m_document.setLoaded(ReadSettings());
    ShowDocumentPages(m_document.isLoaded());
    m_recent.AddRecentFile(name);
}

// Gives the text as the document holds it, without first writing the model into it; the result is
// empty when there is no text.
QByteArray DocumentCommands::GetSettingsText() const
{
    const SettingsText *text = m_document.text();
    return text ? text->serialize() : QByteArray();
}

// With a document loaded, the version replaces it inside an undo step; otherwise it is opened
// afresh. Both ways end with the origin set from `storedNow` and the document marked modified.
// Raises AppError when a loaded document is to be replaced and the version does not read.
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
        // A pending edit is committed to the old document before the step begins, so it does not
        // become part of that step.
        commitFocusedEdit(m_window);
        TAtsSettings model;
        // The version is read into a separate model, so a failed read raises the error with the
        // document still intact. The Synth descriptors are carried over from the current model
        // because the fresh one starts without them.
        model.Synth = m_document.model().Synth;
        const SettingsText parsed = SettingsText::parse(text);
        const ReadOutcome read = readSettingsText(parsed, model);
        if (!read.ok)
            throw AppError{read.error};
        {
            // The step spans the replacement and whatever the number check changes. The braces end
            // it before notifyRecordsChanged() is called.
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
    // The origin is what the office holds now, not the version shown: if version A is opened while
    // the office holds C, the origin becomes C. On the first branch this replaces the A that
    // OpenSettingsFromText had just set.
    if (storedNow)
        m_document.setOfficeOrigin(id, *storedNow);
    else
        m_document.clearOfficeOrigin();
    // This must come after the branches, since showOpenedText clears the mark on the first of
    // them.
    m_document.setModified(true);
    UpdateCaption();
    return true;
}

QString DocumentCommands::dialogFolder() const
{
    // An office identifier is not a path, so no folder is derived from it and an empty name is
    // passed instead.
    return fileDialogFolder(m_document.nameIsOffice() ? QString() : m_document.name());
}

void DocumentCommands::miOpenClick()
{
    Prompts::FileDialog d = settingsFileDialog(m_window, dialogFolder());
    const QString path = Prompts::instance().openFile(d);
    if (!path.isEmpty())
        OpenSettingsFile(path);
}

void DocumentCommands::miCreateNewClick()
{
    Prompts::FileDialog d = settingsFileDialog(m_window, dialogFolder());
    d.title = utf8(ui_text::kCreateNewTitle);
    d.fileName = utf8(ui_text::kNewFileName);
    const QString path = Prompts::instance().saveFile(d);
    if (!path.isEmpty())
        CreateNewSettings(path);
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
    // Only Yes creates the file. CreateNewSettings then asks its own question about unsaved
    // changes, so the current document can still be kept.
    if (Prompts::show(m_window, utf8(ui_text::kOpenFileCaption), utf8(ui_text::kMissingRecent).arg(name),
                      Prompts::Icon::Warning, Prompts::Yes | Prompts::No | Prompts::Cancel)
        == Prompts::Yes)
        CreateNewSettings(name);
}

bool DocumentCommands::confirmClose()
{
    commitFocusedEdit(m_window);
    // A document without a text has nothing to save, so the window closes without a question even
    // if it is marked modified.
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
    // The modified mark alone decides. No has cleared it above, Cancel leaves it set, and after
    // Yes it is gone only if the save cleared it.
    return !m_document.isModified();
}
