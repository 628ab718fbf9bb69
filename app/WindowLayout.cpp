/*
 * Keeps the window's geometry, splitters and column headers as Base64 values in one section of the
 * program's ini file. save() and restore() build the same keys from object names, so widgets must
 * be added before either call and keep their names from run to run.
 */
#include "WindowLayout.h"

#include "ProgramIni.h"
#include "document/AppError.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>

namespace {

// The first size: roomy, yet inside a 1366 × 768 screen with its panels.
constexpr int kFirstWidth = 1180;
constexpr int kFirstHeight = 680;

// Kind "Split" and object name "list" give "Split.list". Two widgets of one kind need different
// names, or the later would overwrite the earlier one's state.
QByteArray key(const char *kind, const QObject *o)
{
    return QByteArray(kind) + '.' + o->objectName().toLatin1();
}

} // namespace

void WindowLayout::restore()
{
    const SettingsText ini = m_ini.read();
    const auto stored = [&ini](const QByteArray &k) {
        return QByteArray::fromBase64(ini.value(kSection, k).value_or(QByteArray()));
    };
    for (QSplitter *s : m_splitters) {
        const QByteArray state = stored(key("Split", s));
        if (!state.isEmpty())
            s->restoreState(state);
    }
    for (QHeaderView *h : m_headers) {
        // The key takes the name of the header's parent widget, so a header needs a parent here
        // and in save().
        const QByteArray state = stored(key("Columns", h->parentWidget()));
        if (!state.isEmpty())
            h->restoreState(state);
    }
    // restoreGeometry puts a window whose screen is gone onto one that exists.
    const QByteArray geometry = stored("Geometry");
    // Missing or rejected geometry falls through to the first-start size.
    if (!geometry.isEmpty() && m_window->restoreGeometry(geometry))
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        // With 1024 × 600 available, the window becomes 1024 × 600 instead of 1180 × 680.
        m_window->resize(qMin(kFirstWidth, room.width()), qMin(kFirstHeight, room.height()));
        m_window->move(room.center() - m_window->rect().center());
    }
}

void WindowLayout::save() const
{
    try {
        SettingsText ini = m_ini.readForUpdate();
        ini.setValue(kSection, "Geometry", m_window->saveGeometry().toBase64());
        for (const QSplitter *s : m_splitters)
            ini.setValue(kSection, key("Split", s), s->saveState().toBase64());
        for (const QHeaderView *h : m_headers)
            ini.setValue(kSection, key("Columns", h->parentWidget()), h->saveState().toBase64());
        m_ini.write(ini);
    } catch (const AppError &) {
        // The layout is a convenience: closing must not fail for it.
    }
}
