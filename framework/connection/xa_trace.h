#pragma once

// Tracing the calls of a driver's XA functions through the ODBC trace library. Nothing here posts a diagnostic: where
// something is missing, tracing stays off.

#include "support/base/status.h"
#include "support/os/library.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel {

/// The X/Open transaction identifier: the global id and the branch qualifier follow each other in `data`.
struct XID {
    static constexpr long dataSize = 128;

    long formatID;
    long gtrid_length;
    long bqual_length;
    char data[dataSize];
};

enum class XaTraceMode { Off = 0, DriverManager = 1, Driver = 2 };

struct XaTraceSettings {
    XaTraceMode mode = XaTraceMode::Off;
    int level = 0;
    std::string logFile;
    std::string library;
};

/// Reads the process-wide settings from the section ODBC of the data-source profile. Each new connection does so.
void readXaTraceSettings();
XaTraceSettings xaTraceSettings();

/// The number that an XA open string carries for a connection without one of its own.
constexpr std::uint32_t getXaDefaultNumber() {
    return 0;
}

/// A loaded trace library whose log is open. The last five entries may be null.
struct XaTraceLibrary {
    LoadedLibrary library;
    short (*closeLog)() = nullptr;
    void* callEntry = nullptr;
    void* callExit = nullptr;
    void (*dataLine)(const char* function, const char* format, va_list arguments) = nullptr;
    void (*initialise)(int, const char*) = nullptr;
    void (*setLevel)(int level) = nullptr;
};

class XaTracer {
public:
    XaTracer() = default;
    XaTracer(const XaTracer&) = delete;
    XaTracer& operator=(const XaTracer&) = delete;
    ~XaTracer() { unload(); }

    /// Starts tracing when the mode asks the driver for it and a log file is named.
    void enable(XaTraceMode mode, std::string_view logFile, std::string_view libraryName);
    /// Answers whether tracing is active now.
    bool setEnabled(std::string_view logFile, std::string_view libraryName, bool on);

    /// Fails when a library is loaded already.
    Status loadTraceLibrary(const std::string& logFile, std::string_view libraryName);
    Status reload(std::string_view logFile, std::string_view libraryName);
    void unload();

    bool isActive() const { return active_; }
    /// Null while none is loaded.
    const XaTraceLibrary* library() const { return library_.get(); }

    [[gnu::format(printf, 3, 4)]] void traceData(const char* function, const char* format, ...) const;
    /// Fails while tracing is not active.
    Status traceXid(const char* function, const XID* xid) const;

private:
    std::unique_ptr<XaTraceLibrary> library_;
    bool active_ = false;
};

} // namespace vantorel
