/*
 * Prints trace lines for the topics whose bits stood in an environment variable when the global
 * object was constructed.
 */
#include "support/base/runtime_debug.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vantorel {

ZoRunTimeDebug BOS_RUNTIME_DEBUG;

ZoRunTimeDebug::ZoRunTimeDebug() {
    constexpr int hexadecimal = 16;
    if (const char* value = std::getenv("ZO_DEBUGGING")) {
        flags_ = static_cast<std::uint32_t>(std::strtoul(value, nullptr, hexadecimal));
    }
}

void debugPrint(DebugTopic topic, const char* format, ...) {
    if (!BOS_RUNTIME_DEBUG.traces(topic)) {
        return;
    }
    // Printing may change `errno`, which the caller may still have to read.
    const int errorNumber = errno;
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    errno = errorNumber;
}

} // namespace vantorel
