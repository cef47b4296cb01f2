/*
 * Writes XA calls to a log through a trace library loaded at run time. `readXaTraceSettings` puts
 * the options into a store for the whole process, from which `xaTraceSettings` hands them out. A
 * tracer that is switched on loads the library, opens the log and looks up the functions, and
 * counts as active only when that has succeeded. Switching off closes the log before the library
 * goes. One lock covers the store and the loading and unloading of all tracers.
 */
#include "framework/connection/xa_trace.h"

#include "support/base/critical_section.h"
#include "support/config/profile.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vantorel {
namespace {

constexpr std::size_t longestSetting = 255;
constexpr std::size_t longestFileName = 1024;
constexpr int fullTraceLevel = 3;
constexpr std::uint32_t lowestLibraryVersion = 1000;
constexpr std::uint32_t messageCapacity = 1000;

using SettingText = std::array<char, longestSetting + 1>;

/// Without a destructor, since a connection may still be made while the process exits.
struct StoredSettings {
    XaTraceMode mode = XaTraceMode::Off;
    int level = 0;
    SettingText logFile{};
    SettingText library{};
};

// Both are initialised at compile time, so they can be used before any dynamic initialiser has
// run.
constinit ZoCriticalSection tracerLock;
constinit StoredSettings storedSettings;

SettingText readSetting(std::string_view key) {
    SettingText text{};
    zoGetPrivateProfileString("ODBC", key, "", text, ".odbc.ini");
    return text;
}

/// The first character as a digit from 1 to `highest`; else 0.
int readDigit(std::string_view key, int highest) {
    // Only the first character counts: "2x" gives 2 and "12" gives 1. An empty setting starts with
    // the terminating zero, which falls below 1 and so gives 0.
    const int digit = readSetting(key)[0] - '0';
    return digit >= 1 && digit <= highest ? digit : 0;
}

bool isUsableName(std::string_view name) {
    return !name.empty() && name.size() <= longestFileName;
}

// Takes the function type from the pointer it fills; nothing checks that the library's function
// really has that type.
template <typename Function>
void bind(const LoadedLibrary& library, const char* name, Function*& function) {
    function = findLibraryFunction<Function>(library, name);
}

bool openLog(XaTraceLibrary& trace, const std::string& logFile) {
    auto* const open = findLibraryFunction<short(const char*, char*, std::uint32_t)>(trace.library, "TraceOpenLogFile");
    auto* const version = findLibraryFunction<std::uint32_t()>(trace.library, "TraceVersion");
    bind(trace.library, "TraceCloseLogFile", trace.closeLog);
    std::array<char, messageCapacity> message{};
    // The order matters: the version is called only once it is known to exist, and the log is
    // opened only if it can also be closed. `unload` relies on this and calls `closeLog` without a
    // test.
    return open != nullptr && version != nullptr && trace.closeLog != nullptr && version() >= lowestLibraryVersion &&
           open(logFile.c_str(), message.data(), messageCapacity) == 0;
}

/// Each byte as two digits and a blank. Whatever the lengths claim, only the identifier's own bytes are read.
auto hexBytesOf(const XID& xid, long start, long count) {
    constexpr std::size_t widthOfByte = 3;
    std::array<char, XID::dataSize * widthOfByte + 1> text{};
    // The start is limited first, because the room left for the count depends on it. With a data
    // size of 128, start 120 and count 64 give 8 bytes.
    start = std::clamp(start, 0L, XID::dataSize);
    count = std::clamp(count, 0L, XID::dataSize - start);
    for (long index = 0; index < count; ++index) {
        // Each call also writes a terminating zero, which the next byte overwrites; the extra
        // place in the array takes the last one. The cast keeps 0xFF from being widened to a
        // negative number, so it prints as "ff".
        std::snprintf(&text[static_cast<std::size_t>(index) * widthOfByte], widthOfByte + 1, "%02x ",
                      static_cast<unsigned char>(xid.data[start + index]));
    }
    return text;
}

} // namespace

void readXaTraceSettings() {
    StoredSettings read;
    read.mode = XaTraceMode{readDigit("Trace", static_cast<int>(XaTraceMode::Driver))};
    read.level = readDigit("TraceOptions", fullTraceLevel);
    // Driver tracing without a valid level gets the full one; other modes keep 0.
    if (read.level == 0 && read.mode == XaTraceMode::Driver) {
        read.level = fullTraceLevel;
    }
    read.logFile = readSetting("TraceFile");
    read.library = readSetting("TraceDll");

    // The files are read before the lock is taken, and the finished settings are stored in one
    // step.
    const CriticalSectionGuard guard(tracerLock);
    storedSettings = read;
}

XaTraceSettings xaTraceSettings() {
    const CriticalSectionGuard guard(tracerLock);
    return {storedSettings.mode, storedSettings.level, storedSettings.logFile.data(), storedSettings.library.data()};
}

void XaTracer::enable(XaTraceMode mode, std::string_view logFile, std::string_view libraryName) {
    // In other modes, or without a file name, the tracer stays as it is.
    if (mode == XaTraceMode::Driver && !logFile.empty()) {
        setEnabled(logFile, libraryName, true);
    }
}

// Returns the state after the call, not whether the call succeeded. Unusable names are refused
// before the old trace is unloaded, so a running trace goes on and the result is still true.
bool XaTracer::setEnabled(std::string_view logFile, std::string_view libraryName, bool on) {
    if (!on) {
        unload();
    } else if (succeeded(reload(logFile, libraryName))) {
        active_ = true;
    }
    return active_;
}

Status XaTracer::loadTraceLibrary(const std::string& logFile, std::string_view libraryName) {
    // A loaded library is never replaced here; `reload` unloads it first.
    if (library_ || libraryName.empty()) {
        return Status::Failed;
    }
    PrivateErrorList complaints;
    const CriticalSectionGuard guard(tracerLock);
    auto trace = std::make_unique<XaTraceLibrary>();
    trace->library = bosLoadLibrary(libraryName);
    if (!trace->library || !openLog(*trace, logFile)) {
        return Status::Failed;
    }
    // Unlike the three functions that open the log, these are not required for the load to
    // succeed, which is why `traceData` tests its pointer.
    trace->callEntry = findLibrarySymbol(trace->library.get(), "hxTraceEntry");
    trace->callExit = findLibrarySymbol(trace->library.get(), "hxTraceExit");
    bind(trace->library, "hxTraceData", trace->dataLine);
    bind(trace->library, "hxTraceInit", trace->initialise);
    bind(trace->library, "hxSetTraceLevel", trace->setLevel);
    // Handed over only when complete, so a failed attempt leaves no library behind.
    library_ = std::move(trace);
    return Status::Ok;
}

Status XaTracer::reload(std::string_view logFile, std::string_view libraryName) {
    if (!isUsableName(logFile) || !isUsableName(libraryName)) {
        return Status::Failed;
    }
    unload();
    return loadTraceLibrary(std::string(logFile), libraryName);
}

void XaTracer::unload() {
    active_ = false;
    if (library_) {
        const CriticalSectionGuard guard(tracerLock);
        // The function lives in the library, so it must run before the library is released.
        library_->closeLog();
        library_.reset();
    }
}

void XaTracer::traceData(const char* function, const char* format, ...) const {
    if (library_ && library_->dataLine != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        library_->dataLine(function, format, arguments);
        va_end(arguments);
    }
}

// A null identifier is logged as such and counts as success; only an inactive tracer fails.
Status XaTracer::traceXid(const char* function, const XID* xid) const {
    if (!active_) {
        return Status::Failed;
    }
    if (xid == nullptr) {
        traceData(function, "xid: NULL");
        return Status::Ok;
    }
    constexpr int width = 4;
    const auto formatId = static_cast<int>(xid->formatID);
    const auto globalLength = static_cast<int>(xid->gtrid_length);
    const auto branchLength = static_cast<int>(xid->bqual_length);
    traceData(function, "xid->formatID: 0x%0*x (%d)", width, formatId, formatId);
    traceData(function, "xid->gtrid_length: 0x%0*x (%d)", width, globalLength, globalLength);
    traceData(function, "xid->gtrid: %s", hexBytesOf(*xid, 0, globalLength).data());
    traceData(function, "xid->bqual_length: 0x%0*x (%d)", width, branchLength, branchLength);
    // The branch part follows directly on the global part: lengths 4 and 2 print bytes 0 to 3
    // above and 4 to 5 here. The temporary array lives until the call has returned.
    traceData(function, "xid->bqual: %s", hexBytesOf(*xid, globalLength, branchLength).data());
    return Status::Ok;
}

} // namespace vantorel
