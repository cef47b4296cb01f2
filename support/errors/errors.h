#pragma once

// Posting diagnostics on the calling thread's current error list. Nothing here throws, and without a current list
// nothing is recorded.

#include "support/base/memory.h"
#include "support/base/status.h"
#include "support/errors/error_list.h"
#include "support/errors/messages.h"
#include "support/text/messages.h"

#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vantorel {

/// The calling thread's current error list, and shortcuts to its last record.
class ZoErrorKeeper {
public:
    /// Null when no list is installed.
    [[nodiscard]] static ZoErrorList* currentList() { return current_; }

    /// For an installation that outlives a scope; otherwise use `ErrorListScope`. The two calls pair on one thread,
    /// and a list is installed this way only once at a time.
    static void setErrorList(ZoErrorList& list) { list.previousList_ = std::exchange(current_, &list); }
    static ZoErrorList* giveUpErrorList();

    /// Answers the record to fill, or the dummy.
    static ZoError& addError(ErrorPtr error);
    static void addMemoryError();

    [[nodiscard]] static ZoError* getLastError();
    [[nodiscard]] static MessageId getLastErrorNumber();
    [[nodiscard]] static std::int32_t getLastNativeError();
    [[nodiscard]] static void* getOwnerOfList();
    static void setLastErrorType(ErrorType type);
    static void clearLastError();

    /// Appends to the last record, whose next parameter then fills placeholder 1. Answers it, or the dummy.
    static ZoError& appendTextToLastError(std::string_view text);
    static ZoError& appendTextToLastError(std::u16string_view text);

private:
    friend class ErrorListScope;

    /// The calling thread's slot. The call's answer can be kept, where the compiler would look the variable itself up
    /// again at each use: in a library that is loaded at run time each lookup is a call.
    static ZoErrorList*& currentSlot();

    static inline constinit thread_local ZoErrorList* current_ = nullptr;
};

/// Makes a list the thread's current one for a scope. Scopes nest, also with the same list.
class [[nodiscard]] ErrorListScope {
public:
    explicit ErrorListScope(ZoErrorList& list)
        : slot_(ZoErrorKeeper::currentSlot()), previous_(std::exchange(slot_, &list)) {}
    ErrorListScope(const ErrorListScope&) = delete;
    ErrorListScope& operator=(const ErrorListScope&) = delete;
    ~ErrorListScope() { slot_ = previous_; }

private:
    // A scope lives on its thread's stack, so both of its ends use the slot that it looked up once.
    ZoErrorList*& slot_;
    ZoErrorList* previous_;
};

/// Collects the diagnostics of a scope on a list of its own, where they reach no handle.
class [[nodiscard]] PrivateErrorList : public ZoErrorList {
private:
    ErrorListScope scope_{*this};
};

/// Each of these posts a record and answers it, to be filled with `<<` and the setters.
ZoError& addError(MessageId message);
ZoError& addWarning(MessageId message);
/// With a text of its own in place of the catalog's. Plain 8-bit text is locale text.
ZoError& addError(MessageId message, const MessageParam& text);
ZoError& addDatabaseError(MessageId message, std::int32_t nativeError, std::string_view text, ErrorType type,
                          zoCPType codePageType);

/// The last record, or the dummy: `lastError().setSqlState(SqlState::UnableToConnect)`.
[[nodiscard]] ZoError& lastError();
/// Appends a catalog text to a record, whose next parameter then fills placeholder 1. Answers it, or the dummy.
ZoError& appendTextToLastError(MessageId message);
ZoError& appendTextToErrorAtPos(MessageId message, std::size_t position);

/// Posts the catalog text of a message with its placeholders filled in order.
ZoError& postMessage(ErrorType type, MessageId message, std::initializer_list<MessageParam> parameters);

/// Posts an error: `return fail(OsMessage::CannotRename, from, to);`. With no SQLSTATE of its own it reads as HY000
/// and has the message number as its native error.
template <typename... Params>
Status fail(MessageId message, const Params&... parameters) {
    postMessage(ErrorType::Error, message, {parameters...});
    return Status::Failed;
}

template <typename... Params>
Status fail(SqlState state, MessageId message, const Params&... parameters) {
    postMessage(ErrorType::Error, message, {parameters...}).setSqlState(state);
    return Status::Failed;
}

template <typename... Params>
void warn(MessageId message, const Params&... parameters) {
    postMessage(ErrorType::Warning, message, {parameters...});
}

template <typename... Params>
void warn(SqlState state, MessageId message, const Params&... parameters) {
    postMessage(ErrorType::Warning, message, {parameters...}).setSqlState(state);
}

/// Gives the last record the state 22018, and answers it.
ZoError& flagInvalidCharacterValue();

/// Posts the error that stands for an `errno` value, naming the file where there is one. Always `Failed`.
Status bosMapError(int errorNumber, std::string_view path = {});
Status bosMapError(int errorNumber, std::u16string_view path);

/// Remembers where the current list ends, so that what an attempt posts can be taken back or amended.
class ErrorMark {
public:
    ErrorMark() : list_(ZoErrorKeeper::currentList()), position_(list_ != nullptr ? list_->size() : 0) {}

    /// The position of the first record posted after the mark.
    [[nodiscard]] std::size_t position() const { return position_; }
    /// The records posted since; valid until the list changes.
    [[nodiscard]] std::span<const ErrorPtr> since() const;
    /// Deletes the records posted since. An out-of-memory condition stays.
    void removeSince() const;

private:
    ZoErrorList* list_;
    std::size_t position_;
};

/// The barrier of an exported function, a thread body or a C callback: answers what `body` answers, or, when the
/// standard library runs out of memory inside it, records that on the current list and answers `failure`.
template <typename Body>
std::invoke_result_t<Body> catchOutOfMemory(std::invoke_result_t<Body> failure, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        ZoErrorKeeper::addMemoryError();
    } catch (const std::length_error&) {
        // A size that no allocation could satisfy, which a 32-bit process can reach.
        ZoErrorKeeper::addMemoryError();
    }
    return failure;
}

/// The same for a body that answers a `Status` or nothing.
template <typename Body>
Status catchOutOfMemory(Body&& body) {
    return catchOutOfMemory(Status::Failed, [&body]() -> Status {
        if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
            body();
            return Status::Ok;
        } else {
            return body();
        }
    });
}

} // namespace vantorel
