#pragma once

#include "document/Prompts.h"

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// Prompts for tests: every prompt is recorded exactly as shown, and answered from
// a queue of scripted answers. A prompt nobody scripted, or of another kind than
// the next answer, is recorded as unexpected and answered with Cancel.
class ScriptedPrompts : public Prompts
{
public:
    enum class Kind { Message, OpenFile, SaveFile, Input, Dialog, Clipboard };

    struct Shown
    {
        Kind kind = Kind::Message;
        QWidget *owner = nullptr; // may be gone by the time the test looks
        QString ownerName;
        QString caption; // message caption, dialog title or window title
        QString text;    // message text, proposed file name, dialog edit text, clipboard text
        Icon icon = Icon::None;
        int buttons = 0;
        int defaultButton = 0;
        QMap<int, QString> buttonTexts;
        QString directory;
        QString filter;
        QString defaultSuffix;
        bool textSelected = false; // a dialog's edit had its whole text selected
        QRect ownerGeometry;       // where the owner stood when the dialog was asked for
    };

    struct Answer
    {
        Kind kind = Kind::Message;
        int button = Ok;
        QString path;                 // file dialogs; empty cancels
        std::optional<QString> input; // input dialog; none cancels
        int dialogResult = QDialog::Rejected;
        std::optional<QString> typed; // text typed into the dialog's edit before closing it
    };

    QList<Shown> shown;
    QList<Answer> answers;
    QStringList unexpected;
    // Looks at each dialog while it is up, before it is answered.
    std::function<void(QDialog &)> inspectDialog;

    void answerMessage(int button) { answers.append(Answer{Kind::Message, button, {}, {}, 0, {}}); }
    void answerOpen(const QString &path) { answers.append(Answer{Kind::OpenFile, 0, path, {}, 0, {}}); }
    void answerSave(const QString &path) { answers.append(Answer{Kind::SaveFile, 0, path, {}, 0, {}}); }
    void answerInput(std::optional<QString> text)
    {
        answers.append(Answer{Kind::Input, 0, {}, std::move(text), 0, {}});
    }
    void answerDialog(int result, std::optional<QString> typed)
    {
        answers.append(Answer{Kind::Dialog, 0, {}, {}, result, std::move(typed)});
    }

    QList<Shown> messages() const
    {
        QList<Shown> out;
        for (const Shown &s : shown) {
            if (s.kind == Kind::Message)
                out.append(s);
        }
        return out;
    }

    int message(const Message &m) override
    {
        Shown s;
        s.kind = Kind::Message;
        s.owner = m.owner;
        s.ownerName = m.owner ? m.owner->objectName() : QString();
        s.caption = m.caption;
        s.text = m.text;
        s.icon = m.icon;
        s.buttons = m.buttons;
        s.defaultButton = m.defaultButton;
        s.buttonTexts = m.buttonTexts;
        shown.append(s);
        const auto a = take(Kind::Message, m.caption + QLatin1String(": ") + m.text);
        return a ? a->button : Cancel;
    }

    QString openFile(const FileDialog &d) override { return file(Kind::OpenFile, d); }
    QString saveFile(const FileDialog &d) override { return file(Kind::SaveFile, d); }

    std::optional<QString> inputText(QWidget *owner, const QString &caption, const QString &prompt,
                                     const QString &value) override
    {
        Shown s;
        s.kind = Kind::Input;
        s.owner = owner;
        s.caption = caption;
        s.text = prompt + QLatin1Char('|') + value;
        shown.append(s);
        const auto a = take(Kind::Input, caption);
        return a ? a->input : std::nullopt;
    }

    int execDialog(QDialog &dialog) override
    {
        Shown s;
        s.kind = Kind::Dialog;
        s.owner = dialog.parentWidget();
        s.ownerGeometry = s.owner ? s.owner->geometry() : QRect();
        s.caption = dialog.windowTitle();
        if (auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edPass"))) {
            s.text = edit->text();
            s.textSelected = !edit->text().isEmpty() && edit->selectedText() == edit->text();
        }
        shown.append(s);
        if (inspectDialog)
            inspectDialog(dialog);
        const auto a = take(Kind::Dialog, dialog.objectName());
        if (!a)
            return QDialog::Rejected;
        if (a->typed) {
            if (auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edPass")))
                edit->setText(*a->typed);
        }
        return a->dialogResult;
    }

    void setClipboardText(const QString &text) override
    {
        Shown s;
        s.kind = Kind::Clipboard;
        s.text = text;
        shown.append(s);
        clipboard = text;
    }

    QString clipboard;

private:
    QString file(Kind kind, const FileDialog &d)
    {
        Shown s;
        s.kind = kind;
        s.owner = d.owner;
        s.caption = d.title;
        s.text = d.fileName;
        s.directory = d.directory;
        s.filter = d.filter;
        s.defaultSuffix = d.defaultSuffix;
        shown.append(s);
        const auto a = take(kind, d.title);
        return noteChosenFile(a ? a->path : QString());
    }

    std::optional<Answer> take(Kind kind, const QString &what)
    {
        if (answers.isEmpty() || answers.front().kind != kind) {
            unexpected.append(what);
            return std::nullopt;
        }
        return answers.takeFirst();
    }
};
