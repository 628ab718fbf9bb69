#pragma once

#include "settings/AtsSettings.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class EditHistory;

// The one document the main window edits: the model, its settings text, its
// name (a file path or an office identifier), whether the last reading
// succeeded, and whether it has unsaved changes.
class SettingsDocument : public QObject
{
    Q_OBJECT

public:
    explicit SettingsDocument(QObject *parent = nullptr);
    ~SettingsDocument() override;

    // Undo and redo of the user's changes.
    EditHistory &history() { return *m_history; }

    TAtsSettings &model() { return m_model; }
    const TAtsSettings &model() const { return m_model; }

    bool hasText() const { return m_text.has_value(); }
    const SettingsText *text() const { return m_text ? &*m_text : nullptr; }
    void setText(SettingsText text) { m_text = std::move(text); }
    void discardText() { m_text.reset(); }

    const QString &name() const { return m_name; }
    // A file's name: saving by it writes that file.
    void setName(const QString &name)
    {
        m_name = name;
        m_nameIsOffice = false;
    }
    // An office identifier, from a load or a store: no file bears it, and
    // saving by it while the database is not connected asks for a file.
    void setOfficeName(const QString &officeId)
    {
        m_name = officeId;
        m_nameIsOffice = true;
    }
    bool nameIsOffice() const { return m_nameIsOffice; }

    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded);

    bool isModified() const { return m_modified; }
    void setModified(bool modified);

    // The office the document was loaded from or last stored to, and the exact
    // text it found or left there: a store over anything else asks first.
    struct OfficeOrigin
    {
        QByteArray officeId; // code page 1251
        QByteArray text;
    };
    const std::optional<OfficeOrigin> &officeOrigin() const { return m_officeOrigin; }
    void setOfficeOrigin(const QByteArray &officeId, const QByteArray &text)
    {
        m_officeOrigin = OfficeOrigin{officeId, text};
    }
    void clearOfficeOrigin() { m_officeOrigin.reset(); }

    // The file the document was read from or last written to, and the exact
    // bytes it found or left there (none: there was no file, as for a new
    // configuration): a save onto that file asks first when it holds anything
    // else by then, for then another program has changed it.
    struct FileOrigin
    {
        QString path;
        std::optional<QByteArray> bytes;
    };
    const std::optional<FileOrigin> &fileOrigin() const { return m_fileOrigin; }
    void setFileOrigin(const QString &path, std::optional<QByteArray> bytes)
    {
        m_fileOrigin = FileOrigin{path, std::move(bytes)};
    }
    void clearFileOrigin() { m_fileOrigin.reset(); }

    // The texts the last reading cut to their fields, for the configuration check.
    const std::vector<TextCut> &readCuts() const { return m_readCuts; }
    void setReadCuts(std::vector<TextCut> cuts) { m_readCuts = std::move(cuts); }

    // The number check has run over the model and may have rewritten the
    // numbers of incoming masks: whoever shows them refreshes.
    void notifyNumbersChecked() { emit numbersChecked(); }
    // Records were added, removed or read anew: whoever counts them refreshes.
    void notifyRecordsChanged() { emit recordsChanged(); }

signals:
    void modifiedChanged(bool modified);
    void numbersChecked();
    void recordsChanged();
    void loadedChanged(bool loaded);

private:
    TAtsSettings m_model;
    std::optional<SettingsText> m_text;
    QString m_name;
    bool m_nameIsOffice = false;
    bool m_loaded = false;
    bool m_modified = false;
    std::optional<OfficeOrigin> m_officeOrigin;
    std::optional<FileOrigin> m_fileOrigin;
    std::vector<TextCut> m_readCuts;
    EditHistory *m_history; // a child: it goes with the document
};
