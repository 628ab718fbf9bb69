#pragma once

#include <QDialog>

struct SettingsComparison;
class QLabel;
class QTreeWidget;

// Shows what saving now would change in its target, grouped the way the pages
// are, before anything is written.
class ChangesDialog : public QDialog
{
    Q_OBJECT

public:
    // `target` names where the save goes: a file or an office of the database.
    ChangesDialog(const QString &target, const SettingsComparison &comparison, QWidget *parent = nullptr);

    QTreeWidget *tree() const { return m_tree; }
    QLabel *summary() const { return m_summary; }

private:
    QLabel *m_summary;
    QTreeWidget *m_tree;
};
