#include "framework/params/bound_value.h"

#include "framework/convert/data_types.h"
#include "framework/params/messages.h"
#include "support/codepage/handle_cache.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

std::size_t terminatedSize(const BaseConnection& connection, SQLSMALLINT cType, const void* data) {
    const auto* const text = static_cast<const char*>(data);
    if (cType != SQL_C_WCHAR || !isUtf16CodePage(connection.conversion.wideCodePage)) {
        return std::strlen(text);
    }
    std::size_t size = 0;
    while (loadUnaligned<char16_t>(text + size) != 0) {
        size += sizeof(char16_t);
    }
    return size;
}

} // namespace

std::size_t largestCharacterSizeOfCType(BaseStatement& statement, SQLSMALLINT cType) {
    if (!isTextCType(cType)) {
        return 1;
    }
    const std::int32_t codePage = codePageOfCType(statement.connection(), cType);
    if (isUtf16CodePage(codePage)) {
        return sizeof(char16_t);
    }
    if (codePage == codePageUtf8) {
        // The converter's own figure is for one UTF-16 unit, and so leaves out the characters that take two.
        constexpr std::size_t longestUtf8Character = 4;
        return longestUtf8Character;
    }
    return std::max<std::size_t>(statement.statementConverterCache().getCharSizes(codePage).maximum, 1);
}

Status checkDefaultParameter(const BaseConnection& connection, SQLLEN length) {
    if (length == SQL_DEFAULT_PARAM && !connection.driver.acceptsDefaultParams) {
        return fail(Error::InvalidDefaultParameter, ParamsMessage::DefaultNotSupported);
    }
    return Status::Ok;
}

Status resolveInputLength(const BaseConnection& connection, SQLUSMALLINT number, SQLSMALLINT cType, const void* data,
                          SQLLEN& length) {
    if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        return Status::Ok;
    }
    if (data == nullptr) {
        return fail(Error::CountFieldIncorrect, ParamsMessage::NotBound, number);
    }
    if (!isVariableLengthCType(cType)) {
        length = cTypeProperties(cType).size;
    } else if (length == SQL_NTS) {
        length = static_cast<SQLLEN>(terminatedSize(connection, cType, data));
    } else if (length < 0) {
        return fail(Error::InvalidStringLength, ParamsMessage::InvalidLength, number);
    }
    return Status::Ok;
}

} // namespace vantorel
