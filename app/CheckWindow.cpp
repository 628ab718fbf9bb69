/*
 * Lists the findings of a configuration check in a window that stays open beside its owner. The
 * check and the way to show a place are callbacks given at construction: refresh() runs the first
 * and keeps its result in m_findings, and showFinding() hands one entry of that to the second. Row
 * n of the list is entry n of m_findings, so the list must not be sorted apart from the vector.
 * The constructor leaves the list empty; refresh() fills it.
 */
#include "CheckWindow.h"

#include "document/FieldCaptions.h"

#include "document/AppError.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CheckWindow::CheckWindow(QWidget *owner, Check check, Show show)
    : QDialog(owner), m_check(std::move(check)), m_show(std::move(show))
{
    setObjectName(QStringLiteral("CheckWindow"));
    setWindowTitle(QStringLiteral("Проверка конфигурации"));
    // Beside the main window, so that the places can be worked on while the list stays.
    setModal(false);
    resize(760, 360);
    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lCheckSummary"));
    layout->addWidget(m_summary);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("tvFindings"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QStringLiteral("Важность"), QStringLiteral("Страница"), QStringLiteral("Место"),
                             QStringLiteral("Поле"), QStringLiteral("Описание")});
    m_list->header()->setStretchLastSection(true);
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *again = buttons->addButton(QStringLiteral("Проверить снова"), QDialogButtonBox::ActionRole);
    again->setObjectName(QStringLiteral("btCheckAgain"));
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // Both this and the activation of a row go through runCommand(), so an AppError from a
    // callback becomes a message instead of leaving a Qt slot.
    connect(again, &QPushButton::clicked, this, [this] { runCommand(this, [this] { refresh(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        // The index is -1 for an item no longer at the top level; showFinding() ignores it.
        runCommand(this, [this, item] { showFinding(m_list->indexOfTopLevelItem(item)); });
    });
}

namespace {

// The common page holds the scenario's parameters (and the descriptors, named
// by their keys).
FieldList fieldListOf(CheckFinding::Page page)
{
    switch (page) {
    case CheckFinding::Page::Abonents: return FieldList::Abonents;
    case CheckFinding::Page::Services: return FieldList::Services;
    case CheckFinding::Page::Incoming: return FieldList::Incoming;
    case CheckFinding::Page::Masks: return FieldList::Masks;
    case CheckFinding::Page::AONs: return FieldList::AONs;
    case CheckFinding::Page::Common: return FieldList::Scenario;
    }
    // Reached by a page that has no case above.
    return FieldList::Other;
}

// A finding of the common page is placed by its key, which names the field.
QString placeShown(const CheckFinding &f)
{
    return f.page == CheckFinding::Page::Common ? fieldCaption(FieldList::Scenario, f.place) : f.place;
}

} // namespace

void CheckWindow::refresh()
{
    // The check runs before the list is cleared: if it throws, the old rows and the old findings
    // both stay and still match.
    m_findings = m_check();
    m_list->clear();
    int errors = 0;
    // Gathered first and added in one call, so the view takes in all the rows at once.
    QList<QTreeWidgetItem *> items;
    for (const CheckFinding &f : m_findings) {
        const bool error = f.severity == CheckFinding::Severity::Error;
        errors += error ? 1 : 0;
        auto *item = new QTreeWidgetItem({error ? QStringLiteral("Ошибка") : QStringLiteral("Предупреждение"),
                                          checkPageCaption(f.page), placeShown(f),
                                          fieldCaption(fieldListOf(f.page), f.field), f.text});
        // The description is often wider than its column; the tooltip gives it whole.
        item->setToolTip(4, f.text);
        if (error)
            item->setForeground(0, QColor(192, 0, 0));
        items.append(item);
    }
    m_list->addTopLevelItems(items);
    // Columns 0 to 3 fit their contents; the description, column 4, stretches over the rest.
    for (int c = 0; c < 4; ++c)
        m_list->resizeColumnToContents(c);
    // Whatever is not an error counts as a warning: 7 findings with 2 errors leave 5.
    const int warnings = int(m_findings.size()) - errors;
    m_summary->setText(m_findings.empty()
                           ? QStringLiteral("Замечаний нет: конфигурацию можно вводить в работу.")
                           : QStringLiteral("Ошибок: %1, предупреждений: %2. Двойной щелчок показывает место.")
                                 .arg(errors)
                                 .arg(warnings));
}

void CheckWindow::showFinding(int row)
{
    // The sign is tested first, since a cast to size_t would turn -1 into a huge number.
    if (row < 0 || size_t(row) >= m_findings.size())
        return;
    // The callback gets a reference into m_findings, which is good only until the next refresh()
    // replaces the vector.
    m_show(m_findings[size_t(row)]);
}
