/*
 * Drives the subscribers page and the services page of a real main window and compares what the
 * user would see with what the document holds. A new window is built from a small configuration
 * text before a test and torn down after it; the window fixture and the probe on the subscriber
 * list are the state the tests share. A typical test selects a row, types or presses a button,
 * then checks the list text, the model and the modified flag. Message boxes are answered from a
 * script, so an answer has to be queued before the action that opens the box, and an answer nobody
 * asked for fails the test.
 */
#include "editors/AbonentsPage.h"
#include "settings/Cp1251.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>

namespace {

// Entries with an empty Service become the three subscribers and those with a Service number
// become the two services. The odd values are there for particular tests: 999 in the intercept
// list belongs to no subscriber, AK=-1 is shown as a word instead of a number, Group and
// NumInGroup must survive commits, and the mask names all three subscribers so that deletes and
// renames can be seen in it.
QByteArray office()
{
    return WindowFixture::text("[Number.0]\nService=\nNumber=101\nAK=1\nDesc=b-reception\nInterceptList=102,999\n"
                               "Group=G1\nNumInGroup=4\n"
                               "[Number.1]\nService=\nNumber=102\nAK=2\nDesc=A-boss\n"
                               "[Number.2]\nService=\nNumber=103\nAK=-1\nDesc=c-fax\n"
                               "[Number.3]\nService=900\nServiceScn=5\nDesc=voice\n"
                               "[Number.4]\nService=901\nServiceScn=6\nDesc=menu\n"
                               "[IncomingMask.0]\nMask=*\nNumbers=101,102,103\n");
}

// Reads a row as displayed, one string per column from left to right, so a comparison also fixes
// the number of columns.
QStringList rowTexts(const TreeProbe &list, int row)
{
    QStringList t;
    for (int c = 0; c < list->columnCount(); ++c)
        t.append(list->topLevelItem(row)->text(c));
    return t;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them one by one. A slot whose
// name ends in _data is not a test itself: it fills the table for the slot of the same name, which
// then runs once per row, with init and cleanup around each run.
class TestAbonents : public QObject
{
    Q_OBJECT

private:
    // Owns the window, the scripted prompts and the path of the settings file. A test that needs
    // another configuration resets this first and then builds a new fixture.
    std::unique_ptr<WindowFixture> f;
    // Looks at the tree inside the current window, so it has to be made again whenever the fixture
    // is replaced and is used afterwards.
    TreeProbe lv;

    // Gives the document's live model, not a snapshot: tests read committed values through it, and
    // one also writes through it to set up a state the page would not produce. It goes through the
    // fixture on every call, so it follows a replaced window.
    TAtsSettings &model() { return f->window->document().model(); }
    bool modified() { return f->window->document().isModified(); }
    QLabel *lError() { return f->find<QLabel>("lError"); }
    // Looks the button up by object name and hands it to the fixture's press.
    void press(const char *button) { f->press(f->find<QToolButton>(button)); }

private slots:
    // If a check fails here, Qt Test does not run the test slot that follows, so tests may count
    // on a loaded document and a window on screen.
    void init()
    {
        f = std::make_unique<WindowFixture>(office());
        // The visibility checks and simulated clicks need a window that is really shown, so wait
        // for it before anything else.
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        lv = TreeProbe(f->find<QTreeView>("lvAbonents"));
        QVERIFY(f->window->document().isLoaded());
    }

    // Runs after every test and adds two checks to it: no message box came up without a scripted
    // answer, and no scripted answer was left over. That is why tests can expect silence without
    // saying so, as when a button has nothing to do.
    void cleanup()
    {
        QVERIFY2(f->prompts->unexpected.isEmpty(), qPrintable(f->prompts->unexpected.join(" / ")));
        QVERIFY2(f->prompts->answers.isEmpty(), "scripted answers left unused");
        f.reset();
    }

    // Loading selects the first subscriber, which is why the panel is enabled and edNodes reads 1,
    // the row's position counted from one. Row 2 has AK=-1, and its channel column shows a word in
    // place of the number.
    void loadShowsModelInOrder()
    {
        QCOMPARE(column(lv, 0), (QStringList{"101", "102", "103"}));
        QCOMPARE(rowTexts(lv, 2)[1], u("Служба"));
        QCOMPARE(f->find<QLineEdit>("edNodes")->text(), QStringLiteral("1"));
        QVERIFY(f->find<QWidget>("pAbonentEdit")->isEnabled());
        QVERIFY(!lError()->isVisible());
        QVERIFY(!modified());
    }

    void newSubscriberDefaultsAndNoWarningUntilCommit()
    {
        // Both new subscribers get the number "0", so two presses are enough to make a duplicate
        // without typing anything.
        press("btAbonNew");
        press("btAbonNew");
        QCOMPARE(lv->topLevelItemCount(), 5);
        // Column by column: number, channel and description start as "0", the timeout in column 4
        // as -1, and the notification column stays blank while the option is off.
        QCOMPARE(rowTexts(lv, 4), (QStringList{"0", "0", "0", "", "-1", "", "", "", ""}));
        QVERIFY(modified());
        QVERIFY(lv->topLevelItem(4)->isSelected());
        QCOMPARE(lv->selectedItems().size(), 1);
        QCOMPARE(f->find<QLineEdit>("edAbonTimeout")->text(), QStringLiteral("-1"));
        QVERIFY(!lError()->isVisible()); // two numbers "0", but no check yet
        press("btAbonSave");
        QVERIFY(lError()->isVisible());
        QCOMPARE(lError()->text(), u("ВНИМАНИЕ!\r\n\r\nВ конфигурации присутствуют дублирующиеся значения номеров."));
        // The warning goes as soon as the numbers differ again.
        f->type(f->find<QLineEdit>("edAbonentNumber"), QStringLiteral("500"));
        // The last row becomes 500 and the other new one keeps "0", so no number is shared when
        // this commit repeats the check.
        press("btAbonSave");
        QVERIFY(!lError()->isVisible());
        QCOMPARE(model().Abonents[4]->Number.bytes(), QByteArray("500"));
    }

    // The warning names the shared numbers (ten at most) and a click on it
    // selects the first subscriber that has one of them.
    void warningNamesTheSharedNumbers_data()
    {
        // Each row gives the numbers to load, the text expected in the second label, and the
        // zero-based list row that a click on it must select.
        QTest::addColumn<QByteArray>("numbers"); // the subscribers' numbers, in order
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("selected");
        // The two 8s are in rows 1 and 3; the click goes to the earlier one.
        QTest::newRow("one pair") << QByteArray("7,8,9,8") << u("Повторяются номера: 8") << 1;
        // 6 occurs three times but is named once, and it comes after 5 because its first row is 1
        // while that of 5 is 0.
        QTest::newRow("in the order of their first subscriber")
            << QByteArray("5,6,5,6,6") << u("Повторяются номера: 5, 6") << 0;
        // Splitting at the commas gives four numbers, "1", "", "2" and "". The empty one is shared
        // by rows 1 and 3 and is shown as a word, since an empty name could not be seen.
        QTest::newRow("the empty number") << QByteArray("1,,2,") << u("Повторяются номера: (пустой)") << 1;
        // Eleven numbers occur twice. The first ten are named and the ellipsis stands for 11; the
        // single 30 at the end belongs to no pair.
        QTest::newRow("more than ten") << QByteArray("1,1,2,2,3,3,4,4,5,5,6,6,7,7,8,8,9,9,10,10,11,11,30")
                                       << u("Повторяются номера: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …") << 0;
    }

    // Turns the numbers into a configuration of its own and checks the warning straight after
    // loading, where no commit has been needed to bring it up.
    void warningNamesTheSharedNumbers()
    {
        QFETCH(QByteArray, numbers);
        QFETCH(QString, line);
        QFETCH(int, selected);
        QByteArray text;
        const QList<QByteArray> list = numbers.split(',');
        // The channels count up from 1, so the number is the one value the subscribers can share.
        for (int i = 0; i < list.size(); ++i)
            text += "[Number." + QByteArray::number(i) + "]\nService=\nNumber=" + list[i]
                    + "\nAK=" + QByteArray::number(i + 1) + "\n";
        f.reset(); // one window, and one set of scripted prompts, at a time
        f = std::make_unique<WindowFixture>(WindowFixture::text(text));
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        lv = TreeProbe(f->find<QTreeView>("lvAbonents"));
        auto *shared = f->find<QLabel>("lDuplicateNumbers");
        QVERIFY(lError()->isVisible());
        QCOMPARE(lError()->text(), u("ВНИМАНИЕ!\r\n\r\nВ конфигурации присутствуют дублирующиеся значения номеров."));
        QVERIFY(shared->isVisible());
        QCOMPARE(shared->text(), line);
        // Right under the sentence, as one warning.
        QCOMPARE(shared->x(), lError()->x());
        QVERIFY(shared->y() >= lError()->geometry().bottom());

        // Select the last row first, so that the click has something to change.
        lv->setCurrentItem(lv->topLevelItem(lv->topLevelItemCount() - 1));
        QTest::mouseClick(shared, Qt::LeftButton);
        QCOMPARE(lv->indexOfTopLevelItem(lv->currentItem()), selected);
        QCOMPARE(lv->selectedItems().size(), 1);
        QVERIFY(lv->topLevelItem(selected)->isSelected());
        // edNodes counts from one while the table's row counts from zero.
        QCOMPARE(f->find<QLineEdit>("edNodes")->text(), QString::number(selected + 1));
        QVERIFY(!modified());

        // Numbers made unique again: both lines go.
        f->type(f->find<QLineEdit>("edAbonentNumber"), QStringLiteral("unique-500"));
        // The click left the first sharing subscriber current, so the rename applies to it. For
        // 7,8,9,8 row 1 becomes unique and a single 8 remains; for 5,6,5,6,6 the 5s are settled
        // but the 6s still clash, and the test stops there.
        press("btAbonSave");
        if (line.contains(QStringLiteral(",")))
            return; // more numbers are still shared
        QVERIFY(!lError()->isVisible());
        QVERIFY(!shared->isVisible());
    }

    // The search box: which rows stay in sight for a text, in list order.
    void searchMatchesAnyShownColumn_data()
    {
        // The office configuration stays the same for every row; "shown" lists the numbers of the
        // rows expected to stay visible.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << QString() << QStringList{"101", "102", "103"};
        QTest::newRow("number part") << QStringLiteral("03") << QStringList{"103"};
        // 999 is no subscriber, but the column shows the stored list as it is, so the text can
        // still be found there.
        QTest::newRow("the intercept column") << QStringLiteral("999") << QStringList{"101"};
        QTest::newRow("description, any case") << QStringLiteral("BOSS") << QStringList{"102"};
        // The stored value is -1; the match is against the word displayed for it, and case is
        // ignored for Cyrillic letters too.
        QTest::newRow("the channels column as shown") << u("служба") << QStringList{"103"};
        // The letter is in "b-reception" and "A-boss" but not in "c-fax".
        QTest::newRow("several rows") << QStringLiteral("o") << QStringList{"101", "102"};
        QTest::newRow("none") << QStringLiteral("zzz") << QStringList();
    }

    void searchMatchesAnyShownColumn()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        auto *box = f->find<QLineEdit>("flAbonents");
        box->setText(text);
        QStringList visible;
        // Filtered rows are hidden, not removed, so the count and the indices still cover the
        // whole list.
        for (int r = 0; r < lv->topLevelItemCount(); ++r) {
            if (!lv->topLevelItem(r)->isHidden())
                visible.append(lv->topLevelItem(r)->text(0));
        }
        QCOMPARE(visible, shown);
        // Hiding never reorders or changes the configuration.
        QCOMPARE(column(lv, 0), (QStringList{"101", "102", "103"}));
        QCOMPARE(model().Abonents[0]->Number.bytes(), QByteArray("101"));
        QVERIFY(!modified());
    }

    // Follows one window through a filter that hides the selected row, a sort under a filter,
    // Escape, and a new subscriber. The steps build on each other, so their order matters.
    void searchKeepsTheSelectionOnShownRows()
    {
        auto *box = f->find<QLineEdit>("flAbonents");
        auto *panel = f->find<QWidget>("pAbonentEdit");
        QVERIFY(lv->topLevelItem(0)->isSelected());
        QVERIFY(panel->isEnabled());
        // The selected row goes out of sight: it is no longer selected, and the
        // panel follows the rule for no selection.
        box->setText(QStringLiteral("boss"));
        QVERIFY(!lv->topLevelItem(0)->isSelected());
        // No visible row is selected in place of the hidden one: "boss" leaves 102 in sight, yet
        // the selection is empty.
        QCOMPARE(lv->selectedItems().size(), 0);
        QVERIFY(!panel->isEnabled());

        // Sorting while filtered reorders the list and the model; the filter stays.
        box->setText(QStringLiteral("o"));
        // Emits the header's signal directly, which needs no mouse position.
        lv->header()->sectionClicked(0); // first click on "Номер": descending
        QCoreApplication::processEvents();
        // The text "o" matches 101 and 102. After the sort 103 is row 0 and must be the hidden
        // one, so the hiding has to follow the subscriber and not the row index.
        QCOMPARE(column(lv, 0), (QStringList{"103", "102", "101"}));
        QCOMPARE(model().Abonents[0]->Number.bytes(), QByteArray("103"));
        QVERIFY(lv->topLevelItem(0)->isHidden());
        QVERIFY(!lv->topLevelItem(1)->isHidden());
        QVERIFY(!lv->topLevelItem(2)->isHidden());

        // Escape in the box shows everything again.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Escape);
        QCOMPARE(box->text(), QString());
        for (int r = 0; r < lv->topLevelItemCount(); ++r)
            QVERIFY(!lv->topLevelItem(r)->isHidden());

        // A new subscriber is shown and selected whatever the box held.
        box->setText(QStringLiteral("zzz"));
        // A new subscriber holds nothing that matches "zzz". The page therefore clears the box, or
        // the row just created would be out of sight.
        press("btAbonNew");
        QCoreApplication::processEvents();
        QCOMPARE(box->text(), QString());
        QVERIFY(!lv->topLevelItem(3)->isHidden());
        QVERIFY(lv->topLevelItem(3)->isSelected());
    }

    // The same shortcut goes to a different box depending on the current tab.
    void ctrlFFindsTheSearchBoxOfThePageShown()
    {
        // Qt reports a focus widget for the application only while one of its windows is active.
        f->window->activateWindow();
        QTest::keyClick(f->window.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), f->find<QLineEdit>("flAbonents"));
        f->find<QTabWidget>("pcEdit")->setCurrentWidget(f->find<QWidget>("tsServices"));
        QTest::keyClick(f->window.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), f->find<QLineEdit>("flServices"));
    }

    // The candidate list of the intercept numbers has a search box of its own.
    void interceptCandidatesCanBeSearched()
    {
        // Lines read "number=description". Subscriber 101, selected on load, already intercepts
        // 102, which leaves "103=c-fax" as its candidate.
        const ListProbe candidates(f->find<QListView>("lbAddListIntercept"));
        auto *box = f->find<QLineEdit>("flInterceptCandidates");
        QVERIFY(candidates->count() > 0);
        box->setText(QStringLiteral("fax"));
        int shown = 0;
        for (int r = 0; r < candidates->count(); ++r) {
            if (!candidates->item(r)->isHidden()) {
                ++shown;
                QVERIFY(candidates->item(r)->text().contains(QStringLiteral("fax")));
            }
        }
        QCOMPARE(shown, 1);
    }

    void commitWays_data()
    {
        // The ways a pending edit gets committed; the number picks the branch in the test below.
        QTest::addColumn<int>("way");
        QTest::newRow("leaving the edit") << 0;
        QTest::newRow("clicking another item") << 1;
        QTest::newRow("the save button") << 2;
    }

    // Typing alone stays in the panel; each way out of the edit must write it to the model and the
    // list. Clicking another row is the delicate case: the commit has to go to the old record
    // before the panel loads the new one, or "Reception" would land on 102.
    void commitWays()
    {
        QFETCH(int, way);
        f->click(lv, 0);
        auto *desc = f->find<QLineEdit>("edAbonentDescription");
        f->type(desc, QStringLiteral("Reception"));
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("b-reception")); // typing alone commits nothing
        QVERIFY(!modified());
        if (way == 0)
            QTest::keyClick(desc, Qt::Key_Tab);
        else if (way == 1)
            f->click(lv, 1);
        else
            press("btAbonSave");
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("Reception"));
        QCOMPARE(lv->topLevelItem(0)->text(2), QStringLiteral("Reception"));
        QVERIFY(modified());
        // Hidden fields pass through every commit.
        QCOMPARE(model().Abonents[0]->Group.bytes(), QByteArray("G1"));
        QCOMPARE(model().Abonents[0]->NumInGroup, 4);
        // The record that was current took the edit, not the one clicked.
        QCOMPARE(model().Abonents[1]->Desc.bytes(), QByteArray("A-boss"));
        if (way == 1)
            QCOMPARE(f->find<QLineEdit>("edAbonentDescription")->text(), QStringLiteral("A-boss"));
    }

    // The save action is triggered while the cursor is still in the edit, so the page has to
    // commit the typed text before the file is written.
    void saveCommitsThePendingEdit()
    {
        f->type(f->find<QLineEdit>("edAbonentDescription"), QStringLiteral("typed"));
        // Saving reports with one message box, so its answer is queued first.
        f->prompts->answerMessage(Prompts::Ok);
        f->window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QFile file(f->file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(SettingsText::parse(file.readAll()).value("Number.0", "Desc", {}), QByteArray("typed"));
        QVERIFY(!modified());
        // The focus came back to the edit it left.
        QCOMPARE(QApplication::focusWidget(), f->find<QLineEdit>("edAbonentDescription"));
    }

    // Leaving an edit is a moment to commit, but unchanged text must not mark the document as
    // modified.
    void tabbingThroughCommitsNothing()
    {
        auto *number = f->find<QLineEdit>("edAbonentNumber");
        number->setFocus(Qt::MouseFocusReason);
        // The focus moves with every Tab, so the receiver is asked for again on each turn.
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(!modified());
    }

    // Text that is no integer is accepted without a message and stored as -1, the value a new
    // subscriber starts with; the list shows the stored value, not the typed one.
    void nonIntegerTimeoutIsStoredAsMinusOne()
    {
        f->type(f->find<QLineEdit>("edAbonTimeout"), QStringLiteral("soon"));
        press("btAbonSave");
        QCOMPARE(model().Abonents[0]->TimeOut, -1);
        QCOMPARE(lv->topLevelItem(0)->text(4), QStringLiteral("-1"));
    }

    // Unlike the text edits, the box needs no further step: the click itself writes the model and
    // the list.
    void checkBoxCommitsOnClick()
    {
        QTest::mouseClick(f->find<QCheckBox>("cbIncomingNotification"), Qt::LeftButton);
        QCOMPARE(model().Abonents[0]->IncomingNotification, quint8(1));
        QCOMPARE(lv->topLevelItem(0)->text(5), u("Да"));
        QVERIFY(modified());
        // Loading another subscriber sets the box without committing.
        f->window->document().setModified(false);
        // The flag was cleared just before, so if setting the box from code counted as a click, it
        // would show up here.
        f->click(lv, 1);
        QVERIFY(!f->find<QCheckBox>("cbIncomingNotification")->isChecked());
        QVERIFY(!modified());
    }

    // With two rows selected the panel belongs to neither, so it is disabled and the save button
    // writes nothing.
    void multiSelectionDisablesThePanel()
    {
        f->click(lv, 0);
        f->type(f->find<QLineEdit>("edAbonentDescription"), QStringLiteral("typed"));
        // Ctrl adds row 1 to the selection and makes it current, which is what commits the text
        // typed for row 0.
        f->click(lv, 1, Qt::ControlModifier);
        QCOMPARE(lv->selectedItems().size(), 2);
        QVERIFY(!f->find<QWidget>("pAbonentEdit")->isEnabled());
        // The pending edit went into the subscriber that was current.
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("typed"));
        f->window->document().setModified(false);
        // Row 1 is now current while the panel was filled for row 0; a save that went by the
        // current row alone could put "typed" into 102.
        press("btAbonSave");
        QCOMPARE(model().Abonents[1]->Desc.bytes(), QByteArray("A-boss"));
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("typed"));
        QVERIFY(!modified());
        // Deselecting one of the two shows the other one.
        f->click(lv, 1, Qt::ControlModifier);
        // Ctrl on row 1 deselects it but leaves it current. The panel must therefore follow the
        // selected row, 101, whose description is now "typed".
        QCOMPARE(lv->selectedItems().size(), 1);
        QVERIFY(f->find<QWidget>("pAbonentEdit")->isEnabled());
        QCOMPARE(f->find<QLineEdit>("edAbonentDescription")->text(), QStringLiteral("typed"));
        f->click(lv, 2);
        QVERIFY(f->find<QWidget>("pAbonentEdit")->isEnabled());
    }

    // Covers both ways to delete, the key and the button, and both questions, the one naming a
    // single subscriber and the one for several.
    void deleteAsksFirst()
    {
        f->click(lv, 1);
        // Declining has to leave the list and the modified flag as they were.
        f->prompts->answerMessage(Prompts::No);
        QTest::keyClick(lv, Qt::Key_Delete);
        auto q = f->prompts->messages().last();
        QCOMPARE(q.caption, u("Удаление"));
        QCOMPARE(q.text, u("Удалить 102?"));
        QCOMPARE(q.icon, Prompts::Icon::Warning);
        QCOMPARE(q.buttons, int(Prompts::Yes | Prompts::No | Prompts::Cancel));
        QCOMPARE(lv->topLevelItemCount(), 3);
        QVERIFY(!modified());

        f->prompts->answerMessage(Prompts::Yes);
        press("btAbonDel");
        QCOMPARE(column(lv, 0), (QStringList{"101", "103"}));
        QCOMPARE(model().Abonents.size(), size_t(2));
        QVERIFY(modified());
        // Row 1 was deleted, and the selection moves to row 0 so that the panel still has a
        // subscriber.
        QVERIFY(lv->topLevelItem(0)->isSelected());
        // The masks lose the number at once.
        QCOMPARE(model().IncomingMasks[0]->Numbers, QByteArray("101,103"));

        // Shift extends the selection from row 0 to row 1, which is everything left after the
        // first deletion.
        f->click(lv, 0);
        f->click(lv, 1, Qt::ShiftModifier);
        f->prompts->answerMessage(Prompts::Yes);
        press("btAbonDel");
        QCOMPARE(f->prompts->messages().last().text, u("Удалить выделенные номера?"));
        QCOMPARE(lv->topLevelItemCount(), 0);
        QVERIFY(!f->find<QWidget>("pAbonentEdit")->isEnabled());
        QCOMPARE(model().IncomingMasks[0]->Numbers, QByteArray());
        // With nothing left, a commit writes nothing.
        press("btAbonSave");
        QCOMPARE(model().Abonents.size(), size_t(0));
    }

    // Insert works with and without Shift, so three rows become five.
    void insertKeyCreates()
    {
        lv->setFocus();
        QTest::keyClick(lv, Qt::Key_Insert);
        QTest::keyClick(lv, Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(lv->topLevelItemCount(), 5);
        // Keys typed into an edit create and delete nothing.
        auto *number = f->find<QLineEdit>("edAbonentNumber");
        number->setFocus();
        QTest::keyClick(number, Qt::Key_Insert);
        QTest::keyClick(number, Qt::Key_Delete);
        QCOMPARE(lv->topLevelItemCount(), 5);
    }

    // The colour follows the typed text before any commit. Red means that another subscriber has
    // the number; the subscriber's own stored number is not a clash, so typing 101 back restores
    // the normal colour.
    void numberColour()
    {
        auto *number = f->find<QLineEdit>("edAbonentNumber");
        const QColor normal = number->palette().color(QPalette::Text);
        f->type(number, QStringLiteral("102"));
        QCOMPARE(number->palette().color(QPalette::Text), QColor(255, 0, 0));
        f->type(number, QStringLiteral("101")); // its own committed number
        QCOMPARE(number->palette().color(QPalette::Text), normal);
        f->type(number, QStringLiteral("900")); // a service's number does not count
        QCOMPARE(number->palette().color(QPalette::Text), normal);
    }

    // Moves numbers between the intercept list and the candidates of subscriber 101. Both are
    // rebuilt around the same rule: a subscriber is offered as a candidate while it is not in the
    // list, and the edited subscriber itself is not offered.
    void interceptLists()
    {
        const ListProbe intercept(f->find<QListView>("lbInterceptList"));
        const ListProbe candidates(f->find<QListView>("lbAddListIntercept"));
        // 999 names no subscriber: not shown.
        QCOMPARE(lines(intercept), (QStringList{"102=A-boss"}));
        QCOMPARE(lines(candidates), (QStringList{"103=c-fax"}));
        QVERIFY(candidates->item(0)->isSelected());
        press("btInterceptListAdd");
        QCOMPARE(lines(intercept), (QStringList{"102=A-boss", "103=c-fax"}));
        QVERIFY(lines(candidates).isEmpty());
        // The stored list is written from the lines shown, so the first change also drops 999,
        // which had no line: "102,999" becomes "102,103".
        QCOMPARE(model().Abonents[0]->InterceptList.bytes(), QByteArray("102,103"));
        QCOMPARE(lv->topLevelItem(0)->text(6), QStringLiteral("102,103"));
        QVERIFY(modified());
        press("btInterceptListAdd"); // nothing left to add
        QCOMPARE(intercept->count(), 2);

        intercept->setCurrentRow(0);
        press("btInterceptListDel");
        QCOMPARE(lines(intercept), (QStringList{"103=c-fax"}));
        // A number taken out of the list is offered again as a candidate.
        QCOMPARE(lines(candidates), (QStringList{"102=A-boss"}));
        QCOMPARE(intercept->currentRow(), 0);
        QCOMPARE(model().Abonents[0]->InterceptList.bytes(), QByteArray("103"));

        // A double click adds as the button does.
        const ListRow line = candidates->item(0);
        // The click position is worked out from the line's own rectangle, a little inside its left
        // edge and halfway down.
        candidates->setCurrentItem(line);
        const QRect r = candidates->visualItemRect(line);
        QTest::mouseClick(candidates->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
        QTest::mouseDClick(candidates->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
        // A number is added at the end and not sorted in, hence 103 before 102.
        QCOMPARE(model().Abonents[0]->InterceptList.bytes(), QByteArray("103,102"));
    }

    void interceptDuplicateIsRefused()
    {
        // Writes a doubled number past the page, because adding through the page is refused. The
        // two clicks after it leave subscriber 101 and come back, so that the panel loads the new
        // value.
        model().Abonents[0]->InterceptList = "102,102";
        f->click(lv, 1);
        f->click(lv, 0);
        const ListProbe intercept(f->find<QListView>("lbInterceptList"));
        const ListProbe candidates(f->find<QListView>("lbAddListIntercept"));
        QCOMPARE(intercept->count(), 2);
        // Removing the second 102 leaves the first one in place but also puts 102 among the
        // candidates. It is then in both lists, and adding it once more meets the duplicate check.
        intercept->setCurrentRow(1);
        press("btInterceptListDel");
        candidates->setCurrentRow(candidates->count() - 1);
        QCOMPARE(candidates->currentItem()->text(), QStringLiteral("102=A-boss"));
        f->prompts->answerMessage(Prompts::Ok);
        press("btInterceptListAdd");
        const auto m = f->prompts->messages().last();
        QCOMPARE(m.text, u("Абонент \"102=A-boss\" уже есть в списке."));
        QCOMPARE(m.caption, u("Управление Корван Острел"));
        QCOMPARE(m.icon, Prompts::Icon::Error);
        QCOMPARE(intercept->count(), 1);
    }

    // Fills the list close to its limit and tries to add one more number; the addition must be
    // refused with a message and change nothing.
    void interceptListNeverPassesItsCapacity()
    {
        QByteArray body;
        QByteArray list;
        for (int i = 0; i < 12; ++i) {
            // A number is 99 equal digits and a letter, 100 characters in all. The digits repeat
            // after nine subscribers, so 0 and 9 both use 1, and the letter keeps them apart.
            const QByteArray number = QByteArray(99, char('1' + i % 9)) + char('a' + i);
            body += "[Number." + QByteArray::number(i) + "]\nService=\nNumber=" + number + "\nAK=1\n";
            // Numbers 1 to 10 go into the list of subscriber 0: ten times 100 characters plus nine
            // commas make 1009. Number 11 stays out as the one candidate, and with its comma it
            // would bring the total to 1110, over 1024.
            if (i >= 1 && i <= 10)
                list += (list.isEmpty() ? "" : ",") + number;
        }
        // The list is complete only after the loop, so it is put into the first section
        // afterwards. The closing bracket in the pattern keeps [Number.10] from matching.
        body.replace("[Number.0]\nService=\n", "[Number.0]\nService=\nInterceptList=" + list + "\n");
        f.reset();
        f = std::make_unique<WindowFixture>(WindowFixture::text(body.constData()));
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        QCOMPARE(f->find<QListWidget>("lbInterceptList")->count(), 10);
        f->prompts->answerMessage(Prompts::Ok);
        press("btInterceptListAdd");
        QCOMPARE(f->prompts->messages().last().text,
                 u("Список номеров для перехвата не может быть длиннее 1024 символов."));
        QCOMPARE(f->find<QListWidget>("lbInterceptList")->count(), 10);
        QCOMPARE(f->find<QListWidget>("lbAddListIntercept")->count(), 1);
        QCOMPARE(model().Abonents[0]->InterceptList.bytes(), list);
    }

    // Clicks the real header, a few pixels inside a section. Sorting reorders the model together
    // with the list, and that order is what gets saved.
    void sorting()
    {
        QHeaderView *header = lv->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(column(lv, 0), (QStringList{"103", "102", "101"}));
        // The list starts in ascending order, so the first click on the number column turns it
        // round and the second restores it.
        QCOMPARE(model().Abonents[0]->Number.bytes(), QByteArray("103"));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(column(lv, 0), (QStringList{"101", "102", "103"}));
        // Text columns: ascending first, letter case aside.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 5, 5));
        QCOMPARE(column(lv, 2), (QStringList{"A-boss", "b-reception", "c-fax"}));
        QCOMPARE(model().Abonents[1]->Desc.bytes(), QByteArray("b-reception"));
        // A new item goes to the end, out of order; saving keeps the list order.
        press("btAbonNew");
        // Sorting happens on the click and is not kept up afterwards: the new "0" stays last
        // although the rows are ordered by description.
        QCOMPARE(column(lv, 0).last(), QStringLiteral("0"));
        f->prompts->answerMessage(Prompts::Ok);
        f->window->WriteSettings(f->file);
        const SettingsText saved = SettingsText::parse([&] {
            QFile file(f->file);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }());
        // By description the order is 102, 101, 103, and then the new subscriber, so section 0
        // holds 102 and section 3 holds "0". In the loaded text section 3 was a service.
        QCOMPARE(saved.value("Number.0", "Number", {}), QByteArray("102"));
        QCOMPARE(saved.value("Number.3", "Number", {}), QByteArray("0"));
    }

    // The old number leaves the mask and the new one does not take its place: 101,102,103 becomes
    // 101,103, without 202.
    void renamingDropsTheOldNumberFromMasks()
    {
        f->click(lv, 1);
        f->type(f->find<QLineEdit>("edAbonentNumber"), QStringLiteral("202"));
        QTest::keyClick(f->find<QLineEdit>("edAbonentNumber"), Qt::Key_Tab);
        QCOMPARE(model().IncomingMasks[0]->Numbers, QByteArray("101,103"));
        QCOMPARE(lv->topLevelItem(1)->text(0), QStringLiteral("202"));
    }

    // The services page keeps the same rule as the subscribers page: with two rows selected the
    // panel is disabled and saving changes neither record.
    void servicesSaveWithTwoSelectedWritesNeither()
    {
        f->find<QTabWidget>("pcEdit")->setCurrentWidget(f->find<QWidget>("tsServices"));
        const TreeProbe ls(f->find<QTreeView>("lvServices"));
        f->click(ls, 0);
        f->click(ls, 1, Qt::ControlModifier);
        QCOMPARE(ls->selectedItems().size(), 2);
        QVERIFY(!f->find<QWidget>("pServiceEdit")->isEnabled());
        // Clears the flag so that the last check sees the effect of the save button alone.
        f->window->document().setModified(false);
        press("btServiceSave");
        QCOMPARE(model().Services[0]->Service.bytes(), QByteArray("900"));
        QCOMPARE(model().Services[0]->Desc.bytes(), QByteArray("voice"));
        QCOMPARE(model().Services[1]->Service.bytes(), QByteArray("901"));
        QCOMPARE(model().Services[1]->Desc.bytes(), QByteArray("menu"));
        QVERIFY(!modified());
    }

    // Walks through the services page in one window: loading, number colour, commit, keys, a new
    // service and sorting. Numbers are compared within the services only, so one shared with a
    // subscriber gives neither a red edit nor a warning.
    void servicesPage()
    {
        auto *tabs = f->find<QTabWidget>("pcEdit");
        tabs->setCurrentWidget(f->find<QWidget>("tsServices"));
        const TreeProbe ls(f->find<QTreeView>("lvServices"));
        QCOMPARE(column(ls, 0), (QStringList{"900", "901"}));
        QCOMPARE(rowTexts(ls, 0), (QStringList{"900", "5", "voice"}));
        auto *number = f->find<QLineEdit>("edServiceNumber");
        const QColor normal = number->palette().color(QPalette::Text);
        // 901 is the other service, so it turns red; 101 belongs to a subscriber and does not
        // count here.
        f->type(number, QStringLiteral("901"));
        QCOMPARE(number->palette().color(QPalette::Text), QColor(255, 0, 0));
        f->type(number, QStringLiteral("101"));
        QCOMPARE(number->palette().color(QPalette::Text), normal);
        // No integer, so the commit below stores -1 as the scenario index, as the timeout does for
        // subscribers.
        f->type(f->find<QLineEdit>("edServiceScn"), QStringLiteral("x"));
        QTest::mouseClick(f->find<QToolButton>("btServiceSave"), Qt::LeftButton);
        QCOMPARE(model().Services[0]->Service.bytes(), QByteArray("101"));
        QCOMPARE(model().Services[0]->ServiceScn, -1);
        // A service sharing a subscriber's number gives no warning.
        QVERIFY(lError()->isHidden());
        // Insert and Delete do nothing on the services list.
        ls->setFocus();
        QTest::keyClick(ls, Qt::Key_Insert);
        QTest::keyClick(ls, Qt::Key_Delete);
        QCOMPARE(ls->topLevelItemCount(), 2);
        QTest::mouseClick(f->find<QToolButton>("btServiceNew"), Qt::LeftButton);
        // A new service starts with number "0", scenario index -1 and description "0", and goes to
        // the end.
        QCOMPARE(rowTexts(ls, 2), (QStringList{"0", "-1", "0"}));
        // The second header sorts by the scenario index as a number.
        QHeaderView *header = ls->header();
        // The indices at this point are -1 from the "x" above, 6, and -1 from the new service, so
        // the first click sorts them ascending.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
        QCOMPARE(column(ls, 1), (QStringList{"-1", "-1", "6"}));
    }
};

// Lets main create the class without seeing its declaration. The caller owns the object; main puts
// it into a unique_ptr and deletes it before making the next one.
QObject *makeTestAbonents()
{
    return new TestAbonents;
}

#include "test_abonents.moc"
