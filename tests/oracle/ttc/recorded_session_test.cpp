#include "oracle/cursor/statement.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/oracle/tns/capture_reader.h"
#include "tests/oracle/tns/loopback_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace vantorel::test {

namespace {

// Every reply of a real 10.2 server to a desktop client, from its first logon reply to its logoff, read through the
// engine's decoders as that client negotiated them: each 16-bit and 32-bit number in its full width, least
// significant byte first. The status records and the numbers behind an execute go through the engine's own readers;
// the other messages answer calls that this engine does not make (its describe, its open and its version query have
// other forms), and are read here field by field with the engine's primitives.

constexpr std::uint16_t serverPort = 1521;
constexpr std::size_t firstLogonReply = 15;

using Type = TTCMessageType;

constexpr std::uint8_t typeByte(Type type) {
    return static_cast<std::uint8_t>(type);
}

/// A column of the recorded client's describe call.
struct Column {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint8_t precision = 0;
    std::int8_t scale = 0;
    std::int32_t maxLength = 0;
    std::uint16_t charsetId = 0;
    std::uint8_t charsetForm = 0;
    std::int32_t maxChars = 0;
    std::uint8_t nullable = 0;
    std::uint8_t hint = 0;
    std::string name;
};

/// A status record as the engine read it.
struct Status {
    TTCStatus result = TTCStatus::Ok;
    std::uint32_t rowCount = 0;
    std::int16_t cursor = 0;
    std::int32_t error = 0;
    std::string text;
};

/// What one reply packet held, message by message.
struct Reply {
    std::size_t frame = 0;
    std::uint8_t function = 0;
    std::vector<std::uint8_t> types;
    std::map<std::string, std::string> pairs;
    std::vector<Column> columns;
    std::vector<std::string> rows;
    std::vector<std::uint32_t> numbers;
    std::vector<Status> statuses;
    std::vector<std::int32_t> endsOfCall;
    std::string banner;
};

std::string utf8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

class RecordedSession : public ErrorTest {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(capturePath())) {
            GTEST_SKIP() << "the recorded 10g session is missing: " << capturePath();
        }
        frames = tcpPayloads(capturePath(), &sourcePorts);
        ASSERT_EQ(session.readBuffer.attach(&converter, 4, negotiatedSdu), TTCStatus::Ok);
        ASSERT_EQ(session.writeBuffer.attach(&converter, 4, negotiatedSdu), TTCStatus::Ok);
        session.serverVersion = recordedServerVersion;
        ASSERT_EQ(statement.attachBuffers(), TTCStatus::Ok);
        statement.readBuffer.integerForm = TTCNetReadBuffer::IntegerForm::FixedLittleEndian;
        // Values after the execute carry no trailer of their own on this server version.
        statement.callState = TTCCallState::ExecutedMode2;
    }

    TTCNetReadBuffer& in() { return statement.readBuffer; }

    bool fromServer(std::size_t frame) const { return sourcePorts[frame] == serverPort; }

    /// The function of a client's call: behind the data flags, 3 and the code; a piggybacked message first puts its
    /// own call at the end of the packet.
    std::uint8_t functionOf(std::size_t frame) const {
        const std::vector<std::byte>& bytes = frames[frame];
        constexpr std::size_t messageAt = tnsDataPayloadOffset;
        if (bytes.size() < messageAt + 2 || bytes[4] != std::byte{static_cast<std::uint8_t>(TnsPacketType::Data)}) {
            return 0;
        }
        if (bytes[messageAt] == std::byte{0x11}) {
            return std::to_integer<std::uint8_t>(bytes[bytes.size() - 2]);
        }
        return bytes[messageAt] == std::byte{0x03} ? std::to_integer<std::uint8_t>(bytes[messageAt + 1]) : 0;
    }

    void send(std::size_t frame) { line.peer().send(std::string(charsOf(ByteView(frames[frame])))); }

    std::string chunked() {
        std::vector<std::byte> bytes(4096);
        std::size_t stored = 0;
        ignoreOutcome(in().getChunked(bytes, stored));
        return std::string(charsOf(ByteView(bytes).first(stored)));
    }

    std::string counted() {
        std::uint32_t length = 0;
        ignoreOutcome(in().getVarUb4(length));
        return length == 0 ? std::string() : chunked();
    }

    // The key/value pairs of a logon reply: a count, then for each a counted key, a counted value and flags.
    void readPairs(Reply& reply) {
        std::uint16_t count = 0;
        ignoreOutcome(in().getVarUb2(count));
        for (std::uint16_t index = 0; index < count && in().status() == TTCStatus::Ok; ++index) {
            std::string key = counted();
            reply.pairs[key] = counted();
            ignoreOutcome(in().skipVarUb4());
        }
    }

    // The describe of the recorded client: a number, the column count, and for each column the fields that the
    // execute's describe information has up to the name's length hint; then three empty counts, and the name,
    // counted in 16 bits, its text followed by a double quote.
    void readDescribe(Reply& reply) {
        std::uint16_t count = 0;
        ignoreOutcome(in().skipVarUb2());
        ignoreOutcome(in().getVarUb2(count));
        for (std::uint16_t index = 0; index < count && in().status() == TTCStatus::Ok; ++index) {
            Column column;
            std::uint8_t scale = 0;
            std::uint32_t typeIdLength = 0;
            ignoreOutcome(in().getUb1(column.type));
            ignoreOutcome(in().getUb1(column.flags));
            ignoreOutcome(in().getUb1(column.precision));
            ignoreOutcome(in().getUb1(scale));
            column.scale = static_cast<std::int8_t>(scale);
            ignoreOutcome(in().getVarSb4(column.maxLength));
            ignoreOutcome(in().skipVarSb4());
            ignoreOutcome(in().skipVarSb4());
            ignoreOutcome(in().getVarUb4(typeIdLength));
            EXPECT_EQ(typeIdLength, 0U);
            ignoreOutcome(in().skipVarSb2());
            ignoreOutcome(in().getVarUb2(column.charsetId));
            ignoreOutcome(in().getUb1(column.charsetForm));
            ignoreOutcome(in().getVarSb4(column.maxChars));
            ignoreOutcome(in().getUb1(column.nullable));
            ignoreOutcome(in().getUb1(column.hint));
            for (int empty = 0; empty < 3; ++empty) {
                std::uint32_t length = 7;
                ignoreOutcome(in().getVarUb4(length));
                EXPECT_EQ(length, 0U) << "frame " << reply.frame;
            }
            std::uint16_t nameLength = 0;
            ignoreOutcome(in().getVarUb2(nameLength));
            const std::string name = chunked();
            EXPECT_EQ(name.size(), nameLength);
            ASSERT_FALSE(name.empty());
            EXPECT_EQ(name.back(), '"') << "frame " << reply.frame;
            column.name = name.substr(0, name.size() - 1);
            reply.columns.push_back(column);
        }
    }

    // The return parameters of a call, in the form of that call.
    void readReturnParameters(Reply& reply) {
        switch (reply.function) {
        case 0x76:
        case 0x73:
            readPairs(reply);
            return;
        case 0x3E:
            readDescribe(reply);
            return;
        case 0x3B: {
            // The version query: the banner, counted, and the version as a number.
            std::uint16_t length = 0;
            std::uint32_t version = 0;
            ignoreOutcome(in().getVarUb2(length));
            reply.banner = chunked();
            EXPECT_EQ(reply.banner.size(), length);
            ignoreOutcome(in().getVarUb4(version));
            reply.numbers.push_back(version);
            return;
        }
        case 0x54: {
            // The session's SID and serial number, then a 16-bit zero.
            std::uint32_t number = 0;
            std::uint16_t zero = 7;
            for (int index = 0; index < 2; ++index) {
                ignoreOutcome(in().getVarUb4(number));
                reply.numbers.push_back(number);
            }
            ignoreOutcome(in().getVarUb2(zero));
            EXPECT_EQ(zero, 0);
            return;
        }
        case 0x02: {
            // The recorded client's open call: the cursor alone; an end of call follows.
            std::uint32_t cursor = 0;
            ignoreOutcome(in().getVarUb4(cursor));
            reply.numbers.push_back(cursor);
            return;
        }
        default:
            // Execute and fetch: the numbers that the engine reads behind every execute.
            EXPECT_EQ(statement.readReturnNumbers(nullptr), TTCStatus::Ok);
        }
    }

    // The row header: a byte, the row count and its high part, the rows asked for, a zero, and then six bytes of
    // zeros, two more at full width than the engine's head of a 0x47 reply gives its two numbers (compressed, each
    // number carries its own length, so some field is wider here than the engine's reading tells).
    void readRowHeader() {
        std::uint16_t count = 0;
        std::uint16_t high = 7;
        std::uint16_t zero = 7;
        ignoreOutcome(in().skip(1));
        ignoreOutcome(in().getVarUb2(count));
        ignoreOutcome(in().getVarUb2(high));
        ignoreOutcome(in().skipVarUb4());
        ignoreOutcome(in().getVarUb2(zero));
        EXPECT_EQ(count, 1);
        EXPECT_EQ(high, 0);
        EXPECT_EQ(zero, 0);
        for (int index = 0; index < 3; ++index) {
            ignoreOutcome(in().skipVarUb2());
        }
    }

    // A row of one column, decoded by the engine as the column was described, then its 16-bit indicator.
    void readRow(Reply& reply) {
        const bool number = described.type == static_cast<std::uint8_t>(OracleType::Number);
        const OracleType type = number ? OracleType::Integer : OracleType::Varchar2;
        const std::size_t capacity = number ? sizeof(std::int32_t) : std::max<std::size_t>(described.maxLength, 1);
        std::vector<std::byte> element(capacity);
        std::uint16_t length = 0;
        std::int16_t indicator = 7;
        const TTCValueTarget target{element.data(), capacity, &length, &indicator};
        EXPECT_EQ(statement.readColumnValue(type, target), TTCStatus::Ok) << "frame " << reply.frame;
        EXPECT_EQ(indicator, 0);
        std::uint16_t after = 7;
        ignoreOutcome(in().getVarUb2(after));
        EXPECT_EQ(after, 0);
        if (number) {
            std::int32_t value = 0;
            std::memcpy(&value, element.data(), sizeof value);
            reply.rows.push_back(std::to_string(value));
        } else {
            reply.rows.emplace_back(charsOf(ByteView(element).first(length)));
        }
    }

    void readStatus(Reply& reply) {
        Status status;
        const TTCError* before = handler.getLatestError();
        status.result = statement.readStatus({.rowCount = &status.rowCount, .cursor = &status.cursor});
        const TTCError* latest = handler.getLatestError();
        if (status.result == TTCStatus::Error && latest != nullptr && latest != before) {
            status.error = latest->nativeError;
            status.text = utf8(latest->getText());
        } else if (status.result == TTCStatus::NoData) {
            status.error = 1403;
        }
        reply.statuses.push_back(status);
    }

    /// Reads the messages of the DATA packet in the buffer to its last byte.
    void readMessages(Reply& reply) {
        ASSERT_EQ(in().skip(2), TTCStatus::Ok);
        while (in().status() == TTCStatus::Ok && in().position() < in().length()) {
            std::uint8_t type = 0;
            ASSERT_EQ(in().getUb1(type), TTCStatus::Ok);
            reply.types.push_back(type);
            switch (static_cast<Type>(type)) {
            case Type::ReturnParameters:
                readReturnParameters(reply);
                if (!reply.columns.empty()) {
                    described = reply.columns.back();
                }
                break;
            case Type::RowHeader:
                readRowHeader();
                break;
            case Type::RowData:
                readRow(reply);
                break;
            case Type::Status:
                readStatus(reply);
                break;
            case Type::EndOfCall: {
                std::int32_t value = 0;
                ignoreOutcome(in().getVarSb4(value));
                reply.endsOfCall.push_back(value);
                break;
            }
            default:
                ADD_FAILURE() << "frame " << reply.frame << ": message " << static_cast<int>(type);
                return;
            }
        }
        EXPECT_EQ(in().position(), in().length()) << "frame " << reply.frame << " read to its end";
    }

    /// Every reply from the first logon reply on. A break's MARKERs go through the engine's marker exchange, whose
    /// reset is checked against the client's.
    std::vector<Reply> walk() {
        std::vector<Reply> replies;
        std::uint8_t function = 0;
        for (std::size_t frame = 1; frame < frames.size(); ++frame) {
            if (frames[frame].empty()) {
                continue;
            }
            if (!fromServer(frame)) {
                if (const std::uint8_t called = functionOf(frame); called != 0) {
                    function = called;
                }
                continue;
            }
            if (frame < firstLogonReply) {
                // The negotiations before the logon have no TTC calls of the forms read here.
                continue;
            }
            Reply reply;
            reply.frame = frame;
            reply.function = function;
            in().clearStatus();
            send(frame);
            if (frames[frame][4] == std::byte{static_cast<std::uint8_t>(TnsPacketType::Marker)}) {
                // The server's break and reset, then the reply to the interrupted call.
                std::size_t next = frame + 1;
                for (; next < frames.size() && !(fromServer(next) && frames[next][4] == std::byte{6}); ++next) {
                    if (fromServer(next)) {
                        send(next);
                    } else if (!frames[next].empty()) {
                        clientReset = std::string(charsOf(ByteView(frames[next])));
                    }
                }
                send(next);
                EXPECT_EQ(in().readPacket(), TTCStatus::Ok);
                Status status;
                status.result = statement.exchange(expectStatus, {.rowCount = &status.rowCount}, true);
                if (const TTCError* latest = handler.getLatestError(); latest != nullptr) {
                    status.error = latest->nativeError;
                    status.text = utf8(latest->getText());
                }
                reply.types.push_back(typeByte(Type::Status));
                reply.statuses.push_back(status);
                reply.frame = next;
                engineReset = line.peer().receive(clientReset.size());
                replies.push_back(reply);
                frame = next;
                continue;
            }
            EXPECT_EQ(in().readPacket(), TTCStatus::Ok) << "frame " << frame;
            readMessages(reply);
            EXPECT_EQ(in().status(), TTCStatus::Ok) << "frame " << frame;
            replies.push_back(reply);
        }
        return replies;
    }

    const Reply& replyOf(const std::vector<Reply>& replies, std::size_t frame) {
        for (const Reply& reply : replies) {
            if (reply.frame == frame) {
                return reply;
            }
        }
        ADD_FAILURE() << "no reply in frame " << frame;
        return replies.front();
    }

    std::vector<std::vector<std::byte>> frames;
    std::vector<std::uint16_t> sourcePorts;
    CharacterConverter converter;
    TTCErrorHandler handler{&converter};
    TTCServer session{&handler, 4, 0};
    LoopbackLine line{session};
    TTCStmt statement{session, nullptr};
    Column described;
    std::string clientReset;
    std::string engineReset;
};

TEST_F(RecordedSession, EveryReplyDecodesToItsLastByte) {
    const std::vector<Reply> replies = walk();
    std::map<std::uint8_t, int> kinds;
    int noData = 0;
    for (const Reply& reply : replies) {
        for (const std::uint8_t type : reply.types) {
            ++kinds[type];
        }
        for (const Status& status : reply.statuses) {
            noData += status.result == TTCStatus::NoData ? 1 : 0;
            EXPECT_TRUE(status.result == TTCStatus::Ok || status.result == TTCStatus::NoData ||
                        (status.result == TTCStatus::Error && status.error == 942))
                << "frame " << reply.frame << ": " << status.error << " " << status.text;
        }
    }
    // tshark counts 141 server packets from the first logon reply on; the break's two markers go with the reply
    // behind them.
    EXPECT_EQ(replies.size(), 139U);
    // Every kind of message that the session holds: return parameters, row headers, rows, status records, ends of
    // call; and its one break.
    EXPECT_EQ(kinds.size(), 5U);
    EXPECT_GT(kinds[typeByte(Type::RowData)], 400);
    // The packets that hold the text of ORA-01403, as tshark finds them.
    EXPECT_EQ(noData, 45);
}

TEST_F(RecordedSession, TheLogonRepliesGiveTheSessionKeyAndTheSession) {
    const std::vector<Reply> replies = walk();
    const Reply& challenge = replyOf(replies, 15);
    ASSERT_EQ(challenge.pairs.size(), 1U);
    EXPECT_EQ(challenge.pairs.at("AUTH_SESSKEY"), "9C03AE05626B4FDF1A9ED06838F3F1E5");
    const Reply& logon = replyOf(replies, 17);
    EXPECT_EQ(logon.pairs.size(), 10U);
    EXPECT_EQ(logon.pairs.at("AUTH_SESSION_ID"), "132");
    EXPECT_EQ(logon.pairs.at("AUTH_SERIAL_NUM"), "51126");
    EXPECT_EQ(logon.pairs.at("AUTH_VERSION_SQL"), "20");
    EXPECT_EQ(logon.pairs.at("AUTH_CAPABILITY_TABLE"), "");
    ASSERT_EQ(logon.statuses.size(), 1U);
    EXPECT_EQ(logon.statuses[0].result, TTCStatus::Ok);
    const Reply& version = replyOf(replies, 19);
    EXPECT_EQ(version.banner, "Oracle Database 10g Enterprise Edition Release 10.2.0.1.0 - Production\n"
                              "With the Partitioning and Data Mining options");
    EXPECT_EQ(version.numbers, std::vector<std::uint32_t>{0x0A200100}) << "10.2.0.1.0, a digit in each field";
    EXPECT_EQ(version.endsOfCall, std::vector<std::int32_t>{1});
    EXPECT_EQ(replyOf(replies, 21).numbers, (std::vector<std::uint32_t>{132, 51126}));
}

TEST_F(RecordedSession, DescribesGiveTypeScaleSizeAndName) {
    const std::vector<Reply> replies = walk();
    struct Case {
        std::size_t frame;
        std::uint8_t type;
        std::int8_t scale;
        std::int32_t maxLength;
        std::uint16_t charsetId;
        std::int32_t maxChars;
        std::uint8_t nullable;
        std::uint8_t hint;
        const char* name;
    };
    // V$SESSION.SID, a bare NUMBER; SESSION_ROLES.ROLE, VARCHAR2(30) NOT NULL; PRODUCT_COMPONENT_VERSION.VERSION,
    // a VARCHAR2(256); the LONG of an application's table; and the literal 'x' of DUAL, a CHAR(1) that the server
    // names 'X' (the hint's three bytes) and whose name field doubles each quote.
    const Case cases[] = {
        {25, 2, -127, 22, 0, 0, 1, 3, "SID"},       {33, 1, 0, 30, 873, 30, 0, 4, "ROLE"},
        {39, 1, 0, 256, 873, 256, 1, 7, "VERSION"}, {77, 8, 0, 0, 873, 0, 0, 3, "XML"},
        {283, 96, 0, 1, 873, 1, 1, 3, "''X''"},
    };
    for (const Case& expected : cases) {
        const Reply& reply = replyOf(replies, expected.frame);
        ASSERT_EQ(reply.columns.size(), 1U) << expected.frame;
        const Column& column = reply.columns[0];
        EXPECT_EQ(column.type, expected.type) << expected.frame;
        EXPECT_EQ(column.precision, 0) << expected.frame;
        EXPECT_EQ(column.scale, expected.scale) << expected.frame;
        EXPECT_EQ(column.maxLength, expected.maxLength) << expected.frame;
        EXPECT_EQ(column.charsetId, expected.charsetId) << expected.frame;
        EXPECT_EQ(column.maxChars, expected.maxChars) << expected.frame;
        EXPECT_EQ(column.nullable, expected.nullable) << expected.frame;
        EXPECT_EQ(column.hint, expected.hint) << expected.frame;
        EXPECT_EQ(column.name, expected.name) << expected.frame;
        ASSERT_EQ(reply.statuses.size(), 1U);
        EXPECT_EQ(reply.statuses[0].result, TTCStatus::Ok);
    }
}

TEST_F(RecordedSession, RowsNumbersAndStatusRecordsDecode) {
    const std::vector<Reply> replies = walk();
    const Reply& sid = replyOf(replies, 27);
    EXPECT_EQ(sid.rows, std::vector<std::string>{"132"}) << "the AUTH_SESSION_ID of the logon";
    EXPECT_EQ(sid.types, (std::vector<std::uint8_t>{6, 7, 8, 4}));
    EXPECT_EQ(sid.statuses[0].result, TTCStatus::Ok);
    EXPECT_EQ(sid.statuses[0].rowCount, 1U);
    EXPECT_EQ(sid.statuses[0].cursor, 1);
    EXPECT_EQ(replyOf(replies, 54).rows,
              (std::vector<std::string>{"DBSNMP", "DIP", "OUTLN", "SECURE", "SYS", "SYSTEM", "TSMSYS", "WMSYS"}));
    // 25 rows at a time: the first batch ends in return parameters and a record of 25 rows, the next two in
    // records that count on.
    const std::uint32_t counts[] = {25, 50};
    for (std::size_t index = 0; index < 2; ++index) {
        const Reply& batch = replyOf(replies, 71 + 2 * index);
        EXPECT_EQ(batch.rows, std::vector<std::string>(25, "1"));
        EXPECT_EQ(batch.statuses.at(0).rowCount, counts[index]);
        EXPECT_EQ(batch.statuses.at(0).result, TTCStatus::Ok);
    }
    const Reply& dual = replyOf(replies, 285);
    EXPECT_EQ(dual.rows, std::vector<std::string>{"x"});
    EXPECT_EQ(dual.statuses.at(0).result, TTCStatus::NoData) << "the single fetch runs to the end";
    EXPECT_EQ(dual.statuses.at(0).rowCount, 1U);
    const Reply& none = replyOf(replies, 35);
    EXPECT_EQ(none.statuses.at(0).result, TTCStatus::NoData);
    EXPECT_EQ(none.statuses.at(0).cursor, 2);
}

TEST_F(RecordedSession, EndsOfCallBreakAndTheErrorBehindIt) {
    const std::vector<Reply> replies = walk();
    // Open gives cursors 1 and 2; commit, rollback, close and logoff end with message 9, whose number is 1, and 5
    // from the commit to the logoff.
    EXPECT_EQ(replyOf(replies, 23).numbers, std::vector<std::uint32_t>{1});
    EXPECT_EQ(replyOf(replies, 31).numbers, std::vector<std::uint32_t>{2});
    EXPECT_EQ(replyOf(replies, 29).endsOfCall, std::vector<std::int32_t>{1});
    EXPECT_EQ(replyOf(replies, 288).function, 0x0E);
    EXPECT_EQ(replyOf(replies, 288).endsOfCall, std::vector<std::int32_t>{5});
    EXPECT_EQ(replyOf(replies, 294).function, 0x0F);
    EXPECT_EQ(replyOf(replies, 298).function, 0x09);
    EXPECT_EQ(replyOf(replies, 298).endsOfCall, std::vector<std::int32_t>{1});
    // The describe of a missing table: the server breaks, resets, and sends the error.
    const Reply& missing = replyOf(replies, 50);
    ASSERT_EQ(missing.statuses.size(), 1U);
    EXPECT_EQ(missing.statuses[0].result, TTCStatus::Error);
    EXPECT_EQ(missing.statuses[0].error, 942);
    EXPECT_EQ(missing.statuses[0].text, "ORA-00942: table or view does not exist");
    EXPECT_FALSE(clientReset.empty());
    EXPECT_EQ(engineReset, clientReset) << "the engine's reset is the recorded client's";
}

// The replies that tshark finds to begin with message 9 or with a status record, each through the engine's
// dispatcher as a session call waits for its end: message 9 ends the call, a status record gives its outcome.
TEST_F(RecordedSession, TheDispatcherTakesEveryEndOfCallAndLoneStatus) {
    int ends = 0;
    int statuses = 0;
    for (std::size_t frame = firstLogonReply; frame < frames.size(); ++frame) {
        const std::vector<std::byte>& bytes = frames[frame];
        if (!fromServer(frame) || bytes.size() <= tnsDataPayloadOffset ||
            bytes[4] != std::byte{static_cast<std::uint8_t>(TnsPacketType::Data)}) {
            continue;
        }
        const auto first = static_cast<Type>(std::to_integer<std::uint8_t>(bytes[tnsDataPayloadOffset]));
        if (first != Type::EndOfCall && first != Type::Status) {
            continue;
        }
        in().clearStatus();
        send(frame);
        ASSERT_EQ(in().readPacket(), TTCStatus::Ok) << frame;
        const TTCStatus result = statement.exchange(expectEndOfCall, {}, true);
        if (first == Type::EndOfCall) {
            ++ends;
            EXPECT_EQ(result, TTCStatus::Ok) << frame;
        } else {
            ++statuses;
            const TTCError* latest = handler.getLatestError();
            EXPECT_TRUE(result == TTCStatus::Ok || result == TTCStatus::NoData ||
                        (result == TTCStatus::Error && latest != nullptr && latest->nativeError == 942))
                << frame;
        }
        EXPECT_EQ(in().position(), in().length()) << "frame " << frame << " read to its end";
    }
    EXPECT_EQ(ends, 8);
    EXPECT_EQ(statuses, 29);
}

// The fixed forms, whole and split at every byte between two packets.
TEST(FixedWidthIntegers, ReadInTheirByteOrderAcrossPackets) {
    using Form = TTCNetReadBuffer::IntegerForm;
    struct Case {
        Form form;
        std::string bytes;
        std::uint16_t u2;
        std::int16_t s2;
        std::uint32_t u4;
        std::int32_t s4;
    };
    const Case cases[] = {
        {Form::FixedLittleEndian, std::string("\x34\x12\xfe\xff\x78\x56\x34\x12\xfe\xff\xff\xff", 12), 0x1234, -2,
         0x12345678, -2},
        {Form::FixedBigEndian, std::string("\x12\x34\xff\xfe\x12\x34\x56\x78\x80\x00\x00\x00", 12), 0x1234, -2,
         0x12345678, std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& expected : cases) {
        for (std::size_t split = 0; split <= expected.bytes.size(); ++split) {
            CharacterConverter converter;
            TTCErrorHandler handler{&converter};
            TTCServer session{&handler, 4, 0};
            LoopbackLine line{session};
            ASSERT_EQ(session.readBuffer.attach(&converter, 4, negotiatedSdu), TTCStatus::Ok);
            TTCNetReadBuffer& in = session.readBuffer;
            in.integerForm = expected.form;
            // A leading byte keeps the first packet from being empty.
            const std::string first = "\x01" + expected.bytes.substr(0, split);
            line.peer().send(dataPacket(first) + dataPacket(expected.bytes.substr(split) + "\x02"));
            ASSERT_EQ(in.readPacket(), TTCStatus::Ok);
            ASSERT_EQ(in.skip(2), TTCStatus::Ok);
            std::uint8_t marker = 0;
            std::uint16_t u2 = 0;
            std::int16_t s2 = 0;
            std::uint32_t u4 = 0;
            std::int32_t s4 = 0;
            ASSERT_EQ(in.getUb1(marker), TTCStatus::Ok);
            ignoreOutcome(in.getVarUb2(u2));
            ignoreOutcome(in.getVarSb2(s2));
            ignoreOutcome(in.getVarUb4(u4, true));
            ignoreOutcome(in.getVarSb4(s4));
            EXPECT_EQ(in.status(), TTCStatus::Ok) << split;
            EXPECT_EQ(u2, expected.u2) << split;
            EXPECT_EQ(s2, expected.s2) << split;
            EXPECT_EQ(u4, expected.u4) << split;
            EXPECT_EQ(s4, expected.s4) << split;
            ASSERT_EQ(in.getUb1(marker), TTCStatus::Ok);
            EXPECT_EQ(marker, 2) << "each number took its full width";
        }
    }
}

} // namespace

} // namespace vantorel::test
