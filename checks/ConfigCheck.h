#pragma once

#include "settings/SettingsReader.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class SettingsText;
struct SynthDefinitions;
struct TAtsSettings;

// One thing to look at before a configuration is put live.
struct CheckFinding
{
    enum class Severity { Error, Warning };
    enum class Page { Abonents, Services, Incoming, Masks, AONs, Common };
    Severity severity = Severity::Error;
    Page page = Page::Common;
    int row = -1;  // index of the element in its list (-1: none, e.g. a [Synth] key)
    QString place; // what names the element for a person: the number, the mask, the channels, the key
    QString
        field; // the member as `korvanctl dump` names it ("Number", "AK", "TimeOut", "InterceptList", "Nodes", a [Synth] key...), empty when the finding is about the element as a whole
    QString text; // one sentence for a person, in the voice of the program's messages
};

// What the model alone cannot tell.
struct CheckInputs
{
    // The settings text the model was read from: its [Synth] keys are checked
    // against the definitions. Null: they are not checked.
    const SettingsText *text = nullptr;
    // The descriptor definitions of the run. Null: the model's own descriptors,
    // which are the definitions applied to it.
    const SynthDefinitions *definitions = nullptr;
    // The texts the read cut to their fields (ReadOutcome::cutTexts).
    std::vector<TextCut> cutTexts;
};

// The longest answer time-out that passes without a warning: 10 minutes, in ms.
inline constexpr qint32 kLongestAnswerTimeOut = 10 * 60 * 1000;

// Every finding, by page (subscribers, services, incoming masks, number masks,
// caller-ID groups, common) and within a page by row.
std::vector<CheckFinding> checkConfiguration(const TAtsSettings &model, const CheckInputs &inputs);

// The page's caption as the window shows it ("Внутренние номера").
QString checkPageCaption(CheckFinding::Page page);
// The list as `korvanctl dump` names it ("Abonents", "IncomingMasks"...), so a
// finding's row indexes it; "Common" for the common page.
const char *checkPageName(CheckFinding::Page page);
