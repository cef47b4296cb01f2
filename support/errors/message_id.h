#pragma once

#include <cstdint>
#include <type_traits>

namespace vantorel {

/// The number of a catalog text. It converts from the message enumeration of any room.
class MessageId {
public:
    /// No message.
    constexpr MessageId() = default;

    template <typename Message>
    requires std::is_enum_v<Message> && std::is_same_v<std::underlying_type_t<Message>, std::int32_t>
    constexpr MessageId(Message message) : number_(static_cast<std::int32_t>(message)) {}

    /// For numbers that are computed or come from a table.
    constexpr explicit MessageId(std::int32_t number) : number_(number) {}

    [[nodiscard]] constexpr std::int32_t number() const { return number_; }
    constexpr explicit operator bool() const { return number_ != 0; }

    friend constexpr bool operator==(MessageId, MessageId) = default;

private:
    std::int32_t number_ = 0;
};

/// The SQLSTATEs that the support library sets. Each value is the number under which the framework knows the state.
enum class SqlState : std::uint16_t {
    Warning = 2,                ///< 01000
    Truncated = 4,              ///< 01004
    UnableToConnect = 21,       ///< 08001
    LinkFailure = 27,           ///< 08S01
    InvalidCharacterValue = 41, ///< 22018
    InvalidAuthorization = 46,  ///< 28000
    General = 60,               ///< HY000
    OutOfMemory = 61,           ///< HY001
    Timeout = 103,              ///< HYT00
};

/// What `ZoError::sqlStateId` answers for a record of this state.
constexpr MessageId sqlStateIdOf(SqlState state) {
    return MessageId(static_cast<std::int32_t>(state));
}

} // namespace vantorel
