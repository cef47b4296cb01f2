// The findings for pairs of a table column and a described column.

#include "framework/bulk/bulk_files.h"
#include "framework/bulk/column_compatibility.h"
#include "framework/convert/bulk_types.h"
#include "support/codepage/code_pages.h"

#include <gmock/gmock.h>

namespace vantorel {
namespace {

using enum BulkMessage;

// Runs compareBulkColumns over a list of column pairs and checks both the messages it gives, in
// their order, and its verdict on whether the pair is incompatible. Each case holds a table
// column, a described column and the expected outcome. Two small builders fill in the fields that
// a case does not care about, the parameterized fixture hands one case at a time to the single
// test body, and the instantiation at the end holds the cases. No driver, server or file takes
// part.
struct PairCase {
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique among the
    // cases and made of letters, digits or underscores.
    const char* name;
    BulkTableColumn table;
    BulkColumnDescription described;
    // Empty when the described column fits the table column without any remark.
    std::vector<BulkMessage> findings;
    // Set by the cases that expect TypesIncompatible. The other findings, even two at once, leave
    // the pair loadable.
    bool incompatible = false;
};

// The defaults give a nullable UTF-8 column. A case that is about nullability has to pass size,
// scale and code page first, as NotNullWithoutSaying does with 10, 0, 0.
BulkTableColumn column(std::int32_t type, std::uint32_t size = 0, std::int32_t scale = 0,
                       std::int32_t codePage = codePageUtf8, SQLSMALLINT nullable = SQL_NULLABLE) {
    return {.type = type, .size = size, .scale = scale, .codePage = codePage, .nullable = nullable};
}

// A source code page of 0 names none. The SQL_WVARCHAR cases keep it and still expect
// CodePagesDiffer for a Latin-1 column, so there the type alone tells that the text is Unicode.
BulkColumnDescription described(std::int32_t type, std::uint32_t length = 0, std::int32_t scale = 0,
                                std::int32_t sourceCodePage = 0, std::int32_t nullable = SQL_NULLABLE) {
    return {.type = type, .length = length, .scale = scale, .sourceCodePage = sourceCodePage, .nullable = nullable};
}

class ColumnPair : public testing::TestWithParam<PairCase> {};

TEST_P(ColumnPair, GivesItsFindingsInOrder) {
    const PairCase& given = GetParam();
    const BulkColumnFindings found = compareBulkColumns(given.table, given.described);
    // Compares element by element, so the order counts: a decimal(6, 2) for a smallint must give
    // FractionLost first and MayBeOutOfRange second.
    EXPECT_EQ(found.messages, given.findings);
    EXPECT_EQ(found.incompatible, given.incompatible);
}

// The numeric cases turn on the digits before and after the point. Decimal(10, 2) has 8 digits in
// front; decimal(12, 2) has 10 and may be out of range, while decimal(12, 4) has 8 again and can
// only lose its two extra decimals. A smallint ends at 32767, so decimal(4, 0) with at most 9999
// fits and decimal(6, 0) does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnPair,
    testing::Values(
        PairCase{"LongerVarchar", column(SQL_VARCHAR, 10), described(SQL_VARCHAR, 20, 0, codePageUtf8), {MayBeTooLong}},
        PairCase{"SameVarchar", column(SQL_VARCHAR, 20), described(SQL_VARCHAR, 20, 0, codePageUtf8), {}},
        PairCase{"UnicodeIntoLatin1",
                 column(SQL_VARCHAR, 30, 0, codePageLatin1),
                 described(SQL_WVARCHAR, 20),
                 {CodePagesDiffer}},
        PairCase{"UnicodeIntoUtf8", column(SQL_VARCHAR, 30, 0, codePageUtf8), described(SQL_WVARCHAR, 20), {}},
        PairCase{"OtherCodePageAndLonger",
                 column(SQL_VARCHAR, 10, 0, codePageLatin1),
                 described(SQL_VARCHAR, 20, 0, codePageWindows1252),
                 {CodePagesDiffer, MayBeTooLong}},
        PairCase{"NotNullWithoutSaying",
                 column(SQL_C_SLONG, 10, 0, 0, SQL_NO_NULLS),
                 described(SQL_C_SLONG, 0, 0, 0, SQL_NULLABLE_UNKNOWN),
                 {ColumnNotNullable}},
        PairCase{"NotNullIntoNotNull",
                 column(SQL_C_SLONG, 10, 0, 0, SQL_NO_NULLS),
                 described(SQL_C_SLONG, 0, 0, 0, SQL_NO_NULLS),
                 {}},
        PairCase{"UnsignedIntoSigned", column(SQL_C_SLONG), described(SQL_C_ULONG), {MayBeOutOfRange}},
        PairCase{"SmallintTakesDecimalFourZero", column(SQL_C_SSHORT), described(SQL_DECIMAL, 4, 0), {}},
        PairCase{"SmallintDecimalFourTwo", column(SQL_C_SSHORT), described(SQL_DECIMAL, 4, 2), {FractionLost}},
        PairCase{"SmallintDecimalSixZero", column(SQL_C_SSHORT), described(SQL_DECIMAL, 6, 0), {MayBeOutOfRange}},
        PairCase{"SmallintDecimalSixTwo",
                 column(SQL_C_SSHORT),
                 described(SQL_DECIMAL, 6, 2),
                 {FractionLost, MayBeOutOfRange}},
        PairCase{"DecimalWiderInFront", column(SQL_DECIMAL, 10, 2), described(SQL_DECIMAL, 12, 2), {MayBeOutOfRange}},
        PairCase{"DecimalMoreScale", column(SQL_DECIMAL, 10, 2), described(SQL_DECIMAL, 12, 4), {PrecisionMayBeLost}},
        PairCase{"DecimalNarrower", column(SQL_DECIMAL, 10, 2), described(SQL_DECIMAL, 8, 2), {}},
        PairCase{"TimestampFinerFraction",
                 column(SQL_TYPE_TIMESTAMP, 23, 3),
                 described(SQL_TIMESTAMP, 0, 6),
                 {PrecisionMayBeLost}},
        PairCase{"TimeTakesAFraction", column(SQL_TYPE_TIME), described(SQL_DECIMAL, 6, 6), {}},
        PairCase{"TimeTakesNoWholeSeconds", column(SQL_TYPE_TIME), described(SQL_DECIMAL, 6, 0), {MayBeOutOfRange}},
        PairCase{"ScaleAbovePrecisionIntoDate", column(SQL_TYPE_DATE), described(SQL_DECIMAL, 2, 3), {MayBeOutOfRange}},
        PairCase{"CharFromDecimal", column(SQL_CHAR, 10), described(SQL_DECIMAL, 5, 0), {TypesIncompatible}, true},
        PairCase{"GuidDescription", column(SQL_VARCHAR, 40), described(SQL_GUID), {TypesIncompatible}, true},
        PairCase{"RawBigintColumn", column(SQL_BIGINT), described(SQL_C_SBIGINT), {TypesIncompatible}, true},
        PairCase{"DoubleIntoDecfloat", column(bulkTypeDecfloat16), described(SQL_DOUBLE), {DoubleIntoDecimalFloat}},
        PairCase{"Decfloat34IntoDecfloat34", column(bulkTypeDecfloat34), described(bulkTypeDecfloat34), {}},
        PairCase{"TextIntoDecfloat", column(bulkTypeDecfloat16), described(SQL_VARCHAR, 10), {TypesIncompatible}, true},
        PairCase{"FloatIntoTinyint", column(SQL_TINYINT), described(SQL_REAL), {FractionLost, MayBeOutOfRange}},
        PairCase{"BigintIntoReal", column(SQL_REAL), described(SQL_C_SBIGINT), {PrecisionMayBeLost}},
        PairCase{"LongBinaryIntoVarbinary", column(SQL_VARBINARY, 100), described(SQL_LONGVARBINARY), {MayBeTooLong}},
        PairCase{"TextIntoBinary", column(SQL_VARBINARY, 100), described(SQL_VARCHAR, 10), {NeedsTextConversion}}),
    [](const testing::TestParamInfo<PairCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vantorel
