/*
 * Decides whether a store may replace what the target holds now, and asks the user where something
 * would be lost. why() turns the target's standing into a reason. An empty reason means no
 * question, both for asks() and for decide(), which then answers Replace at once. With a reason,
 * ask() shows the message built by text() and repeats it after each look at the changes, until
 * another button ends it. For a merge, resolve() gets a side for each conflict and storesMerge()
 * hands the result to the window's callback. The two factory functions supply the wording, and the
 * texts they leave empty also steer the logic.
 */
#include "StoreQuestion.h"

#include "ChangesDialog.h"
#include "WindowTexts.h"
#include "MergeDialogs.h"
#include "document/Prompts.h"
#include "document/UiTexts.h"
#include "compare/SettingsComparison.h"
#include "settings/SettingsText.h"

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

StoreQuestionTexts fileStoreQuestion(const QString &name)
{
    // other and replaceOther stay empty here. An empty other makes why() return no reason for
    // Standing::Unknown, so a file whose earlier content is not known is replaced without a
    // question.
    StoreQuestionTexts t;
    t.caption = utf8(ui_text::kSaveCaption);
    t.changed = utf8(ui_text::kFileChangedSinceRead).arg(name);
    // Saving onto another existing file merges into it, so its sections stay.
    t.asksWhenGone = true;
    t.replaceChanged = utf8(window_text::store::kReplaceFile);
    t.replaceGone = utf8(window_text::store::kReplaceGoneFile);
    t.merge = utf8(window_text::store::kMergeFile);
    t.changedThere = utf8(ui_text::kChangedInFile);
    t.target = utf8(ui_text::kFileTarget).arg(name);
    t.source = MergeSource::File;
    return t;
}

StoreQuestionTexts officeStoreQuestion(const QString &officeId)
{
    // replaceGone stays empty, as a removed office is not asked about. Should asksWhenGone ever
    // become true, text() falls back to replaceChanged.
    StoreQuestionTexts t;
    t.caption = utf8(ui_text::kStoreCaption);
    t.changed = utf8(ui_text::kStoredChangedSinceLoad).arg(officeId);
    t.other = utf8(ui_text::kStoredHoldsOther).arg(officeId);
    // A removed office loses nothing of anyone's when it is stored again.
    t.asksWhenGone = false;
    t.replaceChanged = utf8(window_text::store::kReplaceOffice);
    t.replaceOther = utf8(window_text::store::kReplaceOtherOffice);
    t.merge = utf8(window_text::store::kMergeOffice);
    t.changedThere = utf8(ui_text::kChangedInDatabase);
    t.target = utf8(ui_text::kOfficeTarget).arg(officeId);
    t.source = MergeSource::Database;
    return t;
}

StoreQuestion::StoreQuestion(QWidget *window, StoreQuestionTexts texts, TakeMerge takeMerge)
    : m_window(window), m_texts(std::move(texts)), m_takeMerge(std::move(takeMerge))
{
}

// An empty result is the signal for "do not ask", so a text in m_texts that is left empty silences
// its question.
QString StoreQuestion::why(const guarded::Question &question) const
{
    using guarded::Standing;
    switch (question.standing) {
    case Standing::Unchanged:
    case Standing::Holds:
        // Nothing of anyone else's is lost.
        return QString();
    // A text of unknown origin is worth a question only if there is one: a target holding nothing
    // has nothing to lose.
    case Standing::Unknown: return question.now->has_value() ? m_texts.other : QString();
    case Standing::Gone: return m_texts.asksWhenGone ? m_texts.changed : QString();
    // Changed leaves the switch for the return below it. A standing without a case of its own
    // would end there too, and so be asked about rather than silently replaced.
    case Standing::Changed: break;
    }
    return m_texts.changed;
}

bool StoreQuestion::asks(const guarded::Question &question) const
{
    return !why(question).isEmpty();
}

StoreQuestion::Answer StoreQuestion::decide(const guarded::Question &question)
{
    const QString reason = why(question);
    return reason.isEmpty() ? Answer::Replace : ask(reason, question);
}

QString StoreQuestion::text(const QString &why, const guarded::Question &question, bool mergeable) const
{
    using guarded::Standing;
    // The reason and this line must follow the same standing, or the message would explain one
    // situation and offer the button for another.
    const QString &replace = question.standing == Standing::Unknown ? m_texts.replaceOther
                             : question.standing == Standing::Gone  ? m_texts.replaceGone
                                                                    : m_texts.replaceChanged;
    // The empty string makes a blank line between the reason and the lines about the buttons.
    QStringList lines{why, QString(), replace.isEmpty() ? m_texts.replaceChanged : replace};
    if (mergeable)
        lines.append(m_texts.merge);
    lines.append(utf8(window_text::store::kShowChanges));
    lines.append(utf8(window_text::store::kCancel));
    return lines.join(QStringLiteral("\r\n"));
}

StoreQuestion::Answer StoreQuestion::ask(const QString &why, const guarded::Question &question)
{
    // An empty std::function tests as false, so a window without a merge callback is not offered a
    // merge that storesMerge() could not hand over.
    const bool mergeable = question.mergeable && m_takeMerge;
    Prompts::Message box{m_window,
                         m_texts.caption,
                         text(why, question, mergeable),
                         Prompts::Icon::Warning,
                         Prompts::Yes | Prompts::No | Prompts::Cancel | (mergeable ? Prompts::Apply : 0),
                         Prompts::Cancel,
                         {{Prompts::Yes, utf8(ui_text::kReplaceButton)},
                          {Prompts::Apply, utf8(ui_text::kMergeButton)},
                          {Prompts::No, utf8(ui_text::kShowChangesButton)},
                          {Prompts::Cancel, utf8(ui_text::kCancelButton)}}};
    const std::vector<TSynthDescriptor> &descriptors = *question.descriptors;
    // Only the button for showing changes comes round again; the other answers return. The same
    // box serves each turn.
    for (;;) {
        const int answer = Prompts::instance().message(box);
        if (answer == Prompts::Yes)
            return Answer::Replace;
        // Nothing is stored then: the user sees the merge and stores again,
        // and is asked again only if the target changes once more.
        if (answer == Prompts::Apply && mergeable)
            return Answer::Merge;
        // An answer that is none of the offered choices counts as Cancel, so an unexpected result
        // never leads to a store.
        if (answer != Prompts::No)
            return Answer::Cancel;
        // A target that holds nothing is compared as empty settings.
        const SettingsText now = question.now->has_value() ? SettingsText::parse(**question.now) : SettingsText();
        if (mergeable) {
            // Only with the text both started from can their changes and ours be told apart.
            const SettingsText base = SettingsText::parse(***question.base);
            // Both comparisons start from the same base: first what the target has changed since,
            // then what this window has. The base is dereferenced unchecked, so question.mergeable
            // must be true only when a base text exists.
            SidesChangesDialog dialog(m_texts.changedThere, compareSettingsTexts(base, now, descriptors),
                                      compareSettingsTexts(base, SettingsText::parse(question.mine()), descriptors),
                                      m_window);
            Prompts::instance().execDialog(dialog);
            continue;
        }
        // Without a merge there is one comparison, from what the target holds now to the text that
        // would be stored: exactly what Replace would change.
        ChangesDialog dialog(m_texts.target,
                             compareSettingsTexts(now, SettingsText::parse(*question.text), descriptors), m_window);
        Prompts::instance().execDialog(dialog);
    }
}

std::optional<std::vector<MergeSide>> StoreQuestion::resolve(const std::vector<MergeConflict> &conflicts)
{
    ConflictsDialog dialog(conflicts, theirsPlace(m_texts.source), m_window);
    // Closing or rejecting the dialog gives no sides at all, which differs from a list of sides to
    // merge with.
    if (Prompts::instance().execDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.sides();
}

bool StoreQuestion::storesMerge(const SettingsMerge &merged, const QByteArray &mine, const QByteArray &)
{
    // The false result says that the merge went to the document and is not to be stored now.
    m_takeMerge(merged, mine);
    return false;
}
