/*
 * Calls the driver's bulk load directly, past the driver manager. loadTableFromFile looks up the
 * two exported functions in the driver's library, asks the driver manager for the driver's own
 * connection handle, and runs the load with that. If the load fails, it prints the diagnostics
 * from both sides to stderr before ending the program.
 */
#include "bench/bulk_load.h"

#include "bench/socket_io.h"
#include "vantorel/bulk.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace vantorel::bench {

namespace {

struct BulkLoad {
    VantorelLoadTableFromFile load = nullptr;
    VantorelGetBulkDiagRec diagnostics = nullptr;
};

BulkLoad bulkFunctions(const std::string& driverFile) {
    // RTLD_NOLOAD finds the copy that is already in the process, if there is one. The library is
    // never closed here, so the function pointers stay valid.
    void* library = ::dlopen(driverFile.c_str(), RTLD_NOW | RTLD_NOLOAD);
    library = library ? library : ::dlopen(driverFile.c_str(), RTLD_NOW);
    BulkLoad functions;
    if (library) {
        functions.load = reinterpret_cast<VantorelLoadTableFromFile>(::dlsym(library, "LoadTableFromFile"));
        functions.diagnostics = reinterpret_cast<VantorelGetBulkDiagRec>(::dlsym(library, "GetBulkDiagRec"));
    }
    if (!functions.load || !functions.diagnostics) {
        die("the driver has no LoadTableFromFile");
    }
    return functions;
}

} // namespace

void loadTableFromFile(const std::string& driverFile, const OdbcConnection& connection, const std::string& table,
                       const std::filesystem::path& dataFile, const std::filesystem::path& logFile) {
    const BulkLoad bulk = bulkFunctions(driverFile);
    // The application's handle belongs to the driver manager and means nothing to a function of
    // the driver called directly, so the driver's own handle is needed.
    SQLHDBC driverHandle = nullptr;
    check(SQLGetInfo(connection.handle(), SQL_DRIVER_HDBC, &driverHandle, sizeof driverHandle, nullptr), SQL_HANDLE_DBC,
          connection.handle(), "SQLGetInfo");
    // The pointer lives only as long as the string, which is why the paths are kept in named
    // strings until the load returns.
    const auto text = [](const std::string& value) { return reinterpret_cast<const SQLCHAR*>(value.c_str()); };
    const std::string data = dataFile.string();
    const std::string none;
    const std::string log = logFile.string();
    constexpr SQLUINTEGER noLimit = 0xFFFFFFFFU;
    const SQLRETURN result = bulk.load(driverHandle, text(table), text(data), noLimit, noLimit, text(none), text(log),
                                       text(none), 1, noLimit, 0);
    // SQL_SUCCESS_WITH_INFO ends the program too.
    if (result != SQL_SUCCESS) {
        SQLCHAR state[6];
        SQLCHAR message[2048];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // Records are numbered from 1, and the loop ends at the first number that has none.
        for (SQLSMALLINT record = 1; SQL_SUCCEEDED(bulk.diagnostics(SQL_HANDLE_DBC, driverHandle, record, state,
                                                                    &native, message, sizeof message, &length));
             ++record) {
            std::fprintf(stderr, "  %s %d %s\n", state, static_cast<int>(native), message);
        }
        // The driver manager reads the same records when the driver keeps them on its connection.
        for (SQLSMALLINT record = 1; SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, connection.handle(), record, state,
                                                                 &native, message, sizeof message, &length));
             ++record) {
            std::fprintf(stderr, "  %s %d %s\n", state, static_cast<int>(native), message);
        }
        die("LoadTableFromFile did not succeed wholly (" + std::to_string(result) + ")");
    }
}

} // namespace vantorel::bench
