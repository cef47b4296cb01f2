#pragma once

#include "framework/diag/odbc.h"
#include "support/base/list.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

class ConnectionStatement;

/// The value of an attribute as it can be kept: a number or a pointer as it was given, or a copy of a text.
class AttributeValue {
public:
    AttributeValue() = default;
    explicit AttributeValue(SQLPOINTER value, SQLINTEGER length = 0) : value_(value), length_(length) {}

    static AttributeValue ofInteger(SQLULEN value) { return AttributeValue(integerAsAttribute(value)); }
    static AttributeValue ofText(std::u16string_view text) {
        AttributeValue value(nullptr, static_cast<SQLINTEGER>(text.size() * sizeof(char16_t)));
        value.text_.emplace(text);
        return value;
    }

    SQLULEN integer() const { return attributeAsInteger(value_); }
    /// For the attributes that ODBC types as SQLUINTEGER.
    SQLUINTEGER integer32() const { return static_cast<SQLUINTEGER>(integer()); }
    /// Terminated; empty for an attribute that is no text.
    std::u16string_view text() const { return text_ ? std::u16string_view(*text_) : u""; }

    /// The two arguments with which an ODBC function would set this value.
    SQLPOINTER pointer() const { return text_ ? asSqlWide(text_->c_str()) : value_; }
    SQLINTEGER length() const { return length_; }

private:
    SQLPOINTER value_ = nullptr;
    SQLINTEGER length_ = 0;
    std::optional<std::u16string> text_;
};

/// A connection attribute that waits on the connection handle for the next connect.
struct BaseBufferedAttr {
    SQLINTEGER id = 0;
    AttributeValue value;
};

enum class EventKind { ConnectionAttribute, ConnectMarker, StatementAttribute, StatementState };

struct BaseBufferedEvent : ZoDNode {
    EventKind kind = EventKind::ConnectMarker;
    /// The attribute, or the level of a statement state.
    SQLINTEGER id = 0;
    AttributeValue value;
    /// Null for the events of the connection itself.
    ConnectionStatement* statement = nullptr;
};

/// What would have to be repeated on a replacement connection, in order. An event keeps its address until it is
/// removed, and the event that a loop stands on may be removed.
class EventLog {
public:
    EventLog() = default;
    ~EventLog() { clear(); }

    BaseBufferedEvent& append(EventKind kind, SQLINTEGER id, AttributeValue value, ConnectionStatement* statement);
    void remove(BaseBufferedEvent& event);
    void moveToEnd(BaseBufferedEvent& event);
    void clear() { events_.deleteNodes(); }

    template <typename Predicate>
    void removeIf(Predicate predicate) {
        for (BaseBufferedEvent& event : events_) {
            if (predicate(event)) {
                remove(event);
            }
        }
    }

    /// These answer null where there is no such event.
    BaseBufferedEvent* first() const { return events_.getFirstNode(); }
    BaseBufferedEvent* after(const BaseBufferedEvent& event) const { return events_.getNextNode(&event); }
    BaseBufferedEvent* firstConnectMarker() const;

    auto begin() const { return events_.begin(); }
    auto end() const { return events_.end(); }
    std::size_t size() const { return events_.getCount(); }

private:
    ZoDList<BaseBufferedEvent> events_;
};

} // namespace vantorel
