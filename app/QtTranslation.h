#pragma once

class QObject;

// Loads Qt's own Russian texts (file dialogs, standard buttons) into the
// application when the system has them; false when it has not.
bool installQtTranslation(QObject *owner);
