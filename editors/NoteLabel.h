#pragma once

class QLabel;

// The help notes of the number masks and caller-ID pages: fixed-pitch text on
// the hint background.
void styleNote(QLabel *note);
