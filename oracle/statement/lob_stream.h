#pragma once

// The server's large objects as streams: a sink that writes a parameter value into a new temporary LOB in chunks, and
// a source that reads a column's LOB in chunks, or from the locator itself when the server placed the value there.
// Both run their LOB calls on a cursor of the statement that uses them, and post that cursor's errors through the
// connection.

#include "oracle/cursor/entries.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/codepage/code_pages.h"
#include "support/stream/data_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantorel {

class Or8Connection;
class TTCStmt;

/// Runs a call of the engine again for as long as it would block.
template <typename Call>
TTCStatus repeatWhileBlocked(Call&& call) {
    TTCStatus status = call();
    while (status == TTCStatus::WouldBlock) {
        status = call();
    }
    return status;
}

/// The code page of a LOB's raw bytes.
inline constexpr std::int32_t lobRawBytes = 0;

/// Decides a CLOB's varying-width flag from its locator when it is not known yet: only servers before 10.1.0.1 send
/// UTF-16 CLOB data in the varying-width form.
void decideVaryingWidth(TTCLob& lob, ByteView locator, std::int32_t serverVersion);

/// Decides a CLOB's varying-width flag from its locator when it is not known yet, and gives the code page of the data
/// that the server sends for it: the column's own when the locator holds no UTF-16 data.
std::int32_t clobDataCodePage(TTCLob& lob, ByteView locator, std::int32_t columnCodePage, std::int32_t serverVersion,
                              bool bigEndianServer);

/// The bytes of `data` that end on a character boundary of the code page, at most all of them: a UTF-8 sequence or a
/// UTF-16 surrogate pair is never split. Other code pages end anywhere.
[[nodiscard]] std::size_t characterBoundary(ByteView data, std::int32_t codePage);

/// Whether a fetched locator is of a temporary LOB that the driver must free: never, always, or unless another
/// column of the same row holds the same locator.
enum class TemporaryLobKind { NotTemporary, Temporary, MaybeShared };
[[nodiscard]] TemporaryLobKind temporaryLobKind(ByteView locator, std::int32_t serverVersion);

/// Whether two locators are the same: equal length prefixes and equal bytes as far as the prefix says, within what
/// both hold.
[[nodiscard]] bool sameLobLocator(ByteView a, ByteView b);

/// Writes a value into a new temporary LOB, in appends of at most `chunkSize` bytes that end on whole characters.
/// After a successful last piece the caller takes the LOB with `takeLob` and binds the locator that `open` filled;
/// after a failure it calls `close`, which frees the temporary LOB on the server.
class ZoLobSink final : public ZoDataSink {
public:
    static constexpr std::size_t defaultChunkSize = std::size_t{1} << 20;

    explicit ZoLobSink(std::size_t chunkSize = defaultChunkSize);
    ~ZoLobSink() override;

    /// Creates the temporary LOB: a BLOB for form 0, else a CLOB of the form and character set. A given `lob` is
    /// used as it is. The connection and the cursor outlive the sink's use, and `locator` the value's.
    Status open(Or8Connection& connection, TTCStmt& cursor, std::uint8_t charsetForm, std::uint16_t charsetId,
                std::unique_ptr<TTCLob> lob, LobLocator& locator);

    void freeMemory() override;
    Status init() override;
    Status reset() override;
    Status writeData(ByteView data, bool more) override;
    /// A LOB sink cannot give its data back.
    Status getData(ByteSpan& area, bool& more) override;
    Status dataWritten(std::size_t length, bool more) override;
    Status prepareToCache() override;

    /// Frees the temporary LOB and forgets it; the status of the free.
    TTCStatus close();
    [[nodiscard]] std::unique_ptr<TTCLob> takeLob() { return std::move(lob_); }
    [[nodiscard]] TTCLob* lob() const { return lob_.get(); }
    [[nodiscard]] std::uint64_t bytesWritten() const { return bytesWritten_; }
    /// The LOB holds UTF-16 data whose lengths count characters.
    [[nodiscard]] bool utf16Counting() const { return utf16Counting_; }

private:
    Status createTemporaryLob();
    Status append(ByteView data);
    /// Sends the whole characters of the chunk and keeps the rest at its start.
    Status flushChunk();
    /// Ends the value's writes: a character that the data left cut fails them.
    Status endWrites();

    Or8Connection* connection_ = nullptr;
    TTCStmt* cursor_ = nullptr;
    std::unique_ptr<TTCLob> lob_;
    LobLocator* locator_ = nullptr;
    /// The chunk and a character's bytes more, so that a last piece can complete the character that it ends.
    std::vector<std::byte> chunk_;
    std::size_t chunkSize_;
    std::size_t pending_ = 0;
    std::uint64_t bytesWritten_ = 0;
    std::uint16_t charsetId_ = 0;
    std::uint8_t charsetForm_ = 0;
    bool utf16Counting_ = false;
};

/// Reads a CLOB, BLOB or BFILE value front to back. A BFILE is opened on the server by the first read and closed
/// when the source is released.
class ZoLobSource final : public ZoDataSource {
public:
    static constexpr std::size_t defaultBufferSize = 65536;

    explicit ZoLobSource(std::size_t bufferSize = defaultBufferSize);
    ~ZoLobSource() override;

    /// Attaches the source to a LOB, whose locator is copied from the element, as far as the element holds it. The
    /// data are read in `codePage`: 0 raw bytes, 106 UTF-8, 1013 to 1015 UTF-16, or another IANA code page. The
    /// connection, the cursor and `lob` outlive the source's use.
    Status open(Or8Connection& connection, TTCStmt& cursor, TTCLob& lob, ByteView locatorElement,
                std::int32_t codePage);

    /// The value's length in the LOB's units (bytes, or characters of a CLOB); known after `open`.
    [[nodiscard]] std::uint64_t totalLength() const { return totalLength_; }
    /// The bytes of the value held inside the locator; 0 when the value is on the server.
    [[nodiscard]] std::size_t inlineDataLength();
    [[nodiscard]] std::int32_t codePage() const { return codePage_; }
    [[nodiscard]] const LobLocator& locator() const { return locator_; }

    void freeMemory() override;
    Status init() override;
    Status reset() override;
    Status getData(ByteView& piece, bool& more) override;
    Status getData(ByteSpan buffer, std::size_t& length, bool& more) override;
    Status prepareToCache() override;

private:
    /// Reads up to `units` units from the server into the room; a read of none ends the value.
    Status readChunk(std::byte* room, std::size_t roomBytes, std::uint64_t units, std::size_t& bytesRead);
    Status openFileOnFirstRead();
    Status ensureBuffer();
    /// The bytes of one unit when the data have a fixed width, else 0.
    [[nodiscard]] std::size_t fixedUnitWidth() const;
    /// Whether units read from the server come in the other byte order than the one asked for.
    bool swapsUnits();
    void swapUtf16Units(std::byte* data, std::size_t bytes);
    TTCStatus closeFile();
    Status postCursorErrors(TTCStatus status);

    Or8Connection* connection_ = nullptr;
    TTCStmt* cursor_ = nullptr;
    TTCLob* lob_ = nullptr;
    LobLocator locator_{};
    /// The bytes of `locator_` copied from the element.
    std::size_t locatorBytes_ = 0;
    std::vector<std::byte> buffer_;
    std::size_t bufferSize_;
    std::size_t bufferPos_ = 0;
    std::size_t bufferBytes_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t totalLength_ = 0;
    std::uint64_t chunkUnits_ = 0;
    std::int32_t codePage_ = -1;
    std::size_t inlineOffset_ = 0;
    /// Unknown until the locator is examined.
    std::optional<std::size_t> inlineLength_;
    bool fileOpened_ = false;
};

} // namespace vantorel
