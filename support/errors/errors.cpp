/*
 * Routes diagnostics to the calling thread's current error list and falls back to the dummy record
 * when there is none, so callers can chain setters without a null check. The posting functions
 * look up a catalog text or take one from the caller, then hand it to the list's post(). The
 * functions that amend an earlier record reach it through lastError() or by position. ErrorMark
 * works by position as well, on the list that was current when it was made.
 */
#include "support/errors/errors.h"

#include "support/errors/catalog.h"

#include <algorithm>

namespace vantorel {
namespace {

ZoError& postOnCurrentList(const ErrorIdentity& identity, const MessageParam& text) {
    ZoErrorList* const list = ZoErrorKeeper::currentList();
    return list != nullptr ? list->post(identity, text) : ZoErrorList::getDummyError();
}

} // namespace

ZoErrorList*& ZoErrorKeeper::currentSlot() {
    return current_;
}

ZoErrorList* ZoErrorKeeper::giveUpErrorList() {
    ZoErrorList* const list = current_;
    if (list != nullptr) {
        // Follows the link that setErrorList() stored and clears it, so that the list can be
        // installed again. ErrorListScope keeps its predecessor in the scope object instead, so
        // the two kinds of installation must be properly nested.
        current_ = std::exchange(list->previousList_, nullptr);
    }
    return list;
}

ZoError& ZoErrorKeeper::addError(ErrorPtr error) {
    return current_ != nullptr ? current_->post(std::move(error)) : ZoErrorList::getDummyError();
}

void ZoErrorKeeper::addMemoryError() {
    if (current_ != nullptr) {
        current_->addMemoryError();
    }
}

ZoError* ZoErrorKeeper::getLastError() {
    return current_ != nullptr ? current_->getLastError() : nullptr;
}

MessageId ZoErrorKeeper::getLastErrorNumber() {
    return lastError().messageNumber();
}

std::int32_t ZoErrorKeeper::getLastNativeError() {
    return lastError().nativeError();
}

void* ZoErrorKeeper::getOwnerOfList() {
    // Null means either that no list is installed or that the list has no owner.
    return current_ != nullptr ? current_->owner() : nullptr;
}

void ZoErrorKeeper::setLastErrorType(ErrorType type) {
    if (type == ErrorType::Warning) {
        lastError().setWarning();
    } else {
        lastError().resetWarning();
    }
}

void ZoErrorKeeper::clearLastError() {
    if (current_ != nullptr) {
        // A pending out-of-memory condition is removed first; the last element then stays.
        current_->clearLastError();
    }
}

ZoError& ZoErrorKeeper::appendTextToLastError(std::string_view text) {
    // The restart makes the next parameter fill placeholder 1 of the appended text. Without it, a
    // record that has taken two parameters would look for placeholder 3.
    return lastError().appendText(text).restartParameters();
}

ZoError& ZoErrorKeeper::appendTextToLastError(std::u16string_view text) {
    return lastError().appendText(text).restartParameters();
}

void ramAddMemoryError() noexcept {
    ZoErrorKeeper::addMemoryError();
}

ZoError& postMessage(ErrorType type, MessageId message, std::initializer_list<MessageParam> parameters) {
    // Tested before the catalog lookup, which would be wasted without a list.
    if (ZoErrorKeeper::currentList() == nullptr) {
        return ZoErrorList::getDummyError();
    }
    ZoError& error = postOnCurrentList({message, type}, winGetString(message).view());
    ZoError* chain = &error;
    for (const MessageParam& parameter : parameters) {
        // Each `<<` answers the record for the next one, so the parameters fill the placeholders
        // in order; `error` stays the result.
        chain = &(*chain << parameter);
    }
    return error;
}

ZoError& addError(MessageId message) {
    return postMessage(ErrorType::Error, message, {});
}

ZoError& addWarning(MessageId message) {
    return postMessage(ErrorType::Warning, message, {});
}

ZoError& addError(MessageId message, const MessageParam& text) {
    return postOnCurrentList({message}, text);
}

ZoError& addDatabaseError(MessageId message, std::int32_t nativeError, std::string_view text, ErrorType type,
                          zoCPType codePageType) {
    return postOnCurrentList({.message = message, .type = type, .nativeError = nativeError},
                             ZoSubString(text, codePageType));
}

ZoError& lastError() {
    ZoError* const error = ZoErrorKeeper::getLastError();
    return error != nullptr ? *error : ZoErrorList::getDummyError();
}

ZoError& appendTextToLastError(MessageId message) {
    return ZoErrorKeeper::appendTextToLastError(winGetString(message).view());
}

ZoError& appendTextToErrorAtPos(MessageId message, std::size_t position) {
    ZoErrorList* const list = ZoErrorKeeper::currentList();
    // This also moves the list's shared cursor, so a later getNextNode() goes on behind
    // `position`. A pending out-of-memory condition is not reachable this way.
    ZoError* const error = list != nullptr ? list->getNodeAtPos(position) : nullptr;
    if (error == nullptr) {
        return ZoErrorList::getDummyError();
    }
    return error->appendText(winGetString(message).view()).restartParameters();
}

ZoError& flagInvalidCharacterValue() {
    return lastError().setSqlState(SqlState::InvalidCharacterValue);
}

std::span<const ErrorPtr> ErrorMark::since() const {
    if (list_ == nullptr) {
        return {};
    }
    // The list may have shrunk since the mark, and subspan() must not start beyond the end: a mark
    // at 3 on a list now holding 1 gives min(3, 1) = 1, an empty span.
    return list_->records().subspan(std::min(position_, list_->size()));
}

void ErrorMark::removeSince() const {
    if (list_ != nullptr) {
        // Acts on the marked list even if another is current by now, so that list must outlive the
        // mark. Does nothing if the list is already shorter.
        list_->truncate(position_);
    }
}

Status failText(TextMessage message) {
    return fail(message);
}

Status failText(TextMessage message, std::string_view parameter) {
    return fail(message, parameter);
}

Status failText(TextMessage message, std::u16string_view parameter) {
    return fail(message, parameter);
}

Status failMalformedText() {
    return fail(SqlState::Truncated, TextMessage::ConversionFailed);
}

std::string loadTextMessage(TextMessage message) {
    // The copy is made before the temporary that the view comes from is destroyed.
    return std::string(winGetNarrowString(message).view());
}

} // namespace vantorel
