/*
 * Checks both directions of parameter traffic: descriptors are turned into request bytes that are
 * compared with exact hex, and hand-built replies are read back into descriptors. The write tests
 * either call the parameter writer on the fixture's array and cut the bytes it produced, or let a
 * whole execute request build its chain and inspect the objects in it. The read tests queue a
 * reply on the scripted transport, step into its first object and hand it to a reader. One session
 * with its buffers serves a whole test, so loops over cases must clear the errors, the parameters
 * or the connection themselves.
 */
#include "drda/statement/execute_request.h"
#include "drda/statement/output_values.h"
#include "drda/statement/parameter_writer.h"
#include "drda/statement/sqlda_reader.h"
#include "tests/drda/session/scripted_server.h"
#include "tests/drda/statement/parameter_statement.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sqlext.h>

namespace vantorel::test {
namespace {

std::string repeat(const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t index = 0; index < count; ++index) {
        out += piece;
    }
    return out;
}

// Gives a non-null input descriptor without a value; the caller adds one inline, buffered or
// through the store. The SQL type is derived from the type byte, so the two agree for the types
// used here.
std::unique_ptr<DrdaDescriptor> parameter(std::uint8_t type, std::uint16_t length) {
    auto descriptor = std::make_unique<DrdaDescriptor>();
    descriptor->drdaType = type;
    descriptor->sqlType = fdocaSqlType(type);
    descriptor->length = length;
    descriptor->parameterMode = DrdaParameterMode::Input;
    descriptor->isNull = false;
    return descriptor;
}

// The number goes into `inlineValue` rather than the buffered bytes, and the writer encodes it in
// `length` bytes. The default type 0x02 has no null indicator; 0x03 puts one byte in front of the
// value.
std::unique_ptr<DrdaDescriptor> integer(std::int64_t value, std::uint8_t type = 0x02, std::uint16_t length = 4) {
    auto descriptor = parameter(type, length);
    descriptor->inlineValue = value;
    return descriptor;
}

// `length` is what the descriptor claims and need not match the size of `value`: a length of 5
// with "abc" tests padding, and 32672 with 40000 bytes tests the large form. The check is an
// EXPECT because gtest's fatal assertions can't be used in a function that returns a value.
std::unique_ptr<DrdaDescriptor> bytesParameter(std::uint8_t type, std::uint16_t length, std::string_view value,
                                               std::uint16_t ccsid = 0) {
    auto descriptor = parameter(type, length);
    descriptor->ccsid = ccsid;
    EXPECT_EQ(descriptor->setBufferedValue(bytesOf(value)), Status::Ok);
    return descriptor;
}

// gtest builds a new fixture for each test, so a profile or level that one test changes doesn't
// reach the next. Within a test everything here is shared by all its cases.
class ParameterTest : public ErrorTest {
protected:
    ParameterTest() {
        session.loggedOnAt(7);
        session.communication.freeSections = {3, 2, 1};
        // The read buffer keeps its own levels beside the session's. They have to agree with the
        // level of the logon, as the replies below are laid out for level 7.
        session.readBuffer.defaultSqlamLevel = 7;
        session.readBuffer.sqlamLevel = 7;
    }

    /// The FDODSC and FDODTA bodies of the parameters, in hexadecimal, or nothing when writing failed.
    std::optional<std::pair<std::string, std::string>> bodies() {
        // The result is cut at the write position noted between the two writer calls. For three
        // integers the descriptor takes 12 + 6 = 18 bytes, so the first string has 36 hex digits
        // and the values start behind them.
        DrdaParameterWriter writer(session.communication, session.writeBuffer, session.readBuffer, parameters);
        // A call that failed half way leaves its DSS unfinished in the buffer; clearing first lets
        // the next case start from nothing.
        session.writeBuffer.clear();
        EXPECT_EQ(session.writeBuffer.beginDss(DssType::Object, noDssFlags), Status::Ok);
        if (failed(writer.writeFdodsc(false))) {
            return std::nullopt;
        }
        const auto middle = session.writeBuffer.position();
        if (failed(writer.writeFdodta()) || failed(session.writeBuffer.endDss())) {
            return std::nullopt;
        }
        // Twelve hex digits are the six-byte DSS header. They are dropped because `middle` counts
        // from behind that header, and the split would otherwise be six bytes off.
        const std::string all = hexFromBytes(session.writeBuffer.frameChain()).substr(12);
        const auto split = static_cast<std::size_t>(2 * middle);
        return std::pair{all.substr(0, split), all.substr(split)};
    }

    /// A protocol error closes the line; the next case needs it open again.
    void reopen() {
        // The buffer is cleared last, so that no bytes of the refused reply are taken for the
        // start of the next one.
        session.socket.close();
        ignoreOutcome(session.socket.connect(u"localhost", u"50000"));
        session.readBuffer.clear();
    }

    /// Receives the reply and stands at its first object, entered as the reply loop enters it.
    DrdaObjectHeader receive(const std::string& hex) {
        // The reply must be queued before the receive, which takes what the transport has lined
        // up. The header is returned because its `end` tells a test whether a reader consumed the
        // object exactly.
        session.transport->reply(hex);
        EXPECT_EQ(session.readBuffer.receiveReply(ReplyWait::Full), Status::Ok) << errors.describe();
        DrdaObjectHeader header;
        EXPECT_EQ(session.readBuffer.readObjectHeader(header), Status::Ok) << errors.describe();
        session.readBuffer.enterObject(header);
        return header;
    }

    ScriptedSession session;
    DrdaDescriptorArray parameters;
    DrdaUserTypes userTypes;
};

// The entries go in groups of 84, each further group behind a continuation header of its own size.
TEST_F(ParameterTest, FdodscGroupsEntriesByEightyFour) {
    // One entry is a type byte and a two-byte length: type 0x02, 4 bytes. The row layout is a
    // triplet of its own, six bytes long as its first byte says, and closes the descriptor once,
    // however many groups come before it.
    const std::string entry = "020004";
    const std::string rowLayout = "0671e4d00001";
    struct Case {
        std::size_t count;
        std::string expected;
    };
    // A group's first byte is its size, 3 + 3 * entries. Three entries give 12 (0x0c), and 84 give
    // 255 (0xff), the most that one byte can state; this is why the 85th entry opens a group of
    // size 6. The case of 168 proves that a second full group is not followed by an empty third
    // one.
    const Case cases[] = {
        {3, "0c76d0" + repeat(entry, 3) + rowLayout},
        {84, "ff76d0" + repeat(entry, 84) + rowLayout},
        {85, "ff76d0" + repeat(entry, 84) + "067f00" + entry + rowLayout},
        {168, "ff76d0" + repeat(entry, 84) + "ff7f00" + repeat(entry, 84) + rowLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        parameters.clear();
        for (std::size_t index = 0; index < c.count; ++index) {
            ASSERT_EQ(parameters.append(integer(static_cast<std::int64_t>(index))), Status::Ok);
        }
        const auto written = bodies();
        ASSERT_TRUE(written) << errors.describe();
        EXPECT_EQ(written->first, c.expected);
        // One byte in front of the row, then four for each integer, doubled for hex: three
        // parameters give 2 * 13 = 26 digits. The values are not grouped as their entries are.
        EXPECT_EQ(written->second.size(), 2 * (1 + 4 * c.count));
    }
}

// Each value goes in the layout that its entry announces.
TEST_F(ParameterTest, ValuesGoAsTheirEntriesAnnounce) {
    // A case owns its descriptor, so the array below can't be const: the loop moves each
    // descriptor into the parameter array.
    struct Case {
        const char* what;
        std::unique_ptr<DrdaDescriptor> descriptor;
        std::string entry;
        std::string value;
    };
    // The value 7 stays in the descriptor on purpose. The null flag has to win, so that the row
    // carries the indicator ff and no value bytes.
    auto nullInteger = integer(7, 0x03);
    nullInteger->isNull = true;
    // Dates and times are buffered as the ODBC structures, byte for byte, and leave as text. The
    // entry therefore announces the text's length, 10 for 2024-01-02, not the size of the
    // structure.
    SQL_DATE_STRUCT date{2024, 1, 2};
    auto dateParameter = parameter(0x21, 10);
    ASSERT_EQ(dateParameter->setBufferedValue(bytesOf(&date, sizeof date)), Status::Ok);
    SQL_TIME_STRUCT time{3, 4, 5};
    auto timeParameter = parameter(0x23, 8);
    ASSERT_EQ(timeParameter->setBufferedValue(bytesOf(&time, sizeof time)), Status::Ok);
    // Types with an odd code here carry an indicator byte, 00 before a value, and the even ones
    // start with the value itself. Integers go big-endian: -2 in two bytes is fffe. In the
    // converted text five UTF-8 bytes become three, so the count in the row is 3 while the entry
    // still announces 5. An empty text is announced with length 1 but sent with count 0. The 40000
    // bytes appear in the row only as their length, 0x9c40.
    Case cases[] = {
        {"null integer", std::move(nullInteger), "030004", "ff"},
        {"integer", integer(5, 0x03), "030004", "0000000005"},
        {"small integer", integer(-2, 0x04, 2), "040002", "fffe"},
        {"big integer", integer(9000000000, 0x16, 8), "160008", "0000000218711a00"},
        {"fixed bytes are padded", bytesParameter(0x26, 5, "abc"), "260005", "6162630000"},
        // A fixed text goes as a variable one whose length is the padded field's.
        {"fixed text", bytesParameter(0x31, 5, "ab", 1252), "330005",
         "00"
         "0005"
         "6162202020"},
        {"timestamp", bytesParameter(0x25, 26, "2024-01-02 03:04:05.000000"), "25001a",
         "00" + ascii("2024-01-02-03.04.05.000000")},
        {"date", std::move(dateParameter), "21000a", "00" + ascii("2024-01-02")},
        {"time", std::move(timeParameter), "230008", "00" + ascii("03:04:05")},
        {"empty variable text", bytesParameter(0x33, 0, "", 1252), "330001",
         "00"
         "0000"},
        {"converted text", bytesParameter(0x33, 5, "\xc3\xa9t\xc3\xa9", 1208), "330005",
         "00"
         "0003"
         "e974e9"},
        // Longer than a 2-byte length can count: its length goes in the row, its bytes as EXTDTA.
        {"variable text above 32767 bytes", bytesParameter(0x33, 32672, std::string(40000, 'x')), "cb8004",
         "00"
         "00009c40"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        parameters.clear();
        ASSERT_EQ(parameters.append(std::move(c.descriptor)), Status::Ok);
        const auto written = bodies();
        ASSERT_TRUE(written) << errors.describe();
        // With a single parameter the group is 3 + 3 = 6 bytes long, which is the leading 06. The
        // row's own leading 00 is added in the next check, so the table holds nothing but the
        // value's bytes.
        EXPECT_EQ(written->first, "0676d0" + c.entry + "0671e4d00001");
        EXPECT_EQ(written->second, "00" + c.value);
    }
}

// A refusal has to come from the writer, before anything is sent, with exactly one diagnostic.
// These tests never queue a reply.
TEST_F(ParameterTest, ValuesTheServerCannotTakeAreRefused) {
    struct Case {
        const char* what;
        std::unique_ptr<DrdaDescriptor> descriptor;
        std::string state;
    };
    // The server type holds for all the cases, but only the double depends on it: 1e80 fits an
    // IEEE double and lies beyond what this server type accepts.
    session.communication.profile.serverType = ServerProfile::hostraType;
    const double large = 1e80;
    auto hostraDouble = parameter(0x0A, 8);
    ASSERT_EQ(hostraDouble->setBufferedValue(bytesOf(&large, sizeof large)), Status::Ok);
    // Longer than a 2-byte length can count, in text of another CCSID than the server's.
    session.communication.singleByteCcsid = 1208;
    auto longText = bytesParameter(0x33, 40000, std::string(33000, 'x'), 1252);
    // More characters than the column that the server described: too long whether the column counts characters or
    // bytes.
    auto longerThanDescribed = bytesParameter(0x33, 32672, repeat("\xe6\x97\xa5", 32673), 1208);
    longerThanDescribed->driverFlags |= drdaTypedByServer;
    // Here the bytes lie in the descriptor's store instead of its buffer. `storeLength` is set by
    // hand and must equal what was appended, since the value's size is taken from the descriptor.
    auto storedBytes = parameter(0x29, 40000);
    ASSERT_EQ(storedBytes->prepareStore(32768), Status::Ok);
    ASSERT_EQ(storedBytes->store->append(std::vector<std::byte>(40000)), Status::Ok);
    storedBytes->storeLength = 40000;
    auto unknown = parameter(0xC2, 10);
    auto lobWithoutLayout = parameter(0xC4, 10);
    auto nullableLobWithoutLayout = parameter(0xC5, 10);
    Case cases[] = {
        {"double beyond the Hostra range", std::move(hostraDouble), "22003"},
        {"variable value above 32767 bytes", std::move(longText), "22001"},
        {"text with more characters than its described column", std::move(longerThanDescribed), "22001"},
        {"variable value above 32767 bytes in the store", std::move(storedBytes), "22001"},
        {"type without a layout", std::move(unknown), "HY000"},
        {"LOB type without a layout", std::move(lobWithoutLayout), "HY000"},
        {"nullable LOB type without a layout", std::move(nullableLobWithoutLayout), "HY000"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both clears are needed for each case: the comparison below is with the whole list of
        // states, and a parameter left from the case before would be refused again.
        errors.clear();
        parameters.clear();
        ASSERT_EQ(parameters.append(std::move(c.descriptor)), Status::Ok);
        EXPECT_FALSE(bodies());
        EXPECT_EQ(errors.states(), std::vector<std::string>{c.state}) << errors.describe();
        // HY000 is a general state, so the message number is checked too; it tells a type without
        // a layout from some other internal failure.
        if (c.state == "HY000") {
            EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1209)});
        }
    }
}

// A value of 40000 bytes in the store goes in the extended length form, with its null indicator in front.
TEST_F(ParameterTest, LargeBlobGoesAsExtendedExtdta) {
    // The length of 0 plays no part: the value's size comes from the store. The descriptor is
    // handed straight to `writeExtdta`, and the writer's parameter array stays empty.
    auto blob = parameter(0xC9, 0);
    ASSERT_EQ(blob->prepareStore(32768), Status::Ok);
    std::vector<std::byte> data(40000);
    // The pattern repeats every 251 bytes, so a header byte left in the data, or a byte lost at a
    // segment boundary, shifts everything behind it and fails the comparison.
    for (std::size_t index = 0; index < data.size(); ++index) {
        data[index] = static_cast<std::byte>(index % 251);
    }
    ASSERT_EQ(blob->store->append(data), Status::Ok);
    blob->storeLength = data.size();
    ASSERT_TRUE(blob->isExtdtaValue(session.communication.profile));
    DrdaParameterWriter writer(session.communication, session.writeBuffer, session.readBuffer, parameters);
    ASSERT_EQ(writer.writeExtdta(*blob, noDssFlags, session.writeBuffer.nextCorrelationId()), Status::Ok);
    const auto chain = session.writeBuffer.frameChain();
    // Six bytes of DSS header, then nine in front of the data: two of length, two of code point,
    // four of extended length and one null indicator.
    ASSERT_GT(chain.size(), 6U + 9U);
    EXPECT_EQ(loadBigEndian<std::uint16_t>(chain.data()) & 0x8000, 0x8000); // continued in further segments
    EXPECT_EQ(std::to_integer<int>(chain[3]), 0x03);
    // In 8008 the high bit marks the extended form and the 8 is the size of the object header
    // itself. The extended length is 0x9c41 = 40001, the 40000 data bytes and their indicator. The
    // last four bytes are the start of the pattern.
    EXPECT_EQ(hexFromBytes(std::span(chain).subspan(6, 13)), "8008146c"
                                                             "00009c41"
                                                             "00"
                                                             "00010203");
    // Take the continuation headers out and compare the data whole.
    std::vector<std::byte> payload;
    std::size_t at = 0;
    // The top bit of a segment's length only says that another segment follows, so it is masked
    // off. The length counts the segment's own header.
    std::size_t segment = loadBigEndian<std::uint16_t>(chain.data()) & 0x7FFF;
    // The first segment has the full six-byte DSS header, while each later one has just the two
    // length bytes; hence +6 here and +2 in the loop. Put together, the payload must be 9 + 40000
    // bytes.
    payload.insert(payload.end(), chain.begin() + 6, chain.begin() + static_cast<std::ptrdiff_t>(segment));
    at = segment;
    while (at < chain.size()) {
        segment = loadBigEndian<std::uint16_t>(chain.data() + at) & 0x7FFF;
        payload.insert(payload.end(), chain.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       chain.begin() + static_cast<std::ptrdiff_t>(at + segment));
        at += segment;
    }
    ASSERT_EQ(payload.size(), 9U + data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), payload.begin() + 9));
}

/// An SQLCARD at SQLAM 7 with the SQLCODE and the row count.
std::string card(std::int32_t sqlcode, std::int32_t rows, std::uint16_t correlationId, bool chainedToNext,
                 std::string_view state = "00000") {
    return replyDss(
        object(0x2408, sqlcaGroup({.sqlcode = sqlcode, .state = std::string(state), .rows = rows, .database = ""})),
        correlationId, chainedToNext, 3);
}

// `index` counts sends, not objects: one send is a whole chain and may hold several objects. An
// index past the last send throws instead of reading outside the list.
std::vector<SentObject> sentObjects(const ScriptedSession& session, std::size_t index) {
    return objectsOf(session.transport->sends.at(index));
}

// One row with parameters: EXCSQLSTT, its SQLDTA in the same correlation, and the commit under autocommit.
TEST_F(ParameterTest, ExecuteSendsItsParameterRow) {
    // A request writes its own `descriptors`, not the fixture's `parameters`. The order is fixed:
    // write the chain, send and receive, then process the reply.
    DrdaExecuteStatementRequest request(session.communication);
    ASSERT_EQ(request.descriptors.append(integer(1)), Status::Ok);
    ASSERT_EQ(request.descriptors.append(integer(2)), Status::Ok);
    ASSERT_EQ(request.descriptors.append(integer(3)), Status::Ok);
    ASSERT_EQ(request.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
    // The first card answers the execute with one row, the second the commit with none. The row
    // count expected below is 1, so the commit's card must not overwrite it.
    session.transport->reply(card(0, 1, 1, true) + card(0, 0, 2, false));
    ASSERT_EQ(request.sendAndReceive(), Status::Ok);
    ASSERT_EQ(request.processReply(), Status::Ok) << errors.describe();
    EXPECT_EQ(request.rowCount, 1);
    const auto objects = sentObjects(session, 0);
    ASSERT_EQ(objects.size(), 3U);
    EXPECT_EQ(objects[0].codePoint, 0x200B);
    // 0x51 is a command, chained, whose successor shares its correlation. 0x43 on the SQLDTA is an
    // object, chained to a command with a correlation of its own, the commit.
    EXPECT_EQ(objects[0].format, 0x51);
    EXPECT_EQ(objects[1].codePoint, 0x2412);
    EXPECT_EQ(objects[1].format, 0x43);
    // Both lengths include their four header bytes: 0x16 = 4 + 12 + 6 for the description, and
    // 0x11 = 4 + 1 + 3 * 4 for the row.
    EXPECT_EQ(hexFromBytes(objects[1].data), "00160010"
                                             "0c76d0020004020004020004"
                                             "0671e4d00001"
                                             "0011147a"
                                             "00"
                                             "00000001"
                                             "00000002"
                                             "00000003");
    EXPECT_EQ(objects[2].codePoint, 0x200E);
}

// The rows of a multi-row command share one SQLDTA, begun with the first row as followed by nothing but the commit.
// A statement that the caller would write behind its last row is refused, and the chain is not sent.
TEST_F(ParameterTest, NoStatementFollowsASharedSqldta) {
    session.communication.profile.multiRowInput = true;
    ArrayStatement owner;
    owner.rows = 2;
    DrdaExecuteStatementRequest request(session.communication);
    request.setOwner(&owner);
    ASSERT_EQ(request.descriptors.append(integer(0)), Status::Ok);
    request.currentRow = 0;
    ASSERT_EQ(request.writeExecuteRequest(nullptr, true, false), Status::Ok) << errors.describe();
    // The second argument says that more follows. That is true of row 0, but row 1 is the last of
    // the owner's two rows, so the same argument now announces something behind the shared SQLDTA
    // and the write fails.
    request.currentRow = 1;
    EXPECT_EQ(request.writeExecuteRequest(nullptr, true, false), Status::Failed);
    ASSERT_EQ(errors.records().size(), 1U);
    EXPECT_EQ(errors.records()[0]->messageNumber().number(), 8398) << errors.describe();
}

// A parameter array of three rows on a server that takes several rows at once: one EXCSQLSTT with NBRROW 3, one
// SQLDTA holding the three rows, and one commit behind the last.
TEST_F(ParameterTest, ParameterArrayGoesAsOneMultiRowExecution) {
    session.communication.profile.multiRowInput = true;
    ArrayStatement owner;
    owner.rows = 3;
    DrdaExecuteStatementRequest request(session.communication);
    request.setOwner(&owner);
    ASSERT_EQ(request.descriptors.append(integer(0)), Status::Ok);
    // One descriptor serves all the rows: its value is replaced before each call, so each call
    // must encode the row at once. `currentRow` has to be set before the write, as the request
    // tells the first and last row by it.
    for (std::uint32_t row = 0; row < 3; ++row) {
        request.currentRow = row;
        request.descriptors[0]->inlineValue = 10 + row;
        ASSERT_EQ(request.writeExecuteRequest(nullptr, row < 2, false), Status::Ok) << errors.describe();
    }
    // The chain is read from the write buffer; nothing is sent. Three objects for three rows show
    // that the later calls only added to the SQLDTA begun by the first.
    const auto objects = objectsOf(session.writeBuffer.frameChain());
    ASSERT_EQ(objects.size(), 3U);
    EXPECT_EQ(objects[0].codePoint, 0x200B);
    const std::string command = hexFromBytes(objects[0].data);
    EXPECT_NE(command.find("00052159"
                           "01"),
              std::string::npos)
        << command;
    // Eight bytes in all: two of length, two of code point and the four-byte row count.
    EXPECT_NE(command.find("0008213a"
                           "00000003"),
              std::string::npos)
        << command;
    EXPECT_EQ(objects[1].codePoint, 0x2412);
    EXPECT_EQ(objects[1].format, 0x43);
    // The description is the one-row form with one more triplet behind it: 4 + 6 + 6 + 6 = 22 =
    // 0x16. The data is 4 + 3 * (1 + 4) = 19 = 0x13, as each row starts with its own 00 byte.
    EXPECT_EQ(hexFromBytes(objects[1].data), "00160010"
                                             "0676d0020004"
                                             "0671e4d00001"
                                             "0671f4e40000"
                                             "0013147a"
                                             "00"
                                             "0000000a"
                                             "00"
                                             "0000000b"
                                             "00"
                                             "0000000c");
    EXPECT_EQ(objects[2].codePoint, 0x200E);
    EXPECT_EQ(objects[2].format, 0x01);
}

// When only the second row of three is to run again, it is bound from the second row of the application's array,
// and its answer is booked there.
TEST_F(ParameterTest, RowRunAgainKeepsItsPlaceInTheArray) {
    // Without autocommit no commit is chained, so the send of the row holds just the command and
    // its SQLDTA.
    session.communication.autocommit = false;
    session.communication.profile.preparedCall = true;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        errors.clear();
        // The counts and indexes of sends below are relative to one pass, so the sends of the pass
        // before have to go.
        session.transport->sends.clear();
        ArrayStatement owner;
        owner.rows = 3;
        DrdaExecuteStatementRequest request(session.communication);
        request.setOwner(&owner);
        // The same object is owner and binder: as owner it states the number of rows, and as
        // binder it records in `sent` which rows it was asked for.
        request.binder = &owner;
        ASSERT_EQ(
            request.writePrepareRequest(u"INSERT INTO T VALUES (?)", true, request.prepareChain(false, false), false),
            Status::Ok);
        session.transport->reply(card(0, 0, 1, false));
        ASSERT_EQ(request.sendAndReceive(), Status::Ok);
        ASSERT_EQ(request.processReply(), Status::Ok) << errors.describe();
        ASSERT_EQ(request.descriptors.append(integer(0)), Status::Ok);
        // The state that a first run would have left behind: rows 0 and 2 are done with one row
        // each, and 999 marks row 1 as the one to run again.
        request.perRowErrors = true;
        request.rowTotal = 3;
        request.rowStatus = {0, 999, 0};
        request.rowResults = {1, 0, 1};
        // The prepare and describe again, then the row.
        session.transport->reply(card(0, 0, 1, true) + card(0, 0, 2, false));
        // The replies are used up in the order they are queued: one for the repeated prepare and
        // describe, one for the row. Only the second differs between the passes.
        session.transport->reply(fails ? card(-803, 0, 1, false, "23505") : card(0, 1, 1, false));
        // The call succeeds even when the row fails. With `perRowErrors` set, the failure is
        // reported through the row's status and a diagnostic.
        EXPECT_EQ(request.reexecute(), Status::Ok) << errors.describe();
        EXPECT_EQ(owner.sent, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}}));
        // 5 is ODBC's SQL_PARAM_ERROR and 0 its success. The entries of rows 0 and 2 must come
        // through unchanged, which shows that the answer was booked by array index and not from
        // the front.
        EXPECT_EQ(request.rowStatus, (std::vector<std::uint16_t>{0, static_cast<std::uint16_t>(fails ? 5 : 0), 0}));
        EXPECT_EQ(request.rowResults, (std::vector<std::int64_t>{1, fails ? 0 : 1, 1}));
        ASSERT_EQ(session.transport->sends.size(), 3U);
        const auto row = sentObjects(session, 2);
        ASSERT_EQ(row.size(), 2U);
        EXPECT_EQ(row[0].codePoint, 0x200B);
        if (fails) {
            ASSERT_EQ(errors.size(), 1U) << errors.describe();
            // Row numbers in diagnostics start at 1, so array index 1 is reported as row 2.
            EXPECT_EQ(errors.records()[0]->rowNumber(), 2);
        }
    }
}

// Without the multi-row capability the rows of an array go one EXCSQLSTT each, inside one atomic chain, with the
// commit behind the chain's end.
TEST_F(ParameterTest, ParameterArrayGoesAsAnAtomicChain) {
    ArrayStatement owner;
    owner.rows = 3;
    owner.atomicChains = true;
    DrdaExecuteStatementRequest request(session.communication);
    request.setOwner(&owner);
    ASSERT_EQ(request.descriptors.append(integer(0)), Status::Ok);
    for (std::uint32_t row = 0; row < 3; ++row) {
        request.currentRow = row;
        // Only the last call, with row 2, passes false for what follows; that is when the chain is
        // closed and the commit added. The owner's `chainOpen` must be false again by then.
        ASSERT_EQ(request.writeExecuteRequest(nullptr, row < 2, true), Status::Ok) << errors.describe();
    }
    EXPECT_FALSE(owner.chainOpen);
    std::vector<std::pair<int, int>> shape;
    for (const SentObject& sent : objectsOf(session.writeBuffer.frameChain())) {
        shape.emplace_back(sent.codePoint, sent.format);
    }
    // Begin (0x1803) and end (0x1804) enclose three pairs of command and data. Each command is
    // 0x51, tied to its SQLDTA by correlation, and the commit's 0x01 ends the whole chain.
    const std::vector<std::pair<int, int>> expected{
        {0x1803, 0x45}, {0x200B, 0x51}, {0x2412, 0x43}, {0x200B, 0x51}, {0x2412, 0x43},
        {0x200B, 0x51}, {0x2412, 0x43}, {0x1804, 0x41}, {0x200E, 0x01},
    };
    EXPECT_EQ(shape, expected);
}

// The data behind OPNQRY: the SQLDTA, then the EXTDTA of a LOB; every DSS but the last of the chain is chained.
TEST_F(ParameterTest, QueryParametersCarryTheirExtdta) {
    for (const bool chainAfter : {false, true}) {
        SCOPED_TRACE(chainAfter);
        session.writeBuffer.clear();
        parameters.clear();
        ASSERT_EQ(parameters.append(integer(7)), Status::Ok);
        ASSERT_EQ(parameters.append(bytesParameter(0xC9, 0, "xyz")), Status::Ok);
        DrdaParameterWriter writer(session.communication, session.writeBuffer, session.readBuffer, parameters);
        // The facts are gathered after the parameters are in place, because `extdtaCount` looks at
        // them: the integer needs no EXTDTA and the LOB needs one.
        DrdaExecutionFacts facts;
        facts.command = DrdaChainCommand::OpenQuery;
        facts.parameters = true;
        facts.statementFollows = chainAfter;
        facts.extdtaPerRow = writer.extdtaCount();
        facts.largeValues = true;
        facts.nextCorrelationId = session.writeBuffer.nextCorrelationId();
        ASSERT_EQ(writer.writeSqldta(describeExecution(facts)), Status::Ok) << errors.describe();
        const auto objects = objectsOf(session.writeBuffer.frameChain());
        ASSERT_EQ(objects.size(), 2U);
        EXPECT_EQ(objects[0].codePoint, 0x2412);
        // 0x53 is a chained object whose successor has the same correlation, so that the EXTDTA is
        // known to belong to this SQLDTA. The last object is chained only if a statement follows.
        EXPECT_EQ(objects[0].format, 0x53);
        EXPECT_EQ(objects[1].codePoint, 0x146C);
        EXPECT_EQ(objects[1].format, chainAfter ? 0x43 : 0x03);
        EXPECT_EQ(hexFromBytes(objects[1].data), "00" + ascii("xyz"));
    }
}

/// One SQLDAGRP at SQLAM 7 in big-endian order, with its names and without the optional groups.
std::string sqldaGroup(std::int16_t precision, std::int16_t scale, std::int64_t length, std::uint16_t type,
                       std::uint16_t ccsid, std::string_view name) {
    char fields[64];
    std::snprintf(fields, sizeof fields, "%04x%04x%016llx%04x%04x", static_cast<std::uint16_t>(precision),
                  static_cast<std::uint16_t>(scale), static_cast<unsigned long long>(length), type, ccsid);
    return fields +
           std::string("00"
                       "0000"
                       "0000") +
           word(static_cast<std::uint16_t>(name.size())) + ascii(name) + "0000000000000000" + "ff" + "ff";
}

TEST_F(ParameterTest, SqldardDescribesEachColumn) {
    // The two ff bytes stand for null groups, and 0004 is the number of columns, which must equal
    // the number of groups appended.
    const std::string sqldard = "ff"
                                "ff"
                                "0004" +
                                sqldaGroup(10, 0, 4, 497, 0, "A") + sqldaGroup(7, 2, 0x0702, 485, 0, "") +
                                sqldaGroup(0, 0, 2147483647, 409, 1208, "3") + sqldaGroup(0, 0, 26, 392, 0, "TS");
    const auto header = receive(replyDss(object(0x2411, sqldard), 1, false, 3));
    DrdaRequest request(session.communication);
    DrdaDescriptorArray columns;
    const DrdaSqldaTarget target{columns, userTypes};
    ASSERT_EQ(drdaReadSqldard(request, target, true), Status::Ok) << errors.describe();
    // The reader must stop exactly at the object's end; a field read too short or too long in one
    // of the groups would show here.
    EXPECT_EQ(session.readBuffer.position(), header.end);
    ASSERT_EQ(columns.size(), 4U);
    EXPECT_EQ(columns[0]->drdaType, 0x03);
    EXPECT_EQ(columns[0]->precision, 10);
    EXPECT_EQ(columns[0]->name, u"A");
    EXPECT_FALSE(columns[0]->unnamed);
    EXPECT_EQ(columns[0]->parameterMode, DrdaParameterMode::ResultColumn);
    // A decimal's length field packs both digits counts: 0x0702 is precision 7 and scale 2. The
    // descriptor gets the storage size instead: seven digits and a sign in packed form take 4
    // bytes. The empty name is replaced by the column's position, "2".
    EXPECT_EQ(columns[1]->drdaType, 0x0F);
    EXPECT_EQ(columns[1]->precision, 7);
    EXPECT_EQ(columns[1]->scale, 2);
    EXPECT_EQ(columns[1]->length, 4);
    EXPECT_EQ(columns[1]->name, u"2");
    EXPECT_TRUE(columns[1]->unnamed);
    // A name that is the text of the column's position is no name of its own.
    EXPECT_EQ(columns[2]->name, u"3");
    EXPECT_TRUE(columns[2]->unnamed);
    // The usable length of a LOB column is capped at 32700, while `lobLength` keeps the size that
    // the server described.
    EXPECT_EQ(columns[2]->length, 32700);
    EXPECT_EQ(columns[2]->lobLength, 2147483647U);
    // A timestamp's 26 characters are 19 up to the seconds, a point and six digits, which gives
    // the scale of 6.
    EXPECT_EQ(columns[3]->precision, 26);
    EXPECT_EQ(columns[3]->scale, 6);
}

TEST_F(ParameterTest, SqldaWithAnArrayExtentIsRefused) {
    // The level is raised in the session and in both fields of the read buffer, so that the group
    // is read in the level 9 layout, where an eight-byte extent follows the CCSID.
    session.communication.sqlamLevel = 9;
    session.readBuffer.defaultSqlamLevel = 9;
    session.readBuffer.sqlamLevel = 9;
    // An ordinary nullable integer, type 0x01f1 = 497 and length 4, apart from its last field: an
    // extent of 2 makes it an array.
    const std::string group = "000a"
                              "0000"
                              "0000000000000004"
                              "01f1"
                              "0000"
                              "0000000000000002";
    receive(replyDss(object(0x2411, "ff"
                                    "ff"
                                    "0001" +
                                        group),
                     1, false, 3));
    DrdaRequest request(session.communication);
    DrdaDescriptorArray columns;
    EXPECT_EQ(drdaReadSqldard(request, DrdaSqldaTarget{columns, userTypes}, true), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1209)});
}

// A user-defined SDA (an MDD of class 1 and its SDA, read by its own length byte 0x0C) makes the columns of its
// type byte follow the SDA's base type and CCSID; a QRYDSC of 100 columns carries a header after the 84th.
TEST_F(ParameterTest, FdocaDescriptionBuildsTheColumns) {
    // The first triplet is 7 bytes long, the second 12. The second binds type byte 0x50 to base
    // type 0x30 with CCSID 0x4b0 = 1200.
    const std::string userType = "0778"
                                 "0000"
                                 "0105"
                                 "30"
                                 "0c70"
                                 "50"
                                 "30"
                                 "000004b0"
                                 "01"
                                 "01"
                                 "000a";
    // The first group is full, 3 + 84 * 3 = 255; the second holds the other 16 entries, 3 + 16 * 3
    // = 51 = 0x33.
    const std::string columnsHex = "ff76d0" + repeat("500005", 84) + "337f00" + repeat("020004", 16);
    const auto header = receive(replyDss(object(0x241A, userType + columnsHex + "0671e4d00001"), 1, false, 3));
    DrdaRequest request(session.communication);
    DrdaDescriptorArray columns;
    // The array holds a descriptor for each of the 100 entries before the read, which then sets
    // their types, lengths and CCSIDs.
    for (int index = 0; index < 100; ++index) {
        ASSERT_EQ(columns.append(std::make_unique<DrdaDescriptor>()), Status::Ok);
    }
    const DrdaSqldaTarget target{columns, userTypes};
    ASSERT_EQ(drdaReadFdocaDescriptor(request, header, target, true, nullptr), Status::Ok) << errors.describe();
    EXPECT_EQ(session.readBuffer.position(), header.end);
    // The column keeps the user-defined byte 0x50 as its type; only the SQL type and the CCSID
    // come from the definition. Columns 83 and 84 stand on either side of the continuation header.
    EXPECT_EQ(columns[0]->drdaType, 0x50);
    EXPECT_EQ(columns[0]->sqlType, 452);
    EXPECT_EQ(columns[0]->ccsid, 1200);
    EXPECT_EQ(columns[83]->length, 5);
    EXPECT_EQ(columns[84]->drdaType, 0x02);
    EXPECT_EQ(columns[99]->length, 4);
}

TEST_F(ParameterTest, MalformedDescriptionsEndInADiagnostic) {
    struct Case {
        const char* what;
        std::string triplets;
        MessageId message;
    };
    // The first case states 13 bytes and has 13, so only the rule that this triplet is 12 long can
    // refuse it. The last states length 1, less than its own length and type bytes, so a reader
    // could not step past it.
    const Case cases[] = {
        {"SDA triplet of the wrong length",
         "0778"
         "0000"
         "0105"
         "30"
         "0d70"
         "50"
         "30"
         "000004b0"
         "01"
         "01"
         "000a"
         "00",
         MessageId(1202)},
        {"unknown triplet",
         "0399"
         "00",
         MessageId(8294)},
        {"triplet length below 2", "0176", MessageId(1202)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        // Needed before each case, since a refusal in the case before closes the connection and
        // leaves its reply half read.
        reopen();
        const auto header = receive(replyDss(object(0x241A, c.triplets), 1, false, 3));
        DrdaRequest request(session.communication);
        DrdaDescriptorArray columns;
        EXPECT_EQ(drdaReadFdocaDescriptor(request, header, DrdaSqldaTarget{columns, userTypes}, true, nullptr),
                  Status::Failed);
        EXPECT_EQ(errors.numbers(), std::vector<MessageId>{c.message}) << errors.describe();
    }
}

// Every indicator byte from 0x80 to 0xFF is null; any other one is followed by the value, which must be there.
TEST_F(ParameterTest, EveryNegativeIndicatorIsNull) {
    // All 256 values are tried because the rule is the sign bit, not the single value ff. The row
    // ends right behind the indicator: from 0x80 on that is complete, while below it four bytes of
    // integer are missing and the read must fail with 1202.
    for (int indicator = 0; indicator <= 0xFF; ++indicator) {
        SCOPED_TRACE(indicator);
        errors.clear();
        reopen();
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", indicator);
        receive(replyDss(object(0x147A, std::string("00") + hex), 1, false, 3));
        DrdaRequest request(session.communication);
        DrdaDescriptorArray outputs;
        ASSERT_EQ(outputs.append(integer(0, 0x03)), Status::Ok);
        outputs[0]->parameterMode = DrdaParameterMode::Output;
        const Status status = drdaReadOutputValues(request, outputs, userTypes, 32768);
        if (indicator >= 0x80) {
            EXPECT_EQ(status, Status::Ok) << errors.describe();
            EXPECT_TRUE(outputs[0]->isNull);
        } else {
            EXPECT_EQ(status, Status::Failed);
            EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1202)});
        }
    }
}

TEST_F(ParameterTest, OutputValuesAreRead) {
    // One byte for the row, then three values, each behind its indicator: 0x2a = 42, a timestamp
    // in the server's form, and the LOB's length of 3, whose text comes in the EXTDTA chained
    // behind.
    const std::string row = "00"
                            "00"
                            "0000002a"
                            "00" +
                            ascii("2024-01-02-03.04.05.000000") +
                            "00"
                            "00000003";
    const std::string extdta = replyDss(object(0x146C, "00" + ascii("abc")), 2, false, 3);
    receive(replyDss(object(0x147A, row), 1, true, 3) + extdta);
    DrdaRequest request(session.communication);
    DrdaDescriptorArray outputs;
    ASSERT_EQ(outputs.append(integer(0, 0x03)), Status::Ok);
    ASSERT_EQ(outputs.append(parameter(0x25, 26)), Status::Ok);
    // The 4 in 0x8004 is the size of the length field that stands in the row in place of the LOB's
    // bytes.
    ASSERT_EQ(outputs.append(parameter(0xCB, 0x8004)), Status::Ok);
    outputs[2]->ccsid = 1208;
    for (std::size_t index = 0; index < 3; ++index) {
        outputs[index]->parameterMode = DrdaParameterMode::Output;
    }
    ASSERT_EQ(drdaReadOutputValues(request, outputs, userTypes, 32768), Status::Ok) << errors.describe();
    std::int32_t answer = 0;
    // The buffered integer is in the host's byte order. It is copied out because the buffer is
    // plain bytes with no promise of alignment for an int.
    std::memcpy(&answer, outputs[0]->bufferedValue().data(), sizeof answer);
    EXPECT_EQ(answer, 42);
    // The server's separators are rewritten to the ODBC form, with a space before the time and
    // colons in it; the text is then in CCSID 1252.
    EXPECT_EQ(charsOf(outputs[1]->bufferedValue()), "2024-01-02 03:04:05.000000");
    EXPECT_EQ(outputs[1]->ccsid, 1252);
    EXPECT_TRUE(outputs[2]->valueComplete);
    EXPECT_EQ(charsOf(outputs[2]->bufferedValue()), "abc");
    // Nothing may be left over: the EXTDTA has to be consumed by the same call that read the row.
    EXPECT_TRUE(session.readBuffer.atEnd());
}

TEST_F(ParameterTest, ExtdtaLongerThanAnnouncedIsRefused) {
    // The row announces 3 bytes and the EXTDTA brings 6. The read has to fail as a malformed
    // reply, not cut the value to "abc".
    const std::string row = "00"
                            "00"
                            "00000003";
    const std::string extdta = replyDss(object(0x146C, "00" + ascii("abcdef")), 2, false, 3);
    receive(replyDss(object(0x147A, row), 1, true, 3) + extdta);
    DrdaRequest request(session.communication);
    DrdaDescriptorArray outputs;
    ASSERT_EQ(outputs.append(parameter(0xCB, 0x8004)), Status::Ok);
    outputs[0]->ccsid = 1208;
    outputs[0]->parameterMode = DrdaParameterMode::Output;
    EXPECT_EQ(drdaReadOutputValues(request, outputs, userTypes, 32768), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1202)});
}

} // namespace
} // namespace vantorel::test
