// The walk over an open query's rows.
//
// The query data of a reply (QRYDTA) is appended to the row block as it comes; the rows are read from there one by
// one, and each time the block runs dry the walk reads on in the reply, or asks for the next block with CNTQRY. What
// the reply brings meanwhile means something else depending on where the reading of the rows stands. The walk keeps
// that place as one state (`RowWalk`), sorts each object of the reply, and the reply's end, into one arrival
// (`RowArrival`), and takes its answer from one table (`answerTo`):
//
//   what the reply brings  | between rows  | in a row: its  | the first row | a LOB's data  | a LOB's data, and
//                          |               | SQLCA, its     | of a query    |               | CNTQRY asked for more
//                          |               | indicator or   | that ran      |               | of its row, or for
//                          |               | values, or     | again         |               | the value behind the
//                          |               | left unread    |               |               | whole row
//   -----------------------+---------------+----------------+---------------+---------------+----------------------
//   QRYDTA                 | the next row  | the row's rest | the new row   | kept for the rows to come, and more
//                          |               |                |               | of the row where it was asked for
//   SQLCINRD, an SQLDARD   | describes the | cut short      | the new       | cut short     | cut short
//   of the query's columns | rows behind it|                | query's       |               |
//   ENDQRYRM, an SQLCARD   | ends the query| cut short      | ends the query| lost          | lost
//   that ends the data     |               |                |               |               |
//   the reply used up, the | end of data   | cut short      | cut short     | cut short     | cut short
//   query ended            |               |                |               |               |
//   the reply used up, the | CNTQRY        | CNTQRY         | CNTQRY        | CNTQRY        | cut short: it did not
//   query open             |               |                |               |               | bring what it owed
//   the CNTQRY's reply     | wait          | cut short      | wait          | cut short     | cut short
//   still to come          |               |                |               |               |
//   EXTDTA                 | passed over   | passed over    | passed over   | the value
//   any other SQLCARD      | read          | read           | read          | answers the value
//   TYPDEFNAM, TYPDEFOVR   | read          | read           | read          | read with its block
//   RDBUPDRM, an SQLDARD   | read          | read           | read          | passed over
//   of the parameters      |               |                |               |
//   QRYNOPRM, QRYPOPRM,    | not open      | not open: the  | not open      | not open: the value fails
//   OPNQFLRM               |               | row fails      |               |
//   any other object       | read          | read           | read          | lost
//
// Cut short: the reply cannot be followed, so the connection goes (08S01) and the row with it. Lost: what stood where a
// LOB's data was due is refused, or passed over and the value reported lost; a LOB is never delivered empty in place
// of data that did not come. Ends the query: no CNTQRY follows, and the rows that the block holds are still read; the
// reply's end then answers the end of data. Not open: the server holds the query no longer, or did not open it, so no
// CNTQRY follows; a row or a value that has begun is dropped, and its fetch fails with the server's word, as does one
// that asked for more rows and an open refused as open already. The reply is in step, so the connection stays. Read:
// the reply loop's handler reads it as it reads it anywhere.
//
// The objects come one of two ways. Outside a LOB's wait the owner's reply loop reads the frames, and hands each
// object to the walk's step for it: `stepQueryData`, `stepLobData`, `stepColumnInfo` and `stepNotOpen` in place of
// its handler, `stepSqlcard` once its handler has decoded it, and through `stepReplyObject`, before its handler,
// `stepDescription`, `stepQueryEnd`, `stepTypeDefinition` and the answer to any other object; the reply's end is
// answered where the reply loop returns (`readOn`). A LOB's wait reads the objects behind its row itself
// (`stepLob`), and hands a type definition with its block to the reply loop, whose steps answer them in the wait's
// state. Each answer takes effect in one place (`follow`), and the table is checked when this file is compiled:
// nothing is taken, nor lost, where nothing came, only a used-up reply asks for more, only the server's end of a
// query ends it, a query that the server holds no longer is never read on, and a row or a value that has begun
// neither ends nor waits in its middle.
//
// A call's reply brings the first block of each of its result sets, one behind the other. Once the reply reaches
// the next result set's open, what follows belongs to that one, its large values too: the walk of an earlier set
// reads no further there, and the later set's own walk answers its objects. When the earlier set then asks for more
// of its rows, the rest of the reply is kept with the result set it belongs to, and read on from where it stood once
// the application moves on to that set.
//
// The end of a query (ENDQRYRM and its SQLCARD) clears `open` where the walk's table ends the query, so that no
// CNTQRY follows; a call's reply then reads on only to describe the procedure's next result set. A failed CNTQRY
// from SQLAM 8 on clears it too, as whether the server still holds the query is then not known, and so does the
// walk's answer to the replies that say that the query is not open.

#include "drda/session/messages.h"
#include "drda/session/socket.h"
#include "drda/session/sqlca.h"
#include "drda/statement/messages.h"
#include "drda/statement/output_values.h"
#include "drda/statement/result_set.h"
#include "drda/statement/statement_request.h"
#include "framework/diag/errors.h"

namespace vantorel {
namespace {

/// The reply loop stops after each QRYDTA, so that its rows can be read before the next objects.
constexpr std::uint32_t rowsMode = 1;
/// The reply loop reads the whole reply.
constexpr std::uint32_t drainMode = 2;
/// The data group's indicator of the row that ends the data.
constexpr std::uint8_t nullDataGroup = 0xFF;
constexpr std::string_view unexpectedObject = " Unexpected CodePoint";

} // namespace

constexpr DrdaResultSetRequest::RowAnswer DrdaResultSetRequest::answerTo(RowWalk walk, RowArrival arrival) {
    using enum RowAnswer;
    // One row for each place of the walk, one column for each arrival, in the order of `RowArrival`.
    constexpr RowAnswer answers[][12] = {
        // QueryData, Description, QueryEnd, EndOfQuery, EndOfReply, Pending, LobData, Sqlca, TypeDefinition,
        // Passing, NotOpen, Other
        /* BetweenRows */ {Take, Take, Ended, EndOfData, Ask, Wait, Take, Take, Take, Take, Refused, Take},
        /* InRow       */ {Take, CutShort, CutShort, CutShort, Ask, CutShort, Take, Take, Take, Take, Refused, Take},
        /* RunAgain    */ {Take, Take, Ended, CutShort, Ask, Wait, Take, Take, Take, Take, Refused, Take},
        /* LobData     */ {Take, CutShort, Lost, CutShort, Ask, CutShort, Take, Take, Take, Take, Refused, Lost},
        /* LobAsked    */ {Take, CutShort, Lost, CutShort, CutShort, CutShort, Take, Take, Take, Take, Refused, Lost},
    };
    return answers[static_cast<std::size_t>(walk)][static_cast<std::size_t>(arrival)];
}

constexpr bool DrdaResultSetRequest::answersCanBeFollowed() {
    constexpr RowWalk walks[] = {RowWalk::BetweenRows, RowWalk::InRow, RowWalk::RunAgain, RowWalk::LobData,
                                 RowWalk::LobAsked};
    for (const RowWalk walk : walks) {
        // A row or a value that has begun can only go on or be cut short: it neither ends nor waits in its middle.
        const bool lob = walk == RowWalk::LobData || walk == RowWalk::LobAsked;
        const bool begun = walk == RowWalk::InRow || lob;
        for (std::size_t index = 0; index <= static_cast<std::size_t>(RowArrival::Other); ++index) {
            const auto arrival = static_cast<RowArrival>(index);
            const RowAnswer answer = answerTo(walk, arrival);
            // Nothing came to be taken, nor to stand where a LOB's data was due; asking for the next block helps
            // only once the reply is used up; and only the server's end of the query ends it.
            const bool nothingCame = arrival == RowArrival::EndOfQuery || arrival == RowArrival::EndOfReply ||
                                     arrival == RowArrival::Pending;
            // Where the server holds the query no longer, nothing may read on in it, nor ask for more of it.
            if ((answer == RowAnswer::Refused) != (arrival == RowArrival::NotOpen) ||
                (answer == RowAnswer::Take && (nothingCame || arrival == RowArrival::QueryEnd)) ||
                (answer == RowAnswer::Ask && arrival != RowArrival::EndOfReply) ||
                (begun &&
                 (answer == RowAnswer::EndOfData || answer == RowAnswer::Wait || answer == RowAnswer::Ended)) ||
                (answer == RowAnswer::Ended && arrival != RowArrival::QueryEnd) ||
                (answer == RowAnswer::Lost && (!lob || nothingCame))) {
                return false;
            }
        }
    }
    return true;
}

DrdaResultSetRequest::RowArrival DrdaResultSetRequest::arrivalOf(std::uint16_t codePoint) {
    switch (static_cast<CodePoint>(codePoint)) {
    case CodePoint::QRYDTA:
        return RowArrival::QueryData;
    case CodePoint::SQLCINRD:
    case CodePoint::SQLDARD:
        return RowArrival::Description;
    case CodePoint::ENDQRYRM:
        return RowArrival::QueryEnd;
    case CodePoint::EXTDTA:
        return RowArrival::LobData;
    case CodePoint::SQLCARD:
        return RowArrival::Sqlca;
    case CodePoint::TYPDEFNAM:
    case CodePoint::TYPDEFOVR:
        return RowArrival::TypeDefinition;
    case CodePoint::RDBUPDRM:
        return RowArrival::Passing;
    case CodePoint::QRYNOPRM:
    case CodePoint::QRYPOPRM:
    case CodePoint::OPNQFLRM:
        return RowArrival::NotOpen;
    default:
        return RowArrival::Other;
    }
}

// The reply loop's objects.

Status DrdaResultSetRequest::stepArrival(RowArrival arrival) {
    static_assert(answersCanBeFollowed());
    return follow(answerTo(walk_, arrival));
}

Status DrdaResultSetRequest::stepReplyObject(const DrdaObjectHeader& header) {
    switch (static_cast<CodePoint>(header.codePoint)) {
    case CodePoint::QRYDTA:
    case CodePoint::EXTDTA:
    case CodePoint::SQLCINRD:
    case CodePoint::SQLCARD:
    case CodePoint::QRYNOPRM:
    case CodePoint::QRYPOPRM:
    case CodePoint::OPNQFLRM:
        // Their own steps answer them, where the owner's handler hands them on (an SQLCARD once it is decoded).
        return Status::Ok;
    case CodePoint::SQLDARD:
        return stepDescription(header);
    case CodePoint::ENDQRYRM:
        return stepQueryEnd();
    case CodePoint::TYPDEFNAM:
    case CodePoint::TYPDEFOVR:
        return stepTypeDefinition();
    default:
        // What changes nothing of the rows passes wherever it comes; anything else stands where a LOB's data was due.
        return stepArrival(arrivalOf(header.codePoint));
    }
}

DrdaResultSetRequest::RowArrival DrdaResultSetRequest::descriptionArrival(const DrdaObjectHeader& header) const {
    if (kind != Kind::Query || header.correlationId == owner_.inputDescribeCorrelationId) {
        // It describes the parameters, or a procedure's: the rows keep their columns.
        return RowArrival::Passing;
    }
    return RowArrival::Description;
}

Status DrdaResultSetRequest::stepDescription(const DrdaObjectHeader& header) {
    // Between rows the handler reads it: into these columns, or, once this query's open was answered, into the
    // result set that it makes for the query that the description belongs to.
    return stepArrival(descriptionArrival(header));
}

Status DrdaResultSetRequest::stepQueryEnd() {
    return stepArrival(RowArrival::QueryEnd);
}

Status DrdaResultSetRequest::stepTypeDefinition() {
    // The representation changes for what follows; the owner's handler reads it.
    return stepArrival(RowArrival::TypeDefinition);
}

Status DrdaResultSetRequest::stepSqlcard(bool endsQuery, bool serverClosed) {
    const RowAnswer answer = answerTo(walk_, endsQuery ? RowArrival::QueryEnd : RowArrival::Sqlca);
    RETURN_IF_FAILED(follow(answer));
    if (answer != RowAnswer::Ended) {
        return Status::Ok;
    }
    if (serverClosed) {
        closedByServer = true;
    }
    if (owner_.isCall && owner_.requestMode != drainMode) {
        // A procedure's result set has ended. The reply goes on only to describe the next one; the data behind it
        // belongs to result sets that the application has not reached.
        owner_.continueReply = next != nullptr && !next->columnInfoRead;
    }
    return Status::Ok;
}

Status DrdaResultSetRequest::stepNotOpen(const DrdaObjectHeader& header) {
    // The fetch fails with the server's word where the walk asked for more rows, or stands in a row or a value that
    // cannot be completed now; and an open that the server refuses as open already never passes for an empty result.
    // The open's own failure (OPNQFLRM) has its SQLCARD behind it.
    const bool fetchFails = header.is(CodePoint::QRYPOPRM) || walk_ == RowWalk::InRow || awaitingLob() ||
                            (walk_ == RowWalk::BetweenRows && continueRequested);
    RETURN_IF_FAILED(stepArrival(RowArrival::NotOpen));
    if (fetchFails) {
        if (header.is(CodePoint::QRYNOPRM)) {
            ignoreOutcome(fail(DrdaStatementMessage::QueryNotOpen));
        } else {
            ignoreOutcome(fail(DrdaSessionMessage::UnexpectedReply, drdaCodePointName(header.codePoint)));
        }
        owner_.errorSeen = true;
    }
    return Status::Ok;
}

Status DrdaResultSetRequest::stepQueryData(const DrdaObjectHeader& header) {
    RETURN_IF_FAILED(stepArrival(RowArrival::QueryData));
    if (walk_ == RowWalk::LobAsked && header.dataLength() > 0 && !restOfRowArrived(nextColumn)) {
        // The CNTQRY brought more of the LOB's row, as it had to: the reply's end may ask again. A block behind the
        // whole row only holds later rows.
        walk_ = RowWalk::LobData;
    }
    return readQueryData(header);
}

Status DrdaResultSetRequest::stepLobData(const DrdaObjectHeader& header) {
    RETURN_IF_FAILED(stepArrival(RowArrival::LobData));
    // A LOB's value is read by its column's wait; an EXTDTA that the reply loop meets belongs to no column that is
    // being read, and is passed over.
    return reply_.skipObject(header);
}

Status DrdaResultSetRequest::stepColumnInfo(const DrdaObjectHeader& header) {
    RETURN_IF_FAILED(stepArrival(RowArrival::Description));
    return readColumnInfo(header);
}

// Rows.

inline void DrdaResultSetRequest::beginRow() {
    rows_.markRow();
    atEnd = false;
    nextColumn = 0;
    ++rowsFetched;
    walk_ = RowWalk::InRow;
}

void DrdaResultSetRequest::restartWalk() {
    rowsFetched = 0;
    walk_ = RowWalk::BetweenRows;
}

Status DrdaResultSetRequest::fetchRow(bool* rowAvailable) {
    owner_.currentResultSet = this;
    // Most rows: the one before found to its end, and this one's null SQLCA and indicator in the block.
    if (const ByteView unread = rows_.unread();
        unread.size() >= 2 && std::to_integer<std::uint8_t>(unread[0]) == sqlca_detail::nullIndicator &&
        std::to_integer<std::uint8_t>(unread[1]) != nullDataGroup && atRowBoundary() && !replyPending()) {
        dataError = false;
        rows_.consume(2);
        beginRow();
        if (rowAvailable != nullptr) {
            *rowAvailable = true;
        }
        return Status::Ok;
    }
    return fetchRowWithSteps(rowAvailable);
}

Status DrdaResultSetRequest::fetchRowWithSteps(bool* rowAvailable) {
    const auto deliver = [&](bool row, Status status) {
        if (rowAvailable != nullptr) {
            *rowAvailable = row;
        }
        return status;
    };
    const auto failure = [&] {
        atEnd = true;
        walk_ = RowWalk::BetweenRows;
        return deliver(false, Status::Failed);
    };
    bool pending = false;
    if (failed(receivePendingReply(pending))) {
        return failure();
    }
    if (pending) {
        // The reply has not arrived: no row yet, and the query goes on.
        return deliver(false, Status::Ok);
    }
    for (;;) {
        if (walk_ == RowWalk::InRow) {
            // The row before is found to its end first (its unread rest reads on as a row does).
            if (failed(findColumnValues(0))) {
                return failure();
            }
            walk_ = RowWalk::BetweenRows;
        }
        RowAnswer answer = RowAnswer::Take;
        if (failed(readOn(answer))) {
            return failure();
        }
        if (answer != RowAnswer::Take) {
            // The rows have ended, or the next one is still to come.
            return deliver(false, Status::Ok);
        }
        // The row's head is at hand: its SQLCA. A parameter type error there, before any row was delivered, runs the
        // query again and the walk reads its first row anew; a query runs again once.
        const bool mayRunAgain = walk_ != RowWalk::RunAgain;
        walk_ = RowWalk::InRow;
        dataError = false;
        bool errorFlag = false;
        bool endOfData = false;
        bool ranAgain = false;
        if (failed(readRowSqlca(&errorFlag, &endOfData, mayRunAgain ? &ranAgain : nullptr))) {
            return failure();
        }
        if (ranAgain) {
            if (failed(runQueryAgain())) {
                return failure();
            }
            continue;
        }
        if (endOfData && owner_.communication.profile.closesQueryWithEndOfData()) {
            // The Hostra edition closes the query with the SQLCA that ends its data.
            closedByServer = true;
        }
        // The data group's indicator, behind the SQLCA.
        if (failed(ensureRowBytes(1))) {
            return failure();
        }
        const auto indicator = std::to_integer<std::uint8_t>(rows_.unread()[0]);
        rows_.consume(1);
        const bool row = indicator != nullDataGroup;
        if (row) {
            beginRow();
        } else {
            atEnd = true;
            walk_ = RowWalk::BetweenRows;
        }
        if (errorFlag && !dataError) {
            // The row is not delivered. Its values stay unread in the row that the walk stands in, so that the next
            // fetch reads past them rather than take them for the head of a row.
            atEnd = true;
            return deliver(false, Status::Failed);
        }
        return deliver(row, dataError ? Status::Failed : Status::Ok);
    }
}

Status DrdaResultSetRequest::runQueryAgain() {
    // No row was delivered yet: the query runs again with a new description, into this result set, and its first
    // row is read anew.
    rows_.discard();
    open = false;
    openAcknowledged = false;
    owner_.currentResultSet = this;
    owner_.redescribing = true;
    // The replies of the new prepare and open are the new query's, its description too.
    walk_ = RowWalk::RunAgain;
    const Status again = owner_.reexecute();
    owner_.redescribing = false;
    return again;
}

Status DrdaResultSetRequest::readOn(RowAnswer& answer) {
    owner_.currentResultSet = this;
    if (walk_ != RowWalk::InRow && !rows_.empty()) {
        // Between rows, data already in the block is taken as it is.
        answer = answerTo(walk_, RowArrival::QueryData);
        return follow(answer);
    }
    bool asked = false;
    for (;;) {
        RowArrival arrival = RowArrival::QueryData;
        DrdaResultSetRequest* reached = nullptr;
        // Each object on the way is answered by its step; one that the walk refuses fails the reply loop.
        RETURN_IF_FAILED(readRestOfReply(reached, arrival));
        if (asked && arrival == RowArrival::EndOfReply) {
            // The CNTQRY brought nothing of the query: it has no more data.
            arrival = RowArrival::EndOfQuery;
        }
        answer = answerTo(walk_, arrival);
        if (answer != RowAnswer::Ask) {
            return follow(answer);
        }
        if (reached != nullptr && !reply_.atEnd()) {
            RETURN_IF_FAILED(reached->keepReplyAside());
        }
        bool nothing = false;
        RETURN_IF_FAILED(sendContinueQuery(&nothing));
        asked = true;
        if (nothing) {
            // The reply is on its way: the statement receives it at its next fetch.
            if (DrdaStatementOwner* statement = owner_.owner(); statement != nullptr) {
                statement->setAsyncReplyPending(true);
            }
            answer = answerTo(walk_, RowArrival::Pending);
            return follow(answer);
        }
    }
}

Status DrdaResultSetRequest::follow(RowAnswer answer) {
    switch (answer) {
    case RowAnswer::CutShort:
        return rowCutShort();
    case RowAnswer::EndOfData:
        atEnd = true;
        return Status::Ok;
    case RowAnswer::Ended:
        open = false;
        return Status::Ok;
    case RowAnswer::Lost:
        return reply_.protocolError();
    case RowAnswer::Refused:
        open = false;
        if (walk_ != RowWalk::BetweenRows && walk_ != RowWalk::RunAgain) {
            dropRow();
        }
        return Status::Ok;
    default:
        return Status::Ok;
    }
}

void DrdaResultSetRequest::dropRow() {
    // Nothing of the row is delivered, nor read again as the head of the next one.
    atEnd = true;
    nextColumn = 0;
    walk_ = RowWalk::BetweenRows;
    rows_.discard();
}

bool DrdaResultSetRequest::replyPending() const {
    const DrdaStatementOwner* const statement = owner_.owner();
    return statement != nullptr && statement->asyncReplyPending();
}

Status DrdaResultSetRequest::receivePendingReply(bool& stillPending) {
    stillPending = false;
    DrdaStatementOwner* const statement = owner_.owner();
    if (statement == nullptr || !statement->asyncReplyPending()) {
        return Status::Ok;
    }
    // The reply to the last CNTQRY was not waited for: receive it now, or report that it is still to come.
    bool nothing = false;
    RETURN_IF_FAILED(owner_.readBuffer.receiveReply(ReplyWait::Full, &nothing));
    stillPending = nothing;
    if (!nothing) {
        statement->setAsyncReplyPending(false);
    }
    return Status::Ok;
}

Status DrdaResultSetRequest::readRestOfReply(DrdaResultSetRequest*& reached, RowArrival& arrival) {
    const std::size_t before = rows_.available();
    // A call's reply goes on with its later result sets. Once it has reached one, what follows is that one's: its
    // large values, and the end of its query.
    reached = nullptr;
    while (!reply_.atEnd() && rows_.available() == before && reached == nullptr) {
        RETURN_IF_FAILED(runOwnerReplyLoop());
        if (owner_.isCall && owner_.currentResultSet != this) {
            reached = owner_.currentResultSet;
        }
    }
    owner_.currentResultSet = this;
    if (rows_.available() > before) {
        arrival = RowArrival::QueryData;
    } else if (replyPending()) {
        arrival = RowArrival::Pending;
    } else if (open) {
        arrival = RowArrival::EndOfReply;
    } else if (!owner_.communication.socket.connected()) {
        return fail(DrdaStatementMessage::ConnectionGone);
    } else {
        arrival = RowArrival::EndOfQuery;
    }
    return Status::Ok;
}

Status DrdaResultSetRequest::ensureRowBytes(std::size_t count) {
    owner_.currentResultSet = this;
    while (rows_.available() < count) {
        RETURN_IF_FAILED(readMoreOfRow());
    }
    return Status::Ok;
}

Status DrdaResultSetRequest::readMoreOfRow() {
    // Only a row's bytes are read here: the walk stands in it, where the table answers the row's rest, or cuts the
    // row short.
    walk_ = RowWalk::InRow;
    RowAnswer answer = RowAnswer::Take;
    return readOn(answer);
}

Status DrdaResultSetRequest::runOwnerReplyLoop() {
    owner_.currentResultSet = this;
    owner_.requestMode = rowsMode;
    return owner_.processReply();
}

Status DrdaResultSetRequest::keepReplyAside() {
    if (replyAside_ != nullptr) {
        // Only the reply of the call itself reaches a later result set, and only once.
        return reply_.protocolError();
    }
    return reply_.setAside(replyAside_);
}

Status DrdaResultSetRequest::sendContinueQuery(bool* nothingArrived) {
    owner_.writeBuffer.clear();
    RETURN_IF_FAILED(writeContinueQuery());
    const Status sent = owner_.sendAndReceive(ReplyWait::Full, owner_.owner() != nullptr ? nothingArrived : nullptr);
    if (failed(sent) && owner_.owner() != nullptr && owner_.communication.sqlamLevel >= 8) {
        // Whether the server still holds the query is not known: a close sends nothing for it.
        open = false;
    }
    return sent;
}

Status DrdaResultSetRequest::rowCutShort() {
    // The server sent no more data for a row it began: its reply cannot be trusted to be in step.
    open = false;
    dropRow();
    return reply_.protocolError();
}

// A LOB's data.

Status DrdaResultSetRequest::awaitLobData(DrdaDescriptor& column) {
    // The value comes behind the query data that completes its row.
    walk_ = RowWalk::LobData;
    Status waited = Status::Ok;
    for (bool answered = false; !answered && succeeded(waited);) {
        DrdaObjectHeader header;
        RowArrival arrival = RowArrival::Other;
        waited = nextLobArrival(header, arrival);
        if (succeeded(waited)) {
            waited = stepLob(column, header, arrival, answered);
        }
    }
    if (awaitingLob()) {
        // The row goes on behind its LOB; a row cut short has left the walk between rows.
        walk_ = RowWalk::InRow;
    }
    return waited;
}

Status DrdaResultSetRequest::nextLobArrival(DrdaObjectHeader& header, RowArrival& arrival) {
    if (reply_.atEnd()) {
        arrival = open ? RowArrival::EndOfReply : RowArrival::EndOfQuery;
        return Status::Ok;
    }
    if (reply_.available() == 0) {
        // A type definition heads the DSS of the query block that it names: the owner's reply loop reads both.
        if (const auto following = reply_.peekNextDssObject();
            following && arrivalOf(following->first) == RowArrival::TypeDefinition) {
            arrival = RowArrival::TypeDefinition;
            return Status::Ok;
        }
    }
    RETURN_IF_FAILED(reply_.readObjectHeader(header));
    reply_.enterObject(header);
    arrival = arrivalOf(header.codePoint);
    if (arrival == RowArrival::TypeDefinition) {
        // One inside a DSS, away from the block it would name, stands where the value was due.
        arrival = RowArrival::Other;
    }
    return Status::Ok;
}

Status DrdaResultSetRequest::stepLob(DrdaDescriptor& column, const DrdaObjectHeader& header, RowArrival arrival,
                                     bool& answered) {
    const RowAnswer answer = answerTo(walk_, arrival);
    answered = false;
    if (answer == RowAnswer::Ask) {
        return askForLob();
    }
    if (answer == RowAnswer::Refused) {
        // The value goes with the query: its fetch fails with the server's word, and the reply is read on in step.
        answered = true;
        const Status refused = stepNotOpen(header);
        const Status passed = reply_.skipObject(header);
        reply_.leaveFinishedObjects();
        RETURN_IF_FAILED(refused);
        RETURN_IF_FAILED(passed);
        return Status::Failed;
    }
    if (answer != RowAnswer::Take && answer != RowAnswer::Lost) {
        return follow(answer);
    }
    const ServerProfile& profile = owner_.communication.profile;
    Status read = Status::Ok;
    switch (answer == RowAnswer::Lost ? RowArrival::Other : arrival) {
    case RowArrival::TypeDefinition:
        // The reply loop reads it with its query block, as more of the row, each object answered by its step where
        // the wait stands: a description there would replace the columns of the row being read.
        read = runOwnerReplyLoop();
        break;
    case RowArrival::LobData:
        answered = true;
        if (header.streamed) {
            // A streamed value ends with its DSS; the row holds no length for it (Derby puts 0x8004 there).
            column.extdtaLength = 0;
        }
        read = drdaReadExtdta(owner_, header, &column, storeBlockSize);
        if (succeeded(read) && profile.sendsSqlcardBehindLob()) {
            reply_.leaveFinishedObjects();
            read = readSqlcardBehindLob();
        }
        break;
    case RowArrival::QueryData:
        // A later query block, which the row block keeps for the rows to come: dropping it would lose its rows.
        read = stepQueryData(header);
        break;
    case RowArrival::Passing:
        read = reply_.skipObject(header);
        break;
    case RowArrival::Sqlca:
        answered = true;
        read = readLobSqlcard();
        break;
    case RowArrival::Other:
        if (answer != RowAnswer::Lost) {
            read = reply_.skipObject(header);
            break;
        }
        // Lost: the later LUW editions refuse what stands in the data's place; the others pass over it.
        answered = true;
        if (profile.isLuwFrom95()) {
            postError(Error::General).appendText(unexpectedObject);
            read = Status::Failed;
        } else {
            read = reply_.skipObject(header);
        }
        break;
    default:
        // The reply's end and a reply still to come are answered above.
        read = reply_.protocolError();
        break;
    }
    reply_.leaveFinishedObjects();
    RETURN_IF_FAILED(read);
    // Something else stood where the value's data was due: the value is lost, never an empty one.
    return answered && !column.valueComplete ? reply_.protocolError() : Status::Ok;
}

Status DrdaResultSetRequest::askForLob() {
    // A CNTQRY asked while the rest of the row was still to come must bring more of it, and one asked once the row
    // was whole must bring the value: a server that answers otherwise (with query blocks alone, or with nothing of
    // the row) would be asked again for ever. Until the answer brings either, the table cuts the row short at its
    // end.
    walk_ = RowWalk::LobAsked;
    bool nothing = false;
    RETURN_IF_FAILED(sendContinueQuery(&nothing));
    return nothing ? follow(answerTo(walk_, RowArrival::Pending)) : Status::Ok;
}

} // namespace vantorel
