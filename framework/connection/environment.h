#pragma once

#include "framework/connection/driver_traits.h"
#include "framework/diag/error_list.h"
#include "support/base/critical_section.h"
#include "support/base/list.h"

#include <memory>

namespace vantorel {

class BaseStubConnection;

/// Deletes a connection's statements and descriptors while the driver's part of the connection is still alive.
struct ConnectionDeleter {
    void operator()(BaseConnection* connection) const;
};

using ConnectionPtr = std::unique_ptr<BaseConnection, ConnectionDeleter>;

/// Keeps the driver's message catalog open.
class CatalogUse {
public:
    CatalogUse();
    CatalogUse(const CatalogUse&) = delete;
    CatalogUse& operator=(const CatalogUse&) = delete;
    ~CatalogUse();
};

enum class PostCreateCheck : bool { Run, Skip };

/// The environment handle. It knows its connection handles but does not own them, and it keeps the message catalog
/// and the cached profile files alive.
class BaseEnv {
public:
    BaseEnv(const BaseEnv&) = delete;
    BaseEnv& operator=(const BaseEnv&) = delete;
    virtual ~BaseEnv();

    SQLRETURN sqlGetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* length);
    SQLRETURN sqlSetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    /// Ends the transactions of all connections, also behind one that fails.
    SQLRETURN sqlEndTran(SQLSMALLINT completion);

    virtual Status postCreate() { return Status::Ok; }
    /// Null after a failure.
    virtual ConnectionPtr createConnection(PostCreateCheck check = PostCreateCheck::Run) = 0;

    void addConnection(BaseStubConnection& handle);
    void removeConnection(BaseStubConnection& handle);

    DriverId driverId() const { return driverId_; }
    bool isOdbc2() const { return odbc2_; }
    BaseErrorList& errors() { return errors_; }
    /// Guards the diagnostics: several threads may allocate connection handles at once.
    ZoCriticalSection& apiLock() { return apiLock_; }

protected:
    explicit BaseEnv(DriverId driverId);

private:
    CatalogUse catalog_;
    BaseErrorList errors_;
    DriverId driverId_;
    bool odbc2_ = false;
    ZoCriticalSection apiLock_;
    ZoCriticalSection handlesLock_;
    ZoDList<BaseStubConnection> handles_;
};

/// The environment of the driver that `driverTraits` describes.
class DummyEnv final : public BaseEnv {
public:
    DummyEnv() : BaseEnv(driverTraits().identifier) {}

    ConnectionPtr createConnection(PostCreateCheck check = PostCreateCheck::Run) override;
};

} // namespace vantorel
