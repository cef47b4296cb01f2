/*
 * Feeds bulk-load code from memory, field by field and row by row. The caller passes the same
 * BulkField back each time: its continued flag decides whether readField resumes the value at
 * offset_ or moves on. A reset field returned with Status::Ok marks the end.
 */
#pragma once

#include "framework/bulk/bulk_row_source.h"

#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

/// Rows of fields in memory; a missing field is NULL. Fields longer than `pieceSize` come in pieces.
class TestRows : public BulkRowSource {
public:
    using Row = std::vector<std::optional<std::string>>;

    explicit TestRows(std::vector<Row> rows, std::int32_t codePage = 106, std::size_t pieceSize = 1 << 20)
        : rows_(std::move(rows)), codePage_(codePage), pieceSize_(pieceSize) {}

    Status readField(BulkField& field) override {
        if (field.continued) {
            return nextPiece(field);
        }
        if (row_ < rows_.size() && column_ + 1 < rows_[row_].size()) {
            ++column_;
        } else {
            ++row_;
            column_ = 0;
            // nextPiece indexes column 0 unchecked, so empty rows are skipped; rowStart_ still
            // counts them.
            while (row_ < rows_.size() && rows_[row_].empty()) {
                ++row_;
            }
            if (row_ >= rows_.size()) {
                rowStart_ = rows_.size() + 1;
                field = {};
                return Status::Ok;
            }
            previousRowStart_ = rowStart_;
            rowStart_ = row_ + 1;
            ++rowsRead_;
        }
        currentColumn_ = static_cast<std::uint32_t>(column_ + 1);
        offset_ = 0;
        return nextPiece(field);
    }

    Status rejectRow(BulkField& field) override {
        ++rejected;
        // Past the last column, so that readField moves to the next row; needs a current row.
        column_ = rows_[row_].size();
        field = {};
        return readField(field);
    }

    int rejected = 0;

private:
    Status nextPiece(BulkField& field) {
        const std::optional<std::string>& value = rows_[row_][column_];
        field.codePage = codePage_;
        field.isNull = !value.has_value();
        if (!value) {
            // Gives a NULL a valid data pointer despite its length of 0.
            static const std::byte nothing{};
            field.data = &nothing;
            field.length = 0;
            field.continued = false;
            return Status::Ok;
        }
        const std::size_t part = std::min(pieceSize_, value->size() - offset_);
        field.data = reinterpret_cast<const std::byte*>(value->data()) + offset_;
        field.length = part;
        offset_ += part;
        // With pieces of 4, 10 bytes come as 4, 4 and 2; 8 bytes end with the second piece.
        field.continued = offset_ < value->size();
        return Status::Ok;
    }

    std::vector<Row> rows_;
    std::int32_t codePage_;
    std::size_t pieceSize_;
    // The largest value fails readField's bounds check, and the first ++row_ wraps it to 0.
    std::size_t row_ = static_cast<std::size_t>(-1);
    std::size_t column_ = 0;
    std::size_t offset_ = 0;
};

} // namespace vantorel::test
