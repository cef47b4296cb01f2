#include "support/auth/ntlm_messages.h"

#include "support/auth/field_reader.h"
#include "support/auth/messages.h"
#include "support/errors/errors.h"

#include <initializer_list>
#include <limits>

namespace vantorel {
namespace {

using enum NtlmFlag;

template <typename... Flags>
constexpr std::uint32_t flagSet(Flags... flags) {
    return (static_cast<std::uint32_t>(flags) | ...);
}

constexpr std::uint32_t commonFlags = flagSet(Unicode, RequestTarget, Sign, Seal, Ntlm, AlwaysSign,
                                              ExtendedSessionSecurity, Version, Keys128, KeyExchange);
constexpr std::uint32_t negotiateFlags =
    commonFlags | flagSet(Oem, LmKey, OemDomainSupplied, OemWorkstationSupplied, Keys56);

enum class MessageType : std::uint32_t { Negotiate = 1, Challenge = 2, Authenticate = 3 };

constexpr std::string_view signature("NTLMSSP\0", 8);
constexpr std::size_t negotiateHeaderSize = 40;
constexpr std::size_t authenticateHeaderSize = 72;

constexpr std::uint8_t protocolRevision = 15;
/// Version 5.1, build 2600, three reserved bytes and the revision.
constexpr std::array<std::uint8_t, 8> versionField{5, 1, 2600 % 256, 2600 / 256, 0, 0, 0, protocolRevision};

enum class AttributeId : std::uint16_t { End = 0, SingleHost = 8, LastKnown = 10 };

/// Writes a header from the front, and the payload of each field behind the header.
class MessageWriter {
public:
    MessageWriter(ByteSpan output, MessageType type, std::size_t headerSize)
        : output_(output), payloadEnd_(headerSize), fits_(headerSize <= output.size()) {
        writeBytes(bytesOf(signature));
        write(type);
    }

    template <typename Value>
    void write(const Value& value) {
        writeBytes(bytesOf(&value, sizeof value));
    }

    /// Gives the field's description, for the header.
    std::array<std::uint16_t, 4> addPayload(ByteView bytes) {
        fits_ = fits_ && bytes.size() <= std::numeric_limits<std::uint16_t>::max() &&
                bytes.size() <= output_.size() - payloadEnd_;
        if (!fits_) {
            return {};
        }
        const auto length = static_cast<std::uint16_t>(bytes.size());
        std::array<std::uint16_t, 4> description{length, length};
        storeLittleEndian<std::uint32_t>(&description[2], static_cast<std::uint32_t>(payloadEnd_));
        copyBytes(output_.data() + payloadEnd_, bytes);
        payloadEnd_ += bytes.size();
        return description;
    }

    Status finish(std::size_t& length) const {
        if (!fits_) {
            return fail(AuthMessage::TokenDoesNotFit);
        }
        length = payloadEnd_;
        return Status::Ok;
    }

private:
    void writeBytes(ByteView bytes) {
        if (fits_) {
            copyBytes(output_.data() + headerEnd_, bytes);
            headerEnd_ += bytes.size();
        }
    }

    ByteSpan output_;
    std::size_t headerEnd_ = 0;
    std::size_t payloadEnd_;
    bool fits_;
};

struct PayloadField {
    std::uint16_t length;
    std::uint32_t offset;
};

PayloadField readPayloadField(AuthFieldReader& reader) {
    const auto length = reader.readLittleEndian<std::uint16_t>();
    reader.skip(sizeof length);
    return {length, reader.readLittleEndian<std::uint32_t>()};
}

Status findPayload(ByteView message, PayloadField field, ByteView& payload) {
    AuthFieldReader reader(message);
    reader.skip(field.offset);
    payload = reader.readBytes(field.length);
    return reader.cutAt() ? fail(AuthMessage::NtlmChallengeTruncated) : Status::Ok;
}

Status checkAttributes(ByteView attributes) {
    for (AuthFieldReader reader(attributes);;) {
        const auto id = AttributeId{reader.readLittleEndian<std::uint16_t>()};
        const auto length = reader.readLittleEndian<std::uint16_t>();
        if (reader.cutAt()) {
            return fail(AuthMessage::NtlmChallengeTruncated);
        }
        if (id == AttributeId::End) {
            return Status::Ok;
        }
        if (id == AttributeId::SingleHost) {
            return fail(AuthMessage::NtlmSingleHostData);
        }
        if (id > AttributeId::LastKnown) {
            return fail(AuthMessage::NtlmUnknownAttribute, static_cast<std::uint16_t>(id));
        }
        reader.skip(length);
    }
}

} // namespace

Status concatNegotiateFlags(std::uint32_t flags, ZoStringW& text) {
    static constexpr std::pair<NtlmFlag, std::string_view> names[] = {
        {Keys56, "NEGOTIATE_56"},
        {KeyExchange, "NEGOTIATE_KEY_EXCH"},
        {Keys128, "NEGOTIATE_128"},
        {Version, "NEGOTIATE_VERSION"},
        {TargetInfo, "NEGOTIATE_TARGET_INFO"},
        {RequestNonNtSessionKey, "REQUEST_NON_NT_SESSION_KEY"},
        {Identify, "NEGOTIATE_IDENTIFY"},
        {ExtendedSessionSecurity, "NEGOTIATE_EXTENDED_SESSIONSECURITY"},
        {TargetTypeServer, "TARGET_TYPE_SERVER"},
        {TargetTypeDomain, "TARGET_TYPE_DOMAIN"},
        {AlwaysSign, "NEGOTIATE_ALWAYS_SIGN"},
        {OemWorkstationSupplied, "NEGOTIATE_OEM_WORKSTATION_SUPPLIED"},
        {OemDomainSupplied, "NEGOTIATE_OEM_DOMAIN_SUPPLIED"},
        {Anonymous, "NEGOTIATE_ANONYMOUS"},
        {Ntlm, "NEGOTIATE_NTLM"},
        {LmKey, "NEGOTIATE_LM_KEY"},
        {Datagram, "NEGOTIATE_DATAGRAM"},
        {Seal, "NEGOTIATE_SEAL"},
        {Sign, "NEGOTIATE_SIGN"},
        {RequestTarget, "REQUEST_TARGET"},
        {Oem, "NEGOTIATE_OEM"},
        {Unicode, "NEGOTIATE_UNICODE"},
    };
    for (const auto& [flag, name] : names) {
        if ((flags & flagSet(flag)) != 0) {
            RETURN_IF_FAILED(text.concatAll(name, u'|'));
        }
    }
    return Status::Ok;
}

Status NTLMNegotiateMessage::getBytes(ByteSpan output, std::size_t& length) const {
    MessageWriter writer(output, MessageType::Negotiate, negotiateHeaderSize);
    writer.write(negotiateFlags);
    writer.write(writer.addPayload(bytesOf(domain)));
    writer.write(writer.addPayload(bytesOf(workstation)));
    writer.write(versionField);
    return writer.finish(length);
}

Status NTLMAuthenticateMessage::getBytes(ByteSpan output, std::size_t& length) const {
    MessageWriter writer(output, MessageType::Authenticate, authenticateHeaderSize);
    for (const ByteView field :
         {lmResponse, ntResponse, bytesOf(domain), bytesOf(user), bytesOf(workstation), encryptedSessionKey}) {
        writer.write(writer.addPayload(field));
    }
    writer.write(flags);
    writer.write(versionField);
    return writer.finish(length);
}

Status NTLMChallengeMessage::parseBytes(ByteView message) {
    AuthFieldReader reader(message);
    const std::string_view start = charsOf(reader.readBytes(signature.size()));
    const auto type = MessageType{reader.readLittleEndian<std::uint32_t>()};
    if (!reader.cutAt() && (!start.starts_with(signature.data()) || type != MessageType::Challenge)) {
        return fail(AuthMessage::NtlmBadChallenge);
    }
    const PayloadField targetNameField = readPayloadField(reader);
    flags = reader.readLittleEndian<std::uint32_t>();
    copyBytes(serverChallenge.data(), reader.readBytes(serverChallenge.size()));
    reader.skip(sizeof(std::uint64_t)); // reserved
    const PayloadField targetInformationField = readPayloadField(reader);
    const ByteView version = reader.readBytes(versionField.size());
    if (reader.cutAt()) {
        return fail(AuthMessage::NtlmChallengeTruncated);
    }
    if (version.back() != std::byte{protocolRevision}) {
        return fail(AuthMessage::NtlmBadChallenge);
    }

    ByteView targetName;
    RETURN_IF_FAILED(findPayload(message, targetNameField, targetName));
    targetInformation = {};
    if (!has(TargetInfo)) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(findPayload(message, targetInformationField, targetInformation));
    return checkAttributes(message.subspan(targetInformationField.offset));
}

Status NTLMChallengeMessage::getFlags(std::uint32_t& authenticateFlags) const {
    struct Rule {
        NtlmFlag flag;
        bool mustBeSet;
        AuthMessage complaint;
    };
    static constexpr Rule rules[] = {
        {KeyExchange, true, AuthMessage::NtlmNoKeyExchange},
        {Keys128, true, AuthMessage::NtlmNo128BitKeys},
        {RequestNonNtSessionKey, false, AuthMessage::NtlmLanManagerRequested},
        {Identify, false, AuthMessage::NtlmIdentifyRequested},
        {ExtendedSessionSecurity, true, AuthMessage::NtlmNoSessionSecurity},
        {Anonymous, false, AuthMessage::NtlmAnonymousRequested},
        {LmKey, false, AuthMessage::NtlmLanManagerRequested},
    };
    for (const Rule& rule : rules) {
        if (has(rule.flag) != rule.mustBeSet) {
            return fail(rule.complaint);
        }
    }
    authenticateFlags = commonFlags | flagSet(TargetInfo) | (flags & flagSet(Keys56));
    return Status::Ok;
}

} // namespace vantorel
