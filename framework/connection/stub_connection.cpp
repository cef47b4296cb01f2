/*
 * Manages the physical connections behind one application handle. Each enters through
 * `linkConnection`, which takes it out of its smart pointer into the list; `attachConnection` adds
 * the steps that make it current. Each leaves through `detachConnection`, which undoes the links
 * and wraps it in a smart pointer again. The owner of the error list follows the current
 * connection on both ways.
 */
#include "framework/connection/stub_connection.h"

#include "framework/connection/connection.h"
#include "framework/connection/pool_control.h"
#include "support/base/memory.h"

namespace vantorel {
namespace {

constexpr std::uint32_t firstCheckWord = 0x56414E54;
constexpr std::uint32_t secondCheckWord = 0x48444243;

/// The connect clears the diagnostics of this step, so an attribute that fails stays for it to try again and report.
void applyAheadOfConnect(BaseConnection& connection, std::span<const BaseBufferedAttr> attributes) {
    BaseErrorList ignored(&connection);
    const ErrorListScope scope(ignored);
    for (const BaseBufferedAttr& attribute : attributes) {
        if (connection.isConnectAttrSettable(false, attribute.id)) {
            ignoreOutcome(connection.applyConnectAttr(attribute.id, attribute.value));
        }
    }
}

} // namespace

BaseStubConnection::BaseStubConnection(BaseEnv& environment)
    : checkWords_{firstCheckWord, secondCheckWord}, environment_(environment) {
    // The environment is held by reference and must outlive the handle, whose destructor calls it
    // again.
    environment_.addConnection(*this);
}

BaseStubConnection::~BaseStubConnection() {
    environment_.removeConnection(*this);
    // A statement that failover has moved may still use the descriptors of the connection that it came from.
    while (BaseConnection* const connection = connections_.getLastNode()) {
        if (connection->pool.isPooled) {
            forgetPooledConnection(*connection);
        }
        // Also unlinks the connection, which is what brings the loop to its end.
        destroyConnection(*connection);
    }
    ramWipe(checkWords_, sizeof checkWords_);
}

BaseStubConnection* BaseStubConnection::fromUncheckedHandle(void* handle) {
    auto* const candidate = static_cast<BaseStubConnection*>(handle);
    // The null test comes first, because the words are read through the pointer.
    const bool isLive = candidate != nullptr && candidate->checkWords_[0] == firstCheckWord &&
                        candidate->checkWords_[1] == secondCheckWord;
    return isLive ? candidate : nullptr;
}

SQLRETURN BaseStubConnection::failNotConnected(SQLUSMALLINT function) {
    const ApiCall call(&apiLock_, errors_, function);
    return call.run([] { return fail(Error::ConnectionNotOpen); });
}

BaseConnection& BaseStubConnection::linkConnection(ConnectionPtr connection) {
    // From here the list holds a bare pointer, and only `detachConnection` turns it back into an
    // owning one.
    BaseConnection& linked = *connection.release();
    connections_.append(&linked);
    linked.handle_ = this;
    linked.setEnvironment(environment_);
    if (!linked.driver.ignoresAnsiApplication) {
        linked.attributes.ansiApplication = ansiApplication_;
    }
    return linked;
}

BaseConnection& BaseStubConnection::attachConnection(ConnectionPtr connection) {
    BaseConnection& attached = linkConnection(std::move(connection));
    current_ = &attached;
    errors_.setOwner(&attached);
    if (attached.session.connected) {
        attached.applyBufferedAttributes();
    } else {
        // The buffer is only read here and keeps its entries for the connect.
        applyAheadOfConnect(attached, bufferedAttributes_);
    }
    return attached;
}

ConnectionPtr BaseStubConnection::detachConnection(BaseConnection& connection) {
    // The logs that stay behind must not name statements that the handle no longer sees.
    for (const ConnectionStatement& statement : connection.statements()) {
        for (BaseConnection& sibling : connections_) {
            if (&sibling != &connection) {
                sibling.dropStatementEvents(statement);
            }
        }
    }
    connections_.unlink(&connection);
    connection.handle_ = nullptr;
    if (current_ == &connection) {
        current_ = nullptr;
    }
    // Must follow the reset of `current_`: if the current connection is leaving, the error list
    // then gets null as its owner and not the departing connection.
    if (errors_.owner() == &connection) {
        errors_.setOwner(current());
    }
    return ConnectionPtr(&connection);
}

void BaseStubConnection::bufferAttribute(SQLINTEGER attribute, AttributeValue value) {
    // Reserving first means that a failed allocation throws while the earlier value is still in
    // place; the append below then needs no new memory. Setting A, B and A again leaves B, A.
    bufferedAttributes_.reserve(bufferedAttributes_.size() + 1);
    std::erase_if(bufferedAttributes_,
                  [attribute](const BaseBufferedAttr& earlier) { return earlier.id == attribute; });
    bufferedAttributes_.push_back({attribute, std::move(value)});
}

} // namespace vantorel
