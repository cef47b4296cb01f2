#pragma once

#include "tests/framework/memory_driver/memory_fixture.h"

#include <array>

namespace vantorel::test {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

class FetchTest : public MemoryDriverTest {
protected:
    /// The table t (n, word) with the rows (1, 'w1'), (2, 'w2') and so on.
    void createNumbers(int count) {
        run("CREATE TABLE t (n INTEGER KEY, word VARCHAR(20))");
        std::string values;
        for (int number = 1; number <= count; ++number) {
            values += (number == 1 ? "(" : ",(") + std::to_string(number) + ",'w" + std::to_string(number) + "')";
        }
        if (count != 0) {
            run("INSERT INTO t VALUES " + values);
        }
    }

    /// Sets an attribute that the driver must take as it is.
    void set(SQLINTEGER attribute, SQLULEN value) { ASSERT_SQL(statement(), statement().set(attribute, value)); }

    void open(std::string_view sql) {
        statement().require(SQLFreeStmt(statement(), SQL_CLOSE));
        statement().require(statement().execDirect(sql));
    }

    void openAndFetch(std::string_view sql) {
        open(sql);
        ASSERT_SQL(statement(), SQLFetch(statement()));
    }

    /// Binds the columns of t to the arrays below, column-wise.
    void bindRowset(SQLULEN size) {
        set(SQL_ATTR_ROW_ARRAY_SIZE, size);
        statement().require(statement().setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
        statement().require(statement().setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
        statement().require(SQLBindCol(statement(), 1, SQL_C_SLONG, numbers.data(), 0, numberLengths.data()));
        statement().require(SQLBindCol(statement(), 2, SQL_C_CHAR, words, sizeof words[0], wordLengths.data()));
    }

    std::vector<SQLUSMALLINT> firstStatuses(std::size_t count) const {
        return {statuses.begin(), statuses.begin() + count};
    }

    /// The SQLSTATE with which a call failed, else its result.
    std::string failure(SQLRETURN result) {
        return result == SQL_ERROR ? statement().states().at(0) : "result " + std::to_string(result);
    }

    static constexpr std::size_t mostRows = 10;
    std::array<SQLINTEGER, mostRows> numbers{};
    std::array<SQLLEN, mostRows> numberLengths{};
    char words[mostRows][8] = {};
    std::array<SQLLEN, mostRows> wordLengths{};
    std::array<SQLUSMALLINT, mostRows> statuses{};
    SQLULEN fetched = 0;
};

/// Repeats a call until it is done, and counts how often it was not.
template <typename Call>
SQLRETURN poll(Call call, int& suspensions) {
    SQLRETURN result = call();
    for (suspensions = 0; result == SQL_STILL_EXECUTING; ++suspensions) {
        result = call();
    }
    return result;
}

} // namespace vantorel::test
