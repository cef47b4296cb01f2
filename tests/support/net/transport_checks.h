#pragma once

#include "support/config/tracing.h"
#include "support/net/sock.h"
#include "tests/error_fixture/error_fixture.h"

#include <filesystem>
#include <string>

namespace vantorel {

inline void PrintTo(ZoNetStatus status, std::ostream* out) {
    *out << static_cast<int>(status);
}

} // namespace vantorel

namespace vantorel::test {

/// A packet log that is kept in memory.
struct CollectedLog final : ZoTracing {
    Status open(std::string_view) override { return Status::Ok; }
    Status close() override { return Status::Ok; }

    Status write(ByteView bytes) override {
        text += charsOf(bytes);
        return Status::Ok;
    }

    std::string text;
};

inline ZoNetStatus send(ZoSock& pipe, std::string_view text, PipeWriteOptions options = {}) {
    return pipe.writePipe(bytesOf(text), options);
}

/// Gives fewer bytes after a failed read.
inline std::string receive(ZoSock& pipe, std::size_t count) {
    std::string text(count, '\0');
    std::size_t filled = 0;
    for (std::size_t received = 0; filled < count; filled += received) {
        if (failed(pipe.readPipe(writableBytesOf(&text[filled], count - filled), received))) {
            break;
        }
    }
    return text.substr(0, filled);
}

inline ZoNetStatus readOnce(ZoSock& pipe, ReadWait wait = ReadWait::Ordinary) {
    std::array<std::byte, 64> buffer;
    std::size_t received = 0;
    return pipe.readPipe(buffer, received, wait);
}

/// What one read with these options gives; empty after a failure.
inline std::string readWith(ZoSock& pipe, PipeReadOptions options) {
    std::array<std::byte, 64> buffer;
    std::size_t received = 0;
    if (failed(pipe.readPipeWith(buffer, received, options))) {
        return {};
    }
    return std::string(charsOf(ByteView(buffer).first(received)));
}

/// A text in which a lost, doubled or misplaced piece shows.
inline std::string countingText(std::size_t size) {
    std::string text;
    for (int number = 0; text.size() < size; ++number) {
        text += std::to_string(number) + ' ';
    }
    return text.substr(0, size);
}

inline std::ptrdiff_t openDescriptorCount() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
}

} // namespace vantorel::test
