#pragma once

#include <cstdint>

namespace vantorel {

/// The bits of the environment variable ZO_DEBUGGING. Each switches on some trace lines on standard output.
enum class DebugTopic : std::uint32_t {
    FileOpen = 0x001,
    LocateFile = 0x002,
    LoadLibrary = 0x004,
    Catalogs = 0x008,
    ProfileWrites = 0x010,
    ProfileReads = 0x020,
    ProfileLoading = 0x080,
    FileExists = 0x100,
    FindFiles = 0x200,
    PathBuilding = 0x400,
};

class ZoRunTimeDebug {
public:
    /// Reads ZO_DEBUGGING as a hexadecimal number.
    ZoRunTimeDebug();

    [[nodiscard]] bool traces(DebugTopic topic) const { return (flags_ & static_cast<std::uint32_t>(topic)) != 0; }

private:
    std::uint32_t flags_ = 0;
};

/// Written once, while the library loads.
extern ZoRunTimeDebug BOS_RUNTIME_DEBUG;

/// Prints and flushes when the topic is switched on. It leaves `errno` alone.
[[gnu::format(printf, 2, 3)]] void debugPrint(DebugTopic topic, const char* format, ...);

} // namespace vantorel
