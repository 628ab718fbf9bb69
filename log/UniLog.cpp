/*
 * Offers log records to an optional client library and writes to the clock-named file whatever the
 * client does not take. BindLogClient, called from the constructor when there is an init text,
 * fills in the library and its function pointers. After that, the four write methods share
 * offerToClient and fall back to the base class when it returns false.
 */
#include "UniLog.h"

#include <QDate>
#include <QDir>

tUniLog::tUniLog(const QString &namePattern, const QByteArray &clientInitText, LogClientContext context)
    : tTimeSeparatedFileLog(namePattern), m_context(std::move(context))
{
    if (!clientInitText.isEmpty())
        BindLogClient(*this, clientInitText);
}

tUniLog::~tUniLog()
{
    // DLL_Finalize is set only together with m_client, so this test also guards the use of
    // m_client. Finalizing must come before unload(), because the pointer leads into the library's
    // code.
    if (DLL_Finalize) {
        DLL_Finalize();
        m_client->unload();
    }
}

bool tUniLog::offerToClient(double time, const QByteArray &subLogName, const QByteArray &text)
{
    // WriteRaw and WriteRawSubLog call this without asking hasClient() first, so the null pointer
    // has to be caught here.
    if (!DLL_MessageToLogServer)
        return false;
    const bool taken =
        DLL_MessageToLogServer(time, m_context.applicationFileName.constData(), m_context.moduleFileName.constData(),
                               subLogName.constData(), text.constData())
        != 0;
    m_lastClientResult.store(taken);
    return taken;
}

bool tUniLog::Write(const QByteArray &text)
{
    // hasClient() stands first so that the clock is read and converted only when there is a client
    // to receive the time.
    if (hasClient() && offerToClient(toOleDate(now()), QByteArray(""), text))
        return true;
    return tTimeSeparatedFileLog::Write(text);
}

bool tUniLog::WriteSubLog(const QByteArray &text, const QByteArray &subLogName)
{
    if (hasClient() && offerToClient(toOleDate(now()), subLogName, text))
        return true;
    return tTimeSeparatedFileLog::WriteSubLog(text, subLogName);
}

bool tUniLog::WriteRaw(const QByteArray &text)
{
    // A raw record passes 0.0 where Write passes the current time.
    if (offerToClient(0.0, QByteArray(""), text))
        return true;
    return tTimeSeparatedFileLog::WriteRaw(text);
}

bool tUniLog::WriteRawSubLog(const QByteArray &text, const QByteArray &subLogName)
{
    if (offerToClient(0.0, subLogName, text))
        return true;
    return tTimeSeparatedFileLog::WriteRawSubLog(text, subLogName);
}

void BindLogClient(tUniLog &log, const QByteArray &initText)
{
    std::unique_ptr<QLibrary> library =
        LoadLibraryWithFallback(QString::fromLatin1(kLogClientLibraryName), log.m_context.programFolder);
    if (!library)
        return;
    const auto initialize = reinterpret_cast<DLL_Initialize_t>(library->resolve("DLL_Initialize"));
    const auto finalize = reinterpret_cast<DLL_Finalize_t>(library->resolve("DLL_Finalize"));
    const auto message = reinterpret_cast<DLL_MessageToLogServer_t>(library->resolve("DLL_MessageToLogServer"));
    // Nothing in the log has been changed yet, so giving up here leaves it a plain file log.
    if (!initialize || !finalize || !message) {
        library->unload();
        return;
    }
    log.m_client = std::move(library);
    log.DLL_Initialize = initialize;
    log.DLL_Finalize = finalize;
    log.DLL_MessageToLogServer = message;
    log.m_lastClientResult.store(initialize(initText.constData(), kLogClientInitValue) != 0);
}

std::unique_ptr<QLibrary> LoadLibraryWithFallback(const QString &libraryFileName, const QString &programFolder)
{
    auto library = std::make_unique<QLibrary>(libraryFileName);
    if (library->load())
        return library;
    const bool hasFolder = libraryFileName.contains(u'/')
#if defined(Q_OS_WIN)
                           || libraryFileName.contains(u'\\') || libraryFileName.contains(u':')
#endif
        ;
    if (hasFolder || programFolder.isEmpty())
        return nullptr;
    // The same QLibrary object is pointed at the full path and tried again; a name with a folder
    // part never gets this far.
    library->setFileName(QDir(programFolder).filePath(libraryFileName));
    if (library->load())
        return library;
    return nullptr;
}

double toOleDate(const QDateTime &when)
{
    const qint64 days = QDate(1899, 12, 30).daysTo(when.date());
    // 1 January 1900, 18:00 is 2 days after the epoch and 64800000 of 86400000 ms into the day,
    // which gives 2.75.
    const double fraction = when.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the day count is negative while the time of day still
    // counts forward: -1.25 is 29 December 1899, 06:00.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}
