/*
 * Checks how SQLDA type numbers, FD:OCA type codes and catalog words are translated into the
 * driver's own kinds and into ODBC codes. A column's type number leads, with its length, bit data
 * flag and CCSID, to an FD:OCA code, and that code in turn names the decoder for the column's
 * bytes. The remaining tests go from text to codes: type names, rule words and parameter words as
 * a catalog returns them, in ASCII or EBCDIC. The functions are called with constant input, and no
 * test depends on another.
 */
#include "drda/types/fdoca_types.h"
#include "drda/types/system_schema.h"
#include "drda/types/type_tables.h"

#include <gtest/gtest.h>
#include <sqlext.h>
#include <string>

namespace vantorel {
namespace {

TEST(TypeTables, SqldaTypesMapToValueKindsFdocaTypesAndTypeInfoRows) {
    struct Case {
        std::uint16_t sqlType;
        std::uint32_t length;
        bool forBitData;
        std::uint32_t ccsid;
        ValueKind kind;
        std::uint8_t fdoca;
        TypeInfoId row;
    };
    // An odd SQL type is the nullable form of the even one before it, and the FD:OCA code normally
    // follows: 448 leads to an even code, 449 to an odd one. Length decides between Real and
    // Double for 480 and 481. For character types the CCSID picks the code, so 408 gives 0xCC
    // under 1200 but 0xCA under 37, unless the bit data flag overrides it. For 488 and 489 that
    // same flag chooses packed digits, 0x0E, over zoned ones, 0x11.
    const Case cases[] = {
        {384, 10, false, 0, ValueKind::Date, 0x20, TypeInfoId::Date},
        {389, 8, false, 0, ValueKind::Time, 0x23, TypeInfoId::Time},
        {392, 26, false, 0, ValueKind::Text, 0x24, TypeInfoId::Timestamp},
        {405, 0, false, 0, ValueKind::Bytes, 0xC9, TypeInfoId::Blob},
        {408, 0, false, 1200, ValueKind::Text, 0xCC, TypeInfoId::Clob},
        {409, 0, false, 1208, ValueKind::Text, 0xCF, TypeInfoId::Clob},
        {408, 0, false, 37, ValueKind::Text, 0xCA, TypeInfoId::Clob},
        {449, 20, false, 1208, ValueKind::Text, 0x3F, TypeInfoId::VarChar},
        {448, 20, true, 1208, ValueKind::Bytes, 0x28, TypeInfoId::VarCharForBitData},
        {452, 5, true, 37, ValueKind::Bytes, 0x26, TypeInfoId::CharForBitData},
        {453, 5, false, 1200, ValueKind::Text, 0x37, TypeInfoId::Char},
        {456, 5, false, 37, ValueKind::Text, 0x34, TypeInfoId::LongVarChar},
        {457, 5, true, 37, ValueKind::Bytes, 0x2B, TypeInfoId::LongVarCharForBitData},
        {465, 5, false, 1200, ValueKind::Text, 0x39, TypeInfoId::VarGraphic},
        {480, 4, false, 0, ValueKind::Real, 0x0C, TypeInfoId::Real},
        {481, 8, false, 0, ValueKind::Double, 0x0B, TypeInfoId::Double},
        {484, 5, false, 0, ValueKind::DigitRecord, 0x0E, TypeInfoId::Decimal},
        {488, 5, true, 0, ValueKind::DigitRecord, 0x0E, TypeInfoId::Numeric},
        {489, 5, false, 0, ValueKind::DigitRecord, 0x11, TypeInfoId::Numeric},
        {492, 8, false, 0, ValueKind::Int64, 0x16, TypeInfoId::BigInt},
        {497, 4, false, 0, ValueKind::Int32, 0x03, TypeInfoId::Integer},
        {500, 2, false, 0, ValueKind::Int16, 0x04, TypeInfoId::SmallInt},
        {905, 40, false, 0, ValueKind::Bytes, 0x1F, TypeInfoId::RowId},
        {908, 40, false, 0, ValueKind::Text, 0xC2, TypeInfoId::VarBinary},
        {913, 40, false, 0, ValueKind::Text, 0xC1, TypeInfoId::Binary},
        {960, 4, false, 0, ValueKind::Text, 0x18, TypeInfoId::Blob},
        {965, 4, false, 0, ValueKind::Text, 0x1B, TypeInfoId::Clob},
        {988, 0, false, 0, ValueKind::Text, 0xC6, TypeInfoId::Xml},
        {997, 16, false, 0, ValueKind::DigitRecord, 0xBB, TypeInfoId::Decfloat},
        {2436, 1, false, 0, ValueKind::Text, 0xBE, TypeInfoId::CharForBitData},
        {2449, 32, false, 0, ValueKind::Text, 0x30, TypeInfoId::TimestampWithTimeZone},
        {1001, 4, false, 0, ValueKind::Text, 0x30, TypeInfoId::CharForBitData},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sqlType);
        // The flag comes before the length here, but after it in the next two calls. Both are
        // integral values, so swapped arguments can compile without an error.
        EXPECT_EQ(drdaValueTypeForSqlType(test.sqlType, test.forBitData, test.length), test.kind);
        EXPECT_EQ(drdaTypeForSqlType(test.sqlType, test.length, test.forBitData, test.ccsid), test.fdoca);
        EXPECT_EQ(drdaTypeInfoIdForSqlType(test.sqlType, test.length, test.forBitData), test.row);
    }
    // Only the low 16 bits of a CCSID count.
    EXPECT_EQ(drdaTypeForSqlType(448, 10, false, 0x10000 + 1200), 0x38);
}

// Each FD:OCA type names the decoder of its result columns in both forms; a type without one is refused when it is
// fetched, and the graphic and mixed characters are told apart by their class.
TEST(TypeTables, FdocaTypesNameTheirColumnDecoderAndClass) {
    using enum DrdaColumnDecoder;
    struct Case {
        std::uint8_t code;
        DrdaColumnDecoder decoder;
        bool graphic;
        bool mixed;
    };
    // Codes with the decoder None are still known to the lookup, which must return an entry for
    // them too. Lob codes carry neither class, whatever characters they hold.
    const Case cases[] = {
        {0x02, Integer, false, false},
        {0x04, SmallInt, false, false},
        {0x16, BigInt, false, false},
        {0x0A, Double, false, false},
        {0x0C, Real, false, false},
        {0x0E, PackedDecimal, false, false},
        {0x10, ZonedDecimal, false, false},
        {0x20, Date, false, false},
        {0x22, Time, false, false},
        {0x24, Timestamp, false, false},
        {0xB6, VarTimestamp, false, false},
        {0xBA, Decfloat, false, false},
        {0x30, FixedChar, false, false},
        {0x26, FixedBytes, false, false},
        {0xC0, FixedBytes, false, false},
        {0x28, VarBytes, false, false},
        {0x2A, VarBytes, false, false},
        {0x32, VarBytes, false, false},
        {0x34, VarBytes, false, false},
        {0xC2, VarBytes, false, false},
        {0x36, FixedGraphic, true, false},
        {0x38, VarGraphic, true, false},
        {0x3A, VarGraphic, true, false},
        {0x3C, FixedMixed, false, true},
        {0x3E, VarMixed, false, true},
        {0x40, VarMixed, false, true},
        {0xC4, Lob, false, false},
        {0xC6, Lob, false, false},
        {0xC8, Lob, false, false},
        {0xCE, Lob, false, false},
        {0x18, BlobLocator, false, false},
        {0x1A, CharacterLocator, false, false},
        {0x1C, CharacterLocator, false, false},
        {0x1E, RowId, false, false},
        {0x06, None, false, false},
        {0x08, None, false, false},
        {0x2C, None, false, false},
        {0x42, None, false, false},
        {0xBE, None, false, false},
        {0xD0, None, false, false},
    };
    for (const Case& c : cases) {
        // The codes in the table are even, so setting the lowest bit gives the nullable partner:
        // 0x02 also tests 0x03. The cast is needed because the loop's braced list must have
        // elements of one type, and the result of the OR is unsigned int.
        for (const std::uint8_t code : {c.code, static_cast<std::uint8_t>(c.code | 1U)}) {
            const FdocaTypeInfo& info = fdocaTypeInfo(code);
            // The conversion to int makes the stream print a number; a std::uint8_t would be
            // written as a character.
            EXPECT_EQ(info.decoder, c.decoder) << std::hex << int{code};
            EXPECT_EQ(info.is(fdocaGraphic), c.graphic) << std::hex << int{code};
            EXPECT_EQ(info.is(fdocaMixed), c.mixed) << std::hex << int{code};
        }
    }
}

TEST(TypeTables, TypeNamesAreReadOnlyWithinTheirLength) {
    struct Case {
        std::string name;
        std::size_t length;
        std::uint16_t sqlType;
    };
    // Letter case and trailing blanks do not matter, even when the padding makes the name far
    // longer than any type name: DOUBLE with 100 blanks is still 480. A name that matches nothing,
    // an empty one and a blank one fall back to 452 instead of reporting an error.
    const Case cases[] = {
        {"varchar  ", 9, 448},
        {"VARBINARY", 9, 909},
        {"Long Varchar For Bit Data", 25, 456},
        {"TIMESTAMP WITH TIME ZONE", 24, 2448},
        {"INTEGERS", 7, 496},          // the catalog value need not end where the name does
        {"CHARACTER VARYING", 9, 452}, // so "CHARACTER"
        {"XML\0garbage", 11, 989},
        {"NOSUCHTYPE", 10, 452},
        {"", 0, 452},
        {std::string(40, ' '), 40, 452},
        {"DOUBLE" + std::string(100, ' '), 106, 480},
        {std::string(100, 'A'), 100, 452},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The view carries no terminator at its end. For INTEGERS with length 7 the next byte in
        // memory is the S, so the lookup has to stop at the view's size.
        EXPECT_EQ(drdaSqlTypeForTypeName(std::string_view(test.name).substr(0, test.length)), test.sqlType);
    }
}

// Without a second argument the words are taken as ASCII. An EBCDIC word is compared by its EBCDIC
// bytes, where for example 0x40 is the blank inside SET NULL. A missing or unknown referential
// rule becomes SQL_NO_ACTION, so a caller cannot tell these cases from a real NO ACTION.
TEST(TypeTables, CatalogWordsMapToOdbcCodes) {
    EXPECT_EQ(drdaReferentialRule(std::nullopt), SQL_NO_ACTION);
    EXPECT_EQ(drdaReferentialRule("C"), SQL_CASCADE);
    EXPECT_EQ(drdaReferentialRule("CASCADE"), SQL_CASCADE);
    EXPECT_EQ(drdaReferentialRule("cascade"), SQL_NO_ACTION); // exact comparisons
    EXPECT_EQ(drdaReferentialRule("R"), SQL_RESTRICT);
    EXPECT_EQ(drdaReferentialRule("SET NULL"), SQL_SET_NULL);
    EXPECT_EQ(drdaReferentialRule("SET DEFAULT"), SQL_SET_DEFAULT);
    EXPECT_EQ(drdaReferentialRule("X"), SQL_NO_ACTION);
    EXPECT_EQ(drdaReferentialRule("\xE2\xC5\xE3\x40\xD5\xE4\xD3\xD3", CatalogWordEncoding::Ebcdic),
              SQL_SET_NULL); // SET NULL
    EXPECT_EQ(drdaReferentialRule("\xD9", CatalogWordEncoding::Ebcdic), SQL_RESTRICT);
    EXPECT_EQ(drdaReferentialRule("N", CatalogWordEncoding::Ebcdic), SQL_NO_ACTION); // ASCII is no EBCDIC

    // One-letter codes and whole words are both accepted. The letters do not abbreviate the words:
    // P is an input parameter and B is input and output, while C and R both stand for a returned
    // value.
    EXPECT_EQ(drdaParameterType("B"), SQL_PARAM_INPUT_OUTPUT);
    EXPECT_EQ(drdaParameterType("P"), SQL_PARAM_INPUT);
    EXPECT_EQ(drdaParameterType("C"), SQL_RETURN_VALUE);
    EXPECT_EQ(drdaParameterType("R"), SQL_RETURN_VALUE);
    EXPECT_EQ(drdaParameterType("O"), SQL_PARAM_OUTPUT);
    EXPECT_EQ(drdaParameterType("IN"), SQL_PARAM_INPUT);
    EXPECT_EQ(drdaParameterType("INOUT"), SQL_PARAM_INPUT_OUTPUT);
    EXPECT_EQ(drdaParameterType("OUT"), SQL_PARAM_OUTPUT);
    EXPECT_EQ(drdaParameterType("\xC9\xD5\xD6\xE4\xE3", CatalogWordEncoding::Ebcdic), SQL_PARAM_INPUT_OUTPUT); // INOUT
    EXPECT_EQ(drdaParameterType("\xC2", CatalogWordEncoding::Ebcdic), SQL_PARAM_INPUT_OUTPUT);                 // B

    EXPECT_EQ(drdaProcedureType(std::nullopt), SQL_PT_UNKNOWN);
    EXPECT_EQ(drdaProcedureType("FUNCTION"), SQL_PT_FUNCTION);
    // In ASCII a word that merely begins with F counts as a function, and PROC is enough for a
    // procedure. The EBCDIC side is stricter: the same FOO is unknown there, while the single
    // letter F is accepted.
    EXPECT_EQ(drdaProcedureType("FOO"), SQL_PT_FUNCTION);
    EXPECT_EQ(drdaProcedureType("PROC"), SQL_PT_PROCEDURE);
    EXPECT_EQ(drdaProcedureType("Q"), SQL_PT_UNKNOWN);
    EXPECT_EQ(drdaProcedureType("\xC6\xD6\xD6", CatalogWordEncoding::Ebcdic), SQL_PT_UNKNOWN); // FOO
    EXPECT_EQ(drdaProcedureType("\xC6", CatalogWordEncoding::Ebcdic), SQL_PT_FUNCTION);
    EXPECT_EQ(drdaProcedureType("\xD7\xD9\xD6\xC3\xC5\xC4\xE4\xD9\xC5", CatalogWordEncoding::Ebcdic),
              SQL_PT_PROCEDURE); // PROCEDURE
    EXPECT_EQ(drdaProcedureType(std::nullopt, CatalogWordEncoding::Ebcdic), SQL_PT_UNKNOWN);
}

// The narrow and the UTF-16 constant must be changed together, since they spell one schema name
// for the two character widths.
TEST(SystemSchema, HasTheServersSpelling) {
    EXPECT_EQ(drdaSystemSchema, "SYSIBM");
    EXPECT_EQ(drdaSystemSchemaW, u"SYSIBM");
}

} // namespace
} // namespace vantorel
