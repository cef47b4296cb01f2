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

CatalogText resourceOfOwner(MessageId resource) {
    const auto* owner = static_cast<const DiagnosticOwner*>(ZoErrorKeeper::getOwnerOfList());
    return owner != nullptr ? owner->getResourceStringW(resource) : CatalogText{};
}

BaseError& postOnCurrentList(const ErrorIdentity& identity, const MessageParam& text) {
    ZoErrorList* const list = ZoErrorKeeper::currentList();
    return list != nullptr ? list->post(identity, text) : ZoErrorList::getDummyError();
}

BaseError& postText(ErrorType type, Error error, std::int32_t nativeError, const MessageParam& text) {
    return postOnCurrentList({.type = type, .sqlStateId = sqlStateIdOf(error), .nativeError = nativeError}, text);
}

BaseError& postResource(ErrorType type, Error error, MessageId resource) {
    const ErrorIdentity identity{resource, type, sqlStateIdOf(error), resource.number()};
    return postOnCurrentList(identity, resourceOfOwner(resource).view()).setNoServerBracket();
}

} // namespace

BaseError& postCondition(ErrorType type, Error error, MessageId message,
                         std::initializer_list<MessageParam> parameters) {
    const CatalogText text =
        isDriverResource(message) ? resourceOfOwner(message) : winGetString(message ? message : standardTextOf(error));
    BaseError& record = postOnCurrentList({message, type, sqlStateIdOf(error)}, text.view());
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
    lastError().setSqlState(winGetString(sqlStateIdOf(error)).view());
}

bool containsCondition(std::span<const ErrorPtr> records, Error error) {
    return std::ranges::any_of(records, [error](const ErrorPtr& record) { return isCondition(*record, error); });
}

} // namespace vantorel
