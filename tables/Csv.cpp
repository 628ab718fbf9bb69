#include "tables/Csv.h"

#include "settings/Cp1251.h"

#include <QStringDecoder>

namespace csv {

namespace {

const char kBom[] = "\xEF\xBB\xBF";

QString quoted(const QString &field)
{
    // A U+FEFF that begins the first field would follow the file's own mark
    // and be taken for it when read: in quotes it stays a character.
    const bool needs = field.contains(QLatin1Char(';')) || field.contains(QLatin1Char('"'))
                       || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))
                       || field.contains(QLatin1Char(',')) || field.startsWith(QChar(0xFEFF));
    if (!needs)
        return field;
    QString out = field;
    out.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString decode(const QByteArray &bytes)
{
    if (bytes.startsWith(kBom))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return cp1251::decode(bytes);
}

char separatorOf(const QString &text)
{
    bool inQuotes = false;
    bool comma = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (!inQuotes && c == QLatin1Char(';'))
            return ';';
        else if (!inQuotes && c == QLatin1Char(','))
            comma = true;
        else if (!inQuotes && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
    }
    return comma ? ',' : ';';
}

} // namespace

QByteArray write(const QList<QStringList> &rows)
{
    QString text;
    for (const QStringList &row : rows) {
        // A line with nothing on it is no row when read: a row of one empty
        // field is written as an empty quoted field.
        if (row.size() == 1 && row.front().isEmpty()) {
            text += QLatin1String("\"\"\r\n");
            continue;
        }
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(';');
            text += quoted(row[i]);
        }
        text += QLatin1String("\r\n");
    }
    return QByteArray(kBom) + text.toUtf8();
}

Table read(const QByteArray &bytes)
{
    Table table;
    const QString text = decode(bytes);
    table.separator = separatorOf(text);
    const QChar sep = QLatin1Char(table.separator);
    QStringList row;
    QString field; // a buffer used again for every field
    bool inQuotes = false;
    bool fieldStarted = false; // something of the row has been read
    int line = 1;
    int rowLine = 1;
    int quoteLine = 0;
    // A large table is held whole until it is imported: each field takes just
    // its characters, and each row just its fields (rows are alike).
    const auto endField = [&] {
        row.append(field.isEmpty() ? QString() : QString(field.constData(), field.size()));
        field.resize(0);
    };
    const auto endRow = [&] {
        endField();
        const qsizetype width = row.size();
        // A line with nothing on it is no row.
        if (!(row.size() == 1 && row.front().isEmpty() && !fieldStarted)) {
            table.rows.append(std::move(row));
            table.lines.append(rowLine);
        }
        row = QStringList();
        row.reserve(width);
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && field.isEmpty()) {
            inQuotes = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == sep) {
            endField();
            fieldStarted = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRow();
            ++line;
            rowLine = line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (inQuotes) {
        table.error = QStringLiteral("кавычка, открытая в строке %1, не закрыта").arg(quoteLine);
        table.errorLine = quoteLine;
        return table;
    }
    if (fieldStarted || !field.isEmpty() || !row.isEmpty())
        endRow();
    return table;
}

} // namespace csv
