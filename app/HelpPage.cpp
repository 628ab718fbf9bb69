// The help page and its clipboard sample.
#include "HelpPage.h"

#include "HelpTexts.h"
#include "document/Prompts.h"
#include "document/UiTexts.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

HelpPage::HelpPage(const Widgets &widgets, const QString &programFile, const QString &iniPath) : m_ui(widgets)
{
    connect(m_ui.btHelpFileClip, &QToolButton::clicked, this, &HelpPage::lHelpClipClick);
    // A QLabel has no clicked signal, so the label's clicks arrive through eventFilter, which
    // calls the same lHelpClipClick as the button.
    m_ui.lHelpClip->installEventFilter(this);

    // Only file names go into the text: a program at /usr/bin/korvan is shown as korvan.
    m_ui.lHelpFiles->setText(startupHelpText(QFileInfo(programFile).fileName(), QFileInfo(iniPath).fileName()));
    m_ui.lHelpLists->setText(listKeysHelpText());
    QFont mono(QStringLiteral("Courier New"));
    // The hint lets Qt pick another fixed-pitch font where Courier New is missing; the list keys
    // are aligned with blanks and need one.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    m_ui.lHelpFiles->setFont(mono);
    m_ui.lHelpLists->setFont(mono);
    QPalette helpPalette = m_ui.pHelp->palette();
    helpPalette.setColor(QPalette::Window, helpPalette.color(QPalette::ToolTipBase));
    m_ui.pHelp->setPalette(helpPalette);
    // A plain child widget does not fill its own background, so the palette's colour would not
    // show without this.
    m_ui.pHelp->setAutoFillBackground(true);
    m_ui.btHelpFileClip->setIcon(
        m_ui.btHelpFileClip->window()->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_ui.btHelpFileClip->setText(QString());
    addSections(programPaths(programFile, iniPath));
}

void HelpPage::addSections(const ProgramPaths &paths)
{
    auto *layout = qobject_cast<QVBoxLayout *>(m_ui.pHelp->layout());
    if (!layout)
        return;
    // Before the spacer that keeps the page's texts at its top; in the
    // caption bars' look, and in the window's own font, wrapped to the page.
    int at = layout->count() - 1;
    int n = 0;
    for (const HelpSection &section : windowHelpSections(paths)) {
        ++n;
        auto *title = new QLabel(section.title, m_ui.pHelp);
        title->setObjectName(QStringLiteral("lHelpTitle%1").arg(n));
        title->setStyleSheet(m_ui.lHelpListsCaption ? m_ui.lHelpListsCaption->styleSheet() : QString());
        auto *text = new QLabel(section.text, m_ui.pHelp);
        text->setObjectName(QStringLiteral("lHelpText%1").arg(n));
        text->setWordWrap(true);
        // The texts hold key names in angle brackets, which automatic format detection could read
        // as markup.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setContentsMargins(4, 0, 4, 6);
        // With 6 items the spacer is at 5: the title goes in at 5, the text at 6, and the spacer
        // moves to 7, so the sections keep their order.
        layout->insertWidget(at++, title);
        layout->insertWidget(at++, text);
    }
}

void HelpPage::miMiniHelpClick()
{
    // Blocked so that handlers of the tab widget's own signals, currentChanged among them, do not
    // run for this switch.
    const QSignalBlocker block(m_ui.pcEdit);
    m_ui.pcEdit->setCurrentWidget(m_ui.tsHelp);
}

void HelpPage::lHelpClipClick()
{
    Prompts::instance().setClipboardText(QString::fromUtf8(ui_text::kClipboardSample));
}

bool HelpPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.lHelpClip && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        lHelpClipClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
