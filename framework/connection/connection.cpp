#include "framework/connection/connection.h"

#include "framework/connection/data_pools.h"
#include "framework/connection/messages.h"
#include "framework/connection/xa_trace.h"
#include "support/codepage/character_converter.h"
#include "support/codepage/handle_cache.h"
#include "support/config/tracing.h"
#include "support/parse/value_parser.h"

namespace vantorel {

BaseConnection::BaseConnection(BaseEnv& environment)
    : environment_(&environment), converterCache_(std::make_unique<ZoICUHandleCache>()),
      dataPools_(std::make_unique<DataObjectPools>(*this, *converterCache_)) {
    conversion.odbc2 = environment.isOdbc2();
    conversion.acceptZoneSuffix = driverTraits().acceptsZoneSuffix;
    conversion.nativeBinaryForms = this;
    resetEncodings();
    readXaTraceSettings();
}

BaseConnection::~BaseConnection() = default;

void BaseConnection::setEnvironment(BaseEnv& environment) {
    environment_ = &environment;
    conversion.odbc2 = environment.isOdbc2();
}

Status BaseConnection::enterApi(bool& holdsXaLock) {
    errors().setOwner(this);
    RETURN_IF_FAILED(checkApiEntry());
    if (session.xa != XaState::None) {
        RETURN_IF_FAILED(lockConnection());
        holdsXaLock = true;
    }
    return Status::Ok;
}

SQLRETURN BaseConnection::exitApi(SQLRETURN result, bool holdsXaLock) {
    const Status checked = catchOutOfMemory([&] {
        if (failsOver()) {
            failoverOnError(result);
        }
        return checkApiExit();
    });
    const Status unlocked = holdsXaLock ? unlockConnection() : Status::Ok;
    if (handle_ == nullptr) {
        errors().setOwner(nullptr); // the environment's list may outlive this connection
    }
    return failed(checked) || failed(unlocked) ? SQLRETURN{SQL_ERROR} : result;
}

bool BaseConnection::hasLinkFailure(SQLRETURN result) {
    const ZoErrorList* const current = ZoErrorKeeper::currentList();
    return result == SQL_ERROR && current != nullptr && containsCondition(current->records(), Error::LinkFailure);
}

void BaseConnection::failoverOnError(SQLRETURN result) {
    BaseStubConnection* const owner = handle_;
    if (owner == nullptr || !session.connected || owner->failover.active || owner->failover.givenUp ||
        !hasLinkFailure(result)) {
        return;
    }
    const CriticalSectionGuard guard(owner->failover.lock);
    if (owner->current() != this) {
        return;
    }
    owner->failover.failingStatement = nullptr;
    if (succeeded(owner->failOver())) {
        owner->errors().clear();
    }
    if (owner->current() != this) {
        ignoreOutcome(fail(Error::SerializationFailure, ConnectionMessage::FailedOver,
                           owner->current()->session.serverDescription));
    }
}

CatalogText BaseConnection::getResourceStringW(MessageId resource) const {
    if (driver.worksInUtf16) {
        return getDriverResourceStrW(resource);
    }
    // Diagnostics are worded with this, so it must not post one itself.
    CatalogText text{};
    const PrivateErrorList ignored;
    ignoreOutcome(catchOutOfMemory([&] {
        std::u16string converted;
        RETURN_IF_FAILED(newUtf16FromSqlText(getDriverResourceStr(resource), converted));
        text.length = converted.copy(text.buffer.data(), text.buffer.size() - 1);
        return Status::Ok;
    }));
    return text;
}

std::u16string_view BaseConnection::getDsnText() const {
    return session.dataSourceName.empty() ? u"Default" : std::u16string_view(session.dataSourceName);
}

Status BaseConnection::encryptCredential(ZoMemoryBuffer& buffer, std::u16string_view text) const {
    return credentials.letters.encrypt(buffer, text);
}

Status BaseConnection::decryptCredential(ZoMemoryBuffer& target, const ZoMemoryBuffer& source) const {
    return credentials.letters.decrypt(target, source);
}

void BaseConnection::emptyObjectCaches() {
    dataPools_->clear();
}

} // namespace vantorel
