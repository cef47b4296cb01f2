#include "setup/common/test_connection.h"

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstddef>

namespace vantorel {
namespace {

constexpr std::size_t errorTextSize = 256;
constexpr std::size_t completedStringSize = 1024;

bool failedCall(SQLRETURN result) {
    return result == SQL_ERROR || result == SQL_INVALID_HANDLE;
}

} // namespace

TestOutcome TestConnection::connect(std::string_view connectionString) {
    release();
    errorText_.clear();
    if (failedCall(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_))) {
        environment_ = SQL_NULL_HENV;
        return TestOutcome::Failed;
    }
    if (failedCall(SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                                 SQL_IS_INTEGER)) ||
        failedCall(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_))) {
        connection_ = SQL_NULL_HDBC;
        keepError();
        release();
        return TestOutcome::Failed;
    }
    if (connectionString.size() > SHRT_MAX) {
        release();
        return TestOutcome::Failed;
    }
    std::string text(connectionString);
    std::array<SQLCHAR, completedStringSize> completed{};
    const SQLRETURN result = SQLDriverConnect(connection_, window_, reinterpret_cast<SQLCHAR*>(text.data()),
                                              static_cast<SQLSMALLINT>(text.size()), completed.data(),
                                              static_cast<SQLSMALLINT>(completed.size()), nullptr, SQL_DRIVER_COMPLETE);
    std::ranges::fill(text, '\0');
    std::ranges::fill(completed, SQLCHAR{0});
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) {
        connected_ = true;
        return TestOutcome::Connected;
    }
    const bool cancelled = result == SQL_NO_DATA;
    if (!cancelled) {
        keepError();
    }
    release();
    return cancelled ? TestOutcome::Cancelled : TestOutcome::Failed;
}

bool TestConnection::disconnect() {
    bool done = true;
    if (connected_ && failedCall(SQLDisconnect(connection_))) {
        keepError();
        done = false;
    }
    connected_ = false;
    release();
    return done;
}

void* TestConnection::driverConnection() const {
    if (!connected_) {
        return nullptr;
    }
    // The driver manager answers with the driver's handle, whose size is that of a pointer.
    void* handle = nullptr;
    const SQLRETURN result = SQLGetInfo(connection_, SQL_DRIVER_HDBC, &handle, sizeof handle, nullptr);
    return result == SQL_SUCCESS ? handle : nullptr;
}

void TestConnection::keepError() {
    std::array<SQLCHAR, errorTextSize> text{};
    std::array<SQLCHAR, SQL_SQLSTATE_SIZE + 1> state{};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const bool onConnection = connection_ != SQL_NULL_HDBC;
    const SQLRETURN result =
        SQLGetDiagRec(onConnection ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, onConnection ? connection_ : environment_, 1,
                      state.data(), &native, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) {
        errorText_.assign(reinterpret_cast<const char*>(text.data()));
    }
}

void TestConnection::release() {
    if (connected_) {
        SQLDisconnect(connection_);
        connected_ = false;
    }
    if (connection_ != SQL_NULL_HDBC) {
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        connection_ = SQL_NULL_HDBC;
    }
    if (environment_ != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
        environment_ = SQL_NULL_HENV;
        // A driver may change the character-type locale while it connects; the installer's process gets "C" back.
        std::setlocale(LC_CTYPE, "C");
    }
}

} // namespace vantorel
