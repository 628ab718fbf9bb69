#pragma once

#include "app/KorvanMain.h"
#include "document/Prompts.h"
#include "settings/Password.h"
#include "support/ScriptedPrompts.h"
#include "support/ViewProbe.h"

#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <type_traits>

// Texts of the tests are UTF-8 source; the window shows QString.
inline QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// The entries of a list box, and one column of a list view, as shown.
inline QStringList lines(const ListProbe &list)
{
    QStringList t;
    for (int r = 0; r < list->count(); ++r)
        t.append(list->item(r)->text());
    return t;
}

inline QStringList column(const TreeProbe &list, int c)
{
    QStringList t;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        t.append(list->topLevelItem(r)->text(c));
    return t;
}

// A main window over a settings file of the test's own, in a folder of its own,
// with scripted prompts.
class WindowFixture
{
public:
    // `prepare` may put files into the program's folder before the window starts.
    explicit WindowFixture(const QByteArray &settings, const std::function<void(const QString &)> &prepare = {})
    {
        if (prepare)
            prepare(dir.path());
        auto prompts = std::make_unique<ScriptedPrompts>();
        this->prompts = prompts.get();
        Prompts::install(std::move(prompts));
        file = QDir(dir.path()).filePath(QStringLiteral("office.def"));
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(settings);
        f.close();
        window = std::make_unique<TfrmKorvan_Main>(
            ProgramEnvironment{QDir(dir.path()).filePath(QStringLiteral("korvan")), {file}});
        window->show();
        window->activateWindow();
    }

    ~WindowFixture()
    {
        window.reset();
        Prompts::install(nullptr);
    }

    // The page lists are model views now; a check that still asks for the
    // item widget it was written against gets a probe over the view.
    template<typename T>
    auto find(const char *name) const
    {
        if constexpr (std::is_same_v<T, QTreeWidget>) {
            return TreeProbe(find<QTreeView>(name));
        } else if constexpr (std::is_same_v<T, QListWidget>) {
            return ListProbe(find<QListView>(name));
        } else {
            T *w = window->findChild<T *>(QString::fromLatin1(name));
            if (!w)
                qWarning("no control %s", name);
            return w;
        }
    }

    // Settings text lines joined by CR LF, with the unprotected password form.
    static QByteArray text(const char *body)
    {
        return QByteArray(body).replace("\n", "\r\n") + "[Common]\r\nPassword=" + ScramblePassword(kNoPasswordMarker)
               + "\r\n";
    }

    void click(const TreeProbe &list, int row, Qt::KeyboardModifiers modifiers = {}) const
    {
        const TreeRow item = list->topLevelItem(row);
        const QRect r = list->visualItemRect(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, QPoint(r.left() + 8, r.center().y()));
    }

    // Scrolls a control of a scrollable panel into view, as a user would before
    // clicking it.
    static void reveal(QWidget *w)
    {
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(p)) {
                area->ensureWidgetVisible(w);
                break;
            }
        }
    }

    void press(QAbstractButton *button) const
    {
        reveal(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void type(QLineEdit *edit, const QString &text) const
    {
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        // One key event per character, Cyrillic included, as a keyboard types.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    QTemporaryDir dir;
    QString file;
    ScriptedPrompts *prompts = nullptr;
    std::unique_ptr<TfrmKorvan_Main> window;
};
