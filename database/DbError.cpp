#include "DbError.h"

#include "FbClient.h"
#include "settings/Cp1251.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <vector>

DbError::DbError(const QString &message, long sqlCode, long iscCode)
    : DbError(message, sqlCode, iscCode ? QList<long>{iscCode} : QList<long>())
{
}

DbError::DbError(const QString &message, long sqlCode, const QList<long> &iscCodes)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode), m_iscCodes(iscCodes)
{
}

bool DbError::isFileHeldElsewhere() const
{
    // The engine says it either way: as an engine of another kind, or as its
    // lock on the file refused.
    return hasIscCode(isc_already_opened)
           || (hasIscCode(isc_io_error) && m_message.contains(QLatin1String("\"lock\" operation")));
}

namespace {

// The error codes of a status vector: each follows an isc_arg_gds; the other
// clusters are arguments of the message (one item, or two for a counted string)
// and warnings, which are no part of the failure.
QList<long> errorCodes(const ISC_STATUS *status)
{
    QList<long> codes;
    int i = 0;
    while (i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_gds && status[i + 1] != 0)
            codes.append(long(status[i + 1]));
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

// Marks where an argument of a message stands in the text the client formats:
// bytes that no message, system text or argument holds.
constexpr char kArgumentOpen = '\x01';
constexpr char kArgumentClose = '\x02';

QByteArray argumentMark(int index)
{
    return kArgumentOpen + QByteArray::number(index) + kArgumentClose;
}

// Whether the locale's encoding is UTF-8, where its texts can be told from code
// page 1251 by their bytes. In a locale of one byte a character nothing tells
// them apart, and an argument is read as the attachment's.
bool localeIsUtf8()
{
    return QString::fromLocal8Bit("\xD0\xA4") == QStringView(u"\u0424");
}

// A string argument is the engine's echo of what it was given: a value or a
// name in the attachment's character set (WIN1251), or the name of a file on
// this machine, in the file system's encoding as the program passed it. Code
// page 1251 text is valid UTF-8 only by accident: each letter from А to я
// would need one to three bytes from 0x80 to 0xBF after it, which are
// punctuation there (and Ё, ё), never such a letter. So in a UTF-8 locale the
// bytes tell which.
QString decodeArgument(const QByteArray &bytes)
{
    if (localeIsUtf8()) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    return cp1251::decode(bytes);
}

} // namespace

DbError DbError::fromStatus(const FbClient &client, const ISC_STATUS *status)
{
    const QList<long> codes = errorCodes(status);
    const long sqlCode = long(client.sqlcode(status));

    // The client formats the messages, which are ASCII, and the system's texts
    // for the error numbers it carries (strerror here, the server's own words
    // from a server) in the locale's encoding; the string arguments are
    // another matter (see decodeArgument). So the arguments are given to the
    // client as marks, each decoded on its own, and the rest as the locale does.
    std::vector<QByteArray> marks;
    marks.reserve(ISC_STATUS_LENGTH); // `marked` points into them
    QList<QByteArray> arguments;
    std::vector<ISC_STATUS> marked;
    int i = 0;
    while (i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_string || kind == isc_arg_cstring) {
            if (kind == isc_arg_cstring && i + 2 >= ISC_STATUS_LENGTH)
                break;
            const char *text = reinterpret_cast<const char *>(status[i + (kind == isc_arg_cstring ? 2 : 1)]);
            arguments.append(kind == isc_arg_cstring ? QByteArray(text, qsizetype(status[i + 1]))
                                                     : QByteArray(text ? text : ""));
            marks.push_back(argumentMark(int(arguments.size()) - 1));
            marked.push_back(isc_arg_string);
            marked.push_back(reinterpret_cast<ISC_STATUS>(marks.back().constData()));
        } else {
            marked.push_back(kind);
            marked.push_back(status[i + 1]);
        }
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    marked.push_back(isc_arg_end);

    QStringList lines;
    char buffer[1024];
    const ISC_STATUS *cursor = marked.data();
    while (client.interpret(buffer, sizeof buffer, &cursor) > 0) {
        const QByteArray formatted(buffer);
        QString line;
        qsizetype from = 0;
        for (;;) {
            const qsizetype open = formatted.indexOf(kArgumentOpen, from);
            const qsizetype close = open < 0 ? -1 : formatted.indexOf(kArgumentClose, open);
            if (close < 0) {
                line += QString::fromLocal8Bit(formatted.mid(from));
                break;
            }
            bool ok = false;
            const int index = formatted.mid(open + 1, close - open - 1).toInt(&ok);
            line += QString::fromLocal8Bit(formatted.mid(from, open - from));
            line += ok && index < arguments.size() ? decodeArgument(arguments.at(index))
                                                   : QString::fromLocal8Bit(formatted.mid(open, close + 1 - open));
            from = close + 1;
        }
        lines << line;
    }
    if (lines.isEmpty())
        lines << QStringLiteral("Database error %1").arg(codes.value(0));
    return DbError(lines.join(QLatin1Char('\n')), sqlCode, codes);
}
