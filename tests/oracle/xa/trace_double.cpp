// A stand-in for the XA trace library: it writes each line that it is given to its log, behind the function's name,
// and notes its initialisation and trace level there too.

#include <cstdarg>
#include <cstdio>

namespace {

std::FILE* logFile = nullptr;

void writeLine(const char* kind, const char* function, const char* format, va_list arguments) {
    if (logFile == nullptr) {
        return;
    }
    std::fprintf(logFile, "%s %s: ", kind, function);
    std::vfprintf(logFile, format, arguments);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

} // namespace

#pragma GCC visibility push(default)
extern "C" {

unsigned TraceVersion() {
    return 1000;
}

short TraceOpenLogFile(const char* name, char*, unsigned) {
    logFile = std::fopen(name, "a");
    return logFile != nullptr ? 0 : -1;
}

short TraceCloseLogFile() {
    const int closed = logFile != nullptr ? std::fclose(logFile) : 0;
    logFile = nullptr;
    return static_cast<short>(closed);
}

void hxTraceData(const char* function, const char* format, va_list arguments) {
    writeLine("data", function, format, arguments);
}

void hxTraceEntry(const char* function, const char* format, va_list arguments) {
    writeLine("entry", function, format, arguments);
}

void hxTraceExit(const char* function, const char* format, va_list arguments) {
    writeLine("exit", function, format, arguments);
}

void hxTraceInit(int, const char*) {
    if (logFile != nullptr) {
        std::fputs("init\n", logFile);
    }
}

void hxSetTraceLevel(int level) {
    if (logFile != nullptr) {
        std::fprintf(logFile, "level %d\n", level);
    }
}
}
#pragma GCC visibility pop
