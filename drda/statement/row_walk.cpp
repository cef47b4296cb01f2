// The walk over an open query's rows.
//
// The query data of a reply (QRYDTA) is appended to the row block as it comes; the rows are read from there one by
// one, and each time the block runs dry the walk reads on in the reply, or asks for the next block with CNTQRY. What
// the reply brings meanwhile means something else depending on where the reading of the rows stands. The walk keeps
// that place as one state (`RowWalk`), sorts what each reading on brought into one arrival (`RowArrival`), and takes
// its answer from one table (`answerTo`):
//
//   what the reply brings     | between rows   | in a row: its   | the first row of | a LOB's data
//                             |                | SQLCA, indicator| a query that ran |
//                             |                | or values, or   | again            |
//                             |                | left unread     |                  |
//   --------------------------+----------------+-----------------+------------------+---------------------------
//   QRYDTA                    | the next row   | the row's rest  | the new row      | kept for the rows to come
//   SQLCINRD, SQLDARD, QRYDSC | describes the  | cut short       | the new query's  | cut short
//                             | rows behind it |                 | description      |
//   ENDQRYRM, SQLCA of +100,  | end of data    | cut short       | cut short        | cut short
//   no more data              |                |                 |                  |
//   the reply used up, the    | CNTQRY         | CNTQRY          | CNTQRY           | CNTQRY, while each one
//   query open                |                |                 |                  | brings more
//   the CNTQRY's reply still  | wait           | cut short       | wait             | cut short
//   to come                   |                |                 |                  |
//   EXTDTA                    | (read by the reply loop's handlers, which the      | the value
//   SQLCARD                   |  walk sees as the data or the description that     | answers the value
//   TYPDEFNAM                 |  they bring)                                       | read with its block
//   RDBUPDRM                  |                                                    | passed over
//   any other object          |                                                    | lost
//
// Cut short: the reply cannot be followed, so the connection goes (08S01) and the row with it. Lost: what stood where a
// LOB's data was due is refused, or passed over and the value reported lost; a LOB is never delivered empty in place
// of data that did not come. A reply used up while the query is open asks for the next block; in a LOB's wait, only
// as long as each answer brings more of the row, or the value.
//
// A call's reply brings the first block of each of its result sets, one behind the other. Once the reply reaches
// the next result set's open, what follows belongs to that one, its large values too: the walk of an earlier set
// reads no further there. When the earlier set then asks for more of its rows, the rest of the reply is kept with
// the result set it belongs to, and read on from where it stood once the application moves on to that set.
//
// The end of a query (ENDQRYRM and its SQLCARD, or the SQLCA of +100 that heads a row) clears `open` in the reply
// loop, so that no CNTQRY follows; so does a failed CNTQRY from SQLAM 8 on, as whether the server still holds the
// query is then not known.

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
/// The data group's indicator of the row that ends the data.
constexpr std::uint8_t nullDataGroup = 0xFF;
constexpr std::string_view unexpectedObject = " Unexpected CodePoint";

} // namespace

DrdaResultSetRequest::RowAnswer DrdaResultSetRequest::answerTo(RowWalk walk, RowArrival arrival) {
    using enum RowAnswer;
    // One row for each place of the walk, one column for each arrival, in the order of `RowArrival`.
    static constexpr RowAnswer answers[][10] = {
        // QueryData, Description, EndOfQuery, EndOfReply, Pending, LobData, Sqlca, TypeDefinition, Passing, Other
        /* BetweenRows */ {Take, Take, EndOfData, Ask, Wait, Take, Take, Take, Take, Take},
        /* InRow       */ {Take, CutShort, CutShort, Ask, CutShort, Take, Take, Take, Take, Take},
        /* RunAgain    */ {Take, Take, CutShort, Ask, Wait, Take, Take, Take, Take, Take},
        /* LobData     */ {Take, CutShort, CutShort, Ask, CutShort, Take, Take, Take, Take, Lost},
    };
    return answers[static_cast<std::size_t>(walk)][static_cast<std::size_t>(arrival)];
}

// Rows.

Status DrdaResultSetRequest::fetchRow(bool* rowAvailable) {
    owner_.currentResultSet = this;
    // Most rows: the one before found to its end, and this one's null SQLCA and indicator in the block.
    if (const ByteView unread = rows_.unread();
        unread.size() >= 2 && std::to_integer<std::uint8_t>(unread[0]) == sqlca_detail::nullIndicator &&
        std::to_integer<std::uint8_t>(unread[1]) != nullDataGroup &&
        (rowsFetched == 0 || (nextColumn >= columns.size() && steps_.size() == columns.size())) && !replyPending()) {
        dataError = false;
        walk_ = RowWalk::InRow;
        rows_.consume(2);
        rows_.markRow();
        atEnd = false;
        nextColumn = 0;
        ++rowsFetched;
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
    if (walk_ != RowWalk::RunAgain) {
        // A row fetched and left unread still has its rest to come, before the next row.
        walk_ = rowsFetched > 0 && !atEnd && nextColumn < columns.size() ? RowWalk::InRow : RowWalk::BetweenRows;
    }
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
            // Its values are found as far as they go, which reads on as a row does.
            if (failed(findColumnValues(0))) {
                return failure();
            }
            walk_ = RowWalk::BetweenRows;
        }
        RowAnswer answer = RowAnswer::Take;
        if (failed(readOn(walk_, answer))) {
            return failure();
        }
        if (answer == RowAnswer::Wait || answer == RowAnswer::EndOfData) {
            return deliver(false, Status::Ok);
        }
        // The row's head is at hand: its SQLCA. A parameter type error there, before any row was delivered, runs the
        // query again and the walk reads its first row anew.
        const bool again = walk_ == RowWalk::RunAgain;
        dataError = false;
        bool errorFlag = false;
        bool endOfData = false;
        if (failed(readRowSqlca(&errorFlag, &endOfData))) {
            return failure();
        }
        if (walk_ == RowWalk::RunAgain && !again) {
            continue;
        }
        walk_ = RowWalk::InRow;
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
        atEnd = !row;
        if (row) {
            rows_.markRow();
            nextColumn = 0;
            ++rowsFetched;
        } else {
            walk_ = RowWalk::BetweenRows;
        }
        if (errorFlag && !dataError) {
            return failure();
        }
        return deliver(row, dataError ? Status::Failed : Status::Ok);
    }
}

Status DrdaResultSetRequest::readOn(RowWalk walk, RowAnswer& answer) {
    owner_.currentResultSet = this;
    const std::uint32_t described = descriptions;
    RowArrival arrival = RowArrival::QueryData;
    if (walk == RowWalk::InRow || rows_.empty()) {
        bool gained = false;
        RETURN_IF_FAILED(fetchMoreRowData(gained));
        arrival = gained ? RowArrival::QueryData : replyPending() ? RowArrival::Pending : RowArrival::EndOfQuery;
    }
    // A description that came with the data decides first whether the data can be read in the columns at hand.
    if (descriptions != described && answerTo(walk, RowArrival::Description) == RowAnswer::CutShort) {
        answer = RowAnswer::CutShort;
        return rowCutShort();
    }
    answer = answerTo(walk, arrival);
    switch (answer) {
    case RowAnswer::CutShort:
        return rowCutShort();
    case RowAnswer::EndOfData:
        atEnd = true;
        return Status::Ok;
    default:
        return Status::Ok;
    }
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

Status DrdaResultSetRequest::prepareRowData(bool* dataAvailable) {
    owner_.currentResultSet = this;
    bool pending = false;
    RETURN_IF_FAILED(receivePendingReply(pending));
    bool data = pending || !rows_.empty();
    if (!data) {
        bool gained = false;
        RETURN_IF_FAILED(fetchMoreRowData(gained));
        data = gained || replyPending();
    }
    if (!data) {
        atEnd = true;
    }
    if (dataAvailable != nullptr) {
        *dataAvailable = data;
    }
    return Status::Ok;
}

Status DrdaResultSetRequest::fetchMoreRowData(bool& gained) {
    const std::size_t before = rows_.available();
    // A call's reply goes on with its later result sets. Once it has reached one, what follows is that one's: its
    // large values, and the end of its query.
    DrdaResultSetRequest* reached = nullptr;
    const auto readReply = [&]() -> Status {
        reached = nullptr;
        while (!reply_.atEnd() && rows_.available() == before && reached == nullptr) {
            RETURN_IF_FAILED(runOwnerReplyLoop());
            if (owner_.isCall && owner_.currentResultSet != this) {
                reached = owner_.currentResultSet;
            }
        }
        owner_.currentResultSet = this;
        return Status::Ok;
    };
    // The rest of the reply first: it can hold further query blocks of this query.
    RETURN_IF_FAILED(readReply());
    if (rows_.available() == before) {
        if (open) {
            if (reached != nullptr && !reply_.atEnd()) {
                RETURN_IF_FAILED(reached->keepReplyAside());
            }
            bool nothing = false;
            RETURN_IF_FAILED(sendContinueQuery(&nothing));
            if (nothing) {
                // The reply is on its way: the statement receives it at its next fetch.
                if (DrdaStatementOwner* statement = owner_.owner(); statement != nullptr) {
                    statement->setAsyncReplyPending(true);
                }
                gained = false;
                return Status::Ok;
            }
            RETURN_IF_FAILED(readReply());
        } else if (!owner_.communication.socket.connected()) {
            return fail(DrdaStatementMessage::ConnectionGone);
        }
    }
    gained = rows_.available() > before;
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
    RowAnswer answer = RowAnswer::Take;
    RETURN_IF_FAILED(readOn(RowWalk::InRow, answer));
    // Inside a row only its rest serves; anything else has cut the row short already.
    return answer == RowAnswer::Take ? Status::Ok : rowCutShort();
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
    atEnd = true;
    open = false;
    walk_ = RowWalk::BetweenRows;
    rows_.discard();
    return reply_.protocolError();
}

// A LOB's data.

Status DrdaResultSetRequest::awaitLobData(DrdaDescriptor& column) {
    const ServerProfile& profile = owner_.communication.profile;
    const bool sqlcardFollows = profile.sendsSqlcardBehindLob();
    // The value comes behind the query data that completes its row. A CNTQRY asked while the rest of the row was
    // still to come must bring more of it, and one asked once the row was whole must bring the value: a server that
    // answers otherwise (with query blocks alone, or with nothing of the row) would be asked again for ever.
    bool asked = false;
    bool askedWithRowWhole = false;
    std::size_t rowBytesWhenAsked = 0;
    for (;;) {
        const std::uint32_t described = descriptions;
        DrdaObjectHeader header;
        RowArrival arrival = RowArrival::Other;
        if (reply_.atEnd()) {
            arrival = open ? RowArrival::EndOfReply : RowArrival::EndOfQuery;
        } else if (const auto following = reply_.available() == 0 ? reply_.peekNextDssObject() : std::nullopt;
                   following && following->first == codePointValue(CodePoint::TYPDEFNAM)) {
            arrival = RowArrival::TypeDefinition;
        } else {
            RETURN_IF_FAILED(reply_.readObjectHeader(header));
            reply_.enterObject(header);
            switch (static_cast<CodePoint>(header.codePoint)) {
            case CodePoint::EXTDTA:
                arrival = RowArrival::LobData;
                break;
            case CodePoint::QRYDTA:
                arrival = RowArrival::QueryData;
                break;
            case CodePoint::RDBUPDRM:
                arrival = RowArrival::Passing;
                break;
            case CodePoint::SQLCARD:
                arrival = RowArrival::Sqlca;
                break;
            default:
                arrival = RowArrival::Other;
                break;
            }
        }
        const RowAnswer answer = answerTo(RowWalk::LobData, arrival);
        if (answer == RowAnswer::CutShort) {
            return rowCutShort();
        }
        if (answer == RowAnswer::Ask) {
            // The value is asked for as long as asking helps.
            if (asked && (askedWithRowWhole || rows_.available() == rowBytesWhenAsked)) {
                return rowCutShort();
            }
            askedWithRowWhole = restOfRowArrived(nextColumn);
            rowBytesWhenAsked = rows_.available();
            asked = true;
            RETURN_IF_FAILED(sendContinueQuery());
            continue;
        }
        Status read = Status::Ok;
        bool answered = true;
        switch (arrival) {
        case RowArrival::TypeDefinition:
            // It names the representation of the query block behind it, which the reply loop reads with it, as more
            // of the row; a description there would replace the columns of the row being read.
            answered = false;
            read = runOwnerReplyLoop();
            if (succeeded(read) && descriptions != described &&
                answerTo(RowWalk::LobData, RowArrival::Description) == RowAnswer::CutShort) {
                return rowCutShort();
            }
            break;
        case RowArrival::LobData:
            if (header.streamed) {
                // A streamed value ends with its DSS; the row holds no length for it (Derby puts 0x8004 there).
                column.extdtaLength = 0;
            }
            read = drdaReadExtdta(owner_, header, &column, storeBlockSize);
            if (succeeded(read) && sqlcardFollows) {
                reply_.leaveFinishedObjects();
                read = readSqlcardBehindLob();
            }
            break;
        case RowArrival::QueryData:
            // A later query block, which the row block keeps for the rows to come: dropping it would lose its rows.
            answered = false;
            read = readQueryData(header);
            break;
        case RowArrival::Passing:
            answered = false;
            read = reply_.skipObject(header);
            break;
        case RowArrival::Sqlca:
            read = readLobSqlcard();
            break;
        default:
            // Lost: the later LUW editions refuse what stands in the data's place; the others pass over it.
            if (profile.isLuwFrom95()) {
                postError(Error::General).appendText(unexpectedObject);
                read = Status::Failed;
            } else {
                read = reply_.skipObject(header);
            }
            break;
        }
        reply_.leaveFinishedObjects();
        RETURN_IF_FAILED(read);
        if (answered) {
            // Something else stood where the value's data was due: the value is lost, never an empty one.
            return column.valueComplete ? Status::Ok : reply_.protocolError();
        }
    }
}

} // namespace vantorel
