// Bulk work in the window: CSV export and import, one change for many
// subscribers, and the configuration check.

#include "app/CheckWindow.h"
#include "document/EditHistory.h"
#include "settings/AtsSettings.h"
#include "support/HostileTexts.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QClipboard>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>

namespace {

// Four subscribers, one service and one incoming mask. Only 101 states a time-out, so the others
// load with 10000, which the undo check in editSelectedChangesOnlyTheCheckedMembers relies on. The
// section with Service=900 goes to the list of services, not to model().Abonents, whose size is
// therefore 4. The mask names 101, 102 and 103, so an import that drops some of them has to change
// the mask as well.
QByteArray office()
{
    return WindowFixture::text("[Number.0]\nService=\nNumber=101\nAK=1\nDesc=one\nTimeOut=5000\n"
                               "[Number.1]\nService=\nNumber=102\nAK=2\nDesc=two\n"
                               "[Number.2]\nService=\nNumber=103\nAK=3\nDesc=three\n"
                               "[Number.3]\nService=\nNumber=104\nAK=4\nDesc=four\n"
                               "[Number.4]\nService=900\nServiceScn=5\nDesc=voice\n"
                               "[IncomingMask.0]\nMask=*\nDesc=all\nNumbers=101,102,103\n");
}

// A file that is missing or can't be opened reads as empty bytes, so the comparison with the
// expected text fails and shows both sides.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper, not from the test that called it. The file is closed
// when f goes out of scope, so all bytes are on disk before the import opens it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The import rows in the tests follow this order and need all eleven fields.
// "201;7;new;1;;;;-1;;0;0" reads as Number 201, AK 7, Desc new, TimeOut 1, three empty fields,
// NumInGroup -1, an empty InterceptList and two zeros.
const char kHeader[] =
    "Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification;PlantPlace\r\n";

} // namespace

// Each test gets its own window on office(). It queues the answers to the coming dialogs, triggers
// a menu action by its object name, and then compares the model, the lists and the undo stack. The
// answers must be queued first, because the dialogs run inside trigger().
class TestBulk : public QObject
{
    Q_OBJECT

private:
    // Owns the window, its document and the scripted prompts. Pointers and references got through
    // it, such as those from model() and action(), die with the next open() or cleanup().
    std::unique_ptr<WindowFixture> f;

    TAtsSettings &model() { return f->window->document().model(); }
    QAction *action(const char *name) { return f->window->findChild<QAction *>(QLatin1String(name)); }
    // A menu item's caption as read, without its mnemonic mark.
    static QString shown(const QAction *a) { return a->text().remove(QLatin1Char('&')); }
    // The page decides which list export and import work on, so tests call this before they
    // trigger those commands.
    void show(const char *page) { f->find<QTabWidget>("pcEdit")->setCurrentWidget(f->find<QWidget>(page)); }
    QUndoStack *history() { return f->window->document().history().stack(); }
    QString path(const char *name) { return QDir(f->dir.path()).filePath(QLatin1String(name)); }
    void open(const QByteArray &text)
    {
        // Destroys the old window before the new one is built. The assignment alone would
        // construct the second fixture while the first still lived.
        f.reset();
        f = std::make_unique<WindowFixture>(text);
        // Clicks, focus and visibility checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        QVERIFY(f->window->document().isLoaded());
    }

private slots:
    void init() { open(office()); }

    void cleanup()
    {
        // Both checks read the prompts, so they come before the reset. The first catches a dialog
        // no test scripted, the second a scripted dialog that never came. If one fails, the
        // function returns early and the next open() drops the window.
        QVERIFY2(f->prompts->unexpected.isEmpty(), qPrintable(f->prompts->unexpected.join(" / ")));
        QVERIFY2(f->prompts->answers.isEmpty(), "scripted answers left unused");
        f.reset();
    }

    void exportWritesTheListOfThePageShown()
    {
        show("tsServices");
        f->prompts->answerSave(path("services.csv"));
        action("miExportCsv")->trigger();
        // The file starts with the UTF-8 byte order mark EF BB BF and its lines end in CRLF. The
        // escape \xBF ends before "Service" because S is no hex digit; a heading starting with A
        // to F would be swallowed into it. The one data row is the service 900 from office().
        QCOMPARE(readAll(path("services.csv")), QByteArray("\xEF\xBB\xBFService;ServiceScn;Desc\r\n900;5;voice\r\n"));
        QCOMPARE(f->prompts->shown.last().filter,
                 QString::fromUtf8("Таблицы CSV (*.csv);;Таблицы Excel (*.xlsx);;Все файлы (*)"));
        // Pages without such a list offer neither command.
        show("tsMasks");
        QVERIFY(!action("miExportCsv")->isEnabled());
        QVERIFY(!action("miImportCsv")->isEnabled());
        show("tsAbonents");
        QVERIFY(action("miImportCsv")->isEnabled());
    }

    void importReplacesAsOneUndoStep()
    {
        // 201 is new and 101 exists with another time-out. The new number stands first in the
        // file, so the check of column 0 also shows that the list takes the file's order.
        writeAll(path("in.csv"), QByteArray(kHeader) + "201;7;new;1;;;;-1;;0;0\r\n101;1;one;2;;;;-1;;0;0\r\n");
        f->prompts->answerOpen(path("in.csv"));
        f->prompts->answerMessage(Prompts::Yes);                   // replace
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt); // the changes shown: apply
        action("miImportCsv")->trigger();
        const auto question = f->prompts->messages().last();
        // The question uses the standard Yes and No buttons under other captions: Yes replaces the
        // list, No merges into it. The answers queued in these tests depend on that mapping.
        QCOMPARE(question.buttonTexts.value(Prompts::Yes), QString::fromUtf8("Заменить"));
        QCOMPARE(question.buttonTexts.value(Prompts::No), QString::fromUtf8("Объединить"));
        QCOMPARE(model().Abonents.size(), size_t(2));
        const TreeProbe lv = f->find<QTreeWidget>("lvAbonents");
        QCOMPARE(column(lv, 0), (QStringList{"201", "101"}));
        // 102 and 103 left the list with the import, so the mask's "101,102,103" shrinks to "101".
        QCOMPARE(column(f->find<QTreeWidget>("lvIncomingMasks"), 2), (QStringList{"101"}));
        // The status bar may follow the change a little later, so this polls. The blank after the
        // 2 keeps a count such as 20 from matching.
        QTRY_VERIFY2(f->find<QLabel>("sbCounts")->text().startsWith(u("Номеров: 2 ")),
                     qPrintable(f->find<QLabel>("sbCounts")->text()));
        // The new list and the shortened mask must be one command on the stack, so that a single
        // undo restores both, as checked below.
        QCOMPARE(history()->count(), 1);
        QCOMPARE(shown(action("miUndo")), QString::fromUtf8("Отменить: импорт списка абонентов из CSV"));
        action("miUndo")->trigger();
        QCOMPARE(column(lv, 0), (QStringList{"101", "102", "103", "104"}));
        QCOMPARE(model().IncomingMasks[0]->Numbers, QByteArray("101,102,103"));
        // Undoing the single step brings the document back to its loaded state, which counts as
        // unmodified again.
        QVERIFY(!f->window->document().isModified());
    }

    void importMergesByNumber()
    {
        // 103 exists and 301 does not. Merging changes 103 where it stands, at index 2, and
        // appends 301, so four subscribers become five and the other three keep their order and
        // texts.
        writeAll(path("in.csv"), QByteArray(kHeader) + "103;33;merged;1;;;;-1;;1;0\r\n301;1;added;1;;;;-1;;0;0\r\n");
        f->prompts->answerOpen(path("in.csv"));
        f->prompts->answerMessage(Prompts::No); // merge
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt);
        action("miImportCsv")->trigger();
        QCOMPARE(column(f->find<QTreeWidget>("lvAbonents"), 2), (QStringList{"one", "two", "merged", "four", "added"}));
        QCOMPARE(model().Abonents[2]->AK.bytes(), QByteArray("33"));
    }

    void importWithBadRowsChangesNothing()
    {
        // "soon" stands in the TimeOut column. The report calls it row 2 because the header line
        // is row 1.
        writeAll(path("in.csv"), QByteArray(kHeader) + "201;7;new;soon;;;;-1;;0;0\r\n");
        f->prompts->answerOpen(path("in.csv"));
        // The question about replacing comes before the report on bad rows, so the answers are
        // queued in that order. No dialog with changes is scripted, as the import must stop at the
        // report.
        f->prompts->answerMessage(Prompts::Yes);
        f->prompts->answerMessage(Prompts::Ok);
        action("miImportCsv")->trigger();
        const auto report = f->prompts->messages().last();
        QCOMPARE(report.icon, Prompts::Icon::Warning);
        QVERIFY2(report.text.contains(
                     QString::fromUtf8("Строка 2, столбец «Таймаут на ответ, мс (TimeOut)»: «soon» — не целое число")),
                 qPrintable(report.text));
        QCOMPARE(model().Abonents.size(), size_t(4));
        QCOMPARE(history()->count(), 0);
        QVERIFY(!f->window->document().isModified());
    }

    void importCancelledChangesNothing()
    {
        // Cancel at the question ends the import. Had it gone on as a replacement, this file
        // without data rows would have emptied the list, which the size of 4 rules out.
        writeAll(path("in.csv"), QByteArray(kHeader));
        f->prompts->answerOpen(path("in.csv"));
        f->prompts->answerMessage(Prompts::Cancel);
        action("miImportCsv")->trigger();
        QCOMPARE(model().Abonents.size(), size_t(4));
        QCOMPARE(history()->count(), 0);
    }

    void editSelectedChangesOnlyTheCheckedMembers()
    {
        const TreeProbe lv = f->find<QTreeWidget>("lvAbonents");
        QAction *edit = action("miEditSelected");
        QVERIFY(!edit->isEnabled()); // one subscriber: the panel serves
        // A click on row 1 and a shift-click on row 3 select 102, 103 and 104. Row 0 stays out and
        // shows below that unselected subscribers keep their values.
        f->click(lv, 1);
        f->click(lv, 3, Qt::ShiftModifier);
        QVERIFY(edit->isEnabled());
        // Runs while the dialog opened by trigger() is up, before the queued answer accepts it. A
        // failed QVERIFY here leaves the lambda, not the test.
        f->prompts->inspectDialog = [](QDialog &d) {
            auto *ok = d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            QVERIFY(!ok->isEnabled()); // nothing checked yet
            d.findChild<QLineEdit *>(QStringLiteral("edBulkTimeout"))->setText(QStringLiteral("30000"));
            // Text set by setText() does not tick the change box, as the nodes edit below shows,
            // so the test ticks it by hand. QLineEdit reports setText() as textChanged, but not as
            // textEdited.
            d.findChild<QCheckBox *>(QStringLiteral("chgBulkTimeout"))->setChecked(true);
            d.findChild<QLineEdit *>(QStringLiteral("edBulkAON"))->setText(QStringLiteral("4951112233"));
            d.findChild<QCheckBox *>(QStringLiteral("chgBulkAON"))->setChecked(true);
            // Typed but not checked: stays as it is.
            d.findChild<QLineEdit *>(QStringLiteral("edBulkNodes"))->setText(QStringLiteral("99"));
            // A real click on the value box ticks its change box by itself, unlike the edits
            // filled by setText() above.
            QTest::mouseClick(d.findChild<QCheckBox *>(QStringLiteral("cbBulkPlant")), Qt::LeftButton);
            QVERIFY(d.findChild<QCheckBox *>(QStringLiteral("chgBulkPlant"))->isChecked());
            QVERIFY(ok->isEnabled());
        };
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt);
        edit->trigger();
        QCOMPARE(f->prompts->shown.last().caption, QString::fromUtf8("Изменение 3 абонентов"));
        for (int row : {1, 2, 3}) {
            QCOMPARE(model().Abonents[size_t(row)]->TimeOut, 30000);
            QCOMPARE(model().Abonents[size_t(row)]->PlantPlace, quint8(1));
            // The nodes edit held 99 without its box ticked, so AK keeps the loaded values: row 1
            // has "2", row 2 has "3", row 3 has "4".
            QCOMPARE(model().Abonents[size_t(row)]->AK.bytes(), QByteArray::number(row + 1));
            QCOMPARE(model().Abonents[size_t(row)]->AON.bytes(), QByteArray("4951112233"));
        }
        QCOMPARE(model().Abonents[0]->TimeOut, 5000);
        QCOMPARE(model().Abonents[0]->AON.bytes(), QByteArray());
        QCOMPARE(model().Abonents[0]->PlantPlace, quint8(0));
        QCOMPARE(column(lv, 4), (QStringList{"5000", "30000", "30000", "30000"}));
        QCOMPARE(column(lv, 8), (QStringList{"", u("Да"), u("Да"), u("Да")}));
        QCOMPARE(shown(action("miUndo")), QString::fromUtf8("Отменить: изменение 3 абонентов"));
        action("miUndo")->trigger();
        // The three get back their own earlier value, the 10000 they had loaded without a TimeOut
        // key.
        QCOMPARE(column(lv, 4), (QStringList{"5000", "10000", "10000", "10000"}));
        QCOMPARE(model().Abonents[2]->PlantPlace, quint8(0));
    }

    // The dialog's texts go into every selected subscriber: a pasted line break
    // is refused there as in the panel.
    void editSelectedRefusesControlCharacters()
    {
        const TreeProbe lv = f->find<QTreeWidget>("lvAbonents");
        f->click(lv, 0);
        f->click(lv, 1, Qt::ShiftModifier);
        f->prompts->inspectDialog = [](QDialog &d) {
            // Each text is pasted with Ctrl+V as a user would do it. A refused paste leaves the
            // edit empty, so the next text starts from an empty edit again.
            for (const char *name : {"edBulkNodes", "edBulkPostBox", "edBulkAON"}) {
                auto *e = d.findChild<QLineEdit *>(QLatin1String(name));
                QVERIFY(e);
                e->setFocus(Qt::MouseFocusReason);
                for (const HostileText &h : hostileTexts()) {
                    QGuiApplication::clipboard()->setText(h.text);
                    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
                    QVERIFY2(e->text().isEmpty(),
                             qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), QLatin1String(h.name))));
                }
            }
            // A refused paste must not tick the change box either; otherwise accepting the dialog
            // would write an empty value into both subscribers.
            QVERIFY(!d.findChild<QCheckBox *>(QStringLiteral("chgBulkNodes"))->isChecked());
            // An ordinary text pasted the same way is taken and ticks its box without help. Since
            // this is the one box ticked, AK becomes "5-6" in rows 0 and 1 while AAPostBox stays
            // empty, and row 2, not selected, keeps "3".
            QGuiApplication::clipboard()->setText(QStringLiteral("5-6"));
            auto *nodes = d.findChild<QLineEdit *>(QStringLiteral("edBulkNodes"));
            nodes->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(nodes, Qt::Key_V, Qt::ControlModifier);
            QVERIFY(d.findChild<QCheckBox *>(QStringLiteral("chgBulkNodes"))->isChecked());
        };
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt);
        action("miEditSelected")->trigger();
        QCOMPARE(model().Abonents[0]->AK.bytes(), QByteArray("5-6"));
        QCOMPARE(model().Abonents[1]->AK.bytes(), QByteArray("5-6"));
        QCOMPARE(model().Abonents[0]->AAPostBox.bytes(), QByteArray());
        QCOMPARE(model().Abonents[2]->AK.bytes(), QByteArray("3"));
    }

    void editSelectedCancelledChangesNothing()
    {
        const TreeProbe lv = f->find<QTreeWidget>("lvAbonents");
        lv->selectAll();
        f->prompts->answerDialog(QDialog::Rejected, std::nullopt);
        action("miEditSelected")->trigger();
        QCOMPARE(history()->count(), 0);
        QVERIFY(!f->window->document().isModified());
    }

    void checkListsFindingsAndShowsTheirPlace()
    {
        // Replaces the window that init() opened. The checks below look for the time-out of -5 at
        // 102 and for a finding among the number masks.
        open(WindowFixture::text("[Number.0]\nService=\nNumber=101\nAK=1\n"
                                 "[Number.1]\nService=\nNumber=102\nAK=2\nTimeOut=-5\n"
                                 "[Number.2]\nService=\nNumber=101\nAK=3\n"
                                 "[Masks]\n0=03\n1=8y\n"));
        action("miCheck")->trigger();
        auto *window = f->window->findChild<CheckWindow *>(QStringLiteral("CheckWindow"));
        QVERIFY(window && window->isVisible());
        QVERIFY(!window->findings().empty());
        QStringList rows;
        // Joins columns 1 and 3 of each row, the section and the field, so one string such as
        // "Внутренние номера|Таймаут на ответ, мс" checks both together.
        for (int r = 0; r < window->list()->topLevelItemCount(); ++r)
            rows.append(window->list()->topLevelItem(r)->text(1) + QLatin1Char('|')
                        + window->list()->topLevelItem(r)->text(3));
        // Fields by the captions of their controls, as the panels name them.
        QVERIFY2(rows.contains(u("Внутренние номера|Таймаут на ответ, мс")), qPrintable(rows.join(" / ")));
        QVERIFY2(rows.contains(u("Маски номеров|Маска номера")), qPrintable(rows.join(" / ")));
        QVERIFY(window->findChild<QLabel *>(QStringLiteral("lCheckSummary"))->text().startsWith(u("Ошибок: ")));

        // The time-out finding: the subscriber selected and its time-out edit focused.
        int timeout = -1;
        // The findings hold the field's key, "TimeOut", where the list shows its caption.
        // showFinding() takes an index into findings(), so the search runs there and not over the
        // list's rows; -1 means none was found.
        for (size_t i = 0; i < window->findings().size(); ++i) {
            if (window->findings()[i].field == QLatin1String("TimeOut"))
                timeout = int(i);
        }
        QVERIFY(timeout >= 0);
        // Leaves the subscribers' page first, so that showFinding() has to switch back to it.
        show("tsMasks");
        window->showFinding(timeout);
        QCOMPARE(f->find<QTabWidget>("pcEdit")->currentWidget(), f->find<QWidget>("tsAbonents"));
        const TreeProbe lv = f->find<QTreeWidget>("lvAbonents");
        QVERIFY(lv->topLevelItem(1)->isSelected());
        QTRY_COMPARE(QApplication::focusWidget(), f->find<QLineEdit>("edAbonTimeout"));

        // Mended, the finding is gone on the next check.
        f->type(f->find<QLineEdit>("edAbonTimeout"), QStringLiteral("1000"));
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("btCheckAgain")), Qt::LeftButton);
        // The findings are read anew after the click, because the second check replaces the
        // earlier ones.
        for (const CheckFinding &c : window->findings())
            QVERIFY(c.field != QLatin1String("TimeOut"));
    }
};

// The class is defined in this source file, so code elsewhere gets the test through this function.
// The object has no parent, so Qt won't delete it for the caller.
QObject *makeTestBulk()
{
    return new TestBulk;
}

#include "test_bulk.moc"
