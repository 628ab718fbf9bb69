// Importing a table in the window: what does not read is told before any
// question, the question leans to merging, and nothing changes before the
// person has seen the changes, with the marks of a spreadsheet's damage above
// them, and pressed "Применить".

#include "app/ChangesDialog.h"
#include "document/EditHistory.h"
#include "settings/AtsSettings.h"
#include "tables/RecordCsv.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUndoStack>

namespace {

// A subscriber whose number and channels a spreadsheet would read as numbers.
QByteArray office()
{
    return WindowFixture::text("[Number.0]\nService=\nNumber=0123\nAK=10,20\nDesc=first\n"
                               "[Number.1]\nService=\nNumber=101\nAK=1\nDesc=one\nInterceptList=101,110\n"
                               "[Number.2]\nService=\nNumber=110\nAK=2\nDesc=two\n"
                               "[IncomingMask.0]\nMask=*\nDesc=all\nNumbers=0123,101\n");
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const char kBom[] = "\xEF\xBB\xBF";

// The preview as a person reads it: every change line, "what | before | after".
QStringList changeLines(const QTreeWidget *tree)
{
    QStringList out;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        const QTreeWidgetItem *group = tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            const QTreeWidgetItem *c = group->child(i);
            out.append(c->text(0) + QLatin1String(" | ") + c->text(1) + QLatin1String(" | ") + c->text(2));
        }
    }
    return out;
}

// What the preview shows: its warnings ("line | column | text"), its change
// lines, its buttons and which of them Enter presses.
struct Preview
{
    QStringList warnings;
    QStringList changes;
    QStringList buttons;
    QString defaultButton;
};

Preview previewOf(QDialog &d)
{
    Preview p;
    if (const auto *w = d.findChild<QTreeWidget *>(QStringLiteral("tvWarnings"))) {
        for (int r = 0; r < w->topLevelItemCount(); ++r) {
            const QTreeWidgetItem *item = w->topLevelItem(r);
            p.warnings.append(item->text(0) + QLatin1String(" | ") + item->text(1) + QLatin1String(" | ")
                              + item->text(2));
        }
    }
    p.changes = changeLines(d.findChild<QTreeWidget *>(QStringLiteral("tvChanges")));
    for (QAbstractButton *b : d.findChild<QDialogButtonBox *>()->buttons()) {
        p.buttons.append(b->text());
        if (static_cast<QPushButton *>(b)->isDefault())
            p.defaultButton = b->text();
    }
    return p;
}

} // namespace

class TestImportPreview : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f;

    TAtsSettings &model() { return f->window->document().model(); }
    QAction *action(const char *name) { return f->window->findChild<QAction *>(QLatin1String(name)); }
    QUndoStack *history() { return f->window->document().history().stack(); }
    QString path(const char *name) { return QDir(f->dir.path()).filePath(QLatin1String(name)); }
    QString statusMessage() { return f->window->statusBar()->currentMessage(); }
    QList<QByteArray> numbers()
    {
        QList<QByteArray> out;
        for (const auto &a : model().Abonents)
            out.append(a->Number.bytes());
        return out;
    }
    // Nothing of the document moved: the list, the history, the flag.
    void verifyUnchanged()
    {
        QCOMPARE(numbers(), (QList<QByteArray>{"0123", "101", "110"}));
        QCOMPARE(model().Abonents[0]->AK.bytes(), QByteArray("10,20"));
        QCOMPARE(model().Abonents[1]->Desc.bytes(), QByteArray("one"));
        QVERIFY(!history()->canUndo());
        QVERIFY(!f->window->document().isModified());
    }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>(office());
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        QVERIFY(f->window->document().isLoaded());
    }

    void cleanup()
    {
        QVERIFY2(f->prompts->unexpected.isEmpty(), qPrintable(f->prompts->unexpected.join(" / ")));
        QVERIFY2(f->prompts->answers.isEmpty(), "scripted answers left unused");
        f.reset();
    }

    // A table the list cannot take whichever way it is imported is told first:
    // no question whose answer would not matter.
    void unreadableTableIsToldBeforeAnyQuestion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("told");
        QTest::newRow("not a spreadsheet file") << "in.xlsx" << QByteArray("Number;Desc\r\n101;x\r\n") << u("не");
        QTest::newRow("a cut spreadsheet file") << "in.xlsx" << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) << u("не");
        QTest::newRow("empty") << "in.csv" << QByteArray() << u("файл пуст");
        QTest::newRow("unknown column") << "in.csv" << QByteArray("Number;Colour\r\n101;red\r\n")
                                        << u("столбец «Colour»: неизвестный столбец");
        QTest::newRow("no key column") << "in.csv" << QByteArray("Desc;AK\r\nx;1\r\n")
                                       << u("столбец «Number»: такого столбца нет в файле");
        QTest::newRow("unclosed quote") << "in.csv" << QByteArray("Number;Desc\r\n101;\"open\r\n") << u("Строка");
    }

    void unreadableTableIsToldBeforeAnyQuestion()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, told);
        const QString table = QDir(f->dir.path()).filePath(name);
        writeAll(table, bytes);
        f->prompts->answerOpen(table);
        f->prompts->answerMessage(Prompts::Ok);
        action("miImportCsv")->trigger();
        const auto messages = f->prompts->messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, Prompts::Icon::Warning);
        QCOMPARE(messages[0].buttons, int(Prompts::Ok));
        QVERIFY2(messages[0].text.startsWith(u("Файл \"%1\" не импортирован, список не изменён:").arg(table)),
                 qPrintable(messages[0].text));
        QVERIFY2(messages[0].text.contains(told), qPrintable(messages[0].text));
        verifyUnchanged();
    }

    // The spreadsheet's damage is listed, line and column, above the
    // changes; "Отмена" there, the default then, leaves everything as it was.
    void previewShowsWarningsAndCancelChangesNothing()
    {
        writeAll(path("in.csv"), QByteArray(kBom) + "Number;AK;Desc\r\n123;10,2;first\r\n101;1;renamed\r\n");
        f->prompts->answerOpen(path("in.csv"));
        f->prompts->answerMessage(Prompts::No); // merge
        QStringList warnings;
        QStringList changes;
        QString title;
        QString summary;
        QStringList buttons;
        QString defaultButton;
        f->prompts->inspectDialog = [&](QDialog &d) {
            title = d.windowTitle();
            summary = d.findChild<QLabel *>(QStringLiteral("lSummary"))->text();
            const auto *w = d.findChild<QTreeWidget *>(QStringLiteral("tvWarnings"));
            QVERIFY(w);
            const Preview p = previewOf(d);
            warnings = p.warnings;
            changes = p.changes;
            buttons = p.buttons;
            defaultButton = p.defaultButton;
            // Above the changes: the warnings come first in the dialog's layout.
            QVERIFY(d.layout()->indexOf(w) >= 0);
            QVERIFY(d.layout()->indexOf(w)
                    < d.layout()->indexOf(d.findChild<QTreeWidget *>(QStringLiteral("tvChanges"))));
        };
        f->prompts->answerDialog(QDialog::Rejected, std::nullopt);
        action("miImportCsv")->trigger();

        const auto question = f->prompts->messages().first();
        QCOMPARE(question.defaultButton, int(Prompts::No));
        QCOMPARE(question.buttonTexts.value(Prompts::No), u("Объединить"));
        QCOMPARE(question.buttonTexts.value(Prompts::Yes), u("Заменить"));
        QCOMPARE(title, u("Изменения при импорте"));
        QCOMPARE(summary, u("Что изменит в списке абонентов импорт файла \"in.csv\":"));
        QCOMPARE(warnings.size(), 2);
        QVERIFY2(warnings[0].startsWith(u("2 | Number | «123» — это «0123» без ведущих нулей")),
                 qPrintable(warnings[0]));
        QVERIFY2(warnings[1].startsWith(u("2 | AK | «10,2» — это «10,20» без конечных нулей")),
                 qPrintable(warnings[1]));
        QVERIFY2(changes.contains(u("101, Описание | one | renamed")), qPrintable(changes.join('\n')));
        // Merging, "123" is a subscriber of its own beside "0123": what the warning is about.
        QVERIFY2(changes.contains(u("123 |  | добавляется")), qPrintable(changes.join('\n')));
        QCOMPARE(buttons, (QStringList{u("Применить"), u("Отмена")}));
        QCOMPARE(defaultButton, u("Отмена"));
        QCOMPARE(f->prompts->messages().size(), 1); // the question only
        verifyUnchanged();
        QVERIFY(statusMessage().isEmpty());
    }

    // "Применить" puts in exactly what was shown, as one undo step, and says
    // how much it changed.
    void applyIsOneUndoStepAndCounted()
    {
        // A partial table merged: only the descriptions and a new subscriber.
        writeAll(path("in.csv"), QByteArray(kBom) + "Number;Desc\r\n101;renamed\r\n110;two\r\n300;new\r\n");
        f->prompts->answerOpen(path("in.csv"));
        f->prompts->answerMessage(Prompts::No);
        QString defaultButton;
        bool warned = true;
        f->prompts->inspectDialog = [&](QDialog &d) {
            warned = d.findChild<QTreeWidget *>(QStringLiteral("tvWarnings")) != nullptr;
            for (QAbstractButton *b : d.findChild<QDialogButtonBox *>()->buttons()) {
                if (static_cast<QPushButton *>(b)->isDefault())
                    defaultButton = b->text();
            }
        };
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt);
        action("miImportCsv")->trigger();
        QVERIFY(!warned);
        QCOMPARE(defaultButton, u("Применить"));
        QCOMPARE(numbers(), (QList<QByteArray>{"0123", "101", "110", "300"}));
        QCOMPARE(model().Abonents[1]->Desc.bytes(), QByteArray("renamed"));
        // The columns the table lacks kept their values; the new one has the defaults.
        QCOMPARE(model().Abonents[1]->InterceptList.bytes(), QByteArray("101,110"));
        QCOMPARE(model().Abonents[3]->TimeOut, 10000);
        QCOMPARE(model().Abonents[3]->NumInGroup, -1);
        QCOMPARE(column(f->find<QTreeWidget>("lvAbonents"), 0), (QStringList{"0123", "101", "110", "300"}));
        QCOMPARE(statusMessage(), u("Импорт: добавлено 1, изменено 1, удалено 0"));
        QCOMPARE(history()->count(), 1);
        QCOMPARE(action("miUndo")->text().remove(QLatin1Char('&')), u("Отменить: импорт списка абонентов из CSV"));
        QVERIFY(f->window->document().isModified());
        action("miUndo")->trigger();
        verifyUnchanged();
    }

    // Replacing: the numbers the check drops from the incoming masks are in
    // the preview, and the counts say what left the list.
    void replacePreviewShowsWhatTheCheckDrops()
    {
        writeAll(
            path("in.csv"),
            QByteArray(kBom)
                + "Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification;PlantPlace\r\n"
                  "101;1;one;10000;;;;-1;101,110;0;0\r\n110;2;two;10000;;;;-1;;0;0\r\n");
        f->prompts->answerOpen(path("in.csv"));
        f->prompts->answerMessage(Prompts::Yes); // replace
        QStringList changes;
        f->prompts->inspectDialog = [&](QDialog &d) {
            changes = changeLines(d.findChild<QTreeWidget *>(QStringLiteral("tvChanges")));
        };
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt);
        action("miImportCsv")->trigger();
        QVERIFY2(changes.contains(u("0123 | удаляется | ")), qPrintable(changes.join('\n')));
        QVERIFY2(changes.contains(u("*, Внутренние номера | 0123,101 | 101")), qPrintable(changes.join('\n')));
        QCOMPARE(numbers(), (QList<QByteArray>{"101", "110"}));
        QCOMPARE(model().IncomingMasks[0]->Numbers, QByteArray("101"));
        QCOMPARE(statusMessage(), u("Импорт: добавлено 0, изменено 0, удалено 1"));
        QCOMPARE(history()->count(), 1);
    }

    // What the window exported comes back unchanged, a description holding
    // the TAB its file gave it included, merging or replacing.
    void textsAFileGaveComeBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        QTest::newRow("csv, replacing") << "abonents.csv" << int(Prompts::Yes);
        QTest::newRow("csv, merging") << "abonents.csv" << int(Prompts::No);
        QTest::newRow("xlsx, replacing") << "abonents.xlsx" << int(Prompts::Yes);
        QTest::newRow("xlsx, merging") << "abonents.xlsx" << int(Prompts::No);
    }

    void textsAFileGaveComeBack()
    {
        QFETCH(QString, name);
        QFETCH(int, answer);
        f.reset();
        f = std::make_unique<WindowFixture>(WindowFixture::text(
            "[Number.0]\nService=\nNumber=101\nDesc=sales\tdept\n[Number.1]\nService=\nNumber=102\nDesc=\n"));
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("sales\tdept"));
        f->prompts->answerSave(path(qPrintable(name)));
        action("miExportCsv")->trigger();
        f->prompts->answerOpen(path(qPrintable(name)));
        f->prompts->answerMessage(answer);
        f->prompts->answerMessage(Prompts::Ok);
        action("miImportCsv")->trigger();
        const auto said = f->prompts->messages().last();
        QCOMPARE(said.icon, Prompts::Icon::Information);
        QVERIFY2(said.text.contains(u("ничего не изменит")), qPrintable(said.text));
        QCOMPARE(model().Abonents[0]->Desc.bytes(), QByteArray("sales\tdept"));
        QVERIFY(!history()->canUndo());
    }

    // Number and switch cells left empty are listed with the warnings, each
    // with the value it stands for: merging, the record's own, or the
    // default for a new one.
    void emptyCellsAreListedAndTaken()
    {
        f.reset();
        f = std::make_unique<WindowFixture>(
            WindowFixture::text("[Number.0]\nService=\nNumber=101\nTimeOut=15000\nNumInGroup=2\n"));
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        writeAll(path("in.csv"), "Number;TimeOut;NumInGroup\r\n101;;\r\n300;;7\r\n");
        f->prompts->answerOpen(path("in.csv"));
        f->prompts->answerMessage(Prompts::No); // merge
        Preview shown;
        f->prompts->inspectDialog = [&](QDialog &d) {
            QVERIFY(d.findChild<QTreeWidget *>(QStringLiteral("tvWarnings")));
            shown = previewOf(d);
        };
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt);
        action("miImportCsv")->trigger();
        const QStringList &warnings = shown.warnings;
        const QStringList &changes = shown.changes;
        const QString &defaultButton = shown.defaultButton;
        QCOMPARE(warnings, (QStringList{u("2 | TimeOut | пусто: остаётся прежнее значение «15000»"),
                                        u("2 | NumInGroup | пусто: остаётся прежнее значение «2»"),
                                        u("3 | TimeOut | пусто: берётся значение по умолчанию «10000»")}));
        QCOMPARE(changes, (QStringList{u("300 |  | добавляется")}));
        // Notices tell of no damage: Enter applies, as without them.
        QCOMPARE(defaultButton, u("Применить"));
        QCOMPARE(model().Abonents.size(), size_t(2));
        QCOMPARE(model().Abonents[0]->TimeOut, 15000);
        QCOMPARE(model().Abonents[0]->NumInGroup, 2);
        QCOMPARE(model().Abonents[1]->TimeOut, 10000);
        QCOMPARE(model().Abonents[1]->NumInGroup, 7);
        QCOMPARE(statusMessage(), u("Импорт: добавлено 1, изменено 0, удалено 0"));
    }

    // Both dialogs offer the spreadsheet file beside CSV, CSV first; what the
    // window exports as .xlsx comes back unchanged, and an edited copy brings
    // exactly its edit.
    void spreadsheetFileThereAndBack()
    {
        f->prompts->answerSave(path("abonents.xlsx"));
        action("miExportCsv")->trigger();
        const auto exported = f->prompts->shown.last();
        QCOMPARE(exported.filter, u("Таблицы CSV (*.csv);;Таблицы Excel (*.xlsx);;Все файлы (*)"));
        QCOMPARE(exported.defaultSuffix, QStringLiteral("csv"));
        QCOMPARE(statusMessage(), u("Экспортировано 3 строк: %1").arg(path("abonents.xlsx")));
        const QByteArray bytes = readAll(path("abonents.xlsx"));
        QVERIFY(bytes.startsWith("PK\x03\x04"));

        // Unchanged: said so, with no preview and no step.
        f->prompts->answerOpen(path("abonents.xlsx"));
        f->prompts->answerMessage(Prompts::Yes);
        f->prompts->answerMessage(Prompts::Ok);
        action("miImportCsv")->trigger();
        QCOMPARE(f->prompts->shown[f->prompts->shown.size() - 3].filter, exported.filter);
        const auto said = f->prompts->messages().last();
        QCOMPARE(said.caption, u("Импорт из XLSX"));
        QCOMPARE(said.icon, Prompts::Icon::Information);
        QCOMPARE(said.text,
                 u("Импорт файла \"abonents.xlsx\" ничего не изменит: в списке абонентов уже те же записи."));
        verifyUnchanged();

        // A copy with one description edited, made as the export makes it.
        TAtsSettings edited;
        QVERIFY(readSettingsText(SettingsText::parse(office()), edited).error.isEmpty());
        edited.Abonents[2]->Desc = "edited";
        const recordcsv::ExportResult copy =
            recordcsv::exportTable(edited, recordcsv::List::Abonents, recordcsv::TableFormat::Xlsx);
        QVERIFY(copy.ok());
        writeAll(path("edited.xlsx"), copy.bytes);
        f->prompts->answerOpen(path("edited.xlsx"));
        f->prompts->answerMessage(Prompts::Yes);
        QStringList changes;
        f->prompts->inspectDialog = [&](QDialog &d) {
            changes = changeLines(d.findChild<QTreeWidget *>(QStringLiteral("tvChanges")));
        };
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt);
        action("miImportCsv")->trigger();
        QCOMPARE(changes, (QStringList{u("110, Описание | two | edited")}));
        QCOMPARE(model().Abonents[2]->Desc.bytes(), QByteArray("edited"));
        QCOMPARE(model().Abonents[0]->Number.bytes(), QByteArray("0123"));
        QCOMPARE(action("miUndo")->text().remove(QLatin1Char('&')), u("Отменить: импорт списка абонентов из XLSX"));
        QCOMPARE(statusMessage(), u("Импорт: добавлено 0, изменено 1, удалено 0"));
    }
};

QObject *makeTestImportPreview()
{
    return new TestImportPreview;
}

#include "test_import_preview.moc"
