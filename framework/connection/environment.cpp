/*
 * Carries out the calls on an environment handle: it answers and sets attributes, ends
 * transactions across the connection handles, counts the users of the message catalog and creates
 * connections through the driver's traits. Ending transactions nests the locks in a fixed order:
 * first the environment's API lock, then handlesLock_, then the lock for the connection handle
 * being worked on. The catalog count is shared by the whole process and has a lock of its own.
 */
#include "framework/connection/environment.h"

#include "framework/connection/connection.h"
#include "support/base/scope_exit.h"
#include "support/os/paths.h"
#include "support/os/task_data.h"

namespace vantorel {
namespace {

/// A driver manager may ask for it; it has no other use.
constexpr SQLINTEGER attributeUnicodeType = 1065;

constinit ZoCriticalSection lockOfDriver;
constinit ZoCriticalSection catalogLock;
// Used only under catalogLock. The load and free calls get its address; CatalogUse itself does not
// change it.
std::uint32_t catalogUsers = 0;

Status endTransactionsOf(BaseStubConnection& handle, TransactionEnd end, BaseErrorList& errors) {
    const BaseConnection* const current = handle.current();
    if (current == nullptr) {
        return Status::Ok;
    }
    const ApiLock lock(current->apiLock(&handle.apiLock()));
    // The driver's own messages are read from the owner, which may be gone when the application reads them.
    const ScopeExit disown([&errors] { errors.setOwner(nullptr); });
    Status outcome = Status::Ok;
    for (BaseConnection& connection : handle.connections()) {
        errors.setOwner(&connection);
        // A failure is only noted, so the connections behind this one still get their commit or
        // rollback.
        if (failed(connection.endTransactionIfOpen(end))) {
            outcome = Status::Failed;
        }
    }
    return outcome;
}

} // namespace

ZoCriticalSection& driverLock() {
    return lockOfDriver;
}

void ConnectionDeleter::operator()(BaseConnection* connection) const {
    // Must come before the delete: by the time a base destructor runs, the derived part is already
    // gone and could no longer help to clean up the statements.
    connection->deleteApplicationHandles();
    delete connection;
}

CatalogUse::CatalogUse() {
    const CriticalSectionGuard guard(catalogLock);
    if (catalogUsers == 0) {
        bosSetInstallDir();
    }
    bosLoadResourceDLL(driverTraits().module.name, &catalogUsers);
}

CatalogUse::~CatalogUse() {
    const CriticalSectionGuard guard(catalogLock);
    bosFreeResourceDLL(&catalogUsers);
}

BaseEnv::BaseEnv(DriverId driverId) : driverId_(driverId) {
    ++liveEnvironmentCount();
}

// The members are destroyed after this body, in reverse order of declaration, so catalog_ goes
// last and outlives errors_.
BaseEnv::~BaseEnv() {
    --liveEnvironmentCount();
    zevPerTaskTerm();
}

SQLRETURN BaseEnv::sqlGetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
    const ApiCall call(&apiLock_, errors_, SQL_API_SQLGETENVATTR);
    return call.run([&] {
        const BaseOutString out(value, sizeof(SQLINTEGER), nullptr);
        switch (attribute) {
        case SQL_ATTR_ODBC_VERSION:
            out.setFixed(static_cast<SQLINTEGER>(odbc2_ ? SQL_OV_ODBC2 : SQL_OV_ODBC3));
            return Status::Ok;
        case attributeUnicodeType:
        case SQL_ATTR_OUTPUT_NTS:
            out.setFixed(SQLINTEGER{SQL_TRUE});
            return Status::Ok;
        default:
            return fail(Error::NotImplemented);
        }
    });
}

SQLRETURN BaseEnv::sqlSetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    const ApiCall call(&apiLock_, errors_, SQL_API_SQLSETENVATTR);
    if (attribute == SQL_ATTR_ODBC_VERSION) {
        odbc2_ = AttributeValue(value).integer32() == SQL_OV_ODBC2;
    }
    return SQL_SUCCESS;
}

SQLRETURN BaseEnv::sqlEndTran(SQLSMALLINT completion) {
    const ApiCall call(&apiLock_, errors_, SQL_API_SQLTRANSACT);
    return call.run([&] {
        // Checked before any connection is touched; the cast to TransactionEnd below relies on it.
        if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
            return fail(Error::InvalidTransactionOperation);
        }
        const CriticalSectionGuard guard(handlesLock_);
        Status outcome = Status::Ok;
        for (BaseStubConnection& handle : handles_) {
            if (failed(endTransactionsOf(handle, static_cast<TransactionEnd>(completion), errors_))) {
                outcome = Status::Failed;
            }
        }
        return outcome;
    });
}

void BaseEnv::addConnection(BaseStubConnection& handle) {
    const CriticalSectionGuard guard(handlesLock_);
    handles_.append(&handle);
}

void BaseEnv::removeConnection(BaseStubConnection& handle) {
    const CriticalSectionGuard guard(handlesLock_);
    handles_.unlink(&handle);
}

ConnectionPtr DummyEnv::createConnection(PostCreateCheck check) {
    // The driver's factory returns a pointer with the default deleter. Moving the connection into
    // a ConnectionPtr here means that a failed postCreate is cleaned up by ConnectionDeleter too.
    ConnectionPtr connection(driverTraits().createConnection(*this).release());
    if (connection && check == PostCreateCheck::Run && failed(connection->postCreate())) {
        connection.reset();
    }
    return connection;
}

} // namespace vantorel
