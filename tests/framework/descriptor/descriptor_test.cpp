/*
 * Drives ODBC descriptors through the public C calls against a small in-memory table, and checks
 * field values, refusals and the effect on later executions and fetches. A descriptor is reached
 * either through a statement's attribute or as a handle allocated on the connection, which several
 * statements can share. Bindings hold addresses of local variables, so the tests change or read
 * those variables around each execute or fetch. Refused calls are told apart by the SQLSTATE left
 * on the descriptor handle itself.
 */
#include "tests/framework/memory_driver/memory_fixture.h"

#include <array>

namespace vantorel::test {
namespace {

using testing::ElementsAre;

class Descriptors : public MemoryDriverTest {
protected:
    void SetUp() override {
        run("CREATE TABLE t (id INTEGER KEY, amount DECIMAL(10, 2), a_long_name VARCHAR(20))");
        run("INSERT INTO t VALUES (1, 2.5, 'one'), (2, NULL, 'two')");
    }

    // Reads a fixed-size field into the first of two elements, the second serving as a guard. For
    // SQLSMALLINT both start as 0x5555: a four-byte write would change the guard, and a one-byte
    // write would leave 0x55 in half of the value.
    template <typename Value>
    static Value field(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT id) {
        // A write of another width than the field's shows in the neighbour, or leaves a part of the value unwritten.
        constexpr auto untouched = static_cast<Value>(0x5555555555555555);
        std::array<Value, 2> value{untouched, untouched};
        EXPECT_EQ(SQLGetDescFieldW(descriptor, record, id, value.data(), 0, nullptr), SQL_SUCCESS) << id;
        EXPECT_EQ(value[1], untouched) << id;
        return value[0];
    }

    // ODBC passes integer fields in the pointer argument itself, so the number is turned into a
    // pointer value and not stored somewhere to be pointed at.
    static SQLRETURN set(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT id, SQLLEN value) {
        return SQLSetDescFieldW(descriptor, record, id, sqlNumber(static_cast<SQLULEN>(value)), 0);
    }

    // Uses at(), so a call that failed without leaving a record ends the test with an exception
    // instead of reading past the end.
    static std::string stateOf(SQLHDESC descriptor) { return diagnosticsOf(SQL_HANDLE_DESC, descriptor).at(0).state; }
};

TEST_F(Descriptors, RowDescriptorTellsOfTheResultInTheWidthsOfOdbc) {
    // Prepared but never executed: the row descriptor has to be filled by then.
    ASSERT_SQL(statement(), statement().prepare("SELECT * FROM t"));
    SQLHDESC ird = statement().descriptor(SQL_ATTR_IMP_ROW_DESC);
    EXPECT_EQ(field<SQLSMALLINT>(ird, 0, SQL_DESC_COUNT), 3);
    EXPECT_EQ(field<SQLSMALLINT>(ird, 1, SQL_DESC_PRECISION), 10);
    EXPECT_EQ(field<SQLINTEGER>(ird, 1, SQL_DESC_NUM_PREC_RADIX), 10);
    // DECIMAL(10, 2) shows ten digits, a sign and a decimal point, which makes 12.
    EXPECT_EQ(field<SQLLEN>(ird, 2, SQL_DESC_DISPLAY_SIZE), 12);
    EXPECT_EQ(field<SQLSMALLINT>(ird, 2, SQL_DESC_UNSIGNED), SQL_FALSE);
    EXPECT_EQ(field<SQLULEN>(ird, 3, SQL_DESC_LENGTH), 20U);
    // One past the count of 3 is the end of the data and not an error.
    EXPECT_EQ(SQLGetDescFieldW(ird, 4, SQL_DESC_TYPE, nullptr, 0, nullptr), SQL_NO_DATA);

    // The implementation row descriptor is read-only for the application. The data pointer further
    // down fails differently, because that field isn't defined for this kind of descriptor even
    // for reading.
    EXPECT_EQ(set(ird, 1, SQL_DESC_SCALE, 1), SQL_ERROR);
    EXPECT_EQ(stateOf(ird), "HY016");
    EXPECT_EQ(SQLGetDescFieldW(ird, 1, SQL_DESC_DATA_PTR, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(stateOf(ird), "HY091");
}

TEST_F(Descriptors, NameIsCutToTheBufferAndNeverWrittenBeyondIt) {
    ASSERT_SQL(statement(), statement().prepare("SELECT * FROM t"));
    // Sizes are in bytes. One byte can't hold a unit, so nothing is written; two hold only the
    // terminator; eleven hold five units, four characters and the terminator, with the odd byte
    // unused. The explicit 6 keeps the literals from ending at their embedded zero.
    for (const auto& [bytes, expected] :
         {std::pair{1, std::u16string(u"######")}, std::pair{2, std::u16string(u"\0#####", 6)},
          std::pair{11, std::u16string(u"a_lo\0#", 6)}}) {
        std::u16string buffer(6, u'#');
        SQLINTEGER length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetDescFieldW(statement().descriptor(SQL_ATTR_IMP_ROW_DESC), 3, SQL_DESC_NAME,
                                                   buffer.data(), bytes, &length)));
        EXPECT_EQ(buffer, expected);
        // The full name in bytes, 11 characters of two bytes, whatever was cut.
        EXPECT_EQ(length, 22);
    }
}

TEST_F(Descriptors, TypeConciseTypeAndCodeStayConsistent) {
    // The steps build on each other on one record, so their order matters: the interval code in
    // the second has a meaning only because the first made the type an interval. For plain types
    // such as SQL_C_CHAR the concise and the verbose type are the same.
    const struct {
        SQLSMALLINT id, value, concise, verbose;
    } steps[] = {
        {SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL},
        {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DAY_TO_MINUTE, SQL_C_INTERVAL_DAY_TO_MINUTE, SQL_INTERVAL},
        {SQL_DESC_TYPE, SQL_DATETIME, SQL_C_TYPE_TIMESTAMP, SQL_DATETIME},
        {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DATE, SQL_C_TYPE_DATE, SQL_DATETIME},
        {SQL_DESC_TYPE, SQL_C_CHAR, SQL_C_CHAR, SQL_C_CHAR},
    };
    SQLHDESC apd = statement().descriptor(SQL_ATTR_APP_PARAM_DESC);
    for (const auto& [id, value, concise, verbose] : steps) {
        ASSERT_EQ(set(apd, 2, id, value), SQL_SUCCESS);
        EXPECT_EQ(field<SQLSMALLINT>(apd, 2, SQL_DESC_CONCISE_TYPE), concise);
        EXPECT_EQ(field<SQLSMALLINT>(apd, 2, SQL_DESC_TYPE), verbose);
    }
    // Setting the type to character also gave the length its default of 1.
    EXPECT_EQ(field<SQLULEN>(apd, 2, SQL_DESC_LENGTH), 1U);
    // Record 1 was never set; it came into being with record 2 and has the default type.
    EXPECT_EQ(field<SQLSMALLINT>(apd, 1, SQL_DESC_CONCISE_TYPE), SQL_C_DEFAULT);
}

TEST_F(Descriptors, DefaultCTypeFollowsAChangeOfTheParameterType) {
    // The first byte is 7 and the others are zero, which read as a little-endian SQLINTEGER is 7.
    // The same bytes serve as text later in the test.
    std::array<char, 8> value{7};
    constexpr std::string_view insert = "INSERT INTO t (id, a_long_name) VALUES (?, ?)";
    SQLINTEGER id = 3;
    ASSERT_SQL(statement(),
               SQLBindParameter(statement(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr));
    // SQL_C_DEFAULT leaves the C type to be derived from the SQL type, here an integer, so the
    // text column receives "7".
    ASSERT_SQL(statement(), SQLBindParameter(statement(), 2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 0, 0,
                                             value.data(), value.size(), nullptr));
    ASSERT_SQL(statement(), statement().execDirect(insert));

    SQLHDESC ipd = statement().descriptor(SQL_ATTR_IMP_PARAM_DESC);
    // Only the SQL type changes and the parameter is not bound again. The default C type has to be
    // worked out anew at the next execution, or "abc" would be read as a number.
    ASSERT_EQ(set(ipd, 2, SQL_DESC_CONCISE_TYPE, SQL_VARCHAR), SQL_SUCCESS);
    ASSERT_EQ(set(ipd, 2, SQL_DESC_LENGTH, 20), SQL_SUCCESS);
    id = 4;
    // The assignment zeroes the rest of the array, which ends the text; no length was bound.
    value = {'a', 'b', 'c'};
    ASSERT_SQL(statement(), statement().execDirect(insert));
    EXPECT_EQ(run("SELECT a_long_name FROM t"), (Rows{{"one"}, {"two"}, {"7"}, {"abc"}}));
}

TEST_F(Descriptors, SettingThatMakesNoSenseIsRefused) {
    // In turn: an array size of zero, a header field addressed on a record, a field that belongs
    // to another kind of descriptor, and a data pointer on a parameter record that has no
    // consistent type yet.
    const struct {
        SQLINTEGER descriptor;
        SQLSMALLINT record, id, value;
        const char* state;
    } cases[] = {
        {SQL_ATTR_APP_PARAM_DESC, 0, SQL_DESC_ARRAY_SIZE, 0, "HY024"},
        {SQL_ATTR_APP_ROW_DESC, 1, SQL_DESC_ARRAY_SIZE, 2, "07009"},
        {SQL_ATTR_APP_ROW_DESC, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT, "HY091"},
        {SQL_ATTR_IMP_PARAM_DESC, 1, SQL_DESC_DATA_PTR, 1, "HY021"},
    };
    for (const auto& [descriptor, record, id, value, state] : cases) {
        SQLHDESC handle = statement().descriptor(descriptor);
        ASSERT_EQ(set(handle, record, id, value), SQL_ERROR) << id;
        EXPECT_EQ(stateOf(handle), state) << id;
    }
}

TEST_F(Descriptors, ExplicitDescriptorIsSharedCopiedAndFreedWhileInUse) {
    OdbcHandle shared(SQL_HANDLE_DESC, &connection());
    Statement other(connection());
    SQLINTEGER id = 0;
    SQLINTEGER ownId = 0;
    // Taken before the shared descriptor is set, because the attribute then gives the shared one.
    SQLHDESC implicit = statement().descriptor(SQL_ATTR_APP_ROW_DESC);
    run("INSERT INTO t VALUES (3, NULL, 'three')");
    // Goes into this statement's own row descriptor and lies idle while the shared one is in use.
    // It is needed again once that one is freed.
    ASSERT_SQL(other, SQLBindCol(other, 1, SQL_C_SLONG, &ownId, 0, nullptr));
    ASSERT_SQL(shared, SQLSetDescRec(shared, 1, SQL_C_SLONG, 0, 0, 0, 0, &id, nullptr, nullptr));
    // Copying a descriptor onto itself must not lose its binding; the fetches below depend on it.
    ASSERT_SQL(shared, SQLCopyDesc(shared, shared));
    for (Statement* user : {&statement(), &other}) {
        ASSERT_SQL(*user, user->setPointer(SQL_ATTR_APP_ROW_DESC, shared));
        ASSERT_SQL(*user, user->execDirect("SELECT id FROM t"));
        // Reset so that the 1 must come from this statement's fetch and not from the previous
        // round.
        id = 0;
        ASSERT_SQL(*user, SQLFetch(*user));
        EXPECT_EQ(id, 1);
    }

    // A null pointer brings back the implicit descriptor, which has no column bound. The fetch
    // moves on to row 2 and leaves id at 1.
    ASSERT_SQL(statement(), statement().setPointer(SQL_ATTR_APP_ROW_DESC, nullptr));
    ASSERT_SQL(statement(), SQLFetch(statement()));
    EXPECT_EQ(id, 1);
    // Must come before the free, while the source exists. It binds id to this statement again.
    ASSERT_EQ(SQLCopyDesc(shared, implicit), SQL_SUCCESS);
    ASSERT_EQ(shared.free(), SQL_SUCCESS);

    // With the shared descriptor gone, the statement falls back to its own binding: row 2 goes to
    // ownId and id keeps its 1.
    ASSERT_SQL(other, SQLFetch(other));
    EXPECT_THAT((std::array{id, ownId}), ElementsAre(1, 2));
    ASSERT_SQL(statement(), SQLFetch(statement()));
    // The third row, fetched through the copied binding, which outlives the descriptor it was
    // copied from.
    EXPECT_EQ(id, 3);
}

TEST_F(Descriptors, CopyOfTheRowDescriptorCarriesTypesButNoPointers) {
    ASSERT_SQL(statement(), statement().prepare("SELECT * FROM t"));
    OdbcHandle copy(SQL_HANDLE_DESC, &connection());
    // Set before the copy, to show that the copy leaves the target's array size alone.
    ASSERT_EQ(set(copy, 0, SQL_DESC_ARRAY_SIZE, 7), SQL_SUCCESS);
    ASSERT_SQL(copy, SQLCopyDesc(statement().descriptor(SQL_ATTR_IMP_ROW_DESC), copy));

    SQLSMALLINT type = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    ASSERT_SQL(copy,
               SQLGetDescRecW(copy, 2, nullptr, 0, nullptr, &type, nullptr, nullptr, &precision, &scale, nullptr));
    EXPECT_THAT((std::array{type, precision, scale}), ElementsAre(SQL_DECIMAL, 10, 2));
    EXPECT_EQ(field<SQLULEN>(copy, 2, SQL_DESC_DATA_PTR), 0U);
    EXPECT_EQ(field<SQLULEN>(copy, 0, SQL_DESC_ARRAY_SIZE), 7U);
    // The source was allocated by the driver, but the copy stays a descriptor allocated by the
    // application.
    EXPECT_EQ(field<SQLSMALLINT>(copy, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_USER);
}

} // namespace
} // namespace vantorel::test
