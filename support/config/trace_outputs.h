#pragma once

#include "support/base/critical_section.h"
#include "support/base/memory.h"
#include "support/config/tracing.h"
#include "support/os/file_name.h"
#include "support/parse/value_parser.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace vantorel {

/// Numbered files, each up to a size; after the last the first is written again.
class ZoFileTracing final : public ZoTracing {
public:
    Status open(std::string_view attributes) override;
    Status open(ZoValueParser& attributes);
    Status write(ByteView bytes) override;
    Status close() override;
    Status flush() override;

private:
    enum class FlushMode : std::uint32_t { Never = 0, OnRequest = 1, Always = 2 };

    struct StreamCloser {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };

    Status chooseName(std::string_view traceFile);
    Status openNextFile();

    ZoCriticalSection lock_;
    /// The directory and the base name, and what follows the number.
    FileName stem_;
    FileName extension_;
    std::size_t numberWidth_ = 0;
    std::uint32_t fileCount_ = 0;
    std::uint32_t fileNumber_ = 0;
    std::uint64_t sizeLimit_ = 0;
    std::uint64_t written_ = 0;
    FlushMode flushMode_ = FlushMode::Never;
    std::unique_ptr<std::FILE, StreamCloser> stream_;
};

/// A buffer that starts over when it is full. It is meant to be read in a debugger or a core file.
class ZoMemoryTracing final : public ZoTracing {
public:
    Status open(std::string_view attributes) override;
    Status write(ByteView bytes) override;
    Status close() override { return Status::Ok; }

    // For an owner that keeps the writers away meanwhile.
    [[nodiscard]] ByteView contents() const { return {buffer_.get(), used_}; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    void clear() { used_ = 0; }

private:
    ZoCriticalSection lock_;
    RamBlock<std::byte> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

/// A buffer that is emptied into rolling files when it is full, and in the end.
class ZoMemFileTracing final : public ZoTracing {
public:
    ~ZoMemFileTracing() override { ignoreOutcome(close()); }

    Status open(std::string_view attributes) override;
    Status write(ByteView bytes) override;
    Status close() override;

private:
    struct Outputs {
        ZoMemoryTracing memory;
        ZoFileTracing files;
    };

    Status writeThrough(ByteView bytes);
    Status emptyBuffer();
    Status closeOutputs();

    ZoCriticalSection lock_;
    std::unique_ptr<Outputs> outputs_;
};

} // namespace vantorel
