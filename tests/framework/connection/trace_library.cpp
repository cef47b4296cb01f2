// A trace library that writes each line to its log. TRACE_VERSION sets the version that it reports.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::FILE* logFile = nullptr;

} // namespace

#pragma GCC visibility push(default)
extern "C" {

unsigned TraceVersion() {
    const char* version = std::getenv("TRACE_VERSION");
    return version != nullptr ? static_cast<unsigned>(std::atoi(version)) : 1000;
}

short TraceOpenLogFile(const char* name, char*, unsigned) {
    logFile = std::fopen(name, "w");
    return logFile != nullptr ? 0 : -1;
}

short TraceCloseLogFile() {
    return static_cast<short>(std::fclose(logFile));
}

void hxTraceData(const char* function, const char* format, va_list arguments) {
    std::fprintf(logFile, "%s: ", function);
    std::vfprintf(logFile, format, arguments);
    std::fputc('\n', logFile);
}
}
#pragma GCC visibility pop
