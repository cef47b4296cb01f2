// Connect, logon and disconnect: which server one call of connectSession reaches, the logon, and the set-up after it.

#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/messages.h"
#include "oracle/connection/oracle_errors.h"
#include "oracle/connection/tns_names.h"
#include "support/base/scope_exit.h"
#include "support/parse/value_parser.h"

#include <algorithm>

namespace vantorel {

namespace {

using Message = OracleConnectionMessage;

constexpr std::u16string_view defaultHost = u"localhost";
constexpr std::u16string_view defaultPort = u"1521";
constexpr std::u16string_view defaultSid = u"ORCL";
constexpr std::int16_t autocommitOff = 0;

bool isTlsMethod(EncryptionMethod method) {
    return method != EncryptionMethod::None && method != EncryptionMethod::Database;
}

bool equalsIgnoringCase(std::u16string_view left, std::u16string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char16_t a, char16_t b) {
        const auto lower = [](char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; };
        return lower(a) == lower(b);
    });
}

/// Quotes of the same kind around the whole name keep its case.
bool stripNameQuotes(std::u16string& name) {
    if (name.size() > 1 && (name.front() == u'"' || name.front() == u'\'') && name.back() == name.front()) {
        name = name.substr(1, name.size() - 2);
        return true;
    }
    return false;
}

/// Nothing but blanks and one optional slash: the operating system vouches for the user.
bool namesExternalUser(std::u16string_view name) {
    std::size_t at = name.find_first_not_of(u' ');
    if (at != std::u16string_view::npos && name[at] == u'/') {
        at = name.find_first_not_of(u' ', at + 1);
    }
    return at == std::u16string_view::npos;
}

std::u16string upperCased(std::u16string_view text) {
    std::u16string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char16_t unit) { return unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit; });
    return upper;
}

} // namespace

/// The addresses of a resolved service name, and where the walk through them stands.
struct Or8Connection::AddressChoice {
    std::vector<TnsDescription> descriptions;
    std::size_t startRotation = 0;
    bool fromServerName = false;
    bool connectedAfterRetry = false;
};

Status Or8Connection::reconcileAddressOptions() {
    OracleOptions& o = ora;
    const bool anyAddressGiven = o.host.given() || o.port.given() || o.sid.given() || o.serviceName.given();
    if (o.serverName.given()) {
        for (AddressOption* option : {&o.host, &o.port, &o.sid, &o.serviceName}) {
            if (!option->given()) {
                option->drop();
            }
        }
    } else if (anyAddressGiven) {
        o.serverName.drop();
        if (o.host.text.size() >= 2 && o.host.text.front() == u'[' && o.host.text.back() == u']') {
            o.host.text = o.host.text.substr(1, o.host.text.size() - 2);
        }
        if (o.serviceName.given() && !o.sid.given()) {
            o.sid.drop();
        }
        if (o.sid.given() && !o.serviceName.given()) {
            o.serviceName.drop();
        }
    }
    if (!o.serverName.empty()) {
        if (!o.host.empty() || !o.port.empty() || !o.sid.empty() || !o.serviceName.empty()) {
            return fail(Error::General, Message::ServerNameWithAddress);
        }
    } else {
        if (o.host.empty()) {
            o.host.text = defaultHost;
        }
        if (o.port.empty()) {
            o.port.text = defaultPort;
        }
    }
    if (!o.sid.empty() && !o.serviceName.empty()) {
        return fail(Error::General, Message::BothSidAndServiceName);
    }
    if (o.sid.empty() && o.serviceName.empty() && o.serverName.empty()) {
        o.sid.text = defaultSid;
    }
    return Status::Ok;
}

Status Or8Connection::writeBackAddress() {
    if (optionParser == nullptr) {
        return Status::Ok;
    }
    const struct {
        std::u16string_view shortKeyword;
        const std::u16string& value;
        std::u16string_view longKeyword;
    } written[] = {{u"SRVR", ora.serverName.text, u"ServerName"},
                   {u"Host", ora.host.text, u"HostName"},
                   {u"Port", ora.port.text, u"PortNumber"},
                   {u"SID", ora.sid.text, u"SID"},
                   {u"SN", ora.serviceName.text, u"ServiceName"}};
    for (const auto& entry : written) {
        if (!entry.value.empty()) {
            RETURN_IF_FAILED(optionParser->addAttribute(entry.shortKeyword, entry.value, entry.longKeyword));
        }
    }
    return Status::Ok;
}

Status Or8Connection::connectSession() {
    const ScopeExit forgetParser([this] { optionParser = nullptr; });
    ttcErrors_.reset();
    session_.reset();
    ttcErrors_ = std::make_unique<TTCErrorHandler>(characterConverter());
    const auto bits = static_cast<std::uint32_t>(ora.wireProtocolOptimizations);
    session_ = std::make_unique<TTCServer>(
        ttcErrors_.get(), ora.cachedCursorLimit, ora.cachedDescLimit,
        std::array<bool, 4>{(bits & 1U) != 0, (bits & 2U) != 0, (bits & 4U) != 0, (bits & 8U) != 0});
    RETURN_IF_FAILED(reconcileAddressOptions());
    RETURN_IF_FAILED(writeBackAddress());

    AddressChoice choice;
    useRole.clear();
    if (!ora.serverName.empty()) {
        choice.fromServerName = true;
        RETURN_IF_FAILED(resolveServerName(*this, choice.descriptions, choice.connectedAfterRetry));
        HandleFailoverState* const failover = handle() != nullptr ? &handle()->failover : nullptr;
        std::size_t& rotation = failover != nullptr ? failover->addressRotation : choice.startRotation;
        // The rotation goes on from the earlier physical connection only for the backup connection that the
        // framework opens; a first description with fewer addresses must not be read past its end.
        if (failover == nullptr || !failover->active.load()) {
            rotation = 0;
        }
        rotation %= choice.descriptions.front().addresses.size();
        choice.startRotation = rotation;
    }
    RETURN_IF_FAILED(attachFirstReachable(choice));
    RETURN_IF_FAILED(logOn());
    if (choice.fromServerName && choice.connectedAfterRetry) {
        warn(Error::GeneralWarning, Message::ConnectedAfterRetry);
    }
    return completeSession();
}

Status Or8Connection::attachFirstReachable(AddressChoice& choice) {
    const bool tlsAsked = isTlsMethod(options.security.encryptionMethod);
    HandleFailoverState* const failover = handle() != nullptr ? &handle()->failover : nullptr;
    std::size_t localRotation = choice.startRotation;
    std::size_t& rotation = failover != nullptr ? failover->addressRotation : localRotation;
    for (;;) {
        bool tls = tlsAsked;
        if (choice.fromServerName) {
            const TnsDescription& description = choice.descriptions.front();
            const TnsAddress& address = description.addresses[rotation];
            rotation = (rotation + 1) % description.addresses.size();
            RETURN_IF_FAILED(applyDescription(*this, description, address));
            // A TCPS address turns TLS on for its own attempt; a TCP address never turns off what the options
            // asked for.
            tls = tlsAsked || equalsIgnoringCase(address.protocol, u"TCPS");
        }
        connectHost_ = ora.host.text;
        connectPort_ = ora.port.text;
        connectSid_ = ora.sid.text;
        connectServiceName_ = ora.sid.text.empty() ? ora.serviceName.text : std::u16string();
        connectProtocol_ = tls ? u"TCPS" : u"TCP";
        if (tls && !tlsAsked) {
            options.security.encryptionMethod = EncryptionMethod::Tls;
        }
        TnsConnectSettings& connect = connData.connect;
        connect.connection = this;
        connect.security = &options.security;
        connect.converter = characterConverter();
        connect.host = connectHost_;
        connect.port = connectPort_;
        connect.sid = connectSid_;
        connect.serviceName = connectServiceName_;
        connect.protocol = connectProtocol_;
        connect.ur = useRole;
        connect.tlsInUse = tls;
        connData.clientCodePage = ora.codePageOverride == -999 ? conversion.applicationCodePage : ora.codePageOverride;
        connData.credentialKey = credentials.letters.key();
        RETURN_IF_FAILED(connData.userName.init(credentials.userName));
        RETURN_IF_FAILED(connData.password.init(credentials.password));

        const ErrorMark mark;
        const TTCStatus attached = session_->serverAttach(connData);
        if (tls && !tlsAsked) {
            options.security.encryptionMethod = EncryptionMethod::None;
        }
        if (!failed(attached)) {
            return Status::Ok;
        }
        ignoreOutcome(reportTtcErrors());
        const bool communication = containsCondition(mark.since(), Error::UnableToConnect) ||
                                   containsCondition(mark.since(), Error::LinkFailure) ||
                                   containsCondition(mark.since(), Error::Timeout);
        if (!choice.fromServerName || rotation == choice.startRotation || !communication) {
            return Status::Failed;
        }
        mark.removeSince();
    }
}

Status Or8Connection::logOn() {
    ZoMemoryBuffer clearName;
    RETURN_IF_FAILED(getUserName(clearName));
    std::u16string name(clearName.text());
    connData.userNameQuoted = false;
    LogonKind kind = LogonKind::User;
    if (!name.empty() && stripNameQuotes(name)) {
        connData.userNameQuoted = true;
        RETURN_IF_FAILED(setUserName(name));
    } else if (namesExternalUser(name)) {
        kind = LogonKind::External;
    }
    if (kind == LogonKind::External) {
        connData.userName.setEmpty();
        connData.password.setEmpty();
    } else {
        RETURN_IF_FAILED(connData.userName.set(name, connData.credentialKey));
    }
    std::fill(name.begin(), name.end(), u'\0');
    const TTCStatus logon = session_->beginSession(kind);
    if (failed(logon)) {
        const std::int32_t code = reportTtcErrors();
        if (code != oraclePasswordWillExpire) {
            ignoreOutcome(session_->detach());
            ignoreOutcome(reportTtcErrors());
            return Status::Failed;
        }
    }
    if (kind == LogonKind::External) {
        if (failed(fetchUserName())) {
            return cleanUpAfterLogon();
        }
    } else if (!connData.userNameQuoted) {
        ZoMemoryBuffer stored;
        RETURN_IF_FAILED(getUserName(stored));
        RETURN_IF_FAILED(setUserName(upperCased(stored.text())));
    }
    return Status::Ok;
}

Status Or8Connection::completeSession() {
    dbaAccessUnchecked = true;
    if (!atLeast(connData.serverVersion, OracleVersion::V8)) {
        ignoreOutcome(fail(Error::ServerRejectedConnection, Message::ServerTooOld));
        return cleanUpAfterLogon();
    }
    if (!atLeast(connData.serverVersion, OracleVersion::V9)) {
        ora.enableNcharSupport = false;
        ora.enableTimestampWithTimeZone = false;
    } else if (ora.enableNcharSupport) {
        conversion.columnSizeAsCharacter = true;
    }
    const bool columnSizeAsCharacter = conversion.columnSizeAsCharacter;
    BaseSocket* const socket = session_->socket.get();
    if (socket != nullptr) {
        socket->useLoginTimeout();
    }
    const ScopeExit connectionTimeout([socket] {
        if (socket != nullptr) {
            socket->useConnectionTimeout();
        }
    });
    if (checkTtcResult(session_->setAutoCommit(autocommitOff)) != 0 || failed(initSessionNls())) {
        return cleanUpAfterLogon();
    }
    // A failed initialisation string or time-zone query fails the connect, and must not leave the server's session
    // logged on behind it.
    if (!options.initializationString.empty() && failed(runInternalSql(options.initializationString))) {
        return cleanUpAfterLogon();
    }
    if (atLeast(connData.serverVersion, OracleVersion::V9) && failed(readTimeZones())) {
        return cleanUpAfterLogon();
    }
    // A database in UTF-8 takes the application's 8-bit texts as UTF-8 too.
    constexpr std::int16_t utf8Charset = 871;
    constexpr std::int16_t al32Utf8Charset = 873;
    if (encodings.sqlText == ApiTextEncoding::ApplicationCodePage &&
        (connData.serverCharsetId == utf8Charset || connData.serverCharsetId == al32Utf8Charset)) {
        encodings.sqlText = ApiTextEncoding::Utf8;
    }
    buildTypeInfo();
    charSizedColumns =
        columnSizeAsCharacter || (connData.serverCharsetId == utf8Charset && connData.wireProtocolMode == 2);
    if (connData.serverVersion <= 109999) {
        ora.enableServerResultCache = 0;
    }
    return Status::Ok;
}

Status Or8Connection::cleanUpAfterLogon() {
    // The diagnostics of the failure stay; those of the log-off are added behind them.
    if (session_) {
        if (failed(session_->logoff())) {
            ignoreOutcome(reportTtcErrors());
        }
        if (failed(session_->detach())) {
            ignoreOutcome(reportTtcErrors());
        }
    }
    return Status::Failed;
}

Status Or8Connection::disconnectSession() {
    dropPendingLoads();
    if (session_ && session_->connected) {
        TTCServer& server = *session_;
        std::unique_ptr<TTCStmt> closer;
        if (succeeded(newTtcCursor(closer))) {
            ignoreOutcome(
                server.closePendingCursors([&closer](std::int16_t cursor) { return closer->closeCursorNow(cursor); }));
        }
        closer.reset();
        ignoreOutcome(server.logoff());
        ignoreOutcome(server.detach());
    }
    deleteSession();
    resetPerSession();
    return Status::Ok;
}

void Or8Connection::resetPerSession() {
    session.connected = false;
    dbaAccessUnchecked = false;
    dbaAccessAvailable = false;
    currentEdition.clear();
    sessionTzOffsetStale = true;
    sessionTzRegionId = 0;
    lastTimeZoneRegion = nullptr;
    autoCommitOption = commitOnExecute;
    atTransactionStart = true;
    charSizedColumns = false;
    optionParser = nullptr;
    driver.typeTable = {};
    typeInfoRows.clear();
    connData.userName.setEmpty();
    connData.password.setEmpty();
}

Status Or8Connection::resetSession() {
    RETURN_IF_FAILED(initSessionNls());
    if (!options.initializationString.empty()) {
        RETURN_IF_FAILED(runInternalSql(options.initializationString));
    }
    return BaseConnection::resetSession();
}

} // namespace vantorel
