#pragma once

// "Операции" → "Проверить конфигурацию": the findings of the configuration
// check in a window of their own, beside the main one; a double click on a
// finding shows its place (page, entry, field).

#include "checks/ConfigCheck.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QTreeWidget;

class CheckWindow : public QDialog
{
    Q_OBJECT

public:
    using Show = std::function<void(const CheckFinding &)>;
    using Check = std::function<std::vector<CheckFinding>()>;

    CheckWindow(QWidget *owner, Check check, Show show);

    // Runs the check anew and lists what it found.
    void refresh();
    const std::vector<CheckFinding> &findings() const { return m_findings; }
    QTreeWidget *list() const { return m_list; }
    // Shows the place of the finding in row `row` of the list.
    void showFinding(int row);

private:
    Check m_check;
    Show m_show;
    std::vector<CheckFinding> m_findings;
    QTreeWidget *m_list;
    QLabel *m_summary;
};
