#include "oracle/connection/connection.h"

#include "framework/diag/errors.h"
#include "framework/statement/statement.h"
#include "oracle/connection/capabilities.h"

namespace vantorel {
namespace {

constexpr std::u16string_view hostKeywords[] = {u"HOSTNAME"};
constexpr std::u16string_view hostKeywordsShort[] = {u"HOST"};
constexpr std::u16string_view defaultHosts[] = {u""};

} // namespace

Or8Connection::Or8Connection(BaseEnv& environment) : BaseConnection(environment) {
    describeOracleCapabilities(*this);
    connData.initSecurityServices();
}

Or8Connection::~Or8Connection() {
    const PrivateErrorList ignored;
    deleteApplicationHandles();
    dropPendingLoads();
    deleteSession();
}

void Or8Connection::deleteSession() {
    // An XA connection that holds the session as a loan must not outlive it.
    takeSessionBackFromXa();
    session_.reset();
    ttcErrors_.reset();
}

void Or8Connection::dropPendingLoads() {
    // A load's cursor uses the session, so every load is aborted and its cursor freed before the session goes.
    const bool live = session_ && session_->connected;
    while (!pendingLoadStatements.empty()) {
        PendingLoadStatement& statement = *pendingLoadStatements.back();
        if (live) {
            ignoreOutcome(statement.abortLoad());
        }
        statement.clearLoadStarted();
        pendingLoadStatements.pop_back();
    }
    while (!pendingLoadCursors.empty()) {
        PendingDirectPathLoad& load = *pendingLoadCursors.back();
        if (live) {
            ignoreOutcome(load.abort());
            ignoreOutcome(freeTtcCursor(load.cursor()));
        }
        load.cursor().reset();
        pendingLoadCursors.pop_back();
    }
}

Status Or8Connection::readConnectOptionsW(ZoValueParserW* parser) {
    optionParser = parser;
    RETURN_IF_FAILED(readOracleOptions(*this, parser, ora, connData));
    connData.clientCodePage = ora.codePageOverride == -999 ? conversion.applicationCodePage : ora.codePageOverride;
    return Status::Ok;
}

std::span<const std::u16string_view> Or8Connection::getHostKeyword() const {
    return hostKeywords;
}

std::span<const std::u16string_view> Or8Connection::getHostKeywordShort() const {
    return hostKeywordsShort;
}

std::span<const std::u16string_view> Or8Connection::getDefaultHost() const {
    return defaultHosts;
}

void Or8Connection::abortSocket() {
    if (session_) {
        session_->breakLine();
    }
}

} // namespace vantorel
