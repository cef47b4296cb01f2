// SQLGetFunctions and SQLNativeSql, which the driver answers without its server.

#include "framework/connection/connection.h"
#include "framework/diag/in_string.h"
#include "framework/sqltext/sql_string.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr SQLUSMALLINT odbc2FunctionCount = 100;
constexpr SQLUSMALLINT bitsPerEntry = 16;

bool offersFunction(const BaseConnection& connection, SQLUSMALLINT function) {
    const bool hidden = (function == SQL_API_SQLEXTENDEDFETCH && connection.has(Workaround::HideExtendedFetch)) ||
                        (function == SQL_API_SQLSETDESCFIELD && connection.has(Workaround::HideSetDescField));
    return !hidden && connection.isFunctionSupported(function);
}

void fillFunctionBitmap(const BaseConnection& connection, SQLUSMALLINT* bitmap) {
    std::fill_n(bitmap, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, 0);
    for (SQLUSMALLINT function = 0; function < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * bitsPerEntry; ++function) {
        if (offersFunction(connection, function)) {
            bitmap[function / bitsPerEntry] |= static_cast<SQLUSMALLINT>(1U << function % bitsPerEntry);
        }
    }
}

} // namespace

SQLRETURN BaseConnection::sqlGetFunctions(SQLUSMALLINT function, SQLUSMALLINT* supported) {
    return runApi(SQL_API_SQLGETFUNCTIONS, [&] {
        if (supported == nullptr) {
            return Status::Ok;
        }
        if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
            fillFunctionBitmap(*this, supported);
        } else if (function == SQL_API_ALL_FUNCTIONS) {
            for (SQLUSMALLINT each = 0; each < odbc2FunctionCount; ++each) {
                supported[each] = offersFunction(*this, each);
            }
        } else {
            *supported = offersFunction(*this, function);
        }
        return Status::Ok;
    });
}

SQLRETURN BaseConnection::sqlNativeSql(SQLWCHAR* input, SQLINTEGER inputLength, SQLWCHAR* output, SQLINTEGER capacity,
                                       SQLINTEGER* outputLength) {
    return runApi(SQL_API_SQLNATIVESQL, [&] {
        const BaseInStringW given(input, inputLength);
        RETURN_IF_FAILED(given.isNull() ? fail(Error::InvalidNullPointer) : given.check());
        BaseSqlStringW text;
        EscapeOutcome outcome;
        RETURN_IF_FAILED(text.assign(given));
        RETURN_IF_FAILED(preTranslateSql(text));
        RETURN_IF_FAILED(translateEscapes(text, EscapePurpose::NativeSql, outcome));
        RETURN_IF_FAILED(afterNativeSql(text));
        BaseOutString::ofCharacters(output, capacity, outputLength).setTextW(text);
        return Status::Ok;
    });
}

} // namespace vantorel
