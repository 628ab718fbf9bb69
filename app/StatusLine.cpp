/*
 * Shows the document's state in the status bar. Each refresh reads everything anew from the
 * document and the two callbacks, so no copy of that state can go stale here. Callers that change
 * something use refreshSoon, which folds repeated requests into a single zero-delay timer. The
 * target label stretches and shortens its text, so the other labels keep their room.
 */
#include "StatusLine.h"

#include "WindowTexts.h"
#include "document/SettingsDocument.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace {

using namespace window_text::status;

} // namespace

// A label that shows as much of a long text as fits, with "…" in the middle
// where it gives way (a path keeps its beginning and its file name), and the
// whole text in its tooltip.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent) : QLabel(parent) { setMinimumWidth(1); }

    void setFullText(const QString &text)
    {
        // The whole text is kept apart because the label's own text is the shortened one; each
        // resize shortens from the whole again.
        m_full = text;
        setToolTip(text);
        elide();
    }
    QString fullText() const { return m_full; }

    QSize sizeHint() const override
    {
        // Measured on the whole text: measured on the shortened one, a label once squeezed would
        // not ask for its room back.
        return QSize(fontMetrics().horizontalAdvance(m_full) + 2 * margin() + 4, QLabel::sizeHint().height());
    }
    // One pixel is enough, so a long path does not force a minimum width on the window.
    QSize minimumSizeHint() const override { return QSize(1, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        const int room = contentsRect().width() - 2 * margin();
        // The room is held at zero or above, as margins can exceed a very narrow label.
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(room, 0)));
    }

    QString m_full;
};

// The bar is the parent and deletes this object with itself. The document is held by reference and
// must outlive it.
StatusLine::StatusLine(QStatusBar *bar, const SettingsDocument &document, std::function<QString()> databaseTarget,
                       std::function<int()> selected)
    : QObject(bar), m_document(document), m_databaseTarget(std::move(databaseTarget)), m_selected(std::move(selected))
{
    m_target = new ElidedLabel(bar);
    m_target->setObjectName(QStringLiteral("sbTarget"));
    m_selection = new QLabel(bar);
    m_selection->setObjectName(QStringLiteral("sbSelection"));
    m_selection->hide();
    m_counts = new QLabel(bar);
    m_counts->setObjectName(QStringLiteral("sbCounts"));
    m_modified = new QLabel(bar);
    m_modified->setObjectName(QStringLiteral("sbModified"));
    // A long path gives way before the counts and the modified state do.
    bar->addWidget(m_target, 1);
    bar->addPermanentWidget(m_selection);
    bar->addPermanentWidget(m_counts);
    bar->addPermanentWidget(m_modified);
    bar->setSizeGripEnabled(true);
    // The callbacks are already called here, so they must be usable when the object is
    // constructed.
    refresh();
}

void StatusLine::refreshSoon()
{
    if (m_pending)
        return;
    m_pending = true;
    // Runs once control is back in the event loop; with `this` as context the call is dropped if
    // the object is gone by then.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void StatusLine::refresh()
{
    // Cleared first, so a request made while refreshing starts a new timer.
    m_pending = false;
    const bool loaded = m_document.isLoaded();
    const QString database = m_databaseTarget ? m_databaseTarget() : QString();
    // A database target takes precedence over the file; with neither, the label is emptied.
    if (!database.isEmpty())
        m_target->setFullText(database);
    else if (loaded && !m_document.name().isEmpty() && !m_document.nameIsOffice()) // an office's asks for a file
        m_target->setFullText(QString::fromUtf8(kToFile).arg(m_document.name()));
    else
        m_target->setFullText(QString());
    // The callback is optional, and is asked only while a document is loaded.
    const int selected = loaded && m_selected ? m_selected() : 0;
    m_selection->setText(QString::fromUtf8(kSelected).arg(selected));
    // A single selected entry is not mentioned: the label appears from two on.
    m_selection->setVisible(selected > 1);
    const TAtsSettings &m = m_document.model();
    m_counts->setText(
        loaded ? QString::fromUtf8(kCounts).arg(m.Abonents.size()).arg(m.Services.size()).arg(m.IncomingMasks.size())
               : QString());
    m_counts->setVisible(loaded);
    m_modified->setText(QString::fromUtf8(m_document.isModified() ? kUnsaved : kSaved));
    m_modified->setVisible(loaded);
}
