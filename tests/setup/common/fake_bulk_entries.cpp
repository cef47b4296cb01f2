// Stands in for a driver library whose export gives no diagnostics: it fails, or succeeds with information when the
// table's name begins with "i".

#include <sql.h>

#include <cstdint>

extern "C" [[gnu::visibility("default")]] SQLRETURN
ExportTableToFile(void*, const char* table, const char*, std::int32_t, std::int32_t, std::int32_t, const char*) {
    return table[0] == 'i' ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

extern "C" [[gnu::visibility("default")]] char* getConnectionErrors(void*) {
    return nullptr;
}
