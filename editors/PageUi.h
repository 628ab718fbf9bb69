#pragma once

#include <QBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// Builds a page's designed widgets into its tab before the page logic, which
// works on them, is constructed.
template<typename Form>
struct PageUi
{
    explicit PageUi(QWidget *tab) : ui(std::make_unique<Form>())
    {
        auto *root = new QWidget(tab);
        ui->setupUi(root);
        auto *layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root);
    }
    std::unique_ptr<Form> ui;
};

// Puts a column of the page into a vertical scroll area in its place, so that a
// tall edit panel stays usable in a small window instead of squeezing its lists.
inline void makeScrollable(QWidget *column)
{
    auto *layout = qobject_cast<QBoxLayout *>(column->parentWidget()->layout());
    if (!layout)
        return;
    const int at = layout->indexOf(column);
    auto *area = new QScrollArea(column->parentWidget());
    area->setFrameShape(QFrame::NoFrame);
    // A click on a bar button inside must leave the focus where it is.
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    // Wide enough for the widest thing the column shows (a caption bar's text),
    // with room for the vertical bar: nothing is cut off at the right.
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area) + 2;
    area->setMinimumWidth(qMax(column->minimumWidth(), column->minimumSizeHint().width()) + bar);
    area->setMaximumWidth(column->maximumWidth() == QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : column->maximumWidth() + 16);
    column->setMaximumWidth(QWIDGETSIZE_MAX);
    layout->insertWidget(at, area);
    area->setWidget(column);
}

// Puts the columns of a page's row (its list, its edit panel) side by side in a
// splitter, so that either can be given more room. The panel is never made
// narrower than what it shows needs, and may now grow past its designed width.
inline QSplitter *splitRow(QBoxLayout *row, const QString &name)
{
    if (!row)
        return nullptr;
    QList<QWidget *> columns;
    for (int i = 0; i < row->count(); ++i) {
        if (QWidget *w = row->itemAt(i)->widget())
            columns.append(w);
    }
    if (columns.size() < 2)
        return nullptr;
    const int at = row->indexOf(columns.front());
    auto *splitter = new QSplitter(Qt::Horizontal, columns.front()->parentWidget());
    splitter->setObjectName(name);
    splitter->setChildrenCollapsible(false);
    for (QWidget *column : columns) {
        row->removeWidget(column);
        splitter->addWidget(column);
    }
    row->insertWidget(at, splitter);
    for (int i = 1; i < columns.size(); ++i) {
        QWidget *panel = columns[i];
        panel->setMinimumWidth(qMax(panel->minimumWidth(), panel->minimumSizeHint().width()));
        panel->setMaximumWidth(QWIDGETSIZE_MAX);
        // A scroll area inside keeps the panel's designed limit; it goes too.
        for (auto *area : panel->findChildren<QScrollArea *>())
            area->setMaximumWidth(QWIDGETSIZE_MAX);
        splitter->setStretchFactor(i, 0);
    }
    splitter->setStretchFactor(0, 1);
    return splitter;
}
