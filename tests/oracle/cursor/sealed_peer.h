#pragma once

#include "oracle/tns/net_buffer.h"
#include "support/crypto/library_ciphers.h"
#include "tests/oracle/tns/loopback_line.h"

#include <optional>
#include <string>
#include <utility>

namespace vantorel::test {

/// A played server's side of a session whose DATA packets carry a SHA-1 digest: it checks the client's packets with
/// a reader of its own and seals its replies as a server does.
class SealedPeer {
public:
    static constexpr std::uint16_t sdu = 2048;

    /// Seals the client's session, whose packets `clientWriter` sends, and the peer's own streams with the same keys.
    Status seal(TnsLink& client, TTCNetWriteBuffer& clientWriter) {
        for (auto [stream, key] : {std::pair{&clientSend, "integr"},
                                   {&serverReceive, "integr"},
                                   {&serverSend, "answer"},
                                   {&clientReceive, "answer"}}) {
            RETURN_IF_FAILED(stream->setCipherStrength(48).initialize());
            RETURN_IF_FAILED(stream->SetKey(bytesOf(key, 6), CipherDir::Encrypt));
        }
        client.transform = {TnsEncryption::None, TnsIntegrity::Sha1, nullptr, nullptr, &clientSend, &clientReceive};
        clientWriter.reserveTrailer();
        server.transform = {TnsEncryption::None, TnsIntegrity::Sha1, nullptr, nullptr, &serverSend, &serverReceive};
        if (reader.attach(nullptr, 4, sdu) != TTCStatus::Ok || writer.attach(nullptr, 4, sdu) != TTCStatus::Ok) {
            return Status::Failed;
        }
        return Status::Ok;
    }

    /// Checks one whole packet of the client (header included); its payload after the data flags, or nothing when
    /// the digest is refused.
    std::optional<std::string> check(const std::string& packet) {
        line.peer().send(packet);
        if (reader.readPacket() != TTCStatus::Ok || reader.skip(2) != TTCStatus::Ok) {
            return std::nullopt;
        }
        std::string payload;
        for (std::size_t left = reader.length() - reader.position(); left != 0; --left) {
            std::uint8_t byte = 0;
            ignoreOutcome(reader.getUb1(byte));
            payload += static_cast<char>(byte);
        }
        return payload;
    }

    /// A reply of these TTC bytes in one sealed DATA packet, header included.
    std::string sealed(const std::string& payload) {
        writer.startMessage(TnsPacketType::Data);
        ignoreOutcome(writer.putBytes(bytesOf(payload.data(), payload.size())));
        ignoreOutcome(writer.sendPacket());
        const std::string header = line.peer().receive(tnsHeaderSize);
        return header + line.peer().receive(loadBigEndian<std::uint16_t>(header.data()) - tnsHeaderSize);
    }

    RC4Encryptor clientSend;
    RC4Encryptor clientReceive;
    RC4Encryptor serverSend;
    RC4Encryptor serverReceive;
    RecordingLink server;
    LoopbackLine line{server};
    TTCNetReadBuffer reader{server};
    TTCNetWriteBuffer writer{server};
};

} // namespace vantorel::test
