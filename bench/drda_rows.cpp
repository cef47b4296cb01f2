#include "bench/drda_rows.h"

#include <cstring>
#include <vector>

namespace vantorel::bench {

namespace {

constexpr std::size_t dssHeaderSize = 6;
constexpr std::size_t segmentHeaderSize = 2;
constexpr std::uint16_t segmentLength = 0x7FFF;
constexpr std::uint16_t segmentContinues = 0x8000;
constexpr std::size_t ddmHeaderSize = 4;
constexpr std::uint16_t extendedLength = 0x8000;

enum class CodePoint : std::uint16_t {
    Qrydta = 0x241B,
};

enum class SqlcaIndicator : unsigned char {
    Present = 0x00,
    Null = 0xFF,
};

/// The indicator of the row's data group, which is never null here.
constexpr unsigned char groupPresent = 0x00;
/// Before the variable part: the null SQLCA, the data group's indicator, the integer, the 64-bit integer, the double,
/// the decimal and the timestamp.
constexpr std::size_t fixedRowPart = 1 + 1 + 4 + 8 + 8 + 10 + 26;

std::uint16_t bigEndian16(const unsigned char* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

std::uint64_t bigEndian(const unsigned char* at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = (value << 8) | at[i];
    }
    return value;
}

/// Calls `each` with the offset of each DSS's header and of its continuation headers, and whether it begins a DSS.
template <typename Each>
void walkSegments(std::string_view bytes, Each each) {
    bool continuation = false;
    for (std::size_t at = 0; at + segmentHeaderSize <= bytes.size();) {
        const std::uint16_t word = bigEndian16(reinterpret_cast<const unsigned char*>(bytes.data() + at));
        const std::size_t length = word & segmentLength;
        if (length < segmentHeaderSize || at + length > bytes.size()) {
            die("a DSS runs past its chain");
        }
        each(at, length, !continuation);
        continuation = (word & segmentContinues) != 0;
        at += length;
    }
}

std::vector<std::uint16_t> correlatorsOf(std::string_view chain) {
    std::vector<std::uint16_t> correlators;
    walkSegments(chain, [&](std::size_t at, std::size_t length, bool dss) {
        if (dss && length >= dssHeaderSize) {
            correlators.push_back(bigEndian16(reinterpret_cast<const unsigned char*>(chain.data() + at + 4)));
        }
    });
    return correlators;
}

class QrydtaRowDecoder final : public RowDecoder {
public:
    bool decode(std::string_view reply, RowBuffers& buffers) override {
        collectRows(reply);
        std::size_t at = 0;
        bool ended = false;
        while (!ended && rows_.size() - at >= 1) {
            const auto* row = reinterpret_cast<const unsigned char*>(rows_.data() + at);
            if (static_cast<SqlcaIndicator>(row[0]) == SqlcaIndicator::Present) {
                // The SQLCA of +100 after the last row.
                ended = true;
                break;
            }
            if (static_cast<SqlcaIndicator>(row[0]) != SqlcaIndicator::Null ||
                (rows_.size() - at > 1 && row[1] != groupPresent)) {
                die("the bare decoder met a row that this shape does not have");
            }
            const std::size_t length = rowLength(row, rows_.size() - at);
            if (length == 0) {
                break;
            }
            readRow(row, buffers, nextSlot(buffers));
            at += length;
        }
        rows_.erase(0, at);
        if (ended) {
            rows_.clear();
        }
        return ended;
    }

private:
    /// The query data of the chain, appended to what is left of the rows of the chains before.
    void collectRows(std::string_view reply) {
        walkSegments(reply, [&](std::size_t at, std::size_t length, bool dss) {
            if (dss) {
                flushObject();
                object_.assign(reply.substr(at + dssHeaderSize, length - dssHeaderSize));
            } else {
                object_.append(reply.substr(at + segmentHeaderSize, length - segmentHeaderSize));
            }
        });
        flushObject();
    }

    /// The DDM objects of one DSS: the data of a QRYDTA goes to the rows.
    void flushObject() {
        const auto* bytes = reinterpret_cast<const unsigned char*>(object_.data());
        for (std::size_t at = 0; at + ddmHeaderSize <= object_.size();) {
            std::size_t length = bigEndian16(bytes + at);
            std::size_t header = ddmHeaderSize;
            if (length & extendedLength) {
                const std::size_t lengthBytes = (length & ~std::size_t{extendedLength}) - ddmHeaderSize;
                if (at + ddmHeaderSize + lengthBytes > object_.size()) {
                    die("a DDM object's length runs past its DSS");
                }
                header += lengthBytes;
                length = header + bigEndian(bytes + at + ddmHeaderSize, lengthBytes);
            }
            if (length < header || at + length > object_.size()) {
                die("a DDM object runs past its DSS");
            }
            if (static_cast<CodePoint>(bigEndian16(bytes + at + 2)) == CodePoint::Qrydta) {
                rows_.append(object_, at + header, length - header);
            }
            at += length;
        }
        object_.clear();
    }

    /// The length of the whole row when all of it is there, else 0.
    static std::size_t rowLength(const unsigned char* row, std::size_t have) {
        if (have < fixedRowPart + 2) {
            return 0;
        }
        const std::size_t second = fixedRowPart + 2 + bigEndian16(row + fixedRowPart);
        if (have < second + 2) {
            return 0;
        }
        const std::size_t length = second + 2 + bigEndian16(row + second);
        return have < length ? 0 : length;
    }

    static void decimalText(const unsigned char* packed, char* into, SQLLEN& indicator) {
        char digits[20];
        std::size_t count = 0;
        // Nineteen digits and the sign in the last half byte; leading zeros go but the one before the point.
        for (std::size_t nibble = 0; nibble < 19; ++nibble) {
            const unsigned digit = nibble % 2 == 0 ? packed[nibble / 2] >> 4 : packed[nibble / 2] & 0xF;
            if (digit != 0 || count > 0 || nibble >= 14) {
                digits[count++] = static_cast<char>('0' + digit);
            }
        }
        char* out = into;
        for (std::size_t i = 0; i < count; ++i) {
            if (i == count - 4) {
                *out++ = '.';
            }
            *out++ = digits[i];
        }
        *out = '\0';
        indicator = out - into;
    }

    static void readRow(const unsigned char* row, RowBuffers& buffers, std::size_t slot) {
        const unsigned char* at = row + 2;
        buffers.integer[slot] = static_cast<SQLINTEGER>(static_cast<std::uint32_t>(bigEndian(at, 4)));
        buffers.indicator[0][slot] = sizeof(SQLINTEGER);
        buffers.bigInteger[slot] = static_cast<SQLBIGINT>(bigEndian(at + 4, 8));
        buffers.indicator[1][slot] = sizeof(SQLBIGINT);
        const std::uint64_t bits = bigEndian(at + 12, 8);
        std::memcpy(&buffers.real[slot], &bits, sizeof bits);
        buffers.indicator[2][slot] = sizeof(double);
        decimalText(at + 20, buffers.decimal[slot], buffers.indicator[3][slot]);
        timestampOf(at + 30, buffers.timestamp[slot]);
        buffers.indicator[4][slot] = sizeof(SQL_TIMESTAMP_STRUCT);
        at = row + fixedRowPart;
        std::size_t length = bigEndian16(at);
        if (length >= RowBuffers::characters) {
            die("the bare decoder met a text longer than this row shape has");
        }
        std::memcpy(buffers.narrow[slot], at + 2, length);
        buffers.narrow[slot][length] = '\0';
        buffers.indicator[5][slot] = static_cast<SQLLEN>(length);
        at += 2 + length;
        wideText(at + 2, bigEndian16(at), buffers.wide[slot], buffers.indicator[6][slot]);
    }

    static unsigned digitsOf(const unsigned char* at, std::size_t count) {
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            value = value * 10 + (at[i] - '0');
        }
        return value;
    }

    /// "2020-01-01-00.00.37.000001"
    static void timestampOf(const unsigned char* text, SQL_TIMESTAMP_STRUCT& into) {
        into.year = static_cast<SQLSMALLINT>(digitsOf(text, 4));
        into.month = static_cast<SQLUSMALLINT>(digitsOf(text + 5, 2));
        into.day = static_cast<SQLUSMALLINT>(digitsOf(text + 8, 2));
        into.hour = static_cast<SQLUSMALLINT>(digitsOf(text + 11, 2));
        into.minute = static_cast<SQLUSMALLINT>(digitsOf(text + 14, 2));
        into.second = static_cast<SQLUSMALLINT>(digitsOf(text + 17, 2));
        into.fraction = digitsOf(text + 20, 6) * 1000;
    }

    /// UTF-8 of characters below U+10000 into UTF-16.
    static void wideText(const unsigned char* text, std::size_t length, SQLWCHAR* into, SQLLEN& indicator) {
        std::size_t units = 0;
        for (std::size_t at = 0; at < length; ++units) {
            if (units + 1 >= RowBuffers::characters) {
                die("the bare decoder met a text longer than this row shape has");
            }
            const unsigned char lead = text[at];
            if (lead < 0x80) {
                into[units] = lead;
                at += 1;
            } else if (lead < 0xE0) {
                into[units] = static_cast<SQLWCHAR>(((lead & 0x1F) << 6) | (text[at + 1] & 0x3F));
                at += 2;
            } else {
                into[units] =
                    static_cast<SQLWCHAR>(((lead & 0x0F) << 12) | ((text[at + 1] & 0x3F) << 6) | (text[at + 2] & 0x3F));
                at += 3;
            }
        }
        into[units] = 0;
        indicator = static_cast<SQLLEN>(units * sizeof(SQLWCHAR));
    }

    std::string object_;
    std::string rows_;
};

} // namespace

std::unique_ptr<RowDecoder> makeQrydtaRowDecoder() {
    return std::make_unique<QrydtaRowDecoder>();
}

bool adaptCorrelators(const Exchange& recorded, const std::string& request, std::string& reply) {
    const std::vector<std::uint16_t> was = correlatorsOf(recorded.request);
    const std::vector<std::uint16_t> now = correlatorsOf(request);
    if (was == now) {
        return false;
    }
    reply = recorded.reply;
    walkSegments(reply, [&](std::size_t at, std::size_t length, bool dss) {
        if (!dss || length < dssHeaderSize) {
            return;
        }
        const std::uint16_t correlator = bigEndian16(reinterpret_cast<const unsigned char*>(reply.data() + at + 4));
        for (std::size_t i = 0; i < was.size() && i < now.size(); ++i) {
            if (was[i] == correlator) {
                reply[at + 4] = static_cast<char>(now[i] >> 8);
                reply[at + 5] = static_cast<char>(now[i] & 0xFF);
                break;
            }
        }
    });
    return true;
}

} // namespace vantorel::bench
