#pragma once

// An ODBC application's handles, through the real driver manager. Texts are UTF-8 here and UTF-16 at the API.

#include "tests/harness/sandbox.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

/// Ends the test unless an ODBC call on the handle gives SQL_SUCCESS, and shows the diagnostics.
#define ASSERT_SQL(handle, call) ASSERT_EQ(call, SQL_SUCCESS) << (handle).messages()

namespace vantorel::test {

std::u16string utf16(std::string_view utf8);
std::string utf8(std::u16string_view utf16);

inline SQLWCHAR* sqlText(const std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str()));
}

inline SQLPOINTER sqlNumber(SQLULEN number) {
    return reinterpret_cast<SQLPOINTER>(number);
}

/// The file of a library that the build has made. With VANTOREL_INSTALLED_LIBRARIES set, a library that is installed
/// is taken from that folder instead, so that the same tests judge the installed copies.
std::string libraryFile(std::string_view module);

/// Gives the process a home and ODBC profiles of its own, for a scope. Make it before the first ODBC call.
class OdbcSandbox {
public:
    OdbcSandbox();

    const TemporaryDirectory& directory() const { return directory_; }
    void writeUserDataSources(std::string_view text) const;
    void writeSystemDataSources(std::string_view text) const;
    /// The installer's profile, which the manager and the driver both read.
    void writeDrivers(std::string_view text) const;
    /// Writes the installer's profile so that the manager traces every call, and shows the trace, empty so far, at
    /// `file`. The manager keeps the profile's settings for a moment after it read them, so that a sandbox made
    /// right after another would get the trace file of the one before: the trace goes to one file for the whole
    /// process, and `file` links to it.
    void traceManager(const std::filesystem::path& file) const;

private:
    TemporaryDirectory directory_;
    ScopedVariable variables_[6];
};

struct Diagnostic {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

/// The native error numbers of the records, in their order.
std::vector<SQLINTEGER> nativeErrorsOf(const std::vector<Diagnostic>& diagnostics);

class OdbcHandle {
public:
    /// Throws when the handle cannot be allocated.
    OdbcHandle(SQLSMALLINT type, const OdbcHandle* parent);
    ~OdbcHandle() { free(); }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    operator SQLHANDLE() const { return handle_; }
    SQLRETURN free();

    /// Of the last call.
    std::vector<Diagnostic> diagnostics() const;
    std::vector<std::string> states() const;
    /// All of them as one text.
    std::string messages() const;

    /// Throws with the diagnostics unless the result is a success or SQL_NO_DATA.
    void require(SQLRETURN result) const;

private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = nullptr;
};

std::vector<Diagnostic> diagnosticsOf(SQLSMALLINT type, SQLHANDLE handle);

class Environment : public OdbcHandle {
public:
    explicit Environment(SQLULEN version = SQL_OV_ODBC3);
};

class Connection : public OdbcHandle {
public:
    explicit Connection(const Environment& environment) : OdbcHandle(SQL_HANDLE_DBC, &environment) {}
    /// Connects, or throws.
    Connection(const Environment& environment, std::string_view connectionString);
    /// Rolls back and disconnects.
    ~Connection();

    SQLRETURN connect(std::string_view connectionString);
    /// The connection string that the last connect gave back.
    const std::string& completed() const { return completed_; }
    SQLRETURN set(SQLINTEGER attribute, SQLULEN value);
    std::string textInfo(SQLUSMALLINT type) const;

private:
    std::string completed_;
};

/// Rows as text; NULL reads "NULL".
using Rows = std::vector<std::vector<std::string>>;

/// One result of a batch: the count of rows that it changed, or -1 and its rows where it has columns.
struct BatchResult {
    SQLLEN count = -1;
    Rows rows;

    bool operator==(const BatchResult&) const = default;
};

void PrintTo(const BatchResult& result, std::ostream* stream);

/// It must end before its connection is disconnected.
class Statement : public OdbcHandle {
public:
    explicit Statement(const Connection& connection) : OdbcHandle(SQL_HANDLE_STMT, &connection) {}

    SQLRETURN execDirect(std::string_view sql);
    SQLRETURN prepare(std::string_view sql);
    SQLRETURN set(SQLINTEGER attribute, SQLULEN value);
    SQLRETURN setPointer(SQLINTEGER attribute, SQLPOINTER value);

    // These throw when a call fails.

    SQLULEN get(SQLINTEGER attribute) const;
    SQLHDESC descriptor(SQLINTEGER attribute) const;
    /// A whole value of the current row.
    std::string text(SQLUSMALLINT column);
    /// The rest of the current result.
    Rows rows();
    /// The current result and every one that follows it. Throws unless each call succeeds without a warning.
    std::vector<BatchResult> results();
    /// Executes, reads the first result if there is one, and closes.
    Rows run(std::string_view sql);
};

} // namespace vantorel::test
