#include "tds/connection/address_resolution.h"

#include "framework/diag/errors.h"
#include "support/codepage/unicode_forms.h"
#include "support/text/decimal.h"
#include "support/tls/ssl_sock.h"
#include "tds/connection/messages.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel {
namespace {

/// The SQL Server Resolution Protocol's requests: all instances of a host, or one by name.
enum class BrowserRequest : std::uint8_t { AllInstances = 3, OneInstance = 4 };

constexpr std::size_t shortestRequest = 12;
constexpr std::size_t largestReply = 4095;
/// The type byte and the 16-bit length in front of the reply's text.
constexpr std::size_t replyHeaderSize = 3;
constexpr std::chrono::milliseconds browserWait{1000};
/// Keeps OpenSSL from inserting empty record fragments, which some servers cannot take.
constexpr std::uint32_t noEmptyFragments = 0x00000800;
constexpr std::size_t hostNameCapacity = 1024;
constexpr std::size_t hostEntryWorkSize = 2048;
/// What a resolution without an address is reported as.
constexpr int noAddressCode = 666;

using GetAddrInfo = int(const char*, const char*, const addrinfo*, addrinfo**);
using FreeAddrInfo = void(addrinfo*);

struct AddressInfoBinding {
    std::once_flag once;
    GetAddrInfo* getAddrInfo = nullptr;
    FreeAddrInfo* freeAddrInfo = nullptr;
    /// Set only once both are found, so a resolution that races the binding takes the older path.
    std::atomic<bool> available = false;
};

AddressInfoBinding& addressInfoBinding() {
    static AddressInfoBinding binding;
    return binding;
}

/// The host names of this machine and of servers are given to the resolver in UTF-8.
bool toUtf8(std::u16string_view text, std::string& converted) {
    converted.assign(text.size() * 3 + 1, '\0');
    const ZoConvertResult result = wnUTF16ToUTF8ReqLen(converted, text);
    if (failed(result.code) || result.written >= converted.size()) {
        return false;
    }
    converted.resize(result.written);
    return true;
}

/// Instance names are plain ASCII in practice; anything else cannot match one.
std::string narrowInstanceName(std::u16string_view name) {
    std::string narrow;
    for (const char16_t unit : name) {
        narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return narrow;
}

Status failResolution(std::string_view call, std::optional<int> code) {
    auto& error = postError(Error::General);
    error.appendText(std::string_view(" MapHostNameToAddress"));
    error.appendText(call);
    if (code) {
        error.appendText(std::string_view(" "));
        error.appendText(std::to_string(*code));
    }
    return Status::Failed;
}

Status failBrowserCall(std::string_view call, int systemError) {
    auto& error = postError(Error::General);
    error.appendText(" " + std::string(call) + " failed: " + std::to_string(systemError));
    return Status::Failed;
}

void setBrowserPort(sockaddr* address) {
    if (address->sa_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(browserPort);
    } else if (address->sa_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(browserPort);
    }
}

Status resolveWithAddressInfo(const std::string& host, SocketAddress& address) {
    const AddressInfoBinding& binding = addressInfoBinding();
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (binding.getAddrInfo(host.c_str(), nullptr, &hints, &results) != 0) {
        return failResolution(" getaddrinfo", std::nullopt);
    }
    if (results == nullptr) {
        return failResolution(" res is NULL", std::nullopt);
    }
    const bool fits = results->ai_addrlen <= SocketAddress::capacity;
    if (fits) {
        std::memcpy(address.bytes.data(), results->ai_addr, results->ai_addrlen);
        address.length = static_cast<std::uint32_t>(results->ai_addrlen);
        setBrowserPort(reinterpret_cast<sockaddr*>(address.bytes.data()));
    }
    binding.freeAddrInfo(results);
    return fits ? Status::Ok : failResolution(" getaddrinfo", std::nullopt);
}

Status resolveWithHostEntry(const std::string& host, SocketAddress& address) {
    hostent entry{};
    hostent* result = nullptr;
    std::array<char, hostEntryWorkSize> work{};
    int code = 0;
    const int outcome = ::gethostbyname_r(host.c_str(), &entry, work.data(), work.size(), &result, &code);
    // A result that comes with error 1 is a success all the same.
    if (outcome != 0 && !(result != nullptr && code == 1)) {
        return failResolution(" gethostbyname_r", code);
    }
    if (result == nullptr || result->h_addr_list == nullptr || result->h_addr_list[0] == nullptr ||
        result->h_addrtype != AF_INET) {
        return failResolution(" gethostbyname_r", noAddressCode);
    }
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(browserPort);
    std::memcpy(&ipv4.sin_addr, result->h_addr_list[0], sizeof ipv4.sin_addr);
    std::memcpy(address.bytes.data(), &ipv4, sizeof ipv4);
    address.length = sizeof ipv4;
    return Status::Ok;
}

/// Closes the datagram socket on every way out.
class DatagramSocket {
public:
    explicit DatagramSocket(int family) : descriptor_(::socket(family, SOCK_DGRAM, 0)) {}
    ~DatagramSocket() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

std::string browserRequest(std::u16string_view instance) {
    std::string request;
    if (!instance.empty() && instance.front() != u'*') {
        request += static_cast<char>(BrowserRequest::OneInstance);
        request += narrowInstanceName(instance);
    } else {
        request += static_cast<char>(BrowserRequest::AllInstances);
    }
    if (request.size() < shortestRequest) {
        request.resize(shortestRequest, '\0');
    }
    return request;
}

/// Whom a lookup asks, for the message of a browser that stays silent.
struct BrowserQuery {
    std::u16string_view host;
    std::u16string_view instance;
};

/// Waits for the answer within the browser's second, also across signals.
Status awaitReply(int descriptor, const BrowserQuery& query) {
    const auto deadline = std::chrono::steady_clock::now() + browserWait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{.fd = descriptor, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0) {
            return Status::Ok;
        }
        if (ready == 0) {
            return fail(Error::Timeout, SswpOptionMessage::BrowserDidNotAnswer, query.host, query.instance);
        }
        if (errno != EINTR) {
            return failBrowserCall("select", errno);
        }
    }
}

Status askBrowser(const SocketAddress& address, const BrowserQuery& query, std::string& reply) {
    const std::string request = browserRequest(query.instance);
    const auto* target = reinterpret_cast<const sockaddr*>(address.bytes.data());
    const DatagramSocket socket(target->sa_family);
    if (socket.descriptor() < 0) {
        return failBrowserCall("socket", errno);
    }
    if (::sendto(socket.descriptor(), request.data(), request.size(), MSG_NOSIGNAL, target, address.length) < 0) {
        return failBrowserCall("sendTo", errno);
    }
    RETURN_IF_FAILED(awaitReply(socket.descriptor(), query));
    reply.assign(largestReply, '\0');
    ssize_t received = -1;
    do {
        received = ::recvfrom(socket.descriptor(), reply.data(), reply.size(), 0, nullptr, nullptr);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return failBrowserCall("recvfrom", errno);
    }
    reply.resize(static_cast<std::size_t>(received));
    return Status::Ok;
}

/// The reply's text holds "tcp;" and the port among the instance's properties.
Status findTcpPort(std::string_view reply, std::uint16_t& port) {
    constexpr std::string_view tcpProperty = ";tcp;";
    // A reply too short for its header carries no text at all.
    const std::string_view text = reply.size() > replyHeaderSize ? reply.substr(replyHeaderSize) : std::string_view();
    const std::size_t found = text.find(tcpProperty);
    if (found == text.npos) {
        auto& error = postError(Error::General);
        error.appendText(std::string_view(" not TCP/IP"));
        error.appendText(text.substr(0, text.find('\0')));
        return Status::Failed;
    }
    std::string_view digits = text.substr(found + tcpProperty.size());
    digits = digits.substr(0, digits.find(';'));
    return convert(digits, &port);
}

} // namespace

bool bindAddressInfo() {
    AddressInfoBinding& binding = addressInfoBinding();
    std::call_once(binding.once, [&binding] {
        void* program = ::dlopen(nullptr, RTLD_LAZY);
        if (program == nullptr) {
            return;
        }
        binding.getAddrInfo = reinterpret_cast<GetAddrInfo*>(::dlsym(program, "getaddrinfo"));
        binding.freeAddrInfo = reinterpret_cast<FreeAddrInfo*>(::dlsym(program, "freeaddrinfo"));
        binding.available = binding.getAddrInfo != nullptr && binding.freeAddrInfo != nullptr;
    });
    return binding.available;
}

Status resolveHostAddress(std::u16string_view host, SocketAddress& address) {
    std::string narrow;
    if (!toUtf8(host, narrow)) {
        return failResolution("", std::nullopt);
    }
    return bindAddressInfo() ? resolveWithAddressInfo(narrow, address) : resolveWithHostEntry(narrow, address);
}

Status lookupInstancePort(std::u16string_view hostText, std::size_t backslash, std::uint16_t& port) {
    SocketAddress address;
    RETURN_IF_FAILED(resolveHostAddress(hostText.substr(0, backslash), address));
    std::string reply;
    const BrowserQuery query{.host = hostText.substr(0, backslash), .instance = hostText.substr(backslash + 1)};
    RETURN_IF_FAILED(askBrowser(address, query, reply));
    return findTcpPort(reply, port);
}

Status chooseServerEndpoint(const SswpOptions& options, const TdsServerState& server, ServerEndpoint& endpoint) {
    // A routed login goes where the first server sent it, with no browser in between.
    if (!server.routingServer.empty()) {
        endpoint = {server.routingServer, server.routingPort};
        return Status::Ok;
    }
    if (const std::size_t backslash = options.host.find(u'\\'); backslash != std::u16string::npos) {
        endpoint.host = options.host.substr(0, backslash);
        return lookupInstancePort(options.host, backslash, endpoint.port);
    }
    endpoint.host = options.host;
    return convert(std::u16string_view(options.port), &endpoint.port);
}

Status openServerTransport(BaseConnection& connection, BaseSocket& socket, const SswpOptions& options,
                           const ServerEndpoint& endpoint) {
    RETURN_IF_FAILED(socket.createTransport());
    socket.useLoginTimeout();
    if (connection.options.security.openSslOptions == 0 && socket.transport()->protocol() == ZoProtocolType::Tls) {
        static_cast<ZoSSLSock*>(socket.transport())->tlsSettings().sslOptions |= noEmptyFragments;
    }
    ZoNetStatus opened = ZoNetStatus::Ok;
    if (options.serverPrincipalName.empty()) {
        opened = socket.openW(endpoint.host, endpoint.port);
    } else {
        const std::string port = std::to_string(endpoint.port);
        opened =
            socket.openHostPortW(endpoint.host, std::u16string(port.begin(), port.end()), options.serverPrincipalName);
    }
    return opened == ZoNetStatus::Ok ? Status::Ok : Status::Failed;
}

Status recordClientIdentity(std::u16string& hostName, std::uint32_t& processId) {
    if (hostName.empty()) {
        std::array<char, hostNameCapacity> name{};
        if (::gethostname(name.data(), name.size() - 1) != 0) {
            name[0] = '\0';
        }
        const std::string_view text(name.data());
        hostName.assign(text.size() + 1, u'\0');
        const ZoConvertResult result = wnUTF8ToUTF16ReqLen(hostName, text);
        if (failed(result.code) || result.written >= hostName.size()) {
            hostName.clear();
            return fail(Error::General);
        }
        hostName.resize(result.written);
    }
    processId = static_cast<std::uint32_t>(::getpid());
    return Status::Ok;
}

} // namespace vantorel
