#pragma once

// The two records that open a session, PRELOGIN and LOGIN7, as the driver fills them.

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vantorel {

/// The ENCRYPTION byte of PRELOGIN, in the request and in the server's answer.
enum class PreloginEncryption : std::uint8_t { Off = 0, On = 1, NotSupported = 2, Required = 3 };

using TraceGuid = std::array<std::byte, 16>;

struct PreloginRequest {
    static constexpr std::size_t size = 80;

    PreloginEncryption encryption = PreloginEncryption::NotSupported;
    std::uint32_t threadId = 0;
    TraceGuid connectionId{};
    TraceGuid activityId{};
    std::uint32_t activitySequence = 0;
};

std::array<std::byte, PreloginRequest::size> buildPrelogin(const PreloginRequest& request);

/// A random id of version 4, drawn from the driver's own generator: the application's `rand` stays as it was.
TraceGuid makeRandomGuid();

/// Bytes that are wiped when they go.
class SecretBytes {
public:
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    std::vector<std::byte>& bytes() { return bytes_; }
    ByteView view() const { return bytes_; }
    void wipe();

private:
    std::vector<std::byte> bytes_;
};

struct Login7Request {
    std::uint32_t tdsVersion = 0;
    std::uint32_t packetSize = 0;
    std::uint32_t clientProcessId = 0;
    /// Minutes west of UTC.
    std::int32_t clientTimeZone = 0;
    std::u16string_view hostName;
    std::u16string_view userName;
    /// In clear; the record carries it obfuscated.
    std::u16string_view password;
    std::u16string_view applicationName;
    std::u16string_view serverName;
    std::u16string_view language;
    std::u16string_view database;
    /// Also marks the login as integrated.
    ByteView sspi;
};

/// Fails, naming the option and its limit, when a text is longer than its field of the record may be.
Status checkLogin7Fields(const Login7Request& request);

/// Fails when a text is too long for its field, or the SSPI data for the record's 16-bit lengths.
Status buildLogin7(const Login7Request& request, SecretBytes& record);

} // namespace vantorel
