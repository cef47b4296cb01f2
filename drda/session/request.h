#pragma once

#include "drda/session/communication.h"
#include "drda/session/messages.h"
#include "drda/session/package_name.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/errors/errors.h"

namespace vantorel {

/// The state of one row of a parameter array, as the SQLCAs of its execution answer it.
enum class DrdaRowStatus : std::uint16_t {
    Succeeded = 0,
    Unknown = 1, ///< no SQLCA has answered the row yet
    Failed = 5,
    SucceededWithInfo = 6,
    RunAgain = 999, ///< the row goes once more after a parameter type error
};

/// The base of every request: it sends the chain that was written, receives the reply chain and hands each reply
/// object to a handler chosen by its code point. A derived request takes the code points it knows in its
/// `processReplyObject` and passes the others to this class's.
///
/// While a handler runs, reads stop at the end of its object. A handler consumes its object, lets the reply loop
/// read the object's parameters as objects of their own (`descend`), or fails.
class DrdaRequest {
public:
    /// Without buffers those of the communication serve.
    explicit DrdaRequest(DrdaCommunication& communication, DrdaNetReadBuffer* readBuffer = nullptr,
                         DrdaNetWriteBuffer* writeBuffer = nullptr);
    DrdaRequest(const DrdaRequest&) = delete;
    DrdaRequest& operator=(const DrdaRequest&) = delete;
    virtual ~DrdaRequest();

    /// A chain that holds a secret is kept out of packet logs and wiped once sent.
    Status sendAndReceive(ReplyWait wait = ReplyWait::Full, bool* noData = nullptr, bool secret = false);
    /// Fails when a reply reported an error, unless the errors of a parameter array are kept row by row.
    Status processReply();
    /// Makes `count` bytes of the object at hand readable, asking the server for more reply where the request can.
    Status ensureReplyBytes(std::uint64_t count);

    /// A request that cannot ask for more reply or run again fails with message 8311.
    virtual Status requestMoreReply();
    virtual Status reexecute();

    /// PKGNAMCSN takes a section from the pool when the package has none; an empty pool is message 8292.
    Status writePkgNamCsn(DrdaPkgNamCsn& name);
    Status writePkgNamCt(DrdaPkgNamCsn& name);
    Status writePkgNam(DrdaPkgNamCsn& name);

    /// Logs on again with the single-byte CCSID 1208; the new logon's ACCRDB reply is left in the read buffer.
    Status reloginWithUtf8();

    /// What an SQLCA answers: the statement (or one row of its parameter array), the commit chained behind it, or
    /// a value that was fetched (a LOB's data). The last two leave the row counts and the row states alone and never
    /// run the statement again.
    enum class SqlcaScope { Statement, Commit, Value };
    /// Reads one SQLCA group at the reader's position and reacts on its SQLCODE: posts it, counts its rows, marks the
    /// state of the parameter row. Fails only when the reply cannot be read or a re-execution failed; `errorFlag` is
    /// set when the SQLCODE is an error, `endOfData` for SQLCODE +100.
    Status readSqlcard(bool* errorFlag, bool* endOfData, SqlcaScope scope = SqlcaScope::Statement);
    /// Posts the SQLCODE with the SQLCA's tokens (at most six are used): against the parameter row at hand, as a
    /// warning of that row, while a parameter array keeps its errors row by row.
    ZoError& postSqlcodeDiagnostic(std::int32_t sqlcode, std::span<const std::u16string> tokens,
                                   std::u16string_view sqlState, bool warning, bool rowWise);

    DrdaCommunication& communication;
    DrdaNetReadBuffer& readBuffer;
    DrdaNetWriteBuffer& writeBuffer;
    DrdaPkgNamCsn package;

    bool continueReply = true;
    bool errorSeen = false;
    bool perRowErrors = false;
    std::uint32_t requestMode = 0;
    std::int64_t rowCount = 0;
    bool rowCountReported = false;

    // A parameter array's rows, as the SQLCAs answer them.
    /// The next SQLCA does not begin a new parameter row (a prepare chained before the execution).
    bool rowContinues = false;
    /// From 1; 0 before the first SQLCA of the execution.
    std::uint32_t currentRow = 0;
    std::uint32_t rowTotal = 0;
    /// One per row: 0 success, 1 not yet known, 5 error, 6 success with information, 999 to be run again.
    std::vector<std::uint16_t> rowStatus;
    std::vector<std::int64_t> rowResults;
    /// The statement is a procedure call; its SQLCA's first SQLERRD is the procedure's return status.
    bool isCall = false;
    std::optional<std::int32_t> returnStatus;
    /// The statement runs again after a parameter type error, so a second such error is reported.
    bool redescribing = false;
    /// The statement was cancelled because its query time-out expired.
    bool cancelled = false;
    /// The correlation id of the commit chained behind the statement, whose SQLCA answers the commit.
    std::optional<std::uint16_t> commitCorrelationId;
    /// The last diagnostic text of the server, in code page 1252.
    std::string messageText;

    /// A repeated logon, or the statement run again, left a new reply in the read buffer: the reply loop reads it
    /// from its start instead of finishing the object at hand.
    void replaceReply() { walk_.replaceReply(); }

protected:
    virtual Status processReplyObject(const DrdaObjectHeader& header);
    /// The SQLCA of a reply.
    virtual Status processSqlcard(const DrdaObjectHeader& header);
    /// A new logon on the same communication, for the repeated logons.
    virtual bool isLoginRequest() const { return false; }

    /// The object's parameters follow as objects of their own.
    Status descend() {
        walk_.enterObject();
        return Status::Ok;
    }
    Status skip(const DrdaObjectHeader& header) { return readBuffer.skipObject(header); }
    /// Skips the object after posting the message, and marks the reply as an error.
    template <typename... Params>
    Status reportError(const DrdaObjectHeader& header, DrdaSessionMessage message, const Params&... parameters) {
        ignoreOutcome(fail(message, parameters...));
        errorSeen = true;
        return skip(header);
    }
    /// Message 1248: a reply that the request does not expect ends the loop.
    Status unexpected(const DrdaObjectHeader& header);
    Status readCodePoint(std::uint16_t& codePoint);
    /// Hands each parameter of the object to `visit`, which may read from it; the rest of each is skipped.
    template <typename Visit>
    Status walkParameters(const DrdaObjectHeader& header, Visit&& visit) {
        while (readBuffer.position() < header.end) {
            DrdaObjectHeader parameter;
            RETURN_IF_FAILED(readBuffer.readObjectHeader(parameter));
            RETURN_IF_FAILED(visit(parameter));
            RETURN_IF_FAILED(readBuffer.skipTo(parameter.end));
        }
        return Status::Ok;
    }

private:
    Status walkConversationError(const DrdaObjectHeader& header);
    Status walkSyntaxError(const DrdaObjectHeader& header);
    Status walkParameterNotSupported(const DrdaObjectHeader& header);
    Status walkValueNotSupported(const DrdaObjectHeader& header);
    Status walkResourceLimit(const DrdaObjectHeader& header);
    Status readTypeDefinitionName(const DrdaObjectHeader& header);
    Status readManagerLevelOverride(const DrdaObjectHeader& header);
    Status readServerDiagnostic(const DrdaObjectHeader& header);
    Status readQueryInstance(const DrdaObjectHeader& header);
    Status refuseAgent(const DrdaObjectHeader& header);
    Status writePackageObject(CodePoint codePoint, DrdaPkgNamCsn& name, bool withSection, bool withToken);

    /// Where the reply loop stands: what the handler of the object at hand asked for, and what the reply as a whole
    /// has shown so far.
    class ReplyWalk {
    public:
        /// Where the loop goes once the handler of an object returned.
        enum class Next : std::uint8_t {
            PassObject,   ///< over what the handler left unread of the object, to the next one
            EnterObject,  ///< into the object: its parameters are read as objects of their own
            ReadNewReply, ///< to the start of the reply that replaced the one being read
        };

        void startReply() { statementFailed_ = false; }
        void startObject() { entering_ = false; }
        void enterObject() { entering_ = true; }
        /// Holds until the loop has seen it, also when it came between two replies.
        void replaceReply() { replaced_ = true; }
        /// An error in the SQLCA of a chained commit, or in one beyond the parameter rows: it fails the reply even
        /// when the rows keep their errors.
        void failStatement() { statementFailed_ = true; }

        /// Once per object, after its handler.
        Next next() {
            if (replaced_) {
                replaced_ = false;
                return Next::ReadNewReply;
            }
            return entering_ ? Next::EnterObject : Next::PassObject;
        }
        bool statementFailed() const { return statementFailed_; }

    private:
        bool entering_ = false;
        bool replaced_ = false;
        bool statementFailed_ = false;
    };

    ReplyWalk walk_;
};

} // namespace vantorel
