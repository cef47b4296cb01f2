#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel {

class ZoTracing;

enum class PacketLogKind {
    Sending = 0,
    Reading = 1,
    ReceiveBufferChanged = 2,
    ReceiveBufferNotChanged = 3,
    ReceiveBufferSize = 4,
    SendBufferChanged = 5,
    SendBufferNotChanged = 6,
    SendBufferSize = 7,
    ReceiveBufferDesired = 8,
    SendBufferDesired = 9,
};

/// The character that the packet log shows for an EBCDIC byte, '.' for most.
char ZoEbcdicToAscii(std::byte byte);

/// The log of what a transport sends and receives: for each transfer a summary line, then the bytes in hexadecimal,
/// ASCII and EBCDIC. An entry is written in one piece, so two threads may log at once. Failed writes go unreported.
class PacketLog {
public:
    static constexpr std::uint16_t summariesOnlyFlag = 2;
    static constexpr std::uint32_t noReceivedDataOption = 2;
    static constexpr std::uint32_t noSentDataOption = 4;

    PacketLog() = default;
    PacketLog(PacketLog&& other) noexcept;
    ~PacketLog() { closeFile(); }

    void setWriter(ZoTracing* logWriter) { logWriter_ = logWriter; }
    void setOptions(std::uint32_t logOptions) { logOptions_ = logOptions; }

    /// Any value but 0 switches the log on. Without a writer it goes to the first free one of "0.out", "1.out" ... in
    /// the working directory.
    Status setFlags(std::uint16_t loggingFlags);
    bool isOn() const { return loggingFlags_ != 0; }

    /// Logs a transfer. `extra` is the second number of the summary line.
    void logDataStream(ByteView data, PacketLogKind kind, std::size_t extra = 0);

    /// Logs a summary line alone.
    void logSummary(PacketLogKind kind, std::size_t size, std::size_t extra = 0);

private:
    bool showsData(PacketLogKind kind) const;
    Status createFile();
    void closeFile();
    void write(std::string_view text);

    int logFile_ = -1;
    std::uint16_t loggingFlags_ = 0;
    std::uint32_t logOptions_ = 0;
    ZoTracing* logWriter_ = nullptr;
};

} // namespace vantorel
