/*
 * Flattens the subscriber, service, incoming-mask and caller-ID lists of a settings model into
 * parallel lists of names and name-value fields, numbers written as decimal text, and reads a text
 * into such a model. Names go out bare, repeats included, since a caller may pass only a slice of
 * a list; telling repeats apart takes a count over the whole.
 */
#include "compare/RecordLists.h"

#include "settings/AtsSettings.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsText.h"

namespace recordlists {

QByteArray identityOf(const QByteArray &name, int occurrence)
{
    // The occurrence counts from 0, so 1 gives "101 (2)"; PackedList::startRecord builds the same
    // form, and the two must agree.
    return occurrence == 0 ? name : name + " (" + QByteArray::number(occurrence + 1) + ")";
}

Records abonentRecords(const TAtsSettings &model, const QByteArray &timeoutName)
{
    Records out;
    for (const auto &a : model.Abonents) {
        out.names.append(a->Number);
        Fields fields;
        fields.reserve(10);
        visitAbonentFields(
            *a, timeoutName,
            [&fields](const QByteArray &name, const QByteArray &value) {
                fields.append({name, value});
            },
            [&fields](const QByteArray &name, qint32 value) {
                fields.append({name, QByteArray::number(value)});
            });
        out.fields.append(fields);
    }
    return out;
}

Records serviceRecords(const TAtsSettings &model)
{
    Records out;
    for (const auto &s : model.Services) {
        out.names.append(s->Service);
        // Every record must give the same fields in the same order: ListPacker takes the field
        // names from the first record only.
        out.fields.append({{"ServiceScn", QByteArray::number(s->ServiceScn)}, {"Desc", s->Desc}});
    }
    return out;
}

Records incomingRecords(const TAtsSettings &model)
{
    Records out;
    for (const auto &i : model.IncomingMasks) {
        out.names.append(i->Mask);
        out.fields.append({{"Desc", i->Desc}, {"Numbers", i->Numbers}});
    }
    return out;
}

Records aonRecords(const TAtsSettings &model)
{
    Records out;
    for (const auto &g : model.AONs) {
        out.names.append(g->Nodes);
        out.fields.append({{"Type", QByteArray::number(g->Type)}});
    }
    return out;
}

QString readCompared(const SettingsText &text, const char *side, TAtsSettings &model)
{
    const int version = text.integer("Version", "FileVersion", 3);
    // Checked before the model is touched, so an unknown version is reported by its number.
    if (version < 1 || version > 3) {
        return QStringLiteral("the %1 configuration has the unknown structure version %2")
            .arg(QLatin1String(side))
            .arg(version);
    }
    const ReadOutcome read = readSettingsText(text, model);
    // Both arguments go in at once, so a "%1" inside the reader's error stays as it is.
    if (!read.ok)
        return QStringLiteral("the %1 configuration cannot be read: %2").arg(QLatin1String(side), read.error);
    return QString();
}

} // namespace recordlists
