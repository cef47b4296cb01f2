/*
 * Feeds made-up hook rows to the test driver and compares what SQLColumns and SQLSpecialColumns
 * make of them. A test loads rows with give(), calls through the fixture, and lets result() turn
 * the answer into text, or into SQLSTATEs on failure. Rows given once outlive a connect(), so a
 * test can reconnect with other options and ask again about the same data. Where the route to an
 * answer matters, logged() shows which hooks and statements the driver saw.
 */
#include "tests/framework/catalog/catalog_fixture.h"

namespace vantorel::test {
namespace {

using CatalogColumnsTest = CatalogTest;

TEST_F(CatalogColumnsTest, ColumnsAreCompletedAndOrderedByTableAndPosition) {
    // LAST and FIRST carry positions 10 and 2, so sorting them as text would swap them. The rows
    // of T carry none and are numbered 1 to 3 as given. Nullable 2 turns IS_NULLABLE into an empty
    // string, and a radix of 32767 comes back as NULL.
    give("columns",
         {"C|S|U|LAST|3|decimal|9|-|2|-|0|note|0|-|-|-|10", "C|S|U|FIRST|-9|nvarchar|20|-|-|-|1|-|-|-|-|40|2|?",
          "C|S|T|DAY|91|date|-|-|-|-|2", "C|S|T|-|12|-|30", "C|S|T|YEARS|101|span|4|-|0|32767|1", "C|R|T|X|4"});
    EXPECT_EQ(result(columns("C", "S", "_")),
              (Lines{"C|S|T|DAY|91|date|10|6|-|-|2|-|-|9|1|-|1|", "C|S|T||12||30|30|-|-|0|-|-|12|-|30|2|NO",
                     "C|S|T|YEARS|101|span|4|28|0|-|1|-|-|10|1|-|3|YES",
                     "C|S|U|FIRST|-9|nvarchar|20|40|-|-|1|-|-|-9|-|40|2|?",
                     "C|S|U|LAST|3|decimal|9|11|2|10|0|note|0|3|-|-|10|NO"}));
    // YEARS keeps position 3 although it is the one row returned: positions are counted before the
    // column pattern drops rows.
    EXPECT_EQ(result(columns("C", "S", "T", "Y%"), {4, 17}), Lines{"YEARS|3"});
    // Here the tables stay in the hook's order, U before T, while the columns inside U are still
    // sorted by position.
    EXPECT_EQ(result(columns("%", "", ""), {4}), (Lines{"FIRST", "LAST", "DAY", "", "YEARS", "X"}));
    connect("", SQL_OV_ODBC2);
    EXPECT_EQ(result(columns("C", "S", "T", "DAY"), {5, 14, 15}), Lines{"9|9|1"});
}

TEST_F(CatalogColumnsTest, SizeOptionsMakeLongColumns) {
    give("columns", {"C|S|T|A|12|t|4000", "C|S|T|B|12|t|4001", "C|S|T|C|-9|t|51", "C|S|T|D|-1|t|50"});
    connect("VT=4000;WVT=50;MINWLVS=100");
    // A is exactly at the limit of 4000 and stays 12, while B is one over it and becomes -1. C, 51
    // against 50, becomes -10, and its size is raised to the minimum of 100, hence 200 octets.
    EXPECT_EQ(result(columns("C", "S", "T"), {5, 7, 16}),
              (Lines{"12|4000|4000", "-1|4001|4001", "-10|100|200", "-1|50|50"}));
    connect("MINLVS=60");
    EXPECT_EQ(result(columns("C", "S", "T", "D"), {5, 7, 8, 16}), Lines{"-1|60|60|60"});
}

TEST_F(CatalogColumnsTest, ObjectsThatTheHookMissesAreDescribedAndNoneTwice) {
    run("CREATE TABLE \"A\"\"B\" (ID INTEGER, NAME VARCHAR(7)); CREATE TABLE T (X INTEGER)");
    give("columns", {"C|S|T|X|4|int"});
    // A"B is listed twice but must be described once. BROKEN was never created, so describing it
    // fails and it is left out without failing the call.
    give("tables", {"C|S|T|TABLE", "C|S|A\"B|SYNONYM", "C|S|A\"B|VIEW", "C|S|BROKEN|SYNONYM"});
    // T ends in NO because its row comes from the hook, which gives no nullability. Describing the
    // table would give YES, as for A"B.
    const Lines all = {"A\"B|ID|4|10|4|-|1|YES", "A\"B|NAME|12|7|7|7|2|YES", "T|X|4|10|4|-|1|NO"};
    const std::vector<std::size_t> shown = {3, 4, 5, 7, 8, 16, 17, 18};
    EXPECT_EQ(result(columns("C", "S", "%"), shown), all);
    EXPECT_EQ(logged("prepare SELECT * FROM \""),
              (Lines{R"(prepare SELECT * FROM "C"."S"."A""B")", R"(prepare SELECT * FROM "C"."S"."BROKEN")"}));
    EXPECT_EQ(result(columns("C", "S", "%", "NAME"), shown), Lines{all[1]});

    // The next check expects the entry of a single call, so the entries of the calls above must be
    // out of the log first.
    hookLog();
    EXPECT_EQ(result(columns("C", "S", "T"), shown), Lines{all[2]});
    EXPECT_EQ(logged("sys_"), Lines{"sys_columns C S T"});

    connect("Switches=describesAtPrepare 0");
    EXPECT_EQ(result(columns("C", "S", "%"), shown), all);
    connect("Switches=skipsCatalogDescribe 1");
    EXPECT_EQ(result(columns("C", "S", "%"), shown), Lines{all[2]});
    connect("Switches=catalogAtEnd 1");
    result(columns("C", "S", "B%"));
    EXPECT_EQ(logged("prepare SELECT * FROM \""), Lines{R"(prepare SELECT * FROM "S"."BROKEN"@"C")"});
}

TEST_F(CatalogColumnsTest, DescribingFailsTheCallOnlyForWhatConcernsAllObjects) {
    give("columns", {"C|S|T|X|4|int"});
    // The first four states stand for a lost link, a cancelled call, a timeout and exhausted
    // memory, which would spoil the other objects too. The last failure concerns one view, so the
    // row of T is still returned.
    const std::pair<std::string, std::string> cases[] = {
        {"27", "08S01"}, {"65", "HY008"}, {"103", "HYT00"}, {"61", "HY001"}, {"51", "X"}};
    for (const auto& [condition, outcome] : cases) {
        give("tables", {"C|S|FAILS_" + condition + "|VIEW"});
        EXPECT_EQ(result(columns("C", "S", "%"), {4}), Lines{outcome});
    }
}

TEST_F(CatalogColumnsTest, ExtraColumnsOfTheDriverFollowTheStandardOnes) {
    run("CREATE TABLE V (Y INTEGER)");
    give("tables", {"C|S|V|VIEW"});
    give("columns", {"C|S|T|X|4|int|-|-|-|-|-|-|-|-|-|-|-|-|-7|more|1.5|A|1250"},
         ", CODE SMALLINT, NOTE NVARCHAR(9), RATE DOUBLE, RAW VARBINARY(4), PRICE DECIMAL(6)");
    const Lines described = description(columns("C", "S", "%"));
    EXPECT_EQ(Lines(described.begin() + 18, described.end()),
              (Lines{"CODE 5 5?", "NOTE -9 9?", "RATE 8 53?", "RAW -3 4?", "PRICE 3 6?"}));
    // Y comes from describing V, which knows nothing of the extra columns, so they are NULL. RAW
    // reads as 4100, the bytes of a UTF-16 "A" in hexadecimal.
    EXPECT_EQ(result(columns("C", "S", "%"), {4, 19, 20, 21, 22, 23}),
              (Lines{"X|-7|more|1.5|4100|1250", "Y|-|-|-|-|-"}));
}

class RowIdentifierTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        // AXB also fits A_B when the underscore is taken as a wildcard. Its K1 is a varchar, so a
        // mix-up would show in the type.
        give("columns", {"C|S|AXB|K1|12|varchar|5|-|-|-|1", "C|S|A_B|K1|4|int|-|-|-|-|0",
                         "C|S|A_B|K2|91|date|-|-|-|-|0", "C|S|A_B|MAYBE|12|varchar|9|-|-|-|1"});
        // By name, I1 comes first but contains an expression, I2 needs the nullable MAYBE, and I3
        // has two NOT NULL columns, given in reverse order. I0 is not unique.
        give("statistics",
             {"C|S|A_B|-|-|-|0", "C|S|A_B|0|Q|I1|3|1|K1", "C|S|A_B|0|Q|I1|3|2|UPPER(MAYBE)", "C|S|A_B|0|Q|I3|3|2|K1",
              "C|S|A_B|0|Q|I3|3|1|K2", "C|S|A_B|0|Q|I2|3|1|MAYBE", "C|S|A_B|1|Q|I0|3|1|K1"});
    }

    const Lines notNullKey = {"2|K2|91|date|10|6|-|1", "2|K1|4|int|10|4|0|1"};
};

TEST_F(RowIdentifierTest, FirstUniqueIndexOfUsableColumnsOfThatVeryTableServes) {
    for (const SQLULEN metadataId : {SQL_FALSE, SQL_TRUE}) {
        ASSERT_SQL(statement(), statement().set(SQL_ATTR_METADATA_ID, metadataId));
        EXPECT_EQ(result(specialColumns("A_B", SQL_NULLABLE)), Lines{"2|MAYBE|12|varchar|9|9|-|1"});
        EXPECT_EQ(result(specialColumns("A_B", SQL_NO_NULLS)), notNullKey);
        EXPECT_EQ(result(specialColumns("A_B", SQL_NULLABLE, SQL_ROWVER)), Lines{});
    }
    give("statistics", {"C|S|A_B|1|Q|I0|3|1|K1"});
    EXPECT_EQ(result(specialColumns("A_B")), Lines{});
}

TEST_F(RowIdentifierTest, DriversOwnAnswerHoldsUnlessTheWorkaroundIsSet) {
    give("special_columns", {"1|STAMP|93|stamp|23|16|3|1", "0|ROWID|12|rowid|18|-2147483648|-|2"});
    connect("", SQL_OV_ODBC2);
    // Even the driver's own rows are tidied: sorted by scope, 93 turned into 11 for ODBC 2, and
    // the impossible buffer length turned into NULL.
    EXPECT_EQ(result(specialColumns("A_B")), (Lines{"0|ROWID|12|rowid|18|-|0|2", "1|STAMP|11|stamp|23|16|3|1"}));
    connect("WA=512");
    EXPECT_EQ(result(specialColumns("A_B", SQL_NO_NULLS)), notNullKey);
}

TEST_F(RowIdentifierTest, AsynchronousCallGoesOnThroughAllNestedFunctions) {
    run("CREATE TABLE A_B (K1 INTEGER, K2 DATE, MAYBE VARCHAR(9))");
    give("columns", {"C|S|AXB|K1|12|varchar|5|-|-|-|1"});
    give("tables", {"C|S|A_B|SYNONYM", "C|S|AXB|TABLE"});
    ASSERT_SQL(statement(), statement().set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON));
    int suspensions = 0;
    SQLRETURN outcome = SQL_ERROR;
    // An asynchronous call is continued by repeating it with the same arguments. The bound keeps a
    // call that never finishes from hanging the test.
    while ((outcome = specialColumns("A_B")) == SQL_STILL_EXECUTING) {
        ASSERT_LT(++suspensions, 100);
    }
    EXPECT_GT(suspensions, 10);
    EXPECT_EQ(result(outcome), Lines{"2|MAYBE|12||9|9|-|1"});
    // Each hook appears once despite the many repeats, so a repeated call resumes and does not
    // start over.
    EXPECT_EQ(logged("sys_"),
              (Lines{"sys_statistics C S A_B", "sys_columns C S A_B~A\\_B", "sys_tables C S A_B~A\\_B"}));
}

} // namespace
} // namespace vantorel::test
