#include "support/net/packet_log.h"

#include "support/config/tracing.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace vantorel {
namespace {

constexpr std::size_t bytesPerRow = 16;
constexpr mode_t logFilePermissions = 0666;

/// In the order of `PacketLogKind`.
constexpr std::array summaryFormats{
    "Sending %zu bytes\n",
    "Reading %zu bytes (requested %zu)\n",
    "Changed SO_RCVBUF from %zu to %zu\n",
    "Failed to change SO_RCVBUF from %zu to %zu\n",
    "SO_RCVBUF is %zu\n",
    "Changed SO_SNDBUF from %zu to %zu\n",
    "Failed to change SO_SNDBUF from %zu to %zu\n",
    "SO_SNDBUF is %zu\n",
    "%zu desired, SO_RCVBUF is %zu, \n",
    "%zu desired. SO_SNDBUF is %zu\n",
};

constexpr auto ebcdicDisplay = [] {
    constexpr std::pair<std::size_t, std::string_view> runs[] = {
        {0x40, " "},         {0x4C, "<(+|&"},     {0x5A, "!$*);"},     {0x60, "-/"},        {0x6B, ",%_>?"},
        {0x7A, ":#@'=\""},   {0x81, "abcdefghi"}, {0x91, "jklmnopqr"}, {0xA2, "stuvwxyz"},  {0xB9, "`"},
        {0xC1, "ABCDEFGHI"}, {0xD1, "JKLMNOPQR"}, {0xE2, "STUVWXYZ"},  {0xF0, "0123456789"}};
    std::array<char, 256> table{};
    table.fill('.');
    for (const auto& [first, characters] : runs) {
        std::copy(characters.begin(), characters.end(), &table[first]);
    }
    return table;
}();

char asciiDisplay(std::byte byte) {
    return byte >= std::byte{0x20} && byte <= std::byte{0x7F} ? static_cast<char>(byte) : '.';
}

using SummaryLine = std::array<char, 96>;

SummaryLine summaryLine(PacketLogKind kind, std::size_t size, std::size_t extra) {
    SummaryLine line{};
    std::snprintf(line.data(), line.size(), summaryFormats[static_cast<std::size_t>(kind)], size, extra);
    return line;
}

void appendRow(std::string& entry, ByteView row) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    const std::size_t missing = bytesPerRow - row.size();
    for (const std::byte byte : row) {
        const auto value = std::to_integer<std::size_t>(byte);
        entry += {digits[value >> 4], digits[value & 0xF], ' '};
    }
    entry.append(3 * missing, ' ');
    for (const auto display : {asciiDisplay, ZoEbcdicToAscii}) {
        entry += '\t';
        for (const std::byte byte : row) {
            entry += {display(byte), ' '};
        }
        entry.append(2 * missing, ' ');
    }
    entry += '\n';
}

void appendDump(std::string& entry, ByteView data) {
    entry += "HEX\t\t\t\t\t\t\tASCII\t\t\t\t\tEBCDIC\n";
    for (std::size_t offset = 0; offset <= data.size(); offset += bytesPerRow) {
        appendRow(entry, data.subspan(offset, std::min(bytesPerRow, data.size() - offset)));
    }
    entry += '\n';
}

} // namespace

char ZoEbcdicToAscii(std::byte byte) {
    return ebcdicDisplay[std::to_integer<std::size_t>(byte)];
}

PacketLog::PacketLog(PacketLog&& other) noexcept
    : logFile_(std::exchange(other.logFile_, -1)), loggingFlags_(other.loggingFlags_), logOptions_(other.logOptions_),
      logWriter_(other.logWriter_) {}

Status PacketLog::setFlags(std::uint16_t loggingFlags) {
    loggingFlags_ = loggingFlags;
    if (!isOn() || logWriter_ != nullptr) {
        closeFile();
        return Status::Ok;
    }
    return logFile_ >= 0 ? Status::Ok : createFile();
}

Status PacketLog::createFile() {
    for (unsigned number = 0;; ++number) {
        const std::string name = std::to_string(number) + ".out";
        logFile_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, logFilePermissions);
        if (logFile_ >= 0) {
            return Status::Ok;
        }
        if (errno != EEXIST) {
            return bosMapError(errno, name);
        }
    }
}

void PacketLog::closeFile() {
    if (logFile_ >= 0) {
        ::close(std::exchange(logFile_, -1));
    }
}

bool PacketLog::showsData(PacketLogKind kind) const {
    if ((loggingFlags_ & summariesOnlyFlag) != 0) {
        return false;
    }
    return (kind == PacketLogKind::Sending && (logOptions_ & noSentDataOption) == 0) ||
           (kind == PacketLogKind::Reading && (logOptions_ & noReceivedDataOption) == 0);
}

// Bytes that were received must reach the caller, so not even exhausted memory may leave these two.
void PacketLog::logSummary(PacketLogKind kind, std::size_t size, std::size_t extra) {
    const PrivateErrorList unreported;
    ignoreOutcome(catchOutOfMemory([&] { write(summaryLine(kind, size, extra).data()); }));
}

void PacketLog::logDataStream(ByteView data, PacketLogKind kind, std::size_t extra) {
    if (!showsData(kind)) {
        logSummary(kind, data.size(), extra);
        return;
    }
    const PrivateErrorList unreported;
    ignoreOutcome(catchOutOfMemory([&] {
        std::string entry = summaryLine(kind, data.size(), extra).data();
        appendDump(entry, data);
        write(entry);
        return logWriter_ != nullptr ? logWriter_->flush() : Status::Ok;
    }));
}

void PacketLog::write(std::string_view text) {
    if (logWriter_ != nullptr) {
        ignoreOutcome(logWriter_->write(bytesOf(text)));
        return;
    }
    while (logFile_ >= 0 && !text.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(::write(logFile_, text.data(), text.size()));
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace vantorel
