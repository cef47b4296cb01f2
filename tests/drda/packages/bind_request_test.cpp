// The bind commands byte for byte, and how their replies are read.

#include "drda/packages/bind_request.h"
#include "drda/statement/descriptor.h"
#include "tests/drda/session/scripted_server.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

// Drives DrdaBindRequest against a scripted session and compares the bytes it writes, as hex text,
// with strings put together from small helpers. A test first describes the server through
// serverIs, sets the qualifier and owner if it needs them, and then calls written, which runs one
// write and splits the framed chain into objects. The last test leaves written aside: it queues
// replies on the scripted transport and checks the status and the messages that come of them.
class BindRequestTest : public ErrorTest {
protected:
    void serverIs(std::uint16_t type, std::uint16_t version, std::uint16_t release, std::uint16_t sqlam) {
        ServerProfile& profile = session.communication.profile;
        profile.serverType = type;
        profile.version = version;
        profile.release = release;
        configureProfile(profile, {});
        session.loggedOnAt(sqlam);
    }

    /// The objects of what the request wrote, with the chain as it would go out.
    std::vector<SentObject> written(const std::function<Status(DrdaBindRequest&)>& write) {
        // The collection goes in as lower-case nullid while pkgnamct expects NULLID, so the tests
        // that compare the package name also cover its upper-casing.
        DrdaBindRequest request(session.communication, u"nullid", qualifier, owner, u"01", true);
        EXPECT_EQ(request.setPackageName(u"HXOC510"), Status::Ok);
        // The suffix completes the seven characters of HXOC510 to the HXOC510A that pkgnamct
        // expects.
        request.package.setSuffix(u'A');
        // Only the bytes of this write may be left in the buffer: EndAndDropNameThePackage calls
        // written twice on one session and expects a single object each time.
        session.writeBuffer.clear();
        // A failed write gives an empty list, so callers must assert the number of objects before
        // they index it.
        if (failed(write(request))) {
            return {};
        }
        // The bytes are kept in a member and so outlive this call. The next call replaces them, so
        // finish with one result's data before asking for another.
        chain = session.writeBuffer.frameChain();
        return objectsOf(chain);
    }

    ScriptedSession session;
    // Empty unless the test sets it; written reads it and owner when it constructs the request, so
    // set both before that call.
    std::optional<std::u16string> qualifier;
    std::optional<std::u16string> owner;
    std::vector<std::byte> chain;
};

// Each of the three names fills 18 bytes with trailing blanks (6 + 12, 6 + 12, 8 + 10), and the
// eight bytes of ASCII at the end make 62. The result is hex text, two digits to a byte.
std::string pkgnamct() {
    return ebcdic(u"SAMPLE") + blanks(12) + ebcdic(u"NULLID") + blanks(12) + ebcdic(u"HXOC510A") + blanks(10) +
           ascii("ODBC4NRQ");
}

std::string option(std::uint16_t codePoint, std::uint16_t value) {
    return object(codePoint, word(value));
}

TEST_F(BindRequestTest, BeginBindWritesEveryParameterInItsOrder) {
    serverIs(4, 9, 7, 7);
    // 21 characters are three more than the 18 to which short names are padded; the next test
    // covers a short one.
    qualifier = u"AQualifierOf21Chars__";
    owner = u"OWNER";
    const auto objects = written([](DrdaBindRequest& request) { return request.writeBeginBind(); });
    ASSERT_EQ(objects.size(), 1U);
    EXPECT_EQ(objects[0].codePoint, 0x2002);
    // The whole command is compared as one string, so an added, missing or moved parameter fails
    // the test even if each value is right.
    const std::string expected =
        object(0x2110, ebcdic(u"SAMPLE") + blanks(12)) + object(0x2112, pkgnamct()) + option(0x211B, 0x241C) +
        option(0x211D, 0x2422) + option(0x2130, 0x243A) + option(0x2106, 31) +
        // Longer than 18 bytes: whole, behind its own length, in the case given.
        object(0x2128, ebcdic(u"AQualifierOf21Chars__")) + option(0x212F, 1) + option(0x211E, 0x2425) +
        option(0x2125, 0x2432) + option(0x2124, 0x2442) + option(0x211C, 0x241F) + object(0x2131, ebcdic(u"OWNER")) +
        option(0x2132, 0x2417) + option(0x2122, 0x2429) + option(0x2121, 0x243C) + option(0x2120, 0x2426) +
        option(0x2123, 0x242E) + object(0x2167, "f3");
    EXPECT_EQ(hexFromBytes(objects[0].data), expected);
    // One request DSS, not chained.
    EXPECT_EQ(objects[0].format, 0x01);
}

// Six characters and 12 blanks make the 18 bytes. The test before has the same server type at a
// later version, where the qualifier keeps its case.
TEST_F(BindRequestTest, AShortQualifierIsPaddedAndEarlyServersTakeItUpperCased) {
    serverIs(4, 7, 0, 7);
    qualifier = u"tester";
    const auto objects = written([](DrdaBindRequest& request) { return request.writeBeginBind(); });
    ASSERT_EQ(objects.size(), 1U);
    const auto parameters = parametersOf(objects[0].data);
    const SentObject* collection = find(parameters, 0x2128);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(hexFromBytes(collection->data), ebcdic(u"TESTER") + blanks(12));
}

TEST_F(BindRequestTest, StatementsCarryTheirVariablesInTheServersNumberOrder) {
    struct Case {
        std::uint16_t sqlam;
        NumberOrder order;
        std::string variable;
    };
    const std::string name = "00000006" + ascii("spName");
    // 01c4 is 452, the sqlType set in the loop, and reads c401 in the little-endian case. Compared
    // with level 9, level 7 lacks the eight zero bytes before the name; level 5 also shortens 2c
    // from eight bytes to four and has no closing ff. The prefix 00000006 of the name is the same
    // in both orders.
    const Case cases[] = {
        {9, NumberOrder::BigEndian,
         "0001"
         "0000"
         "0000"
         "000000000000002c"
         "01c4"
         "04e4"
         "0000000000000000" +
             name +
             "00000000"
             "ff"},
        {9, NumberOrder::LittleEndian,
         "0100"
         "0000"
         "0000"
         "2c00000000000000"
         "c401"
         "e404"
         "0000000000000000" +
             name +
             "00000000"
             "ff"},
        {7, NumberOrder::BigEndian,
         "0001"
         "0000"
         "0000"
         "000000000000002c"
         "01c4"
         "04e4" +
             name +
             "00000000"
             "ff"},
        {5, NumberOrder::BigEndian,
         "0001"
         "0000"
         "0000"
         "0000002c"
         "01c4"
         "04e4" +
             name + "00000000"},
    };
    for (const Case& shape : cases) {
        serverIs(3, 10, 0, shape.sqlam);
        // written clears the buffer before it writes, so the little-endian case also relies on the
        // number order outliving that clear.
        session.writeBuffer.numberOrder = shape.order;
        DrdaDescriptor procedure;
        procedure.name = u"spName";
        procedure.sqlType = 452;
        // The array holds a pointer, not a copy, so the descriptor has to live until the write has
        // run.
        const std::array<const DrdaDescriptor*, 1> variables{&procedure};
        const auto objects =
            written([&](DrdaBindRequest& request) { return request.writeBindStatement(u"CALL :H", 1, variables); });
        ASSERT_EQ(objects.size(), 3U) << shape.sqlam;
        EXPECT_EQ(objects[0].codePoint, 0x2004);
        // In a DSS format byte the low digit is the type, 1 for a request and 3 for an object, and
        // 5 in the high digit means chained with the same correlation id. Hence 0x51, 0x53 and,
        // for the last of the chain, 0x03.
        EXPECT_EQ(objects[0].format, 0x51) << "the statement's DSS chains to the text";
        EXPECT_EQ(objects[1].codePoint, 0x2414);
        EXPECT_EQ(objects[1].format, 0x53) << "the text chains to its variables";
        EXPECT_EQ(objects[2].codePoint, 0x2419);
        EXPECT_EQ(objects[2].format, 0x03);
        EXPECT_EQ(hexFromBytes(objects[2].data), shape.variable) << shape.sqlam;
        const auto parameters = parametersOf(objects[0].data);
        ASSERT_EQ(parameters.size(), 3U);
        // This is checked in the little-endian case too: the command's own parameters do not
        // follow the number order.
        EXPECT_EQ(hexFromBytes(parameters[2].data), "00000001");
    }
}

TEST_F(BindRequestTest, ACursorDeclarationEndsTheChain) {
    serverIs(4, 10, 5, 7);
    const auto objects = written(
        [](DrdaBindRequest& request) { return request.writeBindStatement(u"DECLARE C012 CURSOR FOR S012", 12); });
    // No variables are passed, so there is no third object, and the text carries 0x03 instead of
    // the 0x53 seen above.
    ASSERT_EQ(objects.size(), 2U);
    EXPECT_EQ(objects[1].format, 0x03);
    // The statement has 28 characters, one byte each in ASCII, which is the length 0000001c.
    EXPECT_EQ(hexFromBytes(objects[1].data), "00"
                                             "0000001c" +
                                                 ascii("DECLARE C012 CURSOR FOR S012") + "ff");
    const auto parameters = parametersOf(objects[0].data);
    const SentObject* section = find(parameters, 0x2113);
    ASSERT_NE(section, nullptr);
    // The last four hex digits are the last two bytes: section 12 is 000c. What stands before them
    // is not compared.
    EXPECT_EQ(hexFromBytes(section->data).substr(hexFromBytes(section->data).size() - 4), "000c");
}

TEST_F(BindRequestTest, EndAndDropNameThePackage) {
    serverIs(8, 7, 10, 7);
    auto objects = written([](DrdaBindRequest& request) { return request.writeEndBind(); });
    ASSERT_EQ(objects.size(), 1U);
    EXPECT_EQ(objects[0].codePoint, 0x2009);
    EXPECT_EQ(hexFromBytes(objects[0].data),
              object(0x2110, ebcdic(u"SAMPLE") + blanks(12)) + object(0x2112, pkgnamct()));
    objects = written([](DrdaBindRequest& request) { return request.writeDropPackage(); });
    ASSERT_EQ(objects.size(), 1U);
    EXPECT_EQ(objects[0].codePoint, 0x2007);
    // The drop names the package without the eight token bytes: 16 hex digits are cut off and 54
    // bytes stay. The version follows as an object of its own.
    const std::string name = pkgnamct().substr(0, pkgnamct().size() - 16);
    EXPECT_EQ(hexFromBytes(objects[0].data),
              object(0x2110, ebcdic(u"SAMPLE") + blanks(12)) + object(0x210A, name) + object(0x1144, ebcdic(u"01")));
}

TEST_F(BindRequestTest, TheServersRefusalsOfABindAreReported) {
    struct Case {
        std::uint16_t codePoint;
        std::vector<MessageId> messages;
    };
    for (const Case& shape : {Case{0x2206, {MessageId(8286)}}, Case{0x2209, {MessageId(8284)}}}) {
        serverIs(4, 10, 5, 7);
        // The messages add up across the loop, so without this the second case would also see the
        // first one's number.
        errors.clear();
        DrdaBindRequest request(session.communication, u"NULLID", std::nullopt, std::nullopt, u"01", true);
        ASSERT_EQ(request.setPackageName(u"HXOC510"), Status::Ok);
        ASSERT_EQ(request.writeEndBind(), Status::Ok);
        // The reply has to be queued before sendAndReceive, which reads it.
        session.transport->reply(replyDss(object(shape.codePoint, object(0x1149, "0008"))));
        // Receiving a refusal is itself a success; only processReply turns it into a failure and a
        // message.
        ASSERT_EQ(request.sendAndReceive(), Status::Ok);
        EXPECT_EQ(request.processReply(), Status::Failed);
        EXPECT_EQ(errors.numbers(), shape.messages);
    }
    errors.clear();
    DrdaBindRequest request(session.communication, u"NULLID", std::nullopt, std::nullopt, u"01", true);
    ASSERT_EQ(request.setPackageName(u"HXOC510"), Status::Ok);
    ASSERT_EQ(request.writeBeginBind(), Status::Ok);
    // The update notice, the begin-bind reply with its package, and an SQLCA of success.
    session.transport->reply(replyDss(object(0x2218, object(0x1149, "0000")), 1, true) +
                             replyDss(object(0x2208, object(0x1149, "0000") + object(0x2112, pkgnamct())), 1, true) +
                             replyDss(object(0x2408, "ff"), 1, false, 3));
    ASSERT_EQ(request.sendAndReceive(), Status::Ok);
    // Three replies arrive in one chain, and processReply has to get through all of them without
    // failing or leaving a message, the update notice included.
    EXPECT_EQ(request.processReply(), Status::Ok) << errors.describe();
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
}

} // namespace
} // namespace vantorel::test
