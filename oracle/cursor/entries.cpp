/*
 * Turns a type code and a buffer length into the type and maximum length that a bind or define
 * entry describes to the server, and records the errors of entries and LOB handles. Both `setType`
 * methods run through one table of sizes, and a `Sizing` value picks the column where binds and
 * defines differ. The execute calls later read the `oracleType` and `maxLength` stored here.
 * Errors land on the session of the owning statement, or on a shared placeholder record when there
 * is no owner.
 */
#include "oracle/cursor/entries.h"

#include "oracle/cursor/messages.h"
#include "oracle/cursor/statement.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vantorel {

namespace {

constexpr std::uint32_t numberLength = 22;
constexpr std::uint32_t integerLength = 4;
constexpr std::uint32_t doubleLength = 8;
constexpr std::uint32_t rowidLength = 20;
constexpr std::uint32_t dateLength = 7;
constexpr std::uint32_t timestampLength = 11;
constexpr std::uint32_t zonedTimestampLength = 13;
constexpr std::uint32_t longestBoundText = 4000;
constexpr std::uint32_t objectDefineLength = 4000;
constexpr std::uint32_t varcharPrefix = 2;
constexpr std::uint16_t emptyLocatorLength = 84;
constexpr std::size_t wordAlignment = 4;

// Adds 3 and clears the two low bits: 86 becomes 88, and 88 stays 88.
std::uint32_t roundUpToWord(std::uint32_t length) {
    return (length + (wordAlignment - 1)) & ~static_cast<std::uint32_t>(wordAlignment - 1);
}

// The bind form of a VARCHAR carries its 2-byte prefix in the buffer, not in the length.
std::uint32_t varcharBindLength(std::uint32_t length) {
    // Without this guard the unsigned subtraction below would wrap for lengths 0 and 1.
    if (length < varcharPrefix) {
        return 0;
    }
    // The result never passes 4000: 4001 gives 3999, 4002 gives 4000, and so does anything longer.
    return length > longestBoundText + 1 ? longestBoundText : length - varcharPrefix;
}

enum class Sizing : std::uint8_t { Bind, Define };

/// The table of sizing rules: nullopt for a code that entries do not take.
std::optional<std::uint32_t> sizeFor(Sizing sizing, OracleType& type, std::uint32_t length, std::uint32_t current) {
    const bool bind = sizing == Sizing::Bind;
    switch (type) {
    case OracleType::Varchar2:
    case OracleType::String:
    case OracleType::Long:
    case OracleType::VarRaw:
    case OracleType::Raw:
    case OracleType::LongRaw:
    case OracleType::LongVarchar:
    case OracleType::LongVarRaw:
        return length;
    case OracleType::Number:
        return numberLength;
    case OracleType::Integer:
        return integerLength;
    case OracleType::Float:
        return doubleLength;
    case OracleType::VarNum:
        return bind ? numberLength : length;
    case OracleType::Varchar:
        return bind ? varcharBindLength(length) : length;
    case OracleType::Rowid:
    case OracleType::Urowid:
        return rowidLength;
    case OracleType::RowidDescriptor:
        // `type` is a reference, so the entry ends up with code 11 instead of 104.
        type = OracleType::Rowid;
        return rowidLength;
    case OracleType::Date:
        return dateLength;
    case OracleType::Char:
    case OracleType::CharZ:
        return bind ? std::min(length, longestBoundText) : length;
    case OracleType::BinaryFloat:
        return integerLength;
    case OracleType::BinaryDouble:
        return doubleLength;
    case OracleType::Cursor:
    case OracleType::ResultSet:
        // A define keeps the `maxLength` it already had; the caller's length is ignored in both
        // forms.
        return bind ? 1 : current;
    case OracleType::Object:
        return bind ? length : objectDefineLength;
    case OracleType::Clob:
    case OracleType::Blob:
    case OracleType::Bfile:
        return bind ? static_cast<std::uint32_t>(lobLocatorSize) : roundUpToWord(length);
    case OracleType::Timestamp:
    case OracleType::TimestampLtz:
        return timestampLength;
    case OracleType::TimestampTz:
        return bind ? zonedTimestampLength : length;
    default:
        // `None`, `NativeFloat` and `NativeDouble` end here, as does a value outside the
        // enumeration.
        return std::nullopt;
    }
}

TTCStatus applySizing(TTCIxd& entry, Sizing sizing, OracleType type, std::uint32_t length) {
    // Cleared before the code is looked up, so a refused type still resets both, while
    // `oracleType` and `maxLength` keep their old values.
    entry.precision = 0;
    entry.scale = 0;
    const std::optional<std::uint32_t> size = sizeFor(sizing, type, length, entry.maxLength);
    if (!size) {
        entry.recordError(TTCStatus::Error, static_cast<std::int32_t>(CursorMessage::UnknownOracleType));
        return TTCStatus::Error;
    }
    entry.oracleType = type;
    entry.maxLength = *size;
    return TTCStatus::Ok;
}

TTCError& recordOn(TTCStmt* owner, TTCStatus status, std::int32_t message) {
    if (owner == nullptr) {
        return TTCErrorHandler::missingHandlerRecord();
    }
    TTCError& record = owner->session().record(status);
    // Message 0 means no number of its own: the record keeps what the session gave it for the
    // status.
    if (message != 0) {
        record.messageNumber = message;
    }
    return record;
}

} // namespace

void initLobLocator(LobLocator& locator) {
    locator.fill(std::byte{0});
    storeBigEndian<std::uint16_t>(locator.data(), emptyLocatorLength);
}

TTCError& TTCIxd::recordError(TTCStatus status, std::int32_t message) {
    return recordOn(owner, status, message);
}

TTCError& TTCLob::recordError(TTCStatus status, std::int32_t message) {
    return recordOn(owner, status, message);
}

std::size_t TTCBufferEntry::elementStride(bool pointerElement) const {
    if (pointerElement) {
        constexpr std::size_t pointerSize = sizeof(void*);
        // The element must hold a pointer even when `bufferLength` is 0 or small. With 8-byte
        // pointers, 0 gives a stride of 8 and 12 gives 16.
        const std::size_t size = std::max<std::size_t>(bufferLength, pointerSize);
        return (size + alignof(void*) - 1) & ~(alignof(void*) - 1);
    }
    return elementStrideOf(oracleType, maxLength);
}

TTCStatus TTCBind::setType(OracleType type, std::uint32_t length) {
    return applySizing(*this, Sizing::Bind, type, length);
}

TTCStatus TTCDefine::setType(OracleType type, std::uint32_t length) {
    return applySizing(*this, Sizing::Define, type, length);
}

} // namespace vantorel
