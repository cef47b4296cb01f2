// The parameters as the cursor takes them: each value of each set converted into the Oracle form of its bind, and
// bound at its place among the text's markers.

#include "oracle/statement/parameter_binder.h"

#include "framework/convert/c_to_sql.h"
#include "framework/convert/data_types.h"
#include "framework/diag/errors.h"
#include "framework/execute/parameter_sender.h"
#include "framework/params/messages.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/parameter_values.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantorel {
namespace {

constexpr std::size_t longestRawBind = 2000;
/// The longest value that a procedure call takes inline, from the first server version that takes one that long.
constexpr std::uint64_t longestInlineCallValue = 32512;
constexpr std::int32_t firstLongInlineCallVersion = 90000;
/// Database character sets whose characters may take three bytes each.
constexpr std::int16_t utf8CharsetId = 871;
constexpr std::int16_t al32utf8CharsetId = 873;
constexpr std::uint64_t otherTypeInlineSize = 34;
constexpr std::int32_t utf16LeCodePage = 1014;
/// The column size that a timestamp inferred from its text gets, with and without a fraction.
constexpr SQLSMALLINT inferredTimestampSize = 29;
constexpr SQLSMALLINT inferredDateSize = 19;
constexpr SQLSMALLINT inferredFractionDigits = 9;
/// The type identifier of XMLType.
constexpr std::array<std::byte, 16> xmlTypeIdentifier = {
    std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0},
    std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{2}, std::byte{1}, std::byte{0}};
/// The size that parameter description gives a parameter whose target it does not know.
constexpr SQLSMALLINT unknownTargetSize = 999;
constexpr std::int16_t nullIndicator = -1;
/// The most bytes that one character takes in any code page that a LOB's data come in.
constexpr std::size_t maximumBytesPerCharacter = 4;
/// The longest output value that comes back in a bind of its own.
constexpr std::size_t longestOutputValue = 32767;

/// Whether an output value of this C and SQL type streams into the application's buffer.
bool streamsOutput(SQLSMALLINT cType, SQLSMALLINT sqlType) {
    return (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY) && isCharacterOrBinaryType(sqlType);
}

bool isBinarySqlType(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

} // namespace

void OracleParameterBinder::SentValues::assign(std::size_t set, ByteView value) {
    Slot& slot = slots_[set];
    if (value.size() > slot.room) {
        if (slot.room == 0 || slot.offset + slot.room != bytes_.size()) {
            slot.offset = bytes_.size();
        }
        // The vector grows geometrically, so that the sets of an execution take a few allocations in all.
        bytes_.resize(slot.offset + value.size());
        slot.room = value.size();
    }
    std::copy(value.begin(), value.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(slot.offset));
    slot.length = value.size();
    slot.null = false;
}

std::uint32_t OracleParameterBinder::bindPositionOf(SQLUSMALLINT number) const {
    if (number == 0 || number > bindPositions_.size()) {
        return number;
    }
    return bindPositions_[number - 1U];
}

void OracleParameterBinder::reset() {
    setsSkipped_ = false;
    abandonLobStream();
    columns_.clear();
    pieces_.clear();
    rowSets_.clear();
    setsSent_ = 0;
}

void OracleParameterBinder::freeTemporaryLobs() {
    TTCStmt* cursor = statement_.ttcCursor.get();
    if (cursor == nullptr) {
        return;
    }
    // A LOB that the server cannot free now is freed with the session; the parameters go on regardless.
    for (Column& column : columns_) {
        for (std::size_t row = 0; row < column.lobs.size(); ++row) {
            if (column.lobs[row] != nullptr) {
                ignoreOutcome(repeatWhileBlocked(
                    [&] { return cursor->freeTemporaryLob(column.lobs[row].get(), column.locators[row]); }));
                column.lobs[row].reset();
            }
        }
    }
}

void OracleParameterBinder::forgetEntries() {
    slots_.clear();
    entriesOf_ = nullptr;
}

Status OracleParameterBinder::send(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    if (number == 0) {
        return Status::Ok;
    }
    if (columns_.size() < number) {
        columns_.resize(number);
    }
    if (length == SQL_DEFAULT_PARAM && statement_.getParamRecord(number).effectiveParameterType != SQL_PARAM_OUTPUT) {
        // The argument was left out of the call: it has no value and no bind.
        return Status::Ok;
    }
    const bool collects = statement_.execution.arrayMode != ParamArrayMode::SetBySet;
    const std::size_t row = collects ? statement_.execution.setsDone : 0;
    if (number == 1 && row == 0 && mode != SendMode::NextPiece && mode != SendMode::EndOfValue) {
        // A new execution counts its own sets: those of an earlier, larger array are not sent again.
        setsSent_ = 0;
        setsSkipped_ = statement_.loadWillRun();
    }
    if (setsSkipped_ && (mode == SendMode::BoundArray || mode == SendMode::WholeValue)) {
        // A direct-path load reads the application's buffers itself, in its columns' forms: nothing is converted
        // now, and an ordinary execution that takes the array after all converts it when it binds.
        countSkippedSets(mode, row);
        return Status::Ok;
    }
    switch (mode) {
    case SendMode::BoundArray:
        return sendArrays(number);
    case SendMode::FirstPiece:
        pieces_.clear();
        abandonLobStream();
        if (streamsIntoLob(number)) {
            RETURN_IF_FAILED(openLobStream(number, row));
        }
        [[fallthrough]];
    case SendMode::NextPiece:
        if (data == nullptr || length <= 0) {
            return Status::Ok;
        }
        if (lobStream_ != nullptr && lobStream_->number == number) {
            return streamPiece(ByteView(static_cast<const std::byte*>(data), static_cast<std::size_t>(length)), true);
        } else {
            ByteView piece(static_cast<const std::byte*>(data), static_cast<std::size_t>(length));
            const std::size_t unit = statement_.getParamRecord(number).getBoundCType() == SQL_C_WCHAR ? 2 : 1;
            RETURN_IF_FAILED(limitLongValue(number, pieces_.size() / unit, piece));
            pieces_.insert(pieces_.end(), piece.begin(), piece.end());
        }
        return Status::Ok;
    case SendMode::EndOfValue:
        if (lobStream_ != nullptr && lobStream_->number == number) {
            return streamPiece({}, false);
        }
        return sendValue(number, row, pieces_.data(), static_cast<SQLLEN>(pieces_.size()));
    case SendMode::WholeValue:
        break;
    }
    return sendValue(number, row, data, length);
}

Status OracleParameterBinder::sendValue(SQLUSMALLINT number, std::size_t row, const void* data, SQLLEN length) {
    Column& column = columns_[number - 1U];
    if (column.values.size() <= row) {
        column.values.resize(row + 1);
    }
    setsSent_ = std::max(setsSent_, static_cast<std::uint32_t>(row + 1));
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    if (parameter.effectiveParameterType != SQL_PARAM_INPUT) {
        column.outputRoom = outputRoomOf(parameter);
        if (isLongSqlType(parameter.type)) {
            switch (longTarget(number, {}, true)) {
            case LongTarget::Lob:
                return sendLobOutput(number, row, data, length, column);
            case LongTarget::Xml:
                return sendXmlOutput(number, row, data, length, column);
            default:
                return sendLongOutput(number, row, data, length, column);
            }
        }
        if (parameter.effectiveParameterType == SQL_PARAM_OUTPUT) {
            // Nothing goes in; the bind only has to take what comes back.
            length = SQL_NULL_DATA;
        }
    }
    const ByteView value =
        length == SQL_NULL_DATA || data == nullptr
            ? ByteView()
            : ByteView(static_cast<const std::byte*>(data), static_cast<std::size_t>(std::max<SQLLEN>(length, 0)));
    if (isLongSqlType(parameter.type)) {
        if (length == SQL_NULL_DATA) {
            column.values.setNull(row);
            if (column.form.type == OracleType::None) {
                column.form = {OracleType::Long, 0, 0, statement_.sessionCodePage()};
            }
            return Status::Ok;
        }
        return sendLongValue(number, row, value, column, false);
    }
    const SQLSMALLINT cType = parameter.getBoundCType();
    if (length == 0 && statement_.ora().treatEmptyAsNull && (cType == SQL_C_CHAR || cType == SQL_C_WCHAR)) {
        // The server holds an empty text as NULL, and so does the driver with TreatEmptyAsNull.
        length = SQL_NULL_DATA;
    }
    RETURN_IF_FAILED(convertValue(number, value, length, column, converted_));
    if (length == SQL_NULL_DATA) {
        column.values.setNull(row);
    } else {
        column.values.assign(row, ByteView(converted_));
    }
    return Status::Ok;
}

std::size_t OracleParameterBinder::outputRoomOf(const BaseIPDRecord& parameter) const {
    // The element must hold what comes back, as text of the session's code page.
    const SQLLEN buffer = parameter.boundParameter <= statement_.apd().count()
                              ? statement_.apd().record(parameter.boundParameter).octetLength
                              : 0;
    return std::min<std::size_t>(
        std::max<std::size_t>(scalarTextRoom, static_cast<std::size_t>(std::max<SQLLEN>(buffer, 0)) * expansionPerByte),
        longestOutputValue);
}

Status OracleParameterBinder::sendLongOutput(SQLUSMALLINT number, std::size_t row, const void* data, SQLLEN length,
                                             Column& column) {
    // A long value that also comes back goes as text or bytes of a bind of its own.
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    if (column.form.type == OracleType::None) {
        column.form.type = isBinarySqlType(parameter.type) ? OracleType::Raw : OracleType::Varchar2;
        column.form.valueCodePage = statement_.sessionCodePage();
    }
    if (length == SQL_NULL_DATA || parameter.effectiveParameterType == SQL_PARAM_OUTPUT) {
        column.values.setNull(row);
        return Status::Ok;
    }
    std::vector<std::byte>& converted = converted_;
    converted.resize(std::max<std::size_t>(scalarTextRoom + static_cast<std::size_t>(length) * expansionPerByte, 1));
    const ByteView value(static_cast<const std::byte*>(data), static_cast<std::size_t>(length));
    const ValueTarget target = column.form.type == OracleType::Raw
                                   ? ValueTarget::binary(ByteSpan(converted))
                                   : ValueTarget::text(ByteSpan(converted), statement_.sessionCodePage());
    std::size_t written = 0;
    RETURN_IF_FAILED(statement_.convertParameterToSql(number, value, target, written));
    column.values.assign(row, ByteView(converted.data(), written));
    return Status::Ok;
}

Status OracleParameterBinder::sendLobOutput(SQLUSMALLINT number, std::size_t row, const void* data, SQLLEN length,
                                            Column& column) {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    const bool binary = isBinarySqlType(parameter.type);
    if (column.outputLob == nullptr) {
        const TTCConnData& session = statement_.oracle().connData;
        const bool national = !binary && parameter.type == SQL_WLONGVARCHAR && statement_.ora().enableNcharSupport;
        auto lob = std::make_unique<TTCLob>(statement_.ttcCursor.get());
        lob->lobType = binary ? OracleType::Blob : OracleType::Clob;
        if (!binary) {
            lob->charsetForm = national ? 2 : 1;
            lob->charsetId = static_cast<std::uint16_t>(national ? session.nationalCharsetId : session.serverCharsetId);
            lob->dataCodePage = national ? session.nationalCodePage : statement_.sessionCodePage();
        }
        column.outputLob = std::move(lob);
    }
    column.form.type = binary ? OracleType::Blob : OracleType::Clob;
    column.form.charsetForm = column.outputLob->charsetForm == 2 ? 2 : 0;
    if (column.values.size() <= row) {
        column.values.resize(row + 1);
    }
    column.values.setNull(row);
    if (parameter.effectiveParameterType == SQL_PARAM_OUTPUT || length == SQL_NULL_DATA || data == nullptr) {
        return Status::Ok;
    }
    // The value that goes in fills a temporary LOB, however short: the bind is a LOB's either way.
    ByteView value(static_cast<const std::byte*>(data), static_cast<std::size_t>(std::max<SQLLEN>(length, 0)));
    RETURN_IF_FAILED(limitLongValue(number, 0, value));
    RETURN_IF_FAILED(openLobStream(number, row));
    lobStream_->limit.reset();
    return streamPiece(value, false);
}

Status OracleParameterBinder::sendXmlOutput(SQLUSMALLINT number, std::size_t row, const void* data, SQLLEN length,
                                            Column& column) {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    if (column.outputLob == nullptr) {
        // The value comes back as the image of an XMLType: its text, or the locator of a CLOB that holds it.
        const TTCConnData& session = statement_.oracle().connData;
        auto lob = std::make_unique<TTCLob>(statement_.ttcCursor.get());
        lob->lobType = OracleType::Object;
        lob->charsetForm = 1;
        lob->charsetId = static_cast<std::uint16_t>(session.serverCharsetId);
        lob->dataCodePage = statement_.sessionCodePage();
        column.outputLob = std::move(lob);
    }
    column.form.type = OracleType::Object;
    column.form.valueCodePage = statement_.sessionCodePage();
    if (column.typeId.empty()) {
        if (const OracleArgEntry* entry = statement_.parser.getXmlArgInfo(bindPositionOf(number))) {
            column.typeId = entry->xmlTypeId;
        } else {
            column.typeId.assign(xmlTypeIdentifier.begin(), xmlTypeIdentifier.end());
        }
    }
    // The image that comes back takes at least the session's room for an object value.
    const TTCServer* server = statement_.oracle().server();
    column.outputRoom = std::max<std::size_t>(column.outputRoom, server != nullptr ? server->objectValueLimit : 0);
    if (column.values.size() <= row) {
        column.values.resize(row + 1);
    }
    if (parameter.effectiveParameterType == SQL_PARAM_OUTPUT || length == SQL_NULL_DATA || data == nullptr) {
        column.values.setNull(row);
        return Status::Ok;
    }
    // An input-output value goes in as the text of an XMLType, as an input does.
    const ByteView value(static_cast<const std::byte*>(data), static_cast<std::size_t>(std::max<SQLLEN>(length, 0)));
    return sendLongValue(number, row, value, column, false);
}

namespace {

/// While it lives, a parameter whose target is unknown and whose value is a date or timestamp is described as a
/// timestamp; the record is as it was afterwards, whatever happened.
class InferredTimestamp {
public:
    InferredTimestamp(const Or8Statement& statement, BaseIPDRecord& parameter, SQLSMALLINT cType, ByteView value,
                      SQLLEN length)
        : parameter_(parameter), type_(parameter.type), precision_(parameter.precision), scale_(parameter.scale) {
        if (!statement.ora().enableDescribeParam || parameter.type != SQL_VARCHAR ||
            parameter.precision != unknownTargetSize || length == SQL_NULL_DATA ||
            parameter.boundParameter > statement.apd().count() || statement.apd().arraySize > 1) {
            return;
        }
        bool fraction = false;
        switch (cType) {
        case SQL_C_CHAR:
            if (!isTimestampText(value, fraction)) {
                return;
            }
            break;
        case SQL_C_TYPE_DATE:
        case SQL_C_TYPE_TIME:
            break;
        case SQL_C_TYPE_TIMESTAMP:
            fraction = value.size() >= sizeof(SQL_TIMESTAMP_STRUCT) &&
                       loadUnaligned<SQL_TIMESTAMP_STRUCT>(value.data()).fraction != 0;
            break;
        case SQL_C_BINARY:
            // Bytes are bytes, whatever the text says the target is.
            parameter.setType(SQL_BINARY);
            type_ = SQL_BINARY;
            return;
        default:
            return;
        }
        parameter.setType(SQL_TYPE_TIMESTAMP);
        parameter.setPrecision(fraction ? inferredTimestampSize : inferredDateSize);
        parameter.setScale(fraction ? inferredFractionDigits : 0);
        inferred_ = true;
    }
    ~InferredTimestamp() {
        if (inferred_) {
            parameter_.setType(type_);
            parameter_.setPrecision(precision_);
            parameter_.setScale(scale_);
        }
    }
    InferredTimestamp(const InferredTimestamp&) = delete;
    InferredTimestamp& operator=(const InferredTimestamp&) = delete;

private:
    BaseIPDRecord& parameter_;
    SQLSMALLINT type_;
    SQLSMALLINT precision_;
    SQLSMALLINT scale_;
    bool inferred_ = false;
};

} // namespace

Status OracleParameterBinder::convertValue(SQLUSMALLINT number, ByteView value, SQLLEN length, Column& column,
                                           std::vector<std::byte>& converted) {
    BaseIPDRecord& parameter = statement_.getParamRecord(number);
    const SQLSMALLINT cType = parameter.getBoundCType();
    const InferredTimestamp inferred(statement_, parameter, cType, value, length);
    const BindRequest request{.sqlType = parameter.type,
                              .cType = cType,
                              .direction = parameter.effectiveParameterType,
                              .length = length,
                              .value = value,
                              .number = number};
    OracleBindForm form;
    RETURN_IF_FAILED(chooseBindType(statement_, parameter, request, form));
    if (column.form.type == OracleType::None) {
        column.form = form;
    } else if (column.form.type == form.type) {
        column.form.elementSize = std::max(column.form.elementSize, form.elementSize);
    }
    if (length == SQL_NULL_DATA) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(convertBindValue(statement_, number, column.form, cType, value, converted));
    // A translation library of the connection has the last word on the value's bytes.
    return statement_.connection().translateToDataSource(parameter.type, ByteSpan(converted));
}

OracleParameterBinder::LongTarget OracleParameterBinder::longTarget(SQLUSMALLINT number, ByteView value,
                                                                    bool streamed) const {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    LongTarget target = LongTarget::Long;
    const std::size_t marker = bindPositionOf(number);
    if (statement_.prepared.callKind != CallEscapeKind::None) {
        const OracleType argument = procedureArgumentType(number);
        if (argument == OracleType::Object) {
            return LongTarget::Xml;
        }
        target = argument == OracleType::Clob || argument == OracleType::Blob ? LongTarget::Lob : LongTarget::Long;
    } else if (statement_.longColumnParam == std::optional<std::uint16_t>(number)) {
        target = LongTarget::Long;
    } else if (statement_.parser.getXmlArgInfo(marker) != nullptr) {
        return LongTarget::Xml;
    } else if (statement_.lobColumnParam) {
        target = LongTarget::Lob;
    }
    const SQLSMALLINT cType = parameter.getBoundCType();
    const bool textValue = cType != SQL_C_BINARY || parameter.type == SQL_LONGVARBINARY;
    if (target != LongTarget::Lob || streamed || value.empty() || !textValue || parameter.type == SQL_WLONGVARCHAR) {
        return target;
    }
    // A value short enough for an ordinary bind goes inline, sized in 64 bits for the widest characters.
    const TTCConnData& session = statement_.oracle().connData;
    const bool threeBytes = session.serverCharsetId == utf8CharsetId || session.serverCharsetId == al32utf8CharsetId;
    const std::uint64_t length = value.size();
    std::uint64_t needed = otherTypeInlineSize;
    std::uint64_t limit = statement_.oracle().server() != nullptr ? statement_.oracle().server()->maxBindBytes : 0;
    if (parameter.type == SQL_LONGVARBINARY) {
        needed = length;
        limit = longestRawBind;
    } else if (cType == SQL_C_CHAR) {
        needed = (threeBytes ? 3 * length : length) + 2;
    } else if (cType == SQL_C_WCHAR) {
        const bool utf16 = statement_.conversionSettings().wideCodePage == utf16LeCodePage;
        // A UTF-16 unit of two bytes may take three in the database; any other wide unit one byte a byte.
        needed = (utf16 ? (threeBytes ? 3 * length / 2 : length / 2) : length) + 2;
    }
    const bool call = statement_.prepared.callKind != CallEscapeKind::None;
    const bool callTakesIt =
        !call || (session.serverVersion >= firstLongInlineCallVersion && needed <= longestInlineCallValue);
    return needed <= limit && callTakesIt ? LongTarget::Inline : target;
}

OracleType OracleParameterBinder::procedureArgumentType(SQLUSMALLINT number) const {
    if (!statement_.call.description && failed(statement_.describeProcedureCall(nullptr))) {
        // Without a description the value goes as a LONG, which a LOB argument takes too.
        if (ZoErrorKeeper::getLastError() != nullptr) {
            ZoErrorKeeper::clearLastError();
        }
        return OracleType::None;
    }
    const ProcedureDescription* description = statement_.call.description.get();
    if (description == nullptr || description->arguments.empty()) {
        return OracleType::None;
    }
    // The chosen overload's arguments; before the choice, those of the first overload, whose types alone count here.
    std::span<const ProcedureArgument> arguments = description->selected();
    if (!description->isOverloadChosen()) {
        const std::uint16_t first = description->arguments.front().overloadNumber;
        std::size_t count = 0;
        while (count < description->arguments.size() && description->arguments[count].overloadNumber == first) {
            ++count;
        }
        arguments = std::span<const ProcedureArgument>(description->arguments).first(count);
    }
    // The parameters that the driver sends are the call's arguments in their order; a function's value is none.
    std::size_t index = number - 1U;
    for (const ProcedureArgument& argument : arguments) {
        if (argument.isRefCursor() || argument.isReturnValue()) {
            continue;
        }
        if (index-- == 0) {
            return argument.oracleType;
        }
    }
    return OracleType::None;
}

Status OracleParameterBinder::limitLongValue(SQLUSMALLINT number, std::uint64_t already, ByteView& piece) const {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    if (parameter.length <= 0) {
        return Status::Ok;
    }
    // The column size counts characters of text (UTF-16 units of wide text) and bytes of binary data.
    const std::size_t unit = parameter.getBoundCType() == SQL_C_WCHAR ? sizeof(char16_t) : 1;
    const auto limit = static_cast<std::uint64_t>(parameter.length);
    const std::uint64_t units = piece.size() / unit;
    if (already + units <= limit) {
        return Status::Ok;
    }
    if (!statement_.conversionSettings().odbc2) {
        return fail(Error::StringRightTruncated);
    }
    warn(Error::DataTruncated);
    const std::uint64_t room = already < limit ? limit - already : 0;
    piece = piece.first(static_cast<std::size_t>(room * unit));
    return Status::Ok;
}

Status OracleParameterBinder::sendLongValue(SQLUSMALLINT number, std::size_t row, ByteView value, Column& column,
                                            bool streamed) {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    const LongTarget target = longTarget(number, value, streamed);
    if (!streamed) {
        RETURN_IF_FAILED(limitLongValue(number, 0, value));
    }
    const bool binary = isBinarySqlType(parameter.type);
    if (target == LongTarget::Lob && binary && value.empty()) {
        // An empty BLOB is NULL; an empty CLOB is sent as one.
        column.values.setNull(row);
        if (column.form.type == OracleType::None) {
            column.form.type = OracleType::LongRaw;
        }
        return Status::Ok;
    }
    if (target == LongTarget::Lob) {
        // The whole value goes into a temporary LOB, as a value sent in pieces would.
        RETURN_IF_FAILED(openLobStream(number, row));
        lobStream_->sent = 0;
        lobStream_->limit.reset();
        return streamPiece(value, false);
    }
    OracleBindForm form;
    switch (target) {
    case LongTarget::Inline:
        form.type = binary ? OracleType::LongVarRaw : OracleType::Varchar2;
        break;
    case LongTarget::Xml:
        form.type = OracleType::Object;
        if (const OracleArgEntry* entry = statement_.parser.getXmlArgInfo(bindPositionOf(number))) {
            column.typeId = entry->xmlTypeId;
        } else {
            // A procedure's XMLType argument: the type's own identifier.
            column.typeId.assign(xmlTypeIdentifier.begin(), xmlTypeIdentifier.end());
        }
        break;
    default:
        form.type = binary ? OracleType::LongRaw : OracleType::Long;
        break;
    }
    form.valueCodePage = binary ? 0 : statement_.sessionCodePage();
    // A parameter keeps the widest form that one of its values needs.
    if (column.form.type == OracleType::None || column.form.type == OracleType::Varchar2 ||
        column.form.type == OracleType::LongVarRaw) {
        column.form = form;
    }
    const std::size_t room = binary ? value.size() : scalarTextRoom + value.size() * expansionPerByte;
    std::vector<std::byte>& converted = converted_;
    converted.resize(std::max<std::size_t>(room, 1));
    const ValueTarget place =
        binary ? ValueTarget::binary(ByteSpan(converted)) : ValueTarget::text(ByteSpan(converted), form.valueCodePage);
    std::size_t length = 0;
    RETURN_IF_FAILED(statement_.convertParameterToSql(number, value, place, length));
    const ByteSpan result(converted.data(), length);
    RETURN_IF_FAILED(statement_.connection().translateToDataSource(parameter.type, result));
    column.values.assign(row, ByteView(result));
    return Status::Ok;
}

Status OracleParameterBinder::openLobStream(SQLUSMALLINT number, std::size_t row) {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    auto stream = std::make_unique<LobStream>();
    stream->number = number;
    stream->row = row;
    stream->binary = isBinarySqlType(parameter.type);
    const SQLSMALLINT cType = parameter.boundParameter <= statement_.apd().count()
                                  ? statement_.apd().record(parameter.boundParameter).type
                                  : SQL_C_CHAR;
    stream->sourceCodePage = isTextCType(cType) ? codePageOfCType(statement_.oracle().conversion, cType) : 0;
    stream->unitSize = cType == SQL_C_WCHAR ? sizeof(char16_t) : 1;
    if (parameter.length > 0) {
        stream->limit = static_cast<std::uint64_t>(parameter.length);
    }
    const TTCConnData& session = statement_.oracle().connData;
    const std::uint8_t form = stream->binary ? 0 : 1;
    const auto charsetId = stream->binary ? std::uint16_t{0} : static_cast<std::uint16_t>(session.serverCharsetId);
    RETURN_IF_FAILED(stream->sink.init());
    RETURN_IF_FAILED(
        stream->sink.open(statement_.oracle(), *statement_.ttcCursor, form, charsetId, nullptr, stream->locator));
    lobStream_ = std::move(stream);
    return Status::Ok;
}

void OracleParameterBinder::abandonLobStream() {
    if (lobStream_ != nullptr && lobStream_->sink.lob() != nullptr) {
        ignoreOutcome(lobStream_->sink.close());
    }
    lobStream_.reset();
}

Status OracleParameterBinder::streamPiece(ByteView piece, bool more) {
    LobStream& stream = *lobStream_;
    if (stream.limit && stream.sent + piece.size() / stream.unitSize > *stream.limit) {
        // More than the column size: an error, or under ODBC 2 behaviour the rest is cut with a warning.
        if (!statement_.conversionSettings().odbc2) {
            abandonLobStream();
            return fail(Error::StringRightTruncated);
        }
        warn(Error::DataTruncated);
        const std::uint64_t room = *stream.limit > stream.sent ? *stream.limit - stream.sent : 0;
        piece = piece.first(static_cast<std::size_t>(room * stream.unitSize));
    }
    stream.sent += piece.size() / stream.unitSize;
    // A character that a piece cuts waits for the next piece, and so does half a byte's pair of hexadecimal digits.
    std::vector<std::byte> text;
    ByteView whole = piece;
    if (stream.sourceCodePage != 0) {
        text = std::move(stream.carried);
        stream.carried.clear();
        text.insert(text.end(), piece.begin(), piece.end());
        std::size_t cut = more ? characterBoundary(ByteView(text), stream.sourceCodePage) : text.size();
        if (stream.binary && more) {
            const std::size_t unit = isUtf16CodePage(stream.sourceCodePage) ? 2 * sizeof(char16_t) : 2;
            cut -= cut % unit;
        }
        stream.carried.assign(text.begin() + static_cast<std::ptrdiff_t>(cut), text.end());
        text.resize(cut);
        whole = ByteView(text);
    }
    Status status = Status::Ok;
    if (!whole.empty()) {
        const std::size_t room = stream.binary ? whole.size() : scalarTextRoom + whole.size() * expansionPerByte;
        std::vector<std::byte> converted(room);
        const ValueTarget target = stream.binary
                                       ? ValueTarget::binary(ByteSpan(converted))
                                       : ValueTarget::text(ByteSpan(converted), stream.sink.lob()->dataCodePage);
        std::size_t length = 0;
        status = statement_.convertParameterToSql(stream.number, whole, target, length);
        if (succeeded(status)) {
            status = stream.sink.writeData(ByteView(converted.data(), length), more);
        }
    } else if (!more) {
        status = stream.sink.writeData({}, false);
    }
    if (failed(status)) {
        abandonLobStream();
        return Status::Failed;
    }
    if (more) {
        return Status::Ok;
    }
    // The whole value is in the LOB: the set's bind takes its locator.
    Column& column = columns_[stream.number - 1U];
    const std::size_t row = stream.row;
    if (column.values.size() <= row) {
        column.values.resize(row + 1);
    }
    if (column.lobs.size() <= row) {
        column.lobs.resize(row + 1);
        column.locators.resize(row + 1);
    }
    column.values.setNull(row);
    if (column.lobs[row] != nullptr && statement_.ttcCursor != nullptr) {
        // The temporary LOB of the set's last execution.
        ignoreOutcome(repeatWhileBlocked(
            [&] { return statement_.ttcCursor->freeTemporaryLob(column.lobs[row].get(), column.locators[row]); }));
    }
    column.lobs[row] = stream.sink.takeLob();
    column.locators[row] = stream.locator;
    column.form.type = stream.binary ? OracleType::Blob : OracleType::Clob;
    setsSent_ = std::max(setsSent_, static_cast<std::uint32_t>(row + 1));
    lobStream_.reset();
    return Status::Ok;
}

Status OracleParameterBinder::bindLobColumn(TTCStmt& cursor, std::uint32_t position, Column& column,
                                            OracleBindBlock& block, std::uint32_t rows) {
    block.oracleType = column.form.type;
    block.elementSize = static_cast<std::uint32_t>(lobLocatorSize);
    block.values.assign(std::size_t{lobLocatorSize} * rows, std::byte{0});
    block.indicators.assign(rows, nullIndicator);
    block.lengths.assign(rows, 0);
    TTCLob* typed = nullptr;
    for (std::uint32_t row = 0; row < rows; ++row) {
        const bool streamed = row < column.lobs.size() && column.lobs[row] != nullptr;
        if (!streamed) {
            if (column.values.holds(row)) {
                // A set whose value came whole cannot share a bind with the sets that went into LOBs.
                return fail(Error::General);
            }
            continue;
        }
        std::copy(column.locators[row].begin(), column.locators[row].end(),
                  block.values.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * lobLocatorSize));
        block.indicators[row] = 0;
        block.lengths[row] = static_cast<std::uint16_t>(lobLocatorSize);
        typed = typed != nullptr ? typed : column.lobs[row].get();
    }
    if (column.outputLob != nullptr) {
        // The locators that come back are of the parameter's own type and character set.
        column.outputLob->owner = &cursor;
        typed = column.outputLob.get();
    }
    return bindToCursor(cursor, position, block.values.data(), block.elementSize, block.oracleType, block.bind,
                        block.indicators.data(), block.lengths.data(), typed);
}

Status OracleParameterBinder::sendArrays(SQLUSMALLINT number) {
    const auto applicationNumber = static_cast<SQLUSMALLINT>(number + (statement_.prepared.hasReturnValue ? 1 : 0));
    std::size_t& set = statement_.execution.setIndex;
    const std::size_t sets = std::max<SQLULEN>(statement_.apd().arraySize, 1);
    std::size_t row = 0;
    rowSets_.clear();
    for (set = 0; set < sets; ++set) {
        if (isSetIgnored(statement_, set)) {
            continue;
        }
        rowSets_.push_back(set);
        ParameterValue value;
        const Status read = readParameter(statement_, applicationNumber, value);
        if (failed(read)) {
            set = 0;
            return read;
        }
        const Status sent = sendValue(number, row++, value.data, value.length);
        if (failed(sent)) {
            set = 0;
            return sent;
        }
    }
    set = 0;
    return Status::Ok;
}

TTCBind*& OracleParameterBinder::slotAt(TTCStmt& cursor, std::uint32_t position) {
    if (entriesOf_ != &cursor || cursor.binds.size() < slots_.size()) {
        slots_.clear();
        entriesOf_ = &cursor;
    }
    if (slots_.size() < position) {
        slots_.resize(position, nullptr);
    }
    return slots_[position - 1];
}

Status OracleParameterBinder::bindToCursor(TTCStmt& cursor, std::uint32_t position, std::byte* data,
                                           std::uint32_t length, OracleType type, TTCBind*& entry,
                                           std::int16_t* indicators, std::uint16_t* lengths, TTCLob* lob) {
    TTCBind*& slot = slotAt(cursor, position);
    for (;;) {
        const TTCStatus status =
            cursor.bindParameter(slot, position, data, length, type, indicators, lengths, lob, nullptr);
        const std::int32_t checked = statement_.checkTtcResult(status);
        if (checked == statusValue(TTCStatus::WouldBlock)) {
            continue;
        }
        if (checked != 0) {
            return Status::Failed;
        }
        entry = slot;
        return Status::Ok;
    }
}

namespace {

/// Writes a value into its element behind the length prefix of its type, in host order: one byte for a NUMBER, two
/// for VARCHAR and VARRAW, four for the LONG kinds and named types.
std::size_t storeElement(OracleType type, std::byte* element, ByteView value) {
    const std::size_t prefix = type == OracleType::Object ? sizeof(std::uint32_t) : valuePrefixSize(type);
    if (prefix == sizeof(std::uint32_t)) {
        const auto length = static_cast<std::uint32_t>(value.size());
        std::memcpy(element, &length, sizeof length);
    } else if (prefix == sizeof(std::uint16_t)) {
        const auto length = static_cast<std::uint16_t>(value.size());
        std::memcpy(element, &length, sizeof length);
    } else if (prefix == sizeof(std::uint8_t)) {
        element[0] = static_cast<std::byte>(value.size());
    }
    std::copy(value.begin(), value.end(), element + prefix);
    return prefix + value.size();
}

/// Whether a value that comes back in a bind of this type may be as long as the application's buffer lets it be;
/// the other types come back in an element of their own size.
bool takesVaryingOutput(OracleType type) {
    switch (type) {
    case OracleType::Varchar2:
    case OracleType::Varchar:
    case OracleType::Char:
    case OracleType::CharZ:
    case OracleType::Long:
    case OracleType::VarRaw:
    case OracleType::Raw:
    case OracleType::LongRaw:
    case OracleType::Object:
        return true;
    default:
        return false;
    }
}

std::size_t prefixOf(OracleType type) {
    return type == OracleType::Object ? sizeof(std::uint32_t) : valuePrefixSize(type);
}

} // namespace

bool OracleParameterBinder::bindStands(const TTCStmt& cursor, std::uint32_t position,
                                       const OracleBindBlock& block) const {
    // The entry that the cursor holds at the position must still be this parameter's, over its buffers as they are:
    // a new text, a reset or another cursor leaves none, and a buffer that moved needs the bind again.
    if (block.bind == nullptr || entriesOf_ != &cursor || position > cursor.binds.size() ||
        cursor.binds[position - 1].get() != block.bind) {
        return false;
    }
    const TTCBind& entry = *block.bind;
    return entry.buffer == block.values.data() && entry.bufferLength == block.elementSize &&
           entry.oracleType == block.oracleType && entry.indicators == block.indicators.data() &&
           entry.lengths == block.lengths.data();
}

Status OracleParameterBinder::bindColumn(TTCStmt& cursor, std::uint32_t position, Column& column,
                                         OracleBindBlock& block, std::uint32_t rows, bool reusable) {
    constexpr std::int32_t firstVersionKeepingBinds = 81000;
    const OracleType type = column.form.type == OracleType::None ? OracleType::Varchar2 : column.form.type;
    const std::size_t prefix = prefixOf(type);
    // Every row takes an element of one size, from one index for its value, indicator and length.
    const std::size_t room = takesVaryingOutput(type) ? column.outputRoom : 0;
    std::size_t element =
        std::max<std::size_t>({std::size_t{1}, room != 0 ? prefix + room : 0, column.form.elementSize});
    for (std::uint32_t row = 0; row < rows && row < column.values.size(); ++row) {
        if (column.values.holds(row)) {
            element = std::max(element, prefix + column.values.at(row).size());
        }
    }
    // Values that fit the elements of the buffer that the parameter was last bound with go into it, where it is; a
    // value that grows, another type or another number of rows takes a buffer of its own and a new bind.
    const bool fits = reusable && block.oracleType == type && block.elementSize >= element &&
                      block.values.size() == std::size_t{block.elementSize} * rows && block.indicators.size() == rows &&
                      block.lengths.size() == rows;
    const bool stands = fits && statement_.oracle().connData.serverVersion >= firstVersionKeepingBinds &&
                        bindStands(cursor, position, block);
    if (fits) {
        element = block.elementSize;
        std::fill(block.values.begin(), block.values.end(), std::byte{0});
    } else {
        block.elementSize = static_cast<std::uint32_t>(element);
        block.values.assign(element * rows, std::byte{0});
    }
    block.oracleType = type;
    // The arrays keep their size, so their storage stays where the bind points.
    block.indicators.assign(rows, nullIndicator);
    block.lengths.assign(rows, 0);
    for (std::uint32_t row = 0; row < rows && row < column.values.size(); ++row) {
        if (column.values.holds(row)) {
            const std::size_t stored =
                storeElement(block.oracleType, block.values.data() + std::size_t{row} * element, column.values.at(row));
            block.indicators[row] = 0;
            block.lengths[row] = static_cast<std::uint16_t>(std::min<std::size_t>(stored, UINT16_MAX));
        }
    }
    if (!stands) {
        RETURN_IF_FAILED(bindToCursor(cursor, position, block.values.data(), block.elementSize, block.oracleType,
                                      block.bind, block.indicators.data(), block.lengths.data()));
    }
    if (column.form.charsetForm == 2) {
        block.bind->charsetForm = 2;
        block.bind->charsetId = static_cast<std::uint16_t>(statement_.oracle().connData.nationalCharsetId);
    }
    if (block.oracleType == OracleType::Object && !column.typeId.empty()) {
        const std::size_t length = std::min(column.typeId.size(), block.bind->typeId.size());
        std::copy_n(column.typeId.begin(), length, block.bind->typeId.begin());
        block.bind->typeIdLength = static_cast<std::uint32_t>(length);
    }
    if (block.bind->rowLengths) {
        for (std::uint32_t row = 0; row < rows && row < block.bind->rowLengthCount; ++row) {
            block.bind->rowLengths[row] =
                column.values.holds(row) ? static_cast<std::uint32_t>(prefix + column.values.at(row).size()) : 0;
        }
    }
    return Status::Ok;
}

Status OracleParameterBinder::bindLiteral(TTCStmt& cursor, DeferredLobParam& literal) {
    if (literal.oracleType == OracleType::Clob || literal.oracleType == OracleType::Blob ||
        literal.oracleType == OracleType::None) {
        return bindLiteralAsLob(cursor, literal);
    }
    // A literal for a LONG or LONG RAW column goes as a LONG of the session's code page, or a LONG RAW of its bytes.
    if (literal.oracleType == OracleType::LongRaw || literal.oracleType == OracleType::LongVarRaw) {
        literal.convertedValue = literal.value;
        literal.oracleType = OracleType::LongRaw;
    } else {
        const std::size_t units = literal.value.size() / sizeof(char16_t);
        literal.convertedValue.resize(units * expansionPerByte + 1);
        std::size_t length = 0;
        const SqlDescription description{SQL_LONGVARCHAR, 0, 0, false, literal.paramNumber};
        RETURN_IF_FAILED(
            convertCToSql(statement_.conversionContext(), SQL_C_WCHAR, description, ByteView(literal.value),
                          ValueTarget::text(ByteSpan(literal.convertedValue), statement_.sessionCodePage()), length));
        literal.convertedValue.resize(length);
        literal.oracleType = OracleType::Long;
    }
    std::vector<std::byte> element(sizeof(std::uint32_t) + literal.convertedValue.size());
    storeElement(literal.oracleType, element.data(), ByteView(literal.convertedValue));
    literal.convertedValue = std::move(element);
    return bindToCursor(cursor, literal.paramNumber, literal.convertedValue.data(),
                        static_cast<std::uint32_t>(literal.convertedValue.size()), literal.oracleType,
                        literal.bindEntry);
}

Status OracleParameterBinder::bindLiteralAsLob(TTCStmt& cursor, DeferredLobParam& literal) {
    // A text literal fills a temporary CLOB, a binary one a temporary BLOB, and the bind takes its locator.
    const bool binary = literal.oracleType == OracleType::Blob;
    const TTCConnData& session = statement_.oracle().connData;
    const std::uint8_t form = binary ? 0 : literal.charsetForm == 2 ? 2 : 1;
    const auto charsetId = static_cast<std::uint16_t>(binary      ? 0
                                                      : form == 2 ? session.nationalCharsetId
                                                                  : session.serverCharsetId);
    if (literal.lob != nullptr && statement_.ttcCursor != nullptr) {
        // The last execution's temporary LOB of this literal.
        ignoreOutcome(repeatWhileBlocked(
            [&] { return statement_.ttcCursor->freeTemporaryLob(literal.lob.get(), literal.locator); }));
    }
    ZoLobSink sink;
    RETURN_IF_FAILED(sink.init());
    RETURN_IF_FAILED(sink.open(statement_.oracle(), cursor, form, charsetId, std::move(literal.lob), literal.locator));
    std::vector<std::byte> converted;
    if (binary) {
        converted = literal.value;
    } else {
        const std::size_t units = literal.value.size() / sizeof(char16_t);
        converted.resize(std::max<std::size_t>(units * expansionPerByte, 1));
        std::size_t length = 0;
        const SqlDescription description{SQL_WLONGVARCHAR, 0, 0, false, literal.paramNumber};
        const Status status =
            convertCToSql(statement_.conversionContext(), SQL_C_WCHAR, description, ByteView(literal.value),
                          ValueTarget::text(ByteSpan(converted), sink.lob()->dataCodePage), length);
        if (failed(status)) {
            ignoreOutcome(sink.close());
            return status;
        }
        converted.resize(length);
    }
    if (failed(sink.writeData(ByteView(converted), false))) {
        ignoreOutcome(sink.close());
        return Status::Failed;
    }
    literal.lob = sink.takeLob();
    literal.oracleType = binary ? OracleType::Blob : OracleType::Clob;
    return bindToCursor(cursor, literal.paramNumber, literal.locator.data(), static_cast<std::uint32_t>(lobLocatorSize),
                        literal.oracleType, literal.bindEntry, nullptr, nullptr, literal.lob.get());
}

Status OracleParameterBinder::deliverOutputs() {
    const std::size_t count = statement_.getParamCount();
    const SQLUSMALLINT shift = statement_.prepared.hasReturnValue ? 1 : 0;
    ExecutionProgress& progress = statement_.execution;
    const std::size_t currentSet = progress.setIndex;
    Status outcome = Status::Ok;
    for (SQLUSMALLINT number = 1; number <= count && number <= columns_.size() && succeeded(outcome); ++number) {
        auto& record = static_cast<Or8IPDRecord&>(statement_.getParamRecord(number));
        const OracleBindBlock& block = record.bindBlock;
        if (record.effectiveParameterType == SQL_PARAM_INPUT || block.bind == nullptr || block.indicators.empty()) {
            continue;
        }
        const auto applicationNumber = static_cast<SQLUSMALLINT>(number + shift);
        const SQLSMALLINT cType = record.getBoundCType();
        const std::size_t prefix = prefixOf(block.oracleType);
        const std::int32_t codePage = columns_[number - 1U].form.valueCodePage != 0
                                          ? columns_[number - 1U].form.valueCodePage
                                          : statement_.sessionCodePage();
        // A whole array came back row by row; a single set goes to the set at hand.
        const std::size_t rows = block.indicators.size();
        for (std::size_t row = 0; row < rows && succeeded(outcome); ++row) {
            if (rows > 1) {
                // Ignored sets took no row.
                progress.setIndex = row < rowSets_.size() ? rowSets_[row] : row;
            }
            if (block.indicators[row] == nullIndicator) {
                outcome = statement_.convertToBoundParameter(applicationNumber, std::nullopt);
                continue;
            }
            const std::size_t start = row * block.elementSize;
            if (block.elementSize < prefix || start + block.elementSize > block.values.size()) {
                outcome = fail(Error::General);
                break;
            }
            const ErrorMark mark;
            // A LOB is read only as far as the buffer goes, so a cut one streams too.
            const bool lob = isLobType(block.oracleType) && columns_[number - 1U].outputLob != nullptr;
            if (block.oracleType == OracleType::Object && columns_[number - 1U].outputLob != nullptr) {
                bool whole = true;
                outcome = deliverXmlOutput(applicationNumber, *columns_[number - 1U].outputLob,
                                           ByteView(block.values.data() + start, block.elementSize), block.lengths[row],
                                           whole);
                if (succeeded(outcome) && !whole && containsCondition(mark.since(), Error::DataTruncated)) {
                    // What the buffer did not take was not read: its length is not known.
                    const BoundElement element = statement_.apd().record(applicationNumber).element(progress.setIndex);
                    if (element.octetLength != nullptr) {
                        storeUnaligned<SQLLEN>(element.octetLength, SQL_NO_TOTAL);
                    }
                }
                continue;
            }
            if (lob) {
                outcome = deliverLobOutput(applicationNumber, *columns_[number - 1U].outputLob,
                                           ByteView(block.values.data() + start, block.elementSize));
            } else {
                const std::size_t length = std::min<std::size_t>(block.lengths[row], block.elementSize - prefix);
                outcome = deliverOutputValue(statement_, applicationNumber, cType, block.oracleType, codePage,
                                             ByteView(block.values.data() + start + prefix, length));
            }
            if (succeeded(outcome) && (lob || streamsOutput(cType, record.type)) &&
                containsCondition(mark.since(), Error::DataTruncated)) {
                // Text and bytes go as a stream into the buffer, which learns no total once it is full.
                const BoundElement element = statement_.apd().record(applicationNumber).element(progress.setIndex);
                if (element.octetLength != nullptr) {
                    storeUnaligned<SQLLEN>(element.octetLength, SQL_NO_TOTAL);
                }
                appendTextToLastError(ParamsMessage::WhileSendingParameter) << applicationNumber;
            }
        }
    }
    progress.setIndex = currentSet;
    return outcome;
}

Status OracleParameterBinder::deliverXmlOutput(SQLUSMALLINT applicationNumber, TTCLob& lob, ByteView element,
                                               std::uint16_t length, bool& whole) {
    // The engine leaves the image's payload in the element: the length 1 marks an empty image, 2 one whose payload
    // is the locator of a CLOB that holds the text; any other length is that of the text itself.
    constexpr std::uint16_t emptyImage = 1;
    constexpr std::uint16_t locatorImage = 2;
    whole = true;
    const std::int32_t codePage = statement_.sessionCodePage();
    if (length == emptyImage) {
        return statement_.convertToBoundParameter(applicationNumber, ValueSource::text({}, codePage));
    }
    if (length == locatorImage && element.size() >= 2) {
        const std::size_t declared =
            (std::to_integer<std::size_t>(element[0]) << 8U | std::to_integer<std::size_t>(element[1])) + 2;
        if (declared > 2 && declared <= std::min<std::size_t>(element.size(), lobLocatorSize)) {
            return deliverLobOutput(applicationNumber, lob, element.first(declared), &whole);
        }
    }
    const std::size_t stored = std::min<std::size_t>(length, element.size());
    const ErrorMark mark;
    RETURN_IF_FAILED(
        statement_.convertToBoundParameter(applicationNumber, ValueSource::text(element.first(stored), codePage)));
    if (stored == element.size()) {
        // Text that fills the whole element may have gone on beyond it: the application learns that it was cut.
        whole = false;
        if (!containsCondition(mark.since(), Error::DataTruncated)) {
            warn(Error::DataTruncated);
        }
    }
    return Status::Ok;
}

Status OracleParameterBinder::deliverLobOutput(SQLUSMALLINT applicationNumber, TTCLob& lob, ByteView locator,
                                               bool* whole) {
    TTCStmt* cursor = statement_.ttcCursor.get();
    if (cursor == nullptr) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    const bool text = lob.lobType == OracleType::Clob || lob.lobType == OracleType::Object;
    std::int32_t codePage = lobRawBytes;
    // Each locator that comes back tells its own data form.
    lob.needsVaryingWidth = TTCLob::varyingWidthUnknown;
    if (text) {
        codePage = clobDataCodePage(lob, locator, lob.dataCodePage, statement_.oracle().connData.serverVersion,
                                    cursor->server().byteOrder == 1);
        if (lob.needsVaryingWidth == 1) {
            // Varying-width data are asked for in a form that converts.
            codePage = lob.dataCodePage == codePageUtf16Le ? codePageUtf16Le : codePageUtf8;
        }
    } else {
        lob.needsVaryingWidth = 0;
    }
    ZoLobSource source;
    RETURN_IF_FAILED(source.open(statement_.oracle(), *cursor, lob, locator, codePage));
    // The application's buffer takes at most its length; what is read beyond it only shows that the value is cut.
    const SQLLEN buffer =
        applicationNumber <= statement_.apd().count() ? statement_.apd().record(applicationNumber).octetLength : 0;
    const std::size_t wanted =
        (static_cast<std::size_t>(std::max<SQLLEN>(buffer, 0)) + 1) * maximumBytesPerCharacter + scalarTextRoom;
    std::vector<std::byte> value;
    bool more = true;
    while (more && value.size() < wanted) {
        ByteView piece;
        if (failed(source.getData(piece, more))) {
            source.freeMemory();
            return Status::Failed;
        }
        value.insert(value.end(), piece.begin(), piece.end());
    }
    source.freeMemory();
    if (whole != nullptr) {
        *whole = !more;
    }
    if (more && text) {
        value.resize(characterBoundary(ByteView(value), codePage));
    }
    const ValueSource read = text ? ValueSource::text(ByteView(value), codePage) : ValueSource::binary(ByteView(value));
    return statement_.convertToBoundParameter(applicationNumber, read);
}

void OracleParameterBinder::countSkippedSets(SendMode mode, std::size_t row) {
    if (mode == SendMode::WholeValue) {
        setsSent_ = std::max(setsSent_, static_cast<std::uint32_t>(row + 1));
        return;
    }
    std::uint32_t sets = 0;
    for (std::size_t set = 0; set < std::max<SQLULEN>(statement_.apd().arraySize, 1); ++set) {
        sets += isSetIgnored(statement_, set) ? 0 : 1;
    }
    setsSent_ = sets;
}

Status OracleParameterBinder::convertSkippedSets() {
    setsSkipped_ = false;
    const auto count = static_cast<SQLUSMALLINT>(statement_.getParamCount());
    if (columns_.size() < count) {
        columns_.resize(count);
    }
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        RETURN_IF_FAILED(sendArrays(number));
    }
    return Status::Ok;
}

Status OracleParameterBinder::bindAll(TTCStmt& cursor, std::uint32_t rows) {
    if (setsSkipped_) {
        // The array was kept for a load that did not run.
        RETURN_IF_FAILED(convertSkippedSets());
    }
    if (!statement_.deferredLobParams.empty() && !statement_.longColumnParam &&
        failed(statement_.analyseTargetColumns())) {
        // Without the target columns every literal goes into a LOB of its kind.
        statement_.longColumnParam = 0;
    }
    cursor.paramArraySize = std::max<std::uint32_t>(rows, 1);
    const std::size_t count = statement_.getParamCount();
    if (columns_.size() < count) {
        columns_.resize(count);
    }
    // The cursor takes its binds in the order of the text's markers, literals among the parameters.
    struct Marker {
        std::uint32_t position;
        std::size_t parameter;
        DeferredLobParam* literal;
    };
    std::vector<Marker> markers;
    markers.reserve(count + statement_.deferredLobParams.size());
    for (std::size_t number = 1; number <= count; ++number) {
        markers.push_back({bindPositionOf(static_cast<SQLUSMALLINT>(number)), number, nullptr});
    }
    for (DeferredLobParam& literal : statement_.deferredLobParams) {
        markers.push_back({literal.paramNumber, 0, &literal});
    }
    std::sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.position < b.position; });
    for (const Marker& marker : markers) {
        if (marker.position == 0) {
            // A defaulted argument that left the call, or a function's REF CURSOR result: nothing to bind.
            continue;
        }
        if (marker.literal != nullptr) {
            RETURN_IF_FAILED(bindLiteral(cursor, *marker.literal));
            continue;
        }
        auto& record =
            static_cast<Or8IPDRecord&>(statement_.getParamRecord(static_cast<SQLUSMALLINT>(marker.parameter)));
        if (Column& column = columns_[marker.parameter - 1];
            (!column.lobs.empty() || column.outputLob != nullptr) && column.form.type != OracleType::Object) {
            RETURN_IF_FAILED(bindLobColumn(cursor, marker.position, column, record.bindBlock, cursor.paramArraySize));
            continue;
        }
        // A long value is bound at every execution; any other keeps a bind that still fits.
        RETURN_IF_FAILED(bindColumn(cursor, marker.position, columns_[marker.parameter - 1], record.bindBlock,
                                    cursor.paramArraySize, !isLongSqlType(record.type)));
    }
    return Status::Ok;
}

} // namespace vantorel
