/*
 * Builds the test doubles that let the parameter code run without a server. A request written
 * through the real packet writer ends in `connection.wire.sent`, and `sentRequests()` turns those
 * packets back into comparable hexadecimal text. Replies are not parsed by the statement double:
 * `processResults()` plays them from `returnedHandles` and `replyFails`, and side actions such as
 * batches leave a line in `notes`. A typical test calls `prepare()`, `bind()` and
 * `useIntWriters()`, sends values into the writers, then has a request written and compares its
 * bytes.
 */
#include "tests/tds/params/params_fixture.h"

#include "support/text/decimal.h"
#include "tds/params/parameter_submission.h"
#include "tds/params/prepare.h"
#include "tests/tds/harness/test_driver_traits.h"

#include <cstring>

namespace vantorel {

const DriverTraits& driverTraits() {
    // Static, because callers receive a reference that has to outlive the call. Naming
    // `ParamsConnection` here is what lets the fixture's constructor cast the created connection
    // to that type.
    static constexpr DriverTraits traits = test::testDriverTraits<test::ParamsConnection>({"alltexts", "01.00.0000"});
    return traits;
}

namespace test {
namespace {

/// Latin-1, as a default collation of the server carries it.
constexpr std::array<std::byte, 5> latin1Collation = {std::byte{0x09}, std::byte{0x04}, std::byte{0xD0},
                                                      std::byte{0x00}, std::byte{0x34}};
constexpr std::int32_t windows1252 = 2252;

} // namespace

// Null and default are told by the length alone and leave `value` as it was. Any other length is
// ignored: four bytes are read from `data`. A refused 99 has already replaced `value`, but
// `length_` keeps its earlier state.
Status IntWriterDouble::setFromClient(const void* data, SQLLEN length) {
    if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        length_ = length == SQL_NULL_DATA ? fixedNullLength : defaultLength;
        return Status::Ok;
    }
    std::memcpy(&value, data, sizeof value);
    if (value == refused) {
        return fail(Error::NumericOutOfRange);
    }
    length_ = sizeof value;
    return Status::Ok;
}

// Together with `writeRowValue()`, a value of 9 becomes 26 04 for the type, then 04 09 00 00 00
// for length and data.
Status IntWriterDouble::writeTypeInfo() {
    constexpr std::uint8_t intN = 0x26;
    RETURN_IF_FAILED(writer_.appendByte(intN));
    return writer_.appendByte(sizeof value);
}

Status IntWriterDouble::writeRowValue() {
    RETURN_IF_FAILED(writer_.appendByte(static_cast<std::uint8_t>(length_)));
    // A null is its length byte alone; data after it would be read as the next argument.
    return length_ == fixedNullLength ? Status::Ok : writer_.appendNumber<std::int32_t>(value);
}

Status ParamsStatement::sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    return sendParameter(*this, number, data, length, mode);
}

Status ParamsStatement::resetParameters(bool unbound) {
    return resetParameterState(*this, unbound);
}

Status ParamsStatement::startRequest(TdsPacketType type) {
    // Clears `replyDone` and `errorSeen` of the previous request, so that the outcome seen later
    // belongs to this one.
    reply = {};
    return connection_.writer.beginMessage(type);
}

Status ParamsStatement::sendRequest() {
    return connection_.writer.endMessage();
}

// Returns Ok even for a failed reply: the failure shows in `reply.errorSeen`, while a scripted
// handle stays unused and `handleExpected` stays set.
Status ParamsStatement::processResults() {
    notes.push_back("reply");
    if (replyFails) {
        reply.errorSeen = true;
        ignoreOutcome(fail(Error::General));
    } else if (handles.handleExpected && !returnedHandles.empty()) {
        // Handles are used up in order: with {5, 6}, the first reply that awaits a handle gets 5
        // and the next one 6.
        handles.serverHandle = returnedHandles.front();
        handles.serverHandleHeld = true;
        handles.handleExpected = false;
        returnedHandles.erase(returnedHandles.begin());
    }
    reply.replyDone = true;
    return Status::Ok;
}

Status ParamsStatement::runBatch(std::u16string_view text) {
    // Narrows unit by unit, which keeps ASCII text only; nothing goes to the wire.
    notes.push_back("batch " + std::string(text.begin(), text.end()));
    return Status::Ok;
}

Status ParamsStatement::bringRowCountTo(std::int32_t limit) {
    if (connection_.sessionRowCount == limit) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(runBatch(u"SET ROWCOUNT " + std::u16string(DecimalTextW(limit).view())));
    // Recorded after the batch succeeded, so a failure leaves the old count in place and the next
    // call tries again.
    recordRowCount(limit);
    return Status::Ok;
}

// Unlike `bringRowCountTo()`, this runs and records nothing. With `maxRows` 10 and a session count
// of 0 it answers "SET ROWCOUNT 10" and sets `newRowCount` to 10; `newRowCount` is set even when
// no text is needed.
std::u16string ParamsStatement::buildRowCountText(std::int32_t& newRowCount) {
    newRowCount = maxRows;
    if (maxRows == connection_.sessionRowCount) {
        return {};
    }
    const std::string text = "SET ROWCOUNT " + std::to_string(maxRows);
    return {text.begin(), text.end()};
}

Status ParamsStatement::prepareServerCursor() {
    notes.push_back("cursor prepare");
    return Status::Ok;
}

Status ParamsStatement::sendParameterToBulkLoad(SQLUSMALLINT number, const void* /*data*/, SQLLEN /*length*/,
                                                SendMode mode) {
    notes.push_back("bulk " + std::to_string(number) + " mode " + std::to_string(static_cast<int>(mode)));
    return Status::Ok;
}

ParamsTest::ParamsTest()
    : connectionOwner(environment.createConnection()), connection(static_cast<ParamsConnection&>(*connectionOwner)),
      statementOwner(std::make_unique<ParamsStatement>(connection)), statement(*statementOwner) {
    connection.driver.supportsOutputParams = true;
    connection.settings.tdsVersion = tds74;
    connection.server.collation = latin1Collation;
    connection.server.hasCollation = true;
    connection.server.codePage = windows1252;
    // EXPECT rather than ASSERT, since the fatal macros return from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(connection.reader.attach(connection), Status::Ok);
    EXPECT_EQ(connection.writer.attach(connection), Status::Ok);
    EXPECT_EQ(statement.postCreate(), Status::Ok);
}

ParamsTest::~ParamsTest() {
    // The statement refers to the connection, so it goes while connection, environment and error
    // scope still exist.
    statementOwner.reset();
}

Status ParamsTest::prepare(std::u16string_view text) {
    auto sql = std::make_unique<BaseSqlStringW>();
    EXPECT_EQ(sql->assign(text), Status::Ok);
    EXPECT_EQ(sql->scanClauses({.markers = true}), Status::Ok);
    statement.prepared.type = sql->getStatementType();
    statement.prepared.markerCount = static_cast<SQLUSMALLINT>(sql->analysis.markerPositions.size());
    // Type and marker count are read before this move empties `sql`; the statement must own the
    // analysed text before it is prepared from it.
    statement.prepared.analysed = std::move(sql);
    return prepareStatementText(statement, *statement.prepared.analysed);
}

void ParamsTest::bind(SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT cType, SQLSMALLINT sqlType,
                      SQLULEN columnSize, SQLSMALLINT decimalDigits, void* value, SQLLEN bufferLength,
                      SQLLEN* indicator) {
    // A failed ASSERT leaves `bind()` only, and the calling test goes on.
    ASSERT_EQ(statement.sqlBindParameter(number, direction, cType, sqlType, columnSize, decimalDigits, value,
                                         bufferLength, indicator),
              SQL_SUCCESS)
        << errors.describe();
}

void ParamsTest::useIntWriters() {
    // Handle 1 appears as 01000000 in requests that name it; a test of the path without a handle
    // clears `serverHandleHeld` afterwards.
    statement.handles.serverHandleHeld = true;
    statement.handles.serverHandle = 1;
    for (SQLUSMALLINT number = 1; number <= statement.getParamCount(); ++number) {
        parameterSlotOf(statement.getParamRecord(number))->writer =
            std::make_unique<IntWriterDouble>(statement, connection.writer, number);
    }
}

void ParamsTest::scriptDoneReply() {
    // The header's length, 0x0015, counts its own 8 bytes and the 13 of the DONE, so both must
    // change together.
    connection.wire.arrives("0401001500000100"
                            "fd"
                            "0000"
                            "0000"
                            "0000000000000000");
}

std::vector<std::string> ParamsTest::sentRequests() {
    constexpr std::size_t headerDigits = 2 * tdsHeaderSize;
    constexpr std::size_t allHeadersDigits = 2 * 22;
    std::vector<std::string> requests;
    std::string request;
    for (const std::string& packets : connection.wire.sent) {
        for (std::size_t at = 0; at + headerDigits <= packets.size();) {
            const std::size_t length = std::stoul(packets.substr(at + 4, 4), nullptr, 16);
            // An empty `request` marks the first packet of a message, the one that carries
            // ALL_HEADERS from TDS 7.2 on; later packets continue the data directly.
            const bool isFirst = request.empty() && connection.settings.isTds72OrLater();
            // The length counts bytes including the header: 0x0015 means 42 digits, of which 16
            // are header and 26 data.
            std::string data = packets.substr(at + headerDigits, 2 * length - headerDigits);
            request += isFirst && data.size() >= allHeadersDigits ? data.substr(allHeadersDigits) : data;
            const std::string status = packets.substr(at + 2, 2);
            // Both statuses end a message, 03 also telling the server to ignore it. Packets with
            // another status are gathered into the same request.
            if (status == "01" || status == "03") {
                requests.push_back((status == "03" ? "ignored " : "") + request);
                request.clear();
            }
            at += 2 * length;
        }
    }
    connection.wire.sent.clear();
    return requests;
}

std::string utf16Hex(std::u16string_view text) {
    return hexFromBytes(bytesOf(text));
}

} // namespace test
} // namespace vantorel
