#pragma once

#include "support/base/memory.h"
#include "support/codepage/transcoder.h"
#include "support/stream/data_stream.h"

#include <cstddef>

namespace vantorel {

/// The loop that the standard converters share: it reads pieces, has them transformed, and hands full areas to the
/// sink. A hand-over says "more" only when there really is more output.
///
/// An *output* converter delivers a whole value. When the sink's last area is full it stops, and goes on after
/// `resetSink`. An *input* converter takes a value in parts, with `resetSource` before each further `convert`, and
/// keeps its last output until `flushSink`; with `direct`, one `convert` does it all. If the sink's last area is too
/// small for it, the sink is told that more follows and the rest is dropped. Once a conversion has failed,
/// every further one fails until a `reset`.
class StreamConverter : public ZoDataConverter {
public:
    Status convert() override;
    Status init() override { return Status::Ok; }
    Status reset() override;
    Status resetSink() override;

    /// For input converters: reads the source from its start again, which may hold the value's next part by now.
    /// An incomplete character or digit pair is kept.
    Status resetSource();

    /// For input converters: ends the value.
    Status flushSink();

protected:
    /// How the sink's last area is used.
    struct LastAreaRule {
        /// Bytes kept free for the terminator.
        std::size_t reserve = 0;
        /// The output fills a multiple of this.
        std::size_t unit = 1;
    };

    /// The staging area of that size serves a sink that lends none.
    StreamConverter(ConverterKind kind, std::size_t stagingSize) : ZoDataConverter(kind), stagingSize_(stagingSize) {}

    /// Starts the attached value, whose bytes are either copied or transformed.
    Status start(bool copies, LastAreaRule rule);
    /// Makes the text the whole value, for a converter without a source.
    void setOnlyPiece(ByteView text);
    /// Reads the first piece ahead.
    Status readAhead();

    /// Moves the rest of the value into another sink, as it is or transformed.
    Status drainInto(ZoDataSink& spool, bool copy);

    [[nodiscard]] bool copies() const { return copies_; }
    [[nodiscard]] bool isAreaFull() const { return room_.empty(); }

    /// Drops what it reads and fills from the front of the spans, and keeps whatever it has read and cannot write.
    /// It is `TargetFull` only with the room used up and output waiting, and it posts its failures.
    virtual TranscodeStatus transform(ByteView& piece, ByteSpan& room, TextPiece position) = 0;
    /// Forgets what `transform` keeps.
    virtual void resetTransform() = 0;

    /// Called before the sink's last area is handed over, with the output that fills it.
    virtual void finishingLastArea(ByteView /*output*/, bool /*more*/) {}
    /// The zero bytes to write behind the output in the sink's last area, as far as the area goes.
    [[nodiscard]] virtual std::size_t terminatorWidth() const { return 0; }
    /// Called at the end of each `convert` and `flushSink`.
    virtual Status finishCall(Status outcome) { return outcome; }

private:
    [[nodiscard]] bool isInput() const;
    void rewind();
    Status advance(bool endsValue);
    Status pump(bool endsValue);
    TranscodeStatus fillArea(bool endsValue);
    TranscodeStatus readIntoArea();
    TranscodeStatus movePiece(TextPiece position);
    Status passPiecesOn(bool endsValue);
    Status nextPiece();
    Status takeArea();
    Status handOver(bool more);
    void finishLastArea(std::size_t length, bool more);

    std::size_t stagingSize_;
    RamBlock<std::byte> ownBuffer_;
    LastAreaRule rule_;
    bool copies_ = true;

    ByteView piece_;
    bool sourceMore_ = true;
    bool valueLost_ = false;

    /// The area in hand, and the part of it that output may still fill.
    ByteSpan area_;
    ByteSpan room_;
    bool hasArea_ = false;
    bool sinkMore_ = true;
    /// The sink has had all it can take, or a whole output value, and no other area has been offered since.
    bool awaitsSink_ = false;
};

} // namespace vantorel
