/*
 * Parses a TYPE_INFO from the reply into a TdsTypeInfo and refuses type bytes, lengths and scales
 * that the readers could not work with. `tdsReadTypeInfo` drives it: the type byte first, then the
 * length in the form that the byte calls for, then a check of that length, then the details that
 * belong to the type. The steps share one position in the stream, so each has to consume exactly
 * its own bytes, in this order, or the next one misreads. Names of schemas, CLR types and
 * assemblies are passed over, not kept.
 */
#include "tds/readers/type_info_reader.h"

#include "framework/diag/errors.h"
#include "support/text/decimal.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/value_fields.h"
#include "tds/types/wire_types.h"

#include <string>

namespace vantorel {
namespace {

using enum TdsType;

// This length marks a value that comes in chunks, so it is not a size to allocate or compare as
// one.
constexpr std::uint32_t plpLength = TdsTypeInfo::plpLength;
constexpr std::uint8_t largestTimeScale = 7;
constexpr std::uint32_t largestVariantLength = 0xFFFE;

// `value` is 64 bits wide so that an unsigned 32-bit length prints unchanged; 0xFFFFFFFF appears
// as 4294967295, not as -1.
[[gnu::cold]] Status impossibleTypeInfo(TdsNetReadBuffer& reader, std::uint8_t type, std::int64_t value) {
    std::u16string text = tdsDecimalText(u" The server described a value of TDS type ", type);
    text += tdsDecimalText(u" with the length or scale ", value);
    text += u", which the type cannot have.";
    return reader.protocolError(text);
}

// `Length` is the width of the count on the wire and must be named at the call. The count is of
// UTF-16 units, so a prefix of 5 skips 10 bytes.
template <typename Length>
Status skipPrefixedText(TdsNetReadBuffer& reader) {
    Length characters = 0;
    RETURN_IF_FAILED(reader.readNumber(characters));
    return reader.skipBytes(std::uint64_t{characters} * sizeof(char16_t));
}

bool hasCollation(TdsType type) {
    return type == Text || type == NText || type == BigVarChar || type == BigChar || type == NVarChar || type == NChar;
}

bool hasScale(TdsType type) {
    return type == TimeN || type == DateTime2N || type == DateTimeOffsetN;
}

// These are the types that `makeReader` in the reader factory has a case for. A type added to one
// has to be added to the other, or it is refused here or gets no reader there.
bool isKnownType(TdsType type) {
    switch (type) {
    case Image:
    case Text:
    case Guid:
    case IntN:
    case DateN:
    case TimeN:
    case DateTime2N:
    case DateTimeOffsetN:
    case Int1:
    case Bit:
    case Int2:
    case Int4:
    case DateTime4:
    case Float4:
    case Money:
    case DateTime:
    case Float8:
    case Variant:
    case NText:
    case BitN:
    case DecimalN:
    case NumericN:
    case FloatN:
    case MoneyN:
    case DateTimeN:
    case Money4:
    case Int8:
    case BigVarBinary:
    case BigVarChar:
    case BigBinary:
    case BigChar:
    case NVarChar:
    case NChar:
    case Udt:
    case Xml:
        return true;
    }
    return false;
}

/// Whether the length is one that the type can have. Each refused length would leave a value buffer that its values
/// do not fit.
bool isPossibleLength(TdsType type, std::uint32_t length) {
    switch (type) {
    case Guid:
        return length >= tdsGuidLength;
    case BigBinary:
    case BigChar:
    case NChar:
        // The factory gives these types their plain readers without asking `isPlp()`, so a chunked
        // length must not get past this point.
        return length != plpLength;
    case Variant:
        return length <= largestVariantLength;
    default:
        return true;
    }
}

Status readXmlSchema(TdsNetReadBuffer& reader) {
    std::uint8_t schemaPresent = 0;
    RETURN_IF_FAILED(reader.readByte(schemaPresent));
    // With any value but 1 no names follow, and skipping some would eat into the data behind the
    // TYPE_INFO.
    if (schemaPresent != 1) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(skipPrefixedText<std::uint8_t>(reader));
    RETURN_IF_FAILED(skipPrefixedText<std::uint8_t>(reader));
    return skipPrefixedText<std::uint16_t>(reader);
}

Status readUdtInfo(TdsNetReadBuffer& reader, TdsTypeInfo& info) {
    std::uint16_t maximum = 0;
    RETURN_IF_FAILED(reader.readNumber(maximum));
    // Replaces the placeholder that `tdsReadTypeInfoLength` computed from the UDT type byte.
    info.maxLength = maximum;
    // The database, the schema and the type name; then the assembly's name, which is longer.
    constexpr int shortNames = 3;
    for (int name = 0; name < shortNames; ++name) {
        RETURN_IF_FAILED(skipPrefixedText<std::uint8_t>(reader));
    }
    return skipPrefixedText<std::uint16_t>(reader);
}

/// The rest of a TYPE_INFO behind its length.
Status readTypeDetails(TdsNetReadBuffer& reader, TdsTypeInfo& info) {
    const TdsType type = tdsTypeOf(info.tdsType);
    if (hasCollation(type)) {
        info.hasCollation = true;
        RETURN_IF_FAILED(reader.readBytes(info.collation));
    } else if (type == DecimalN || type == NumericN) {
        RETURN_IF_FAILED(reader.readByte(info.precision));
        RETURN_IF_FAILED(reader.readByte(info.scale));
    } else if (hasScale(type)) {
        RETURN_IF_FAILED(reader.readByte(info.scale));
        // The scale is checked here because it is read after `isPossibleLength` has run. A time(7)
        // passes; a scale of 8 ends in a protocol error.
        if (info.scale > largestTimeScale) {
            return impossibleTypeInfo(reader, info.tdsType, info.scale);
        }
    } else if (type == Xml) {
        info.maxLength = plpLength;
        RETURN_IF_FAILED(readXmlSchema(reader));
    } else if (type == Udt) {
        RETURN_IF_FAILED(readUdtInfo(reader, info));
    }
    return Status::Ok;
}

} // namespace

std::u16string tdsDecimalText(std::u16string_view prefix, std::int64_t number) {
    std::u16string text(prefix);
    // The view is used up within this statement, while the temporary DecimalTextW that it looks
    // into still exists.
    text += DecimalTextW(number).view();
    return text;
}

Status tdsUnknownType(TdsNetReadBuffer& reader, std::uint8_t type) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::u16string text = u" The server sent a value of the unknown TDS type 0x";
    text.push_back(static_cast<char16_t>(hexDigits[type >> 4]));
    text.push_back(static_cast<char16_t>(hexDigits[type & 0xF]));
    text.push_back(u'.');
    // The order matters: `protocolError` posts the diagnostic, and `setLastErrorState` then
    // changes the state of that last error. Its own status is dropped because the function fails
    // in any case.
    ignoreOutcome(reader.protocolError(text));
    setLastErrorState(Error::InvalidSqlType);
    return Status::Failed;
}

Status tdsReadTypeInfoLength(TdsNetReadBuffer& reader, std::uint8_t type, std::uint32_t& length) {
    // The bits of a type byte tell how its length is given.
    constexpr std::uint8_t fixedLengthMask = 0x30;
    constexpr std::uint8_t fixedLengthClass = 0x30;
    constexpr std::uint8_t shortLengthMask = 0xB0;
    constexpr std::uint8_t shortLengthClass = 0xA0;
    constexpr std::uint8_t longLengthMask = 0xBC;
    constexpr std::uint8_t longLengthClass = 0x20;
    constexpr unsigned sizeShift = 2;
    constexpr unsigned sizeMask = 3;
    constexpr std::uint32_t dateLength = 4;
    constexpr std::uint32_t timeLength = 8;
    constexpr std::uint32_t offsetLength = 10;

    length = 0;
    // The two bits above the lowest two give the power of two: 0x38 yields 1 << 2 = 4 bytes, 0x3E
    // yields 1 << 3 = 8. The UDT and xml bytes, 0xF0 and 0xF1, match this class too and get 1
    // without a read; `readTypeDetails` overwrites it.
    if ((type & fixedLengthMask) == fixedLengthClass) {
        length = 1U << ((type >> sizeShift) & sizeMask);
        return Status::Ok;
    }
    if ((type & shortLengthMask) == shortLengthClass) {
        std::uint16_t shortLength = 0;
        RETURN_IF_FAILED(reader.readNumber(shortLength));
        length = shortLength;
        return Status::Ok;
    }
    if ((type & longLengthMask) == longLengthClass) {
        return reader.readNumber(length);
    }
    // The date and time types send no length, just a scale for all but DateN, so a length is
    // supplied here. Reading a byte for them would take the scale, or the first byte behind the
    // TYPE_INFO.
    switch (tdsTypeOf(type)) {
    case DateN:
        length = dateLength;
        return Status::Ok;
    case TimeN:
    case DateTime2N:
        length = timeLength;
        return Status::Ok;
    case DateTimeOffsetN:
        length = offsetLength;
        return Status::Ok;
    default:
        break;
    }
    std::uint8_t byteLength = 0;
    RETURN_IF_FAILED(reader.readByte(byteLength));
    length = byteLength;
    return Status::Ok;
}

Status tdsReadTypeInfo(TdsNetReadBuffer& reader, TdsTypeInfo& info) {
    const std::uint16_t flags = info.flags;
    const std::uint32_t userType = info.userType;
    // The flags and the user type were filled in by the caller and survive; the rest is reset, so
    // that a reused `info` keeps no collation or scale of an earlier type.
    info = TdsTypeInfo{.userType = userType, .flags = flags};
    RETURN_IF_FAILED(reader.readByte(info.tdsType));
    const TdsType type = tdsTypeOf(info.tdsType);
    // An unknown byte must stop here, since the length step would still derive some length from
    // its bits.
    if (!isKnownType(type)) {
        return tdsUnknownType(reader, info.tdsType);
    }
    RETURN_IF_FAILED(tdsReadTypeInfoLength(reader, info.tdsType, info.maxLength));
    if (!isPossibleLength(type, info.maxLength)) {
        return impossibleTypeInfo(reader, info.tdsType, info.maxLength);
    }
    return readTypeDetails(reader, info);
}

} // namespace vantorel
