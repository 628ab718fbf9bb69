#include "StatusLine.h"

#include "document/SettingsDocument.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace {

constexpr char kToFile[] = "Сохранение в файл: %1";
constexpr char kCounts[] = "Номеров: %1   Служб: %2   Входящих: %3";
constexpr char kUnsaved[] = "Есть несохранённые изменения";
constexpr char kSaved[] = "Изменений нет";

} // namespace

StatusLine::StatusLine(QStatusBar *bar, const SettingsDocument &document, std::function<QString()> databaseTarget)
    : QObject(bar), m_document(document), m_databaseTarget(std::move(databaseTarget))
{
    m_target = new QLabel(bar);
    m_target->setObjectName(QStringLiteral("sbTarget"));
    m_counts = new QLabel(bar);
    m_counts->setObjectName(QStringLiteral("sbCounts"));
    m_modified = new QLabel(bar);
    m_modified->setObjectName(QStringLiteral("sbModified"));
    // A long path gives way before the counts and the modified state do.
    m_target->setMinimumWidth(1);
    bar->addWidget(m_target, 1);
    bar->addPermanentWidget(m_counts);
    bar->addPermanentWidget(m_modified);
    bar->setSizeGripEnabled(true);
    refresh();
}

void StatusLine::refreshSoon()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void StatusLine::refresh()
{
    m_pending = false;
    const bool loaded = m_document.isLoaded();
    const QString database = m_databaseTarget ? m_databaseTarget() : QString();
    if (!database.isEmpty())
        m_target->setText(database);
    else if (loaded && !m_document.name().isEmpty())
        m_target->setText(QString::fromUtf8(kToFile).arg(m_document.name()));
    else
        m_target->clear();
    m_target->setToolTip(m_target->text());
    const TAtsSettings &m = m_document.model();
    m_counts->setText(loaded ? QString::fromUtf8(kCounts)
                                   .arg(m.Abonents.size())
                                   .arg(m.Services.size())
                                   .arg(m.IncomingMasks.size())
                             : QString());
    m_counts->setVisible(loaded);
    m_modified->setText(QString::fromUtf8(m_document.isModified() ? kUnsaved : kSaved));
    m_modified->setVisible(loaded);
}
