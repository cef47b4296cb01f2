// How a parameter is described to the server from its SQL type and the session, and the values that need no
// conversion of the framework: the integers copied as they are, the DECFLOAT of an infinity or a NaN, and binary
// data given as hexadecimal text in pieces.

#include "drda/params/parameter_types.h"
#include "drda/params/parameter_values.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vantorel {
namespace {

// Checks how a parameter's SQL type, C type, length and session settings become a descriptor for
// the server, and how a few values are turned into bytes directly. The type tests fill an input
// and a session, derive the descriptor and compare its type byte, length and CCSID; some derive
// again on the same descriptor to show what carries over. The value tests need no descriptor: they
// take an integer or double at once, or feed hexadecimal text in pieces to a decoder that keeps an
// unfinished digit between calls and must be started before each value.
struct TypeCase {
    const char* name;
    SQLSMALLINT sqlType;
    SQLSMALLINT cType;
    SQLLEN length;
    SQLLEN columnSize;
    SQLSMALLINT scale;
    std::uint8_t drdaType;
    std::uint16_t declaredLength;
    std::uint16_t ccsid;
    bool spooled;
};

// The column size fills both ipdLength and boundColumnSize, so these tables cannot show which of
// the two a rule reads.
NrqParameterInput inputOf(const TypeCase& entry) {
    NrqParameterInput input;
    input.sqlType = entry.sqlType;
    input.cType = entry.cType;
    input.length = entry.length;
    input.ipdLength = entry.columnSize;
    input.boundColumnSize = entry.columnSize;
    // Capped at 31 before the cast: a column size such as 100000 does not fit SQLSMALLINT.
    input.precision = static_cast<SQLSMALLINT>(std::min<SQLLEN>(entry.columnSize, 31));
    input.scale = entry.scale;
    return input;
}

TEST(ParameterTypes, EachSqlTypeIsDescribedByItsRule) {
    NrqParameterSession session;
    // The timestamp(9) row depends on this level: its 26 characters are 19 for date and time, a
    // point and six digits.
    session.sqlamLevel = 9;
    session.bigint = true;
    // The wide rows need a double-byte CCSID to come out as graphic types; the test after this one
    // leaves it unset and gets character types for the same SQL types.
    session.reportedDoubleByteCcsid = 1200;
    // The declared length has 16 bits, so a column size of 100000 is declared as 65535. For
    // decimal(12,3) it counts packed bytes: 12 digits and a sign take 13 half bytes, hence 7. The
    // null wlongvarchar gets 16350, half of the 32700 that the null clob gets.
    const std::vector<TypeCase> cases{
        {"varchar", SQL_VARCHAR, SQL_C_CHAR, 3, 20, 0, 0x33, 20, 1252, false},
        {"integer", SQL_INTEGER, SQL_C_SLONG, 4, 0, 0, 0x03, 4, 0, false},
        {"smallint", SQL_SMALLINT, SQL_C_SSHORT, 2, 0, 0, 0x05, 2, 0, false},
        {"bit as smallint", SQL_BIT, SQL_C_BIT, 1, 0, 0, 0x05, 2, 0, false},
        {"bigint", SQL_BIGINT, SQL_C_SBIGINT, 8, 0, 0, 0x17, 8, 0, false},
        {"double", SQL_DOUBLE, SQL_C_DOUBLE, 8, 0, 0, 0x0B, 8, 0, false},
        {"real", SQL_REAL, SQL_C_FLOAT, 4, 0, 0, 0x0D, 4, 0, false},
        {"decimal(12,3)", SQL_DECIMAL, SQL_C_CHAR, 5, 12, 3, 0x0F, 7, 0, false},
        {"date", SQL_TYPE_DATE, SQL_C_TYPE_DATE, 6, 0, 0, 0x21, 10, 0, false},
        {"time", SQL_TYPE_TIME, SQL_C_TYPE_TIME, 6, 0, 0, 0x23, 8, 0, false},
        // Nine fraction digits are six at SQLAM level 9; no fraction is the bare timestamp.
        {"timestamp(9)", SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 16, 29, 9, 0x25, 26, 0, false},
        {"timestamp(0)", SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 16, 19, 0, 0x25, 19, 0, false},
        {"binary", SQL_BINARY, SQL_C_BINARY, 4, 4, 0, 0x27, 4, 0, false},
        {"varbinary", SQL_VARBINARY, SQL_C_BINARY, 4, 8, 0, 0x29, 8, 0, false},
        {"long varbinary", SQL_LONGVARBINARY, SQL_C_BINARY, 4, 32700, 0, 0x2B, 32700, 0, false},
        {"blob", SQL_LONGVARBINARY, SQL_C_BINARY, 4, 32701, 0, 0xC9, 32701, 0, true},
        {"wvarchar", SQL_WVARCHAR, SQL_C_WCHAR, 6, 10, 0, 0x39, 10, 1200, false},
        {"long varchar", SQL_LONGVARCHAR, SQL_C_CHAR, 5, 100, 0, 0x35, 100, 1252, false},
        // A long text above 32700 is a CLOB, spooled even when it is given whole.
        {"clob", SQL_LONGVARCHAR, SQL_C_CHAR, 5, 100000, 0, 0xCB, 65535, 1252, true},
        // NULL or empty, it stays a LONG VARCHAR of the largest length.
        {"null clob", SQL_LONGVARCHAR, SQL_C_CHAR, SQL_NULL_DATA, 100000, 0, 0x35, 32700, 1252, false},
        {"dbclob", SQL_WLONGVARCHAR, SQL_C_WCHAR, 6, 100000, 0, 0xCD, 65535, 1200, true},
        {"null wlongvarchar", SQL_WLONGVARCHAR, SQL_C_WCHAR, SQL_NULL_DATA, 100, 0, 0x41, 16350, 1208, false},
    };
    for (const TypeCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new descriptor for each row, since deriving again on a used one may keep its earlier
        // form.
        DrdaDescriptor descriptor;
        const NrqDerivation derivation = deriveParameterType(descriptor, inputOf(entry), session, true);
        EXPECT_EQ(descriptor.drdaType, entry.drdaType);
        EXPECT_EQ(descriptor.length, entry.declaredLength);
        EXPECT_EQ(descriptor.ccsid, entry.ccsid);
        // Only the blob, clob and dbclob rows expect this. The blob row sits one byte above the
        // limit: 32700 is still a long varbinary, 32701 is spooled.
        EXPECT_EQ(derivation.spoolAsFirstPiece, entry.spooled);
        // The descriptor's own SQL type must agree with the type byte just chosen, whatever ODBC
        // type was asked for.
        EXPECT_EQ(descriptor.sqlType, fdocaSqlType(descriptor.drdaType));
    }
}

TEST(ParameterTypes, WideTextGoesAsCharactersToAServerWithoutADoubleByteCcsid) {
    NrqParameterSession session;
    // No double-byte CCSID is set here, so wide text has to travel as characters in the server's
    // text CCSID, 1208.
    session.serverTextCcsid = 1208;
    const std::vector<TypeCase> cases{
        {"wchar", SQL_WCHAR, SQL_C_WCHAR, 6, 10, 0, 0x3F, 10, 1208, false},
        {"wvarchar", SQL_WVARCHAR, SQL_C_WCHAR, 6, 10, 0, 0x3F, 10, 1208, false},
        {"wvarchar from narrow text", SQL_WVARCHAR, SQL_C_CHAR, 3, 10, 0, 0x3F, 10, 1208, false},
        {"wlongvarchar", SQL_WLONGVARCHAR, SQL_C_WCHAR, 6, 100, 0, 0x41, 100, 1208, false},
        {"wlongvarchar above the long limit", SQL_WLONGVARCHAR, SQL_C_WCHAR, 6, 100000, 0, 0xCB, 65535, 1208, true},
    };
    for (const TypeCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        DrdaDescriptor descriptor;
        const NrqParameterInput input = inputOf(entry);
        const NrqDerivation derivation = deriveParameterType(descriptor, input, session, true);
        EXPECT_EQ(descriptor.drdaType, entry.drdaType);
        EXPECT_EQ(descriptor.length, entry.declaredLength);
        EXPECT_EQ(descriptor.ccsid, entry.ccsid);
        EXPECT_EQ(derivation.spoolAsFirstPiece, entry.spooled);
        // Derived again at the next execution, it keeps the same form.
        EXPECT_TRUE(needsDerivation(descriptor, input));
        // The last argument is now false and the descriptor already holds a derived type, which
        // must not push the parameter into another form.
        static_cast<void>(deriveParameterType(descriptor, input, session, false));
        EXPECT_EQ(descriptor.drdaType, entry.drdaType);
    }
    // A Hostra server takes graphic text without reporting a double-byte CCSID.
    session.hostra = true;
    DrdaDescriptor hostra;
    // The wvarchar row again, on a fresh descriptor: only the session's flag differs, and the type
    // turns from 0x3F to 0x39 with CCSID 1200.
    static_cast<void>(deriveParameterType(hostra, inputOf(cases[1]), session, true));
    EXPECT_EQ(hostra.drdaType, 0x39);
    EXPECT_EQ(hostra.ccsid, 1200);
}

TEST(ParameterTypes, TheSessionDecidesTheFormsOfTextAndNumbers) {
    // One descriptor serves all the derivations below, so each of them also shows that the type
    // left by the one before is replaced.
    DrdaDescriptor descriptor;
    NrqParameterInput input;
    input.sqlType = SQL_VARCHAR;
    input.cType = SQL_C_CHAR;
    input.ipdLength = 10;
    NrqParameterSession session;
    // With the server's text in 1208 a VARCHAR becomes 0x3F, where the first table, with CCSID
    // 1252, expects 0x33.
    session.serverTextCcsid = 1208;
    static_cast<void>(deriveParameterType(descriptor, input, session, true));
    EXPECT_EQ(descriptor.drdaType, 0x3F);
    EXPECT_EQ(descriptor.ccsid, 1208);

    // Without BIGINT a BIGINT goes as a double of 15 digits.
    input.sqlType = SQL_BIGINT;
    session.bigint = false;
    static_cast<void>(deriveParameterType(descriptor, input, session, true));
    EXPECT_EQ(descriptor.drdaType, 0x0B);
    EXPECT_EQ(descriptor.precision, 15);

    input.sqlType = SQL_BINARY;
    // The same SQL_BINARY that is 0x27 in the first table takes the varying form 0x29 under this
    // setting.
    session.binaryAsVarying = true;
    static_cast<void>(deriveParameterType(descriptor, input, session, true));
    EXPECT_EQ(descriptor.drdaType, 0x29);

    input.sqlType = SQL_TYPE_TIMESTAMP;
    input.scale = 9;
    // The full fraction is asked for together with level 10. All nine digits then stay, and the
    // length is 19 + 1 + 9 = 29 instead of 26.
    session.fullTimestampFraction = true;
    session.sqlamLevel = 10;
    static_cast<void>(deriveParameterType(descriptor, input, session, true));
    EXPECT_EQ(descriptor.scale, 9);
    EXPECT_EQ(descriptor.length, 29);
}

TEST(ParameterTypes, OnlyLongTypesAreDerivedAgainWhenTheirLengthChanges) {
    NrqParameterSession session;
    NrqParameterInput input;
    input.sqlType = SQL_INTEGER;
    input.cType = SQL_C_SLONG;
    input.length = 4;
    DrdaDescriptor integer;
    static_cast<void>(deriveParameterType(integer, input, session, true));
    // The type of an INTEGER does not hang on the length of the value, so one derivation serves
    // later executions.
    EXPECT_FALSE(needsDerivation(integer, input));

    input.sqlType = SQL_LONGVARBINARY;
    input.cType = SQL_C_BINARY;
    input.length = 10;
    input.boundColumnSize = 100;
    DrdaDescriptor bytes;
    static_cast<void>(deriveParameterType(bytes, input, session, true));
    // Set by hand to the length of the value just described, so that the next check compares 10
    // with 10 and the one after it 10 with 11.
    bytes.valueLength = 10;
    EXPECT_FALSE(needsDerivation(bytes, input));
    input.length = 11;
    // A longer value may need another type, as the clob and null clob rows of the first table
    // show, so a changed length calls for a new derivation.
    EXPECT_TRUE(needsDerivation(bytes, input));
}

TEST(ParameterTypes, DecfloatTypingTakesInputDoublesAndNullFloats) {
    NrqParameterSession session;
    session.decfloat = true;
    NrqParameterInput input;
    input.sqlType = SQL_DOUBLE;
    // The direction is left at its default here; the next lines set it to input-output, which is
    // refused unless the last argument is true.
    EXPECT_TRUE(takesDecfloatTyping(input, session, false));
    input.parameterType = SQL_PARAM_INPUT_OUTPUT;
    EXPECT_FALSE(takesDecfloatTyping(input, session, false));
    EXPECT_TRUE(takesDecfloatTyping(input, session, true));
    input.sqlType = SQL_FLOAT;
    // The parameter is still input-output, so FLOAT is accepted here under the same last argument
    // that let the DOUBLE through.
    EXPECT_TRUE(takesDecfloatTyping(input, session, true));
    // This setting overrules the rest: the call that has just succeeded is refused once it is off.
    session.floatingPointParameters = false;
    EXPECT_FALSE(takesDecfloatTyping(input, session, true));
}

TEST(ParameterTypes, MixedTextGoesAsGraphicWhereTheServerHasADoubleByteCcsid) {
    NrqParameterSession session;
    session.serverTextCcsid = 1208;
    session.reportedDoubleByteCcsid = 1200;
    session.graphic = true;
    NrqParameterInput input;
    input.sqlType = SQL_VARCHAR;
    input.cType = SQL_C_WCHAR;
    input.ipdLength = 10;
    DrdaDescriptor descriptor;
    static_cast<void>(deriveParameterType(descriptor, input, session, true));
    // The switch works on a descriptor that has already been derived. It is asserted because the
    // expectations below make sense only if it took place.
    ASSERT_TRUE(switchToGraphic(descriptor, input, session));
    EXPECT_EQ(descriptor.drdaType, 0x39);
    // The switch changes the type declared to the server but keeps the derived mixed type, 0x3F,
    // beside it.
    EXPECT_EQ(descriptor.valueDrdaType, 0x3F);
    EXPECT_EQ(descriptor.ccsid, 1200);
    // Narrow text to a server whose double-byte CCSID is UTF-16 stays mixed.
    input.cType = SQL_C_CHAR;
    // Derived afresh, because the first descriptor has already been switched to graphic.
    DrdaDescriptor narrow;
    static_cast<void>(deriveParameterType(narrow, input, session, true));
    EXPECT_FALSE(switchToGraphic(narrow, input, session));
}

TEST(ParameterValues, SmallIntegersAreCopiedAndWiderOrUnsignedOnesAreConverted) {
    const SQLSMALLINT minusFive = -5;
    const SQLINTEGER large = 70000;
    // This value is 1099511627776 and its low 32 bits are all zero, so a copy cut to 32 bits would
    // show as 0.
    const SQLBIGINT huge = 1LL << 40;
    const SQLSCHAR tiny = -3;
    // The C type says how many bytes are read through the pointer: a two-byte -5 has to keep its
    // sign when it widens to a four-byte INTEGER.
    EXPECT_EQ(directIntegerValue(0x03, SQL_C_SSHORT, &minusFive, true), -5);
    EXPECT_EQ(directIntegerValue(0x03, SQL_C_SLONG, &large, true), 70000);
    EXPECT_EQ(directIntegerValue(0x05, SQL_C_STINYINT, &tiny, true), -3);
    EXPECT_EQ(directIntegerValue(0x17, SQL_C_SBIGINT, &huge, true), 1LL << 40);
    // An empty result means that the value is left to conversion. Here the same BIGINT is refused
    // only because the last argument is false.
    EXPECT_FALSE(directIntegerValue(0x17, SQL_C_SBIGINT, &huge, false));
    // A four-byte source is refused for a SMALLINT column; 70000 would not fit its 16 bits.
    EXPECT_FALSE(directIntegerValue(0x05, SQL_C_SLONG, &large, true));
    // Refused for its unsigned C type although the size matches: the upper half of the unsigned
    // range has no place in a signed INTEGER.
    EXPECT_FALSE(directIntegerValue(0x03, SQL_C_ULONG, &large, true));
}

TEST(ParameterValues, InfinitiesAndEveryNanHaveTheirDecfloatCodes) {
    // The leading byte carries the kind of value, with the sign in its top bit: 0x78 for infinity
    // becomes 0xF8 for minus infinity. Calling value() on an empty result throws, so a special
    // double that is not recognised fails the test.
    const auto first = [](double value) { return decfloatOfSpecialDouble(value).value()[0]; };
    EXPECT_EQ(first(std::numeric_limits<double>::infinity()), std::byte{0x78});
    EXPECT_EQ(first(-std::numeric_limits<double>::infinity()), std::byte{0xF8});
    EXPECT_EQ(first(std::numeric_limits<double>::quiet_NaN()), std::byte{0x7C});
    // A NaN whose four highest fraction bits are clear is a NaN all the same.
    EXPECT_EQ(first(std::bit_cast<double>(0x7FF0000000000001ULL)), std::byte{0x7C});
    const auto bytes = decfloatOfSpecialDouble(-std::numeric_limits<double>::infinity()).value();
    // Starts at 1 because byte 0 holds the code; the rest of an infinity must be zero.
    for (std::size_t index = 1; index < bytes.size(); ++index) {
        EXPECT_EQ(bytes[index], std::byte{0});
    }
    // A finite double has no special code, so the result is empty.
    EXPECT_FALSE(decfloatOfSpecialDouble(1.5));
}

// Runs one value through the decoder, starting it first so that no digit is left from the value
// before. The parts all go in as unfinished, and an extra empty piece then ends the value, which
// is what brings out a held odd digit. With wide set, each character is followed by a zero byte,
// giving little-endian UTF-16 digits.
std::string decodeAll(NrqHexPieces& pieces, const std::vector<std::string>& parts, bool wide) {
    std::string out;
    pieces.start();
    // Runs one step past the parts, to the closing empty piece.
    for (std::size_t index = 0; index <= parts.size(); ++index) {
        const bool last = index == parts.size();
        std::string piece = last ? std::string() : parts[index];
        if (wide) {
            std::string units;
            for (const char character : piece) {
                units += character;
                units += '\0';
            }
            piece = units;
        }
        std::vector<std::byte> bytes;
        EXPECT_EQ(wide ? pieces.decodeWide(bytesOf(std::string_view(piece)), last, bytes)
                       : pieces.decode(bytesOf(std::string_view(piece)), last, bytes),
                  Status::Ok);
        for (const std::byte value : bytes) {
            out += static_cast<char>(value);
        }
    }
    return out;
}

TEST(ParameterValues, HexadecimalPiecesJoinAcrossTheirEdges) {
    struct Case {
        std::vector<std::string> parts;
        std::string expected;
    };
    // In the third row 41 is complete and 4 is held; the piece 24 then joins it as 42 and leaves a
    // 4, which the end turns into 40. Empty pieces in the middle must not release a held digit.
    const std::vector<Case> cases{
        {{"4", "1"}, "\x41"},
        // A last odd digit is the high half of one more byte, also when it came in a piece of its own.
        {{"A"}, "\xA0"},
        {{"41", "4", "24"}, "\x41\x42\x40"},
        {{"", "414", "", "2"}, "\x41\x42"},
    };
    // Shared by all rows and both encodings, so starting a value has to clear whatever the last
    // one left.
    NrqHexPieces pieces;
    for (const Case& entry : cases) {
        EXPECT_EQ(decodeAll(pieces, entry.parts, false), entry.expected);
        EXPECT_EQ(decodeAll(pieces, entry.parts, true), entry.expected);
    }
    // A character that is no digit fails the value with the decoder's error.
    test::CapturedErrors errors;
    std::vector<std::byte> bytes;
    pieces.start();
    // Both outcomes matter: the call must return a failure and also record an error for the
    // application.
    EXPECT_EQ(pieces.decode(bytesOf(std::string_view("4G")), true, bytes), Status::Failed);
    EXPECT_FALSE(errors.numbers().empty());
}

TEST(ParameterValues, WideDigitsMayBeSplitInsideACharacter) {
    NrqHexPieces pieces;
    pieces.start();
    // The literals are kept apart because \0 followed by 1 would be read as a single octal escape.
    // The explicit length 6 keeps the zero bytes, at the first of which a plain C string would
    // end.
    const std::string all = std::string("4\0"
                                        "1\0"
                                        "F\0",
                                        6);
    std::vector<std::byte> bytes;
    std::string out;
    // The cuts fall at bytes 1 and 3, each between the two bytes of a character. The first piece
    // is half of the 4, the second ends it and begins the 1, and the third ends the 1 and brings
    // the F.
    for (std::size_t cut : {1U, 2U, 3U}) {
        const bool last = cut == 3;
        const std::size_t from = cut == 1 ? 0 : cut == 2 ? 1 : 3;
        const std::size_t to = cut == 1 ? 1 : cut == 2 ? 3 : 6;
        ASSERT_EQ(pieces.decodeWide(bytesOf(std::string_view(all).substr(from, to - from)), last, bytes), Status::Ok);
        for (const std::byte value : bytes) {
            out += static_cast<char>(value);
        }
    }
    // 4 and 1 make 41, and the lone F becomes the high half of a last byte, F0.
    EXPECT_EQ(out, "\x41\xF0");
}

} // namespace
} // namespace vantorel
