#pragma once

#include "LogClientApi.h"
#include "TimeSeparatedFileLog.h"

#include <QByteArray>
#include <QLibrary>
#include <QString>

#include <atomic>
#include <memory>

// What the log-server client is told about the program, and where its library
// is looked for when the system's search does not find it.
struct LogClientContext
{
    QByteArray applicationFileName; // code page 1251
    QByteArray moduleFileName;      // code page 1251
    QString programFolder;
};

// A time-separated file log that first offers every record to the log-server
// client library. A record the client takes is written to no file; a record it
// declines, or every record when there is no client, goes to the file.
class tUniLog : public tTimeSeparatedFileLog
{
public:
    // With a non-empty init text the client library is loaded and bound.
    tUniLog(const QString &namePattern, const QByteArray &clientInitText, LogClientContext context = {});
    // Finalizes and unloads a bound client.
    ~tUniLog() override;

    bool Write(const QByteArray &text) override;
    bool WriteSubLog(const QByteArray &text, const QByteArray &subLogName) override;
    bool WriteRaw(const QByteArray &text) override;
    bool WriteRawSubLog(const QByteArray &text, const QByteArray &subLogName) override;

    // The client's last answer (its initialisation included); false until it
    // has answered.
    bool LastClientResult() const { return m_lastClientResult.load(); }
    bool hasClient() const { return DLL_MessageToLogServer != nullptr; }

private:
    friend void BindLogClient(tUniLog &log, const QByteArray &initText);

    // True when the client took the record. Runs outside the log's lock.
    bool offerToClient(double time, const QByteArray &subLogName, const QByteArray &text);

    LogClientContext m_context;
    std::unique_ptr<QLibrary> m_client;
    DLL_Initialize_t DLL_Initialize = nullptr;
    DLL_Finalize_t DLL_Finalize = nullptr;
    DLL_MessageToLogServer_t DLL_MessageToLogServer = nullptr;
    std::atomic<bool> m_lastClientResult{false};
};

// Loads the client library and binds its three entry points, all of them or
// none; with all three it initialises the client and keeps its answer.
void BindLogClient(tUniLog &log, const QByteArray &initText);

// Loads a library through the system's search; when that fails and the name
// has no folder part, from the program's folder. Null when neither works.
std::unique_ptr<QLibrary> LoadLibraryWithFallback(const QString &libraryFileName, const QString &programFolder);

// Days since 30 December 1899 with the time of day as the fraction, from the
// local wall-clock time.
double toOleDate(const QDateTime &when);
