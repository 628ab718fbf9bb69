/*
 * Drives the editing pages of the main window through a WindowFixture that loads a settings text
 * into a real window. A typical test shows a page, presses buttons or sends keys to widgets found
 * by object name, then compares what the widgets show with what the model holds and with the
 * modified flag. A fresh window on the office() sample is opened before each test, and tests that
 * need other data open a second one in its place. Message boxes are answered from a script, so an
 * answer has to be queued before the action that asks. Some tests also save and parse the written
 * file again.
 */
#include "editors/AONsPage.h"
#include "editors/SubscriberLines.h"
#include "settings/Cp1251.h"
#include "settings/SettingsText.h"
#include "settings/SynthDefinitions.h"
#include "support/HostileTexts.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QToolButton>

namespace {

// The sample most tests index into by row: subscribers 101, 102 and 11, which an empty Service
// tells apart from services, and three entries each of incoming masks, number masks and caller-ID
// groups. Two entries are odd on purpose: number 999 in the first incoming mask belongs to no
// subscriber, and type 7 of the third group has no line in the type selector. Changing an entry or
// its order shifts the expectations of many tests.
QByteArray office()
{
    return WindowFixture::text("[Number.0]\nService=\nNumber=101\nDesc=one\n"
                               "[Number.1]\nService=\nNumber=102\nDesc=two\n"
                               "[Number.2]\nService=\nNumber=11\nDesc=eleven\n"
                               "[IncomingMask.0]\nMask=*\nDesc=all\nNumbers=101,999\n"
                               "[IncomingMask.1]\nMask=495\nDesc=city\nNumbers=11\n"
                               "[IncomingMask.2]\nMask=8\nDesc=long\nNumbers=101,102\n"
                               "[Masks]\n0=03\n1=8xxx\n2=xxx\n"
                               "[AONs]\nNode000000=1-30\nType000000=1\nNode000001=31-40\nType000001=3\n"
                               "Node000002=41\nType000002=7\n"
                               "[Scenario]\nDBIndex=2\n"
                               "[Synth]\nvdscFree=free.wav\n");
}

// A failing QVERIFY in a helper returns from the helper alone: the test is marked failed, but its
// caller carries on with the next statement.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestPages : public QObject
{
    Q_OBJECT

private:
    // Made by open() and dropped by cleanup(). A test that calls open() itself destroys the window
    // it was using, so widget pointers and probes taken before that call must not be used after
    // it.
    std::unique_ptr<WindowFixture> f;

    // Looked up in the current window at each call, so a test that has opened another window reads
    // the new model.
    TAtsSettings &model() { return f->window->document().model(); }
    bool modified() { return f->window->document().isModified(); }
    // Clears just the flag and leaves the model's values as they are, so the next step can be
    // judged by whether it sets the flag again.
    void unmodify() { f->window->document().setModified(false); }
    void press(const char *button) { f->press(f->find<QToolButton>(button)); }
    // Switches through the tab widget itself, so whatever the window does on a change of page
    // happens here as well.
    void show(const char *page) { f->find<QTabWidget>("pcEdit")->setCurrentWidget(f->find<QWidget>(page)); }
    // The old fixture is destroyed before the new one is built; a plain assignment would construct
    // the second window while the first still existed. The optional prepare step is handed the
    // fixture's folder, so files written there are in place when the window reads them.
    void open(const QByteArray &text = office(), const std::function<void(const QString &)> &prepare = {})
    {
        f.reset();
        f = std::make_unique<WindowFixture>(text, prepare);
        // Focus and mouse events need a window that is really on the screen, so the tests wait for
        // it here.
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        QVERIFY(f->window->document().isLoaded());
    }
    void clickLine(const ListProbe &list, int row, Qt::KeyboardModifiers modifiers = {})
    {
        // The rectangle is in viewport coordinates, so the click goes to the viewport and not to
        // the list. The row has to be scrolled into view for the click to land on it.
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, QPoint(r.left() + 8, r.center().y()));
    }

private slots:
    void init() { open(); }

    // Checks the script from both sides: a box nobody expected fails the test, and so does an
    // answer no box asked for. A test that expects silence therefore needs no check of its own. If
    // one of the checks fails, the fixture stays until the next open() drops it.
    void cleanup()
    {
        QVERIFY2(f->prompts->unexpected.isEmpty(), qPrintable(f->prompts->unexpected.join(" / ")));
        QVERIFY2(f->prompts->answers.isEmpty(), "scripted answers left unused");
        f.reset();
    }

    // ---- incoming masks ---------------------------------------------------

    void incomingShowsOnlyKnownNumbersAndDropsTheOthersOnCommit()
    {
        show("tsIncoming");
        // The check after loading already dropped 999 from the stored list.
        QCOMPARE(model().IncomingMasks[0]->Numbers, QByteArray("101"));
        // Writing to the model directly gets round the number check, which is the way to have an
        // unknown number in place when the page is filled. The list then shows 101 alone, and the
        // commit rebuilds the stored text from the list, so 999 goes.
        model().IncomingMasks[0]->Numbers = "101,999";
        show("tsAbonents");
        show("tsIncoming"); // the switch reloads the panel
        QCOMPARE(lines(f->find<QListWidget>("lbDepList")), (QStringList{"101=one"}));
        QCOMPARE(lines(f->find<QListWidget>("lbAddList")), (QStringList{"102=two", "11=eleven"}));
        auto *mask = f->find<QLineEdit>("edIncomingMask");
        mask->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(mask, Qt::Key_Tab); // no typing: still a commit
        QVERIFY(modified());
        QCOMPARE(model().IncomingMasks[0]->Numbers, QByteArray("101"));
    }

    // Selecting all takes all three masks. With more than one selected the panel is disabled, and
    // the Save button must neither write the panel's texts into the selected masks nor set the
    // flag.
    void incomingTwoSelectedChangeNothing()
    {
        show("tsIncoming");
        const TreeProbe lv(f->find<QTreeView>("lvIncomingMasks"));
        lv->selectAll();
        QVERIFY(!f->find<QWidget>("pIncomingMaskEdit")->isEnabled());
        unmodify();
        press("btInSave");
        QVERIFY(!modified());
        QCOMPARE(model().IncomingMasks[1]->Mask, QByteArray("495"));
        QCOMPARE(model().IncomingMasks[2]->Desc, QByteArray("long"));
    }

    // Follows the third mask through every change of its number list: 101,102 becomes 102,101 by a
    // move, 102,101,11 by an add and 102,101 again by a removal. After the changes the stored text
    // is compared with the order of the lines.
    void incomingNumbersMoveAddAndRemove()
    {
        show("tsIncoming");
        const TreeProbe lv(f->find<QTreeView>("lvIncomingMasks"));
        lv->setCurrentItem(lv->topLevelItem(2));
        const ListProbe dep(f->find<QListView>("lbDepList"));
        QCOMPARE(lines(dep), (QStringList{"101=one", "102=two"}));
        unmodify();
        // The arrows act only while the number list is the active control.
        f->find<QLineEdit>("edIncomingMaskDesc")->setFocus();
        press("sbFileDown");
        QCOMPARE(lines(dep), (QStringList{"101=one", "102=two"}));
        f->reveal(dep);
        clickLine(dep, 0);
        QCOMPARE(QApplication::focusWidget(), dep);
        // Leaving an edit counts as a commit even when nothing was typed, so moving the focus from
        // the description to the list may have set the flag. It is cleared again to judge the
        // arrow alone.
        unmodify();
        press("sbFileUp"); // already at the top
        QVERIFY(!modified());
        QCOMPARE(QApplication::focusWidget(), dep); // the arrows take no focus, nor does the panel
        press("sbFileDown");
        QCOMPARE(lines(dep), (QStringList{"102=two", "101=one"}));
        QCOMPARE(dep->currentRow(), 1);
        QCOMPARE(model().IncomingMasks[2]->Numbers, QByteArray("102,101"));
        unmodify();
        press("sbFileDown"); // already at the bottom
        QVERIFY(!modified());

        const ListProbe add(f->find<QListView>("lbAddList"));
        QCOMPARE(lines(add), (QStringList{"11=eleven"}));
        press("btAddAbonent");
        QCOMPARE(model().IncomingMasks[2]->Numbers, QByteArray("102,101,11"));
        QVERIFY(lines(add).isEmpty());
        // With no candidate left the button must do nothing. A message here would be an unexpected
        // prompt and fail the test in cleanup().
        press("btAddAbonent"); // nothing left
        // Row 2 is the last line, so after the removal the selection has to step back to row 1,
        // and 11 returns to the candidates.
        dep->setCurrentRow(2);
        press("btDelAbonent");
        QCOMPARE(dep->currentRow(), 1);
        QCOMPARE(model().IncomingMasks[2]->Numbers, QByteArray("102,101"));
        QCOMPARE(lines(add), (QStringList{"11=eleven"}));
        QCOMPARE(lv->topLevelItem(2)->text(2), QStringLiteral("102,101"));
    }

    // An empty mask is a valid value, stored and shown as empty text, and not the same as the
    // default "*". Both buttons act on the first mask, which is the current one after loading.
    void incomingDefaultAndEmptyMask()
    {
        show("tsIncoming");
        press("btSetEmptyMask");
        QCOMPARE(model().IncomingMasks[0]->Mask, QByteArray());
        QCOMPARE(f->find<QTreeWidget>("lvIncomingMasks")->topLevelItem(0)->text(0), QString());
        press("btSetDefMask");
        QCOMPARE(model().IncomingMasks[0]->Mask, QByteArray("*"));
    }

    void incomingNewDeleteAndSort()
    {
        show("tsIncoming");
        const TreeProbe lv(f->find<QTreeView>("lvIncomingMasks"));
        // A new mask goes to the end with "0" as both mask and description and no numbers. It
        // becomes the edited one at once, so all three subscribers are candidates and the list of
        // chosen numbers is empty.
        press("btInNew");
        QCOMPARE(column(lv, 0).last(), QStringLiteral("0"));
        QCOMPARE(lv->topLevelItem(3)->text(1), QStringLiteral("0"));
        QCOMPARE(lv->topLevelItem(3)->text(2), QString());
        QCOMPARE(f->find<QListWidget>("lbAddList")->count(), 3);
        QVERIFY(f->find<QListWidget>("lbDepList")->count() == 0);
        // "Номера" sorts as text: 101 before 11.
        QHeaderView *h = lv->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(2) + 5, 5));
        QCOMPARE(column(lv, 2), (QStringList{"", "101", "101,102", "11"}));
        // Sorting reorders the stored masks and not just the rows: 495 holds number 11, the last
        // text in this order, so it is now the model's fourth mask.
        QCOMPARE(model().IncomingMasks[3]->Mask, QByteArray("495"));
        // Another column was sorted last, so "Маска" now starts ascending.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(column(lv, 0), (QStringList{"*", "0", "495", "8"}));
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(column(lv, 0), (QStringList{"8", "495", "0", "*"}));

        lv->setFocus();
        lv->setCurrentItem(lv->topLevelItem(1));
        // The box opens and closes inside the key click, so its answer has to be waiting before
        // the key is sent. The current row is 495 here, and a single mask is named in the
        // question, while several selected ones get the plural text below.
        f->prompts->answerMessage(Prompts::Yes);
        QTest::keyClick(lv, Qt::Key_Delete);
        QCOMPARE(f->prompts->messages().last().text, u("Удалить 495?"));
        QCOMPARE(column(lv, 0), (QStringList{"8", "0", "*"}));
        QCOMPARE(model().IncomingMasks.size(), size_t(3));
        lv->selectAll();
        f->prompts->answerMessage(Prompts::No);
        press("btInDel");
        QCOMPARE(f->prompts->messages().last().text, u("Удалить выделенные маски?"));
        QCOMPARE(lv->topLevelItemCount(), 3);
    }

    void incomingDuplicateNumberRefused()
    {
        show("tsIncoming");
        const ListProbe dep(f->find<QListView>("lbDepList"));
        const ListProbe add(f->find<QListView>("lbAddList"));
        // An entry naming a subscriber already listed: only possible through a
        // stale candidate, so make one.
        auto *numbers = qobject_cast<SubscriberLines *>(dep.view()->model());
        auto *candidates = qobject_cast<SubscriberLines *>(add.view()->model());
        QVERIFY(numbers && candidates);
        // The candidates are 102 and 11. The record of 101, taken from the list of chosen numbers,
        // is put behind them and picked, so the add button meets a subscriber the mask already
        // has; the list must stay at one line.
        std::vector<TAbonentRec *> stale = candidates->liveSubscribers();
        stale.push_back(numbers->subscriber(0));
        candidates->setLines(stale);
        add->setCurrentRow(add->count() - 1);
        f->prompts->answerMessage(Prompts::Ok);
        press("btAddAbonent");
        QCOMPARE(f->prompts->messages().last().text, u("Абонент \"101=one\" уже есть в списке."));
        QCOMPARE(dep->count(), 1);
    }

    // Insert in the table adds a mask as the button for a new one does, taking the three rows to
    // four. The table has to hold the focus for the key to reach it.
    void incomingInsertKey()
    {
        show("tsIncoming");
        const TreeProbe lv(f->find<QTreeView>("lvIncomingMasks"));
        lv->setFocus();
        QTest::keyClick(lv, Qt::Key_Insert);
        QCOMPARE(lv->topLevelItemCount(), 4);
    }

    // ---- number masks -------------------------------------------------------

    void maskKeyFilter()
    {
        // Typed digits pass and each other character of this sample becomes "x": in "12a*X" the
        // letters and the star turn into three of them, giving 12xxx. Text put in by insert()
        // skips the key handling, which is how a star can reach the commit.
        show("tsMasks");
        auto *edit = f->find<QLineEdit>("edMask");
        edit->setFocus(Qt::MouseFocusReason);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("12a*X"));
        QCOMPARE(edit->text(), QStringLiteral("12xxx"));
        // Pasted text is not filtered, and the commit takes it less its spaces.
        edit->clear();
        edit->insert(QStringLiteral(" 1 2* "));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(model().Masks[0], QByteArray("12*"));
        QCOMPARE(f->find<QListWidget>("lbMasks")->item(0)->text(), QStringLiteral("12*"));
        QCOMPARE(edit->text(), QStringLiteral(" 1 2* ")); // the edit keeps what was typed
    }

    // Spaces are taken out before the check, so three blanks become an empty mask, and the message
    // quotes the empty text. The old mask 03 stays and the flag stays clear, since the refusal
    // comes before anything is stored.
    void maskOfSpacesIsRefused()
    {
        show("tsMasks");
        auto *edit = f->find<QLineEdit>("edMask");
        edit->setFocus(Qt::MouseFocusReason);
        edit->clear();
        edit->insert(QStringLiteral("   ")); // typed blanks would turn into "x"
        f->prompts->answerMessage(Prompts::Ok);
        unmodify();
        press("btMaskSave");
        QVERIFY(!f->prompts->messages().isEmpty());
        QCOMPARE(f->prompts->messages().last().text, u("Ошибочная маска \"\"!"));
        QCOMPARE(model().Masks[0], QByteArray("03"));
        QVERIFY(!modified());
    }

    // A new mask "x" goes in before the selected line: with row 2 selected it lands between 8xxx
    // and xxx and is selected for editing. With nothing selected it goes to the very top, which
    // gives x, 03, 8xxx, x, xxx.
    void maskInsertPositions()
    {
        show("tsMasks");
        const ListProbe list(f->find<QListView>("lbMasks"));
        list->setCurrentRow(2);
        press("btMaskNew");
        QCOMPARE(lines(list), (QStringList{"03", "8xxx", "x", "xxx"}));
        QCOMPARE(list->currentRow(), 2);
        QCOMPARE(f->find<QLineEdit>("edMask")->text(), QStringLiteral("x"));
        list->clearSelection();
        press("btMaskNew");
        QCOMPARE(lines(list).first(), QStringLiteral("x"));
        QCOMPARE(model().Masks, (QList<QByteArray>{"x", "03", "8xxx", "x", "xxx"}));
        QVERIFY(modified());
    }

    // Deleting the last line selects the one that is now last, so the edit goes from xxx to 8xxx.
    // The following deletes remove 8xxx and then 03, each with a question of its own.
    void maskDeleteReselects()
    {
        show("tsMasks");
        const ListProbe list(f->find<QListView>("lbMasks"));
        list->setCurrentRow(2);
        f->prompts->answerMessage(Prompts::Yes);
        press("btMaskDel");
        QCOMPARE(f->prompts->messages().last().text, u("Удалить xxx?"));
        QCOMPARE(lines(list), (QStringList{"03", "8xxx"}));
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(f->find<QLineEdit>("edMask")->text(), QStringLiteral("8xxx"));
        for (int i = 0; i < 2; ++i) {
            f->prompts->answerMessage(Prompts::Yes);
            press("btMaskDel");
        }
        QCOMPARE(list->count(), 0);
        // With the list empty there is no line left to load, so the edit still shows the mask
        // deleted last.
        QCOMPARE(f->find<QLineEdit>("edMask")->text(), QStringLiteral("03"));
        QVERIFY(model().Masks.isEmpty());
    }

    // Ctrl+Up is pressed while 77 is typed over 8xxx but not yet stored. The commit has to come
    // before the move, so that the line going up is 77 and the result is 77, 03, xxx, with the
    // moved line still current.
    void maskMovesCommitAPendingEditFirst()
    {
        show("tsMasks");
        const ListProbe list(f->find<QListView>("lbMasks"));
        list->setCurrentRow(1);
        auto *edit = f->find<QLineEdit>("edMask");
        edit->setFocus(Qt::MouseFocusReason);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("77"));
        QTest::keyClick(edit, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(lines(list), (QStringList{"77", "03", "xxx"}));
        QCOMPARE(model().Masks, (QList<QByteArray>{"77", "03", "xxx"}));
        QCOMPARE(list->currentRow(), 0);
        unmodify();
        // A move that has nowhere to go must leave the flag clear, or the user would be told of
        // changes that did not happen.
        QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier); // at the top
        QVERIFY(!modified());
        list->setCurrentRow(2);
        QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier); // at the bottom
        QVERIFY(!modified());
        // On a page without an ordered list nothing moves.
        show("tsAbonents");
        QTest::keyClick(f->find<QTreeView>("lvAbonents"), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(model().Masks, (QList<QByteArray>{"77", "03", "xxx"}));
        QVERIFY(!modified());
    }

    // ---- caller-ID groups ---------------------------------------------------

    void aonCommitCleansTheChannels_data()
    {
        // The commit takes the blanks out and turns an empty text into "0", but it does not check
        // the syntax: letters are stored as they were typed.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("spaces") << QStringLiteral(" 1 - 5, 7 ") << QByteArray("1-5,7");
        QTest::newRow("empty") << QString() << QByteArray("0");
        QTest::newRow("letters kept") << QStringLiteral("abc") << QByteArray("abc");
    }

    void aonCommitCleansTheChannels()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, stored);
        show("tsAONs");
        f->type(f->find<QLineEdit>("edAONNodes"), typed);
        press("btAONSave");
        QCOMPARE(model().AONs[0]->Nodes, stored);
        // Saving the channels must leave the group's type at 1, the value loaded from the sample,
        // as the two are edited on the same panel.
        QCOMPARE(model().AONs[0]->Type, 1);
        QCOMPARE(f->find<QListWidget>("lbAONs")->item(0)->text(), QString::fromLatin1(stored));
    }

    void aonTypeChoiceCommits()
    {
        show("tsAONs");
        auto *type = f->find<QComboBox>("cbAONType");
        QCOMPARE(type->currentIndex(), 1);
        unmodify();
        // Into the selector and out again: a commit all the same.
        type->setFocus(Qt::TabFocusReason);
        f->find<QLineEdit>("edAONNodes")->setFocus(Qt::TabFocusReason);
        QVERIFY(modified());
        type->setCurrentIndex(2);
        // Setting the index from code does not make Qt emit activated(), which it sends for a
        // choice made by the user, so the test sends the signal itself.
        emit type->activated(2);
        QCOMPARE(model().AONs[0]->Type, 2);
    }

    // Type 7 matches no line of the selector, so its index is -1. Saving new channels must not
    // write that index back: the group keeps type 7. The question before deleting has no name to
    // show either and prints the bare number.
    void aonUnknownTypeIsKept()
    {
        show("tsAONs");
        const ListProbe list(f->find<QListView>("lbAONs"));
        list->setCurrentRow(2);
        QCOMPARE(f->find<QComboBox>("cbAONType")->currentIndex(), -1);
        f->type(f->find<QLineEdit>("edAONNodes"), QStringLiteral("41-42"));
        press("btAONSave");
        QCOMPARE(model().AONs[2]->Type, 7);
        QCOMPARE(model().AONs[2]->Nodes, QByteArray("41-42"));
        f->prompts->answerMessage(Prompts::No);
        press("btAONDel");
        QCOMPARE(f->prompts->messages().last().text, u("Удалить 41-42 / 7?"));
        QCOMPARE(AONsPage::typeText(7), QStringLiteral("7"));
    }

    // The question names the group by its channels and the text of its type. A new group goes in
    // before the current line with channels "0" and type 0, so after deleting 1-30 it stands ahead
    // of 31-40.
    void aonDeleteAndNew()
    {
        show("tsAONs");
        const ListProbe list(f->find<QListView>("lbAONs"));
        f->prompts->answerMessage(Prompts::Yes);
        press("btAONDel");
        const auto q = f->prompts->messages().last();
        QCOMPARE(q.text, u("Удалить 1-30 / Пакет (АОН впереди)?"));
        QCOMPARE(q.caption, u("Удаление"));
        QCOMPARE(lines(list), (QStringList{"31-40", "41"}));
        QCOMPARE(list->currentRow(), 0);
        press("btAONNew");
        QCOMPARE(lines(list), (QStringList{"0", "31-40", "41"}));
        QCOMPARE(model().AONs[0]->Type, 0);
        QCOMPARE(f->find<QComboBox>("cbAONType")->currentText(), u("Индекс АОН"));
        // Insert and Delete leave this list alone.
        list->setFocus();
        // Unlike the table of incoming masks, this list has no action on the two keys. If Delete
        // did act, its question would have no scripted answer.
        QTest::keyClick(list, Qt::Key_Insert);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->count(), 3);
    }

    // Channels and type belong to one entry and have to travel together. After the move 31-40
    // still has type 3 and 1-30 still has type 1, and the selection follows the moved line.
    void aonMoveCarriesTheType()
    {
        show("tsAONs");
        const ListProbe list(f->find<QListView>("lbAONs"));
        list->setFocus();
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(model().AONs[0]->Nodes, QByteArray("31-40"));
        QCOMPARE(model().AONs[0]->Type, 3);
        QCOMPARE(model().AONs[1]->Nodes, QByteArray("1-30"));
        QCOMPARE(model().AONs[1]->Type, 1);
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(modified());
    }

    // ---- common page ----------------------------------------------------------

    void scenarioEditsMarkModifiedWhileTyping()
    {
        show("tsCommon");
        auto *db = f->find<QLineEdit>("edDBIndex");
        QCOMPARE(db->text(), QStringLiteral("2"));
        // The sample does not set this parameter, so the field shows the default of -1, and
        // filling the page must not count as an edit.
        QCOMPARE(f->find<QLineEdit>("edIntRedirectAAnswer")->text(), QStringLiteral("-1"));
        QVERIFY(!modified());
        db->setFocus(Qt::MouseFocusReason);
        // These fields store each keystroke instead of waiting for the commit on leaving: 5 behind
        // the loaded 2 gives 25 in the model while the focus is still in the edit.
        QTest::keyClick(db, Qt::Key_5);
        QVERIFY(modified()); // before leaving
        QCOMPARE(model().Scenario.DBIndex, QByteArray("25"));
        db->selectAll();
        // Thirteen characters are typed over the selected text and the field takes twelve, so the
        // final 3 is lost.
        QTest::keyClicks(db, QStringLiteral("1234567890123"));
        QCOMPARE(db->text(), QStringLiteral("123456789012"));
        auto *free = f->find<QLineEdit>("edvdscFree");
        QCOMPARE(free->text(), QStringLiteral("free.wav"));
        free->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(free, QStringLiteral("2"));
        unmodify();
        f->prompts->answerMessage(Prompts::Ok);
        f->window->WriteSettings(f->file);
        QFile file(f->file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The written file is parsed again, so the test covers the whole path from the key to the
        // disk, for a parameter of the scenario and for one whose editor is built from a
        // descriptor.
        const SettingsText saved = SettingsText::parse(file.readAll());
        QCOMPARE(saved.value("Synth", "vdscFree", {}), QByteArray("free.wav2"));
        QCOMPARE(saved.value("Scenario", "DBIndex", {}), QByteArray("123456789012"));
    }

    void descriptorFileCreatedWhenMissing()
    {
        // The window opened in init() found no such file in its folder, so it must have written
        // one, byte for byte the built-in text.
        const QString path = QDir(f->dir.path()).filePath(QStringLiteral("Synthz.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), LoadResourceTextForTest());
        QStringList names;
        // Each descriptor gives an edit named "ed" plus its key. The names are compared in the
        // order of the file, which is also the order from top to bottom.
        for (QLineEdit *e : f->find<QWidget>("sbSynthzContents")->findChildren<QLineEdit *>())
            names.append(e->objectName());
        QCOMPARE(names, (QStringList{"edvdscFree", "edvdscBlocked", "edvdscTechError", "edvdscTarError", "edvdscHold",
                                     "edvdscRedirBuzy"}));
        QVERIFY(f->find<QLabel>("lSynthError")->isHidden());
        // The k-th editor: label at 4 + 40k, edit at 20 + 40k.
        QCOMPARE(f->find<QLabel>("lbvdscHold")->y(), 4 + 40 * 4);
        QCOMPARE(f->find<QLineEdit>("edvdscHold")->y(), 20 + 40 * 4);
    }

    void descriptorFiles_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("warning");
        // Reading ends at the first missing section: Synth.3 is absent, so Synth.4 is not reached
        // and its key c is not in the result.
        QTest::newRow("gap") << QByteArray(
            "[Synth.1]\r\nINIValue=a\r\n[Synth.2]\r\nINIValue=b\r\n[Synth.4]\r\nINIValue=c\r\n")
                             << QStringList{"a", "b"} << false;
        // A section that is there but has no key name is passed over without a warning, and
        // reading goes on to Synth.3. This is what sets it apart from the gap above.
        QTest::newRow("empty name skipped")
            << QByteArray("[Synth.1]\r\nINIValue=a\r\n[Synth.2]\r\nDesc=x\r\n[Synth.3]\r\nINIValue=c\r\n")
            << QStringList{"a", "c"} << false;
        // Keys are compared without regard to case. The second one becomes VDSCFREE0; for the
        // third, vdscFree0 would be the same name again, so it gets the next number and becomes
        // vdscFree1. A renamed key turns the warning on.
        QTest::newRow("duplicates") << QByteArray("[Synth.1]\r\nINIValue=vdscFree\r\n[Synth.2]\r\nINIValue=VDSCFREE\r\n"
                                                  "[Synth.3]\r\nINIValue=vdscFree\r\n")
                                    << QStringList{"vdscFree", "VDSCFREE0", "vdscFree1"} << true;
        // The key Mask would make an edit called edMask, a name the number masks page already
        // uses, so it gets a number as a duplicate does.
        QTest::newRow("a control's name")
            << QByteArray("[Synth.1]\r\nINIValue=Mask\r\n") << QStringList{"Mask0"} << true;
        // A key with a blank in it is dropped without a warning, and the sections after it are
        // still read.
        QTest::newRow("not a name") << QByteArray("[Synth.1]\r\nINIValue=a b\r\n[Synth.2]\r\nINIValue=c\r\n")
                                    << QStringList{"c"} << false;
    }

    void descriptorFiles()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, keys);
        QFETCH(bool, warning);
        // The file has to be written by the prepare step, since the descriptors are read while the
        // window is being built. This replaces the window init() opened.
        open(office(), [&](const QString &dir) { writeFile(QDir(dir).filePath(QStringLiteral("Synthz.ini")), ini); });
        QStringList got;
        for (const TSynthDescriptor &d : model().Synth)
            got.append(QString::fromLatin1(d.INIValue));
        QCOMPARE(got, keys);
        // The label sits on a page that is not showing, where isVisible() would be false in either
        // case. isHidden() tells whether the label itself was hidden.
        QCOMPARE(!f->find<QLabel>("lSynthError")->isHidden(), warning);
    }

    // Makes one edit on each page of a full example, saves it and compares the file with the
    // original by section and key. This guards the values nobody touched as much as the edited
    // ones.
    void editEveryPageOfTheExampleAndSave()
    {
        QFile example(QStringLiteral(KORVAN_EXAMPLES "/office.def"));
        QVERIFY(example.open(QIODevice::ReadOnly));
        const QByteArray original = example.readAll();
        open(original);
        const TreeProbe lvA(f->find<QTreeView>("lvAbonents"));
        f->click(lvA, 1);
        f->type(f->find<QLineEdit>("edAbonPostBox"), QStringLiteral("555"));
        press("btAbonSave");
        show("tsServices");
        f->type(f->find<QLineEdit>("edServiceScn"), QStringLiteral("42"));
        press("btServiceSave");
        show("tsIncoming");
        f->type(f->find<QLineEdit>("edIncomingMaskDesc"), u("Ночной режим"));
        press("btInSave");
        show("tsMasks");
        press("btMaskNew");
        show("tsAONs");
        auto *type = f->find<QComboBox>("cbAONType");
        type->setCurrentIndex(2);
        emit type->activated(2);
        show("tsCommon");
        f->type(f->find<QLineEdit>("edLocalZonePrefix"), QStringLiteral("8812"));
        f->prompts->answerMessage(Prompts::Ok);
        QAction *save = f->window->findChild<QAction *>(QStringLiteral("miSave"));
        save->trigger();
        QVERIFY(!modified());

        QFile file(f->file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const SettingsText saved = SettingsText::parse(bytes);
        const SettingsText before = SettingsText::parse(original);
        QCOMPARE(saved.value("Number.1", "AAPostBox", {}), QByteArray("555"));
        const QList<QByteArray> names = before.sectionNames();
        // Saved subscribers take the first section numbers and the services follow, so the count
        // of subscribers is also the number of the first service. With three subscribers, for
        // instance, Number.0 to Number.2 are theirs and the first service is Number.3.
        const int firstService = int(std::count_if(names.begin(), names.end(), [&](const QByteArray &n) {
            return n.startsWith("Number.") && before.value(n, "Service", {}).isEmpty();
        }));
        QCOMPARE(saved.value("Number." + QByteArray::number(firstService), "ServiceScn", {}), QByteArray("42"));
        QCOMPARE(saved.value("IncomingMask.0", "Desc", {}), cp1251::encode(u("Ночной режим")));
        // The new mask went in at the top of the list, so the expected masks are "x" followed by
        // the old ones in their order.
        QList<QByteArray> masksBefore{"x"};
        for (const SettingsText::Line &l : before.lines("Masks"))
            masksBefore.append(l.value);
        QList<QByteArray> masksAfter;
        for (const SettingsText::Line &l : saved.lines("Masks"))
            masksAfter.append(l.value);
        QCOMPARE(masksAfter, masksBefore);
        QCOMPARE(saved.value("AONs", "Type000000", {}), QByteArray("2"));
        QCOMPARE(saved.value("Scenario", "LocalZonePrefix", {}), QByteArray("8812"));
        // Nothing else changed: the same sections in the same order, and every
        // other value as it was.
        QCOMPARE(saved.sectionNames(), before.sectionNames());
        int changed = 0;
        for (const QByteArray &section : before.sectionNames()) {
            // One mask inserted at the top gives every later mask a new key, so comparing by key
            // would count nearly all of them as changed. The section was compared as a whole list
            // above.
            if (section == "Masks")
                continue;
            // The walk goes over the keys of the original, so a key found in the saved file alone
            // is not counted. The five edited keys must therefore already be in the example for
            // the total to come out as 5.
            for (const SettingsText::Line &l : before.lines(section)) {
                if (saved.value(section, l.key, {}) != l.value)
                    ++changed;
            }
        }
        QCOMPARE(changed, 5); // the five edits above, the masks aside
    }

    void editsRefuseCharactersOutsideTheCodePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("edit");
        QTest::newRow("subscriber number") << "tsAbonents"
                                           << "edAbonentNumber";
        QTest::newRow("subscriber description") << "tsAbonents"
                                                << "edAbonentDescription";
        QTest::newRow("incoming mask description") << "tsIncoming"
                                                   << "edIncomingMaskDesc";
        QTest::newRow("incoming mask") << "tsIncoming"
                                       << "edIncomingMask";
        QTest::newRow("caller-ID channels") << "tsAONs"
                                            << "edAONNodes";
        QTest::newRow("scenario parameter") << "tsCommon"
                                            << "edLocalZonePrefix";
    }

    void editsRefuseCharactersOutsideTheCodePage()
    {
        QFETCH(QString, page);
        QFETCH(QString, edit);
        show(qPrintable(page));
        auto *e = f->find<QLineEdit>(qPrintable(edit));
        // The page selects its first entry when it is shown; without a selected entry the edit
        // would be disabled and take no keys.
        QVERIFY(e->isEnabled());
        // Typed: the Arabic digit and the Kazakh letter never arrive.
        f->type(e, u("1١қ2"));
        QCOMPARE(e->text(), u("12"));
        // Pasted: a text holding one such character is refused whole.
        QGuiApplication::clipboard()->setText(u("ab😀"));
        // Two of the three pasted characters would be fine by themselves. Nothing of the text may
        // arrive, so the edit stays at 12 instead of becoming 12ab.
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(e->text(), u("12"));
        QGuiApplication::clipboard()->setText(u("Ёж"));
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(e->text(), u("12Ёж"));
        // What the edit accepted must survive the trip through the code page unchanged, which is
        // the reason for refusing the other characters in the first place.
        QCOMPARE(cp1251::decode(cp1251::encode(e->text())), e->text());
        if (edit == QLatin1String("edAbonentDescription")) {
            // Moving the focus to the table commits the description, which then has to match both
            // in the model and in the row's third column.
            f->find<QTreeView>("lvAbonents")->setFocus(Qt::MouseFocusReason);
            QCOMPARE(cp1251::decode(model().Abonents[0]->Desc), u("12Ёж"));
            QCOMPARE(f->find<QTreeWidget>("lvAbonents")->topLevelItem(0)->text(2), u("12Ёж"));
        }
    }

    // A text pasted from a message or a spreadsheet cell may carry line breaks:
    // written, they would become sections and keys of their own. It is refused
    // whole, with a beep, as a character outside the code page is.
    void editsRefuseControlCharacters_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("edit");
        QTest::newRow("subscriber number") << "tsAbonents"
                                           << "edAbonentNumber";
        QTest::newRow("subscriber description") << "tsAbonents"
                                                << "edAbonentDescription";
        QTest::newRow("subscriber caller ID") << "tsAbonents"
                                              << "edAbonAON";
        QTest::newRow("incoming mask") << "tsIncoming"
                                       << "edIncomingMask";
        QTest::newRow("incoming mask description") << "tsIncoming"
                                                   << "edIncomingMaskDesc";
        QTest::newRow("number mask") << "tsMasks"
                                     << "edMask";
        QTest::newRow("caller-ID channels") << "tsAONs"
                                            << "edAONNodes";
        QTest::newRow("scenario parameter") << "tsCommon"
                                            << "edLocalZonePrefix";
    }

    void editsRefuseControlCharacters()
    {
        QFETCH(QString, page);
        QFETCH(QString, edit);
        show(qPrintable(page));
        auto *e = f->find<QLineEdit>(qPrintable(edit));
        // A disabled edit would leave its text alone for the wrong reason, so the refusals below
        // need an enabled one.
        QVERIFY(e->isEnabled());
        e->setFocus(Qt::MouseFocusReason);
        // The cursor goes to the end without selecting anything, so an accepted paste adds to the
        // text instead of replacing it, and the 7 pasted later has a known place.
        e->end(false);
        const QString before = e->text();
        // Each text is pasted into the same edit, and the name of the one that got through is
        // reported. The text is compared with its state before the first paste, so no remainder
        // can build up unseen.
        for (const HostileText &h : hostileTexts()) {
            QGuiApplication::clipboard()->setText(h.text);
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
            QVERIFY2(e->text() == before, h.name);
        }
        // Typing goes on as before.
        QGuiApplication::clipboard()->setText(QStringLiteral("7"));
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(e->text(), before + QStringLiteral("7"));
        // Committing and saving are tested for the description alone; for the other edits the
        // refusal is the whole test.
        if (edit != QLatin1String("edAbonentDescription"))
            return;
        // Saved, the file is one the program opens again, with the text as typed.
        f->find<QTreeView>("lvAbonents")->setFocus(Qt::MouseFocusReason);
        f->prompts->answerMessage(Prompts::Ok);
        f->window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(f->prompts->messages().last().caption, u("Сохранение файла"));
        QFile file(f->file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const SettingsText saved = SettingsText::parse(file.readAll());
        // The loaded description "one" plus the accepted 7 gives "one7". Version and Common must
        // each occur once: a line break that had got through could have started a second section
        // of either name.
        QCOMPARE(saved.value("Number.0", "Desc", {}), QByteArray("one7"));
        QCOMPARE(saved.integer("Version", "FileVersion", 0), 3);
        QCOMPARE(saved.sectionNames().count("Version"), 1);
        QCOMPARE(saved.sectionNames().count("Common"), 1);
    }

    // A TAB another program wrote stays, and the text stays editable.
    void aTabReadFromTheFileStaysEditable()
    {
        open(WindowFixture::text("[Number.0]\nService=\nNumber=101\nDesc=a\tb\n"));
        auto *e = f->find<QLineEdit>("edAbonentDescription");
        QCOMPARE(e->text(), QStringLiteral("a\tb"));
        e->setFocus(Qt::MouseFocusReason);
        e->end(false);
        // Sends the letter as the event's text. The field already holds a TAB, so a rule that
        // judged the whole new text would refuse each further key; just what is being added may be
        // judged.
        QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QStringLiteral("c"), Qt::NoModifier);
        QCOMPARE(e->text(), QStringLiteral("a\tbc"));
        // The same rule from the other side: a TAB already in the text does not allow another one
        // to be pasted.
        QGuiApplication::clipboard()->setText(QStringLiteral("\t"));
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(e->text(), QStringLiteral("a\tbc"));
        f->find<QTreeView>("lvAbonents")->setFocus(Qt::MouseFocusReason);
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("a\tbc"));
    }

    // ---- what is shown is what is stored -------------------------------------

    void incomingRowsFollowTheNumberCheck_data()
    {
        QTest::addColumn<bool>("deleteAll");
        QTest::newRow("a subscriber renumbered") << false;
        QTest::newRow("every subscriber deleted") << true;
    }

    void incomingRowsFollowTheNumberCheck()
    {
        QFETCH(bool, deleteAll);
        const TreeProbe masks(f->find<QTreeView>("lvIncomingMasks"));
        // The check after loading already dropped 999, which no subscriber has.
        QCOMPARE(column(masks, 2), (QStringList{"101", "11", "101,102"}));
        const TreeProbe lv(f->find<QTreeView>("lvAbonents"));
        if (deleteAll) {
            f->click(lv, 0);
            f->click(lv, 2, Qt::ShiftModifier);
            f->prompts->answerMessage(Prompts::Yes);
            press("btAbonDel");
        } else {
            f->click(lv, 0);
            auto *number = f->find<QLineEdit>("edAbonentNumber");
            f->type(number, QStringLiteral("105"));
            QTest::keyClick(number, Qt::Key_Tab);
        }
        // Numbers are dropped from the masks and not renamed: when 101 becomes 105, the first mask
        // is left empty and 101,102 shrinks to 102. With all subscribers gone, all three masks end
        // up empty.
        const QStringList expected = deleteAll ? QStringList{"", "", ""} : QStringList{"", "11", "102"};
        QCOMPARE(column(masks, 2), expected);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(cp1251::decode(model().IncomingMasks[size_t(row)]->Numbers), expected[row]);
        // Sorting by "Номера" sorts what is shown.
        show("tsIncoming");
        QHeaderView *header = masks->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 5, 5));
        // The numbers sort as text, so after the renumbering "", 11, 102 has to come out as "",
        // 102, 11. Sorting by the values held before the check would give another order.
        QStringList sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(column(masks, 2), sorted);
        unmodify();
    }

    void textsLongerThanTheCapacityAreShownWhole()
    {
        // Twenty characters, where this edit takes twelve by typing. Loading must not cut the
        // text, for the next commit would then store the shortened value.
        const QByteArray prefix = "12345678901234567890";
        const QByteArray mask(40000, '5');
        const QByteArray desc(40000, 'd');
        open(WindowFixture::text("[Number.0]\nService=\nNumber=101\n[IncomingMask.0]\nMask=" + mask + "\nDesc=" + desc
                                 + "\n[Scenario]\nLocalZonePrefix=" + prefix + "\n"));
        show("tsCommon");
        auto *edit = f->find<QLineEdit>("edLocalZonePrefix");
        QCOMPARE(edit->text(), QString::fromLatin1(prefix));
        edit->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(edit, Qt::Key_End);
        // Removing one character from the 20 leaves 19, which is still over the limit but allowed,
        // and the model follows. Adding to it is refused, and replacing the whole text by 16
        // letters keeps the first 12.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(model().Scenario.LocalZonePrefix, prefix.left(19));
        // The capacity limits typing: a longer text may shrink, not grow.
        QTest::keyClicks(edit, QStringLiteral("77"));
        QCOMPARE(edit->text(), QString::fromLatin1(prefix.left(19)));
        f->type(edit, QStringLiteral("abcdefghijklmnop"));
        QCOMPARE(edit->text(), QStringLiteral("abcdefghijkl"));
        QCOMPARE(model().Scenario.LocalZonePrefix, QByteArray("abcdefghijkl"));

        // Tabbing through the incoming mask's edits cuts nothing.
        show("tsIncoming");
        auto *maskEdit = f->find<QLineEdit>("edIncomingMask");
        QCOMPARE(maskEdit->text().size(), 40000);
        // Leaving each edit commits it without any typing, so an edit that had cut its 40000
        // characters would write the shorter text into the model here.
        maskEdit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(maskEdit, Qt::Key_Tab);
        QTest::keyClick(f->find<QLineEdit>("edIncomingMaskDesc"), Qt::Key_Tab);
        QCOMPARE(model().IncomingMasks[0]->Mask, mask);
        QCOMPARE(model().IncomingMasks[0]->Desc, desc);
        unmodify();
    }

    void duplicateColourOnEveryFill_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("subscribers") << "tsAbonents";
        QTest::newRow("services") << "tsServices";
    }

    void duplicateColourOnEveryFill()
    {
        QFETCH(QString, page);
        // 101, 101, 102: deleting the second selects the first, with the same
        // text, now the only 101 — the colour follows although the text did not change.
        open(WindowFixture::text("[Number.0]\nService=\nNumber=101\n[Number.1]\nService=\nNumber=101\n"
                                 "[Number.2]\nService=\nNumber=102\n"
                                 "[Number.3]\nService=901\n[Number.4]\nService=901\n[Number.5]\nService=902\n"));
        const bool services = page == QLatin1String("tsServices");
        show(qPrintable(page));
        const TreeProbe lv(f->find<QTreeView>(services ? "lvServices" : "lvAbonents"));
        auto *number = f->find<QLineEdit>(services ? "edServiceNumber" : "edAbonentNumber");
        const QColor red(255, 0, 0);
        // Row 2 holds the one number that is not doubled, so its colour serves as the normal one
        // and the test does not depend on the desktop's palette. Row 1 must then turn red.
        f->click(lv, 2);
        const QColor normal = number->palette().color(QPalette::Text);
        QVERIFY(normal != red);
        f->click(lv, 1);
        QCOMPARE(number->palette().color(QPalette::Text), red);
        f->prompts->answerMessage(Prompts::Yes);
        press(services ? "btServiceDel" : "btAbonDel");
        // The delete has moved the selection to the first row by itself; the test does not click
        // it, since a click could refresh the colour and hide a missed update.
        QVERIFY(lv->topLevelItem(0)->isSelected());
        QCOMPARE(number->text(), QString::fromLatin1(services ? "901" : "101"));
        QCOMPARE(number->palette().color(QPalette::Text), normal);
        unmodify();
    }

    // ---- window and page details ----------------------------------------------

    void movesDoNothingWhileHelpIsShown()
    {
        show("tsMasks");
        const ListProbe list(f->find<QListView>("lbMasks"));
        // The middle line is chosen because it could go both ways, so either of the two moves
        // would show up in the order of the masks.
        clickLine(list, 1);
        unmodify();
        f->window->findChild<QAction *>(QStringLiteral("miMiniHelp"))->trigger();
        QCOMPARE(f->find<QTabWidget>("pcEdit")->currentWidget(), f->find<QWidget>("tsHelp"));
        // The keys go to the window itself, as the list that still has a selected line is on a
        // page no longer shown.
        QTest::keyClick(f->window.get(), Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(f->window.get(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(model().Masks, (QList<QByteArray>{"03", "8xxx", "xxx"}));
        QVERIFY(!modified());
    }

    void moveEndsWhenThePendingCommitFails()
    {
        show("tsMasks");
        const ListProbe list(f->find<QListView>("lbMasks"));
        clickLine(list, 1);
        auto *edit = f->find<QLineEdit>("edMask");
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        // Pasted text is not filtered: blanks only, which the commit refuses.
        QGuiApplication::clipboard()->setText(QStringLiteral("   "));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        unmodify();
        f->prompts->answerMessage(Prompts::Ok);
        // The move first tries to commit the pending text, which is refused as an empty mask. It
        // must stop there: exactly one message, the line still in the second place and the flag
        // clear.
        QTest::keyClick(edit, Qt::Key_Up, Qt::ControlModifier);
        const auto shown = f->prompts->messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u("Ошибочная маска \"\"!"));
        QCOMPARE(model().Masks, (QList<QByteArray>{"03", "8xxx", "xxx"}));
        QCOMPARE(lines(list), (QStringList{"03", "8xxx", "xxx"}));
        QVERIFY(!modified());
    }

    void columnsAsLaidOut()
    {
        show("tsServices");
        const TreeProbe services(f->find<QTreeView>("lvServices"));
        QCOMPARE(services->columnWidth(0), 70);
        QCOMPARE(services->columnWidth(1), 110);
        QCOMPARE(services->columnWidth(2), 200);
        show("tsAbonents");
        const TreeProbe lv(f->find<QTreeView>("lvAbonents"));
        // The sixth column is right-aligned in its header and in each row. The row added
        // afterwards by the button is checked too, since it does not come from the first fill.
        const int right = int(Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(lv->headerItem()->textAlignment(5), right);
        for (int row = 0; row < lv->topLevelItemCount(); ++row)
            QCOMPARE(lv->topLevelItem(row)->textAlignment(5), right);
        press("btAbonNew");
        QCOMPARE(lv->topLevelItem(lv->topLevelItemCount() - 1)->textAlignment(5), right);
        unmodify();
    }

    void doubleClickBelowTheEntriesFocusesTheEdit_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("listName");
        QTest::addColumn<QString>("editName");
        QTest::newRow("number masks") << "tsMasks"
                                      << "lbMasks"
                                      << "edMask";
        QTest::newRow("caller-ID groups") << "tsAONs"
                                          << "lbAONs"
                                          << "edAONNodes";
    }

    void doubleClickBelowTheEntriesFocusesTheEdit()
    {
        QFETCH(QString, page);
        QFETCH(QString, listName);
        QFETCH(QString, editName);
        show(qPrintable(page));
        const ListProbe list(f->find<QListView>(qPrintable(listName)));
        for (bool selected : {true, false}) {
            // The focus is put on the list in each round, so the edit can get it from the double
            // click alone and not as a leftover of the round before.
            list->setFocus(Qt::MouseFocusReason);
            if (!selected)
                list->clearSelection();
            const QRect last = list->visualItemRect(list->item(list->count() - 1));
            // A point 20 pixels under the last line; the check that no item is there keeps the
            // double click from hitting an entry.
            const QPoint below(last.left() + 8, last.bottom() + 20);
            QVERIFY(!list->itemAt(below));
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
            QCOMPARE(QApplication::focusWidget(), f->find<QWidget>(qPrintable(editName)));
        }
        unmodify();
    }

    // ---- behaviours guarded nowhere else --------------------------------------

    void numberSortReadsIntegers_data()
    {
        QTest::addColumn<QByteArrayList>("numbers");
        QTest::addColumn<QStringList>("descending");
        // A text that is no integer counts as 0, so abc stands between 2 and -5. Sorted as text, 9
        // would come before 100 and 10.
        QTest::newRow("different lengths, a caption that is no integer")
            << QByteArrayList{"9", "10", "abc", "100", "-5", "2"} << QStringList{"100", "10", "9", "2", "abc", "-5"};
        QTest::newRow("same length: as the text would sort")
            << QByteArrayList{"102", "101", "103"} << QStringList{"103", "102", "101"};
    }

    void numberSortReadsIntegers()
    {
        QFETCH(QByteArrayList, numbers);
        QFETCH(QStringList, descending);
        QByteArray text;
        for (qsizetype i = 0; i < numbers.size(); ++i)
            text += "[Number." + QByteArray::number(i) + "]\nService=\nNumber=" + numbers[i] + "\n";
        open(WindowFixture::text(text));
        const TreeProbe lv(f->find<QTreeView>("lvAbonents"));
        QHeaderView *header = lv->header();
        const QPoint numberHeader(header->sectionViewportPosition(0) + 5, 5);
        // The first click on this column sorts from high to low and the second one turns it round.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader);
        QCOMPARE(column(lv, 0), descending);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader);
        QStringList ascending = descending;
        // Reversing is enough because no two numbers in a data row count as equal, so no pair
        // could keep its order in both directions.
        std::reverse(ascending.begin(), ascending.end());
        QCOMPARE(column(lv, 0), ascending);
        // The subscribers themselves are reordered, so the model's first one must be the lowest
        // number.
        QCOMPARE(model().Abonents[0]->Number.bytes(), ascending[0].toLatin1());
    }

    void incomingSelectionSurvivesAPageChange()
    {
        show("tsIncoming");
        const TreeProbe lv(f->find<QTreeView>("lvIncomingMasks"));
        // The third mask is taken and not the first, which would also be selected if the page went
        // back to its starting state on the way in.
        f->click(lv, 2);
        show("tsAbonents");
        show("tsIncoming");
        QCOMPARE(lv->selectedItems().size(), 1);
        QVERIFY(lv->topLevelItem(2)->isSelected());
        QCOMPARE(f->find<QLineEdit>("edIncomingMask")->text(), QStringLiteral("8"));
    }

    // Row 2 is the last group, so after its deletion the selection cannot stay at the same index
    // and has to step back to row 1. The edit must load that group's channels, 31-40.
    void deletingTheLastGroupSelectsTheNewLast()
    {
        show("tsAONs");
        const ListProbe list(f->find<QListView>("lbAONs"));
        clickLine(list, 2);
        f->prompts->answerMessage(Prompts::Yes);
        press("btAONDel");
        QCOMPARE(lines(list), (QStringList{"1-30", "31-40"}));
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(list->item(1)->isSelected());
        QCOMPARE(f->find<QLineEdit>("edAONNodes")->text(), QStringLiteral("31-40"));
    }

    void korvanctlKnowsTheWindowsControlNames()
    {
        // korvanctl builds the same descriptor keys without a window, from a
        // list of the names a descriptor editor could collide with.
        const QSet<QString> known = mainWindowControlNamesFolded();
        QWidget *box = f->find<QWidget>("sbSynthzContents");
        for (QWidget *w : f->window->findChildren<QWidget *>()) {
            // The list holds its names in lower case, because descriptor keys are compared without
            // regard to case.
            const QString name = w->objectName().toLower();
            // The children of this box are the descriptor editors themselves and not names to
            // avoid. Of the rest, "ed" and "lb" matter because a key gets an edit and a label with
            // these prefixes, such as edvdscHold and lbvdscHold.
            if (w->parentWidget() == box
                || !(name.startsWith(QLatin1String("ed")) || name.startsWith(QLatin1String("lb"))))
                continue;
            // Checks one direction: a control added to a page must be added to the list as well,
            // but a listed name that no longer has a control goes unnoticed.
            QVERIFY2(known.contains(name), qPrintable(name));
        }
    }

private:
    static QByteArray LoadResourceTextForTest();
};

#include "files/ResUtils.h"

QByteArray TestPages::LoadResourceTextForTest()
{
    return LoadResourceText(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), false);
}

// The class is defined in this .cpp, so others get it as a plain QObject. It has no parent, and
// the caller has to delete it.
QObject *makeTestPages()
{
    return new TestPages;
}

#include "test_pages.moc"
