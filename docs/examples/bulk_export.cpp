// Exports a table into a bulk data file through a driver's bulk functions.
//
//     bulk_export <connection string> <driver file> <table> <data file>
//
// The bulk functions take the driver's own connection handle, which the driver manager gives for SQL_DRIVER_HDBC.
// They are found in the driver's file: the handle that the driver manager gives for SQL_DRIVER_HLIB is its own and
// means nothing to dlsym(), but dlopen() of the same file finds the library that it has loaded.

#include <vantorel/bulk.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>

namespace {

void printDiagnostics(VantorelGetBulkDiagRec getBulkDiagRec, SQLHDBC driverConnection) {
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6];
        SQLINTEGER nativeError = 0;
        SQLCHAR message[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN result = getBulkDiagRec(SQL_HANDLE_DBC, driverConnection, record, state, &nativeError, message,
                                                sizeof message, &length);
        if (!SQL_SUCCEEDED(result)) {
            return;
        }
        std::printf("%s %d %s\n", reinterpret_cast<char*>(state), static_cast<int>(nativeError),
                    reinterpret_cast<char*>(message));
    }
}

int exportTable(SQLHDBC connection, const char* driverFile, const char* table, const char* dataFile) {
    SQLHDBC driverConnection = nullptr;
    if (!SQL_SUCCEEDED(SQLGetInfo(connection, SQL_DRIVER_HDBC, &driverConnection, sizeof driverConnection, nullptr))) {
        std::fprintf(stderr, "The driver manager gives no driver handle.\n");
        return 1;
    }
    void* const library = dlopen(driverFile, RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto exportTableToFile = reinterpret_cast<VantorelExportTableToFile>(dlsym(library, "ExportTableToFile"));
    const auto getBulkDiagRec = reinterpret_cast<VantorelGetBulkDiagRec>(dlsym(library, "GetBulkDiagRec"));
    int status = 1;
    if (exportTableToFile == nullptr || getBulkDiagRec == nullptr) {
        std::fprintf(stderr, "%s has no bulk functions.\n", driverFile);
    } else {
        // UTF-8, and no limit on errors or warnings before the export stops.
        const SQLRETURN result =
            exportTableToFile(driverConnection, reinterpret_cast<const SQLCHAR*>(table),
                              reinterpret_cast<const SQLCHAR*>(dataFile), 106, 0xFFFFFFFFU, 0xFFFFFFFFU, nullptr);
        printDiagnostics(getBulkDiagRec, driverConnection);
        if (SQL_SUCCEEDED(result)) {
            std::printf("Exported %s into %s.\n", table, dataFile);
            status = 0;
        }
    }
    dlclose(library);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <connection string> <driver file> <table> <data file>\n", argv[0]);
        return 2;
    }
    SQLHENV environment = nullptr;
    SQLHDBC connection = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    int status = 1;
    if (SQL_SUCCEEDED(SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR*>(argv[1]), SQL_NTS, nullptr, 0,
                                       nullptr, SQL_DRIVER_NOPROMPT))) {
        status = exportTable(connection, argv[2], argv[3], argv[4]);
        SQLDisconnect(connection);
    } else {
        std::fprintf(stderr, "The connection failed.\n");
    }
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return status;
}
