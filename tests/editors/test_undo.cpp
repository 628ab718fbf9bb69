/*
 * Drives the settings window with mouse and key events and checks that a user's change becomes one
 * named undo step. Undo and redo are judged by comparing text dumps of the model taken before and
 * after, then by the menu captions, the modified flag and the views. A table of changes feeds one
 * data-driven case; the other cases cover nested scopes, focus, saving, reopening and filtering.
 * Qt Test runs init before and cleanup after each row, so a case starts with a newly built window
 * on the same settings text and an empty history.
 */
#include "document/EditHistory.h"
#include "settings/AtsSettings.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QUndoStack>

#include <functional>

namespace {

// The cases count on this data by position and by reference. Subscriber 102 stands in the
// intercept list of 101 and in both incoming masks, so changing it touches several records. The
// entry with Service=900 is listed among the services, which leaves four subscriber rows. Changing
// an entry here means checking the row indexes and expected lists below.
QByteArray office()
{
    return WindowFixture::text("[Number.0]\nService=\nNumber=101\nAK=1\nDesc=one\nInterceptList=102\n"
                               "[Number.1]\nService=\nNumber=102\nAK=2\nDesc=two\n"
                               "[Number.2]\nService=\nNumber=103\nAK=3\nDesc=three\n"
                               "[Number.3]\nService=\nNumber=104\nAK=4\nDesc=four\n"
                               "[Number.4]\nService=900\nServiceScn=5\nDesc=voice\n"
                               "[IncomingMask.0]\nMask=*\nDesc=all\nNumbers=101,102,103\n"
                               "[IncomingMask.1]\nMask=495\nDesc=city\nNumbers=102\n"
                               "[Masks]\n0=03\n1=8xxx\n2=xxx\n"
                               "[AONs]\nNode000000=1-30\nType000000=1\nNode000001=31-40\nType000001=3\n"
                               "[Scenario]\nDBIndex=2\n"
                               "[Synth]\nvdscFree=free.wav\n");
}

// The whole model as one text: two models are the same when their dumps are.
QString dump(const TAtsSettings &m)
{
    // Lines follow the order of the model's lists, so a mere reordering, such as a sort, also
    // makes two dumps differ. A field missing here is not compared, so a new model field that undo
    // must restore has to be added.
    QStringList out;
    // The eleven texts go in through one arg call, which fills the places in a single pass: a
    // percent sign inside a description is not taken for a place marker. That form takes strings
    // only, hence QString::number. Latin-1 maps each byte to one character, so different bytes
    // stay different in the dump whatever their real encoding.
    for (const auto &a : m.Abonents)
        out << QStringLiteral("A %1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11")
                   .arg(QString::fromLatin1(a->Number.bytes()), QString::fromLatin1(a->AK.bytes()),
                        QString::fromLatin1(a->Desc.bytes()), QString::fromLatin1(a->AAPostBox.bytes()),
                        QString::number(a->TimeOut), QString::fromLatin1(a->AON.bytes()),
                        QString::fromLatin1(a->Group.bytes()), QString::number(a->NumInGroup),
                        QString::fromLatin1(a->InterceptList.bytes()), QString::number(a->IncomingNotification),
                        QString::number(a->PlantPlace));
    for (const auto &s : m.Services)
        out << QStringLiteral("S %1|%2|%3")
                   .arg(QString::fromLatin1(s->Service.bytes()))
                   .arg(s->ServiceScn)
                   .arg(QString::fromLatin1(s->Desc.bytes()));
    for (const auto &i : m.IncomingMasks)
        out << QStringLiteral("I %1|%2|%3")
                   .arg(QString::fromLatin1(i->Mask), QString::fromLatin1(i->Desc), QString::fromLatin1(i->Numbers));
    for (const QByteArray &mask : m.Masks)
        out << QStringLiteral("M %1").arg(QString::fromLatin1(mask));
    for (const auto &g : m.AONs)
        out << QStringLiteral("G %1|%2").arg(QString::fromLatin1(g->Nodes)).arg(g->Type);
    // The scenario has a single record, so this line is present even when its values are empty.
    out << QStringLiteral("P %1|%2|%3|%4")
               .arg(QString::fromLatin1(m.Scenario.DBIndex), QString::fromLatin1(m.Scenario.IntRedirectAAnswer),
                    QString::fromLatin1(m.Scenario.IntRedirectBlockFilter),
                    QString::fromLatin1(m.Scenario.LocalZonePrefix));
    for (const TSynthDescriptor &d : m.Synth)
        out << QStringLiteral("D %1=%2").arg(QString::fromLatin1(d.INIValue), QString::fromLatin1(d.Value));
    return out.join(QLatin1Char('\n'));
}

} // namespace

// Only the slots under "private slots" are run by Qt Test; the helpers above them are ordinary
// methods. A slot whose name ends in _data supplies rows to the case of the same name.
class TestUndo : public QObject
{
    Q_OBJECT

private:
    // Owns the window and the scripted prompts. It can outlive a case whose cleanup stopped at a
    // failed check, which is why init resets it first.
    std::unique_ptr<WindowFixture> f;

    // Asks the window for the model on each call, so a check made after an undo or a reload reads
    // the current state.
    TAtsSettings &model() { return f->window->document().model(); }
    bool modified() { return f->window->document().isModified(); }
    void press(const char *button) { f->press(f->find<QToolButton>(button)); }
    void show(const char *page) { f->find<QTabWidget>("pcEdit")->setCurrentWidget(f->find<QWidget>(page)); }
    QAction *action(const char *name) { return f->window->findChild<QAction *>(QLatin1String(name)); }
    // A menu item's caption as read, without its mnemonic mark.
    static QString shown(const QAction *a) { return a->text().remove(QLatin1Char('&')); }
    QString statusModified() { return f->find<QLabel>("sbModified")->text(); }
    // For a change that must become a step. A case that needs the text to stay uncommitted calls
    // f->type directly, which leaves the focus in the edit.
    void type(const char *edit, const QString &text)
    {
        f->type(f->find<QLineEdit>(edit), text);
        // Leaving the edit commits it, as the user's next click would.
        f->find<QTabWidget>("pcEdit")->setFocus();
    }
    void clickLine(const ListProbe &list, int row)
    {
        // The rectangle is asked for after reveal, since bringing the list into view can move its
        // lines. It is in viewport coordinates, so the click goes to the viewport and not to the
        // list widget itself.
        f->reveal(list);
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
    }

    // The changes of the table, each as the user makes it.
    static const std::vector<std::pair<const char *, std::function<void(TestUndo &)>>> &changes()
    {
        // The text is the step's expected name, which the menu shows after its "Отменить: " or
        // "Повторить: " prefix. An entry must make exactly one step from the freshly loaded
        // window, and must really change the model, or the case fails. Entries do not build on one
        // another.
        static const std::vector<std::pair<const char *, std::function<void(TestUndo &)>>> table{
            {"изменение абонента 150",
             [](TestUndo &t) {
                 t.f->click(t.f->find<QTreeWidget>("lvAbonents"), 0);
                 // The step is named after the value the change leaves: 101 becomes 150, and the
                 // caption says 150. The two entries after this one click no row, because the
                 // first subscriber is already in the panel.
                 t.type("edAbonentNumber", QStringLiteral("150"));
             }},
            {"изменение абонента 101", [](TestUndo &t) { t.type("edAbonentDescription", u("Приёмная")); }},
            {"изменение абонента 101", [](TestUndo &t) { t.f->press(t.f->find<QCheckBox>("cbAbonentPlant")); }},
            {"добавление абонента", [](TestUndo &t) { t.press("btAbonNew"); }},
            {"удаление 3 номеров",
             [](TestUndo &t) {
                 const TreeProbe lv = t.f->find<QTreeWidget>("lvAbonents");
                 t.f->click(lv, 0);
                 t.f->click(lv, 2, Qt::ShiftModifier);
                 // The answer is queued before the button is pressed, because the question comes
                 // up and is answered while the press is still being handled. With several rows
                 // selected the caption gives their count, here 3, instead of a number.
                 t.f->prompts->answerMessage(Prompts::Yes);
                 t.press("btAbonDel");
             }},
            {"удаление номера 102",
             [](TestUndo &t) {
                 const TreeProbe lv = t.f->find<QTreeWidget>("lvAbonents");
                 // Row 1 is 102, which other records refer to. Comparing whole dumps after the
                 // undo therefore also covers whatever the delete does to the intercept list of
                 // 101 and to the two masks.
                 t.f->click(lv, 1);
                 t.f->prompts->answerMessage(Prompts::Yes);
                 t.press("btAbonDel");
             }},
            {"сортировка абонентов",
             [](TestUndo &t) {
                 // Calling the header's signal stands in for a click on the first column. The
                 // order 101 to 104 is turned round in the model itself; an upward sort would
                 // leave the dump as it was and fail the case.
                 const TreeProbe lv = t.f->find<QTreeWidget>("lvAbonents");
                 // The list is in number order already: the first click sorts downwards.
                 lv->header()->sectionClicked(0);
             }},
            {"изменение списка перехвата абонента 101",
             [](TestUndo &t) {
                 const ListProbe candidates = t.f->find<QListWidget>("lbAddListIntercept");
                 t.clickLine(candidates, 1);
                 t.press("btInterceptListAdd");
             }},
            {"изменение списка перехвата абонента 101",
             [](TestUndo &t) {
                 const ListProbe intercept = t.f->find<QListWidget>("lbInterceptList");
                 t.clickLine(intercept, 0);
                 t.press("btInterceptListDel");
             }},
            {"изменение сервисного номера 901",
             [](TestUndo &t) {
                 t.show("tsServices");
                 t.type("edServiceNumber", QStringLiteral("901"));
             }},
            {"изменение маски 812",
             [](TestUndo &t) {
                 t.show("tsIncoming");
                 // Row 1 is mask 495. The entries for mask * need no such click, as the first mask
                 // is the one shown at the start.
                 t.f->click(t.f->find<QTreeWidget>("lvIncomingMasks"), 1);
                 t.type("edIncomingMask", QStringLiteral("812"));
             }},
            {"изменение маски *",
             [](TestUndo &t) {
                 t.show("tsIncoming");
                 const ListProbe candidates = t.f->find<QListWidget>("lbAddList");
                 t.clickLine(candidates, 0);
                 t.press("btAddAbonent");
             }},
            {"изменение маски *",
             [](TestUndo &t) {
                 t.show("tsIncoming");
                 const ListProbe numbers = t.f->find<QListWidget>("lbDepList");
                 t.clickLine(numbers, 0);
                 t.press("sbFileDown");
             }},
            {"удаление маски 495",
             [](TestUndo &t) {
                 t.show("tsIncoming");
                 t.f->click(t.f->find<QTreeWidget>("lvIncomingMasks"), 1);
                 t.f->prompts->answerMessage(Prompts::Yes);
                 t.press("btInDel");
             }},
            {"добавление маски номера",
             [](TestUndo &t) {
                 t.show("tsMasks");
                 t.press("btMaskNew");
             }},
            {"изменение маски номера 8x",
             [](TestUndo &t) {
                 t.show("tsMasks");
                 // No line is clicked first: the edit already holds the first mask, so 03 becomes
                 // 8x.
                 t.type("edMask", QStringLiteral("8x"));
             }},
            {"перемещение маски номера",
             [](TestUndo &t) {
                 t.show("tsMasks");
                 t.clickLine(t.f->find<QListWidget>("lbMasks"), 0);
                 t.press("btDown");
             }},
            {"изменение параметров сценария",
             [](TestUndo &t) {
                 t.show("tsCommon");
                 t.type("edDBIndex", QStringLiteral("7"));
             }},
        };
        return table;
    }

private slots:
    void init()
    {
        // Assigning make_unique alone would build the new fixture before the old one was
        // destroyed.
        f.reset(); // one left by a failed test goes before the next installs its prompts
        f = std::make_unique<WindowFixture>(office());
        // The cases send real mouse and key events, which need a window that is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        QVERIFY(f->window->document().isLoaded());
        // Loading must not count as a change. The cases rely on this when they expect a step count
        // of 1, or an unmodified document after undoing everything.
        QVERIFY(!modified());
        QVERIFY(!action("miUndo")->isEnabled());
    }

    void cleanup()
    {
        // A failed check returns at once and leaves the fixture in place for init to remove. The
        // two checks work both ways: a prompt nobody scripted fails the case, and so does a
        // scripted answer that was never asked for.
        QVERIFY2(f->prompts->unexpected.isEmpty(), qPrintable(f->prompts->unexpected.join(" / ")));
        QVERIFY2(f->prompts->answers.isEmpty(), "scripted answers left unused");
        f.reset();
    }

    void undoAndRedoEachKindOfChange_data()
    {
        QTest::addColumn<int>("change");
        // Several captions occur more than once in the table, so the index in front keeps the row
        // names distinct.
        for (size_t i = 0; i < changes().size(); ++i) {
            QTest::newRow(QByteArray::number(qulonglong(i)) + " " + changes()[i].first) << int(i);
        }
    }

    void undoAndRedoEachKindOfChange()
    {
        QFETCH(int, change);
        // Kept as text, because the model itself is altered in place by what follows.
        const QString before = dump(model());
        changes()[size_t(change)].second(*this);
        const QString after = dump(model());
        QVERIFY2(after != before, "the change changed nothing");
        QVERIFY(modified());
        QCOMPARE(shown(action("miUndo")), u("Отменить: ") + u(changes()[size_t(change)].first));
        // The side effects of a change must share its step. Renumbering, for example, also edits
        // the masks, yet one undo has to take back both.
        QCOMPARE(f->window->document().history().stack()->count(), 1); // one step, the check's changes in it

        action("miUndo")->trigger();
        QCOMPARE(dump(model()), before);
        // Going back to the loaded state clears the flag, although a step remains available for
        // redo.
        QVERIFY(!modified());
        // Waits for the text, since the status bar may be refreshed later than the model.
        QTRY_COMPARE(statusModified(), u("Изменений нет"));
        QVERIFY(!action("miUndo")->isEnabled());
        QCOMPARE(shown(action("miRedo")), u("Повторить: ") + u(changes()[size_t(change)].first));

        action("miRedo")->trigger();
        QCOMPARE(dump(model()), after);
        QVERIFY(modified());
        QVERIFY(!action("miRedo")->isEnabled());
    }

    // One command through several handlers: a commit of a handler inside the
    // command's scope is no step of its own.
    void aCommitInsideAScopeIsPartOfIt()
    {
        EditHistory &history = f->window->document().history();
        const QString before = dump(model());
        {
            // The step is made when the scope ends at the closing brace, not at a commit inside
            // it. The model is written directly here, so no handler adds a commit of its own.
            EditHistory::Scope scope(history, QStringLiteral("общий шаг"));
            model().Masks[0] = "04";
            // A commit inside the scope reports false and makes no step. The masks are changed on
            // both sides of it to show that neither change is split off or lost.
            QVERIFY(!history.commit(QStringLiteral("внутренний шаг")));
            model().Masks[1] = "9xxx";
        }
        QCOMPARE(history.stack()->count(), 1);
        QCOMPARE(shown(action("miUndo")), u("Отменить: общий шаг"));
        action("miUndo")->trigger();
        QCOMPARE(dump(model()), before);
    }

    // What an undo put back is where the next step starts from: undoing that
    // step does not bring the undone change back.
    void undoThenAnotherStepThenUndo()
    {
        // The trace: 03 becomes 8x, undo gives 03 back, then a description is edited and undone.
        // If the second step had started from the state before the first undo, undoing it would
        // bring 8x back.
        const QString before = dump(model());
        show("tsMasks");
        type("edMask", QStringLiteral("8x"));
        QCOMPARE(model().Masks[0], QByteArray("8x"));
        action("miUndo")->trigger();
        QCOMPARE(dump(model()), before);
        show("tsAbonents");
        f->click(f->find<QTreeWidget>("lvAbonents"), 0);
        type("edAbonentDescription", u("Приёмная"));
        QCOMPARE(shown(action("miUndo")), u("Отменить: изменение абонента 101"));
        action("miUndo")->trigger();
        QCOMPARE(dump(model()), before);
        QCOMPARE(lines(f->find<QListWidget>("lbMasks")), (QStringList{"03", "8xxx", "xxx"}));
    }

    void callerIdGroupDeleteIsOneStep()
    {
        show("tsAONs");
        clickLine(f->find<QListWidget>("lbAONs"), 1);
        const QString before = dump(model());
        f->prompts->answerMessage(Prompts::Yes);
        press("btAONDel");
        QCOMPARE(model().AONs.size(), size_t(1));
        QCOMPARE(shown(action("miUndo")), u("Отменить: удаление группы каналов АОН 31-40"));
        action("miUndo")->trigger();
        QCOMPARE(dump(model()), before);
        const ListProbe list = f->find<QListWidget>("lbAONs");
        QCOMPARE(lines(list), (QStringList{"1-30", "31-40"}));
        QCOMPARE(list->item(1)->data(Qt::UserRole).toInt(), 3);
        QCOMPARE(f->find<QLineEdit>("edAONNodes")->text(), QStringLiteral("31-40"));
    }

    // Renumbering drops the old number from every incoming mask; undoing it
    // brings the number back there, and every view shows it again.
    void undoOfRenumberingRestoresEveryView()
    {
        const TreeProbe lv = f->find<QTreeWidget>("lvAbonents");
        f->click(lv, 1);
        type("edAbonentNumber", QStringLiteral("250"));
        // The new number 250 does not take the place of 102: "101,102,103" shrinks to "101,103",
        // and the mask that had 102 alone is left with no numbers.
        QCOMPARE(model().IncomingMasks[0]->Numbers, QByteArray("101,103"));
        QCOMPARE(model().IncomingMasks[1]->Numbers, QByteArray());
        const TreeProbe masks = f->find<QTreeWidget>("lvIncomingMasks");
        QCOMPARE(column(masks, 2), (QStringList{"101,103", ""}));

        action("miUndo")->trigger();
        QCOMPARE(model().IncomingMasks[0]->Numbers, QByteArray("101,102,103"));
        QCOMPARE(model().IncomingMasks[1]->Numbers, QByteArray("102"));
        QCOMPARE(column(masks, 2), (QStringList{"101,102,103", "102"}));
        QCOMPARE(column(lv, 0), (QStringList{"101", "102", "103", "104"}));
        // The subscribers page is shown at the subscriber the step changed.
        QCOMPARE(f->find<QTabWidget>("pcEdit")->currentWidget(), f->find<QWidget>("tsAbonents"));
        QVERIFY(lv->topLevelItem(1)->isSelected());
        QCOMPARE(f->find<QLineEdit>("edAbonentNumber")->text(), QStringLiteral("102"));
        // The first subscriber's intercept list names 102 again.
        f->click(lv, 0);
        QCOMPARE(lines(f->find<QListWidget>("lbInterceptList")), (QStringList{"102=two"}));
        show("tsIncoming");
        f->click(masks, 1);
        QCOMPARE(lines(f->find<QListWidget>("lbDepList")), (QStringList{"102=two"}));
    }

    // A subscriber's new description shows at once in every list that names it.
    void listsNamingASubscriberFollowItsEdit()
    {
        const TreeProbe lv = f->find<QTreeWidget>("lvAbonents");
        f->click(lv, 0);
        const ListProbe intercept = f->find<QListWidget>("lbInterceptList");
        QCOMPARE(lines(intercept), (QStringList{"102=two"}));
        show("tsIncoming");
        // Showing mask * fills its number list, which then stays filled while the subscribers page
        // is in front. The edit below must therefore refresh a list on a hidden page.
        f->click(f->find<QTreeWidget>("lvIncomingMasks"), 0);
        const ListProbe dep = f->find<QListWidget>("lbDepList");
        show("tsAbonents");
        f->click(lv, 1);
        type("edAbonentDescription", QStringLiteral("boss"));
        QCOMPARE(lines(dep), (QStringList{"101=one", "102=boss", "103=three"}));
        QVERIFY(lines(f->find<QListWidget>("lbAddListIntercept")).contains(QStringLiteral("101=one")));
        // The panel was on 102 during the edit, so 101 is selected again before its intercept list
        // is read.
        f->click(lv, 0);
        QCOMPARE(lines(intercept), (QStringList{"102=boss"}));
        action("miUndo")->trigger();
        QCOMPARE(lines(dep), (QStringList{"101=one", "102=two", "103=three"}));
    }

    void typingInAnEditIsUndoneFirst()
    {
        const TreeProbe lv = f->find<QTreeWidget>("lvAbonents");
        f->click(lv, 0);
        type("edAbonentDescription", QStringLiteral("first"));
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("first"));
        auto *desc = f->find<QLineEdit>("edAbonentDescription");
        // Typed without leaving the edit, so "second" exists in the line edit's own undo history
        // and not yet in the model.
        f->type(desc, QStringLiteral("second"));
        // Ctrl+Z in the edit takes back the typing only; the model keeps the first step.
        QTest::keyClick(desc, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(desc->text(), QStringLiteral("first"));
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("first"));
        // With nothing of its own left to undo, the keys reach the document.
        QTest::keyClick(desc, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("one"));
        QCOMPARE(desc->text(), QStringLiteral("one"));
        // The one step made so far is undone, so the document equals the loaded one again. The
        // keys below go to the list instead of the edit, and both Ctrl+Y and Ctrl+Shift+Z must
        // redo.
        QVERIFY(!modified());
        QTest::keyClick(lv.view(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("first"));
        QTest::keyClick(lv.view(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(lv.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("first"));
    }

    void typingNotYetCommittedIsUndoneByTheMenu()
    {
        f->click(f->find<QTreeWidget>("lvAbonents"), 0);
        f->type(f->find<QLineEdit>("edAbonentDescription"), QStringLiteral("typed"));
        // The focus is still in the edit, so nothing has been committed and there is no step to
        // undo.
        QVERIFY(!action("miUndo")->isEnabled());
        // Opening the menu makes the typing a step, which the menu then offers.
        emit f->window->findChild<QMenu *>(QStringLiteral("miEdit"))->aboutToShow();
        QCOMPARE(shown(action("miUndo")), u("Отменить: изменение абонента 101"));
        // The commit must not take the focus away from the edit the user was typing in.
        QCOMPARE(QApplication::focusWidget(), f->find<QLineEdit>("edAbonentDescription"));
        action("miUndo")->trigger();
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("one"));
        QCOMPARE(shown(action("miRedo")), u("Повторить: изменение абонента 101"));
    }

    void modifiedFollowsTheSavedState()
    {
        f->click(f->find<QTreeWidget>("lvAbonents"), 0);
        // Each call leaves the edit, so "a" and "b" are two separate steps; one undo later gives
        // "a", not the loaded text. The save then marks the state after the second step as the
        // clean one.
        type("edAbonentDescription", QStringLiteral("a"));
        type("edAbonentDescription", QStringLiteral("b"));
        f->prompts->answerMessage(Prompts::Ok); // saved
        action("miSave")->trigger();
        QVERIFY(!modified());
        action("miUndo")->trigger();
        QVERIFY(modified());
        QTRY_COMPARE(statusModified(), u("Есть несохранённые изменения"));
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("a"));
        action("miRedo")->trigger();
        QVERIFY(!modified());
        // Undone back to the saved state, closing asks nothing.
        action("miUndo")->trigger();
        // This second undo goes past "a" to the loaded text, and two redos return to the saved
        // "b". Modified depends on the position relative to the save, not on how many undos were
        // made.
        action("miUndo")->trigger();
        action("miRedo")->trigger();
        action("miRedo")->trigger();
        QVERIFY(!modified());
        // No answer is scripted for this close, so a question about unsaved changes would be
        // reported by cleanup as unexpected.
        QVERIFY(f->window->close());
    }

    void openingAnotherDocumentClearsTheHistory()
    {
        f->click(f->find<QTreeWidget>("lvAbonents"), 0);
        type("edAbonentDescription", QStringLiteral("a"));
        QVERIFY(action("miUndo")->isEnabled());
        // The same file is opened again, so finding "one" afterwards proves that the settings were
        // read anew and the edit dropped.
        f->prompts->answerOpen(f->file);
        f->prompts->answerMessage(Prompts::Yes); // go on, losing the change
        action("miOpen")->trigger();
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("one"));
        QVERIFY(!action("miUndo")->isEnabled());
        // With nothing to undo, the caption has neither a colon nor a step name.
        QCOMPARE(shown(action("miUndo")), u("Отменить"));
    }

    void filteredRowIsShownWhenUndoChangesIt()
    {
        const TreeProbe lv = f->find<QTreeWidget>("lvAbonents");
        f->click(lv, 3);
        type("edAbonentDescription", QStringLiteral("moved"));
        auto *box = f->find<QLineEdit>("flAbonents");
        // Row 3 is now 104 with "moved", which does not contain "one", so the filter hides it. The
        // undo gives it back "four", which does not match either: the row can be shown only if the
        // undo also empties the search box.
        f->type(box, QStringLiteral("one"));
        // Lets pending events run, so that the filter has taken effect before the row is checked.
        QCoreApplication::processEvents();
        QVERIFY(lv->topLevelItem(3)->isHidden());
        action("miUndo")->trigger();
        QCOMPARE(box->text(), QString());
        QVERIFY(!lv->topLevelItem(3)->isHidden());
        QVERIFY(lv->topLevelItem(3)->isSelected());
        QCOMPARE(f->find<QLineEdit>("edAbonentDescription")->text(), QStringLiteral("four"));
    }
};

// The class has no header, so other code gets the test object through this function. It is created
// without a parent, so the caller has to delete it.
QObject *makeTestUndo()
{
    return new TestUndo;
}

#include "test_undo.moc"
