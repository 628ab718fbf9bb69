#pragma once

// Undo and redo of the user's changes to the document. A step is whatever the
// model holds differently from the state after the previous step, so a
// change and the changes the number check makes because of it are one step,
// and no command has to describe what it did. The history keeps a copy of the
// model as of the last step to compare against.

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QUndoStack;
class SettingsDocument;

// What an undo or redo changed, list by list: either some elements in place
// (the list kept its length) or a run of elements replaced by another.
struct ListRestore
{
    enum class Kind { None, Rows, Splice };
    Kind kind = Kind::None;
    std::vector<int> rows; // Rows: the elements that hold other values now
    int first = 0;         // Splice: where the replaced run begins
    bool changed() const { return kind != Kind::None; }
    int firstRow() const { return kind == Kind::Rows ? rows.front() : first; }
};

struct ModelRestore
{
    ListRestore abonents, services, incoming, masks, aons;
    bool scenario = false; // the scenario parameters or the descriptor values
};

class EditHistory : public QObject
{
    Q_OBJECT

public:
    explicit EditHistory(SettingsDocument &document);
    ~EditHistory() override;

    QUndoStack *stack() const { return m_stack; }

    // Another document, or the same read anew: nothing to undo, and the model
    // as it is now is what the next step is compared with.
    void reset();
    // Records what changed since the last step as one step named `name` (as in
    // "удаление 3 номеров"); false when nothing changed.
    bool commit(const QString &name);

    // One command of the user, however many handlers it runs through: what
    // changed while the outermost scope lived is one step, under its name.
    class Scope
    {
    public:
        Scope(EditHistory &history, const QString &name);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        EditHistory &m_history;
    };
    // The document was saved: this is the state the modified flag measures from.
    void markSaved();

    void undo();
    void redo();

signals:
    // Around an undo or redo: before the model changes and after.
    void aboutToRestore(const ModelRestore &restore);
    void restored(const ModelRestore &restore);

private:
    class Step;
    struct Snapshot;
    struct Change;
    void apply(const Change &change, bool forward);

    SettingsDocument &m_document;
    QUndoStack *m_stack;
    std::unique_ptr<Snapshot> m_base; // the model as of the last step
    bool m_applying = false;
    int m_depth = 0;     // open scopes
    QString m_scopeName; // the outermost scope's
};
