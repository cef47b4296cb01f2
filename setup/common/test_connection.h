#pragma once

// Trying a data source through the driver manager, as an application would, so that the driver itself is loaded.

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace vantorel {

enum class TestOutcome : std::uint8_t {
    Connected,
    Failed,
    /// The driver's own prompt was cancelled; nothing is to be shown.
    Cancelled,
    /// Memory ran out before the driver manager was reached; the configuration cannot go on.
    OutOfMemory,
};

/// Holds its handles from `connect` until `disconnect` or its end; releasing them sets the character-type locale back
/// to "C".
class TestConnection {
public:
    /// The window is the parent of a prompt that the driver may show.
    explicit TestConnection(SQLHWND window) : window_(window) {}
    ~TestConnection() { release(); }

    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;

    TestOutcome connect(std::string_view connectionString);
    /// False when the disconnection failed; the handles are released in any case.
    bool disconnect();

    /// The first diagnostic of the last failure, as the driver wrote it.
    const std::string& errorText() const { return errorText_; }

    /// The driver's own connection handle, which its bulk entry points take; null when unknown.
    void* driverConnection() const;

private:
    void keepError();
    void release();

    SQLHWND window_;
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    bool connected_ = false;
    std::string errorText_;
};

} // namespace vantorel
