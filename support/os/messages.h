#pragma once

#include <cstdint>

namespace vantorel {

enum class OsMessage : std::int32_t {
    CannotDelete = 1502,
    CannotChangeDirectory = 1504,
    LoaderRefusedLibrary = 1523,
    FileNameTooLong = 1524,
    CannotLoadLibrary = 2733,
    MissingEntryPoint = 2734,
    CannotStartThread = 2810,
    ThreadsUnavailable = 2811,
    ThreadStartCode = 2812,
    CannotRename = 30042,
    StreamNotOpen = 30051,
    NoUserName = 30052,
};

} // namespace vantorel
