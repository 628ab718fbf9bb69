// The edit panels beside the lists: what they show while the selection is not
// one entry, and what they refuse to store.

#include "settings/AtsSettings.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QListView>
#include <QTabWidget>
#include <QToolButton>
#include <QRegularExpression>
#include <QTreeView>

namespace {

QByteArray office()
{
    return WindowFixture::text("[Number.0]\nService=\nNumber=101\nAK=1\nDesc=one\nTimeOut=5000\nAON=111\n"
                               "InterceptList=102\nIncomingNotification=1\nPlantPlace=1\nGroup=G\nNumInGroup=3\n"
                               "[Number.1]\nService=\nNumber=102\nAK=2\nDesc=two\nInterceptList=101\n"
                               "[Number.2]\nService=\nNumber=103\nAK=3\nDesc=three\n"
                               "[Number.3]\nService=900\nServiceScn=5\nDesc=voice\n"
                               "[Number.4]\nService=901\nServiceScn=6\nDesc=menu\n"
                               "[IncomingMask.0]\nMask=*\nDesc=all\nNumbers=101,102\n"
                               "[IncomingMask.1]\nMask=8495\nDesc=city\nNumbers=103\n");
}

// What a panel shows: its edits (search boxes aside), list entries and switches.
QStringList panelContent(QWidget *panel)
{
    QStringList shown;
    for (QLineEdit *e : panel->findChildren<QLineEdit *>()) {
        if (!e->objectName().startsWith(QLatin1String("fl")))
            shown << e->objectName() + QLatin1Char('=') + e->text();
    }
    for (QListView *l : panel->findChildren<QListView *>())
        shown << l->objectName() + QLatin1Char('#') + QString::number(l->model()->rowCount());
    for (QCheckBox *c : panel->findChildren<QCheckBox *>())
        shown << c->objectName() + (c->isChecked() ? QLatin1String("+") : QLatin1String("-"));
    shown.sort();
    return shown;
}

// The same with nothing shown: every edit empty, every list without entries,
// every switch off.
QStringList emptyContent(QWidget *panel)
{
    QStringList shown;
    for (const QString &s : panelContent(panel)) {
        const qsizetype at = s.indexOf(QRegularExpression(QStringLiteral("[=#+-]")));
        const QChar mark = s.at(at);
        shown << s.left(at)
                     + (mark == QLatin1Char('=')   ? QStringLiteral("=")
                        : mark == QLatin1Char('#') ? QStringLiteral("#0")
                                                   : QStringLiteral("-"));
    }
    return shown;
}

} // namespace

class TestPanels : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f;

    TAtsSettings &model() { return f->window->document().model(); }
    void show(const QString &page)
    {
        f->find<QTabWidget>("pcEdit")->setCurrentWidget(f->find<QWidget>(qPrintable(page)));
    }
    QWidget *widget(const QString &name) { return f->find<QWidget>(qPrintable(name)); }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>(office());
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        QVERIFY(f->window->document().isLoaded());
    }

    void cleanup()
    {
        // The window goes first, whatever the checks find: the next case's
        // prompts must not be uninstalled by this one's window.
        const QStringList unexpected = f->prompts->unexpected;
        const bool unused = !f->prompts->answers.isEmpty();
        f.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(" / ")));
        QVERIFY2(!unused, "scripted answers left unused");
    }

    void severalSelectedShowNone_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("keyEdit");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("subscribers") << "tsAbonents"
                                     << "lvAbonents"
                                     << "pAbonentEdit"
                                     << "edAbonentNumber" << QStringList{"101", "102", "103"};
        QTest::newRow("services") << "tsServices"
                                  << "lvServices"
                                  << "pServiceEdit"
                                  << "edServiceNumber" << QStringList{"900", "901"};
        QTest::newRow("incoming masks") << "tsIncoming"
                                        << "lvIncomingMasks"
                                        << "pIncomingMaskEdit"
                                        << "edIncomingMask" << QStringList{"*", "8495"};
    }

    // Several selected: the panel shows none of them, not the first one greyed.
    // Whichever way the selection comes back to one entry (a Ctrl+click on the
    // other, a click on one of them), the panel shows that one.
    void severalSelectedShowNone()
    {
        QFETCH(QString, page);
        QFETCH(QString, list);
        QFETCH(QString, panel);
        QFETCH(QString, keyEdit);
        QFETCH(QStringList, keys);
        show(page);
        const TreeProbe lv(f->find<QTreeView>(qPrintable(list)));
        QWidget *p = widget(panel);
        auto *key = f->find<QLineEdit>(qPrintable(keyEdit));
        f->click(lv, 0);
        QVERIFY(p->isEnabled());
        QCOMPARE(key->text(), keys[0]);
        const QStringList one = panelContent(p);
        QVERIFY2(one != emptyContent(p), qPrintable(one.join(QLatin1Char(' '))));

        f->click(lv, 1, Qt::ControlModifier);
        QCOMPARE(lv->selectedItems().size(), 2);
        QVERIFY(!p->isEnabled());
        QCOMPARE(panelContent(p), emptyContent(p));

        f->click(lv, 0, Qt::ControlModifier);
        QCOMPARE(lv->selectedItems().size(), 1);
        QVERIFY(p->isEnabled());
        QCOMPARE(key->text(), keys[1]);

        f->click(lv, 0, Qt::ShiftModifier);
        QVERIFY(!p->isEnabled());
        QCOMPARE(panelContent(p), emptyContent(p));
        f->click(lv, 0);
        QVERIFY(p->isEnabled());
        QCOMPARE(panelContent(p), one);
        QVERIFY(!f->window->document().isModified());
    }

    // A change made to several subscribers at once is what the panel shows
    // when one of them is selected again; before, it shows nothing stale.
    void bulkEditLeavesNoStaleValue()
    {
        const TreeProbe lv(f->find<QTreeView>("lvAbonents"));
        auto *timeout = f->find<QLineEdit>("edAbonTimeout");
        auto *aon = f->find<QLineEdit>("edAbonAON");
        f->click(lv, 0);
        QCOMPARE(timeout->text(), QStringLiteral("5000"));
        f->click(lv, 1, Qt::ShiftModifier);
        f->prompts->inspectDialog = [](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("edBulkTimeout"))->setText(QStringLiteral("30000"));
            d.findChild<QCheckBox *>(QStringLiteral("chgBulkTimeout"))->setChecked(true);
            d.findChild<QLineEdit *>(QStringLiteral("edBulkAON"))->setText(QStringLiteral("222"));
            d.findChild<QCheckBox *>(QStringLiteral("chgBulkAON"))->setChecked(true);
        };
        f->prompts->answerDialog(QDialog::Accepted, std::nullopt);
        f->window->findChild<QAction *>(QStringLiteral("miEditSelected"))->trigger();
        QCOMPARE(model().Abonents[0]->TimeOut, 30000);
        QCOMPARE(timeout->text(), QString());
        QCOMPARE(aon->text(), QString());
        // A commit now (the panel's button) writes nothing into either.
        f->press(f->find<QToolButton>("btAbonSave"));
        QCOMPARE(model().Abonents[0]->AON.bytes(), QByteArray("222"));
        QCOMPARE(model().Abonents[1]->Desc.bytes(), QByteArray("two"));

        f->click(lv, 0);
        QCOMPARE(timeout->text(), QStringLiteral("30000"));
        QCOMPARE(aon->text(), QStringLiteral("222"));
        f->click(lv, 1);
        QCOMPARE(timeout->text(), QStringLiteral("30000"));
        QCOMPARE(f->find<QLineEdit>("edAbonentDescription")->text(), QStringLiteral("two"));
    }

    void emptiedServiceNumberIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byButton");
        QTest::newRow("emptied, left with Tab") << QString() << false;
        QTest::newRow("blanks only, left with Tab") << QStringLiteral("   ") << false;
        QTest::newRow("emptied, the panel's button") << QString() << true;
    }

    // A service is told from a subscriber by its number alone: one stored
    // without a number would come back from the file as a subscriber.
    void emptiedServiceNumberIsRefused()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byButton);
        show(QStringLiteral("tsServices"));
        const TreeProbe ls(f->find<QTreeView>("lvServices"));
        f->click(ls, 1);
        auto *number = f->find<QLineEdit>("edServiceNumber");
        f->type(number, typed);
        f->prompts->answerMessage(Prompts::Ok);
        if (byButton)
            f->press(f->find<QToolButton>("btServiceSave"));
        else
            QTest::keyClick(number, Qt::Key_Tab);
        const auto msgs = f->prompts->messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].caption, u("Управление Корван Острел"));
        QCOMPARE(msgs[0].icon, Prompts::Icon::Error);
        QCOMPARE(msgs[0].text, u("У службы должен быть номер: служба без номера при следующем чтении настроек "
                                 "станет абонентом."));
        QCOMPARE(model().Services[1]->Service.bytes(), QByteArray("901"));
        QCOMPARE(model().Services[1]->Desc.bytes(), QByteArray("menu"));
        QCOMPARE(column(ls, 0), (QStringList{"900", "901"}));
        // The panel shows what is stored, not the refused text.
        QCOMPARE(number->text(), QStringLiteral("901"));
        QVERIFY(!f->window->document().isModified());

        // A number typed afterwards goes in as usual.
        f->type(number, QStringLiteral("902"));
        QTest::keyClick(number, Qt::Key_Tab);
        QCOMPARE(model().Services[1]->Service.bytes(), QByteArray("902"));
        QVERIFY(f->window->document().isModified());
    }
};

QObject *makeTestPanels()
{
    return new TestPanels;
}

#include "test_panels.moc"
