/*
 * Turns a list of byte strings into one comma-separated text and back. joinCommaText quotes the
 * items that splitCommaText would otherwise break apart.
 */
#include "settings/CommaText.h"

namespace {

bool needsQuotes(const QByteArray &item)
{
    for (const char c : item) {
        const auto u = quint8(c);
        if (u < 32 || c == ',' || c == '"' || c == ' ')
            return true;
    }
    return false;
}

bool isSeparatorBlank(quint8 u)
{
    return u >= 1 && u <= 32;
}

} // namespace

QByteArray joinCommaText(const QList<QByteArray> &items)
{
    // Without the quotes a list of one empty item would give an empty text, which reads back as no
    // items at all.
    if (items.size() == 1 && items.front().isEmpty())
        return QByteArrayLiteral("\"\"");
    QByteArray out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out.append(',');
        const QByteArray &item = items[i];
        if (!needsQuotes(item)) {
            out.append(item);
            continue;
        }
        out.append('"');
        for (const char c : item) {
            // A quote inside an item is doubled, so a"b is stored as "a""b".
            if (c == '"')
                out.append('"');
            out.append(c);
        }
        out.append('"');
    }
    return out;
}

QList<QByteArray> splitCommaText(const QByteArray &text)
{
    QList<QByteArray> items;
    // A character of code 0 ends the text, as it always has for these lists.
    const qsizetype nul = text.indexOf('\0');
    const char *p = text.constData();
    const char *end = p + (nul >= 0 ? nul : text.size());
    auto skipBlanks = [&] {
        while (p < end && isSeparatorBlank(quint8(*p)))
            ++p;
    };
    skipBlanks();
    while (p < end) {
        QByteArray item;
        if (*p == '"') {
            ++p;
            while (p < end) {
                if (*p == '"') {
                    // Two quotes in a row stand for one and the item goes on; a single one closes
                    // it. An item without a closing quote runs to the end of the text.
                    if (p + 1 < end && p[1] == '"') {
                        item.append('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item.append(*p++);
            }
        } else {
            const char *start = p;
            // A blank ends an unquoted item just as a comma does, so "a b,c" gives three items.
            // Standing on a comma yields an empty item: "a,,b" gives "a", "" and "b".
            while (p < end && *p != ',' && quint8(*p) > 32)
                ++p;
            item = QByteArray(start, p - start);
        }
        items.append(item);
        skipBlanks();
        if (p < end && *p == ',') {
            // The loop ends once this last comma is passed, so the empty item after it is added
            // here: "a," gives "a" and "".
            if (p + 1 == end)
                items.append(QByteArray());
            ++p;
            skipBlanks();
        }
    }
    return items;
}
