/*
 * Gathers, for one place in the application's bound arrays, the columns whose values are to be
 * sent. Columns without a buffer, read-only columns and those marked SQL_COLUMN_IGNORE are passed
 * over. A length is checked before its column is appended, so a failure leaves the earlier columns
 * in the caller's vector.
 */
#include "framework/fetch/changed_columns.h"

#include "framework/fetch/fetch_plan.h"

#include <algorithm>

namespace vantorel {
namespace {

// The mark counts in either pointer, since a descriptor can keep indicator and length apart.
bool isIgnored(const BoundElement& element) {
    const auto saysIgnore = [](const SQLLEN* length) {
        return length != nullptr && loadUnaligned<SQLLEN>(length) == SQL_COLUMN_IGNORE;
    };
    return saysIgnore(element.indicator) || saysIgnore(element.octetLength);
}

Status checkLength(const PlannedBinding& binding, SQLLEN length) {
    // A fetch that had to cut a value leaves its whole length behind, and the buffer holds only its beginning.
    if (isVariableLengthCType(binding.cType) && binding.capacity > 0 && length > binding.capacity) {
        // With a capacity of 10, a length of 25 fails here, while a capacity of 0 leaves only the
        // general check.
        return fail(Error::InvalidStringLength);
    }
    return checkInputLength(length);
}

} // namespace

Status findChangedColumns(BaseStatement& statement, std::size_t position, std::vector<ChangedColumn>& columns) {
    const std::size_t last = std::min<std::size_t>(statement.ard().count(), statement.result.visibleColumnCount());
    for (std::size_t number = 1; number <= last; ++number) {
        if (statement.ard().record(number).dataPtr == nullptr ||
            statement.ird().record(number).updatable == SQL_ATTR_READONLY) {
            continue;
        }
        const PlannedBinding binding = planBinding(statement, static_cast<SQLUSMALLINT>(number));
        const BoundElement element = binding.rows[position];
        if (isIgnored(element)) {
            continue;
        }
        const ChangedColumn column{binding.column, binding.cType, element, element.inputLength()};
        // SQL_NULL_DATA and the marks of data at execution are no byte counts, so they skip the
        // check.
        if (column.hasValueInBuffer()) {
            RETURN_IF_FAILED(checkLength(binding, column.length));
        }
        columns.push_back(column);
    }
    return Status::Ok;
}

} // namespace vantorel
