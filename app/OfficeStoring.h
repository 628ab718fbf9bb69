#pragma once

// Storing the window's text under an office identifier: the guarded store
// into the office's row, with the window's question asked under the row's
// lock, and what the window says of it.

#include "StoreQuestion.h"

#include <QByteArray>
#include <QString>

class DbQuery;
class DbTransaction;
class SettingsDocument;
class QWidget;

// Stores `text` (the document's) under `officeId`, asking first when the office
// holds what this window did not load or store there; a merge the user asks
// for goes to `takeMerge` (unset: none is offered) and stores nothing. True
// when stored, or when the office holds the very text already (nothing is
// stored then, and the window says so), the document's office origin then the
// text; `notKept` says why the history was not kept, if it was not. Messages go to `window`; raises
// AppError when a merge fails.
bool storeInOffice(QWidget *window, DbQuery &query, DbTransaction &transaction, SettingsDocument &document,
                   const QString &officeId, const QByteArray &text, const StoreQuestion::TakeMerge &takeMerge,
                   QString *notKept);
