#pragma once

#include <QString>

class QWidget;

// Where the program's file dialogs start: in the folder of the open file;
// without one (nothing open, a configuration of the database), in the folder
// of the file last chosen in any file dialog of this run; before the first,
// in the user's home folder. Never in the program's own folder for want of
// another (installed, that is /usr/bin). The last folder lives in memory for
// the run only: the program ini has no key for it.
QString fileDialogFolder(const QString &documentFile);

// The same for a dialog over the main window (or one of its widgets): the
// window's document gives the open file.
QString fileDialogFolder(const QWidget *owner);
