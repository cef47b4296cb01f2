/*
 * Keeps the events of a connection and its statements in a list, and moves connection attributes
 * between that list, the buffer on the connection handle and the connection itself.
 * applyPreConnectEvents applies the attributes waiting on the handle first and those of the log
 * after them, so a logged value prevails over a buffered one. saveBufferedAttributes goes the
 * other way and copies logged attributes to the handle.
 */
#include "framework/connection/event_log.h"

#include "framework/connection/connection.h"

#include <algorithm>

namespace vantorel {
namespace {

/// An attribute that the application set earlier must not fail the connect that applies it.
bool applyOrWarn(BaseConnection& connection, SQLINTEGER attribute, const AttributeValue& value) {
    // Set before the attempt, so that only the records this attribute adds are turned into
    // warnings.
    const ErrorMark mark;
    if (succeeded(connection.applyConnectAttr(attribute, value))) {
        return true;
    }
    for (const ErrorPtr& record : mark.since()) {
        record->setWarning();
    }
    warn(Error::SetConnectAttrFailed);
    return false;
}

} // namespace

BaseBufferedEvent& EventLog::append(EventKind kind, SQLINTEGER id, AttributeValue value,
                                    ConnectionStatement* statement) {
    auto* const event = new BaseBufferedEvent;
    event->kind = kind;
    event->id = id;
    event->value = std::move(value);
    event->statement = statement;
    events_.append(event);
    return *event;
}

void EventLog::remove(BaseBufferedEvent& event) {
    events_.unlink(&event);
    delete &event;
}

void EventLog::moveToEnd(BaseBufferedEvent& event) {
    events_.unlink(&event);
    events_.append(&event);
}

BaseBufferedEvent* EventLog::firstConnectMarker() const {
    const auto found = std::find_if(
        begin(), end(), [](const BaseBufferedEvent& event) { return event.kind == EventKind::ConnectMarker; });
    return found != end() ? &*found : nullptr;
}

BaseBufferedEvent& BaseConnection::recordEvent(EventKind kind, SQLINTEGER id, AttributeValue value,
                                               ConnectionStatement* statement) {
    const CriticalSectionGuard guard(sharedStateLock_);
    BaseBufferedEvent& added = events.append(kind, id, std::move(value), statement);
    if (kind == EventKind::ConnectionAttribute && !options.failover.enabled()) {
        // Without failover only the latest value of an attribute is kept: setting it twice leaves
        // one event, with failover two. The new event is spared by its address, so the returned
        // reference stays valid.
        events.removeIf(
            [&](const BaseBufferedEvent& event) { return &event != &added && event.kind == kind && event.id == id; });
    }
    return added;
}

void BaseConnection::dropStatementEvents(const ConnectionStatement& statement) {
    const CriticalSectionGuard guard(sharedStateLock_);
    // The events hold plain pointers to the statement, so they have to go before it does.
    events.removeIf([&statement](const BaseBufferedEvent& event) { return event.statement == &statement; });
}

void BaseConnection::applyBufferedAttributes() {
    if (handle_ == nullptr) {
        return;
    }
    std::vector<BaseBufferedAttr>& buffered = handle_->bufferedAttributes();
    for (auto attribute = buffered.begin(); attribute != buffered.end();) {
        bool keep = true;
        // An attribute that cannot be set in the present state of the connection stays buffered
        // for a later attempt.
        if (isConnectAttrSettable(session.connected, attribute->id)) {
            // The pool control is an order, not a setting: it is carried out once.
            keep = applyOrWarn(*this, attribute->id, attribute->value) && attribute->id != attributePoolControl;
        }
        attribute = keep ? attribute + 1 : buffered.erase(attribute);
    }
}

void BaseConnection::applyPreConnectEvents() {
    applyBufferedAttributes();
    // Applying an attribute may run an internal statement, which adds and removes events of its own.
    for (BaseBufferedEvent* event = events.first(); event != nullptr;) {
        const bool keep = event->kind != EventKind::ConnectionAttribute ||
                          !isConnectAttrSettable(session.connected, event->id) ||
                          applyOrWarn(*this, event->id, event->value);
        // The successor is taken only after the attribute was applied, when its changes to the log
        // are done, and before the visited event is deleted.
        BaseBufferedEvent& visited = *std::exchange(event, events.after(*event));
        if (!keep) {
            events.remove(visited);
        }
    }
}

void BaseConnection::saveBufferedAttributes() {
    for (const BaseBufferedEvent& event : events) {
        if (event.kind == EventKind::ConnectionAttribute) {
            // Needs a handle. Going in log order hands over the latest value of a repeated
            // attribute last.
            handle_->bufferAttribute(event.id, event.value);
        }
    }
}

} // namespace vantorel
