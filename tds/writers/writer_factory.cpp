// Which writer serves a parameter or a column of a bulk load, and the column description that a bulk load sends.

#include "framework/diag/errors.h"
#include "support/base/memory.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tds/types/type_table.h"
#include "tds/types/wire_types.h"
#include "tds/writers/data_writer.h"
#include "tds/writers/datetime_writers.h"
#include "tds/writers/guid_writer.h"
#include "tds/writers/long_writers.h"
#include "tds/writers/messages.h"
#include "tds/writers/numeric_writers.h"
#include "tds/writers/text_writers.h"
#include "tds/writers/variant_writer.h"
#include "tds/writers/writer_support.h"

#include <limits>
#include <new>

namespace vantorel {
namespace {

// The SQL type number that create() sends to VariantDataWriter.
constexpr SQLSMALLINT sqlVariant = -150;
/// A timestamp with a time zone, which the framework knows by this number.
constexpr SQLSMALLINT sqlTimestampWithZone = 131;
// Counts UTF-16 units, not bytes: 8000 / 2 = 4000, as a unit takes two bytes.
constexpr std::size_t largestWideShortSize = shortValueLimit / 2;
/// Timestamps whose precision and whole digits fit datetime2; others need datetimeoffset.
constexpr SQLSMALLINT largestDateTime2Precision = 27;
// Compared with precision minus scale, so the date, the time and their separators count too:
// "yyyy-mm-dd hh:mm:ss." is 20 characters, and precision 27 with scale 7 just fits.
constexpr SQLSMALLINT largestDateTime2WholeDigits = 20;
// The length of "yyyy-mm-dd hh:mm", a timestamp without seconds.
constexpr SQLSMALLINT largestSmallDateTimePrecision = 16;

// Replaces whatever `created` held. Ok means that it now holds a writer; when memory runs out it
// is left null and the failure is reported.
template <typename Writer, typename... Arguments>
Status make(std::unique_ptr<DataWriter>& created, Arguments&&... arguments) {
    // The nothrow form yields null instead of an exception, which the test below turns into a
    // status.
    created.reset(new (std::nothrow) Writer(std::forward<Arguments>(arguments)...));
    return created ? Status::Ok : failOutOfMemory();
}

/// What the choice of a parameter's writer depends on.
class ParameterChoice {
public:
    ParameterChoice(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
        : statement_(statement), writer_(writer), number_(number), connection_(statement.engineConnection()),
          record_(statement.parameterRecord(number)), cType_(record_.getBoundCType()) {}

    // Picks the writer by SQL type, size, code page and TDS version. On the way it may also change
    // the parameter's record: its code page for long values, its unsigned flag for tinyint.
    Status create(std::unique_ptr<DataWriter>& created);

private:
    bool isTds72() const { return connection_.settings.isTds72OrLater(); }
    bool isTds73() const { return connection_.settings.isTds73OrLater(); }
    // Tested for long values below TDS 7.2, where text, ntext and image cannot serve as output
    // parameters.
    bool isInputOnly() const { return record_.effectiveParameterType == SQL_PARAM_INPUT; }
    // Text bound as SQL_C_CHAR counts as wide too when the connection's code page override is
    // 1014, because its bytes are then UTF-16.
    bool charDataIsWide() const {
        return cType_ == SQL_C_WCHAR ||
               (cType_ == SQL_C_CHAR && connection_.engineOptions.codePageOverride == utf16CodePage);
    }
    SQLSMALLINT promotedType() const;

    Status createText(SQLSMALLINT type, std::unique_ptr<DataWriter>& created);
    Status createWideText(SQLSMALLINT type, std::unique_ptr<DataWriter>& created);
    Status createLongText(std::unique_ptr<DataWriter>& created);
    Status createLongWideText(std::unique_ptr<DataWriter>& created);
    Status createBinary(bool isLong, std::unique_ptr<DataWriter>& created);
    Status createTemporal(SQLSMALLINT type, std::unique_ptr<DataWriter>& created);

    // Adds the three arguments that the parameter writers share. It hides the namespace's function
    // of the same name, so the call inside has to be qualified.
    template <typename Writer, typename... More>
    Status make(std::unique_ptr<DataWriter>& created, More... more) {
        return vantorel::make<Writer>(created, statement_, writer_, number_, more...);
    }

    TdsEngineStatement& statement_;
    TdsNetWriteBuffer& writer_;
    std::uint16_t number_;
    TdsEngineConnection& connection_;
    // Refers to the statement's own record, so what the create methods set in it outlasts this
    // object.
    BaseIPDRecord& record_;
    // Initialized from record_, so it must stay declared after it: members are initialized in the
    // order of their declaration.
    SQLSMALLINT cType_;
};

// Gives the SQL type to choose by and leaves the record's type as it is. With the option on and
// wide data, SQL_CHAR and SQL_VARCHAR both become SQL_WVARCHAR, so the fixed-length form is not
// kept.
SQLSMALLINT ParameterChoice::promotedType() const {
    const SQLSMALLINT type = record_.type;
    if (!connection_.engineOptions.unicodeStringParameterBehavior || !charDataIsWide()) {
        return type;
    }
    if (type == SQL_CHAR || type == SQL_VARCHAR) {
        return SQL_WVARCHAR;
    }
    // Below TDS 7.2 the type stays SQL_LONGVARCHAR, yet create() can still choose a wide writer
    // for it by the code page or the C type.
    return type == SQL_LONGVARCHAR && isTds72() ? SQL_WLONGVARCHAR : type;
}

Status ParameterChoice::create(std::unique_ptr<DataWriter>& created) {
    const SQLSMALLINT type = promotedType();
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        // A record in code page 1014 takes the wide path although its SQL type is narrow; the wide
        // writer is still given the narrow type.
        return record_.codePage == utf16CodePage ? createWideText(type, created) : createText(type, created);
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return createWideText(type, created);
    case SQL_LONGVARCHAR: {
        const std::int32_t codePage = record_.codePage;
        // A positive code page in the record decides alone. Without one the C type decides: with
        // code page 0, SQL_C_WCHAR data goes wide and SQL_C_CHAR data without the override goes
        // narrow.
        const bool narrow = codePage > 0 ? codePage != utf16CodePage : !charDataIsWide();
        return narrow ? createLongText(created) : createLongWideText(created);
    }
    case SQL_WLONGVARCHAR:
        return createLongWideText(created);
    case SQL_BINARY:
    case SQL_VARBINARY:
        // The size picks the form here, not the SQL type: 8000 bytes still go short, 8001 go long.
        return createBinary(record_.columnSize() > static_cast<SQLLEN>(shortValueLimit), created);
    case SQL_LONGVARBINARY:
        return createBinary(true, created);
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return make<DecimalDataWriter>(created);
    case SQL_INTEGER:
        return make<IntegerDataWriter>(created);
    case SQL_SMALLINT:
        return make<SmallIntDataWriter>(created);
    case SQL_TINYINT:
        // SQL Server's tinyint runs from 0 to 255. The flag is set in the record before the writer
        // is made; SQL_BIT below shares the writer but leaves the flag alone.
        record_.flags.isUnsigned = true;
        return make<TinyIntDataWriter>(created);
    case SQL_BIT:
        return make<TinyIntDataWriter>(created);
    case SQL_BIGINT:
        return make<BigIntDataWriter>(created);
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return make<FloatDataWriter>(created);
    case SQL_REAL:
        return make<RealDataWriter>(created);
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case sqlTimestampWithZone:
        return createTemporal(type, created);
    case SQL_GUID:
        return make<UniqueIdentifierDataWriter>(created);
    case sqlVariant:
        return make<VariantDataWriter>(created);
    default:
        return fail(Error::InvalidSqlType);
    }
}

Status ParameterChoice::createText(SQLSMALLINT type, std::unique_ptr<DataWriter>& created) {
    // A value above the short form's reach goes in the long form, so that none of it is lost or misread.
    if (record_.columnSize() <= static_cast<SQLLEN>(shortValueLimit)) {
        return make<CharDataWriter>(created, type);
    }
    return createLongText(created);
}

// Reached for long types and for short ones whose size is above 8000. From TDS 7.2 the value goes
// as PLP in either direction. Below it an input parameter goes as long text, and one that also
// returns a value falls back to varchar.
Status ParameterChoice::createLongText(std::unique_ptr<DataWriter>& created) {
    // PLPDataWriter is constructed with the same arguments for 8-bit text, UTF-16 and bytes, so
    // the kind of data has to be in the record: 0 for bytes, 1014 for UTF-16, any other for 8-bit
    // text.
    setParameterCodePage(record_, serverTextCodePage(connection_));
    if (isTds72()) {
        return make<PLPDataWriter>(created);
    }
    return isInputOnly() ? make<LongCharDataWriter>(created) : make<CharDataWriter>(created, SQLSMALLINT{SQL_VARCHAR});
}

// The reach of the short form depends on the version. A size of 5000 is above 4000 and goes long
// from TDS 7.2, but stays with WCharDataWriter below it, where the limit is 8000.
Status ParameterChoice::createWideText(SQLSMALLINT type, std::unique_ptr<DataWriter>& created) {
    const SQLLEN size = record_.columnSize();
    const SQLLEN shortReach = static_cast<SQLLEN>(isTds72() ? largestWideShortSize : shortValueLimit);
    if (size <= shortReach) {
        return make<WCharDataWriter>(created, type);
    }
    return createLongWideText(created);
}

// The wide counterpart of createLongText, with the same three outcomes; the code page is fixed at
// 1014 instead of being the server's.
Status ParameterChoice::createLongWideText(std::unique_ptr<DataWriter>& created) {
    setParameterCodePage(record_, utf16CodePage);
    if (isTds72()) {
        return make<PLPDataWriter>(created);
    }
    return isInputOnly() ? make<LongWCharDataWriter>(created)
                         : make<WCharDataWriter>(created, SQLSMALLINT{SQL_WVARCHAR});
}

Status ParameterChoice::createBinary(bool isLong, std::unique_ptr<DataWriter>& created) {
    if (!isLong) {
        return make<BinaryDataWriter>(created);
    }
    // Code page 0 marks the value as bytes, whose pad unit is a zero byte rather than a blank.
    setParameterCodePage(record_, 0);
    if (isTds72()) {
        return make<PLPDataWriter>(created);
    }
    return isInputOnly() ? make<LongBinaryDataWriter>(created) : make<BinaryDataWriter>(created);
}

// Servers below TDS 7.3 know neither date, time, datetime2 nor datetimeoffset, so each of these
// SQL types has to go as smalldatetime or datetime there.
Status ParameterChoice::createTemporal(SQLSMALLINT type, std::unique_ptr<DataWriter>& created) {
    const SQLSMALLINT precision = record_.precision;
    if (!isTds73()) {
        // A time goes as datetime whatever its precision. A date of precision 10 or a timestamp of
        // 16 goes as smalldatetime; a timestamp of 19, which has seconds, goes as datetime.
        if (type != SQL_TYPE_TIME && precision <= largestSmallDateTimePrecision) {
            return make<SmallDateTimeDataWriter>(created);
        }
        return make<DateTimeDataWriter>(created);
    }
    switch (type) {
    case SQL_TYPE_DATE:
        return make<DateNDataWriter>(created);
    case SQL_TYPE_TIME:
        return make<TimeNDataWriter>(created);
    case SQL_TYPE_TIMESTAMP:
        // Both tests must hold. Precision 23 with scale 3 leaves 20 and goes as datetime2;
        // precision 27 with scale 3 leaves 24 and goes as datetimeoffset, although its precision
        // alone would pass.
        if (precision <= largestDateTime2Precision && precision - record_.scale <= largestDateTime2WholeDigits) {
            return make<DateTime2NDataWriter>(created);
        }
        break;
    // A timestamp with a time zone comes here and shares the return below with timestamps too
    // large for datetime2.
    default:
        break;
    }
    return make<DateTimeOffsetNDataWriter>(created);
}

} // namespace

// Clears `created` first, so a failure leaves it null instead of holding the writer of an earlier
// execution.
Status createParameterWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                             std::unique_ptr<DataWriter>& created) {
    created.reset();
    return ParameterChoice(statement, writer, number).create(created);
}

// Bulk loads.

namespace {

// The bits of the flags word that precedes a column's TYPE_INFO. Updatable and UpdatableUnknown
// exclude each other: bulkColumnFlags sets at most one of them.
enum class BulkColumnFlag : std::uint16_t {
    Nullable = 0x0001,
    CaseSensitive = 0x0002,
    Updatable = 0x0004,
    UpdatableUnknown = 0x0008,
    Identity = 0x0010,
};

// The operands are promoted to int, hence the cast back to the 16 bits that go on the wire.
constexpr std::uint16_t operator|(std::uint16_t flags, BulkColumnFlag flag) {
    return static_cast<std::uint16_t>(flags | static_cast<std::uint16_t>(flag));
}

constexpr std::uint8_t wire(TdsType type) {
    return static_cast<std::uint8_t>(type);
}

// Stands in the two-byte length field of a max type. A real short length cannot be mistaken for
// it, since shortSize stops at 8000.
constexpr std::uint16_t plpMaxLength = 0xFFFF;
// The name's length goes as one byte, which counts UTF-16 units: at most 255.
constexpr std::size_t largestNameLength = std::numeric_limits<std::uint8_t>::max();
/// The precision of datetime, against that of smalldatetime.
constexpr SQLSMALLINT dateTimePrecision = 23;
/// The column size of float, against that of real.
constexpr SQLULEN doubleColumnSize = 15;
constexpr SQLSMALLINT largestSmallMoneyPrecision = 10;
// One sign byte and 16 bytes of digits, enough for precision 38. It is announced for a decimal
// column of whatever precision.
constexpr std::uint8_t decimalLength = 17;
/// The fixed forms of decimal and numeric that old servers describe columns with.
constexpr std::uint8_t legacyDecimal = 0x37;
constexpr std::uint8_t legacyNumeric = 0x3F;

// A nullable column that can be written gives 0x0001 | 0x0004 = 0x0005. A column whose nullability
// is unknown does not get the Nullable bit, as the test is for SQL_NULLABLE exactly.
std::uint16_t bulkColumnFlags(const SswpIRDRecord& column) {
    std::uint16_t flags = 0;
    if (column.nullable == SQL_NULLABLE) {
        flags = flags | BulkColumnFlag::Nullable;
    }
    if (column.flags.caseSensitive) {
        flags = flags | BulkColumnFlag::CaseSensitive;
    }
    if (column.updatable == SQL_ATTR_WRITE) {
        flags = flags | BulkColumnFlag::Updatable;
    } else if (column.updatable == SQL_ATTR_READWRITE_UNKNOWN) {
        flags = flags | BulkColumnFlag::UpdatableUnknown;
    }
    if (column.flags.autoUnique) {
        flags = flags | BulkColumnFlag::Identity;
    }
    return flags;
}

/// Writes the TYPE_INFO of one column of a bulk load and, when asked, makes its writer.
class BulkColumn {
public:
    // `created` may be null, which asks for the description alone. The column is held by reference
    // and must outlive this object.
    BulkColumn(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column,
               std::uint16_t number, std::unique_ptr<DataWriter>* created)
        : statement_(statement), writer_(writer), column_(column), number_(number), created_(created),
          connection_(statement.engineConnection()) {}

    Status write();

private:
    bool isTds72() const { return connection_.settings.isTds72OrLater(); }
    // False for a column without a type row, which is then described with a short length unless
    // its wire type is xml.
    bool hasTypeId(TdsTypeId id) const {
        return column_.value.typeRow != nullptr && column_.value.typeRow->typeId == static_cast<std::int32_t>(id);
    }
    SQLULEN typeRowSize() const { return column_.value.typeRow != nullptr ? column_.value.typeRow->columnSize : 0; }
    // The length in bytes for a short type. The octet length wins when it is positive; otherwise
    // the length is multiplied by the unit, so 50 wide characters give 100. Clamping to 0..8000
    // comes before the cast, which would otherwise wrap a large length into a small one.
    std::uint16_t shortSize(std::size_t unit) const {
        const SQLLEN octets =
            column_.octetLength > 0 ? column_.octetLength : column_.length * static_cast<SQLLEN>(unit);
        return static_cast<std::uint16_t>(std::clamp<SQLLEN>(octets, 0, static_cast<SQLLEN>(shortValueLimit)));
    }

    Status writeTypeInfo();
    Status writeSized(TdsType type, std::uint8_t size) {
        RETURN_IF_FAILED(writer_.appendByte(wire(type)));
        return writer_.appendByte(size);
    }
    Status writeLong(TdsType type, bool collated);
    Status writeCharacter(TdsType type, bool isMax, std::uint16_t size);
    Status writeInteger(std::uint8_t size);
    Status writeDecimal();

    // Without a place for the writer this succeeds and makes nothing, so the branches of
    // writeTypeInfo need no test of their own. Unlike a parameter's writer, this one is given the
    // column's record, not a number.
    template <typename Writer, typename... More>
    Status make(More... more) {
        if (created_ == nullptr) {
            return Status::Ok;
        }
        return vantorel::make<Writer>(*created_, statement_, writer_, column_, more...);
    }

    TdsEngineStatement& statement_;
    TdsNetWriteBuffer& writer_;
    const SswpIRDRecord& column_;
    std::uint16_t number_;
    std::unique_ptr<DataWriter>* created_;
    TdsEngineConnection& connection_;
};

// The server reads these fields by position: user type, flags, TYPE_INFO, name. A failure can
// leave part of them written, which is why writeBulkColumnMetadata abandons the whole message.
Status BulkColumn::write() {
    // The user type, sent as 0, is four bytes wide from TDS 7.2 and two before; the wrong width
    // would shift everything behind it.
    if (isTds72()) {
        RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(0));
    } else {
        RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(0));
    }
    RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(bulkColumnFlags(column_)));
    RETURN_IF_FAILED(writeTypeInfo());
    const std::u16string& name = column_.name;
    if (name.size() > largestNameLength) {
        return fail(Error::General, TdsWriterMessage::BulkColumnTypeNotLoadable, number_);
    }
    // The count is in UTF-16 units, not bytes; the check above keeps the cast from cutting it.
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(name.size())));
    return writer_.appendUtf16(name);
}

// For the old long types, whose length field has four bytes. The length is held between 0 and
// 0x7FFFFFFF, the largest that these types allow.
Status BulkColumn::writeLong(TdsType type, bool collated) {
    RETURN_IF_FAILED(writer_.appendByte(wire(type)));
    const auto size = static_cast<std::uint32_t>(std::clamp<SQLLEN>(column_.octetLength, 0, 0x7FFFFFFF));
    RETURN_IF_FAILED(writer_.appendNumber<std::uint32_t>(size));
    // Text and ntext carry a collation; image has none, and five bytes more would be read as the
    // fields that follow.
    if (collated) {
        RETURN_IF_FAILED(writer_.appendBytes(connection_.server.collation));
    }
    // No table name. Unlike a reply's column description, a bulk load's gives it as one counted text in every TDS
    // version, so a count of parts would be read as half its length.
    return writer_.appendNumber<std::uint16_t>(0);
}

// With `isMax` the given size is ignored and 0xFFFF goes out. The collation is the server's, not
// one of the column.
Status BulkColumn::writeCharacter(TdsType type, bool isMax, std::uint16_t size) {
    RETURN_IF_FAILED(writer_.appendByte(wire(type)));
    RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(isMax ? plpMaxLength : size));
    return writer_.appendBytes(connection_.server.collation);
}

// The size announced here and the writer chosen below must agree, since the rows are later read by
// the announced type. IntN serves columns of fixed integer types as well.
Status BulkColumn::writeInteger(std::uint8_t size) {
    RETURN_IF_FAILED(writeSized(TdsType::IntN, size));
    switch (size) {
    case 8:
        return make<BigIntDataWriter>();
    case 4:
        return make<IntegerDataWriter>();
    case 2:
        return make<SmallIntDataWriter>();
    default:
        return make<TinyIntDataWriter>();
    }
}

// Decimal, numeric and both legacy forms are all described as NumericN, with precision and scale
// behind the length.
Status BulkColumn::writeDecimal() {
    RETURN_IF_FAILED(writeSized(TdsType::NumericN, decimalLength));
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(column_.precision)));
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(column_.scale)));
    return make<DecimalDataWriter>();
}

// Each branch writes the type's description before it makes the writer, and the two must match.
// Several wire types are described by another one: the fixed forms of integers, floats, money and
// datetimes go as the nullable form with an explicit size.
Status BulkColumn::writeTypeInfo() {
    const std::uint8_t code = column_.value.wire.tdsType;
    // Compared as raw bytes, ahead of the conversion to TdsType.
    if (code == legacyDecimal || code == legacyNumeric) {
        return writeDecimal();
    }
    const TdsType type = tdsTypeOf(code);
    switch (type) {
    case TdsType::Image:
        RETURN_IF_FAILED(writeLong(TdsType::Image, false));
        return make<LongBinaryDataWriter>();
    case TdsType::Text:
        RETURN_IF_FAILED(writeLong(TdsType::Text, true));
        return make<LongCharDataWriter>();
    case TdsType::NText:
        RETURN_IF_FAILED(writeLong(TdsType::NText, true));
        return make<LongWCharDataWriter>();
    case TdsType::Guid:
        RETURN_IF_FAILED(writeSized(TdsType::Guid, tdsGuidLength));
        return make<UniqueIdentifierDataWriter>();
    case TdsType::IntN:
        // IntN does not tell the width, so the column's SQL type does: SQL_INTEGER gives 4 bytes,
        // and a type not listed gives 1.
        switch (column_.type) {
        case SQL_BIGINT:
            return writeInteger(8);
        case SQL_INTEGER:
            return writeInteger(4);
        case SQL_SMALLINT:
            return writeInteger(2);
        default:
            return writeInteger(1);
        }
    case TdsType::Int1:
        return writeInteger(1);
    case TdsType::Int2:
        return writeInteger(2);
    case TdsType::Int4:
        return writeInteger(4);
    case TdsType::Int8:
        return writeInteger(8);
    case TdsType::Bit:
    case TdsType::BitN:
        RETURN_IF_FAILED(writeSized(TdsType::BitN, 1));
        return make<TinyIntDataWriter>();
    // A date has neither length nor scale in its TYPE_INFO, so the type byte stands alone.
    case TdsType::DateN:
        RETURN_IF_FAILED(writer_.appendByte(wire(TdsType::DateN)));
        return make<DateNDataWriter>();
    // For time, datetime2 and datetimeoffset the byte behind the type is the scale, not a length;
    // writeSized just writes the two bytes.
    case TdsType::TimeN:
        RETURN_IF_FAILED(writeSized(TdsType::TimeN, static_cast<std::uint8_t>(column_.scale)));
        return make<TimeNDataWriter>();
    case TdsType::DateTime2N:
        RETURN_IF_FAILED(writeSized(TdsType::DateTime2N, static_cast<std::uint8_t>(column_.scale)));
        return make<DateTime2NDataWriter>();
    case TdsType::DateTimeOffsetN:
        RETURN_IF_FAILED(writeSized(TdsType::DateTimeOffsetN, static_cast<std::uint8_t>(column_.scale)));
        return make<DateTimeOffsetNDataWriter>();
    case TdsType::DecimalN:
    case TdsType::NumericN:
        return writeDecimal();
    case TdsType::DateTime4:
    case TdsType::DateTime:
    case TdsType::DateTimeN:
        // Precision 23, as in "yyyy-mm-dd hh:mm:ss.fff", means datetime with 8 bytes; another
        // precision is described as smalldatetime with 4.
        if (column_.precision == dateTimePrecision) {
            RETURN_IF_FAILED(writeSized(TdsType::DateTimeN, 8));
            return make<DateTimeDataWriter>();
        }
        RETURN_IF_FAILED(writeSized(TdsType::DateTimeN, 4));
        return make<SmallDateTimeDataWriter>();
    case TdsType::Float4:
        RETURN_IF_FAILED(writeSized(TdsType::FloatN, 4));
        return make<RealDataWriter>();
    case TdsType::Float8:
    case TdsType::FloatN:
        // The column size in the type row separates the two widths: 15 gives 8 bytes and
        // FloatDataWriter, another size 4 bytes and RealDataWriter.
        if (typeRowSize() == doubleColumnSize) {
            RETURN_IF_FAILED(writeSized(TdsType::FloatN, 8));
            return make<FloatDataWriter>();
        }
        RETURN_IF_FAILED(writeSized(TdsType::FloatN, 4));
        return make<RealDataWriter>();
    case TdsType::Money:
    case TdsType::MoneyN:
    case TdsType::Money4:
        // The precision decides, not the wire type: smallmoney has 10 and goes in 4 bytes, money
        // has 19 and goes in 8.
        if (column_.precision <= largestSmallMoneyPrecision) {
            RETURN_IF_FAILED(writeSized(TdsType::MoneyN, 4));
            return make<SmallMoneyDataWriter>();
        }
        RETURN_IF_FAILED(writeSized(TdsType::MoneyN, 8));
        return make<MoneyDataWriter>();
    case TdsType::BigVarBinary:
    case TdsType::BigBinary: {
        const bool isMax = isTds72() && hasTypeId(TdsTypeId::VarBinaryMax);
        // The column's own type byte is kept here, whereas the character types below turn their
        // fixed form into the varying one.
        RETURN_IF_FAILED(writer_.appendByte(wire(type)));
        RETURN_IF_FAILED(writer_.appendNumber<std::uint16_t>(isMax ? plpMaxLength : shortSize(1)));
        return isMax ? make<PLPDataWriter>() : make<BinaryDataWriter>();
    }
    case TdsType::BigVarChar:
    case TdsType::BigChar: {
        const bool isMax = isTds72() && hasTypeId(TdsTypeId::VarCharMax);
        RETURN_IF_FAILED(writeCharacter(TdsType::BigVarChar, isMax, shortSize(1)));
        return isMax ? make<PLPDataWriter>() : make<CharDataWriter>(SQLSMALLINT{SQL_VARCHAR});
    }
    case TdsType::NVarChar:
    case TdsType::NChar: {
        // A column that arrives as NVarChar but whose type row says xml is also sent as a max
        // type.
        const bool isMax = isTds72() && (hasTypeId(TdsTypeId::NVarCharMax) || hasTypeId(TdsTypeId::Xml));
        RETURN_IF_FAILED(writeCharacter(TdsType::NVarChar, isMax, shortSize(2)));
        return isMax ? make<PLPDataWriter>() : make<WCharDataWriter>(SQLSMALLINT{SQL_WVARCHAR});
    }
    case TdsType::Xml:
        // Xml is described as nvarchar(max). The size of 0 has no effect, because `isMax` is set.
        RETURN_IF_FAILED(writeCharacter(TdsType::NVarChar, true, 0));
        return make<PLPDataWriter>();
    default:
        return fail(Error::General, TdsWriterMessage::BulkColumnTypeNotLoadable, number_);
    }
}

} // namespace

// Whether an identity column takes part depends on the selection alone, not on its updatable
// attribute. Other columns are left out only when read-only, so one whose updatability is unknown
// takes part.
bool takesPartInBulkLoad(const SswpIRDRecord& column, std::uint16_t number, const BulkColumnSelection& selection) {
    if (column.flags.autoUnique) {
        return selection.excludedIdentity != number;
    }
    return column.updatable != SQL_ATTR_READONLY;
}

// Goes over the columns twice, because their count precedes the first description. Both passes
// must ask takesPartInBulkLoad with the same selection, or the count would not match the
// descriptions.
Status writeBulkColumnMetadata(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRD& target,
                               const BulkColumnSelection& selection, std::span<std::unique_ptr<DataWriter>> writers) {
    const auto count = static_cast<std::uint16_t>(target.count());
    std::uint16_t taking = 0;
    for (std::uint16_t number = 1; number <= count; ++number) {
        taking += takesPartInBulkLoad(target.record(number), number, selection) ? 1 : 0;
    }
    constexpr std::uint8_t columnMetadataToken = 0x81;
    RETURN_IF_FAILED(writer.beginMessage(TdsPacketType::BulkLoad));
    RETURN_IF_FAILED(writer.appendByte(columnMetadataToken));
    RETURN_IF_FAILED(writer.appendNumber<std::uint16_t>(taking));
    for (std::uint16_t number = 1; number <= count; ++number) {
        const SswpIRDRecord& column = target.record(number);
        if (!takesPartInBulkLoad(column, number, selection)) {
            continue;
        }
        // The span is indexed by the column number, which starts at 1, so entry 0 stays unused and
        // three columns need four entries. An empty span has the descriptions written without
        // making writers.
        std::unique_ptr<DataWriter>* created = number < writers.size() ? &writers[number] : nullptr;
        if (failed(BulkColumn(statement, writer, column, number, created).write())) {
            // The outcome of abandoning is dropped so that the caller gets the failure of the
            // column itself.
            ignoreOutcome(abandonMessage(statement));
            return Status::Failed;
        }
    }
    return Status::Ok;
}

} // namespace vantorel
