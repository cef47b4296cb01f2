/*
 * Resolves the driver's bulk entry points in the shared library that the process has already
 * loaded and offers them as typed function pointers. The library must be in memory before the
 * object is built, as it is once a connection uses the driver; the constructor throws if the
 * library or one of the functions is missing. Callers pass the result of `driverHandle` to the
 * pointers and read the records behind that handle through `diagnostics` or `messages`.
 */
#pragma once

// The bulk functions of a driver, found as an application finds them: in the driver's file, called with the driver's
// own connection handle.

#include "tests/harness/odbc.h"

#include "vantorel/bulk.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel::test {

class BulkFunctions {
public:
    /// The file that the driver manager has loaded for a connection.
    explicit BulkFunctions(const std::string& driverFile)
        : library_(dlopen(driverFile.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        // RTLD_NOLOAD loads nothing: dlopen gives a handle only for a library that is already
        // resident, so null means that nothing has loaded this path yet.
        if (library_ == nullptr) {
            throw std::runtime_error("the driver is not loaded: " + driverFile);
        }
        find(exportTable, "ExportTableToFile");
        find(exportTableW, "ExportTableToFileW");
        find(validateTable, "ValidateTableFromFile");
        find(validateTableW, "ValidateTableFromFileW");
        find(loadTable, "LoadTableFromFile");
        find(loadTableW, "LoadTableFromFileW");
        find(diagRec, "GetBulkDiagRec");
        find(diagRecW, "GetBulkDiagRecW");
    }
    // Gives back the reference that dlopen took; copying is deleted so that it is given back once.
    ~BulkFunctions() { dlclose(library_); }
    BulkFunctions(const BulkFunctions&) = delete;
    BulkFunctions& operator=(const BulkFunctions&) = delete;

    /// The driver's handle behind the driver manager's.
    static SQLHDBC driverHandle(const Connection& connection) {
        SQLHDBC handle = nullptr;
        if (!SQL_SUCCEEDED(SQLGetInfo(connection, SQL_DRIVER_HDBC, &handle, sizeof handle, nullptr))) {
            throw std::runtime_error("no driver handle: " + connection.messages());
        }
        return handle;
    }

    /// Every record that GetBulkDiagRec gives for the handle.
    std::vector<Diagnostic> diagnostics(SQLHDBC handle) const {
        std::vector<Diagnostic> records;
        // Records are numbered from 1. The first call that does not succeed ends the list, whether
        // no record is left or the call itself failed.
        for (SQLSMALLINT number = 1;; ++number) {
            SQLCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLCHAR text[2048] = {};
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(diagRec(SQL_HANDLE_DBC, handle, number, state, &native, text, sizeof text, &length))) {
                return records;
            }
            records.push_back({reinterpret_cast<const char*>(state), native, reinterpret_cast<const char*>(text)});
        }
    }

    std::string messages(SQLHDBC handle) const {
        std::string text;
        for (const Diagnostic& record : diagnostics(handle)) {
            text += record.state + " " + std::to_string(record.native) + " " + record.message + "\n";
        }
        return text;
    }

    VantorelExportTableToFile exportTable = nullptr;
    VantorelExportTableToFileW exportTableW = nullptr;
    VantorelValidateTableFromFile validateTable = nullptr;
    VantorelValidateTableFromFileW validateTableW = nullptr;
    VantorelLoadTableFromFile loadTable = nullptr;
    VantorelLoadTableFromFileW loadTableW = nullptr;
    VantorelGetBulkDiagRec diagRec = nullptr;
    VantorelGetBulkDiagRecW diagRecW = nullptr;

private:
    template <typename Function>
    void find(Function& function, const char* name) {
        // dlsym returns an untyped pointer; the type comes from the member passed in, so member
        // and name must belong together.
        function = reinterpret_cast<Function>(dlsym(library_, name));
        if (function == nullptr) {
            throw std::runtime_error(std::string("the driver does not export ") + name);
        }
    }

    void* library_;
};

inline const SQLCHAR* narrow(const std::string& text) {
    return reinterpret_cast<const SQLCHAR*>(text.c_str());
}

/// The rows of a data file, behind its two header lines.
inline std::string dataRows(const std::string& contents) {
    const std::size_t first = contents.find('\n');
    // With fewer than two line feeds the result is empty. "h1\nh2\n1,a\n" gives "1,a\n".
    const std::size_t second = first == std::string::npos ? first : contents.find('\n', first + 1);
    return second == std::string::npos ? std::string() : contents.substr(second + 1);
}

} // namespace vantorel::test
