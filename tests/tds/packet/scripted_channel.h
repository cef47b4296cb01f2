/*
 * Replaces the network under the packet reader and writer with a script that tests fill in advance
 * and a record of what was sent. ScriptedChannel owns the transport and notes the calls for
 * time-outs and dropped statements as plain flags. PacketTest attaches a reader and a writer to
 * one channel, so that a cancel or a broken connection is seen by both.
 */
#pragma once

#include "framework/diag/errors.h"
#include "support/net/tcpip.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vantorel::test {

/// Plays receives from a script, and times out when that is used up. Bytes are written in hexadecimal.
class ScriptedTransport : public ZoTCPIP {
public:
    struct Receive {
        std::vector<std::byte> bytes;
        ZoNetStatus status = ZoNetStatus::Ok;
    };

    void arrives(std::string_view hex) { script.push_back({bytesFromHex(hex)}); }
    void fails(ZoNetStatus status) { script.push_back({{}, status}); }

    // The cut counts bytes, not digits. It should lie inside the data, as an empty half would be
    // played as a successful receive of zero bytes.
    void arrivesCutAt(std::string_view hex, std::size_t cut) {
        arrives(hex.substr(0, 2 * cut));
        arrives(hex.substr(2 * cut));
    }

    ZoNetStatus readPipe(ByteSpan buffer, std::size_t& received, ReadWait) override {
        if (script.empty()) {
            return ZoNetStatus::TimedOut;
        }
        auto& [bytes, scripted] = script.front();
        // Copied first, because scripted refers into the front element, which pop_front destroys.
        // A receive larger than the buffer stays in front for the next call: 10 bytes read 3 at a
        // time take four calls.
        const ZoNetStatus status = scripted;
        received = std::min(buffer.size(), bytes.size());
        copyBytes(buffer.data(), ByteView(bytes).first(received));
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(received));
        if (bytes.empty()) {
            script.pop_front();
        }
        return reported(status);
    }

    ZoNetStatus writePipe(ByteView data, PipeWriteOptions options) override {
        // Cancels may be sent from another thread, so the record is locked. It is written even
        // when sendStatus is a failure.
        const std::lock_guard guard(sentLock_);
        sent.push_back(hexFromBytes(data));
        lastOptions = options;
        return reported(sendStatus);
    }

    // The script can still be played after closing, which lets a test show that a broken reader
    // leaves it alone.
    ZoNetStatus closePipe() override {
        closed = true;
        return ZoNetStatus::Ok;
    }

    std::deque<Receive> script;
    std::vector<std::string> sent;
    PipeWriteOptions lastOptions;
    ZoNetStatus sendStatus = ZoNetStatus::Ok;
    bool closed = false;

private:
    ZoNetStatus reported(ZoNetStatus status) const {
        if (status == ZoNetStatus::ConnectionLost) {
            addNetLibError(status, 0);
        }
        return status;
    }

    std::mutex sentLock_;
};

class ScriptedChannel : public TdsChannel {
public:
    ZoTCPIP& transport() override { return wire; }
    bool inQueryTimeoutMode() const override { return queryMode; }
    void useConnectionTimeout() override { queryMode = false; }
    void dropInternalStatement() override { internalStatementDropped = true; }

    // useConnectionTimeout leaves querySeconds alone, so the last wait can be checked after the
    // mode has changed back.
    void useQueryTimeout(std::uint64_t seconds) override {
        queryMode = true;
        querySeconds = seconds;
    }

    ScriptedTransport wire;
    bool queryMode = false;
    std::uint64_t querySeconds = 0;
    bool internalStatementDropped = false;
};

inline constexpr std::uint32_t tds71 = 0x71000000;
inline constexpr std::uint32_t tds74 = 0x74000004;
inline const std::string attentionPacket = "0601000800000000";

class PacketTest : public ErrorTest {
protected:
    PacketTest() {
        channel.settings.tdsVersion = tds74;
        reconnect();
    }

    // Settings, queryMode, querySeconds and lastOptions are kept, so a test that loops over them
    // has to set them again itself.
    void reconnect() {
        errors.clear();
        wire.script.clear();
        wire.sent.clear();
        wire.sendStatus = ZoNetStatus::Ok;
        wire.closed = false;
        channel.internalStatementDropped = false;
        EXPECT_EQ(reader.attach(channel), Status::Ok);
        EXPECT_EQ(writer.attach(channel), Status::Ok);
    }

    ScriptedChannel channel;
    // Bound to a member of channel, which therefore has to be declared first.
    ScriptedTransport& wire = channel.wire;
    TdsNetReadBuffer reader;
    TdsNetWriteBuffer writer;
};

} // namespace vantorel::test
