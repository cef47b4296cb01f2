#include "framework/connect/connect_loop.h"

#include "framework/connect/messages.h"
#include "framework/connect/server_table.h"
#include "framework/connection/messages.h"
#include "support/base/scope_exit.h"
#include "support/crypto/random.h"
#include "support/os/process.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace vantorel {
namespace {

/// A prime, so that repeated steps reach every server of a table.
constexpr std::int32_t loadBalanceStep = 9901;

/// Spreads the connects of the whole process over the servers. It is negative until its first use.
constinit std::atomic<std::int32_t> loadBalanceNumber = -1;

std::int32_t nextLoadBalanceNumber(std::int32_t number) {
    constexpr std::int32_t limit = 1'000'000'000;
    constexpr std::int32_t modulus = 9973;
    if (number < 0) {
        const PrivateErrorList ignored;
        return static_cast<std::int32_t>(RandomNumberGenerator().GenerateU32(0, limit).value_or(0));
    }
    return number > limit ? number % modulus : number + loadBalanceStep;
}

std::uint64_t advanceLoadBalanceNumber() {
    std::int32_t present = loadBalanceNumber.load();
    std::int32_t next = 0;
    do {
        next = nextLoadBalanceNumber(present);
    } while (!loadBalanceNumber.compare_exchange_weak(present, next));
    return static_cast<std::uint64_t>(next);
}

/// Takes the connection back to its unconnected state, but for what the application has given it.
Status resetForNextServer(BaseConnection& connection) {
    std::vector<BaseBufferedAttr> attributes;
    for (const BaseBufferedEvent& event : connection.events) {
        if (event.kind == EventKind::ConnectionAttribute) {
            attributes.push_back({event.id, event.value});
        }
    }
    std::u16string dataSourceName = connection.session.dataSourceName;
    Credentials credentials = std::move(connection.credentials);
    RETURN_IF_FAILED(connection.disconnectAndReset());
    connection.credentials = std::move(credentials);
    connection.session.dataSourceName = std::move(dataSourceName);
    for (BaseBufferedAttr& attribute : attributes) {
        connection.events.append(EventKind::ConnectionAttribute, attribute.id, std::move(attribute.value), nullptr);
    }
    return Status::Ok;
}

class ConnectLoop {
public:
    ConnectLoop(BaseConnection& connection, ConnectRequest& request)
        : connection_(connection), request_(request), retry_(request.retry), errors_(*ZoErrorKeeper::currentList()),
          failover_(connection.handle() != nullptr ? connection.handle()->failover : noHandle_),
          keywords_(serverKeywordsOf(connection)) {}

    Status run() {
        RETURN_IF_FAILED(buildServerTable());
        for (;;) {
            RETURN_IF_FAILED(prepareAttempt());
            if (succeeded(attempt())) {
                return connection_.session.connected ? noteSuccess() : Status::Ok;
            }
            if (!serverWasUnreachable()) {
                return Status::Failed;
            }
            if (!moveOn()) {
                return failExhausted();
            }
            errors_.clear();
        }
    }

private:
    bool hasAlternates() const { return !retry_.alternateServers.empty(); }
    bool isFirstAttempt() const { return attemptInPass_ == 0 && pass_ == 0; }

    Status buildServerTable() {
        if (hasAlternates() && keywords_.empty()) {
            return fail(ConnectMessage::AlternateServersUnsupported);
        }
        if (request_.prompt.completion != SQL_DRIVER_NOPROMPT && (hasAlternates() || retry_.retryCount != 0)) {
            return fail(ConnectMessage::PromptWithRetry);
        }
        if (!hasAlternates()) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(readPrimaryServer(connection_, request_.parser.get(), servers_.emplace_back()));
        RETURN_IF_FAILED(parseAlternateServers(retry_.alternateServers, keywords_, servers_));
        if (retry_.loadBalancing) {
            balance_ = advanceLoadBalanceNumber();
        }
        return Status::Ok;
    }

    /// Where no server is chosen, the options as the caller read them name the primary one.
    Status prepareAttempt() {
        if (servers_.empty() || (isFirstAttempt() && !retry_.loadBalancing && !failover_.active)) {
            return Status::Ok;
        }
        if (failover_.active) {
            chosen_ = failover_.nextServerIndex % servers_.size();
        } else {
            chosen_ = retry_.loadBalancing ? static_cast<std::size_t>(balance_ % servers_.size()) : attemptInPass_;
        }
        failover_.nextServerIndex = (chosen_ + 1) % servers_.size();
        RETURN_IF_FAILED(resetForNextServer(connection_));
        return readOptionsFor(servers_[chosen_]);
    }

    Status readOptionsFor(const ServerEntry& server) {
        serverParser_ = parseConnectString(request_.text, connection_.credentials.letters);
        if (!serverParser_) {
            return Status::Failed;
        }
        ZoValueParserW& parser = *serverParser_;
        RETURN_IF_FAILED(readCommonOptions(connection_, request_.text, &parser, CredentialOptions::Keep));
        RETURN_IF_FAILED(replaceServer(parser, keywords_, server));
        if (connection_.driver.worksInUtf16) {
            return connection_.readConnectOptionsW(&parser);
        }
        request_.narrowParser = makeNarrowParser(connection_, parser);
        return request_.narrowParser ? connection_.readConnectOptions(request_.narrowParser.get()) : Status::Failed;
    }

    Status attempt() {
        if (!request_.parser) {
            return connection_.connectPhysical();
        }
        if (connection_.driver.worksInUtf16) {
            return connection_.completeConnectInfoW(request_.prompt, *request_.parser);
        }
        RETURN_IF_FAILED(connection_.completeConnectInfo(request_.prompt, *request_.narrowParser));
        return copyAttributesToWide(connection_, *request_.narrowParser, *request_.parser);
    }

    bool serverWasUnreachable() const {
        return std::ranges::any_of(errors_.records(), [](const ErrorPtr& record) {
            return !record->isWarning() &&
                   (isCondition(*record, Error::UnableToConnect) || isCondition(*record, Error::LinkFailure) ||
                    isCondition(*record, Error::Timeout));
        });
    }

    /// False when no attempt is left.
    bool moveOn() {
        constexpr std::uint64_t millisecondsPerSecond = 1000;
        constexpr std::uint64_t longestDelay = std::numeric_limits<std::uint16_t>::max();
        if (retry_.loadBalancing && !servers_.empty()) {
            // Stepping from the shared number would miss servers while other threads advance it too.
            advanceLoadBalanceNumber();
            balance_ += loadBalanceStep;
        }
        if (++attemptInPass_ < servers_.size()) {
            return true;
        }
        if (++pass_ > retry_.retryCount) {
            return false;
        }
        attemptInPass_ = 0;
        bossleep(static_cast<std::uint32_t>(std::min(retry_.delaySeconds * millisecondsPerSecond, longestDelay)));
        return true;
    }

    Status failExhausted() const {
        if (failover_.active) {
            return fail(Error::LinkFailure, ConnectionMessage::NoServerLeft, retry_.alternateServers);
        }
        return hasAlternates() ? fail(Error::UnableToConnect, ConnectMessage::AllServersFailed, retry_.alternateServers)
                               : Status::Failed;
    }

    Status noteSuccess() {
        SessionState& session = connection_.session;
        session.alternateServers = retry_.alternateServers;
        session.serverDescription.clear();
        RETURN_IF_FAILED(noteServerName());
        if (servers_.empty()) {
            return Status::Ok;
        }
        if (connection_.options.failover.enabled()) {
            failover_.nextServerIndex = (failover_.nextServerIndex + 1) % servers_.size();
        }
        session.serverDescription = describeServer(servers_[chosen_]);
        if (!isFirstAttempt()) {
            warn(Error::GeneralWarning, ConnectMessage::ConnectedToAlternate, session.serverDescription);
            errors_.moveLastErrorToPos(0);
        }
        // The completed connection string names the primary server, wherever this connect has ended.
        return request_.parser ? replaceServer(*request_.parser, keywords_, servers_.front()) : Status::Ok;
    }

    Status noteServerName() {
        ServerEntry server;
        if (connection_.options.serverNameBehavior && !servers_.empty()) {
            server = servers_[chosen_];
        } else if (connection_.options.serverNameBehavior && request_.parser) {
            RETURN_IF_FAILED(readPrimaryServer(connection_, request_.parser.get(), server));
        }
        connection_.session.serverNameAnswer = serverNameOf(server);
        return Status::Ok;
    }

    BaseConnection& connection_;
    ConnectRequest& request_;
    const RetryOptions& retry_;
    ZoErrorList& errors_;
    HandleFailoverState noHandle_;
    HandleFailoverState& failover_;
    std::vector<ServerKeyword> keywords_;
    /// Empty without alternate servers; otherwise the first is the primary one.
    std::vector<ServerEntry> servers_;
    /// The options of the chosen server. A driver may go on reading them until its attempt is over.
    std::unique_ptr<ZoValueParserW> serverParser_;
    std::size_t chosen_ = 0;
    std::size_t attemptInPass_ = 0;
    std::uint64_t pass_ = 0;
    std::uint64_t balance_ = 0;
};

/// The connect succeeds with or without its spare.
void connectSpare(BaseStubConnection& handle) {
    handle.failover.active = true;
    const ScopeExit end([&handle] { handle.failover.active = false; });
    BaseConnection* spare = nullptr;
    handle.failover.preconnectedReady = succeeded(handle.openReplacement(spare));
}

} // namespace

Status connectWithRetry(BaseConnection& connection, ConnectRequest& request) {
    return ConnectLoop(connection, request).run();
}

Status prepareForFailover(BaseConnection& connection, std::u16string_view connectionString) {
    if (!connection.options.failover.enabled()) {
        return Status::Ok;
    }
    connection.recordEvent(EventKind::ConnectMarker);
    BaseStubConnection* const handle = connection.handle();
    // A replacement or a spare was itself connected with the handle's string.
    if (handle == nullptr || handle->current() != &connection) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(handle->storeConnectString(connectionString));
    handle->failover.preconnectedReady = false;
    if (connection.options.failover.preconnect && handle->connections().getCount() == 1) {
        connectSpare(*handle);
    }
    return Status::Ok;
}

} // namespace vantorel
