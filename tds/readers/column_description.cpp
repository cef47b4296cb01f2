/*
 * Turns the server's wire description of a result column into the driver's descriptor record: SQL
 * type, lengths, precision, scale, code page, flags, names and the reader that will fetch its
 * values. Both entry points at the end build a short-lived ColumnDescriber, which clears the
 * record, prepares storage for values, lets describeType branch by type family, then fills in what
 * the chosen type row tells and takes over the names. The reader is created last because readers
 * copy lengths and code pages out of the record's value fields when they are constructed. Strings
 * are moved out of the wire column, so a caller cannot describe from the same column twice.
 */
#include "tds/readers/column_description.h"

#include "framework/connection/data_pools.h"
#include "framework/descriptor/type_properties.h"
#include "framework/diag/errors.h"
#include "framework/execute/numeric_literals.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/handle_cache.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/messages.h"
#include "tds/readers/reader_factory.h"
#include "tds/readers/records.h"
#include "tds/readers/type_info_reader.h"
#include "tds/types/code_pages.h"
#include "tds/types/engine_state.h"
#include "tds/types/type_table.h"
#include "tds/types/wire_types.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace vantorel {
namespace {

using enum TdsType;

// The test against it in `describe` is `>=`, so a larger declared length counts as long as well.
constexpr std::uint32_t plpLength = TdsTypeInfo::plpLength;
/// The length of smallmoney and smalldatetime, and of datetime.
constexpr std::uint32_t smallValueSize = 4;
constexpr std::uint32_t dateTimeSize = 8;
// Stands in for the declared length when room is made for a decimal or numeric value, whatever its
// precision.
constexpr std::size_t decimalValueSize = 17;
// 2147483647, both the length reported for the (max) types and the ceiling that `capped` and
// `describeType` keep lengths under.
constexpr SQLLEN largestLength = std::numeric_limits<std::int32_t>::max();
// Half of `largestLength`, rounded down, so that twice as many bytes, 2147483646, still fit a
// 32-bit length.
constexpr SQLLEN largestLongCharacters = 1073741823;

/// The bits of a column description's flags.
enum ColumnFlag : std::uint16_t {
    Nullable = 0x0001,
    CaseSensitive = 0x0002,
    // A two-bit field, compared in place without a shift; that is why ReadWrite is 0x4 and not 1.
    UpdatabilityBits = 0x000C,
    Identity = 0x0010,
};

/// The values of the updatability bits.
enum class Updatability : std::uint16_t { ReadOnly = 0x0, ReadWrite = 0x4 };

/// The aggregate operators of compute columns, which name a column that has no name.
struct ComputeOperator {
    std::uint8_t op;
    std::u16string_view name;
};

// Searched by operator in `nameColumn`; an operator that is not listed leaves the column without a
// name.
constexpr ComputeOperator computeOperators[] = {
    {9, u"countbig"}, {75, u"count"}, {77, u"sum"}, {79, u"avg"},
    {81, u"min"},     {82, u"max"},   {83, u"any"}, {86, u"no-op"},
};

// Refusal is tested first, so it wins when both behaviors are set. It clears the reader's current
// token before it fails; a warning lets the description go on.
Status checkUdtBehavior(TdsEngineStatement& statement, TdsNetReadBuffer& reader) {
    const std::int32_t behavior = statement.engineConnection().engineOptions.udtTypeBehavior;
    if (tdsHasUdtBehavior(behavior, TdsUdtBehavior::RefuseOnDescribe)) {
        reader.currentToken = 0;
        return fail(Error::General, TdsReaderMessage::UdtColumnRefused);
    }
    if (tdsHasUdtBehavior(behavior, TdsUdtBehavior::WarnOnDescribe)) {
        warn(Error::GeneralWarning, TdsReaderMessage::UdtColumnReturned);
    }
    return Status::Ok;
}

/// The long numeric literal of the statement's text that the column stands for, if any.
const LongNumericLiteral* longLiteralOf(TdsEngineStatement& statement, std::uint16_t column, std::u16string_view name) {
    // Item numbers count from 0 and columns from 1, so the literal with itemNumber 2 can only
    // stand for column 3. A name, if the server sent one, must also be the alias prefix followed
    // by that item number, or an ordinary decimal column in the same place would be taken for the
    // literal.
    for (const LongNumericLiteral& literal : statement.longNumericLiterals()) {
        // The rewritten text names the placeholder unless it ends the text.
        if (literal.itemNumber + 1 == column &&
            (name.empty() ||
             name == tdsDecimalText(longNumericAliasPrefix, static_cast<std::int64_t>(literal.itemNumber)))) {
            return &literal;
        }
    }
    return nullptr;
}

/// Three parts of a table name are catalog, schema and table, two are schema and table; of any other count the last
/// is the table.
void nameTable(SswpIRDRecord& record, TdsWireColumn& column) {
    TdsTableName& parts = column.tableParts;
    // The parts are moved out, not copied. Zero has to leave early, since the default case
    // subtracts 1 from the count and would wrap around. With one part the index is 0; a count
    // above the array's size is held to its last element.
    switch (column.tablePartCount) {
    case 0:
        return;
    case 2:
        record.schemaName = std::move(parts[0]);
        record.tableName = std::move(parts[1]);
        return;
    case 3:
        record.catalogName = std::move(parts[0]);
        record.schemaName = std::move(parts[1]);
        record.tableName = std::move(parts[2]);
        return;
    default:
        record.tableName = std::move(parts[std::min<std::size_t>(column.tablePartCount, parts.size()) - 1]);
        return;
    }
}

/// Describes columns of one result, with what the connection tells of character data.
class ColumnDescriber {
public:
    ColumnDescriber(TdsEngineStatement& statement, TdsNetReadBuffer& reader)
        : statement_(statement), connection_(statement.engineConnection()), options_(connection_.engineOptions),
          reader_(reader) {}

    Status describe(SswpIRDRecord& record, std::uint16_t number, TdsWireColumn& column);

private:
    Status prepareStorage(SswpIRDRecord& record, const TdsWireColumn& column, bool isLong);
    Status describeType(SswpIRDRecord& record, const TdsWireColumn& column, const LongNumericLiteral* literal);
    Status describeOldLongType(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length);
    void describeInteger(SswpIRDRecord& record, const TdsWireColumn& column, SQLLEN length);
    void describeFractional(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length,
                            const LongNumericLiteral* literal);
    void describeTemporal(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length);
    Status describeCharacter(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length);
    void describeBinary(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length);
    void describeXml(SswpIRDRecord& record);
    void describeText(SswpIRDRecord& record, TdsRow row, SQLLEN length, SQLLEN octetLength);
    Status collationCodePage(const TdsTypeInfo& type, std::int32_t& codePage);
    void setCodePage(SswpIRDRecord& record, std::int32_t codePage);
    SQLLEN narrowOctets(SQLLEN length);
    SQLLEN wideOctets(SQLLEN characters, SQLLEN bytes);
    std::int32_t wideMaximum();
    void nameColumn(SswpIRDRecord& record, TdsWireColumn& column, const LongNumericLiteral* literal);

    TdsEngineStatement& statement_;
    TdsEngineConnection& connection_;
    // Bound through `connection_`, which is bound through the statement. Members are initialized
    // in the order of their declaration, so this one must stay below `connection_`.
    const TdsEngineOptions& options_;
    TdsNetReadBuffer& reader_;
};

// Describes one column into a record that may still hold the previous result's column. The UDT
// check comes before any change, so a refused column leaves the record as it was; a failure
// further on leaves it partly filled and without a reader.
Status ColumnDescriber::describe(SswpIRDRecord& record, std::uint16_t number, TdsWireColumn& column) {
    const TdsType type = tdsTypeOf(column.type.tdsType);
    if (type == Udt) {
        RETURN_IF_FAILED(checkUdtBehavior(statement_, reader_));
    }
    TdsValueFields& value = record.value;
    // The old reader may refer to a buffer that is about to change.
    value.reader.reset();
    // The describe functions below set only the fields that matter to their type, so everything
    // they may skip is cleared here. Without this, a varchar's code page or length would survive
    // into an int column described into the same record.
    record.columnNumber = number;
    record.octetLength = 0;
    record.length = 0;
    record.precision = 0;
    record.scale = 0;
    record.flags = {};
    record.usableAsKey = false;
    record.codePage = 0;
    record.catalogName.clear();
    record.schemaName.clear();
    record.tableName.clear();
    // What COLINFO tells of the previous result's column does not hold for this one.
    record.baseColumnName.clear();
    record.hidden = false;
    record.keyColumn = false;
    // The readers work from this copy, not from the wire column, which need not outlive the call.
    value.wire = column.type;
    value.isLong = false;
    value.isLongNumericLiteral = false;
    value.datetimeCode = 0;
    value.wireCodePage = 0;
    value.absoluteCodePage = 0;

    // Long values go to a sink or stay in the reply; all others go into the value area. The old
    // long types, UDT and XML count as long whatever length they declare.
    const bool isLong = column.type.maxLength >= plpLength || type == Text || type == NText || type == Image ||
                        type == Udt || type == Xml;
    RETURN_IF_FAILED(prepareStorage(record, column, isLong));
    // Must run before `nameColumn`, which moves the name away that this lookup compares.
    const LongNumericLiteral* literal =
        (type == DecimalN || type == NumericN) ? longLiteralOf(statement_, number, column.name) : nullptr;
    RETURN_IF_FAILED(describeType(record, column, literal));

    // `describeType` has pointed `typeRow` at the table row by now; what follows is common to all
    // types and depends on that row or on the column's flags.
    const TdsTypeRow& row = *value.typeRow;
    record.setType(row.sqlType);
    record.intervalCode = intervalCodeForType(row.sqlType);
    record.typeInfo = borrowTypeInfo(row.info);
    record.searchable = row.searchable;
    record.flags.isUnsigned = row.isUnsigned;
    record.flags.caseSensitive = (column.flags & CaseSensitive) != 0;
    record.flags.autoUnique = (column.flags & Identity) != 0;
    record.nullable = (column.flags & Nullable) != 0 ? SQL_NULLABLE : SQL_NO_NULLS;
    // 0x0 gives read-only and 0x4 writable; the two remaining patterns, 0x8 and 0xC, are reported
    // as unknown.
    const auto updatability = static_cast<Updatability>(column.flags & UpdatabilityBits);
    record.updatable = updatability == Updatability::ReadOnly    ? SQL_ATTR_READONLY
                       : updatability == Updatability::ReadWrite ? SQL_ATTR_WRITE
                                                                 : SQL_ATTR_READWRITE_UNKNOWN;

    nameTable(record, column);
    nameColumn(record, column, literal);

    // Has to stay behind the steps above: a character reader, for one, takes its declared length
    // and code page from the value fields as it is constructed, and would not notice a later
    // change.
    value.reader = tdsCreateColumnReader(statement_, record);
    return value.reader != nullptr ? Status::Ok : Status::Failed;
}

// Makes room for the values of the column. A long column gets a temporary-file sink, or none when
// long data stays in the reply; any other gets a buffer if its largest value exceeds the fields'
// own area. Run only after the old reader is gone, because both the sink and the buffer can be
// replaced here.
Status ColumnDescriber::prepareStorage(SswpIRDRecord& record, const TdsWireColumn& column, bool isLong) {
    TdsValueFields& value = record.value;
    value.isLong = isLong;
    if (isLong) {
        if (options_.longDataCacheSize == TdsEngineOptions::longDataKeptInReply) {
            value.longDataSink.reset();
            return Status::Ok;
        }
        // A sink left from an earlier description is kept, and a new one is taken from the pool
        // only where there is none.
        if (!value.longDataSink) {
            SinkHandle sink = statement_.streamPools().acquireSink(SinkKind::TmpFile);
            if (!sink) {
                return Status::Failed;
            }
            value.longDataSink = std::move(sink).as<ZoTmpFileSink>();
        }
        return Status::Ok;
    }
    // The record may have held a long column before; a column of bounded length has no use for its
    // sink.
    value.longDataSink.reset();
    const TdsType type = tdsTypeOf(column.type.tdsType);
    std::size_t size = column.type.maxLength;
    if (type == DecimalN || type == NumericN) {
        size = decimalValueSize;
    } else if (type == Guid) {
        size = tdsGuidLength;
    }
    // The buffer only grows: after an 8000-byte column, a 4000-byte one finds it large enough and
    // leaves it alone.
    if (size > TdsValueFields::ownAreaSize && value.valueBuffer.size() < size) {
        value.valueBuffer.resize(size);
    }
    return Status::Ok;
}

// Finds the code page in which a char, varchar or text value arrives. Without translation that is
// the application's, and the collation is not looked at, so an unknown one goes unreported. With
// translation an unknown collation is a protocol error.
Status ColumnDescriber::collationCodePage(const TdsTypeInfo& type, std::int32_t& codePage) {
    // CodePageOverride chooses only how parameters are sent; results are read as their collation says.
    if (!options_.autoTranslate) {
        codePage = statement_.conversion().applicationCodePage;
        return Status::Ok;
    }
    if (const std::optional<std::int32_t> found = tdsCollationCodePage(type.collation.data())) {
        codePage = *found;
        return Status::Ok;
    }
    // The fifth collation byte is the sort id. If it is not 0 the error names it, otherwise the
    // locale id held in the low 20 bits of the first four bytes: 09 04 D0 00 loads as 0x00D00409,
    // which the mask turns into 0x409, or 1033.
    const auto sortId = static_cast<std::uint8_t>(type.collation[4]);
    if (sortId != 0) {
        return reader_.protocolError(tdsDecimalText(u" Invalid collation: ", sortId));
    }
    constexpr std::uint32_t localeIdMask = 0xFFFFF;
    return reader_.protocolError(
        tdsDecimalText(u" Invalid LCID: ", loadLittleEndian<std::uint32_t>(type.collation.data()) & localeIdMask));
}

// Keeps the record and its value fields in step; readers look at the latter. The absolute form
// drops the sign, so -1252 is stored there as 1252.
void ColumnDescriber::setCodePage(SswpIRDRecord& record, std::int32_t codePage) {
    record.codePage = codePage;
    record.value.wireCodePage = codePage;
    record.value.absoluteCodePage = codePage < 0 ? -codePage : codePage;
}

// The most bytes that one character takes in the connection's wide code page.
std::int32_t ColumnDescriber::wideMaximum() {
    return static_cast<std::int32_t>(statement_.converters().getCharSizes(connection_.wideCodePage).maximum);
}

SQLLEN capped(SQLLEN length, SQLLEN factor) {
    // Divides before it multiplies, so that the product cannot overflow a 32-bit SQLLEN. With
    // factor 4 the limit is 536870911: 8000 gives 32000, while 1073741823 gives `largestLength`.
    // The test for a positive factor also guards the division against zero.
    return factor > 0 && length > largestLength / factor ? largestLength : length * factor;
}

// The octet length of char data. Option 0 reports the bytes on the wire; an odd option multiplies
// by the application code page's widest character, an even one by the wide code page's. A
// varchar(50) under option 1, with an application maximum of 4, reports 200.
SQLLEN ColumnDescriber::narrowOctets(SQLLEN length) {
    const std::int32_t option = options_.octetSizeCalculation;
    if (option == 0) {
        return length;
    }
    return capped(length, option % 2 == 1 ? connection_.applicationMaxCharBytes : wideMaximum());
}

// The counterpart for UTF-16 data, which starts from characters rather than bytes. It differs from
// `narrowOctets` in option 1: char data is then sized by the application's code page but wide data
// still by the wide one. Only option 3 sizes both by the application's.
SQLLEN ColumnDescriber::wideOctets(SQLLEN characters, SQLLEN bytes) {
    constexpr std::int32_t bothCodePages = 3;
    const std::int32_t option = options_.octetSizeCalculation;
    if (option == 0) {
        return bytes;
    }
    return capped(characters, option == bothCodePages ? connection_.applicationMaxCharBytes : wideMaximum());
}

// Serves binary types as well as text. It leaves precision, scale and `usableAsKey` as `describe`
// cleared them, so a caller whose type can be a key must say so itself.
void ColumnDescriber::describeText(SswpIRDRecord& record, TdsRow row, SQLLEN length, SQLLEN octetLength) {
    record.value.typeRow = &tdsTypeRow(row);
    record.length = length;
    record.octetLength = octetLength;
}

/// The row of an integer type, or of its identity form.
TdsRow integerRow(TdsRow plain, TdsRow identity, std::uint16_t flags) {
    return (flags & Identity) != 0 ? identity : plain;
}

void useRow(SswpIRDRecord& record, TdsRow row) {
    record.value.typeRow = &tdsTypeRow(row);
}

/// A type of fixed precision and scale, which the row gives, and which a key condition can compare.
void useFixedRow(SswpIRDRecord& record, TdsRow row) {
    // The row must be chosen first, as precision and scale are read back through `typeRow`. Length
    // and octet length stay 0.
    useRow(record, row);
    record.precision = static_cast<SQLSMALLINT>(record.value.typeRow->columnSize);
    record.scale = record.value.typeRow->minimumScale;
    record.usableAsKey = true;
}

/// The datetime codes of the date and time types.
enum class DatetimeCode : std::uint8_t { Date = 1, Time = 2, Timestamp = 3 };

void useTemporalRow(SswpIRDRecord& record, TdsRow row, DatetimeCode code, SQLSMALLINT precision, SQLSMALLINT scale) {
    useRow(record, row);
    record.value.datetimeCode = static_cast<std::uint8_t>(code);
    record.precision = precision;
    record.scale = scale;
    record.usableAsKey = true;
}

/// With the precision and scale of the row.
void useTemporalRow(SswpIRDRecord& record, TdsRow row, DatetimeCode code) {
    const TdsTypeRow& typeRow = tdsTypeRow(row);
    useTemporalRow(record, row, code, static_cast<SQLSMALLINT>(typeRow.columnSize), typeRow.minimumScale);
}

/// The characters of a value of so many whole characters and a fraction of `scale` digits.
SQLSMALLINT withFraction(SQLSMALLINT whole, std::uint8_t scale) {
    // The extra 1 is the decimal point, which a scale of 0 does without: time(7) takes 8 + 1 + 7 =
    // 16 characters, time(0) just 8.
    return static_cast<SQLSMALLINT>(scale == 0 ? whole : whole + 1 + scale);
}

Status ColumnDescriber::describeType(SswpIRDRecord& record, const TdsWireColumn& column,
                                     const LongNumericLiteral* literal) {
    const TdsTypeInfo& wire = column.type;
    // A 4-byte length beyond the largest that a column reports would turn negative in a 32-bit SQLLEN.
    const auto length = static_cast<SQLLEN>(std::min(wire.maxLength, static_cast<std::uint32_t>(largestLength)));
    // Picks the family that describes the type. The families get the capped length, but test for a
    // (max) type on `wire` itself, whose length is untouched. A type that no case names falls out
    // of the switch to the unknown-type error.
    switch (tdsTypeOf(wire.tdsType)) {
    case Image:
    case Text:
    case NText:
        return describeOldLongType(record, wire, length);
    case Guid:
    case IntN:
    case Int1:
    case Int2:
    case Int4:
    case Int8:
    case Bit:
    case BitN:
        describeInteger(record, column, length);
        return Status::Ok;
    case Float4:
    case Float8:
    case FloatN:
    case Money:
    case Money4:
    case MoneyN:
    case DecimalN:
    case NumericN:
        describeFractional(record, wire, length, literal);
        return Status::Ok;
    case DateN:
    case TimeN:
    case DateTime2N:
    case DateTimeOffsetN:
    case DateTime4:
    case DateTime:
    case DateTimeN:
        describeTemporal(record, wire, length);
        return Status::Ok;
    case BigVarChar:
    case BigChar:
    case NVarChar:
    case NChar:
        return describeCharacter(record, wire, length);
    case Variant:
    case BigVarBinary:
    case BigBinary:
    case Udt:
        describeBinary(record, wire, length);
        return Status::Ok;
    case Xml:
        describeXml(record);
        return Status::Ok;
    }
    return tdsUnknownType(reader_, wire.tdsType);
}

Status ColumnDescriber::describeOldLongType(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length) {
    switch (tdsTypeOf(wire.tdsType)) {
    case Text: {
        std::int32_t codePage = 0;
        RETURN_IF_FAILED(collationCodePage(wire, codePage));
        setCodePage(record, codePage);
        describeText(record, TdsRow::Text, length, narrowOctets(length));
        return Status::Ok;
    }
    case NText:
        // UTF-16 has no need of the collation. The wire counts bytes, so 2147483646 of them are
        // reported as 1073741823 characters.
        setCodePage(record, codePageUtf16Le);
        describeText(record, TdsRow::NText, length / 2, wideOctets(length / 2, length));
        return Status::Ok;
    default:
        describeText(record, TdsRow::Image, length, length);
        return Status::Ok;
    }
}

void ColumnDescriber::describeInteger(SswpIRDRecord& record, const TdsWireColumn& column, SQLLEN length) {
    switch (tdsTypeOf(column.type.tdsType)) {
    case Guid:
        useRow(record, TdsRow::UniqueIdentifier);
        // Unlike the numbers below, a uniqueidentifier reports its length too, and its scale stays
        // 0.
        record.length = length;
        record.precision = static_cast<SQLSMALLINT>(record.value.typeRow->columnSize);
        record.usableAsKey = true;
        return;
    case IntN:
        // The nullable form carries the size in its length: 1, 2 and 8 bytes are told apart, and
        // anything else, 4 included, is an int. It has no identity row here; an identity column of
        // this form is marked by `autoUnique` alone, which `describe` sets from the flags.
        useFixedRow(record, length == sizeof(std::uint8_t)   ? TdsRow::TinyInt
                            : length == sizeof(std::int16_t) ? TdsRow::SmallInt
                            : length == sizeof(std::int64_t) ? TdsRow::BigInt
                                                             : TdsRow::Int);
        return;
    case Int1:
        useFixedRow(record, integerRow(TdsRow::TinyInt, TdsRow::TinyIntIdentity, column.flags));
        return;
    case Int2:
        useFixedRow(record, integerRow(TdsRow::SmallInt, TdsRow::SmallIntIdentity, column.flags));
        return;
    case Int4:
        useFixedRow(record, integerRow(TdsRow::Int, TdsRow::IntIdentity, column.flags));
        return;
    case Int8:
        useFixedRow(record, integerRow(TdsRow::BigInt, TdsRow::BigIntIdentity, column.flags));
        return;
    // Bit and BitN, the two types that `describeType` sends here and no case above names.
    default:
        useFixedRow(record, TdsRow::Bit);
        return;
    }
}

void ColumnDescriber::describeFractional(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length,
                                         const LongNumericLiteral* literal) {
    const TdsType type = tdsTypeOf(wire.tdsType);
    if (type == Float4 || type == Float8 || type == FloatN) {
        const bool isReal = type == Float4 || (type == FloatN && length == sizeof(float));
        useFixedRow(record, isReal ? TdsRow::Real : TdsRow::Float);
        // An approximate number cannot identify a row.
        record.usableAsKey = false;
        return;
    }
    if (type == Money || type == Money4 || type == MoneyN) {
        const bool isSmall = type == Money4 || (type == MoneyN && length == smallValueSize);
        useFixedRow(record, isSmall ? TdsRow::SmallMoney : TdsRow::Money);
        record.flags.fixedPrecScale = true;
        return;
    }
    // Decimal and numeric share everything but the row. Precision and scale come from the wire, as
    // they vary by column, and not from the row as with the types above.
    useRow(record, type == DecimalN ? TdsRow::Decimal : TdsRow::Numeric);
    record.usableAsKey = true;
    // The column stands for a literal taken out of the statement's text, so it reports the
    // literal's own precision and scale instead of the placeholder's, and is marked so that its
    // value can be told from a plain decimal.
    if (literal != nullptr) {
        record.value.isLongNumericLiteral = true;
        record.precision = literal->precision;
        record.scale = literal->scale;
        setCodePage(record, codePageUtf16Le);
    } else {
        record.precision = wire.precision;
        record.scale = wire.scale;
    }
}

void ColumnDescriber::describeTemporal(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length) {
    // The characters of each value without its fraction.
    constexpr SQLSMALLINT timeDigits = 8;
    constexpr SQLSMALLINT dateTime2Digits = 19;
    constexpr SQLSMALLINT offsetDigits = 26;
    constexpr SQLLEN offsetTextLength = 34;
    using enum DatetimeCode;

    switch (tdsTypeOf(wire.tdsType)) {
    case DateN:
        useTemporalRow(record, TdsRow::Date, Date);
        return;
    case TimeN:
        if (options_.fetchTwfsAsTime) {
            useTemporalRow(record, TdsRow::Time, Time, withFraction(timeDigits, wire.scale), wire.scale);
        } else {
            // As a timestamp the column keeps the row's precision. The scale must be set after
            // this call, which would otherwise overwrite it with the row's minimum.
            useTemporalRow(record, TdsRow::TimeAsTimestamp, Timestamp);
            record.scale = wire.scale;
        }
        return;
    case DateTime2N:
        useTemporalRow(record, TdsRow::DateTime2, Timestamp, withFraction(dateTime2Digits, wire.scale), wire.scale);
        return;
    case DateTimeOffsetN:
        // The precision follows the scale in both forms: 26 + 1 + 7 = 34 for scale 7. As text the
        // column also reports a length, 34 at every scale, which is room for the longest form.
        useTemporalRow(record, options_.fetchTswtzAsTimestamp ? TdsRow::DateTimeOffset : TdsRow::DateTimeOffsetAsText,
                       Timestamp, withFraction(offsetDigits, wire.scale), wire.scale);
        if (!options_.fetchTswtzAsTimestamp) {
            record.length = offsetTextLength;
            record.octetLength = offsetTextLength;
            setCodePage(record, codePageUtf8);
        }
        return;
    case DateTime:
        useTemporalRow(record, TdsRow::DateTime, Timestamp);
        return;
    case DateTimeN:
        // The nullable form covers both types: 8 bytes are a datetime, any other length a
        // smalldatetime.
        useTemporalRow(record, length == dateTimeSize ? TdsRow::DateTime : TdsRow::SmallDateTime, Timestamp);
        return;
    default:
        useTemporalRow(record, TdsRow::SmallDateTime, Timestamp);
        return;
    }
}

Status ColumnDescriber::describeCharacter(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length) {
    const TdsType type = tdsTypeOf(wire.tdsType);
    if (type == BigVarChar || type == BigChar) {
        std::int32_t codePage = 0;
        // Done before the lengths, so that an invalid collation ends the description while no type
        // row has been chosen.
        RETURN_IF_FAILED(collationCodePage(wire, codePage));
        setCodePage(record, codePage);
        if (wire.isPlp()) {
            // Any positive factor leaves the octet length at `largestLength`, because `capped`
            // stops there. The (max) forms, here and below, are not offered as keys.
            describeText(record, TdsRow::VarCharMax, largestLength, narrowOctets(largestLength));
        } else {
            describeText(record, type == BigChar ? TdsRow::Char : TdsRow::VarChar, length, narrowOctets(length));
            record.usableAsKey = true;
        }
        return Status::Ok;
    }
    setCodePage(record, codePageUtf16Le);
    if (wire.isPlp()) {
        describeText(record, TdsRow::NVarCharMax, largestLongCharacters,
                     wideOctets(largestLongCharacters, 2 * largestLongCharacters));
    } else {
        // nvarchar(50) arrives as 100 bytes: the length is 50 characters, and under option 0 the
        // octet length is 100.
        describeText(record, type == NChar ? TdsRow::NChar : TdsRow::NVarChar, length / 2,
                     wideOctets(length / 2, length));
        record.usableAsKey = true;
    }
    return Status::Ok;
}

void ColumnDescriber::describeBinary(SswpIRDRecord& record, const TdsTypeInfo& wire, SQLLEN length) {
    switch (tdsTypeOf(wire.tdsType)) {
    case Variant: {
        useRow(record, options_.dataTypeCompatibility != 0 ? TdsRow::Variant : TdsRow::VariantAsBinary);
        // A variant's size comes from its table row and not from the wire, and serves as length,
        // octet length and precision alike.
        const auto size = static_cast<SQLLEN>(record.value.typeRow->columnSize);
        record.length = size;
        record.octetLength = size;
        record.precision = static_cast<SQLSMALLINT>(size);
        setCodePage(record, connection_.server.codePage);
        return;
    }
    case BigBinary:
        describeText(record, TdsRow::Binary, length, length);
        record.usableAsKey = true;
        return;
    case Udt:
        // The whole value goes to the application as binary data, as long as the type's largest value is.
        if (wire.isPlp()) {
            describeText(record, TdsRow::VarBinaryMax, largestLength, largestLength);
        } else {
            describeText(record, TdsRow::VarBinary, length, length);
        }
        // Returns without `usableAsKey`, which is the difference between a UDT and a varbinary of
        // the same length.
        return;
    default:
        if (wire.isPlp()) {
            describeText(record, TdsRow::VarBinaryMax, largestLength, largestLength);
        } else {
            describeText(record, TdsRow::VarBinary, length, length);
            record.usableAsKey = true;
        }
        return;
    }
}

void ColumnDescriber::describeXml(SswpIRDRecord& record) {
    constexpr std::int32_t xmlAsBinary = -4;
    setCodePage(record, codePageUtf16Le);
    // Every setting but -4 describes XML as wide text.
    if (options_.xmlDescribeType != xmlAsBinary) {
        describeText(record, TdsRow::XmlAsWideText, largestLongCharacters, 2 * largestLongCharacters);
        return;
    }
    constexpr SQLLEN binaryLength = 2147483646;
    // Twice the size does not fit a 32-bit length, which then reports no total.
    constexpr std::uint64_t octets = 2 * std::uint64_t{binaryLength} % (std::uint64_t{1} << 32);
    // The octets come to 4294967292. A 64-bit SQLLEN holds that and reports it; a 32-bit one
    // cannot, and SQL_NO_TOTAL takes its place.
    const SQLLEN octetLength = octets <= static_cast<std::uint64_t>(std::numeric_limits<SQLLEN>::max())
                                   ? static_cast<SQLLEN>(octets)
                                   : SQLLEN{SQL_NO_TOTAL};
    describeText(record, TdsRow::XmlAsBinary, binaryLength, octetLength);
}

// Chooses the name in order of precedence. A literal that the server named gets the alias from the
// statement's text, or no name, so the placeholder does not reach the application. A nameless
// compute column is called after its operator, 77 giving `sum`. Otherwise the server's name is
// moved in, empty or not.
void ColumnDescriber::nameColumn(SswpIRDRecord& record, TdsWireColumn& column, const LongNumericLiteral* literal) {
    record.label.clear();
    if (literal != nullptr && !column.name.empty()) {
        record.name = literal->alias.value_or(std::u16string());
        return;
    }
    if (column.name.empty() && column.compute) {
        const auto found = std::ranges::find(computeOperators, column.op, &ComputeOperator::op);
        record.name = found != std::end(computeOperators) ? std::u16string(found->name) : std::u16string();
        return;
    }
    record.name = std::move(column.name);
}

} // namespace

Status tdsDescribeWireColumn(TdsEngineStatement& statement, TdsNetReadBuffer& reader, SswpIRDRecord& record,
                             std::uint16_t number, TdsWireColumn& column) {
    return ColumnDescriber(statement, reader).describe(record, number, column);
}

// Describes from a bare type and name, for which it builds a wire column; table parts and compute
// operator keep their defaults. Errors go through the statement's own reader, which is
// dereferenced and so must be present.
Status tdsDescribeColumn(TdsEngineStatement& statement, SswpIRDRecord& record, std::uint16_t number,
                         const TdsTypeInfo& type, std::u16string name) {
    TdsWireColumn column;
    column.flags = type.flags;
    column.type = type;
    column.name = std::move(name);
    return tdsDescribeWireColumn(statement, *statement.reader, record, number, column);
}

} // namespace vantorel
