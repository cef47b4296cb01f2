#pragma once

// What the SQL Server statement keeps for its parameters and its prepared text, and what the parameter code asks of
// the statement in return.
//
// The statement derives from `TdsParameterHost` and calls this room from its hooks:
//
//   prepareStatement     -> prepareStatementText (prepare.h); nothing goes to the server yet
//   getParamArrayMode    -> ParamArrayMode::WholeArrays
//   sendParameters       -> sendParameter (parameter_submission.h), for every call of the framework
//   resetParameters      -> resetParameterState (parameter_submission.h)
//   executeStatement     -> with parameters, or for a statement that the application prepared:
//                           writeExecutionRequest (rpc_request.h), then `sendRequest` and the reply. After a
//                           parameter array the request holds the sp_execute calls of all sets already
//                           (`arrayRequest` is Open) and only needs sending; with `arrayRequest` Empty every set
//                           was ignored and nothing is sent.
//   releasing handles    -> writeUnprepare (rpc_request.h) for the held handle and for each of `handlesToRelease`
//   where the server must know the statement before its first execution -> serverPrepare (prepare.h)
//
// The text to send is `params.text.toSend()`, once the declarations are built: output markers carry OUTPUT and
// the arguments that are DEFAULT are replaced by that word. The parameters whose values come back are listed in
// `handles.outputParameters`, in the order of the request and by the numbers of `getParamRecord`.
//
// The state of each parameter (its writer, the pieces of a value sent at execution) is a `TdsParameterSlot` in the
// `parameterState` of its record.

#include "framework/statement/statement.h"
#include "tds/packet/packet_header.h"
#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tds/writers/data_writer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// The system procedures that the driver calls by number.
enum class TdsProcId : std::uint16_t {
    None = 0,
    Cursor = 1,
    CursorOpen = 2,
    CursorPrepare = 3,
    CursorExecute = 4,
    CursorPrepExec = 5,
    CursorUnprepare = 6,
    CursorFetch = 7,
    CursorOption = 8,
    CursorClose = 9,
    ExecuteSql = 10,
    Prepare = 11,
    Execute = 12,
    PrepExec = 13,
    Unprepare = 15,
};

/// What the driver keeps for one parameter that it sends.
class TdsParameterSlot final : public TdsParameterState {
public:
    std::unique_ptr<DataWriter> writer;
    /// The pieces of a long value given at execution, in the application's form, until the last has come.
    std::unique_ptr<ZoTmpFileSink> pieces;
    bool piecesAreNull = false;
    /// The value is SQL_DEFAULT_PARAM: a procedure call leaves the argument out.
    bool isDefault = false;
};

/// The slot of a parameter's record, made on first use; null for a record of another driver's kind.
TdsParameterSlot* parameterSlotOf(BaseIPDRecord& record);
/// The slot, if the record has one.
TdsParameterSlot* existingSlotOf(BaseIPDRecord& record);
/// The record's wire fields; null for a record of another driver's kind.
TdsValueFields* valueFieldsOf(BaseIPDRecord& record);

/// The statement's text, as the application gave it and as it goes to the server.
struct TdsStatementText {
    /// With the application's "?" markers.
    std::u16string given;
    /// With the markers replaced by @P1, @P2 ...
    std::u16string own;
    /// In `own`, the position behind each @Pn, by n - 1.
    std::vector<std::size_t> markerEnds;
    /// `own` with " OUTPUT" behind the output parameters and DEFAULT in the place of the left-out arguments; used
    /// only while `usesRewritten`.
    std::u16string rewritten;
    bool usesRewritten = false;

    std::u16string_view toSend() const { return usesRewritten ? rewritten : own; }
};

/// What preparing has found out about the statement.
struct TdsPreparedFlags {
    /// A plain SELECT, to which SQL_ATTR_MAX_ROWS is applied with SET ROWCOUNT.
    bool needsRowCount = false;
    /// An INSERT of markers only, which a parameter array may send as a bulk load.
    bool bulkInsert = false;
    /// The parameter arrays of the statement go as bulk loads.
    bool bulkBatch = false;
    /// EXEC, EXECUTE or a bare procedure name, which is called as a procedure.
    bool procedureInvocation = false;
    /// The statement may have more than one result; cleared for a lone INSERT, UPDATE or DELETE.
    bool multipleResults = true;
    /// The text of the metadata query that describes the statement's parameters has been built.
    bool fmtOnlyTextBuilt = false;
    /// Of a bulk INSERT: the table and the column list, as the application wrote them.
    std::u16string insertTable;
    std::u16string insertColumns;
};

/// The request of sp_execute calls that a parameter array writes before the statement executes.
enum class TdsArrayRequest {
    /// The execution writes its own request.
    None,
    /// Written up to its end, which the execution sends.
    Open,
    /// Every set was ignored: the execution sends nothing and affects no row.
    Empty,
};

/// The parameter state of one statement.
struct TdsStatementParams {
    TdsStatementText text;
    TdsPreparedFlags flags;
    /// "@P1 int,@P2 nvarchar(20) OUTPUT"; none until a statement with parameters has been declared.
    std::optional<std::u16string> declarations;
    /// The sets of a parameter array that the request holds.
    std::size_t setsProcessed = 0;
    /// Where the request of a parameter array stands.
    TdsArrayRequest arrayRequest = TdsArrayRequest::None;
    /// Prepared statements that the server still holds, which resetting the parameters has let go of; the statement
    /// releases them with `writeUnprepare`.
    std::vector<std::int32_t> handlesToRelease;
    /// The cursor procedure in use; sp_cursorprepare sends every text as NTEXT.
    TdsProcId serverCursorMode = TdsProcId::None;
    /// The names of the parameters of the procedure that the text calls, in order and without its return value; they
    /// name the arguments that follow a named one. Asked for on first need, and forgotten with the text.
    std::optional<std::vector<std::u16string>> procedureParameters;
};

/// The statement as the parameter code sees it. The SQL Server statement implements it.
class TdsParameterHost {
public:
    virtual BaseStatement& baseStatement() = 0;
    virtual TdsEngineStatement& engineStatement() = 0;

    /// Prepares the text to send as a server cursor (sp_cursorprepare) and reads the reply.
    virtual Status prepareServerCursor() = 0;
    /// Hands a parameter of an INSERT to the bulk load that replaces the array execution.
    virtual Status sendParameterToBulkLoad(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) = 0;
    /// The names of the parameters of the procedure that the text calls, as the server describes them, in order and
    /// without the return value. A statement that cannot ask leaves the list empty, and an argument that would need
    /// a name from it is refused.
    virtual Status describeProcedureParameters(std::vector<std::u16string>& names) {
        names.clear();
        return Status::Ok;
    }

    TdsEngineConnection& engineConnection() { return engineStatement().engineConnection(); }

    TdsStatementParams params;

protected:
    TdsParameterHost() = default;
    TdsParameterHost(const TdsParameterHost&) = delete;
    TdsParameterHost& operator=(const TdsParameterHost&) = delete;
    ~TdsParameterHost() = default;
};

/// The code page of UTF-16LE.
inline constexpr std::int32_t tdsUtf16CodePage = 1014;

} // namespace vantorel
