#pragma once

#include "settings/AtsSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// What a store changed, counted per part of the configuration, in a form kept
// with the version and told in words by describeHistorySummary: tokens such as
// "subscribers~3" joined by ","; "first" for a new office, empty for no change,
// "?" for a text not readable as settings. The store puts "back=N" ahead of it
// where the text is, byte for byte, that of the office's version N (the newest
// such), and is not the text it replaced.
//
// A store of a large office mostly changes a few of its numbered sections:
// where only those matter, only they are read and compared, and the summary is
// the one the whole texts give (see summarizeChangedSections).
QByteArray summarizeHistoryChange(const std::optional<QByteArray> &before, const QByteArray &after,
                                  const std::vector<TSynthDescriptor> &descriptors);

// The summary from both texts read whole and compared.
QByteArray summarizeWholeTexts(const QByteArray &before, const QByteArray &after,
                               const std::vector<TSynthDescriptor> &descriptors);

// The summary from the sections that differ: every section but the numbered
// ones is read as it stands, and of the subscribers' and services' numbered
// sections only those whose bytes differ, or that one side has beyond the
// other's. None where that could count otherwise than the whole texts: a
// record that changes its kind or its name (the list's records then pair up
// otherwise), a section name twice, subscribers read from the numbered
// sections on one side and from the old versions' sections on the other, or
// incoming masks that could read otherwise (each keeps of its numbers those of
// subscribers): a mask changed, added or removed, or subscribers added or
// removed beside masks.
std::optional<QByteArray> summarizeChangedSections(const QByteArray &before, const QByteArray &after,
                                                   const std::vector<TSynthDescriptor> &descriptors);

// The token ahead of a summary that names the version a text returns to
// ("back=1"). A program that knows no such token shows it as it stands and
// reads the rest as it always did.
inline constexpr char kHistoryBackMark[] = "back=";

enum class SummaryLanguage { Russian, English };
// "изменено 3 абонента, удалена 1 маска" / "3 subscribers changed, 1 mask removed";
// "возврат к версии 1; изменено 3 абонента" / "back to version 1; 3 subscribers changed".
QString describeHistorySummary(const QByteArray &summary, SummaryLanguage language);
