#include "tables/SheetXml.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace sheetxml {

namespace {

// Declares nothing, and as an external subset (which is never read) lets a
// reference to an undeclared entity through as a reference.
const char kNeutralDoctype[] = "<!DOCTYPE x SYSTEM \"\">";
// Where a document type must end: a prolog is never longer in a real file.
constexpr qsizetype kMaxProlog = 1024 * 1024;

} // namespace

DoctypeFilter::DoctypeFilter(QIODevice &source) : m_source(source)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 DoctypeFilter::readData(char *data, qint64 maxSize)
{
    if (!m_prepared)
        prepare();
    if (m_at < m_head.size()) {
        const qint64 n = std::min(maxSize, qint64(m_head.size() - m_at));
        memcpy(data, m_head.constData() + m_at, size_t(n));
        m_at += n;
        if (m_at == m_head.size())
            m_head = QByteArray();
        return n;
    }
    const qint64 n = m_source.read(data, maxSize);
    return n < 0 ? 0 : n;
}

// Whether the head holds `n` bytes from `at`, reading on as needed.
bool DoctypeFilter::have(qsizetype at, qsizetype n)
{
    while (m_head.size() < at + n && m_head.size() < kMaxProlog && !m_ended) {
        char buffer[4096];
        const qint64 got = m_source.read(buffer, sizeof buffer);
        if (got <= 0)
            m_ended = true;
        else
            m_head.append(buffer, qsizetype(got));
    }
    return m_head.size() >= at + n;
}

bool DoctypeFilter::startsAt(qsizetype at, const char *text)
{
    const qsizetype n = qsizetype(strlen(text));
    return have(at, n) && memcmp(m_head.constData() + at, text, size_t(n)) == 0;
}

// Where `text` ends, from `at`; -1 when it does not within the bound.
qsizetype DoctypeFilter::endOf(qsizetype at, const char *text)
{
    const qsizetype n = qsizetype(strlen(text));
    for (qsizetype i = at;; ++i) {
        if (!have(i, n))
            return -1;
        if (memcmp(m_head.constData() + i, text, size_t(n)) == 0)
            return i + n;
    }
}

// Where the declaration that begins at `at` ends (past its ">"): its
// literals, comments and instructions may hold ">" and "]" of their own.
qsizetype DoctypeFilter::doctypeEnd(qsizetype at)
{
    bool subset = false;
    for (qsizetype i = at + 9; have(i, 1);) {
        const char c = m_head[i];
        if (c == '"' || c == '\'') {
            const char quote[2] = {c, 0};
            i = endOf(i + 1, quote);
        } else if (startsAt(i, "<!--")) {
            i = endOf(i + 4, "-->");
        } else if (startsAt(i, "<?")) {
            i = endOf(i + 2, "?>");
        } else if (c == '[') {
            subset = true;
            ++i;
        } else if (c == ']') {
            subset = false;
            ++i;
        } else if (c == '>' && !subset) {
            return i + 1;
        } else {
            ++i;
        }
        if (i < 0)
            return -1;
    }
    return -1;
}

void DoctypeFilter::prepare()
{
    m_prepared = true;
    qsizetype at = startsAt(0, "\xEF\xBB\xBF") ? 3 : 0;
    // The XML declaration, comments and instructions may come before it;
    // anything else ends the prolog.
    for (;;) {
        while (have(at, 1) && (m_head[at] == ' ' || m_head[at] == '\t' || m_head[at] == '\r' || m_head[at] == '\n'))
            ++at;
        qsizetype next = -1;
        if (startsAt(at, "<?"))
            next = endOf(at + 2, "?>");
        else if (startsAt(at, "<!--"))
            next = endOf(at + 4, "-->");
        else if (startsAt(at, "<!DOCTYPE"))
            setAside(at);
        if (next < 0)
            return;
        at = next;
    }
}

void DoctypeFilter::setAside(qsizetype at)
{
    const qsizetype end = doctypeEnd(at);
    if (end < 0)
        return; // the reader finds it, and readProlog refuses the part
    const QByteArray declaration = m_head.mid(at, end - at);
    // "<!DOCTYPE worksheet>" declares nothing: no word of it.
    const QByteArray rest = declaration.mid(9, declaration.size() - 10).trimmed();
    m_declared = rest.contains('[') || rest.contains("SYSTEM") || rest.contains("PUBLIC");
    // Its line breaks stay, so that the reader's lines are the part's.
    m_head.replace(at, end - at, kNeutralDoctype + QByteArray(declaration.count('\n'), '\n'));
}

bool readProlog(QXmlStreamReader &xml, QString &error)
{
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            return true;
        if (xml.isDTD() && (!xml.entityDeclarations().isEmpty() || xml.text().contains(QLatin1Char('[')))) {
            error = QStringLiteral("объявляет сущности XML (<!DOCTYPE …>) так, что их не отбросить");
            return false;
        }
    }
    return true;
}

QString elementText(QXmlStreamReader &xml, bool &entity)
{
    QString out;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters: out += xml.text(); break;
        case QXmlStreamReader::EntityReference: entity = true; break;
        case QXmlStreamReader::EndElement: return out;
        case QXmlStreamReader::StartElement:
            xml.raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
            return out;
        default: break; // comments, instructions
        }
    }
    return out;
}

} // namespace sheetxml
