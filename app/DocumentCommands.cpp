// Open, create, read, save and save-as of the one document, the recent files
// items and the questions about unsaved changes.
#include "DocumentCommands.h"

#include "ChangesDialog.h"
#include "DocumentView.h"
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
#include "settings/Cp1251.h"
#include "settings/FileIo.h"
#include "settings/Messages.h"
#include "settings/OpeningCheck.h"
#include "settings/SettingsComparison.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    const QByteArray bytes = text ? *text : readExistingFile(name);
    if (content)
        *content = bytes;
    // Both refusals are owned by the application, not the window.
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
    m_document.setName(name);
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

void DocumentCommands::WriteSettings(const QString &name)
{
    commitFocusedEdit(m_window);
    const bool toDatabase = m_storage && m_storage->IsDatabaseConnected();
    // A store that cannot happen changes nothing of the document: not its name,
    // its text, the recent files or the modified flag.
    if (toDatabase && !m_storage->checkOfficeId(m_storage->currentOfficeId(), QStringLiteral("Сохранение настроек")))
        return;
    // The document's own text is the base wherever the target holds nothing yet,
    // so sections the editor does not know travel with the configuration.
    SettingsText base = m_document.text() ? *m_document.text() : SettingsText();
    if (!toDatabase) {
        // A target that exists but cannot be read is not an empty one: merging
        // into nothing would drop the sections other programs keep there.
        bool exists = false;
        const QByteArray current = readExistingFile(name, &exists);
        if (exists) {
            const QString wrongEncoding = encodingRefusal(name, current);
            if (!wrongEncoding.isEmpty())
                throw AppError{wrongEncoding};
            base = SettingsText::parse(current);
        }
    }
    const qint32 version = m_document.model().FileVersion;
    writeSettingsText(base, m_document.model(), m_passwordKey);
    const QByteArray bytes = base.serialize();
    // What no reader would take is not written: the old file or office stays
    // readable, and the document stays as it was.
    if (bytes.size() > fileio::kMaxFileSize) {
        m_document.model().FileVersion = version;
        throw AppError{utf8(ui_text::kTextTooLarge)
                           .arg(double(bytes.size()) / (1024 * 1024), 0, 'f', 1)
                           .arg(fileio::kMaxFileSize / (1024 * 1024))};
    }
    // The new text replaces the old one at once: whatever fails below, the
    // document keeps a text, and with it the question on closing.
    m_document.discardText();
    m_document.setName(name);
    m_document.setText(std::move(base));
    if (!toDatabase)
        m_recent.AddRecentFile(name);

    if (toDatabase) {
        // A store that stores nothing leaves the changes marked as unsaved.
        if (m_storage->SaveSettingsToDatabase(m_storage->currentOfficeId(), bytes))
            m_document.setModified(false);
        UpdateCaption();
        return;
    }
    const fileio::WriteResult written = fileio::writeFileAtomically(name, bytes);
    if (!written.ok) {
        UpdateCaption();
        throw AppError{utf8(ui_text::kCannotWrite).arg(name, written.reason)};
    }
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
    WriteSettings(m_document.name());
}

void DocumentCommands::miSaveAsClick()
{
    if (!m_document.isLoaded())
        return;
    Prompts::FileDialog d;
    d.owner = m_window;
    d.title = utf8(ui_text::kSaveAsTitle);
    d.filter = utf8(ui_text::kFileFilter);
    d.defaultSuffix = QStringLiteral("def");
    d.directory = m_programFolder;
    d.fileName = m_document.name();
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
                    WriteSettings(m_storage->currentOfficeId());
            } else {
                WriteSettings(m_document.name());
            }
        });
    } else if (answer == Prompts::No) {
        m_document.setModified(false);
    }
    return !m_document.isModified();
}
