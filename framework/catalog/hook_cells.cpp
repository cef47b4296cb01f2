#include "framework/catalog/hook_cells.h"

#include "framework/convert/data_types.h"
#include "framework/fetch/column_delivery.h"
#include "support/text/stepping.h"

#include <array>

namespace vantorel {
namespace {

constexpr std::size_t longestText = 3001;
constexpr std::size_t longestBinary = 8000;

Status readInto(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, ByteSpan room, SQLLEN& length) {
    beginColumn(statement);
    BaseOutString output(room.data(), static_cast<SQLLEN>(room.size()), &length, nullptr, sizeof(char16_t));
    return statement.getColumnData(column, cType, output);
}

/// The length that a driver reports is that of the whole value, or SQL_NO_TOTAL.
bool wasCut(SQLLEN length, std::size_t room) {
    return length < 0 || static_cast<std::size_t>(length) > room;
}

template <typename Value, typename Cell = Value>
Status readNumber(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, CatalogCell& cell) {
    Value value{};
    SQLLEN length = 0;
    RETURN_IF_FAILED(readInto(statement, column, cType, writableBytesOf(&value, sizeof value), length));
    if (length != SQL_NULL_DATA) {
        cell = Cell{value};
    }
    return Status::Ok;
}

Status readHookText(BaseStatement& statement, SQLUSMALLINT column, CatalogCell& cell) {
    std::array<char16_t, longestText + 1> text;
    SQLLEN length = 0;
    RETURN_IF_FAILED(readInto(statement, column, SQL_C_WCHAR, writableBytesOf(text.data(), sizeof text), length));
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    if (wasCut(length, longestText * sizeof(char16_t))) {
        text.back() = 0;
        cell = std::u16string(text.data(), zoWholeLength(std::u16string_view(text.data())));
    } else {
        cell = std::u16string(text.data(), static_cast<std::size_t>(length) / sizeof(char16_t));
    }
    return Status::Ok;
}

Status readBytes(BaseStatement& statement, SQLUSMALLINT column, CatalogCell& cell) {
    std::array<std::byte, longestBinary> bytes{};
    SQLLEN length = 0;
    RETURN_IF_FAILED(readInto(statement, column, SQL_C_BINARY, bytes, length));
    if (length != SQL_NULL_DATA) {
        cell = std::vector(bytes.begin(), wasCut(length, bytes.size()) ? bytes.end() : bytes.begin() + length);
    }
    return Status::Ok;
}

} // namespace

Status readCatalogColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT sqlType, CatalogCell& cell) {
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
        return readNumber<SQLSMALLINT, std::int64_t>(statement, column, SQL_C_SSHORT, cell);
    case SQL_INTEGER:
        return readNumber<SQLINTEGER, std::int64_t>(statement, column, SQL_C_SLONG, cell);
    case SQL_BIGINT:
        return readNumber<std::int64_t>(statement, column, SQL_C_SBIGINT, cell);
    case SQL_REAL:
        return readNumber<float>(statement, column, SQL_C_FLOAT, cell);
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return readNumber<double>(statement, column, SQL_C_DOUBLE, cell);
    default:
        return isBinaryType(sqlType) ? readBytes(statement, column, cell) : readHookText(statement, column, cell);
    }
}

} // namespace vantorel
