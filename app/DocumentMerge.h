#pragma once

// A merge of what another program or person stored in the file or the office
// with what this window changed, taken into the document: one undo step,
// nothing saved; the user sees it and stores again.

#include <QByteArray>
#include <QString>

class DocumentView;
class SettingsDocument;
struct SettingsMerge;
class QWidget;

// Where the other side of a merge was changed.
enum class MergeSource { Database, File };

// "в БД", "в файле": whose the other side's changes are.
QString theirsPlace(MergeSource source);

// Makes the document the clean merge `merged` of what this window changed
// (giving `mine`) with the other side's changes, as one undo step named for
// `source`, marked modified, and says what came from the other side (with
// "Показать изменения"). Raises AppError when the merge does not read.
void mergeIntoDocument(QWidget *window, SettingsDocument &document, DocumentView &pages, const SettingsMerge &merged,
                       const QByteArray &mine, MergeSource source);
