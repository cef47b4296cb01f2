#pragma once

// The ODBC headers, and the little that the framework adds to them.

#include "support/base/status.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace vantorel {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the drivers speak UTF-16");

/// Asks the exported function to issue the call once more. It never reaches an application.
constexpr SQLRETURN sqlReissueCall = -5;

/// Calls once more when the operation asks for it. A second such request is a failure.
template <typename Call>
SQLRETURN reissueOnRequest(const Call& call) {
    // The call has one place, so that the compiler can put it inline whole.
    for (bool again = false;; again = true) {
        const SQLRETURN result = call();
        if (result != sqlReissueCall) [[likely]] {
            return result;
        }
        if (again) {
            return SQL_ERROR;
        }
    }
}

constexpr SQLRETURN toSqlReturn(Status status) {
    return failed(status) ? SQL_ERROR : SQL_SUCCESS;
}

constexpr SQLRETURN toSqlReturn(SQLRETURN result) {
    return result;
}

constexpr bool isSqlSuccess(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

inline const char16_t* asUtf16(const SQLWCHAR* text) {
    return reinterpret_cast<const char16_t*>(text);
}

inline char16_t* asUtf16(SQLWCHAR* text) {
    return reinterpret_cast<char16_t*>(text);
}

/// For calling an ODBC function with a text of our own; input texts are never written although they are not const.
inline SQLWCHAR* asSqlWide(const char16_t* text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text));
}

/// Attribute functions pass an integer in the place of the pointer.
inline SQLULEN attributeAsInteger(SQLPOINTER value) {
    return reinterpret_cast<SQLULEN>(value);
}

inline SQLPOINTER integerAsAttribute(SQLULEN value) {
    return reinterpret_cast<SQLPOINTER>(value);
}

} // namespace vantorel
