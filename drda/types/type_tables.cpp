/*
 * Translates the SQLDA type codes and words of a server's catalog into the numbers the rest of the
 * driver works with: wire codes, value kinds, type-information rows and ODBC constants. The
 * functions that start from an SQLDA code first clear its nullable bit and then switch on the even
 * type, with length, bit-data flag and CCSID settling the types that have several forms. The
 * functions that start from words bring the text into one comparable form, upper case for type
 * names and ASCII for EBCDIC words, and look it up. No state is kept between calls, and input that
 * matches nothing yields a fixed fallback instead of an error.
 */
#include "drda/types/type_tables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <sqlext.h>

namespace vantorel {
namespace {

// Compared with a CCSID already narrowed to 16 bits, as `drdaTypeForSqlType` passes it on.
constexpr std::uint16_t utf16Ccsid = 1200;
constexpr std::uint16_t utf8Ccsid = 1208;
// FLOAT has one SQLDA code for both widths, so the length decides; a length other than 4, zero
// included, is taken as double.
constexpr std::uint32_t floatSingleLength = 4;

// The result may be a value without an enumerator, because the code comes from outside: 449 gives
// 448 (VarChar), but 451 gives 450, which has no name. Each switch over it therefore needs a way
// out for unnamed values.
SqldaType evenTypeOf(std::uint16_t sqlType) {
    return sqldaTypeOf(sqlType);
}

/// The byte, graphic, mixed or single-byte form of a text type, by the for-bit-data flag and the CCSID.
FdocaType textForm(bool forBitData, std::uint16_t ccsid, FdocaType bytes, FdocaType graphic, FdocaType mixed,
                   FdocaType single) {
    // The flag goes before the CCSID: bit data marked with CCSID 1208 still goes as bytes and not
    // as mixed text.
    if (forBitData) {
        return bytes;
    }
    if (ccsid == utf16Ccsid) {
        return graphic;
    }
    return ccsid == utf8Ccsid ? mixed : single;
}

// Picks the even wire type. The switch has no `default`, so a value that is no enumerator leaves
// it and reaches the final return, as TimestampWithTimeZone does by its `break`. The caller relies
// on that Char result to recognise a type that has no entry here.
FdocaType fdocaTypeOf(SqldaType type, std::uint32_t length, bool forBitData, std::uint16_t ccsid) {
    switch (type) {
    case SqldaType::Date:
        return FdocaType::Date;
    case SqldaType::Time:
        return FdocaType::Time;
    case SqldaType::Timestamp:
        return FdocaType::Timestamp;
    case SqldaType::Blob:
        return FdocaType::Blob;
    case SqldaType::Clob:
        // The bit-data flag plays no part for CLOBs; the CCSID alone chooses between double-byte,
        // mixed and single-byte.
        return ccsid == utf16Ccsid ? FdocaType::Dbclob : ccsid == utf8Ccsid ? FdocaType::ClobMixed : FdocaType::Clob;
    case SqldaType::Dbclob:
        return FdocaType::Dbclob;
    case SqldaType::VarChar:
        return textForm(forBitData, ccsid, FdocaType::VarBytes, FdocaType::VarGraphic, FdocaType::VarMixed,
                        FdocaType::VarChar);
    case SqldaType::Char:
        return textForm(forBitData, ccsid, FdocaType::FixedBytes, FdocaType::Graphic, FdocaType::Mixed,
                        FdocaType::Char);
    case SqldaType::LongVarChar:
        return textForm(forBitData, ccsid, FdocaType::LongVarBytes, FdocaType::LongVarGraphic, FdocaType::LongMixed,
                        FdocaType::LongVarChar);
    case SqldaType::VarGraphic:
        return FdocaType::VarGraphic;
    case SqldaType::Graphic:
        return FdocaType::Graphic;
    case SqldaType::LongVarGraphic:
        return FdocaType::LongVarGraphic;
    case SqldaType::Float:
        return length == floatSingleLength ? FdocaType::Float4 : FdocaType::Float8;
    case SqldaType::Decimal:
        return FdocaType::Decimal;
    case SqldaType::Numeric:
        // For NUMERIC the flag has nothing to do with bit data: the caller sets it to have the
        // number sent packed.
        return forBitData ? FdocaType::Decimal : FdocaType::Zoned;
    case SqldaType::BigInt:
        return FdocaType::Integer8;
    case SqldaType::Integer:
        return FdocaType::Integer;
    case SqldaType::SmallInt:
        return FdocaType::SmallInt;
    case SqldaType::RowId:
        return FdocaType::RowId;
    case SqldaType::VarBinary:
        return FdocaType::VarBinary;
    case SqldaType::Binary:
        return FdocaType::Binary;
    case SqldaType::BlobLocator:
        return FdocaType::BlobLocator;
    case SqldaType::ClobLocator:
        return FdocaType::ClobLocator;
    case SqldaType::Xml:
        return FdocaType::Xml;
    case SqldaType::Decfloat:
        return FdocaType::Decfloat;
    case SqldaType::Boolean:
        return FdocaType::Boolean;
    case SqldaType::TimestampWithTimeZone:
        break;
    }
    return FdocaType::Char;
}

// One catalog name, in the upper case to which the lookup folds its input, and the code it
// answers, with the nullable bit already in place.
struct TypeName {
    std::string_view name;
    std::uint16_t sqlType;
};

// Sets the low bit, so Xml, 988, is entered in the table as 989.
constexpr std::uint16_t nullable(SqldaType type) {
    return sqldaCode(type, true);
}
constexpr std::uint16_t plain(SqldaType type) {
    return sqldaCode(type);
}

// Some names answer the nullable code, as the servers' catalogs have them.
constexpr TypeName typeNames[] = {
    {"INT", plain(SqldaType::Integer)},
    {"XML", nullable(SqldaType::Xml)},
    {"CHAR", plain(SqldaType::Char)},
    {"REAL", plain(SqldaType::Float)},
    {"DATE", plain(SqldaType::Date)},
    {"TIME", plain(SqldaType::Time)},
    {"VARG", plain(SqldaType::VarGraphic)},
    {"CLOB", plain(SqldaType::Clob)},
    {"BLOB", plain(SqldaType::Blob)},
    {"FLOAT", plain(SqldaType::Float)},
    {"MONEY", plain(SqldaType::Decimal)},
    {"ROWID", plain(SqldaType::RowId)},
    {"DOUBLE", plain(SqldaType::Float)},
    {"BIGINT", plain(SqldaType::BigInt)},
    {"DBCLOB", plain(SqldaType::Dbclob)},
    {"BINARY", nullable(SqldaType::Binary)},
    {"VARBIN", nullable(SqldaType::VarBinary)},
    {"INTEGER", plain(SqldaType::Integer)},
    {"DECIMAL", plain(SqldaType::Decimal)},
    {"NUMERIC", plain(SqldaType::Numeric)},
    {"VARCHAR", plain(SqldaType::VarChar)},
    {"LONGVAR", plain(SqldaType::LongVarChar)},
    {"GRAPHIC", plain(SqldaType::Graphic)},
    {"TIMESTZ", plain(SqldaType::TimestampWithTimeZone)},
    {"SMALLINT", plain(SqldaType::SmallInt)},
    {"VARGRAPH", plain(SqldaType::VarGraphic)},
    {"LONGVARG", plain(SqldaType::LongVarGraphic)},
    {"TIMESTMP", plain(SqldaType::Timestamp)},
    {"DECFLOAT", nullable(SqldaType::Decfloat)},
    {"DISTINCT", plain(SqldaType::Char)},
    {"TIMESTAMP", plain(SqldaType::Timestamp)},
    {"CHARACTER", plain(SqldaType::Char)},
    {"VARBINARY", nullable(SqldaType::VarBinary)},
    {"VARGRAPHIC", plain(SqldaType::VarGraphic)},
    {"LONG VARCHAR", plain(SqldaType::LongVarChar)},
    {"LONG VARCHAR()", plain(SqldaType::LongVarChar)},
    {"BINARY VARYING", nullable(SqldaType::VarBinary)},
    {"LONG VARGRAPHIC", plain(SqldaType::LongVarGraphic)},
    {"DOUBLE PRECISION", plain(SqldaType::Float)},
    {"NRQSECURITYLABEL", plain(SqldaType::LongVarChar)},
    {"CHARACTER VARYING", plain(SqldaType::VarChar)},
    {"CHAR() FOR BIT DATA", plain(SqldaType::Char)},
    {"BINARY LARGE OBJECT", plain(SqldaType::Blob)},
    {"CHAR () FOR BIT DATA", plain(SqldaType::Char)},
    {"VARCHAR FOR BIT DATA", plain(SqldaType::VarChar)},
    {"VARCHAR() FOR BIT DATA", plain(SqldaType::VarChar)},
    {"CHARACTER LARGE OBJECT", plain(SqldaType::Clob)},
    {"VARCHAR () FOR BIT DATA", plain(SqldaType::VarChar)},
    {"TIMESTAMP WITH TIME ZONE", plain(SqldaType::TimestampWithTimeZone)},
    {"LONG VARCHAR FOR BIT DATA", plain(SqldaType::LongVarChar)},
    {"LONG VARCHAR() FOR BIT DATA", plain(SqldaType::LongVarChar)},
};

// Worked out from the table at compile time, 27 characters for "LONG VARCHAR() FOR BIT DATA" at
// present. It sizes the buffer of `drdaSqlTypeForTypeName`, so a longer name added to the table
// widens the buffer by itself.
constexpr std::size_t longestTypeName =
    std::ranges::max(typeNames, {}, [](const TypeName& row) { return row.name.size(); }).name.size();

// Tests a fixed set of characters, so the answer does not depend on the process locale.
bool isTrailingBlank(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f' ||
           character == '\v';
}

// Changes the letters a to z and passes other bytes through, whatever the locale is.
char upperAscii(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}

// EBCDIC letters of the Latin pages, the blank and the hyphen, as ASCII; anything else as a byte no word has.
char asciiOfEbcdic(char character) {
    // Plain `char` may be signed, and then 0xC1 would be negative and fall into none of the ranges
    // below.
    const auto byte = static_cast<unsigned char>(character);
    constexpr char none = '\x01';
    if (byte >= 0xC1 && byte <= 0xC9) {
        return static_cast<char>('A' + (byte - 0xC1));
    }
    // The capital letters lie in three separate runs, so each run needs its own base: 0xD7 is 'J'
    // + 6, which is 'P'. Lower-case EBCDIC letters lie outside the runs and so match no word.
    if (byte >= 0xD1 && byte <= 0xD9) {
        return static_cast<char>('J' + (byte - 0xD1));
    }
    if (byte >= 0xE2 && byte <= 0xE9) {
        return static_cast<char>('S' + (byte - 0xE2));
    }
    if (byte == 0x40) {
        return ' ';
    }
    return none;
}

/// The text in ASCII, for words of at most so many characters; longer text matches no word.
struct AsciiWord {
    // Must be no smaller than the longest word that is compared through it, at present "SET
    // DEFAULT" with 11 characters; a longer table word could never match in EBCDIC.
    static constexpr std::size_t capacity = 16;
    std::array<char, capacity> characters{};
    std::size_t size = 0;
    bool tooLong = false;

    // Text over the capacity is dropped whole, not cut, since a cut text could equal a word that
    // the full text does not. With `size` at 0 the copy then writes nothing, which keeps it inside
    // the array.
    explicit AsciiWord(std::string_view ebcdic) {
        tooLong = ebcdic.size() > capacity;
        size = tooLong ? 0 : ebcdic.size();
        std::ranges::transform(ebcdic.substr(0, size), characters.begin(), asciiOfEbcdic);
    }

    std::string_view view() const {
        // Text that is too long shows as one byte that no word has, so it differs from empty text
        // and also misses the single-letter codes. The other view points into this object and is
        // valid only as long as the object lives unchanged.
        return tooLong ? std::string_view("\x01") : std::string_view(characters.data(), size);
    }
};

/// The word as the tables compare it; an EBCDIC one is translated into `room`.
std::optional<std::string_view> comparedWord(std::optional<std::string_view> word, CatalogWordEncoding encoding,
                                             AsciiWord& room) {
    // A missing word stays missing, and an ASCII word is handed back as the caller's own view with
    // `room` untouched.
    if (!word || encoding == CatalogWordEncoding::Ascii) {
        return word;
    }
    // The view returned next points into `room`, so the caller has to keep `room` alive while it
    // uses the word.
    room = AsciiWord(*word);
    return room.view();
}

} // namespace

// Types without a case of their own, such as timestamps, CLOBs and the graphic types, are handed
// on as text.
ValueKind drdaValueTypeForSqlType(std::uint16_t sqlType, bool forBitData, std::uint32_t length) {
    switch (evenTypeOf(sqlType)) {
    case SqldaType::Date:
        return ValueKind::Date;
    case SqldaType::Time:
        return ValueKind::Time;
    case SqldaType::Blob:
    case SqldaType::RowId:
        return ValueKind::Bytes;
    case SqldaType::VarChar:
    case SqldaType::Char:
    case SqldaType::LongVarChar:
        return forBitData ? ValueKind::Bytes : ValueKind::Text;
    case SqldaType::Float:
        return length == floatSingleLength ? ValueKind::Real : ValueKind::Double;
    case SqldaType::Decimal:
    case SqldaType::Numeric:
    case SqldaType::Decfloat:
        // Packed, zoned and decimal floating-point numbers share one kind.
        return ValueKind::DigitRecord;
    case SqldaType::BigInt:
        return ValueKind::Int64;
    case SqldaType::Integer:
        return ValueKind::Int32;
    case SqldaType::SmallInt:
        return ValueKind::Int16;
    default:
        return ValueKind::Text;
    }
}

// Combines the even wire type with the nullable bit of the SQLDA code. For example, 449 (nullable
// VARCHAR) with CCSID 1208 and no bit data becomes VarMixed, 0x3E, and with the bit 0x3F. Code
// 2449 (nullable timestamp with time zone) falls back to Char and stays 0x30, while a real
// nullable CHAR, 453, in a single-byte CCSID gives 0x31.
std::uint8_t drdaTypeForSqlType(std::uint16_t sqlType, std::uint32_t length, bool forBitData, std::uint32_t ccsid) {
    const FdocaType type = fdocaTypeOf(evenTypeOf(sqlType), length, forBitData, static_cast<std::uint16_t>(ccsid));
    // A type that the table lacks goes as single-byte text, which has no nullable form here.
    const bool known = type != FdocaType::Char || evenTypeOf(sqlType) == SqldaType::Char;
    return fdocaCode(type, known && isNullableSqldaCode(sqlType));
}

// The CCSID is no input here, so a VARCHAR is described by the same row whether it travels as
// single-byte, mixed or graphic text.
TypeInfoId drdaTypeInfoIdForSqlType(std::uint16_t sqlType, std::uint32_t length, bool forBitData) {
    switch (evenTypeOf(sqlType)) {
    case SqldaType::Date:
        return TypeInfoId::Date;
    case SqldaType::Time:
        return TypeInfoId::Time;
    case SqldaType::Timestamp:
        return TypeInfoId::Timestamp;
    case SqldaType::Blob:
    // A locator is described by the row of the LOB it stands for, here and for CLOBs.
    case SqldaType::BlobLocator:
        return TypeInfoId::Blob;
    case SqldaType::Clob:
    case SqldaType::ClobLocator:
        return TypeInfoId::Clob;
    case SqldaType::Dbclob:
        return TypeInfoId::Dbclob;
    case SqldaType::VarChar:
        return forBitData ? TypeInfoId::VarCharForBitData : TypeInfoId::VarChar;
    case SqldaType::Char:
        return forBitData ? TypeInfoId::CharForBitData : TypeInfoId::Char;
    case SqldaType::LongVarChar:
        return forBitData ? TypeInfoId::LongVarCharForBitData : TypeInfoId::LongVarChar;
    case SqldaType::VarGraphic:
        return TypeInfoId::VarGraphic;
    case SqldaType::Graphic:
        return TypeInfoId::Graphic;
    case SqldaType::LongVarGraphic:
        return TypeInfoId::LongVarGraphic;
    case SqldaType::Float:
        return length == floatSingleLength ? TypeInfoId::Real : TypeInfoId::Double;
    case SqldaType::Decimal:
        return TypeInfoId::Decimal;
    case SqldaType::Numeric:
        return TypeInfoId::Numeric;
    case SqldaType::BigInt:
        return TypeInfoId::BigInt;
    case SqldaType::Integer:
        return TypeInfoId::Integer;
    case SqldaType::SmallInt:
        return TypeInfoId::SmallInt;
    case SqldaType::RowId:
        return TypeInfoId::RowId;
    case SqldaType::VarBinary:
        return TypeInfoId::VarBinary;
    case SqldaType::Binary:
        return TypeInfoId::Binary;
    case SqldaType::Xml:
        return TypeInfoId::Xml;
    case SqldaType::Decfloat:
        return TypeInfoId::Decfloat;
    case SqldaType::TimestampWithTimeZone:
        return TypeInfoId::TimestampWithTimeZone;
    default:
        // Boolean has no row of its own and ends here together with unknown codes.
        return TypeInfoId::CharForBitData;
    }
}

// Cuts, trims and folds the name, then searches the table for an exact match: "binary  " becomes
// "BINARY" and answers 913. Leading blanks and blanks inside the name are kept and so have to
// agree with the table. An empty name matches nothing and answers CHAR, 452.
std::uint16_t drdaSqlTypeForTypeName(std::string_view name) {
    // Without a zero byte `find` returns `npos`, and `substr` then keeps the whole name.
    name = name.substr(0, name.find('\0'));
    while (!name.empty() && isTrailingBlank(name.back())) {
        name.remove_suffix(1);
    }
    // Has to come before the copy below: `upper` holds just `longestTypeName` characters, and a
    // longer name would be written past its end. Trimming comes earlier still, so that a short
    // name padded with many blanks is not refused here.
    if (name.size() > longestTypeName) {
        return plain(SqldaType::Char);
    }
    std::array<char, longestTypeName> upper{};
    std::ranges::transform(name, upper.begin(), upperAscii);
    // The key covers the name's own length and not the whole array, whose zero filling would
    // otherwise count in the comparison.
    const std::string_view key(upper.data(), name.size());
    const auto place = std::ranges::find(typeNames, key, &TypeName::name);
    return place != std::end(typeNames) ? place->sqlType : plain(SqldaType::Char);
}

// EBCDIC 0xC3 is read as "C" and gives SQL_CASCADE, the same as the spelled-out "CASCADE". Case is
// not folded, so "cascade" ends as SQL_NO_ACTION.
SQLSMALLINT drdaReferentialRule(std::optional<std::string_view> given, CatalogWordEncoding encoding) {
    // Declared in this frame because `rule` may point into it until the search is done.
    AsciiWord room{{}};
    const std::optional<std::string_view> rule = comparedWord(given, encoding, room);
    if (!rule) {
        return SQL_NO_ACTION;
    }
    struct Rule {
        std::string_view text;
        SQLSMALLINT action;
    };
    constexpr Rule rules[] = {
        {"A", SQL_NO_ACTION},
        {"R", SQL_RESTRICT},
        {"C", SQL_CASCADE},
        {"N", SQL_SET_NULL},
        {"SET DEFAULT", SQL_SET_DEFAULT},
        {"NO ACTION", SQL_NO_ACTION},
        {"RESTRICT", SQL_RESTRICT},
        {"CASCADE", SQL_CASCADE},
        {"SET NULL", SQL_SET_NULL},
    };
    const auto place = std::ranges::find(rules, *rule, &Rule::text);
    return place != std::end(rules) ? place->action : SQL_NO_ACTION;
}

SQLSMALLINT drdaParameterType(std::string_view given, CatalogWordEncoding encoding) {
    AsciiWord room{{}};
    // The dereference is sound because `comparedWord` returns nothing only when it is given
    // nothing, and here a word is always passed.
    const std::string_view mode = *comparedWord(given, encoding, room);
    // One-letter modes are settled entirely in this switch, so "O" reaches SQL_PARAM_OUTPUT by its
    // default. An EBCDIC mode that is too long also arrives as one character and ends there.
    if (mode.size() == 1) {
        switch (mode.front()) {
        case 'B':
            return SQL_PARAM_INPUT_OUTPUT;
        case 'P':
            return SQL_PARAM_INPUT;
        case 'C':
        case 'R':
            return SQL_RETURN_VALUE;
        default:
            return SQL_PARAM_OUTPUT;
        }
    }
    if (mode == "IN") {
        return SQL_PARAM_INPUT;
    }
    // "OUT", empty text and unknown words all share the last answer.
    return mode == "INOUT" ? SQL_PARAM_INPUT_OUTPUT : SQL_PARAM_OUTPUT;
}

// The encoding decides how strictly the type is matched, not just how it is read: "PACKAGE" in
// ASCII counts as a procedure by its first letter, while the same word in EBCDIC is unknown.
SQLSMALLINT drdaProcedureType(std::optional<std::string_view> given, CatalogWordEncoding encoding) {
    AsciiWord room{{}};
    const std::optional<std::string_view> type = comparedWord(given, encoding, room);
    // Empty text must be turned away here, since `front()` below needs at least one character.
    if (!type || type->empty()) {
        return SQL_PT_UNKNOWN;
    }
    // EBCDIC types come from catalogs that spell them out, and are matched whole.
    if (encoding == CatalogWordEncoding::Ebcdic) {
        if (*type == "P" || *type == "PROCEDURE") {
            return SQL_PT_PROCEDURE;
        }
        return *type == "F" || *type == "FUNCTION" ? SQL_PT_FUNCTION : SQL_PT_UNKNOWN;
    }
    if (*type == "FUNCTION") {
        return SQL_PT_FUNCTION;
    }
    // Only capital letters count, as nothing folds the case beforehand.
    switch (type->front()) {
    case 'F':
        return SQL_PT_FUNCTION;
    case 'P':
        return SQL_PT_PROCEDURE;
    default:
        return SQL_PT_UNKNOWN;
    }
}

} // namespace vantorel
