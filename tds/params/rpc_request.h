#pragma once

// The calls of an RPC request: system procedures by number, procedures by name, and their arguments. Each function
// appends to the connection's request writer; the caller ends the message and reads the reply.

#include "tds/params/parameter_state.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel {

/// Whether a call starts a new request or follows the calls already in it.
enum class RpcCallPlace : bool { Appended = false, First = true };

/// Writes the header of a call to a system procedure and, for every procedure but sp_executesql, the handle argument
/// in front of the others: an output argument where the call returns a new handle (sp_prepare, sp_prepexec,
/// sp_cursoropen, sp_cursorprepare, sp_cursorprepexec), else the handle that the statement holds. A call that returns
/// a handle sets `handleExpected` and forgets the old handle.
Status tdsBeginRpcById(TdsParameterHost& host, TdsProcId procedure, RpcCallPlace place);

/// Starts a request that calls a procedure by its name, which the driver does for its own purposes: it first takes any
/// ROWCOUNT off the session.
Status tdsBeginRpcByName(TdsParameterHost& host, std::u16string_view name);

/// Appends an unnamed input argument of UTF-16 text; none is NULL, and an empty text is no NULL.
Status tdsWriteStringParam(TdsParameterHost& host, std::optional<std::u16string_view> text);

/// Appends an unnamed input argument of the type int, or of tinyint.
Status tdsWriteIntParam(TdsNetWriteBuffer& writer, std::int32_t value);
Status tdsWriteTinyIntParam(TdsNetWriteBuffer& writer, std::uint8_t value);

/// Appends the statement's parameters, each by its writer, in their order. A procedure call leaves out those that
/// are DEFAULT.
Status tdsWriteBoundParams(TdsParameterHost& host);

/// Whether the statement calls a procedure: a call escape, or a text that prepare found to be one.
bool isProcedureCall(TdsParameterHost& host);

/// Writes the request that executes the statement with its parameters: nothing when a parameter array has written it
/// already; sp_execute when the server holds the prepared statement; sp_prepexec for a statement that the
/// application prepared; sp_executesql for any other. The declarations are built first.
Status writeExecutionRequest(TdsParameterHost& host);

/// The same requests one by one.
Status writeExecuteSql(TdsParameterHost& host);
Status writePrepExec(TdsParameterHost& host);
Status writeExecute(TdsParameterHost& host, RpcCallPlace place);

/// Starts a request that releases a prepared statement that the server holds (sp_unprepare).
Status writeUnprepare(TdsParameterHost& host, std::int32_t handle);

} // namespace vantorel
