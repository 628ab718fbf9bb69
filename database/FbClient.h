#pragma once

#include <ibase.h>

#include <QString>
#include <QStringList>

#include <memory>

class QLibrary;

// The Firebird client library, loaded at run time so that the programs still
// work with settings files where it is missing. Only the header is used at
// build time; every entry point is resolved here. The library is never
// unloaded: it keeps threads of its own, and handles may outlive any object.
class FbClient
{
public:
    // The names tried in order: libfbclient.so.2 on Linux; fbclient.dll, then
    // its InterBase-compatible name gds32.dll, on Windows.
    static QStringList defaultLibraryNames();

    // Loads the first library of the list that holds every entry point. On
    // failure the result is null and errorText (when given) receives the
    // loader's own text: the database support failure text.
    static std::shared_ptr<const FbClient> load(const QStringList &names, QString *errorText);
    static std::shared_ptr<const FbClient> load(QString *errorText) { return load(defaultLibraryNames(), errorText); }

    QString fileName() const { return m_fileName; }

    decltype(&::isc_attach_database) attachDatabase = nullptr;
    decltype(&::isc_detach_database) detachDatabase = nullptr;
    decltype(&::isc_start_transaction) startTransaction = nullptr;
    decltype(&::isc_commit_transaction) commitTransaction = nullptr;
    decltype(&::isc_commit_retaining) commitRetaining = nullptr;
    decltype(&::isc_rollback_transaction) rollbackTransaction = nullptr;
    decltype(&::isc_dsql_allocate_statement) dsqlAllocateStatement = nullptr;
    decltype(&::isc_dsql_prepare) dsqlPrepare = nullptr;
    decltype(&::isc_dsql_describe) dsqlDescribe = nullptr;
    decltype(&::isc_dsql_describe_bind) dsqlDescribeBind = nullptr;
    decltype(&::isc_dsql_execute) dsqlExecute = nullptr;
    decltype(&::isc_dsql_execute2) dsqlExecute2 = nullptr;
    decltype(&::isc_dsql_fetch) dsqlFetch = nullptr;
    decltype(&::isc_dsql_free_statement) dsqlFreeStatement = nullptr;
    decltype(&::isc_dsql_sql_info) dsqlSqlInfo = nullptr;
    decltype(&::isc_dsql_execute_immediate) dsqlExecuteImmediate = nullptr;
    decltype(&::isc_create_blob2) createBlob2 = nullptr;
    decltype(&::isc_put_segment) putSegment = nullptr;
    decltype(&::isc_close_blob) closeBlob = nullptr;
    decltype(&::isc_open_blob2) openBlob2 = nullptr;
    decltype(&::isc_get_segment) getSegment = nullptr;
    decltype(&::fb_interpret) interpret = nullptr;
    decltype(&::isc_sqlcode) sqlcode = nullptr;
    // The services manager: backups and restores made by the engine itself.
    decltype(&::isc_service_attach) serviceAttach = nullptr;
    decltype(&::isc_service_detach) serviceDetach = nullptr;
    decltype(&::isc_service_start) serviceStart = nullptr;
    decltype(&::isc_service_query) serviceQuery = nullptr;

private:
    FbClient() = default;
    bool resolve(QLibrary &library, QString *missing);

    QString m_fileName;
};
