#pragma once

// The commands over the one document: opening a file (and asking for its
// password), creating a new configuration, reading a text into the pages,
// saving to a file or through the office storage, the recent files' items,
// and the questions asked before unsaved changes are replaced or the window
// closes. The window's caption follows the document from here.

#include "DocumentMerge.h"
#include "settings/Password.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class DocumentView;
class OfficeStorage;
class ProgramIni;
class RecentFilesMenu;
class SettingsDocument;
class SettingsText;
struct SettingsMerge;
class QAction;
class QWidget;

class DocumentCommands
{
public:
    // `window` owns the questions and the dialogs and carries the caption;
    // `programFolder` is where a bare start-up file name is looked for.
    DocumentCommands(QWidget *window, SettingsDocument &document, DocumentView &pages, RecentFilesMenu &recent,
                     const ProgramIni &ini, const PasswordKey &passwordKey, QString programFolder);

    // Saves go to the office storage while it is connected; none: files only.
    void setOfficeStorage(OfficeStorage *storage) { m_storage = storage; }

    // The start-up file: the command line's (a bare name lies beside the
    // program), else the program ini's [Initialization].
    void openStartupFile(const QStringList &arguments);

    void OpenSettingsFile(const QString &name);
    void CreateNewSettings(const QString &name);
    // The text from the database under an office identifier.
    void OpenSettingsFromText(const QString &name, const QByteArray &text);
    bool ReadSettings();
    // Saves under a file's name: to that file, or while the database is
    // connected to the office in the panel. Raises AppError when the file
    // cannot be written.
    void WriteSettings(const QString &name);
    // The database panel's store: to the office in the panel, the document
    // named after it; while the database is not connected, asks for a file.
    void StoreUnderOffice(const QString &officeId);
    QByteArray GetSettingsText() const;
    // Asks for the password when the one given does not open the file; `content`
    // receives the file's text.
    bool ValidateSettingsFile(const QString &name, const QByteArray &password, const std::optional<QByteArray> &text,
                              QByteArray *content = nullptr);

    void ShowDocumentPages(bool loaded);
    void UpdateCaption();

    void miOpenClick();
    void miCreateNewClick();
    void miSaveClick();
    void miSaveAsClick();
    // What saving now would change in its target, before anything is written.
    void miShowChangesClick();
    void RecentItemClick(QAction *item);

    // The question before unsaved changes are replaced; true when the user goes on.
    bool confirmDiscardChanges();
    // The question on closing: Yes saves (to the office in the panel while
    // connected), No drops the changes; true when the window may close.
    bool confirmClose();

    // Makes the document the clean merge of what another changed (in `source`)
    // with what this window changed (giving `mine`): one undo step, nothing
    // saved. Raises AppError when the merge does not read.
    void takeMerge(const SettingsMerge &merged, const QByteArray &mine, MergeSource source);

    // The text a store or save would write now, the document left as it is.
    QByteArray currentSettingsText();
    // Makes a past version of an office the document, as one undo step named
    // `step`, marked modified and named after the office; `storedNow` is what the
    // office holds at this moment, so a later store asks before it replaces a
    // text stored meanwhile. False when the text is not a settings text (its
    // message was shown).
    bool openOfficeVersion(const QString &officeId, const QByteArray &text, const std::optional<QByteArray> &storedNow,
                           const QString &step);

private:
    // Shows `text`, just opened under `name`, as the document, unmodified.
    void showOpenedText(const QString &name, const QByteArray &text);
    // The text of `base` with the model written into it; raises AppError for a
    // text no reader would take back.
    QByteArray buildSettingsText(SettingsText &base);
    // Saves under `name`, an office identifier when `officeName` (no file bears
    // one: while the database is not connected the save asks for a file), else
    // a file's name; the document bears it once saved.
    void writeDocument(const QString &name, bool officeName);
    void WriteSettingsToDatabase(const QString &name, bool officeName);
    // The save dialog, `proposed` as the file name; saves to the file chosen.
    void askFileAndSave(const QString &proposed);
    // Where the file dialogs start (see fileDialogFolder).
    QString dialogFolder() const;
    // Why what a file or an office (`name`) holds cannot be compared with what
    // a save would write: it is no settings text, or it does not read
    // (`cannotRead`, with the name and the reader's reason); empty when it reads.
    QString comparedTextRefusal(const QString &name, const QByteArray &bytes, bool fromDatabase,
                                const char *cannotRead) const;

    QWidget *m_window;
    SettingsDocument &m_document;
    DocumentView &m_pages;
    RecentFilesMenu &m_recent;
    const ProgramIni &m_ini;
    PasswordKey m_passwordKey;
    QString m_programFolder;
    OfficeStorage *m_storage = nullptr;
    // A file written in place is named in the log once a run: after that the
    // line would only repeat itself.
    bool m_inPlaceLogged = false;
    // The file "Создать новый..." was to replace and could not delete: what it
    // held then and the system's reason, so that the first save says what
    // happened rather than blame another program.
    struct UndeletedFile
    {
        QString path;
        QByteArray bytes;
        QString reason;
    };
    std::optional<UndeletedFile> m_undeleted;
};
