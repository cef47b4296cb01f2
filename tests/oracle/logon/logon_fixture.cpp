#include "tests/oracle/logon/logon_fixture.h"

#include "tests/harness/hex.h"

namespace vantorel::test {

namespace {

constexpr MemoryBufferKey testKey = {std::byte{0x13}, std::byte{0x57}, std::byte{0x9B}, std::byte{0xDF},
                                     std::byte{0x02}, std::byte{0x46}, std::byte{0x8A}, std::byte{0xCE}};

// Narrows each UTF-16 unit to one char, so only ASCII comes through unchanged.
std::string narrow(std::u16string_view text) {
    return {text.begin(), text.end()};
}

} // namespace

TTCStatus LogonTest::attach(std::u16string_view user, std::u16string_view password) {
    // A server that the test started with its own settings is kept; otherwise one with default
    // settings is started.
    if (!server) {
        startServer();
    }
    host_.assign(server->host().begin(), server->host().end());
    const std::string port = std::to_string(server->port());
    port_.assign(port.begin(), port.end());
    data.connect.converter = &converter;
    data.connect.host = host_;
    data.connect.port = port_;
    data.connect.serviceName = u"ORCL";
    // A reply that never comes fails the test instead of hanging it.
    data.connect.socketTimeoutSeconds = 5;
    data.connect.authenticationMethod = static_cast<std::int32_t>(data.authenticationMethod);
    // One non-empty list is enough, and a list such as {17, 0} counts as well.
    data.connect.nativeServicesRequested = !data.encryptionTypes.empty() || !data.integrityTypes.empty();
    // This must be the key that the two set calls below are given.
    data.credentialKey = testKey;
    if (failed(data.userName.set(user, testKey)) || failed(data.password.set(password, testKey))) {
        return TTCStatus::OutOfMemory;
    }
    // Replaces the session of an earlier logon. The handler is shared between sessions, so old
    // records stay until a test clears them.
    session = std::make_unique<TTCServer>(&handler, 0, 0);
    return session->serverAttach(data);
}

TTCStatus LogonTest::logOn(std::u16string_view user, std::u16string_view password, LogonKind kind) {
    if (const TTCStatus attached = attach(user, password); failed(attached)) {
        return attached;
    }
    return session->beginSession(kind);
}

std::string LogonTest::latest() {
    // Only for the message of a failed assertion: it empties the handler.
    std::string text;
    if (handler.getLatestError() == nullptr) {
        text = "no record";
    }
    // The same record comes back until it is dropped, so the drop at the end of the body is what
    // lets the loop finish.
    for (const TTCError* error = handler.getLatestError(); error != nullptr; error = handler.getLatestError()) {
        text += "[status " + std::to_string(error->status) + ", message " + std::to_string(error->messageNumber) +
                ": " + narrow(error->getText()) + "] ";
        handler.dropLatestError();
    }
    text += "; thread: " + errors.describe();
    // There is no session yet when attaching failed before one was made.
    if (session) {
        text += "; last packet: " + hexFromBytes(session->readBuffer.packet());
    }
    if (server) {
        for (OracleRequest& request : server->takeRequests()) {
            requests.push_back(std::move(request));
        }
        text += "; the server saw:";
        for (const OracleRequest& request : requests) {
            // A request of kind "call" with text "commit" reads "call(commit)".
            text += " " + request.kind + (request.text.empty() ? "" : "(" + request.text + ")");
            if (request.kind == "services" || request.kind == "malformed") {
                for (const auto& [name, value] : request.fields) {
                    text += " " + name + "=" + value;
                }
                text += " payload " + hexFromBytes(bytesOf(std::string_view(request.payload)));
            }
        }
        for (const std::string& violation : server->takeViolations()) {
            text += "; violation: " + violation;
        }
    }
    return text;
}

// Leaves the record in place and gives 0 when there is none; call it before latest(), which drops
// the records.
std::int32_t LogonTest::latestMessage() const {
    const TTCError* error = handler.getLatestError();
    return error != nullptr ? error->messageNumber : 0;
}

std::int32_t LogonTest::latestStatus() const {
    const TTCError* error = handler.getLatestError();
    return error != nullptr ? error->status : 0;
}

std::optional<OracleRequest> LogonTest::findRequest(std::string_view match) {
    for (OracleRequest& request : server->takeRequests()) {
        requests.push_back(std::move(request));
    }
    // Searched from the newest back, so a repeated request gives its last occurrence. Requests of
    // earlier logons match too unless the test has cleared the list.
    for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
        if (request->kind == match || request->text == match) {
            return *request;
        }
    }
    return std::nullopt;
}

} // namespace vantorel::test
