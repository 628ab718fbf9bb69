#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class SettingsText;
struct TAtsSettings;

// A text of the settings that the model holds shorter than the settings text
// gives it: it did not fit its field (BoundedText), or it held a NUL, which
// every reader written in C takes for its end. A save writes the shorter text.
struct TextCut
{
    enum class List { Abonents, Services, Incoming, Masks, AONs, Common };
    enum class Reason { Capacity, Nul };
    List list = List::Abonents;
    int row = -1;             // index of the record in its list; -1 for Common
    QByteArray field;         // the member as korvanctl dump names it ("Number", "AK", "Desc"...; a key for Common)
    qsizetype fullLength = 0; // characters in the settings text (for joined legacy channels, the joined text)
    int capacity = 0;         // the characters kept: the field's capacity, or where the NUL stood
    Reason reason = Reason::Capacity;
};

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
    // Every text the read cut, in list order (subscribers, services, incoming
    // masks, number masks, caller-ID groups, then the common values), each
    // list by row; the model holds the cut texts. Nothing else of the read
    // depends on it.
    std::vector<TextCut> cutTexts;
};

// Fills the model from a settings text of structure version 1, 2 or 3, converting
// the older versions, then runs the number check. The model keeps its descriptors
// and receives their values.
ReadOutcome readSettingsText(const SettingsText &text, TAtsSettings &model);
