#include "tds/tokens/token_stream.h"

#include "tds/packet/packet_reader.h"
#include "tds/readers/column_metadata.h"
#include "tds/readers/records.h"
#include "tds/tokens/return_value.h"
#include "tds/tokens/server_messages.h"
#include "tds/tokens/token_body.h"
#include "tds/tokens/token_handlers.h"
#include "tds/types/engine_state.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vantorel {
namespace {

constexpr std::uint16_t noMetadata = 0xFFFF;
constexpr std::size_t rowCountSizeBeforeTds72 = 4;

/// What the handler of a token leaves to the dispatcher.
enum class Next {
    ReadToken,  ///< read the next token byte
    Handled,    ///< the next token, or the end of the reply, is in place already
    HandleThis, ///< the next token has been read and belongs to the same call
};

/// Status bits, command and count of a DONE, DONEPROC or DONEINPROC.
struct DoneFields {
    std::uint16_t status = 0;
    std::uint16_t command = 0;
    std::uint64_t count = 0;

    bool has(TdsDoneStatus bit) const { return hasDoneStatus(status, bit); }
};

/// The commands whose DONE count is a number of rows affected; inside a procedure only the data-changing ones count.
constexpr std::array countedDoneCommands{static_cast<std::uint16_t>(TdsDoneCommand::FirstDataChange),
                                         static_cast<std::uint16_t>(TdsDoneCommand::Insert),
                                         static_cast<std::uint16_t>(TdsDoneCommand::Delete),
                                         static_cast<std::uint16_t>(TdsDoneCommand::Update),
                                         static_cast<std::uint16_t>(TdsDoneCommand::BulkInsert),
                                         std::uint16_t{125},
                                         std::uint16_t{126}};

TdsNetReadBuffer& readerOf(TdsEngineStatement& statement) {
    return *statement.reader;
}

Status unknownToken(TdsEngineStatement& statement, std::uint8_t token) {
    constexpr std::u16string_view digits = u"0123456789ABCDEF";
    std::u16string text(u" Unknown TDS protocol token - 0x");
    text += digits[token >> 4];
    text += digits[token & 0x0F];
    return statement.engineConnection().protocolError(text);
}

/// Reads the next token byte. A 0 in the reply is no token: only the end of the reply leaves 0 in `currentToken`.
Status readNextToken(TdsEngineStatement& statement) {
    TdsNetReadBuffer& reader = readerOf(statement);
    if (failed(reader.readByte(reader.currentToken))) {
        reader.currentToken = 0;
        return Status::Failed;
    }
    if (reader.currentToken == static_cast<std::uint8_t>(TdsToken::EndOfReply)) {
        return unknownToken(statement, reader.currentToken);
    }
    return Status::Ok;
}

void addRowCount(TdsReplyState& reply, std::uint64_t count) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t before = reply.rowCount < 0 ? 0 : static_cast<std::uint64_t>(reply.rowCount);
    reply.rowCount = static_cast<std::int64_t>(std::min(largest, before + std::min(count, largest)));
}

Status replyUsedUp(TdsEngineStatement& statement, bool& usedUp) {
    return readerOf(statement).checkReplyUsedUp(usedUp);
}

// Result descriptions.

Status readColMetadata(TdsEngineStatement& statement) {
    TdsReplyState& reply = statement.reply;
    reply.metadataSeen = true;
    reply.selectDoneSeen = false;
    std::uint16_t count = 0;
    RETURN_IF_FAILED(readerOf(statement).readNumber(count));
    if (count == noMetadata) {
        return Status::Ok;
    }
    SswpIRD& ird = statement.rowDescriptor();
    // Records of an earlier result are not described again: they go, and their readers with them.
    ird.setDescCount(0);
    statement.describeResult(count);
    reply.columnsRead = count;
    reply.newResult = true;
    reply.resultDescriptors.clear();
    ird.setDescCount(count);
    return tdsReadColMetadata(statement, ird, readerOf(statement), count, /*compute=*/false);
}

Status readAltMetadata(TdsEngineStatement& statement) {
    TdsNetReadBuffer& reader = readerOf(statement);
    std::unique_ptr<SswpIRD> descriptor = statement.makeComputeDescriptor();
    std::uint16_t count = 0;
    std::uint16_t computeId = 0;
    std::uint8_t byColumns = 0;
    RETURN_IF_FAILED(reader.readNumber(count));
    RETURN_IF_FAILED(reader.readNumber(computeId));
    RETURN_IF_FAILED(reader.readNumber(byColumns));
    RETURN_IF_FAILED(reader.skipBytes(std::size_t{byColumns} * sizeof(std::uint16_t)));
    descriptor->computeId = computeId;
    descriptor->setDescCount(count);
    RETURN_IF_FAILED(tdsReadColMetadata(statement, *descriptor, reader, count, /*compute=*/true));
    // A later description of the same compute id replaces the earlier one.
    std::erase_if(statement.reply.resultDescriptors,
                  [computeId](const std::unique_ptr<SswpIRD>& known) { return known->computeId == computeId; });
    statement.reply.resultDescriptors.push_back(std::move(descriptor));
    return Status::Ok;
}

// Rows that nobody reads.

Status skipValues(TdsEngineStatement& statement, SswpIRD& descriptor, ByteView nullBitmap) {
    for (std::size_t column = 1; column <= descriptor.count(); ++column) {
        if (isNullInNbcRowBitmap(nullBitmap, column)) {
            continue;
        }
        DataReader* reader = descriptor.record(column).value.reader.get();
        if (reader == nullptr) {
            return statement.engineConnection().protocolError(u" The server sent a row for a column without a type.");
        }
        RETURN_IF_FAILED(reader->skipValue());
    }
    return Status::Ok;
}

SswpIRD* computeDescriptorOf(TdsEngineStatement& statement, std::uint16_t computeId) {
    for (const std::unique_ptr<SswpIRD>& descriptor : statement.reply.resultDescriptors) {
        if (descriptor->computeId == computeId) {
            return descriptor.get();
        }
    }
    return nullptr;
}

Status skipRowBody(TdsEngineStatement& statement) {
    TdsNetReadBuffer& reader = readerOf(statement);
    const auto token = static_cast<TdsToken>(reader.currentToken);
    if (token == TdsToken::AltRow) {
        std::uint16_t computeId = 0;
        RETURN_IF_FAILED(reader.readNumber(computeId));
        SswpIRD* descriptor = computeDescriptorOf(statement, computeId);
        if (descriptor == nullptr) {
            return statement.engineConnection().protocolError(u" The server sent a row of an undescribed result.");
        }
        return skipValues(statement, *descriptor, {});
    }
    SswpIRD& ird = statement.rowDescriptor();
    if (token == TdsToken::Row) {
        return skipValues(statement, ird, {});
    }
    std::vector<std::byte>& bitmap = statement.reply.skippedRowBitmap;
    bitmap.resize(nbcRowBitmapSize(ird.count()));
    RETURN_IF_FAILED(reader.readBytes(bitmap));
    return skipValues(statement, ird, bitmap);
}

// Tokens whose bodies are skipped or hardly looked at.

Status skipWithLength(TdsEngineStatement& statement) {
    std::uint16_t length = 0;
    RETURN_IF_FAILED(readerOf(statement).readNumber(length));
    return readerOf(statement).skipBytes(length);
}

Status readReturnValue(TdsEngineStatement& statement) {
    bool inStep = true;
    if (failed(tdsReadReturnValue(statement, readerOf(statement), inStep))) {
        // The call fails for it once the reply has been read; a reply that is out of step cannot be read on.
        statement.reply.errorSeen = true;
        return inStep ? Status::Ok : Status::Failed;
    }
    return Status::Ok;
}

Status readServerMessage(TdsEngineStatement& statement, bool isError) {
    TdsNetReadBuffer& reader = readerOf(statement);
    std::uint16_t length = 0;
    RETURN_IF_FAILED(reader.readNumber(length));
    TokenBody body(reader, statement.engineConnection(), length);
    std::int32_t number = 0;
    std::u16string text;
    RETURN_IF_FAILED(body.read(number));
    RETURN_IF_FAILED(body.skip(2)); // state and class
    RETURN_IF_FAILED(body.readShortText(text));
    // The server and procedure names and the line number are not reported.
    RETURN_IF_FAILED(body.finish());
    if (isError) {
        tdsServerError(statement, number, text);
    } else {
        statement.reply.infoSeen = true;
        tdsServerInfo(statement, number, text);
    }
    return Status::Ok;
}

// The DONE family.

Status readDoneFields(TdsEngineStatement& statement, DoneFields& done) {
    TdsNetReadBuffer& reader = readerOf(statement);
    RETURN_IF_FAILED(reader.readNumber(done.status));
    RETURN_IF_FAILED(reader.readNumber(done.command));
    if (statement.engineConnection().settings.isTds72OrLater()) {
        RETURN_IF_FAILED(reader.readNumber(done.count));
    } else {
        std::uint32_t count = 0;
        static_assert(sizeof count == rowCountSizeBeforeTds72);
        RETURN_IF_FAILED(reader.readNumber(count));
        done.count = count;
    }
    statement.reply.doneStatus = done.status;
    statement.reply.doneCommand = done.command;
    return Status::Ok;
}

void finishReply(TdsEngineStatement& statement) {
    readerOf(statement).currentToken = 0;
    statement.reply.replyDone = true;
    TdsEngineConnection& connection = statement.engineConnection();
    if (connection.pendingStatement == &statement) {
        connection.pendingStatement = nullptr;
    }
}

Status failCancelled(TdsEngineStatement& statement) {
    statement.reply.errorSeen = true;
    return fail(Error::OperationCanceled);
}

/// The DONE that ends a cancelled request's reply: the acknowledgement of the attention follows it.
Status readOnToAcknowledgement(TdsEngineStatement& statement) {
    // Without a query time-out of its own the wait still ends, as a cancel's does in the packet reader.
    constexpr SQLULEN defaultWaitSeconds = 15;
    TdsEngineConnection& connection = statement.engineConnection();
    if (connection.settings.enableCancelTimeout) {
        const SQLULEN seconds = statement.queryTimeout();
        connection.useQueryTimeout(seconds != 0 ? seconds : defaultWaitSeconds);
    }
    // The packet reader takes the next message for the rest of this one; on a failure it has closed the line.
    const Status status = readNextToken(statement);
    connection.useConnectionTimeout();
    return status;
}

Status handleDone(TdsEngineStatement& statement, Next& next) {
    DoneFields done;
    RETURN_IF_FAILED(readDoneFields(statement, done));
    TdsReplyState& reply = statement.reply;
    const bool counted = done.has(TdsDoneStatus::Count) && !reply.afterRows &&
                         std::ranges::find(countedDoneCommands, done.command) != countedDoneCommands.end();
    if (counted) {
        addRowCount(reply, done.count);
    }
    statement.markDescribed(counted);
    TdsNetReadBuffer& reader = readerOf(statement);
    bool usedUp = false;
    if (done.has(TdsDoneStatus::Attention)) {
        reader.acknowledgeAttention();
        RETURN_IF_FAILED(replyUsedUp(statement, usedUp));
        if (usedUp) {
            finishReply(statement);
            next = Next::Handled;
            return failCancelled(statement);
        }
        postError(Error::OperationCanceled);
        reply.errorSeen = true;
    }
    if (!reply.errorSeen && done.has(TdsDoneStatus::Error)) {
        RETURN_IF_FAILED(replyUsedUp(statement, usedUp));
        if (usedUp && !reader.attentionPending()) {
            finishReply(statement);
            next = Next::Handled;
            return failCancelled(statement);
        }
    }
    if (done.has(TdsDoneStatus::More) && !(usedUp && reader.attentionPending())) {
        if (isCommand(done.command, TdsDoneCommand::Select)) {
            reply.selectDoneSeen = true;
        }
        return Status::Ok;
    }
    next = Next::Handled;
    if (!reader.attentionPending()) {
        finishReply(statement);
        return Status::Ok;
    }
    return readOnToAcknowledgement(statement);
}

Status handleDoneProc(TdsEngineStatement& statement, Next& next) {
    DoneFields done;
    RETURN_IF_FAILED(readDoneFields(statement, done));
    if (done.has(TdsDoneStatus::More)) {
        return Status::Ok;
    }
    next = Next::Handled;
    if (!readerOf(statement).attentionPending()) {
        finishReply(statement);
        return Status::Ok;
    }
    return readOnToAcknowledgement(statement);
}

bool belongsToSameCall(std::uint8_t token) {
    return token == static_cast<std::uint8_t>(TdsToken::ReturnStatus) ||
           token > static_cast<std::uint8_t>(TdsToken::Done);
}

Status handleDoneInProc(TdsEngineStatement& statement, Next& next) {
    DoneFields done;
    RETURN_IF_FAILED(readDoneFields(statement, done));
    TdsReplyState& reply = statement.reply;
    const bool counted = done.has(TdsDoneStatus::Count) && isDataChangeCommand(done.command);
    if (counted) {
        addRowCount(reply, done.count);
        if (statement.engineConnection().connectionConversion.odbc2 &&
            statement.statementType() == StatementType::Other) {
            reply.rowCount = -1;
        }
    }
    statement.markDescribed(counted && !reply.afterRows);
    if (!done.has(TdsDoneStatus::More) || !isCommand(done.command, TdsDoneCommand::Select)) {
        return Status::Ok;
    }
    if (!reply.selectDoneSeen) {
        reply.selectDoneSeen = true;
        return Status::Ok;
    }
    RETURN_IF_FAILED(readNextToken(statement));
    if (!reply.afterRows || belongsToSameCall(readerOf(statement).currentToken)) {
        next = Next::HandleThis;
        return Status::Ok;
    }
    reply.selectDoneSeen = false;
    next = Next::Handled;
    return Status::Ok;
}

Status handleSspi(TdsEngineStatement& statement, Next& next) {
    TdsNetReadBuffer& reader = readerOf(statement);
    std::vector<std::byte>& data = statement.engineConnection().server.sspiData;
    std::uint16_t length = 0;
    RETURN_IF_FAILED(reader.readNumber(length));
    data.assign(length, std::byte{});
    if (failed(reader.readBytes(data))) {
        data.clear();
        return Status::Failed;
    }
    bool usedUp = false;
    RETURN_IF_FAILED(replyUsedUp(statement, usedUp));
    if (usedUp) {
        // The logon answers the challenge; the server sends nothing more before that.
        finishReply(statement);
        next = Next::Handled;
    }
    return Status::Ok;
}

Status handleToken(TdsEngineStatement& statement, std::uint8_t token, Next& next) {
    next = Next::ReadToken;
    switch (static_cast<TdsToken>(token)) {
    case TdsToken::ReturnStatus:
        return readerOf(statement).skipBytes(sizeof(std::int32_t));
    case TdsToken::ColMetadata:
        return readColMetadata(statement);
    case TdsToken::AltMetadata:
        return readAltMetadata(statement);
    case TdsToken::TabName:
        return tdsReadTableNames(statement);
    case TdsToken::ColInfo:
        return tdsReadColumnInfo(statement);
    case TdsToken::Order:
        return skipWithLength(statement);
    case TdsToken::Error:
        return readServerMessage(statement, /*isError=*/true);
    case TdsToken::Info:
        return readServerMessage(statement, /*isError=*/false);
    case TdsToken::ReturnValue:
        return readReturnValue(statement);
    case TdsToken::LoginAck:
        return tdsReadLoginAck(statement);
    case TdsToken::Row:
    case TdsToken::NbcRow:
    case TdsToken::AltRow:
        return skipRowBody(statement);
    case TdsToken::EnvChange:
        return tdsReadEnvChange(statement);
    case TdsToken::Sspi:
        return handleSspi(statement, next);
    case TdsToken::Done:
        return handleDone(statement, next);
    case TdsToken::DoneProc:
        return handleDoneProc(statement, next);
    case TdsToken::DoneInProc:
        return handleDoneInProc(statement, next);
    case TdsToken::EndOfReply:
        break;
    }
    return unknownToken(statement, token);
}

template <typename StopAfter>
Status processUntil(TdsEngineStatement& statement, StopAfter stopAfter) {
    TdsNetReadBuffer& reader = readerOf(statement);
    while (reader.currentToken != 0 && !isRowToken(reader.currentToken)) {
        const std::uint8_t token = reader.currentToken;
        const bool describedBefore = statement.reply.newResult;
        std::uint8_t next = 0;
        RETURN_IF_FAILED(tdsProcessToken(statement, next));
        // A DONEINPROC can take the description behind it into the same call.
        if (stopAfter(token, !describedBefore && statement.reply.newResult)) {
            break;
        }
    }
    return Status::Ok;
}

} // namespace

Status tdsProcessToken(TdsEngineStatement& statement, std::uint8_t& nextToken) {
    TdsNetReadBuffer& reader = readerOf(statement);
    statement.reply.rowComplete = false;
    Status status = Status::Ok;
    for (;;) {
        Next next = Next::ReadToken;
        status = handleToken(statement, reader.currentToken, next);
        if (succeeded(status) && next == Next::ReadToken) {
            status = readNextToken(statement);
        }
        if (failed(status) || next != Next::HandleThis) {
            break;
        }
    }
    if (failed(status)) {
        reader.currentToken = 0;
    }
    nextToken = reader.currentToken;
    return status;
}

Status tdsProcessUntilRow(TdsEngineStatement& statement) {
    return processUntil(statement, [](std::uint8_t, bool) { return false; });
}

Status tdsProcessUntilResult(TdsEngineStatement& statement) {
    return processUntil(statement, [](std::uint8_t token, bool described) {
        return described || token == static_cast<std::uint8_t>(TdsToken::ColMetadata) ||
               token == static_cast<std::uint8_t>(TdsToken::AltMetadata);
    });
}

Status tdsProcessToEnd(TdsEngineStatement& statement) {
    TdsNetReadBuffer& reader = readerOf(statement);
    while (reader.currentToken != 0) {
        std::uint8_t next = 0;
        RETURN_IF_FAILED(tdsProcessToken(statement, next));
    }
    return Status::Ok;
}

Status tdsSkipRow(TdsEngineStatement& statement) {
    std::uint8_t next = 0;
    return tdsProcessToken(statement, next);
}

Status tdsReadNextToken(TdsEngineStatement& statement) {
    return readNextToken(statement);
}

Status tdsBeginReply(TdsEngineStatement& statement) {
    TdsNetReadBuffer& reader = readerOf(statement);
    RETURN_IF_FAILED(reader.beginReply());
    if (reader.currentToken == 0) {
        return unknownToken(statement, 0);
    }
    return Status::Ok;
}

} // namespace vantorel
