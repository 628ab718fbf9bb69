#pragma once

#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;
class QDialog;

// Every modal interaction of the program passes through here: message boxes,
// file dialogs, the one-line input dialog, the password dialog and the clipboard.
// The program installs the Qt implementation; tests install a scripted one that
// records each prompt and answers from a queue.
class Prompts
{
public:
    enum class Icon { None, Information, Warning, Error, Question };
    enum Button { Ok = 0x1, Yes = 0x2, No = 0x4, Cancel = 0x8, Apply = 0x10 };

    struct Message
    {
        QWidget *owner = nullptr;
        QString caption;
        QString text;
        Icon icon = Icon::None;
        int buttons = Ok;
        int defaultButton = 0; // 0: the first of the buttons
        // Captions of their own for some buttons (by button), where Yes and No
        // would not say what happens.
        QMap<int, QString> buttonTexts;
    };

    struct FileDialog
    {
        QWidget *owner = nullptr;
        QString title;  // empty: the platform's default
        QString filter; // Qt filter string, entries separated by ";;"
        // For a name typed without one; the type chosen in the dialog gives its
        // own where it names one ("*.xlsx").
        QString defaultSuffix;
        QString directory;
        QString fileName; // proposed name
        bool confirmOverwrite = true;
    };

    virtual ~Prompts() = default;

    // Returns the button pressed (closing the box counts as Cancel, or as OK when
    // that is the only button).
    virtual int message(const Message &m) = 0;
    // The chosen path, or an empty text when the user cancelled.
    virtual QString openFile(const FileDialog &d) = 0;
    virtual QString saveFile(const FileDialog &d) = 0;
    virtual std::optional<QString> inputText(QWidget *owner, const QString &caption, const QString &prompt,
                                             const QString &value) = 0;
    // Shows a prepared modal dialog; returns its result (QDialog::Accepted or Rejected).
    virtual int execDialog(QDialog &dialog) = 0;
    virtual void setClipboardText(const QString &text) = 0;

    // One message box through the installed prompts; returns the button pressed.
    static int show(QWidget *owner, const QString &caption, const QString &text, Icon icon, int buttons,
                    int defaultButton = 0);

    static Prompts &instance();
    // Takes ownership; the previous implementation is destroyed.
    static void install(std::unique_ptr<Prompts> prompts);

    // The folder of the file last chosen in a file dialog of these prompts
    // (kept for the run, nowhere else); empty before the first.
    const QString &lastFileFolder() const { return m_lastFileFolder; }

protected:
    // Each implementation gives here what a file dialog returned.
    const QString &noteChosenFile(const QString &path)
    {
        if (!path.isEmpty())
            m_lastFileFolder = QFileInfo(path).absolutePath();
        return path;
    }

private:
    QString m_lastFileFolder;
};
