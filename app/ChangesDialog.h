#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

struct SettingsComparison;
class QDialogButtonBox;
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

    // Before something is applied (an import): the warnings above the changes,
    // and "Применить" and "Отмена" in place of "Закрыть"; accepted means apply.
    struct Apply
    {
        QString caption;
        QString summary;             // in place of what a save would change
        QList<QStringList> warnings; // each: line, column, text
        // Whether a warning tells of damage; notices alone (an empty cell
        // took its default) leave "Применить" the default button.
        bool damage = false;
    };
    ChangesDialog(const SettingsComparison &comparison, const Apply &apply, QWidget *parent = nullptr);

    QTreeWidget *tree() const { return m_tree; }
    QLabel *summary() const { return m_summary; }

    QTreeWidget *warnings() const { return m_warnings; } // none unless applying

private:
    QLabel *m_summary;
    QTreeWidget *m_tree;
    QTreeWidget *m_warnings = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
