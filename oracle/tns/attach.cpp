/*
 * Reaches an Oracle listener and repeats CONNECT until one answer ends the exchange. The address
 * is checked before anything is opened, then the transport is opened, the packet buffers are
 * attached to it, and the CONNECT loop runs over them. A REDIRECT swaps the transport's peer and
 * the address in the settings while the loop goes on, so a later CONNECT or error text names the
 * new server. The steps share the session's link, which holds the socket and the connected flag
 * and takes the failure records. A failure after the address check passes through one clean-up
 * that closes the line.
 */
#include "oracle/tns/attach.h"
#include "oracle/tns/messages.h"
#include "oracle/tns/reply_start.h"

#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "support/base/scope_exit.h"
#include "support/codepage/character_converter.h"
#include "support/errors/catalog.h"
#include "support/errors/errors.h"
#include "support/tls/messages.h"
#include "support/tls/ssl_sock.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace vantorel {

namespace {

// The host, the port and one byte more must fit in this area together. A host of 768 bytes leaves
// 800 - 1 - 768 = 31, and a port must stay below that, so at most 30 characters pass.
constexpr std::size_t hostArea = 800;
constexpr std::size_t longestHost = 768;

struct Address {
    std::string host;
    std::string port;
};

// Gives the position from the start of the text, not from the search start. The cast to unsigned
// char matters because toupper is undefined for negative char values, and the range check keeps
// the start iterator from passing the end.
std::size_t findWithoutCase(std::string_view text, std::string_view key, std::size_t from) {
    const auto equalWithoutCase = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    if (from > text.size()) {
        return std::string_view::npos;
    }
    const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), key.begin(), key.end(),
                                   equalWithoutCase);
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

// The value behind a key, up to the next ")"; false when the key or the ")" is missing.
bool valueOf(std::string_view text, std::string_view key, std::size_t& from, std::string& value) {
    const std::size_t start = findWithoutCase(text, key, from);
    if (start == std::string_view::npos) {
        return false;
    }
    const std::size_t begin = start + key.size();
    const std::size_t end = text.find(')', begin);
    if (end == std::string_view::npos) {
        return false;
    }
    value.assign(text.substr(begin, end - begin));
    // The next search starts at this closing parenthesis, so keys are found only in the order they
    // are asked for. In (HOST=db1)(PORT=1521) the host ends at position 9, and PORT= is then found
    // at 11. On failure neither the position nor the value changes.
    from = end;
    return true;
}

// Works for one attach. The two redirected strings are the storage behind the host and port views
// in the settings after a REDIRECT, so those views must not outlive this object.
class Attach {
public:
    Attach(TTCNetReadBuffer& reader, TTCNetWriteBuffer& writer, TnsConnectSettings& settings)
        : reader_(reader), writer_(writer), link_(reader.link()), settings_(settings) {}

    TTCStatus run();

private:
    TTCStatus checkAddress();
    TTCStatus openTransport();
    TTCStatus open(const Address& address);
    TTCStatus openChecking(const Address& address);
    TTCStatus attachBuffers();
    TTCStatus converse();
    TTCStatus readRedirect(Address& address);
    TTCStatus followRedirect();
    TTCStatus cannotReach();
    TTCStatus notAListener();
    TTCStatus fail(TTCStatus status, std::int32_t message = 0);
    void cleanUp();

    TTCNetReadBuffer& reader_;
    TTCNetWriteBuffer& writer_;
    TnsLink& link_;
    TnsConnectSettings& settings_;
    Address address_;
    std::u16string redirectedHost_;
    std::u16string redirectedPort_;
};

// Flattens every status to Error for the caller. A plain Error without a message adds no record,
// because the step that gave it, such as a descriptor that could not be built, has made its own; a
// second one would hide the cause.
TTCStatus Attach::fail(TTCStatus status, std::int32_t message) {
    if (status != TTCStatus::Error || message != 0) {
        link_.recordFailure({.status = status, .message = message});
    }
    return TTCStatus::Error;
}

TTCStatus Attach::cannotReach() {
    link_.recordFailure({.message = static_cast<std::int32_t>(TnsMessage::CannotReachServer), .connectFailure = true});
    return TTCStatus::Error;
}

// Puts the host and port now in the settings into the catalog text, so after a REDIRECT it names
// the redirected server. A placeholder that the text lacks is passed over. The failure only views
// the local text, which is gone once this method returns.
TTCStatus Attach::notAListener() {
    const CatalogText format = winGetString(TnsMessage::NotAnOracleListener);
    std::u16string text(format.view());
    for (const auto& [place, value] : {std::pair{std::u16string_view(u"%s1"), settings_.host},
                                       std::pair{std::u16string_view(u"%s2"), settings_.port}}) {
        if (const std::size_t at = text.find(place); at != std::u16string::npos) {
            text.replace(at, place.size(), value);
        }
    }
    link_.recordFailure(
        {.message = static_cast<std::int32_t>(TnsMessage::NotAnOracleListener), .text = text, .connectFailure = true});
    return TTCStatus::Error;
}

TTCStatus Attach::checkAddress() {
    if (settings_.host.empty()) {
        return fail(TTCStatus::Error, static_cast<std::int32_t>(TnsMessage::NoHost));
    }
    if (settings_.port.empty()) {
        return fail(TTCStatus::Error, static_cast<std::int32_t>(TnsMessage::NoPort));
    }
    // Four bytes for each UTF-16 unit leave room for multi-byte character sets; the string is cut
    // to the written length afterwards.
    std::string host(settings_.host.size() * 4, '\0');
    std::size_t written = 0;
    const std::int32_t codePage = std::abs(settings_.codePage);
    if (settings_.converter != nullptr) {
        if (failed(settings_.converter->wnUCS2ToAnsi(host, settings_.host, written, codePage))) {
            return TTCStatus::Error;
        }
    } else {
        // Without a converter only the low byte of each unit is kept, which leaves ASCII names
        // unchanged.
        for (const char16_t unit : settings_.host) {
            host[written++] = static_cast<char>(unit);
        }
    }
    host.resize(written);
    // The limit counts converted bytes, not characters, so it can only be tested after the
    // conversion.
    if (host.size() > longestHost) {
        postError(Error::General).appendText(u" Host Name Truncated");
        return TTCStatus::Error;
    }
    if (settings_.port.size() >= hostArea - 1 - host.size()) {
        postError(Error::General).appendText(u" Port too long");
        return TTCStatus::Error;
    }
    address_.host = std::move(host);
    address_.port.clear();
    for (const char16_t unit : settings_.port) {
        address_.port.push_back(static_cast<char>(unit));
    }
    return TTCStatus::Ok;
}

TTCStatus Attach::openTransport() {
    if (!link_.socket) {
        link_.socket = std::make_unique<BaseSocket>(settings_.connection);
    }
    BaseSocket& socket = *link_.socket;
    // A connection takes precedence: its own options choose the transport, and the security
    // options count only without one.
    const Status made = settings_.connection != nullptr ? socket.createTransport()
                        : settings_.security != nullptr ? socket.createSslTransport(*settings_.security)
                                                        : socket.createTcpTransport();
    if (failed(made)) {
        return TTCStatus::Error;
    }
    if (settings_.socketTimeoutSeconds != 0) {
        socket.setTimeout(settings_.socketTimeoutSeconds);
    }
    // Set before the open so that the connect itself runs under the login time-out; a failed
    // attach puts the connection's time-out back in cleanUp.
    socket.useLoginTimeout();
    return open(address_);
}

TTCStatus Attach::open(const Address& address) {
    if (failed(link_.socket->openHostPort(address.host, address.port))) {
        return cannotReach();
    }
    link_.connected = true;
    return TTCStatus::Ok;
}

// After a REDIRECT the configured certificate name still holds; the host that the REDIRECT names is the only other
// name that the new server's certificate may carry.
TTCStatus Attach::openChecking(const Address& address) {
    // attachBuffers has switched error posting off, but the reason for a failed open can only be
    // told from the posted records. Posting is therefore on for the attempts below and off again
    // after them.
    ZoTCPIP& transport = *link_.socket->transport();
    transport.setPostErrors(true);
    const ErrorMark mark;
    bool reached = !failed(link_.socket->openHostPort(address.host, address.port));
    const auto wrongName = [&mark] {
        const auto records = mark.since();
        return std::any_of(records.begin(), records.end(), [](const ErrorPtr& record) {
            return record->messageNumber() == MessageId(TlsMessage::WrongHostName);
        });
    };
    // Only a wrong certificate name earns a second attempt. With an unreachable host, another TLS
    // error or no configured name, the first result stands.
    if (!reached && transport.protocol() == ZoProtocolType::Tls && !settings_.certificateHostName.empty() &&
        wrongName()) {
        // The first attempt's records go before the retry, so a retry that succeeds leaves no
        // stale error behind.
        mark.removeSince();
        auto& secure = static_cast<ZoSSLSock&>(transport);
        // No configured name has the certificate checked against the host that was opened.
        secure.setCertificateHostName({});
        reached = !failed(link_.socket->openHostPort(address.host, address.port));
        // Put back whatever the retry gave, so that another REDIRECT starts again from the
        // configured name.
        secure.setCertificateHostName(settings_.certificateHostName);
    }
    transport.setPostErrors(false);
    if (!reached) {
        return cannotReach();
    }
    link_.connected = true;
    return TTCStatus::Ok;
}

// Needs the transport that openTransport made. The buffers start with the link's SDU as it stands
// before an ACCEPT has settled it. A writer failure keeps its own status, while any reader failure
// is reported as out of memory.
TTCStatus Attach::attachBuffers() {
    CharacterConverter* converter = settings_.converter;
    if (const TTCStatus made = writer_.attach(converter, settings_.codePage, link_.sdu); made != TTCStatus::Ok) {
        return fail(made);
    }
    if (reader_.attach(converter, settings_.codePage, link_.sdu) != TTCStatus::Ok) {
        return fail(TTCStatus::OutOfMemory);
    }
    // Network failures arrive as the engine's statuses, recorded on the session.
    link_.socket->transport()->setPostErrors(false);
    return TTCStatus::Ok;
}

// The answer is a two-byte length and then that many bytes of address text. The text must hold
// HOST= and, behind it, PORT=; otherwise protocolError closes the line.
TTCStatus Attach::readRedirect(Address& address) {
    std::uint16_t length = 0;
    ignoreOutcome(reader_.getUb2(length));
    std::string text(length, '\0');
    if (const TTCStatus read = reader_.getBytes(writableBytesOf(text.data(), text.size())); read != TTCStatus::Ok) {
        return fail(read);
    }
    std::size_t from = 0;
    if (!valueOf(text, "HOST=", from, address.host) || !valueOf(text, "PORT=", from, address.port)) {
        ignoreOutcome(link_.protocolError());
        return TTCStatus::Error;
    }
    // A longer port is cut to 20 characters, not refused.
    address.port.resize(std::min(address.port.size(), TnsConnectSettings::maxRedirectPortLength));
    return TTCStatus::Ok;
}

// The answer must be read in full before the pipe closes, because it arrives on the old line. The
// link counts as not connected until the new server has been reached.
TTCStatus Attach::followRedirect() {
    Address address;
    RETURN_IF_FAILED(readRedirect(address));
    link_.connected = false;
    if (failed(link_.socket->transport()->closePipe())) {
        return fail(TTCStatus::ConnectionLost);
    }
    RETURN_IF_FAILED(openChecking(address));
    // The next CONNECT names the new address.
    redirectedHost_.assign(address.host.begin(), address.host.end());
    redirectedPort_.assign(address.port.begin(), address.port.end());
    // The settings hold views, so they are pointed at the strings anew after each change; a second
    // REDIRECT may have moved the storage.
    settings_.host = redirectedHost_;
    settings_.port = redirectedPort_;
    address_ = std::move(address);
    return TTCStatus::Ok;
}

// With 16 replies allowed, the loop sends at most 17 CONNECTs. A REDIRECT or RESEND to the
// seventeenth is still handled, but then the loop runs out and the attach ends as a protocol
// error.
TTCStatus Attach::converse() {
    bool renegotiated = false;
    // Each REDIRECT or RESEND asks for one more CONNECT; the one after the last that is allowed must be accepted.
    for (int answers = 0; answers <= TnsConnectSettings::maxReplies; ++answers) {
        if (const TTCStatus built = sendConnect(writer_, settings_); built != TTCStatus::Ok) {
            return fail(built);
        }
        reader_.resetForReply();
        TnsReplyStart reply(reader_, writer_);
        if (failed(reply.send())) {
            link_.markLatestAsConnectFailure();
            return TTCStatus::Error;
        }
        // A peer that closes the line or answers with something that is no TNS packet is some other server.
        const TTCStatus first = reader_.readPacket();
        if (first == TTCStatus::ConnectionLost || first == TTCStatus::ProtocolError) {
            return notAListener();
        }
        // A plain Error is taken as recorded already; other statuses get their record here, which
        // the next step then marks as a connection failure.
        if (first != TTCStatus::Ok && first != TTCStatus::Error) {
            ignoreOutcome(link_.fail(first));
        }
        if (first != TTCStatus::Ok || failed(reply.receiveFirstPacket(true))) {
            link_.markLatestAsConnectFailure();
            return TTCStatus::Error;
        }
        switch (reader_.packetType()) {
        case TnsPacketType::Accept:
            return reply.readAccept();
        case TnsPacketType::Resend:
            // Under TLS without a forced port redirect, a RESEND asks for the TLS handshake to be
            // run again before the next CONNECT. In other cases the CONNECT is simply repeated on
            // the same line.
            if (settings_.tlsInUse && !settings_.forcePortRedirect) {
                if (renegotiated) {
                    return TTCStatus::Ok;
                }
                renegotiated = (reader_.packetFlags() & tnsResendFlagTlsRenegotiated) != 0;
                if (failed(link_.socket->startSsl())) {
                    return TTCStatus::Error;
                }
            }
            break;
        case TnsPacketType::Redirect:
            RETURN_IF_FAILED(followRedirect());
            break;
        default:
            ignoreOutcome(link_.protocolError(static_cast<std::int32_t>(TnsMessage::UnexpectedConnectReply)));
            return TTCStatus::Error;
        }
    }
    ignoreOutcome(link_.protocolError());
    return TTCStatus::Error;
}

// The socket object stays in the link with its transport closed, and openTransport uses it again
// in a later attach.
void Attach::cleanUp() {
    link_.breakLine();
    if (link_.socket) {
        link_.socket->useConnectionTimeout();
    }
}

// A bad address returns before anything is opened, so it needs no clean-up.
TTCStatus Attach::run() {
    RETURN_IF_FAILED(checkAddress());
    // A REDIRECT names the address of the CONNECTs that follow it; the configured one is the caller's again after.
    const ScopeExit restore([this, host = settings_.host, port = settings_.port] {
        // Without this the caller would be left with views into this object's strings, which are
        // destroyed when tnsAttach returns.
        settings_.host = host;
        settings_.port = port;
    });
    // Wrapping the steps in one lambda lets an early return from any of them still reach the
    // clean-up below.
    const auto outcome = [this] {
        RETURN_IF_FAILED(openTransport());
        RETURN_IF_FAILED(attachBuffers());
        return converse();
    }();
    if (outcome != TTCStatus::Ok) {
        cleanUp();
    }
    return outcome;
}

} // namespace

TTCStatus tnsAttach(TTCNetReadBuffer& reader, TTCNetWriteBuffer& writer, TnsConnectSettings& settings) {
    return Attach(reader, writer, settings).run();
}

} // namespace vantorel
