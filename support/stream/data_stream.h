#pragma once

// A long value travels in pieces from a source through a converter into a sink. Each piece comes with a flag that
// says whether more follows; the last piece may be empty. Every object serves one thread at a time.

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/stream/stream_handle.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel {

class ZoTmpFileSink;
class ZoTmpFileSource;

/// The kinds tell a pool which objects can stand in for each other.
enum class SourceKind : std::int32_t { Memory = 1, MultiMemory = 2, TmpFile = 3, Driver = 4 };
enum class SinkKind : std::int32_t { Memory = 1, MultiMemory = 2, TmpFile = 3, Driver = 4 };
enum class ConverterKind : std::int32_t {
    Binary = 1,
    Char = 2,
    BinaryInput = 3,
    CharInput = 4,
    SimpleChar = 5,
    Driver = 6,
};

/// A reader uses one form of `getData` for a value.
class ZoDataSource {
public:
    ZoDataSource(const ZoDataSource&) = delete;
    ZoDataSource& operator=(const ZoDataSource&) = delete;
    virtual ~ZoDataSource() = default;

    [[nodiscard]] SourceKind kind() const { return kind_; }

    /// Releases the memory and the files that the source holds.
    virtual void freeMemory() = 0;
    /// Prepares a new source.
    virtual Status init() = 0;
    /// Goes back to the start of the value.
    virtual Status reset() = 0;
    /// Hands out the next piece in place. It is valid until the next call on the source.
    virtual Status getData(ByteView& piece, bool& more) = 0;
    /// Copies the next bytes, as many as fit.
    virtual Status getData(ByteSpan buffer, std::size_t& length, bool& more) = 0;
    /// Releases what an idle source must not hold. After a failure the source is deleted instead of pooled.
    virtual Status prepareToCache() { return Status::Ok; }

protected:
    explicit ZoDataSource(SourceKind kind) : kind_(kind) {}

private:
    SourceKind kind_;
};

/// A writer either hands its bytes over with `writeData`, or fills the areas that the sink lends.
class ZoDataSink {
public:
    ZoDataSink(const ZoDataSink&) = delete;
    ZoDataSink& operator=(const ZoDataSink&) = delete;
    virtual ~ZoDataSink() = default;

    [[nodiscard]] SinkKind kind() const { return kind_; }
    /// Whether `getData` and `dataWritten` may be used.
    [[nodiscard]] bool lendsBuffer() const { return lendsBuffer_; }

    /// Releases the memory and the files that the sink holds.
    virtual void freeMemory() = 0;
    /// Prepares a new sink.
    virtual Status init() = 0;
    /// Discards what was written.
    virtual Status reset() = 0;
    virtual Status writeData(ByteView data, bool more) = 0;
    /// Lends an area, and tells whether another can follow it. An area that is not the last is not empty.
    virtual Status getData(ByteSpan& area, bool& more) = 0;
    /// Commits bytes at the start of the area lent last. `more` on the sink's last area means that the value did not
    /// fit.
    virtual Status dataWritten(std::size_t length, bool more) = 0;
    /// Releases what an idle sink must not hold. After a failure the sink is deleted instead of pooled.
    virtual Status prepareToCache() { return Status::Ok; }

protected:
    explicit ZoDataSink(SinkKind kind, bool lendsBuffer = true) : kind_(kind), lendsBuffer_(lendsBuffer) {}

private:
    SinkKind kind_;
    bool lendsBuffer_;
};

/// The length of a value, if it is known.
using StreamLength = std::optional<std::uint64_t>;

/// Each class starts a new value with a `reset` of its own that takes the source and the sink.
class ZoDataConverter {
public:
    ZoDataConverter(const ZoDataConverter&) = delete;
    ZoDataConverter& operator=(const ZoDataConverter&) = delete;
    virtual ~ZoDataConverter() = default;

    [[nodiscard]] ConverterKind kind() const { return kind_; }
    [[nodiscard]] ZoDataSource* source() const { return source_.get(); }
    [[nodiscard]] ZoDataSink* sink() const { return sink_.get(); }

    /// The bytes that the sink is still to receive. Unknown until `calculateSinkBytes`, and beyond 2 GiB.
    [[nodiscard]] std::optional<std::size_t> expectedSinkBytes() const { return expectedSinkBytes_; }

    /// Promises that the source holds the whole value, which may then be read straight into the sink's memory.
    /// Every `reset` clears it.
    void setDirect(bool direct) { direct_ = direct; }
    [[nodiscard]] bool direct() const { return direct_; }

    /// A mark for the converter's user. A new value clears it.
    void setUserFlag(bool flag) { userFlag_ = flag; }
    [[nodiscard]] bool userFlag() const { return userFlag_; }

    /// Moves data until the source is used up or the sink has no more room. After a failure the value is lost.
    virtual Status convert() = 0;
    /// Prepares a new converter.
    virtual Status init() = 0;
    /// Rewinds the source and empties the sink, to convert the same value again.
    virtual Status reset() = 0;
    /// Takes the sink's area again, after its owner pointed it at a new buffer. The conversion goes on where it was.
    virtual Status resetSink() = 0;

    /// Sets `expectedSinkBytes` from the length of the source's value, where that can be done.
    virtual void calculateSinkBytes(StreamLength byteCount, StreamLength charCount);

    /// Learns `expectedSinkBytes` by moving the whole value into an empty temporary sink, and goes on from there. It
    /// lets go of the old source, and holds both arguments until it lets go of the value. Only `ZoBinaryConverter`
    /// and `ZoCharConverter` can do this. Defined with the temporary sink.
    Status calculateSinkBytes(StreamHandle<ZoTmpFileSink> tmpSink, StreamHandle<ZoTmpFileSource> tmpSource);

    /// Lets go of the source and the sink. An override also releases what else an idle converter must not hold.
    virtual Status prepareToCache();

    /// Lets go of the source and the sink.
    void detach();

protected:
    explicit ZoDataConverter(ConverterKind kind) : kind_(kind) {}

    /// Starts a new value. An object that is attached already stays held as it is when it is given as borrowed.
    void attach(SourceHandle source, SinkHandle sink);

    /// Exchanges the sink for another.
    void swapSink(SinkHandle& other) { sink_.swap(other); }

    void setExpectedSinkBytes(StreamLength count, std::size_t bytesEach = 1);
    /// Takes bytes that the sink received off `expectedSinkBytes`, which becomes unknown if it proves too small.
    void countSinkBytes(std::size_t count, bool more);

    /// The two passes of spooling a value: all of it into the spool, then from the spool to the converter's sink.
    virtual Status spoolInto(ZoDataSink& spool);
    virtual Status continueFrom(SourceHandle spooled, std::uint64_t byteCount);

    /// Posts the error for an operation that the converter does not have.
    static Status failUnsupported();

private:
    ConverterKind kind_;
    bool direct_ = false;
    bool userFlag_ = false;
    std::optional<std::size_t> expectedSinkBytes_;
    SinkHandle sink_;
    /// What `source_` reads from after spooling, so it is declared first and ends last.
    SinkHandle spool_;
    SourceHandle source_;
};

} // namespace vantorel
