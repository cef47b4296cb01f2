/*
 * Turns the raw bytes of one reply into typed rows in the caller's buffers. The decoder first
 * joins the payloads of all packets into one string, because a message may run from one packet
 * into the next, then walks that string with a single cursor that the readers move forward. Fields
 * carry no tags, so they must be read in exactly the order they were sent. Anything outside the
 * expected shape ends in die() instead of being skipped.
 */
#include "bench/ttc_rows.h"

#include <cstring>

namespace vantorel::bench {

namespace {

enum class TnsPacket : std::uint8_t {
    Data = 6,
};

enum class TtcMessage : std::uint8_t {
    Status = 4,
    RowHeader = 6,
    RowData = 7,
    Describe = 16,
};

constexpr std::size_t tnsHeaderSize = 8;
constexpr std::size_t dataFlagsSize = 2;
constexpr std::uint16_t noDataFound = 1403;
constexpr unsigned char chunkedValue = 0xFE;
/// The exponent byte of a positive NUMBER whose first base-100 digit counts ones.
constexpr int numberUnitsExponent = 0xC1;

class TtcRowDecoder final : public RowDecoder {
public:
    // True means that the closing status carried the no-data code, so the rows are exhausted;
    // false means that the call ended otherwise or that a describe message came first.
    bool decode(std::string_view reply, RowBuffers& buffers) override {
        unpack(reply);
        at_ = 0;
        while (at_ < ttc_.size()) {
            switch (static_cast<TtcMessage>(byte())) {
            case TtcMessage::RowHeader:
                skipRowHeader();
                break;
            case TtcMessage::RowData:
                readRow(buffers, nextSlot(buffers));
                break;
            case TtcMessage::Status:
                // The rest of the record does not matter here: it ends the call.
                skipNumber();
                skipNumber();
                return number() == noDataFound;
            case TtcMessage::Describe:
                // The describe information of the execute, which carries no rows for this shape.
                return false;
            default:
                die("the bare decoder met a TTC message that this reply should not have");
            }
        }
        die("a TTC reply ended without its status");
    }

private:
    /// The TTC bytes of the DATA packets, without their headers and data flags.
    void unpack(std::string_view reply) {
        ttc_.clear();
        // Each packet starts with its total length in two bytes, high byte first, and that length
        // includes the header. A length of 30 leaves 30 - 8 - 2 = 20 payload bytes. Fewer than 8
        // bytes at the end are ignored.
        for (std::size_t at = 0; at + tnsHeaderSize <= reply.size();) {
            const std::size_t length =
                (std::size_t{static_cast<unsigned char>(reply[at])} << 8) | static_cast<unsigned char>(reply[at + 1]);
            if (length < tnsHeaderSize + dataFlagsSize || at + length > reply.size() ||
                static_cast<TnsPacket>(reply[at + 4]) != TnsPacket::Data) {
                die("the bare decoder met a TNS packet that this reply should not have");
            }
            ttc_.append(reply.substr(at + tnsHeaderSize + dataFlagsSize, length - tnsHeaderSize - dataFlagsSize));
            at += length;
        }
    }

    unsigned char byte() {
        if (at_ >= ttc_.size()) {
            die("a TTC reply ended in the middle of a message");
        }
        return static_cast<unsigned char>(ttc_[at_++]);
    }

    /// A TTC integer: its length byte, then its bytes, most significant first.
    std::uint64_t number() {
        const unsigned char length = byte();
        std::uint64_t value = 0;
        // The top bit of the length byte is masked off, and a length of 0 gives 0. The bytes 02 05
        // 7B give 5 * 256 + 123 = 1403.
        for (unsigned char i = 0; i < (length & 0x7F); ++i) {
            value = (value << 8) | byte();
        }
        return value;
    }
    void skipNumber() { static_cast<void>(number()); }

    void skipRowHeader() {
        byte();
        skipNumber();
        skipNumber();
        skipNumber();
        skipNumber();
        // readRow() expects seven columns in each row, so a header announcing a bit vector cannot
        // be honoured.
        if (number() != 0 || number() != 0) {
            die("the bare decoder met a row header with a bit vector, which this reply should not have");
        }
    }

    /// A value's bytes, its length byte first.
    const unsigned char* value(std::size_t& length) {
        length = byte();
        // The returned pointer leads into ttc_ and holds until the next unpack(). Length 0 has no
        // bytes to point at, and a chunked value does not lie in one piece.
        if (length == 0 || length == chunkedValue || at_ + length > ttc_.size()) {
            die("the bare decoder met a value that this row shape does not have");
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(ttc_.data() + at_);
        at_ += length;
        return bytes;
    }

    /// A positive NUMBER as an integer, scaled by 100 to the power `scale`.
    std::int64_t integer(int scale) {
        std::size_t length = 0;
        const unsigned char* bytes = value(length);
        std::int64_t magnitude = 0;
        // Each digit byte holds a base-100 digit plus one. 12.5 is C1 0D 33, so the digits 12 and
        // 50 give 1250.
        for (std::size_t i = 1; i < length; ++i) {
            magnitude = magnitude * 100 + (bytes[i] - 1);
        }
        // The exponent counts from the first digit, so the digits behind it are subtracted. With
        // scale 2, 12.5 has power 0 - 1 + 2 = 1 and becomes 125000, its value times 10000. A
        // negative power changes nothing, so the scale must cover all fraction digits. Zero, a
        // lone exponent byte, stays 0.
        for (int power = bytes[0] - numberUnitsExponent - static_cast<int>(length - 2) + scale; power > 0; --power) {
            magnitude *= 100;
        }
        return magnitude;
    }

    void decimalText(std::int64_t scaled, char* into, SQLLEN& indicator) {
        char digits[24];
        std::size_t count = 0;
        // At least five digits are made, so that one stands before the four decimals: 0 becomes
        // 0.0000 and 125000 becomes 12.5000.
        for (std::uint64_t rest = static_cast<std::uint64_t>(scaled); rest > 0 || count < 5; rest /= 10) {
            digits[count++] = static_cast<char>('0' + rest % 10);
        }
        char* out = into;
        for (std::size_t i = count; i-- > 0;) {
            *out++ = digits[i];
            if (i == 4) {
                *out++ = '.';
            }
        }
        *out = '\0';
        indicator = out - into;
    }

    void readRow(RowBuffers& buffers, std::size_t row) {
        buffers.integer[row] = static_cast<SQLINTEGER>(integer(0));
        buffers.indicator[0][row] = sizeof(SQLINTEGER);
        buffers.bigInteger[row] = integer(0);
        buffers.indicator[1][row] = sizeof(SQLBIGINT);

        std::size_t length = 0;
        const unsigned char* bytes = value(length);
        if (length != sizeof(double)) {
            die("the bare decoder met a BINARY_DOUBLE of another length");
        }
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof bits; ++i) {
            // The bytes come most significant first, and shifting them in works on a host of
            // either byte order. 1.0 arrives as BF F0 and zeros, and clearing the top bit gives 3F
            // F0.
            bits = (bits << 8) | bytes[i];
        }
        // The order-preserving form: positive values carry the top bit, negative ones are inverted.
        bits = (bits >> 63) ? bits & ~(std::uint64_t{1} << 63) : ~bits;
        std::memcpy(&buffers.real[row], &bits, sizeof bits);
        buffers.indicator[2][row] = sizeof(double);

        decimalText(integer(2), buffers.decimal[row], buffers.indicator[3][row]);

        bytes = value(length);
        if (length < 7) {
            die("the bare decoder met a timestamp shorter than a date");
        }
        SQL_TIMESTAMP_STRUCT& timestamp = buffers.timestamp[row];
        // Century and year are each stored with 100 added: 120 and 124 give 12000 + 124 - 10100 =
        // 2024. Hour, minute and second are stored plus one.
        timestamp.year = static_cast<SQLSMALLINT>(100 * bytes[0] + bytes[1] - 10100);
        timestamp.month = bytes[2];
        timestamp.day = bytes[3];
        timestamp.hour = static_cast<SQLUSMALLINT>(bytes[4] - 1);
        timestamp.minute = static_cast<SQLUSMALLINT>(bytes[5] - 1);
        timestamp.second = static_cast<SQLUSMALLINT>(bytes[6] - 1);
        // A value without the four fraction bytes, such as the seven-byte form, has fraction 0.
        timestamp.fraction = length < 11 ? 0
                                         : (SQLUINTEGER{bytes[7]} << 24) | (SQLUINTEGER{bytes[8]} << 16) |
                                               (SQLUINTEGER{bytes[9]} << 8) | bytes[10];
        buffers.indicator[4][row] = sizeof(SQL_TIMESTAMP_STRUCT);

        bytes = value(length);
        // The comparison includes equality to keep room for the terminator.
        if (length >= RowBuffers::characters) {
            die("the bare decoder met a text longer than this row shape has");
        }
        std::memcpy(buffers.narrow[row], bytes, length);
        buffers.narrow[row][length] = '\0';
        buffers.indicator[5][row] = static_cast<SQLLEN>(length);

        bytes = value(length);
        const std::size_t units = length / 2;
        if (units >= RowBuffers::characters) {
            die("the bare decoder met a text longer than this row shape has");
        }
        for (std::size_t i = 0; i < units; ++i) {
            buffers.wide[row][i] = static_cast<SQLWCHAR>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        }
        buffers.wide[row][units] = 0;
        // The indicator counts bytes, as ODBC asks for wide data, not UTF-16 units.
        buffers.indicator[6][row] = static_cast<SQLLEN>(length);
    }

    std::string ttc_;
    std::size_t at_ = 0;
};

} // namespace

std::unique_ptr<RowDecoder> makeTtcRowDecoder() {
    return std::make_unique<TtcRowDecoder>();
}

} // namespace vantorel::bench
