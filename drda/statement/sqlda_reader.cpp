/*
 * Turns the server's descriptions of columns and parameters into DrdaDescriptor entries, from
 * either of two wire forms. For an SQLDARD, SqldardReader walks the groups in stream order, fills
 * one descriptor per entry and, for parameters already bound, compares the new description with
 * the form their value has and rebinds where they differ. For an FDOCA descriptor, a loop over
 * triplets registers user-defined types first and then reads three-byte column entries that may
 * refer to them. Both paths share the request's read buffer, so even ignored fields must be
 * consumed in exact order, or each later field is read from the wrong place.
 */
#include "drda/statement/sqlda_reader.h"

#include "drda/session/request.h"
#include "drda/statement/messages.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/type_tables.h"
#include "framework/diag/errors.h"

#include <charconv>
#include <string>

namespace vantorel {
namespace {

// An indicator byte of this value stands for a whole optional group: no field of it follows, nor
// of the groups nested in it.
constexpr std::uint8_t groupAbsent = 0xFF;
// Descriptor lengths have 16 bits. A described length above this limit is reported as
// lobReportedLength instead of being truncated: 65535 stays 65535, while 100000 becomes 32700.
constexpr std::uint16_t largestPlainLength = 65535;
constexpr std::uint16_t lobReportedLength = 32700;
// Stands in lobLength for an XML value that is described with length 0.
constexpr std::uint64_t xmlUnknownLength = 0x3FFFFFFF;
// Longest CLOB parameter, outside a call, whose description goes to a scratch descriptor so that
// its binding stays as it is.
constexpr std::uint64_t clobInlineLimit = 32766;
constexpr std::uint16_t singleFloatLength = 4;
constexpr std::uint16_t decfloat34Length = 16;
constexpr std::uint16_t timestampZoneFixedLength = 147;
// Names are cut to this many UTF-16 units after conversion, whatever their length in bytes on the
// wire.
constexpr std::size_t nameCharacters = 128;
constexpr std::uint16_t ebcdicInternational = 500;
constexpr std::uint16_t sqlXmlType = 988;
constexpr std::uint16_t sqlDecfloatType = 996;
constexpr std::uint16_t sqlTimestampZoneType = 2448;

/// The fields of one SQLDAGRP before they reach a descriptor.
struct SqldaGroup {
    std::int16_t precision = 0;
    std::int16_t scale = 0;
    // Wide enough to be assigned to lobLength directly, though readGroup keeps just the low 32
    // bits of what it reads.
    std::uint64_t length = 0;
    std::uint16_t sqlType = 0;
    std::uint16_t ccsid = 0;
};

bool isTimestampType(std::uint8_t drdaType) {
    return fdocaPlainCode(drdaType) == fdocaCode(FdocaType::Timestamp);
}

bool isDecfloatType(std::uint8_t drdaType) {
    return fdocaPlainCode(drdaType) == fdocaCode(FdocaType::Decfloat);
}

/// The form of a parameter's value before its description: its value type, whether it is a timestamp's text, which
/// goes out at its declared length where other text goes with its own, and the type and length of a DECFLOAT.
struct ExpectedValue {
    ExpectedValue(ValueKind valueKind, bool timestampText) : kind(valueKind), timestamp(timestampText) {}
    // Takes its copy from a descriptor that still holds the old form, so it must run before fill()
    // overwrites the type and length.
    explicit ExpectedValue(const DrdaDescriptor& bound)
        : kind(bound.valueType()), timestamp(isTimestampType(bound.drdaType)),
          decfloatType(isDecfloatType(bound.drdaType) ? bound.drdaType : 0), decfloatLength(bound.length) {}

    ValueKind kind = ValueKind::Bytes;
    bool timestamp = false;
    /// 0 for a value that is no DECFLOAT.
    std::uint8_t decfloatType = 0;
    // Meaningful just when decfloatType is not 0; otherwise it holds the bound length of some
    // other type.
    std::uint16_t decfloatLength = 0;
};

// Lives for one SQLDARD. It holds references to the request and the target, so both must outlive
// it, and it keeps no position of its own: the read buffer is the cursor that its methods advance.
class SqldardReader {
public:
    // The level decides which fields are present. The read buffer's own level wins, and 0 there
    // means that the connection's level applies.
    SqldardReader(DrdaRequest& request, const DrdaSqldaTarget& target)
        : request_(request), buffer_(request.readBuffer), communication_(request.communication), target_(target),
          level_(request.readBuffer.sqlamLevel != 0 ? request.readBuffer.sqlamLevel
                                                    : request.communication.sqlamLevel) {}

    Status read(bool withSqlca);

private:
    Status skipStrings(std::size_t count);
    Status readString(std::uint16_t ccsid, std::u16string& out, bool keep);
    Status skipHeaderGroup();
    Status readGroup(SqldaGroup& group);
    Status describe(std::size_t index, const SqldaGroup& group);
    void fill(DrdaDescriptor& descriptor, const SqldaGroup& group, std::uint16_t keptCcsid, bool forBitData);
    void applyLengthRules(DrdaDescriptor& descriptor, const SqldaGroup& group, std::uint16_t sqlType);
    Status readNames(DrdaDescriptor& descriptor, std::size_t index);
    Status readOldNames(DrdaDescriptor& descriptor, std::size_t index);
    Status skipUserTypeGroup();
    Status readExtendedGroup(DrdaDescriptor& descriptor);
    void nameByPosition(DrdaDescriptor& descriptor, std::size_t index);
    Status checkBinding(DrdaDescriptor& descriptor, const ExpectedValue& expected, std::uint32_t rebindNumber,
                        bool ownDescriptor);

    DrdaRequest& request_;
    DrdaNetReadBuffer& buffer_;
    DrdaCommunication& communication_;
    const DrdaSqldaTarget& target_;
    std::uint16_t level_;
};

// Each string is a two-byte length followed by that many bytes; a length of 0 takes up just the
// two bytes.
Status SqldardReader::skipStrings(std::size_t count) {
    for (std::size_t string = 0; string < count; ++string) {
        std::uint16_t length = 0;
        RETURN_IF_FAILED(buffer_.readUShort(length));
        RETURN_IF_FAILED(buffer_.skipBytes(length));
    }
    return Status::Ok;
}

// Leaves out untouched when the string is empty or not kept, so callers pass a fresh string and
// test it for empty. A ccsid of 0 falls back to the buffer's single-byte CCSID.
Status SqldardReader::readString(std::uint16_t ccsid, std::u16string& out, bool keep) {
    std::uint16_t length = 0;
    RETURN_IF_FAILED(buffer_.readUShort(length));
    if (!keep || length == 0) {
        return buffer_.skipBytes(length);
    }
    RETURN_IF_FAILED(buffer_.readTextAsUtf16(ccsid != 0 ? ccsid : buffer_.singleByteCcsid, length, out));
    // The cut comes after the whole string has been read, so the buffer already stands at the next
    // field.
    if (out.size() > nameCharacters) {
        out.resize(nameCharacters);
    }
    return Status::Ok;
}

// The header's contents are not used, but its size depends on the level: 12 bytes and three
// strings, 14 bytes from level 9, and five strings from level 10.
Status SqldardReader::skipHeaderGroup() {
    std::uint8_t indicator = 0;
    RETURN_IF_FAILED(buffer_.readByte(indicator));
    if (indicator == groupAbsent) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(buffer_.skipBytes(level_ >= 9 ? 14 : 12));
    return skipStrings(level_ >= 10 ? 5 : 3);
}

// Reads the fixed part of one entry. The length takes eight bytes from level 6 and four below it,
// and the extent exists just above level 8, so a wrong level would shift all the fields that
// follow.
Status SqldardReader::readGroup(SqldaGroup& group) {
    RETURN_IF_FAILED(buffer_.readNumShort(group.precision));
    RETURN_IF_FAILED(buffer_.readNumShort(group.scale));
    if (level_ >= 6) {
        std::int64_t length = 0;
        RETURN_IF_FAILED(buffer_.readNumLong(length));
        group.length = static_cast<std::uint32_t>(length);
    } else {
        std::int32_t length = 0;
        RETURN_IF_FAILED(buffer_.readNumInt(length));
        // The cast goes through 32 unsigned bits so that a negative value is not sign-extended
        // into the 64-bit field: -1 becomes 4294967295.
        group.length = static_cast<std::uint32_t>(length);
    }
    std::int16_t type = 0;
    RETURN_IF_FAILED(buffer_.readNumShort(type));
    group.sqlType = static_cast<std::uint16_t>(type);
    RETURN_IF_FAILED(buffer_.readUShort(group.ccsid));
    if (level_ > 8) {
        std::int64_t extent = 0;
        RETURN_IF_FAILED(buffer_.readLong(extent));
        // A non-zero extent ends the whole read with an error, not just this entry, so the entries
        // after it stay unread.
        if (extent != 0) {
            return fail(DrdaStatementMessage::UnsupportedType);
        }
    }
    return Status::Ok;
}

// Sets length, precision and scale by type. The type is passed apart from the group because fill()
// may send a value under another type than the one described; the length still comes from the
// group.
void SqldardReader::applyLengthRules(DrdaDescriptor& descriptor, const SqldaGroup& group, std::uint16_t sqlType) {
    const std::uint64_t length = group.length;
    const auto capped = static_cast<std::uint16_t>(length > largestPlainLength ? lobReportedLength : length);
    const auto precisionByte = static_cast<std::uint8_t>(group.precision & 0xFF);
    const auto scaleByte = static_cast<std::uint8_t>(group.scale & 0xFF);
    descriptor.length = capped;
    // Clearing the lowest bit makes the nullable and the not nullable code of a type share a case:
    // 989 and 988 both reach the XML case.
    switch (sqlType & 0xFFFEU) {
    case sqldaCode(SqldaType::Date):
        descriptor.precision = 10;
        break;
    case sqldaCode(SqldaType::Time):
        descriptor.precision = 8;
        descriptor.scale = scaleByte;
        break;
    case sqldaCode(SqldaType::Timestamp):
        // From level 10 the length is the width of the timestamp's text, and the fraction starts
        // after 20 characters: 26 gives scale 6, 32 gives 12, and 19, which has no fraction, gives
        // 0. Earlier levels get the fixed form of 26 characters with six fraction digits.
        if (level_ >= 10) {
            descriptor.precision = static_cast<std::uint8_t>(length);
            descriptor.scale = static_cast<std::uint8_t>(length > 19 ? length - 20 : 0);
        } else {
            descriptor.precision = 26;
            descriptor.scale = 6;
        }
        break;
    case sqldaCode(SqldaType::Blob):
    case sqldaCode(SqldaType::Clob):
    case sqldaCode(SqldaType::Dbclob):
        // The full length is kept here, because descriptor.length may already have been reduced to
        // 32700.
        descriptor.lobLength = length;
        break;
    case sqldaCode(SqldaType::Char):
    case sqldaCode(SqldaType::VarGraphic):
    case sqldaCode(SqldaType::Graphic):
    case sqldaCode(SqldaType::LongVarGraphic):
        // Takes the low 16 bits of the length in place of the capped value; the two agree up to
        // 65535. A parameter redirected to VARGRAPHIC by fill() comes here too.
        descriptor.length = static_cast<std::uint16_t>(length);
        break;
    case sqldaCode(SqldaType::Float):
        // Four bytes mean single precision, any other length double. Precision is given in binary
        // digits (24 or 53) or decimal digits (7 or 15), as the option asks.
        if (length == singleFloatLength) {
            descriptor.length = singleFloatLength;
            descriptor.precision = target_.options.reportBinaryPrecision ? 24 : 7;
        } else {
            descriptor.precision = target_.options.reportBinaryPrecision ? 53 : 15;
        }
        break;
    case sqldaCode(SqldaType::Decimal):
    case sqldaCode(SqldaType::Numeric):
        descriptor.precision = precisionByte;
        descriptor.scale = scaleByte;
        // A packed decimal stores two digits per byte and a sign in the last half byte: precision
        // 5 takes 3 bytes, 6 takes 4 and 31 takes 16. The described length is not used, since it
        // does not count bytes in this form.
        descriptor.length = static_cast<std::uint16_t>(precisionByte / 2 + 1);
        break;
    case sqldaCode(SqldaType::BigInt):
        descriptor.precision = 19;
        descriptor.valueLength = 8;
        break;
    case sqldaCode(SqldaType::Integer):
        descriptor.precision = 10;
        descriptor.valueLength = 4;
        break;
    case sqldaCode(SqldaType::SmallInt):
        descriptor.precision = 5;
        descriptor.valueLength = 2;
        break;
    case sqlXmlType:
        descriptor.precision = static_cast<std::uint8_t>(length);
        // Length 0 means that the server gave no limit, so a large placeholder is stored rather
        // than a zero-length value.
        descriptor.lobLength = length == 0 ? xmlUnknownLength : length;
        break;
    case sqlDecfloatType:
        descriptor.precision = length == decfloat34Length ? 34 : 16;
        break;
    case sqlTimestampZoneType:
        // Subtracting 128 or 122 from the described length gives the text width without or with
        // the zone: 147 gives 19 or 25, and 154 gives 26 or 32.
        descriptor.precision =
            static_cast<std::uint8_t>(length - (target_.options.timestampWithZoneAsTimestamp ? 128 : 122));
        // The sum wraps in eight bits and so equals length - 148: 154 + 108 = 262, stored as 6,
        // and 160 gives 12. Length 147 has no fraction and needs its own case, as its sum of 255
        // would not wrap.
        descriptor.scale = static_cast<std::uint8_t>(length == timestampZoneFixedLength ? 0 : length + 108);
        break;
    default:
        descriptor.precision = static_cast<std::uint8_t>(length);
        break;
    }
}

// Overwrites the type, CCSID and lengths of a descriptor from one group. The caller passes
// keptCcsid separately because a bound parameter may keep the CCSID of its binding while its type
// is chosen by the server's CCSID in the group.
void SqldardReader::fill(DrdaDescriptor& descriptor, const SqldaGroup& group, std::uint16_t keptCcsid,
                         bool forBitData) {
    const ServerProfile& profile = communication_.profile;
    const std::uint16_t type = group.sqlType;
    // Recorded so that checkBinding() can later tell whether the text was encoded in the code page
    // set for CCSID 65535 parameters.
    const bool parameterBinary =
        target_.input && group.ccsid == binaryCcsid && communication_.charsetFor65535Parameters();
    descriptor.ccsid = keptCcsid;
    descriptor.binaryCcsid = parameterBinary ? communication_.charsetFor65535 : 0;
    descriptor.sqlType = type;
    const SqldaType even = sqldaTypeOf(type);
    const bool lob = even == SqldaType::Blob || even == SqldaType::Clob;
    // Tests the parameter mode that the descriptor had before this description: fill() runs ahead
    // of readNames(), which may replace the mode from the extended group.
    if (profile.isMidra() && target_.input && descriptor.parameterMode == DrdaParameterMode::Output && lob) {
        descriptor.drdaType =
            even == SqldaType::Blob ? fdocaCode(FdocaType::BlobLocator, true) : fdocaCode(FdocaType::ClobLocator, true);
    } else {
        const bool packedNumeric = even == SqldaType::Numeric && profile.describesNumericAsPacked();
        descriptor.drdaType = drdaTypeForSqlType(type, static_cast<std::uint32_t>(group.length),
                                                 forBitData || packedNumeric, group.ccsid);
    }
    descriptor.nullable = isNullableSqldaCode(type);
    descriptor.valueDrdaType = 0;
    std::uint16_t lengthType = type;
    // Such a parameter goes out as nullable VARGRAPHIC. The described type is saved in
    // valueDrdaType before drdaType is replaced, and the length rules must follow the new type, or
    // the length would be worked out for a type that is no longer sent.
    if (target_.input && descriptor.ccsid == communication_.doubleByteCcsid &&
        communication_.serverDoubleByteCcsid != 0 && profile.graphicSupported && even != SqldaType::Dbclob) {
        descriptor.valueDrdaType = descriptor.drdaType;
        descriptor.drdaType = fdocaCode(FdocaType::VarGraphic, true);
        descriptor.nullable = true;
        lengthType = sqldaCode(SqldaType::VarGraphic, true);
    }
    applyLengthRules(descriptor, group, lengthType);
}

// Positions count from 1, so index 0 is named "1". The unnamed flag tells such a name from one
// given by the server.
void SqldardReader::nameByPosition(DrdaDescriptor& descriptor, std::size_t index) {
    const std::string text = std::to_string(index + 1);
    descriptor.name.assign(text.begin(), text.end());
    descriptor.unnamed = true;
}

// Used above level 6. The user type and extended groups are nested in this one, so an absent
// indicator ends the entry at once, and the descriptor then keeps the name and mode it had.
Status SqldardReader::readNames(DrdaDescriptor& descriptor, std::size_t index) {
    std::uint8_t indicator = 0;
    RETURN_IF_FAILED(buffer_.readByte(indicator));
    if (indicator == groupAbsent) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(buffer_.skipBytes(2));
    std::u16string mixed;
    std::u16string single;
    RETURN_IF_FAILED(readString(buffer_.mixedCcsid, mixed, true));
    RETURN_IF_FAILED(readString(buffer_.singleByteCcsid, single, true));
    // The single-byte name wins when both are sent; the mixed one is a fallback.
    descriptor.name = single.empty() ? mixed : single;
    if (descriptor.name.empty()) {
        // Some names are just the position in digits. "3" at index 2 counts as unnamed, "3" at
        // index 1 as a real name, and "3A" leaves the flag alone.
        nameByPosition(descriptor, index);
    } else if (descriptor.name.front() >= u'0' && descriptor.name.front() <= u'9') {
        std::uint64_t number = 0;
        bool digits = true;
        for (const char16_t c : descriptor.name) {
            // Checking the number before each step keeps the product within 64 bits, however many
            // digits the name has.
            digits = digits && c >= u'0' && c <= u'9' && number < 0xFFFFFFFFu;
            number = digits ? number * 10 + static_cast<std::uint64_t>(c - u'0') : number;
        }
        if (digits) {
            descriptor.unnamed = number == index + 1;
        }
    }
    // Labels and comments.
    RETURN_IF_FAILED(skipStrings(4));
    // These two groups follow the names on the wire in this order. The extended group must also
    // come last because it may override the unnamed flag set above.
    RETURN_IF_FAILED(skipUserTypeGroup());
    return readExtendedGroup(descriptor);
}

// The form for level 6 and below: it has no indicator before the names and no extended group, so
// parameter mode, key membership and base name are not touched here.
Status SqldardReader::readOldNames(DrdaDescriptor& descriptor, std::size_t index) {
    std::u16string mixed;
    std::u16string single;
    RETURN_IF_FAILED(readString(buffer_.mixedCcsid, mixed, true));
    const std::uint16_t singleCcsid =
        communication_.profile.sendsSqldaNamesInEbcdic() ? ebcdicInternational : buffer_.singleByteCcsid;
    RETURN_IF_FAILED(readString(singleCcsid, single, true));
    descriptor.name = single.empty() ? mixed : single;
    if (descriptor.name.empty()) {
        nameByPosition(descriptor, index);
    }
    RETURN_IF_FAILED(skipStrings(4));
    // Level 6 is the one old level with a user type group; reading it below that level would
    // consume the next entry's bytes.
    return level_ == 6 ? skipUserTypeGroup() : Status::Ok;
}

Status SqldardReader::skipUserTypeGroup() {
    std::uint8_t indicator = 0;
    RETURN_IF_FAILED(buffer_.readByte(indicator));
    if (indicator == groupAbsent) {
        return Status::Ok;
    }
    // At level 6 the group is two strings. Later levels put four bytes before the strings and send
    // five of them, or seven from level 10.
    if (level_ < 7) {
        return skipStrings(2);
    }
    RETURN_IF_FAILED(buffer_.skipBytes(4));
    return skipStrings(level_ >= 10 ? 7 : 5);
}

Status SqldardReader::readExtendedGroup(DrdaDescriptor& descriptor) {
    std::uint8_t indicator = 0;
    RETURN_IF_FAILED(buffer_.readByte(indicator));
    if (indicator == groupAbsent) {
        return Status::Ok;
    }
    std::int16_t keyMember = 0;
    std::int16_t generated = 0;
    std::int16_t mode = 0;
    RETURN_IF_FAILED(buffer_.readNumShort(keyMember));
    RETURN_IF_FAILED(buffer_.skipBytes(2));
    RETURN_IF_FAILED(buffer_.readNumShort(generated));
    RETURN_IF_FAILED(buffer_.readNumShort(mode));
    descriptor.keyMember = keyMember == 1;
    // A value of 1 marks a computed column, without a name of its own. Values 2 to 5 mark a real
    // column whose value is generated, so its name counts again even if it was just digits. Both
    // are read-only, and other values change nothing.
    if (generated == 1) {
        descriptor.unnamed = true;
        descriptor.updatable = DrdaUpdatable::ReadOnly;
    } else if (generated >= 2 && generated <= 5) {
        descriptor.unnamed = false;
        descriptor.generated = true;
        descriptor.updatable = DrdaUpdatable::ReadOnly;
    }
    switch (mode) {
    case 1:
        descriptor.parameterMode = DrdaParameterMode::Input;
        break;
    case 2:
        descriptor.parameterMode = DrdaParameterMode::InputOutput;
        break;
    case 3:
        descriptor.parameterMode = DrdaParameterMode::Output;
        break;
    // An unknown mode leaves the one already in the descriptor.
    default:
        break;
    }
    if (level_ >= 9) {
        RETURN_IF_FAILED(buffer_.skipBytes(4));
    }
    RETURN_IF_FAILED(skipStrings(3));
    std::u16string mixed;
    std::u16string single;
    RETURN_IF_FAILED(readString(buffer_.mixedCcsid, mixed, true));
    RETURN_IF_FAILED(readString(buffer_.singleByteCcsid, single, true));
    descriptor.baseName = single.empty() ? mixed : single;
    return skipStrings(level_ >= 10 ? 6 : 4);
}

// Compares a bound parameter's value, in the form given by expected, with the type just described,
// and has the binder convert it again on a mismatch. rebindNumber counts from 0, and a number past
// the bound parameters means that there is no value to convert.
Status SqldardReader::checkBinding(DrdaDescriptor& descriptor, const ExpectedValue& expected,
                                   std::uint32_t rebindNumber, bool ownDescriptor) {
    // Cleared even when nothing is bound: once the server's description has been checked, the type
    // no longer follows the binding.
    descriptor.deriveFromBinding = false;
    DrdaParameterBinder* const binder = target_.binder;
    if (binder == nullptr || rebindNumber >= binder->boundParameterCount()) {
        return Status::Ok;
    }
    const ValueKind now = descriptor.valueType();
    // UTF-8 text goes as it is only into bytes; into any other type it would go as the bytes of that type's value.
    // A large object of bytes takes text as every later execution converts it, by its description.
    const bool textAsBytes = expected.kind == ValueKind::Text && descriptor.ccsid == utf8Ccsid &&
                             now == ValueKind::Bytes && !descriptor.typeInfo().is(fdocaLob);
    // Timestamps need the second test because a timestamp's text and other text can have the same
    // value kind and still be sent differently.
    const bool equal =
        (now == expected.kind && isTimestampType(descriptor.drdaType) == expected.timestamp) || textAsBytes;
    if (!equal) {
        // The binder counts parameters from 1, hence the added 1.
        return descriptor.rebindParameter(rebindNumber + 1, 0, *binder);
    }
    // A value encoded as a DECFLOAT for a parameter described as a float keeps the type and length that it was
    // encoded for, which the server converts; the float's eight bytes would be the first half of it. A description
    // read into a scratch descriptor leaves the parameter as it is and goes on to the CCSID check.
    if (ownDescriptor && (expected.decfloatType != 0 || isDecfloatType(descriptor.drdaType))) {
        // If just the description is a DECFLOAT, there is no earlier encoding to restore and the
        // description stands.
        if (expected.decfloatType != 0) {
            descriptor.drdaType = expected.decfloatType;
            descriptor.valueDrdaType = expected.decfloatType;
            descriptor.length = expected.decfloatLength;
        }
        return Status::Ok;
    }
    // The types match here, but the text may have been encoded in another code page than the one
    // now required. A 0 on either side means that there is nothing to compare.
    if (descriptor.binaryCcsid != 0 && descriptor.boundCodePage != 0 &&
        static_cast<std::uint32_t>(drdaCcsidToCodePage(descriptor.binaryCcsid, BlankMark::Negated)) !=
            descriptor.boundCodePage) {
        return descriptor.rebindParameter(rebindNumber + 1, 0, *binder);
    }
    return Status::Ok;
}

// Handles one entry from start to end: settles the CCSID, picks the descriptor to fill, reads the
// rest of the entry into it, checks the binding and stores a newly made descriptor. The names must
// be read from the stream even when the description itself will be dropped.
Status SqldardReader::describe(std::size_t index, const SqldaGroup& group) {
    const ServerProfile& profile = communication_.profile;
    SqldaGroup described = group;
    // Character data always has a CCSID: a character parameter or result column described without one holds bytes
    // (some servers describe FOR BIT DATA so), just as one of CCSID 65535. Typed as text, a parameter would go out as
    // a padded string and a column would be reported as character data and converted.
    const SqldaType even = sqldaTypeOf(described.sqlType);
    const bool withoutCcsid = described.ccsid == 0 &&
                              (even == SqldaType::Char || even == SqldaType::VarChar || even == SqldaType::LongVarChar);
    if (withoutCcsid) {
        described.ccsid = binaryCcsid;
    }
    // With a character set configured for CCSID 65535, a result column is no longer bit data. This
    // must precede the forBitData test, which would otherwise still type the column as bytes.
    if (!target_.input && described.ccsid == binaryCcsid && communication_.charsetFor65535Columns()) {
        described.ccsid = communication_.charsetFor65535;
    }
    const bool forBitData =
        described.ccsid == binaryCcsid && !(target_.input && communication_.charsetFor65535Parameters());
    ExpectedValue expected{
        drdaValueTypeForSqlType(described.sqlType, forBitData, static_cast<std::uint32_t>(group.length)),
        even == SqldaType::Timestamp};

    std::unique_ptr<DrdaDescriptor> made;
    // An empty slot means a column or parameter seen for the first time. It gets a new descriptor,
    // which stays owned by made, and is freed on any early return, until it is appended at the
    // end.
    DrdaDescriptor* descriptor = target_.descriptors.at(index);
    std::uint32_t rebindNumber = static_cast<std::uint32_t>(index);
    std::uint16_t keptCcsid = described.ccsid;
    std::unique_ptr<DrdaDescriptor> scratch;
    DrdaDescriptor* real = nullptr;
    if (descriptor == nullptr) {
        RETURN_IF_FAILED(catchOutOfMemory([&] { made = std::make_unique<DrdaDescriptor>(&request_); }));
        descriptor = made.get();
    } else {
        // Taken now, since fill() replaces the bound type that the value was encoded for.
        expected = ExpectedValue(*descriptor);
        // Keeps the CCSID of the existing descriptor, except for a DBCLOB, which takes the
        // described one.
        if (even != SqldaType::Dbclob) {
            keptCcsid = descriptor->ccsid;
        }
        if (target_.batch) {
            // firstBatchParameter counts from 1: with 11, index 0 becomes parameter 10 counted
            // from 0.
            rebindNumber = static_cast<std::uint32_t>(index) + target_.firstBatchParameter - 1;
        }
        // When redescribing, the existing descriptor stays as it is and the entry goes to a
        // scratch one, used for the check and then dropped. BLOB and ROWID are excepted and take
        // the new description themselves.
        const bool redescribeOnly = target_.redescribing && even != SqldaType::Blob && even != SqldaType::RowId;
        const bool shortClob =
            target_.input && !target_.call && even == SqldaType::Clob && group.length <= clobInlineLimit;
        if (redescribeOnly || shortClob) {
            RETURN_IF_FAILED(catchOutOfMemory([&] { scratch = std::make_unique<DrdaDescriptor>(&request_); }));
            real = descriptor;
            descriptor = scratch.get();
        }
    }
    fill(*descriptor, described, keptCcsid, forBitData);
    RETURN_IF_FAILED(level_ > 6 ? readNames(*descriptor, index) : readOldNames(*descriptor, index));
    // The one value carried back from the scratch descriptor. Its limit is lower than the one for
    // using a scratch: a CLOB of 32750 is read into the scratch, but the real length stays.
    if (real != nullptr && group.length <= lobReportedLength && even == SqldaType::Clob) {
        real->length = descriptor->length;
    }
    if (target_.input) {
        descriptor->driverFlags |= drdaTypedByServer;
    } else {
        // Overrides a mode that the extended group may just have set, since a result column is not
        // a parameter.
        descriptor->parameterMode = DrdaParameterMode::ResultColumn;
        descriptor->driverFlags = withoutCcsid ? descriptor->driverFlags | drdaDescribedWithoutCcsid
                                               : descriptor->driverFlags & ~drdaDescribedWithoutCcsid;
    }
    // A starting value: checkBinding(), where it runs, clears it again.
    descriptor->deriveFromBinding = !(target_.input && profile.isMidra());
    // A parameter whose value the application sent before the description came (a statement's first execution
    // prepares and describes in the chain behind its values) holds that value in the type of its binding: it is
    // converted again by the description, or it would go out as the bytes of another type.
    const bool sentBeforeDescribed = target_.input && (real != nullptr ? real : descriptor)->bound;
    const bool check =
        target_.redescribing || (target_.input && (target_.batch || profile.checksInputDescription() ||
                                                   communication_.charsetFor65535Parameters() || sentBeforeDescribed));
    // A descriptor made just now has no bound value, so there is nothing to compare.
    if (check && made == nullptr) {
        RETURN_IF_FAILED(checkBinding(*descriptor, expected, rebindNumber, scratch == nullptr));
    }
    // Set after the check, which may put a DECFLOAT type back in drdaType; a decoder chosen
    // earlier would belong to the replaced type.
    descriptor->decoder = fdocaTypeInfo(descriptor->drdaType).decoded ? &fdocaTypeInfo(descriptor->drdaType) : nullptr;
    if (made != nullptr) {
        return target_.descriptors.append(std::move(made));
    }
    return Status::Ok;
}

// An error in the SQLCA does not stop the read. The description behind it is still consumed, which
// leaves the buffer after the SQLDARD, and the failure is returned at the end.
Status SqldardReader::read(bool withSqlca) {
    bool sqlcaError = false;
    if (withSqlca) {
        RETURN_IF_FAILED(request_.readSqlcard(&sqlcaError, nullptr));
    }
    if (level_ > 6) {
        RETURN_IF_FAILED(skipHeaderGroup());
    }
    std::int16_t count = 0;
    RETURN_IF_FAILED(buffer_.readNumShort(count));
    // The count is signed on the wire but taken as unsigned: -25536 means 40000 entries. A count
    // of 0 leaves the descriptors unchanged.
    for (std::size_t index = 0; index < static_cast<std::uint16_t>(count); ++index) {
        SqldaGroup group;
        RETURN_IF_FAILED(readGroup(group));
        RETURN_IF_FAILED(describe(index, group));
    }
    return sqlcaError ? Status::Failed : Status::Ok;
}

// The type byte is cast to this enum unchecked. The fixed underlying type allows any byte value,
// and unlisted ones reach the default case of the triplet loop.
enum class Triplet : std::uint8_t {
    ScalarDataArray = 0x70,
    RowLayout = 0x71,
    Group = 0x76,
    MetaData = 0x78,
    Continuation = 0x7F,
};

constexpr std::uint8_t tripletHeader = 2;
constexpr std::uint8_t continuationHeader = 3;
constexpr std::size_t columnsPerTriplet = 84;
/// The length of a group triplet that holds the most entries: its header, the local identifier and 84 entries.
constexpr std::uint64_t fullTriplet = 3 + 3 * columnsPerTriplet;
constexpr std::uint8_t userTypeClass = 1;
/// Two bytes, the application class, the type and the reference.
constexpr std::size_t metaDataBody = 5;
constexpr std::uint8_t sdaTripletLength = 0x0C;
constexpr std::uint16_t ebcdicUsCcsid = 37;

/// An MDD triplet and, for a user-defined type, the SDA that follows it.
Status readMetaData(DrdaRequest& request, const DrdaObjectHeader& object, const DrdaSqldaTarget& target,
                    std::size_t bodyLength) {
    DrdaNetReadBuffer& buffer = request.readBuffer;
    // Without this test the subtraction below would wrap for a shorter body and ask to skip a huge
    // number of bytes.
    if (bodyLength < metaDataBody) {
        return buffer.protocolError();
    }
    std::uint8_t applicationClass = 0;
    std::uint8_t metaType = 0;
    std::uint8_t reference = 0;
    RETURN_IF_FAILED(buffer.skipBytes(2));
    RETURN_IF_FAILED(buffer.readByte(applicationClass));
    RETURN_IF_FAILED(buffer.readByte(metaType));
    RETURN_IF_FAILED(buffer.readByte(reference));
    RETURN_IF_FAILED(buffer.skipBytes(bodyLength - metaDataBody));
    // For other classes no SDA is expected directly behind the MDD, so the next triplet is left to
    // the caller's loop.
    if (applicationClass != userTypeClass) {
        return Status::Ok;
    }
    // The SDA is read by its own length byte, whose fields make 12 bytes.
    std::uint8_t length = 0;
    std::uint8_t sdaType = 0;
    RETURN_IF_FAILED(buffer.readByte(length));
    RETURN_IF_FAILED(buffer.readByte(sdaType));
    // The two bytes already read and the fields below (1, 1, 4, 1, 1 and 2 bytes) make exactly 12,
    // so another length would leave the buffer inside or beyond the triplet.
    if (length != sdaTripletLength || sdaType != static_cast<std::uint8_t>(Triplet::ScalarDataArray)) {
        return buffer.protocolError();
    }
    DrdaUserType entry;
    std::uint8_t localId = 0;
    std::int32_t ccsid = 0;
    std::int16_t sdaLength = 0;
    RETURN_IF_FAILED(buffer.readByte(localId));
    RETURN_IF_FAILED(buffer.readByte(entry.sdaType));
    RETURN_IF_FAILED(buffer.readInt(ccsid));
    RETURN_IF_FAILED(buffer.readByte(entry.characterSize));
    RETURN_IF_FAILED(buffer.readByte(entry.mode));
    RETURN_IF_FAILED(buffer.readShort(sdaLength));
    entry.localId = localId;
    entry.baseType = reference;
    entry.ccsid = static_cast<std::uint32_t>(ccsid);
    entry.length = sdaLength;
    const DrdaCommunication& communication = request.communication;
    // The CCSID is replaced for objects other than the description of the input parameters, whose
    // types keep the CCSID that the server sent.
    if (target.inputDescribeCorrelationId != object.correlationId) {
        if (entry.ccsid == binaryCcsid && communication.charsetFor65535Columns()) {
            entry.ccsid = communication.charsetFor65535;
        } else if (entry.ccsid == ebcdicUsCcsid) {
            entry.ccsid = communication.charsetForCcsid37;
        }
    }
    // Column entries look the type up by its local identifier, so the entry must be added before
    // the group that uses it is read.
    return target.userTypes.add(entry);
}

} // namespace

// Reads one three-byte entry per slot of the descriptor list. The number comes from that list, not
// from the stream, so the list must already have its final size; empty slots are filled on the
// way.
Status drdaReadFdocaColumns(DrdaRequest& request, const DrdaSqldaTarget& target) {
    DrdaNetReadBuffer& buffer = request.readBuffer;
    for (std::size_t index = 0; index < target.descriptors.size(); ++index) {
        // A triplet holds at most 84 entries, so the header of a continuation precedes entries 84,
        // 168 and so on. With exactly 84 columns there is none to skip.
        if (index != 0 && index % columnsPerTriplet == 0) {
            RETURN_IF_FAILED(buffer.skipBytes(continuationHeader));
        }
        DrdaDescriptor* descriptor = target.descriptors.at(index);
        if (descriptor == nullptr) {
            std::unique_ptr<DrdaDescriptor> made;
            RETURN_IF_FAILED(catchOutOfMemory([&] { made = std::make_unique<DrdaDescriptor>(&request); }));
            descriptor = made.get();
            RETURN_IF_FAILED(target.descriptors.place(index, std::move(made)));
        } else {
            descriptor->deriveFromBinding = true;
        }
        std::uint8_t code = 0;
        RETURN_IF_FAILED(buffer.readByte(code));
        std::uint8_t type = code;
        // The code is stored as sent, even if it is the local identifier of a user type; SQL type,
        // length form and decoder below follow the base type instead.
        descriptor->drdaType = code;
        if (const DrdaUserType* user = target.userTypes.present() ? target.userTypes.find(code) : nullptr) {
            type = user->baseType;
            // A user type with CCSID 0 leaves the descriptor's own CCSID in place.
            if (user->ccsid != 0) {
                descriptor->ccsid = static_cast<std::uint16_t>(user->ccsid);
            }
        }
        descriptor->sqlType = fdocaSqlType(type);
        const std::uint8_t even = fdocaPlainCode(type);
        std::uint8_t scale = 0;
        // For these two types the length bytes are precision and scale. With 5 and 2, a packed
        // decimal has length 5 / 2 + 1 = 3, and a zoned one 5, a byte for each digit.
        if (even == fdocaCode(FdocaType::Decimal) || even == fdocaCode(FdocaType::Zoned)) {
            std::uint8_t precision = 0;
            RETURN_IF_FAILED(buffer.readByte(precision));
            RETURN_IF_FAILED(buffer.readByte(scale));
            descriptor->precision = precision;
            descriptor->length =
                even == fdocaCode(FdocaType::Decimal) ? static_cast<std::uint16_t>(precision / 2 + 1) : precision;
        } else {
            RETURN_IF_FAILED(buffer.readUShort(descriptor->length));
        }
        descriptor->scale = scale;
        descriptor->decoder = fdocaTypeInfo(type).decoded ? &fdocaTypeInfo(type) : nullptr;
    }
    return Status::Ok;
}

// Walks the triplets up to the object's end. The entries of a group build descriptors if build is
// set, go to columns if one is given, and are skipped otherwise.
Status drdaReadFdocaDescriptor(DrdaRequest& request, const DrdaObjectHeader& object, const DrdaSqldaTarget& target,
                               bool build, DrdaColumnListReader* columns) {
    DrdaNetReadBuffer& buffer = request.readBuffer;
    while (buffer.position() < object.end) {
        const auto tripletStart = buffer.position();
        std::uint8_t length = 0;
        std::uint8_t type = 0;
        RETURN_IF_FAILED(buffer.readByte(length));
        RETURN_IF_FAILED(buffer.readByte(type));
        // The length counts its own two header bytes; a smaller value would wrap the body size
        // below.
        if (length < tripletHeader) {
            return buffer.protocolError();
        }
        const std::size_t body = length - tripletHeader;
        switch (static_cast<Triplet>(type)) {
        case Triplet::ScalarDataArray:
        case Triplet::RowLayout:
            RETURN_IF_FAILED(buffer.skipBytes(body));
            break;
        case Triplet::Group:
        case Triplet::Continuation: {
            const bool group = static_cast<Triplet>(type) == Triplet::Group;
            if (group) {
                if (body < 1) {
                    return buffer.protocolError();
                }
                // The local identifier of the group. It is part of the body, which is why the skip
                // further down takes one byte less for a group.
                RETURN_IF_FAILED(buffer.skipBytes(1));
            }
            if (build || columns != nullptr) {
                RETURN_IF_FAILED(build ? drdaReadFdocaColumns(request, target) : columns->readColumnList(request));
                // The entries are read by the described columns; the group's length byte must count just those,
                // or a full triplet of them when more follow in continuations.
                const auto consumed = static_cast<std::uint64_t>(buffer.position() - tripletStart);
                // Ten columns consume 3 + 30 = 33 bytes, which the length byte must match. A
                // hundred consume 3 + 252 + 3 + 48 = 306, more than one triplet can hold, so the
                // first must be full with 255.
                if (group && (consumed <= fullTriplet ? consumed != length : length != fullTriplet)) {
                    return buffer.protocolError();
                }
            } else {
                RETURN_IF_FAILED(buffer.skipBytes(group ? body - 1 : body));
            }
            break;
        }
        case Triplet::MetaData:
            // Also consumes the SDA behind a user type's MDD, so that SDA does not come round to
            // the case above that skips it.
            RETURN_IF_FAILED(readMetaData(request, object, target, body));
            break;
        default: {
            // A byte prints as at most two hex digits, so four characters hold it with its
            // terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%X", type);
            return fail(DrdaStatementMessage::UnknownTriplet, std::string(hex));
        }
        }
    }
    return Status::Ok;
}

Status drdaReadSqldard(DrdaRequest& request, const DrdaSqldaTarget& target, bool withSqlca) {
    SqldardReader reader(request, target);
    return reader.read(withSqlca);
}

} // namespace vantorel
