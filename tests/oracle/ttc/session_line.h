/*
 * Builds server replies as raw bytes and sets up a session whose far end is played by the test
 * itself. varNumber encodes the numbers inside statusRecord, and SessionLine.packets cuts a
 * finished payload into DATA packets of a given SDU. SessionLine ties one session, one loopback
 * line and one pair of buffers together, so the three share the connection state that closed()
 * inspects.
 */
#pragma once

#include "oracle/ttc/buffer.h"
#include "oracle/ttc/session.h"
#include "tests/oracle/tns/loopback_line.h"

#include <string>
#include <string_view>

namespace vantorel::test {

// Counts cipher stream resets instead of doing them: the override does not call the base version.
class CountingSession : public TTCSession {
public:
    using TTCSession::TTCSession;
    void resetCipherStreams() override { ++streamResets; }
    int streamResets = 0;
};

/// The shortest var form of an unsigned number.
inline std::string varNumber(std::uint32_t value) {
    // Bytes are put in front from the lowest up, which gives big-endian order without leading
    // zeros. 942 (0x03AE) becomes 02 03 AE, and 0 becomes the single byte 00.
    std::string bytes;
    for (std::uint32_t rest = value; rest != 0; rest >>= 8) {
        bytes.insert(bytes.begin(), static_cast<char>(rest & 0xFF));
    }
    return static_cast<char>(bytes.size()) + bytes;
}

/// A status record of a server before version 10, without the extended flags word.
inline std::string statusRecord(std::uint16_t returnCode, std::string_view text = {}, std::uint8_t kind = 3,
                                std::uint8_t warningFlags = 0, std::uint32_t rowCount = 0) {
    std::string record = "\x04" + varNumber(rowCount) + varNumber(returnCode) + std::string(2, '\0') + varNumber(7) +
                         std::string(1, '\0') + static_cast<char>(kind) + std::string(4, '\0') +
                         static_cast<char>(warningFlags) + std::string(5, '\0') + std::string(5, '\0') +
                         std::string(4, '\0');
    if (returnCode != 0) {
        // The length byte counts the added newline, so a text of 39 characters is announced as 40.
        if (text.size() + 1 <= 252) {
            record += static_cast<char>(text.size() + 1);
            record.append(text).push_back('\n');
        } else {
            // Longer texts go out as FE, chunks with a length byte each, and a closing zero. 300
            // characters plus the newline make chunks of 255 and 46 bytes.
            std::string whole = std::string(text) + "\n";
            record += '\xfe';
            for (std::size_t at = 0; at < whole.size(); at += 255) {
                const std::string part = whole.substr(at, 255);
                record += static_cast<char>(part.size());
                record += part;
            }
            record += '\0';
        }
    }
    return record;
}

/// A session connected to a peer that the test plays, with its buffers attached.
class SessionLine {
public:
    explicit SessionLine(TTCErrorHandler& handler, std::uint16_t sdu = 2048) : session(&handler) {
        ignoreOutcome(call.readBuffer.attach(nullptr, 4, sdu));
        ignoreOutcome(call.writeBuffer.attach(nullptr, 4, sdu));
    }

    bool closed() const { return !session.connected && !session.socket->transport()->connected(); }

    /// The DATA packets of a payload cut to the SDU.
    std::string packets(std::string_view payload, std::size_t sdu) const {
        // The sdu must be larger than tnsDataPayloadOffset, or the loop has no room to advance by.
        // An empty payload yields no packet at all.
        std::string all;
        const std::size_t room = sdu - tnsDataPayloadOffset;
        for (std::size_t at = 0; at < payload.size(); at += room) {
            all += dataPacket(payload.substr(at, room));
        }
        return all;
    }

    // Must stay the first member, because line and call are constructed from it.
    CountingSession session;
    LoopbackLine line{session};
    TTCBuffer call{session};
};

} // namespace vantorel::test
