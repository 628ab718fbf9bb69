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

HelpPage::HelpPage(const Widgets &widgets, const QString &programFile, const QString &iniPath) : m_ui(widgets)
{
    connect(m_ui.btHelpFileClip, &QToolButton::clicked, this, &HelpPage::lHelpClipClick);
    m_ui.lHelpClip->installEventFilter(this);

    m_ui.lHelpFiles->setText(startupHelpText(QFileInfo(programFile).fileName(), QFileInfo(iniPath).fileName()));
    m_ui.lHelpLists->setText(listKeysHelpText());
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    m_ui.lHelpFiles->setFont(mono);
    m_ui.lHelpLists->setFont(mono);
    QPalette helpPalette = m_ui.pHelp->palette();
    helpPalette.setColor(QPalette::Window, helpPalette.color(QPalette::ToolTipBase));
    m_ui.pHelp->setPalette(helpPalette);
    m_ui.pHelp->setAutoFillBackground(true);
    m_ui.btHelpFileClip->setIcon(
        m_ui.btHelpFileClip->window()->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_ui.btHelpFileClip->setText(QString());
}

void HelpPage::miMiniHelpClick()
{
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
