/*
 * Turns the column descriptors of a result set into the IRD records that an ODBC application sees.
 * NRQStatement::describeColumns sizes the IRD, has the code pages mapped, gathers the connection's
 * settings once, and then describes column by column. The working type of a column selects its
 * type-information row, and nrqColumnShape computes the sizes from these without changing any of
 * them. Describing does change the descriptor: it may rewrite the type, it links the descriptor to
 * its record and reserves the value buffer, so it belongs before the reading of values.
 */
#include "drda/query/column_description.h"

#include "drda/connection/connection.h"
#include "drda/query/statement.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/type_tables.h"
#include "drda/wire/ccsid_text.h"
#include "support/codepage/code_pages.h"

#include <cstdlib>
#include <limits>

namespace vantorel {
namespace {

// The cap of what nrqOctetLength multiplies, and of LOB lengths, which the descriptor may hold in
// more bits than this.
constexpr SQLLEN largestOctetLength = std::numeric_limits<std::int32_t>::max();
// SQL_TIMESTAMP_STRUCT counts its fraction in nanoseconds, which is nine digits. A timestamp with
// more of them is described as text, as the structure could not hold it.
constexpr std::uint8_t largestFractionAsTimestamp = 9;
/// A TIMESTAMP WITH TIME ZONE of the server's default precision comes with this length.
constexpr std::uint16_t defaultZonedTimestampLength = 147;
// Without a zone, yyyy-mm-dd hh:mm:ss takes 19 characters; the text form has six more for the
// zone, 25 in all.
constexpr SQLLEN zonedTimestampLength = 19;
constexpr SQLLEN zonedTimestampTextLength = 25;
/// What the server's length of a TIMESTAMP WITH TIME ZONE exceeds its characters by, as a timestamp and as text.
constexpr SQLLEN zonedTimestampExcess = 128;
// The text excess is 6 less than the timestamp's, again the zone's characters. The scale excess is
// 20 more than 128: 19 characters up to the seconds and the decimal point.
constexpr SQLLEN zonedTimestampTextExcess = 122;
constexpr SQLLEN zonedTimestampScaleExcess = 148;
// 19 digits are what the largest 64-bit integer, 9223372036854775807, needs.
constexpr std::uint16_t bigintAsDecimalPrecision = 19;
constexpr std::uint16_t lastLevelWithoutBigint = 6;
constexpr std::uint16_t level71 = 71;

bool isWideSqlType(SQLSMALLINT type) {
    return type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// Relies on nrqWideFormOf handing back types that have no wide form, or are wide already: equal
// means that there is nothing to widen, whatever the setting says.
bool describedAsWide(const DrdaDescriptor& column, SQLSMALLINT type, const NrqColumnSettings& settings) {
    if (nrqWideFormOf(type) == type) {
        return false;
    }
    switch (settings.describeCharAsWide) {
    case 1:
        return column.ccsid == utf8Ccsid;
    case 2:
        return settings.applicationCodePage != drdaCcsidToCodePage(column.ccsid, BlankMark::Plain);
    default:
        return false;
    }
}

// Goes by the wire type and not by the concise type: a plain timestamp of scale 12 is described as
// SQL_VARCHAR and still gets SQL_CODE_TIMESTAMP. Types without a code get 0.
SQLSMALLINT intervalCodeOf(const DrdaDescriptor& column, const NrqColumnSettings& settings) {
    switch (fdocaPlainCode(column.drdaType)) {
    case fdocaCode(FdocaType::Timestamp):
        return SQL_CODE_TIMESTAMP;
    case fdocaCode(FdocaType::TimestampWithZone):
        return settings.fetchTimestampWithZoneAsTimestamp && column.scale > largestFractionAsTimestamp
                   ? SQL_CODE_TIMESTAMP
                   : 0;
    case fdocaCode(FdocaType::Date):
        return SQL_CODE_DATE;
    case fdocaCode(FdocaType::Time):
        return SQL_CODE_TIME;
    default:
        return 0;
    }
}

/// Whether the values of a wire type may be compared for equality: never floating point numbers, the BLOB and CLOB
/// locators, DECFLOAT, LOB and XML data; 8-byte integers as the session allows.
bool typeComparable(std::uint8_t code, const NrqColumnSettings& settings) {
    switch (static_cast<FdocaType>(fdocaPlainCode(code))) {
    case FdocaType::Float8:
    case FdocaType::Float4:
    case FdocaType::BlobLocator:
    case FdocaType::ClobLocator:
    case FdocaType::Decfloat:
    case FdocaType::Xml:
    case FdocaType::Blob:
    case FdocaType::Clob:
    case FdocaType::Dbclob:
    case FdocaType::ClobMixed:
        return false;
    case FdocaType::Integer8:
        return settings.bigintComparable;
    default:
        return true;
    }
}

/// Whether the values of the column may be compared for equality, as a key condition does.
bool comparableOf(const DrdaDescriptor& column, SqldaType type, const NrqColumnSettings& settings) {
    // A key condition has to name its column, so an unnamed one cannot serve, whatever its type.
    if (!typeComparable(column.drdaType, settings) || column.unnamed) {
        return false;
    }
    if (type == SqldaType::LongVarChar && column.ccsid == binaryCcsid && settings.hostra) {
        return false;
    }
    return !(type == SqldaType::RowId && settings.level71);
}

// Overrides the length, scale and precision that nrqColumnShape copied from the descriptor. The
// value buffer size stays 0, so nothing is reserved for such a column when it is described.
void describeZonedTimestamp(const DrdaDescriptor& column, const NrqColumnSettings& settings, NrqColumnShape& shape) {
    const SQLLEN length = column.length;
    if (settings.fetchTimestampWithZoneAsTimestamp && column.scale <= largestFractionAsTimestamp) {
        const bool standard = column.length == defaultZonedTimestampLength;
        // A server length of 147 gives length 19 and scale 0. Other lengths are taken to include a
        // fraction: 154 gives 154 - 128 = 26 and scale 154 - 148 = 6, that is 19 characters, the
        // point and six digits.
        shape.length = standard ? zonedTimestampLength : length - zonedTimestampExcess;
        shape.scale = static_cast<SQLSMALLINT>(standard ? 0 : length - zonedTimestampScaleExcess);
        shape.octetLength = 0;
    } else {
        // As text the zone stays in: a server length of 147 gives 25 characters, and 154 gives 154
        // - 122 = 32, six more than the same value without its zone.
        shape.length =
            column.length == defaultZonedTimestampLength ? zonedTimestampTextLength : length - zonedTimestampTextExcess;
        shape.conciseType = SQL_VARCHAR;
        shape.scale = 0;
        shape.octetLength = nrqOctetLength(shape.length, SQL_VARCHAR, settings.octetSizes);
    }
    shape.precision = static_cast<SQLSMALLINT>(shape.length);
}

} // namespace

// Types outside the three narrow character types must come back unchanged, as describedAsWide
// compares the result with its argument.
SQLSMALLINT nrqWideFormOf(SQLSMALLINT type) {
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

// The multiplier is the bytes of one character, chosen by the calculation setting and by whether
// the SQL type is wide. For 100 characters of SQL_WVARCHAR with calculation 1, UTF-8 wide
// characters give 300 and others 200.
SQLLEN nrqOctetLength(SQLLEN characters, SQLSMALLINT sqlType, const NrqOctetSizes& sizes) {
    const bool wide = isWideSqlType(sqlType);
    SQLLEN multiplier = 1;
    switch (sizes.calculation) {
    case 0:
        multiplier = wide ? 2 : 1;
        break;
    case 1:
    case 2:
        multiplier = wide ? (sizes.wideIsUtf8 ? 3 : 2) : sizes.clientMaxBytes;
        break;
    default:
        // Here wide types count the bytes of the application's 8-bit code page too, not those of
        // its wide one.
        multiplier = sizes.clientMaxBytes;
        break;
    }
    // With one byte for a character the count passes through uncapped, so nrqColumnShape cuts LOB
    // lengths to the cap before it calls.
    if (multiplier <= 1) {
        return characters;
    }
    // Dividing the cap keeps the product from overflowing. With multiplier 3 the limit is
    // 715827882 characters, which give 2147483646; one more character gives the cap itself.
    return characters > largestOctetLength / multiplier ? largestOctetLength : characters * multiplier;
}

// The descriptor keeps its DECIMAL type: the result serves for the type row and the shape, while
// the value is still decoded by its wire type. Nullability is carried over into the new code.
std::uint16_t nrqWorkingColumnType(const DrdaDescriptor& column, const NrqColumnSettings& settings) {
    if (settings.sqlamLevel <= lastLevelWithoutBigint && sqldaTypeOf(column.sqlType) == SqldaType::Decimal &&
        column.precision == bigintAsDecimalPrecision && column.scale == 0) {
        return sqldaCode(SqldaType::BigInt, isNullableSqldaCode(column.sqlType));
    }
    return column.sqlType;
}

// Starts from the descriptor's own length, scale and precision and corrects them by the working
// type. Types without a case keep them, with an octet length of 0 and no buffer to reserve.
NrqColumnShape nrqColumnShape(const DrdaDescriptor& column, std::uint16_t workingType, const TypeTableRow& row,
                              const NrqColumnSettings& settings) {
    NrqColumnShape shape;
    shape.conciseType = describedAsWide(column, row.sqlType, settings) ? nrqWideFormOf(row.sqlType) : row.sqlType;
    shape.length = column.length;
    shape.scale = column.scale;
    shape.precision = column.precision;
    // The comparison is made in 64 unsigned bits, before the cast, so a LOB of 4294967296 bytes is
    // described with 2147483647 and not with a wrapped or negative length.
    const auto lobLength = static_cast<SQLLEN>(std::min<std::uint64_t>(column.lobLength, largestOctetLength));
    const SqldaType type = sqldaTypeOf(workingType);
    switch (type) {
    case SqldaType::Timestamp:
        shape.precision = static_cast<SQLSMALLINT>(column.length);
        // Timestamp values stay text in the buffer, as ColumnDelivery::deliverTimestamp reads
        // them, so the buffer takes a byte for each character of the length.
        shape.valueBufferSize = column.length;
        // A scale of up to 9 keeps the timestamp type and an octet length of 0. Scale 12, for
        // example, becomes SQL_VARCHAR with scale 0, and needs an octet length as text has.
        if (column.scale > largestFractionAsTimestamp) {
            shape.octetLength = nrqOctetLength(column.length, SQL_VARCHAR, settings.octetSizes);
            shape.conciseType = SQL_VARCHAR;
            shape.scale = 0;
        }
        break;
    case SqldaType::Blob:
        shape.length = lobLength;
        shape.precision = 0;
        shape.octetLength = lobLength;
        break;
    case SqldaType::Clob:
        shape.length = lobLength;
        shape.precision = 0;
        shape.octetLength = nrqOctetLength(lobLength, SQL_LONGVARCHAR, settings.octetSizes);
        break;
    case SqldaType::Dbclob:
        shape.length = lobLength;
        shape.precision = 0;
        shape.octetLength = nrqOctetLength(lobLength, SQL_WLONGVARCHAR, settings.octetSizes);
        break;
    // CHAR differs from the varying types by its fixed length alone, and shares the rest of their
    // description.
    case SqldaType::Char:
        shape.fixedLength = column.length;
        [[fallthrough]];
    case SqldaType::VarChar:
    case SqldaType::LongVarChar:
        shape.precision = static_cast<SQLSMALLINT>(column.length);
        shape.octetLength = nrqOctetLength(column.length, SQL_VARCHAR, settings.octetSizes);
        shape.valueBufferSize = column.length;
        break;
    // The length of graphic columns counts two-byte characters: a length of 100 needs a buffer of
    // 200 bytes. memoryValue in column_values.cpp doubles the length of a value in the same way.
    case SqldaType::VarGraphic:
    case SqldaType::Graphic:
    case SqldaType::LongVarGraphic:
        shape.precision = 0;
        shape.octetLength = nrqOctetLength(column.length, SQL_WVARCHAR, settings.octetSizes);
        shape.valueBufferSize = std::size_t{2} * column.length;
        break;
    case SqldaType::RowId:
        shape.octetLength = column.length;
        break;
    case SqldaType::VarBinary:
    case SqldaType::Binary:
        shape.octetLength = column.length;
        shape.valueBufferSize = column.length;
        break;
    case SqldaType::Xml:
        shape.length = lobLength;
        shape.precision = 0;
        // Only where XML is described as wide characters does the length count characters to be
        // multiplied; in other forms it stands for the octets as it is.
        shape.octetLength = shape.conciseType == SQL_WLONGVARCHAR
                                ? nrqOctetLength(lobLength, SQL_WLONGVARCHAR, settings.octetSizes)
                                : lobLength;
        break;
    case SqldaType::TimestampWithTimeZone:
        describeZonedTimestamp(column, settings, shape);
        break;
    default:
        break;
    }
    shape.intervalCode = intervalCodeOf(column, settings);
    // The working type decides here, together with the wire type and the CCSID in the descriptor;
    // the concise type plays no part.
    shape.usableAsKey = comparableOf(column, type, settings);
    return shape;
}

namespace {

// Reads the options, the session and the code pages once for a whole result, so that its columns
// are described by the same settings.
NrqColumnSettings columnSettings(NRQStatement& statement) {
    const NrqConnection& connection = statement.nrq();
    const DrdaCommunication& communication = connection.communication;
    const ConversionSettings& conversion = statement.conversionSettings();
    NrqColumnSettings settings;
    settings.sqlamLevel = communication.sqlamLevel;
    settings.describeVarcharAsLong = connection.nrq.describeVarcharAsLong;
    // The stronger option wins: with describeCharAsWideAlways set, describeCharAsWide no longer
    // matters.
    settings.describeCharAsWide = connection.nrq.describeCharAsWideAlways ? 2
                                  : connection.nrq.describeCharAsWide     ? 1
                                                                          : 0;
    settings.fetchTimestampWithZoneAsTimestamp = connection.nrq.fetchTimestampWithZoneAsTimestamp;
    settings.applicationCodePage = conversion.applicationCodePage;
    settings.octetSizes = nrqOctetSizes(statement);
    settings.hostra = communication.profile.isHostra();
    settings.level71 = communication.profile.levelCode == level71;
    settings.bigintComparable = communication.profile.bigint;
    return settings;
}

// The table's strings may be null, and a string view must not be built from a null pointer; such a
// string becomes an empty one.
SharedTypeInfo typeInfoOf(const TypeTableRow& row) {
    RecordTypeInfo info;
    info.typeName = row.typeName != nullptr ? std::u16string_view(row.typeName) : std::u16string_view();
    info.localNameMessage = row.localTypeName.number();
    info.literalPrefix = row.literalPrefix != nullptr ? std::u16string_view(row.literalPrefix) : std::u16string_view();
    info.literalSuffix = row.literalSuffix != nullptr ? std::u16string_view(row.literalSuffix) : std::u16string_view();
    info.minimumScale = row.minimumScale;
    info.maximumScale = row.maximumScale;
    return copyTypeInfo(info);
}

void describeNames(const NRQStatement& statement, const DrdaDescriptor& column, BaseIRDRecord& record);

// The order matters: the type is settled first, as the working type, the type row and the shape
// follow from it, and the names come before the read-only mark at the end.
Status describeColumn(NRQStatement& statement, DrdaDescriptor& column, BaseIRDRecord& record,
                      const NrqColumnSettings& settings) {
    // The descriptor itself is rewritten, not a copy, so later readers of its SQL type see VARCHAR
    // as well. The nullable form of the code is kept.
    if (!settings.describeVarcharAsLong && sqldaTypeOf(column.sqlType) == SqldaType::LongVarChar) {
        column.sqlType = sqldaCode(SqldaType::VarChar, isNullableSqldaCode(column.sqlType));
    }
    const std::uint16_t workingType = nrqWorkingColumnType(column, settings);
    const TypeTableRow& row = statement.nrq().findTypeInfoRow(workingType, column.length, column.ccsid == binaryCcsid,
                                                              false, settings.sqlamLevel);
    const NrqColumnShape shape = nrqColumnShape(column, workingType, row, settings);
    column.columnRecord = &record;
    record.typeInfo = typeInfoOf(row);
    record.searchable = row.searchable;
    record.flags.caseSensitive = row.caseSensitive;
    record.setType(shape.conciseType);
    record.length = shape.length;
    record.setPrecision(shape.precision);
    record.setScale(shape.scale);
    record.octetLength = shape.octetLength;
    record.intervalCode = shape.intervalCode;
    record.nullable = column.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
    record.usableAsKey = shape.usableAsKey;
    if (shape.valueBufferSize != 0) {
        RETURN_IF_FAILED(column.reserveValue(shape.valueBufferSize));
    }
    describeNames(statement, column, record);
    // The mapped code page may carry its mark as a negative sign. The record keeps the signed
    // number in one field and the bare number in the other.
    const std::int32_t codePage = drdaCcsidToCodePage(column.ccsid, BlankMark::Negated);
    record.codePage = codePage;
    record.driverValue = std::abs(codePage);
    // Must follow describeNames, which sets `updatable` from the descriptor and would overwrite
    // the read-only mark.
    if (column.generated || fdocaPlainCode(column.drdaType) == fdocaCode(FdocaType::RowId)) {
        record.flags.autoUnique = true;
        record.updatable = SQL_ATTR_READONLY;
    }
    return Status::Ok;
}

// In a catalog result the base column name is left as it stands in the record; elsewhere it is set
// for named columns and cleared for unnamed ones.
void describeNames(const NRQStatement& statement, const DrdaDescriptor& column, BaseIRDRecord& record) {
    const bool catalogResult = statement.servesCatalogResult();
    const std::optional<FromClauseNames>& fromNames = statement.fromNames();
    if (column.unnamed) {
        // An unnamed column may come with a number for its name. One that starts with a digit,
        // such as 2, is presented as empty, while a name such as TOTAL stays.
        const bool numbered = !column.name.empty() && column.name.front() >= u'0' && column.name.front() <= u'9';
        record.name = numbered ? std::u16string() : column.name;
        if (!catalogResult) {
            record.baseColumnName.clear();
        }
    } else {
        record.name = column.name;
        if (!catalogResult) {
            record.baseColumnName = column.name;
        }
    }
    record.label = record.name;
    // A column without a name cannot be named in an update, so it is read-only whatever the server
    // said.
    record.updatable = record.name.empty() ? SQL_ATTR_READONLY : static_cast<SQLSMALLINT>(column.updatable);
    // The table name that the server sent goes before the one from the FROM clause. Without either
    // it is cleared, so that no name of an earlier description remains. The schema has the FROM
    // clause as its one source here.
    if (!column.baseName.empty()) {
        record.tableName = column.baseName;
    } else if (fromNames) {
        record.tableName = fromNames->table;
    } else {
        record.tableName.clear();
    }
    if (fromNames) {
        record.schemaName = fromNames->schema;
    }
}

} // namespace

NrqOctetSizes nrqOctetSizes(BaseStatement& statement) {
    const ConversionSettings& conversion = statement.conversionSettings();
    NrqOctetSizes sizes;
    sizes.calculation = statement.connection().options.describe.octetSizeCalculation;
    sizes.wideIsUtf8 = conversion.wideCodePage == codePageUtf8;
    sizes.clientMaxBytes = static_cast<std::uint8_t>(std::max<std::size_t>(
        statement.statementConverterCache().getCharSizes(conversion.applicationCodePage).maximum, 1));
    return sizes;
}

// The statement, its result and the current batch node count as described before anything here can
// fail. A failure midway leaves the records before it filled.
Status NRQStatement::describeColumns() {
    if (isBatchStatement()) {
        if (NrqBatchNode* const node = batch().current()) {
            node->described = true;
        }
    }
    setDescribed(true);
    result.described = true;
    DrdaResultSetRequest* const results = currentResultSet();
    const std::size_t count = results != nullptr ? results->columns.size() : 0;
    // ODBC numbers columns in 16 bits, so more than 65535 cannot be addressed.
    if (count > std::numeric_limits<SQLUSMALLINT>::max()) {
        return fail(Error::General);
    }
    result.columnCount = static_cast<SQLUSMALLINT>(count);
    result.hiddenColumnCount = 0;
    RETURN_IF_FAILED(catchOutOfMemory([&] {
        // The records must exist before they are filled, and the code page entries must belong to
        // the result set that is being described.
        ird().setDescCount(count);
        mapColumnCodePages();
    }));
    if (count == 0) {
        return Status::Ok;
    }
    const NrqColumnSettings settings = columnSettings(*this);
    // Records count from 1, as record 0 is the bookmark's; descriptors count from 0.
    for (std::size_t number = 1; number <= count; ++number) {
        DrdaDescriptor* const column = results->columns.at(number - 1);
        if (column == nullptr) {
            continue;
        }
        RETURN_IF_FAILED(
            catchOutOfMemory([&] { return describeColumn(*this, *column, ird().record(number), settings); }));
    }
    return Status::Ok;
}

} // namespace vantorel
