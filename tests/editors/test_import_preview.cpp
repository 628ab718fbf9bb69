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
#include "document/QtPrompts.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QScopeGuard>
#include <QFileDialog>
#include <QTimer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUndoStack>

#include <zip.h>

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

// A ZIP archive of one file, as any archiver makes it.
QByteArray zipWith(const char *name, const QByteArray &content)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int error = 0;
    zip_t *z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return {};
    zip_file_add(z, name, zip_source_buffer(z, content.constData(), zip_uint64_t(content.size()), 0), 0);
    zip_close(z);
    return readAll(dir.filePath(QStringLiteral("a.zip")));
}

// The prompts of the fixture, but a save dialog is Qt's own file dialog,
// shown and answered by `answer` while it is up.
class RealSaveDialog : public ScriptedPrompts
{
public:
    std::function<void(QFileDialog &)> answer;

    QString saveFile(const FileDialog &d) override
    {
        bool answered = false;
        // The dialog is modal: it is answered from the event loop it runs, and
        // closed if the answer left it open.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            answer(*dialog);
            QTimer::singleShot(3000, dialog, [this, dialog] {
                unexpected.append(QStringLiteral("the file dialog stayed open"));
                dialog->reject();
            });
        });
        poll.start();
        const QString path = QtPrompts().saveFile(d);
        if (!answered)
            unexpected.append(QStringLiteral("the file dialog was not shown"));
        return path;
    }
};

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
        // Named as the window names it, and as the sheet's header does, to find it there.
        QTest::newRow("no key column") << "in.csv" << QByteArray("Desc;AK\r\nx;1\r\n")
                                       << u("столбец «Номер (Number)»: такого столбца нет в файле");
        QTest::newRow("an archive that is no spreadsheet, named .csv")
            << "in.csv" << zipWith("readme.txt", "Number;Desc\r\n101;x\r\n")
            << u("это архив ZIP, но не книга Excel: в нём нет части xl/workbook.xml");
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
        QVERIFY2(warnings[0].startsWith(u("2 | Номер (Number) | «123» — это «0123» без ведущих нулей")),
                 qPrintable(warnings[0]));
        QVERIFY2(warnings[1].startsWith(u("2 | Каналы (AK) | «10,2» — это «10,20» без конечных нулей")),
                 qPrintable(warnings[1]));
        QVERIFY2(changes.contains(u("101, Описание | one | renamed")), qPrintable(changes.join('\n')));
        // Merging, "123" is a subscriber of its own beside "0123": what the warning is about.
        QVERIFY2(changes.contains(u("123 |  | добавляется: Каналы «10,2», Описание «first»")),
                 qPrintable(changes.join('\n')));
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
        QCOMPARE(warnings,
                 (QStringList{u("2 | Таймаут на ответ, мс (TimeOut) | пусто: остаётся прежнее значение «15000»"),
                              u("2 | Номер в группе (NumInGroup) | пусто: остаётся прежнее значение «2»"),
                              u("3 | Таймаут на ответ, мс (TimeOut) | пусто: берётся значение по умолчанию «10000»")}));
        QCOMPARE(changes, (QStringList{u("300 |  | добавляется: Номер в группе «7»")}));
        // Notices tell of no damage: Enter applies, as without them.
        QCOMPARE(defaultButton, u("Применить"));
        QCOMPARE(model().Abonents.size(), size_t(2));
        QCOMPARE(model().Abonents[0]->TimeOut, 15000);
        QCOMPARE(model().Abonents[0]->NumInGroup, 2);
        QCOMPARE(model().Abonents[1]->TimeOut, 10000);
        QCOMPARE(model().Abonents[1]->NumInGroup, 7);
        QCOMPARE(statusMessage(), u("Импорт: добавлено 1, изменено 0, удалено 0"));
    }

    // A new record is shown with its values, each named as its field is on
    // the page, those a new record has anyway left out.
    void newRecordsShowTheirValues_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("changes");
        const QByteArray header = "Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;"
                                  "IncomingNotification;PlantPlace\r\n";
        QTest::newRow("subscribers") << "tsAbonents"
                                     << header
                                            + "120;5;Склад;10000;;;;-1;;0;0\r\n"
                                              "121;;;15000;0777;;Отдел;2;101,110;1;1\r\n122;;;;;;;;;;\r\n"
                                     << int(Prompts::No)
                                     << QStringList{
                                            u("120 |  | добавляется: Каналы «5», Описание «Склад»"),
                                            u("121 |  | добавляется: Таймаут на ответ, мс «15000», Почтовый ящик "
                                              "автоответчика «0777», Группа «Отдел», Номер в группе «2», "
                                              "Разрешенные номера для перехвата вызова «101,110», Оповещать о "
                                              "входящем вызове «1», Абонент находится на выносе «1»"),
                                            u("122 |  | добавляется")};
        // The second record of a number is the one added: its own values.
        QTest::newRow("a number twice") << "tsAbonents"
                                        << header
                                               + "0123;10,20;first;10000;;;;-1;;0;0\r\n"
                                                 "101;1;one;10000;;;;-1;101,110;0;0\r\n"
                                                 "110;2;two;10000;;;;-1;;0;0\r\n110;3;второй;10000;;;;-1;;0;0\r\n"
                                        << int(Prompts::Yes)
                                        << QStringList{u("110 (2) |  | добавляется: Каналы «3», Описание «второй»")};
        QTest::newRow("services") << "tsServices" << QByteArray("Service;ServiceScn;Desc\r\n905;7;Меню\r\n906;-1;\r\n")
                                  << int(Prompts::No)
                                  << QStringList{u("905 |  | добавляется: Индекс сценария «7», Описание «Меню»"),
                                                 u("906 |  | добавляется")};
        QTest::newRow("incoming masks")
            << "tsIncoming" << QByteArray("Mask;Desc;Numbers\r\n8495xxxxxxx;Москва;101,110\r\n") << int(Prompts::No)
            << QStringList{u("8495xxxxxxx |  | добавляется: Описание «Москва», Внутренние номера «101,110»")};
    }

    void newRecordsShowTheirValues()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, table);
        QFETCH(int, answer);
        QFETCH(QStringList, changes);
        f->find<QTabWidget>("pcEdit")->setCurrentWidget(f->find<QWidget>(qPrintable(page)));
        writeAll(path("in.csv"), QByteArray(kBom) + table);
        f->prompts->answerOpen(path("in.csv"));
        f->prompts->answerMessage(answer);
        Preview shown;
        QString tip;
        f->prompts->inspectDialog = [&](QDialog &d) {
            shown = previewOf(d);
            const auto *tree = d.findChild<QTreeWidget *>(QStringLiteral("tvChanges"));
            tip = tree->topLevelItem(0)->child(0)->toolTip(2);
        };
        f->prompts->answerDialog(QDialog::Rejected, std::nullopt);
        action("miImportCsv")->trigger();
        QCOMPARE(shown.changes, changes);
        // A long line is read in full where the column is too narrow.
        QCOMPARE(tip, changes.first().section(QStringLiteral(" | "), 2));
        verifyUnchanged();
    }

    // A table the plan refuses names its columns as the pages do, and as
    // the table's header does.
    void problemsNameColumnsAsThePages_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("told");
        QTest::newRow("a number column")
            << QByteArray("Number;TimeOut\r\n101;abc\r\n")
            << u("Строка 2, столбец «Таймаут на ответ, мс (TimeOut)»: «abc» — не целое число");
        QTest::newRow("the key column") << QByteArray("Number;Desc\r\n;x\r\n")
                                        << u("Строка 2, столбец «Номер (Number)»: у абонента нет номера");
        QTest::newRow("a row") << QByteArray("Number;Desc\r\n101\r\n") << u("Строка 2: полей 1, а в заголовке 2");
    }

    void problemsNameColumnsAsThePages()
    {
        QFETCH(QByteArray, table);
        QFETCH(QString, told);
        writeAll(path("in.csv"), table);
        f->prompts->answerOpen(path("in.csv"));
        f->prompts->answerMessage(Prompts::No);
        f->prompts->answerMessage(Prompts::Ok);
        action("miImportCsv")->trigger();
        const auto said = f->prompts->messages().last();
        QCOMPARE(said.icon, Prompts::Icon::Warning);
        QCOMPARE(said.text, u("Файл \"%1\" не импортирован, список не изменён:\n\n%2").arg(path("in.csv"), told));
        verifyUnchanged();
    }

    // A spreadsheet file saved under a CSV name is read as what it is.
    void spreadsheetFileUnderACsvName()
    {
        TAtsSettings edited;
        QVERIFY(readSettingsText(SettingsText::parse(office()), edited).error.isEmpty());
        edited.Abonents[2]->Desc = "edited";
        const recordcsv::ExportResult copy =
            recordcsv::exportTable(edited, recordcsv::List::Abonents, recordcsv::TableFormat::Xlsx);
        QVERIFY(copy.ok());
        writeAll(path("edited.csv"), copy.bytes);
        f->prompts->answerOpen(path("edited.csv"));
        f->prompts->answerMessage(Prompts::Yes);
        Preview shown;
        f->prompts->inspectDialog = [&](QDialog &d) { shown = previewOf(d); };
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt);
        action("miImportCsv")->trigger();
        QCOMPARE(f->prompts->messages().first().caption, u("Импорт из XLSX"));
        QCOMPARE(shown.warnings, QStringList());
        QCOMPARE(shown.changes, (QStringList{u("110, Описание | two | edited")}));
        QCOMPARE(model().Abonents[2]->Desc.bytes(), QByteArray("edited"));
        QCOMPARE(action("miUndo")->text().remove(QLatin1Char('&')), u("Отменить: импорт списка абонентов из XLSX"));
    }

    // In Qt's own file dialog the type chosen decides the suffix a name typed
    // without one gets, and so what is written; a suffix typed stays.
    void exportSuffixFollowsTheChosenType_data()
    {
        QTest::addColumn<int>("type"); // in the dialog's list of types
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("CSV, no suffix") << 0 << "rows"
                                        << "rows.csv";
        QTest::newRow("Excel, no suffix") << 1 << "rows"
                                          << "rows.xlsx";
        QTest::newRow("Excel, .csv typed") << 1 << "rows.csv"
                                           << "rows.csv";
        QTest::newRow("CSV, .xlsx typed") << 0 << "rows.xlsx"
                                          << "rows.xlsx";
        QTest::newRow("all files, no suffix") << 2 << "rows"
                                              << "rows.csv";
    }

    void exportSuffixFollowsTheChosenType()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        const bool nativeDialogs = !QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs);
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        const auto restore =
            qScopeGuard([&] { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, !nativeDialogs); });
        auto real = std::make_unique<RealSaveDialog>();
        RealSaveDialog *prompts = real.get();
        QStringList types;
        prompts->answer = [&](QFileDialog &dialog) {
            auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!combo || !name) {
                dialog.reject();
                return;
            }
            for (int i = 0; i < combo->count(); ++i)
                types.append(combo->itemText(i));
            // As a person picks it: the keyboard on the list of types.
            combo->setFocus();
            for (int i = combo->currentIndex(); i < type; ++i)
                QTest::keyClick(combo, Qt::Key_Down);
            // The whole path, so that the folder the dialog starts in does not matter.
            name->setText(QDir(f->dir.path()).filePath(typed));
            auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            for (QAbstractButton *b : buttons ? buttons->buttons() : QList<QAbstractButton *>()) {
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    QTest::mouseClick(b, Qt::LeftButton);
            }
        };
        Prompts::install(std::move(real));
        f->prompts = prompts;
        action("miExportCsv")->trigger();
        QCOMPARE(types, (QStringList{u("Таблицы CSV (*.csv)"), u("Таблицы Excel (*.xlsx)"), u("Все файлы (*)")}));
        QCOMPARE(QDir(f->dir.path()).entryList({QStringLiteral("rows*")}, QDir::Files), QStringList{written});
        const QByteArray bytes = readAll(path(qPrintable(written)));
        if (written.endsWith(QLatin1String(".xlsx")))
            QVERIFY(bytes.startsWith("PK\x03\x04"));
        else
            QVERIFY2(bytes.startsWith(QByteArray(kBom) + "Number;AK;"), bytes.left(40).constData());
        QCOMPARE(statusMessage(), u("Экспортировано 3 строк: %1").arg(path(qPrintable(written))));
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
