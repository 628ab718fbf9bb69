/*
 * Loads the database client library at run time and fills a table of function pointers from it, so
 * the program needs no link to the library. Candidate names are tried in order, and the first
 * library that both loads and has the whole set of entry points wins. Callers get a shared,
 * read-only client, or null with the reason for the last failure.
 */
#include "FbClient.h"

#include <QLibrary>

QStringList FbClient::defaultLibraryNames()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("fbclient.dll"), QStringLiteral("gds32.dll")};
#else
    return {QStringLiteral("libfbclient.so.2")};
#endif
}

namespace {

// Deduces F from the member it fills, so the cast always matches that member's declared type; the
// library itself is not checked for the signature. A name is recorded only while `missing` is
// still empty, which keeps the first one that failed.
template<typename F>
bool resolveOne(QLibrary &library, const char *name, F &target, QString *missing)
{
    target = reinterpret_cast<F>(library.resolve(name));
    if (!target && missing && missing->isEmpty())
        *missing = QString::fromLatin1(name);
    return target != nullptr;
}

} // namespace

bool FbClient::resolve(QLibrary &library, QString *missing)
{
    bool ok = true;
    // The &= does not short-circuit, so the remaining symbols are looked up even after a failure;
    // a single absent one still makes the result false.
    ok &= resolveOne(library, "isc_attach_database", attachDatabase, missing);
    ok &= resolveOne(library, "isc_detach_database", detachDatabase, missing);
    ok &= resolveOne(library, "isc_start_transaction", startTransaction, missing);
    ok &= resolveOne(library, "isc_commit_transaction", commitTransaction, missing);
    ok &= resolveOne(library, "isc_commit_retaining", commitRetaining, missing);
    ok &= resolveOne(library, "isc_rollback_transaction", rollbackTransaction, missing);
    ok &= resolveOne(library, "isc_dsql_allocate_statement", dsqlAllocateStatement, missing);
    ok &= resolveOne(library, "isc_dsql_prepare", dsqlPrepare, missing);
    ok &= resolveOne(library, "isc_dsql_describe", dsqlDescribe, missing);
    ok &= resolveOne(library, "isc_dsql_describe_bind", dsqlDescribeBind, missing);
    ok &= resolveOne(library, "isc_dsql_execute", dsqlExecute, missing);
    ok &= resolveOne(library, "isc_dsql_execute2", dsqlExecute2, missing);
    ok &= resolveOne(library, "isc_dsql_fetch", dsqlFetch, missing);
    ok &= resolveOne(library, "isc_dsql_free_statement", dsqlFreeStatement, missing);
    ok &= resolveOne(library, "isc_dsql_sql_info", dsqlSqlInfo, missing);
    ok &= resolveOne(library, "isc_dsql_execute_immediate", dsqlExecuteImmediate, missing);
    ok &= resolveOne(library, "isc_create_blob2", createBlob2, missing);
    ok &= resolveOne(library, "isc_put_segment", putSegment, missing);
    ok &= resolveOne(library, "isc_close_blob", closeBlob, missing);
    ok &= resolveOne(library, "isc_open_blob2", openBlob2, missing);
    ok &= resolveOne(library, "isc_get_segment", getSegment, missing);
    ok &= resolveOne(library, "isc_sqlcode", sqlcode, missing);
    ok &= resolveOne(library, "fb_interpret", interpret, missing);
    ok &= resolveOne(library, "isc_service_attach", serviceAttach, missing);
    ok &= resolveOne(library, "isc_service_detach", serviceDetach, missing);
    ok &= resolveOne(library, "isc_service_start", serviceStart, missing);
    ok &= resolveOne(library, "isc_service_query", serviceQuery, missing);
    return ok;
}

std::shared_ptr<const FbClient> FbClient::load(const QStringList &names, QString *errorText)
{
    // Reported as it stands only when `names` is empty, since each failed candidate overwrites it.
    QString lastError = QStringLiteral("No database client library name given");
    for (const QString &name : names) {
        // Never unloaded (see the class comment), so the QLibrary may go.
        QLibrary library(name);
        if (!library.load()) {
            lastError = library.errorString();
            continue;
        }
        // A new client for each candidate, so pointers from a library that lacked a symbol never
        // mix with those of the next one.
        std::shared_ptr<FbClient> client(new FbClient);
        QString missing;
        if (!client->resolve(library, &missing)) {
            lastError = QStringLiteral("Cannot resolve symbol \"%1\" in %2").arg(missing, library.fileName());
            continue;
        }
        client->m_fileName = library.fileName();
        // Clears what the caller's string held before, so that after success it carries no error,
        // even if an earlier name failed.
        if (errorText)
            errorText->clear();
        return client;
    }
    if (errorText)
        *errorText = lastError;
    return nullptr;
}
