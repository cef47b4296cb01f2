// Connect, logon and disconnect: which server one call of connectSession reaches, the logon, and the set-up after it.

#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/messages.h"
#include "oracle/connection/oracle_errors.h"
#include "oracle/connection/tns_names.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/codepage/character_converter.h"
#include "support/parse/value_parser.h"
#include "support/text/characters.h"
#include "support/text/compare.h"

#include <algorithm>

namespace vantorel {

namespace {

using Message = OracleConnectionMessage;

constexpr std::u16string_view defaultHost = u"localhost";
constexpr std::u16string_view defaultPort = u"1521";
constexpr std::u16string_view defaultSid = u"ORCL";
constexpr std::int16_t autocommitOff = 0;
constexpr std::int16_t utf8Charset = 871;
constexpr std::int16_t al32Utf8Charset = 873;

bool isTlsMethod(EncryptionMethod method) {
    return method != EncryptionMethod::None && method != EncryptionMethod::Database;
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
    strUpper(std::span(upper));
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
    deleteSession();
    ttcErrors_ = std::make_unique<TTCErrorHandler>(characterConverter());
    session_ = std::make_unique<TTCServer>(ttcErrors_.get(), ora.cachedCursorLimit, ora.cachedDescLimit,
                                           ora.sessionSwitches());
    session_->interruptTimeoutSeconds = static_cast<std::uint32_t>(std::max(statementDefaults.interruptTimeout, 0));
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
    // The server's texts come in the session's character set, known since the attach: the logon's and the set-up's
    // errors too.
    ttcErrors_->setTextCodePage(session_->sessionCodePage);
    LogonKind kind = LogonKind::User;
    RETURN_IF_FAILED(logOn(kind));
    // Once logged on, every failure logs off again, running out of memory included.
    if (failed(catchOutOfMemory(
            [&] { return completeSession(kind, choice.fromServerName && choice.connectedAfterRetry); }))) {
        return cleanUpAfterLogon();
    }
    return Status::Ok;
}

Status Or8Connection::attachFirstReachable(AddressChoice& choice) {
    const bool tlsAsked = isTlsMethod(options.security.encryptionMethod);
    HandleFailoverState* const failover = handle() != nullptr ? &handle()->failover : nullptr;
    std::size_t localRotation = choice.startRotation;
    std::size_t& rotation = failover != nullptr ? failover->addressRotation : localRotation;
    for (;;) {
        bool tls = tlsAsked;
        TnsTarget target{ora.host.text, ora.port.text, ora.sid.text,
                         ora.sid.text.empty() ? ora.serviceName.text : std::u16string()};
        if (choice.fromServerName) {
            const TnsDescription& description = choice.descriptions.front();
            const TnsAddress& address = description.addresses[rotation];
            rotation = (rotation + 1) % description.addresses.size();
            RETURN_IF_FAILED(applyDescription(*this, description, address, target));
            // A TCPS address turns TLS on for its own attempt; a TCP address never turns off what the options
            // asked for.
            tls = tlsAsked || strEqualCi(address.protocol, u"TCPS");
        }
        connectHost_ = std::move(target.host);
        connectPort_ = std::move(target.port);
        connectSid_ = std::move(target.sid);
        connectServiceName_ = std::move(target.serviceName);
        connectProtocol_ = tls ? u"TCPS" : u"TCP";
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
        connData.applicationCodePage = conversion.applicationCodePage;
        connData.applicationMaxBytesPerCharacter = static_cast<std::uint32_t>(encodings.maxCharSize);
        connData.credentialKey = credentials.letters.key();
        RETURN_IF_FAILED(connData.userName.init(credentials.userName));
        RETURN_IF_FAILED(connData.password.init(credentials.password));

        const ErrorMark mark;
        const TTCStatus attached = attachOver(tls);
        if (!failed(attached)) {
            // The replies of the session and of its cursors report changes of the session's zone here.
            session_->serverValues = &serverValues;
            return Status::Ok;
        }
        ignoreOutcome(checkTtcResult(attached));
        const bool communication = containsCondition(mark.since(), Error::UnableToConnect) ||
                                   containsCondition(mark.since(), Error::LinkFailure) ||
                                   containsCondition(mark.since(), Error::Timeout);
        if (!choice.fromServerName || rotation == choice.startRotation || !communication) {
            return Status::Failed;
        }
        mark.removeSince();
    }
}

TTCStatus Or8Connection::attachOver(bool tls) {
    // The attach makes its transport by the connection's options: a TCPS address asks for TLS for its own attempt
    // only, and the options say again what the user gave on every way out.
    const EncryptionMethod asked = options.security.encryptionMethod;
    const bool switched = tls && !isTlsMethod(asked);
    const ScopeExit restore([this, switched, asked] {
        if (switched) {
            options.security.encryptionMethod = asked;
        }
    });
    if (switched) {
        options.security.encryptionMethod = EncryptionMethod::Tls;
    }
    return session_->serverAttach(connData);
}

Status Or8Connection::prepareLogon(LogonKind& kind) {
    ZoMemoryBuffer clearName;
    RETURN_IF_FAILED(getUserName(clearName));
    std::u16string name(clearName.text());
    const ScopeExit wipe([&name] { ramWipe(name.data(), name.size() * sizeof(char16_t)); });
    connData.userNameQuoted = false;
    kind = LogonKind::User;
    if (!name.empty() && stripNameQuotes(name)) {
        connData.userNameQuoted = true;
        RETURN_IF_FAILED(setUserName(name));
    } else if (namesExternalUser(name)) {
        kind = LogonKind::External;
    }
    if (kind == LogonKind::External) {
        connData.userName.setEmpty();
        connData.password.setEmpty();
        return Status::Ok;
    }
    return connData.userName.set(name, connData.credentialKey);
}

Status Or8Connection::logOn(LogonKind& kind) {
    const auto detach = [this] {
        if (failed(session_->detach())) {
            ignoreOutcome(reportTtcErrors());
        }
        return Status::Failed;
    };
    if (failed(catchOutOfMemory([&] { return prepareLogon(kind); }))) {
        return detach();
    }
    const TTCStatus logon = session_->beginSession(kind);
    if (failed(logon) && checkTtcResult(logon) != oraclePasswordWillExpire) {
        return detach();
    }
    return Status::Ok;
}

void Or8Connection::recordCharacterWidths() {
    CharacterConverter* const converter = characterConverter();
    const auto record = [converter](std::int32_t codePage, std::uint32_t& fewest, std::uint32_t& most) {
        constexpr std::uint32_t fewestWithoutConverter = 1;
        constexpr std::uint32_t mostWithoutConverter = 3;
        fewest = fewestWithoutConverter;
        most = mostWithoutConverter;
        if (converter == nullptr || codePage <= 0) {
            return;
        }
        // A code page without a converter keeps the widths that hold any character.
        const ErrorMark mark;
        const std::size_t minimum = converter->wnMinCharSize(codePage);
        const std::size_t maximum = converter->wnMaxCharSize(codePage);
        mark.removeSince();
        if (minimum != 0 && maximum != 0) {
            fewest = static_cast<std::uint32_t>(minimum);
            most = static_cast<std::uint32_t>(maximum);
        }
    };
    record(connData.serverCodePage, dbCharMinBytes, dbCharMaxBytes);
    record(connData.nationalCodePage, nationalCharMinBytes, nationalCharMaxBytes);
}

void Or8Connection::adjustCharacterMode() {
    if (encodings.sqlText == ApiTextEncoding::ApplicationCodePage &&
        (connData.serverCharsetId == utf8Charset || connData.serverCharsetId == al32Utf8Charset)) {
        encodings.sqlText = ApiTextEncoding::Utf8;
    }
}

Status Or8Connection::takeUserName(LogonKind kind) {
    if (kind == LogonKind::External) {
        return fetchUserName();
    }
    if (connData.userNameQuoted) {
        return Status::Ok;
    }
    ZoMemoryBuffer stored;
    RETURN_IF_FAILED(getUserName(stored));
    return setUserName(upperCased(stored.text()));
}

Status Or8Connection::completeSession(LogonKind kind, bool connectedAfterRetry) {
    if (connectedAfterRetry) {
        warn(Error::GeneralWarning, Message::ConnectedAfterRetry);
    }
    recordCharacterWidths();
    RETURN_IF_FAILED(takeUserName(kind));
    dbaAccessUnchecked = true;
    if (!atLeast(connData.serverVersion, OracleVersion::V8)) {
        return fail(Error::ServerRejectedConnection, Message::ServerTooOld);
    }
    if (!atLeast(connData.serverVersion, OracleVersion::V9)) {
        ora.enableNcharSupport = false;
        ora.enableTimestampWithTimeZone = false;
    } else if (ora.enableNcharSupport) {
        conversion.columnSizeAsCharacter = true;
    }
    const bool columnSizeAsCharacter = conversion.columnSizeAsCharacter;
    RETURN_IF_FAILED(setUpSession());
    adjustCharacterMode();
    buildTypeInfo();
    charSizedColumns =
        columnSizeAsCharacter || (connData.serverCharsetId == utf8Charset && connData.wireProtocolMode == 2);
    if (connData.serverVersion <= 109999) {
        ora.enableServerResultCache = 0;
    }
    return Status::Ok;
}

Status Or8Connection::setUpSession() {
    BaseSocket* const socket = session_->socket.get();
    if (socket != nullptr) {
        socket->useLoginTimeout();
    }
    const ScopeExit connectionTimeout([socket] {
        if (socket != nullptr) {
            socket->useConnectionTimeout();
        }
    });
    if (checkTtcResult(session_->setAutoCommit(autocommitOff)) != 0) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(initSessionNls());
    // A failed initialisation string or time-zone query fails the connect too, and the caller logs off.
    if (!options.initializationString.empty()) {
        RETURN_IF_FAILED(runInternalSql(options.initializationString));
    }
    return atLeast(connData.serverVersion, OracleVersion::V9) ? readTimeZones() : Status::Ok;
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
    takeSessionBackFromXa();
    // Only a session that the framework counts as connected is logged on: a connect that failed has logged off and
    // detached already, or its line never got as far, and closing the transport is all that is left.
    if (session_ && session_->connected && session.connected) {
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
    serverValues = {};
    autoCommitOption = commitOnExecute;
    // The next session starts with the server's default isolation.
    isolationLevel_ = SQL_TXN_READ_COMMITTED;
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
