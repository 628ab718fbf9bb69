#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

class DbQuery;

// Settings texts kept in the database, one per office identifier. Identifiers
// and texts are code page 1251 bytes and always travel as bound values. Each
// call ends by closing the query, which commits the query's own transaction
// (so a load's reset of the modified mark is kept). Failures raise DbError.

inline constexpr int kSettingsDataType = 1;

// The stored text, or none when the identifier has no row or no text.
std::optional<QByteArray> loadOfficeText(DbQuery &query, const QByteArray &officeId);
// Inserts or replaces the text under the identifier as it stands.
void saveOfficeText(DbQuery &query, const QByteArray &officeId, const QByteArray &text);
// The identifiers of every stored settings text, in the order the server gives.
QList<QByteArray> officeList(DbQuery &query);
