#pragma once

// What the window shows when another program or person changed the office or
// the file since this window loaded it: the changes of both sides apart, and
// the lines they both changed differently, each to be decided for one side.

#include "compare/SettingsMerge.h"

#include <QDialog>

#include <vector>

struct SettingsComparison;
class QLabel;
class QPushButton;
class QTreeWidget;

// Two groups of changes since the text both sides started from: theirs
// (`theirsTitle`, as "Изменено в БД после загрузки") and this window's.
class SidesChangesDialog : public QDialog
{
    Q_OBJECT

public:
    SidesChangesDialog(const QString &theirsTitle, const SettingsComparison &theirs, const SettingsComparison &mine,
                       QWidget *parent = nullptr);

    QTreeWidget *tree() const { return m_tree; }

private:
    QTreeWidget *m_tree;
};

// Each conflict of a merge on a line, "Моё" and "Их" side by side, with a
// choice per line; "Объединить" only once every line has its side.
class ConflictsDialog : public QDialog
{
    Q_OBJECT

public:
    // `theirsName` says whose "Их" is, as "в БД" or "в файле".
    ConflictsDialog(const std::vector<MergeConflict> &conflicts, const QString &theirsName, QWidget *parent = nullptr);

    QTreeWidget *tree() const { return m_tree; }
    // The side chosen for each conflict, in their order; shorter than the
    // conflicts while a line has none.
    std::vector<MergeSide> sides() const;
    void chooseAll(MergeSide side);
    void choose(int line, MergeSide side);

private:
    void itemChanged(class QTreeWidgetItem *item, int column);
    void updateMergeButton();

    QTreeWidget *m_tree;
    QPushButton *m_merge;
    bool m_updating = false;
};
