#include "framework/statement/statement.h"

#include "framework/connection/data_pools.h"
#include "support/codepage/character_converter.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/handle_cache.h"

namespace vantorel {

/// What the statements of a connection share unless they can run at the same time.
struct BaseStatement::OwnConverters {
    explicit OwnConverters(BaseConnection& connection) : pools(connection, cache) {
        const auto mode = static_cast<ReportCodePageErrors>(connection.options.reportCodePageConversionErrors);
        cache.setSubstitutionMode(mode);
        cache.setEnableFallbackMapping(connection.options.enableFallbackMapping);
        characters.setReportMode(mode);
        characters.setEnableFallbackMapping(connection.options.enableFallbackMapping);
    }

    ZoICUHandleCache cache;
    CharacterConverter characters;
    DataObjectPools pools;
};

BaseStatement::BaseStatement(BaseConnection& connection)
    : ConnectionStatement(connection), options(connection.statementDefaults), errors_(&connection) {
    options.savedConcurrency = 0;
}

BaseStatement::~BaseStatement() {
    const CriticalSectionGuard guard(connection().sharedStateLock());
    for (BaseAXD* descriptor : {ard_, apd_}) {
        if (descriptor != nullptr) {
            descriptor->removeUser(*this);
        }
    }
}

Status BaseStatement::postCreate() {
    implicitArd_ = makeDescriptor<BaseAXD>(connection(), DescriptorAllocation::ImplicitRow);
    implicitApd_ = makeDescriptor<BaseAXD>(connection(), DescriptorAllocation::ImplicitParameter);
    setARD(nullptr);
    setAPD(nullptr);
    ipd_ = createIPD();
    ird_ = createIRD();
    describedParameters_ = createIPD();
    setState(StatementState::Allocated);
    return Status::Ok;
}

void InternalStatementDeleter::operator()(BaseStatement* statement) const noexcept {
    // Its work is done and reported; what goes wrong while it lets go concerns nobody.
    const PrivateErrorList ignored;
    ignoreOutcome(catchOutOfMemory([statement] { return statement->resetForReuse(StatementEnd::Drop); }));
    delete statement;
}

InternalStatement BaseStatement::createInternalStatement() {
    InternalStatement statement(connection().createStatement().release());
    if (statement) {
        statement->parent_ = this;
    }
    return statement;
}

void BaseStatement::setState(StatementState state) {
    if (connection().options.failover.enabled()) {
        recordState(state);
    }
    state_ = state;
}

void BaseStatement::useDescriptor(BaseAXD*& current, BaseAXD& next) {
    const CriticalSectionGuard guard(connection().sharedStateLock());
    next.addUser(*this);
    next.onBindingChanged();
    BaseAXD* const previous = std::exchange(current, &next);
    // An implicit descriptor keeps its user, so that going back to it needs no memory.
    if (previous != nullptr && !previous->isAutoAllocated() && previous != ard_ && previous != apd_) {
        previous->removeUser(*this);
    }
}

void BaseStatement::setARD(BaseAXD* descriptor) {
    useDescriptor(ard_, descriptor != nullptr ? *descriptor : *implicitArd_);
}

void BaseStatement::setAPD(BaseAXD* descriptor) {
    useDescriptor(apd_, descriptor != nullptr ? *descriptor : *implicitApd_);
}

void BaseStatement::onDescriptorFreed(BaseAXD& descriptor) {
    if (ard_ == &descriptor) {
        ard_ = implicitArd_.get();
        ard_->onBindingChanged();
    }
    if (apd_ == &descriptor) {
        apd_ = implicitApd_.get();
    }
}

void BaseStatement::moveTo(BaseConnection& replacement) {
    moveToConnection(replacement);
    errors_.setOwner(&replacement);
    if (ownConverters_) {
        ownConverters_->pools.moveTo(replacement);
    }
    for (BaseDescriptor* descriptor : std::initializer_list<BaseDescriptor*>{
             implicitArd_.get(), implicitApd_.get(), ird_.get(), ipd_.get(), describedParameters_.get(),
             added.keys.get(), added.nonNullKeys.get(), added.callLiterals.get()}) {
        if (descriptor != nullptr) {
            descriptor->moveTo(replacement);
        }
    }
    fetchPlan.reset();
}

BaseStatement::OwnConverters& BaseStatement::ownConverters() {
    if (!ownConverters_) {
        ownConverters_ = std::make_unique<OwnConverters>(connection());
    }
    return *ownConverters_;
}

DataObjectPools& BaseStatement::pools() {
    return connection().serialisesStatements() ? connection().dataPools() : ownConverters().pools;
}

ZoICUHandleCache& BaseStatement::statementConverterCache() {
    return connection().serialisesStatements() ? connection().converterCache() : ownConverters().cache;
}

CharacterConverter* BaseStatement::characterConverter() {
    return connection().serialisesStatements() ? connection().characterConverter() : &ownConverters().characters;
}

ConversionContext BaseStatement::conversionContext() {
    return {&conversionSettings(), &statementConverterCache()};
}

BaseStatement::Utf16Scope::Utf16Scope(BaseStatement& statement)
    : statement_(statement), before_(statement.convertsAsUtf16_) {
    statement.utf16Conversion_ = statement.connection().conversion;
    statement.utf16Conversion_.wideCodePage = codePageUtf16Le;
    statement.convertsAsUtf16_ = true;
}

bool BaseStatement::usesClientCursor() const {
    return options.cursorType == SQL_CURSOR_STATIC && cursorFeatures().has(CursorFeature::EmulatedCursor) &&
           !servesCatalogResult();
}

Status BaseStatement::getResultRowCount(SQLLEN& count) {
    if (!cursor.resultRowCount || cursor.recountRows) {
        RETURN_IF_FAILED(countRowsByProbing(count));
        if (resume.isSuspended()) {
            return Status::Ok;
        }
        cursor.resultRowCount = count;
    }
    count = *cursor.resultRowCount;
    return Status::Ok;
}

void BaseStatement::setRowStatus(std::size_t index, SQLUSMALLINT status) {
    if (index < ird_->rowStatuses.size()) {
        ird_->rowStatuses[index] = status;
    }
}

SQLUSMALLINT* BaseStatement::appRowStatuses() const {
    return cursor.usesExtendedFetch ? cursor.extendedFetchStatuses : ird_->arrayStatusPtr;
}

void BaseStatement::setAppRowStatus(std::size_t index, SQLUSMALLINT status) {
    if (SQLUSMALLINT* const statuses = appRowStatuses()) {
        statuses[index] = status;
    }
}

} // namespace vantorel
