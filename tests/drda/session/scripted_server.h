#pragma once

#include "drda/session/communication.h"
#include "drda/session/socket.h"
#include "drda/wire/ebcdic.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"
#include "support/net/tcpip.h"
#include "tests/harness/hex.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

/// A DDM object in hexadecimal: its length, its code point and its data.
inline std::string object(std::uint16_t codePoint, const std::string& dataHex) {
    char header[16];
    std::snprintf(header, sizeof header, "%04x%04x", static_cast<unsigned>(dataHex.size() / 2 + 4), codePoint);
    return header + dataHex;
}

inline std::string word(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

/// Text in hexadecimal, byte for byte.
inline std::string ascii(std::string_view text) {
    return hexFromBytes(bytesOf(text));
}

/// A 4-byte big-endian number in hexadecimal.
inline std::string number(std::int32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08x", static_cast<std::uint32_t>(value));
    return text;
}

/// The fields of an SQLCA that a scripted reply sets.
struct Sqlca {
    std::int32_t sqlcode = 0;
    std::string state = "00000";
    std::string tokens;
    std::int32_t rows = 0;
    std::int32_t first = 0;
    std::string warnings = std::string(11, ' ');
    std::string database = "TESTDB";
};

/// An SQLCA group as a server lays it out at the SQLAM level, numbers big-endian.
inline std::string sqlcaGroup(const Sqlca& sqlca, std::uint16_t sqlam = 7) {
    std::string hex = "00" + number(sqlca.sqlcode) + ascii(sqlca.state) + ascii("SQLPROC1") + "00";
    if (sqlam <= 6) {
        hex += ascii(std::string(18, ' '));
    }
    hex += number(sqlca.first) + number(0) + number(sqlca.rows) + number(0) + number(0) + number(0);
    hex += ascii(sqlca.warnings);
    if (sqlam >= 7) {
        hex += word(static_cast<std::uint16_t>(sqlca.database.size())) + ascii(sqlca.database);
    }
    hex += word(0) + word(static_cast<std::uint16_t>(sqlca.tokens.size())) + ascii(sqlca.tokens);
    if (sqlam >= 7) {
        hex += "ff";
    }
    return hex;
}

/// EBCDIC blanks in hexadecimal.
inline std::string blanks(std::size_t count) {
    std::string hex;
    for (std::size_t index = 0; index < count; ++index) {
        hex += "40";
    }
    return hex;
}

/// CCSID 500 text in hexadecimal.
inline std::string ebcdic(std::u16string_view text) {
    std::string hex;
    for (const char16_t unit : text) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", ebcdic500FromUnicode(unit));
        hex += digits;
    }
    return hex;
}

/// One reply DSS; `chainedToNext` sets the chain flag.
inline std::string replyDss(const std::string& objectsHex, std::uint16_t correlationId = 1, bool chainedToNext = false,
                            std::uint8_t type = 2) {
    char header[24];
    std::snprintf(header, sizeof header, "%04xd0%02x%04x", static_cast<unsigned>(objectsHex.size() / 2 + 6),
                  (chainedToNext ? 0x40 : 0) | type, correlationId);
    return header + objectsHex;
}

/// A transport that plays the server's replies in order, one per request chain, and keeps what was sent. An empty
/// reply stands for one that has not arrived yet when it is read.
class ScriptedTransport final : public ZoTCPIP {
public:
    ScriptedTransport() { setConnected(true); }

    void reply(const std::string& hex) { replies.push_back(bytesFromHex(hex)); }

    ZoNetStatus openPipe(const PipeAddress&) override {
        setConnected(true);
        ++opens;
        return ZoNetStatus::Ok;
    }
    ZoNetStatus closePipe() override {
        setConnected(false);
        return ZoNetStatus::Ok;
    }
    void reset() override { setConnected(false); }
    ZoNetStatus writePipe(ByteView data, PipeWriteOptions options) override {
        if (!requestOpen) {
            sends.emplace_back();
            secret.push_back(false);
            requestOpen = true;
        }
        secret.back() = secret.back() || options.secret;
        sends.back().insert(sends.back().end(), data.begin(), data.end());
        return ZoNetStatus::Ok;
    }
    ZoNetStatus readPipe(ByteSpan buffer, std::size_t& received, ReadWait) override {
        requestOpen = false;
        if (replies.empty()) {
            return ZoNetStatus::TimedOut;
        }
        auto& next = replies.front();
        if (next.empty()) {
            replies.pop_front();
            return ZoNetStatus::NothingArrived;
        }
        received = std::min(buffer.size(), next.size());
        std::copy_n(next.begin(), received, buffer.begin());
        next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(received));
        if (next.empty()) {
            replies.pop_front();
        }
        return ZoNetStatus::Ok;
    }

    std::deque<std::vector<std::byte>> replies;
    std::vector<std::vector<std::byte>> sends;
    /// Whether each send was marked as holding a secret.
    std::vector<bool> secret;
    bool requestOpen = false;
    int opens = 0;
};

/// The four objects of a connection, on a scripted transport.
struct ScriptedSession {
    ScriptedSession() {
        auto owned = std::make_unique<ScriptedTransport>();
        transport = owned.get();
        socket.adoptTransport(std::move(owned));
        readBuffer.setLine(&socket);
        writeBuffer.setLine(&socket);
        communication.host = u"localhost";
        communication.port = u"50000";
        communication.databaseName = u"SAMPLE";
        ignoreOutcome(communication.setUserId(u"db2user"));
        ignoreOutcome(communication.setPassword(u"secret"));
    }

    /// As after a logon at the SQLAM level: the server's features configured and the connect completed.
    void loggedOnAt(std::uint16_t sqlam) {
        communication.sqlamLevel = sqlam;
        communication.featuresConfigured = true;
        communication.connectCompleted = true;
    }

    DrdaSocket socket;
    DrdaNetReadBuffer readBuffer;
    DrdaNetWriteBuffer writeBuffer;
    DrdaCommunication communication{socket, readBuffer, writeBuffer};
    ScriptedTransport* transport = nullptr;
};

/// The objects of one request chain as the server reads them: code point and data, parameters not split.
struct SentObject {
    std::uint16_t codePoint;
    std::uint8_t format;
    std::vector<std::byte> data;
    /// The correlation id of the DSS that carries the object.
    std::uint16_t correlationId = 0;
};

inline std::vector<SentObject> objectsOf(const std::vector<std::byte>& chain) {
    std::vector<SentObject> objects;
    std::size_t at = 0;
    while (at + 6 <= chain.size()) {
        const std::size_t length = loadBigEndian<std::uint16_t>(chain.data() + at);
        const auto format = std::to_integer<std::uint8_t>(chain[at + 3]);
        const auto correlationId = loadBigEndian<std::uint16_t>(chain.data() + at + 4);
        const std::size_t end = at + length;
        std::size_t object = at + 6;
        while (object + 4 <= end) {
            const std::size_t ll = loadBigEndian<std::uint16_t>(chain.data() + object);
            objects.push_back({loadBigEndian<std::uint16_t>(chain.data() + object + 2),
                               format,
                               {chain.begin() + static_cast<std::ptrdiff_t>(object + 4),
                                chain.begin() + static_cast<std::ptrdiff_t>(object + ll)},
                               correlationId});
            object += ll;
        }
        at = end;
    }
    return objects;
}

/// The parameters inside a command's data.
inline std::vector<SentObject> parametersOf(const std::vector<std::byte>& data) {
    std::vector<SentObject> parameters;
    for (std::size_t at = 0; at + 4 <= data.size();) {
        const std::size_t ll = loadBigEndian<std::uint16_t>(data.data() + at);
        parameters.push_back({loadBigEndian<std::uint16_t>(data.data() + at + 2),
                              0,
                              {data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               data.begin() + static_cast<std::ptrdiff_t>(at + ll)}});
        at += ll;
    }
    return parameters;
}

inline const SentObject* find(const std::vector<SentObject>& objects, std::uint16_t codePoint) {
    for (const SentObject& object : objects) {
        if (object.codePoint == codePoint) {
            return &object;
        }
    }
    return nullptr;
}

} // namespace vantorel::test
