// The functions of a connection handle other than connecting and disconnecting.

#include "framework/api/export.h"
#include "framework/api/reissue.h"

#include <cstring>

using namespace vantorel;

namespace {

BaseStubConnection& connectionHandleOf(SQLHDBC handle) {
    return *static_cast<BaseStubConnection*>(handle);
}

/// Calls the connection that is the handle's current one at each attempt. The handle must have one.
template <auto function, typename... Arguments>
SQLRETURN forwardWithFailover(BaseStubConnection& handle, const Arguments&... arguments) {
    return reissueAfterFailover(*handle.current(), handle.errors(),
                                [&] { return (handle.current()->*function)(arguments...); });
}

} // namespace

VANTOREL_EXPORT SQLRETURN SQLGetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                             SQLINTEGER capacity, SQLINTEGER* length) {
    BaseStubConnection& stub = connectionHandleOf(handle);
    if (stub.current() == nullptr) {
        return SQL_NO_DATA;
    }
    return forwardWithFailover<&BaseConnection::sqlGetConnectAttr>(stub, attribute, value, capacity, length);
}

VANTOREL_EXPORT SQLRETURN SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                             SQLINTEGER length) {
    BaseStubConnection& stub = connectionHandleOf(handle);
    if (stub.current() == nullptr) {
        return stub.setConnectAttrBeforeConnect(attribute, value, length);
    }
    return forwardWithFailover<&BaseConnection::sqlSetConnectAttr>(stub, attribute, value, length);
}

VANTOREL_EXPORT SQLRETURN SQLGetFunctions(SQLHDBC handle, SQLUSMALLINT function, SQLUSMALLINT* supported) {
    BaseStubConnection& stub = connectionHandleOf(handle);
    if (stub.current() == nullptr) {
        return stub.failNotConnected(SQL_API_SQLGETFUNCTIONS);
    }
    return stub.current()->sqlGetFunctions(function, supported);
}

VANTOREL_EXPORT SQLRETURN SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                                      SQLSMALLINT* length) {
    BaseStubConnection& stub = connectionHandleOf(handle);
    if (stub.current() == nullptr) {
        return stub.getInfoBeforeConnect(type, value, capacity, length);
    }
    return stub.current()->sqlGetInfo(type, value, capacity, length);
}

VANTOREL_EXPORT SQLRETURN SQLNativeSqlW(SQLHDBC handle, SQLWCHAR* input, SQLINTEGER inputLength, SQLWCHAR* output,
                                        SQLINTEGER capacity, SQLINTEGER* outputLength) {
    BaseStubConnection& stub = connectionHandleOf(handle);
    if (stub.current() == nullptr) {
        return stub.failNotConnected(SQL_API_SQLNATIVESQL);
    }
    return forwardWithFailover<&BaseConnection::sqlNativeSql>(stub, input, inputLength, output, capacity, outputLength);
}

VANTOREL_EXPORT SQLRETURN SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    if (type == SQL_HANDLE_ENV) {
        return static_cast<BaseEnv*>(handle)->sqlEndTran(completion);
    }
    if (type != SQL_HANDLE_DBC) {
        return SQL_SUCCESS;
    }
    BaseStubConnection& stub = connectionHandleOf(handle);
    return stub.current() != nullptr ? stub.current()->sqlEndTran(completion)
                                     : stub.failNotConnected(SQL_API_SQLENDTRAN);
}

/// Takes all diagnostics off the handle, as one text in the application's code page for the caller to `free`.
VANTOREL_EXPORT char* getConnectionErrors(SQLHDBC handle) {
    const BaseStubConnection* const stub = BaseStubConnection::fromUncheckedHandle(handle);
    const BaseConnection* const connection = stub != nullptr ? stub->current() : nullptr;
    if (connection == nullptr) {
        return nullptr;
    }
    const PrivateErrorList ignored;
    return catchOutOfMemory(static_cast<char*>(nullptr), [connection]() -> char* {
        ZoStringW messages;
        if (failed(connection->errors().getAllMessagesW(messages)) || messages.empty()) {
            return nullptr;
        }
        std::string converted;
        if (failed(connection->newApplicationText(messages, converted))) {
            converted.assign(messages.begin(), messages.end());
        }
        return ::strdup(converted.c_str());
    });
}
