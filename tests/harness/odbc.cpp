/*
 * Runs ODBC calls for tests through the driver manager, with profiles and handles that last for a
 * scope. A sandbox points the environment variables at its own directory and has to exist before
 * the handles; then an environment, a connection and a statement are made in that order and
 * destroyed in reverse. Methods that return SQLRETURN leave the judgement to the caller, while the
 * reading ones pass their results to require, which throws with the handle's diagnostics.
 */
#include "tests/harness/odbc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vantorel::test {
namespace {

using TextBuffer = std::array<char16_t, 4096>;

SQLWCHAR* sqlBuffer(TextBuffer& buffer) {
    return reinterpret_cast<SQLWCHAR*>(buffer.data());
}

/// What stays for the whole process while sandboxes come and go.
const TemporaryDirectory& processDirectory() {
    static const TemporaryDirectory holder;
    return holder;
}

/// The installer library reads ODBCSYSINI once in a process, so the name stays and is pointed at each sandbox in turn.
std::string linkSystemDirectory(const std::filesystem::path& target) {
    const std::string link = processDirectory().file("system");
    // Removes the link itself, not the directory it points to, and does nothing when there is none
    // yet. Creating the new link would fail while the old one exists.
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(target, link);
    return link;
}

} // namespace

std::u16string utf16(std::string_view utf8) {
    // The path class does the conversion: on Linux it holds the UTF-8 bytes as they are and
    // recodes them on the way out.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).u16string();
}

std::string utf8(std::u16string_view utf16) {
    const std::u8string converted = std::filesystem::path(utf16).u8string();
    return {converted.begin(), converted.end()};
}

std::string libraryFile(std::string_view module) {
    static constexpr std::array<std::string_view, 5> installed = {"tdswire", "orawire", "drdawire", "orawirer",
                                                                  "drdawirer"};
    const char* const folder = std::getenv("VANTOREL_INSTALLED_LIBRARIES");
    // Modules outside the list come from the build even when the variable is set.
    if (folder != nullptr && std::find(installed.begin(), installed.end(), module) != installed.end()) {
        const std::filesystem::path file = std::filesystem::path(folder) / (std::string(module) + ".so");
        // Never the build's copy in its place: a test of the installed library must load that library.
        if (!std::filesystem::is_regular_file(file)) {
            throw std::runtime_error(file.string() + " is not installed");
        }
        return file.string();
    }
    return (buildDirectory() / "lib" / module).string() + ".so";
}

OdbcSandbox::OdbcSandbox()
    : variables_{{"HOME", directory_.path().string()},
                 {"ODBCSYSINI", linkSystemDirectory(directory_.path())},
                 {"ODBCINI", directory_.file(".odbc.ini")},
                 {"ODBCINST", directory_.file("odbcinst.ini")},
                 {"ODBCINSTINI", std::nullopt},
                 {"ZO_TMPDIR", directory_.path().string()}} {
    // The profiles start as empty files, so no data source or driver is known until a test writes
    // one. The system's odbc.ini is found through the link that ODBCSYSINI names.
    writeUserDataSources("");
    writeSystemDataSources("");
    writeDrivers("");
}

void OdbcSandbox::writeUserDataSources(std::string_view text) const {
    writeFile(directory_.file(".odbc.ini"), text);
}

void OdbcSandbox::writeSystemDataSources(std::string_view text) const {
    writeFile(directory_.file("odbc.ini"), text);
}

void OdbcSandbox::writeDrivers(std::string_view text) const {
    writeFile(directory_.file("odbcinst.ini"), text);
}

void OdbcSandbox::traceManager(const std::filesystem::path& file) const {
    const std::string trace = processDirectory().file("manager.log");
    writeFile(trace, "");
    // Throws if `file` exists already, so each trace needs a new name.
    std::filesystem::create_symlink(trace, file);
    // This replaces the whole installer's profile, and a later writeDrivers would in turn drop the
    // trace settings.
    writeDrivers("[ODBC]\nTrace=Yes\nTraceFile=" + trace + "\n");
}

OdbcHandle::OdbcHandle(SQLSMALLINT type, const OdbcHandle* parent) : type_(type) {
    // When a handle cannot be allocated, ODBC leaves the diagnostics on the parent, so the text
    // comes from there. An environment has no parent and gives none.
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent != nullptr ? parent->handle_ : nullptr, &handle_))) {
        throw std::runtime_error("no handle: " + (parent != nullptr ? parent->messages() : ""));
    }
}

SQLRETURN OdbcHandle::free() {
    // The member is cleared whatever SQLFreeHandle answers, so the destructor does not free again
    // after an explicit call, and a second call gives SQL_SUCCESS.
    return handle_ != nullptr ? SQLFreeHandle(type_, std::exchange(handle_, nullptr)) : SQLRETURN{SQL_SUCCESS};
}

std::vector<SQLINTEGER> nativeErrorsOf(const std::vector<Diagnostic>& diagnostics) {
    std::vector<SQLINTEGER> numbers;
    for (const Diagnostic& diagnostic : diagnostics) {
        numbers.push_back(diagnostic.native);
    }
    return numbers;
}

std::vector<Diagnostic> diagnosticsOf(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<Diagnostic> records;
    TextBuffer state;
    TextBuffer message;
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Records count from 1, and the first number without a record ends the loop. A message too
    // long for the buffer comes with SQL_SUCCESS_WITH_INFO, so it is kept, cut to 4095 units. The
    // buffer's size is given in characters here, not in bytes.
    for (SQLSMALLINT number = 1; SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, number, sqlBuffer(state), &native,
                                                              sqlBuffer(message), message.size(), &length));
         ++number) {
        records.push_back({utf8(state.data()), native, utf8(message.data())});
    }
    return records;
}

std::vector<Diagnostic> OdbcHandle::diagnostics() const {
    return diagnosticsOf(type_, handle_);
}

std::vector<std::string> OdbcHandle::states() const {
    std::vector<std::string> states;
    for (const Diagnostic& record : diagnostics()) {
        states.push_back(record.state);
    }
    return states;
}

std::string OdbcHandle::messages() const {
    std::string text;
    for (const Diagnostic& record : diagnostics()) {
        text += record.state + " " + record.message + "\n";
    }
    return text;
}

void OdbcHandle::require(SQLRETURN result) const {
    // SQL_NO_DATA is no failure: it ends a fetch, and an update that touches no row gives it too.
    if (!SQL_SUCCEEDED(result) && result != SQL_NO_DATA) {
        throw std::runtime_error("an ODBC call gave " + std::to_string(result) + ": " + messages());
    }
}

Environment::Environment(SQLULEN version) : OdbcHandle(SQL_HANDLE_ENV, nullptr) {
    // ODBC wants the version set before a connection is allocated from the environment.
    require(SQLSetEnvAttr(*this, SQL_ATTR_ODBC_VERSION, sqlNumber(version), 0));
}

// The other constructor has finished when connect runs, so the destructor still cleans up if
// require throws.
Connection::Connection(const Environment& environment, std::string_view connectionString) : Connection(environment) {
    require(connect(connectionString));
}

Connection::~Connection() {
    // An open transaction makes SQLDisconnect fail, so only then is it rolled back and the
    // disconnect tried again. The handle itself is freed afterwards by the base class; one that
    // was freed earlier is skipped.
    if (*this != SQLHANDLE{} && SQLDisconnect(*this) == SQL_ERROR &&
        SQLEndTran(SQL_HANDLE_DBC, *this, SQL_ROLLBACK) >= 0) {
        SQLDisconnect(*this);
    }
}

SQLRETURN Connection::connect(std::string_view connectionString) {
    // Zeros at the start leave completed_ empty when a failed connect writes nothing.
    TextBuffer completed{};
    SQLSMALLINT length = 0;
    const SQLRETURN result = SQLDriverConnectW(*this, nullptr, sqlText(utf16(connectionString)), SQL_NTS,
                                               sqlBuffer(completed), completed.size(), &length, SQL_DRIVER_NOPROMPT);
    completed_ = utf8(completed.data());
    return result;
}

SQLRETURN Connection::set(SQLINTEGER attribute, SQLULEN value) {
    return SQLSetConnectAttrW(*this, attribute, sqlNumber(value), 0);
}

std::string Connection::textInfo(SQLUSMALLINT type) const {
    TextBuffer text{};
    SQLSMALLINT length = 0;
    // SQLGetInfoW takes the buffer's size in bytes, unlike SQLDriverConnectW, which counts
    // characters.
    require(SQLGetInfoW(*this, type, text.data(), sizeof text, &length));
    return utf8(text.data());
}

SQLRETURN Statement::execDirect(std::string_view sql) {
    // The converted text is a temporary that lives until the call returns.
    return SQLExecDirectW(*this, sqlText(utf16(sql)), SQL_NTS);
}

SQLRETURN Statement::prepare(std::string_view sql) {
    return SQLPrepareW(*this, sqlText(utf16(sql)), SQL_NTS);
}

SQLRETURN Statement::set(SQLINTEGER attribute, SQLULEN value) {
    return setPointer(attribute, sqlNumber(value));
}

SQLRETURN Statement::setPointer(SQLINTEGER attribute, SQLPOINTER value) {
    return SQLSetStmtAttrW(*this, attribute, value, 0);
}

SQLULEN Statement::get(SQLINTEGER attribute) const {
    // Starts with all bits set, so that a driver which succeeds without writing a value does not
    // seem to answer 0.
    SQLULEN value = ~SQLULEN{0};
    require(SQLGetStmtAttrW(*this, attribute, &value, 0, nullptr));
    return value;
}

SQLHDESC Statement::descriptor(SQLINTEGER attribute) const {
    return sqlNumber(get(attribute));
}

// Reads the value in pieces of up to 4095 units and a terminator, while the length tells what was
// left before the call. With 5000 characters the first length is 10000 bytes, not below 8192, so
// 4095 units are added and the loop goes on; the second is 1810 bytes, which adds the last 905.
std::string Statement::text(SQLUSMALLINT column) {
    std::u16string value;
    for (;;) {
        TextBuffer piece;
        SQLLEN length = 0;
        require(SQLGetData(*this, column, SQL_C_WCHAR, piece.data(), sizeof piece, &length));
        if (length == SQL_NULL_DATA) {
            return "NULL";
        }
        // SQL_NO_TOTAL is negative and means that more follows, so it must not pass as a last
        // piece.
        if (length >= 0 && static_cast<std::size_t>(length) < sizeof piece) {
            return utf8(value.append(piece.data(), static_cast<std::size_t>(length) / sizeof(char16_t)));
        }
        value += piece.data();
    }
}

Rows Statement::rows() {
    SQLSMALLINT columns = 0;
    require(SQLNumResultCols(*this, &columns));
    Rows rows;
    // A statement without columns has no cursor, and fetching from it would be an error.
    for (SQLRETURN result = 0; columns != 0 && (result = SQLFetch(*this)) != SQL_NO_DATA;) {
        require(result);
        std::vector<std::string>& row = rows.emplace_back();
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            row.push_back(text(column));
        }
    }
    return rows;
}

std::vector<BatchResult> Statement::results() {
    // Stricter than require: SQL_SUCCESS_WITH_INFO throws as well.
    const auto requireClean = [this](SQLRETURN result) {
        if (result != SQL_SUCCESS && result != SQL_NO_DATA) {
            throw std::runtime_error("an ODBC call gave " + std::to_string(result) + ": " + messages());
        }
        return result;
    };
    std::vector<BatchResult> results;
    do {
        SQLSMALLINT columns = 0;
        requireClean(SQLNumResultCols(*this, &columns));
        BatchResult& result = results.emplace_back();
        if (columns == 0) {
            // A result with columns skips this and keeps the count of -1, which tells it from a
            // change of 0 rows.
            requireClean(SQLRowCount(*this, &result.count));
        } else {
            result.rows = rows();
        }
    } while (requireClean(SQLMoreResults(*this)) != SQL_NO_DATA);
    return results;
}

// GoogleTest finds this function by its argument's type, so it has to stay in the namespace of
// BatchResult.
void PrintTo(const BatchResult& result, std::ostream* stream) {
    *stream << "{" << result.count << ", " << testing::PrintToString(result.rows) << "}";
}

Rows Statement::run(std::string_view sql) {
    const SQLRETURN result = execDirect(sql);
    require(result);
    // SQL_NO_DATA means that the statement changed no row, so there is nothing to fetch.
    Rows read = result == SQL_NO_DATA ? Rows() : rows();
    // Closing discards unread results and lets the statement execute again; with no cursor open it
    // does nothing.
    require(SQLFreeStmt(*this, SQL_CLOSE));
    return read;
}

} // namespace vantorel::test
