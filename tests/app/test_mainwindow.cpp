/*
 * Runs the main window against files in a temporary folder and checks what the user would see:
 * titles, tabs, menus, messages, and the bytes left on disk. init() gives each test a fresh folder
 * and installs a ScriptedPrompts in place of real dialogs; the test queues its answers, triggers
 * an action or key, then reads back the recorded prompts, the document and the files. Answers must
 * be queued before the step that asks, and for a start-up file that step is the making of the
 * window. cleanup() fails a test that met an unscripted prompt or left an answer unused.
 */
#include "document/AppError.h"
#include "app/KeyRouter.h"
#include "app/KorvanMain.h"
#include "app/PassDlg.h"
#include "app/QtTranslation.h"
#include "database/DbConnection.h"
#include "document/Prompts.h"
#include "settings/Cp1251.h"
#include "settings/Password.h"
#include "settings/SettingsText.h"
#include "support/FullDisk.h"
#include "support/ScriptedPrompts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>
#include <QHeaderView>
#include <QTreeView>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// QVERIFY2 returns from the function it stands in, so a file that does not open marks the test as
// failed but does not stop it; the caller goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

// A version 3 settings file with one subscriber, number 101. The default password is the marker
// for none, and such a file opens without a question; with another password the window asks unless
// the command line or the ini supplies it.
QByteArray v3File(const QByteArray &password = kNoPasswordMarker)
{
    return crlf("[Number.0]\nService=\nNumber=101\nAK=1\n\n[Custom]\nkeep=me\n\n[Common]\nPassword=")
           + ScramblePassword(password) + crlf("\n\n[Version]\nFileVersion=3\n");
}

// A version 2 file, where [Abonents] has one line per key: 5 and 6 both give 101. Read, the two
// lines make a single subscriber with AK "5,6".
QByteArray v2File()
{
    return crlf("[Version]\nFileVersion=2\n[Abonents]\n5=101\n6=101\n[Common]\nPassword=")
           + ScramblePassword(kNoPasswordMarker) + "\r\n";
}

} // namespace

// Private slots run as tests in the order they are declared, apart from init() and cleanup(),
// which Qt Test calls around each test and each data row. A slot whose name ends in _data supplies
// the rows of the slot named without it.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir *m_dir = nullptr;
    // Not owned: Prompts holds the object. A test that installs another script must point this at
    // it, because cleanup() reads the answers through it.
    ScriptedPrompts *m_prompts = nullptr;

    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    // No program file has to exist under this name: its folder and base name are what tell the
    // window where korvan.ini and bare file names are looked for.
    QString programFile() const { return path(QStringLiteral("korvan")); }

    // The constructor already opens the start-up file named in `args` or in the ini, so both the
    // files and the answers to its questions must be in place before this call. The window comes
    // back hidden; tests of focus or layout show it themselves.
    std::unique_ptr<TfrmKorvan_Main> makeWindow(const QStringList &args = {}, const QString &program = QString())
    {
        return std::make_unique<TfrmKorvan_Main>(ProgramEnvironment{program.isEmpty() ? programFile() : program, args});
    }

    // Pages without a document are hidden, not removed, so the tabs are filtered by visibility;
    // count() alone would include the hidden ones.
    static QStringList visibleTabs(TfrmKorvan_Main &w)
    {
        auto *pc = w.findChild<QTabWidget *>(QStringLiteral("pcEdit"));
        QStringList tabs;
        for (int i = 0; i < pc->count(); ++i) {
            if (pc->isTabVisible(i))
                tabs.append(pc->tabText(i));
        }
        return tabs;
    }

    static QAction *action(TfrmKorvan_Main &w, const char *name)
    {
        return w.findChild<QAction *>(QString::fromLatin1(name));
    }

    // The texts of the menu as the user reads them, newest file first and the clearing item last;
    // separators are left out. An empty result means that no file is remembered, as the clearing
    // item is then absent too.
    static QStringList recentMenu(TfrmKorvan_Main &w)
    {
        QStringList items;
        auto *mru = w.findChild<QMenu *>(QStringLiteral("miMRU"));
        for (QAction *a : mru->actions()) {
            if (a->isSeparator())
                continue;
            // The clearing item has a mnemonic; a file name is shown as it is.
            QString text = a->text();
            if (text.startsWith(QLatin1Char('&')))
                text.remove(0, 1);
            items.append(text);
        }
        return items;
    }

private slots:
    // The window keeps what the user made of it: size and place, the split
    // between each list and its panel, the column widths.
    void layoutIsRemembered()
    {
        const QString file = path(QStringLiteral("office.def"));
        writeBytes(file, v3File());
        QList<int> split;
        int maskWidth = 0;
        QRect placed;
        {
            auto w = makeWindow({file});
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            // A first start fits the screen.
            const QRect room = w->screen()->availableGeometry();
            QVERIFY2(w->width() <= room.width() && w->height() <= room.height(),
                     qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(room.width())
                                    .arg(room.height())));
            w->resize(760, 560);
            auto *splitter = w->findChild<QSplitter *>(QStringLiteral("spAbonentsPage"));
            QVERIFY(splitter);
            const QList<int> sizes = splitter->sizes();
            // Moves 40 pixels from the list to its panel, keeping the sum. The sizes are then read
            // back, because the splitter may adjust them to the minimum sizes of its parts.
            splitter->setSizes({sizes[0] - 40, sizes[1] + 40});
            split = splitter->sizes();
            auto *masks = w->findChild<QTreeView *>(QStringLiteral("lvIncomingMasks"));
            masks->header()->resizeSection(0, 137);
            maskWidth = masks->header()->sectionSize(0);
            // Lets pending layout and resize events finish, so that the geometry noted next is the
            // one the window has when it closes.
            QCoreApplication::processEvents();
            placed = w->geometry();
            QVERIFY(w->close());
        }
        // The layout must be in the ini once the window is closed, before a second window exists
        // that could write it.
        QVERIFY(readBytes(path(QStringLiteral("korvan.ini"))).contains("[Window]"));
        auto w = makeWindow({file});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The size is compared but not the position, on which the window manager may have the last
        // word.
        QCOMPARE(w->size(), placed.size());
        QCOMPARE(w->findChild<QSplitter *>(QStringLiteral("spAbonentsPage"))->sizes(), split);
        QCOMPARE(w->findChild<QTreeView *>(QStringLiteral("lvIncomingMasks"))->header()->sectionSize(0), maskWidth);
    }

    // At the narrowest the window allows, nothing in an edit panel is cut off.
    void panelsAreNotCutOff()
    {
        const QString file = path(QStringLiteral("office.def"));
        writeBytes(file, v3File());
        auto w = makeWindow({file});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // minimumSizeHint() gives the narrowest width the layout asks for; the height stays as it
        // is, so the window is squeezed in one direction only.
        w->resize(w->minimumSizeHint().width(), w->height());
        QCoreApplication::processEvents();
        for (const char *panel : {"AbonentsPageRight", "IncomingPageRight"}) {
            auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("pcEdit"));
            QWidget *p = w->findChild<QWidget *>(QLatin1String(panel));
            QWidget *page = p;
            // Climbs from the panel to the ancestor that is a page of the tab widget: indexOf()
            // gives -1 for anything else. Running out of parents leaves null, which the check
            // after it catches.
            while (page && tabs->indexOf(page) < 0)
                page = page->parentWidget();
            QVERIFY(page);
            // Labels on a hidden page are not visible and would all be skipped, so the page is
            // brought to the front first.
            tabs->setCurrentWidget(page);
            QCoreApplication::processEvents();
            for (QLabel *label : p->findChildren<QLabel *>()) {
                // A label that wraps can be narrower than its text without losing any of it, and
                // an empty one has nothing to cut off.
                if (!label->isVisible() || label->wordWrap() || label->text().isEmpty())
                    continue;
                // What of it is not clipped by the scroll area or the panel around it.
                const int seen = label->visibleRegion().boundingRect().width();
                QVERIFY2(seen >= label->minimumSizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(label->text())
                                        .arg(seen)
                                        .arg(label->minimumSizeHint().width())));
            }
        }
    }

    // File dialogs and standard buttons speak the program's language.
    void qtTextsAreRussian()
    {
        // Owned here, so that the other tests see Qt's texts as they were.
        QObject owner;
        QVERIFY2(installQtTranslation(&owner), "Qt's Russian translation (qt6-translations-l10n) is missing");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u("Отмена"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"), u("&Имя файла:"));
    }

    // Alt+letter and F10 reach every command: each menu and item has a
    // mnemonic, and no two items of one menu share its letter.
    void menusHaveMnemonics()
    {
        const QString file = path(QStringLiteral("office.def"));
        writeBytes(file, v3File());
        auto w = makeWindow({file});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto *bar = w->menuBar();
        // Gives Alt+letter for a text with "&" before a letter and an empty sequence for one
        // without.
        const auto letterOf = [](const QString &text) { return QKeySequence::mnemonic(text); };
        // Title letters must be distinct over the whole bar, item letters within one menu, which
        // is why `letters` starts empty for each menu: the same letter may occur in two menus
        // without a clash.
        QSet<int> titles;
        for (QAction *top : bar->actions()) {
            QVERIFY2(!letterOf(top->text()).isEmpty(), qPrintable(top->text()));
            QVERIFY2(!titles.contains(letterOf(top->text())[0].toCombined()), qPrintable(top->text()));
            titles.insert(letterOf(top->text())[0].toCombined());
            // Takes in the top menu and the submenus directly inside it; a deeper level would have
            // to be added here.
            QList<QMenu *> menus{top->menu()};
            for (QAction *a : top->menu()->actions()) {
                if (a->menu())
                    menus.append(a->menu());
            }
            for (QMenu *menu : menus) {
                QSet<int> letters;
                for (QAction *a : menu->actions()) {
                    // The recent files are named by their paths.
                    if (a->isSeparator()
                        || (menu->objectName() == QLatin1String("miMRU") && !a->text().startsWith(QLatin1Char('&'))))
                        continue;
                    const QKeySequence key = letterOf(a->text());
                    QVERIFY2(!key.isEmpty(), qPrintable(menu->title() + " / " + a->text()));
                    QVERIFY2(!letters.contains(key[0].toCombined()), qPrintable(menu->title() + " / " + a->text()));
                    letters.insert(key[0].toCombined());
                }
            }
        }
        QCOMPARE(titles.size(), 4); // Файл, Правка, Операции, ?

        auto *fileMenu = w->findChild<QMenu *>(QStringLiteral("miFile"));
        QTest::keyClick(w.get(), Qt::Key_F10);
        // The menu opens through the event loop, so QTRY_VERIFY keeps processing events until it
        // shows or the time runs out.
        QTRY_VERIFY(fileMenu->isVisible());
        fileMenu->close();
        // An open menu takes the keyboard, so the first has to be gone before Alt+О is sent to the
        // window.
        QTRY_VERIFY(!fileMenu->isVisible());
        auto *ops = w->findChild<QMenu *>(QStringLiteral("miOps"));
        // U+041E is the capital Cyrillic О. Qt has no named key for it, so its key code is the
        // code point itself, and the text is passed along explicitly.
        QTest::sendKeyEvent(QTest::Click, w.get(), Qt::Key(0x041E), QString::fromUtf8("о"), Qt::AltModifier); // Alt+О
        QTRY_VERIFY(ops->isVisible());
        ops->close();
    }

    // Qt Test calls this before each test and each data row. The plain pointer is taken before
    // ownership of the script goes to Prompts.
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        auto prompts = std::make_unique<ScriptedPrompts>();
        m_prompts = prompts.get();
        Prompts::install(std::move(prompts));
    }

    void cleanup()
    {
        // These two checks follow each test, so a test need not repeat them: a prompt nobody
        // scripted and a scripted answer nobody asked for are failures alike. To require that no
        // message appears, a test simply scripts none.
        QVERIFY2(m_prompts->unexpected.isEmpty(), qPrintable(m_prompts->unexpected.join(QLatin1String(" / "))));
        QVERIFY2(m_prompts->answers.isEmpty(), "scripted answers left unused");
        Prompts::install(nullptr);
        delete m_dir;
    }

    void startsWithoutDocument()
    {
        auto w = makeWindow();
        QCOMPARE(w->windowTitle(), u("Управление Корван Острел"));
        // Without a document the help page is the one tab left, and the recent files menu, being
        // empty, is hidden through its menuAction().
        QCOMPARE(visibleTabs(*w), QStringList{u("Справка")});
        QVERIFY(!action(*w, "miSave")->isEnabled());
        QVERIFY(!action(*w, "miSaveAs")->isEnabled());
        QVERIFY(!w->findChild<QMenu *>(QStringLiteral("miMRU"))->menuAction()->isVisible());
        QVERIFY(m_prompts->shown.isEmpty());
    }

    void openOldVersionWarnsAndSaveUpgrades()
    {
        const QString file = path(QStringLiteral("old.def"));
        writeBytes(file, v2File());
        auto w = makeWindow();
        // The file dialog gives the old file, then the version warning is closed with OK. The
        // warning does not stop the opening.
        m_prompts->answerOpen(file);
        m_prompts->answerMessage(Prompts::Ok); // version warning
        action(*w, "miOpen")->trigger();
        const auto msgs = m_prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].caption, u("Управление Корван Острел - Чтение настроек"));
        QVERIFY(msgs[0].text.startsWith(u("Настройки версии 2 открыты успешно.\r\n")));
        QCOMPARE(msgs[0].icon, Prompts::Icon::Warning);
        QCOMPARE(w->windowTitle(), u("Управление Корван Острел - [%1]. Версия настроек - 2").arg(file));
        QCOMPARE(visibleTabs(*w).size(), 7);
        QCOMPARE(w->document().model().Abonents.size(), size_t(1));
        QCOMPARE(w->document().model().Abonents[0]->AK.bytes(), QByteArray("5,6"));

        m_prompts->answerMessage(Prompts::Ok); // saved
        action(*w, "miSave")->trigger();
        QCOMPARE(m_prompts->messages().last().text, u("Файл \"%1\" сохранён успешно.").arg(file));
        QCOMPARE(m_prompts->messages().last().caption, u("Сохранение файла"));
        // Opening leaves the version at 2; the save writes version 3, and the title, FileVersion
        // and the sections must all follow.
        QCOMPARE(w->windowTitle(), u("Управление Корван Острел - [%1]. Версия настроек - 3").arg(file));
        const SettingsText saved = SettingsText::parse(readBytes(file));
        QCOMPARE(saved.value("Version", "FileVersion", {}), QByteArray("3"));
        QVERIFY(!saved.sectionExists("Abonents"));
        QCOMPARE(saved.value("Number.0", "AK", {}), QByteArray("5,6"));
        QVERIFY(!w->document().isModified());
    }

    void captionShowsTheNameAsItIs_data()
    {
        QTest::addColumn<QString>("name");
        // A name holding a place marker would be filled in if the caption were built with chained
        // arg() calls: after "[%1]" became "[a%1b.def]", the next arg() would replace the %1
        // inside the name.
        QTest::newRow("percent one") << "a%1b.def";
        QTest::newRow("percent two, then one") << "%2 x %1.def";
        QTest::newRow("plain") << "office.def";
    }

    void captionShowsTheNameAsItIs()
    {
        QFETCH(QString, name);
        const QString file = path(name);
        writeBytes(file, v3File());
        auto w = makeWindow({file});
        // The expected text is built with replace(), which puts the name in once and does not look
        // into it again, unlike a second arg().
        QCOMPARE(w->windowTitle(), u("Управление Корван Острел - [%1]. Версия настроек - 3").replace(u("%1"), file));
    }

    void initialFocus_data()
    {
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("focused");
        // Without a document the cursor waits in the database password; with one, in the
        // subscriber list.
        QTest::newRow("no document") << false << "edDBPass";
        QTest::newRow("start-up file") << true << "lvAbonents";
    }

    void initialFocus()
    {
        QFETCH(bool, document);
        QFETCH(QString, focused);
        const QString file = path(QStringLiteral("doc.def"));
        writeBytes(file, v3File());
        auto w = makeWindow(document ? QStringList{file} : QStringList{});
        w->show();
        w->activateWindow();
        // Focus is given when the window becomes active, so showing it is not enough.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        if (document) {
            // Insert reaches the list at once.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
            // One subscriber from the file and one made by the key press, with no click in
            // between.
            QCOMPARE(w->document().model().Abonents.size(), size_t(2));
            w->SetModified(false);
        }
    }

    void passwordsShowStars()
    {
        auto w = makeWindow();
        w->show();
        auto *db = w->findChild<QLineEdit *>(QStringLiteral("edDBPass"));
        db->setText(QStringLiteral("abc"));
        // The mask character may come from the style, which is applied when the widget is
        // polished; asking displayText() before that could give another character.
        db->ensurePolished();
        QCOMPARE(db->displayText(), QStringLiteral("***"));
        TfrmPass dialog(w.get());
        dialog.ensurePolished();
        dialog.edPass()->ensurePolished();
        dialog.edPass()->setText(u("пароль"));
        // One star for each character: "пароль" has six letters though twelve bytes in UTF-8.
        QCOMPARE(dialog.edPass()->displayText(), QStringLiteral("******"));
    }

    void passwordDialogSizeAndPlace_data()
    {
        QTest::addColumn<bool>("ownerShown");
        // At start-up the password is asked before the main window is shown.
        QTest::newRow("before the main window is shown") << false;
        QTest::newRow("over the shown main window") << true;
    }

    void passwordDialogSizeAndPlace()
    {
        QFETCH(bool, ownerShown);
        auto w = makeWindow();
        // The two rows differ here: with the owner hidden, the dialog must rely on the place the
        // window is going to have.
        if (ownerShown) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
        TfrmPass dialog(w.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(233, 100));
        const QPoint centre = w->geometry().center();
        // manhattanLength() adds the distances in x and y, so 4 allows, say, 2 pixels in each
        // direction for the rounding of the centres.
        QVERIFY2((dialog.geometry().center() - centre).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("dialog centre %1,%2, window centre %3,%4")
                                .arg(dialog.geometry().center().x())
                                .arg(dialog.geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));
        // At start-up the window already stands where it will be shown, so that
        // the dialog is centred over that place and not over the screen's corner.
        const QString file = path(QStringLiteral("locked.def"));
        writeBytes(file, v3File("secret"));
        // The dialog comes up inside makeWindow(), so its answer is queued first. The script notes
        // the owner's geometry at that moment, which is compared below with the centre of the
        // screen.
        m_prompts->answerDialog(QDialog::Accepted, QStringLiteral("secret"));
        auto started = makeWindow({file});
        QVERIFY(started->document().isLoaded());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY((m_prompts->shown.last().ownerGeometry.center() - screen.center()).manhattanLength() <= 4);
        // Every line of the prompt is shown whole.
        auto *prompt = dialog.findChild<QLabel *>(QStringLiteral("lPass"));
        // The lines are measured one by one, as the prompt holds its own line breaks and the
        // widest line decides.
        for (const QString &line : prompt->text().split(QLatin1Char('\n')))
            QVERIFY2(prompt->fontMetrics().horizontalAdvance(line) <= prompt->contentsRect().width(), qPrintable(line));
        // Everything in it fits.
        for (QWidget *child : dialog.findChildren<QWidget *>()) {
            // A child may sit inside another widget, so its corner is mapped into dialog
            // coordinates before it is compared with the dialog's rectangle.
            if (child->isVisible())
                QVERIFY2(dialog.rect().contains(QRect(child->mapTo(&dialog, QPoint(0, 0)), child->size())),
                         qPrintable(child->objectName()));
        }
    }

    void passwordDialogLoop_data()
    {
        // results[i] and typed[i] belong to the same showing of the dialog, so both lists of a row
        // must be equally long.
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("wrongMessages");
        const int ok = QDialog::Accepted, cancel = QDialog::Rejected;
        QTest::newRow("wrong then right") << QList<int>{ok, ok} << QStringList{"bad", "secret"} << true << 1;
        // The typed text is tested after Cancel too: the right password opens the file, and a
        // wrong one ends the attempt without a message.
        QTest::newRow("cancel with right typed") << QList<int>{cancel} << QStringList{"secret"} << true << 0;
        QTest::newRow("cancel with wrong typed") << QList<int>{cancel} << QStringList{"bad"} << false << 0;
        QTest::newRow("wrong then cancel") << QList<int>{ok, cancel} << QStringList{"bad", "bad"} << false << 1;
    }

    void passwordDialogLoop()
    {
        QFETCH(QList<int>, results);
        QFETCH(QStringList, typed);
        QFETCH(bool, opens);
        QFETCH(int, wrongMessages);
        const QString file = path(QStringLiteral("locked.def"));
        writeBytes(file, v3File("secret"));
        auto w = makeWindow();
        m_prompts->answerOpen(file);
        for (int i = 0; i < results.size(); ++i) {
            m_prompts->answerDialog(results[i], typed[i]);
            // An error box follows a wrong password that was confirmed with OK; after Cancel none
            // is scripted, so one would fail the test.
            if (results[i] == QDialog::Accepted && typed[i] != QLatin1String("secret"))
                m_prompts->answerMessage(Prompts::Ok);
        }
        action(*w, "miOpen")->trigger();
        QCOMPARE(w->document().isLoaded(), opens);
        QCOMPARE(w->document().name(), opens ? file : QString());
        int wrong = 0;
        for (const auto &m : m_prompts->messages()) {
            if (m.text == u("Введенный пароль неверен!")) {
                ++wrong;
                QCOMPARE(m.caption, u("Управление АТС ЖВК \"Острел\" - Чтение файла настроек"));
                QCOMPARE(m.icon, Prompts::Icon::Error);
                // The box belongs to the password dialog and not to the main window, so it appears
                // over the dialog that stays in use.
                QCOMPARE(m.ownerName, QStringLiteral("TfrmPass"));
            }
        }
        QCOMPARE(wrong, wrongMessages);
        // The typed text stays, selected, for the next pass.
        QList<ScriptedPrompts::Shown> dialogs;
        for (const auto &s : m_prompts->shown) {
            if (s.kind == ScriptedPrompts::Kind::Dialog)
                dialogs.append(s);
        }
        QCOMPARE(dialogs.size(), results.size());
        QCOMPARE(dialogs[0].caption, u("Управление Корван Острел"));
        if (dialogs.size() > 1) {
            // For "wrong then right" the second showing still holds "bad", all of it selected, so
            // that typing replaces it.
            QCOMPARE(dialogs[1].text, typed[0]);
            QVERIFY(dialogs[1].textSelected);
        }
    }

    void commandLineFile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("asksPassword");
        QTest::newRow("bare name with password") << QStringList{"locked.def", "secret"} << false;
        QTest::newRow("bare name without password") << QStringList{"locked.def"} << true;
        // An empty second argument leads to the password question, just as a missing one does.
        QTest::newRow("empty password counts as none") << QStringList{"locked.def", ""} << true;
    }

    void commandLineFile()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, asksPassword);
        writeBytes(path(QStringLiteral("locked.def")), v3File("secret"));
        if (asksPassword)
            m_prompts->answerDialog(QDialog::Accepted, QStringLiteral("secret"));
        auto w = makeWindow(args);
        QVERIFY(w->document().isLoaded());
        QCOMPARE(w->document().name(), path(QStringLiteral("locked.def")));
        QVERIFY(!w->document().isModified());
        // The start-up file is not a recent file.
        QVERIFY(recentMenu(*w).isEmpty());
        QVERIFY(!QFile::exists(w->programIni().path()));
    }

    void commandLinePathIsUsedUnchanged()
    {
        // A folder apart from the program's, so an absolute path that was joined to the program
        // folder would not be found.
        QTemporaryDir other;
        const QString file = QDir(other.path()).filePath(QStringLiteral("a.def"));
        writeBytes(file, v3File());
        auto w = makeWindow({file});
        QCOMPARE(w->document().name(), file);
        QVERIFY(w->document().isLoaded());
    }

    void missingSettingsFileIsSaidToBeMissing_data()
    {
        QTest::addColumn<QString>("way");   // "args", "ini" or "open"
        QTest::addColumn<QString>("given"); // the name as given; "@" stands for the test's folder
        QTest::addColumn<QString>("where"); // where it was looked for, under the test's folder
        QTest::addColumn<bool>("exists");   // there, but no settings file
        QTest::newRow("command line, bare name: beside the program") << "args"
                                                                     << "nope.def"
                                                                     << "nope.def" << false;
        // A name with a folder part is taken from the current folder, while a bare one is taken
        // from beside the program.
        QTest::newRow("command line, relative path: in the current folder") << "args"
                                                                            << "sub/nope.def"
                                                                            << "cwd/sub/nope.def" << false;
        QTest::newRow("ini, absolute path") << "ini"
                                            << "@/gone.def"
                                            << "gone.def" << false;
        // The ini makes no such difference: a bare name in it is relative to the current folder.
        QTest::newRow("ini, relative path: in the current folder") << "ini"
                                                                   << "gone.def"
                                                                   << "cwd/gone.def" << false;
        QTest::newRow("File, Open") << "open"
                                    << "@/gone.def"
                                    << "gone.def" << false;
        QTest::newRow("ini, a file that is there but no settings file") << "ini"
                                                                        << "@/junk.def"
                                                                        << "junk.def" << true;
        QTest::newRow("command line, a file that is there but no settings file") << "args"
                                                                                 << "junk.def"
                                                                                 << "junk.def" << true;
    }

    // A file that is not there is said to be missing, with the whole path it was
    // looked for under; one that is there but is no settings file keeps the
    // opening check's message. Either way the window stays without a document.
    void missingSettingsFileIsSaidToBeMissing()
    {
        QFETCH(QString, way);
        QFETCH(QString, given);
        QFETCH(QString, where);
        QFETCH(bool, exists);
        // "@/gone.def" becomes an absolute path in this test's folder, which is not known when the
        // rows are made.
        given.replace(QLatin1Char('@'), m_dir->path());
        const QString looked = path(where);
        if (exists)
            writeBytes(looked, "just some text\r\n");
        // The current folder is not the program's: a bare name must not be looked for there.
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("cwd")));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(path(QStringLiteral("cwd"))));
        // Runs when the test function returns, also on a failed check, and so before cleanup()
        // deletes the folder that is the current one here.
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });

        // The ini is read while the window is made, so it is written first; its text is in cp1251,
        // hence the encoding of the path.
        if (way == QLatin1String("ini"))
            writeBytes(path(QStringLiteral("korvan.ini")),
                       crlf("[Initialization]\nATSFile=") + cp1251::encode(given) + "\r\n");
        if (way == QLatin1String("open"))
            m_prompts->answerOpen(given);
        m_prompts->answerMessage(Prompts::Ok);
        // For "args" and "ini" the failure already happens in here; for "open" it takes the menu
        // command after it.
        const auto w = makeWindow(way == QLatin1String("args") ? QStringList{given} : QStringList());
        if (way == QLatin1String("open"))
            action(*w, "miOpen")->trigger();
        const auto msgs = m_prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].caption, u("Управление АТС ЖВК \"Острел\" - Чтение файла настроек"));
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        if (exists)
            QCOMPARE(msgs[0].text,
                     u("Указанный файл не является файлом настроек АТС, поврежден или неизвестной версии!\r\n\"%1\"")
                         .arg(looked));
        else
            QCOMPARE(msgs[0].text, u("Файл настроек \"%1\" не найден.").arg(looked));
        QVERIFY(!w->document().isLoaded());
        QVERIFY(w->document().name().isEmpty());
        QCOMPARE(visibleTabs(*w), QStringList{u("Справка")});
        QVERIFY(recentMenu(*w).isEmpty());
    }

    void iniStartupFileWithPassword()
    {
        writeBytes(path(QStringLiteral("locked.def")), v3File("secret"));
        // With the password in the ini the file opens without a question; no answer is scripted,
        // so a dialog would fail the test.
        writeBytes(path(QStringLiteral("korvan.ini")), crlf("[Initialization]\nATSFile=")
                                                           + cp1251::encode(path(QStringLiteral("locked.def")))
                                                           + crlf("\nPassword=secret\n"));
        auto w = makeWindow();
        QVERIFY(w->document().isLoaded());
    }

    void createNewOverExistingFile()
    {
        const QString file = path(QStringLiteral("new.def"));
        writeBytes(file, v3File());
        auto w = makeWindow();
        m_prompts->answerSave(file);
        action(*w, "miCreateNew")->trigger();
        const auto &dlg = m_prompts->shown.first();
        QCOMPARE(dlg.caption, u("Создать новый файл..."));
        QCOMPARE(dlg.text, u("Новый файл.def"));
        QCOMPARE(dlg.defaultSuffix, QStringLiteral("def"));
        // Nothing open and no dialog before it: the home folder, not the program's.
        QCOMPARE(dlg.directory, QDir::homePath());
        // The old file is removed when the new document is created, before anything is saved, so
        // there is no file under this name until the first save.
        QVERIFY(!QFile::exists(file));
        QVERIFY(w->document().isLoaded());
        QCOMPARE(w->document().model().Abonents.size(), size_t(0));
        QCOMPARE(w->document().model().Scenario.DBIndex, QByteArray("0"));
        QCOMPARE(recentMenu(*w), (QStringList{file, u("Очистить список")}));
        QCOMPARE(w->windowTitle(), u("Управление Корван Острел - [%1]. Версия настроек - 3").arg(file));
    }

    void fileDialogsStartInTheOpenFilesFolder_data()
    {
        // `saves` tells which kind of file dialog the command opens, and so which kind of answer
        // to script.
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("saves");
        QTest::newRow("Открыть...") << "miOpen" << false;
        QTest::newRow("Создать новый...") << "miCreateNew" << true;
        QTest::newRow("Сохранить как...") << "miSaveAs" << true;
        QTest::newRow("Экспорт в CSV...") << "miExportCsv" << true;
        QTest::newRow("Импорт из CSV...") << "miImportCsv" << false;
    }

    // Every file dialog starts beside the file being edited, wherever the
    // program itself lies.
    void fileDialogsStartInTheOpenFilesFolder()
    {
        QFETCH(QString, command);
        QFETCH(bool, saves);
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("offices")));
        const QString file = path(QStringLiteral("offices/doc.def"));
        writeBytes(file, v3File());
        // Program and document lie in two different folders, so the directory of the dialog shows
        // which one was taken.
        auto w = makeWindow({file}, path(QStringLiteral("bin/korvan")));
        QVERIFY(w->document().isLoaded());
        // An empty file name is a dialog closed without a choice, after which the command asks
        // nothing more: one prompt in all.
        if (saves)
            m_prompts->answerSave(QString());
        else
            m_prompts->answerOpen(QString());
        action(*w, qPrintable(command))->trigger();
        QCOMPARE(m_prompts->shown.size(), 1);
        QCOMPARE(m_prompts->shown[0].kind, saves ? ScriptedPrompts::Kind::SaveFile : ScriptedPrompts::Kind::OpenFile);
        QCOMPARE(m_prompts->shown[0].directory, path(QStringLiteral("offices")));
    }

    // With no file open, a dialog starts where the last one was left (for the
    // run only: the program ini keeps no folder), and before any in the home
    // folder; the program's own folder is never taken for want of another.
    void fileDialogsWithoutAnOpenFile()
    {
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("elsewhere")));
        const QString stray = path(QStringLiteral("elsewhere/notes.txt"));
        writeBytes(stray, "no settings\r\n");
        auto w = makeWindow({}, path(QStringLiteral("bin/korvan")));
        QVERIFY(!w->document().isLoaded());
        // Choosing a file is enough to remember its folder; that the file is then refused as no
        // settings file makes no difference.
        m_prompts->answerOpen(stray);
        m_prompts->answerMessage(Prompts::Ok); // not a settings file
        action(*w, "miOpen")->trigger();
        QVERIFY(!w->document().isLoaded());
        m_prompts->answerSave(QString());
        action(*w, "miCreateNew")->trigger();
        const auto dialogs = [this] {
            QStringList folders;
            for (const ScriptedPrompts::Shown &s : m_prompts->shown) {
                if (s.kind == ScriptedPrompts::Kind::OpenFile || s.kind == ScriptedPrompts::Kind::SaveFile)
                    folders << s.directory;
            }
            return folders;
        };
        // The first dialog had nothing to go by and started at home; the second starts where the
        // stray file was chosen.
        QCOMPARE(dialogs(), (QStringList{QDir::homePath(), path(QStringLiteral("elsewhere"))}));
        QVERIFY(!readBytes(w->programIni().path()).contains("elsewhere"));

        // Another window of another run starts afresh.
        w.reset();
        Prompts::install(std::make_unique<ScriptedPrompts>());
        // The pointer set in init() belongs to the former script, so it is fetched again;
        // cleanup() then judges the new one.
        m_prompts = static_cast<ScriptedPrompts *>(&Prompts::instance());
        w = makeWindow({}, path(QStringLiteral("bin/korvan")));
        m_prompts->answerOpen(QString());
        action(*w, "miOpen")->trigger();
        QCOMPARE(dialogs(), QStringList{QDir::homePath()});
    }

    void unsavedChangesAreAskedAbout_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        // "Yes" means going on and losing the changes; no save comes first. "No" and "Cancel" both
        // keep the document as it is.
        QTest::newRow("yes") << int(Prompts::Yes) << true;
        QTest::newRow("no") << int(Prompts::No) << false;
        QTest::newRow("cancel") << int(Prompts::Cancel) << false;
    }

    void unsavedChangesAreAskedAbout()
    {
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        const QString first = path(QStringLiteral("first.def"));
        const QString second = path(QStringLiteral("second.def"));
        writeBytes(first, v3File());
        writeBytes(second, v3File());
        auto w = makeWindow({first});
        w->SetModified(true);
        // The file dialog is answered in all three rows, and an unused answer is a failure, so the
        // file is chosen before the question about the changes appears.
        m_prompts->answerOpen(second);
        m_prompts->answerMessage(answer);
        action(*w, "miOpen")->trigger();
        const auto q = m_prompts->messages().first();
        QCOMPARE(q.text, u("Были произведены изменения! Они будут утеряны при загрузке новых настроек. Продолжить?"));
        QCOMPARE(q.caption, u("Управление Корван Острел"));
        QCOMPARE(q.icon, Prompts::Icon::Question);
        QCOMPARE(q.buttons, int(Prompts::Yes | Prompts::No | Prompts::Cancel));
        QCOMPARE(w->document().name(), replaced ? second : first);
        QCOMPARE(w->document().isModified(), !replaced);
    }

    void recentFilesList()
    {
        // The other sections are there to show that rewriting the recent files leaves them alone.
        // An empty ATSFile names no start-up file.
        writeBytes(path(QStringLiteral("korvan.ini")),
                   crlf("[Initialization]\nATSFile=\n\n[DBHistory]\nDBUser=admin\nDB0=host:db\n\n[Debug]\nx=1\n"));
        auto w = makeWindow();
        // 21 names go into a list that keeps 20: f20 ends up first and f0, the oldest, falls out.
        for (int i = 0; i < 21; ++i)
            w->AddRecentFile(QStringLiteral("C:/f%1.def").arg(i));
        QStringList menu = recentMenu(*w);
        QCOMPARE(menu.size(), 21); // 20 names and "Очистить список"
        QCOMPARE(menu.first(), QStringLiteral("C:/f20.def"));
        QVERIFY(!menu.contains(QStringLiteral("C:/f0.def")));
        QCOMPARE(menu.last(), u("Очистить список"));

        // Names are compared without regard to case, so this is f5 again: it moves to the front in
        // its new spelling and the old entry goes.
        w->AddRecentFile(QStringLiteral("c:/F5.DEF"));
        menu = recentMenu(*w);
        QCOMPARE(menu.first(), QStringLiteral("c:/F5.DEF"));
        QVERIFY(!menu.contains(QStringLiteral("C:/f5.def")));
        // The list was full, f20 to f1. f1 is dropped to make room and the old f5 is removed as a
        // duplicate, so 20 - 2 + 1 = 19 names remain.
        QVERIFY(!menu.contains(QStringLiteral("C:/f1.def"))); // a full list drops its oldest first

        auto *mru = w->findChild<QMenu *>(QStringLiteral("miMRU"));
        QAction *clear = mru->actions().last();
        // Emits the menu's signal directly with the action, which runs the handler without opening
        // the menu on screen.
        mru->triggered(clear);
        QVERIFY(!mru->menuAction()->isVisible());
        const SettingsText ini = SettingsText::parse(readBytes(w->programIni().path()));
        // The section goes with its header, not just its entries, while the other sections keep
        // their values and [Initialization] its first place.
        QVERIFY(!ini.hasSectionHeader("RecentFiles"));
        QCOMPARE(ini.value("DBHistory", "DBUser", {}), QByteArray("admin"));
        QCOMPARE(ini.value("Debug", "x", {}), QByteArray("1"));
        QVERIFY(ini.hasSectionHeader("Initialization"));
        QCOMPARE(ini.sectionNames().first(), QByteArray("Initialization"));
    }

    void recentItemOfMissingFileOffersNew()
    {
        auto w = makeWindow();
        const QString gone = path(QStringLiteral("gone.def"));
        w->AddRecentFile(gone);
        auto *mru = w->findChild<QMenu *>(QStringLiteral("miMRU"));
        // "Yes" creates the document under the missing name; no file dialog follows, as the name
        // is already known.
        m_prompts->answerMessage(Prompts::Yes);
        mru->triggered(mru->actions().first());
        const auto q = m_prompts->messages().first();
        QCOMPARE(q.caption, u("Открытие файла"));
        QCOMPARE(q.text, u("Файл %1 не существует!\r\nСоздать новый файл настроек с тем же именем?").arg(gone));
        QCOMPARE(q.icon, Prompts::Icon::Warning);
        QVERIFY(w->document().isLoaded());
        QCOMPARE(w->document().name(), gone);
    }

    void closingWithChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("yes") << int(Prompts::Yes) << true << true;
        QTest::newRow("no") << int(Prompts::No) << true << false;
        QTest::newRow("cancel") << int(Prompts::Cancel) << false << false;
    }

    void closingWithChanges()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(bool, saved);
        const QString file = path(QStringLiteral("doc.def"));
        writeBytes(file, v3File());
        auto w = makeWindow({file});
        w->show();
        // The changed number shows in the file whether the save took place: 777 when it did, 101
        // when not.
        w->document().model().Abonents[0]->Number = "777";
        w->SetModified(true);
        m_prompts->answerMessage(answer);
        if (saved)
            m_prompts->answerMessage(Prompts::Ok);
        QCOMPARE(w->close(), closes);
        const auto q = m_prompts->messages().first();
        QCOMPARE(q.text, file + u("\r\nБыли произведены изменения! Сохранить настройки?"));
        QCOMPARE(q.icon, Prompts::Icon::Question);
        QCOMPARE(SettingsText::parse(readBytes(file)).value("Number.0", "Number", {}),
                 QByteArray(saved ? "777" : "101"));
        // "No" also clears the modified mark, so the mark is left in the one row in which the
        // window stays open.
        QCOMPARE(w->document().isModified(), !closes);
        if (!closes) {
            m_prompts->answerMessage(Prompts::No);
            QVERIFY(w->close());
        }
    }

    void failedSaveKeepsOldFileAndChanges()
    {
        if (geteuid() == 0 && getuid() != 0)
            QSKIP("needs a plain or a real root user");
        // Program folder writable, document folder and file not: the program ini
        // takes the recent entry, the save itself must fail. (A writable file in
        // a folder that refuses a new one is written in place.)
        QTemporaryDir docs;
        const QString file = QDir(docs.path()).filePath(QStringLiteral("doc.def"));
        const QByteArray original = v3File();
        writeBytes(file, original);
        // Readable by all and writable by nobody; together with a folder that takes no new files,
        // neither way of saving is open.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // The save may run under another user, who must be able to get into the temporary folder
        // and write the program ini there.
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(docs.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                               | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                               | QFileDevice::ExeOther);
        auto w = makeWindow({file});
        w->show();
        w->SetModified(true);
        m_prompts->answerMessage(Prompts::Ok); // the error box
        const bool root = geteuid() == 0;
        // The real user stays root, which is what lets seteuid(0) undo this after the command; the
        // results are checked after that, with root's rights.
        if (root)
            QVERIFY(seteuid(65534) == 0); // root may write anywhere; save as nobody
        action(*w, "miSave")->trigger();
        if (root)
            QVERIFY(seteuid(0) == 0);
        QFile::setPermissions(docs.path(), QFileDevice::Permissions(0x7700));
        const auto msgs = m_prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].caption, u("Управление Корван Острел"));
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        QVERIFY2(msgs[0].text.startsWith(u("Не удалось записать файл \"%1\"").arg(file)), qPrintable(msgs[0].text));
        QVERIFY(msgs[0].text.endsWith(QLatin1Char('.')));
        QCOMPARE(readBytes(file), original);
        QVERIFY(w->document().isModified());
        m_prompts->answerMessage(Prompts::No);
        QVERIFY(w->close());
    }

    void fullDiskSaveKeepsOldFileAndChanges_data()
    {
        // With 3000 subscribers the added descriptions alone make 2999 × 60 = 179,940 bytes, so
        // the disk can run full in the middle of the writing; the small text may fail as late as
        // the flush.
        QTest::addColumn<int>("subscribers");
        QTest::newRow("smaller than the write buffer") << 1;
        QTest::newRow("larger than the write buffer") << 3000;
    }

    void fullDiskSaveKeepsOldFileAndChanges()
    {
        QFETCH(int, subscribers);
        FullDisk disk;
        if (!disk.ready())
            QSKIP(qPrintable(disk.skipReason()));
        const QString file = disk.path(QStringLiteral("office.def"));
        const QByteArray original = v3File();
        writeBytes(file, original);
        auto w = makeWindow({file});
        w->show();
        auto &abonents = w->document().model().Abonents;
        // Starts at 1, as the file already holds one subscriber: for 1 the loop adds none, for
        // 3000 it adds 2999.
        for (int n = 1; n < subscribers; ++n) {
            auto a = std::make_unique<TAbonentRec>();
            a->Number = QByteArray::number(1000 + n);
            a->Desc = QByteArray(60, 'd');
            abonents.push_back(std::move(a));
        }
        w->SetModified(true);
        // Filled after the file is written and opened, so that the save is the first thing to run
        // out of space.
        QVERIFY(disk.fill());
        m_prompts->answerMessage(Prompts::Ok); // the error box, and no success message
        action(*w, "miSave")->trigger();
        const auto msgs = m_prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].caption, u("Управление Корван Острел"));
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        // The system's own words, as the C library gives them in this locale.
        QCOMPARE(msgs[0].text,
                 u("Не удалось записать файл \"%1\": %2.").arg(file, QString::fromLocal8Bit(std::strerror(ENOSPC))));
        QCOMPARE(readBytes(file), original);
        QVERIFY(w->document().isModified());
        QVERIFY(w->windowTitle().contains(file));
        m_prompts->answerMessage(Prompts::No);
        QVERIFY(w->close());
    }

    void unreadableTargetIsNotOverwritten()
    {
        // Another program keeps its sections in the target; this user may not
        // read it, and an empty base would drop them.
        const QString file = path(QStringLiteral("doc.def"));
        const QString target = path(QStringLiteral("target.def"));
        writeBytes(file, v3File());
        const QByteArray kept = crlf("[Other]\nmine=1\n");
        writeBytes(target, kept);
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
        // Write permission without read: the target could be overwritten blindly, which is just
        // what must not happen.
        QFile::setPermissions(target, QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther);
        auto w = makeWindow({file});
        w->SetModified(true);
        // The ini's bytes are kept to show that the failed save does not add the target to the
        // recent files.
        const QByteArray ini = readBytes(w->programIni().path());
        m_prompts->answerSave(target);
        m_prompts->answerMessage(Prompts::Ok);
        const bool root = geteuid() == 0;
        if (root)
            QVERIFY(seteuid(65534) == 0);
        action(*w, "miSaveAs")->trigger();
        if (root)
            QVERIFY(seteuid(0) == 0);
        // Made readable again, or a plain user's test run could not compare the content.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const auto msgs = m_prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        QVERIFY2(msgs[0].text.startsWith(u("Не удалось прочитать файл \"%1\": ").arg(target)),
                 qPrintable(msgs[0].text));
        QCOMPARE(readBytes(target), kept);
        QVERIFY(w->document().isModified());
        QCOMPARE(w->document().name(), file);
        QCOMPARE(readBytes(w->programIni().path()), ini);
        m_prompts->answerMessage(Prompts::No);
        QVERIFY(w->close());
    }

    void byteOrderMarkIsRefused_data()
    {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF") << "UTF-8";
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE") << "UTF-16LE";
    }

    void byteOrderMarkIsRefused()
    {
        QFETCH(QByteArray, mark);
        QFETCH(QString, encoding);
        // Read past the mark, a version 2 text would pass for version 3 and its
        // [Abonents] would be dropped on the next save.
        const QString file = path(QStringLiteral("marked.def"));
        // The version 2 text is intact behind the mark, so the mark alone is the cause of the
        // refusal.
        writeBytes(file, mark + v2File());
        auto w = makeWindow();
        m_prompts->answerOpen(file);
        m_prompts->answerMessage(Prompts::Ok);
        action(*w, "miOpen")->trigger();
        const auto msgs = m_prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].caption, u("Управление АТС ЖВК \"Острел\" - Чтение файла настроек"));
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        QVERIFY2(msgs[0].text.contains(encoding) && msgs[0].text.contains(file), qPrintable(msgs[0].text));
        QVERIFY(!w->document().isLoaded());
    }

    void pendingEditIsCommittedBeforeTheQuestion_data()
    {
        // The commands differ in how they are triggered, but each asks about unsaved changes and
        // so must see the text still in the edit.
        QTest::addColumn<QString>("command");
        QTest::newRow("close") << "close";
        QTest::newRow("open") << "miOpen";
        QTest::newRow("create new") << "miCreateNew";
        QTest::newRow("recent file") << "recent";
    }

    void pendingEditIsCommittedBeforeTheQuestion()
    {
        QFETCH(QString, command);
        const QString file = path(QStringLiteral("doc.def"));
        const QString other = path(QStringLiteral("other.def"));
        writeBytes(file, v3File());
        writeBytes(other, v3File());
        auto w = makeWindow({file});
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->AddRecentFile(other);
        QVERIFY(!w->document().isModified());
        // Typed, not yet committed: the focus never left the edit.
        auto *desc = w->findChild<QLineEdit *>(QStringLiteral("edAbonentDescription"));
        desc->setFocus(Qt::MouseFocusReason);
        // Sent key by key, as typing arrives; setText() would not count as editing by the user.
        // Key_unknown is enough, because the edit inserts the text the event carries.
        for (const QChar c : u("Приёмная"))
            QTest::sendKeyEvent(QTest::Click, desc, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(w->document().model().Abonents[0]->Desc.bytes(), QByteArray());

        // Opening and creating first ask for a file; closing and the recent item go straight to
        // the question.
        if (command == QLatin1String("miOpen"))
            m_prompts->answerOpen(other);
        else if (command == QLatin1String("miCreateNew"))
            m_prompts->answerSave(path(QStringLiteral("new.def")));
        m_prompts->answerMessage(Prompts::Cancel);
        if (command == QLatin1String("close")) {
            QVERIFY(!w->close());
        } else if (command == QLatin1String("recent")) {
            auto *mru = w->findChild<QMenu *>(QStringLiteral("miMRU"));
            mru->triggered(mru->actions().first());
        } else {
            action(*w, qPrintable(command))->trigger();
        }
        const auto msgs = m_prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs[0].text.contains(u("Были произведены изменения!")), qPrintable(msgs[0].text));
        QCOMPARE(w->document().name(), file);
        QVERIFY(w->document().isModified());
        // Cancel stops the command, not the edit: the text is in the model, held there as cp1251
        // bytes and decoded for the comparison.
        QCOMPARE(cp1251::decode(w->document().model().Abonents[0]->Desc), u("Приёмная"));
        w->SetModified(false);
    }

    void helpPageAndClipboard()
    {
        // A program name other than the usual one shows that the page takes it from the file that
        // was started: "Other.bin" in the example, "Other.ini" for the ini.
        auto w = makeWindow({}, path(QStringLiteral("Other.bin")));
        auto *files = w->findChild<QLabel *>(QStringLiteral("lHelpFiles"));
        const QStringList lines = files->text().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines[1], QString(50, QChar(0x2014)));
        QCOMPARE(lines[4], u("   Пример: Other.bin c:\\ATS.def lupine"));
        QCOMPARE(lines[6], u("#3 Создать файл Other.ini следующего содержания:"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lHelpClip"))->text(),
                 u("Поместить пример содержимого файла Korvan.ini в буфер обмена"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lHelpLists"))->text().split(QStringLiteral("\r\n")).size(), 4);

        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Clicking the label copies the example; the script keeps what was copied, so the real
        // clipboard is not looked at.
        QTest::mouseClick(w->findChild<QLabel *>(QStringLiteral("lHelpClip")), Qt::LeftButton);
        QCOMPARE(m_prompts->clipboard,
                 QStringLiteral("[Initialization]\r\nATSFile=C:\\ATS.def\r\nPassword=lupine\r\n"));
    }

    // After the start-up and list keys, the page tells what the window can do,
    // each in a section of its own, and where this installation keeps its files.
    void helpTellsWhatTheWindowCanDo()
    {
        auto w = makeWindow();
        auto *page = w->findChild<QWidget *>(QStringLiteral("pHelp"));
        auto *layout = page->layout();
        QStringList titles;
        // Position of the label the further sections come after; from there on each section takes
        // two places.
        int lastAt = layout->indexOf(w->findChild<QLabel *>(QStringLiteral("lHelpLists")));
        // Ends at the first number without a title, so the sections must be numbered without a
        // gap; one left out would shorten `titles` and fail the comparison below.
        for (int n = 1;; ++n) {
            auto *title = page->findChild<QLabel *>(QStringLiteral("lHelpTitle%1").arg(n));
            if (!title)
                break;
            auto *text = page->findChild<QLabel *>(QStringLiteral("lHelpText%1").arg(n));
            QVERIFY(text && !text->text().isEmpty());
            // In page order, each title over its text, all after the list keys.
            QCOMPARE(layout->indexOf(title), lastAt + 1);
            // If the list keys stood at place 9, the first title would be at 10 and its text at
            // 11, the second title at 12.
            QCOMPARE(layout->indexOf(text), lastAt + 2);
            lastAt = layout->indexOf(text);
            titles << title->text();
        }
        QCOMPARE(titles,
                 (QStringList{u(" Поиск в списках и переход к номеру"), u(" Отмена и повтор изменений"),
                              u(" Изменение нескольких абонентов сразу"), u(" Импорт и экспорт таблиц (CSV, Excel)"),
                              u(" Работа с БД настроек"), u(" Сохранение поверх чужих изменений"),
                              u(" Проверка конфигурации"), u(" Файлы программы")}));
        // The keys the sections name are the window's own.
        const QString all = page->findChild<QLabel *>(QStringLiteral("lHelpText1"))->text()
                            + page->findChild<QLabel *>(QStringLiteral("lHelpText2"))->text()
                            + page->findChild<QLabel *>(QStringLiteral("lHelpText5"))->text()
                            + page->findChild<QLabel *>(QStringLiteral("lHelpText6"))->text();
        for (const char *shortcut : {"miGoToNumber", "miUndo", "miSearchOffices", "miShowChanges"}) {
            // The key is taken from the action itself, so changing a shortcut without changing the
            // help text fails here.
            const QString key = action(*w, shortcut)->shortcut().toString();
            QVERIFY2(all.contains(QLatin1Char('<') + key + QLatin1Char('>')), qPrintable(key));
        }
        const QString files = page->findChild<QLabel *>(QStringLiteral("lHelpText8"))->text();
        QVERIFY2(files.contains(w->programIni().path()), qPrintable(files));
        QVERIFY2(files.contains(path(QStringLiteral("Logs"))), qPrintable(files));
        QVERIFY2(files.contains(path(QStringLiteral("Synthz.ini"))), qPrintable(files));
        QVERIFY2(files.contains(QStringLiteral("/usr/share/doc/korvan")), qPrintable(files));
    }

    void aboutNamesTheVersions_data()
    {
        QTest::addColumn<bool>("clientLoaded");
        QTest::newRow("the Firebird client loaded") << true;
        QTest::newRow("no Firebird client") << false;
    }

    void aboutNamesTheVersions()
    {
        QFETCH(bool, clientLoaded);
        QStringList libraries;
        if (!clientLoaded) {
            // A library name that is not expected on any system, so that loading the client fails.
            libraries << QStringLiteral("libkorvan-no-such-client.so");
            // The message comes while the window is made, so it is answered beforehand.
            m_prompts->answerMessage(Prompts::Ok); // files only
        }
        auto w = std::make_unique<TfrmKorvan_Main>(ProgramEnvironment{programFile(), {}, libraries});
        // The window has a database object just when the client was loaded; the first row
        // therefore needs the Firebird client on the machine that runs the tests.
        QCOMPARE(w->database() != nullptr, clientLoaded);
        QAction *about = action(*w, "miAbout");
        QVERIFY(about);
        QCOMPARE(w->findChild<QMenu *>(QStringLiteral("miHelp"))->actions().last(), about);
        QCOMPARE(about->text().remove(QLatin1Char('&')), u("О программе"));
        QStringList versions;
        QString licences;
        // Both labels are copied while the dialog is up, as it is not there to be asked after
        // trigger() returns.
        m_prompts->inspectDialog = [&](QDialog &d) {
            versions = d.findChild<QLabel *>(QStringLiteral("lAboutVersions"))->text().split(QLatin1Char('\n'));
            licences = d.findChild<QLabel *>(QStringLiteral("lAboutLicences"))->text();
        };
        m_prompts->answerDialog(QDialog::Rejected, std::nullopt);
        about->trigger();
        QCOMPARE(m_prompts->shown.last().caption, u("О программе"));
        QCOMPARE(versions.size(), 3);
        QCOMPARE(versions[0], u("Версия программы: ") + QStringLiteral(KORVAN_VERSION));
        QCOMPARE(versions[1], u("Версия Qt: ") + QString::fromLatin1(qVersion()));
        if (clientLoaded) {
            // The line ends with the library file in parentheses, taken from the client object, so
            // it matches whichever file was loaded.
            const QString file = w->database()->client().fileName();
            QVERIFY2(versions[2].startsWith(u("Клиент Firebird: ")) && versions[2].contains(QLatin1String("Firebird"))
                         && versions[2].endsWith(QStringLiteral("(%1)").arg(file)),
                     qPrintable(versions[2]));
        } else {
            QCOMPARE(versions[2], u("Клиент Firebird: не загружена"));
        }
        for (const char *licence : {"все права защищены", "GNU LGPL 3", "libxlsxwriter", "BSD", "IDPL", "IPL"})
            QVERIFY2(licences.contains(u(licence)), licence);
    }

    void f1ShowsHelpFromAnyPage()
    {
        const QString file = path(QStringLiteral("doc.def"));
        writeBytes(file, v3File());
        auto w = makeWindow({file});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto *pc = w->findChild<QTabWidget *>(QStringLiteral("pcEdit"));
        QCOMPARE(pc->currentWidget()->objectName(), QStringLiteral("tsAbonents"));
        QTest::keyClick(w.get(), Qt::Key_F1);
        QCOMPARE(pc->currentWidget()->objectName(), QStringLiteral("tsHelp"));
    }

    void readingErrorHidesPages()
    {
        const QString file = path(QStringLiteral("bad.def"));
        // The type must be a whole number. "abc" passes the opening check, and the error comes
        // when the values are read.
        writeBytes(file, crlf("[AONs]\nNode000000=1-5\nType000000=abc\n[Common]\nPassword=")
                             + ScramblePassword(kNoPasswordMarker) + "\r\n");
        auto w = makeWindow();
        m_prompts->answerOpen(file);
        m_prompts->answerMessage(Prompts::Ok);
        action(*w, "miOpen")->trigger();
        const auto m = m_prompts->messages().first();
        QCOMPARE(m.caption, u("Управление Корван Острел - Чтение настроек"));
        QVERIFY2(m.text.startsWith(u("Ошибка при чтении \"%1\"!\r\n").arg(file)), qPrintable(m.text));
        QVERIFY(m.text.contains(QStringLiteral("abc")));
        QCOMPARE(m.icon, Prompts::Icon::Error);
        // A failure this late leaves the window without pages, yet the name and the recent entry
        // remain, unlike a wrong password, which leaves no name.
        QVERIFY(!w->document().isLoaded());
        QCOMPARE(visibleTabs(*w), QStringList{u("Справка")});
        QVERIFY(!action(*w, "miSave")->isEnabled());
        QCOMPARE(w->document().name(), file);
        QCOMPARE(recentMenu(*w).first(), file);
    }

    void defaultErrorBoxFullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // In these rows a full stop is added after a letter or a digit. A text that ends in a
        // punctuation mark or a quote, or is empty, is left as it is.
        QTest::newRow("letter") << u("Нет доступа") << u("Нет доступа.");
        QTest::newRow("full stop") << u("Готово.") << u("Готово.");
        QTest::newRow("exclamation") << u("Ошибка!") << u("Ошибка!");
        QTest::newRow("closing quote") << u("Файл \"a\"") << u("Файл \"a\"");
        QTest::newRow("digit") << u("Код 5") << u("Код 5.");
        QTest::newRow("empty") << QString() << QString();
    }

    void defaultErrorBoxFullStop()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        m_prompts->answerMessage(Prompts::Ok);
        // Thrown with no owner window: runCommand catches the AppError, shows it and answers
        // false.
        QVERIFY(!runCommand(nullptr, [&] { throw AppError{text}; }));
        const auto m = m_prompts->messages().first();
        QCOMPARE(m.text, shown);
        QCOMPARE(m.caption, u("Управление Корван Острел"));
        QCOMPARE(m.icon, Prompts::Icon::Error);
        QCOMPARE(m.buttons, int(Prompts::Ok));
    }

    void windowKeys()
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto *router = w->findChild<KeyRouter *>();
        QVERIFY(router);
        // Placed on the help page, the one shown without a document, since a hidden widget cannot
        // take the focus.
        auto *list = new QListWidget(w->findChild<QWidget *>(QStringLiteral("tsHelp")));
        auto *edit = new QLineEdit(w->findChild<QWidget *>(QStringLiteral("tsHelp")));
        list->show();
        edit->show();
        int inserted = 0, deleted = 0, up = 0, down = 0;
        // The commands are tied to `list`, which is why the same keys in the line edit below must
        // not reach them.
        router->setListCommands(
            list, [&] { ++inserted; }, [&] { ++deleted; });
        router->setMoveCommands([&] { ++up; }, [&] { ++down; });

        list->setFocus();
        QTest::keyPress(list, Qt::Key_Insert);
        QCOMPARE(inserted, 0); // on release only
        // The first release gives 1 and the one with Shift gives 2: an added Shift does not
        // matter.
        QTest::keyRelease(list, Qt::Key_Insert);
        QTest::keyRelease(list, Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(inserted, 2);
        QTest::keyRelease(list, Qt::Key_Delete);
        QCOMPARE(deleted, 1);

        edit->setFocus();
        // In an edit these keys belong to the text, so the counts must stay at 1 and 2.
        QTest::keyRelease(edit, Qt::Key_Delete);
        QTest::keyRelease(edit, Qt::Key_Insert);
        QCOMPARE(deleted, 1);
        QCOMPARE(inserted, 2);

        // Ctrl+Up and Ctrl+Down are the window's, whichever control has the focus.
        list->addItems({QStringLiteral("a"), QStringLiteral("b")});
        list->setFocus();
        // Starting on row 1 of 0 and 1, a Ctrl+Up that slipped through to the list could move it
        // to row 0 and be noticed.
        list->setCurrentRow(1);
        QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(up, 1);
        QCOMPARE(down, 1);
        QCOMPARE(list->currentRow(), 1); // the list never saw the keys
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 0); // plain arrows still reach it
    }
};

// Gives a new object that main() takes over and deletes after its tests have run.
QObject *makeTestMainWindow()
{
    return new TestMainWindow;
}

#include "test_mainwindow.moc"
