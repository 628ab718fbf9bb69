// A day's work from the keyboard, in Russian, with nothing cut off: the search
// leads to the entry, Ctrl+G goes to a number, the window names fields by their
// captions, and the status bar says what a command did.

#include "app/CheckWindow.h"
#include "app/ChangesDialog.h"
#include "settings/AtsSettings.h"
#include "checks/ConfigCheck.h"
#include "settings/Cp1251.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Builds five subscribers, two services and two incoming masks. 4999 is both a subscriber and a
// service, so a jump to that number must depend on the page shown. 49990 begins with 4999, so a
// match by prefix would find more than one subscriber.
QByteArray office()
{
    QByteArray body;
    // 4999 also stands in a description and in channels of others: Enter must
    // still reach the subscriber whose number it is.
    const char *const rows[][3] = {{"101", "1", "Склад 4999"},
                                   {"4999", "7", "Дежурный"},
                                   {"102", "4999", "Бухгалтерия"},
                                   {"49990", "8", "Охрана"},
                                   {"103", "9", "Переговорная"}};
    int n = 0;
    // Each row gives number, channels and description. The counter runs from 0 to 4, and the
    // services added after the loop go on with sections 5 and 6. Descriptions are turned into
    // Windows-1251 bytes; the other two values are plain ASCII digits.
    for (const auto &r : rows) {
        body += "[Number." + QByteArray::number(n++) + "]\nService=\nNumber=" + r[0] + "\nAK=" + r[1]
                + "\nDesc=" + cp1251::encode(QString::fromUtf8(r[2])) + "\n";
    }
    body += "[Number.5]\nService=900\nServiceScn=5\nDesc=menu\n[Number.6]\nService=4999\nServiceScn=1\nDesc=x\n"
            "[IncomingMask.0]\nMask=*\nNumbers=101\n[IncomingMask.1]\nMask=495\nNumbers=4999\n";
    return WindowFixture::text(body.constData());
}

// Whether a label shows its whole text, or says with "…" that it does not.
bool shownWhole(const QLabel *label)
{
    // A wrapped label breaks its text into lines, so a width for one line says nothing about it.
    // An empty label has nothing to cut.
    if (label->wordWrap() || label->text().isEmpty() || label->text().contains(QChar(0x2026)))
        return true;
    // Scrolled out of sight in a tall panel is no cut: the panel scrolls.
    if (label->visibleRegion().isEmpty())
        return true;
    // The visible region leaves out what a parent or a scroll area clips, which the label's own
    // width would not show. A text 80 pixels wide with a margin of 2 needs 84, so a visible width
    // of 83 counts as cut.
    const int seen = label->visibleRegion().boundingRect().width();
    return seen >= label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
}

} // namespace

// Each test, and each row of a data-driven one, runs on a fresh window with office() unless it
// opens another text. Answers to dialogs are queued before the key or action that raises them, and
// cleanup() checks that none is left over.
class TestComfort : public QObject
{
    Q_OBJECT

private:
    // Holds the window under test and its scripted prompts. Controls found through it must not be
    // used after a test calls open() again.
    std::unique_ptr<WindowFixture> f;

    TAtsSettings &model() { return f->window->document().model(); }
    QAction *action(const char *name) { return f->window->findChild<QAction *>(QLatin1String(name)); }
    void show(const char *page) { f->find<QTabWidget>("pcEdit")->setCurrentWidget(f->find<QWidget>(page)); }
    // The temporary message of the status bar. It is empty once the message has been cleared, so
    // tests read it right after the command.
    QString statusMessage() { return f->window->statusBar()->currentMessage(); }
    void open(const QByteArray &text)
    {
        // The first window goes before the second is made, so two never live at once.
        f.reset();
        f = std::make_unique<WindowFixture>(text);
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        QVERIFY(f->window->document().isLoaded());
    }

private slots:
    void init() { open(office()); }

    void cleanup()
    {
        // Read before the fixture is dropped, since the prompts belong to it.
        QVERIFY2(f->prompts->unexpected.isEmpty(), qPrintable(f->prompts->unexpected.join(" / ")));
        QVERIFY2(f->prompts->answers.isEmpty(), "scripted answers left unused");
        f.reset();
    }

    // ---- from the search to the entry -------------------------------------

    void searchLeadsToTheEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("selected"); // the number selected and shown in the panel
        // Every row holds 4999 somewhere; Enter takes the one whose number it is.
        QTest::newRow("Enter: the number typed") << "4999" << int(Qt::Key_Return) << "4999";
        // Qt gives the main Enter key and the one on the keypad different key codes, so each needs
        // its own row.
        QTest::newRow("Enter on the keypad") << "4999" << int(Qt::Key_Enter) << "4999";
        QTest::newRow("Down: the first row shown") << "4999" << int(Qt::Key_Down) << "101";
        // No subscriber has the number 499 exactly, so Enter falls back to the first row shown:
        // 101, whose description contains "4999".
        QTest::newRow("Enter without such a number: the first row shown") << "499" << int(Qt::Key_Return) << "101";
        QTest::newRow("Enter on an empty search: the first row") << "" << int(Qt::Key_Return) << "101";
    }

    void searchLeadsToTheEntry()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, selected);
        auto *search = f->find<QLineEdit>("flAbonents");
        QVERIFY(search);
        const TreeProbe list = f->find<QTreeWidget>("lvAbonents");
        f->click(list, 4); // another entry first, so the panel must change
        search->setFocus(Qt::ShortcutFocusReason);
        QTest::keyClicks(search, typed);
        // The event for Key_Enter carries the keypad modifier, as a real press on the keypad does.
        QTest::keyClick(search, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // The key must move the focus from the search to the list, and that may take a turn of the
        // event loop.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list.view()));
        QCOMPARE(f->find<QLineEdit>("edAbonentNumber")->text(), selected);
        QCOMPARE(search->text(), typed); // the search stays as it was
        // Row 4 was selected at the start. One selected row with the expected number shows that
        // the old selection was replaced, not extended.
        const QModelIndexList rows = list.view()->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].data().toString(), selected);
        // Up from the first row shown goes back to the search.
        if (selected == QLatin1String("101")) {
            // This holds just for the top row shown. With 4999 selected, the row of 101 is still
            // above it, so Up would move within the list instead.
            QTest::keyClick(list.view(), Qt::Key_Up);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(search));
        }
    }

    void goToNumber_data()
    {
        // Page to start from, text typed into the prompt, object name of the edit that must then
        // show it, and the prompt's wording. The page of masks has no numbers of its own, so there
        // the prompt asks for a subscriber.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found"); // the edit that must show it; empty: not found
        QTest::addColumn<QString>("prompt");
        QTest::newRow("a subscriber") << "tsAbonents"
                                      << "103"
                                      << "edAbonentNumber"
                                      << "Номер абонента:";
        QTest::newRow("a subscriber from a page without numbers") << "tsMasks"
                                                                  << "4999"
                                                                  << "edAbonentNumber"
                                                                  << "Номер абонента:";
        // A subscriber 4999 exists too. The service's edit must show it, because the search starts
        // from the page of services.
        QTest::newRow("a service") << "tsServices"
                                   << "4999"
                                   << "edServiceNumber"
                                   << "Номер службы:";
        QTest::newRow("an incoming mask") << "tsIncoming"
                                          << "495"
                                          << "edIncomingMask"
                                          << "Маска входящих:";
        QTest::newRow("an unknown number") << "tsAbonents"
                                           << "777"
                                           << ""
                                           << "Номер абонента:";
    }

    void goToNumber()
    {
        QFETCH(QString, page);
        QFETCH(QString, typed);
        QFETCH(QString, found);
        QFETCH(QString, prompt);
        // A search that hides the entry is cleared on the way.
        auto *search = f->find<QLineEdit>("flAbonents");
        // "Склад" matches the description of 101 alone, so the filter hides 103 and 4999, the
        // subscribers the rows look for.
        search->setText(QStringLiteral("Склад"));
        show(qPrintable(page));
        // Answers are used in the order of the dialogs: first the number, then, for an unknown
        // one, the OK on the message that it was not found.
        f->prompts->answerInput(typed);
        if (found.isEmpty())
            f->prompts->answerMessage(Prompts::Ok);
        QTest::keyClick(f->window.get(), Qt::Key_G, Qt::ControlModifier);
        // Picks the input by its kind, because with an unknown number a message follows it in the
        // list of prompts shown.
        const auto input = std::find_if(f->prompts->shown.begin(), f->prompts->shown.end(),
                                        [](const auto &s) { return s.kind == ScriptedPrompts::Kind::Input; });
        QVERIFY(input != f->prompts->shown.end());
        QCOMPARE(input->caption, u("Перейти к номеру"));
        // Nothing may follow the "|" after the prompt.
        QCOMPARE(input->text, prompt + QLatin1Char('|'));
        if (found.isEmpty()) {
            QCOMPARE(f->prompts->messages().last().text, u("Номер абонента «777» не найден."));
            return;
        }
        auto *edit = f->find<QLineEdit>(qPrintable(found));
        QVERIFY(edit->window()->isVisible());
        QTRY_COMPARE(edit->text(), typed);
        // Checks that the edit's page is really the one on top, not just that the edit was filled
        // on a hidden page.
        QVERIFY(edit->isVisibleTo(f->window.get()));
        // The search must be cleared when a subscriber it hides is found. Jumps to a service or a
        // mask don't check it.
        if (found == QLatin1String("edAbonentNumber"))
            QCOMPARE(search->text(), QString());
    }

    // ---- Russian in every window ------------------------------------------

    void fieldsAreNamedByTheirCaptions()
    {
        // The time-out of 101 is negative, and both subscribers have channel 1. The check must
        // list these two findings in that order, with captions in column 3 instead of the keys
        // Timeout and AK.
        open(WindowFixture::text("[Number.0]\nService=\nNumber=101\nAK=1\nTimeout=-5\n"
                                 "[Number.1]\nService=\nNumber=102\nAK=1\n"));
        action("miCheck")->trigger();
        auto *check = f->window->findChild<CheckWindow *>(QStringLiteral("CheckWindow"));
        QVERIFY(check);
        QStringList fields;
        for (int r = 0; r < check->list()->topLevelItemCount(); ++r)
            fields << check->list()->topLevelItem(r)->text(3);
        QCOMPARE(fields, (QStringList{u("Таймаут на ответ, мс"), u("Каналы")}));
        check->close();

        // The change preview of a save: the settings text's own "Timeout" too.
        f->click(f->find<QTreeWidget>("lvAbonents"), 0);
        f->type(f->find<QLineEdit>("edAbonTimeout"), QStringLiteral("7000"));
        f->type(f->find<QLineEdit>("edAbonentDescription"), u("Касса"));
        // Taking the focus from the description makes QLineEdit emit editingFinished, so the edit
        // is over before the changes are asked for.
        f->find<QTreeView>("lvAbonents")->setFocus();
        QStringList rows;
        // Runs inside trigger() below and fills rows by reference, so rows is declared outside and
        // read once trigger() has returned.
        f->prompts->inspectDialog = [&rows](QDialog &d) {
            auto *tree = d.findChild<QTreeWidget *>(QStringLiteral("tvChanges"));
            // The tree has two levels, groups and the changes under them. Column 0 of each change
            // gives the entry and the field's caption, such as "101, Описание".
            for (int g = 0; g < tree->topLevelItemCount(); ++g) {
                for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i)
                    rows << tree->topLevelItem(g)->child(i)->text(0);
            }
        };
        // The preview is closed without accepting; the test needs just the texts read while it was
        // open.
        f->prompts->answerDialog(QDialog::Rejected, std::nullopt);
        action("miShowChanges")->trigger();
        QCOMPARE(rows, (QStringList{u("101, Таймаут на ответ, мс"), u("101, Описание")}));
    }

    // ---- nothing cut off ----------------------------------------------------

    void nothingIsCutOff_data()
    {
        QTest::addColumn<bool>("narrowest");
        QTest::newRow("1366 × 768") << false;
        QTest::newRow("the narrowest the window allows") << true;
    }

    void nothingIsCutOff()
    {
        QFETCH(bool, narrowest);
        // Repeated numbers: the warning and its list of numbers take room too.
        QFile example(QStringLiteral(KORVAN_EXAMPLES "/office.def"));
        QVERIFY(example.open(QIODevice::ReadOnly));
        QByteArray text = example.readAll();
        // Makes 103 a second 101, so the warning about repeated numbers appears. The pattern
        // includes CRLF, so it matches a whole line end and not a longer number such as 1030. If
        // nothing matched, the check of lError below would fail.
        text.replace("Number=103\r\n", "Number=101\r\n");
        open(text);
        TfrmKorvan_Main *w = f->window.get();
        if (narrowest) {
            w->resize(w->minimumSizeHint().width(), w->minimumSizeHint().height());
        } else {
            // From the first start's size, as a user maximises the window.
            w->resize(1180, 680);
            QCoreApplication::processEvents();
            w->resize(1366, 768 - 30); // a taskbar or a title bar takes the rest
        }
        QCoreApplication::processEvents();
        // Without the warning on screen the pages would have more room than the test means to give
        // them.
        QVERIFY(f->find<QLabel>("lError")->isVisible());
        auto *tabs = f->find<QTabWidget>("pcEdit");
        for (int t = 0; t < tabs->count(); ++t) {
            // Tabs the window hides can't be seen by a user, and the help page is left out of the
            // check.
            if (!tabs->isTabVisible(t) || tabs->widget(t)->objectName() == QLatin1String("tsHelp"))
                continue;
            // A page must be the current one and laid out before its labels have a visible region
            // to measure, hence the processEvents() after the switch.
            tabs->setCurrentIndex(t);
            QCoreApplication::processEvents();
            QWidget *page = tabs->widget(t);
            for (QLabel *label : page->findChildren<QLabel *>()) {
                if (label->isVisible())
                    QVERIFY2(shownWhole(label), qPrintable(tabs->tabText(t) + u(": ") + label->text()));
            }
            // QTreeWidget derives from QTreeView, so this finds both kinds of list.
            for (QTreeView *view : page->findChildren<QTreeView *>()) {
                if (!view->isVisible())
                    continue;
                QHeaderView *header = view->header();
                // Adds up the widths of the columns not hidden. On the 1366 pixel window the sum
                // must not exceed the viewport; columns of 300, 400 and 200 need 900 there, or the
                // list would have to scroll sideways.
                int total = 0;
                for (int c = 0; c < header->count(); ++c) {
                    if (header->isSectionHidden(c))
                        continue;
                    total += header->sectionSize(c);
                    // A narrower column elides its caption, which its tooltip gives whole.
                    if (header->sectionSize(c) < header->sectionSizeHint(c)) {
                        // With ElideNone the caption would be cut without a sign. The tooltip must
                        // equal the caption, so the full text can still be read.
                        QVERIFY2(header->textElideMode() != Qt::ElideNone,
                                 qPrintable(view->model()->headerData(c, Qt::Horizontal).toString()));
                        QCOMPARE(view->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole),
                                 view->model()->headerData(c, Qt::Horizontal));
                    }
                }
                // Maximised on a common screen, every column is in sight.
                if (!narrowest)
                    QVERIFY2(total <= view->viewport()->width(), qPrintable(QStringLiteral("%1: %2 > %3")
                                                                                .arg(view->objectName())
                                                                                .arg(total)
                                                                                .arg(view->viewport()->width())));
            }
        }
        // The list under the warning keeps room for a few entries.
        tabs->setCurrentWidget(f->find<QWidget>("tsAbonents"));
        QCoreApplication::processEvents();
        if (!narrowest) {
            const ListProbe candidates = f->find<QListWidget>("lbAddListIntercept");
            QListView *view = candidates.view();
            // Measures the part of the list in sight, not its full height, which may reach below
            // the panel's edge. With rows 18 pixels high, at least 54 must show.
            QVERIFY2(view->viewport()->visibleRegion().boundingRect().height() >= 3 * view->sizeHintForRow(0),
                     qPrintable(QString::number(view->viewport()->visibleRegion().boundingRect().height())));
        }
        // The status bar: a long target is elided in the middle, whole in its tooltip.
        for (QLabel *label : w->statusBar()->findChildren<QLabel *>()) {
            if (label->isVisible())
                QVERIFY2(shownWhole(label), qPrintable(label->text()));
        }
    }

    void longSaveTargetIsElidedInTheMiddle()
    {
        TfrmKorvan_Main *w = f->window.get();
        // Takes the least width the window's own hint allows and keeps the height, to press the
        // target label as hard as possible.
        w->resize(w->minimumSizeHint().width(), w->height());
        QCoreApplication::processEvents();
        auto *target = f->find<QLabel>("sbTarget");
        const QString full = target->toolTip();
        QVERIFY(full.endsWith(QStringLiteral("office.def")));
        // Whether the path fits depends on its length and on the font, so both outcomes are
        // checked. Too long, the text must keep its first five characters and the file name around
        // the "…"; otherwise it must equal the tooltip.
        if (target->fontMetrics().horizontalAdvance(full) > target->contentsRect().width()) {
            QVERIFY2(target->text().contains(QChar(0x2026)), qPrintable(target->text()));
            QVERIFY(target->text().endsWith(QStringLiteral("office.def")));
            QVERIFY(target->text().startsWith(full.left(5)));
        } else {
            QCOMPARE(target->text(), full);
        }
    }

    // ---- a word after each command ------------------------------------------

    void exportSaysWhatItWrote()
    {
        const QString path = QDir(f->dir.path()).filePath(QStringLiteral("out.csv"));
        f->prompts->answerSave(path);
        action("miExportCsv")->trigger();
        QVERIFY(QFile::exists(path));
        // Five is the number of subscribers in office(); the two services belong to another list
        // and are not counted.
        QCOMPARE(statusMessage(), u("Экспортировано 5 строк: ") + path);
    }

    void severalSelectedAreCounted()
    {
        const TreeProbe list = f->find<QTreeWidget>("lvAbonents");
        // Sets the anchor at row 1. With a single entry selected the label stays hidden; the
        // shift-click on row 3 then spans rows 1 to 3 and gives the count of 3.
        f->click(list, 1);
        QTRY_VERIFY(!f->find<QLabel>("sbSelection")->isVisible());
        f->click(list, 3, Qt::ShiftModifier);
        QTRY_VERIFY(f->find<QLabel>("sbSelection")->isVisible());
        QCOMPARE(f->find<QLabel>("sbSelection")->text(), u("Выделено: 3"));
        // Another page shows its own list's selection.
        show("tsServices");
        QTRY_VERIFY(!f->find<QLabel>("sbSelection")->isVisible());
        // The selection made earlier must have outlived the change of page, so the label comes
        // back without another click.
        show("tsAbonents");
        QTRY_VERIFY(f->find<QLabel>("sbSelection")->isVisible());
        // A plain click reduces the selection to one row, and the label hides again.
        f->click(list, 0);
        QTRY_VERIFY(!f->find<QLabel>("sbSelection")->isVisible());
    }
};

// Hands out a new, parentless object under its base type, so the caller needs no declaration of
// TestComfort.
QObject *makeTestComfort()
{
    return new TestComfort;
}

#include "test_comfort.moc"
