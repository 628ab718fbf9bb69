/*
 * Records undo steps by comparing the document's model with a baseline copy of it, so code that
 * edits the model need not describe its changes. After an edit, commit() stores the difference,
 * brings the baseline up to the model and pushes a step. undo() and redo() go through the stack to
 * apply(), which writes one side of the difference into model and baseline alike. reset() has to
 * take the baseline first, and edits have to be committed before an undo, because stored positions
 * fit only a model equal to the baseline.
 */
#include "EditHistory.h"

#include "SettingsDocument.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <iterator>

namespace {

// A long history of large lists would hold many copies of them.
constexpr int kUndoLimit = 100;

// The same() overloads decide what counts as a change: an edit to a field that is not compared
// here gives no undo step by itself.
bool same(const TAbonentRec &a, const TAbonentRec &b)
{
    return a.TimeOut == b.TimeOut && a.Number == b.Number && a.AK == b.AK && a.AAPostBox == b.AAPostBox
           && a.AON == b.AON && a.Desc == b.Desc && a.Group == b.Group && a.NumInGroup == b.NumInGroup
           && a.InterceptList == b.InterceptList && a.IncomingNotification == b.IncomingNotification
           && a.PlantPlace == b.PlantPlace;
}

bool same(const TServiceRec &a, const TServiceRec &b)
{
    return a.ServiceScn == b.ServiceScn && a.Service == b.Service && a.Desc == b.Desc;
}

bool same(const TIncomingMaskRec &a, const TIncomingMaskRec &b)
{
    return a.Mask == b.Mask && a.Desc == b.Desc && a.Numbers == b.Numbers;
}

bool same(const QByteArray &a, const QByteArray &b)
{
    return a == b;
}

bool same(const TAONChannelRec &a, const TAONChannelRec &b)
{
    return a.Nodes == b.Nodes && a.Type == b.Type;
}

bool same(const TScenarioParams &a, const TScenarioParams &b)
{
    return a.DBIndex == b.DBIndex && a.IntRedirectAAnswer == b.IntRedirectAAnswer
           && a.IntRedirectBlockFilter == b.IntRedirectBlockFilter && a.LocalZonePrefix == b.LocalZonePrefix;
}

bool same(const std::vector<TSynthDescriptor> &a, const std::vector<TSynthDescriptor> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Desc != b[i].Desc || a[i].INIValue != b[i].INIValue || a[i].Value != b[i].Value)
            return false;
    }
    return true;
}

// The document's lists hold records by pointer (the views keep pointing at a
// record while it changes), the masks by value; these read and write both alike.
template<typename T>
size_t countOf(const std::vector<std::unique_ptr<T>> &list)
{
    return list.size();
}
size_t countOf(const QList<QByteArray> &list)
{
    return size_t(list.size());
}
template<typename T>
const T &valueAt(const std::vector<std::unique_ptr<T>> &list, size_t i)
{
    return *list[i];
}
const QByteArray &valueAt(const QList<QByteArray> &list, size_t i)
{
    return list[qsizetype(i)];
}
template<typename T>
void assignAt(std::vector<std::unique_ptr<T>> &list, size_t i, const T &value)
{
    *list[i] = value; // in place: whoever points at the record sees its new values
}
void assignAt(QList<QByteArray> &list, size_t i, const QByteArray &value)
{
    list[qsizetype(i)] = value;
}
template<typename T>
void assignAt(std::vector<T> &list, size_t i, const T &value)
{
    list[i] = value;
}
template<typename T>
void splice(std::vector<std::unique_ptr<T>> &list, int first, size_t remove, const std::vector<T> &insert)
{
    // Frees the removed records, so pointers to them dangle afterwards; records outside the run
    // keep their addresses, as only their owning pointers move.
    list.erase(list.begin() + first, list.begin() + first + long(remove));
    std::vector<std::unique_ptr<T>> added;
    added.reserve(insert.size());
    for (const T &value : insert)
        added.push_back(std::make_unique<T>(value));
    list.insert(list.begin() + first, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}
void splice(QList<QByteArray> &list, int first, size_t remove, const std::vector<QByteArray> &insert)
{
    list.remove(first, qsizetype(remove));
    // The insert position grows with i, which keeps the new values in their order.
    for (size_t i = 0; i < insert.size(); ++i)
        list.insert(first + qsizetype(i), insert[i]);
}
template<typename T>
void splice(std::vector<T> &list, int first, size_t remove, const std::vector<T> &insert)
{
    list.erase(list.begin() + first, list.begin() + first + long(remove));
    list.insert(list.begin() + first, insert.begin(), insert.end());
}

// Holds copies of the values on both sides, so that it can be applied in either direction after
// the model has moved on.
template<typename T>
struct ListDiff
{
    ListRestore::Kind kind = ListRestore::Kind::None;
    std::vector<int> rows; // Rows: parallel to before and after
    int first = 0;         // Splice: the run that was replaced
    std::vector<T> before, after;

    ListRestore restore() const { return ListRestore{kind, rows, first}; }
};

template<typename T, typename List>
ListDiff<T> diff(const std::vector<T> &base, const List &now)
{
    ListDiff<T> d;
    const size_t n = base.size();
    const size_t m = countOf(now);
    // Equal lengths are compared position by position, so swapping two different rows gives two
    // changed rows and no splice, and the record objects stay where they are.
    if (n == m) {
        for (size_t i = 0; i < n; ++i) {
            if (!same(base[i], valueAt(now, i))) {
                d.rows.push_back(int(i));
                d.before.push_back(base[i]);
                d.after.push_back(valueAt(now, i));
            }
        }
        if (!d.rows.empty())
            d.kind = ListRestore::Kind::Rows;
        return d;
    }
    // Elements added or removed: what lies between the unchanged head and tail.
    size_t head = 0;
    while (head < n && head < m && same(base[head], valueAt(now, head)))
        ++head;
    size_t tail = 0;
    // Bounding the tail by what the head left over stops an element from being counted twice. From
    // A A to A the head is 1 and the tail 0, so one A is removed at position 1.
    while (tail < n - head && tail < m - head && same(base[n - 1 - tail], valueAt(now, m - 1 - tail)))
        ++tail;
    // From A B C D to A D the head is 1 and the tail 1: first is 1, before holds B C and after is
    // empty.
    d.kind = ListRestore::Kind::Splice;
    d.first = int(head);
    d.before.assign(base.begin() + long(head), base.begin() + long(n - tail));
    for (size_t i = head; i < m - tail; ++i)
        d.after.push_back(valueAt(now, i));
    return d;
}

// Puts the values of one side of the difference into a list.
template<typename T, typename List>
void put(const ListDiff<T> &d, List &list, bool forward)
{
    const std::vector<T> &values = forward ? d.after : d.before;
    // Only the size of this side is used: it says how many elements the list now holds in the run.
    // Undoing the removal of B C removes none and inserts two.
    const std::vector<T> &replaced = forward ? d.before : d.after;
    if (d.kind == ListRestore::Kind::Rows) {
        for (size_t i = 0; i < d.rows.size(); ++i)
            assignAt(list, size_t(d.rows[i]), values[i]);
    } else if (d.kind == ListRestore::Kind::Splice) {
        splice(list, d.first, replaced.size(), values);
    }
}

// Copies the records themselves, not the pointers; otherwise an edit made in place would change
// the baseline too and no difference would be found.
template<typename T>
std::vector<T> copyOf(const std::vector<std::unique_ptr<T>> &list)
{
    std::vector<T> out;
    out.reserve(list.size());
    for (const auto &p : list)
        out.push_back(*p);
    return out;
}

std::vector<QByteArray> copyOf(const QList<QByteArray> &list)
{
    return std::vector<QByteArray>(list.begin(), list.end());
}

} // namespace

// The baseline: the model's values as of the last reset, commit, undo or redo.
struct EditHistory::Snapshot
{
    std::vector<TAbonentRec> abonents;
    std::vector<TServiceRec> services;
    std::vector<TIncomingMaskRec> incoming;
    std::vector<QByteArray> masks;
    std::vector<TAONChannelRec> aons;
    TScenarioParams scenario;
    std::vector<TSynthDescriptor> synth;
};

// One undo step's data. The scenario flag covers the synth list as well: both are stored whole and
// restored together when either differs.
struct EditHistory::Change
{
    ListDiff<TAbonentRec> abonents;
    ListDiff<TServiceRec> services;
    ListDiff<TIncomingMaskRec> incoming;
    ListDiff<QByteArray> masks;
    ListDiff<TAONChannelRec> aons;
    bool scenario = false;
    TScenarioParams scenarioBefore, scenarioAfter;
    std::vector<TSynthDescriptor> synthBefore, synthAfter;

    bool isEmpty() const
    {
        return !abonents.restore().changed() && !services.restore().changed() && !incoming.restore().changed()
               && !masks.restore().changed() && !aons.restore().changed() && !scenario;
    }
    ModelRestore restore() const
    {
        return ModelRestore{abonents.restore(), services.restore(), incoming.restore(),
                            masks.restore(),    aons.restore(),     scenario};
    }
};

// Holds a reference to the history, which owns the stack that owns the steps. Undo and redo differ
// only in the direction passed to apply().
class EditHistory::Step : public QUndoCommand
{
public:
    Step(EditHistory &history, const QString &name, std::unique_ptr<Change> change)
        : QUndoCommand(name), m_history(history), m_change(std::move(change))
    {
    }
    void undo() override { m_history.apply(*m_change, false); }
    void redo() override
    {
        // Pushing a step redoes it; the change is already in the model then.
        if (m_done) {
            m_done = false;
            return;
        }
        m_history.apply(*m_change, true);
    }

private:
    EditHistory &m_history;
    std::unique_ptr<Change> m_change;
    // True only until the redo that comes with the push; every later redo applies the change.
    bool m_done = true;
};

EditHistory::EditHistory(SettingsDocument &document)
    : QObject(&document), m_document(document), m_stack(new QUndoStack(this)), m_base(std::make_unique<Snapshot>())
{
    // QUndoStack accepts a limit only while it is empty, so it is set before any push. Past the
    // limit the oldest steps are dropped.
    m_stack->setUndoLimit(kUndoLimit);
    // However the document was saved (a file, the database), the saved state is
    // the one undo measures the modified flag from.
    connect(&document, &SettingsDocument::modifiedChanged, this, [this](bool modified) {
        // While a step is being applied the stack has not moved its index yet, so marking it clean
        // then would mark the wrong position.
        if (!modified && !m_applying)
            markSaved();
    });
}

EditHistory::~EditHistory()
{
    // The stack empties itself as it goes, and must not tell anyone about it
    // once the history around it is gone.
    m_stack->blockSignals(true);
}

// Forgets all steps and takes the model as it stands for the new baseline. Without this after a
// load, the next commit would record the loaded content as an edit.
void EditHistory::reset()
{
    m_stack->clear();
    const TAtsSettings &m = m_document.model();
    m_base->abonents = copyOf(m.Abonents);
    m_base->services = copyOf(m.Services);
    m_base->incoming = copyOf(m.IncomingMasks);
    m_base->masks = copyOf(m.Masks);
    m_base->aons = copyOf(m.AONs);
    m_base->scenario = m.Scenario;
    m_base->synth = m.Synth;
    m_stack->setClean();
}

// Returns false and records nothing while a step is being applied, while a Scope is open, or when
// the model equals the baseline.
bool EditHistory::commit(const QString &name)
{
    if (m_applying || m_depth > 0)
        return false;
    const TAtsSettings &m = m_document.model();
    auto change = std::make_unique<Change>();
    change->abonents = diff(m_base->abonents, m.Abonents);
    change->services = diff(m_base->services, m.Services);
    change->incoming = diff(m_base->incoming, m.IncomingMasks);
    change->masks = diff(m_base->masks, m.Masks);
    change->aons = diff(m_base->aons, m.AONs);
    if (!same(m_base->scenario, m.Scenario) || !same(m_base->synth, m.Synth)) {
        change->scenario = true;
        change->scenarioBefore = m_base->scenario;
        change->scenarioAfter = m.Scenario;
        change->synthBefore = m_base->synth;
        change->synthAfter = m.Synth;
    }
    if (change->isEmpty())
        return false;
    // Replaying the difference makes the baseline equal to the model without copying whole lists.
    // It has to happen before the push, which gives the change away.
    put(change->abonents, m_base->abonents, true);
    put(change->services, m_base->services, true);
    put(change->incoming, m_base->incoming, true);
    put(change->masks, m_base->masks, true);
    put(change->aons, m_base->aons, true);
    m_base->scenario = m.Scenario;
    m_base->synth = m.Synth;
    // The push calls redo() at once, which the step skips, and deletes any undone steps that lay
    // ahead.
    m_stack->push(new Step(*this, name, std::move(change)));
    m_document.setModified(true);
    return true;
}

// Gathers several edits into one step. Scopes nest, and the outermost gives the name: with "A"
// around "B", the depth goes 1, 2, 1, 0 and a single step "A" is recorded at 0.
EditHistory::Scope::Scope(EditHistory &history, const QString &name) : m_history(history)
{
    if (m_history.m_depth++ == 0)
        m_history.m_scopeName = name;
}

EditHistory::Scope::~Scope()
{
    // The depth drops before commit() is called, which would refuse otherwise. This also runs when
    // an exception leaves the scope, so edits made before it can still be undone.
    if (--m_history.m_depth == 0)
        m_history.commit(m_history.m_scopeName);
}

void EditHistory::markSaved()
{
    m_stack->setClean();
}

void EditHistory::undo()
{
    if (!m_stack->canUndo())
        return;
    m_stack->undo();
    // Back at the saved state the document is unmodified again.
    m_document.setModified(!m_stack->isClean());
}

void EditHistory::redo()
{
    if (!m_stack->canRedo())
        return;
    m_stack->redo();
    m_document.setModified(!m_stack->isClean());
}

// Listeners hear of the change before any record is freed and again once the new values are in
// place. The flag stays set through both signals, so a commit() from a listener records nothing.
void EditHistory::apply(const Change &change, bool forward)
{
    m_applying = true;
    const ModelRestore restore = change.restore();
    emit aboutToRestore(restore);
    TAtsSettings &m = m_document.model();
    put(change.abonents, m.Abonents, forward);
    put(change.services, m.Services, forward);
    put(change.incoming, m.IncomingMasks, forward);
    put(change.masks, m.Masks, forward);
    put(change.aons, m.AONs, forward);
    // The baseline takes the same change; otherwise the next commit would record the undo itself
    // as a new edit.
    put(change.abonents, m_base->abonents, forward);
    put(change.services, m_base->services, forward);
    put(change.incoming, m_base->incoming, forward);
    put(change.masks, m_base->masks, forward);
    put(change.aons, m_base->aons, forward);
    if (change.scenario) {
        m.Scenario = forward ? change.scenarioAfter : change.scenarioBefore;
        m.Synth = forward ? change.synthAfter : change.synthBefore;
        m_base->scenario = m.Scenario;
        m_base->synth = m.Synth;
    }
    emit restored(restore);
    m_applying = false;
}
