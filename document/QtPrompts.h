/*
 * Declares the prompts that ask through Qt's modal dialogs, where a call returns once the user has
 * answered, and that fill the system clipboard.
 */
#pragma once

#include "Prompts.h"

// The Qt widgets behind the prompts.
class QtPrompts : public Prompts
{
public:
    int message(const Message &m) override;
    QString openFile(const FileDialog &d) override;
    QString saveFile(const FileDialog &d) override;
    std::optional<QString> inputText(QWidget *owner, const QString &caption, const QString &prompt,
                                     const QString &value) override;
    int execDialog(QDialog &dialog) override;
    void setClipboardText(const QString &text) override;
};
