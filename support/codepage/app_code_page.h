#pragma once

// The code page of the application's 8-bit text. It comes from the first of these that sets IANAAppCodePage or the
// older AppCodePage: the connection string, the data source, the ODBC section of .odbc.ini, and that of .odbcinst.ini.
// It is ISO-8859-1 otherwise. The files count as they were when the library was loaded.

#include <cstdint>

#pragma GCC visibility push(default)
extern "C" {

/// Lengths count elements. When the string names a data source before it settles the code page, `*dsn` receives a
/// terminated copy of the name for `ucnv_free`. `dsn` may be null; `*dsn` must be.
std::int32_t ucnvGetAppCodePageW(const char16_t* connectString, std::int32_t length, char16_t** dsn);
std::int32_t ucnvGetAppCodePage(const char* connectString, std::int32_t length, char** dsn);

/// `dsn` may be null.
std::int32_t ucnvGetAppCodePageFromDSN(const char* dsn);

/// What the connection string alone says, or `noCodePage`.
std::int32_t ucnvUnicodeIANAAppCodePage(const char16_t* text, std::int32_t length, char16_t** dsn);
std::int32_t ucnvAnsiIANAAppCodePage(const char* text, std::int32_t length, char** dsn);

void ucnv_free(const void* block);

/// Whether the text starts with the keyword, given in both cases, as far as the text goes.
int ucnvEquals(const char16_t* text, const char16_t* end, const char* upper, const char* lower);

/// Reads "=" and a decimal number, and advances over them. An empty value is 0; anything else is `noCodePage`.
std::int32_t ucnvGetNumericValue(const char16_t** position, const char16_t* end);
}
#pragma GCC visibility pop
