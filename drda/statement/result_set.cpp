// An open query: its reply objects, CNTQRY and the close. The walk over its rows is in row_walk.cpp.

#include "drda/statement/result_set.h"

#include "drda/session/socket.h"
#include "drda/session/sqlca.h"
#include "drda/session/transaction_request.h"
#include "drda/statement/execution_chain.h"
#include "drda/statement/messages.h"
#include "drda/statement/output_values.h"
#include "drda/statement/statement_owner.h"
#include "drda/statement/statement_request.h"
#include "drda/wire/messages.h"
#include "framework/diag/errors.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace vantorel {
namespace {

/// The reply loop stops after each QRYDTA, so that its rows can be read before the next objects.
constexpr std::uint32_t rowsMode = 1;
/// The reply loop reads the whole reply.
constexpr std::uint32_t drainMode = 2;
/// The reply loop stops after an SQLDARD.
constexpr std::uint32_t describeOnlyMode = 3;
/// An SQLCA of SQLCODE +100 with SQLSTATE 02000 and the start of its SQLERRPROC, in ASCII.
constexpr std::uint8_t endOfQuerySqlca[] = {0x00, 0x00, 0x00, 0x64, 0x30, 0x32, 0x30,
                                            0x30, 0x30, 0x44, 0x53, 0x4E, 0x58};
constexpr std::size_t endOfQueryScanFrom = 74;
constexpr std::uint8_t cursorHeldValue = 0xF1;
constexpr std::uint32_t earlyLevelBlockSize = 0x7FFF;
constexpr std::uint8_t midraExtdtaReturn = 2;

// PKGNAMCSN as a procedure's result set names its package.
constexpr std::uint64_t standardPackageLength = 64;
constexpr std::uint64_t longPackageLowest = 71;
constexpr std::uint64_t longPackageHighest = 781;
constexpr std::size_t standardNameWidth = 18;
constexpr std::uint16_t packageNameCcsid = 500;

} // namespace

Status DrdaRowBlock::append(ByteView bytes) {
    return catchOutOfMemory([&] {
        // The current row stays, for the values that are read back from it.
        if (borrowing()) {
            // Nothing of the reply's own bytes may stay in use past the next change of the reply.
            stopBorrowing();
            bytes_.assign(held_.begin() + static_cast<std::ptrdiff_t>(rowStart_), held_.end());
        } else if (rowStart_ != 0) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(rowStart_));
        }
        position_ -= rowStart_;
        rowStart_ = 0;
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        held_ = bytes_;
    });
}

Status DrdaRowBlock::takeHeld(DrdaNetReadBuffer& reply, std::size_t count, bool& taken) {
    taken = false;
    if (!empty()) {
        return Status::Ok;
    }
    // The copy that a change of the reply calls for goes into room taken now: `replyChanging` cannot fail.
    if (bytes_.capacity() < count) {
        RETURN_IF_FAILED(catchOutOfMemory([&] { bytes_.reserve(count); }));
        if (!borrowing()) {
            held_ = bytes_;
        }
    }
    ByteView bytes;
    if (!reply.viewHeld(count, *this, bytes)) {
        return Status::Ok;
    }
    // The reply lends to one borrower at a time: this block was told already if it borrowed before.
    lender_ = &reply;
    held_ = bytes;
    position_ = 0;
    rowStart_ = 0;
    taken = true;
    return Status::Ok;
}

void DrdaRowBlock::replyChanging() {
    // The lender has let go already. What is left from the current row on fits the room taken when it was lent.
    lender_ = nullptr;
    bytes_.assign(held_.begin() + static_cast<std::ptrdiff_t>(rowStart_), held_.end());
    position_ -= rowStart_;
    rowStart_ = 0;
    held_ = bytes_;
}

DrdaResultSetRequest::DrdaResultSetRequest(DrdaStatementRequest& owner, Kind kindIn)
    : package(owner.package), storeBlockSize(drdaStoreBlockSize(0)), kind(kindIn), owner_(owner),
      reply_(owner.readBuffer) {}

DrdaResultSetRequest::~DrdaResultSetRequest() {
    // A long chain is taken apart one by one rather than by recursion.
    std::unique_ptr<DrdaResultSetRequest> rest = std::move(next);
    while (rest) {
        rest = std::move(rest->next);
    }
}

// Requests.

Status DrdaResultSetRequest::writeContinueQuery() {
    if (!open) {
        return Status::Ok;
    }
    continueRequested = true;
    owner_.currentResultSet = this;
    owner_.beginChainIfNew();
    DrdaCommunication& communication = owner_.communication;
    DrdaNetWriteBuffer& writer = owner_.writeBuffer;
    if (rowsFetched > 0 && !continueImage_.empty() && communication.profile.takesRepeatedContinueQuery()) {
        return writer.writeSavedDss(continueImage_);
    }
    const bool overrideLobs = owner_.outputOverride && rowsFetched == 0;
    const DrdaNetWriteBuffer::Position start = writer.position();
    // CNTQRY goes in a chain of its own.
    const DrdaContinueChain chain{overrideLobs};
    RETURN_IF_FAILED(writer.beginDssWithId(DssType::Request, chain.commandFlags(), chain.commandCorrelationId()));
    const auto command = writer.beginObject(CodePoint::CNTQRY);
    RETURN_IF_FAILED(owner_.writePkgNamCsn(package));
    const auto block = writer.beginObject(CodePoint::QRYBLKSZ);
    RETURN_IF_FAILED(
        writer.writeInt(communication.sqlamLevel <= 6 ? earlyLevelBlockSize : communication.queryBlockSize));
    RETURN_IF_FAILED(writer.endObject(block));
    if (communication.sqlamLevel >= 7) {
        RETURN_IF_FAILED(writer.writeObject(CodePoint::QRYINSID,
                                            ByteView(package.queryInstance).first(package.queryInstanceLength)));
        if (owner_.isCall && communication.profile.isMidra()) {
            RETURN_IF_FAILED(writer.writeObject(CodePoint::RTNEXTDTA, bytesOf(&midraExtdtaReturn, 1)));
        }
    }
    RETURN_IF_FAILED(writer.endObject(command));
    RETURN_IF_FAILED(writer.endDss());
    if (overrideLobs) {
        RETURN_IF_FAILED(writer.beginDssWithId(DssType::Object, chain.overrideFlags(), chain.overrideCorrelationId()));
        const auto data = writer.beginObject(CodePoint::OUTOVR);
        RETURN_IF_FAILED(writeOutputOverride());
        RETURN_IF_FAILED(writer.endObject(data));
        RETURN_IF_FAILED(writer.endDss());
    } else if (rowsFetched == 0) {
        keepContinueImage(start);
    }
    return Status::Ok;
}

void DrdaResultSetRequest::keepContinueImage(DrdaNetWriteBuffer::Position start) {
    // Without the image every CNTQRY is built afresh, to the same bytes: a copy that fails costs nothing else.
    try {
        if (failed(owner_.writeBuffer.saveDss(start, continueImage_))) {
            continueImage_.clear();
        }
    } catch (const std::bad_alloc&) {
        continueImage_.clear();
    }
}

// Closing.

Status DrdaResultSetRequest::close() {
    if (owner_.isCall && next) {
        return closeChained();
    }
    continueRequested = false;
    openAcknowledged = false;
    restartWalk();
    owner_.currentResultSet = this;
    if (!open && owner_.requestMode == describeOnlyMode && !reply_.atEnd()) {
        RETURN_IF_FAILED(runOwnerReplyLoop());
    }
    if (owner_.isCall && !reply_.atEnd() && (!next || next->columns.empty())) {
        owner_.requestMode = drainMode;
        RETURN_IF_FAILED(owner_.processReply());
    }
    skipReplyData();
    const bool wasOpen = open;
    if (open && !owner_.isCall && !reply_.atEnd()) {
        // The rest of the reply can end the query.
        owner_.requestMode = drainMode;
        RETURN_IF_FAILED(owner_.processReply());
        skipReplyData();
    }
    if (open) {
        return closeOnServer(CommitAfterClose::UnderAutocommit);
    }
    if (!owner_.communication.autocommit) {
        return Status::Ok;
    }
    if (closedByServer) {
        return commitDone ? Status::Ok : commitAfterServerClose();
    }
    // The end of the query came only now, and does not say that the server closed it: the cursor that the
    // execution opened is closed there, which also ends the unit of work.
    const DrdaStatementOwner* const statement = owner_.owner();
    if (wasOpen && statement != nullptr && statement->cursorLeftOpen()) {
        return closeOnServer(CommitAfterClose::UnderAutocommit);
    }
    return Status::Ok;
}

void DrdaResultSetRequest::markOpened() {
    open = true;
    openAcknowledged = true;
    // What an earlier open of the same query came to does not hold for this one.
    closedByServer = false;
    commitDone = false;
}

void DrdaResultSetRequest::noteClosedOnServer() {
    if (DrdaStatementOwner* const statement = owner_.owner()) {
        statement->cursorClosedOnServer();
    }
}

Status DrdaResultSetRequest::closeOnServer(CommitAfterClose commit) {
    DrdaCommunication& communication = owner_.communication;
    DrdaNetWriteBuffer& writer = owner_.writeBuffer;
    const bool commitAfter =
        commit == CommitAfterClose::UnderAutocommit && communication.autocommit && owner_.commitFollows;
    writer.clear();
    owner_.beginChainIfNew();
    const DrdaCloseChain chain{commitAfter};
    RETURN_IF_FAILED(writer.beginDssWithId(DssType::Request, chain.commandFlags(), chain.commandCorrelationId()));
    const auto command = writer.beginObject(CodePoint::CLSQRY);
    RETURN_IF_FAILED(owner_.writePkgNamCsn(package));
    if (communication.sqlamLevel >= 7) {
        RETURN_IF_FAILED(writer.writeObject(CodePoint::QRYINSID,
                                            ByteView(package.queryInstance).first(package.queryInstanceLength)));
    }
    RETURN_IF_FAILED(writer.endObject(command));
    RETURN_IF_FAILED(writer.endDss());
    if (commitAfter) {
        RETURN_IF_FAILED(owner_.writeCommit(chain.commitCorrelationId()));
    }
    open = false;
    closedByServer = true;
    // The commit chained behind the close ends the unit of work: a later close has nothing to commit.
    commitDone = commitAfter;
    noteClosedOnServer();
    RETURN_IF_FAILED(owner_.sendAndReceive());
    owner_.requestMode = drainMode;
    return owner_.processReply();
}

Status DrdaResultSetRequest::commitAfterServerClose() {
    DrdaTransactionRequest commit(owner_.communication);
    const Status sent = commit.sendEndUnitOfWork(UnitOfWorkEnd::Commit);
    noteClosedOnServer();
    RETURN_IF_FAILED(sent);
    commitDone = true;
    return commit.processReply();
}

Status DrdaResultSetRequest::closeChained() {
    continueRequested = false;
    restartWalk();
    owner_.currentResultSet = this;
    Status drained = Status::Ok;
    if (!reply_.atEnd() && (!next || next->columns.empty())) {
        // This result set's open stays acknowledged while the rest of the reply is read: the open that comes there
        // is the next result set's, and so are the description and the rows behind it. A call's loop reads on only
        // to the next result set's first block, so that its large values stay in the reply for its rows.
        owner_.requestMode = owner_.isCall ? rowsMode : drainMode;
        drained = owner_.processReply();
        owner_.requestMode = drainMode;
    }
    openAcknowledged = false;
    RETURN_IF_FAILED(drained);
    skipReplyData();
    const Status closed = open ? closeLeftSet() : Status::Ok;
    open = false;
    if (next && next->replyAside_ != nullptr && !reply_.receiving()) {
        // The next result set's part of the call's reply was kept while this one asked for more rows or was closed:
        // it is read on from there, in place of what is left of this one's.
        const Status back = reply_.takeBack(*next->replyAside_);
        next->replyAside_.reset();
        RETURN_IF_FAILED(back);
    }
    return closed;
}

Status DrdaResultSetRequest::closeLeftSet() {
    // The application has moved past a set that the server still holds open: it is closed there, for its locks and
    // for what the statements that follow do to its tables. No commit goes with it, which would close the later sets
    // that are not held. The rest of the call's reply, the later sets' data, waits aside meanwhile.
    closedByServer = false;
    if (!owner_.communication.socket.connected() || reply_.receiving()) {
        // Without a line, or while the call's reply is still on its way, nothing can be sent.
        return Status::Ok;
    }
    if (next && next->replyAside_ == nullptr && !reply_.atEnd()) {
        RETURN_IF_FAILED(next->keepReplyAside());
    }
    DrdaResultSetRequest* const reading = owner_.currentResultSet;
    owner_.currentResultSet = this;
    const Status closed = closeOnServer(CommitAfterClose::Never);
    owner_.currentResultSet = reading;
    return closed;
}

void DrdaResultSetRequest::skipReplyData() {
    // The Hostra edition ends a query in its last block with an SQLCA of SQLCODE +100; when the unread data holds
    // one, the server has closed the query.
    const ServerProfile& profile = owner_.communication.profile;
    const ByteView unread = rows_.unread();
    if (profile.endsLastBlockWithEndOfQuery() && unread.size() > endOfQueryScanFrom) {
        const auto found = std::search(
            unread.begin(), unread.end(), std::begin(endOfQuerySqlca), std::end(endOfQuerySqlca),
            [](std::byte byte, std::uint8_t wanted) { return std::to_integer<std::uint8_t>(byte) == wanted; });
        if (found != unread.end()) {
            closedByServer = true;
        }
    }
    rows_.discard();
    continueImage_.clear();
}

// Reply objects.

Status DrdaResultSetRequest::readQueryData(const DrdaObjectHeader& header) {
    // The reply reader holds each object whole, its continuation headers already taken out. Between rows, with
    // nothing left in the block, the rows are read where the reply holds them.
    const auto length = static_cast<std::size_t>(header.dataLength());
    bool taken = false;
    if (walk_ == RowWalk::BetweenRows) {
        RETURN_IF_FAILED(rows_.takeHeld(reply_, length, taken));
    }
    if (!taken) {
        ByteView data;
        RETURN_IF_FAILED(reply_.view(length, data));
        RETURN_IF_FAILED(rows_.append(data));
    }
    if (owner_.requestMode <= rowsMode) {
        owner_.continueReply = false;
    }
    return Status::Ok;
}

Status DrdaResultSetRequest::readPackageName(const DrdaObjectHeader& header) {
    const std::uint64_t length = header.dataLength();
    std::u16string names[3];
    CcsidText text = reply_.text();
    if (length == standardPackageLength) {
        for (std::u16string& name : names) {
            ByteView bytes;
            RETURN_IF_FAILED(reply_.view(standardNameWidth, bytes));
            RETURN_IF_FAILED(text.decode(bytes, packageNameCcsid, name));
            while (!name.empty() && name.back() == u' ') {
                name.pop_back();
            }
        }
    } else if (length >= longPackageLowest && length <= longPackageHighest) {
        for (std::u16string& name : names) {
            std::uint16_t count = 0;
            RETURN_IF_FAILED(reply_.readUShort(count));
            ByteView bytes;
            RETURN_IF_FAILED(reply_.view(count, bytes));
            RETURN_IF_FAILED(text.decode(bytes, packageNameCcsid, name));
            name.resize(std::min(name.size(), DrdaPkgNamCsn::nameLimit));
        }
    } else {
        return reply_.protocolError();
    }
    ByteView token;
    RETURN_IF_FAILED(reply_.view(DrdaPkgNamCsn::tokenSize, token));
    std::uint16_t section = 0;
    RETURN_IF_FAILED(reply_.readUShort(section));
    for (char16_t& unit : names[1]) {
        if (unit >= u'a' && unit <= u'z') {
            unit = static_cast<char16_t>(unit - u'a' + u'A');
        }
    }
    DrdaPkgNamCsn named;
    named.setNames(names[0], names[1], names[2]);
    named.setConsistencyToken(
        std::string_view(reinterpret_cast<const char*>(token.data()), token.size())); // code page 1252 text
    named.section = section;
    named.fixedSection = true;
    package = std::move(named);
    return Status::Ok;
}

Status DrdaResultSetRequest::processReplyObject(const DrdaObjectHeader& header) {
    if (header.is(CodePoint::SQLCSRHLD) && !cursorHeld && header.dataLength() >= 1) {
        std::uint8_t value = 0;
        RETURN_IF_FAILED(reply_.readByte(value));
        cursorHeld = value == cursorHeldValue;
    }
    return reply_.skipObject(header);
}

} // namespace vantorel
