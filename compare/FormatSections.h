#pragma once

// Which sections of a settings text the editor's format owns, and which belong
// to other programs (kept and compared key by key, never written by the model).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>

class SettingsText;

namespace formatsections {

// The sections [Incoming] of a structure version 1 or 2 text names (folded):
// they belong to the format, and the writer removes them.
void collectLegacyIncoming(const SettingsText &text, QSet<QByteArray> &out);

// Whether a section (its name folded) is one the format owns.
bool isFormatSection(const QByteArray &folded, const QSet<QByteArray> &legacyIncoming);

// Appends the sections of other programs a text holds, in its order, as
// (folded name, name as written): the first of each folded name that `seen`
// does not hold yet, which is then added to it.
void collectForeignSections(const SettingsText &text, const QSet<QByteArray> &legacyIncoming, QSet<QByteArray> &seen,
                            QList<QPair<QByteArray, QByteArray>> &out);

} // namespace formatsections
