/*
 * Numbers the catalog texts for memory, file, lock and system errors; the std::int32_t base is
 * what MessageId's implicit conversion requires.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class ErrorsMessage : std::int32_t {
    SystemOutOfMemory = 1503,
    DiskFull = 1506,
    BadFileDescriptor = 1507,
    AccessDenied = 1508,
    FileNotFound = 1509,
    FileLocked = 1512,
    NoLocksAvailable = 1514,
    OperationNotPermitted = 1519,
    FileExists = 1520,
    LockWouldDeadlock = 1521,
    SystemError = 30041,
    TooManyOpenFiles = 30045,
    ReadOnlyFileSystem = 30049,
    SystemErrorDetail = 30050,
    OutOfMemory = 30190,
};

} // namespace vantorel
