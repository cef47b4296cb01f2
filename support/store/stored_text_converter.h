#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/codepage/transcoder.h"
#include "support/store/store_range.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel {

class BlkTmpFile;
class MemFile;
class ZoTmpFile;

enum class TextTermination { None, Terminated };

/// Converts text between two code pages in constant memory: either piece by piece out of a source, which is a store or
/// memory, or buffer by buffer into a target. It owns neither, and others may read the store between two calls.
class StoredTextConverter {
public:
    struct Piece {
        std::size_t written = 0; ///< without the terminator
        bool more = false;
    };

    StoredTextConverter(const StoredTextConverter&) = delete;
    StoredTextConverter& operator=(const StoredTextConverter&) = delete;
    virtual ~StoredTextConverter() = default;

    /// Starts a new text: the first bytes of the source, or an empty target. The report mode is `Ignore` again.
    Status reset(std::uint64_t length);

    void setReportMode(ReportCodePageErrors mode) { transcoder_.setReportMode(mode); }

    /// Converts the next part of the source. A terminated piece fills the destination up to the terminator in whole
    /// code units, and comes with a warning when more follows; any other fills the destination to its last byte. Either
    /// may end inside a character, whose rest begins the next piece.
    Status convert(ByteSpan destination, TextTermination termination, Piece& piece);

    /// Converts the next buffer of a text onto the end of the target, and tells the target's length. The last buffer,
    /// which may be empty, closes a stateful code page.
    Status convert(ByteView data, std::uint64_t& total, TextPiece piece = TextPiece::More);

protected:
    StoredTextConverter(std::int32_t fromPage, std::int32_t toPage, std::uint64_t length, ByteView memory = {})
        : fromPage_(fromPage), toPage_(toPage), memory_(memory), length_(length) {}

    /// The bytes of the source that lie together from the offset on.
    virtual Status window(std::uint64_t offset, ByteView& bytes);
    virtual Status writeTarget(std::uint64_t offset, ByteView bytes) = 0;
    virtual Status emptyTarget() = 0;

    std::uint64_t length() const { return length_; }

    /// The bytes still to come, were every character as long as the longest. Only after a `convert`.
    std::uint64_t estimateRest() const;
    bool hasFixedWidths() const { return transcoder_.from().sizes().isFixed() && transcoder_.to().sizes().isFixed(); }

private:
    Status open();
    Status fill(ByteSpan& room, bool& more);

    std::int32_t fromPage_;
    std::int32_t toPage_;
    ByteView memory_;
    std::uint64_t length_;
    std::uint64_t offset_ = 0; ///< in the source, or in the target
    bool isOpen_ = false;
    CodePageTranscoder transcoder_;
};

class ZoBlkTmpFileConverter : public StoredTextConverter {
public:
    ZoBlkTmpFileConverter(BlkTmpFile& source, std::uint64_t length, std::int32_t fromPage, std::int32_t toPage)
        : StoredTextConverter(fromPage, toPage, length), source_(&source) {}

    ZoBlkTmpFileConverter(ByteView source, std::int32_t fromPage, std::int32_t toPage)
        : StoredTextConverter(fromPage, toPage, source.size(), source) {}

    ZoBlkTmpFileConverter(std::int32_t fromPage, std::int32_t toPage, BlkTmpFile& target)
        : StoredTextConverter(fromPage, toPage, 0), target_(&target) {}

    /// Gives an estimate of what remains for code pages of variable width too.
    void setEstimate(bool estimate) { estimate_ = estimate; }

    using StoredTextConverter::convert;

    /// The next part of the source, with the bytes that remain behind it where they are known: 0 only at the end.
    Status convert(ByteSpan destination, TextTermination termination, std::size_t& written,
                   std::optional<std::uint64_t>& remaining);

private:
    Status window(std::uint64_t offset, ByteView& bytes) override;
    Status writeTarget(std::uint64_t offset, ByteView bytes) override;
    Status emptyTarget() override;

    BlkTmpFile* source_ = nullptr;
    BlkTmpFile* target_ = nullptr;
    bool estimate_ = false;
};

class ZoTmpFileConverter : public StoredTextConverter {
public:
    ZoTmpFileConverter(ZoTmpFile& source, std::uint64_t length, std::int32_t fromPage, std::int32_t toPage)
        : StoredTextConverter(fromPage, toPage, length), source_(&source) {}

    ZoTmpFileConverter(ByteView source, std::int32_t fromPage, std::int32_t toPage)
        : StoredTextConverter(fromPage, toPage, source.size(), source) {}

    ZoTmpFileConverter(const MemFile& source, std::int32_t fromPage, std::int32_t toPage);

    ZoTmpFileConverter(std::int32_t fromPage, std::int32_t toPage, ZoTmpFile& target)
        : StoredTextConverter(fromPage, toPage, 0), target_(&target) {}

    /// Output that does not fit is a failure. The length that `reset` is given says how much of the memory to use.
    ZoTmpFileConverter(std::int32_t fromPage, std::int32_t toPage, ByteSpan target)
        : StoredTextConverter(fromPage, toPage, target.size()), targetMemory_(target) {}

private:
    Status window(std::uint64_t offset, ByteView& bytes) override;
    Status writeTarget(std::uint64_t offset, ByteView bytes) override;
    Status emptyTarget() override;

    ZoTmpFile* source_ = nullptr;
    const MemFile* memFile_ = nullptr;
    ZoTmpFile* target_ = nullptr;
    ByteSpan targetMemory_;
};

} // namespace vantorel
