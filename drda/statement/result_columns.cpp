// The columns of a result: their descriptions, the decoder of each and the output override.

#include "drda/session/sqlca.h"
#include "drda/statement/messages.h"
#include "drda/statement/output_values.h"
#include "drda/statement/result_set.h"
#include "drda/statement/statement_request.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/value_codecs.h"
#include "drda/wire/messages.h"
#include "framework/diag/errors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vantorel {
namespace {

constexpr std::uint8_t tripletColumns = 0x76;
constexpr std::uint8_t tripletContinuation = 0x7F;
constexpr std::uint8_t columnsLocalId = 0xD0;
constexpr std::size_t tripletHeader = 3;
constexpr std::size_t entrySize = 3;
/// A triplet's length byte holds at most the header and 84 entries.
constexpr std::size_t entriesPerTriplet = 84;

constexpr std::uint32_t unknownLobLength = 0x3FFFFFFF;
constexpr std::uint16_t sqlTypeCharacter = 393;

/// The byte strings: those that a CCSID can make text, and the binary types.
bool isBinaryType(std::uint8_t even) {
    return fdocaTypeInfo(even).kindByCcsid || even == fdocaCode(FdocaType::Binary) ||
           even == fdocaCode(FdocaType::VarBinary);
}
bool isGraphicType(std::uint8_t even) {
    return fdocaTypeInfo(even).is(fdocaGraphic);
}
bool isMixedType(std::uint8_t even) {
    return fdocaTypeInfo(even).is(fdocaMixed);
}
/// The kinds of string whose SQLDA type and data type may differ in form (fixed or varying, text or bytes) while
/// the values are the same: the SQLDA says how the statement declares the column, the data how its values travel.
enum class StringKind : std::uint8_t { None, Bytes, Graphic };
StringKind stringKindOf(std::uint16_t sqlType) {
    switch (sqldaTypeOf(sqlType)) {
    case SqldaType::Char:
    case SqldaType::VarChar:
    case SqldaType::LongVarChar:
    case SqldaType::Binary:
    case SqldaType::VarBinary:
        return StringKind::Bytes;
    case SqldaType::Graphic:
    case SqldaType::VarGraphic:
    case SqldaType::LongVarGraphic:
        return StringKind::Graphic;
    default:
        return StringKind::None;
    }
}

/// Single-byte, mixed and graphic characters that are no LOBs.
bool isTextType(std::uint8_t even) {
    const FdocaTypeInfo& info = fdocaTypeInfo(even);
    return info.layout != FdocaLayout::Unsupported && (info.is(fdocaSingleOrMixed) || info.is(fdocaGraphic));
}

} // namespace

// Descriptions.

void DrdaResultSetRequest::chooseDecoders() {
    steps_.assign(columns.size(), ColumnStep{});
    rowValues_.assign(columns.size());
    rowNumbersLittleEndian_ = reply_.numberOrder == NumberOrder::LittleEndian;
    hasLob = false;
    for (std::size_t index = 0; index < columns.size(); ++index) {
        if (const DrdaDescriptor* column = columns[index]) {
            ColumnStep& step = steps_[index];
            step.decoder = drdaColumnDecoderOf(column->drdaType);
            step.shape = fdocaShapeOf({.type = fdocaPlainCode(column->drdaType), .length = column->length});
            step.nullable = column->nullable;
            // LOB data follows the row and locators are kept as they came; the rest can wait in the row.
            switch (step.decoder) {
            case DrdaColumnDecoder::None:
            case DrdaColumnDecoder::Lob:
            case DrdaColumnDecoder::BlobLocator:
            case DrdaColumnDecoder::CharacterLocator:
                step.left = false;
                break;
            default:
                step.left = step.shape.located;
                break;
            }
            hasLob = hasLob || step.decoder == DrdaColumnDecoder::Lob;
        }
    }
}

bool DrdaResultSetRequest::hasLobColumn() const {
    for (std::size_t index = 0; index < columns.size(); ++index) {
        const DrdaDescriptor* column = columns[index];
        if (column == nullptr) {
            continue;
        }
        if (column->drdaType != 0
                ? column->typeInfo().is(fdocaLob)
                : sqldaTypeOf(column->sqlType) == SqldaType::Blob || sqldaTypeOf(column->sqlType) == SqldaType::Clob ||
                      sqldaTypeOf(column->sqlType) == SqldaType::Dbclob) {
            return true;
        }
    }
    return false;
}

std::optional<std::size_t> DrdaResultSetRequest::findLobColumn() const {
    for (std::size_t index = 0; index < columns.size(); ++index) {
        const DrdaDescriptor* column = columns[index];
        if (column == nullptr) {
            continue;
        }
        if (column->drdaType != 0 ? column->typeInfo().is(fdocaCharacterLob)
                                  : sqldaTypeOf(column->sqlType) == SqldaType::Clob) {
            return index;
        }
    }
    return std::nullopt;
}

Status DrdaResultSetRequest::readColumnDescriptions() {
    // One entry for each described column: a type byte and a 2-byte length; a triplet holds 84 of them, and the
    // header of the next one comes between.
    for (std::size_t index = 0; index < columns.size(); ++index) {
        if (index != 0 && index % entriesPerTriplet == 0) {
            RETURN_IF_FAILED(reply_.skipBytes(tripletHeader));
        }
        DrdaDescriptor* column = columns[index];
        if (column == nullptr) {
            return reply_.protocolError();
        }
        RETURN_IF_FAILED(readColumnDescription(*column));
    }
    chooseDecoders();
    return Status::Ok;
}

Status DrdaResultSetRequest::readColumnDescription(DrdaDescriptor& column) {
    ByteView entry;
    RETURN_IF_FAILED(reply_.view(entrySize, entry));
    auto type = std::to_integer<std::uint8_t>(entry[0]);
    const auto length = loadBigEndian<std::uint16_t>(entry.data() + 1);
    if (const DrdaUserType* user = owner_.userTypes.present() ? owner_.userTypes.find(type) : nullptr) {
        // A user-defined type is read by the rules of its base type.
        type = user->baseType;
        if (user->ccsid != 0) {
            column.ccsid = static_cast<std::uint16_t>(user->ccsid);
            column.driverFlags &= ~drdaDescribedWithoutCcsid;
        }
    }
    const std::uint8_t even = fdocaPlainCode(type);
    const DrdaCommunication& communication = owner_.communication;
    const auto describedLength = column.length;
    const auto describedType = column.sqlType;
    const auto describedPrecision = column.precision;
    const auto describedScale = column.scale;
    column.drdaType = type;
    column.sqlType = fdocaSqlType(type);
    column.decoder = fdocaTypeInfo(type).decoded ? &fdocaTypeInfo(type) : nullptr;
    column.scale = 0;
    column.nullable = isNullableFdocaCode(type);
    column.parameterMode = DrdaParameterMode::ResultColumn;
    if ((column.driverFlags & drdaDescribedWithoutCcsid) != 0 && isTextType(even)) {
        // The SQLDA gave no CCSID, so the column was taken for bytes; a character type here gives it one.
        column.ccsid = 0;
    }
    if (column.ccsid == 0) {
        column.ccsid = isGraphicType(even) ? reply_.doubleByteCcsid
                       : isMixedType(even) ? (reply_.mixedCcsid != 0 ? reply_.mixedCcsid : reply_.singleByteCcsid)
                                           : reply_.singleByteCcsid;
    }
    const ServerProfile& profile = communication.profile;
    if (profile.readsCharColumnsSingleByte() && column.sqlType == sqlTypeCharacter) {
        column.ccsid = reply_.singleByteCcsid;
    }
    const bool binaryAsText = communication.charsetFor65535Columns();
    column.length = length;
    switch (even) {
    case 0x02:
        column.precision = 10;
        column.valueLength = 4;
        break;
    case 0x04:
        column.precision = 5;
        break;
    case 0x0A:
        column.precision = 15;
        break;
    case 0x0C:
        column.precision = 7;
        break;
    case 0x0E:
    case 0x10:
        column.precision = static_cast<std::uint8_t>(length >> 8);
        column.scale = static_cast<std::uint8_t>(length & 0xFF);
        column.length = even == 0x0E ? static_cast<std::uint16_t>(column.precision / 2 + 1) : column.precision;
        break;
    case 0x16:
        column.precision = 19;
        column.valueLength = 8;
        break;
    case 0x18:
        column.ccsid = 0;
        break;
    case 0x24:
        column.scale = static_cast<std::uint8_t>(length == 19 ? 0 : length - 20);
        break;
    case 0xB6:
        if (length == 147) {
            column.precision = 24;
            column.scale = 0;
        } else if (length == 160) {
            column.precision = 32;
            column.scale = 12;
        } else if (length > 147 && length < 160) {
            column.precision = static_cast<std::uint8_t>(length - 128);
            column.scale = static_cast<std::uint8_t>(length - 148);
        } else {
            // A length in bytes, not in the form that carries the fraction digits: the SQLDA's description stands.
            column.precision = describedPrecision;
            column.scale = describedScale;
            if (describedLength != 0) {
                column.length = describedLength;
            }
        }
        break;
    case 0xBA:
        if (length != decimal64Size && length != decimal128Size) {
            return reply_.protocolError();
        }
        column.precision = length == decimal64Size ? decimal64Digits : decimal128Digits;
        column.scale = 0;
        break;
    case fdocaCode(FdocaType::Xml):
    case fdocaCode(FdocaType::Blob):
        if (communication.sqlamLevel <= 6) {
            owner_.outputOverride = true;
        }
        if (column.lobLength == 0) {
            column.lobLength = unknownLobLength;
        }
        column.ccsid = 0;
        break;
    case 0xCA:
    case 0xCC:
    case 0xCE:
        if (profile.isHostra() && communication.sqlamLevel <= 6) {
            owner_.outputOverride = true;
        }
        if (column.lobLength == 0) {
            column.lobLength = unknownLobLength;
        }
        break;
    default:
        if (isBinaryType(even)) {
            column.ccsid = binaryAsText ? communication.charsetFor65535 : binaryCcsid;
        } else if (isTextType(even) && column.ccsid == binaryCcsid && binaryAsText) {
            column.ccsid = communication.charsetFor65535;
        }
        break;
    }
    if (const StringKind stringKind = stringKindOf(describedType);
        stringKind != StringKind::None && stringKind == stringKindOf(column.sqlType) && describedLength != 0) {
        // A string that an SQLDA described keeps its type and length (CHAR(3) stays CHAR(3) where its values travel
        // as varying text), so that a result is described alike however it was run. A varying form's length only
        // bounds its values; a fixed form's says where they end, so it stays the data's.
        column.sqlType = sqldaCode(sqldaTypeOf(describedType), column.nullable);
        const FdocaLayout layout = fdocaTypeInfo(even).layout;
        if (layout == FdocaLayout::Var || layout == FdocaLayout::VarDouble) {
            column.length = describedLength;
        }
    }
    const std::int32_t codePage = drdaCcsidToCodePage(column.ccsid, BlankMark::Plain);
    if (codePage >= 1013 && codePage <= 1015) {
        column.driverFlags |= 1;
    }
    column.cachedValueType = static_cast<std::uint8_t>(column.valueType());
    return Status::Ok;
}

void DrdaResultSetRequest::dropColumns() {
    columns.clear();
    steps_.clear();
    rowValues_.clear();
    hasLob = false;
    ++descriptions;
}

void DrdaResultSetRequest::columnsReplaced() {
    chooseDecoders();
    // A server describes a result again between rows; the rows that follow are in the new columns.
    nextColumn = columns.size();
}

Status DrdaResultSetRequest::readColumnInfo(const DrdaObjectHeader& header) {
    dropColumns();
    if (owner_.communication.sqlamLevel >= 7) {
        // An SQLDA without SQLCA.
        const DrdaSqldaTarget target{columns, owner_.userTypes, false, owner_.isCall, owner_.redescribing};
        RETURN_IF_FAILED(drdaReadSqldard(owner_, target, false));
    } else {
        std::int16_t count = 0;
        RETURN_IF_FAILED(reply_.readNumShort(count));
        for (std::int16_t index = 0; index < count; ++index) {
            RETURN_IF_FAILED(readOlderColumnInfo(static_cast<std::size_t>(index)));
        }
    }
    RETURN_IF_FAILED(reply_.skipTo(header.end));
    columnsReplaced();
    columnInfoRead = true;
    // A query description that follows is the new columns' (below SQLAM 7 it alone gives their types).
    owner_.queryDescriptionSeen = false;
    return Status::Ok;
}

Status DrdaResultSetRequest::readOlderColumnInfo(std::size_t index) {
    std::unique_ptr<DrdaDescriptor> column;
    RETURN_IF_FAILED(catchOutOfMemory([&] { column = std::make_unique<DrdaDescriptor>(&owner_); }));
    // A mixed-byte and a single-byte text each: the name, the label and the comments; the single-byte one wins
    // when it is there.
    const auto readPair = [&](std::u16string* into) -> Status {
        std::u16string mixed;
        std::u16string single;
        std::uint16_t length = 0;
        RETURN_IF_FAILED(reply_.readUShort(length));
        RETURN_IF_FAILED(reply_.readTextAsUtf16(reply_.mixedCcsid != 0 ? reply_.mixedCcsid : utf8Ccsid, length, mixed));
        RETURN_IF_FAILED(reply_.readUShort(length));
        RETURN_IF_FAILED(reply_.readTextAsUtf16(reply_.singleByteCcsid, length, single));
        if (into != nullptr) {
            *into = single.empty() ? std::move(mixed) : std::move(single);
            into->resize(std::min(into->size(), DrdaPkgNamCsn::nameLimit));
        }
        return Status::Ok;
    };
    RETURN_IF_FAILED(readPair(&column->name));
    if (column->name.empty()) {
        const std::string number = std::to_string(index + 1);
        column->name.assign(number.begin(), number.end());
    }
    RETURN_IF_FAILED(readPair(&column->baseName));
    RETURN_IF_FAILED(readPair(nullptr));
    return columns.append(std::move(column));
}

Status DrdaResultSetRequest::writeOutputOverride() {
    DrdaNetWriteBuffer& writer = owner_.writeBuffer;
    const std::size_t count = columns.size();
    for (std::size_t first = 0; first == 0 || first < count; first += entriesPerTriplet) {
        const std::size_t entries = std::min(entriesPerTriplet, count - first);
        RETURN_IF_FAILED(writer.writeByte(static_cast<std::uint8_t>(tripletHeader + entrySize * entries)));
        RETURN_IF_FAILED(writer.writeByte(first == 0 ? tripletColumns : tripletContinuation));
        RETURN_IF_FAILED(writer.writeByte(first == 0 ? columnsLocalId : 0));
        for (std::size_t index = first; index < first + entries; ++index) {
            DrdaDescriptor* column = columns[index];
            std::uint8_t locator = 0;
            if (column != nullptr) {
                switch (column->drdaType) {
                case 0xC8:
                case 0xC9:
                    locator = static_cast<std::uint8_t>(0x18 | (column->drdaType & 1));
                    break;
                case 0xCA:
                case 0xCB:
                case 0xCE:
                case 0xCF:
                    locator = static_cast<std::uint8_t>(0x1A | (column->drdaType & 1));
                    break;
                case 0xCC:
                case 0xCD:
                    locator = static_cast<std::uint8_t>(0x1C | (column->drdaType & 1));
                    break;
                default:
                    break;
                }
            }
            if (locator != 0) {
                column->drdaType = locator;
                RETURN_IF_FAILED(writer.writeByte(locator));
                RETURN_IF_FAILED(writer.writeShort(4));
            } else {
                RETURN_IF_FAILED(writer.writeRepeatedByte(0, entrySize));
            }
        }
        if (count == 0) {
            break;
        }
    }
    chooseDecoders();
    static constexpr std::uint8_t rowLayouts[] = {0x09, 0x71, 0xE0, 0x54, 0x00, 0x01, 0xD0, 0x00,
                                                  0x01, 0x06, 0x71, 0xF0, 0xE0, 0x00, 0x00};
    return writer.writeBytes(bytesOf(rowLayouts, sizeof rowLayouts));
}

} // namespace vantorel
