/*
 * Takes one returned value from the reply and decides who gets it. After the header, a four-byte
 * integer that arrives while `handleExpected` is set goes to the statement's handle state;
 * anything else is matched to a parameter record, which is given storage and a reader, and
 * converted into the application's buffer. Readers and buffers stay with the record, so that a
 * later value of the same type uses them again. Values that cannot be delivered are stepped over,
 * and `inStep` carries up whether that worked.
 */
#include "tds/tokens/return_value.h"

#include "framework/connection/data_pools.h"
#include "framework/descriptor/application_descriptor.h"
#include "framework/diag/errors.h"
#include "framework/diag/out_string.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/reader_factory.h"
#include "tds/readers/records.h"
#include "tds/readers/type_info_reader.h"
#include "tds/tokens/token_handlers.h"
#include "tds/types/code_pages.h"
#include "tds/types/engine_state.h"
#include "tds/types/type_table.h"
#include "tds/types/wire_types.h"

#include <optional>
#include <string>

namespace vantorel {
namespace {

/// The slots of `cursorValues`, in the order in which a cursor procedure returns them.
enum CursorValue : std::size_t {
    PreparedHandle = 0,
    CursorHandle = 1,
    ScrollOption = 2,
    ConcurrencyOption = 3,
    RowCount = 4,
    // `cursorValueIndex` reaches this once the last value has come, and `hasServerCursor` then
    // answers false.
    CursorValueCount = 5,
};

/// Scroll options of a server cursor.
enum class ScrollOption : std::int32_t { Keyset = 1, Dynamic = 2, ForwardOnly = 4, Static = 8 };
/// Added to the scroll option of a cursor with parameters; the rest names the kind.
constexpr std::int32_t parameterizedCursor = 0x1000;

constexpr std::int32_t noServerHandle = -1;
constexpr std::uint32_t handleLength = sizeof(std::int32_t);
// Values whose type allows more than this are treated as long data instead of being buffered in
// the record.
constexpr std::size_t largestBufferedValue = 65534;
constexpr std::int32_t utf16CodePage = 1014;
constexpr std::int32_t xmlAsBinary = -4;

/// What precedes the TYPE_INFO of a RETURNVALUE.
struct ReturnedValueHeader {
    std::uint16_t ordinal = 0;
    TdsTypeInfo type;
};

// Leaves the reader at the first byte of the value. The name, status, user type and flags are read
// only to get past them; the ordinal and the type are kept.
Status readHeader(TdsEngineStatement& statement, TdsNetReadBuffer& reader, ReturnedValueHeader& header) {
    std::uint8_t nameLength = 0;
    std::uint8_t status = 0;
    std::uint16_t flags = 0;
    RETURN_IF_FAILED(reader.readNumber(header.ordinal));
    RETURN_IF_FAILED(reader.readNumber(nameLength));
    RETURN_IF_FAILED(reader.skipBytes(std::size_t{nameLength} * sizeof(char16_t)));
    RETURN_IF_FAILED(reader.readNumber(status));
    // The user type is four bytes wide from TDS 7.2 on and two before; the wrong width would shift
    // the flags and the type behind it.
    if (statement.engineConnection().settings.isTds72OrLater()) {
        std::uint32_t userType = 0;
        RETURN_IF_FAILED(reader.readNumber(userType));
    } else {
        std::uint16_t userType = 0;
        RETURN_IF_FAILED(reader.readNumber(userType));
    }
    RETURN_IF_FAILED(reader.readNumber(flags));
    return tdsReadTypeInfo(reader, header.type);
}

// Handles of the statement's own procedure calls.

bool isHandleType(const TdsTypeInfo& type) {
    return tdsTypeOf(type.tdsType) == TdsType::IntN && type.maxLength == handleLength;
}

// True while a server cursor was asked for and not all of its five values have come; this also
// keeps the index within `cursorValues`.
bool hasServerCursor(const TdsHandleState& handles) {
    return handles.cursorScrollOption != 0 && handles.cursorValueIndex < CursorValueCount;
}

void storeCursorValue(TdsHandleState& handles, std::int32_t value) {
    if (handles.cursorValues.size() < CursorValueCount) {
        handles.cursorValues.resize(CursorValueCount);
    }
    handles.cursorValues[handles.cursorValueIndex] = value;
}

/// A server before TDS 7.2 may answer a keyset cursor with a static one.
void noteCursorDowngrade(TdsEngineStatement& statement, std::int32_t scrollOption) {
    TdsHandleState& handles = statement.handles;
    // The parameter flag is masked off first: 0x1001 and 1 both count as keyset, 0x1008 and 8 as
    // static.
    const bool askedKeyset =
        (handles.cursorScrollOption & ~parameterizedCursor) == static_cast<std::int32_t>(ScrollOption::Keyset);
    const bool gotStatic = (scrollOption & ~parameterizedCursor) == static_cast<std::int32_t>(ScrollOption::Static);
    if (statement.engineConnection().settings.isTds72OrLater() || !askedKeyset || !gotStatic) {
        return;
    }
    postWarning(Error::OptionValueChanged).appendText(u" Cursor type changed.");
    postWarning(Error::OptionValueChanged).appendText(u" Cursor concurrency changed.");
    SQLULEN cursorType = SQL_CURSOR_STATIC;
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    statement.exchangeCursorOptions(cursorType, concurrency);
    // Saved after the exchange, so these fields take whatever the call left in the two variables.
    handles.savedCursorType = cursorType;
    handles.savedConcurrency = concurrency;
}

Status readHandle(TdsEngineStatement& statement, TdsNetReadBuffer& reader) {
    TdsHandleState& handles = statement.handles;
    std::uint8_t length = 0;
    RETURN_IF_FAILED(reader.readNumber(length));
    if (length == 0) {
        handles.serverHandle = noServerHandle;
        // A null still takes its slot, as 0, so that the values after it keep their places.
        if (hasServerCursor(handles)) {
            storeCursorValue(handles, 0);
            ++handles.cursorValueIndex;
        }
        return Status::Ok;
    }
    // Nothing is skipped here: the caller's `inStep` is still false, so the reply counts as out of
    // step after this failure.
    if (length != handleLength) {
        return statement.engineConnection().protocolError(u" The server returned a handle of an unknown length.");
    }
    std::int32_t value = 0;
    RETURN_IF_FAILED(reader.readNumber(value));
    // The slot number tells what the value is. The first four of a cursor's values return early
    // with `handleExpected` still set; the fifth moves the index from 4 to 5 and falls through to
    // the lines that end the waiting.
    if (hasServerCursor(handles)) {
        storeCursorValue(handles, value);
        switch (handles.cursorValueIndex) {
        case PreparedHandle:
            handles.preparedHandle = value;
            break;
        case CursorHandle:
            handles.serverHandle = value;
            break;
        case ScrollOption:
            noteCursorDowngrade(statement, value);
            break;
        case ConcurrencyOption:
            handles.cursorConcurrencyOption = value;
            break;
        case RowCount:
            handles.cursorRowCount = value;
            break;
        default:
            break;
        }
        if (++handles.cursorValueIndex < CursorValueCount) {
            return Status::Ok;
        }
    } else {
        // Without a cursor one value is the whole answer and serves as both handles. The index
        // goes back to slot 0 before the store, since it may stand at 5 from an earlier cursor,
        // past the last slot.
        handles.serverHandle = value;
        handles.preparedHandle = value;
        handles.cursorValueIndex = PreparedHandle;
        storeCursorValue(handles, value);
    }
    handles.serverHandleHeld = true;
    // From here on a four-byte integer is taken as an output parameter again.
    handles.handleExpected = false;
    return Status::Ok;
}

// Output parameters.

/// The parameter that a returned value belongs to, numbered as the statement numbers its parameters; 0 for none.
/// A server of TDS 7.2 or later numbers the values by the RPC's arguments, from 0, the called procedure's own
/// arguments first; an older one returns them in the order in which they were sent.
std::uint16_t parameterOf(TdsEngineStatement& statement, std::uint16_t ordinal) {
    TdsHandleState& handles = statement.handles;
    const std::size_t setIndex = statement.currentParameterSet();
    if (handles.outputParameterSet != setIndex) {
        handles.outputParameterSet = setIndex;
        handles.outputParameterIndex = 0;
    }
    // With two leading arguments and sent parameters 1 and 3, ordinals 0 and 1 give 0, ordinal 2
    // gives parameter 1, ordinal 3 gives parameter 3 and ordinal 4 gives 0. The check against
    // `leadingArguments` also keeps the unsigned subtraction from wrapping.
    if (statement.engineConnection().settings.isTds72OrLater() && !handles.sentParameters.empty()) {
        if (ordinal < handles.leadingArguments) {
            return 0;
        }
        const std::size_t sent = ordinal - handles.leadingArguments;
        return sent < handles.sentParameters.size() ? handles.sentParameters[sent] : 0;
    }
    if (handles.outputParameterIndex >= handles.outputParameters.size()) {
        return 0;
    }
    // Each call uses up one entry, so this must run once per returned value, even one that is then
    // skipped. Newer servers come here too when `sentParameters` is empty.
    return handles.outputParameters[handles.outputParameterIndex++];
}

std::optional<TdsRow> integerRow(std::uint32_t length) {
    switch (length) {
    case 1:
        return TdsRow::TinyInt;
    case 2:
        return TdsRow::SmallInt;
    case 4:
        return TdsRow::Int;
    case 8:
        return TdsRow::BigInt;
    default:
        return std::nullopt;
    }
}

/// The row by which the value is converted; none for a type that has no reader as a parameter.
std::optional<TdsRow> rowOf(const TdsTypeInfo& type, const TdsEngineOptions& options) {
    const bool plp = type.isPlp();
    // The nullable types share one wire type for two sizes, and the maximum length tells which:
    // FloatN of 4 is Real, of 8 Float.
    const bool four = type.maxLength == 4;
    switch (tdsTypeOf(type.tdsType)) {
    case TdsType::Text:
        return TdsRow::Text;
    case TdsType::NText:
        return TdsRow::NText;
    case TdsType::Guid:
        return TdsRow::UniqueIdentifier;
    case TdsType::IntN:
        return integerRow(type.maxLength);
    case TdsType::Int1:
        return TdsRow::TinyInt;
    case TdsType::Int2:
        return TdsRow::SmallInt;
    case TdsType::Int4:
        return TdsRow::Int;
    case TdsType::Int8:
        return TdsRow::BigInt;
    case TdsType::Bit:
    case TdsType::BitN:
        return TdsRow::Bit;
    case TdsType::DateN:
        return TdsRow::Date;
    case TdsType::TimeN:
        return options.fetchTwfsAsTime ? TdsRow::Time : TdsRow::TimeAsTimestamp;
    case TdsType::DateTime2N:
        return TdsRow::DateTime2;
    case TdsType::DateTimeOffsetN:
        return options.fetchTswtzAsTimestamp ? TdsRow::DateTimeOffset : TdsRow::DateTimeOffsetAsText;
    case TdsType::DateTime4:
        return TdsRow::SmallDateTime;
    case TdsType::DateTime:
        return TdsRow::DateTime;
    case TdsType::DateTimeN:
        return four ? TdsRow::SmallDateTime : TdsRow::DateTime;
    case TdsType::Float4:
        return TdsRow::Real;
    case TdsType::Float8:
        return TdsRow::Float;
    case TdsType::FloatN:
        return four ? TdsRow::Real : TdsRow::Float;
    case TdsType::Money:
        return TdsRow::Money;
    case TdsType::Money4:
        return TdsRow::SmallMoney;
    case TdsType::MoneyN:
        return four ? TdsRow::SmallMoney : TdsRow::Money;
    case TdsType::DecimalN:
        return TdsRow::Decimal;
    case TdsType::NumericN:
        return TdsRow::Numeric;
    case TdsType::Variant:
        return options.dataTypeCompatibility == 1 ? TdsRow::Variant : TdsRow::VariantAsBinary;
    case TdsType::BigVarBinary:
        return plp ? TdsRow::VarBinaryMax : TdsRow::VarBinary;
    case TdsType::BigBinary:
        return TdsRow::Binary;
    case TdsType::BigVarChar:
        return plp ? TdsRow::VarCharMax : TdsRow::VarChar;
    case TdsType::BigChar:
        return TdsRow::Char;
    case TdsType::NVarChar:
        return plp ? TdsRow::NVarCharMax : TdsRow::NVarChar;
    case TdsType::NChar:
        return TdsRow::NChar;
    case TdsType::Xml:
        return options.xmlDescribeType == xmlAsBinary ? TdsRow::XmlAsBinary : TdsRow::XmlAsWideText;
    // These end in no row, which `prepareReader` turns into an InvalidSqlType error; the value is
    // then skipped.
    case TdsType::Image:
    case TdsType::Udt:
        break;
    }
    return std::nullopt;
}

bool isNarrowText(TdsType type) {
    return type == TdsType::Text || type == TdsType::BigVarChar || type == TdsType::BigChar;
}

bool isWideText(TdsType type) {
    return type == TdsType::NText || type == TdsType::NVarChar || type == TdsType::NChar || type == TdsType::Xml;
}

/// The code page of the value's characters; 0 for a type without characters.
Status codePageOf(const TdsTypeInfo& type, const TdsEngineConnection& connection, std::int32_t& codePage) {
    const TdsType wireType = tdsTypeOf(type.tdsType);
    codePage = 0;
    if (isWideText(wireType)) {
        codePage = utf16CodePage;
        return Status::Ok;
    }
    if (!isNarrowText(wireType)) {
        return Status::Ok;
    }
    // Without translation the bytes are taken to be in the application's code page, and the
    // collation is not looked at.
    if (!connection.engineOptions.autoTranslate) {
        codePage = connection.applicationCodePage;
        return Status::Ok;
    }
    if (const std::optional<std::int32_t> known = tdsCollationCodePage(type.collation.data())) {
        codePage = *known;
        return Status::Ok;
    }
    return tdsReportUnknownCollation(type.collation.data());
}

bool sameType(const TdsTypeInfo& one, const TdsTypeInfo& other) {
    return one.tdsType == other.tdsType && one.maxLength == other.maxLength && one.precision == other.precision &&
           one.scale == other.scale && one.collation == other.collation;
}

/// Gives the record the storage for the value. Answers whether the value area moved.
Status prepareStorage(TdsEngineStatement& statement, TdsValueFields& value, const TdsTypeInfo& type, bool& moved) {
    // `moved` is set here but not cleared, so the caller has to start it at false.
    const void* before = value.valueArea();
    const std::size_t length = type.maxLength;
    value.isLong = length > largestBufferedValue;
    // The buffer only grows: after a type of 8000 bytes, one of 5000 uses it without a resize.
    // Growing may change the address, which the present reader may still hold.
    if (length > TdsValueFields::ownAreaSize && length <= largestBufferedValue && value.valueBuffer.size() < length) {
        value.valueBuffer.resize(length);
    }
    // A sink is acquired once and stays with the record for later long values; none is taken when
    // the options keep long data in the reply. A new sink counts as a move even if the value area
    // has the same address.
    if (value.isLong && !value.longDataSink &&
        statement.engineConnection().engineOptions.longDataCacheSize != TdsEngineOptions::longDataKeptInReply) {
        SinkHandle sink = statement.streamPools().acquireSink(SinkKind::TmpFile);
        if (!sink) {
            return Status::Failed;
        }
        value.longDataSink = std::move(sink).as<ZoTmpFileSink>();
        moved = true;
    }
    moved = moved || value.valueArea() != before;
    return Status::Ok;
}

/// Describes the record by the returned type, and gives it a reader for it: the one it has if nothing changed.
Status prepareReader(TdsEngineStatement& statement, SswpIPDRecord& record, std::uint16_t number,
                     const TdsTypeInfo& type) {
    TdsEngineConnection& connection = statement.engineConnection();
    TdsValueFields& value = record.value;
    const std::optional<TdsRow> row = rowOf(type, connection.engineOptions);
    if (!row) {
        return fail(Error::InvalidSqlType);
    }
    std::int32_t codePage = 0;
    RETURN_IF_FAILED(codePageOf(type, connection, codePage));
    bool moved = false;
    RETURN_IF_FAILED(prepareStorage(statement, value, type, moved));
    const TdsTypeRow* typeRow = &tdsTypeRow(*row);
    // A reader is kept only if storage, wire type, conversion row and code page are all as before,
    // which saves building one for each value when many parameter sets return the same types. The
    // rows are compared by address.
    const bool unchanged = value.reader != nullptr && !moved && sameType(value.wire, type) &&
                           value.typeRow == typeRow && value.wireCodePage == codePage;
    if (unchanged) {
        return Status::Ok;
    }
    // The old reader may refer to a buffer that has just been replaced.
    value.reader.reset();
    // The reader is created from the record, so all of these fields must be set before the call
    // below.
    value.wire = type;
    value.typeRow = typeRow;
    value.wireCodePage = codePage;
    // Only the sign is dropped: -1252 and 1252 both give 1252.
    value.absoluteCodePage = codePage < 0 ? -codePage : codePage;
    value.reader = tdsCreateParameterReader(statement, record, number);
    return value.reader != nullptr ? Status::Ok : Status::Failed;
}

/// The application's buffers of the current parameter set, wherever its bind offset and bind type put them.
BaseOutString outputOf(TdsEngineStatement& statement, const BaseIPDRecord& record, SQLSMALLINT cType) {
    const std::size_t terminator = terminatorSizeOfCType(statement.engineConnection().connectionConversion, cType);
    return {record.getBoundDataPtr(), record.getBoundBufferLength(), record.getBoundLengthPtr(),
            record.getBoundIndicatorPtr(), std::max<std::size_t>(terminator, 1)};
}

/// Steps over a value that nobody waits for.
Status skipQuietly(TdsEngineStatement& statement, const TdsTypeInfo& type, bool& inStep) {
    // Fails only if the skip itself fails, in contrast to `refuseValue`, which fails even after a
    // good skip.
    inStep = succeeded(tdsSkipValue(statement, type));
    return inStep ? Status::Ok : Status::Failed;
}

/// Leaves the reply behind a value that is not delivered, its diagnostic posted.
Status refuseValue(TdsEngineStatement& statement, const TdsTypeInfo& type, bool& inStep) {
    // A skip that works gives Failed with `inStep` true: this value is lost, yet the tokens after
    // it can still be read.
    inStep = succeeded(tdsSkipValue(statement, type));
    return Status::Failed;
}

SswpIPDRecord* parameterRecordOf(TdsEngineStatement& statement, std::uint16_t number) {
    // Parameters count from 1, so 0, which `parameterOf` gives for no match, is turned away along
    // with numbers past the count. A record of another class also gives null.
    if (number == 0 || number > statement.parameterCount()) {
        return nullptr;
    }
    return dynamic_cast<SswpIPDRecord*>(&statement.parameterRecord(number));
}

Status readOutputParameter(TdsEngineStatement& statement, const ReturnedValueHeader& header, bool& inStep) {
    // Each way out of this function has to account for the value's bytes, by skipping or reading
    // them; otherwise the next token would be sought in the middle of the value.
    if (statement.parameterCount() == 0) {
        return skipQuietly(statement, header.type, inStep);
    }
    const std::uint16_t number = parameterOf(statement, header.ordinal);
    SswpIPDRecord* record = parameterRecordOf(statement, number);
    // The application has reset its parameters since they were sent: nobody waits for the value.
    if (record != nullptr &&
        (record->effectiveParameterType == 0 || record->boundParameter > statement.parameterBindings().count())) {
        return skipQuietly(statement, header.type, inStep);
    }
    // A value for an input parameter would land in the application's input buffer.
    if (record == nullptr || record->effectiveParameterType == SQL_PARAM_INPUT) {
        postError(Error::General)
            .appendText(u" The server returned a value for a parameter that was not sent as an output parameter.");
        return refuseValue(statement, header.type, inStep);
    }
    if (record->getBoundDataPtr() == nullptr) {
        postError(Error::InvalidNullPointer);
        return refuseValue(statement, header.type, inStep);
    }
    // The value itself has not been read yet, so it can still be skipped whole.
    if (failed(prepareReader(statement, *record, number, header.type))) {
        return refuseValue(statement, header.type, inStep);
    }
    const SQLSMALLINT cType = record->getBoundCType();
    if (failed(record->value.reader->readToClient(cType, outputOf(statement, *record, cType)))) {
        // The value has been read unless the reply broke under it.
        inStep = !statement.reader->broken();
        return Status::Failed;
    }
    return Status::Ok;
}

} // namespace

Status tdsReadReturnValue(TdsEngineStatement& statement, TdsNetReadBuffer& reader, bool& inStep) {
    // False until the header is through: after a failure there, or in a handle, the reader's place
    // is not known.
    inStep = false;
    ReturnedValueHeader header;
    RETURN_IF_FAILED(readHeader(statement, reader, header));
    // An integer output parameter can have the same wire type as a handle, so the type alone does
    // not tell them apart; `handleExpected` does.
    if (statement.handles.handleExpected && isHandleType(header.type)) {
        return readHandle(statement, reader);
    }
    // The functions below overwrite this with the outcome of a skip or of a broken read.
    inStep = true;
    return readOutputParameter(statement, header, inStep);
}

} // namespace vantorel
