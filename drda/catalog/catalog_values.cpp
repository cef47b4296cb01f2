// The values of the ODBC result columns of a catalog query, made from the row that the server gives in its own
// terms: catalog column names, type names, rule letters, and lists of key columns of which each result row takes one.

#include "drda/catalog/catalog_queries.h"
#include "drda/catalog/query_row.h"
#include "drda/connection/connection.h"
#include "drda/query/column_description.h"
#include "drda/query/statement.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/system_schema.h"
#include "drda/types/type_tables.h"
#include "drda/wire/ebcdic.h"
#include "framework/catalog/catalog_info.h"
#include "framework/catalog/catalog_row.h"
#include "framework/convert/data_types.h"
#include "framework/convert/sql_to_c.h"
#include "framework/convert/text_conversion.h"
#include "framework/params/bound_value.h"
#include "support/codepage/code_pages.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

/// The TIMESTAMP and TIMESTAMP WITH TIME ZONE SQLDA types.
constexpr std::uint16_t timestampSqldaType = 392;
// Together with 392 this decides in prepareType whether a type is a timestamp; this one alone can
// add the width of a zone.
constexpr std::uint16_t zonedTimestampSqldaType = 2448;
/// The SQLAM level above which a timestamp's precision is its own.
constexpr std::uint16_t precisionSqlamLevel = 9;
// A timestamp with more fraction digits than this, when its precision is its own, is described as
// SQL_VARCHAR with decimal digits of 0.
constexpr std::int64_t largestTimestampScale = 9;
// The width of a zone offset written as +hh:mm.
constexpr std::int64_t zoneCharacters = 6;
// The width of yyyy-mm-dd hh:mm:ss, to which prepareType adds the decimal point, the fraction and
// the zone.
constexpr std::int64_t timestampWithoutFraction = 19;
// The size reported when precision mode is off: 19 characters, the decimal point and 6 fraction
// digits.
constexpr std::int64_t plainTimestampSize = 26;
constexpr std::int64_t defaultTimestampScale = 6;
// This CCSID marks bit data unless the matching bit of CharsetFor65535Mode asks for it to be
// treated as characters.
constexpr std::uint16_t charsetFor65535Ccsid = 65535;
constexpr std::uint16_t utf8Ccsid = 1208;
/// The Midra release of version 7 from which the length of a timestamp column is its precision.
constexpr std::uint16_t midraTimestampPrecisionRelease = 19;
constexpr std::uint16_t midraTimestampPrecisionVersion = 7;
/// CharsetFor65535Mode: bit 0 for result columns, bit 1 for parameters.
constexpr std::uint16_t charsetForColumns = 0x1;
constexpr std::uint16_t charsetForParameters = 0x2;
// Flag letters are compared as raw bytes in places, and a server may send them in EBCDIC or ASCII,
// so these stand beside the ASCII letters in each such test.
constexpr std::uint8_t ebcdicB = 0xC2;
constexpr std::uint8_t ebcdicA = 0xC1;
constexpr std::uint8_t ebcdicY = 0xE8;
constexpr std::uint8_t ebcdicN = 0xD5;

// A LOB takes its length from the second length column of the SQLColumns query, so this test
// chooses the column that the size, buffer and octet lengths are read from.
bool isLobSqlda(std::uint16_t sqlType) {
    const SqldaType type = sqldaTypeOf(sqlType);
    return type == SqldaType::Blob || type == SqldaType::Clob || type == SqldaType::Dbclob;
}

using QueryRow = NrqQueryRow;

// The empty alternative of the cell stands for SQL NULL; deliverCell turns it into a null
// indicator.
CatalogCell nullCell() {
    return std::monostate();
}

CatalogCell numberCell(std::int64_t number) {
    return number;
}

/// Answers a value made here.
Status give(CatalogCell& cell, CatalogCell value) {
    cell = std::move(value);
    return Status::Ok;
}

// A missing text becomes a null cell rather than an empty string, so NULL in the query row stays
// NULL in the result.
CatalogCell textCell(std::optional<std::u16string> text) {
    return text ? CatalogCell(std::move(*text)) : nullCell();
}

/// A value taken whole from a query column: its integer, or its text.
Status valueOf(const QueryRow& row, std::size_t q, CatalogCell& cell) {
    if (row.isNull(q)) {
        return give(cell, nullCell());
    }
    // The integer is tried first, so that a numeric column reaches the conversion as a number;
    // whatever is not an integer is fetched as text.
    if (const std::optional<std::int64_t> number = row.integer(q)) {
        return give(cell, *number);
    }
    std::optional<std::u16string> text;
    RETURN_IF_FAILED(row.text(q, text));
    return give(cell, textCell(std::move(text)));
}

/// The type of a column or parameter as the catalog names it, and what follows from it.
struct PreparedType {
    // The code looked up from the type name; the type table row and the timestamp tests both
    // follow from it.
    std::uint16_t sqldaType = 0;
    // Null until prepareType has run. sqlType() dereferences it without a check, so a PreparedType
    // must be prepared before it is asked for its type.
    const TypeTableRow* row = nullptr;
    // The catalog's length, or for some procedure parameters on Midra the value of the column
    // before it.
    std::int64_t length = 0;
    std::int64_t scale = 0;
    // True just for timestamps at an SQLAM level above 9. When set, the sizes come from
    // timestampSize and not from the catalog's length.
    bool precisionMode = false;
    /// The display size of a timestamp, with its fraction and zone.
    std::int64_t timestampSize = 0;

    SQLSMALLINT sqlType() const { return row->sqlType; }
};

// Maps the stored length of a timestamp to its fraction digits, so a length of 9 gives 3 and 13
// gives 12. An unlisted length keeps the caller's scale, or takes 6 when the caller passes none.
std::int64_t timestampPrecisionOfLength(std::int64_t length, std::optional<std::int64_t> otherwise) {
    switch (length) {
    case 9:
        return 3;
    case 10:
        return 6;
    case 12:
        return 9;
    case 13:
        return 12;
    default:
        return otherwise.value_or(defaultTimestampScale);
    }
}

/// What the columns of SQLColumns and SQLProcedureColumns share.
struct TypeColumns {
    // The members are filled by position, as in {4, 5, 7, 12}, so their order must match the
    // braces at both callers. Each is a zero-based query column.
    std::size_t typeName;
    std::size_t length;
    std::size_t scale;
    std::size_t bitData;
};

// Makes one cell at a time from the current query row. Each kind of catalog query has a method
// that maps the one-based ODBC column to a value, either copied from a zero-based query column or
// derived from several. Columns that describe a type first go through prepareType, whose result
// feeds the size, scale and octet-length methods.
class CatalogValues {
public:
    CatalogValues(NRQStatement& statement, DrdaResultSetRequest& results)
        : statement_(statement), connection_(statement.nrq()), profile_(connection_.communication.profile),
          row_(statement, results), family_(nrqServerFamilyOf(profile_.serverType)) {}

    Status valueOf(CatalogKind kind, SQLUSMALLINT column, CatalogCell& cell) {
        switch (kind) {
        case CatalogKind::Columns:
            return columns(column, cell);
        case CatalogKind::Tables:
            return tables(column, cell);
        case CatalogKind::Procedures:
            return procedures(column, cell);
        case CatalogKind::ProcedureColumns:
            return procedureColumns(column, cell);
        case CatalogKind::PrimaryKeys:
            return primaryKeys(column, cell);
        case CatalogKind::ForeignKeys:
            return foreignKeys(column, cell);
        case CatalogKind::Statistics:
            return statistics(column, cell);
        default:
            // Kinds without a method of their own have a query whose columns already stand in ODBC
            // order, so column 1 is query column 0. The qualified name is needed because this
            // member function hides the free one.
            return vantorel::valueOf(row_, column - 1U, cell);
        }
    }

private:
    bool isHostra() const { return family_ == NrqServerFamily::Hostra; }
    bool isMidra() const { return family_ == NrqServerFamily::Midra; }
    std::uint16_t sqlamLevel() const { return connection_.communication.sqlamLevel; }
    std::uint16_t charsetMode() const { return connection_.communication.charsetFor65535Mode; }
    bool databaseNamed() const { return connection_.namedByDatabase(); }
    bool listsColumns() const { return connection_.catalogListsKeyColumns(); }

    // Reads the column as text without trying it as an integer first, unlike the free valueOf. It
    // serves names and remarks.
    Status text(std::size_t q, CatalogCell& cell) const {
        std::optional<std::u16string> value;
        RETURN_IF_FAILED(row_.text(q, value));
        return give(cell, textCell(std::move(value)));
    }

    /// A byte of the first character tells bit data: 0, "B" or EBCDIC "B".
    bool bitDataByFirstByte(std::size_t q) const {
        // A code page or CCSID column of 0; a letter column of "B".
        if (const std::optional<std::int64_t> number = row_.integer(q)) {
            return *number == 0;
        }
        // With no first byte to look at, the column counts as character data.
        const std::optional<std::uint8_t> first = row_.firstByte(q);
        return first && (*first == 0 || *first == 'B' || *first == ebcdicB);
    }

    // Fills the type in an order that matters: the name gives the SQLDA type, that with the
    // catalog's length and the bit-data flag gives the table row, and just then may length and
    // scale be replaced. Scale must be final before timestampSize is computed from it.
    Status prepareType(const TypeColumns& columns, bool procedure, PreparedType& type) {
        std::string name;
        RETURN_IF_FAILED(row_.utf8Text(columns.typeName, name));
        type.length = row_.intOf(columns.length);
        type.scale = row_.intOf(columns.scale);
        const bool bitData = procedure ? procedureBitData(columns.bitData) : columnBitData(columns.bitData, name);
        type.sqldaType = drdaSqlTypeForTypeName(name);
        // A negative length is raised to 0 before the cast; otherwise -1 would turn into
        // 4294967295 and be looked up as a huge length.
        type.row = &connection_.findTypeInfoRow(type.sqldaType,
                                                static_cast<std::uint32_t>(std::max<std::int64_t>(type.length, 0)),
                                                bitData, true, sqlamLevel());
        // The query for procedure columns has two adjacent lengths, q6 and q7. The row above was
        // chosen with q7; for the listed type ids the reported length then becomes q6, which is
        // what length - 1 reaches. This relies on the layout of that query.
        if (procedure && isMidra() && takesCharacterLength(type, bitData)) {
            type.length = row_.intOf(columns.length - 1);
        }
        const std::uint16_t plain = sqldaCode(sqldaTypeOf(type.sqldaType));
        const bool timestamp = plain == timestampSqldaType || plain == zonedTimestampSqldaType;
        // The test is strict on the release: 7.20 and 8.0 take their precision from the length,
        // while 7.19 keeps the catalog's scale.
        if (timestamp && isMidra() &&
            (profile_.version > midraTimestampPrecisionVersion ||
             (profile_.version == midraTimestampPrecisionVersion &&
              profile_.release > midraTimestampPrecisionRelease))) {
            // For SQLColumns an unlisted length falls back to the catalog's scale. For procedures
            // no scale is handed over, so the fallback is 6.
            type.scale = timestampPrecisionOfLength(type.length,
                                                    procedure ? std::nullopt : std::optional<std::int64_t>(type.scale));
        }
        // The comparison is strict, so level 9 still reports the fixed 26 characters and 6 digits,
        // and level 10 is the first to report its own precision.
        type.precisionMode = sqlamLevel() > precisionSqlamLevel && timestamp;
        const bool executing =
            statement_.runningFunction() == SQL_API_SQLEXECDIRECT || statement_.runningFunction() == SQL_API_SQLEXECUTE;
        // The zone is left out when the connection fetches zoned timestamps as plain ones, except
        // for procedure parameters looked up while a statement is being executed, which always
        // count it.
        const bool zoned = plain == zonedTimestampSqldaType &&
                           (!connection_.nrq.fetchTimestampWithZoneAsTimestamp || (procedure && executing));
        const std::int64_t zone = zoned ? zoneCharacters : 0;
        // The decimal point is counted just when there is a fraction. Scale 6 without a zone gives
        // 19 + 1 + 0 + 6 = 26, scale 12 with a zone gives 19 + 1 + 6 + 12 = 38, and scale 0 with a
        // zone gives 19 + 6 = 25.
        type.timestampSize =
            type.scale > 0 ? timestampWithoutFraction + 1 + zone + type.scale : timestampWithoutFraction + zone;
        return Status::Ok;
    }

    // Tells whether a procedure parameter's length is to be taken from the first of the two length
    // columns. The id depends on length and bit data as well as on the SQLDA type, so it must be
    // asked before the length is replaced.
    bool takesCharacterLength(const PreparedType& type, bool bitData) const {
        const TypeInfoId id = drdaTypeInfoIdForSqlType(
            type.sqldaType, static_cast<std::uint32_t>(std::max<std::int64_t>(type.length, 0)), bitData);
        switch (static_cast<std::int32_t>(id)) {
        case 20118:
        case 20119:
        case 20128:
        case 20129:
        case 20130:
        case 20131:
        case 20132:
        case 20133:
        case 20134:
        case 20139:
        case 20140:
        case 20142:
        case 20165:
        case 20166:
            return true;
        default:
            return false;
        }
    }

    // Where the bit-data mark is found depends on the server. Servers that are neither named by
    // database nor Hostra give a CCSID, with the type name as a second source; the others give a
    // code page number or a letter, which bitDataByFirstByte reads.
    bool columnBitData(std::size_t q, std::string_view typeName) const {
        if (!databaseNamed() && !isHostra()) {
            // With bit 0 of the mode set, a column of CCSID 65535 is treated as character data;
            // with it clear, as bit data. The type name is not consulted in either case.
            if (row_.intOf(q) == charsetFor65535Ccsid) {
                return (charsetMode() & charsetForColumns) == 0;
            }
            return typeName.find("FOR BIT DATA") != std::string_view::npos;
        }
        return bitDataByFirstByte(q);
    }

    bool procedureBitData(std::size_t q) const {
        const std::int64_t ccsid = row_.intOf(q);
        // Any nonzero mode takes this branch for CCSID 65535, but just bit 1 makes the parameter
        // character data. Mode 1, which is for result columns, therefore still answers true here.
        if (charsetMode() != 0 && ccsid == charsetFor65535Ccsid) {
            return (charsetMode() & charsetForParameters) == 0;
        }
        // With the mode at 0, or with another CCSID, the mark for bit data is 0 on servers named
        // by database and 65535 elsewhere.
        return databaseNamed() ? ccsid == 0 : ccsid == charsetFor65535Ccsid;
    }

    /// The wide form of a character type under DescribeCharAsWChar.
    SQLSMALLINT wideMapped(SQLSMALLINT type, std::size_t ccsidColumn) const {
        const NrqSettings& settings = connection_.nrq;
        const auto ccsid = static_cast<std::uint32_t>(row_.intOf(ccsidColumn));
        // The first setting widens UTF-8 columns alone. The second widens a column whose code page
        // differs from that of the application's CCSID, so data already in the application's code
        // page stays narrow.
        const bool wide =
            (settings.describeCharAsWide && ccsid == utf8Ccsid) ||
            (settings.describeCharAsWideAlways &&
             drdaCcsidToCodePage(ccsid, BlankMark::Plain) !=
                 drdaCcsidToCodePage(static_cast<std::uint32_t>(settings.applicationCcsid), BlankMark::Plain));
        if (!wide) {
            return type;
        }
        // Types other than the three narrow character types pass unchanged, so the caller may hand
        // in the type of any column.
        switch (type) {
        case SQL_CHAR:
            return SQL_WCHAR;
        case SQL_VARCHAR:
            return SQL_WVARCHAR;
        case SQL_LONGVARCHAR:
            return SQL_WLONGVARCHAR;
        default:
            return type;
        }
    }

    // SQLColumns: q0 schema, q1 table, q2 column, q3 position, q4 type name, q5 length, q6 second length, q7 scale,
    // q8 radix, q9 nullability letter, q10 remarks, q11 default, q12 bit-data column.
    Status columns(SQLUSMALLINT column, CatalogCell& cell) {
        // Columns that need no type information are answered here first, which spares them the
        // type lookup and keeps a failure in it from affecting them.
        switch (column) {
        case 1:
        case 10:
        case 15:
            return give(cell, nullCell());
        case 2:
        case 3:
        case 4:
            return text(column - 2U, cell);
        case 11:
            // Anything but the letter Y, a missing letter included, counts as not nullable. Column
            // 18 applies the same test, so the two columns agree.
            return give(cell, numberCell(row_.letter(9) == u'Y' ? SQL_NULLABLE : SQL_NO_NULLS));
        case 12:
            return text(10, cell);
        case 13:
            return columnDefault(cell);
        case 17:
            return vantorel::valueOf(row_, 3, cell);
        case 18:
            return give(cell, std::u16string(row_.letter(9) == u'Y' ? u"YES" : u"NO"));
        default:
            break;
        }
        PreparedType type;
        // The braces give the type name, length, scale and bit-data columns in that order.
        RETURN_IF_FAILED(prepareType({4, 5, 7, 12}, false, type));
        const bool lob = isLobSqlda(type.sqldaType);
        const std::size_t lengthColumn = lob ? 6 : 5;
        // A scale of 12 in precision mode sets this: the data type becomes SQL_VARCHAR, decimal
        // digits become 0, and the octet length is worked out as for characters.
        const bool longScale = type.precisionMode && type.scale > largestTimestampScale;
        const SQLSMALLINT sqlType = longScale ? SQL_VARCHAR : wideMapped(type.sqlType(), 12);
        switch (column) {
        case 5:
        case 14:
            return give(cell, numberCell(sqlType));
        case 6:
            return give(cell, std::u16string(type.row->typeName));
        case 7:
            return give(cell, columnSize(type, lengthColumn));
        case 8:
            return give(cell, bufferLength(type, lengthColumn));
        case 9:
            // The test uses the type from the table row, not the described one, so a timestamp
            // described as SQL_VARCHAR still comes here and gets 0. With precision mode off the
            // answer is 6, whatever the catalog's scale.
            if (type.sqlType() == SQL_TYPE_TIMESTAMP) {
                return give(cell,
                            numberCell(type.precisionMode ? (longScale ? 0 : type.scale) : defaultTimestampScale));
            }
            return vantorel::valueOf(row_, 7, cell);
        case 16:
            // A long-scale timestamp is passed as SQL_VARCHAR because charOctetLength answers NULL
            // for types that are neither character nor binary.
            return give(cell, charOctetLength(longScale ? SQL_VARCHAR : type.sqlType(), type, lengthColumn));
        default:
            return fail(Error::InvalidDescriptorIndex);
        }
    }

    CatalogCell columnSize(const PreparedType& type, std::size_t lengthColumn) const {
        // For XML on a connection whose single-byte CCSID is 1208, the size comes from the type
        // table and the catalog's length is not read.
        if (connection_.communication.singleByteCcsid == utf8Ccsid && sqldaTypeOf(type.sqldaType) == SqldaType::Xml) {
            return numberCell(type.row->columnSize);
        }
        // Integers report their decimal digits and a time reports the 8 characters of hh:mm:ss.
        // These types are settled before the catalog's length is read, so a NULL length there does
        // not make them NULL.
        switch (type.sqlType()) {
        case SQL_INTEGER:
            return numberCell(10);
        case SQL_TYPE_TIME:
            return numberCell(8);
        case SQL_BIGINT:
            return numberCell(19);
        case SQL_TYPE_TIMESTAMP:
            return numberCell(type.precisionMode ? type.timestampSize : plainTimestampSize);
        case SQL_VARCHAR:
            // Precision mode is set for timestamps alone, so an ordinary SQL_VARCHAR leaves the
            // switch and uses the catalog's length.
            if (type.precisionMode) {
                return numberCell(type.timestampSize);
            }
            break;
        default:
            break;
        }
        const std::optional<std::int64_t> length = row_.integer(lengthColumn);
        // The catalog's length is a 16-bit value, read unsigned.
        return length ? numberCell(static_cast<std::uint16_t>(*length)) : nullCell();
    }

    CatalogCell bufferLength(const PreparedType& type, std::size_t lengthColumn) const {
        // The length is required even for timestamps, whose size does not come from it: a NULL
        // length makes the buffer length NULL for every type.
        const std::optional<std::int64_t> length = row_.integer(lengthColumn);
        if (!length) {
            return nullCell();
        }
        if (type.sqlType() == SQL_NUMERIC || type.sqlType() == SQL_DECIMAL) {
            // The digits, the sign and, with a scale, the decimal point.
            const std::optional<std::int64_t> scale = row_.integer(7);
            if (!scale) {
                return nullCell();
            }
            // DECIMAL(9,2) gives 9 + 1 + 1 = 11, and DECIMAL(9,0) gives 9 + 1 = 10.
            return numberCell(*length + 1 + (*scale != 0 ? 1 : 0));
        }
        if (type.precisionMode) {
            return numberCell(type.timestampSize);
        }
        return numberCell(*length);
    }

    CatalogCell charOctetLength(SQLSMALLINT sqlType, const PreparedType& type, std::size_t lengthColumn) const {
        if (!isCharacterOrBinaryType(sqlType)) {
            return nullCell();
        }
        std::int64_t length = 0;
        // A timestamp in precision mode arrives here as a character type and uses its display
        // size, so it needs no length from the catalog.
        if (type.precisionMode) {
            length = type.timestampSize;
        } else {
            const std::optional<std::int64_t> stored = row_.integer(lengthColumn);
            if (!stored) {
                return nullCell();
            }
            length = *stored;
        }
        return numberCell(
            static_cast<std::int64_t>(nrqOctetLength(static_cast<SQLLEN>(length), sqlType, nrqOctetSizes(statement_))));
    }

    Status columnDefault(CatalogCell& cell) const {
        // NULL here means that the column has no default to report, and it is answered before the
        // text is fetched.
        if (row_.isNull(11)) {
            return give(cell, nullCell());
        }
        std::optional<std::u16string> value;
        RETURN_IF_FAILED(row_.text(11, value, true));
        return give(cell, textCell(std::move(value)));
    }

    // SQLTables: q0 schema, q1 name, q2 type letter, q3 remarks.
    Status tables(SQLUSMALLINT column, CatalogCell& cell) const {
        // The same columns serve ordinary table lists and the special enumerations, so the form
        // decides which of them carry a value. In the list of schemas just column 2 does.
        const TableEnumeration form = catalogInfoOf(statement_).enumMode;
        switch (column) {
        case 1:
            // The catalog list is the location query's first column.
            if (form == TableEnumeration::Catalogs) {
                return text(0, cell);
            }
            return give(cell, nullCell());
        case 2:
            return text(0, cell);
        case 3:
        case 5:
            if (form == TableEnumeration::Schemas) {
                return give(cell, nullCell());
            }
            // Query column 2 holds the type letter and is left to tableType, so the name comes
            // from q1 and the remarks from q3.
            return text(column == 3 ? 1 : 3, cell);
        case 4:
            if (form == TableEnumeration::Schemas) {
                return give(cell, nullCell());
            }
            return tableType(cell);
        default:
            return fail(Error::InvalidDescriptorIndex);
        }
    }

    Status tableType(CatalogCell& cell) const {
        std::optional<std::u16string> schema;
        RETURN_IF_FAILED(row_.text(0, schema));
        // A missing letter becomes the null character and falls to the default, which reports
        // TABLE.
        switch (row_.letter(2).value_or(u'\0')) {
        case u'T': {
            // Just the schema from the row is raised to upper case. The configured catalog schema
            // is compared as it stands, so it matches when it is held in upper case.
            const std::u16string upper = upperAscii(schema.value_or(u""));
            const bool system =
                upper == connection_.nrq.catalogSchema || upper == drdaSystemSchemaW || upper == u"SYSXDB";
            return give(cell, std::u16string(system ? u"SYSTEM TABLE" : u"TABLE"));
        }
        case u'S':
            return give(cell, std::u16string(u"SYSTEM TABLE"));
        case u'V':
            return give(cell, std::u16string(u"VIEW"));
        case u'A':
            return give(cell, std::u16string(u"ALIAS"));
        case u'Y':
        case u'N':
            return give(cell, std::u16string(u"SYNONYM"));
        case u'G':
            return give(cell, std::u16string(u"GLOBAL TEMPORARY"));
        default:
            return give(cell, std::u16string(u"TABLE"));
        }
    }

    // Changes a to z and leaves other characters alone, so the result does not depend on the
    // locale.
    static std::u16string upperAscii(std::u16string_view text) {
        std::u16string upper(text);
        for (char16_t& c : upper) {
            if (c >= u'a' && c <= u'z') {
                c = static_cast<char16_t>(c - u'a' + u'A');
            }
        }
        return upper;
    }

    // SQLProcedures: q1 schema, q2 name, q5 result sets, q7 routine type.
    Status procedures(SQLUSMALLINT column, CatalogCell& cell) const {
        switch (column) {
        case 2:
        case 3:
            // Query column 0 is not used for this catalog, so the schema in column 2 comes from q1
            // and the name in column 3 from q2.
            return text(column - 1U, cell);
        case 6:
            return vantorel::valueOf(row_, 5, cell);
        case 8:
            return procedureType(cell);
        // Every other column is NULL, without an error for a number outside the result.
        default:
            return give(cell, nullCell());
        }
    }

    Status procedureType(CatalogCell& cell) const {
        // When functions are not listed, each row is a procedure, so the routine type column is
        // not read.
        if (connection_.nrq.catalogIncludeFunctions == 0) {
            return give(cell, numberCell(SQL_PT_PROCEDURE));
        }
        if (row_.isNull(7)) {
            return give(cell, numberCell(SQL_PT_UNKNOWN));
        }
        // The word is passed as raw bytes together with its encoding, so that it is compared in
        // the form the server sent and needs no conversion to UTF-16.
        const ByteView bytes = row_.bytes(7);
        const std::string_view type(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return give(cell, numberCell(drdaProcedureType(type, catalogWordEncoding(row_.isEbcdic(7)))));
    }

    // SQLProcedureColumns: q0 schema, q1 procedure, q2 parameter name, q3 mode, q4 type name, q5 CCSID, q6 and q7
    // lengths, q8 scale, q9 nullability, q10 ordinal.
    Status procedureColumns(SQLUSMALLINT column, CatalogCell& cell) {
        // As in columns(), the columns that do not depend on the type are answered before
        // prepareType is called.
        switch (column) {
        case 1:
        case 11:
        case 13:
        case 14:
            return give(cell, nullCell());
        case 2:
        case 3:
        case 4:
            return text(column - 2U, cell);
        case 5:
            return give(cell, parameterType());
        case 12:
            return give(cell, numberCell(procedureNullable()));
        case 18:
            return vantorel::valueOf(row_, 10, cell);
        case 19:
            return give(cell, std::u16string(procedureIsNullable()));
        default:
            break;
        }
        PreparedType type;
        // The length given is q7, so that prepareType finds the alternative length in q6 just
        // before it. The last entry is the CCSID, from which procedureBitData works.
        RETURN_IF_FAILED(prepareType({4, 7, 8, 5}, true, type));
        const bool executing =
            statement_.runningFunction() == SQL_API_SQLEXECDIRECT || statement_.runningFunction() == SQL_API_SQLEXECUTE;
        const bool longScale = type.precisionMode && type.scale > largestTimestampScale;
        switch (column) {
        case 6:
        case 15:
            // While a statement is executing, a timestamp parameter is reported as SQL_VARCHAR
            // whatever its scale; an application's own catalog call sees the timestamp type unless
            // the scale is above 9.
            cell = numberCell(longScale || (executing && type.sqlType() == SQL_TYPE_TIMESTAMP) ? SQL_VARCHAR
                                                                                               : type.sqlType());
            return Status::Ok;
        case 7:
            return give(cell, std::u16string(type.row->typeName));
        // Column size and buffer length share one value here, whereas SQLColumns works them out
        // separately.
        case 8:
        case 9:
            return give(cell, numberCell(procedureColumnSize(type)));
        case 10:
            // The first case also covers a timestamp described as SQL_VARCHAR, which gets 0.
            // Timestamps outside precision mode get 6, and all other types keep the catalog's
            // scale.
            if (type.precisionMode) {
                cell = numberCell(longScale ? 0 : type.scale);
            } else if (type.sqlType() == SQL_TYPE_TIMESTAMP) {
                cell = numberCell(defaultTimestampScale);
            } else {
                return vantorel::valueOf(row_, 8, cell);
            }
            return Status::Ok;
        case 16:
            // Just the three date and time types have a subcode; the rest answer NULL.
            switch (type.sqlType()) {
            case SQL_TYPE_DATE:
                return give(cell, numberCell(SQL_CODE_DATE));
            case SQL_TYPE_TIME:
                return give(cell, numberCell(SQL_CODE_TIME));
            case SQL_TYPE_TIMESTAMP:
                return give(cell, numberCell(SQL_CODE_TIMESTAMP));
            default:
                return give(cell, nullCell());
            }
        case 17:
            return give(cell, procedureOctetLength(type));
        default:
            return fail(Error::InvalidDescriptorIndex);
        }
    }

    // Turns the mode word into an ODBC parameter type. NULL gives the unknown type rather than a
    // null cell.
    CatalogCell parameterType() const {
        if (row_.isNull(3)) {
            return numberCell(SQL_PARAM_TYPE_UNKNOWN);
        }
        const ByteView bytes = row_.bytes(3);
        std::string_view mode(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // A fixed-length mode column is padded with blanks, which would spoil the comparison. Both
        // the ASCII and the EBCDIC blank are stripped, so "IN  " becomes "IN" in either encoding.
        while (!mode.empty() && (mode.back() == ' ' || mode.back() == static_cast<char>(ebcdicBlank))) {
            mode.remove_suffix(1);
        }
        return numberCell(drdaParameterType(mode, catalogWordEncoding(row_.isEbcdic(3))));
    }

    SQLSMALLINT procedureNullable() const {
        // When functions are included the answer is unknown for every row, without a look at q9.
        // procedureIsNullable does not make this test, so column 19 can say YES while column 12
        // says unknown.
        if (connection_.nrq.catalogIncludeFunctions != 0 || row_.isNull(9)) {
            return SQL_NULLABLE_UNKNOWN;
        }
        const std::uint8_t first = row_.firstByte(9).value_or(0);
        if (first == 'Y' || first == ebcdicY) {
            return SQL_NULLABLE;
        }
        // A byte that is neither Y nor N in either encoding gives unknown, not "no nulls".
        return first == 'N' || first == ebcdicN ? SQL_NO_NULLS : SQL_NULLABLE_UNKNOWN;
    }

    // Works from the same first byte as procedureNullable, but a missing or unfamiliar letter
    // gives an empty string here and not NULL.
    std::u16string_view procedureIsNullable() const {
        const std::uint8_t first = row_.firstByte(9).value_or(0);
        if (first == 'Y' || first == ebcdicY) {
            return u"YES";
        }
        return first == 'N' || first == ebcdicN ? u"NO" : u"";
    }

    // Precision mode is tested first, so it wins over the fixed size of 26 for timestamps. Unlike
    // columnSize, XML takes the type table's size whatever the connection's CCSID, and the length
    // is not cut to 16 bits.
    std::int64_t procedureColumnSize(const PreparedType& type) const {
        if (type.precisionMode) {
            return type.timestampSize;
        }
        if (sqldaTypeOf(type.sqldaType) == SqldaType::Xml) {
            return type.row->columnSize;
        }
        switch (type.sqlType()) {
        case SQL_INTEGER:
            return 10;
        case SQL_TYPE_TIMESTAMP:
            return plainTimestampSize;
        case SQL_BIGINT:
            return 19;
        default:
            // This is the length after prepareType, so on Midra it may be the value from q6.
            return type.length;
        }
    }

    // Gives a length to character and binary types alone; numbers, dates and plain timestamps
    // answer NULL. The length is used as it is, without the octet scaling of charOctetLength.
    CatalogCell procedureOctetLength(const PreparedType& type) const {
        switch (type.sqlType()) {
        case SQL_WLONGVARCHAR:
        case SQL_WVARCHAR:
        case SQL_WCHAR:
        case SQL_LONGVARBINARY:
        case SQL_VARBINARY:
        case SQL_BINARY:
        case SQL_LONGVARCHAR:
        case SQL_CHAR:
        case SQL_VARCHAR:
            return numberCell(type.precisionMode ? type.timestampSize : type.length);
        default:
            return nullCell();
        }
    }

    // SQLPrimaryKeys: q0 schema, q1 table, q2 column, q3 key sequence, q4 key name.
    Status primaryKeys(SQLUSMALLINT column, CatalogCell& cell) const {
        switch (column) {
        case 1:
            return give(cell, nullCell());
        case 2:
        case 3:
        case 4:
            return text(column - 2U, cell);
        case 5:
            // The sequence goes through the free valueOf and so stays a number, where text() would
            // make a string of it.
            return vantorel::valueOf(row_, 3, cell);
        case 6:
            return text(4, cell);
        default:
            return fail(Error::InvalidDescriptorIndex);
        }
    }

    // SQLForeignKeys: q0 to q2 the primary key's schema, table and column (list), q3 to q5 the foreign key's, q6 key
    // sequence, q7 update rule, q8 delete rule, q9 foreign-key name, q10 primary-key name.
    Status foreignKeys(SQLUSMALLINT column, CatalogCell& cell) const {
        switch (column) {
        case 1:
        case 5:
            return give(cell, nullCell());
        case 2:
        case 3:
            return text(column - 2U, cell);
        case 6:
        case 7:
            // The offset grows by one because q2 holds the primary key's column. Column 6 is thus
            // q3 and column 7 is q4, and the two column names are left to keyColumn.
            return text(column - 3U, cell);
        case 12:
            return text(9, cell);
        case 13:
            return text(10, cell);
        case 4:
        case 8:
            return keyColumn(column == 4 ? 2 : 5, cell);
        case 9:
            // When the server packs all columns of a key into one list, one query row serves
            // several result rows. The index that picks the word from the list is then also the
            // key sequence, so name and number stay in step.
            if (listsColumns()) {
                return give(cell, numberCell(statement_.catalog.rowIndex));
            }
            return vantorel::valueOf(row_, 6, cell);
        case 10:
            // The update rule falls back to SQL_RESTRICT on Hostra or when it is NULL, whereas a
            // NULL delete rule stays NULL.
            return give(cell, numberCell(isHostra() || row_.isNull(7) ? SQL_RESTRICT : referentialRule(7)));
        case 11:
            return give(cell, row_.isNull(8) ? nullCell() : numberCell(referentialRule(8)));
        case 14:
            return give(cell, numberCell(SQL_INITIALLY_IMMEDIATE));
        default:
            return fail(Error::InvalidDescriptorIndex);
        }
    }

    // Passes the raw bytes with their encoding, as procedureType does. Callers test for NULL
    // first, because a number is the only answer it can give.
    SQLSMALLINT referentialRule(std::size_t q) const {
        const ByteView bytes = row_.bytes(q);
        const std::string_view rule(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return drdaReferentialRule(rule, catalogWordEncoding(row_.isEbcdic(q)));
    }

    Status keyColumn(std::size_t q, CatalogCell& cell) const {
        std::optional<std::u16string> list;
        RETURN_IF_FAILED(row_.text(q, list));
        // Without lists the column holds a single name, which is returned whole.
        if (!listsColumns() || !list) {
            return give(cell, textCell(std::move(list)));
        }
        // The primary and foreign key lists are read with the same row index, which pairs the
        // columns of the two keys by position.
        return give(cell, textCell(nrqListedWord(*list, statement_.catalog.rowIndex)));
    }

    // SQLStatistics: the first columns come from the query row; q3 is the UNIQUERULE letter, q7 the column sequence,
    // q8 the column name or COLNAMES list, q9 the ordering letter, q10 the cardinality.
    bool isTableStatistics() const {
        // The descriptor is checked for absence and NULL before the value is read. An integer in
        // this column is a ready-made uniqueness value, so it can not mark a table row.
        const DrdaDescriptor* const rule = row_.column(3);
        if (rule == nullptr || rule->isNull || row_.integer(3)) {
            return false;
        }
        const std::optional<std::uint8_t> first = row_.firstByte(3);
        return first && (*first == 'A' || *first == ebcdicA);
    }

    Status statistics(SQLUSMALLINT column, CatalogCell& cell) const {
        // The order of the tests below matters. Fixed NULLs, schema, table name and cardinality
        // come first, so a table statistics row still reports them; then the direct Midra columns;
        // then the NULLs of a table row.
        const bool tableRow = isTableStatistics();
        switch (column) {
        case 1:
        case 12:
        case 13:
            return give(cell, nullCell());
        case 2:
        case 3:
            return vantorel::valueOf(row_, column - 1U, cell);
        case 11:
            return cardinality(cell);
        default:
            break;
        }
        // On Midra, the columns that the query delivers are already in ODBC order and form, so
        // they skip the letter and list handling further down.
        if (column <= statement_.catalog.queryColumnCount && isMidra()) {
            return vantorel::valueOf(row_, column - 1U, cell);
        }
        // A table statistics row describes no index, so its index columns are NULL. Column 7 goes
        // on to report SQL_TABLE_STAT.
        if (tableRow && column != 7) {
            return give(cell, nullCell());
        }
        switch (column) {
        case 4:
            // A number or NULL is passed on as it stands; what remains is the letter of the unique
            // rule.
            if (row_.integer(3) || row_.isNull(3)) {
                return vantorel::valueOf(row_, 3, cell);
            }
            {
                const char16_t letter = row_.letter(3).value_or(u'\0');
                // The column tells whether duplicates are allowed, so the letters U, P and C give
                // SQL_FALSE. Any other letter, such as D, gives SQL_TRUE.
                cell = numberCell(letter == u'U' || letter == u'P' || letter == u'C' ? SQL_FALSE : SQL_TRUE);
            }
            return Status::Ok;
        case 5:
        case 6:
            return vantorel::valueOf(row_, column - 1U, cell);
        case 7:
            if (tableRow) {
                return give(cell, numberCell(SQL_TABLE_STAT));
            }
            return vantorel::valueOf(row_, 6, cell);
        case 8:
            // As with foreign keys, the position in the list serves as the column sequence when
            // one query row holds the whole index.
            if (listsColumns()) {
                return give(cell, numberCell(statement_.catalog.rowIndex));
            }
            return vantorel::valueOf(row_, 7, cell);
        case 9:
        case 10:
            return listedColumn(column, cell);
        default:
            return fail(Error::InvalidDescriptorIndex);
        }
    }

    // Without lists the name is in q8 and the ordering in q9. With lists both come from entry k of
    // the one list in q8, and q9 is not read.
    Status listedColumn(SQLUSMALLINT column, CatalogCell& cell) const {
        if (!listsColumns()) {
            return vantorel::valueOf(row_, column == 9 ? 8 : 9, cell);
        }
        std::optional<std::u16string> list;
        RETURN_IF_FAILED(row_.text(8, list));
        if (!list) {
            return give(cell, nullCell());
        }
        const std::size_t k = statement_.catalog.rowIndex;
        return give(cell, textCell(column == 9 ? nrqListedColumn(*list, k) : nrqListedOrder(*list, k)));
    }

    Status cardinality(CatalogCell& cell) const {
        // The stored cardinality is reported just when the server profile allows index or table
        // cardinality; otherwise it is NULL even if the row has a value.
        if (row_.isNull(10) || !(profile_.indexCardinality || profile_.tableCardinality)) {
            return give(cell, nullCell());
        }
        return vantorel::valueOf(row_, 10, cell);
    }

    // The members are initialised in this order, and the later ones depend on the earlier: the
    // profile is reached through the connection, and the family is worked out from the profile.
    // Reordering them would read references that are not yet bound.
    NRQStatement& statement_;
    const NrqConnection& connection_;
    const ServerProfile& profile_;
    QueryRow row_;
    NrqServerFamily family_;
};

// Hands the cell to the same conversion that ordinary columns use, so the application may ask for
// any C type it supports.
Status deliverCell(NRQStatement& statement, const CatalogCell& cell, SQLSMALLINT cType, BaseOutString& output) {
    // This state belongs to the statement and outlives the call, whereas the cell is made anew for
    // each call.
    PiecewiseValue& piece = statement.reading.piece;
    const ConversionContext context = statement.conversionContext();
    if (const auto* number = std::get_if<std::int64_t>(&cell)) {
        return convertSqlToC(context, {.sqlType = SQL_BIGINT}, cType, ValueSource::of(*number), output, piece);
    }
    if (const auto* text = std::get_if<std::u16string>(&cell)) {
        // The length is in bytes: "VIEW" is 4 characters and 8 bytes. The source refers to the
        // cell's own buffer, so the cell must live until the conversion is done.
        return convertSqlToC(context, {.sqlType = SQL_WVARCHAR}, cType,
                             ValueSource::text(bytesOf(text->data(), text->size() * sizeof(char16_t)), codePageUtf16Le),
                             output, piece);
    }
    // What is neither a number nor text is the null cell. The terminator size follows from the C
    // type that the application asked for.
    return output.setNull(terminatorSizeOfCType(statement.connection(), cType));
}

} // namespace

// Produces one column of the current catalog row: the query row's values are read, a cell is made
// from them, and the cell is converted into the application's buffer.
Status NRQStatement::getCatalogData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) {
    DrdaResultSetRequest* const results = currentResultSet();
    // Without a result set or a catalog kind there is no mapping for the column number, so it is
    // refused as an invalid index.
    if (results == nullptr || !catalog.kind) {
        return fail(Error::InvalidDescriptorIndex);
    }
    // The values of the row must be read before CatalogValues looks at them.
    RETURN_IF_FAILED(results->readColumnValues(0));
    // Making the cell allocates strings, so running out of memory is caught here and becomes a
    // failed status instead of an exception that leaves the driver.
    return catchOutOfMemory(Status::Failed, [&] {
        CatalogCell cell;
        // The CatalogValues object lasts for this one cell. Nothing is kept between calls, so each
        // column that depends on the type prepares it again from the current row.
        RETURN_IF_FAILED(CatalogValues(*this, *results).valueOf(*catalog.kind, column, cell));
        return deliverCell(*this, cell, cType, output);
    });
}

} // namespace vantorel
