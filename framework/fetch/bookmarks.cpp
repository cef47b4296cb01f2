/*
 * Converts between row numbers and bookmarks in the application's C type. Delivery converts the
 * cursor's current row; reading turns the bookmark back into a row, either directly from 32 bits
 * or through the parameter conversion.
 */
#include "framework/fetch/bookmarks.h"

#include "framework/convert/c_to_sql.h"
#include "framework/params/bound_value.h"

#include <limits>

namespace vantorel {
namespace {

// `digits10` is 9 for 32 bits, so the size is 10, the digits of 2147483647.
constexpr SqlDescription bookmarkColumn{.sqlType = SQL_INTEGER,
                                        .size = std::numeric_limits<std::int32_t>::digits10 + 1};

} // namespace

Status deliverRowNumber(BaseStatement& statement, SQLSMALLINT cType, const BaseOutString& output) {
    const std::int64_t row = statement.cursor.currentRow();
    PiecewiseValue whole;
    return convertSqlToC(statement.conversionContext(), bookmarkColumn, cType, ValueSource::of(row), output, whole);
}

Status readFetchBookmark(BaseStatement& statement, std::int64_t& row) {
    const void* const bookmark = statement.options.fetchBookmark;
    if (bookmark == nullptr) {
        return fail(Error::InvalidBookmark);
    }
    const BaseAXDRecord& binding = statement.ard().record(0);
    const SQLSMALLINT cType = binding.dataPtr != nullptr ? binding.conciseType : SQLSMALLINT{SQL_C_DEFAULT};
    if (cType == SQL_C_DEFAULT || cType == SQL_C_BINARY) {
        // The application's pointer need not be aligned for an integer.
        row = loadUnaligned<std::int32_t>(bookmark);
        return Status::Ok;
    }

    // No length accompanies the bookmark, so character data is taken as null-terminated.
    SQLLEN size = SQL_NTS;
    RETURN_IF_FAILED(resolveInputLength(statement.connection(), 0, cType, bookmark, size));
    std::int32_t number = 0;
    std::size_t length = 0;
    RETURN_IF_FAILED(convertCToSql(statement.conversionContext(), cType, bookmarkColumn,
                                   bytesOf(bookmark, static_cast<std::size_t>(size)), ValueTarget::of(number), length));
    // Assigned after the conversion has succeeded; on failure the caller's row is unchanged.
    row = number;
    return Status::Ok;
}

} // namespace vantorel
