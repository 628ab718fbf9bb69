/*
 * Puts a finished comparison into words or JSON and sends it to the standard output. Both forms
 * leave out the sections kept as they are: the JSON writer skips them, the text form erases them
 * before describing the rest. Failures travel upwards as an error number, then as a text, until
 * reportComparison prints them and answers with a bool.
 */
#include "ComparisonOutput.h"

#include "JsonWriter.h"
#include "Printable.h"
#include "Stderr.h"

#include "settings/Cp1251.h"
#include "files/FileIo.h"
#include "compare/SettingsComparison.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

void writeChanges(JsonWriter &out, const SettingsComparison &c)
{
    out.beginArray();
    for (const SettingsChange &change : c.changes) {
        if (change.kind == SettingsChange::Kind::Kept)
            continue;
        out.beginObject();
        out.textMember("group", cp1251::encode(change.group));
        out.textMember("kind", changeKindName(change.kind));
        out.textMember("item", change.item);
        // A change always names its field, a move only when it has one. Both carry before and
        // after; other kinds end with the item.
        if (change.kind == SettingsChange::Kind::Changed
            || (change.kind == SettingsChange::Kind::Moved && !change.field.isEmpty()))
            out.textMember("field", change.field);
        if (change.kind == SettingsChange::Kind::Changed || change.kind == SettingsChange::Kind::Moved) {
            out.textMember("before", change.before);
            out.textMember("after", change.after);
        }
        out.endObject();
    }
    out.endArray();
}

namespace {

// 0, or the system's error number when the output could not take it.
int printJson(const SettingsComparison &c)
{
    JsonWriter out(stdout);
    out.beginObject();
    out.key("equal");
    out.boolean(!c.differs());
    out.key("changes");
    writeChanges(out, c);
    out.endObject();
    // The flush can fail with no error number recorded; EIO then stands in, because 0 would tell
    // the caller that all was written.
    return out.flush() ? 0 : (out.error() != 0 ? out.error() : EIO);
}

} // namespace

QString describeChanges(SettingsComparison c)
{
    // The comparison came by value, so the erasing leaves the caller's own list whole.
    c.changes.erase(std::remove_if(c.changes.begin(), c.changes.end(),
                                   [](const SettingsChange &x) { return x.kind == SettingsChange::Kind::Kept; }),
                    c.changes.end());
    return describeComparison(c);
}

QString printComparison(SettingsComparison c, bool json)
{
    if (json) {
        if (const int e = printJson(c))
            return QString::fromLocal8Bit(std::strerror(e));
        return QString();
    }
    // The texts compared are the configurations' own: an escape sequence in
    // a description must not clear the screen over the changes under review.
    const fileio::WriteResult written =
        fileio::writeStandardOutput(printable(describeChanges(std::move(c)), true).toUtf8());
    return written.ok ? QString() : written.reason;
}

bool reportComparison(const SettingsComparison &c, bool json)
{
    if (!c.ok) {
        printError(QStringLiteral("korvanctl: %1").arg(c.error));
        return false;
    }
    const QString failure = printComparison(c, json);
    // Null alone means success; an empty text that is not null would still be a failure without
    // words.
    if (!failure.isNull()) {
        printError(QStringLiteral("korvanctl: the comparison could not be written: %1").arg(failure));
        return false;
    }
    return true;
}
