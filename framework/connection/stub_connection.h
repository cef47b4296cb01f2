#pragma once

#include "framework/connection/credential_key.h"
#include "framework/connection/environment.h"
#include "framework/connection/event_log.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <vector>

namespace vantorel {

/// What a connection handle remembers from one connect or failover to the next.
struct HandleFailoverState {
    /// Where the connect loop goes on in its table of servers.
    std::size_t nextServerIndex = 0;
    /// A driver's position in its own list of addresses.
    std::size_t addressRotation = 0;
    /// A spare connection is connected and waiting.
    bool preconnectedReady = false;
    /// A replacement or a spare is being connected, or the log is being replayed.
    std::atomic<bool> active = false;
    /// A statement could not be restored; the handle does not fail over again.
    std::atomic<bool> givenUp = false;
    /// The statement whose call found the connection lost.
    ConnectionStatement* failingStatement = nullptr;
    /// Held around a failover.
    ZoCriticalSection lock{ZoCriticalSectionRecursion::Recursive};
};

/// The connection handle that an application holds. It owns physical connections, one of which is the current one.
class BaseStubConnection : public ZoDNode {
public:
    explicit BaseStubConnection(BaseEnv& environment);
    BaseStubConnection(const BaseStubConnection&) = delete;
    BaseStubConnection& operator=(const BaseStubConnection&) = delete;
    ~BaseStubConnection();

    /// For the entry points that no driver manager stands in front of. Null when the check words do not match.
    static BaseStubConnection* fromUncheckedHandle(void* handle);

    /// These serve a handle that has no physical connection.
    SQLRETURN setConnectAttrBeforeConnect(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    SQLRETURN getInfoBeforeConnect(SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length);
    /// Fails a function that needs a physical connection.
    SQLRETURN failNotConnected(SQLUSMALLINT function);

    BaseEnv& environment() const { return environment_; }
    BaseErrorList& errors() { return errors_; }
    /// Serialises the calls on the handle, and under `ThreadCapability::PerConnection` those on its statements too.
    ZoCriticalSection& apiLock() { return apiLock_; }

    /// Null before the first connect.
    BaseConnection* current() const { return current_; }
    /// In the order in which they were linked.
    const ZoDList<BaseConnection>& connections() const { return connections_; }

    /// Takes the connection over and gives it the handle's environment and application mode.
    BaseConnection& linkConnection(ConnectionPtr connection);
    /// Also makes it the current one and applies the buffered attributes that it can take in its present state.
    BaseConnection& attachConnection(ConnectionPtr connection);
    /// The connection must be linked.
    void setCurrent(BaseConnection& connection) { current_ = &connection; }
    /// Gives the connection up. It still refers to the handle's environment: see `BaseConnection::setEnvironment`.
    ConnectionPtr detachConnection(BaseConnection& connection);
    void destroyConnection(BaseConnection& connection) { detachConnection(connection); }

    /// At most one for each attribute, in the order in which they were set.
    std::vector<BaseBufferedAttr>& bufferedAttributes() { return bufferedAttributes_; }
    void bufferAttribute(SQLINTEGER attribute, AttributeValue value);

    /// The connection string with which failover connects again.
    Status storeConnectString(std::u16string_view text) { return connectString_.store(text); }
    const StoredSecret& connectString() const { return connectString_; }
    /// The value of `attributeSecret`; the length counts bytes or is SQL_NTS.
    Status storeAttributeSecret(SQLPOINTER value, SQLINTEGER length);
    const StoredSecret& storedAttributeSecret() const { return attributeSecret_; }

    /// Whether the calling thread runs a replacement connect or a replay on this handle, and so passes the API locks.
    bool isFailoverOwner() const {
        const pthread_t owner = failoverOwner_.load(std::memory_order_relaxed);
        return owner != pthread_t{} && owner == pthread_self();
    }

    /// Replaces the lost current connection and replays its log. The caller holds `failover.lock`.
    Status failOver();
    /// Connects a further physical connection, which is linked but not current.
    Status openReplacement(BaseConnection*& connection);

    HandleFailoverState failover;

private:
    friend class FailoverOwnerScope;

    std::uint32_t checkWords_[2];
    BaseEnv& environment_;
    BaseErrorList errors_;
    ZoCriticalSection apiLock_;
    /// A call reads it before it has a lock, while a failover may be changing it.
    std::atomic<BaseConnection*> current_ = nullptr;
    ZoDList<BaseConnection> connections_;
    std::vector<BaseBufferedAttr> bufferedAttributes_;
    StoredSecret connectString_;
    StoredSecret attributeSecret_;
    std::atomic<pthread_t> failoverOwner_{};
    bool ansiApplication_ = false;
};

/// Makes the calling thread the handle's failover owner for a scope. Scopes nest.
class [[nodiscard]] FailoverOwnerScope {
public:
    explicit FailoverOwnerScope(BaseStubConnection& handle)
        : handle_(handle), previous_(handle.failoverOwner_.exchange(pthread_self())) {}
    FailoverOwnerScope(const FailoverOwnerScope&) = delete;
    FailoverOwnerScope& operator=(const FailoverOwnerScope&) = delete;
    ~FailoverOwnerScope() { handle_.failoverOwner_ = previous_; }

private:
    BaseStubConnection& handle_;
    pthread_t previous_;
};

} // namespace vantorel
