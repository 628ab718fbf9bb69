#pragma once

// What the document commands need from the settings database: whether a save
// goes there, under which office identifier, and the store itself. The
// database panel is the one implementation; the document commands never see
// the connection.

#include <QByteArray>
#include <QString>

#include <optional>

class OfficeStorage
{
public:
    virtual ~OfficeStorage() = default;

    virtual bool IsDatabaseConnected() const = 0;
    // The identifier typed or chosen in the panel, as it stands.
    virtual QString currentOfficeId() const = 0;
    // Shows why an identifier cannot be used (empty, or characters code page 1251
    // lacks) under the caption given; true when it can.
    virtual bool checkOfficeId(const QString &officeId, const QString &caption) = 0;
    // False when nothing was stored (no identifier, not connected, a database error).
    virtual bool SaveSettingsToDatabase(const QString &officeId, const QByteArray &text) = 0;
    // What is stored under the identifier now (none: nothing), for a preview.
    // Raises DbError.
    virtual std::optional<QByteArray> storedText(const QString &officeId) = 0;
};
