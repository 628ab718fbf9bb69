#pragma once

// The help page: the start-up help naming the running executable and its
// ini, the list keys, the button and the label that put a sample program ini
// on the clipboard, and the command that brings the page forward.

#include <QObject>

struct ProgramPaths;
class QLabel;
class QTabWidget;
class QToolButton;
class QWidget;

class HelpPage : public QObject
{
    Q_OBJECT

public:
    // The page's controls, as the window's form has them.
    struct Widgets
    {
        QTabWidget *pcEdit = nullptr;
        QWidget *tsHelp = nullptr;
        QWidget *pHelp = nullptr;
        QLabel *lHelpFiles = nullptr;
        QLabel *lHelpLists = nullptr;
        QLabel *lHelpClip = nullptr;
        QToolButton *btHelpFileClip = nullptr;
        // A caption bar of the page: the sections added after it look alike.
        QLabel *lHelpListsCaption = nullptr;
    };

    HelpPage(const Widgets &widgets, const QString &programFile, const QString &iniPath);

    void miMiniHelpClick();
    void lHelpClipClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The sections on what the window can do, after the list keys.
    void addSections(const ProgramPaths &paths);

    Widgets m_ui;
};
