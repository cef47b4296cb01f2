// One connect attempt: the transport, PRELOGIN, the secure channel, the first security token, LOGIN7, the login's
// replies and the rest of the security exchange, one routing hop, and the session's set-up.

#include "framework/diag/errors.h"
#include "framework/statement/statement.h"
#include "support/auth/gs_services.h"
#include "support/auth/messages.h"
#include "support/auth/ntlm_domain.h"
#include "support/base/scope_exit.h"
#include "support/parse/value_parser.h"
#include "support/text/decimal.h"
#include "support/tls/ssl_ss.h"
#include "tds/connection/address_resolution.h"
#include "tds/connection/connection.h"
#include "tds/connection/connection_messages.h"
#include "tds/connection/login_records.h"
#include "tds/packet/prelogin_reply.h"
#include "tds/readers/records.h"
#include "tds/tokens/token_stream.h"
#include "tds/types/type_table.h"

#include <ctime>

namespace vantorel {
namespace {

// Size given to a token buffer before the security mechanism fills it; the buffer is then cut to
// the length that SecurityStep reports.
constexpr std::size_t largestSecurityToken = 65535;
// Packet size for everything sent before the server has accepted the login. The size that the
// application wants travels inside the LOGIN7 record instead.
constexpr std::uint16_t packetSizeBeforeLogin = 4096;
constexpr std::uint32_t largestPacketUnderTls = 16384;
constexpr std::size_t longestUserName = 128;
constexpr std::uint8_t firstVersionWithEngineEdition = 11;
// Upper bound for the sum of the server's major version and the numeric out-of-band setting, as
// completeSession tests it.
constexpr std::int32_t lastVersionForOutOfBand = 12;

// The sign is the reverse of tm_gmtoff, which counts seconds east of UTC. One hour east gives 3600
// and so -60; five hours west gives -18000 and so 300. The offset is that of the current moment,
// daylight saving included, and a failed conversion counts as UTC.
std::int32_t minutesWestOfUtc() {
    constexpr long secondsPerMinute = 60;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    return static_cast<std::int32_t>(-local.tm_gmtoff / secondsPerMinute);
}

// Judges the configured method, not the channel in use: TlsIfOffered counts as TLS even after the
// login has fallen back to a plain socket.
bool usesTls(EncryptionMethod method) {
    return method != EncryptionMethod::None;
}

// Tls and TlsIfOffered both ask for On, so the server cannot tell them apart here. They differ in
// secureChannel, where only TlsIfOffered accepts a server that does not encrypt.
PreloginEncryption encryptionAskedFor(EncryptionMethod method) {
    switch (method) {
    case EncryptionMethod::None:
        return PreloginEncryption::NotSupported;
    case EncryptionMethod::TlsForLogin:
        return PreloginEncryption::Off;
    default:
        return PreloginEncryption::On;
    }
}

/// Splits "domain\user": the user name keeps what follows the backslash, and the domain what precedes it.
Status splitDomainUser(ZoMemoryBuffer& user, std::u16string_view configuredDomain, std::u16string& domain) {
    const std::u16string_view name = user.text();
    const std::size_t backslash = name.find(u'\\');
    if (backslash == std::u16string_view::npos) {
        // Without a backslash the configured domain is taken and the user name stays as it is;
        // with neither there is no domain to log in to, and the call fails.
        if (!configuredDomain.empty()) {
            domain = configuredDomain;
            return Status::Ok;
        }
        return fail(AuthMessage::NtlmNoDomain);
    }
    // A domain from both places is refused, even when the two are equal, so that neither silently
    // wins.
    if (!configuredDomain.empty()) {
        return fail(Error::General, SswpConnectionMessage::DomainGivenTwice);
    }
    // Only the first backslash splits: "CORP\anna" gives the domain "CORP" and the user "anna".
    // The domain has to be copied out here, because name is a view into user, which is replaced
    // below.
    domain = name.substr(0, backslash);
    const std::u16string_view rest = name.substr(backslash + 1).substr(0, longestUserName);
    // The rest is copied into a second buffer because it still points into user; user may only be
    // overwritten once the copy is complete.
    ZoMemoryBuffer shortened;
    RETURN_IF_FAILED(shortened.len(rest.size()));
    std::ranges::copy(rest, shortened.writableText().begin());
    user = std::move(shortened);
    return Status::Ok;
}

/// A time-out at connect tells which server let which step wait.
void nameUnansweredStep(const ErrorMark& mark, SswpConnectionMessage step, std::u16string_view host,
                        std::uint16_t port) {
    const std::span<const ErrorPtr> records = mark.since();
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (isCondition(*records[index], Error::Timeout)) {
            // The index within the span is relative to the mark, so the mark's position is added
            // to address the record in the whole list. Only the first time-out gets the text;
            // other errors stay unchanged.
            appendTextToErrorAtPos(step, mark.position() + index) << host << port;
            return;
        }
    }
}

} // namespace

/// What one login keeps: the security mechanism and its first token.
struct SswpConnection::LoginExchange {
    // Stays null for a password login, which is how continueAuthentication recognises a token that
    // nobody asked for.
    std::unique_ptr<ZoSecurityServices> security;
    SecretBytes firstToken;
};

Status SswpConnection::connectSession() {
    // A routing answer is for the attempt that received it.
    forgetRoutingTarget();
    // Runs on every way out, but after completeSession, which still needs the parser to write
    // attributes back.
    const ScopeExit forgetParser([this] { attributeParser = nullptr; });
    // Comes before the transport is opened, so a text that is too long costs no network traffic.
    RETURN_IF_FAILED(checkLogin7Texts());
    for (int pass = 0;; ++pass) {
        if (!socket_) {
            socket_ = std::make_unique<BaseSocket>(this);
        }
        RETURN_IF_FAILED(openServerSocket());
        RETURN_IF_FAILED(login());
        // At most two passes run. If the first login names a routing server, the socket is dropped
        // and pass 1 connects and logs in again from the start. A routing answer received in pass
        // 1 is not followed, so two servers that point at each other cannot cause an endless loop.
        if (server.routingServer.empty() || pass == 1) {
            break;
        }
        dropSocket();
    }
    return completeSession();
}

Status SswpConnection::openServerSocket() {
    settings.tdsVersion = static_cast<std::uint32_t>(sswp.requestedVersion);
    // Set from the configured method before the transport is opened. replaceSocketWithPlain relies
    // on this: it sets the method to None for the length of this call.
    settings.plainTransport = !usesTls(options.security.encryptionMethod);
    RETURN_IF_FAILED(reader_.attach(*this));
    RETURN_IF_FAILED(writer_.attach(*this));
    ServerEndpoint endpoint;
    RETURN_IF_FAILED(chooseServerEndpoint(sswp, server, endpoint));
    // Kept for later steps of the same attempt: the Kerberos service name and the messages about
    // an unanswered step both use the place actually dialled.
    connectedHost_ = endpoint.host;
    connectedPort_ = endpoint.port;
    // The result is held back until the client's host name and process id are recorded, so these
    // are renewed even when the open fails. PRELOGIN and LOGIN7 send them, so this method has to
    // run before login.
    const Status opened = openServerTransport(*this, *socket_, sswp, endpoint);
    RETURN_IF_FAILED(recordClientIdentity(clientHostName, clientProcessId));
    RETURN_IF_FAILED(opened);
    return writer_.setPacketSize(packetSizeBeforeLogin, static_cast<std::size_t>(sswp.driverSendBufferSize));
}

Status SswpConnection::login() {
    InternalUse use(*this);
    TdsEngineStatement* statement = nullptr;
    // An empty version means "not logged in yet" to continueAuthentication. A value left from an
    // earlier login or from the first routing pass would end its loop too early.
    server.dbmsVersion.clear();
    RETURN_IF_FAILED(use.acquire(statement));
    queryTimeoutMode_ = false;
    socket_->useLoginTimeout();
    // Looks at socket_ when the scope ends rather than keeping a pointer, since secureChannel may
    // have put another socket in its place by then.
    const ScopeExit restoreTimeout([this] {
        if (socket_) {
            socket_->useConnectionTimeout();
        }
    });
    loginDomain_.clear();
    const ScopeExit forgetDomain([this] { loginDomain_.clear(); });

    RETURN_IF_FAILED(sendPrelogin());
    // Stays in force when the reply carries no encryption option, so such a server is treated as
    // one that does not encrypt.
    std::uint8_t answer = static_cast<std::uint8_t>(PreloginEncryption::NotSupported);
    {
        const ErrorMark mark;
        TdsPreloginReply reply;
        const Status read = tdsReadPreloginReply(reader_, reply);
        // Whatever was parsed is used before the read's status is looked at, so a reply that fails
        // part way can still supply the version and the encryption answer.
        if (reply.serverMajorVersion) {
            setServerMajorVersion(*reply.serverMajorVersion);
        }
        if (reply.encryption) {
            answer = *reply.encryption;
        }
        if (failed(read)) {
            // A server that has not answered within the login time-out may only be slow: that is told as it is.
            if (containsCondition(mark.since(), Error::Timeout)) {
                nameUnansweredStep(mark, SswpConnectionMessage::NoPreloginAnswer, connectedHost_, connectedPort_);
                return Status::Failed;
            }
            // These errors are either replaced by the clearer NotSqlServer or, under TlsIfOffered,
            // dropped because the login goes on. With the default answer, secureChannel then moves
            // to a plain socket.
            mark.removeSince();
            // A peer that closes at once or answers with something else is no SQL Server, whatever encryption asks.
            if (options.security.encryptionMethod != EncryptionMethod::TlsIfOffered) {
                return fail(Error::UnableToConnect, SswpConnectionMessage::NotSqlServer, connectedHost_,
                            connectedPort_);
            }
        }
    }
    RETURN_IF_FAILED(secureChannel(answer));

    LoginExchange exchange;
    RETURN_IF_FAILED(startAuthentication(exchange));
    RETURN_IF_FAILED(sendLogin7WithToken(exchange.firstToken));
    exchange.firstToken.wipe();
    // The answer Off means that encryption covers the login only. The switch has to come after
    // LOGIN7 has been sent and before its reply is read, because the reply already arrives
    // unencrypted.
    if (answer == static_cast<std::uint8_t>(PreloginEncryption::Off) &&
        options.security.encryptionMethod != EncryptionMethod::None) {
        if (auto* const secure = dynamic_cast<ZoSSLSS*>(&transport())) {
            secure->switchToPlain();
            settings.plainTransport = true;
        }
    }
    {
        const ErrorMark mark;
        if (failed(readLoginReply(*statement))) {
            nameUnansweredStep(mark, SswpConnectionMessage::NoLoginAnswer, connectedHost_, connectedPort_);
            return Status::Failed;
        }
    }
    RETURN_IF_FAILED(continueAuthentication(exchange, *statement));
    // The statement is closed but kept, ready for the batches that completeSession sends.
    return closeInternalStatement(/*drop=*/false);
}

// Each call sends fresh connection and activity ids, while the activity sequence is set to 1 once
// and then stays. The thread id field carries the process id recorded by openServerSocket.
Status SswpConnection::sendPrelogin() {
    if (activitySequence_ == 0) {
        activitySequence_ = 1;
    }
    const PreloginRequest request{.encryption = encryptionAskedFor(options.security.encryptionMethod),
                                  .threadId = clientProcessId,
                                  .connectionId = makeRandomGuid(),
                                  .activityId = makeRandomGuid(),
                                  .activitySequence = activitySequence_};
    RETURN_IF_FAILED(writer_.beginMessage(TdsPacketType::Prelogin));
    RETURN_IF_FAILED(writer_.appendBytes(buildPrelogin(request)));
    return writer_.endMessage();
}

// Compares the configured method with the server's answer. None passes only if the server answers
// NotSupported. The other methods need an offer, except TlsIfOffered, which changes to a plain
// socket without one. Where both sides agree on TLS, the handshake runs here, before any
// credentials are sent.
Status SswpConnection::secureChannel(std::uint8_t encryptionAnswer) {
    const EncryptionMethod method = options.security.encryptionMethod;
    const bool offered = encryptionAnswer != static_cast<std::uint8_t>(PreloginEncryption::NotSupported);
    if (method == EncryptionMethod::None) {
        return offered ? fail(Error::UnableToConnect, SswpConnectionMessage::ServerRequiresEncryption) : Status::Ok;
    }
    if (!offered) {
        return method == EncryptionMethod::TlsIfOffered
                   ? replaceSocketWithPlain()
                   : fail(Error::General, SswpConnectionMessage::EncryptionUnavailable);
    }
    // A server that would encrypt the login alone cannot give a session that was asked to be encrypted whole.
    if (method == EncryptionMethod::Tls && encryptionAnswer == static_cast<std::uint8_t>(PreloginEncryption::Off)) {
        return fail(Error::General, SswpConnectionMessage::EncryptionUnavailable);
    }
    auto* const secure = dynamic_cast<ZoSSLSS*>(&transport());
    if (secure == nullptr) {
        return fail(Error::General, SswpConnectionMessage::EncryptionUnavailable);
    }
    RETURN_IF_FAILED(secure->openSSL());
    settings.plainTransport = false;
    return Status::Ok;
}

// The server does not encrypt: the login goes on over a new plain connection, without a second PRELOGIN.
Status SswpConnection::replaceSocketWithPlain() {
    const EncryptionMethod method = options.security.encryptionMethod;
    // The method is None only while the new socket is opened. Restoring it on every exit keeps the
    // user's choice for later connects and for the checks that follow in this login.
    const ScopeExit restore([this, method] { options.security.encryptionMethod = method; });
    dropSocket();
    options.security.encryptionMethod = EncryptionMethod::None;
    socket_ = std::make_unique<BaseSocket>(this);
    return openServerSocket();
}

// Produces the first token, which LOGIN7 then carries, and leaves the mechanism in the exchange
// for later rounds. For a password login it does nothing, and the empty token makes
// sendLogin7WithToken send the user name and password instead.
Status SswpConnection::startAuthentication(LoginExchange& exchange) {
    const AuthenticationMethod method = sswp.authenticationMethod;
    if (method == AuthenticationMethod::Password) {
        return Status::Ok;
    }
    std::vector<std::byte>& token = exchange.firstToken.bytes();
    token.resize(largestSecurityToken);
    SecurityStep step;
    if (method == AuthenticationMethod::Kerberos) {
        auto kerberos = std::make_unique<ZoGSServices>();
        RETURN_IF_FAILED(kerberos->setGSSClient(sswp.gssClient));
        // Built from the host and port dialled, so after a routing hop it names the second server.
        // Host db1 and port 1433 give "MSSQLSvc/db1:1433".
        std::u16string service = u"MSSQLSvc/" + connectedHost_ + u":";
        service += DecimalTextW(connectedPort_).view();
        if (!sswp.serverPrincipalName.empty()) {
            service += u"@" + sswp.serverPrincipalName;
        }
        RETURN_IF_FAILED(kerberos->setServicePrincipalName(service));
        RETURN_IF_FAILED(kerberos->getSecurityToken({}, token, step));
        exchange.security = std::move(kerberos);
    } else {
        auto ntlm = std::make_unique<ZoNTLMDomain>();
        ZoMemoryBuffer user;
        ZoMemoryBuffer password;
        RETURN_IF_FAILED(getUserName(user));
        // Changes only the local copy of the user name. The domain goes to loginDomain_, which
        // login clears when it ends.
        RETURN_IF_FAILED(splitDomainUser(user, sswp.domain, loginDomain_));
        RETURN_IF_FAILED(getPassword(password));
        const std::u16string_view workstation = sswp.workstationId.empty() ? clientHostName : sswp.workstationId;
        RETURN_IF_FAILED(
            ntlm->initialize(user, password, loginDomain_, workstation, method == AuthenticationMethod::NtlmV2));
        RETURN_IF_FAILED(ntlm->getSecurityToken({}, token, step));
        exchange.security = std::move(ntlm);
    }
    // Cut to the bytes really produced, since the whole buffer would otherwise go into LOGIN7.
    token.resize(step.outputLength);
    return Status::Ok;
}

Status SswpConnection::sendLogin7() {
    SecretBytes none;
    return sendLogin7WithToken(none);
}

Status SswpConnection::sendLogin7WithToken(const SecretBytes& securityToken) {
    // The cap applies where the whole session may be encrypted; TlsForLogin is exempt because it
    // returns to plain packets. It changes the setting itself: a requested 32767 becomes 16384,
    // and that is what the record asks for.
    if (usesTls(options.security.encryptionMethod) &&
        options.security.encryptionMethod != EncryptionMethod::TlsForLogin && sswp.packetSize > largestPacketUnderTls) {
        sswp.packetSize = largestPacketUnderTls;
    }
    ZoMemoryBuffer user;
    ZoMemoryBuffer password;
    // With a security token the server learns who logs in from it; the domain password never travels.
    if (securityToken.view().empty()) {
        RETURN_IF_FAILED(getUserName(user));
        RETURN_IF_FAILED(getPassword(password));
    }
    SecretBytes record;
    RETURN_IF_FAILED(buildLogin7(login7Request(user.text(), password.text(), securityToken.view()), record));
    // Declared before the message is begun, so the writer's copy of the credentials is wiped on
    // failure as well as on success.
    const ScopeExit wipeSent([this] { writer_.wipeBuffer(); });
    RETURN_IF_FAILED(writer_.beginMessage(TdsPacketType::Login7));
    RETURN_IF_FAILED(writer_.appendBytes(record.view()));
    return writer_.endMessage();
}

Login7Request SswpConnection::login7Request(std::u16string_view user, std::u16string_view password,
                                            ByteView securityToken) const {
    // The user name, password and token come in as views, so the caller has to keep their buffers
    // alive while it uses the request. After a routing hop the server name is the routed one, not
    // the configured host.
    return {
        .tdsVersion = static_cast<std::uint32_t>(sswp.requestedVersion),
        .packetSize = sswp.packetSize,
        .clientProcessId = clientProcessId,
        .clientTimeZone = minutesWestOfUtc(),
        .hostName = sswp.workstationId.empty() ? std::u16string_view(clientHostName) : sswp.workstationId,
        .userName = user,
        .password = password,
        .applicationName = sswp.applicationName,
        .serverName = server.routingServer.empty() ? std::u16string_view(sswp.host) : server.routingServer,
        .language = sswp.language ? std::u16string_view(*sswp.language) : std::u16string_view(),
        .database = sswp.database ? std::u16string_view(*sswp.database) : std::u16string_view(),
        .sspi = securityToken,
    };
}

// A server answers a text that is too long for its field with a broken stream, so the texts are checked before the
// first byte goes out. The user name and the password only travel in a login without a security exchange.
Status SswpConnection::checkLogin7Texts() {
    ZoMemoryBuffer user;
    ZoMemoryBuffer password;
    if (sswp.authenticationMethod == AuthenticationMethod::Password) {
        RETURN_IF_FAILED(getUserName(user));
        RETURN_IF_FAILED(getPassword(password));
    }
    return checkLogin7Fields(login7Request(user.text(), password.text(), {}));
}

// Starts from a fresh reply state and reads to the end of the reply before it judges errorSeen.
// Stopping at the first error would leave unread bytes that the next reader would take for the
// start of its own reply.
Status SswpConnection::readReply(TdsEngineStatement& statement) {
    statement.reader = &reader_;
    statement.reply = TdsReplyState{};
    pendingStatement = &statement;
    RETURN_IF_FAILED(tdsBeginReply(statement));
    RETURN_IF_FAILED(tdsProcessToEnd(statement));
    noteServerReply();
    return statement.reply.errorSeen ? Status::Failed : Status::Ok;
}

Status SswpConnection::readLoginReply(TdsEngineStatement& statement) {
    return readReply(statement);
}

// Alternates between answering tokens and reading replies. In a typical exchange the login reply
// brings a challenge, the answer is sent, and the next reply sets dbmsVersion, which ends the
// loop. A reply with neither a token nor a version leads to another read, until one brings it or a
// read fails.
Status SswpConnection::continueAuthentication(LoginExchange& exchange, TdsEngineStatement& statement) {
    for (;;) {
        while (!server.sspiData.empty()) {
            if (!exchange.security) {
                return fail(Error::General, SswpConnectionMessage::UnexpectedSecurityToken);
            }
            SecretBytes answer;
            answer.bytes().resize(largestSecurityToken);
            SecurityStep step;
            const Status taken = exchange.security->getSecurityToken(server.sspiData, answer.bytes(), step);
            // Wiped and cleared before the status is checked, so a failure leaves no token behind.
            // Clearing also matters to the loop: data found after the next reply must be a new
            // token, not the one just answered.
            ramWipe(server.sspiData.data(), server.sspiData.size());
            server.sspiData.clear();
            RETURN_IF_FAILED(taken);
            // The mechanism has nothing more to send. The loop is left without a message, and the
            // version check below decides whether another reply has to be read.
            if (step.outputLength == 0) {
                break;
            }
            answer.bytes().resize(step.outputLength);
            {
                const ScopeExit wipeSent([this] { writer_.wipeBuffer(); });
                RETURN_IF_FAILED(writer_.beginMessage(TdsPacketType::Sspi));
                RETURN_IF_FAILED(writer_.appendBytes(answer.view()));
                RETURN_IF_FAILED(writer_.endMessage());
            }
            // An error in the reply ends the login here, after the whole reply has been read.
            RETURN_IF_FAILED(readReply(statement));
        }
        if (!server.dbmsVersion.empty()) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(readReply(statement));
    }
}

Status SswpConnection::completeSession() {
    // Filled in before the attributes are written back, so that the completed connection string
    // names the database the server chose.
    if (!sswp.database) {
        sswp.database = server.currentDatabase;
    }
    RETURN_IF_FAILED(writeBackConnectAttributes());
    RETURN_IF_FAILED(buildTypeTable());
    // Major version 10, or the method None, skips the query. The test uses the configured method,
    // so a TlsIfOffered session that fell back to plain still asks.
    if (server.majorVersion >= firstVersionWithEngineEdition && usesTls(options.security.encryptionMethod)) {
        RETURN_IF_FAILED(queryEngineEdition(engineEdition));
    }
    // Only settings that are switched off are sent; the session otherwise keeps what the login
    // gave it.
    if (!sswp.ansiNpw) {
        RETURN_IF_FAILED(setAnsiDefaults(false));
    }
    if (!sswp.quotedIdentifiers) {
        RETURN_IF_FAILED(setQuotedIdentifier(false));
    }
    // Runs after the driver's own settings, so SET statements in the user's string have the last
    // word.
    if (!options.initializationString.empty()) {
        RETURN_IF_FAILED(runInternalSql(options.initializationString, /*closeAfter=*/true));
    }
    const auto outOfBand = static_cast<std::int32_t>(sswp.outOfBandBehavior);
    // Settings above 1 depend on the server and are resolved here, once its version is known. A
    // setting of 2 with major version 10 gives 12 and selects Urgent1; with version 11 it gives 13
    // and selects None. Values 0 and 1 stay as configured.
    if (outOfBand > 1) {
        sswp.outOfBandBehavior = server.majorVersion + outOfBand <= lastVersionForOutOfBand ? OutOfBandBehavior::Urgent1
                                                                                            : OutOfBandBehavior::None;
    }
    // Has to follow the block above, because it takes the resolved value.
    settings.urgentAttention = sswp.outOfBandBehavior != OutOfBandBehavior::None;
    return Status::Ok;
}

Status SswpConnection::writeBackConnectAttributes() {
    // The parser is present only from the option pass to the end of a connect; without it there is
    // no string to complete.
    if (attributeParser == nullptr) {
        return Status::Ok;
    }
    if (sswp.database && !sswp.database->empty()) {
        RETURN_IF_FAILED(attributeParser->addAttribute(u"DB", ZoSubStringW(*sswp.database), u"Database"));
    }
    if (!sswp.port.empty()) {
        RETURN_IF_FAILED(attributeParser->addAttribute(u"PORT", ZoSubStringW(sswp.port), u"PortNumber"));
    }
    if (!sswp.host.empty()) {
        RETURN_IF_FAILED(attributeParser->addAttribute(u"Host", ZoSubStringW(sswp.host), u"HostName"));
    }
    return Status::Ok;
}

Status SswpConnection::buildTypeTable() {
    // Depends on the server's major version, so it can only be built after the login, and again
    // for each new session.
    typeTable_.build(server.majorVersion, engineOptions);
    driver.typeTable = typeTable_.rows();
    return Status::Ok;
}

Status SswpConnection::queryEngineEdition(std::uint32_t& edition) {
    // Holds the statement across both steps, because the result is fetched after runInternalSql
    // has returned. For the same reason that call leaves the statement open, and readSingleValue
    // closes it.
    InternalUse use(*this);
    edition = 0;
    RETURN_IF_FAILED(runInternalSql(u"SELECT SERVERPROPERTY('EngineEdition')", /*closeAfter=*/false));
    return readSingleValue([&](BaseStatement& statement) {
        SQLUINTEGER value = 0;
        SQLLEN length = 0;
        BaseOutString out(&value, sizeof value, &length);
        RETURN_IF_FAILED(statement.getColumnData(1, SQL_C_ULONG, out));
        // A NULL gives 0, as does a result without a row, where this function is not called and
        // the 0 set at the start remains.
        edition = length == SQL_NULL_DATA ? 0 : value;
        return Status::Ok;
    });
}

} // namespace vantorel
