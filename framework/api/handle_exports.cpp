// Allocating and freeing handles, and reading their diagnostics.

#include "framework/api/export.h"
#include "framework/api/reissue.h"
#include "framework/statement/statement.h"

using namespace vantorel;

namespace {

SQLRETURN allocateEnvironment(SQLHANDLE& allocated) {
    const PrivateErrorList ignored; // there is no handle yet on which the application could read them
    return toSqlReturn(catchOutOfMemory([&] {
        std::unique_ptr<BaseEnv> environment = std::make_unique<DummyEnv>();
        RETURN_IF_FAILED(environment->postCreate());
        allocated = environment.release();
        return Status::Ok;
    }));
}

SQLRETURN allocateConnection(BaseEnv& environment, SQLHANDLE& allocated) {
    const ApiCall call(&environment.apiLock(), environment.errors(), SQL_API_SQLALLOCHANDLE);
    return call.run([&] {
        allocated = new BaseStubConnection(environment);
        return Status::Ok;
    });
}

Status allocateStatement(BaseConnection& connection, SQLHANDLE& allocated) {
    std::unique_ptr<BaseStatement> statement = connection.createStatement();
    if (!statement) {
        return Status::Failed;
    }
    allocated = statement.get();
    BaseConnection::adoptStatement(std::move(statement));
    return Status::Ok;
}

Status allocateDescriptor(BaseConnection& connection, SQLHANDLE& allocated) {
    std::unique_ptr<BaseDescriptor> descriptor = makeDescriptor<BaseAXD>(connection, DescriptorAllocation::User);
    BaseDescriptor* const handle = descriptor.get();
    connection.adoptDescriptor(std::move(descriptor));
    allocated = handle;
    return Status::Ok;
}

SQLRETURN allocateOnConnection(SQLHANDLE input, Status (*allocate)(BaseConnection&, SQLHANDLE&), SQLHANDLE& allocated) {
    auto& handle = *static_cast<BaseStubConnection*>(input);
    BaseConnection* const connection = handle.current();
    if (connection == nullptr) {
        return handle.failNotConnected(SQL_API_SQLALLOCHANDLE);
    }
    return connection->runApi(SQL_API_SQLALLOCHANDLE, [&] { return allocate(*connection, allocated); });
}

SQLRETURN freeDescriptor(BaseDescriptor& descriptor) {
    const SQLRETURN result = descriptor.freeDescriptor();
    if (result == SQL_SUCCESS) {
        // Its end changes the statements that use it.
        BaseConnection& connection = descriptor.connection();
        const ApiLock lock(connection.apiLock());
        const CriticalSectionGuard guard(connection.sharedStateLock());
        connection.releaseDescriptor(descriptor);
    }
    return result;
}

/// Reads the diagnostics of any kind of handle. The reader receives the list, and whether the application is of ODBC 2.
template <typename Reader>
SQLRETURN readDiagnostics(SQLSMALLINT type, SQLHANDLE handle, const Reader& read) {
    switch (type) {
    case SQL_HANDLE_ENV: {
        auto& environment = *static_cast<BaseEnv*>(handle);
        const CriticalSectionGuard guard(environment.apiLock());
        return read(environment.errors(), environment.isOdbc2());
    }
    case SQL_HANDLE_DBC: {
        // Another thread's call on the connection, if only to allocate a statement, clears this list.
        auto& connection = *static_cast<BaseStubConnection*>(handle);
        const BaseConnection* const current = connection.current();
        const ApiLock lock(current != nullptr ? current->apiLock(&connection.apiLock()) : &connection.apiLock());
        return read(connection.errors(), connection.environment().isOdbc2());
    }
    case SQL_HANDLE_STMT: {
        auto& statement = *static_cast<BaseStatement*>(handle);
        return read(statement.errors(), statement.connection().isOdbc2());
    }
    case SQL_HANDLE_DESC: {
        auto& descriptor = *static_cast<BaseDescriptor*>(handle);
        return read(descriptor.errors(), descriptor.connection().isOdbc2());
    }
    default:
        return SQL_ERROR;
    }
}

} // namespace

VANTOREL_EXPORT SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    if (output == nullptr) {
        return SQL_ERROR;
    }
    *output = nullptr;
    switch (type) {
    case SQL_HANDLE_ENV:
        return allocateEnvironment(*output);
    case SQL_HANDLE_DBC:
        return allocateConnection(*static_cast<BaseEnv*>(input), *output);
    case SQL_HANDLE_STMT:
        return allocateOnConnection(input, allocateStatement, *output);
    case SQL_HANDLE_DESC:
        return allocateOnConnection(input, allocateDescriptor, *output);
    default:
        return SQL_ERROR;
    }
}

VANTOREL_EXPORT SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    switch (type) {
    case SQL_HANDLE_ENV:
        delete static_cast<BaseEnv*>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        delete static_cast<BaseStubConnection*>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
        return reissueOnRequest([handle] { return static_cast<BaseStatement*>(handle)->sqlFreeStmt(SQL_DROP); });
    case SQL_HANDLE_DESC:
        return freeDescriptor(*static_cast<BaseDescriptor*>(handle));
    default:
        return SQL_ERROR;
    }
}

VANTOREL_EXPORT SQLRETURN SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                                         SQLINTEGER* nativeError, SQLWCHAR* text, SQLSMALLINT capacity,
                                         SQLSMALLINT* length) {
    return readDiagnostics(type, handle, [&](const BaseErrorList& errors, bool odbc2) {
        return errors.getDiagRecW(record, sqlState, nativeError, text, capacity, length, odbc2);
    });
}

VANTOREL_EXPORT SQLRETURN SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                           SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length) {
    return readDiagnostics(type, handle, [&](const BaseErrorList& errors, bool odbc2) {
        return errors.getDiagFieldW(record, field, value, capacity, length, odbc2);
    });
}

VANTOREL_EXPORT SQLRETURN SQLGetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                        SQLINTEGER* length) {
    return static_cast<BaseEnv*>(handle)->sqlGetEnvAttr(attribute, value, bufferLength, length);
}

VANTOREL_EXPORT SQLRETURN SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return static_cast<BaseEnv*>(handle)->sqlSetEnvAttr(attribute, value, length);
}
