#pragma once

#include <QComboBox>

// The office identifier box: its list is read again from the database each time
// it is about to open.
class OfficeComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    void showPopup() override
    {
        emit aboutToShowPopup();
        QComboBox::showPopup();
    }

signals:
    void aboutToShowPopup();
};
