/*
 * Gives a note label a fixed-pitch font and the tooltip colours of its own palette.
 */
#include "NoteLabel.h"

#include <QLabel>

void styleNote(QLabel *note)
{
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    note->setFont(mono);
    QPalette p = note->palette();
    p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::WindowText, p.color(QPalette::ToolTipText));
    note->setPalette(p);
    // Without this the label would not paint the Window colour set above.
    note->setAutoFillBackground(true);
}
