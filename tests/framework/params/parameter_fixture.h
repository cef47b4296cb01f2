#pragma once

#include "tests/framework/memory_driver/memory_fixture.h"

#include <string>
#include <vector>

namespace vantorel::test {

/// The arguments of SQLBindParameter behind the number.
struct Binding {
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN size = 20;
    SQLSMALLINT digits = 0;
    const void* value = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* length = nullptr;
    SQLSMALLINT direction = SQL_PARAM_INPUT;
};

inline Binding integerAt(const SQLINTEGER* value, SQLLEN* length = nullptr) {
    return {.cType = SQL_C_SLONG, .sqlType = SQL_INTEGER, .value = value, .length = length};
}

class ParameterTest : public MemoryDriverTest {
protected:
    void SetUp() override { connect(); }

    /// The application's 8-bit text is UTF-8, as these sources are.
    void connect(std::string_view options = "", SQLULEN odbcVersion = SQL_OV_ODBC3) {
        MemoryDriverTest::connect("IANAAppCodePage=106;" + std::string(options), odbcVersion);
    }

    SQLRETURN bind(SQLUSMALLINT number, const Binding& given) {
        return SQLBindParameter(statement(), number, given.direction, given.cType, given.sqlType, given.size,
                                given.digits, const_cast<void*>(given.value), given.bufferLength, given.length);
    }

    SQLLEN rowCount() {
        SQLLEN count = -2;
        statement().require(SQLRowCount(statement(), &count));
        return count;
    }

    /// The first column of a query's rows.
    std::vector<std::string> column(std::string_view query) {
        std::vector<std::string> values;
        for (const std::vector<std::string>& row : run(query)) {
            values.push_back(row.at(0));
        }
        return values;
    }

    /// The hook calls since the last look that start with the word.
    std::vector<std::string> logged(std::string_view word) {
        std::vector<std::string> lines = hookLog();
        std::erase_if(lines, [word](const std::string& line) { return !line.starts_with(word); });
        return lines;
    }
};

} // namespace vantorel::test
