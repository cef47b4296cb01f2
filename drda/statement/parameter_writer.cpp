/*
 * Writes the parameters of a statement as DRDA data: a description of the types, a row of values,
 * and one EXTDTA object for each value too long for the row. `writeSqldta` runs these steps in
 * that order, and the order matters. Writing the description settles each descriptor's wire type
 * and notes where its length went; writing a value relies on that type and may go back to patch
 * the noted length. The descriptors carry this state between the steps, so they must not change
 * until the EXTDTA objects are written.
 */
#include "drda/statement/parameter_writer.h"

#include "drda/session/communication.h"
#include "drda/statement/messages.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/value_codecs.h"
#include "drda/wire/ccsid_text.h"
#include "drda/wire/read_buffer.h"
#include "framework/convert/messages.h"
#include "framework/diag/errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace vantorel {
namespace {

// 84 entries of 3 bytes and a header of 3 make 255, the most that the triplet's one-byte length
// can hold.
constexpr std::size_t entriesPerGroup = 84;
constexpr std::uint8_t tripletHeaderSize = 3;
constexpr std::uint8_t longTriplet = 0xFF;
constexpr std::uint8_t groupTriplet = 0x76;     // N-GDA
constexpr std::uint8_t continuedTriplet = 0x7F; // CPT
constexpr std::uint8_t parameterRowId = 0xD0;
constexpr std::array<std::uint8_t, 6> rowTriplet{0x06, 0x71, 0xE4, 0xD0, 0x00, 0x01};
constexpr std::array<std::uint8_t, 6> arrayTriplet{0x06, 0x71, 0xF4, 0xE4, 0x00, 0x00};
constexpr std::uint8_t rowPresent = 0x00;
// These two bytes precede a value in the row. A null consists of its indicator alone.
constexpr std::uint8_t valuePresent = 0x00;
constexpr std::uint8_t valueNull = 0xFF;
constexpr std::uint16_t locatorLength = 4;
// The most bytes that a variable value may have behind its 2-byte length. Longer input text can go
// as a LOB; what still exceeds the limit is refused.
constexpr std::uint16_t largestVarLength = 0x7FFF;
constexpr std::uint16_t decfloat34Length = 16;
constexpr std::uint16_t decfloat16Length = 8;
// A float parameter with scale 0 and one of these precisions is sent as a decimal floating-point
// value, see `writeEntry`.
constexpr std::uint8_t decfloat34Digits = 34;
constexpr std::uint8_t decfloat16Digits = 16;
// For a server that `isHostra` reports, `writeDouble` refuses magnitudes outside this range; zero
// is allowed.
constexpr double hostraLargestDouble = 7.2e75;
constexpr double hostraSmallestDouble = 5.4e-79;
/// The data of an EXTDTA object goes in pieces of this size.
constexpr std::size_t extdtaPiece = 32767;
/// Above these many data bytes an EXTDTA object takes the extended length form: it would not fit the first segment.
constexpr std::uint64_t plainExtdtaLimit = 32755;
// Applies at the levels where the object carries no null indicator.
constexpr std::uint64_t plainExtdtaLimitOldLevels = 32757;
// Taken off the limit for an encrypted object, to leave room for the padding that encryption adds.
constexpr std::uint64_t encryptionPad = 8;
constexpr std::uint16_t sqlamWithExtdtaIndicator = 7;
constexpr std::size_t timestampDateSeparator = 10;
constexpr std::size_t timestampHourSeparator = 13;
constexpr std::size_t timestampMinuteSeparator = 16;

// Folds the nullable code of a type onto its plain one, so that comparisons need just one code.
std::uint8_t even(std::uint8_t type) {
    return fdocaPlainCode(type);
}

bool isFloat(std::uint8_t type) {
    const FdocaLayout layout = fdocaTypeInfo(type).layout;
    return layout == FdocaLayout::Float4 || layout == FdocaLayout::Float8;
}

bool isDecimal(std::uint8_t type) {
    const FdocaLayout layout = fdocaTypeInfo(type).layout;
    return layout == FdocaLayout::Packed || layout == FdocaLayout::Zoned;
}

bool isLocator(std::uint8_t type) {
    return fdocaTypeInfo(type).is(fdocaLocator);
}

bool isXml(std::uint8_t type) {
    return fdocaTypeInfo(type).is(fdocaXml);
}

/// The LOBs that are not XML.
bool isPlainLob(std::uint8_t type) {
    switch (even(type)) {
    case fdocaCode(FdocaType::Blob):
    case fdocaCode(FdocaType::Clob):
    case fdocaCode(FdocaType::Dbclob):
    case fdocaCode(FdocaType::ClobMixed):
        return true;
    default:
        return false;
    }
}

// Kept apart from `isVariableEntry` because the entry of mixed text announces a scaled length, not
// the descriptor's own.
bool isVariableMixed(std::uint8_t type) {
    const FdocaTypeInfo& info = fdocaTypeInfo(type);
    return info.is(fdocaMixed) && info.layout == FdocaLayout::Var;
}

/// The form of a LOB that the value of a long variable type takes when it goes as EXTDTA.
std::uint8_t lobFormOf(std::uint8_t type) {
    // The lowest bit marks a nullable type and is carried over, so a nullable LongVarChar becomes
    // a nullable Clob. XML comes back nullable in any case.
    const std::uint8_t nullable = type & 1U;
    switch (even(type)) {
    case fdocaCode(FdocaType::LongVarBytes):
        return fdocaCode(FdocaType::Blob) | nullable;
    case fdocaCode(FdocaType::LongVarChar):
        return fdocaCode(FdocaType::Clob) | nullable;
    case fdocaCode(FdocaType::LongVarGraphic):
        return fdocaCode(FdocaType::Dbclob) | nullable;
    case fdocaCode(FdocaType::LongMixed):
        return fdocaCode(FdocaType::ClobMixed) | nullable;
    case fdocaCode(FdocaType::Xml):
        return fdocaCode(FdocaType::Xml, true);
    default:
        return type;
    }
}

/// A varying or long varying text whose value is longer than its 2-byte length can count goes as the LOB of its kind,
/// as a text of the server's LOB type would: the server takes a LOB into a column of any text type and checks the
/// value against the column's own limit, which may count characters where the value's length counts bytes. The mark
/// says which form the parameter goes back to.
struct VaryingTextLobForm {
    FdocaType varying;
    FdocaType lob;
    std::uint32_t mark;
};
// Each LOB type appears twice, so the type alone does not tell where it came from. A Clob marked
// `drdaLongTextAsLob` goes back to LongVarChar, one marked `drdaVaryingTextAsLob` to VarChar.
constexpr std::array<VaryingTextLobForm, 4> varyingTextLobForms{{
    {FdocaType::VarChar, FdocaType::Clob, drdaVaryingTextAsLob},
    {FdocaType::VarMixed, FdocaType::ClobMixed, drdaVaryingTextAsLob},
    {FdocaType::LongVarChar, FdocaType::Clob, drdaLongTextAsLob},
    {FdocaType::LongMixed, FdocaType::ClobMixed, drdaLongTextAsLob},
}};
constexpr std::uint32_t textAsLobMarks = drdaVaryingTextAsLob | drdaLongTextAsLob;

/// The form of a varying text type whose value goes as a LOB, or none for other types.
const VaryingTextLobForm* lobFormOfText(std::uint8_t type) {
    for (const VaryingTextLobForm& form : varyingTextLobForms) {
        if (even(type) == fdocaCode(form.varying)) {
            return &form;
        }
    }
    return nullptr;
}

/// The varying text type that a LOB of this type went back to under `mark`; other types stay.
std::uint8_t textFormOfLob(std::uint8_t type, std::uint32_t mark) {
    for (const VaryingTextLobForm& form : varyingTextLobForms) {
        if (even(type) == fdocaCode(form.lob) && (mark & form.mark) != 0) {
            return static_cast<std::uint8_t>(fdocaCode(form.varying) | (type & 1U));
        }
    }
    return type;
}

/// The characters of UTF-8 text: every byte that does not continue a character begins one.
std::uint64_t utf8Characters(ByteView text) {
    // The two letters of "é1" take the bytes C3 A9 31. A9 has the top bits 10 and is skipped,
    // which gives 2.
    return static_cast<std::uint64_t>(
        std::count_if(text.begin(), text.end(), [](std::byte b) { return (b & std::byte{0xC0}) != std::byte{0x80}; }));
}

/// Whether every byte of `text` past `width` is the blank of its CCSID: a fixed field may drop trailing blanks, never
/// a character.
bool onlyPaddingBeyond(ByteView text, std::size_t width, std::uint16_t ccsid) {
    const std::byte blank{padByteOf(ccsid)};
    const bool utf16 = isUtf16Ccsid(ccsid);
    // A text no longer than `width` never enters the loop and passes.
    for (std::size_t at = width; at < text.size(); ++at) {
        // A UTF-16 blank is two bytes with the zero first, so bytes at even offsets must be zero
        // and those at odd offsets the pad byte.
        const std::byte expected = utf16 && at % 2 == 0 ? std::byte{0} : blank;
        if (text[at] != expected) {
            return false;
        }
    }
    return true;
}

/// The variable-length types whose entry carries their length as it is: row ids, byte strings, single-byte and
/// graphic characters.
bool isVariableEntry(std::uint8_t type) {
    // Single-byte text passes only if its type is not also mixed: mixed text whose kind is fixed
    // by its type belongs to `isVariableMixed`.
    const FdocaTypeInfo& info = fdocaTypeInfo(type);
    const bool variable = info.layout == FdocaLayout::Var || info.layout == FdocaLayout::VarDouble;
    return variable && (info.kindByCcsid || even(type) == fdocaCode(FdocaType::RowId) ||
                        (info.is(fdocaSingleOrMixed) && !info.is(fdocaMixed)) || info.is(fdocaGraphic));
}

/// Graphic characters and DBCLOBs: two bytes a character.
bool isGraphic(std::uint8_t type) {
    return fdocaTypeInfo(type).is(fdocaGraphic) || even(type) == fdocaCode(FdocaType::Dbclob);
}

} // namespace

DrdaParameterWriter::DrdaParameterWriter(DrdaCommunication& communication, DrdaNetWriteBuffer& writeBuffer,
                                         DrdaNetReadBuffer& readBuffer, DrdaDescriptorArray& parameters)
    : communication_(communication), writeBuffer_(writeBuffer), readBuffer_(readBuffer), parameters_(parameters) {}

// Decides for the current value whether a varying text goes as its own type or as a LOB. It first
// undoes the previous decision, so calling it twice, from `scanParameters` and again from
// `writeFdodsc`, gives the same result for the same value.
void DrdaParameterWriter::typeLongVaryingText(DrdaDescriptor& descriptor) const {
    // The form holds for one execution: the next value of the parameter may fit its varying type again.
    if ((descriptor.driverFlags & textAsLobMarks) != 0) {
        descriptor.drdaType = textFormOfLob(descriptor.drdaType, descriptor.driverFlags);
        descriptor.sqlType = fdocaSqlType(descriptor.drdaType);
        descriptor.driverFlags &= ~textAsLobMarks;
    }
    const VaryingTextLobForm* const form = lobFormOfText(descriptor.drdaType);
    // Outputs, input-outputs and nulls keep their varying type; just a pure input with a value can
    // turn into a LOB.
    if (form == nullptr || descriptor.parameterMode != DrdaParameterMode::Input || descriptor.isNull) {
        return;
    }
    // Only a value held in the text that goes on the wire can go as EXTDTA, which carries the bytes as they are.
    const std::uint16_t target =
        form->lob == FdocaType::ClobMixed ? communication_.mixedCcsid : communication_.singleByteCcsid;
    const std::uint64_t bytes = descriptor.inStore ? descriptor.storeLength : descriptor.bufferedValue().size();
    // 32767 bytes still fit the varying type, 32768 make it a LOB. Text in another CCSID is left
    // alone, because the variable path converts it while EXTDTA would send it unconverted.
    if (bytes <= largestVarLength || (descriptor.ccsid != 0 && descriptor.ccsid != target)) {
        return;
    }
    descriptor.drdaType = static_cast<std::uint8_t>(fdocaCode(form->lob) | (descriptor.drdaType & 1U));
    descriptor.sqlType = fdocaSqlType(descriptor.drdaType);
    // Without the mark the next execution could not find the way back to the varying type.
    descriptor.driverFlags |= form->mark;
}

// Settles the wire type of one parameter. `writeFdodsc` calls it with `lobForms` false,
// `scanParameters` with true when it measures the row; the flag changes which form a character LOB
// output takes.
void DrdaParameterWriter::adjustType(DrdaDescriptor& descriptor, bool lobForms) const {
    const ServerProfile& profile = communication_.profile;
    typeLongVaryingText(descriptor);
    const bool output = descriptor.parameterMode == DrdaParameterMode::Output;
    if (output) {
        // The server may return null for an output, whatever the declared type says, so the type
        // has to allow it.
        descriptor.drdaType |= 1U;
    }
    // Comes after `typeLongVaryingText`, because the test depends on the type, which that call may
    // have changed.
    if (descriptor.isExtdtaValue(profile)) {
        descriptor.drdaType = lobFormOf(descriptor.drdaType);
    }
    if (descriptor.typeInfo().is(fdocaCharacterLob)) {
        const bool returned = output || descriptor.parameterMode == DrdaParameterMode::InputOutput;
        bool changed = false;
        // Just a pure output can become graphic text here. An input-output parameter falls through
        // to the locator test, which covers both modes.
        if (!lobForms && output && profile.takesGraphicLobOutput()) {
            descriptor.drdaType = fdocaCode(FdocaType::VarGraphic, true);
            changed = true;
        } else if (returned &&
                   (profile.isMidra() || (profile.isHostra() && (lobForms || !profile.takesGraphicLobOutput())))) {
            descriptor.drdaType = fdocaCode(FdocaType::ClobLocator, true);
            changed = true;
        }
        // The new type still needs a CCSID to describe its text; one that is already set is kept.
        if (changed && descriptor.ccsid == 0) {
            descriptor.ccsid = communication_.serverSingleByteCcsid;
        }
    }
    // Several steps above can change the wire type, so the SQL type is derived once more at the
    // end to keep the two in step.
    descriptor.sqlType = fdocaSqlType(descriptor.drdaType);
}

// Gives the widest byte size that a fixed text of `length` characters can take in `ccsid`.
// `writeEntry` announces this size and `writeFixedCharacters` fills it, so both must get it from
// here. In UTF-8 a length of 10 gives 30 bytes, in UTF-16 it gives 20.
std::uint64_t DrdaParameterWriter::fixedFieldBytes(std::uint16_t length, std::uint16_t ccsid) {
    std::uint64_t perCharacter = 1;
    if (isUtf16Ccsid(ccsid)) {
        perCharacter = 2;
    } else if (ccsid == utf8Ccsid) {
        perCharacter = 3;
    } else if (const std::int32_t page = drdaCcsidToCodePage(ccsid, BlankMark::Plain); page != 0) {
        perCharacter = std::max<std::size_t>(charSizes_.getCharSizes(page).maximum, 1);
    }
    // A length of 0 counts as one character, so the field is not empty. The product is formed in
    // 64 bits because 65535 times 3 does not fit 16.
    return std::uint64_t{std::max<std::uint16_t>(length, 1)} * perCharacter;
}

// Writes the description of one parameter: a type code and two more bytes, which hold a length or,
// for decimals, precision and scale. The order of the tests matters, since the last line takes
// whatever no earlier test claimed.
Status DrdaParameterWriter::writeEntry(DrdaDescriptor& descriptor) {
    // A position from an earlier message would make a later patch overwrite unrelated bytes.
    descriptor.fdodscLengthPosition.reset();
    const std::uint8_t type = descriptor.drdaType;
    const auto entry = [&](std::uint8_t code, std::uint64_t length, bool recordPosition) {
        RETURN_IF_FAILED(writeBuffer_.writeByte(code));
        // The position is taken after the type code, so it points at the length itself. It is kept
        // just for types whose value may turn out longer than announced.
        if (recordPosition) {
            descriptor.fdodscLengthPosition = writeBuffer_.position();
        }
        // A Char of 30000 in UTF-8 would need 90000 bytes, and the entry then says 65535.
        // `writeFixedCharacters` refuses such a value, so the capped number matters just for a
        // null.
        return writeBuffer_.writeShort(static_cast<std::uint16_t>(std::min<std::uint64_t>(length, 0xFFFF)));
    };
    if (isFloat(type)) {
        if (descriptor.scale == 0 &&
            (descriptor.precision == decfloat34Digits || descriptor.precision == decfloat16Digits)) {
            // The parameter's own type stays a float, so `writeValue` still reaches `writeDouble`,
            // which recognises this case by `valueDrdaType`.
            descriptor.valueDrdaType = fdocaCode(FdocaType::Decfloat, true);
            descriptor.length = descriptor.precision == decfloat34Digits ? decfloat34Length : decfloat16Length;
            return entry(descriptor.valueDrdaType, descriptor.length, true);
        }
        return entry(type, descriptor.length, true);
    }
    if (isDecimal(type)) {
        RETURN_IF_FAILED(writeBuffer_.writeByte(type));
        // Decimals have precision and scale, one byte each, in the place of the 2-byte length.
        RETURN_IF_FAILED(writeBuffer_.writeByte(descriptor.precision));
        return writeBuffer_.writeByte(descriptor.scale);
    }
    if (isLocator(type)) {
        return entry(type, locatorLength, false);
    }
    if (isVariableEntry(type)) {
        // A parameter of length 0 is announced as 1.
        return entry(type, std::max<std::uint16_t>(descriptor.length, 1), true);
    }
    // A fixed-width text goes as a variable one: its value is the padded field behind a 2-byte length.
    if (even(type) == fdocaCode(FdocaType::Char)) {
        const auto variable = static_cast<std::uint8_t>(fdocaCode(FdocaType::VarChar) | (type & 1U));
        // No position is recorded, because the value is padded to the announced width or refused,
        // and so cannot outgrow the entry.
        return entry(variable, fixedFieldBytes(descriptor.length, communication_.singleByteCcsid), false);
    }
    if (even(type) == fdocaCode(FdocaType::Mixed)) {
        const auto variable = static_cast<std::uint8_t>(fdocaCode(FdocaType::VarMixed) | (type & 1U));
        return entry(variable, fixedFieldBytes(descriptor.length, communication_.mixedCcsid), false);
    }
    if (isVariableMixed(type)) {
        const std::uint64_t characters = std::max<std::uint16_t>(descriptor.length, 1);
        // With a `mixedForm` of 3, a length of 100 is announced as 300, while 20000 would give
        // 60000 and is cut to 32767.
        return entry(type, std::min<std::uint64_t>(characters * communication_.mixedForm, largestVarLength), true);
    }
    if (isXml(type)) {
        return entry(type, fdocaNineByteLobLength, false);
    }
    if (isPlainLob(type)) {
        // Announces the size of the length field, not of the data. It must agree with the form
        // that `writeLobLength` puts into the row.
        return entry(type, communication_.profile.nineByteLobLength ? fdocaNineByteLobLength : fdocaFourByteLobLength,
                     false);
    }
    return entry(type, descriptor.length, false);
}

// Writes the type entries in groups of up to 84. For 100 parameters the first header covers 84
// entries, and a continuation header of length 51 covers the other 16. `arrayForm` adds one more
// triplet after the row's.
Status DrdaParameterWriter::writeFdodsc(bool arrayForm) {
    const std::size_t count = parameters_.size();
    const auto header = [&](std::uint8_t triplet, std::size_t entries, bool withId) -> Status {
        const std::size_t length = tripletHeaderSize * entries + tripletHeaderSize;
        RETURN_IF_FAILED(
            writeBuffer_.writeByte(length > longTriplet ? longTriplet : static_cast<std::uint8_t>(length)));
        RETURN_IF_FAILED(writeBuffer_.writeByte(triplet));
        return writeBuffer_.writeByte(withId ? parameterRowId : 0x00);
    };
    RETURN_IF_FAILED(header(groupTriplet, std::min(count, entriesPerGroup), true));
    for (std::size_t index = 0; index < count; ++index) {
        if (index != 0 && index % entriesPerGroup == 0) {
            RETURN_IF_FAILED(header(continuedTriplet, std::min(count - index, entriesPerGroup), false));
        }
        DrdaDescriptor* const descriptor = parameters_[index];
        if (descriptor == nullptr) {
            // Leaving the parameter out would shift the later entries against their values, so the
            // description fails instead.
            return fail(DrdaStatementMessage::UnsupportedType);
        }
        // The type has to be final before its entry goes out, and `writeFdodta` later reads the
        // same type to encode the value.
        adjustType(*descriptor, false);
        RETURN_IF_FAILED(writeEntry(*descriptor));
    }
    RETURN_IF_FAILED(writeBuffer_.writeBytes(std::as_bytes(std::span(rowTriplet))));
    if (arrayForm) {
        RETURN_IF_FAILED(writeBuffer_.writeBytes(std::as_bytes(std::span(arrayTriplet))));
    }
    return writeBuffer_.hasFailed() ? Status::Failed : Status::Ok;
}

// Writes one row of values in the order of the entries. `writeFdodsc` must have run before, since
// the types and the positions for patching come from there.
Status DrdaParameterWriter::writeFdodta() {
    RETURN_IF_FAILED(writeBuffer_.writeByte(rowPresent));
    for (std::size_t index = 0; index < parameters_.size(); ++index) {
        DrdaDescriptor* const descriptor = parameters_[index];
        if (descriptor == nullptr) {
            return fail(DrdaStatementMessage::UnsupportedType);
        }
        if (descriptor->isNull) {
            RETURN_IF_FAILED(writeBuffer_.writeByte(valueNull));
            continue;
        }
        // A type that is not nullable has no indicator byte at all; its value starts directly.
        if (isNullableFdocaCode(descriptor->drdaType)) {
            RETURN_IF_FAILED(writeBuffer_.writeByte(valuePresent));
        }
        RETURN_IF_FAILED(writeValue(*descriptor));
    }
    return writeBuffer_.hasFailed() ? Status::Failed : Status::Ok;
}

// Picks the encoding by the wire type that `adjustType` settled, without the nullable bit. LOBs
// and XML put just a length here; their data follows through `writeExtdtaObjects`.
Status DrdaParameterWriter::writeValue(DrdaDescriptor& descriptor) {
    const std::uint8_t type = even(descriptor.drdaType);
    switch (type) {
    case fdocaCode(FdocaType::Integer):
        return writeInteger(descriptor, 4);
    case fdocaCode(FdocaType::SmallInt):
        return writeInteger(descriptor, 2);
    case fdocaCode(FdocaType::Integer8):
        return writeInteger(descriptor, 8);
    case fdocaCode(FdocaType::Float8):
        return writeDouble(descriptor);
    case fdocaCode(FdocaType::Float4): {
        std::array<std::byte, 4> bits{};
        copyBytes(bits.data(),
                  descriptor.bufferedValue().first(std::min<std::size_t>(4, descriptor.valueBuffer.size())));
        return writeBuffer_.writeFloat(loadLittleEndian<std::uint32_t>(bits.data()));
    }
    case fdocaCode(FdocaType::Decimal):
        return writeDecimal(descriptor, false);
    case fdocaCode(FdocaType::Zoned):
        return writeDecimal(descriptor, true);
    case fdocaCode(FdocaType::BlobLocator):
    case fdocaCode(FdocaType::ClobLocator):
    case fdocaCode(FdocaType::DbclobLocator):
        return writeBuffer_.writeBytes(descriptor.bufferedValue());
    case fdocaCode(FdocaType::RowId):
    case fdocaCode(FdocaType::VarBytes):
    case fdocaCode(FdocaType::LongVarBytes):
        return writeVarBytes(descriptor);
    case fdocaCode(FdocaType::Date):
    case fdocaCode(FdocaType::Time):
    case fdocaCode(FdocaType::Timestamp):
    case fdocaCode(FdocaType::FixedBytes):
    case fdocaCode(FdocaType::Binary):
        return type == fdocaCode(FdocaType::FixedBytes) || type == fdocaCode(FdocaType::Binary)
                   ? writeFixedBytes(descriptor)
                   : writeDateTime(descriptor);
    case fdocaCode(FdocaType::Char):
        return writeFixedCharacters(descriptor, communication_.singleByteCcsid);
    case fdocaCode(FdocaType::Mixed):
        return writeFixedCharacters(descriptor, communication_.mixedCcsid);
    case fdocaCode(FdocaType::VarChar):
    case fdocaCode(FdocaType::LongVarChar):
        return writeVarCharacters(descriptor, communication_.singleByteCcsid);
    case fdocaCode(FdocaType::VarMixed):
    case fdocaCode(FdocaType::LongMixed):
        return writeVarCharacters(descriptor, communication_.mixedCcsid);
    case fdocaCode(FdocaType::Graphic):
        return writeGraphic(descriptor, false);
    case fdocaCode(FdocaType::VarGraphic):
    case fdocaCode(FdocaType::LongVarGraphic):
        return writeGraphic(descriptor, true);
    case 0xB6: {
        std::string text(charsOf(descriptor.bufferedValue()));
        for (const std::size_t at : {timestampDateSeparator, timestampHourSeparator, timestampMinuteSeparator}) {
            // A short text is changed as far as it reaches: "2024-01-02" has no index 10 and stays
            // as it is.
            if (at < text.size()) {
                text[at] = at == timestampDateSeparator ? '-' : '.';
            }
        }
        return writeVarBody(bytesOf(std::string_view(text)));
    }
    case fdocaCode(FdocaType::Decfloat):
        return writeBuffer_.writeBytes(descriptor.bufferedValue().first(
            std::min<std::size_t>(descriptor.length, descriptor.bufferedValue().size())));
    case fdocaCode(FdocaType::Clob):
    case fdocaCode(FdocaType::ClobMixed):
        // A varying text sent as a LOB has passed no length check so far, so this comes before its
        // length is written.
        RETURN_IF_FAILED(checkVaryingTextAsLob(descriptor));
        return writeLobLength(descriptor);
    case fdocaCode(FdocaType::Xml):
    case fdocaCode(FdocaType::Blob):
    case fdocaCode(FdocaType::Dbclob):
        return writeLobLength(descriptor);
    default:
        return fail(DrdaStatementMessage::UnsupportedType);
    }
}

// Integers come from `inlineValue`, not from the value buffer. The casts keep the low bits, so -1
// becomes FFFF in two bytes and FFFFFFFF in four.
Status DrdaParameterWriter::writeInteger(const DrdaDescriptor& descriptor, std::size_t size) {
    const std::int64_t value = descriptor.inlineValue;
    switch (size) {
    case 2:
        return writeBuffer_.writeShort(static_cast<std::uint16_t>(value));
    case 4:
        return writeBuffer_.writeInt(static_cast<std::uint32_t>(value));
    default:
        return writeBuffer_.writeLong(value);
    }
}

// Sends either a native double or, if `writeEntry` announced one, a decimal floating-point value
// whose bytes already lie in the buffer.
Status DrdaParameterWriter::writeDouble(DrdaDescriptor& descriptor) {
    const ServerProfile& profile = communication_.profile;
    if (even(descriptor.valueDrdaType) == fdocaCode(FdocaType::Decfloat)) {
        if (profile.takesDecfloatParameters() && descriptor.fdodscLengthPosition) {
            const std::uint64_t position = *descriptor.fdodscLengthPosition;
            // The type code sits one byte before the recorded length, so three bytes written at
            // `position - 1` replace the whole entry: the code and the length 16 as 00 10.
            const std::array<std::byte, 3> entry{std::byte{fdocaCode(FdocaType::Decfloat, true)}, std::byte{0x00},
                                                 std::byte{decfloat34Length}};
            RETURN_IF_FAILED(writeBuffer_.writeAt(position - 1, entry));
            // Once the position is gone, further values of this parameter leave the entry alone.
            descriptor.fdodscLengthPosition.reset();
            descriptor.length = decfloat34Length;
        }
        std::array<std::byte, decfloat34Length> bytes{};
        const ByteView value = descriptor.bufferedValue();
        copyBytes(bytes.data(), value.first(std::min<std::size_t>(value.size(), bytes.size())));
        return writeBuffer_.writeBytes(ByteView(bytes).first(std::min<std::size_t>(descriptor.length, bytes.size())));
    }
    std::array<std::byte, 8> bits{};
    const ByteView value = descriptor.bufferedValue();
    copyBytes(bits.data(), value.first(std::min<std::size_t>(value.size(), bits.size())));
    const double number = std::bit_cast<double>(bits);
    if (profile.isHostra()) {
        const double magnitude = std::fabs(number);
        // Zero lies below the smallest magnitude but can be represented, so it is exempt. An
        // infinity exceeds the upper bound and is refused.
        if (magnitude > hostraLargestDouble || (number != 0 && magnitude < hostraSmallestDouble)) {
            return fail(Error::NumericOutOfRange, ConvertMessage::ValueDoesNotFit);
        }
    }
    return writeBuffer_.writeLong(std::bit_cast<std::int64_t>(number));
}

// Rebuilds the digit record from the buffered bytes and encodes it with the precision and scale
// that the entry announced.
Status DrdaParameterWriter::writeDecimal(const DrdaDescriptor& descriptor, bool zoned) {
    DecimalDigitRecord record{};
    const ByteView value = descriptor.bufferedValue();
    // The value may be shorter than the record; the part not copied stays zero. The copy also
    // avoids relying on the alignment of the buffer.
    std::memcpy(&record, value.data(), std::min(value.size(), sizeof record));
    // The count comes from buffered bytes, so it is held to the record's capacity before the
    // conversions work with it.
    record.digitCount = std::min<std::uint16_t>(record.digitCount, DecimalDigitRecord::maxDigits);
    std::array<std::byte, 64> field{};
    if (zoned) {
        // Zoned form takes one byte per digit: a precision of 9 fills 9 bytes.
        const ByteSpan zonedField = ByteSpan(field).first(std::min<std::size_t>(descriptor.precision, field.size()));
        RETURN_IF_FAILED(
            drdaDigitsToZoned(zonedField, record, descriptor.scale, descriptor.ccsid, writeBuffer_.converter()));
        return writeBuffer_.writeBytes(zonedField);
    }
    const std::size_t size = std::min(drdaPackedSize(descriptor.precision), field.size());
    drdaDigitsToPacked(ByteSpan(field).first(size), record, descriptor.precision, descriptor.scale);
    return writeBuffer_.writeBytes(ByteView(field).first(size));
}

// Dates and times are formatted from their ODBC structures, while a timestamp is already text and
// just gets the server's separators.
Status DrdaParameterWriter::writeDateTime(const DrdaDescriptor& descriptor) {
    std::array<char, 64> text{};
    std::size_t count = 0;
    const ByteView value = descriptor.bufferedValue();
    switch (even(descriptor.drdaType)) {
    case fdocaCode(FdocaType::Date): {
        SQL_DATE_STRUCT date{};
        std::memcpy(&date, value.data(), std::min(value.size(), sizeof date));
        count = drdaFormatDate(text, date);
        break;
    }
    case fdocaCode(FdocaType::Time): {
        SQL_TIME_STRUCT time{};
        std::memcpy(&time, value.data(), std::min(value.size(), sizeof time));
        count = drdaFormatTime(text, time);
        break;
    }
    default:
        // The ISO form "2024-01-02 03:04:05.000000" becomes the server's "2024-01-02-03.04.05.000000".
        count = std::min(value.size(), text.size());
        std::memcpy(text.data(), value.data(), count);
        for (const std::size_t at : {timestampDateSeparator, timestampHourSeparator, timestampMinuteSeparator}) {
            if (at < count) {
                text[at] = at == timestampDateSeparator ? '-' : '.';
            }
        }
        break;
    }
    // The row has no length for this field, so the text must fill exactly the `descriptor.length`
    // that the entry announced, or the values behind it would be misread.
    return writeBuffer_.writeFixedText(bytesOf(text.data(), count), descriptor.length, windowsLatinCcsid,
                                       communication_.singleByteCcsid);
}

Status DrdaParameterWriter::writeFixedBytes(const DrdaDescriptor& descriptor) {
    const ByteView value = descriptor.bufferedValue();
    // A value sent before the server described its parameter may be longer than the column that it goes into; cut
    // to the column's length, it would be stored without its end.
    if (value.size() > descriptor.length) {
        return fail(Error::StringRightTruncated);
    }
    RETURN_IF_FAILED(writeBuffer_.writeBytes(value));
    // The check above keeps this subtraction from wrapping. A value of 5 bytes in a field of 8
    // gets three zero bytes.
    return writeBuffer_.writeRepeatedByte(0x00, descriptor.length - value.size());
}

// Loads a stored value into memory for the variable forms, which need its length before its bytes.
// The size limit also bounds the allocation to 32767 bytes.
Status DrdaParameterWriter::readStore(DrdaDescriptor& descriptor, std::vector<std::byte>& bytes) {
    // Only a variable value that its 2-byte length can count is read whole.
    if (descriptor.storeLength > largestVarLength) {
        return fail(Error::StringRightTruncated);
    }
    // A value marked as stored but without a store is treated as empty.
    if (descriptor.store == nullptr) {
        return catchOutOfMemory([&] { bytes.clear(); });
    }
    RETURN_IF_FAILED(catchOutOfMemory([&] { bytes.resize(static_cast<std::size_t>(descriptor.storeLength)); }));
    return descriptor.store->read(0, bytes);
}

// Writes the length and then the bytes. An empty value is a length of 0 with nothing behind it,
// which differs from a null.
Status DrdaParameterWriter::writeVarBody(ByteView bytes) {
    // The 2-byte length of a variable value cannot count more.
    if (bytes.size() > largestVarLength) {
        return fail(Error::StringRightTruncated);
    }
    RETURN_IF_FAILED(writeBuffer_.writeShort(static_cast<std::uint16_t>(bytes.size())));
    return writeBuffer_.writeBytes(bytes);
}

// Raises the length in the entry when the value turned out longer than announced. A VarChar
// described with length 10 whose text takes 14 bytes after conversion gets 14 there. Without a
// recorded position nothing happens.
void DrdaParameterWriter::patchEntryLength(DrdaDescriptor& descriptor, std::uint64_t bytesTaken) {
    // The descriptor counts graphic text in characters, so its length is doubled before the
    // comparison with bytes.
    const std::uint64_t width = isGraphic(descriptor.drdaType) ? 2 : 1;
    if (bytesTaken > descriptor.length * width && descriptor.fdodscLengthPosition) {
        std::array<std::byte, 2> length{};
        // The cast loses nothing, since the callers have refused values above 32767 bytes by now.
        storeBigEndian<std::uint16_t>(length.data(), static_cast<std::uint16_t>(bytesTaken));
        ignoreOutcome(writeBuffer_.writeAt(*descriptor.fdodscLengthPosition, length));
        descriptor.fdodscLengthPosition.reset();
    }
}

Status DrdaParameterWriter::writeVarBytes(DrdaDescriptor& descriptor) {
    if (descriptor.inStore) {
        std::vector<std::byte> bytes;
        RETURN_IF_FAILED(readStore(descriptor, bytes));
        descriptor.valueLength = bytes.size();
        // `writeVarBody` comes before the patch, so a value that it refuses does not change the
        // entry.
        RETURN_IF_FAILED(writeVarBody(bytes));
        patchEntryLength(descriptor, bytes.size());
        return Status::Ok;
    }
    const ByteView value = descriptor.bufferedValue();
    RETURN_IF_FAILED(writeVarBody(value));
    patchEntryLength(descriptor, value.size());
    return Status::Ok;
}

Status DrdaParameterWriter::writeFixedCharacters(const DrdaDescriptor& descriptor, std::uint16_t targetCcsid) {
    // The entry announced a variable field of this many bytes: its length, then the padded text.
    const std::uint64_t field = fixedFieldBytes(descriptor.length, targetCcsid);
    if (field > largestVarLength) {
        return fail(Error::StringRightTruncated);
    }
    // Text without a CCSID is taken to be in the target already and is not converted.
    const std::uint16_t source = descriptor.ccsid == 0 ? targetCcsid : descriptor.ccsid;
    ByteView value = descriptor.bufferedValue();
    std::string converted;
    if (source != targetCcsid) {
        RETURN_IF_FAILED(writeBuffer_.text().transcode(value, source, targetCcsid, converted));
        value = bytesOf(std::string_view(converted));
    }
    // The field is padded to its width, and what lies beyond it would be cut without a word: only blanks may be.
    if (!onlyPaddingBeyond(value, static_cast<std::size_t>(field), targetCcsid)) {
        return fail(Error::StringRightTruncated);
    }
    RETURN_IF_FAILED(writeBuffer_.writeShort(static_cast<std::uint16_t>(field)));
    // For UTF-16 the width is passed in characters, half the bytes, while the length written
    // before it stays in bytes.
    const auto width = static_cast<std::size_t>(isUtf16Ccsid(targetCcsid) ? field / 2 : field);
    return writeBuffer_.writeFixedText(value, width, targetCcsid, targetCcsid);
}

// Sends varying text in the target CCSID. Buffered text is converted when it names another CCSID;
// stored text goes as it is.
Status DrdaParameterWriter::writeVarCharacters(DrdaDescriptor& descriptor, std::uint16_t targetCcsid) {
    std::vector<std::byte> stored;
    ByteView value = descriptor.bufferedValue();
    if (descriptor.inStore) {
        RETURN_IF_FAILED(readStore(descriptor, stored));
        // Stored text is held to the length of the descriptor. Buffered text is not: it may exceed
        // that length and then raises the entry through `patchEntryLength`.
        if (stored.size() > descriptor.length) {
            return fail(Error::StringRightTruncated);
        }
        value = stored;
    } else if (descriptor.ccsid != 0 && descriptor.ccsid != targetCcsid) {
        std::string converted;
        RETURN_IF_FAILED(writeBuffer_.text().transcode(value, descriptor.ccsid, targetCcsid, converted));
        // Written inside this branch because `converted` ends with it; a view carried to the
        // common code below would point at freed memory.
        RETURN_IF_FAILED(writeVarBody(bytesOf(std::string_view(converted))));
        patchEntryLength(descriptor, converted.size());
        return Status::Ok;
    }
    RETURN_IF_FAILED(writeVarBody(value));
    patchEntryLength(descriptor, value.size());
    return Status::Ok;
}

// Sends two-byte characters, either as a fixed field that is padded to the announced width or
// behind a length that counts characters.
Status DrdaParameterWriter::writeGraphic(DrdaDescriptor& descriptor, bool variable) {
    const std::uint16_t target = communication_.doubleByteCcsid;
    std::vector<std::byte> stored;
    ByteView value = descriptor.bufferedValue();
    if (descriptor.inStore) {
        RETURN_IF_FAILED(readStore(descriptor, stored));
        // The descriptor counts characters, so a length of 100 admits 200 stored bytes.
        if (variable && stored.size() > 2 * std::uint64_t{descriptor.length}) {
            return fail(Error::StringRightTruncated);
        }
        value = stored;
    }
    // Stored text is treated as being in the target CCSID, whatever the descriptor names.
    const std::uint16_t source = descriptor.ccsid == 0 || descriptor.inStore ? target : descriptor.ccsid;
    if (!variable) {
        return writeBuffer_.writeFixedText(value, descriptor.length, source, target);
    }
    // Declared outside the branch because `value` may refer to it until the bytes are written.
    std::string converted;
    if (source != target) {
        RETURN_IF_FAILED(writeBuffer_.text().transcode(value, source, target, converted));
        value = bytesOf(std::string_view(converted));
    }
    if (value.size() > largestVarLength) {
        return fail(Error::StringRightTruncated);
    }
    // The limit above counts bytes but this length counts characters, so 16383 is the largest
    // number that can appear here.
    RETURN_IF_FAILED(writeBuffer_.writeShort(static_cast<std::uint16_t>(value.size() / 2)));
    RETURN_IF_FAILED(writeBuffer_.writeBytes(value));
    patchEntryLength(descriptor, value.size());
    return Status::Ok;
}

Status DrdaParameterWriter::checkVaryingTextAsLob(const DrdaDescriptor& descriptor) const {
    // A text that has more characters than the column that the server described is too long whether the column counts
    // characters or bytes; it is refused before anything is sent. A shorter one goes, and the server judges it.
    const bool described = (descriptor.driverFlags & drdaTypedByServer) != 0;
    // Applies just to text that `typeLongVaryingText` turned into a LOB and whose length came from
    // the server. Stored text is not loaded for a count.
    if ((descriptor.driverFlags & textAsLobMarks) == 0 || !described || descriptor.inStore) {
        return Status::Ok;
    }
    const ByteView value = descriptor.bufferedValue();
    const std::uint16_t ccsid = descriptor.ccsid != 0 ? descriptor.ccsid
                                : even(descriptor.drdaType) == fdocaCode(FdocaType::ClobMixed)
                                    ? communication_.mixedCcsid
                                    : communication_.singleByteCcsid;
    // 40000 bytes of two-byte characters are 20000 characters: they pass for a length of 20000 and
    // fail for 19999. In other CCSIDs nothing is counted here.
    if (ccsid == utf8Ccsid && utf8Characters(value) > descriptor.length) {
        return fail(Error::StringRightTruncated);
    }
    return Status::Ok;
}

// Puts the length of the EXTDTA data into the row. The long form takes nine bytes: the mark, four
// zero bytes and the 4-byte length. The short form is the last four alone.
Status DrdaParameterWriter::writeLobLength(const DrdaDescriptor& descriptor) {
    std::uint64_t length = descriptor.inStore ? descriptor.storeLength : descriptor.valueLength;
    const std::uint8_t type = even(descriptor.drdaType);
    if (type == fdocaCode(FdocaType::Dbclob)) {
        // A DBCLOB's length counts characters: 200 bytes are announced as 100.
        length /= 2;
    }
    if (type == fdocaCode(FdocaType::Xml) || communication_.profile.nineByteLobLength) {
        RETURN_IF_FAILED(writeBuffer_.writeByte(fdocaLongLengthMark));
        RETURN_IF_FAILED(writeBuffer_.writeInt(0));
    }
    // Both forms carry the length in 32 bits, so anything larger is refused instead of being cut
    // by the cast below.
    if (length > 0xFFFFFFFFu) {
        return fail(Error::StringRightTruncated);
    }
    return writeBuffer_.writeInt(static_cast<std::uint32_t>(length));
}

// Tells whether any parameter goes as EXTDTA and, if `rowWidth` is given, adds up the width of a
// row. It is not a pure query: it changes the types of the descriptors, and more of them when a
// width is wanted.
bool DrdaParameterWriter::scanParameters(std::uint64_t* rowWidth) {
    bool extdta = false;
    std::uint64_t width = 1;
    for (std::size_t index = 0; index < parameters_.size(); ++index) {
        DrdaDescriptor* const descriptor = parameters_[index];
        if (descriptor == nullptr) {
            continue;
        }
        if (rowWidth != nullptr) {
            adjustType(*descriptor, true);
        } else {
            // Even without a width the long texts must be typed first, because the EXTDTA test at
            // the end of the loop depends on the type.
            typeLongVaryingText(*descriptor);
        }
        if (rowWidth != nullptr) {
            const std::uint8_t type = descriptor->drdaType;
            const std::uint8_t plain = even(type);
            if (plain == fdocaCode(FdocaType::Zoned)) {
                width += descriptor->precision;
            } else if (plain == fdocaCode(FdocaType::BlobLocator) || plain == fdocaCode(FdocaType::ClobLocator) ||
                       isPlainLob(type)) {
                width += 4;
            } else if (isVariableEntry(type) || isVariableMixed(type)) {
                // Uses the same minimum of 1 as the entry. Mixed text counts with its unscaled
                // length here.
                width += std::max<std::uint16_t>(descriptor->length, 1);
            } else {
                width += descriptor->length;
            }
        }
        // The flag is kept once it is set, but the loop goes on, since the later descriptors still
        // have to be typed and measured.
        extdta = extdta || descriptor->isExtdtaValue(communication_.profile);
    }
    if (rowWidth != nullptr) {
        *rowWidth = width;
    }
    return extdta;
}

// Looks at the current wire types. `adjustType` can turn a character LOB into a locator, so the
// answer may differ before and after it.
bool DrdaParameterWriter::hasLocatorParameter() const {
    for (std::size_t index = 0; index < parameters_.size(); ++index) {
        if (const DrdaDescriptor* descriptor = parameters_[index];
            descriptor != nullptr && descriptor->typeInfo().is(fdocaLocator)) {
            return true;
        }
    }
    return false;
}

bool DrdaParameterWriter::hasGraphicParameter() const {
    for (std::size_t index = 0; index < parameters_.size(); ++index) {
        const DrdaDescriptor* descriptor = parameters_[index];
        if (descriptor == nullptr) {
            continue;
        }
        // The type of the value at hand takes precedence over the parameter's own, which counts
        // just when no value type is set.
        const std::uint8_t type = descriptor->valueDrdaType != 0 ? descriptor->valueDrdaType : descriptor->drdaType;
        if (isGraphic(type)) {
            return true;
        }
    }
    return false;
}

// Closes a DSS in one of two ways: by encrypting the data from `objectStart` on, or plainly. The
// objects inside must be closed before, so that their lengths are part of what is encrypted.
Status DrdaParameterWriter::endObjectDss(std::uint64_t objectStart) {
    if (communication_.dataEncryption && communication_.crypto != nullptr) {
        // The reader gets the same cipher before the reply can arrive, so that it is able to read
        // encrypted answers.
        readBuffer_.setCipher(communication_.crypto.get());
        return writeBuffer_.encryptObjectData(objectStart, *communication_.crypto);
    }
    return writeBuffer_.endDss();
}

Status DrdaParameterWriter::writeSqldta(const DrdaExecutionChain& chain) {
    const DssType dssType = communication_.securityMechanism == SecurityMechanism::EncryptedUserIdPasswordData
                                ? DssType::EncryptedObject
                                : DssType::Object;
    RETURN_IF_FAILED(writeBuffer_.beginDssWithId(dssType, chain.sqldtaFlags(), chain.commandCorrelationId()));
    // Taken after the DSS header, which therefore stays outside the encrypted range.
    const auto objectStart = writeBuffer_.position();
    const auto data = writeBuffer_.beginObject(CodePoint::SQLDTA);
    const auto description = writeBuffer_.beginObject(CodePoint::FDODSC);
    RETURN_IF_FAILED(writeFdodsc(false));
    RETURN_IF_FAILED(writeBuffer_.endObject(description));
    const auto values = writeBuffer_.beginObject(CodePoint::FDODTA);
    // Must run before the DSS is ended: the values may patch lengths in the description, and those
    // bytes must not be encrypted yet.
    RETURN_IF_FAILED(writeFdodta());
    RETURN_IF_FAILED(writeBuffer_.endObject(values));
    RETURN_IF_FAILED(writeBuffer_.endObject(data));
    RETURN_IF_FAILED(endObjectDss(objectStart));
    // The EXTDTA objects follow in parameter order, which is how they are matched to the LOB
    // lengths in the row.
    return writeExtdtaObjects(chain);
}

// Counts with the same condition that `writeExtdtaObjects` sends by. The two must stay alike, or a
// count taken here would not match the objects sent.
std::size_t DrdaParameterWriter::extdtaCount() const {
    std::size_t count = 0;
    for (std::size_t index = 0; index < parameters_.size(); ++index) {
        const DrdaDescriptor* const descriptor = parameters_[index];
        count += descriptor != nullptr && descriptor->isExtdtaValue(communication_.profile) ? 1 : 0;
    }
    return count;
}

Status DrdaParameterWriter::writeExtdtaObjects(const DrdaExecutionChain& chain) {
    std::size_t written = 0;
    for (std::size_t index = 0; index < parameters_.size(); ++index) {
        DrdaDescriptor* const descriptor = parameters_[index];
        if (descriptor != nullptr && descriptor->isExtdtaValue(communication_.profile)) {
            // The chain's flags go by the object's place among the EXTDTA objects, starting at 0,
            // not by the parameter's index. With LOBs at parameters 1 and 4 the numbers are 0 and
            // 1.
            RETURN_IF_FAILED(writeExtdta(*descriptor, chain.extdtaFlags(written++), chain.commandCorrelationId()));
        }
    }
    return Status::Ok;
}

// Sends the data of one value in a DSS of its own, with the correlation id of the command it
// belongs to.
Status DrdaParameterWriter::writeExtdta(DrdaDescriptor& descriptor, std::uint8_t flags, std::uint16_t correlationId) {
    const bool encrypted = communication_.dataEncryption && communication_.crypto != nullptr;
    const DssType dssType = communication_.securityMechanism == SecurityMechanism::EncryptedUserIdPasswordData
                                ? DssType::EncryptedObject
                                : DssType::Object;
    RETURN_IF_FAILED(writeBuffer_.beginDssWithId(dssType, flags, correlationId));
    const std::uint64_t dataLength = descriptor.inStore ? descriptor.storeLength : descriptor.valueLength;
    const bool indicator = communication_.sqlamLevel >= sqlamWithExtdtaIndicator;
    std::uint64_t limit = indicator ? plainExtdtaLimit : plainExtdtaLimitOldLevels;
    if (encrypted) {
        limit -= encryptionPad;
    }
    // With an indicator 32755 bytes still go in the plain form and 32756 need the extended one.
    // Encryption lowers the limit to 32747. The choice comes first because the two forms begin
    // differently.
    const bool extended = dataLength > limit;
    const auto objectStart = writeBuffer_.position();
    const auto start = extended ? writeBuffer_.beginExtendedObject(codePointValue(CodePoint::EXTDTA))
                                : writeBuffer_.beginObject(CodePoint::EXTDTA);
    if (indicator) {
        RETURN_IF_FAILED(writeBuffer_.writeByte(descriptor.isNull ? valueNull : valuePresent));
    }
    if (!descriptor.inStore) {
        RETURN_IF_FAILED(writeBuffer_.writeBytes(descriptor.bufferedValue()));
    } else if (descriptor.store != nullptr) {
        std::vector<std::byte> piece;
        RETURN_IF_FAILED(catchOutOfMemory([&] { piece.resize(extdtaPiece); }));
        // Reads the store in pieces, so that the value is not copied into one block of memory:
        // 70000 bytes take two pieces of 32767 and one of 4466.
        for (std::uint64_t offset = 0; offset < dataLength;) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(extdtaPiece, dataLength - offset));
            RETURN_IF_FAILED(descriptor.store->read(offset, ByteSpan(piece).first(count)));
            RETURN_IF_FAILED(writeBuffer_.writeBytes(ByteView(piece).first(count)));
            offset += count;
        }
    }
    // The object must be ended in the form it was begun in, and before `endObjectDss`, which may
    // encrypt it.
    RETURN_IF_FAILED(extended ? writeBuffer_.endExtendedObject(start) : writeBuffer_.endObject(start));
    return endObjectDss(objectStart);
}

} // namespace vantorel
