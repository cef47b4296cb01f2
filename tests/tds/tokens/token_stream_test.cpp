/*
 * Feeds hand-built hex replies to the TDS token processing and checks what they leave in the
 * statement, the connection and the list of posted errors. A reply is a chain of tokens put
 * together by helpers such as doneToken() and withLength(); reply() supplies it, and processAll()
 * or one of the narrower tdsProcess calls consumes it. The tests with broken replies attach the
 * reader again before their next case, because it is shared within a test. The protocol version
 * has to be set before tokens are built and processed, since it decides the width of some fields.
 */
#include "tests/tds/tokens/token_fixture.h"

#include "tds/packet/spooled_reply.h"
#include "tds/tokens/server_messages.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

// These four are bits of the status word in a DONE token and can be combined: more | count is
// 0x11, the value that everyKindOfToken() spells out. Without the more bit, a DONE or DONEPROC
// ends the reply.
constexpr std::uint16_t more = 0x01;
constexpr std::uint16_t error = 0x02;
constexpr std::uint16_t count = 0x10;
constexpr std::uint16_t attention = 0x20;
// Command codes rather than bits, so they go into the command field of a DONE token and are not
// or-ed with the four above.
constexpr std::uint16_t insert = 195;
constexpr std::uint16_t select = 193;

// Carries no more bit and so closes a reply. It is built with the default width of the row count;
// tests that run as TDS 7.1 pass false to doneToken() and build their own, because the count has
// four bytes before TDS 7.2 and eight from then on.
const std::string finalDone = doneToken("fd", 0, 0, 0);

class TokenStream : public TokenTest {};

TEST_F(TokenStream, RowCountsAddUpOverTheReplyInSixtyFourBits) {
    struct Case {
        const char* name;
        std::uint32_t version;
        std::vector<std::uint64_t> counts;
        bool afterRows;
        std::int64_t expected;
    };
    // The third case adds 0x100000002 and 0x100000003 to 0x200000005; a sum kept in 32 bits would
    // come out as 5. Behind rows the counts are not added up, and the statement reports -1.
    const Case cases[] = {
        {"two inserts", tds74, {3, 2}, false, 5},
        {"behind rows", tds74, {3, 2}, true, -1},
        {"above four billion", tds74, {0x100000002ULL, 0x100000003ULL}, false, 0x200000005LL},
        {"before TDS 7.2", tds71, {3, 2}, false, 5},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        connection.settings.tdsVersion = test.version;
        // Comparing with tds74 is enough here because the cases use no versions but tds74 and
        // tds71. A new version in the table needs a real test for 7.2 or later, or the counts get
        // the wrong width.
        const bool tds72 = test.version == tds74;
        std::string body;
        for (const std::uint64_t rows : test.counts) {
            body += doneToken("fd", more | count, insert, rows, tds72);
        }
        reply(body + doneToken("fd", 0, 0, 0, tds72));
        // The body holds DONE tokens and no row, so the state behind rows is set by hand between
        // reply() and processAll().
        statement.reply.afterRows = test.afterRows;
        ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
        EXPECT_EQ(statement.reply.rowCount, test.expected);
        EXPECT_TRUE(statement.reply.replyDone);
        // The final DONE also releases the connection: while a statement is pending there, its
        // reply still has to be read.
        EXPECT_EQ(connection.pendingStatement, nullptr);
    }
    // The list is not emptied inside the loop, so this one check covers the four cases together.
    EXPECT_THAT(states(), IsEmpty());
}

// Token 0xAA is an ERROR and 0xAB an INFO, both with the same layout, which is why errorToken()
// builds either. The number decides the SQLSTATE, not the kind of token alone: 5701 gives the
// warning state 01000 even when it arrives as an ERROR.
TEST_F(TokenStream, ServerErrorsArePostedWithTheirStatesAndTheReplyReadOn) {
    reply(errorToken("aa", 2627, u"Violation of PRIMARY KEY") + errorToken("aa", 5701, u"Changed database") +
          errorToken("aa", 123456, u"Something else") + errorToken("aa", 18456, u"Login failed for user 'x'.") +
          errorToken("ab", 5701, u"Changed database context") + errorToken("ab", 3621, u"Terminated") +
          doneToken("fd", error, 0, 0));
    // An error sent by the server is no failure to read the reply. The status stays Ok and
    // errorSeen carries the news, so a caller that looks at the status alone would miss the failed
    // request.
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_TRUE(statement.reply.errorSeen);
    EXPECT_TRUE(statement.reply.infoSeen);
    EXPECT_TRUE(statement.reply.replyDone);
    // Six messages give six states in the order of their arrival: 2627 comes first with 23000, and
    // the unknown number 123456 falls back to the general HY000.
    EXPECT_THAT(states(), ElementsAre("23000", "01000", "HY000", "28000", "01000", "HY008"));
    EXPECT_THAT(errors.texts().at(3), EndsWith("Login failed for user 'x'."));
    ASSERT_NE(ZoErrorKeeper::getLastError(), nullptr);
    EXPECT_EQ(ZoErrorKeeper::getLastNativeError(), 3621);

    // The messages of a parameter set name its row; a server that runs a request without its cursor says so.
    errors.clear();
    // Both fields are set before the reply is read: the row number is stamped on messages as they
    // are posted, and cursorProcedure has to be true for message 16954 to show that it clears it.
    statement.handles.diagnosticRowNumber = 3;
    statement.handles.cursorProcedure = true;
    reply(errorToken("aa", 4060, u"Cannot open database") + errorToken("aa", 18458, u"Login failed") +
          errorToken("ab", 16954, u"Executing SQL directly; no cursor.") + finalDone);
    ASSERT_EQ(processAll(), Status::Ok);
    // Login and database failures map to connection states: 4060 to 08001 and 18458 to 08004.
    // 16954 is a plain 01000 warning, and its effect is the cleared flag checked below.
    EXPECT_THAT(states(), ElementsAre("08001", "08004", "01000"));
    EXPECT_EQ(ZoErrorKeeper::getLastError()->rowNumber(), 3);
    EXPECT_FALSE(statement.handles.cursorProcedure);
}

// The same DONE closes the first reply of the test above, where ERROR tokens came before it and
// processing succeeded. With no message to explain the error bit, the request counts as cancelled:
// HY008 is posted and the status is Failed, yet the reply is complete.
TEST_F(TokenStream, FinalDoneWithTheErrorBitAloneReportsTheCancel) {
    reply(doneToken("fd", error, 0, 0));
    EXPECT_EQ(processAll(), Status::Failed);
    EXPECT_THAT(states(), ElementsAre("HY008"));
    EXPECT_TRUE(statement.reply.errorSeen);
    EXPECT_TRUE(statement.reply.replyDone);
}

TEST_F(TokenStream, FieldsAreReadWithinTheTokenLengthAndTheRestSkipped) {
    // An ERROR with two bytes more than its fields, an ENVCHANGE with a collation of six bytes, and a LOGINACK with
    // a byte more than it needs: what follows each is still read as a token.
    const std::string longError = withLength("aa", le(208, 4) + "0110" + shortText(u"Invalid object") + byteText(u"") +
                                                       byteText(u"") + le(1, 4) + "abcd");
    // The new value says it has six bytes, 09 04 d0 00 34 00, and the last 00 is the length of an
    // empty old value. A collation has five bytes, so the sixth must be dropped without shifting
    // the read position.
    const std::string longCollation = withLength("e3", "07"
                                                       "06"
                                                       "0904d0003400"
                                                       "00");
    // The version and the build number are in big-endian order, unlike the token lengths: 74000004
    // is read as 0x74000004 and 0fa0 as 0x0FA0. The trailing ee is the surplus byte.
    const std::string loginAck = withLength("ad", "01"
                                                  "74000004" +
                                                      byteText(u"Microsoft SQL Server") +
                                                      "10"
                                                      "00"
                                                      "0fa0"
                                                      "ee");
    reply(longError + longCollation + loginAck + finalDone);
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_THAT(states(), ElementsAre("42S02"));
    // The last collation byte, 0x34, is the sort id 52, and that names code page 2252.
    EXPECT_EQ(connection.server.sortId, 52);
    EXPECT_EQ(connection.server.codePage, 2252);
    EXPECT_EQ(hexFromBytes(connection.server.collation), "0904d00034");
    EXPECT_EQ(connection.settings.tdsVersion, 0x74000004U);
    EXPECT_EQ(connection.server.programName, u"Microsoft SQL Server");
    EXPECT_EQ(connection.server.majorVersion, 16);
    EXPECT_EQ(connection.server.build, 0x0fa0);
}

// An ENVCHANGE holds its type, the new value and then the old one. That order matters: for type 01
// the connection must end up in master, the first name, and not in tempdb.
TEST_F(TokenStream, EnvironmentChangesReachTheConnection) {
    reply(withLength("e3", "01" + byteText(u"master") + byteText(u"tempdb")) +
          withLength("e3", "04" + byteText(u"8192") + byteText(u"4096")) +
          withLength("e3", "08"
                           "08"
                           "0102030405060708"
                           "00") +
          withLength("e3", "14"
                           "1300"
                           "00"
                           "3105" +
                               shortText(u"replica") + "0000") +
          finalDone);
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(connection.server.currentDatabase, u"master");
    EXPECT_THAT(connection.grantedPacketSizes, ElementsAre(8192U));
    EXPECT_EQ(connection.writer.packetSize(), 8192U);
    // The eight bytes 01 to 08 are read in little-endian order, so the first one sent becomes the
    // lowest.
    EXPECT_EQ(connection.server.transactionDescriptor, 0x0807060504030201ULL);
    EXPECT_EQ(connection.server.routingServer, u"replica");
    EXPECT_EQ(connection.server.routingPort, 0x0531);

    // A transaction descriptor of another size is no descriptor; a commit ends the transaction.
    reply(withLength("e3", "08"
                           "04"
                           "01020304"
                           "00") +
          finalDone);
    ASSERT_EQ(processAll(), Status::Ok);
    // The four bytes are passed over without an error, and the descriptor of the running
    // transaction stays as the earlier reply set it.
    EXPECT_EQ(connection.server.transactionDescriptor, 0x0807060504030201ULL);
    // In a commit the new value is empty and the old one holds the descriptor. Storing the old
    // value by mistake would leave a finished transaction in later requests, so the result has to
    // be 0.
    reply(withLength("e3", "09"
                           "00"
                           "08"
                           "0102030405060708") +
          finalDone);
    ASSERT_EQ(processAll(), Status::Ok);
    EXPECT_EQ(connection.server.transactionDescriptor, 0U);
}

TEST_F(TokenStream, CollationsChooseTheServerCodePage) {
    struct Case {
        const char* collation;
        std::int32_t codePage;
        const char* failure;
    };
    // A sort id other than 0, in the fifth byte, decides before the locale: 0904d00001 names the
    // known locale 1033, yet fails on sort id 1. With sort id 0 the low twenty bits of the first
    // four bytes are the locale: 11 04 00 00 gives 0x0411 = 1041, and ff ff 0f 00 gives 0xFFFFF =
    // 1048575, which is unknown.
    const Case cases[] = {
        {"0904d00034", 2252, nullptr},
        {"1104000000", 2000002024, nullptr},
        {"0904d00001", 0, " Invalid collation: 1"},
        {"ffff0f0000", 0, " Invalid LCID: 1048575"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.collation);
        errors.clear();
        // Reset so that a failing case shows that it stored no code page; otherwise the value of
        // an earlier case would still be there.
        connection.server.codePage = 0;
        // The std::string around the first literal is needed: test.collation is a plain character
        // pointer, and two pointers cannot be joined with +.
        reply(withLength("e3", std::string("07"
                                           "05") +
                                   test.collation + "00") +
              finalDone);
        const Status status = processAll();
        EXPECT_EQ(connection.server.codePage, test.codePage);
        if (test.failure == nullptr) {
            EXPECT_EQ(status, Status::Ok) << errors.describe();
        } else {
            EXPECT_EQ(status, Status::Failed);
            ASSERT_THAT(errors.texts(), ElementsAre(EndsWith(test.failure)));
            EXPECT_TRUE(statement.reply.errorSeen);
        }
    }
}

// The option needs TDS 7.2, and the version is settled by the LOGINACK, so the check comes while
// that token is processed. The login still succeeds; the switched-off option is reported as HYC00
// beside an Ok status.
TEST_F(TokenStream, SnapshotSerializableIsSwitchedOffBeforeTds72) {
    connection.engineOptions.snapshotSerializable = true;
    connection.settings.tdsVersion = tds71;
    reply(withLength("ad", "01"
                           "71000001" +
                               byteText(u"SQL Server") +
                               "08"
                               "00"
                               "07e0") +
          doneToken("fd", 0, 0, 0, false));
    ASSERT_EQ(processAll(), Status::Ok);
    EXPECT_FALSE(connection.engineOptions.snapshotSerializable);
    EXPECT_THAT(states(), ElementsAre("HYC00"));
    EXPECT_THAT(errors.texts(), ElementsAre(EndsWith(" Option set to FALSE.")));
}

TEST_F(TokenStream, TableNamesKeepTheirLastThreePartsForColumnInfo) {
    // The reply has no column description of its own, so the three columns and the described flag
    // are set up by hand. Without them the column information would have no records to fill.
    statement.rows().setDescCount(3);
    statement.result.described = true;
    statement.result.columnCount = 3;
    connection.server.currentDatabase = u"db";
    // A table entry is a count of parts followed by the names, the table last. Of the four parts
    // of the third entry the leading server name "linked" is dropped; a missing catalog is filled
    // from the current database, while a missing schema stays empty.
    const std::string tables =
        withLength("a4", "01" + shortText(u"t1") + "02" + shortText(u"s2") + shortText(u"t2") + "04" +
                             shortText(u"linked") + shortText(u"c3") + shortText(u"s3") + shortText(u"t3"));
    // An entry has the column number, the number of its table counted from 1, and a status byte.
    // Status 0x20 means that a base column name follows, as for column 2; 0x18 joins the key bit
    // 0x08 and the hidden bit 0x10 and has no name behind it. Reading a name without that bit
    // would shift the entries that follow.
    const std::string columns = withLength("a5", "01"
                                                 "01"
                                                 "00"
                                                 "02"
                                                 "02"
                                                 "20" +
                                                     byteText(u"base") +
                                                     "03"
                                                     "03"
                                                     "18");
    reply(tables + columns + finalDone);
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    const SswpIRD& rows = statement.rows();
    EXPECT_EQ(rows.record(1).catalogName, u"db");
    EXPECT_EQ(rows.record(1).schemaName, u"");
    EXPECT_EQ(rows.record(1).tableName, u"t1");
    EXPECT_EQ(rows.record(2).catalogName, u"db");
    EXPECT_EQ(rows.record(2).schemaName, u"s2");
    EXPECT_EQ(rows.record(2).baseColumnName, u"base");
    EXPECT_EQ(rows.record(3).catalogName, u"c3");
    EXPECT_EQ(rows.record(3).schemaName, u"s3");
    EXPECT_EQ(rows.record(3).tableName, u"t3");
    EXPECT_TRUE(rows.record(3).hidden);
    EXPECT_TRUE(rows.record(3).keyColumn);
    EXPECT_EQ(statement.result.visibleColumnCount(), 2);
}

// Steps through the reply one call at a time; next receives the token that waits behind the
// handled ones. 0xFF is DONEINPROC, 0x79 the return status and 0xFE DONEPROC, which ends the reply
// and leaves next at 0.
TEST_F(TokenStream, SelectInsideAProcedureEndsTheResultOnce) {
    reply(doneToken("ff", more | count, select, 2) + doneToken("ff", more | count, select, 2) + "79" + le(0, 4) +
          doneToken("fe", 0, 0, 0));
    // These two flags imitate a statement whose rows have just been read. The first DONEINPROC
    // then turns selectDoneSeen on, and that flag is what makes the second one count as an end of
    // its own.
    statement.reply.afterRows = true;
    statement.reply.selectDoneSeen = false;
    std::uint8_t next = 0;
    ASSERT_EQ(tdsProcessToken(statement, next), Status::Ok);
    EXPECT_EQ(next, 0xFF);
    EXPECT_TRUE(statement.reply.selectDoneSeen);
    // The second one ends the result, and the return status behind it is handled in the same call.
    ASSERT_EQ(tdsProcessToken(statement, next), Status::Ok);
    EXPECT_EQ(next, 0xFE);
    ASSERT_EQ(tdsProcessToken(statement, next), Status::Ok);
    EXPECT_EQ(next, 0);
    EXPECT_TRUE(statement.reply.replyDone);
}

TEST_F(TokenStream, EmptyResultBehindAssignmentsInAProcedureIsFound) {
    // Two assignments close no result; the first takes the second and the description behind it into its call.
    const std::string intColumn = "00000000"
                                  "0900"
                                  "38" +
                                  byteText(u"n");
    // The last DONEINPROC belongs to the described result, which has no rows. It must stay unread:
    // processing stops in front of it with the one-column description in place, so currentToken is
    // 0xFF and the reply is still open.
    reply(doneToken("ff", more | count, select, 1) + doneToken("ff", more | count, select, 1) +
          "81"
          "0100" +
          intColumn + doneToken("ff", more | count, select, 0) + doneToken("fe", 0, 0, 0));
    ASSERT_EQ(tdsProcessUntilResult(statement), Status::Ok) << errors.describe();
    EXPECT_TRUE(statement.reply.newResult);
    EXPECT_EQ(statement.rows().count(), 1U);
    EXPECT_EQ(reader.currentToken, 0xFF);
    EXPECT_FALSE(statement.reply.replyDone);
}

TEST_F(TokenStream, UnknownTokensAndZeroBytesBreakTheConnection) {
    for (const char* tail : {"77", "00"}) {
        SCOPED_TRACE(tail);
        errors.clear();
        // The case before leaves the reader broken and the wire closed. Both are restored, or the
        // checks at the end of the loop would pass on what the earlier case left behind.
        ASSERT_EQ(reader.attach(connection), Status::Ok);
        connection.wire.closed = false;
        reply(doneToken("fd", more, 0, 0) + std::string(tail) + finalDone);
        EXPECT_EQ(processAll(), Status::Failed);
        EXPECT_THAT(errors.texts(), ElementsAre(EndsWith(" Unknown TDS protocol token - 0x" + std::string(tail))));
        EXPECT_EQ(reader.currentToken, 0);
        EXPECT_TRUE(reader.broken());
        EXPECT_TRUE(connection.wire.closed);
        // A valid final DONE follows the bad byte. That it has no effect shows that reading stops
        // at once instead of searching for the next token it knows.
        EXPECT_FALSE(statement.reply.replyDone);
    }
}

TEST_F(TokenStream, FinalDoneProcOfACancelledRequestReadsOnToTheAcknowledgement) {
    for (const std::string& end : {doneToken("fe", 0, 0, 0), doneToken("fd", 0, 0, 0)}) {
        SCOPED_TRACE(end.substr(0, 2));
        errors.clear();
        // The server had finished its answer before it saw the cancel, so two messages are on the
        // way: the whole answer, then a DONE with the attention bit. Stopping at the first final
        // DONE would leave the acknowledgement on the wire, where the next request would take it
        // for its own answer.
        connection.wire.arrives(tdsPacket("01", doneToken("fd", more | count, insert, 1) + end));
        connection.wire.arrives(tdsPacket("01", doneToken("fd", attention, 0, 0)));
        statement.reply = {};
        ASSERT_EQ(tdsBeginReply(statement), Status::Ok);
        // The attention goes out after the reply has begun, so the reader already stands in the
        // first message when the cancel becomes pending.
        ASSERT_EQ(connection.sendAttention(), Status::Ok);
        EXPECT_EQ(processAll(), Status::Failed);
        EXPECT_THAT(states(), ElementsAre("HY008"));
        EXPECT_FALSE(reader.attentionPending());
        EXPECT_TRUE(statement.reply.replyDone);
        // The next request gets its own answer.
        reply(doneToken("fd", count, insert, 7));
        ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
        EXPECT_EQ(statement.reply.rowCount, 7);
    }
}

TEST_F(TokenStream, ReturnValueOfAStatementWithoutParametersIsSkipped) {
    statement.handles.handleExpected = false;
    // A return value consists of ordinal, name, status, user type, flags, type and value. Type
    // 0x38 is a four-byte integer without a length byte. No handle is expected, yet the token must
    // be parsed to its end to find the DONE behind it.
    reply("ac" + le(1, 2) + byteText(u"") + "01" + le(0, 4) + le(0, 2) + "38" + le(5, 4) + doneToken("fd", 0, 0, 0));
    EXPECT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_TRUE(statement.reply.replyDone);
}

TEST_F(TokenStream, HandlesAndCursorValuesAreKept) {
    // The user type has four bytes from TDS 7.2 on and two before. The version is read when the
    // lambda is called, so the switch to tds71 below has to come before the tokens are built. Type
    // 2604 is a nullable integer of up to four bytes, so value starts with its own length byte.
    const auto handle = [this](std::uint16_t ordinal, const std::string& value) {
        const std::size_t userType = connection.settings.isTds72OrLater() ? 4 : 2;
        return "ac" + le(ordinal, 2) + byteText(u"") + "01" + le(0, userType) + le(0, 2) + "2604" + value;
    };
    statement.handles.handleExpected = true;
    // Length 0 is a null handle: nothing is stored, and the statement goes on expecting one. The
    // second reply relies on that, since handleExpected is not set again.
    reply(handle(0, "00") + finalDone);
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(statement.handles.serverHandle, -1);
    EXPECT_TRUE(statement.handles.handleExpected);

    reply(handle(0, "04" + le(42, 4)) + finalDone);
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(statement.handles.serverHandle, 42);
    EXPECT_TRUE(statement.handles.serverHandleHeld);
    EXPECT_FALSE(statement.handles.handleExpected);

    // A keyset cursor that a server before TDS 7.2 opens as a static one.
    connection.settings.tdsVersion = tds71;
    statement.options.cursorType = SQL_CURSOR_KEYSET_DRIVEN;
    statement.options.concurrency = SQL_CONCUR_LOCK;
    // Collecting starts at index 1, so entry 0 stays 0 and the four values 7, 8, 1 and -1 land in
    // entries 1 to 4. The first is also the server handle, the third the concurrency option and
    // the fourth the row count, where 0xFFFFFFFF reads as -1.
    statement.handles = {.handleExpected = true, .cursorScrollOption = 1, .cursorValueIndex = 1};
    errors.clear();
    reply(handle(0, "04" + le(7, 4)) + handle(1, "04" + le(8, 4)) + handle(2, "04" + le(1, 4)) +
          handle(3, "04" + le(0xFFFFFFFF, 4)) + doneToken("fd", 0, 0, 0, false));
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(statement.handles.serverHandle, 7);
    EXPECT_THAT(statement.handles.cursorValues, ElementsAre(0, 7, 8, 1, -1));
    EXPECT_EQ(statement.handles.cursorConcurrencyOption, 1);
    EXPECT_EQ(statement.handles.cursorRowCount, -1);
    EXPECT_TRUE(statement.handles.serverHandleHeld);
    // One warning is for the changed cursor type and one for the changed concurrency. The options
    // now tell what the server really opened, while savedCursorType keeps what the application
    // asked for.
    EXPECT_THAT(states(), ElementsAre("01S02", "01S02"));
    EXPECT_EQ(statement.options.cursorType, SQLULEN{SQL_CURSOR_STATIC});
    EXPECT_EQ(statement.options.concurrency, SQLULEN{SQL_CONCUR_READ_ONLY});
    EXPECT_EQ(statement.handles.savedCursorType, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
}

/// A reply of most kinds of token, as a server of TDS 7.4 sends them.
std::string everyKindOfToken() {
    // Two columns: an integer "id" and an nvarchar "name", type 0xE7, with a limit of 0x14 = 20
    // bytes and a collation. The token byte 81 is put in front where the reply is joined.
    const std::string columns = "0200"
                                "00000000"
                                "0900"
                                "38" +
                                byteText(u"id") +
                                "00000000"
                                "0900"
                                "e7"
                                "1400" +
                                "0904d00034" + byteText(u"name");
    const std::string row = "d1" + le(7, 4) + "0400" + utf16(u"ab");
    // Token 0xD2 is a row with a null bitmap. Bitmap 01 marks the first column as null, so no
    // bytes are sent for "id" and the two-byte text "c" follows directly.
    const std::string nullRow = "d2"
                                "01"
                                "0200" +
                                utf16(u"c");
    // The order is that of a login, a result, and the end of a procedure. Compute results are left
    // out; they have a test of their own at the end. EveryCutOfAReplyEndsInADiagnostic searches
    // for the SSPI token by its exact bytes, so a change to it must be made there too.
    return withLength("ad", "01"
                            "74000004" +
                                byteText(u"SQL Server") +
                                "10"
                                "00"
                                "0fa0") +
           withLength("e3", "01" + byteText(u"db") + byteText(u"master")) +
           withLength("e3", "07"
                            "05"
                            "0904d00034"
                            "00") +
           withLength("e3", "08"
                            "08"
                            "0102030405060708"
                            "00") +
           errorToken("ab", 5701, u"Changed database context") + "81" + columns + row + nullRow +
           withLength("a4", "01" + shortText(u"t")) +
           withLength("a5", "01"
                            "01"
                            "00"
                            "02"
                            "01"
                            "00") +
           withLength("a9", "0100") + doneToken("fd", 0x11, 193, 2) + "79" + le(0, 4) + "ac" + le(0, 2) +
           byteText(u"") + "01" + le(0, 4) + le(0, 2) +
           "2604"
           "04" +
           le(5, 4) + errorToken("aa", 208, u"Invalid object name 'x'.") + doneToken("ff", 0x11, 195, 1) +
           withLength("ed", "4e544c4d") + doneToken("fe", 0, 0, 0);
}

TEST_F(TokenStream, RowsThatNobodyReadsAreSkippedWithTheirDescription) {
    reply(everyKindOfToken());
    ASSERT_EQ(tdsProcessToEnd(statement), Status::Ok) << errors.describe();
    EXPECT_TRUE(statement.reply.replyDone);
    EXPECT_TRUE(statement.reply.metadataSeen);
    EXPECT_EQ(statement.result.columnCount, 0);
    // The select counted two rows and the insert one. The select's count comes behind rows and is
    // not added, so 1 is left.
    EXPECT_EQ(statement.reply.rowCount, 1);
    EXPECT_EQ(connection.server.currentDatabase, u"db");
    EXPECT_EQ(hexFromBytes(connection.server.sspiData), "4e544c4d");
    EXPECT_THAT(states(), ElementsAre("01000", "42S02"));
}

TEST_F(TokenStream, EveryCutOfAReplyEndsInADiagnostic) {
    const std::string whole = everyKindOfToken();
    // A reply may end with an SSPI token, the challenge of a logon.
    const std::size_t sspiEnd = (whole.find("ed04004e544c4d") + 14) / 2;
    for (std::size_t length = 1; length < whole.size() / 2; ++length) {
        if (length == sspiEnd) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "cut after " << length << " bytes");
        errors.clear();
        ASSERT_EQ(reader.attach(connection), Status::Ok);
        // An earlier cut may have got as far as the column description, so its records and the
        // result are dropped before the next one.
        statement.rows().setDescCount(0);
        statement.result = {};
        // The packet is marked as the last of its message, so running out of bytes is the end of
        // the reply and not a wait for another packet.
        connection.wire.arrives(tdsPacket("01", whole.substr(0, 2 * length)));
        statement.reply = {};
        connection.server.currentDatabase = u"master";
        // A very short cut can already fail when the reply is begun; there is then nothing to
        // process.
        if (failed(tdsBeginReply(statement))) {
            continue;
        }
        EXPECT_EQ(tdsProcessToEnd(statement), Status::Failed);
        EXPECT_THAT(errors.texts(), testing::Not(IsEmpty()));
        EXPECT_EQ(reader.currentToken, 0);
        // A name cut short is not taken.
        EXPECT_THAT(connection.server.currentDatabase, testing::AnyOf(u"master", u"db"));
    }
}

TEST_F(TokenStream, MalformedRepliesEndInADiagnostic) {
    struct Case {
        const char* name;
        std::string reply;
    };
    // Many cases have a correct token length but an inner length that runs beyond it: the first
    // announces 0xFF = 255 characters of text and brings one. Others run past the reply itself,
    // such as the SSPI token that claims 255 bytes and has one. The last is well formed, but its
    // DONE promises more and nothing follows.
    const Case cases[] = {
        {"error text past its token", withLength("aa", le(1, 4) + "0110" + "ff00" + utf16(u"x"))},
        {"server name past its token", "aa"
                                       "0a00" +
                                           le(1, 4) + "0110" + shortText(u"") + "ff"},
        {"loginack shorter than its fields", withLength("ad", "01"
                                                              "74000004")},
        {"environment change without a type", withLength("e3", "")},
        {"database name past its token", withLength("e3", "01"
                                                          "10" +
                                                              utf16(u"db"))},
        {"collation past its token", withLength("e3", "07"
                                                      "05"
                                                      "0904")},
        {"packet size that is no number", withLength("e3", "04" + byteText(u"8k") + byteText(u""))},
        {"routing past its token", withLength("e3", "14"
                                                    "1300"
                                                    "00"
                                                    "3105"
                                                    "ff00")},
        {"table name past its token", withLength("a4", "02" + shortText(u"t"))},
        {"column info past its token", withLength("a5", "01")},
        {"unknown token", "77"},
        {"zero token", doneToken("fd", 1, 0, 0) + "00"},
        {"row of an undescribed compute result", "d3"
                                                 "0500"},
        {"handle of a strange length", "ac" + le(0, 2) +
                                           "00"
                                           "01" +
                                           le(0, 4) + le(0, 2) +
                                           "2604"
                                           "02"
                                           "0100"},
        {"sspi past the reply", "ed"
                                "ff00"
                                "4e"},
        {"done past the reply", "fd"
                                "0000"},
        {"no final done", doneToken("fd", 1, 0, 0)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        errors.clear();
        ASSERT_EQ(reader.attach(connection), Status::Ok);
        // The handle must be expected, or the case with a two-byte value in a four-byte type would
        // not be read as a handle.
        statement.handles = {.handleExpected = true};
        connection.wire.arrives(tdsPacket("01", test.reply));
        statement.reply = {};
        // A reply may fail at its beginning or while it is processed. In both cases a diagnostic
        // has to be posted, so the checks below stand outside the condition.
        if (succeeded(tdsBeginReply(statement))) {
            EXPECT_EQ(tdsProcessToEnd(statement), Status::Failed);
        }
        EXPECT_THAT(errors.texts(), testing::Not(IsEmpty()));
        EXPECT_EQ(reader.currentToken, 0);
    }
}

TEST_F(TokenStream, NewDescriptionReplacesTheResultAndItsComputeResults) {
    const std::string intColumn = "00000000"
                                  "0900"
                                  "38" +
                                  byteText(u"n");
    const std::string computeColumn = "09"
                                      "0100" +
                                      intColumn;
    // After the description of one column, 0x88 describes a compute result with one column and the
    // id 1. The row 0xD1 belongs to the main result, and the row 0xD3 names its compute result by
    // the same id, which is how its layout is found.
    reply("81"
          "0100" +
          intColumn +
          "88"
          "0100"
          "0100"
          "00" +
          computeColumn + "d1" + le(1, 4) +
          "d3"
          "0100" +
          le(2, 4) + doneToken("fd", more, select, 0) +
          "81"
          "0200" +
          intColumn + intColumn + finalDone);
    ASSERT_EQ(tdsProcessUntilResult(statement), Status::Ok) << errors.describe();
    EXPECT_TRUE(statement.reply.newResult);
    EXPECT_EQ(statement.rows().count(), 1U);
    // Goes past the compute description and stops in front of the first row, so the descriptor is
    // stored before a row can need it.
    ASSERT_EQ(tdsProcessUntilRow(statement), Status::Ok) << errors.describe();
    ASSERT_EQ(statement.reply.resultDescriptors.size(), 1U);
    EXPECT_EQ(statement.reply.resultDescriptors[0]->computeId, 1);
    EXPECT_EQ(reader.currentToken, 0xD1);
    // Both rows are skipped, the second with the compute result's description.
    ASSERT_EQ(tdsSkipRow(statement), Status::Ok) << errors.describe();
    ASSERT_EQ(tdsSkipRow(statement), Status::Ok) << errors.describe();
    ASSERT_EQ(tdsProcessUntilResult(statement), Status::Ok) << errors.describe();
    // The flag has to be clear again although the first select's DONE was passed on the way, since
    // it would otherwise be counted against the new result.
    EXPECT_FALSE(statement.reply.selectDoneSeen);
    EXPECT_EQ(statement.rows().count(), 2U);
    EXPECT_EQ(statement.result.columnCount, 2);
    EXPECT_THAT(statement.reply.resultDescriptors, IsEmpty());
}

} // namespace
} // namespace vantorel::test
