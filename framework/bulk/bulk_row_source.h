#pragma once

// Where a load takes its rows from: a data file, or the bound parameter arrays of a statement. A load reads a source
// field by field and gives up the rows that it cannot insert.

#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantorel {

class BulkLoadFile;

/// One field of a row, or one piece of a long field.
struct BulkField {
    /// Null at the end of the data, and only there. Valid until the next call on the source.
    const std::byte* data = nullptr;
    /// In bytes.
    std::size_t length = 0;
    /// More pieces of the same field follow. The caller passes the field back as it received it, so that the next
    /// call continues the field.
    bool continued = false;
    /// A NULL field has no value; an empty value is not NULL.
    bool isNull = false;
    /// The IANA number of the piece's encoding; `bulkRawCodePage` (0) for raw bytes.
    std::int32_t codePage = 0;

    [[nodiscard]] bool atEnd() const { return data == nullptr; }
};

/// Hands out rows one field at a time. The field's column is `currentColumn`; a change of `rowStart` tells that a new
/// row began.
class BulkRowSource {
public:
    BulkRowSource() = default;
    BulkRowSource(const BulkRowSource&) = delete;
    BulkRowSource& operator=(const BulkRowSource&) = delete;
    virtual ~BulkRowSource() = default;

    /// The next field or piece. After a failure the caller abandons the load.
    [[nodiscard]] virtual Status readField(BulkField& field) = 0;

    /// Reads to the end of the current row and gives the row up (a file copies it into its failed-rows file). On
    /// return `field` holds the first field of the next row, or the end of the data, exactly as `readField` would
    /// have returned it; the caller goes on with that field.
    [[nodiscard]] virtual Status rejectRow(BulkField& field) = 0;

    /// 1-based column of the field returned last.
    [[nodiscard]] std::uint32_t currentColumn() const { return currentColumn_; }
    /// Where the current row begins; in a file its byte offset, at the end of the data the offset of the end.
    [[nodiscard]] std::uint64_t rowStart() const { return rowStart_; }
    [[nodiscard]] std::uint64_t previousRowStart() const { return previousRowStart_; }

    /// When not 0, the next `readField` returns the field of this column of the current row and passes over the
    /// fields before it; when the row ends first, it returns the first field of the next row. The wish is cleared
    /// when it is met.
    void setWantedColumn(std::uint32_t column) { wantedColumn_ = column; }
    [[nodiscard]] std::uint32_t wantedColumn() const { return wantedColumn_; }
    /// The NULL flags (1 or 0) of the fields that the last `readField` passed over, in their order.
    [[nodiscard]] std::span<const std::uint8_t> passedNullFlags() const { return passedNulls_; }

    /// The data file that this source reads, which can go back to a field of the current row; none for others.
    [[nodiscard]] virtual BulkLoadFile* rereadableFile() { return nullptr; }

    /// Rows begun so far, those skipped included.
    [[nodiscard]] std::uint32_t rowsRead() const { return rowsRead_; }
    /// Rows passed over by skipping.
    [[nodiscard]] std::uint32_t rowsSkipped() const { return rowsSkipped_; }

protected:
    std::uint32_t currentColumn_ = 0;
    std::uint64_t rowStart_ = 0;
    std::uint64_t previousRowStart_ = 0;
    std::uint32_t wantedColumn_ = 0;
    std::vector<std::uint8_t> passedNulls_;
    std::uint32_t rowsRead_ = 0;
    std::uint32_t rowsSkipped_ = 0;
};

} // namespace vantorel
