#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/stream/data_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantorel {

class TdsNetReadBuffer;

/// Hands out one long value of a reply in pieces, straight from the reply: for a connection that does not cache long
/// data. The value is plain (its bytes follow) or chunked (4-byte chunk lengths, the data, a chunk length of 0 at the
/// end).
///
/// Pieces are copies: a converter may keep a piece that it has not used up from one SQLGetData call to the next, and
/// the connection's buffer may carry another statement's reply in between. A UTF-16 value is handed out in whole
/// units, a unit that lies across two chunks included; an odd last byte is read and dropped.
class TdsNetSource final : public ZoDataSource {
public:
    /// The total of a chunked value whose length the server did not announce.
    static constexpr std::uint64_t unknownLength = 0xFFFFFFFFFFFFFFFEULL;

    TdsNetSource() : ZoDataSource(SourceKind::Driver) {}

    /// Binds the source to the value whose data (for a chunked value, whose first chunk length) is next in the reply
    /// of `reply`, which is read afresh for each piece since a spooled reply may replace the reader. The pointer it
    /// names must outlive the value.
    Status setValue(TdsNetReadBuffer* const& reply, std::uint64_t totalLength, bool wide, bool chunked);

    /// The bytes handed out so far, and the length of the value: for a chunked value of unknown length, what has been
    /// read once it is complete.
    std::uint64_t delivered() const { return delivered_; }
    std::uint64_t totalLength() const { return total_; }
    bool complete() const { return finished_; }

    void freeMemory() override;
    Status init() override;
    /// The reply cannot go back, so this empties the source as `init` does.
    Status reset() override { return init(); }
    Status getData(ByteView& piece, bool& more) override;
    Status getData(ByteSpan buffer, std::size_t& length, bool& more) override;
    /// Consumes the rest of the value, so that the reply stands behind it.
    Status prepareToCache() override;

private:
    static constexpr std::size_t leastBufferSize = 65536;
    static constexpr std::size_t bufferAlignment = 8;

    TdsNetReadBuffer& reply() const { return **reply_; }
    std::uint64_t rest() const { return total_ - delivered_; }

    Status copyOut(ByteSpan target, std::size_t& copied);
    Status openChunk();
    Status readTerminatorIfDue();

    TdsNetReadBuffer* const* reply_ = nullptr;
    std::unique_ptr<std::byte[]> buffer_;
    std::size_t bufferSize_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t delivered_ = 0;
    /// Of the open chunk; 0 when none is open.
    std::uint32_t chunkRest_ = 0;
    bool wide_ = false;
    bool chunked_ = false;
    /// A plain value when every byte is read; a chunked one when its terminating chunk length has been read.
    bool finished_ = true;
};

} // namespace vantorel
