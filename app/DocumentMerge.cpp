/*
 * Turns a finished merge into the current document and tells the user about it. The merged text is
 * first read into a separate model, and only a good read replaces the document's model and text,
 * inside one undo step. Listeners are notified after that step, and the document is marked
 * modified because nothing has been saved. A message then offers the list of changes as often as
 * the user asks for it.
 */
#include "DocumentMerge.h"

#include "ChangesDialog.h"
#include "DocumentView.h"
#include "document/AppError.h"
#include "document/EditHistory.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "document/UiTexts.h"
#include "compare/SettingsComparison.h"
#include "compare/SettingsMerge.h"
#include "settings/SettingsReader.h"

#include <QLabel>

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

QString theirsPlace(MergeSource source)
{
    return utf8(source == MergeSource::Database ? ui_text::kTheirsInDatabase : ui_text::kTheirsInFile);
}

void mergeIntoDocument(QWidget *window, SettingsDocument &document, DocumentView &pages, const SettingsMerge &merged,
                       const QByteArray &mine, MergeSource source)
{
    const QString where = theirsPlace(source);
    // A copy, because it is needed twice: the fresh model gets these descriptors before the read,
    // and the comparison below uses them after the document's model has been replaced.
    const std::vector<TSynthDescriptor> descriptors = document.model().Synth;
    TAtsSettings model;
    model.Synth = descriptors;
    const ReadOutcome read = readSettingsText(merged.text, model);
    // The document has not been touched yet, so the error leaves it and its undo history as they
    // were.
    if (!read.ok)
        throw AppError{utf8(ui_text::kCannotMerge).arg(read.error)};
    {
        // The merge, and what the number check makes of it, is one step.
        EditHistory::Scope step(document.history(), utf8(source == MergeSource::Database ? ui_text::kMergeStoredStep
                                                                                         : ui_text::kMergeFileStep));
        document.model() = std::move(model);
        document.setText(merged.text);
        document.setReadCuts(read.cutTexts);
        pages.fillPages();
        pages.CheckNumberConsistency();
    }
    document.notifyRecordsChanged();
    document.setModified(true);

    // The No answer is relabelled as the button that shows the changes, and Ok is the default.
    Prompts::Message done{window,
                          utf8(ui_text::kMergeCaption),
                          utf8(ui_text::kMerged).arg(where).arg(merged.fromTheirs),
                          Prompts::Icon::Information,
                          Prompts::Ok | Prompts::No,
                          Prompts::Ok,
                          {{Prompts::No, utf8(ui_text::kShowChangesButton)}}};
    // Closing the changes dialog brings the message back; any answer other than No ends the loop.
    while (Prompts::instance().message(done) == Prompts::No) {
        // Comparing this window's own text with the merged one leaves just what the merge brought
        // in from the other side.
        ChangesDialog dialog(QString(), compareSettingsTexts(SettingsText::parse(mine), merged.text, descriptors),
                             window);
        dialog.setWindowTitle(utf8(ui_text::kMergeCaption));
        dialog.summary()->setText(utf8(ui_text::kMergedFromTheirs).arg(where));
        Prompts::instance().execDialog(dialog);
    }
}
