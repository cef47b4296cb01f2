#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

class TdsEngineStatement;

/// The token bytes of a reply.
enum class TdsToken : std::uint8_t {
    EndOfReply = 0x00, ///< what `currentToken` holds once the reply has been read; never sent
    ReturnStatus = 0x79,
    ColMetadata = 0x81,
    AltMetadata = 0x88,
    TabName = 0xA4,
    ColInfo = 0xA5,
    Order = 0xA9,
    Error = 0xAA,
    Info = 0xAB,
    ReturnValue = 0xAC,
    LoginAck = 0xAD,
    Row = 0xD1,
    NbcRow = 0xD2,
    AltRow = 0xD3,
    EnvChange = 0xE3,
    Sspi = 0xED,
    Done = 0xFD,
    DoneProc = 0xFE,
    DoneInProc = 0xFF,
};

/// The bits of the status word of DONE, DONEPROC and DONEINPROC.
enum class TdsDoneStatus : std::uint16_t {
    More = 0x01,
    Error = 0x02,
    InTransaction = 0x04,
    Count = 0x10,
    Attention = 0x20,
    ServerError = 0x100,
};

/// The current-command words of a DONE token that the engine and the statement look at.
enum class TdsDoneCommand : std::uint16_t {
    Select = 193,
    /// The data-changing commands run from here to Update.
    FirstDataChange = 194,
    Insert = 195,
    Delete = 196,
    Update = 197,
    BulkInsert = 240,
    ProcedureStatus = 246,
    ProcedureEnd = 247,
    Declare = 350,
};

constexpr bool isCommand(std::uint16_t command, TdsDoneCommand named) {
    return command == static_cast<std::uint16_t>(named);
}

constexpr bool isCommandBetween(std::uint16_t command, TdsDoneCommand first, TdsDoneCommand last) {
    return command >= static_cast<std::uint16_t>(first) && command <= static_cast<std::uint16_t>(last);
}

constexpr bool isDataChangeCommand(std::uint16_t command) {
    return isCommandBetween(command, TdsDoneCommand::FirstDataChange, TdsDoneCommand::Update);
}

constexpr bool hasDoneStatus(std::uint16_t status, TdsDoneStatus bit) {
    return (status & static_cast<std::uint16_t>(bit)) != 0;
}

/// The bitmap of an NBCROW: a bit for each column of the row's description, from the lowest bit of the first byte.
constexpr std::size_t nbcRowBitmapSize(std::size_t columns) {
    constexpr std::size_t bitsPerByte = 8;
    return (columns + bitsPerByte - 1) / bitsPerByte;
}

/// Whether the bitmap marks column `column` (from 1) as sent without a value; an empty bitmap marks none.
constexpr bool isNullInNbcRowBitmap(ByteView bitmap, std::size_t column) {
    constexpr std::size_t bitsPerByte = 8;
    const std::size_t index = column - 1;
    return index / bitsPerByte < bitmap.size() &&
           (std::to_integer<unsigned>(bitmap[index / bitsPerByte]) & (1U << (index % bitsPerByte))) != 0;
}

constexpr bool isRowToken(std::uint8_t token) {
    return token == static_cast<std::uint8_t>(TdsToken::Row) || token == static_cast<std::uint8_t>(TdsToken::NbcRow) ||
           token == static_cast<std::uint8_t>(TdsToken::AltRow);
}

/// Handles the token in the statement's `reader->currentToken`, whose byte has been read, and reads the next token
/// byte into `nextToken` and `currentToken`: 0 once the reply has ended, and only then. A row token is skipped with the
/// readers of its description; the statement reads the rows that it returns itself.
///
/// What a token tells is written to the statement's `reply` and `handles` and to the connection. A server's ERROR is
/// posted and sets `reply.errorSeen`, and the call still succeeds: the caller reads on to the end of the reply and then
/// fails for it. The call fails for a reply that cannot be followed (an unknown or malformed token, which breaks the
/// channel), for a failed read (the packet reader's diagnostic, and the state that it leaves), and for a cancel whose
/// acknowledgement does not come. `currentToken` is then 0.
///
/// When the reply ends, `reply.replyDone` is set, and the connection's `pendingStatement` is cleared if it is this
/// statement.
[[nodiscard]] Status tdsProcessToken(TdsEngineStatement& statement, std::uint8_t& nextToken);

/// Handles tokens until a row token is current (its byte read, its body not) or the reply has ended.
[[nodiscard]] Status tdsProcessUntilRow(TdsEngineStatement& statement);

/// Handles tokens until a row token is current, the reply has ended, or a COLMETADATA or ALTMETADATA has just been
/// handled (a new result is described; `reply.newResult` is set by them and left for the caller to clear).
[[nodiscard]] Status tdsProcessUntilResult(TdsEngineStatement& statement);

/// Reads the rest of the reply: tokens are handled and rows are skipped with the readers of their descriptions. For
/// the requests whose rows nobody reads: the logon, SET and USE batches, an unprepare.
[[nodiscard]] Status tdsProcessToEnd(TdsEngineStatement& statement);

/// Skips the row whose token is current (ROW, NBCROW or ALTROW) with the readers of its description, and reads the
/// next token byte.
[[nodiscard]] Status tdsSkipRow(TdsEngineStatement& statement);

/// Begins the reply to the request just sent: its first token is current. A reply that begins with a 0 byte is no
/// reply that can be followed.
[[nodiscard]] Status tdsBeginReply(TdsEngineStatement& statement);

/// After the caller has read a row's values itself: reads the next token byte into `currentToken`.
[[nodiscard]] Status tdsReadNextToken(TdsEngineStatement& statement);

} // namespace vantorel
