#pragma once

// The window's question before a save or a store replaces what another
// program or person stored in the file or the office since this window read
// it: "Заменить", "Объединить" (where both sides' changes can be told apart),
// "Показать изменения" and "Отмена". It is the window's policy of a guarded
// store; a merge it agrees to goes into the document, nothing is written.

#include "DocumentMerge.h"
#include "document/GuardedStore.h"

#include <QString>

#include <functional>

class QWidget;

// What the question says of its target.
struct StoreQuestionTexts
{
    QString caption;
    // Why it asks when the target changed since this window read it.
    QString changed;
    // Why it asks when it does not know what the target held (a text of
    // another office); empty: such a target is replaced without a question.
    QString other;
    // Whether a target that holds nothing, where it held a text, is asked about.
    bool asksWhenGone = false;
    // What "Заменить" does: over a changed target, over a text it does not
    // know, and where the target holds nothing; what "Объединить" does.
    QString replaceChanged, replaceOther, replaceGone, merge;
    // The other side in the dialog of both sides' changes.
    QString changedThere;
    // Where a store goes, in the dialog of what it changes.
    QString target;
    MergeSource source = MergeSource::File;
};

StoreQuestionTexts fileStoreQuestion(const QString &name);
StoreQuestionTexts officeStoreQuestion(const QString &officeId);

class StoreQuestion : public guarded::StorePolicy
{
public:
    // Takes a clean merge into the document (see mergeIntoDocument).
    using TakeMerge = std::function<void(const SettingsMerge &merged, const QByteArray &mine)>;

    StoreQuestion(QWidget *window, StoreQuestionTexts texts, TakeMerge takeMerge);

    bool asks(const guarded::Question &question) const override;
    Answer decide(const guarded::Question &question) override;
    // The conflicts dialog: a side for each line, or none when the user gives up.
    std::optional<std::vector<MergeSide>> resolve(const std::vector<MergeConflict> &conflicts) override;
    bool storesMerge(const SettingsMerge &merged, const QByteArray &mine, const QByteArray &theirs) override;

private:
    // Why the question asks; empty when nothing of anyone else's would be lost.
    QString why(const guarded::Question &question) const;
    // The question's text: why it asks, then what each of its buttons does.
    QString text(const QString &why, const guarded::Question &question, bool mergeable) const;
    Answer ask(const QString &why, const guarded::Question &question);

    QWidget *m_window;
    StoreQuestionTexts m_texts;
    TakeMerge m_takeMerge;
};
