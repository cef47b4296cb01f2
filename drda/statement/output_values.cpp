/*
 * Turns the reply to a procedure call into parameter values. `drdaReadOutputValues` has an
 * `OutputRowReader` decode the row, one descriptor after another, along a shared byte offset. A
 * LOB leaves just its announced length there and stays incomplete. If the row held LOBs, a second
 * pass over the same descriptors matches the EXTDTA objects that follow to the incomplete ones by
 * order alone, so both passes must agree on which values are still open. `drdaReadExtdta` then
 * puts an object's data into the value buffer or the store, depending on its size, on streaming
 * and on the parameter's mode.
 */
#include "drda/statement/output_values.h"

#include "drda/session/request.h"
#include "drda/statement/messages.h"
#include "drda/types/value_codecs.h"
#include "drda/wire/ccsid_text.h"
#include "framework/diag/errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sqlext.h>
#include <string>

namespace vantorel {
namespace {

// As the first byte of the row, this value means that no row follows; the descriptors then stay as
// they were.
constexpr std::uint8_t rowAbsent = 0xFF;
constexpr std::uint8_t extdtaNull = 0xFF;
// From this SQLAM level on, the EXTDTA object of a nullable value begins with an indicator byte
// that is not part of the data.
constexpr std::uint16_t sqlamWithExtdtaIndicator = 7;
constexpr std::size_t defaultStoreBlock = 32768;
/// A piece of a long value read from the reply at a time.
constexpr std::size_t extdtaPiece = 32765;
/// An EXTDTA object up to this many data bytes goes to `valueBuffer`, a longer one to the store.
constexpr std::uint64_t shortExtdtaLimit = 32768;
// Bounds the bytes that `storeDateTime` decodes, whatever length the field has.
constexpr std::size_t dateTextLimit = 1024;
// In "2024-01-02-03.04.05" the characters at 10, 13 and 16 stand between date, hour, minute and
// second.
constexpr std::size_t isoDateSeparator = 10;
constexpr std::size_t isoHourSeparator = 13;
constexpr std::size_t isoMinuteSeparator = 16;
// A text must be longer than this for index 16 to exist, so 17 characters is the shortest one
// whose separators are replaced.
constexpr std::size_t shortestTimestampFix = 16;

// Folds the nullable code of a type onto its plain one, so that one `case` label serves both.
std::uint8_t even(std::uint8_t type) {
    return fdocaPlainCode(type);
}

// Tells the types whose row field holds a length while the data follows as EXTDTA. The count in
// `OutputRowReader::read` and the second pass in `drdaReadOutputValues` both rest on this test.
bool isLobType(std::uint8_t type) {
    return fdocaTypeInfo(type).layout == FdocaLayout::LobLength;
}

/// Whether the parameter's description names the single- or multi-byte CCSID of its text, in which the server sends
/// it as it does a result column's: a UTF-16 CCSID or none leaves the text to the reply's own.
bool describedInBytes(const DrdaDescriptor& descriptor) {
    return descriptor.ccsid != 0 && descriptor.ccsid != binaryCcsid && !isUtf16Ccsid(descriptor.ccsid);
}

Status malformed(DrdaNetReadBuffer& buffer) {
    return buffer.protocolError();
}

// Decodes the row of one reply. It keeps references, not copies, so the request, the descriptors
// and the user types must outlive it.
class OutputRowReader {
public:
    OutputRowReader(DrdaRequest& request, DrdaDescriptorArray& parameters, const DrdaUserTypes& userTypes)
        : request_(request), buffer_(request.readBuffer), parameters_(parameters), userTypes_(userTypes) {}

    Status read(std::size_t& lobs);

private:
    Status readValue(DrdaDescriptor& descriptor, ByteView row, std::size_t& offset, bool userTyped);
    Status storeNumber(DrdaDescriptor& descriptor, FdocaLayout layout, ByteView bytes);
    Status storeDateTime(DrdaDescriptor& descriptor, ByteView bytes, bool date);
    Status storeTimestamp(DrdaDescriptor& descriptor, ByteView bytes);
    // A descriptor CCSID of 0 means that none was given, and the reply's single-byte CCSID stands
    // in for it.
    std::uint16_t textCcsid(const DrdaDescriptor& descriptor) const {
        return descriptor.ccsid != 0 ? descriptor.ccsid : buffer_.singleByteCcsid;
    }

    DrdaRequest& request_;
    DrdaNetReadBuffer& buffer_;
    DrdaDescriptorArray& parameters_;
    const DrdaUserTypes& userTypes_;
};

// Brings a number from the server's byte order and float format into native form. The caller
// passes five numeric types, four of which have a case here, so `default` is the 8-byte float.
Status OutputRowReader::storeNumber(DrdaDescriptor& descriptor, FdocaLayout layout, ByteView bytes) {
    const bool little = buffer_.numberOrder == NumberOrder::LittleEndian;
    std::array<std::byte, 8> native{};
    std::size_t size = 0;
    switch (layout) {
    case FdocaLayout::Int16:
        storeUnaligned(native.data(), fdocaNumber<std::int16_t>(bytes, little));
        size = 2;
        break;
    case FdocaLayout::Int32:
        storeUnaligned(native.data(), fdocaNumber<std::int32_t>(bytes, little));
        size = 4;
        break;
    case FdocaLayout::Int64:
        storeUnaligned(native.data(), fdocaNumber<std::int64_t>(bytes, little));
        size = 8;
        break;
    case FdocaLayout::Float4: {
        // The float is read as an integer first: the byte order must be settled before the bits
        // can be converted from hexadecimal or taken as a native float.
        const auto bits = fdocaNumber<std::uint32_t>(bytes, little);
        storeUnaligned(native.data(),
                       buffer_.hexadecimalFloats ? drdaHexFloatToFloat(bits) : std::bit_cast<float>(bits));
        size = 4;
        break;
    }
    default: {
        const auto bits = fdocaNumber<std::uint64_t>(bytes, little);
        storeUnaligned(native.data(),
                       buffer_.hexadecimalFloats ? drdaHexDoubleToDouble(bits) : std::bit_cast<double>(bits));
        size = 8;
        break;
    }
    }
    // The stored size is the number's own: an Int16 leaves 2 bytes in the descriptor, not the 8 of
    // the scratch array.
    return descriptor.setBufferedValue(ByteView(native).first(size));
}

// Decodes the field to UTF-16 and parses that into the ODBC structure that gets stored. Text that
// does not parse counts as a broken reply, not as a bad value.
Status OutputRowReader::storeDateTime(DrdaDescriptor& descriptor, ByteView bytes, bool date) {
    std::u16string text;
    RETURN_IF_FAILED(
        buffer_.text().decode(bytes.first(std::min(bytes.size(), dateTextLimit)), textCcsid(descriptor), text));
    if (date) {
        SQL_DATE_STRUCT value{};
        if (!drdaParseDateW(value, text)) {
            return malformed(buffer_);
        }
        return descriptor.setBufferedValue(bytesOf(&value, sizeof value));
    }
    SQL_TIME_STRUCT value{};
    if (!drdaParseTimeW(value, text)) {
        return malformed(buffer_);
    }
    return descriptor.setBufferedValue(bytesOf(&value, sizeof value));
}

// Keeps the timestamp as text instead of parsing it into a structure; just the CCSID and the three
// separators change.
Status OutputRowReader::storeTimestamp(DrdaDescriptor& descriptor, ByteView bytes) {
    std::string text;
    RETURN_IF_FAILED(buffer_.text().transcode(bytes, textCcsid(descriptor), windowsLatinCcsid, text));
    // The server's "2024-01-02-03.04.05.000000" is the ISO "2024-01-02 03:04:05.000000".
    if (text.size() > shortestTimestampFix) {
        text[isoDateSeparator] = ' ';
        text[isoHourSeparator] = ':';
        text[isoMinuteSeparator] = ':';
    }
    // The buffered text is no longer in the CCSID it came in, so the descriptor must name the new
    // one for whoever reads the value later.
    descriptor.ccsid = windowsLatinCcsid;
    return descriptor.setBufferedValue(bytesOf(std::string_view(text)));
}

// Takes the field at `offset` and moves `offset` past it. Calls must follow the order of the
// parameters, because a field's start is known just from the end of the one before it.
Status OutputRowReader::readValue(DrdaDescriptor& descriptor, ByteView row, std::size_t& offset, bool userTyped) {
    // The nine-byte setting decides how a LOB's length field is read; a wrong one would shift the
    // fields behind it.
    FdocaField field{descriptor.drdaType, descriptor.length, request_.communication.profile.nineByteLobLength};
    FdocaValue value;
    switch (readFdocaValue(row, offset, field, value)) {
    case FdocaRead::Ok:
        break;
    case FdocaRead::Short:
        return malformed(buffer_);
    case FdocaRead::Unsupported:
        return fail(DrdaStatementMessage::UnsupportedType);
    case FdocaRead::Malformed:
        return malformed(buffer_);
    }
    // Set for null and non-null alike, so that a descriptor used before does not keep its old
    // state. A null leaves the buffered value untouched, so readers must test `isNull` first.
    descriptor.isNull = value.isNull;
    if (value.isNull) {
        return Status::Ok;
    }
    const std::uint8_t type = even(descriptor.drdaType);
    const FdocaLayout layout = fdocaTypeInfo(type).layout;
    // `read` may have put the user type's CCSID into the descriptor; a CCSID present on a
    // user-typed value outranks the reply's default for single-byte and graphic text.
    const bool keepCcsid = userTyped && descriptor.ccsid != 0;
    switch (type) {
    case fdocaCode(FdocaType::Integer):
    case fdocaCode(FdocaType::SmallInt):
    case fdocaCode(FdocaType::Integer8):
    case fdocaCode(FdocaType::Float8):
    case fdocaCode(FdocaType::Float4):
        return storeNumber(descriptor, layout, value.bytes);
    case fdocaCode(FdocaType::Zoned):
        // The digits are characters of the CCSID.
        descriptor.ccsid = textCcsid(descriptor);
        [[fallthrough]];
    case fdocaCode(FdocaType::Decimal):
    case fdocaCode(FdocaType::Decfloat):
        // Decimals stay in their wire form, as result columns do: the driver converts them from their bytes.
        return descriptor.setBufferedValue(value.bytes);
    case fdocaCode(FdocaType::BlobLocator):
    case fdocaCode(FdocaType::ClobLocator):
    case fdocaCode(FdocaType::DbclobLocator):
        // What is stored is the locator, not the data it stands for, so the value counts as
        // incomplete.
        descriptor.valueComplete = false;
        return descriptor.setBufferedValue(value.bytes);
    case fdocaCode(FdocaType::Date):
    case fdocaCode(FdocaType::Time):
        return storeDateTime(descriptor, value.bytes, type == fdocaCode(FdocaType::Date));
    case fdocaCode(FdocaType::Timestamp):
    case 0xB6:
        return storeTimestamp(descriptor, value.bytes);
    case fdocaCode(FdocaType::Char):
    case fdocaCode(FdocaType::VarChar):
    case fdocaCode(FdocaType::LongVarChar):
        // A parameter described with a UTF-16 CCSID such as 1200 gets the reply's single-byte
        // CCSID here, while one described with 1252 keeps it.
        if (!keepCcsid && !describedInBytes(descriptor)) {
            descriptor.ccsid = buffer_.singleByteCcsid;
        }
        return descriptor.setBufferedValue(value.bytes);
    case fdocaCode(FdocaType::Graphic):
    case fdocaCode(FdocaType::VarGraphic):
    case fdocaCode(FdocaType::LongVarGraphic):
        // Unlike single-byte text, graphic text does not keep a CCSID from the parameter's
        // description: the reply's double-byte one replaces it unless the value is user-typed.
        if (!keepCcsid) {
            descriptor.ccsid = buffer_.doubleByteCcsid;
        }
        return descriptor.setBufferedValue(value.bytes);
    case fdocaCode(FdocaType::Mixed):
    case fdocaCode(FdocaType::VarMixed):
    case fdocaCode(FdocaType::LongMixed):
        if (!describedInBytes(descriptor)) {
            descriptor.ccsid = buffer_.mixedCcsid;
        }
        return descriptor.setBufferedValue(value.bytes);
    default:
        break;
    }
    if (isLobType(type)) {
        // Clears what an earlier execution left and notes the announced length, which
        // `drdaReadExtdta` checks the data against. A length of 0 is complete at once, so the
        // second pass waits for no EXTDTA object.
        descriptor.extdtaLength = value.lobLength;
        descriptor.storeLength = 0;
        descriptor.inStore = false;
        descriptor.valueLength = 0;
        descriptor.valueComplete = value.lobLength == 0;
        return Status::Ok;
    }
    // Row ids, bytes, binary.
    return descriptor.setBufferedValue(value.bytes);
}

Status OutputRowReader::read(std::size_t& lobs) {
    std::uint8_t present = 0;
    RETURN_IF_FAILED(buffer_.readByte(present));
    if (present == rowAbsent) {
        return Status::Ok;
    }
    ByteView row;
    // The rest of the current object is taken as one view, so that a field running past its end
    // shows up as `FdocaRead::Short` and not as bytes of the next object.
    RETURN_IF_FAILED(buffer_.view(static_cast<std::size_t>(buffer_.available()), row));
    std::size_t offset = 0;
    for (std::size_t index = 0; index < parameters_.size(); ++index) {
        DrdaDescriptor* const descriptor = parameters_[index];
        if (descriptor == nullptr) {
            continue;
        }
        bool userTyped = false;
        if (userTypes_.present()) {
            if (const DrdaUserType* user = userTypes_.find(descriptor->drdaType)) {
                // The base type must be in place before `readValue` looks up the layout. It stays
                // in the descriptor, so the second pass also sees a user type over a LOB as a LOB.
                descriptor->drdaType = user->baseType;
                descriptor->sqlType = fdocaSqlType(user->baseType);
                if (user->ccsid != 0) {
                    descriptor->ccsid = static_cast<std::uint16_t>(user->ccsid);
                }
                userTyped = true;
            }
        }
        RETURN_IF_FAILED(readValue(*descriptor, row, offset, userTyped));
        // Null and empty LOBs count as well. The count just decides whether the second pass runs,
        // and that pass skips them.
        lobs += isLobType(descriptor->drdaType) ? 1 : 0;
    }
    return Status::Ok;
}

/// The character LOBs are converted into the CCSID the driver reads them in.
std::uint16_t targetCcsidOf(const DrdaCommunication& communication, const DrdaDescriptor& descriptor) {
    const std::uint8_t type = even(descriptor.drdaType);
    const bool converted = communication.profile.convertsShortLobOutput();
    if (type == fdocaCode(FdocaType::Dbclob)) {
        return utf16Ccsid;
    }
    if (type == 0xC4 || type == fdocaCode(FdocaType::Xml)) {
        return communication.xmlCcsid;
    }
    // Without conversion this is the source CCSID itself, or 0 when none is known;
    // `readShortExtdta` stores the bytes unchanged in both cases.
    return converted ? communication.singleByteCcsid : descriptor.ccsid;
}

Status readShortExtdta(DrdaRequest& request, DrdaDescriptor& descriptor, std::uint64_t length) {
    DrdaNetReadBuffer& buffer = request.readBuffer;
    descriptor.inStore = false;
    descriptor.storeLength = 0;
    descriptor.valueLength = 0;
    ByteView bytes;
    RETURN_IF_FAILED(buffer.view(static_cast<std::size_t>(length), bytes));
    const std::uint8_t type = even(descriptor.drdaType);
    // Binary data must leave before the CCSIDs are compared, or it could be transcoded as if it
    // were text.
    if (type == fdocaCode(FdocaType::Blob)) {
        return descriptor.setBufferedValue(bytes);
    }
    if (type < 0xC4 || type > 0xCE) {
        ignoreOutcome(postErrorMsg(Error::General, DrdaStatementMessage::UnsupportedType));
        return Status::Failed;
    }
    const std::uint16_t source = descriptor.ccsid != 0 ? descriptor.ccsid : buffer.singleByteCcsid;
    const std::uint16_t target = targetCcsidOf(request.communication, descriptor);
    if (target == 0 || target == source) {
        return descriptor.setBufferedValue(bytes);
    }
    std::string converted;
    RETURN_IF_FAILED(buffer.text().transcode(bytes, source, target, converted));
    // The CCSID changes after the transcoding has succeeded; a failure leaves the old one in
    // place.
    descriptor.ccsid = target;
    return descriptor.setBufferedValue(bytesOf(std::string_view(converted)));
}

// Copies the data to the store as it came, without conversion. With pieces of 32765 bytes, a value
// of 100000 bytes takes three full pieces and one of 1705.
Status readLongExtdta(DrdaRequest& request, DrdaDescriptor& descriptor, std::uint64_t length,
                      std::size_t storeBlockSize) {
    DrdaNetReadBuffer& buffer = request.readBuffer;
    RETURN_IF_FAILED(descriptor.prepareStore(storeBlockSize));
    for (std::uint64_t left = length; left != 0;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, extdtaPiece));
        ByteView piece;
        RETURN_IF_FAILED(buffer.view(count, piece));
        RETURN_IF_FAILED(descriptor.store->append(piece));
        descriptor.storeLength += count;
        left -= count;
    }
    // The converter is given the total length, so its reset has to wait for the last piece.
    if (descriptor.storeConverter != nullptr) {
        RETURN_IF_FAILED(descriptor.storeConverter->reset(descriptor.storeLength));
    }
    return Status::Ok;
}

} // namespace

std::size_t drdaStoreBlockSize(std::int64_t longDataCacheSize) {
    return longDataCacheSize > 0 ? static_cast<std::size_t>(longDataCacheSize) : defaultStoreBlock;
}

Status drdaReadExtdta(DrdaRequest& request, const DrdaObjectHeader& header, DrdaDescriptor* descriptor,
                      std::size_t storeBlockSize) {
    DrdaNetReadBuffer& buffer = request.readBuffer;
    if (descriptor == nullptr) {
        return buffer.skipTo(header.end);
    }
    descriptor->valueComplete = true;
    // This is the distance to the object's end, so nothing of the object's data may have been read
    // yet.
    std::uint64_t length = header.end - buffer.position();
    // A reply reader that no level override reached reads at the session's level.
    const std::uint16_t level = buffer.sqlamLevel != 0 ? buffer.sqlamLevel : request.communication.sqlamLevel;
    // The indicator was counted in `length` and is taken off again: an object of 101 bytes then
    // holds 100 bytes of data, which is what the announced length is compared with.
    if (level >= sqlamWithExtdtaIndicator && descriptor->nullable) {
        std::uint8_t indicator = 0;
        RETURN_IF_FAILED(buffer.readByte(indicator));
        --length;
        if (indicator == extdtaNull) {
            descriptor->isNull = true;
            return buffer.skipTo(header.end);
        }
    }
    descriptor->isNull = false;
    // The row announced the value's length; more data than that is not this value.
    if (descriptor->extdtaLength != 0 && length > descriptor->extdtaLength) {
        return buffer.protocolError();
    }
    const bool returned = descriptor->parameterMode == DrdaParameterMode::Output ||
                          descriptor->parameterMode == DrdaParameterMode::InputOutput;
    // A streamed value of an output parameter goes to the store however short it is. Otherwise
    // size decides: 32768 bytes still go to the buffer, 32769 to the store.
    const bool shortForm = length <= shortExtdtaLimit && (!header.streamed || !returned);
    RETURN_IF_FAILED(shortForm ? readShortExtdta(request, *descriptor, length)
                               : readLongExtdta(request, *descriptor, length, storeBlockSize));
    return buffer.skipTo(header.end);
}

Status drdaReadOutputValues(DrdaRequest& request, DrdaDescriptorArray& parameters, const DrdaUserTypes& userTypes,
                            std::size_t storeBlockSize) {
    DrdaNetReadBuffer& buffer = request.readBuffer;
    OutputRowReader reader(request, parameters, userTypes);
    std::size_t lobs = 0;
    RETURN_IF_FAILED(reader.read(lobs));
    if (lobs == 0) {
        return Status::Ok;
    }
    // Peeks without consuming, so that an object of another kind stays in place for the caller.
    const auto isExtdtaNext = [&] {
        const auto next = buffer.peekNextDssObject();
        return next && next->first == codePointValue(CodePoint::EXTDTA);
    };
    for (std::size_t index = 0; index < parameters.size(); ++index) {
        DrdaDescriptor* const descriptor = parameters[index];
        if (descriptor == nullptr || descriptor->isNull || !isLobType(descriptor->drdaType) ||
            descriptor->valueComplete) {
            continue;
        }
        // The values come in EXTDTA objects, each in a DSS of its own; anything else (an SQLCARD that reports an error
        // among them) is the reply loop's to read.
        buffer.leaveFinishedObjects();
        // Bytes still available belong to an unfinished object, so no EXTDTA can come next.
        // Returning `Ok` here leaves this LOB and the later ones with `valueComplete` false.
        if (buffer.available() != 0 || !isExtdtaNext()) {
            return Status::Ok;
        }
        DrdaObjectHeader header;
        RETURN_IF_FAILED(buffer.readObjectHeader(header));
        buffer.enterObject(header);
        const Status status = drdaReadExtdta(request, header, descriptor, storeBlockSize);
        // Finished objects are left before the status is looked at, so this also happens when the
        // value could not be read.
        buffer.leaveFinishedObjects();
        RETURN_IF_FAILED(status);
    }
    return Status::Ok;
}

} // namespace vantorel
