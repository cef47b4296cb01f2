/*
 * Reads replies straight from a socket, as a floor to measure drivers against. readRowsBare sends
 * a request and walks the token stream: TokenStream strips the packet headers, readRow decodes
 * each row into the next slot of the buffers, and every full rowset is digested before its slots
 * are used again. drainReply counts bytes without looking at them, and exchangeBare follows packet
 * headers alone, over many rounds on one connection. A broken or unexpected reply ends in die, so
 * callers get no partial result.
 */
#include "bench/bare_reader.h"

#include "bench/instruction_counts.h"
#include "bench/socket_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <vector>

namespace vantorel::bench {

namespace {

constexpr std::size_t receiveSize = 256 * 1024;

enum Token : std::uint8_t {
    ColumnMetadata = 0x81,
    Row = 0xD1,
    Done = 0xFD,
    EnvironmentChange = 0xE3,
    Info = 0xAB,
    Error = 0xAA,
    Order = 0xA9,
};

// The bit in a DONE token's status that says another result follows, so the reply is not over yet.
constexpr std::uint16_t doneMore = 0x0001;
/// The longest row of this shape, with its token byte.
constexpr std::size_t longestRow = 1 + 5 + 9 + 9 + 10 + 9 + 22 + 42;

/// The reply's token stream: packets are received in large reads and their headers are taken out.
class TokenStream {
public:
    // Twice the size of a read leaves room for unread bytes in front of a whole new read, mostly
    // without reallocating.
    explicit TokenStream(int fd) : fd_(fd), raw_(receiveSize) { tokens_.reserve(2 * receiveSize); }

    /// At least `count` bytes are at `data()` unless the message ends first.
    bool want(std::size_t count) {
        // False comes back only when the message has ended with fewer bytes left; a connection
        // that closes earlier ends the program in receive().
        while (end_ - at_ < count && !ended_) {
            receive();
        }
        return end_ - at_ >= count;
    }
    // The pointer holds until the next want(), which may move the bytes to the front or reallocate
    // the buffer.
    const unsigned char* data() const { return tokens_.data() + at_; }
    void skip(std::size_t count) { at_ += count; }

private:
    void receive() {
        // Moving the unread bytes to the front keeps the buffer near the size of one read instead
        // of growing with the reply.
        if (at_ > 0) {
            std::memmove(tokens_.data(), tokens_.data() + at_, end_ - at_);
            end_ -= at_;
            at_ = 0;
        }
        const ssize_t got = ::recv(fd_, raw_.data(), raw_.size(), 0);
        if (got <= 0) {
            die("the reply ended before its last packet");
        }
        // Sized as if all that came were payload. The size never shrinks and says nothing about
        // how much is held; end_ does that.
        tokens_.resize(std::max(tokens_.size(), end_ + static_cast<std::size_t>(got)));
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            // A read can stop anywhere, even inside a header, so the header is gathered byte by
            // byte and its state is kept in members between calls.
            if (packetLeft_ == 0) {
                header_[headerHave_++] = raw_[at++];
                if (headerHave_ == packetHeaderSize) {
                    headerHave_ = 0;
                    // The packet length is big-endian and includes the header: 0x10 0x00 is 4096
                    // bytes, of which 4096 - packetHeaderSize are payload.
                    packetLeft_ = ((std::size_t{header_[2]} << 8) | header_[3]) - packetHeaderSize;
                    lastPacket_ = header_[1] & endOfMessage;
                    // A last packet without payload never reaches the copy below, so the end has
                    // to be noticed here too.
                    ended_ = lastPacket_ && packetLeft_ == 0;
                }
                continue;
            }
            const std::size_t count = std::min(packetLeft_, static_cast<std::size_t>(got) - at);
            std::memcpy(tokens_.data() + end_, raw_.data() + at, count);
            end_ += count;
            at += count;
            packetLeft_ -= count;
            ended_ = lastPacket_ && packetLeft_ == 0;
        }
    }

    int fd_;
    std::vector<unsigned char> raw_;
    std::vector<unsigned char> tokens_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    unsigned char header_[packetHeaderSize] = {};
    std::size_t headerHave_ = 0;
    std::size_t packetLeft_ = 0;
    bool lastPacket_ = false;
    bool ended_ = false;
};

// Little-endian, unlike the length in the packet header: 0x2C 0x01 is 300.
std::uint16_t u16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

/// Skips the column descriptions, which for this shape are of fixed form but for the names.
void skipColumnMetadata(TokenStream& stream) {
    stream.want(3);
    const std::size_t count = u16(stream.data() + 1);
    stream.skip(3);
    for (std::size_t column = 0; column < count; ++column) {
        // Seven fixed bytes come first, the type byte being the last of them. The type decides how
        // many bytes of `info` stand before the name's length.
        stream.want(7);
        const unsigned char type = stream.data()[6];
        stream.skip(7);
        std::size_t info = 0;
        switch (type) {
        case 0x26:
        case 0x6D:
        case 0x2A:
            info = 1;
            break; // intn, floatn, datetime2
        case 0x6A:
        case 0x6C:
            info = 3;
            break; // decimal, numeric
        case 0xA7:
        case 0xE7:
            info = 7;
            break; // varchar, nvarchar with their collation
        default:
            die("the bare loop met a column type that this row shape does not have");
        }
        stream.want(info + 1);
        const std::size_t name = stream.data()[info];
        stream.skip(info + 1);
        // The name's length counts characters of two bytes each.
        stream.want(2 * name);
        stream.skip(2 * name);
    }
}

// The value is a sign byte, 0 for negative, and eight bytes of magnitude with four decimals
// implied. Digits are produced from the last to the first, at least five of them so that one
// stands before the point: 3333 becomes 3, 3, 3, 3, 0 and is written as "0.3333".
void decimalText(const unsigned char* value, char* into) {
    std::uint64_t magnitude = 0;
    std::memcpy(&magnitude, value + 1, sizeof magnitude);
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 || count < 5);
    char* out = into;
    if (value[0] == 0) {
        *out++ = '-';
    }
    for (std::size_t i = count; i-- > 0;) {
        *out++ = digits[i];
        if (i == 4) {
            *out++ = '.';
        }
    }
    *out = '\0';
}

void timestampOf(const unsigned char* value, SQL_TIMESTAMP_STRUCT& into) {
    std::uint64_t units = 0;
    // Five bytes hold the microseconds since midnight; the upper three bytes of `units` stay zero.
    std::memcpy(&units, value, 5);
    const std::int64_t days = value[5] | (value[6] << 8) | (value[7] << 16);
    // Days from 0001-01-01 to the civil date, with March as the first month of the year.
    const std::int64_t shifted = days + 306;
    // The Gregorian calendar repeats after 400 years, which are 146097 days.
    const std::int64_t era = shifted / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // With March first, the leap day falls at the end of the year and month starts follow (153 *
    // index + 2) / 5. Day 310 gives index 10, January, which starts at day 306, so the day of the
    // month is 310 - 306 + 1 = 5.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    into.year = static_cast<SQLSMALLINT>(1 + yearOfEra + era * 400 + (month <= 2));
    into.month = static_cast<SQLUSMALLINT>(month);
    into.day = static_cast<SQLUSMALLINT>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const std::uint64_t seconds = units / 1000000;
    into.hour = static_cast<SQLUSMALLINT>(seconds / 3600);
    into.minute = static_cast<SQLUSMALLINT>(seconds / 60 % 60);
    into.second = static_cast<SQLUSMALLINT>(seconds % 60);
    // The fraction is in nanoseconds: 100000 microseconds become 100000000.
    into.fraction = static_cast<SQLUINTEGER>(units % 1000000 * 1000);
}

/// One row into slot `row` of the buffers; `at` points past the token byte.
const unsigned char* readRow(const unsigned char* at, RowBuffers& buffers, std::size_t row) {
    // The copies have fixed sizes and the length byte only moves `at` on, so the columns must come
    // in this order and type, with no nulls.
    std::memcpy(&buffers.integer[row], at + 1, 4);
    buffers.indicator[0][row] = 4;
    at += 1 + at[0];
    std::memcpy(&buffers.bigInteger[row], at + 1, 8);
    buffers.indicator[1][row] = 8;
    at += 1 + at[0];
    std::memcpy(&buffers.real[row], at + 1, 8);
    buffers.indicator[2][row] = 8;
    at += 1 + at[0];
    decimalText(at + 1, buffers.decimal[row]);
    buffers.indicator[3][row] = static_cast<SQLLEN>(std::strlen(buffers.decimal[row]));
    at += 1 + at[0];
    timestampOf(at + 1, buffers.timestamp[row]);
    buffers.indicator[4][row] = sizeof(SQL_TIMESTAMP_STRUCT);
    at += 1 + at[0];
    // The two character columns have lengths of two bytes, not one.
    std::size_t length = u16(at);
    std::memcpy(buffers.narrow[row], at + 2, length);
    buffers.narrow[row][length] = '\0';
    buffers.indicator[5][row] = static_cast<SQLLEN>(length);
    at += 2 + length;
    length = u16(at);
    std::memcpy(buffers.wide[row], at + 2, length);
    // The length counts bytes but the index counts two-byte units: 40 bytes put the terminator at
    // 20.
    buffers.wide[row][length / 2] = 0;
    buffers.indicator[6][row] = static_cast<SQLLEN>(length);
    return at + 2 + length;
}

} // namespace

BareResult readRowsBare(int port, std::string_view request, RowBuffers& buffers) {
    const Descriptor connection = connectToLoopback(port);
    writeAll(connection.get(), request);
    TokenStream stream(connection.get());
    BareResult result;
    std::size_t slot = 0;
    for (;;) {
        if (!stream.want(1)) {
            die("the reply ended without its last DONE");
        }
        const unsigned char token = stream.data()[0];
        if (token == Row) {
            // The result is not checked, because the last rows may have fewer bytes than this
            // after them; want() then leaves all that remains of the message.
            stream.want(longestRow);
            const unsigned char* end = readRow(stream.data() + 1, buffers, slot);
            stream.skip(static_cast<std::size_t>(end - stream.data()));
            ++result.rows;
            // The buffers hold one rowset, so it must be digested before the next row overwrites
            // slot 0.
            if (++slot == RowBuffers::rows) {
                for (std::size_t row = 0; row < slot; ++row) {
                    result.digest += rowDigest(buffers, row);
                }
                slot = 0;
                atRowCount(result.rows);
            }
        } else if (token == ColumnMetadata) {
            skipColumnMetadata(stream);
        } else if (token == Done) {
            // A DONE token is 13 bytes long with its token byte; the status word comes right after
            // that byte.
            stream.want(13);
            const bool more = u16(stream.data() + 1) & doneMore;
            stream.skip(13);
            if (!more) {
                break;
            }
        } else if (token == EnvironmentChange || token == Info || token == Error || token == Order) {
            // These tokens carry a two-byte length, by which they are stepped over unread.
            stream.want(3);
            const std::size_t length = u16(stream.data() + 1);
            stream.skip(3);
            stream.want(length);
            stream.skip(length);
        } else {
            die("the bare loop met a token that this reply should not have");
        }
    }
    // The rows of a last, partly filled rowset have not been digested yet.
    for (std::size_t row = 0; row < slot; ++row) {
        result.digest += rowDigest(buffers, row);
    }
    return result;
}

void drainReply(int port, std::string_view request, std::size_t replyBytes) {
    const Descriptor connection = connectToLoopback(port);
    writeAll(connection.get(), request);
    std::vector<char> buffer(receiveSize);
    // `replyBytes` must not exceed what the server sends, or recv waits for bytes that do not
    // come.
    for (std::size_t got = 0; got < replyBytes;) {
        const ssize_t count = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
        if (count <= 0) {
            die("the reply ended early");
        }
        got += static_cast<std::size_t>(count);
    }
}

void exchangeBare(int port, std::string_view request, std::size_t times) {
    const Descriptor connection = connectToLoopback(port);
    std::vector<unsigned char> buffer(receiveSize);
    for (std::size_t round = 0; round < times; ++round) {
        atRoundCount(round);
        writeAll(connection.get(), request);
        // Packets are walked by their headers in whatever the reads bring, until the last one of the message.
        std::size_t have = 0;
        std::size_t packet = 0;
        for (bool last = false; !last;) {
            // The length bytes are looked at only once the whole header is there; the first
            // condition guards the second.
            while (have < packet + packetHeaderSize ||
                   have < packet + ((std::size_t{buffer[packet + 2]} << 8) | buffer[packet + 3])) {
                // A packet is at most 65535 bytes, so with its start moved to the front of the
                // 262144-byte buffer there is room for the rest.
                if (have == buffer.size()) {
                    std::memmove(buffer.data(), buffer.data() + packet, have - packet);
                    have -= packet;
                    packet = 0;
                }
                const ssize_t got = ::recv(connection.get(), buffer.data() + have, buffer.size() - have, 0);
                if (got <= 0) {
                    die("the reply ended early");
                }
                have += static_cast<std::size_t>(got);
            }
            last = buffer[packet + 1] & endOfMessage;
            packet += (std::size_t{buffer[packet + 2]} << 8) | buffer[packet + 3];
        }
        // The next request has not been sent yet, so bytes beyond the last packet belong to no
        // reply, and the next round would lose them by starting at zero.
        if (packet != have) {
            die("more came than the reply");
        }
    }
}

} // namespace vantorel::bench
