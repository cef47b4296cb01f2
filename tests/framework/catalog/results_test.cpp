/*
 * Checks the shape, order, filtering and clean-up of the result sets of the catalog functions.
 * Hook rows go in raw and partly wrong, and the expected lines show which values are kept,
 * replaced or set to NULL. description() checks the column metadata and result() the rows; both
 * close the result, so the next call can follow on the same statement. Several tests reconnect as
 * an ODBC 2 application, where some codes differ.
 */
#include "tests/framework/catalog/catalog_fixture.h"

namespace vantorel::test {
namespace {

using CatalogResultsTest = CatalogTest;

// Takes the first list by value, so the shared pieces such as table and column stay unchanged and
// can be joined again.
Lines operator+(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(CatalogResultsTest, EachFunctionHasItsColumnsUnderBothOdbcVersions) {
    // SQLTables cannot use this piece: its TABLE_NAME may be NULL, since lists of catalogs,
    // schemas or types leave it empty.
    const Lines table = {"TABLE_CAT 12 128?", "TABLE_SCHEM 12 128?", "TABLE_NAME 12 128"};
    const Lines procedure = {"PROCEDURE_CAT 12 128?", "PROCEDURE_SCHEM 12 128?", "PROCEDURE_NAME 12 128"};
    const Lines column = {"COLUMN_NAME 12 128"};
    const Lines grant = {"GRANTOR 12 128?", "GRANTEE 12 128", "PRIVILEGE 12 128", "IS_GRANTABLE 12 3?"};
    const Lines type = {"DATA_TYPE 5 5", "TYPE_NAME 12 128", "COLUMN_SIZE 4 10?", "BUFFER_LENGTH 4 10?",
                        "DECIMAL_DIGITS 5 5?"};
    const Lines middle = {"NUM_PREC_RADIX 5 5?", "NULLABLE 5 5", "REMARKS 12 254?"};
    const Lines end = {"SQL_DATA_TYPE 5 5", "SQL_DATETIME_SUB 5 5?", "CHAR_OCTET_LENGTH 4 10?", "ORDINAL_POSITION 4 10",
                       "IS_NULLABLE 12 254?"};
    for (const SQLULEN version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
        connect("", version);
        EXPECT_EQ(description(tables("C", "S", "T")),
                  (Lines{"TABLE_CAT 12 128?", "TABLE_SCHEM 12 128?", "TABLE_NAME 12 128?", "TABLE_TYPE 12 128?",
                         "REMARKS 12 254?"}));
        // COLUMN_DEF is spelled out because its size is 2000 here and 254 for procedure columns.
        EXPECT_EQ(description(columns("C", "S", "T")),
                  table + column + type + middle + Lines{"COLUMN_DEF 12 2000?"} + end);
        EXPECT_EQ(description(procedureColumns("C", "S", "P")),
                  procedure + column + Lines{"COLUMN_TYPE 5 5"} + type + middle + Lines{"COLUMN_DEF 12 254?"} + end);
        EXPECT_EQ(description(procedures("C", "S", "P")),
                  (procedure + Lines{"NUM_INPUT_PARAMS 4 10?", "NUM_OUTPUT_PARAMS 4 10?", "NUM_RESULT_SETS 4 10?",
                                     "REMARKS 12 254?", "PROCEDURE_TYPE 5 5?"}));
        EXPECT_EQ(description(columnPrivileges("C", "S", "T")), table + column + grant);
        EXPECT_EQ(description(tablePrivileges("C", "S", "T")), table + grant);
        EXPECT_EQ(description(primaryKeys("C", "S", "T")), (table + column + Lines{"KEY_SEQ 5 5", "PK_NAME 12 128?"}));
        EXPECT_EQ(description(foreignKeys("T")),
                  (Lines{"PKTABLE_CAT 12 128?", "PKTABLE_SCHEM 12 128?", "PKTABLE_NAME 12 128", "PKCOLUMN_NAME 12 128",
                         "FKTABLE_CAT 12 128?", "FKTABLE_SCHEM 12 128?", "FKTABLE_NAME 12 128", "FKCOLUMN_NAME 12 128",
                         "KEY_SEQ 5 5", "UPDATE_RULE 5 5?", "DELETE_RULE 5 5?", "FK_NAME 12 128?", "PK_NAME 12 128?",
                         "DEFERRABILITY 5 5?"}));
        EXPECT_EQ(description(statistics("T")),
                  (table + Lines{"NON_UNIQUE 5 5?", "INDEX_QUALIFIER 12 128?", "INDEX_NAME 12 128?", "TYPE 5 5",
                                 "ORDINAL_POSITION 5 5?", "COLUMN_NAME 12 128?", "ASC_OR_DESC 1 1?",
                                 "CARDINALITY 4 10?", "PAGES 4 10?", "FILTER_CONDITION 12 128?"}));
        EXPECT_EQ(description(specialColumns("T")), Lines{"SCOPE 5 5?"} + column + type + Lines{"PSEUDO_COLUMN 5 5?"});
        EXPECT_EQ(description(typeInfo(SQL_INTEGER)),
                  (Lines{"TYPE_NAME 12 128", "DATA_TYPE 5 5", "COLUMN_SIZE 4 10?", "LITERAL_PREFIX 12 128?",
                         "LITERAL_SUFFIX 12 128?", "CREATE_PARAMS 12 128?", "NULLABLE 5 5", "CASE_SENSITIVE 5 5",
                         "SEARCHABLE 5 5", "UNSIGNED_ATTRIBUTE 5 5?", "FIXED_PREC_SCALE 5 5", "AUTO_UNIQUE_VALUE 5 5?",
                         "LOCAL_TYPE_NAME 12 128?", "MINIMUM_SCALE 5 5?", "MAXIMUM_SCALE 5 5?", "SQL_DATA_TYPE 5 5",
                         "SQL_DATETIME_SUB 5 5?", "NUM_PREC_RADIX 4 10?", "INTERVAL_PRECISION 5 5?"}));
    }
}

TEST_F(CatalogResultsTest, OptionsChangeTheDescriptionAndKeepTheValues) {
    give("tables", {"C|S|T|TABLE|note"});
    connect("ULQ=1;CRCS=40000;CRDT=-1;Switches=describesCatalogAsWide 1");
    // The wide switch turns 12 into -9. REMARKS was made long by CRDT=-1, so its wide form is -10,
    // and its size is the 40000 of CRCS. The names other than the catalog keep 128.
    EXPECT_EQ(description(tables("C", "S", "T")),
              (Lines{"TABLE_CAT -9 1024?", "TABLE_SCHEM -9 128?", "TABLE_NAME -9 128?", "TABLE_TYPE -9 128?",
                     "REMARKS -10 40000?"}));
    EXPECT_EQ(result(tables("C", "S", "T")), Lines{"C|S|T|TABLE|note"});
    EXPECT_EQ(description(typeInfo(SQL_INTEGER)).front(), "TYPE_NAME -9 128");
}

TEST_F(CatalogResultsTest, TablesSortNullFirstAndLoseOnlyTrueDuplicates) {
    // Rows are duplicates when catalog, schema, name and type agree; the remarks do not count, and
    // the first row stays. The two special characters test the order by code point: U+FB01 comes
    // before U+1F600, although comparing UTF-16 units would put the latter first, as its surrogate
    // starts with D83D.
    give("tables", {"C|S|T|VIEW", "C|S|T|TABLE|first", "-|S|T|TABLE", "C|-|T|TABLE", "C|S|T|TABLE|second", "C|S|T|-",
                    "C|S|\U0001F600|TABLE", "C|S|\uFB01|TABLE", "C|S|a|TABLE"});
    EXPECT_EQ(result(tables(nullptr, nullptr, nullptr)),
              (Lines{"C|S|T|-|-", "-|S|T|TABLE|-", "C|-|T|TABLE|-", "C|S|T|TABLE|first", "C|S|a|TABLE|-",
                     "C|S|\uFB01|TABLE|-", "C|S|\U0001F600|TABLE|-", "C|S|T|VIEW|-"}));
}

TEST_F(CatalogResultsTest, TypeListDropsOnlyKnownTypesThatItLacks) {
    give("tables", {"C|S|A|TABLE", "C|S|B|VIEW", "C|S|C|SYSTEM TABLE", "C|S|D|MATERIALIZED VIEW"});
    // D survives every list because its type is not among the known ones. The order D, C, A, B
    // follows the type names, not the table names. Blanks around an entry and empty entries are
    // ignored. Lower case, double quotes, a comma inside single quotes and an unclosed quote make
    // an entry match nothing.
    const std::pair<Name, Lines> cases[] = {
        {"", {"D", "C", "A", "B"}},      {"'TABLE','VIEW'", {"D", "A", "B"}}, {" TABLE , VIEW", {"D", "A", "B"}},
        {",,SYSTEM TABLE,", {"D", "C"}}, {"table,\"TABLE\"", {"D"}},          {"'TABLE,VIEW',',VIEW", {"D"}},
    };
    for (const auto& [types, found] : cases) {
        EXPECT_EQ(result(tables("C", "S", "%", types), {3}), found) << types;
    }
}

TEST_F(CatalogResultsTest, TablesListCatalogsSchemasAndTypesOnceEach) {
    give("tables", {"D|R|A|TABLE", "C|S|B|VIEW", "D|S|C|TABLE"});
    EXPECT_EQ(result(tables("%", "", "")), (Lines{"C|-|-|-|-", "D|-|-|-|-"}));
    EXPECT_EQ(result(tables("", "%", "")), (Lines{"-|R|-|-|-", "-|S|-|-|-"}));
    // A null catalog is not an empty one, so this is an ordinary search, and the empty table name
    // matches no table.
    EXPECT_EQ(result(tables(nullptr, "%", "")), Lines{});
    // Without rows from the table_types hook a built-in list of four types serves. Once the hook
    // has rows, they replace it, without repeats.
    EXPECT_EQ(result(tables("", "", "", "%"), {3, 4}), (Lines{"-|SYNONYM", "-|SYSTEM TABLE", "-|TABLE", "-|VIEW"}));
    give("table_types", {"x|x|x|VIEW", "x|x|x|QUEUE", "y|y|y|VIEW"});
    EXPECT_EQ(result(tables("", "", "", "%"), {3, 4}), (Lines{"-|QUEUE", "-|VIEW"}));
}

TEST_F(CatalogResultsTest, PrivilegeAllBecomesTheSinglePrivileges) {
    give("column_privileges",
         {"C|S|T|b|DBA|S|SELECT|YES", "C|S|T|A|DBA|U|ALL|NO", "C|S|T|LONG|DBA|U|SELECT", "C|-|T|c|DBA|-|SELECT"});
    // ALL unfolds into four privileges, each with the grantee and grantable flag of its row. The
    // grantor of b becomes _SYSTEM because the grantee S is also the schema. In c both are NULL,
    // which does not count as equal, and its NULL schema still passes the filter for S.
    EXPECT_EQ(result(columnPrivileges("C", "S", "T", "_"), {4, 5, 6, 7, 8}),
              (Lines{"A|DBA|U|INSERT|NO", "A|DBA|U|REFERENCES|NO", "A|DBA|U|SELECT|NO", "A|DBA|U|UPDATE|NO",
                     "b|_SYSTEM|S|SELECT|YES", "c|DBA|-|SELECT|-"}));

    give("table_privileges", {"C|S|T2|DBA|V|SELECT", "C|S|T1|DBA|U|ALL|NO", "C|R|T1|DBA|U|SELECT", "C|S|X|DBA|U|ALL"});
    // For tables ALL includes DELETE as well, so one row becomes five. The schema R and the name X
    // are filtered out.
    EXPECT_EQ(result(tablePrivileges("C", "S", "T_"), {3, 5, 6, 7}),
              (Lines{"T1|U|DELETE|NO", "T1|U|INSERT|NO", "T1|U|REFERENCES|NO", "T1|U|SELECT|NO", "T1|U|UPDATE|NO",
                     "T2|V|SELECT|-"}));
}

TEST_F(CatalogResultsTest, KeysComeInSequenceWithTheRulesOfTheOdbcVersion) {
    // The sequence numbers 10, 1 and 2 show that they are sorted as numbers; as text, 10 would
    // come before 2.
    give("primary_keys", {"C|S|T|Z|10|PK", "C|S|T|Y|1|PK", "C|S|T|X|2"});
    EXPECT_EQ(result(primaryKeys("C", "S", "T")), (Lines{"C|S|T|Y|1|PK", "C|S|T|X|2|-", "C|S|T|Z|10|PK"}));

    give("foreign_keys", {"C|S|T|B|C|S|G|Y|2|1|3|FK|PK|7", "C|S|T|A|C|S|G|X|1|0|2", "C|S|T|A|C|S|F|X|1|-|-1"});
    // F is returned although G was asked for: the rows of this hook are ordered but not filtered.
    // An update rule of 1 becomes 3 under ODBC 3, and the invalid -1 becomes NULL.
    EXPECT_EQ(result(foreignKeys("T", "G"), {7, 9, 10, 11, 12, 14}),
              (Lines{"F|1|-|-|-|-", "G|1|0|2|-|-", "G|2|3|3|FK|7"}));
    EXPECT_EQ(logged("sys_"), Lines{"sys_foreign_keys - - - PC PS T FC FS G"});
    connect("", SQL_OV_ODBC2);
    // Under ODBC 2 the change goes the other way: the last row, given as 1 and 3, reads 1 and 1.
    EXPECT_EQ(result(foreignKeys("T"), {10, 11}).back(), "1|1");
}

TEST_F(CatalogResultsTest, StatisticsPutTheTableRowWhereNullSorts) {
    give("statistics", {"C|S|T|1|Q|BY_NAME|3|1|N|D|-1", "C|S|T|0|Q|PK|3|2|B|A", "C|S|T|1|Q|junk|0|9|junk|A|50|0|junk",
                        "C|S|T|0|Q|PK|3|1|A|A|50|-|A>0", "C|S|T|0|Q|ZZ|1|1|Z|A"});
    // A row of type 0 describes the table itself, so its index fields are cleared whatever the
    // hook put there, and just the cardinality of 50 and the page count of 0 remain.
    const std::string tableRow = "C|S|T|-|-|-|0|-|-|-|50|0|-";
    // ZZ precedes PK because the index type, 1 against 3, is compared before the name.
    const Lines unique = {"C|S|T|0|Q|ZZ|1|1|Z|A|-|-|-", "C|S|T|0|Q|PK|3|1|A|A|50|-|A>0", "C|S|T|0|Q|PK|3|2|B|A|-|-|-"};
    EXPECT_EQ(result(statistics("T")), Lines{tableRow} + unique + Lines{"C|S|T|1|Q|BY_NAME|3|1|N|D|-|-|-"});
    connect("Switches=otherDialect 1");
    // The table row moves to the end in a dialect that sorts NULL last, as its NON_UNIQUE is NULL.
    // It is returned for unique indexes too, while BY_NAME is dropped.
    EXPECT_EQ(result(statistics("T", SQL_INDEX_UNIQUE)), unique + Lines{tableRow});
}

TEST_F(CatalogResultsTest, ProceduresAreFilteredAndOrdered) {
    give("procedures", {"C|S|P2|1|2|3|note|2", "C|S|P1", "C|S|Q", "C|R|P3"});
    // The three counts 1, 2 and 3 are replaced by NULL, and a missing procedure type becomes 0.
    EXPECT_EQ(result(procedures("C", "S", "P%")), (Lines{"C|S|P1|-|-|-|-|0", "C|S|P2|-|-|-|note|2"}));
}

TEST_F(CatalogResultsTest, ParametersAreNumberedForEachProcedureAroundTheReturnValue) {
    // The parameters of P have no positions and are counted 1 to 3, while Q keeps its own 1 and 7.
    // RESULT moves to the front as 0 despite its given 5, and its nonsense sizes of 99 and 9 give
    // way to those of an integer. In Q the parameter precedes the result column, although its
    // number is higher.
    give("procedure_columns",
         {"C|S|Q|ROW|3|4|int|-|-|-|-|1|-|-|-|-|-|1", "C|S|Q|OUT|4|4|int|-|-|-|-|2|-|-|-|-|-|7|maybe",
          "C|S|P|A|4|93|stamp|23|0|3|0|0", "C|S|P|RESULT|5|4|int|99|99|9|9|1|-|-|-|-|-|5",
          "C|S|P|B|1|12|varchar|40|0|0|0|2|note|'x'", "C|S|P|C|2|110|span|20|0|6|32767|1"});
    EXPECT_EQ(
        result(procedureColumns("C", "S", "%")),
        (Lines{"C|S|P|RESULT|5|4|int|10|4|0|10|1|-|-|4|-|-|0|YES", "C|S|P|A|4|93|stamp|23|16|3|-|0|-|-|9|3|-|1|NO",
               "C|S|P|B|1|12|varchar|40|40|-|-|2|note|'x'|12|-|40|2|",
               "C|S|P|C|2|110|span|20|28|6|-|1|-|-|10|10|-|3|YES", "C|S|Q|OUT|4|4|int|10|4|0|10|2|-|-|4|-|-|7|maybe",
               "C|S|Q|ROW|3|4|int|10|4|0|10|1|-|-|4|-|-|1|YES"}));
    connect("", SQL_OV_ODBC2);
    EXPECT_EQ(result(procedureColumns("C", "S", "P", "A"), {6, 15, 16}), Lines{"11|9|3"});
}

TEST_F(CatalogResultsTest, TypeTableIsOrderedByTypeAndThenByCloseness) {
    connect("Switches=typeTable 1");
    EXPECT_EQ(
        result(typeInfo(SQL_ALL_TYPES)),
        (Lines{"serial|4|10|-|-|-|1|0|3|1|0|1|-|0|0|4|-|10|-", "double|8|53|-|-|-|1|0|3|0|0|0|-|-|-|8|-|2|-",
               "varchar|12|100|'|'|-|1|1|3|-|0|-|Host Name|-|-|12|-|-|-", "name|12|-|-|-|-|1|0|3|-|0|-|-|-|-|12|-|-|-",
               "stamp|93|23|{ts '|'}|-|1|0|3|-|0|-|-|0|3|9|3|-|-"}));
    // A valid type that the source lacks gives an empty result and no error; the two codes below
    // are refused with different states.
    EXPECT_EQ(result(typeInfo(SQL_BIGINT)), Lines{});
    EXPECT_EQ(result(typeInfo(-50)), Lines{"HY004"});
    EXPECT_EQ(result(typeInfo(-150)), Lines{"HYC00"});

    connect("WA2=516;RBP=0;Switches=typeTable 1 reportsRawScale 1", SQL_OV_ODBC2);
    // The timestamp moves ahead of the character types because ODBC 2 gives it code 11 instead of
    // 93. The precision of double changes from 53 with radix 2 to 15 with radix 10.
    EXPECT_EQ(result(typeInfo(SQL_ALL_TYPES), {1, 2, 3, 4, 5, 15, 18}),
              (Lines{"serial|4|10|-|-|0|10", "double|8|15|-|-|0|10", "stamp|11|23|{|}|3|-", "name|12|-|-|-|-|-",
                     "varchar|12|100|'|'|0|-"}));
    EXPECT_EQ(result(typeInfo(SQL_TIMESTAMP), {1, 2}), Lines{"stamp|11"});
}

TEST_F(CatalogResultsTest, TypesFromAQueryAreFilteredAndCompleted) {
    give("type_info", {"years|101|9|-|-|-|1|0|3|1|0|1|-|0|0|-|-|-|9", "time|92|8|-|-|-|1|0|3|-|0|-|-|0|0",
                       "finetime|92|-|-|-|digits|1|0|3|-|0|-|-|0|7", "real|7|7|-|-|-|1|0|3|-|0|-|-|-|-|-|-|2|5"});
    // The missing SQL_DATA_TYPE and subcode are derived, such as 92 into 9 and 2, or 101 into 10
    // and 1. The 7 digits of real become 24 to agree with its radix of 2. Values that make no
    // sense for a type turn into NULL, such as the sign of an interval or the interval precision
    // of real.
    EXPECT_EQ(result(typeInfo(SQL_ALL_TYPES), {1, 3, 6, 10, 15, 16, 17, 18, 19}),
              (Lines{"real|24|-|0|-|7|-|2|-", "time|8|-|-|-|9|2|-|-", "finetime|-|digits|-|7|9|2|-|-",
                     "years|9|-|-|0|10|1|-|9"}));
    EXPECT_EQ(result(typeInfo(SQL_REAL), {1}), Lines{"real"});
}

} // namespace
} // namespace vantorel::test
