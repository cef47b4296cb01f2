/*
 * Stores text as its raw UTF-16 bytes, and creates the shared database on first use; callers lock
 * its mutex themselves.
 */
#include "tests/framework/memory_driver/memory_database.h"

#include "support/base/bytes.h"

namespace vantorel::test {

MemoryValue memoryText(std::u16string_view text) {
    return std::string(charsOf(bytesOf(text)));
}

MemoryDatabase& MemoryDatabase::instance() {
    static MemoryDatabase database;
    return database;
}

} // namespace vantorel::test
