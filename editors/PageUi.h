#pragma once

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
