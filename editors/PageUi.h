#pragma once

#include <QBoxLayout>
#include <QScrollArea>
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
    area->setMinimumWidth(column->minimumWidth() + 16);
    area->setMaximumWidth(column->maximumWidth() == QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : column->maximumWidth() + 16);
    column->setMaximumWidth(QWIDGETSIZE_MAX);
    layout->insertWidget(at, area);
    area->setWidget(column);
}
