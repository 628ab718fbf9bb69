#pragma once

// What the user made of the window, kept in korvan.ini under [Window]: its
// size and place (on a screen that still exists), whether it was maximised,
// the split between each list and its edit panel, and the lists' column widths.

#include <QList>

class ProgramIni;
class QHeaderView;
class QMainWindow;
class QSplitter;

class WindowLayout
{
public:
    WindowLayout(QMainWindow *window, const ProgramIni &ini) : m_window(window), m_ini(ini) {}

    void addSplitter(QSplitter *splitter) { m_splitters.append(splitter); }
    void addHeader(QHeaderView *header) { m_headers.append(header); }

    // Before the window is shown: the remembered layout, or on a first start a
    // size that fits the screen, centred.
    void restore();
    // When the window closes; a file that cannot be written loses only the layout.
    void save() const;

    static constexpr char kSection[] = "Window";

private:
    QMainWindow *m_window;
    const ProgramIni &m_ini;
    QList<QSplitter *> m_splitters;
    QList<QHeaderView *> m_headers;
};
