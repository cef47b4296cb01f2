/*
 * Builds trace outputs from an attribute text and sends bytes to numbered files, to a memory
 * buffer, or to a buffer that is emptied into such files. The manager only picks the kind; the
 * caller must then open the object, and the attributes are parsed again there. The buffered kind
 * owns one output of each of the other kinds and calls them while it holds its own lock, so its
 * lock comes first and theirs second. Until an open has succeeded, a write reports success and
 * drops its bytes.
 */
#include "support/config/tracing.h"

#include "support/config/messages.h"
#include "support/config/trace_outputs.h"
#include "support/errors/errors.h"
#include "support/os/paths.h"
#include "support/text/decimal.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace vantorel {
namespace {

enum class TraceMode : std::uint32_t { Files = 0, BufferedFiles = 1, Memory = 2, Missing };

/// The number under which an unknown mode is reported. Its place in a driver's catalog holds another text.
constexpr MessageId unknownTraceModeNumber(153);

// Sizes are multiplied in 32 bits before they are widened. At the limit below, 4194302 * 1024
// gives 4294965248, which still fits; anything above the limit is replaced and not multiplied, so
// the product cannot wrap.
constexpr std::uint32_t kilobyte = 1024;
/// Any larger size means as much as possible.
constexpr std::uint32_t mostKilobytes = 4194302;
constexpr std::string_view flushKey = "ODBCTraceFlush";

/// The number keeps its value when the key is absent.
Status readNumber(ZoValueParser& attributes, std::string_view key, std::uint32_t& number) {
    const ZoString* text = attributes.getAttributeValue(key);
    return text != nullptr ? convert(text->view(), &number) : Status::Ok;
}

// An `errorNumber` of 0 goes with failures that are found here and not by a system call; `detail`
// then says what is wrong.
Status failTrace(int errorNumber, std::string_view detail = {}, std::string_view name = {}) {
    (addError(ErrorsMessage::SystemError) << errorNumber).appendText(detail).appendText(name);
    return Status::Failed;
}

} // namespace

std::unique_ptr<ZoTracing> ZoTracingMgr::getTracing(std::string_view attributes) {
    ZoValueParser parser(attributes);
    // An absent key leaves this value as it is, so a missing mode ends in the default branch
    // together with the unknown numbers.
    auto mode = static_cast<std::uint32_t>(TraceMode::Missing);
    if (failed(parser.initialize()) || failed(readNumber(parser, "ODBCTraceMode", mode))) {
        return nullptr;
    }
    switch (static_cast<TraceMode>(mode)) {
    case TraceMode::Files:
        return ramMake<ZoFileTracing>();
    case TraceMode::BufferedFiles:
        return ramMake<ZoMemFileTracing>();
    case TraceMode::Memory:
        return ramMake<ZoMemoryTracing>();
    default:
        addError(ConfigMessage::UnknownTraceMode).setMessageNumber(unknownTraceModeNumber);
        return nullptr;
    }
}

// Takes no lock, because it touches only its own parser; the overload it calls locks for itself.
Status ZoFileTracing::open(std::string_view attributes) {
    ZoValueParser parser(attributes);
    RETURN_IF_FAILED(parser.initialize());
    return open(parser);
}

Status ZoFileTracing::open(ZoValueParser& attributes) {
    constexpr std::string_view defaultFileCount = "10";
    constexpr std::uint32_t defaultKilobytes = 10240;
    const CriticalSectionGuard guard(lock_);
    // The old file is closed before anything can fail. After a failed open there is no stream, and
    // `write` drops its bytes instead of adding to a file of the earlier setup.
    stream_.reset();
    fileNumber_ = 0;

    const ZoString* givenCount = attributes.getAttributeValue("ODBCTraceMaxNumFiles");
    const std::string_view fileCount = givenCount != nullptr ? givenCount->view() : defaultFileCount;
    RETURN_IF_FAILED(convert(fileCount, &fileCount_));
    // The width comes from the text and not from the number: "10" gives 01 to 10, while "010"
    // gives 001 to 010. It must be set before `chooseName`, which counts it into the length of the
    // name.
    numberWidth_ = fileCount.size();

    auto flushMode = static_cast<std::uint32_t>(FlushMode::Never);
    RETURN_IF_FAILED(readNumber(attributes, flushKey, flushMode));
    flushMode_ = static_cast<FlushMode>(flushMode);

    const ZoString* traceFile = attributes.getAttributeValue("TraceFile");
    RETURN_IF_FAILED(traceFile != nullptr ? chooseName(*traceFile) : failTrace(0, " No trace file"));

    std::uint32_t kilobytes = defaultKilobytes;
    RETURN_IF_FAILED(readNumber(attributes, "ODBCTraceMaxFileSize", kilobytes));
    sizeLimit_ = kilobytes > mostKilobytes ? std::numeric_limits<std::uint64_t>::max() : kilobytes * kilobyte;
    return openNextFile();
}

// Splits the name around the place of the number. With a width of 2, "trace.log" becomes the stem
// "trace" and the extension ".log", and the first file is "trace01.log". The lengths are checked
// with the number and any default extension included, so a name that is too long fails at open and
// not at a later change of files.
Status ZoFileTracing::chooseName(std::string_view traceFile) {
    constexpr std::size_t longestPath = FileName::longest + 1;
    constexpr std::size_t longestNumberedBase = 129;
    constexpr std::string_view defaultExtension = ".log";
    FileNameParts<char> parts;
    RETURN_IF_FAILED(bosParseName(traceFile, parts));
    const std::string_view file = traceFile.substr(parts.directory.size());
    const std::size_t added = numberWidth_ + (parts.extension.empty() ? defaultExtension.size() : 0);
    if (traceFile.size() + added > longestPath ||
        file.substr(0, file.find('.')).size() + numberWidth_ > longestNumberedBase) {
        return failTrace(0, " Trace file too long: ", traceFile);
    }
    RETURN_IF_FAILED(stem_.assign({parts.directory, parts.base}));
    return parts.extension.empty() ? extension_.assign(defaultExtension) : extension_.assign({".", parts.extension});
}

Status ZoFileTracing::openNextFile() {
    stream_.reset();
    written_ = 0;
    // Counts from 1 and returns to 1 after the last: with three files the numbers run 1, 2, 3, 1.
    // A count of 0 uses number 1 every time.
    fileNumber_ = fileNumber_ < fileCount_ ? fileNumber_ + 1 : 1;
    char number[FileName::longest];
    std::snprintf(number, sizeof number, "%0*u", static_cast<int>(numberWidth_), fileNumber_);
    FileName name;
    RETURN_IF_FAILED(name.assign({stem_, number, extension_}));
    // "w" empties a file left from an earlier round, and "e" closes the descriptor when the
    // process executes another program.
    stream_.reset(std::fopen(name.c_str(), "we"));
    return stream_ ? Status::Ok : failTrace(errno, name);
}

Status ZoFileTracing::write(ByteView bytes) {
    const CriticalSectionGuard guard(lock_);
    if (!stream_ || bytes.empty()) {
        return Status::Ok;
    }
    // The file is changed before the write, so the bytes of one call are never split between two
    // files. A call larger than the limit goes whole into a fresh file, which then exceeds the
    // limit.
    if (written_ + bytes.size() > sizeLimit_) {
        RETURN_IF_FAILED(openNextFile());
    }
    written_ += bytes.size();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_.get()) != bytes.size()) {
        return failTrace(errno);
    }
    if (flushMode_ == FlushMode::Always) {
        std::fflush(stream_.get());
    }
    return Status::Ok;
}

Status ZoFileTracing::close() {
    const CriticalSectionGuard guard(lock_);
    stream_.reset();
    return Status::Ok;
}

// Acts in one mode only. `Always` has flushed after each write already, and `Never` leaves the
// bytes to the stream until its buffer fills or the file is closed.
Status ZoFileTracing::flush() {
    const CriticalSectionGuard guard(lock_);
    if (stream_ && flushMode_ == FlushMode::OnRequest) {
        std::fflush(stream_.get());
    }
    return Status::Ok;
}

Status ZoMemoryTracing::open(std::string_view attributes) {
    constexpr std::uint32_t defaultKilobytes = 1024;
    ZoValueParser parser(attributes);
    RETURN_IF_FAILED(parser.initialize());
    std::uint32_t kilobytes = defaultKilobytes;
    RETURN_IF_FAILED(readNumber(parser, "ODBCTraceMemBuffSize", kilobytes));
    const std::size_t size =
        kilobytes > mostKilobytes ? std::numeric_limits<std::uint32_t>::max() : kilobytes * kilobyte;

    const CriticalSectionGuard guard(lock_);
    used_ = 0;
    // The old block is released before the new one is requested, so the two never exist together.
    // If the request fails the capacity stays 0, and later writes store nothing.
    buffer_.reset();
    buffer_ = ramAllocBlock<std::byte>(size);
    capacity_ = buffer_ ? size : 0;
    return buffer_ ? Status::Ok : Status::Failed;
}

Status ZoMemoryTracing::write(ByteView bytes) {
    const CriticalSectionGuard guard(lock_);
    // `used_` never exceeds `capacity_`, so the subtraction cannot wrap. With a capacity of 8 and
    // 6 bytes used, a write of 5 starts over at the front and leaves 5 in use; a write of 20 keeps
    // its last 8 bytes.
    if (bytes.size() > capacity_ - used_) {
        used_ = 0;
        bytes = bytes.last(std::min(bytes.size(), capacity_));
    }
    copyBytes(buffer_.get() + used_, bytes);
    used_ += bytes.size();
    return Status::Ok;
}

Status ZoMemFileTracing::open(std::string_view attributes) {
    const CriticalSectionGuard guard(lock_);
    RETURN_IF_FAILED(closeOutputs());
    ZoValueParser parser(attributes);
    RETURN_IF_FAILED(parser.initialize());
    if (parser.isAttributeValue(flushKey)) {
        // The files are flushed whenever the buffer has been emptied into them.
        RETURN_IF_FAILED(parser.addAttribute(flushKey, "1"));
    }
    std::unique_ptr<Outputs> outputs = ramMake<Outputs>();
    if (!outputs || failed(outputs->memory.open(attributes)) || failed(outputs->files.open(parser))) {
        return Status::Failed;
    }
    // Stored only after both parts have opened, so a set `outputs_` means that both can be used.
    outputs_ = std::move(outputs);
    return Status::Ok;
}

Status ZoMemFileTracing::write(ByteView bytes) {
    const CriticalSectionGuard guard(lock_);
    if (!outputs_) {
        return Status::Ok;
    }
    const std::size_t capacity = outputs_->memory.capacity();
    // Earlier bytes must reach the files first to keep the order. With a capacity of 4 and 3 bytes
    // held, a write of 6 empties the buffer, sends 4 bytes straight to the files and keeps 2.
    if (bytes.size() > capacity - outputs_->memory.contents().size()) {
        RETURN_IF_FAILED(emptyBuffer());
    }
    while (bytes.size() > capacity) {
        // With no capacity everything goes out as one piece, since pieces of 0 bytes would keep
        // the loop running for ever.
        const ByteView piece = capacity > 0 ? bytes.first(capacity) : bytes;
        RETURN_IF_FAILED(writeThrough(piece));
        bytes = bytes.subspan(piece.size());
    }
    return outputs_->memory.write(bytes);
}

Status ZoMemFileTracing::close() {
    const CriticalSectionGuard guard(lock_);
    return closeOutputs();
}

Status ZoMemFileTracing::writeThrough(ByteView bytes) {
    const Status outcome = outputs_->files.write(bytes);
    RETURN_IF_FAILED(outputs_->files.flush());
    return outcome;
}

// The buffer is cleared even when the files fail, so the next write finds room again; the bytes it
// held are then gone.
Status ZoMemFileTracing::emptyBuffer() {
    const Status outcome = writeThrough(outputs_->memory.contents());
    outputs_->memory.clear();
    return outcome;
}

Status ZoMemFileTracing::closeOutputs() {
    const Status outcome = outputs_ ? emptyBuffer() : Status::Ok;
    outputs_.reset();
    return outcome;
}

} // namespace vantorel
