#pragma once

// How the values that the framework hands over reach the parameters' writers, and how a parameter array becomes one
// request of sp_execute calls.

#include "tds/params/parameter_state.h"

namespace vantorel {

/// The body of the statement's `sendParameters`: a whole value, a piece of a value given at execution, its end, or
/// (`SendMode::BoundArray`) the parameter arrays, which are read on the call for the last parameter. An output-only
/// parameter goes as NULL whatever the application bound.
Status sendParameter(TdsParameterHost& host, SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode);

/// Reads the bound arrays of all parameters and writes one sp_execute call for each set that is not ignored,
/// preparing on the server first. Every set's status is written: when a value is refused, its set gets
/// SQL_PARAM_ERROR and every other set SQL_PARAM_UNUSED, since the request goes out as one that the server ignores.
Status sendParameterArrays(TdsParameterHost& host);

/// A long value on its way to the writer.
struct LongParamValue {
    /// The application's data; null once the value is in the record's long-data sink.
    const void* data = nullptr;
    /// In bytes, or SQL_NULL_DATA.
    SQLLEN length = 0;
    /// More pieces are to come.
    bool pending = false;
};

/// Brings a long value into the server's form, in the record's long-data sink; pieces given at execution are kept
/// until the last has come. A value that is in the server's form already stays where it is.
Status sendLongParamData(TdsParameterHost& host, SQLUSMALLINT number, BaseIPDRecord& record, SendMode mode,
                         LongParamValue& value);

/// The body of the statement's `resetParameters`: forgets the prepared state and the writers. Harmless when repeated.
Status resetParameterState(TdsParameterHost& host, bool unbound);

/// Lets go of the prepared statement that the server holds; it waits in `handlesToRelease` for its release.
void forgetServerHandle(TdsParameterHost& host);

/// Until the server holds the prepared statement, character data takes the code page in which it is sent; a long
/// text only when it is NULL, since its conversion settles the code page otherwise.
void takeSendingCodePage(TdsParameterHost& host, BaseIPDRecord& record, SQLLEN length);

/// Sends the SET ROWCOUNT batch that must precede the statement's request, when there is one.
Status applyRowCountLimit(TdsParameterHost& host);

/// The code page in which a long text goes to the server: UTF-16 for the wide type, and from TDS 7.2 also for the
/// narrow one when the application's data is UTF-16; the server's code page otherwise.
std::int32_t longTextCodePage(TdsParameterHost& host, SQLSMALLINT sqlType, SQLSMALLINT cType);

/// Whether the SQL type is sent as a long value, whose data may come in pieces.
bool isLongParamType(SQLSMALLINT sqlType);

} // namespace vantorel
