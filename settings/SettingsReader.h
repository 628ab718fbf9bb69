#pragma once

#include <QString>

class SettingsText;
struct TAtsSettings;

struct ReadOutcome
{
    // True when the whole text was read.
    bool ok = false;
    // The error's own text when reading stopped; the window adds the document name.
    QString error;
    // The notice for a text of structure version 1 or 2 (empty for version 3).
    QString warning;
    // Result of the number check that ends a successful read.
    bool duplicateNumbers = false;
};

// Fills the model from a settings text of structure version 1, 2 or 3, converting
// the older versions, then runs the number check. The model keeps its descriptors
// and receives their values.
ReadOutcome readSettingsText(const SettingsText &text, TAtsSettings &model);
