// SQLConnect and SQLDriverConnect with pooling.

#include "framework/connect/disconnect.h"
#include "framework/connect/messages.h"
#include "framework/pool/pool_manager.h"
#include "framework/pool/pool_trace.h"

#include <limits>

namespace vantorel {
namespace {

constexpr SQLSMALLINT longestArgument = std::numeric_limits<SQLSMALLINT>::max();

SQLWCHAR* textOf(std::u16string_view argument) {
    return asSqlWide(argument.data());
}

/// An argument whose length does not fit was given as a terminated text.
SQLSMALLINT lengthOf(std::u16string_view argument) {
    return std::cmp_less_equal(argument.size(), longestArgument) ? static_cast<SQLSMALLINT>(argument.size())
                                                                 : SQLSMALLINT{SQL_NTS};
}

Status provideConnection(BaseStubConnection& handle) {
    ConnectionPtr connection = handle.environment().createConnection();
    if (!connection) {
        return Status::Failed;
    }
    handle.attachConnection(std::move(connection));
    return Status::Ok;
}

/// The session is reset before it meets the attributes that wait on the handle.
Status resetForHandle(BaseStubConnection& handle, BaseConnection& connection) {
    const ApiLock lock(lockSharedWithOtherHandles(connection));
    handle.errors().setOwner(&connection);
    return connection.resetSession();
}

/// One connect through the pool of its key.
class PooledConnect {
public:
    PooledConnect(BaseStubConnection& handle, const PooledLogon& logon) : handle_(handle), logon_(&logon) {}
    PooledConnect(BaseStubConnection& handle, std::u16string_view connectionString, const BaseOutString& output)
        : handle_(handle), key_({BaseConnPoolKey::Function::DriverConnect, connectionString}), output_(output) {}

    SQLRETURN run() {
        const SQLRETURN taken = takeFromPool();
        if (!isSqlSuccess(taken) || isServed_) {
            return taken;
        }
        const SQLRETURN connected = connect(*handle_.current());
        if (!isSqlSuccess(connected)) {
            return connected;
        }
        if (handle_.current()->options.pooling.maxPoolSize < 1) {
            return refuseSizelessPool(*handle_.current());
        }
        joinPool();
        const ErrorListScope scope(handle_.errors());
        reportCompletedString(completedString_.text());
        return handle_.errors().withInfoForWarnings(connected);
    }

private:
    SQLRETURN takeFromPool() {
        const ApiCall call(&handle_.apiLock(), handle_.errors(),
                           logon_ != nullptr ? SQL_API_SQLCONNECT : SQL_API_SQLDRIVERCONNECT);
        return call.run([this] {
            if (logon_ != nullptr) {
                RETURN_IF_FAILED(makePoolKeyFromConnect(*logon_, logonText_));
                key_.emplace(BaseConnPoolKey::Function::Connect, logonText_.view());
            }
            manager_ = BaseConnPoolManager::start();
            const Status taken = manager_ ? takeLiveConnection() : Status::Failed;
            if (isServed_) {
                return Status::Ok;
            }
            // Also after a failure, as any connect leaves one: the driver's name in the diagnostics comes from it.
            RETURN_IF_FAILED(provideConnection(handle_));
            RETURN_IF_FAILED(taken);
            return logon_ != nullptr ? Status::Ok : completedString_.len(longestArgument);
        });
    }

    Status takeLiveConnection() {
        // A connection found lost costs the connect no more time to wait.
        std::optional<PoolClock::time_point> deadline;
        for (;;) {
            TakenConnection taken;
            RETURN_IF_FAILED(manager_->takeConnection(*key_, lease_, taken, deadline));
            if (!taken.connection) {
                return Status::Ok;
            }
            // Applying an attribute to a dead session would drop it from the handle.
            std::vector<BaseBufferedAttr> attributes = handle_.bufferedAttributes();
            lease_.passTo(*taken.connection);
            BaseConnection& connection = handle_.linkConnection(std::move(taken.connection));
            const Status outcome = catchOutOfMemory([&] { return handOut(connection, taken); });
            const bool isLost = handle_.errors().contains(Error::LinkFailure);
            if (succeeded(outcome) && !isLost) {
                isServed_ = true;
                reportCompletedString(taken.completedString.text());
                return Status::Ok;
            }
            manager_->discard(handle_.detachConnection(connection));
            handle_.bufferedAttributes() = std::move(attributes);
            if (!isLost) {
                return Status::Failed;
            }
            handle_.errors().clear();
        }
    }

    Status handOut(BaseConnection& connection, const TakenConnection& taken) {
        if (taken.needsReset) {
            RETURN_IF_FAILED(resetForHandle(handle_, connection));
        }
        RETURN_IF_FAILED(handle_.storeConnectString(key_->text));
        handle_.attachConnection(handle_.detachConnection(connection));
        handle_.errors().copyErrorsFromList(taken.warnings);

        // The server may have dropped the session while it was idle: failover replaces it at its first use.
        FailoverOptions& failover = connection.options.failover;
        failover.mode = std::max(failover.configuredMode, FailoverMode::ExtendedConnection);
        connection.recordEvent(EventKind::ConnectMarker);
        connection.pool.failoverPending = true;
        tracePoolEvent(connection, "\nConnection taken from connection pool.\n");
        return Status::Ok;
    }

    /// The completed string is taken whole, since later connects may have larger buffers than this one.
    SQLRETURN connect(BaseConnection& connection) {
        if (logon_ != nullptr) {
            const auto& [dataSource, user, password] = *logon_;
            return connection.sqlConnect(textOf(dataSource), lengthOf(dataSource), textOf(user), lengthOf(user),
                                         textOf(password), lengthOf(password));
        }
        const bool isFirst = connection.handle() == &handle_;
        SQLSMALLINT length = 0;
        const SQLRETURN result = connection.sqlDriverConnect(
            nullptr, textOf(key_->text), lengthOf(key_->text), isFirst ? textOf(completedString_.text()) : nullptr,
            isFirst ? longestArgument : SQLSMALLINT{0}, &length, SQL_DRIVER_NOPROMPT);
        if (isFirst) {
            completedString_.truncate(static_cast<std::size_t>(length));
        }
        return result;
    }

    /// The option pass lets the size pass when the Pooling option is not "1", but a pool without entries would make
    /// every later connect of its key wait in vain.
    SQLRETURN refuseSizelessPool(BaseConnection& connection) {
        const ApiCall call(&handle_.apiLock(), handle_.errors(),
                           logon_ != nullptr ? SQL_API_SQLCONNECT : SQL_API_SQLDRIVERCONNECT);
        return call.run([&connection] {
            {
                const ApiLock lock(lockSharedWithOtherHandles(connection));
                closeConnection(connection);
            }
            return fail(Error::General, ConnectMessage::InvalidPoolSize);
        });
    }

    void reportCompletedString(std::u16string_view text) const {
        if (logon_ == nullptr) {
            output_.setTextW(text);
        }
    }

    /// The application has its connection, whatever becomes of the pool.
    void joinPool() {
        const PrivateErrorList ignored;
        const bool isFirstOfKey = !lease_;
        BaseConnection& connection = *handle_.current();
        ignoreOutcome(catchOutOfMemory([&] {
            RETURN_IF_FAILED(manager_->addConnection(*key_, lease_, connection, completedString_.text()));
            return isFirstOfKey ? fillToMinimum(connection) : Status::Ok;
        }));
    }

    Status fillToMinimum(const BaseConnection& member) {
        for (;;) {
            PoolLease lease;
            if (!manager_->reserveBelowMinimum(member, lease)) {
                return Status::Ok;
            }
            RETURN_IF_FAILED(addIdleConnection(member, lease));
        }
    }

    /// It connects on a handle of its own, so that only the attributes of the logon reach it.
    Status addIdleConnection(const BaseConnection& member, PoolLease& lease) {
        DummyEnv environment;
        environment.sqlSetEnvAttr(SQL_ATTR_ODBC_VERSION,
                                  integerAsAttribute(member.isOdbc2() ? SQL_OV_ODBC2 : SQL_OV_ODBC3), 0);
        BaseStubConnection handle(environment);
        for (const BaseBufferedAttr& attribute : handle_.bufferedAttributes()) {
            if (member.isConnectAttrSettable(false, attribute.id)) {
                handle.bufferAttribute(attribute.id, attribute.value);
            }
        }
        RETURN_IF_FAILED(provideConnection(handle));
        BaseConnection& connection = *handle.current();
        if (!isSqlSuccess(connect(connection))) {
            return Status::Failed;
        }
        RETURN_IF_FAILED(manager_->addConnection(*key_, lease, connection, {}));
        connection.events.clear();
        manager_->giveBack(handle.detachConnection(connection));
        discardOtherConnections(handle);
        return Status::Ok;
    }

    BaseStubConnection& handle_;
    /// Null for SQLDriverConnect.
    const PooledLogon* logon_ = nullptr;
    ZoStringWEx logonText_;
    std::optional<BaseConnPoolKey> key_;
    BaseOutString output_;
    ZoMemoryBuffer completedString_;
    std::shared_ptr<BaseConnPoolManager> manager_;
    /// Declared behind the manager, which it refers to.
    PoolLease lease_;
    bool isServed_ = false;
};

} // namespace

SQLRETURN connectThroughPool(BaseStubConnection& handle, const PooledLogon& logon) {
    return PooledConnect(handle, logon).run();
}

SQLRETURN driverConnectThroughPool(BaseStubConnection& handle, std::u16string_view connectionString,
                                   const BaseOutString& output) {
    return PooledConnect(handle, connectionString, output).run();
}

} // namespace vantorel
