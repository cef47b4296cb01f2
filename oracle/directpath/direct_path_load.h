#pragma once

#include "oracle/directpath/column_values.h"
#include "oracle/directpath/stream_writer.h"
#include "oracle/ttc/buffer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

class BaseErrorList;
class BulkLoadFile;
class BulkRowSource;
struct BulkField;
class ZoICUHandleCache;

/// The stream level with which a statement starts; the server may lower it, to no less than 200.
inline constexpr std::uint16_t directPathDefaultStreamLevel = 300;
inline constexpr std::uint16_t directPathLeastStreamLevel = 200;
/// The stream length travels in three bytes.
inline constexpr std::size_t directPathLargestBuffer = 0xFFFFFF;
inline constexpr std::size_t directPathDefaultBuffer = 256000;

/// The bit of the connection's BulkLoadOptions that asks servers from version 112000 on for the newer prepare.
inline constexpr std::uint32_t bulkLoadOptionNewPrepare = 128;
inline constexpr std::int32_t directPathNewPrepareVersion = 112000;

/// What a load keeps of its statement: the cursor number and the stream level are the statement's own fields, which
/// outlive the load.
struct DirectPathCursor {
    std::int16_t& cursorId;
    std::uint16_t& streamLevel;
    /// Rows that the server has taken, from the replies of the stream calls.
    std::uint64_t rowsLoaded = 0;
    /// Cleared when the prepare's status record reports no data.
    bool resultOpen = false;
};

/// How a load runs.
struct DirectPathLoadOptions {
    /// For each table column, the 1-based source field that feeds it; empty takes fields 1 to n in order. The
    /// fields rise from column to column, except that the last column may take an earlier field again when the
    /// source is a data file, which reads it a second time.
    std::vector<std::uint32_t> columnMap;
    /// Top bits are ignored: -1 allows 2^31 - 1.
    std::int32_t errorTolerance = -1;
    std::int32_t warningTolerance = -1;
    /// The load ends when this many source rows have been read; 0 for no limit.
    std::uint32_t rowLimit = 0;
    /// The connection's BulkLoadBufferSize; kept between one packet and 16777215 bytes.
    std::size_t bufferSize = directPathDefaultBuffer;
    /// Set when the load stopped for its tolerances; may be null.
    bool* toleranceExceeded = nullptr;
    /// The data file, when the source is one, whose log receives the new diagnostics and the summary.
    BulkLoadFile* logFile = nullptr;
};

/// The direct-path load of one table on one cursor: the prepare (call 0x80) that describes the table, the streams
/// (call 0x81) that carry the rows, and the end (call 0x82) that commits or discards them. Every packet of a stream
/// call is sealed as any other DATA packet of the session. One load runs at a time on its statement's buffers.
class DirectPathLoad {
public:
    /// Sends a built request and reads its reply: the statement's reader with break recovery.
    using Exchange = std::function<TTCStatus(TTCExpectation, const TTCReplyOutputs&)>;
    /// Reads the column descriptions at the read position (the describe information of a reply), and reports its
    /// own failures.
    using DescribeReader = std::function<TTCStatus(std::vector<DirectPathColumn>&)>;

    DirectPathLoad(TTCBuffer& call, DirectPathCursor& cursor, Exchange exchange = {});

    /// Opens the direct-path cursor on the table and learns its columns and the server's stream size. `options` are
    /// the connection's BulkLoadOptions.
    [[nodiscard]] TTCStatus prepare(std::optional<std::u16string_view> schema, std::u16string_view table,
                                    std::span<const std::u16string_view> columns, std::uint32_t options,
                                    const DescribeReader& readDescribe);

    /// Sends the rows of the source. The statement's diagnostics count against the tolerances and receive the
    /// row's diagnostics. 0, 1 without a converter cache, -1 when the source failed or memory ran out, or the status
    /// of the failing call, after which the caller aborts the load.
    [[nodiscard]] TTCStatus sendRows(BulkRowSource& source, const DirectPathSessionFacts& facts,
                                     const ConversionContext& context, BaseErrorList& diagnostics,
                                     const DirectPathLoadOptions& options);

    [[nodiscard]] TTCStatus finish() { return end(EndOption::Finish); }
    [[nodiscard]] TTCStatus abort() { return end(EndOption::Abort); }

    [[nodiscard]] const std::vector<DirectPathColumn>& columns() const { return columns_; }
    void setColumns(std::vector<DirectPathColumn> columns) { columns_ = std::move(columns); }

    /// The bytes of stream data that one call carries for a buffer of `bufferSize` bytes: each packet slot keeps
    /// room for the transform's trailer, and the call header takes its share.
    [[nodiscard]] std::size_t streamCapacity(std::size_t bufferSize) const;

private:
    enum class EndOption : std::uint8_t { Abort = 1, Finish = 2 };

    class RowLoop;

    [[nodiscard]] TTCStatus end(EndOption option);
    [[nodiscard]] TTCStatus sendStream(ByteView data);
    [[nodiscard]] TTCStatus run(TTCExpectation expect, const TTCReplyOutputs& outputs);
    [[nodiscard]] TTCStatus readPrepareReply(const DescribeReader& readDescribe);
    [[nodiscard]] std::size_t streamHeaderSize() const;
    void putNameEntry(std::u16string_view name, std::uint8_t kind);

    TTCBuffer& call_;
    DirectPathCursor& cursor_;
    Exchange exchange_;
    std::vector<DirectPathColumn> columns_;
};

} // namespace vantorel
