// Saving onto the file the window read or last wrote, after another program
// (korvanctl import, a second editor) changed it: the window asks before it
// replaces what it never saw.
#include "app/ChangesDialog.h"
#include "app/MergeDialogs.h"
#include "document/EditHistory.h"
#include "log/AppLog.h"
#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"
#include "files/FileIo.h"
#include "settings/SettingsText.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened and an empty file both give empty bytes, so a test that cares about
// the difference checks existence as well.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing alone truncates the file, so the old content is gone even if the write then
// fails. True means that the whole array was accepted.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What the window opens: subscriber 101 and a section only other programs know.
QByteArray ours()
{
    return WindowFixture::text("[Number.0]\nService=\nNumber=101\nAK=1\n\n[Custom]\nkeep=me\n\n"
                               "[Version]\nFileVersion=3\n\n");
}

// What the other program leaves in the file meanwhile: subscriber 999 added.
QByteArray theirs()
{
    return WindowFixture::text("[Number.0]\nService=\nNumber=101\nAK=1\n\n[Number.1]\nService=\nNumber=999\nAK=9\n\n"
                               "[Custom]\nkeep=theirs\n\n[Version]\nFileVersion=3\n\n");
}

// The column order that importSubscriber fills by position. Its row "999;9;guest;10000;;;;-1;;0;0"
// has eleven values: number, AK, description and timeout, three empty ones, -1 for NumInGroup, an
// empty InterceptList and two zeros.
const char kAbonentHeader[] =
    "Number;AK;Desc;TimeOut;AAPostBox;AON;Group;NumInGroup;InterceptList;IncomingNotification;PlantPlace\r\n";

QAction *action(const WindowFixture &f, const char *name)
{
    return f.window->findChild<QAction *>(QString::fromLatin1(name));
}

// The numbers of the subscribers a settings file holds, in order.
QByteArrayList numbers(const QString &path)
{
    const SettingsText text = SettingsText::parse(readBytes(path));
    QByteArrayList out;
    for (int n = 0; text.sectionExists("Number." + QByteArray::number(n)); ++n)
        out.append(text.value("Number." + QByteArray::number(n), "Number", {}));
    return out;
}

// Every row a changes dialog lists, its columns joined by " | ". The dialog of
// both sides' changes puts its side before each: "side / row".
QStringList changeRows(QDialog &dialog)
{
    QStringList rows;
    if (auto *sides = qobject_cast<SidesChangesDialog *>(&dialog)) {
        QTreeWidget *tree = sides->tree();
        for (int s = 0; s < tree->topLevelItemCount(); ++s) {
            QTreeWidgetItem *side = tree->topLevelItem(s);
            for (int g = 0; g < side->childCount(); ++g) {
                QTreeWidgetItem *group = side->child(g);
                for (int i = 0; i < group->childCount(); ++i) {
                    QTreeWidgetItem *item = group->child(i);
                    rows.append(side->text(0) + QLatin1String(" / ") + item->text(0) + QLatin1String(" | ")
                                + item->text(1) + QLatin1String(" | ") + item->text(2));
                }
            }
        }
        return rows;
    }
    auto *changes = qobject_cast<ChangesDialog *>(&dialog);
    if (!changes)
        return rows;
    // The summary goes in as the first entry, ahead of the rows; the test looks there for the path
    // of the file.
    rows.append(changes->summary()->text());
    QTreeWidget *tree = changes->tree();
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem *item = group->child(i);
            rows.append(item->text(0) + QLatin1String(" | ") + item->text(1) + QLatin1String(" | ") + item->text(2));
        }
    }
    return rows;
}

// Why it asks, then what each button does; "Объединить" where it is
// offered. A file deleted since loses nothing when it is written again.
QString question(const QString &file, bool mergeable, bool deleted)
{
    return u("Файл \"%1\" изменён другой программой после того, как его открыли в этом окне.\r\n\r\n").arg(file)
           + (deleted ? u("\"Заменить\" — записать файл заново настройками из редактора.\r\n")
                      : u("\"Заменить\" — записать в файл настройки из редактора; изменения, сделанные в файле "
                          "другой программой, пропадут.\r\n"))
           + (mergeable ? u("\"Объединить\" — добавить изменения из файла к изменениям в этом окне; файл не "
                            "записывается, пока вы не проверите объединение и не сохраните настройки ещё раз.\r\n")
                        : QString())
           + u("\"Показать изменения\" — посмотреть, что изменено, и вернуться к этому вопросу.\r\n"
               "\"Отмена\" — ничего не сохранять; изменения останутся в этом окне.");
}

// The questions about replacing a file another program changed, as recorded.
QList<ScriptedPrompts::Shown> replaceQuestions(const ScriptedPrompts &prompts)
{
    QList<ScriptedPrompts::Shown> out;
    for (const ScriptedPrompts::Shown &s : prompts.messages()) {
        if (s.caption == u("Сохранение файла") && s.icon == Prompts::Icon::Warning)
            out.append(s);
    }
    return out;
}

int dialogsShown(const ScriptedPrompts &prompts)
{
    int n = 0;
    for (const ScriptedPrompts::Shown &s : prompts.shown)
        n += s.kind == ScriptedPrompts::Kind::Dialog ? 1 : 0;
    return n;
}

// What happens to the file behind the window's back. These are plain enums because the data table
// stores them in int columns, which need no metatype registration.
enum Outside { Untouched, Changed, Deleted, CreatedForNew };
enum Command { Save, SaveAsSame, SaveAsOther, Close };

} // namespace

// The tests share one pattern: change the model or a field, change the file from outside, queue
// the answers in the order the window will ask, run the command, then check that no prompt came
// unexpected and no answer was left over. The checks on file, document and prompts follow only
// after that.
class TestSaveOverOutsideChanges : public QObject
{
    Q_OBJECT

    // korvanctl in a folder of its own, where its log stays.
    QString korvanctl(const WindowFixture &f)
    {
        const QString folder = QDir(f.dir.path()).filePath(QStringLiteral("ctl"));
        QDir().mkpath(folder);
        const QString ctl = QDir(folder).filePath(QStringLiteral("korvanctl"));
        // QFile::copy does not overwrite an existing file, so a second import in the same test
        // uses the copy already made.
        if (!QFile::exists(ctl))
            QFile::copy(QStringLiteral(KORVANCTL_PATH), ctl);
        return ctl;
    }

    // `korvanctl import FILE abonents TABLE --merge` of one subscriber, in a
    // process of its own; true when it ended with success within 10 s.
    bool importSubscriber(const WindowFixture &f, const QByteArray &number, QString *output)
    {
        const QString table =
            QDir(f.dir.path()).filePath(QStringLiteral("guest%1.csv").arg(QString::fromLatin1(number)));
        if (!writeBytes(table, QByteArray(kAbonentHeader) + number + ";9;guest;10000;;;;-1;;0;0\r\n"))
            return false;
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(korvanctl(f),
                {QStringLiteral("import"), f.file, QStringLiteral("abonents"), table, QStringLiteral("--merge")});
        // False also covers the time limit. The process is then killed and waited for, so that the
        // QProcess is not destroyed while its program still runs.
        const bool ended = p.waitForFinished(10000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        *output = QString::fromUtf8(p.readAll());
        // All three conditions are needed: a crash also ends the process, and a refused import
        // ends normally but with a nonzero code.
        return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // `mergeable`: the file was read and is there still, so what changed in it
    // can be merged with what the window changed.
    static void checkQuestion(const ScriptedPrompts::Shown &q, const QString &file, bool mergeable, bool deleted)
    {
        QCOMPARE(q.caption, u("Сохранение файла"));
        QCOMPARE(q.text, question(file, mergeable, deleted));
        QCOMPARE(q.icon, Prompts::Icon::Warning);
        // The whole button mask is compared, so a "merge" button offered where nothing can be
        // merged fails the test as surely as a missing one.
        QCOMPARE(q.buttons, int(Prompts::Yes | Prompts::No | Prompts::Cancel | (mergeable ? Prompts::Apply : 0)));
        if (mergeable)
            QCOMPARE(q.buttonTexts.value(Prompts::Apply), u("Объединить"));
        // Cancel is the default, so a stray Enter neither writes the file nor loses the edits.
        QCOMPARE(q.defaultButton, int(Prompts::Cancel));
        QCOMPARE(q.buttonTexts.value(Prompts::Yes), u("Заменить"));
        QCOMPARE(q.buttonTexts.value(Prompts::No), u("Показать изменения"));
        QCOMPARE(q.buttonTexts.value(Prompts::Cancel), u("Отмена"));
    }

private slots:
    // One row is one situation: what happened outside, the command used, the answers to the
    // question, and whether the file ends up written. An empty keep or change means that the row
    // has nothing to compare there.
    void saveOverAFileChangedSinceRead_data()
    {
        QTest::addColumn<int>("outside");
        QTest::addColumn<int>("command");
        QTest::addColumn<QList<int>>("answers"); // to the question, in turn; "Показать изменения" shows the dialog
        QTest::addColumn<bool>("written");
        QTest::addColumn<QByteArray>("keep"); // [Custom] keep of the written file: the base it merged into
        // A row the changes dialog lists: what the save changes in the file as it stands now.
        QTest::addColumn<QString>("change");

        // The standard buttons carry other captions in this question: No shows the changes and
        // leads back to the question, so it is never the last answer of a row.
        const int yes = Prompts::Yes, show = Prompts::No, cancel = Prompts::Cancel;
        // Replacing puts the window's subscribers in, so 999 is lost, but sections the editor does
        // not know are taken from the file as it stands. That is why the result has 102 alone and
        // yet keep=theirs.
        QTest::newRow("changed since open, Заменить")
            << int(Changed) << int(Save) << QList<int>{yes} << true << QByteArray("theirs") << QString();
        // Both sides' changes since the window read the file: 999 came from the other program.
        QTest::newRow("changed since open, Показать изменения, Отмена")
            << int(Changed) << int(Save) << QList<int>{show, cancel} << false << QByteArray()
            << u("Изменено в файле после открытия / 999 |  | добавляется");
        QTest::newRow("changed since open, Показать изменения, Заменить")
            << int(Changed) << int(Save) << QList<int>{show, yes} << true << QByteArray("theirs")
            << u("Изменено в этом окне / 102 |  | добавляется");
        QTest::newRow("changed since open, Отмена")
            << int(Changed) << int(Save) << QList<int>{cancel} << false << QByteArray() << QString();
        // With the file gone there is nothing on disk to merge into, so [Custom] comes from the
        // text the window read earlier: keep=me.
        QTest::newRow("deleted since open, Заменить")
            << int(Deleted) << int(Save) << QList<int>{yes} << true << QByteArray("me") << QString();
        QTest::newRow("deleted since open, Показать изменения, Отмена")
            << int(Deleted) << int(Save) << QList<int>{show, cancel} << false << QByteArray()
            << u("102 |  | добавляется"); // into no file at all
        QTest::newRow("deleted since open, Отмена")
            << int(Deleted) << int(Save) << QList<int>{cancel} << false << QByteArray() << QString();
        // A new configuration has a name before it has a file. When a file appears under that
        // name, the window never read it, so it must ask, but it has no common base and cannot
        // offer a merge.
        QTest::newRow("created since a new configuration, Заменить")
            << int(CreatedForNew) << int(Save) << QList<int>{yes} << true << QByteArray("theirs") << QString();
        QTest::newRow("created since a new configuration, Отмена")
            << int(CreatedForNew) << int(Save) << QList<int>{cancel} << false << QByteArray() << QString();
        // The control case: no answers are queued for the question, so a window that asked without
        // cause would fail on the number of questions.
        QTest::newRow("unchanged") << int(Untouched) << int(Save) << QList<int>{} << true << QByteArray("me")
                                   << QString();
        QTest::newRow("save as onto the same file, Отмена")
            << int(Changed) << int(SaveAsSame) << QList<int>{cancel} << false << QByteArray() << QString();
        QTest::newRow("save as onto the same file, Заменить")
            << int(Changed) << int(SaveAsSame) << QList<int>{yes} << true << QByteArray("theirs") << QString();
        QTest::newRow("save on closing, Отмена")
            << int(Changed) << int(Close) << QList<int>{cancel} << false << QByteArray() << QString();
        QTest::newRow("save on closing, Заменить")
            << int(Changed) << int(Close) << QList<int>{yes} << true << QByteArray("theirs") << QString();
        // Saving onto another existing file merges into it, as it always has.
        QTest::newRow("save as onto another existing file")
            << int(Untouched) << int(SaveAsOther) << QList<int>{} << true << QByteArray("theirs") << QString();
    }

    void saveOverAFileChangedSinceRead()
    {
        QFETCH(int, outside);
        QFETCH(int, command);
        QFETCH(QList<int>, answers);
        QFETCH(bool, written);
        QFETCH(QByteArray, keep);
        QFETCH(QString, change);

        WindowFixture f(ours());
        ScriptedPrompts &prompts = *f.prompts;
        SettingsDocument &document = f.window->document();
        QVERIFY(document.isLoaded());
        QString target = f.file;
        // The name is queued first because creating a new configuration asks for it. The new model
        // has no subscriber, so 102 is added; in the other branch 101 is renamed. Either way the
        // window holds 102 alone, which lets the written file be checked in one way for all rows.
        if (outside == CreatedForNew) {
            target = QDir(f.dir.path()).filePath(QStringLiteral("new.def"));
            prompts.answerSave(target);
            action(f, "miCreateNew")->trigger();
            QCOMPARE(document.name(), target);
            auto a = std::make_unique<TAbonentRec>();
            a->Number = "102";
            document.model().Abonents.push_back(std::move(a));
        } else {
            document.model().Abonents[0]->Number = "102";
        }
        // The model was changed directly, past the editing fields, so the window has to be told.
        // Closing, for one, is expected to ask about unsaved changes.
        f.window->SetModified(true);
        if (command == SaveAsOther) {
            target = QDir(f.dir.path()).filePath(QStringLiteral("other.def"));
            QVERIFY(writeBytes(target, theirs()));
        }

        // The other program.
        if (outside == Changed || outside == CreatedForNew)
            QVERIFY(writeBytes(target, theirs()));
        if (outside == Deleted)
            QVERIFY(QFile::remove(target));
        // The state to compare with is taken after the outside change and before the command.
        // Taken any earlier, it would blame the window for what the other program did.
        const bool existed = QFile::exists(target);
        const QByteArray before = readBytes(target);
        const QString name = document.name();
        const QByteArray text = document.text()->serialize();
        const QStringList recent = f.window->programIni().recentFiles();
        const QString caption = f.window->windowTitle();

        // Drops the prompts recorded during setup, such as the file name asked for a new
        // configuration, so the counts below cover the command alone.
        prompts.shown.clear();
        QStringList shownChanges;
        prompts.inspectDialog = [&](QDialog &d) { shownChanges = changeRows(d); };
        // The queue must follow the window's order: file name for "save as", the question on
        // closing, the questions about replacing, then the success message.
        if (command == SaveAsSame || command == SaveAsOther)
            prompts.answerSave(target);
        if (command == Close)
            prompts.answerMessage(Prompts::Yes);
        // Each "show" answer opens a dialog, which needs an answer of its own before the question
        // returns. For {show, yes} the queue becomes No, dialog rejected, Yes.
        for (const int a : answers) {
            prompts.answerMessage(a);
            if (a == Prompts::No)
                prompts.answerDialog(QDialog::Rejected, std::nullopt);
        }
        if (written)
            prompts.answerMessage(Prompts::Ok);

        bool closed = false;
        if (command == Save)
            action(f, "miSave")->trigger();
        else if (command == Close)
            closed = f.window->close();
        else
            action(f, "miSaveAs")->trigger();

        // The two checks complement each other: one catches a prompt nobody scripted, the other a
        // prompt that was expected and never came.
        QVERIFY2(prompts.unexpected.isEmpty(), qPrintable(prompts.unexpected.join(QLatin1String(" / "))));
        QVERIFY2(prompts.answers.isEmpty(), "scripted answers left unused");
        const auto questions = replaceQuestions(prompts);
        // One question per scripted answer: {show, cancel} means the question appears twice, with
        // one dialog between.
        QCOMPARE(questions.size(), answers.size());
        // A merge needs a version that the window read and a file still present, which leaves only
        // the changed file. Deleted and newly created files get the question without "Объединить".
        const bool mergeable = outside == Changed && command != SaveAsOther;
        for (const auto &q : questions)
            checkQuestion(q, target, mergeable, outside == Deleted);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(dialogsShown(prompts), int(answers.count(Prompts::No)));
        if (answers.contains(Prompts::No)) {
            // Without a merge the plain changes dialog is shown, and its summary, the first entry,
            // must name the file. value(0) gives an empty string when no dialog was captured, so
            // the check fails instead of reading past the list.
            if (!mergeable)
                QVERIFY2(shownChanges.value(0).contains(target), qPrintable(shownChanges.join(u'\n')));
            QVERIFY2(shownChanges.contains(change), qPrintable(shownChanges.join(u'\n')));
        }

        if (written) {
            // 102 alone, even where the file held 101 and 999: the window's subscribers replace
            // those in the file and are not added to them.
            QCOMPARE(numbers(target), QByteArrayList{"102"});
            QCOMPARE(SettingsText::parse(readBytes(target)).value("Custom", "keep", {}), keep);
            QVERIFY(!document.isModified());
            QCOMPARE(document.name(), target);
            QCOMPARE(f.window->programIni().recentFiles().value(0), target);
            QVERIFY(f.window->windowTitle().contains(target));
            QCOMPARE(prompts.messages().last().text, u("Файл \"%1\" сохранён успешно.").arg(target));
        } else {
            // A save that cannot happen changes nothing: not the file, not the document.
            QCOMPARE(QFile::exists(target), existed);
            // For a deleted file both sides are empty bytes, so only the existence check above
            // shows that the file was not created again.
            QCOMPARE(readBytes(target), before);
            QVERIFY(document.isModified());
            QCOMPARE(document.name(), name);
            QCOMPARE(document.text()->serialize(), text);
            QCOMPARE(f.window->programIni().recentFiles(), recent);
            QCOMPARE(f.window->windowTitle(), caption);
        }
        // close() gives true only when the window really closed; after "Отмена" it has to stay
        // open with its changes.
        if (command == Close)
            QCOMPARE(closed, written);
        // Saving under another name must leave the file that was opened first as it was, byte for
        // byte.
        if (command == SaveAsOther)
            QCOMPARE(readBytes(f.file), ours());
    }

    // "Объединить": what the other program wrote (999, its [Custom] key) and what
    // the window changed (101 became 102) come together in the window as one
    // step, the file untouched; the next save asks nothing and writes both.
    void mergeWithWhatAnotherProgramWrote()
    {
        WindowFixture f(ours());
        ScriptedPrompts &prompts = *f.prompts;
        SettingsDocument &document = f.window->document();
        document.model().Abonents[0]->Number = "102";
        // Makes the edit an undo step of its own. The merge then becomes the next step, and the
        // single undo at the end can take back the merge and still leave 102.
        document.history().commit(QStringLiteral("правка"));
        f.window->SetModified(true);
        QVERIFY(writeBytes(f.file, theirs()));

        prompts.shown.clear();
        // Apply is the "Объединить" button. The Ok after it closes the message that reports the
        // merge; there is no success message for a save, since nothing is written yet.
        prompts.answerMessage(Prompts::Apply);
        prompts.answerMessage(Prompts::Ok);
        action(f, "miSave")->trigger();
        QVERIFY2(prompts.unexpected.isEmpty(), qPrintable(prompts.unexpected.join(QLatin1String(" / "))));
        QVERIFY2(prompts.answers.isEmpty(), "scripted answers left unused");
        QCOMPARE(replaceQuestions(prompts).size(), 1);
        QCOMPARE(prompts.messages().last().caption, u("Объединение изменений"));
        QCOMPARE(readBytes(f.file), theirs());
        QVERIFY(document.isModified());
        QCOMPARE(document.history().stack()->undoText(), u("объединение с изменениями в файле"));
        // Traced from the common base of 101: the window made it 102, the file left it alone, so
        // 102 stands; 999 is new in the file and is added after it. No value was changed on both
        // sides, so no conflicts dialog comes up.
        QCOMPARE(document.model().Abonents.size(), size_t(2));
        QCOMPARE(document.model().Abonents[0]->Number.bytes(), QByteArray("102"));
        QCOMPARE(document.model().Abonents[1]->Number.bytes(), QByteArray("999"));

        prompts.shown.clear();
        prompts.answerMessage(Prompts::Ok);
        action(f, "miSave")->trigger();
        QVERIFY2(prompts.answers.isEmpty(), "scripted answers left unused");
        // The merge took in the file as it now stands, so that version counts as seen. If the
        // window still compared with the one it first read, it would ask here again.
        QCOMPARE(replaceQuestions(prompts).size(), 0);
        QCOMPARE(numbers(f.file), (QByteArrayList{"102", "999"}));
        QCOMPARE(SettingsText::parse(readBytes(f.file)).value("Custom", "keep", {}), QByteArray("theirs"));
        QVERIFY(!document.isModified());
        // Undone, the merge gives back the window's own change alone.
        document.history().stack()->undo();
        QCOMPARE(document.model().Abonents.size(), size_t(1));
        QCOMPARE(document.model().Abonents[0]->Number.bytes(), QByteArray("102"));
    }

    // Each line of the conflicts takes one side: ticking one clears the other;
    // "Всё моё" and "Всё их" set every line, the first one too; "Объединить"
    // waits until every line has its side.
    void conflictsDialogTakesOneSidePerLine()
    {
        // Three conflicts that differ only in the subscriber's number, so a wrong line in the
        // result can come only from the handling of lines, not from their values.
        std::vector<MergeConflict> conflicts;
        for (const char *number : {"101", "102", "103"})
            conflicts.push_back(MergeConflict{MergeConflict::Kind::Field, u("Внутренние номера"), number, "Desc",
                                              QByteArray("base"), QByteArray("mine"), QByteArray("theirs")});
        ConflictsDialog dialog(conflicts, u("в файле"));
        QTreeWidget *tree = dialog.tree();
        QCOMPARE(tree->topLevelItemCount(), 3);
        auto *merge = dialog.findChild<QPushButton *>(QStringLiteral("btMerge"));
        QVERIFY(merge);
        const int mineColumn = 2, theirsColumn = 3;
        QCOMPARE(tree->headerItem()->text(mineColumn), u("Моё"));
        QCOMPARE(tree->headerItem()->text(theirsColumn), u("Их"));
        // Puts the state of all lines into one string, "mine - theirs" for example. "both" is
        // spelled out so that a failure of the two ticks to exclude each other shows in the
        // message.
        const auto ticks = [&] {
            QStringList out;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                const bool m = tree->topLevelItem(i)->checkState(mineColumn) == Qt::Checked;
                const bool t = tree->topLevelItem(i)->checkState(theirsColumn) == Qt::Checked;
                out << (m && t ? u("both") : m ? u("mine") : t ? u("theirs") : u("-"));
            }
            return out.join(QLatin1Char(' '));
        };
        // Setting the state from code makes the tree report a changed item just as a click does,
        // so the dialog's own handling of the ticks is what runs.
        const auto tick = [&](int line, int column) { tree->topLevelItem(line)->setCheckState(column, Qt::Checked); };
        QCOMPARE(ticks(), u("- - -"));
        QVERIFY(!merge->isEnabled());

        tick(0, mineColumn);
        QCOMPARE(ticks(), u("mine - -"));
        tick(0, theirsColumn);
        QCOMPARE(ticks(), u("theirs - -"));
        // Back to the first side: the exclusion has to work in both directions, and the dialog's
        // own clearing of a tick must not set off another change.
        tick(0, mineColumn);
        QCOMPARE(ticks(), u("mine - -"));
        // Lines without a side are left out: three lines, one chosen, one entry. The entries match
        // the conflicts by position only when all lines have a side, which is what the disabled
        // button waits for.
        QCOMPARE(dialog.sides(), std::vector<MergeSide>{MergeSide::Mine});
        QVERIFY(!merge->isEnabled());

        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btAllTheirs")), Qt::LeftButton);
        QCOMPARE(ticks(), u("theirs theirs theirs"));
        QCOMPARE(dialog.sides(), std::vector<MergeSide>(3, MergeSide::Theirs));
        QVERIFY(merge->isEnabled());
        // After a choice for all lines a single one can still be turned, and the merge stays
        // available because no line loses its side.
        tick(2, mineColumn);
        QCOMPARE(ticks(), u("theirs theirs mine"));
        QCOMPARE(dialog.sides(), (std::vector<MergeSide>{MergeSide::Theirs, MergeSide::Theirs, MergeSide::Mine}));

        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btAllMine")), Qt::LeftButton);
        QCOMPARE(ticks(), u("mine mine mine"));
        QCOMPARE(dialog.sides(), std::vector<MergeSide>(3, MergeSide::Mine));
        QVERIFY(merge->isEnabled());

        // A line ticked off again leaves the merge waiting for it.
        tree->topLevelItem(1)->setCheckState(mineColumn, Qt::Unchecked);
        QCOMPARE(ticks(), u("mine - mine"));
        QVERIFY(!merge->isEnabled());
    }

    // The values to choose between are shown whole, in rows that grow, each
    // with the whole value as its tooltip, and fields are named by their
    // captions. A record removed on one side and changed on the other lists
    // its fields one per line, the field it changed marked; lines of another
    // program's section stay lines.
    void conflictsDialogShowsValuesWhole()
    {
        const QString desc = u("Бухгалтерия, второй этаж, кабинет 214; звонки переводятся на секретаря в обед, "
                               "после 18:00 на автоответчик, в выходные на дежурного администратора здания");
        const QString otherDesc = desc + u(" (уточнено)");
        // Sixty four-digit numbers, 1000 to 1059, joined by commas: 299 characters without a
        // space. A row that wraps at spaces only would not show them whole.
        QByteArray numbers;
        for (int n = 1000; n < 1060; ++n)
            numbers += (numbers.isEmpty() ? "" : ",") + QByteArray::number(n);
        // A whole record is passed as "Name=value" pairs joined by "; ", with text in Windows-1251
        // bytes. The two records differ in TimeOut alone, 10000 against 20000, so exactly one
        // field may be marked later.
        const QByteArray fields = "AK=13; TimeOut=10000; AAPostBox=; Desc=" + cp1251::encode(desc);
        const QByteArray changedFields = "AK=13; TimeOut=20000; AAPostBox=; Desc=" + cp1251::encode(desc);
        const QString unknown = u("Разделы, которые редактор не изменяет");
        const QString abonents = u("Внутренние номера");
        // The last three values are base, mine and theirs; nullopt stands for the side that
        // removed the record. That is different from an empty value, which the second conflict has
        // as its base.
        std::vector<MergeConflict> conflicts{
            {MergeConflict::Kind::Field, abonents, "101", "Desc", QByteArray("Бухгалтерия"), cp1251::encode(desc),
             cp1251::encode(otherDesc)},
            {MergeConflict::Kind::Field, abonents, "101", "InterceptList", QByteArray(), numbers, numbers + ",2000"},
            {MergeConflict::Kind::RemovedMine, abonents, "102", {}, fields, std::nullopt, changedFields},
            {MergeConflict::Kind::RemovedTheirs,
             unknown,
             "[Plugin]",
             {},
             QByteArray("a=1\nb=2"),
             QByteArray("a=1\nb=3"),
             std::nullopt},
        };
        // The literal in the list holds the bytes of the source file's encoding, while the dialog
        // decodes Windows-1251, so the base is set again in the encoding it expects.
        conflicts[0].base = cp1251::encode(u("Бухгалтерия"));
        ConflictsDialog dialog(conflicts, u("в БД"));
        // A fixed width makes the wrapping repeatable, and the dialog must really be shown, since
        // row heights and item rectangles depend on the finished layout.
        dialog.resize(1366, 700);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTreeWidget *tree = dialog.tree();
        QCOMPARE(tree->topLevelItemCount(), 4);
        const auto cells = [](const QTreeWidgetItem *item) {
            QStringList out;
            for (int c = 0; c < 4; ++c)
                out.append(item->text(c));
            return out.join(QLatin1Char('|'));
        };
        // A cell counts as marked when it has a background of its own; an item without one returns
        // an invalid value.
        const auto marked = [](const QTreeWidgetItem *item, int column) {
            return item->data(column, Qt::BackgroundRole).isValid();
        };
        QTreeWidgetItem *line = tree->topLevelItem(0);
        QCOMPARE(cells(line), u("Внутренние номера, 101, Описание|Бухгалтерия|") + desc + u("|") + otherDesc);
        QCOMPARE(line->childCount(), 0);
        for (int c = 1; c < 4; ++c)
            QCOMPARE(line->toolTip(c), line->text(c));
        // Both sides changed the field: both are marked, the value before is not.
        QVERIFY(!marked(line, 1) && marked(line, 2) && marked(line, 3));
        // A value longer than its column is wide takes more lines, not "…".
        const int oneLine = tree->fontMetrics().height();
        // At least two text lines high means that the value was wrapped. The actual height is
        // printed on failure.
        QVERIFY2(tree->visualItemRect(line).height() >= 2 * oneLine,
                 qPrintable(QString::number(tree->visualItemRect(line).height())));

        line = tree->topLevelItem(1);
        QCOMPARE(cells(line), u("Внутренние номера, 101, Разрешенные номера для перехвата вызова||")
                                  + QString::fromLatin1(numbers) + u("|") + QString::fromLatin1(numbers + ",2000"));
        QCOMPARE(line->toolTip(3), QString::fromLatin1(numbers + ",2000"));
        QVERIFY2(tree->visualItemRect(line).height() >= 2 * oneLine,
                 qPrintable(QString::number(tree->visualItemRect(line).height())));

        // The conflict's own row only says which side removed and which changed; the values are in
        // the child rows, one for each "Name=value" pair.
        line = tree->topLevelItem(2);
        QCOMPARE(cells(line), u("Внутренние номера, 102||удалена|изменена"));
        QStringList children, changed;
        for (int i = 0; i < line->childCount(); ++i) {
            const QTreeWidgetItem *field = line->child(i);
            children.append(cells(field));
            for (int c = 1; c < 4; ++c)
                QCOMPARE(field->toolTip(c), field->text(c));
            // Either sign is enough to be collected here, so a stray background or bold name on an
            // unchanged field makes the list differ. The check further down then asks for both
            // signs on the field that did change.
            if (marked(field, 3) || field->font(0).bold())
                changed.append(field->text(0));
            QVERIFY(!marked(field, 1) && !marked(field, 2));
        }
        // The middle value is empty in all rows because the record was removed on that side. Each
        // row reads caption, base, mine, theirs: the timeout shows 10000, nothing, 20000.
        QCOMPARE(children, (QStringList{u("Каналы|13||13"), u("Таймаут на ответ, мс|10000||20000"),
                                        u("Почтовый ящик автоответчика|||"), u("Описание|") + desc + u("||") + desc}));
        QCOMPARE(changed, QStringList{u("Таймаут на ответ, мс")});
        QVERIFY(marked(line->child(1), 3) && line->child(1)->font(0).bold());
        // An item under a collapsed parent has an empty rectangle, so this fails if the fields
        // start folded.
        QVERIFY(!tree->visualItemRect(line->child(1)).isEmpty()); // shown, not folded away

        line = tree->topLevelItem(3);
        // A section the editor does not know is not split into fields: both its lines stay in one
        // cell, with the line break between them.
        QCOMPARE(cells(line), unknown + u(", [Plugin]|a=1\nb=2|a=1\nb=3|удалена"));
        QCOMPARE(line->toolTip(2), u("a=1\nb=3"));
        QVERIFY(tree->visualItemRect(line).height() >= 2 * oneLine);
        // The choice of a side stays on the conflict's own line.
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btAllTheirs")), Qt::LeftButton);
        // Four entries for four conflicts: the child rows of the removed record must not add sides
        // of their own.
        QCOMPARE(dialog.sides(), std::vector<MergeSide>(4, MergeSide::Theirs));
    }

    // What the window wrote is its own: saving again, and on closing, asks nothing.
    void ownSavesAreNoOutsideChange()
    {
        WindowFixture f(ours());
        SettingsDocument &document = f.window->document();
        // Two rounds, because only the second can go wrong: by then the file differs from what was
        // opened, and the window has to recognise its own write.
        for (const char *number : {"102", "103"}) {
            document.model().Abonents[0]->Number = number;
            f.window->SetModified(true);
            f.prompts->answerMessage(Prompts::Ok);
            action(f, "miSave")->trigger();
            QCOMPARE(numbers(f.file), QByteArrayList{number});
        }
        document.model().Abonents[0]->Number = "104";
        f.window->SetModified(true);
        // Yes answers the question about unsaved changes on closing, Ok the success message. A
        // question about replacing would find the wrong answer in the queue.
        f.prompts->answerMessage(Prompts::Yes);
        f.prompts->answerMessage(Prompts::Ok);
        QVERIFY(f.window->close());
        QCOMPARE(numbers(f.file), QByteArrayList{"104"});
        QVERIFY(replaceQuestions(*f.prompts).isEmpty());
        QVERIFY2(f.prompts->unexpected.isEmpty(), qPrintable(f.prompts->unexpected.join(QLatin1String(" / "))));
    }

    void korvanctlImportWhileTheFileIsOpen_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Заменить") << int(Prompts::Yes);
        QTest::newRow("Отмена") << int(Prompts::Cancel);
    }

    // The reported fault: korvanctl merged subscriber 999 into the open file, a
    // description was edited, Ctrl+S said "сохранён успешно" and 999 was gone.
    void korvanctlImportWhileTheFileIsOpen()
    {
        QFETCH(int, answer);
        WindowFixture f(ours());
        // Keyboard shortcuts reach only an active window, and this test saves with Ctrl+S.
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QString output;
        QVERIFY2(importSubscriber(f, "999", &output), qPrintable(output));
        const QByteArray imported = readBytes(f.file);
        QCOMPARE(numbers(f.file), (QByteArrayList{"101", "999"}));

        auto *desc = f.find<QLineEdit>("edAbonentDescription");
        // Typed into the field as a user would, so the change reaches the model and the modified
        // mark through the editor itself, without SetModified.
        f.type(desc, QStringLiteral("boss"));
        f.prompts->answerMessage(answer);
        if (answer == Prompts::Yes)
            f.prompts->answerMessage(Prompts::Ok);
        QTest::keyClick(desc, Qt::Key_S, Qt::ControlModifier);

        QVERIFY2(f.prompts->unexpected.isEmpty(), qPrintable(f.prompts->unexpected.join(QLatin1String(" / "))));
        QVERIFY(f.prompts->answers.isEmpty());
        const auto questions = replaceQuestions(*f.prompts);
        QCOMPARE(questions.size(), 1);
        checkQuestion(questions[0], f.file, true, false);
        if (QTest::currentTestFailed())
            return;
        if (answer == Prompts::Yes) {
            // After "Заменить" the imported 999 is gone, as the question warned; the point is that
            // it no longer happens unasked. After "Отмена" the file must equal the imported bytes
            // and the description stays in the window.
            QCOMPARE(numbers(f.file), QByteArrayList{"101"});
            QCOMPARE(SettingsText::parse(readBytes(f.file)).value("Number.0", "Desc", {}), QByteArray("boss"));
            QVERIFY(!f.window->document().isModified());
        } else {
            QCOMPARE(readBytes(f.file), imported);
            QVERIFY(f.window->document().isModified());
            QCOMPARE(f.window->document().model().Abonents[0]->Desc.bytes(), QByteArray("boss"));
        }
    }

    // The question is asked without the file locked, so korvanctl is not held
    // up by a box nobody answers; what it writes meanwhile is not covered by a
    // "Заменить" given before it: the window asks again.
    void changedAgainWhileTheQuestionIsUp()
    {
        WindowFixture f(ours());
        QString output;
        QVERIFY2(importSubscriber(f, "999", &output), qPrintable(output));
        f.window->document().model().Abonents[0]->Number = "102";
        f.window->SetModified(true);

        bool imported = false;
        // Runs while the changes dialog is open. The import needs the file's lock and gets 10 s,
        // so it succeeds only if the window does not hold the lock during its questions.
        f.prompts->inspectDialog = [&](QDialog &) { imported = importSubscriber(f, "998", &output); };
        // The sequence: "show" opens the dialog, during which 998 arrives; the question returns
        // and gets "replace"; the file is no longer the one asked about, so a third question comes
        // and is cancelled. Hence three questions, and 998 still in the file.
        f.prompts->answerMessage(Prompts::No);
        f.prompts->answerDialog(QDialog::Rejected, std::nullopt);
        f.prompts->answerMessage(Prompts::Yes);
        f.prompts->answerMessage(Prompts::Cancel);
        action(f, "miSave")->trigger();

        QVERIFY2(imported, qPrintable(output));
        QVERIFY2(f.prompts->unexpected.isEmpty(), qPrintable(f.prompts->unexpected.join(QLatin1String(" / "))));
        QVERIFY(f.prompts->answers.isEmpty());
        QCOMPARE(replaceQuestions(*f.prompts).size(), 3);
        QCOMPARE(numbers(f.file), (QByteArrayList{"101", "999", "998"}));
        QVERIFY(f.window->document().isModified());
    }

    // A program that holds the lock when the save starts has finished before
    // the window reads the file: meanwhile the window says that it waits, and
    // afterwards it sees the other program's change and asks.
    void aSaveWaitsForTheLockOfAnotherProgram()
    {
        WindowFixture f(ours());
        f.window->document().model().Abonents[0]->Number = "102";
        f.window->SetModified(true);

        // The first semaphore tells that the other thread has the lock, the second tells it to go
        // on. Together they fix the order without relying on sleeps.
        QSemaphore locked;
        QSemaphore letGo;
        std::atomic<bool> wrote{false};
        std::thread other([&] {
            fileio::FileLock lock;
            lock.lock(f.file);
            locked.release();
            // The limit lets the thread finish even if the waiting box never appears; otherwise
            // save and thread would wait for each other forever.
            letGo.tryAcquire(1, 20000);
            wrote = fileio::writeFileAtomically(f.file, theirs()).ok;
        });
        // The save must not start before the lock is taken, or it would go through at once and
        // there would be no wait to look at.
        locked.acquire();
        bool sawBox = false;
        QTimer watch;
        // The save is called on this same thread and returns only when it is done, so the timer
        // can fire only because the window keeps handling events while it waits.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const auto *box = f.window->findChild<QProgressDialog *>(QStringLiteral("fileLockWait"));
            if (!sawBox && box && box->isVisible()) {
                sawBox = box->labelText().contains(f.file);
                letGo.release();
            }
        });
        watch.start(20);
        f.prompts->answerMessage(Prompts::Cancel);
        action(f, "miSave")->trigger();
        watch.stop();
        // Lets the thread go in case the box was never seen. Joining comes before the first check,
        // because a failing QVERIFY returns at once, and destroying a thread that was not joined
        // ends the whole program.
        letGo.release();
        other.join();

        QVERIFY(sawBox);
        QVERIFY(wrote);
        QVERIFY2(f.prompts->unexpected.isEmpty(), qPrintable(f.prompts->unexpected.join(QLatin1String(" / "))));
        QCOMPARE(replaceQuestions(*f.prompts).size(), 1);
        // The file holds exactly what the other program wrote under its lock: the cancelled save
        // added nothing and did not overwrite it with an older view.
        QCOMPARE(readBytes(f.file), theirs());
        QVERIFY(f.window->document().isModified());
    }

    // The wait can be given up: the file stays as the other program keeps it,
    // nothing is asked, the changes stay marked.
    void aSaveWaitingForALockCanBeCancelled()
    {
        WindowFixture f(ours());
        f.window->document().model().Abonents[0]->Number = "102";
        f.window->SetModified(true);
        QProcess holder;
        // The flock program takes the lock and keeps it while sleep runs, for 60 s, far longer
        // than this test may take.
        holder.start(QStringLiteral("flock"), {f.file, QStringLiteral("sleep"), QStringLiteral("60")});
        if (!holder.waitForStarted())
            QSKIP("the flock program is not installed");
        // Until the other program holds the lock.
        QElapsedTimer held;
        held.start();
        // A started process does not have the lock yet, so the loop tries for it without blocking:
        // failure means that the other program has it. When the try succeeds, the lock is given
        // back before the pause, since the file object lives to the end of the round and would
        // keep the other program out.
        for (;;) {
            QFile file(f.file);
            QVERIFY(file.open(QIODevice::ReadOnly));
            if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0)
                break;
            ::flock(file.handle(), LOCK_UN);
            QVERIFY2(held.elapsed() < 10000, "flock never took the lock");
            QThread::msleep(10);
        }
        bool cancelled = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *box = f.window->findChild<QProgressDialog *>(QStringLiteral("fileLockWait"));
            // Cancels once, at the first sight of the box, from within the event handling of the
            // waiting save.
            if (!cancelled && box && box->isVisible()) {
                cancelled = true;
                box->cancel();
            }
        });
        watch.start(20);
        QElapsedTimer took;
        took.start();
        action(f, "miSave")->trigger();
        watch.stop();
        holder.kill();
        holder.waitForFinished();

        QVERIFY(cancelled);
        // Well under the 60 s of the holder, so the save came back because it was cancelled and
        // not because the lock became free.
        QVERIFY(took.elapsed() < 10000);
        QVERIFY2(f.prompts->unexpected.isEmpty(), qPrintable(f.prompts->unexpected.join(QLatin1String(" / "))));
        // Not even an error message: giving up was the user's own choice.
        QVERIFY(f.prompts->messages().isEmpty());
        QCOMPARE(readBytes(f.file), ours());
        QVERIFY(f.window->document().isModified());
    }

    // Where the folder lets no new file be made, the file is written where it
    // stands, which a crash in the middle would leave mixed: the log says so,
    // once.
    void aSaveInPlaceIsLoggedOnce()
    {
        // With root only as the effective user, the real user is someone else and the switching of
        // users below would not work the same way, so the test is skipped.
        if (geteuid() == 0 && getuid() != 0)
            QSKIP("needs a plain or a real root user");
        WindowFixture f(ours());
        // The program's folder (program ini, log) is open to everyone; in the
        // document's folder nobody may make a file, the file itself may be written.
        QFile::setPermissions(f.dir.path(), QFileDevice::Permissions(0x7777));
        QTemporaryDir docs;
        const QString file = QDir(docs.path()).filePath(QStringLiteral("office.def"));
        QVERIFY(writeBytes(file, ours()));
        // Qt's permission flags have one hex digit each for owner, user, group and others. 6 lets
        // the file be read and written; the folder's 5 lets it be listed and entered but no file
        // be made in it. The file has to be written before the folder is closed.
        QFile::setPermissions(file, QFileDevice::Permissions(0x6666));
        QFile::setPermissions(docs.path(), QFileDevice::Permissions(0x5555));
        // Gives the owner write access again so that the temporary folder can be removed. Declared
        // after docs, it is destroyed before it, also when a check fails and returns early.
        struct Writable
        {
            QString folder;
            ~Writable() { QFile::setPermissions(folder, QFileDevice::Permissions(0x7700)); }
        } writable{docs.path()};
        struct stat opened;
        QVERIFY(::stat(QFile::encodeName(file).constData(), &opened) == 0);

        AppLogSetup setup;
        setup.programPath = QDir(f.dir.path()).filePath(QStringLiteral("korvan"));
        setup.moduleFilePath = setup.programPath;
        // A fixed time makes the log's path known: 17 May 2024, 14:05 leads to the folder
        // 2024_05_17 and a file starting with 14, followed by the program's name.
        setup.clock = [] { return QDateTime(QDate(2024, 5, 17), QTime(14, 5)); };
        QVERIFY(AppLogStart(setup));
        // Stops the log when a check returns early, so it does not run on into the next test. On
        // the normal way the explicit stop below comes first.
        struct Stop
        {
            ~Stop() { AppLogStop(); }
        } stop;

        f.prompts->answerOpen(file);
        action(f, "miOpen")->trigger();
        QCOMPARE(f.window->document().name(), file);
        const bool root = geteuid() == 0;
        for (const char *number : {"102", "103"}) {
            f.window->document().model().Abonents[0]->Number = number;
            f.window->SetModified(true);
            f.prompts->answerMessage(Prompts::Ok);
            // Root ignores folder permissions, so the save runs as another user. Only the
            // effective user changes; the real one stays root, which is what allows switching back
            // right after the save.
            if (root)
                QVERIFY(seteuid(65534) == 0); // root may make a file anywhere
            action(f, "miSave")->trigger();
            if (root)
                QVERIFY(seteuid(0) == 0);
            QCOMPARE(numbers(file), QByteArrayList{number});
        }
        // The log is stopped before it is read, so its contents are complete.
        AppLogStop();
        QVERIFY2(f.prompts->unexpected.isEmpty(), qPrintable(f.prompts->unexpected.join(QLatin1String(" / "))));
        QVERIFY(replaceQuestions(*f.prompts).isEmpty());
        struct stat saved;
        QVERIFY(::stat(QFile::encodeName(file).constData(), &saved) == 0);
        // Replacing a file by renaming a new one over it would give another inode. The same number
        // before and after shows that both saves wrote into the existing file.
        QCOMPARE(saved.st_ino, opened.st_ino); // written in place, not replaced

        const QByteArray log = readBytes(QDir(f.dir.path()).filePath(QStringLiteral("Logs/2024_05_17/14_korvan.log")));
        const QList<QByteArray> lines = log.split('\n');
        // Two saves in place but one line end: the warning is not repeated for the second save.
        QCOMPARE(log.count("\r\n"), 1);
        const QString line = cp1251::decode(lines[0].trimmed());
        QVERIFY2(line.contains(file) && line.contains(u("не защищено от сбоя")), qPrintable(line));
    }
};

// The test class is private to this source, so the runner gets it through this function. The
// generated moc code is included below because a Q_OBJECT class defined in a source file needs it
// in the same unit.
QObject *makeTestSaveOverOutsideChanges()
{
    return new TestSaveOverOutsideChanges;
}

#include "test_save_over_outside_changes.moc"
