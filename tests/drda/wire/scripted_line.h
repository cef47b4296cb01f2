#pragma once

#include "drda/wire/line.h"
#include "drda/wire/read_buffer.h"
#include "tests/harness/hex.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace vantorel::test {

/// Plays the server's side from a script of receives; each entry arrives as one read. An empty entry is a poll that
/// finds nothing.
class ScriptedLine final : public DrdaLine {
public:
    void arrives(std::vector<std::byte> bytes) { script.push_back(std::move(bytes)); }
    void arrivesHex(std::string_view hex) { arrives(bytesFromHex(hex)); }
    void nothingArrives() { script.emplace_back(); }

    bool connected() const override { return !abandoned; }
    Status write(ByteView data, bool secret) override {
        if (failWrites) {
            return Status::Failed;
        }
        secretSent = secretSent || secret;
        sent.insert(sent.end(), data.begin(), data.end());
        return Status::Ok;
    }
    LineRead read(DrdaNetReadBuffer&, ByteSpan buffer, std::size_t& received, ReplyWait) override {
        if (script.empty()) {
            return LineRead::Failed;
        }
        std::vector<std::byte>& next = script.front();
        if (next.empty()) {
            script.pop_front();
            return LineRead::NothingArrived;
        }
        received = std::min(buffer.size(), next.size());
        std::copy_n(next.begin(), received, buffer.begin());
        next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(received));
        if (next.empty()) {
            script.pop_front();
        }
        return LineRead::Arrived;
    }
    void abandon() override { abandoned = true; }

    std::deque<std::vector<std::byte>> script;
    std::vector<std::byte> sent;
    bool abandoned = false;
    bool secretSent = false;
    /// Every write fails, as on a connection that the peer has reset.
    bool failWrites = false;
};

} // namespace vantorel::test
