#pragma once

// The reader of bulk data files. It checks the description, opens the log and the failed-rows file and writes their
// start line, and then hands out the data file one field at a time: each with its column, its NULL flag and its code
// page, a long one in pieces of at most one block. It skips leading rows, passes over fields that a caller does not
// want, takes and restores read positions for re-reading a column, and copies rejected rows into the failed-rows file
// byte for byte.
//
// The data file is held as blocks of the read-buffer size: the current block, the one after it when the current one
// is full, and, once a caller prepared a re-read, the one before it. Which field a piece belongs to and what its value
// is never depends on where blocks end.

#include "framework/bulk/bulk_files.h"
#include "framework/bulk/bulk_row_source.h"
#include "support/base/status.h"
#include "support/os/file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct BulkOptions;

/// A file name as a caller has it: in UTF-16, in 8-bit text, or not at all. An empty name is no file.
class BulkFileName {
public:
    BulkFileName() = default;
    BulkFileName(std::u16string_view wide) : wide_(wide), given_(true), isWide_(true) {}
    BulkFileName(std::string_view narrow) : narrow_(narrow), given_(true) {}
    template <typename Text>
    BulkFileName(const std::optional<Text>& name) {
        if (name) {
            *this = BulkFileName(std::basic_string_view(*name));
        }
    }

    [[nodiscard]] bool given() const { return given_; }
    [[nodiscard]] bool empty() const { return isWide_ ? wide_.empty() : narrow_.empty(); }
    [[nodiscard]] bool isWide() const { return isWide_; }
    [[nodiscard]] std::u16string_view wide() const { return wide_; }
    [[nodiscard]] std::string_view narrow() const { return narrow_; }

private:
    std::u16string_view wide_;
    std::string_view narrow_;
    bool given_ = false;
    bool isWide_ = false;
};

/// Bytes [start, end) of a data file.
struct BulkByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

class BulkLoadFile : public BulkRowSource {
public:
    /// Called before the reader reuses memory that a piece it returned may point into: whenever it leaves a block for
    /// the next, and before it fills its buffers of unescaped text and of side-file content again. A failure fails
    /// the read.
    using ReadHook = std::function<Status()>;

    BulkLoadFile();
    ~BulkLoadFile() override;

    /// Opens everything for a load. Without a description name the description is derived from the data-file name
    /// (t.csv is described by t.xml, t.txt by t.txt.xml); an empty one reads the data file without description, as
    /// ISO 8859-1 with no column described. A read-buffer size of 0, or one too large, is the configured one. Log
    /// and failed-rows file are opened for appending, each when named, and get the load start line. Delimiters come
    /// from `options`. It may be called again; a failure leaves the reader destructible and reopenable.
    Status openFiles(const BulkFileName& dataFile, std::optional<std::u16string_view> descriptionFile,
                     const BulkFileName& logFile, const BulkFileName& failedRowsFile, std::uint32_t readBufferKilobytes,
                     const BulkOptions& options);
    Status openW(std::u16string_view dataFile, std::optional<std::u16string_view> descriptionFile,
                 std::optional<std::u16string_view> logFile, std::optional<std::u16string_view> failedRowsFile,
                 std::uint32_t readBufferKilobytes, const BulkOptions& options);
    /// The same with 8-bit names, taken as the bytes that name the files; the description name stays UTF-16.
    Status open(std::string_view dataFile, std::optional<std::u16string_view> descriptionFile,
                std::optional<std::string_view> logFile, std::optional<std::string_view> failedRowsFile,
                std::uint32_t readBufferKilobytes, const BulkOptions& options);
    /// Reads only a description, as validation does: no data, log or failed-rows file.
    Status openDescription(std::u16string_view descriptionFile, const BulkOptions& options);

    /// Closes every open file; a file stays open only when its closing failed. The outcome of the last close.
    Status closeFiles();

    /// The next field or piece (see `BulkRowSource`). Malformed data fails with 6124 and the byte offset where it was
    /// found; a read error of the data or a side file fails with the file layer's error.
    [[nodiscard]] Status readField(BulkField& field) override;
    /// Copies the row as it stands in the data file, from its first byte up to the first byte of the next row, into
    /// the failed-rows file (when there is one). The caller's read hook is not called meanwhile.
    [[nodiscard]] Status rejectRow(BulkField& field) override;
    [[nodiscard]] BulkLoadFile* rereadableFile() override { return this; }

    /// Passes over `count` rows; the next field is the first of the row after them. They count as read and skipped.
    Status skipRows(std::uint32_t count);
    /// The same for one or two rows, which then count as read only.
    Status passOneRow();
    Status passTwoRows();

    [[nodiscard]] const BulkDescription& description() const { return description_; }
    /// The number of described columns.
    [[nodiscard]] std::uint32_t columnCount() const { return static_cast<std::uint32_t>(description_.columns.size()); }
    /// 1-based; null for a column that is not described.
    [[nodiscard]] const BulkColumnDescription* column(std::uint32_t number) const;
    /// The code page of the data file's text: the description's, UTF-16LE for a UTF-16BE file, ISO 8859-1 without
    /// description.
    [[nodiscard]] std::int32_t tableCodePage() const { return description_.tableCodePage; }
    /// In bytes.
    [[nodiscard]] std::uint32_t blockSize() const { return blockSize_; }

    [[nodiscard]] const OsFile& logFile() const { return logFile_; }
    [[nodiscard]] const OsFile& failedRowsFile() const { return failedRowsFile_; }
    /// The summary lines in the log, when there is one. Loads pass `rowsRead() - rowsSkipped()` as rows read.
    Status writeLoadSummary(std::int64_t rowsRead, std::int64_t rowsLoaded);

    /// The byte offset of the read position.
    [[nodiscard]] std::uint64_t getReadOffset() const;
    /// The byte offset behind the field returned last, its closing quote included even when the reader has not
    /// stepped over it yet.
    [[nodiscard]] std::uint64_t getFieldEndOffset() const;
    /// Asks the reader to record where the delimiter in front of `column` stands (for column 1 the record delimiter
    /// in front of the row, or the start of the data), as `rereadOffset`, when it next passes it. From now on the
    /// reader also keeps the block before the current one, where memory allows.
    void prepareReread(std::uint32_t column);
    [[nodiscard]] std::uint64_t rereadOffset() const { return rereadOffset_; }
    /// Moves the read position to a recorded offset, so that the next `readField` returns `column` again. Back at
    /// `rereadOffset`, `rowsRead` is what it was when the reader passed that delimiter, so that no row that is read
    /// again counts twice.
    Status seekReadPosition(std::uint64_t offset, std::uint32_t column);

    /// Ranges of rejected rows, kept by the load that owns the reader.
    [[nodiscard]] std::vector<BulkByteRange>& failedRanges() { return failedRanges_; }
    /// Copies bytes [start, end) of the data file into the failed-rows file; nothing without one. A read error, and a
    /// data file that ends before `end`, fail.
    Status copyToFailedRows(std::uint64_t start, std::uint64_t end);
    /// Copies every range of `failedRanges` in order; the first failure stops.
    Status copyFailedRows();

    void setReadHook(ReadHook hook) { readHook_ = std::move(hook); }

    /// Reads the block that follows the current one at the data file's present position and makes it current,
    /// without the read hook, byte swapping or the block kept for re-reads.
    Status readNextBlockPlain(const std::byte*& block, std::uint32_t& units);

private:
    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        /// Units held; fewer than a block's units only in the last block of the file.
        std::uint32_t units = 0;
        /// The block of the file that it holds, or `noBlock`.
        std::uint64_t number = noBlock;
    };

    /// What the next call does before anything else.
    enum class Resume {
        /// Read the first block and step over a byte-order mark.
        First,
        /// Begin a row at the read position: the first field of the data, or the field behind skipped rows.
        RowStart,
        /// Step over the delimiter at the read position.
        Delimiter,
        /// Go on with a field returned in part, at the start of the next block.
        Text,
        End,
    };

    static constexpr std::uint64_t noBlock = ~std::uint64_t(0);

    /// Posts exhausted memory when it answers null.
    static std::unique_ptr<std::byte[]> allocateBytes(std::size_t size);
    /// Each byte as the unit of the same value, which the file layer narrows back to the same byte.
    static std::u16string widenBytes(std::string_view bytes);

    Status openData(const BulkFileName& dataFile);
    Status readDescription(const BulkFileName& dataFile, std::optional<std::u16string_view> descriptionFile);
    Status openLogFiles(const BulkFileName& logFile, const BulkFileName& failedRowsFile);
    Status allocateBlocks(std::uint32_t readBufferKilobytes, const BulkOptions& options);
    void resetReadState();

    // Blocks
    Status readBlock(std::uint64_t number, Block& block);
    /// Makes the block current, reading it unless it is held, and reads the next one ahead when it is full.
    Status makeCurrent(std::uint64_t number);
    Status nextBlock();
    Status callReadHook();
    /// A buffer that holds neither of the two blocks; the one farthest from `keep` when all are taken.
    [[nodiscard]] std::size_t slotFor(std::uint64_t keep, std::uint64_t alsoKeep) const;
    [[nodiscard]] const Block& current() const { return blocks_[current_]; }
    [[nodiscard]] const Block* heldBlock(std::uint64_t number) const;
    [[nodiscard]] bool currentIsFull() const { return current().units == blockUnits_; }
    [[nodiscard]] std::uint32_t unitAt(const Block& block, std::uint32_t index) const {
        if (unitBytes_ == 1) {
            return std::to_integer<std::uint32_t>(block.bytes[index]);
        }
        // UTF-16 text is held little-endian, as the pieces hand it out.
        const std::byte* unit = block.bytes.get() + std::size_t(index) * 2;
        return std::to_integer<std::uint32_t>(unit[0]) | std::to_integer<std::uint32_t>(unit[1]) << 8;
    }
    /// The first unit at or behind `from` that is a field or record delimiter, or the block's end.
    [[nodiscard]] std::uint32_t findDelimiter(const Block& block, std::uint32_t from) const;
    /// The unit `ahead` units behind the read position, also in the next block; nothing at the end of the data.
    [[nodiscard]] std::optional<std::uint32_t> peek(std::uint32_t ahead) const;
    [[nodiscard]] std::uint64_t offsetOf(std::uint64_t block, std::uint32_t unit) const;
    [[nodiscard]] std::uint64_t offsetHere() const { return offsetOf(current().number, position_); }
    /// Moves into the next block when the read position is at the end of the current one; `more` is false at the end
    /// of the data.
    Status ensureUnit(bool& more) {
        if (position_ < current().units) [[likely]] {
            more = true;
            return Status::Ok;
        }
        return enterNextBlock(more);
    }
    Status enterNextBlock(bool& more);
    Status advance(std::uint32_t units);
    Status stepInReference();
    Status continueInReference();
    Status seekDataFile(std::uint64_t offset);

    // Fields
    Status readOneField(BulkField& field);
    /// Goes on from the field just read, which is not at the end and not of the wanted column, to the wanted one.
    Status readToWantedColumn(BulkField& field);
    /// Fills `plainStart_` and `plainDelimiter_` for the delimiters.
    void classifyBytes();
    /// In 8-bit data, a field delimiter at the read position and behind it, in the same block, a byte in
    /// `plainStart_`: the next field is an unquoted value that the general steps would scan right away.
    [[nodiscard]] bool plainFieldFollows() const;
    /// The width of a record delimiter at the read position that a byte in `plainStart_` follows in the same block,
    /// when the data is 8-bit and no re-read or skip is under way; 0 otherwise.
    [[nodiscard]] std::uint32_t plainRowFollows() const;
    /// Makes the row that begins at byte offset `start` current, behind its record delimiter.
    void enterRow(std::uint64_t start);
    Status startReading();
    Status skipByteOrderMark();
    Status stepOverDelimiter(BulkField& field, bool& fieldFollows, bool& afterFieldDelimiter);
    Status startField(BulkField& field, bool afterFieldDelimiter);
    Status skipBlanks(bool& more);
    Status skipComment(bool block);
    Status scanUnquoted(BulkField& field, bool continuing, bool hexPrefix);
    class QuotedPiece;
    Status scanQuoted(BulkField& field, std::uint32_t pieceStart, std::uint32_t scanFrom);
    Status quoteEndsBlock(BulkField& field, QuotedPiece& piece, std::uint32_t quote);
    void blockEndsInQuotes(BulkField& field, QuotedPiece& piece);
    void resumeQuotedIn(std::uint32_t scanSkip);
    /// The block after the current one when it holds data.
    [[nodiscard]] const Block* nextHeldBlock() const;
    Status continueText(BulkField& field);
    [[nodiscard]] bool fieldEndsAtStartOf(const Block& next) const;
    [[nodiscard]] bool startsReference() const;
    Status readReference(BulkField& field);
    Status decodeReferenceName(std::u16string& name) const;
    Status openSideFile(std::u16string_view name);
    void closeSideFile();
    Status readSideFile(BulkField& field);
    void setPiece(BulkField& field, const std::byte* data, std::size_t units, bool continued) const;
    void deliverEnd(BulkField& field);
    [[nodiscard]] bool isBlank(std::uint32_t unit) const;
    [[nodiscard]] bool isFieldDelimiter(std::uint32_t unit) const;
    [[nodiscard]] bool isRecordDelimiter(std::uint32_t unit) const;
    [[nodiscard]] bool delivering() const;
    [[nodiscard]] bool isBinaryColumn(std::uint32_t number) const;
    [[nodiscard]] std::int32_t sideFileCodePage(std::uint32_t number) const;
    Status malformed(std::uint64_t offset) const;

    Status skip(std::uint32_t count, bool countAsSkipped);
    /// Notes the delimiter that a prepared re-read goes back to, and the rows counted when the reader passed it.
    void recordRereadOffset(std::uint64_t offset);

    OsFile dataFile_;
    OsFile failedRowsFile_;
    OsFile logFile_;
    OsFile lobFile_;
    std::u16string dataFileNameW_;
    std::string dataFileName_;
    bool dataNameIsWide_ = false;

    BulkDescription description_;

    std::array<Block, 3> blocks_;
    std::size_t current_ = 0;
    /// Two blocks, or three once a re-read was prepared.
    std::size_t blocksInUse_ = 2;
    std::uint32_t blockSize_ = 0;
    std::uint32_t blockUnits_ = 0;
    std::uint32_t unitBytes_ = 1;
    std::uint64_t nextReadOffset_ = 0;
    bool swapBytes_ = false;

    Resume resume_ = Resume::First;
    /// For `Resume::Text`: the field is quoted; the scan of the next piece begins so many units into it.
    bool resumeQuoted_ = false;
    std::uint32_t resumeScanSkip_ = 0;
    /// The closing quote of the field returned last is the first unit of the next block.
    bool pendingQuote_ = false;
    /// The content of the open side file continues.
    bool sideFileActive_ = false;
    std::uint32_t position_ = 0;
    std::uint32_t dataStart_ = 0;

    std::unique_ptr<std::byte[]> unescaped_;
    std::unique_ptr<std::byte[]> lobBuffer_;
    std::uint32_t lobValid_ = 0;
    bool lobStarted_ = false;
    std::int32_t lobCodePage_ = 0;
    std::u16string lobPath_;
    std::size_t lobDirLength_ = 0;
    bool lobDirKnown_ = false;

    std::uint32_t rowsToSkip_ = 0;
    bool skipping_ = false;
    /// A row has begun and its record delimiter has not been passed.
    bool rowOpen_ = false;
    bool rejecting_ = false;
    std::uint64_t rejectedRowStart_ = 0;
    std::int32_t rereadColumn_ = -1;
    std::uint64_t rereadOffset_ = 0;
    /// Set once `rereadOffset` has been recorded.
    std::optional<std::uint32_t> rowsReadAtReread_;

    std::vector<BulkByteRange> failedRanges_;
    ReadHook readHook_;
    std::unique_ptr<std::byte[]> copyBuffer_;

    char fieldDelimiter_ = ',';
    /// 0: a line feed ends a row, and a carriage return in front of it belongs to the line end.
    char recordDelimiter_ = 0;
    /// The bytes that can only begin an unquoted value: no blank, delimiter, quote, comment, reference or
    /// hexadecimal prefix starts with them.
    std::array<bool, 256> plainStart_{};
    /// The field delimiter is no blank.
    bool plainDelimiter_ = false;
};

} // namespace vantorel
