#pragma once

#include "framework/diag/odbc.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel {

/// A value of a catalog result. The standard columns hold only NULL, integers and texts.
using CatalogCell = std::variant<std::monostate, std::int64_t, std::u16string, float, double, std::vector<std::byte>>;

/// A row of a catalog result. Columns count from 1, and those of a new row are NULL.
class CatalogRow {
public:
    explicit CatalogRow(std::size_t columnCount) : cells_(columnCount) {}

    std::size_t columnCount() const { return cells_.size(); }
    CatalogCell& cell(std::size_t column) { return cells_[column - 1]; }
    const CatalogCell& cell(std::size_t column) const { return cells_[column - 1]; }

    bool isNull(std::size_t column) const { return std::holds_alternative<std::monostate>(cell(column)); }
    /// 0 for NULL.
    std::int64_t number(std::size_t column) const;
    SQLSMALLINT smallNumber(std::size_t column) const { return static_cast<SQLSMALLINT>(number(column)); }
    /// Empty for NULL.
    std::u16string_view text(std::size_t column) const;

    void setNull(std::size_t column) { cell(column) = std::monostate(); }
    /// None is NULL.
    void setNumber(std::size_t column, std::optional<std::int64_t> value);
    void setText(std::size_t column, std::u16string_view value) { cell(column) = std::u16string(value); }
    /// For a column in which a number stands for NULL.
    void setNullIfEqual(std::size_t column, std::int64_t value);

private:
    std::vector<CatalogCell> cells_;
};

struct CatalogSortKey {
    SQLUSMALLINT column = 0;
    /// Gives the place of a number whose order is not that of its value.
    int (*rank)(std::int64_t) = nullptr;
};

/// Negative, 0 or positive. NULL comes before any value, and texts are ordered by their code points.
int compareCatalogRows(const CatalogRow& first, const CatalogRow& second, std::span<const CatalogSortKey> keys);

/// Rows with equal keys keep their order.
void sortCatalogResult(std::span<CatalogRow> rows, std::span<const CatalogSortKey> keys);

} // namespace vantorel
