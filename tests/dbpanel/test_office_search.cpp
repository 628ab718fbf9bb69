// The search over every office of the database, from the main window's
// command to the record shown, on real databases (embedded engine).
#include "app/KorvanMain.h"
#include "app/OfficeSearchDialog.h"
#include "database/DbConnection.h"
#include "database/DbQuery.h"
#include "database/DbTransaction.h"
#include "database/FbClient.h"
#include "database/OfficeStore.h"
#include "database/SchemaUpdate.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "editors/AbonentsPage.h"
#include "editors/IncomingPage.h"
#include "editors/ServicesPage.h"
#include "settings/Cp1251.h"
#include "settings/Password.h"
#include "support/ScriptedPrompts.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace {

// Test literals are written in UTF-8, so QString::fromUtf8 is what keeps the Cyrillic texts intact
// when they are compared with what the widgets show.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Gives the bytes in the code page in which the office ids and settings texts of these tests are
// stored. Expected widget texts go through u() instead, so the two helpers are not
// interchangeable.
QByteArray w(const char *s)
{
    return cp1251::encode(u(s));
}

// A settings text the window opens without a question: the version, no
// password, then `records` as they stand.
QByteArray settings(const QByteArray &records)
{
    // `records` follows straight after the [Common] section, so it has to begin with a section
    // header of its own; a bare key would be read as part of [Common]. The password entry holds
    // the scrambled marker for "no password" rather than being left out.
    return "[Version]\r\nFileVersion=3\r\n[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker) + "\r\n"
           + records;
}

// Three offices: a text in several lists and letter cases, a number repeated
// in the subscribers, and an office with nothing to find.
QList<QPair<QByteArray, QByteArray>> threeOffices()
{
    // A record's place in its page differs from its section number: [Number.2] has a Service key
    // and goes to the services, so [Number.3] becomes row 2 of the subscribers, not row 3. The two
    // records numbered 102 differ only in their descriptions. Changing any text here changes the
    // hit counts and rows expected by the tests that share this data.
    return {
        {w("Север"), settings(w("[Number.0]\r\nNumber=101\r\nAK=1\r\nDesc=Приёмная директора\r\n"
                                "[Number.1]\r\nNumber=102\r\nDesc=Склад\r\n"
                                "[Number.2]\r\nService=900\r\nServiceScn=4\r\nDesc=Такси ПРИЁМНАЯ\r\n"
                                "[Number.3]\r\nNumber=102\r\nDesc=Склад второй\r\n"
                                "[IncomingMask.0]\r\nMask=8495\r\nDesc=Москва\r\nNumbers=101,102\r\n"))},
        {w("Юг"), settings(w("[Number.0]\r\nNumber=201\r\nDesc=приёмная\r\n"
                             "[IncomingMask.0]\r\nMask=8812\r\nDesc=Питер\r\nNumbers=201\r\n"))},
        {w("Запад"), settings(w("[Number.0]\r\nNumber=301\r\nDesc=Бухгалтерия\r\n"))},
    };
}

// The lines of the results table, the columns of each joined by "|".
QStringList rowsOf(const QTreeWidget *table)
{
    // Keeps the table's own order, so comparing the result checks the sequence of the hits as well
    // as their contents. An empty table gives an empty list.
    QStringList rows;
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells.append(table->topLevelItem(i)->text(c));
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

void doubleClickRow(QTreeWidget *table, int row)
{
    // The row is scrolled into view first because visualItemRect() answers in viewport
    // coordinates, and a row outside the visible part could not be hit there. The clicks go to the
    // viewport, the widget that receives an item view's mouse events.
    QTreeWidgetItem *item = table->topLevelItem(row);
    table->scrollToItem(item);
    const QPoint at = table->visualItemRect(item).center();
    // The view takes a double click only on the item its press was on.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// Drives the search as a user would: a database file is built, the main window connects to it
// through its panel, and the search dialog is opened by the window's command. Dialogs and message
// boxes go through ScriptedPrompts, so a test queues its answers before the action that asks for
// them and works inside the open dialog through a hook. init() and cleanup() surround each data
// row, giving it a fresh directory, prompts and window.
class TestOfficeSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Borrowed: init() hands the ownership to Prompts::install(), so the pointer must not be used
    // once cleanup() has installed null in its place.
    ScriptedPrompts *m_prompts = nullptr;
    std::unique_ptr<TfrmKorvan_Main> m_window;

    // Keeps the files a test names inside its own temporary directory, which goes away with m_dir.
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }

    template<typename T>
    T *find(const char *name) const
    {
        // Both the object name and the type T have to match a descendant of the window; otherwise
        // the result is null. The window must already exist.
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }

    // A database at the program's schema version holding `offices`, stored in
    // one transaction.
    QString database(const QList<QPair<QByteArray, QByteArray>> &offices)
    {
        // The name is fixed, so a test can make one database in its directory. The returned path
        // is what the connect box of the window is given.
        const QString file = path(QStringLiteral("offices.fdb"));
        QString error;
        TestDatabase db(file, FbClient::load(&error));
        // The schema has to be in place before the first office is saved, since saveOfficeText()
        // writes into its tables.
        runSchemaUpdate(db.session, -1, programSchemaVersion(), {});
        db.transaction.start();
        for (const auto &[id, text] : offices)
            saveOfficeText(db.query, id, text);
        // Commit comes before close so that the offices are in the file when the window opens it
        // with a connection of its own.
        db.transaction.commit();
        db.connection.close();
        return file;
    }

    void openConnected(const QString &db)
    {
        // The environment points into the temporary directory, which keeps one test's window apart
        // from the next.
        m_window = std::make_unique<TfrmKorvan_Main>(ProgramEnvironment{path(QStringLiteral("korvan")), {}, {}});
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The connection is made through the panel's own fields and button, so the window goes
        // through the same steps as for a user, including switching on the search command.
        find<QComboBox>("cbDBConnectString")->setEditText(db);
        find<QLineEdit>("edDBUser")->setText(QStringLiteral("SYSDBA"));
        find<QLineEdit>("edDBPass")->setText(QStringLiteral("x"));
        QTest::mouseClick(find<QPushButton>("btDBConnect"), Qt::LeftButton);
        // "Connected" is the state of the window, not of the file: later checks find the database
        // detached between uses while this still holds.
        QVERIFY(m_window->IsDatabaseConnected());
    }

    void loadByPanel(const QString &officeId)
    {
        // Entering the id in the box also makes it the panel's current office, which is where a
        // later save would go.
        find<QComboBox>("cbDBIDs")->setEditText(officeId);
        QTest::mouseClick(find<QPushButton>("btLoadID"), Qt::LeftButton);
    }

    // Opens the dialog through the window's command and hands it, shown, to
    // `work`; the dialog then closes with `result`, and `after` scripts what
    // is asked once it has closed.
    void withDialog(const std::function<void(OfficeSearchDialog &)> &work, int result = QDialog::Rejected,
                    const std::function<void()> &after = {})
    {
        // The checks in `work` run inside a callback, so if the dialog never opened they would be
        // skipped without a failure. This flag turns that case into one.
        bool seen = false;
        // The hook is called while trigger() below is still running, which is why it may capture
        // the locals by reference. A failed QVERIFY in here or in `work` leaves only that
        // function, not the test around it.
        m_prompts->inspectDialog = [&](QDialog &d) {
            auto *dialog = qobject_cast<OfficeSearchDialog *>(&d);
            QVERIFY2(dialog, qPrintable(d.objectName()));
            seen = true;
            // Clicks, key presses and focus in `work` need a window that is really on the screen,
            // so the dialog is shown and waited for before it is handed over.
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            work(*dialog);
        };
        // Answers are scripted before the command is triggered, in the order they are needed:
        // first the dialog's result, then whatever `after` adds for questions that follow its
        // closing.
        m_prompts->answerDialog(result, std::nullopt);
        if (after)
            after();
        // A disabled action ignores trigger(), so calling this without a connection ends in the
        // failed check of `seen`.
        find<QAction>("miSearchOffices")->trigger();
        // The hook refers to locals of this call and must not outlive it.
        m_prompts->inspectDialog = nullptr;
        QVERIFY(seen);
    }

    // Types the text, picks the list (0: all) and presses Enter in the text.
    static void startSearch(OfficeSearchDialog &dialog, const QString &text, int list = 0)
    {
        // The list is set before Enter is pressed, because the key press starts the search with
        // what the dialog holds at that moment. The indexes used by the tests are 0 for all lists,
        // 1 for subscribers, 2 for services and 3 for incoming masks. The call returns without
        // waiting for the search to end.
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edSearchText"));
        edit->setFocus();
        edit->setText(text);
        dialog.findChild<QComboBox *>(QStringLiteral("cbSearchList"))->setCurrentIndex(list);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    static QString status(const OfficeSearchDialog &dialog)
    {
        return dialog.findChild<QLabel *>(QStringLiteral("lSearchStatus"))->text();
    }

private slots:
    // Runs before each test function and each of its data rows. The scripted prompts are installed
    // before any window exists, so no question can reach a real message box and block the run.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        auto prompts = std::make_unique<ScriptedPrompts>();
        m_prompts = prompts.get();
        Prompts::install(std::move(prompts));
    }

    void cleanup()
    {
        // A changed document would make the window ask about saving as it goes, which no answer is
        // scripted for. Tests that never got as far as a window leave the pointer null.
        if (m_window)
            m_window->document().setModified(false);
        // The window is destroyed before the prompts are checked, so a question asked during its
        // destruction is caught too. The directory is removed last, since the window's database
        // file lies in it.
        m_window.reset();
        QVERIFY2(m_prompts->unexpected.isEmpty(), qPrintable(m_prompts->unexpected.join(QLatin1String(" / "))));
        // An answer left over means that a question the test counted on was never asked.
        QVERIFY2(m_prompts->answers.isEmpty(), "scripted answers left unused");
        Prompts::install(nullptr);
        m_dir.reset();
    }

    void searchShowsEachHitInTheWindowsWords_data()
    {
        // `list` is an index of the dialog's list box, and each expected row reads office, list,
        // number or mask of the record, field, value.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("list");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("status");
        // Case is ignored and the text may stand anywhere in a field. Север gives two hits and Юг
        // one, hence 3 hits in 2 offices; the third office is gone through but not counted in the
        // status.
        QTest::newRow("another letter case, every list")
            << u("ПРИЁМНАЯ") << 0
            << QStringList{u("Север|Внутренние номера|101|Описание|Приёмная директора"),
                           u("Север|Службы|900|Описание|Такси ПРИЁМНАЯ"),
                           u("Юг|Внутренние номера|201|Описание|приёмная")}
            << u("Найдено: 3 в 2 офисах");
        QTest::newRow("services only") << u("приёмная") << 2
                                       << QStringList{u("Север|Службы|900|Описание|Такси ПРИЁМНАЯ")}
                                       << u("Найдено: 1 в 1 офисе");
        // One search covers different fields: 101 is the whole number of a subscriber and also a
        // part of the mask's list "101,102". The numbers 201 and 301 do not contain it.
        QTest::newRow("a number, and a list of numbers")
            << u("101") << 0
            << QStringList{u("Север|Внутренние номера|101|Номер|101"),
                           u("Север|Входящие|8495|Внутренние номера|101,102")}
            << u("Найдено: 2 в 1 офисе");
        QTest::newRow("incoming masks only")
            << u("8812") << 3 << QStringList{u("Юг|Входящие|8812|Маска|8812")} << u("Найдено: 1 в 1 офисе");
        // The word does occur, but in a service, while list 1 holds the subscribers; the list
        // restricts the search and not just the display.
        QTest::newRow("in another list than the one asked")
            << u("такси") << 1 << QStringList{} << u("Ничего не найдено");
        // One office has the first word alone. Finding nothing shows that the text is matched as a
        // whole and not word by word.
        QTest::newRow("nowhere") << u("Бухгалтерия отдел") << 0 << QStringList{} << u("Ничего не найдено");
    }

    void searchShowsEachHitInTheWindowsWords()
    {
        QFETCH(QString, text);
        QFETCH(int, list);
        QFETCH(QStringList, rows);
        QFETCH(QString, status);
        openConnected(database(threeOffices()));
        withDialog([&](OfficeSearchDialog &dialog) {
            auto *lists = dialog.findChild<QComboBox *>(QStringLiteral("cbSearchList"));
            // startSearch() picks lists by index, so these checks tie the indexes used in the data
            // to the names the user sees.
            QCOMPARE(lists->itemText(0), u("Все списки"));
            QCOMPARE(lists->itemText(1), u("Внутренние номера"));
            QCOMPARE(lists->itemText(3), u("Входящие"));
            startSearch(dialog, text, list);
            // Enter only starts the pass. The steps run from the event loop, which QTRY_VERIFY
            // keeps turning, so a search that finished inside the key press would fail here.
            QVERIFY(dialog.search().running());
            QTRY_VERIFY(!dialog.search().running());
            QTreeWidget *table = dialog.results();
            QCOMPARE(table->headerItem()->text(0), u("Офис"));
            QCOMPARE(table->headerItem()->text(4), u("Значение"));
            QCOMPARE(rowsOf(table), rows);
            // The fetched variable `status` hides the helper of the same name, hence the call
            // through `this`.
            QCOMPARE(this->status(dialog), status);
            auto *progress = dialog.findChild<QProgressBar *>(QStringLiteral("pbSearch"));
            // Progress counts offices looked through, not offices with hits, so it reaches 3 of 3
            // even where nothing was found.
            QCOMPARE(progress->value(), progress->maximum());
            QCOMPARE(progress->text(), u("Просмотрено офисов: 3 из 3"));
            QVERIFY(dialog.isVisible()); // Enter in the text searched, and left the dialog open
        });
        // The search has let the embedded engine's file go again.
        QTRY_VERIFY(!m_window->database()->isAttached());
        // Letting the file go does not end the connection as the window sees it; the next use
        // attaches again.
        QVERIFY(m_window->IsDatabaseConnected());
    }

    // Rows come in step by step, while the pass over the offices goes on; how
    // soon the first come after the click is printed.
    void firstRowsComeWhileTheSearchGoesOn()
    {
        QList<QPair<QByteArray, QByteArray>> offices;
        for (int i = 0; i < 3000; ++i) {
            QByteArray records;
            for (int n = 0; n < 5; ++n)
                records += "[Number." + QByteArray::number(n) + "]\r\nNumber=" + QByteArray::number(100 + n)
                           + "\r\nDesc=" + w("Кабинет ") + QByteArray::number(i) + "\r\n";
            // Starting at 10000 gives the ids equal length, so their order as text is the same as
            // their order by number.
            offices.append({"OFFICE" + QByteArray::number(10000 + i), settings(records)});
        }
        openConnected(database(offices));
        withDialog([&](OfficeSearchDialog &dialog) {
            // -1 means "no rows seen yet", so the slot below records just the first progress
            // report that finds rows in the table.
            int firstRows = -1, firstDone = -1;
            qint64 toFirstRows = -1;
            QElapsedTimer clock;
            connect(&dialog.search(), &OfficeSearch::progressed, &dialog, [&](int done, int) {
                if (firstRows < 0 && dialog.results()->topLevelItemCount() > 0) {
                    toFirstRows = clock.elapsed();
                    firstRows = dialog.results()->topLevelItemCount();
                    firstDone = done;
                }
            });
            // Started right before the search, so the measured times include the handling of the
            // key press itself.
            clock.start();
            startSearch(dialog, u("кабинет 1"));
            // 3000 offices may take longer than the default five seconds of QTRY_VERIFY.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.search().running(), 60000);
            // The times are printed without a limit on them, as they depend on the machine. What
            // is checked is the order of events: rows were there before the last office was done.
            qInfo("first rows %lld ms after the click: %d rows from %d of 3000 offices; all in %lld ms", toFirstRows,
                  firstRows, firstDone, clock.elapsed());
            QVERIFY(firstRows > 0);
            QVERIFY2(firstDone < 3000, "the first rows came only with the last office");
            // "Кабинет 1", "Кабинет 10".."19", "100".."199", "1000".."1999": five subscribers each.
            QCOMPARE(dialog.results()->topLevelItemCount(), 5 * (1 + 10 + 100 + 1000));
            QCOMPARE(status(dialog), u("Найдено: 5555 в 1111 офисах"));
        });
    }

    void stopKeepsTheRowsAndTheConnection()
    {
        QList<QPair<QByteArray, QByteArray>> offices;
        // Each office holds one matching number, so the count of rows equals the count of offices
        // passed and shows exactly where the search stood when it stopped.
        for (int i = 0; i < 200; ++i)
            offices.append({"OFFICE" + QByteArray::number(1000 + i), settings("[Number.0]\r\nNumber=500\r\n")});
        openConnected(database(offices));
        withDialog([&](OfficeSearchDialog &dialog) {
            // One office a step, and the stop after the third.
            dialog.search().setStepTime(0);
            auto *stop = dialog.findChild<QPushButton *>(QStringLiteral("btStopSearch"));
            // Read inside the slot, while the pass is under way, and checked after it; by then the
            // connection may already have been let go.
            bool attached = false;
            connect(&dialog.search(), &OfficeSearch::progressed, &dialog, [&](int done, int) {
                if (done != 3)
                    return;
                // The pass holds the connection between its steps.
                attached = m_window->database()->isAttached();
                // The click arrives from within the step's own progress signal, so the search has
                // to cope with being stopped in the middle of reporting.
                QTest::mouseClick(stop, Qt::LeftButton);
            });
            startSearch(dialog, QStringLiteral("500"));
            QTRY_VERIFY(!dialog.search().running());
            QVERIFY(attached);
            // Leaves time for a step that was still queued to run. The count of 3 below would then
            // have moved on.
            QTest::qWait(50);
            QCOMPARE(dialog.search().officesDone(), 3);
            QCOMPARE(rowsOf(dialog.results()), (QStringList{u("OFFICE1000|Внутренние номера|500|Номер|500"),
                                                            u("OFFICE1001|Внутренние номера|500|Номер|500"),
                                                            u("OFFICE1002|Внутренние номера|500|Номер|500")}));
            // The rows found so far stay and are counted, after a sentence saying that the search
            // was cut short.
            QCOMPARE(status(dialog), u("Поиск остановлен. Найдено: 3 в 3 офисах"));
            auto *progress = dialog.findChild<QProgressBar *>(QStringLiteral("pbSearch"));
            // The bar stays where the search stopped instead of jumping to its end, and its text
            // still gives all 200 offices as the total.
            QCOMPARE(progress->value(), 3);
            QCOMPARE(progress->text(), u("Просмотрено офисов: 3 из 200"));
            QVERIFY(!stop->isEnabled());
            QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("btFind"))->isEnabled());
        });
        QTRY_VERIFY(!m_window->database()->isAttached());
        // An ordinary load after the stop shows that the connection is usable again. OFFICE1150 is
        // one the stopped pass never came to.
        loadByPanel(QStringLiteral("OFFICE1150"));
        QVERIFY(m_window->document().isLoaded());
        QCOMPARE(m_window->document().name(), QStringLiteral("OFFICE1150"));
    }

    // Escape in the middle of a search closes the pass with the dialog; the
    // next search starts from what was looked for last.
    void closingTheDialogEndsTheSearch()
    {
        QList<QPair<QByteArray, QByteArray>> offices;
        for (int i = 0; i < 100; ++i)
            offices.append({"OFFICE" + QByteArray::number(1000 + i), settings("[Number.0]\r\nNumber=500\r\n")});
        openConnected(database(offices));
        withDialog([&](OfficeSearchDialog &dialog) {
            dialog.search().setStepTime(0);
            // Escape is sent from the progress slot, so the dialog is closed while the pass still
            // has 98 of its 100 offices ahead.
            connect(&dialog.search(), &OfficeSearch::progressed, &dialog, [&](int done, int) {
                if (done == 2)
                    QTest::keyClick(&dialog, Qt::Key_Escape);
            });
            startSearch(dialog, QStringLiteral("500"), 1);
            QTRY_VERIFY(!dialog.isVisible());
            QVERIFY(!dialog.search().running());
            // Exactly 2 means that no further step ran after the dialog had closed.
            QCOMPARE(dialog.search().officesDone(), 2);
        });
        QTRY_VERIFY(!m_window->database()->isAttached());
        // On the second opening the text comes back selected, so typing replaces it, and the list
        // chosen last is kept. The old rows are not carried over.
        withDialog([&](OfficeSearchDialog &dialog) {
            auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edSearchText"));
            QCOMPARE(edit->text(), QStringLiteral("500"));
            QCOMPARE(edit->selectedText(), QStringLiteral("500"));
            QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("cbSearchList"))->currentIndex(), 1);
            QCOMPARE(dialog.results()->topLevelItemCount(), 0);
        });
    }

    void choosingARowOpensItsRecord_data()
    {
        // `row` is a line of the results table and `recordRow` a line of the record's page; the
        // two are unrelated. `focused` names the field that holds the text found, so it depends on
        // which column matched.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("office");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("recordRow");
        QTest::addColumn<QString>("focused");
        QTest::newRow("subscriber") << u("директора") << 0 << false << u("Север") << "tsAbonents" << 0
                                    << "edAbonentDescription";
        // The hit is in the number itself, so the focus belongs in the number field and not in the
        // description as in the row above.
        QTest::newRow("subscriber, by Enter")
            << u("201") << 0 << true << u("Юг") << "tsAbonents" << 0 << "edAbonentNumber";
        QTest::newRow("service") << u("такси") << 0 << false << u("Север") << "tsServices" << 0
                                 << "edServiceDescription";
        QTest::newRow("incoming mask") << u("питер") << 0 << true << u("Юг") << "tsIncoming" << 0
                                       << "edIncomingMaskDesc";
        // 102 is on rows 1 and 2 of the subscribers: the one the text was found in is shown.
        QTest::newRow("a repeated number, the first")
            << u("склад") << 0 << false << u("Север") << "tsAbonents" << 1 << "edAbonentDescription";
        // Both hits have the number 102, so looking the record up by number would end at the first
        // one. "Склад второй" is the third subscriber, [Number.2] being a service, hence row 2.
        QTest::newRow("a repeated number, the second")
            << u("склад") << 1 << false << u("Север") << "tsAbonents" << 2 << "edAbonentDescription";
    }

    void choosingARowOpensItsRecord()
    {
        QFETCH(QString, text);
        QFETCH(int, row);
        QFETCH(bool, byEnter);
        QFETCH(QString, office);
        QFETCH(QString, tab);
        QFETCH(int, recordRow);
        QFETCH(QString, focused);
        openConnected(database(threeOffices()));
        withDialog(
            [&](OfficeSearchDialog &dialog) {
                startSearch(dialog, text);
                QTRY_VERIFY(!dialog.search().running());
                QTreeWidget *table = dialog.results();
                QVERIFY(table->topLevelItemCount() > row);
                // Enter acts on the current item, so the row is made current first; a double click
                // selects its row by itself.
                if (byEnter) {
                    table->setFocus();
                    table->setCurrentItem(table->topLevelItem(row));
                    QTest::keyClick(table, Qt::Key_Return);
                } else {
                    doubleClickRow(table, row);
                }
                // The dialog has closed itself with Accepted before the scripted answer comes into
                // play. That answer then tells the window the same thing, and the window loads the
                // office.
                QVERIFY(!dialog.isVisible());
                QVERIFY(dialog.chosen());
                QCOMPARE(dialog.result(), int(QDialog::Accepted));
            },
            QDialog::Accepted);
        QVERIFY(m_window->document().isLoaded());
        QCOMPARE(m_window->document().name(), office);
        // Loading and moving to the record must not count as an edit, or leaving the document
        // would bring up a question.
        QVERIFY(!m_window->document().isModified());
        // A save goes where the document came from.
        QCOMPARE(find<QComboBox>("cbDBIDs")->currentText(), office);
        QCOMPARE(find<QTabWidget>("pcEdit")->currentWidget()->objectName(), tab);
        // Each page keeps its own current row, so the one on the expected tab is read. The last
        // branch takes any other name as the incoming page; the tab was checked just before.
        const int selected = tab == QLatin1String("tsAbonents")   ? m_window->abonentsPage()->currentRow()
                             : tab == QLatin1String("tsServices") ? m_window->servicesPage()->currentRow()
                                                                  : m_window->incomingPage()->currentRow();
        QCOMPARE(selected, recordRow);
        // The window's focus, whether or not the platform has made it active yet.
        QWidget *focus = m_window->focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), focused);
    }

    void unsavedChangesAreAskedAbout_data()
    {
        // Cancel and No have the same effect; Yes alone lets the office replace the document.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("loads");
        QTest::newRow("Cancel keeps the document") << int(Prompts::Cancel) << false;
        QTest::newRow("No keeps the document") << int(Prompts::No) << false;
        QTest::newRow("Yes loads the office") << int(Prompts::Yes) << true;
    }

    void unsavedChangesAreAskedAbout()
    {
        QFETCH(int, answer);
        QFETCH(bool, loads);
        openConnected(database(threeOffices()));
        // A document has to be open first, as there would be no changes to lose otherwise.
        loadByPanel(u("Юг"));
        QCOMPARE(m_window->document().name(), u("Юг"));
        // Typed into the description and not yet committed: the question must know of it.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto *edit = find<QLineEdit>("edAbonentDescription");
        edit->setFocus(Qt::MouseFocusReason);
        // Selecting the old description makes the typing replace it, so the field ends up as
        // exactly "reception". Nothing moves the focus on purpose afterwards, which leaves the
        // edit pending when the command is triggered.
        edit->selectAll();
        QTest::keyClicks(edit, "reception");
        // The question comes after the dialog has closed with a chosen row, so its answer is
        // scripted through `after`, behind the dialog's own.
        withDialog(
            [&](OfficeSearchDialog &dialog) {
                startSearch(dialog, u("директора"));
                QTRY_VERIFY(!dialog.search().running());
                doubleClickRow(dialog.results(), 0);
            },
            QDialog::Accepted, [&] { m_prompts->answerMessage(answer); });
        const auto shown = m_prompts->messages();
        QCOMPARE(shown.size(), 1);
        // The question begins with the name of the document about to be lost, not that of the
        // office chosen in the search.
        QCOMPARE(shown[0].text, u("Юг\r\nБыли произведены изменения! Они будут утеряны при загрузке новых настроек. "
                                  "Продолжить?"));
        const SettingsDocument &document = m_window->document();
        auto *ids = find<QComboBox>("cbDBIDs");
        if (loads) {
            QCOMPARE(document.name(), u("Север"));
            QVERIFY(!document.isModified());
            QCOMPARE(ids->currentText(), u("Север"));
            // The first subscriber of Север has the number 101, where Юг has 201, so this checks
            // that the contents changed along with the name.
            QCOMPARE(document.model().Abonents[0]->Number.bytes(), QByteArray("101"));
            QCOMPARE(m_window->abonentsPage()->currentRow(), 0);
            return;
        }
        // The document as it was, the typing in it, and saves still going to its office.
        QCOMPARE(document.name(), u("Юг"));
        QVERIFY(document.isModified());
        // Refusing the load must not throw the typing away: the pending edit has reached the model
        // and stays there.
        QCOMPARE(document.model().Abonents[0]->Desc.bytes(), QByteArray("reception"));
        QCOMPARE(ids->currentText(), u("Юг"));
    }

    void commandFollowsTheConnection()
    {
        const QString db = database(threeOffices());
        // The window is made here and not by openConnected(), because the state of the command
        // before any connection is what gets checked first.
        m_window = std::make_unique<TfrmKorvan_Main>(ProgramEnvironment{path(QStringLiteral("korvan")), {}, {}});
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        auto *command = find<QAction>("miSearchOffices");
        QVERIFY(command);
        QVERIFY(find<QMenu>("miEdit")->actions().contains(command));
        QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F")));
        QVERIFY(!command->isEnabled());
        // The key does nothing while the command is off.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        // `shown` records what was asked, so an empty list means that the shortcut opened nothing.
        QVERIFY(m_prompts->shown.isEmpty());

        find<QComboBox>("cbDBConnectString")->setEditText(db);
        find<QLineEdit>("edDBUser")->setText(QStringLiteral("SYSDBA"));
        find<QLineEdit>("edDBPass")->setText(QStringLiteral("x"));
        QTest::mouseClick(find<QPushButton>("btDBConnect"), Qt::LeftButton);
        QVERIFY(command->isEnabled());
        // With no document at all, the key opens the search.
        QVERIFY(!m_window->document().isLoaded());
        // No hook is set here; the dialog is just answered with Rejected, and its caption below
        // tells which one was opened.
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt);
        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_prompts->shown.size(), 1);
        QCOMPARE(m_prompts->shown[0].caption, u("Поиск по всем офисам"));

        // Disconnecting by the button and losing the connection by idle time are separate ways to
        // the same state, and the command has to follow both.
        QTest::mouseClick(find<QToolButton>("btDBDisconnect"), Qt::LeftButton);
        QVERIFY(!command->isEnabled());
        // A connection the idle time ends turns it off too.
        QTest::mouseClick(find<QPushButton>("btDBConnect"), Qt::LeftButton);
        QVERIFY(command->isEnabled());
        // A short timeout lets the connection end by itself within the wait of the next line.
        m_window->database()->setIdleTimeout(50);
        QTRY_VERIFY(!command->isEnabled());
    }

    void unreadableOfficeIsNamedAndTheSearchGoesOn()
    {
        auto offices = threeOffices();
        // The added office has a transfer type "x" that cannot be read, which makes the whole of
        // its settings fail while the other three stay readable.
        offices.append({w("Битый"), settings("[AONs]\r\nNode000000=1\r\nType000000=x\r\n")});
        openConnected(database(offices));
        withDialog([&](OfficeSearchDialog &dialog) {
            startSearch(dialog, u("питер"));
            QTRY_VERIFY(!dialog.search().running());
            // The hit from Юг is still there, so one bad office costs neither the rows of the
            // others nor the rest of the pass.
            QCOMPARE(rowsOf(dialog.results()), QStringList{u("Юг|Входящие|8812|Описание|Питер")});
            // The status gives the number and the names of the offices that could not be read, and
            // the reason for each is left to the tooltip.
            QCOMPARE(status(dialog), u("Найдено: 1 в 1 офисе. Не удалось прочитать настройки офисов (1): \"Битый\""));
            const QString why = dialog.findChild<QLabel *>(QStringLiteral("lSearchStatus"))->toolTip();
            QVERIFY2(why.startsWith(u("\"Битый\": Тип передачи АОН \"x\"")), qPrintable(why));
        });
    }

    // The file goes away while the connection rests: the search cannot start,
    // says so in the panel's box, and works again once the file is back.
    void databaseFailureIsShownAndEndsTheSearch()
    {
        const QString db = database(threeOffices());
        openConnected(db);
        // The file can be moved away cleanly only after the engine has let it go, so the test
        // waits for the detach first.
        QTRY_VERIFY(!m_window->database()->isAttached());
        const QString moved = db + QStringLiteral(".away");
        QVERIFY(QFile::rename(db, moved));
        // Scripted ahead of withDialog(), which adds the dialog's own answer: the error box comes
        // up while the dialog is still open, so its Ok is needed first.
        m_prompts->answerMessage(Prompts::Ok);
        withDialog([&](OfficeSearchDialog &dialog) {
            startSearch(dialog, u("питер"));
            // Checked without waiting, unlike the successful searches: the failure to attach shows
            // within the key press, and no pass is left running.
            QVERIFY(!dialog.search().running());
            QCOMPARE(status(dialog), u("Поиск прерван ошибкой БД"));
            QCOMPARE(dialog.results()->topLevelItemCount(), 0);
            // The file is put back while the same dialog stays open, so the second search shows
            // that an error does not leave it unable to start again.
            QVERIFY(QFile::rename(moved, db));
            startSearch(dialog, u("питер"));
            QTRY_VERIFY(!dialog.search().running());
            QCOMPARE(rowsOf(dialog.results()), QStringList{u("Юг|Входящие|8812|Описание|Питер")});
        });
        const auto shown = m_prompts->messages();
        // One box for two searches: the failed one reported its error once, and the repeated one
        // asked nothing.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, u("Управление Корван Острел"));
        QCOMPARE(shown[0].icon, Prompts::Icon::Error);
        QVERIFY2(shown[0].text.startsWith(u("Ошибка при поиске в БД:\r\n\r\n")), qPrintable(shown[0].text));
    }
};

QObject *makeTestOfficeSearch()
{
    // The class is visible in this source alone, so this function is how a test runner gets an
    // instance. It has no parent, which leaves deleting it to the caller.
    return new TestOfficeSearch;
}

#include "test_office_search.moc"
