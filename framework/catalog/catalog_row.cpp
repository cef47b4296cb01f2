/*
 * Reads and sets the cells of a catalog row by type, and orders rows by a list of sort keys. The
 * keys are compared in turn until one differs, and sorting rests on the same comparison.
 */
#include "framework/catalog/catalog_row.h"

#include "support/text/compare.h"

#include <algorithm>

namespace vantorel {
namespace {

int compareNumbers(std::int64_t first, std::int64_t second) {
    // The difference of two 64-bit numbers could overflow, so the two comparisons are subtracted
    // instead: 5 and 9 give 0 - 1 = -1.
    return static_cast<int>(first > second) - static_cast<int>(first < second);
}

int compareCells(const CatalogRow& first, const CatalogRow& second, const CatalogSortKey& key) {
    const std::size_t column = key.column;
    // If only the second is NULL this gives 1 - 0, which puts the first row after it; two NULLs
    // give 0, and the next key decides.
    if (first.isNull(column) || second.isNull(column)) {
        return static_cast<int>(second.isNull(column)) - static_cast<int>(first.isNull(column));
    }
    if (std::holds_alternative<std::u16string>(first.cell(column))) {
        return strCompareIntl(first.text(column), second.text(column));
    }
    // A rank applies to numbers only, and its results must be small enough to subtract as `int`.
    return key.rank != nullptr ? key.rank(first.number(column)) - key.rank(second.number(column))
                               : compareNumbers(first.number(column), second.number(column));
}

} // namespace

std::int64_t CatalogRow::number(std::size_t column) const {
    const auto* const value = std::get_if<std::int64_t>(&cell(column));
    return value != nullptr ? *value : 0;
}

std::u16string_view CatalogRow::text(std::size_t column) const {
    const auto* const value = std::get_if<std::u16string>(&cell(column));
    return value != nullptr ? std::u16string_view(*value) : std::u16string_view();
}

void CatalogRow::setNumber(std::size_t column, std::optional<std::int64_t> value) {
    if (value) {
        cell(column) = *value;
    } else {
        setNull(column);
    }
}

void CatalogRow::setNullIfEqual(std::size_t column, std::int64_t value) {
    // `number` gives 0 for a text cell too, so this is meant for number columns.
    if (number(column) == value) {
        setNull(column);
    }
}

int compareCatalogRows(const CatalogRow& first, const CatalogRow& second, std::span<const CatalogSortKey> keys) {
    for (const CatalogSortKey& key : keys) {
        if (const int order = compareCells(first, second, key); order != 0) {
            return order;
        }
    }
    return 0;
}

void sortCatalogResult(std::span<CatalogRow> rows, std::span<const CatalogSortKey> keys) {
    std::stable_sort(rows.begin(), rows.end(), [keys](const CatalogRow& first, const CatalogRow& second) {
        return compareCatalogRows(first, second, keys) < 0;
    });
}

} // namespace vantorel
