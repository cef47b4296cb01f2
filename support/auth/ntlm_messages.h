#pragma once

// The three messages of NTLM (MS-NLMP, section 2.2.1), as far as a client writes and reads them.

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/text/string.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vantorel {

enum class NtlmFlag : std::uint32_t {
    Unicode = 0x00000001,
    Oem = 0x00000002,
    RequestTarget = 0x00000004,
    Sign = 0x00000010,
    Seal = 0x00000020,
    Datagram = 0x00000040,
    LmKey = 0x00000080,
    Ntlm = 0x00000200,
    Anonymous = 0x00000800,
    OemDomainSupplied = 0x00001000,
    OemWorkstationSupplied = 0x00002000,
    AlwaysSign = 0x00008000,
    TargetTypeDomain = 0x00010000,
    TargetTypeServer = 0x00020000,
    ExtendedSessionSecurity = 0x00080000,
    Identify = 0x00100000,
    RequestNonNtSessionKey = 0x00400000,
    TargetInfo = 0x00800000,
    Version = 0x02000000,
    Keys128 = 0x20000000,
    KeyExchange = 0x40000000,
    Keys56 = 0x80000000,
};

/// Appends the protocol's name of each flag that is set, from the highest down, each with a vertical bar behind it.
Status concatNegotiateFlags(std::uint32_t flags, ZoStringW& text);

using NtlmNonce = std::array<std::byte, 8>;

// `getBytes` fails for a message that does not fit the output, and for a field too long for its 16-bit length.

struct NTLMNegotiateMessage {
    std::u16string_view domain;
    std::u16string_view workstation;

    Status getBytes(ByteSpan output, std::size_t& length) const;
};

struct NTLMChallengeMessage {
    std::uint32_t flags = 0;
    NtlmNonce serverChallenge{};
    ByteView targetInformation; ///< lies in the parsed bytes; empty when the server sent none

    /// Checks the whole message, also the fields that are not kept.
    Status parseBytes(ByteView message);

    bool has(NtlmFlag flag) const { return (flags & static_cast<std::uint32_t>(flag)) != 0; }

    /// The flags to answer with. It fails when the server asks for a form of the protocol that this client lacks.
    Status getFlags(std::uint32_t& authenticateFlags) const;
};

struct NTLMAuthenticateMessage {
    std::uint32_t flags = 0;
    ByteView lmResponse;
    ByteView ntResponse;
    std::u16string_view domain;
    std::u16string_view user;
    std::u16string_view workstation;
    ByteView encryptedSessionKey;

    Status getBytes(ByteSpan output, std::size_t& length) const;
};

} // namespace vantorel
