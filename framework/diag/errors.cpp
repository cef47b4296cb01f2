#include "framework/diag/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

bool isDriverResource(MessageId message) {
    struct Range {
        std::int32_t first;
        std::int32_t last;
    };
    constexpr Range driverRanges[] = {{1200, 1499}, {3800, 4099}};
    return std::ranges::any_of(driverRanges, [number = message.number()](const Range& range) {
        return number >= range.first && number <= range.last;
    });
}

/// Without a connection that owns the list, the library's own catalog.
CatalogText resourceOfOwner(MessageId resource) {
    const auto* owner = static_cast<const DiagnosticOwner*>(ZoErrorKeeper::getOwnerOfList());
    return owner != nullptr ? owner->getResourceStringW(resource) : winGetString(resource);
}

/// The record carries its condition's SQLSTATE from the start, so that no catalog is asked for it.
BaseError& postOnCurrentList(Error error, ErrorIdentity identity, const MessageParam& text) {
    ZoErrorList* const list = ZoErrorKeeper::currentList();
    if (list == nullptr) {
        return ZoErrorList::getDummyError();
    }
    identity.sqlStateId = sqlStateIdOf(error);
    ErrorPtr record = list->allocError(identity, text);
    if (record) {
        record->setSqlState(sqlStateOf(error));
    }
    return list->post(std::move(record));
}

BaseError& postText(ErrorType type, Error error, std::int32_t nativeError, const MessageParam& text) {
    return postOnCurrentList(error, {.type = type, .nativeError = nativeError}, text);
}

BaseError& postResource(ErrorType type, Error error, MessageId resource) {
    const ErrorIdentity identity{.message = resource, .type = type, .nativeError = resource.number()};
    return postOnCurrentList(error, identity, resourceOfOwner(resource).view()).setNoServerBracket();
}

} // namespace

BaseError& postCondition(ErrorType type, Error error, MessageId message,
                         std::initializer_list<MessageParam> parameters) {
    const CatalogText text =
        isDriverResource(message) ? resourceOfOwner(message) : winGetString(message ? message : standardTextOf(error));
    BaseError& record = postOnCurrentList(error, {.message = message, .type = type}, text.view());
    BaseError* chain = &record;
    for (const MessageParam& parameter : parameters) {
        chain = &(*chain << parameter);
    }
    return record;
}

BaseError& postError(Error error) {
    return postErrorMsg(error, {});
}

BaseError& postErrorMsg(Error error, MessageId message) {
    return postCondition(ErrorType::Error, error, message, {});
}

BaseError& postWarning(Error error) {
    return postWarningMsg(error, {});
}

BaseError& postWarningMsg(Error error, MessageId message) {
    return postCondition(ErrorType::Warning, error, message, {});
}

BaseError& postErrorText(Error error, std::int32_t nativeError, std::u16string_view text) {
    return postText(ErrorType::Error, error, nativeError, text);
}

BaseError& postWarningText(Error error, std::int32_t nativeError, std::u16string_view text) {
    return postText(ErrorType::Warning, error, nativeError, text);
}

BaseError& postErrorText8(Error error, std::int32_t nativeError, ZoSubString text) {
    return postText(ErrorType::Error, error, nativeError, text);
}

BaseError& postWarningText8(Error error, std::int32_t nativeError, ZoSubString text) {
    return postText(ErrorType::Warning, error, nativeError, text);
}

BaseError& postResourceError(Error error, MessageId resource) {
    return postResource(ErrorType::Error, error, resource);
}

BaseError& postResourceError(MessageId resource) {
    return postResourceError(Error::General, resource);
}

BaseError& postResourceWarning(Error error, MessageId resource) {
    return postResource(ErrorType::Warning, error, resource);
}

BaseError& postResourceWarning(MessageId resource) {
    return postResourceWarning(Error::GeneralWarning, resource);
}

void setLastErrorState(Error error) {
    lastError().setSqlState(sqlStateOf(error));
}

bool containsCondition(std::span<const ErrorPtr> records, Error error) {
    return std::ranges::any_of(records, [error](const ErrorPtr& record) { return isCondition(*record, error); });
}

} // namespace vantorel
