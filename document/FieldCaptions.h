#pragma once

// How the window names a member of the configuration: by the caption of the
// control that edits it ("Описание" for Desc, "Таймаут на ответ, мс" for
// TimeOut). korvanctl keeps the members' own names, which are those of its
// JSON and CSV.

#include <QString>

enum class FieldList { Abonents, Services, Incoming, Masks, AONs, Scenario, Other };

// The caption of `member` in `list` (letter case aside, so that the settings
// text's "Timeout" is TimeOut); the member's own name when the window has no
// control for it (a key of a section the editor does not know).
QString fieldCaption(FieldList list, const QString &member);

// The list a group of the change preview names ("Внутренние номера", ...).
FieldList fieldListOfGroup(const QString &group);
