#include "OfficeStoring.h"

#include "WindowTexts.h"

#include "document/AppError.h"
#include "document/OfficeTarget.h"
#include "document/Prompts.h"
#include "document/SettingsDocument.h"
#include "document/UiTexts.h"
#include "database/DbError.h"
#include "database/OfficeHistory.h"
#include "database/OfficeStore.h"
#include "settings/Cp1251.h"
#include "settings/Messages.h"

#include <QSysInfo>

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

bool storeInOffice(QWidget *window, DbQuery &query, DbTransaction &transaction, SettingsDocument &document,
                   const QString &officeId, const QByteArray &text, const StoreQuestion::TakeMerge &takeMerge,
                   QString *notKept)
{
    const QByteArray id = cp1251::encode(officeId);
    // How many versions are kept is the database's alone: a number of this
    // window's own would be cut by the next store of any other program.
    HistoryRecording history;
    history.program = historyProgram("korvan");
    history.host = cp1251::encode(QSysInfo::machineHostName());
    history.descriptors = document.model().Synth;
    OfficeTarget target(query, transaction, id, &history);
    guarded::StoreDocument side;
    // A new identifier, the text this document found or left there, or the
    // very text about to be stored: nothing of anyone else's is lost. What
    // another office holds is asked about, and cannot be merged with.
    const auto &origin = document.officeOrigin();
    if (origin && origin->officeId == id)
        side.base = guarded::Held(origin->text);
    side.build = [&text](const guarded::Held &) { return std::optional<QByteArray>(text); };
    side.mergeable = bool(takeMerge);
    side.descriptors = document.model().Synth;
    // Asked within the store's transaction, with the stored row locked.
    StoreQuestion question(window, officeStoreQuestion(officeId), takeMerge);
    guarded::StoreOutcome outcome;
    try {
        outcome = guarded::guardedStore(target, side, question);
    } catch (const DbError &e) {
        // Nothing is broken: the other store goes on, and this one may be made
        // again once it has ended (the look then shows what they stored).
        if (isStoreByAnother(e)) {
            Prompts::show(window, QStringLiteral("Сохранение настроек"),
                          utf8(ui_text::kStoredByAnotherNow).arg(officeId), Prompts::Icon::Warning, Prompts::Ok);
            return false;
        }
        Prompts::show(window, utf8(msg::kAppTitle),
                      QStringLiteral("Ошибка при сохранении настроек:\r\n\r\n%1").arg(e.message()),
                      Prompts::Icon::Error, Prompts::Ok);
        return false;
    }
    if (outcome.kind == guarded::StoreOutcome::Kind::Merged) {
        // Nothing is stored now: the next store is measured against what the
        // office held when the merge was made.
        document.setOfficeOrigin(id, *outcome.held);
        return false;
    }
    if (outcome.kind == guarded::StoreOutcome::Kind::AlreadyHeld) {
        // The document's text is the office's: saved as far as anyone can
        // tell, and the next store is measured against it.
        Prompts::show(window, QStringLiteral("Сохранение настроек"),
                      utf8(window_text::store::kNothingToStore).arg(officeId), Prompts::Icon::Information, Prompts::Ok);
        document.setOfficeOrigin(id, text);
        return true;
    }
    if (outcome.kind == guarded::StoreOutcome::Kind::Refused && !outcome.error.isEmpty())
        throw AppError{utf8(ui_text::kCannotMerge).arg(outcome.error)};
    if (outcome.kind != guarded::StoreOutcome::Kind::Stored)
        return false;
    Prompts::show(window, QStringLiteral("Сохранение настроек"),
                  QStringLiteral("Настройки с идентификатором \"%1\" сохранены успешно.").arg(officeId),
                  Prompts::Icon::Information, Prompts::Ok);
    document.setOfficeOrigin(id, text);
    *notKept = history.notKept;
    return true;
}
