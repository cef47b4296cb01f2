#pragma once

// Posting the framework's conditions on the calling thread's current error list.

#include "framework/diag/error_codes.h"
#include "framework/diag/error_list.h"
#include "support/errors/errors.h"

#include <initializer_list>

namespace vantorel {

/// Posts a condition with a message of its own, or without one with its standard text, and fills the placeholders.
/// Messages in the two ranges that belong to a driver are read from the connection that owns the list.
[[gnu::cold]] BaseError& postCondition(ErrorType type, Error error, MessageId message,
                                       std::initializer_list<MessageParam> parameters);

/// `return fail(Error::InvalidCursorState);`
inline Status fail(Error error) {
    postCondition(ErrorType::Error, error, {}, {});
    return Status::Failed;
}

/// `return fail(Error::General, ConnectMessage::UnknownKeyword, keyword);`
template <typename... Params>
Status fail(Error error, MessageId message, const Params&... parameters) {
    postCondition(ErrorType::Error, error, message, {parameters...});
    return Status::Failed;
}

inline void warn(Error error) {
    postCondition(ErrorType::Warning, error, {}, {});
}

template <typename... Params>
void warn(Error error, MessageId message, const Params&... parameters) {
    postCondition(ErrorType::Warning, error, message, {parameters...});
}

/// These answer the record, for a caller that has more to set than the placeholders.
BaseError& postError(Error error);
BaseError& postErrorMsg(Error error, MessageId message);
BaseError& postWarning(Error error);
BaseError& postWarningMsg(Error error, MessageId message);

/// A server's own text. With a native error the prefix names the server.
BaseError& postErrorText(Error error, std::int32_t nativeError, std::u16string_view text);
BaseError& postWarningText(Error error, std::int32_t nativeError, std::u16string_view text);
BaseError& postErrorText8(Error error, std::int32_t nativeError, ZoSubString text);
BaseError& postWarningText8(Error error, std::int32_t nativeError, ZoSubString text);

/// A driver's resource string, whose number is also the native error. The prefix names no server.
BaseError& postResourceError(Error error, MessageId resource);
BaseError& postResourceError(MessageId resource);
BaseError& postResourceWarning(Error error, MessageId resource);
BaseError& postResourceWarning(MessageId resource);

/// Gives the last record this condition's SQLSTATE. The condition that it was posted with stays.
void setLastErrorState(Error error);

inline bool isCondition(const BaseError& record, Error error) {
    return record.sqlStateId() == sqlStateIdOf(error);
}

/// Whether one of the records was posted with the condition: `containsCondition(mark.since(), Error::LinkFailure)`.
bool containsCondition(std::span<const ErrorPtr> records, Error error);

} // namespace vantorel
