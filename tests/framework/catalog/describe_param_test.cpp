/*
 * Checks how SQLDescribeParam finds the type of each marker in a procedure call by matching it
 * with rows of the procedure_columns hook. describeAll() prepares a text, asks how many markers it
 * has and describes them one by one. describe() alone works on whatever was prepared last.
 */
#include "tests/framework/catalog/catalog_fixture.h"

namespace vantorel::test {
namespace {

using testing::HasSubstr;

class DescribeParamTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        // The rows of TAX are out of order, and ROW, a result column, shares position 1 with A, so
        // sorting and skipping both matter. OVER holds three overloads, told apart where the
        // position returns to 1: (int), (smallint, date) and (varchar).
        give("procedure_columns", {
                                      "DB|SALES|TAX|C|1|3|decimal|9|0|2|0|0|-|-|-|-|-|3",
                                      "DB|SALES|TAX|A|1|12|varchar|40|0|0|0|1|-|-|-|-|-|1",
                                      "DB|SALES|TAX|B|4|5|smallint|0|0|0|0|1|-|-|-|-|-|2",
                                      "DB|SALES|TAX|ROW|3|91|date|0|0|0|0|1|-|-|-|-|-|1",
                                      "DB|ME|A_B|A|1|4|int|0|0|0|0|1",
                                      "DB|ME|AXB|A|1|91|date|0|0|0|0|1",
                                      "DB|ME|Mixed|A|1|-5|bigint|19|0|0|0|1",
                                      "DB|ME|OVER|A|1|4|int|0|0|0|0|1|-|-|-|-|-|1",
                                      "DB|ME|OVER|A|1|5|smallint|0|0|0|0|1|-|-|-|-|-|1",
                                      "DB|ME|OVER|B|1|91|date|0|0|0|0|1|-|-|-|-|-|2",
                                      "DB|ME|OVER|A|1|12|varchar|8|0|0|0|1|-|-|-|-|-|1",
                                  });
        connect("UID=me;Switches=inDatabase 1");
    }

    /// "type size digits nullable", or the SQLSTATE.
    std::string describe(SQLUSMALLINT number) {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        // Starting at -1 makes an output that the call left unwritten visible in the text.
        SQLSMALLINT digits = -1;
        SQLSMALLINT nullable = -1;
        if (SQLDescribeParam(statement(), number, &type, &size, &digits, &nullable) != SQL_SUCCESS) {
            return statement().states().at(0);
        }
        return std::to_string(type) + " " + std::to_string(size) + " " + std::to_string(digits) + " " +
               std::to_string(nullable);
    }

    Lines describeAll(std::string_view sql) {
        statement().require(statement().prepare(sql));
        SQLSMALLINT count = 0;
        statement().require(SQLNumParams(statement(), &count));
        Lines described;
        for (SQLUSMALLINT number = 1; number <= count; ++number) {
            described.push_back(describe(number));
        }
        return described;
    }
};

TEST_F(DescribeParamTest, MarkersAreMatchedWithTheParametersAtTheirPlaces) {
    const std::string first = "12 40 0 1";
    const std::string second = "5 5 0 1";
    const std::string third = "3 9 2 0";
    const std::string integer = "4 10 0 1";
    // Literals and empty arguments take up a place, so in tax(?, 10, ?) the second marker is the
    // third parameter. Commas inside quotes or nested parentheses do not count. A marker inside
    // f(?) matches no parameter and gives 42000, while the one after it is still described.
    // Unquoted names are found in upper case and in schema ME, and "Mixed" keeps its case.
    const std::pair<const char*, Lines> cases[] = {
        {"{call sales.tax(?, ?, ?)}", {first, second, third}},
        {"{? = call sales.tax(?, 10, ?)}", {integer, first, third}},
        {"{call db.sales.tax('a,?)', ?)}", {second}},
        {"{call sales.tax(f(1, g(2, 3)), , ?)}", {third}},
        {"{call sales.tax(f(?), ?)}", {"42000", second}},
        {"{? = call sales.tax}", {integer}},
        {"{call a_b(?)}", {integer}},
        {"{call db..\"Mixed\"(?)}", {"-5 19 0 1"}},
        {"{call over(?, ?)}", {second, "91 10 0 1"}},
    };
    for (const auto& [sql, expected] : cases) {
        EXPECT_EQ(describeAll(sql), expected) << sql;
    }
}

TEST_F(DescribeParamTest, ReturnMarkerThatStaysInTheTextNeedsAFunction) {
    give("procedure_columns", {"DB|ME|F|A|1|4|int", "DB|ME|F||5|91|date", "DB|ME|P|A|1|4|int"});
    connect("UID=me;Switches=inDatabase 1 keepsReturnMarker 1");
    // With the marker kept in the text, its type comes from the row of kind 5, a date here, and
    // not the integer used otherwise. P has no such row, so both of its markers fail.
    EXPECT_EQ(describeAll("{? = call f(?)}"), (Lines{"91 10 0 0", "4 10 0 0"}));
    EXPECT_EQ(describeAll("{call f(?)}"), Lines{"4 10 0 0"});
    EXPECT_EQ(describeAll("{? = call p(?)}"), (Lines{"42000", "42000"}));
}

TEST_F(DescribeParamTest, CatalogIsAskedOnceForEachPreparation) {
    describeAll("{call sales.tax(?, ?, ?)}");
    describeAll("{call a_b(?)}");
    // Three markers cost one query, as the rows are kept until the next preparation.
    EXPECT_EQ(logged("sys_"), (Lines{"sys_procedure_columns DB SALES TAX", "sys_procedure_columns DB ME A_B~A\\_B"}));
    // The last prepared text has a single marker, so number 2 is out of range.
    EXPECT_EQ(describe(2), "07009");
}

TEST_F(DescribeParamTest, CallsThatFitNoProcedureFailAndLeaveTheStatementUsable) {
    std::string manyArguments;
    for (int count = 0; count < 2500; ++count) {
        manyArguments += "1, ";
    }
    // over(?) fits both the int and the varchar overload, and the driver refuses to pick one. The
    // long list has 2500 literals and a marker, hence 2501.
    const std::pair<std::string, const char*> cases[] = {
        {"{call missing(?)}", "not found"},
        {"{call sales.(?)}", "not found"},
        {"{call x.db.sales.tax(?)}", "not found"},
        {"{call over(?)}", "several procedures named OVER"},
        {"{call sales.tax(" + manyArguments + "?)}", "2501 arguments, but the procedure takes only 3"},
    };
    for (const auto& [sql, message] : cases) {
        EXPECT_EQ(describeAll(sql), Lines{"HY000"}) << message;
        EXPECT_THAT(statement().messages(), HasSubstr(message));
    }
    EXPECT_EQ(describeAll("{call sales.tax(?, (1 }"), Lines{"12 40 0 1"}) << "the list ends with the text";
    // A failed description must not leave the statement busy or in error.
    EXPECT_EQ(statement().run("ECHO fine"), Rows{{"fine"}});
}

TEST_F(DescribeParamTest, DriverThatCannotDescribeAStatementSaysSo) {
    // The text has a marker but is no procedure call, so there are no catalog rows to match it
    // with.
    EXPECT_EQ(describeAll("ECHO ?"), Lines{"HYC00"});
}

} // namespace
} // namespace vantorel::test
