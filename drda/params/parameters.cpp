/*
 * Carries parameter values from the application into their descriptors and output values back into
 * the bound buffers. A send finds or makes the descriptor, reads the binding, derives or refreshes
 * the description and then stores a NULL, a whole value or a piece; each step relies on what the
 * earlier ones set. Pieces of one value are joined through the store and converter in the
 * descriptor and the hexadecimal carry in the host, because each call works with a new send
 * object. For a collected parameter array, the first value of a set first writes the set before
 * it. Outputs pass through a common source form, except DECFLOAT values that can be written
 * directly.
 */
#include "drda/params/parameters.h"

#include "drda/connection/connection.h"
#include "drda/statement/output_values.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/type_tables.h"
#include "drda/types/value_codecs.h"
#include "drda/wire/ccsid_text.h"
#include "framework/convert/conversion_settings.h"
#include "framework/convert/data_types.h"
#include "framework/diag/error_codes.h"
#include "framework/diag/errors.h"
#include "framework/params/bound_value.h"
#include "framework/statement/statement.h"
#include "support/codepage/code_pages.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace vantorel {
namespace {

constexpr std::uint8_t decfloat34Digits = 34;
/// The most bytes that one character of any code page takes.
constexpr std::size_t widestCharacter = 4;
/// The room that every text conversion has beyond its characters: a terminator of any width.
constexpr std::size_t terminatorRoom = 4;
constexpr std::uint16_t returnValueSize = 10;
constexpr std::uint16_t timestampSizeBelowNanoseconds = 26;
constexpr std::uint8_t timestampDigitsBelowNanoseconds = 6;
constexpr std::uint16_t firstNanosecondLevel = 10;
constexpr std::uint8_t timestampAsTextPrecision = 30;
constexpr std::uint16_t decfloatDescribedSize = 53;

bool isBinarySqlType(SQLSMALLINT sqlType) {
    return sqlType == SQL_BINARY || sqlType == SQL_VARBINARY || sqlType == SQL_LONGVARBINARY;
}

bool isTimestampSqlType(SQLSMALLINT sqlType) {
    return sqlType == SQL_TYPE_TIMESTAMP || sqlType == SQL_TIMESTAMP;
}

/// The code page in which the descriptor holds its text: UTF-16 as on the wire, big-endian, else the CCSID's page.
std::int32_t heldTextCodePage(const DrdaDescriptor& descriptor) {
    // The override CCSID, where there is one, wins over the descriptor's own, so that the text is
    // converted into the page under which the server will read it.
    const std::uint16_t ccsid = descriptor.binaryCcsid != 0 ? descriptor.binaryCcsid : descriptor.ccsid;
    if (isUtf16Ccsid(ccsid)) {
        return codePageUtf16Be;
    }
    if (fdocaPlainCode(descriptor.drdaType) == fdocaCode(FdocaType::Timestamp)) {
        return codePageWindows1252;
    }
    return drdaCcsidToCodePage(ccsid, BlankMark::Plain);
}

/// The code page of the application's text of the C type.
std::int32_t applicationCodePage(BaseStatement& statement, SQLSMALLINT cType) {
    const ConversionSettings& settings = statement.conversionSettings();
    return cType == SQL_C_WCHAR ? settings.wideCodePage : settings.applicationCodePage;
}

/// The column into which a value goes when the server described its parameter: the described type, which need not
/// be the binding's, so that the value takes that type's range and form; character types hold bytes where the
/// descriptor does.
void serverTypedColumn(const NrqConnection& connection, const DrdaDescriptor& descriptor, SqlDescription& column) {
    ParameterDescription described;
    nrqDescribeParameter(connection, descriptor, described);
    column.sqlType = described.type;
    column.size = described.size;
    column.scale = described.decimalDigits;
    // The description may say VARCHAR while the descriptor holds bytes. The column then becomes
    // VARBINARY, so that the conversion is asked for bytes, like the target it fills, and not for
    // text in some code page.
    if (descriptor.valueType() != ValueKind::Bytes) {
        return;
    }
    switch (column.sqlType) {
    case SQL_CHAR:
        column.sqlType = SQL_BINARY;
        break;
    case SQL_VARCHAR:
        column.sqlType = SQL_VARBINARY;
        break;
    case SQL_LONGVARCHAR:
        column.sqlType = SQL_LONGVARBINARY;
        break;
    default:
        break;
    }
}

/// One send of one parameter, over the steps of its description and its value.
class ParameterSend {
public:
    ParameterSend(NrqParameterHost& host, SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode)
        : host_(host), statement_(host.baseStatement()), record_(statement_.getParamRecord(number)), number_(number),
          data_(data), length_(length), mode_(mode) {}

    Status run();

private:
    Status findDescriptor();
    void readInput();
    void applyCastType();
    void describe();
    void refresh();
    Status sendNull();
    Status startPieces();
    Status writePiece(bool last);
    Status discardPieces();
    Status sendWhole();
    Status sendDecfloat();
    Status convertValue();
    Status convertInto(ValueTarget target, std::size_t& converted);
    NrqParameterSession& session();

    // Members are initialised in the order of their declaration: record_ is looked up through
    // statement_, and statement_ through host_, so these three must keep this order.
    NrqParameterHost& host_;
    BaseStatement& statement_;
    BaseIPDRecord& record_;
    const SQLUSMALLINT number_;
    const void* data_;
    SQLLEN length_;
    SendMode mode_;
    NrqParameterInput input_;
    // Null until findDescriptor() has succeeded; the later steps use it without a check. The
    // statement request's descriptor array owns the object.
    DrdaDescriptor* descriptor_ = nullptr;
    // Set by describe() only. A send that merely refreshes its description leaves it false, and a
    // whole value then goes through sendWhole().
    bool spoolWhole_ = false;
};

NrqParameterSession& ParameterSend::session() {
    // Read on first use and then shared by the sends of this host until nrqResetParameterState()
    // drops it. A connection setting that changes in between is not seen before that.
    if (!host_.params.session) {
        host_.params.session = nrqParameterSession(host_.nrqConnection());
    }
    return *host_.params.session;
}

/// Whether a descriptor that the server described converts this binding as it converted the last one.
bool keepsDescription(DrdaDescriptor& descriptor, const BaseIPDRecord& record) {
    // The mark is used up by this one look. The first send after an unbinding compares the types,
    // and later sends keep the descriptor without comparing, so that a changed binding is then a
    // matter for needsDerivation().
    if (!std::exchange(descriptor.unboundSinceDescribed, false)) {
        return true;
    }
    return record.getBoundCType() == descriptor.boundCType && record.type == descriptor.boundSqlType;
}

Status ParameterSend::findDescriptor() {
    std::size_t index = 0;
    DrdaStatementRequest& request = host_.parameterRequest(number_, index);
    descriptor_ = request.descriptors.at(index);
    if (descriptor_ != nullptr && keepsDescription(*descriptor_, record_)) {
        return Status::Ok;
    }
    std::unique_ptr<DrdaDescriptor> made;
    RETURN_IF_FAILED(catchOutOfMemory([&] { made = std::make_unique<DrdaDescriptor>(&request); }));
    // The pointer is taken before ownership moves into the array. If placing fails, run() returns
    // at once and the pointer is not used again.
    descriptor_ = made.get();
    return request.descriptors.place(index, std::move(made));
}

void ParameterSend::readInput() {
    input_.sqlType = record_.type;
    input_.cType = record_.getBoundCType();
    input_.length = length_;
    input_.parameterType = record_.effectiveParameterType;
    input_.ipdLength = record_.length;
    // A record without a column size from the binding falls back on its descriptor length, so the
    // derivation sees 0 only when both are 0.
    input_.boundColumnSize = record_.boundColumnSize != 0 ? record_.boundColumnSize : record_.length;
    input_.precision = record_.precision;
    input_.scale = record_.scale;
    input_.wholeValue = mode_ == SendMode::WholeValue;
    input_.firstPiece = mode_ == SendMode::FirstPiece;
    input_.overrideCcsid = descriptor_->binaryCcsid;
    descriptor_->bindingRecord = &record_;
    // These overwrite the types of the previous binding, which keepsDescription() compares. They
    // may therefore be stored only after findDescriptor() has chosen the descriptor.
    descriptor_->boundCType = input_.cType;
    descriptor_->boundSqlType = input_.sqlType;
}

void ParameterSend::applyCastType() {
    const CastParameterType* const cast = host_.castParameter(number_);
    if (cast == nullptr) {
        return;
    }
    // A cast to VARCHAR or INTEGER replaces the application's SQL type before the description is
    // derived; other cast types leave it alone. The length of a VARCHAR cast cannot be set yet,
    // because the derivation would decide it again, so describe() does that afterwards.
    if (cast->sqldaType == static_cast<std::uint16_t>(SqldaType::VarChar)) {
        input_.sqlType = SQL_VARCHAR;
    } else if (cast->sqldaType == static_cast<std::uint16_t>(SqldaType::Integer)) {
        input_.sqlType = SQL_INTEGER;
        descriptor_->boundSqlType = SQL_INTEGER;
    }
}

void ParameterSend::describe() {
    // A type of 0 means that nothing has described the descriptor yet. This has to be read before
    // the derivation fills the type in.
    const bool fresh = descriptor_->drdaType == 0;
    // From here on the description comes from the binding. Without clearing the flag,
    // convertInto() would convert for the server's type and sendWhole() would not turn an overlong
    // text into a LOB.
    descriptor_->driverFlags &= ~drdaTypedByServer;
    const NrqDerivation derivation = deriveParameterType(*descriptor_, input_, session(), fresh);
    spoolWhole_ = derivation.spoolAsFirstPiece;
    const CastParameterType* const cast = host_.castParameter(number_);
    if (cast != nullptr && cast->sqldaType == static_cast<std::uint16_t>(SqldaType::VarChar)) {
        descriptor_->length = cast->length;
    }
}

void ParameterSend::refresh() {
    if (isCharacterSqlType(input_.sqlType) && descriptor_->binaryCcsid != 0 && descriptor_->valueDrdaType != 0) {
        descriptor_->drdaType = descriptor_->valueDrdaType;
    }
    if (isCharacterSqlType(input_.sqlType)) {
        // A negated code page keeps its bits in the unsigned field: -37 is held as 4294967259 and
        // reads as -37 again when cast back.
        descriptor_->boundCodePage = static_cast<std::uint32_t>(parameterCodePage(*descriptor_));
    }
    // The declared length of the first set covers the longest that the application's buffers can hold; a type that
    // the server described keeps the length it gave.
    const bool typedByServer = (descriptor_->driverFlags & drdaTypedByServer) != 0;
    if (!typedByServer && statement_.execution.setIndex == 0 && length_ != SQL_NULL_DATA && length_ != 0) {
        SQLLEN grown = 0;
        switch (input_.sqlType) {
        case SQL_LONGVARBINARY:
        case SQL_VARBINARY:
        case SQL_BINARY:
        case SQL_LONGVARCHAR:
        case SQL_CHAR:
        case SQL_VARCHAR:
            grown = record_.length;
            break;
        case SQL_WLONGVARCHAR:
        case SQL_WVARCHAR:
        case SQL_WCHAR:
            // The record's length is taken as it is for UTF-16 and halved for UTF-8, so a length
            // of 100 counts as 100 or as 50.
            grown = session().wideIsUtf16 ? record_.length : record_.length / 2;
            break;
        default:
            break;
        }
        // The length only grows. With 40 declared, a record length of 100 makes it 100 and one of
        // 10 leaves 40; a negative length counts as 0, and 70000 is held to 65535, the most that
        // the 16-bit field takes.
        descriptor_->length = std::max<std::uint16_t>(descriptor_->length,
                                                      static_cast<std::uint16_t>(std::clamp<SQLLEN>(grown, 0, 0xFFFF)));
    }
}

Status ParameterSend::sendNull() {
    DrdaDescriptor& descriptor = *descriptor_;
    descriptor.isNull = true;
    descriptor.inStore = false;
    descriptor.storeLength = 0;
    // A NULL is not left with a declared length of 0; it goes with the smallest length above that.
    if (descriptor.length == 0) {
        descriptor.length = 1;
    }
    // A NULL for a DOUBLE is retyped just as sendDecfloat() retypes a value, so that the parameter
    // has the same type whether or not a value is given. The room for the value is reserved
    // although it stays unused.
    if (takesDecfloatTyping(input_, session(), true) &&
        fdocaPlainCode(descriptor.drdaType) == fdocaCode(FdocaType::Float8)) {
        typeAsDecfloat(descriptor);
        return descriptor.reserveValue(nrqDecfloat34Length);
    }
    return Status::Ok;
}

Status ParameterSend::startPieces() {
    DrdaDescriptor& descriptor = *descriptor_;
    RETURN_IF_FAILED(descriptor.prepareStore(drdaStoreBlockSize(host_.nrqConnection().nrq.longDataCacheSize)));
    // A converter writes into the store it was made for and may still hold state of the last
    // value, so each new value makes its own. The hexadecimal carry is cleared for the same
    // reason.
    descriptor.converter.reset();
    host_.params.hexPieces.start();
    return Status::Ok;
}

Status ParameterSend::writePiece(bool last) {
    DrdaDescriptor& descriptor = *descriptor_;
    // A continuation or an end that finds no store opens one here, so that an end without any
    // piece before it still produces an empty value.
    if (descriptor.store == nullptr) {
        RETURN_IF_FAILED(startPieces());
    }
    SQLLEN length = length_;
    // A negative length such as SQL_NTS is resolved to a real one first. SQL_NULL_DATA, a null
    // pointer or a length of 0 leaves the piece empty, which still lets a last call close the
    // converter or the hexadecimal digits.
    if (data_ != nullptr && length < 0 && length != SQL_NULL_DATA) {
        RETURN_IF_FAILED(resolveInputLength(statement_.connection(), number_, input_.cType, data_, length));
    }
    const ByteView piece =
        data_ != nullptr && length > 0 ? bytesOf(data_, static_cast<std::size_t>(length)) : ByteView{};
    if (descriptor.valueType() == ValueKind::Text) {
        const std::int32_t from = applicationCodePage(statement_, input_.cType);
        const std::int32_t to = heldTextCodePage(descriptor);
        if (isTextCType(input_.cType) && from != to) {
            // Made with the first piece and kept in the descriptor, since the next piece arrives
            // in another send object. When both code pages are the same, no converter is made and
            // the text is stored unchanged further down.
            if (descriptor.converter == nullptr) {
                RETURN_IF_FAILED(catchOutOfMemory([&] {
                    descriptor.converter = std::make_unique<ZoBlkTmpFileConverter>(from, to, *descriptor.store);
                }));
                RETURN_IF_FAILED(descriptor.converter->reset(0));
            }
            return descriptor.converter->convert(piece, descriptor.storeLength,
                                                 last ? TextPiece::Last : TextPiece::More);
        }
    } else if (isTextCType(input_.cType)) {
        std::vector<std::byte> decoded;
        // Text given for a value held as bytes is read as hexadecimal digits. Wide text under a
        // UTF-8 setting has digits of one byte, so it takes the narrow decoder in spite of its C
        // type.
        const bool wide = input_.cType == SQL_C_WCHAR && statement_.conversionSettings().wideCodePage != codePageUtf8;
        NrqHexPieces& hex = host_.params.hexPieces;
        RETURN_IF_FAILED(wide ? hex.decodeWide(piece, last, decoded) : hex.decode(piece, last, decoded));
        RETURN_IF_FAILED(descriptor.store->write(descriptor.storeLength, decoded));
        // Counts decoded bytes, not digits: a piece "ABC" that is not the last adds 1, and its C
        // is added with the next piece.
        descriptor.storeLength += decoded.size();
        return Status::Ok;
    }
    RETURN_IF_FAILED(descriptor.store->write(descriptor.storeLength, piece));
    // The length is also the offset of the next write, so it moves on only after this write has
    // succeeded.
    descriptor.storeLength += piece.size();
    return Status::Ok;
}

Status ParameterSend::discardPieces() {
    // The converter refers to the store, so it is released first.
    descriptor_->converter.reset();
    descriptor_->store.reset();
    descriptor_->inStore = false;
    descriptor_->storeLength = 0;
    return Status::Ok;
}

Status ParameterSend::convertInto(ValueTarget target, std::size_t& converted) {
    const ByteView value = bytesOf(data_, static_cast<std::size_t>(std::max<SQLLEN>(length_, 0)));
    const ErrorMark mark;
    SqlDescription column = record_.description(number_);
    // Bytes given for a type other than bytes are that type's value in its own layout, which only the application's
    // SQL type tells.
    const bool bytesOfBoundType = input_.cType == SQL_C_BINARY && !isBinarySqlType(input_.sqlType);
    if ((descriptor_->driverFlags & drdaTypedByServer) != 0 && !bytesOfBoundType) {
        serverTypedColumn(host_.nrqConnection(), *descriptor_, column);
    }
    if (succeeded(statement_.convertParameterToSql(number_, value, target, converted, column))) {
        return Status::Ok;
    }
    // A timestamp whose fraction the server cannot hold is a datetime overflow rather than a truncated text.
    if (isTimestampSqlType(input_.sqlType)) {
        const ZoError* const last = ZoErrorKeeper::getLastError();
        if (last != nullptr && last->sqlState() == sqlStateOf(Error::StringRightTruncated)) {
            // The truncation is removed before the overflow is raised, so that one value does not
            // leave both errors behind.
            ZoErrorKeeper::clearLastError();
            return fail(Error::DatetimeFieldOverflow);
        }
    }
    return Status::Failed;
}

Status ParameterSend::sendDecfloat() {
    DrdaDescriptor& descriptor = *descriptor_;
    // The type is set first because this is also reached with a descriptor still typed as FLOAT.
    // Infinities and NaNs are then looked for in the application's own form, and what is not
    // special goes through a digit record.
    typeAsDecfloat(descriptor);
    RETURN_IF_FAILED(descriptor.reserveValue(nrqDecfloat34Length));
    const ByteSpan decfloat = ByteSpan(descriptor.valueBuffer).first(nrqDecfloat34Length);
    const SQLLEN given = std::max<SQLLEN>(length_, 0);
    switch (input_.cType) {
    case SQL_C_WCHAR:
        if (statement_.conversionSettings().wideCodePage == codePageUtf16Le) {
            std::u16string text;
            // Only whole UTF-16 units count: 7 bytes give 3 units, and the odd byte is left out.
            RETURN_IF_FAILED(catchOutOfMemory([&] { text.resize(static_cast<std::size_t>(given) / 2); }));
            std::memcpy(text.data(), data_, text.size() * 2);
            if (drdaDecfloatSpecialFromTextW(decfloat, text, decfloat34Digits)) {
                return Status::Ok;
            }
            break;
        }
        // Wide text that is not UTF-16 is made of single bytes here, so it is read like narrow
        // text.
        [[fallthrough]];
    case SQL_C_CHAR:
        if (drdaDecfloatSpecialFromText(
                decfloat, std::string_view(static_cast<const char*>(data_), static_cast<std::size_t>(given)),
                decfloat34Digits)) {
            return Status::Ok;
        }
        break;
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        double number = 0;
        if (input_.cType == SQL_C_FLOAT) {
            float single = 0;
            std::memcpy(&single, data_, sizeof single);
            // Widening a float to a double keeps an infinity an infinity and a NaN a NaN, so one
            // test serves both C types.
            number = single;
        } else {
            std::memcpy(&number, data_, sizeof number);
        }
        if (const auto special = decfloatOfSpecialDouble(number)) {
            copyBytes(decfloat.data(), ByteView(*special));
            return Status::Ok;
        }
        break;
    }
    default:
        break;
    }
    DecimalDigitRecord record;
    std::size_t converted = 0;
    RETURN_IF_FAILED(convertInto(ValueTarget::of(record), converted));
    return drdaDigitsToDecfloat(decfloat, record);
}

Status ParameterSend::convertValue() {
    DrdaDescriptor& descriptor = *descriptor_;
    std::size_t converted = 0;
    // The type of the argument selects the target: passing an std::int16_t asks for a SMALLINT and
    // its range. The descriptor's value changes only after the conversion has succeeded.
    const auto intoInline = [&](auto number) -> Status {
        RETURN_IF_FAILED(convertInto(ValueTarget::of(number), converted));
        descriptor.inlineValue = number;
        return Status::Ok;
    };
    const auto intoBuffer = [&](ValueKind kind, std::size_t room, std::int32_t codePage) -> Status {
        RETURN_IF_FAILED(descriptor.reserveValue(room));
        const ValueTarget target{kind, descriptor.valueBuffer.data(), room, codePage};
        RETURN_IF_FAILED(convertInto(target, converted));
        // Text and bytes end where the conversion stopped, which may be well short of the room.
        // The fixed forms, such as a double or a date structure, fill their room exactly.
        descriptor.valueLength = kind == ValueKind::Text || kind == ValueKind::Bytes ? converted : room;
        return Status::Ok;
    };
    const std::size_t given = static_cast<std::size_t>(std::max<SQLLEN>(length_, 0));
    switch (fdocaPlainCode(descriptor.drdaType)) {
    case fdocaCode(FdocaType::SmallInt):
        return intoInline(std::int16_t{0});
    case fdocaCode(FdocaType::Integer):
        return intoInline(std::int32_t{0});
    case fdocaCode(FdocaType::Integer8):
        return intoInline(std::int64_t{0});
    case fdocaCode(FdocaType::Float8):
        return intoBuffer(ValueKind::Double, sizeof(double), 0);
    case fdocaCode(FdocaType::Float4):
        return intoBuffer(ValueKind::Real, sizeof(float), 0);
    case fdocaCode(FdocaType::Decimal):
    case fdocaCode(FdocaType::Zoned):
        // Packed and zoned decimals are both held as a digit record, not yet in their wire layout.
        return intoBuffer(ValueKind::DigitRecord, sizeof(DecimalDigitRecord), 0);
    case fdocaCode(FdocaType::Date):
        return intoBuffer(ValueKind::Date, sizeof(SQL_DATE_STRUCT), 0);
    case fdocaCode(FdocaType::Time):
        return intoBuffer(ValueKind::Time, sizeof(SQL_TIME_STRUCT), 0);
    default:
        break;
    }
    if (descriptor.valueType() == ValueKind::Text ||
        fdocaPlainCode(descriptor.drdaType) == fdocaCode(FdocaType::Timestamp)) {
        // Every character given may take the widest form of the target, so the room never runs short of the text;
        // the conversion is told no more than the room that is reserved.
        const std::size_t characters = std::max<std::size_t>(given, descriptor.length);
        return intoBuffer(ValueKind::Text, characters * widestCharacter + terminatorRoom, heldTextCodePage(descriptor));
    }
    // At least one byte is reserved, so that the target has a buffer to point to even for an empty
    // value.
    return intoBuffer(ValueKind::Bytes, std::max<std::size_t>(given, 1), 0);
}

Status ParameterSend::sendWhole() {
    DrdaDescriptor& descriptor = *descriptor_;
    // A store left from a value sent in pieces is dropped, so that its old content is not taken
    // for this whole value.
    if (descriptor.inStore || descriptor.store != nullptr) {
        RETURN_IF_FAILED(discardPieces());
    }
    // Only text and bytes may be empty; any other type goes to the conversion, which refuses an empty value.
    if (length_ == 0 && isTextCType(input_.cType) &&
        (isCharacterSqlType(input_.sqlType) || isBinarySqlType(input_.sqlType))) {
        descriptor.valueLength = 0;
        return Status::Ok;
    }
    const bool typedDecfloat = fdocaPlainCode(descriptor.drdaType) == fdocaCode(FdocaType::Decfloat);
    // After a first send has retyped the parameter, it is no longer a FLOAT; the test of the
    // present type is what brings the following values here as long as the description is kept.
    if (typedDecfloat || (takesDecfloatTyping(input_, session(), false) &&
                          fdocaPlainCode(descriptor.drdaType) == fdocaCode(FdocaType::Float8))) {
        return sendDecfloat();
    }
    // The integer copy is tried before the general conversion. It answers nothing for a pair of
    // types it does not handle, and only then does the value go through convertValue().
    if (const auto number = directIntegerValue(descriptor.drdaType, input_.cType, data_, session().bigint)) {
        descriptor.inlineValue = *number;
        return Status::Ok;
    }
    RETURN_IF_FAILED(convertValue());
    // A text typed from its binding as varying may come out longer than a varying value can be: it goes as a LOB,
    // which the server takes into a column of any text type. A type that the server described stays, and the
    // value's length is checked against it.
    if ((descriptor.driverFlags & drdaTypedByServer) == 0) {
        // The size tested is that of the converted text: 20000 characters that take two bytes each
        // come to 40000, above the limit of 32767, although the application gave fewer bytes.
        typeLongTextAsLob(descriptor, descriptor.bufferedValue().size());
    }
    return Status::Ok;
}

Status ParameterSend::run() {
    RETURN_IF_FAILED(findDescriptor());
    readInput();
    // The cast overrides the SQL type that readInput() has just taken from the record, and
    // needsDerivation() judges by the result, so these three steps cannot change places.
    applyCastType();
    const bool derive = needsDerivation(*descriptor_, input_);
    if (derive) {
        describe();
    } else {
        refresh();
    }
    // The graphic switch lengthens the IPD's length for this call only.
    if (switchToGraphic(*descriptor_, input_, session()) && input_.cType == SQL_C_BINARY) {
        // From here on the bytes count as text of the application, so that pieces for a descriptor
        // holding text are converted to its code page and not stored as they came.
        input_.cType = SQL_C_CHAR;
    }
    descriptor_->bound = true;
    // A bound array needs only its description at this point; no value is read, and the NULL state
    // stays as it was.
    if (mode_ == SendMode::BoundArray) {
        return Status::Ok;
    }
    // A parameter that is only output has no value to send, so it is described like any other and
    // goes as NULL.
    if (length_ == SQL_NULL_DATA || input_.parameterType == SQL_PARAM_OUTPUT) {
        return sendNull();
    }
    descriptor_->isNull = false;
    if (spoolWhole_ && mode_ == SendMode::WholeValue) {
        // A long value given whole goes into the store as one piece, closed at once so that a last odd hexadecimal
        // digit is not lost.
        RETURN_IF_FAILED(startPieces());
        return writePiece(true);
    }
    switch (mode_) {
    case SendMode::FirstPiece:
        RETURN_IF_FAILED(startPieces());
        return writePiece(false);
    case SendMode::NextPiece:
        return writePiece(false);
    case SendMode::EndOfValue:
        // The closing call adds no data. It only lets the converter finish or a waiting
        // hexadecimal digit become its last byte.
        data_ = nullptr;
        length_ = 0;
        return writePiece(true);
    default:
        return sendWhole();
    }
}

/// The row of an earlier set is converted and written as the next set's values arrive: its diagnostics carry the
/// number of that set, and a refusal of it is that set's.
Status writeEarlierSet(NrqParameterHost& host, std::size_t set, std::uint32_t row) {
    ExecutionProgress& execution = host.baseStatement().execution;
    const std::size_t current = std::exchange(execution.setIndex, set);
    const Status written = host.writeArrayRow(row);
    // The index is put back before the result is looked at, so a refused row does not leave the
    // statement on the earlier set.
    execution.setIndex = current;
    if (failed(written)) {
        execution.refusedSet = set;
    }
    return written;
}

/// With a parameter array sent as one chain, the first value of a set writes the set sent before it.
Status startParameterSet(NrqParameterHost& host, SendMode mode) {
    // Only a call that begins a value can begin a set; later pieces and the end of a value belong
    // to a set already counted.
    if (mode != SendMode::WholeValue && mode != SendMode::FirstPiece) {
        return Status::Ok;
    }
    BaseStatement& statement = host.baseStatement();
    NrqParameterState& state = host.params;
    if (statement.execution.arrayMode != ParamArrayMode::Collected || statement.apd().arraySize <= 1) {
        state.rowsWritten = 0;
        state.lastSentSet.reset();
        // The server describes no parameter of a CALL that it runs unprepared: the catalog says which take their
        // text in the CCSID that stands for 65535.
        const DrdaCommunication& session = host.nrqConnection().communication;
        if (host.isCallStatement() && !session.profile.preparedCall && session.charsetFor65535Parameters()) {
            return host.describeProcedureParameters();
        }
        return Status::Ok;
    }
    const std::size_t set = statement.execution.setIndex;
    // Set numbers rise within one execution. If the last set was 4 and now set 0 arrives, an
    // execution has begun, and the count is cleared so that the old set 4 is not written again.
    if (state.lastSentSet && set <= *state.lastSentSet) {
        // The sets of a new execution.
        state.rowsWritten = 0;
    }
    // For sets 0, 1 and 2, the arrival of set 0 writes nothing, that of set 1 writes set 0 as row
    // 0, and that of set 2 writes set 1 as row 1. Set 2 itself is not written by this function.
    if (state.rowsWritten > 0 && state.lastSentSet) {
        RETURN_IF_FAILED(writeEarlierSet(host, *state.lastSentSet, state.rowsWritten - 1));
    }
    state.lastSentSet = set;
    ++state.rowsWritten;
    return Status::Ok;
}

// Output values.

/// The output value of one parameter as the conversions take it; none for NULL.
Status outputSource(NrqParameterHost& host, DrdaDescriptor& descriptor, std::optional<ValueSource>& source,
                    DecimalDigitRecord& digits, std::vector<std::byte>& work) {
    NrqConnection& connection = host.nrqConnection();
    if (descriptor.isNull) {
        source.reset();
        return Status::Ok;
    }
    // A locator stands for the value, so the value has to be fetched before the buffer or the
    // store is read.
    if (descriptor.typeInfo().is(fdocaLocator)) {
        RETURN_IF_FAILED(descriptor.fetchLocatorValue(connection.communication, false));
    }
    // The source made from this view points into the descriptor or into the work buffer. It must
    // be used up before the next parameter is read, which may reuse that buffer.
    ByteView value = descriptor.bufferedValue();
    if (descriptor.inStore && descriptor.store != nullptr) {
        RETURN_IF_FAILED(catchOutOfMemory([&] { work.resize(static_cast<std::size_t>(descriptor.storeLength)); }));
        RETURN_IF_FAILED(descriptor.store->read(0, work));
        value = work;
    } else {
        // The buffer can be longer than the value in it, so the view is cut to the value's length.
        value = value.first(std::min<std::size_t>(value.size(), descriptor.valueLength));
    }
    const std::uint8_t type = fdocaPlainCode(descriptor.drdaType);
    switch (type) {
    case fdocaCode(FdocaType::Decimal):
        if (!drdaPackedToDigits(digits, value, descriptor.scale)) {
            return fail(Error::NumericOutOfRange);
        }
        source = ValueSource::of(digits);
        return Status::Ok;
    case fdocaCode(FdocaType::Zoned): {
        CharacterConverter* const converter = host.baseStatement().characterConverter();
        if (converter == nullptr) {
            return Status::Failed;
        }
        // The reading rewrites the sign's zone, so it reads a copy.
        std::array<std::byte, DecimalDigitRecord::maxDigits> zoned;
        if (value.size() > zoned.size()) {
            return fail(Error::InvalidCharacterValue);
        }
        std::ranges::copy(value, zoned.begin());
        const ByteSpan field(zoned.data(), value.size());
        if (!drdaZonedToDigits(digits, field, descriptor.scale, descriptor.ccsid, *converter)) {
            return fail(Error::InvalidCharacterValue);
        }
        source = ValueSource::of(digits);
        return Status::Ok;
    }
    case fdocaCode(FdocaType::Decfloat):
        if (!drdaDecfloatToDigits(digits, value)) {
            return fail(Error::NumericOutOfRange);
        }
        source = ValueSource::of(digits);
        return Status::Ok;
    default:
        break;
    }
    const ValueKind kind = descriptor.valueType();
    if (kind == ValueKind::Text || type == fdocaCode(FdocaType::TimestampWithZone) ||
        type == fdocaCode(FdocaType::Timestamp)) {
        const std::uint16_t ccsid =
            descriptor.typeInfo().is(fdocaXml) ? connection.communication.xmlCcsid : descriptor.ccsid;
        std::int32_t page = isUtf16Ccsid(ccsid) ? codePageUtf16Be : drdaCcsidToCodePage(ccsid, BlankMark::Plain);
        // A timestamp's text is read in the same fixed page in which heldTextCodePage() has it
        // written, whatever CCSID was chosen above.
        if (type == fdocaCode(FdocaType::Timestamp)) {
            page = codePageWindows1252;
        }
        // The zone of a timestamp with time zone is cut where the application takes it as a timestamp; a value of
        // six characters or fewer keeps what it has.
        if (type == fdocaCode(FdocaType::TimestampWithZone) && connection.nrq.fetchTimestampWithZoneAsTimestamp &&
            value.size() > timestampZoneCharacters) {
            // A value of 25 characters that ends in +01:00 keeps its first 19.
            value = value.first(value.size() - timestampZoneCharacters);
        }
        source = ValueSource::text(value, page);
        return Status::Ok;
    }
    source = ValueSource{kind, value.data(), value.size(), 0};
    return Status::Ok;
}

/// A DECFLOAT output read as text or as a binary float goes straight into the bound buffer of the current set; a
/// text that does not fit, and every other C type, go through its digits.
Status deliverDecfloatDirectly(BaseStatement& statement, SQLUSMALLINT number, const DrdaDescriptor& descriptor,
                               bool& delivered) {
    delivered = false;
    // Leaving with nothing delivered is no error: a NULL, another type or a parameter without a
    // bound buffer goes on to the general path.
    if (descriptor.isNull || fdocaPlainCode(descriptor.drdaType) != fdocaCode(FdocaType::Decfloat) ||
        number > statement.apd().count() || statement.apd().record(number).dataPtr == nullptr) {
        return Status::Ok;
    }
    const SQLSMALLINT cType = statement.getParamIpdRecord(number).getBoundCType();
    if (cType != SQL_C_CHAR && cType != SQL_C_FLOAT && cType != SQL_C_DOUBLE) {
        return Status::Ok;
    }
    const BaseAXDRecord& binding = statement.apd().record(number);
    const BoundElement element = binding.element(statement.execution.setIndex);
    const BaseOutString output(element.data, binding.octetLength, element.octetLength, element.indicator, 1);
    const ByteView value = descriptor.bufferedValue();
    if (cType == SQL_C_CHAR) {
        // A text that was not written leaves the flag false, and the caller then converts the
        // value through its digits, with the usual treatment of a buffer that is too short.
        delivered = drdaDecfloatToText(output, value) == DecfloatText::Written;
        return Status::Ok;
    }
    drdaDecfloatToBinary(output, value, cType == SQL_C_DOUBLE);
    delivered = true;
    return Status::Ok;
}

} // namespace

Status nrqSendParameter(NrqParameterHost& host, SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode,
                        NrqSendOrigin origin) {
    // The earlier set must be written before the first parameter of the new one overwrites its
    // descriptor. Sends of any other origin do not count as the start of a set.
    if (number == 1 && origin == NrqSendOrigin::Framework) {
        RETURN_IF_FAILED(startParameterSet(host, mode));
    }
    return ParameterSend(host, number, data, length, mode).run();
}

void nrqKeepServerDescriptions(DrdaDescriptorArray& descriptors) {
    // Answering true keeps a descriptor. Those typed by the server stay but are marked, so that
    // the next send compares its types with the last binding; the others are removed and made anew
    // when needed.
    descriptors.clearUnless([](DrdaDescriptor& descriptor) {
        if ((descriptor.driverFlags & drdaTypedByServer) == 0) {
            return false;
        }
        descriptor.unboundSinceDescribed = true;
        return true;
    });
}

void nrqResetParameterState(NrqParameterHost& host) {
    host.params.rowsWritten = 0;
    host.params.lastSentSet.reset();
    host.params.hexPieces.start();
    // Dropping the cached settings makes the next send read them from the connection again.
    host.params.session.reset();
}

ParameterDescription nrqReturnValueDescription() {
    return {SQL_INTEGER, returnValueSize, 0, SQL_NULLABLE};
}

void nrqDescribeParameter(const NrqConnection& connection, const DrdaDescriptor& descriptor,
                          ParameterDescription& description) {
    const std::uint16_t level = connection.communication.sqlamLevel;
    const TypeTableRow& row =
        connection.findTypeInfoRow(descriptor.sqlType, descriptor.length, descriptor.ccsid == binaryCcsid, true, level);
    description.type = row.sqlType;
    // The lowest bit of the server's type number tells whether NULL is allowed: 448 is a VARCHAR
    // without NULL, 449 one with it.
    description.nullable = (descriptor.sqlType & 1U) != 0 ? SQL_NULLABLE : SQL_NO_NULLS;
    description.decimalDigits = descriptor.scale;
    switch (sqldaTypeOf(descriptor.sqlType)) {
    case SqldaType::Date:
    case SqldaType::Time:
    case SqldaType::Float:
    case SqldaType::Decimal:
    case SqldaType::Numeric:
    case SqldaType::BigInt:
    case SqldaType::Integer:
    case SqldaType::SmallInt:
        description.size = descriptor.precision;
        break;
    case SqldaType::Timestamp:
        // Below this level the size and the six fraction digits are fixed. From this level on, the
        // descriptor's own precision and scale are used, as for a timestamp with time zone.
        if (level < firstNanosecondLevel) {
            description.size = timestampSizeBelowNanoseconds;
            description.decimalDigits = timestampDigitsBelowNanoseconds;
            break;
        }
        [[fallthrough]];
    case SqldaType::TimestampWithTimeZone:
        description.size = descriptor.precision;
        // A precision of 29 is still described as a timestamp, while 30 is described as a VARCHAR
        // of 30 without decimal digits.
        if (descriptor.precision >= timestampAsTextPrecision) {
            description.type = SQL_VARCHAR;
            description.decimalDigits = 0;
        }
        break;
    case SqldaType::Blob:
    case SqldaType::Clob:
    case SqldaType::Dbclob:
        // The LOB length takes precedence; the 16-bit declared length serves only when no LOB
        // length is set.
        description.size = descriptor.lobLength != 0 ? descriptor.lobLength : descriptor.length;
        break;
    case SqldaType::Decfloat:
        description.size = decfloatDescribedSize;
        break;
    default:
        description.size = descriptor.length;
        break;
    }
}

Status nrqReturnOutputValues(NrqParameterHost& host) {
    BaseStatement& statement = host.baseStatement();
    const bool returnMarker = statement.prepared.hasReturnValue;
    if (returnMarker && !host.isBatchStatement()) {
        std::size_t index = 0;
        const DrdaStatementRequest& request = host.parameterRequest(1, index);
        // The application's parameter 1 receives the procedure's status, or 0 when the request
        // holds none.
        const std::int32_t status = request.returnStatus.value_or(0);
        RETURN_IF_FAILED(statement.convertToBoundParameter(1, ValueSource::of(status)));
    }
    std::unique_ptr<DecimalDigitRecord> digits;
    // One digit record and one work buffer serve all the parameters. This works because each value
    // is converted into the application's buffer before the loop goes on.
    RETURN_IF_FAILED(catchOutOfMemory([&] { digits = std::make_unique<DecimalDigitRecord>(); }));
    std::vector<std::byte> work;
    const SQLUSMALLINT count = statement.getParamCount();
    // With literal arguments the parameters are the procedure's arguments in order: a literal is passed over, and a
    // marker's output goes to the application's parameter of that marker, whose numbers count the markers only.
    const auto& arguments = statement.added.callArguments;
    const bool literals = statement.prepared.hasCallLiterals;
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        const BaseIPDRecord& record = statement.getParamRecord(number);
        // With "? = call p(?, ?)" the procedure's first argument is number 1 here but parameter 2
        // of the application.
        SQLUSMALLINT applicationNumber = static_cast<SQLUSMALLINT>(number + (returnMarker ? 1 : 0));
        if (literals) {
            if (number > arguments.size() || arguments[number - 1].literal != nullptr) {
                continue;
            }
            // In "call p(5, ?)" argument 1 is passed over as a literal, and the output of argument
            // 2 goes to marker 1. The marker's number replaces the shifted one worked out above.
            applicationNumber = arguments[number - 1].marker;
        }
        if (record.effectiveParameterType != SQL_PARAM_OUTPUT &&
            record.effectiveParameterType != SQL_PARAM_INPUT_OUTPUT) {
            continue;
        }
        std::size_t index = 0;
        DrdaStatementRequest& request = host.parameterRequest(number, index);
        DrdaDescriptor* const descriptor = request.descriptors.at(index);
        // A parameter that has no descriptor has no output to deliver; its buffer is left as it
        // is.
        if (descriptor == nullptr) {
            continue;
        }
        bool delivered = false;
        RETURN_IF_FAILED(deliverDecfloatDirectly(statement, applicationNumber, *descriptor, delivered));
        if (delivered) {
            continue;
        }
        std::optional<ValueSource> source;
        RETURN_IF_FAILED(outputSource(host, *descriptor, source, *digits, work));
        // An empty source stands for NULL and is passed on as such, so the bound parameter learns
        // of the NULL too.
        RETURN_IF_FAILED(statement.convertToBoundParameter(applicationNumber, source));
    }
    return Status::Ok;
}

} // namespace vantorel
