/*
 * Turns ini-like bytes into ordered sections of raw lines, edits them by section and key, writes
 * them back, and describes how two such texts differ. Parsing trims the blanks around names, keys
 * and values, and the later key lookups rely on that form. Names and keys compare without regard
 * to case, while text stays in bytes and is decoded only for display. The comparison flattens both
 * sides to printable lines, aligns them and prints the changes with some context.
 */
#include "SectionLines.h"

#include "settings/Cp1251.h"

#include <vector>

namespace {

bool isBlank(char c)
{
    // The cast matters where char is signed: bytes from 0x80 up, such as Cyrillic letters, would
    // be negative and count as blank.
    return quint8(c) <= 32;
}

QByteArray stripped(QByteArray s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && isBlank(s[from]))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return cp1251::equalsNoCase(a, b);
}

// The key of a held line; none for a line without "=".
bool keyOf(const QByteArray &line, QByteArray &key)
{
    // The first "=" ends the key, so "a=b=c" has the key "a" and the value "b=c".
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    key = line.left(eq);
    return true;
}

QStringList flattened(const SectionLines &text)
{
    QStringList out;
    for (const auto &s : text.sections) {
        out.append(QLatin1Char('[') + printableText(s.name) + QLatin1Char(']'));
        // The indent keeps a held line that begins with "[" from being taken for a header by
        // differenceBetween().
        for (const QByteArray &line : s.lines)
            out.append(QLatin1String("    ") + printableText(line));
    }
    return out;
}

} // namespace

QString printableText(const QByteArray &bytes)
{
    QString out;
    for (const QChar c : cp1251::decode(bytes)) {
        if (c.unicode() < 32)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

SectionLines SectionLines::parse(const QByteArray &bytes)
{
    SectionLines text;
    Section *current = nullptr;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = at;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArray line = stripped(bytes.mid(at, end - at));
        at = end;
        // "\r\n" is one break; a lone "\r" or "\n" also ends a line.
        if (at < bytes.size())
            at += (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ? 2 : 1;
        // Blank lines and comments are not kept, so serialize() cannot bring them back.
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.size() >= 2 && line.startsWith('[') && line.endsWith(']')) {
            text.sections.append(Section{stripped(line.mid(1, line.size() - 2)), {}});
            // Taken anew after each append, since growing the list may move its sections.
            current = &text.sections.last();
            continue;
        }
        // Lines ahead of the first header belong to no section and are dropped.
        if (!current)
            continue;
        const qsizetype eq = line.indexOf('=');
        // " a = b=c " is held as "a=b=c".
        current->lines.append(eq < 0 ? line : stripped(line.left(eq)) + '=' + stripped(line.mid(eq + 1)));
    }
    return text;
}

QByteArray SectionLines::serialize() const
{
    QByteArray out;
    for (const auto &s : sections) {
        out += '[' + s.name + "]\r\n";
        for (const QByteArray &line : s.lines)
            out += line + "\r\n";
        out += "\r\n";
    }
    return out;
}

QByteArray SectionLines::value(const QByteArray &section, const QByteArray &key) const
{
    for (const auto &s : sections) {
        if (!sameName(s.name, section))
            continue;
        for (const QByteArray &line : s.lines) {
            QByteArray k;
            if (keyOf(line, k) && sameName(k, key))
                return line.mid(k.size() + 1);
        }
        // Only the first section of that name is searched, even if a later one has the key.
        break;
    }
    return QByteArray();
}

// Changes only the first section of that name, and adds the section at the end if there is none.
// Within it the first match is replaced in place and later duplicates go: setting "a" to 9 in
// "A=1", "B=2", "a=3" leaves "a=9", "B=2".
void SectionLines::setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    const QByteArray written = key + '=' + value;
    for (auto &s : sections) {
        if (!sameName(s.name, section))
            continue;
        bool found = false;
        QByteArrayList lines;
        for (const QByteArray &line : s.lines) {
            QByteArray k;
            if (keyOf(line, k) && sameName(k, key)) {
                if (!found)
                    lines.append(written);
                found = true;
                continue;
            }
            lines.append(line);
        }
        if (!found)
            lines.append(written);
        s.lines = lines;
        return;
    }
    sections.append(Section{section, {written}});
}

void SectionLines::moveToEnd(const QByteArray &section)
{
    QList<Section> moved;
    // The index stays put after a removal because the next section slides into its place. Moved
    // sections keep their order among themselves.
    for (qsizetype i = 0; i < sections.size();) {
        if (sameName(sections[i].name, section))
            moved.append(sections.takeAt(i));
        else
            ++i;
    }
    sections.append(moved);
}

void SectionLines::dropKey(const QByteArray &section, const QByteArray &key)
{
    // Unlike value() and setValue(), this goes through every section of that name.
    for (auto &s : sections) {
        if (!sameName(s.name, section))
            continue;
        s.lines.removeIf([&](const QByteArray &line) {
            QByteArray k;
            return keyOf(line, k) && sameName(k, key);
        });
    }
}

QString differenceBetween(const SectionLines &expected, const SectionLines &actual)
{
    const QStringList a = flattened(expected), b = flattened(actual);
    if (a == b)
        return QString();
    // The longest common run of lines, then the rest as removed and added.
    const qsizetype n = a.size(), m = b.size();
    // common[i][j] is the length of the longest common run, gaps allowed, of a from i and b from
    // j. The extra row and column of zeros stand for an exhausted side, so the filling goes from
    // the end backwards.
    std::vector<std::vector<int>> common(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            common[size_t(i)][size_t(j)] =
                a[i] == b[j] ? common[size_t(i + 1)][size_t(j + 1)] + 1
                             : std::max(common[size_t(i + 1)][size_t(j)], common[size_t(i)][size_t(j + 1)]);
    }
    struct Row
    {
        QChar mark;
        QString line;
    };
    QList<Row> rows;
    qsizetype i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            rows.append({QLatin1Char(' '), a[i]});
            ++i;
            ++j;
        } else if (i < n && (j == m || common[size_t(i + 1)][size_t(j)] >= common[size_t(i)][size_t(j + 1)])) {
            rows.append({QLatin1Char('-'), a[i++]});
        } else {
            rows.append({QLatin1Char('+'), b[j++]});
        }
    }
    // Each change with two lines of context; the section a line stands in is
    // named when the context does not reach its header.
    QString out = QStringLiteral("expected (-) and written (+) differ:\n");
    qsizetype shownUpTo = -1;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (rows[r].mark == QLatin1Char(' '))
            continue;
        // Starts no earlier than the first row not yet printed, so neighbouring blocks never
        // repeat a row.
        const qsizetype from = std::max(shownUpTo + 1, r - 2);
        if (from > shownUpTo + 1)
            out += QLatin1String("  ...\n");
        if (from > 0 && !rows[from].line.startsWith(QLatin1Char('['))) {
            for (qsizetype h = from - 1; h >= 0; --h) {
                if (rows[h].line.startsWith(QLatin1Char('['))) {
                    out += QLatin1String("  (in ") + rows[h].line + QLatin1String(")\n");
                    break;
                }
            }
        }
        qsizetype to = r, lastChange = r;
        // Extends the block until two unchanged rows follow its last change. Changes at rows 10
        // and 13 share one block; with 10 and 14 it stops at row 12, and the next starts at 13
        // without "...".
        while (to + 1 < rows.size()) {
            if (rows[to + 1].mark != QLatin1Char(' '))
                lastChange = to + 1;
            else if (to + 1 > lastChange + 2)
                break;
            ++to;
        }
        for (qsizetype k = from; k <= to; ++k)
            out += rows[k].mark + QLatin1Char(' ') + rows[k].line + QLatin1Char('\n');
        shownUpTo = to;
        // The loop's own increment then steps past the printed block.
        r = to;
    }
    return out;
}
