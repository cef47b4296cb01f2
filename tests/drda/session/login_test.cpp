/*
 * Runs the client's logon against a scripted transport that hands out prepared replies in the
 * order they were queued and records what the client sends. Helpers build the reply bytes as hex
 * text, so a test queues its replies first, runs logOn() or a single request, and then parses the
 * recorded sends back into objects and parameters. The outcome is judged by those sends, the
 * reported message numbers and SQL states, and the values left in the communication object.
 * Further tests cover number formats on a reused connection, encrypted credentials, the
 * correlation token, and the end of a unit of work.
 */
#include "drda/session/crypto.h"
#include "drda/session/login_request.h"
#include "drda/session/logon.h"
#include "drda/session/messages.h"
#include "drda/session/transaction_request.h"
#include "tests/drda/session/scripted_server.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

// Pairs of code point and level, one word each, with the security manager's pair last. The same
// text serves as the server's answer and as the manager list expected from the client in its first
// send, so a change of order or level here alters both.
std::string levels(std::uint16_t secmgr) {
    return word(0x1403) + word(7) + word(0x1474) + word(8) + word(0x2407) + word(10) + word(0x240F) + word(8) +
           word(0x1440) + word(secmgr);
}

// The class name and release level feed the client's profile. The defaults give level code 136; a
// class name of plain "QNRQ" instead of "QNRQ/LINUX" makes the client keep DES. The security
// manager level decides whether encrypted mechanisms and AES can be used.
std::string serverAttributes(std::uint16_t secmgr = 9, std::u16string_view className = u"QNRQ/LINUX") {
    return replyDss(object(0x1443, object(0x115E, ebcdic(u"srv1")) + object(0x1404, levels(secmgr)) +
                                       object(0x1147, ebcdic(className)) + object(0x116D, ebcdic(u"srv1")) +
                                       object(0x115A, ebcdic(u"SQL08024"))));
}

// An empty tokenHex leaves parameter 0x11DC out altogether instead of sending it with no data. The
// token is given as hex digits, so 64 characters make 32 bytes.
std::string securityAccepted(std::uint16_t mechanism, const std::string& tokenHex = {}) {
    return object(0x14AC, object(0x11A2, word(mechanism)) + (tokenHex.empty() ? "" : object(0x11DC, tokenHex)));
}

// Code 0 goes out with severity 0, any other code with severity 8. The code itself is one byte, so
// 27 becomes "1b"; the buffer has room for the two digits and the terminator.
std::string securityCheck(std::uint8_t code) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", code);
    return object(0x1219, object(0x1149, word(code == 0 ? 0 : 8)) + object(0x11A4, hex));
}

std::string databaseOpened(std::u16string_view typeDefinition = u"QTDSQLASC",
                           std::u16string_view productId = u"SQL08024") {
    // The answer to opening the database has two parts: the reply message with the type
    // definition, CCSIDs and product id, and then object 0x2408 with the single byte ff. Both
    // belong to the one ACCRDB request, so both are passed 1, unlike the replies to ACCSEC and
    // SECCHK, which are passed 1 and 2.
    return replyDss(object(0x2201, object(0x1149, word(0)) + object(0x002F, ebcdic(typeDefinition)) +
                                       object(0x0035, object(0x119C, word(1208)) + object(0x119D, word(1200)) +
                                                          object(0x119E, word(1208))) +
                                       object(0x112E, ebcdic(productId))),
                    1, true) +
           replyDss(object(0x2408, "ff"), 1, false, 3);
}

class LoginTest : public ErrorTest {
protected:
    // Must stay ahead of the two references below, which are bound to its parts; members are
    // initialized in the order of their declaration.
    ScriptedSession session;
    DrdaCommunication& communication = session.communication;
    ScriptedTransport& server = *session.transport;
};

TEST_F(LoginTest, UserIdAndPasswordLogOnInThreeSends) {
    server.reply(serverAttributes());
    // With a clear password the client needs nothing from the server before it sends SECCHK, so
    // ACCSEC and SECCHK share one send and their two replies come back as one.
    server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
    server.reply(databaseOpened());
    ASSERT_EQ(logOn(communication), Status::Ok) << errors.describe();
    ASSERT_EQ(server.sends.size(), 3u);
    // The packet log shows only the size of the send with the password.
    EXPECT_EQ(server.secret, (std::vector<bool>{false, true, false}));

    const auto hello = objectsOf(server.sends[0]);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].codePoint, 0x1041);
    const auto helloParameters = parametersOf(hello[0].data);
    const auto* managers = find(helloParameters, 0x1404);
    ASSERT_NE(managers, nullptr);
    EXPECT_EQ(hexFromBytes(managers->data), levels(9));

    const auto security = objectsOf(server.sends[1]);
    ASSERT_EQ(security.size(), 2u);
    EXPECT_EQ(security[0].codePoint, 0x106D);
    // 0x41 is a request (type 1) with the chaining bit 0x40 set, because SECCHK follows in the
    // same send. The bit 0x10, which would mean that the next one keeps the same correlation id,
    // is not set.
    EXPECT_EQ(security[0].format, 0x41);
    EXPECT_EQ(security[1].codePoint, 0x106E);
    const auto check = parametersOf(security[1].data);
    // The clear user id travels in upper case, while the password keeps its case. In the encrypted
    // logons further down the server recovers the user id as "db2user".
    EXPECT_EQ(hexFromBytes(find(check, 0x11A0)->data), ebcdic(u"DB2USER"));
    EXPECT_EQ(hexFromBytes(find(check, 0x11A1)->data), ebcdic(u"secret"));
    // SAMPLE has 6 characters, so 12 blanks fill the name up to 18 bytes.
    EXPECT_EQ(hexFromBytes(find(check, 0x2110)->data), ebcdic(u"SAMPLE") + blanks(12));

    const auto open = objectsOf(server.sends[2]);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].codePoint, 0x2001);
    const auto openParameters = parametersOf(open[0].data);
    EXPECT_EQ(hexFromBytes(find(openParameters, 0x002F)->data), ebcdic(u"QTDSQLASC"));

    EXPECT_EQ(communication.profile.serverType, 4);
    // The level code follows the version in the product id: SQL08024 gives 136, and SQL09070 in a
    // later test gives 137.
    EXPECT_EQ(communication.profile.levelCode, 136);
    EXPECT_EQ(communication.serverSingleByteCcsid, 1208);
    EXPECT_TRUE(communication.bigEndianNumbers);
}

TEST_F(LoginTest, MidraReleaseLevelNamesTheEdition) {
    server.reply(replyDss(object(0x1443, object(0x1404, levels(9)) + object(0x1147, ebcdic(u"QMD")) +
                                             object(0x115A, ebcdic(u"V07R01M0")))));
    server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
    // Both the release level V07R01M0 and the product id QSQ07010 stand for version 7, release 1,
    // modification 0. The profile keeps release and modification together, hence 10 and not 1.
    server.reply(databaseOpened(u"QTDSQL400", u"QSQ07010"));
    ASSERT_EQ(logOn(communication), Status::Ok) << errors.describe();
    EXPECT_TRUE(communication.profile.isMidra());
    EXPECT_EQ(communication.profile.version, 7);
    EXPECT_EQ(communication.profile.release, 10);
    EXPECT_EQ(communication.profile.levelCode, 16);
    EXPECT_EQ(communication.doubleByteCcsid, 13488);
    const auto accrdb = parametersOf(objectsOf(server.sends.back())[0].data);
    // Each CCSID inside 0x0035 takes 12 hex digits: 4 of length, 4 of code point, 4 of value. The
    // second value therefore starts at digit 12 + 8 = 20, and 0x34b0 is 13488, the double-byte
    // CCSID chosen for this server.
    EXPECT_EQ(hexFromBytes(find(accrdb, 0x0035)->data).substr(20, 4), "34b0");
}

TEST_F(LoginTest, DatabaseNameGoesWholeInEveryCommandThatNamesIt) {
    // The names have 6, 18 and 26 characters, which is below, at and above the minimum, so they
    // get 12, 0 and 0 blanks. The comparison with 18 comes before the subtraction because 18 - 26
    // would wrap around in an unsigned type.
    for (const std::u16string name : {u"SAMPLE", u"A_DATABASE_OF_18_X", u"A_DATABASE_OF_TWENTY_SIX_X"}) {
        ScriptedSession attempt;
        attempt.communication.databaseName = name;
        attempt.transport->reply(serverAttributes());
        attempt.transport->reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
        attempt.transport->reply(databaseOpened());
        ASSERT_EQ(logOn(attempt.communication), Status::Ok) << errors.describe();
        ASSERT_EQ(attempt.transport->sends.size(), 3u);
        // At least 18 bytes, padded with EBCDIC blanks.
        const std::string expected = ebcdic(name) + blanks(name.size() < 18 ? 18 - name.size() : 0);
        const auto security = objectsOf(attempt.transport->sends[1]);
        const auto open = objectsOf(attempt.transport->sends[2]);
        ASSERT_EQ(security.size(), 2u);
        ASSERT_EQ(open.size(), 1u);
        // ACCSEC, SECCHK and ACCRDB each carry the name, and a server may compare them, so all
        // three must show the same padded bytes.
        for (const SentObject* command : {&security[0], &security[1], &open[0]}) {
            const auto parameters = parametersOf(command->data);
            const auto* rdbnam = find(parameters, 0x2110);
            ASSERT_NE(rdbnam, nullptr) << command->codePoint;
            EXPECT_EQ(hexFromBytes(rdbnam->data), expected) << command->codePoint;
        }
    }
}

TEST_F(LoginTest, SecurityCheckCodesGiveTheirMessages) {
    struct Case {
        std::uint8_t code;
        std::int32_t message;
    };
    // Codes 12 and 40 lead to the same message 8282, the others each to their own. All of them end
    // with SQL state 28000.
    for (const Case& shape : {Case{15, 8276}, Case{4, 8267}, Case{19, 8280}, Case{12, 8282}, Case{40, 8282}}) {
        // A fresh collector for each case keeps the messages of earlier cases out of the exact
        // comparison, which also proves that no second message is reported.
        CapturedErrors caseErrors;
        ScriptedSession attempt;
        attempt.transport->reply(serverAttributes());
        attempt.transport->reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(shape.code), 2));
        EXPECT_EQ(logOn(attempt.communication), Status::Failed);
        EXPECT_EQ(caseErrors.numbers(), std::vector<MessageId>{MessageId(shape.message)}) << int(shape.code);
        EXPECT_EQ(caseErrors.states(), std::vector<std::string>{"28000"}) << int(shape.code);
        // No ACCRDB follows a refused security check.
        EXPECT_EQ(attempt.transport->sends.size(), 2u);
    }
}

TEST_F(LoginTest, ExpiredKeyIsReportedAndTheLogonGoesOn) {
    // Set beforehand so that the check for false below shows that the logon itself cleared it.
    communication.keyExchangeOk = true;
    server.reply(serverAttributes());
    // Code 27 is the exception among the codes tried here: it reports message 8375 but logOn()
    // still returns Ok, so a third reply for ACCRDB has to be queued.
    server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(27), 2));
    server.reply(databaseOpened());
    ASSERT_EQ(logOn(communication), Status::Ok) << errors.describe();
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8375)}) << errors.describe();
    EXPECT_EQ(errors.states(), std::vector<std::string>{"28000"});
    EXPECT_FALSE(communication.keyExchangeOk);
    // The database is opened all the same.
    ASSERT_EQ(server.sends.size(), 3u);
    EXPECT_NE(find(objectsOf(server.sends[2]), 0x2001), nullptr);
    EXPECT_TRUE(communication.connectCompleted);
}

TEST_F(LoginTest, UnknownDatabaseIsNamed) {
    server.reply(serverAttributes());
    server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
    server.reply(replyDss(object(0x2211, object(0x1149, word(8)) + object(0x2110, ebcdic(u"SAMPLE")))));
    EXPECT_EQ(logOn(communication), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1242)});
    EXPECT_NE(errors.texts().at(0).find("SAMPLE"), std::string::npos) << errors.describe();
}

TEST_F(LoginTest, RefusedMechanismStopsBeforeAnyCredential) {
    communication.securityMechanism = SecurityMechanism::UserIdOnly;
    server.reply(serverAttributes());
    // The server answers with a list of the mechanisms it would take, 3 and 8, instead of
    // repeating the one it was asked for. The client must not pick one from that list on its own,
    // as mechanism 3 would also send a password.
    server.reply(replyDss(object(0x14AC, object(0x11A2, word(3) + word(8)))));
    EXPECT_EQ(logOn(communication), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8339)});
    ASSERT_EQ(server.sends.size(), 2u);
    // UserIdOnly waits for the server's answer to ACCSEC, so the second send holds no SECCHK and
    // the user id has not left the client when the logon fails.
    EXPECT_EQ(find(objectsOf(server.sends[1]), 0x106E), nullptr);
}

TEST_F(LoginTest, MechanismsTheEngineDoesNotKnowSendNothing) {
    // 8 (a strong password substitute) is offered by some servers, 5 and 0 by none.
    for (const std::uint16_t mechanism : {8, 5, 0}) {
        CapturedErrors caseErrors;
        ScriptedSession attempt;
        attempt.communication.securityMechanism = static_cast<SecurityMechanism>(mechanism);
        attempt.transport->reply(serverAttributes());
        // This reply would accept the mechanism. It stays in the queue, because the client turns
        // the value down itself before its first send.
        attempt.transport->reply(replyDss(securityAccepted(mechanism)));
        EXPECT_EQ(logOn(attempt.communication), Status::Failed);
        EXPECT_EQ(caseErrors.numbers(), std::vector<MessageId>{MessageId(8339)}) << caseErrors.describe();
        EXPECT_NE(caseErrors.texts().at(0).find("Unknown"), std::string::npos) << caseErrors.describe();
        EXPECT_TRUE(attempt.transport->sends.empty()) << mechanism;
    }
}

TEST_F(LoginTest, OldSecurityManagerRefusesEncryptionInsteadOfSendingClearText) {
    // The client learns the security manager level from the reply to EXCSAT, so that one send is
    // unavoidable. At level 5 each of these mechanisms has to fail rather than fall back to a
    // clear password.
    for (const std::uint16_t mechanism : {7, 9, 10, 11, 13}) {
        CapturedErrors caseErrors;
        ScriptedSession attempt;
        attempt.communication.securityMechanism = static_cast<SecurityMechanism>(mechanism);
        attempt.transport->reply(serverAttributes(5));
        EXPECT_EQ(logOn(attempt.communication), Status::Failed) << mechanism;
        EXPECT_EQ(caseErrors.numbers(), std::vector<MessageId>{MessageId(8339)}) << mechanism;
        // Only EXCSAT went out: no ACCSEC, no credential.
        EXPECT_EQ(attempt.transport->sends.size(), 1u) << mechanism;
        // The configured mechanism must survive the failure. Were it replaced by UserIdPassword,
        // the next logon with the same settings would send the password in clear.
        EXPECT_EQ(attempt.communication.securityMechanism, static_cast<SecurityMechanism>(mechanism));
    }
    // The mechanisms without encryption take the clear password that such a server knows.
    ScriptedSession plain;
    // UserIdOnly is replaced by UserIdPassword at level 5, as the final check shows. ACCSEC and
    // SECCHK then go out together, which is why one reply answers both.
    plain.communication.securityMechanism = SecurityMechanism::UserIdOnly;
    plain.transport->reply(serverAttributes(5));
    plain.transport->reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
    plain.transport->reply(databaseOpened());
    ASSERT_EQ(logOn(plain.communication), Status::Ok) << errors.describe();
    EXPECT_EQ(plain.communication.securityMechanism, SecurityMechanism::UserIdPassword);
}

TEST_F(LoginTest, UnexpectedRepliesEndTheLoop) {
    struct Case {
        std::string reply;
        std::int32_t message;
        std::string state;
        std::string text;
    };
    // Each reply stands in the place of the first answer, the one to EXCSAT. A code point the
    // logon has no use for must stop it with message 1248 and be named in hexadecimal, otherwise
    // the client would go on waiting for an answer that never comes.
    const Case cases[] = {
        {replyDss(object(0x1232, object(0x1149, word(16)))), 1211, "08S01", ""},
        {replyDss(object(0x2233, "00")), 1248, "HY000", "2233"},
        {replyDss(object(0x221D, object(0x1149, word(8)))), 1248, "HY000", "221D"},
    };
    for (const Case& shape : cases) {
        CapturedErrors caseErrors;
        ScriptedSession attempt;
        attempt.transport->reply(shape.reply);
        EXPECT_EQ(logOn(attempt.communication), Status::Failed);
        EXPECT_EQ(caseErrors.numbers(), std::vector<MessageId>{MessageId(shape.message)}) << caseErrors.describe();
        EXPECT_EQ(caseErrors.states(), std::vector<std::string>{shape.state});
        if (!shape.text.empty()) {
            EXPECT_NE(caseErrors.texts().at(0).find(shape.text), std::string::npos) << caseErrors.describe();
        }
    }
}

TEST_F(LoginTest, ReplyMessagesGiveTheirDiagnostics) {
    struct Case {
        std::string reply;
        std::int32_t message;
        std::string text;
    };
    const std::string severity = object(0x1149, word(8));
    // The texts show how a value is printed: 0e appears as decimal 14 and 30 as 48, but 1a and
    // code point 115E appear in hexadecimal. The 4426 of the second case is 0x114A in decimal. An
    // empty text means that only the message number is checked.
    const Case cases[] = {
        {object(0x124C, severity + object(0x114A, "0e") + object(0x000C, word(0x1041))), 1225, "14"},
        {object(0x124C, severity + object(0x114A, "03")), 1220, "4426"},
        {object(0x124C, severity + object(0x114A, "1d")), 1239, ""},
        {object(0x124C, severity + object(0x114A, "30")), 1240, "48"},
        {object(0x1245, severity + object(0x113F, "1a")), 1217, "1A"},
        {object(0x1251, severity + object(0x000C, word(0x115E))), 8308, "115E"},
        {object(0x1233, severity + object(0x1153, ebcdic(u"too many"))), 1219, "too many"},
        {object(0x1250, severity), 1214, ""},
        {object(0x1210, severity), 1215, ""},
        {object(0x1253, severity), 1245, ""},
        {object(0x1254, severity), 1213, ""},
        {object(0x121C, severity), 1212, ""},
        {object(0x1218, severity), 1216, ""},
    };
    for (const Case& shape : cases) {
        CapturedErrors caseErrors;
        ScriptedSession attempt;
        attempt.transport->reply(replyDss(shape.reply));
        EXPECT_EQ(logOn(attempt.communication), Status::Failed);
        EXPECT_EQ(caseErrors.numbers(), std::vector<MessageId>{MessageId(shape.message)}) << caseErrors.describe();
        // EXPECT_EQ does not stop the test, so the list may be empty here after a failed
        // comparison; the second condition keeps texts()[0] from reading past it.
        if (!shape.text.empty() && !caseErrors.texts().empty()) {
            EXPECT_NE(caseErrors.texts()[0].find(shape.text), std::string::npos) << caseErrors.describe();
        }
    }
}

TEST_F(LoginTest, RefusedSingleByteCcsidLogsOnOnceMoreWithUtf8) {
    // The reply 0x1252 names the parameter it refuses, here 0x119C, the single-byte CCSID. The
    // client can therefore tell this refusal, which it can cure, from others.
    const std::string refused =
        replyDss(object(0x1252, object(0x1149, word(8)) + object(0x000C, word(0x119C))), 1, true) +
        replyDss(object(0x2408, "ff"), 1, false, 3);
    server.reply(serverAttributes());
    server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
    server.reply(refused);
    // The repetition starts again at EXCSAT and goes through the security check once more, so a
    // complete second set of replies is needed.
    server.reply(serverAttributes());
    server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
    server.reply(databaseOpened());
    ASSERT_EQ(logOn(communication), Status::Ok) << errors.describe();
    EXPECT_EQ(communication.singleByteCcsid, 1208);
    const auto accrdb = parametersOf(objectsOf(server.sends.back())[0].data);
    // The single-byte CCSID is the first value in 0x0035 and starts after 8 digits of length and
    // code point; 0x04b8 is 1208. sends.back() is the ACCRDB of the second round.
    EXPECT_EQ(hexFromBytes(find(accrdb, 0x0035)->data).substr(8, 4), "04b8");
}

TEST_F(LoginTest, RefusedCcsidOfTheRepeatedLogonFails) {
    const std::string refused =
        replyDss(object(0x1252, object(0x1149, word(8)) + object(0x000C, word(0x119C))), 1, true) +
        replyDss(object(0x2408, "ff"), 1, false, 3);
    // Two rounds are all that is queued: the first refusal leads to the repetition with 1208, the
    // second has to end the logon. A further attempt would find no reply.
    for (int round = 0; round < 2; ++round) {
        server.reply(serverAttributes());
        server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
        server.reply(refused);
    }
    EXPECT_EQ(logOn(communication), Status::Failed);
    ASSERT_FALSE(errors.numbers().empty());
    // Looks at the last message only, so messages reported before it do not matter. The ASSERT
    // above it guards back() against an empty list.
    EXPECT_EQ(errors.numbers().back(), MessageId(8332)) << errors.describe();
}

TEST_F(LoginTest, AesNeedsSecurityManagerLevel9) {
    communication.securityMechanism = SecurityMechanism::EncryptedUserIdPassword;
    communication.encryptionAlgorithm = EncryptionAlgorithm::Aes;
    // Level 7 is refused for AES with its own message 8376, whereas level 5 refuses encrypted
    // mechanisms with 8339.
    server.reply(serverAttributes(7));
    EXPECT_EQ(logOn(communication), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8376)});
    EXPECT_NE(errors.texts().at(0).find("AES"), std::string::npos);
}

TEST_F(LoginTest, RequestWithoutMoreReplyRunsOut) {
    server.reply(replyDss(object(0x2408, "ff")));
    DrdaRequest request(communication);
    // A request is built between beginDss() and endDss() and sent after that. This test goes below
    // logOn() in order to reach ensureReplyBytes() directly.
    ASSERT_EQ(session.writeBuffer.beginDss(DssType::Request, noDssFlags), Status::Ok);
    ASSERT_EQ(session.writeBuffer.writeObject(CodePoint::RDBCMM, {}), Status::Ok);
    ASSERT_EQ(session.writeBuffer.endDss(), Status::Ok);
    ASSERT_EQ(request.sendAndReceive(), Status::Ok);
    ASSERT_EQ(request.processReply(), Status::Ok);
    // processReply() has used up the one queued reply, so even a single further byte must fail
    // with a message instead of waiting.
    EXPECT_EQ(request.ensureReplyBytes(1), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8311)});
}

TEST_F(LoginTest, AgentFailureClosesTheSocket) {
    server.reply(replyDss(object(0x1232, object(0x1149, word(16)))));
    EXPECT_EQ(logOn(communication), Status::Failed);
    // After this reply the conversation cannot be continued, so a connection left open would look
    // usable to the next request.
    EXPECT_FALSE(session.socket.connected());
}

TEST_F(LoginTest, LittleEndianTypeDefinitionTurnsTheNumbers) {
    server.reply(serverAttributes());
    server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
    server.reply(databaseOpened(u"QTDSQLX86"));
    ASSERT_EQ(logOn(communication), Status::Ok) << errors.describe();
    EXPECT_FALSE(communication.bigEndianNumbers);
    // The type definition arrives with the reply to ACCRDB and applies to both directions: the
    // client reads and writes numbers in the server's order, so both buffers have to change
    // together.
    EXPECT_EQ(session.readBuffer.numberOrder, NumberOrder::LittleEndian);
    EXPECT_EQ(session.writeBuffer.numberOrder, NumberOrder::LittleEndian);
}

/// Reads a reply that holds 1.5 as a single and as a double in the server's form.
void expectOneAndAHalf(ScriptedSession& session, const std::string& floatsHex) {
    session.transport->reply(replyDss(object(0x2413, floatsHex)));
    // No request precedes this reply, so the buffer is emptied and prepared by hand before it
    // receives. Without that, remains of the logon's last reply could be read first.
    session.readBuffer.clear();
    session.readBuffer.prepareForNewReply();
    ASSERT_EQ(session.readBuffer.receiveReply(ReplyWait::Full), Status::Ok);
    DrdaObjectHeader header;
    // The header is built by the same helpers for each server. Only the numbers after it follow
    // the order and float format set at logon.
    ASSERT_EQ(session.readBuffer.readObjectHeader(header), Status::Ok);
    float single = 0;
    double wide = 0;
    ASSERT_EQ(session.readBuffer.readNumFloat(single), Status::Ok);
    ASSERT_EQ(session.readBuffer.readNumDouble(wide), Status::Ok);
    // Exact comparison is fine, since 1.5 has a finite form in binary and in hexadecimal floating
    // point.
    EXPECT_EQ(single, 1.5f) << floatsHex;
    EXPECT_EQ(wide, 1.5) << floatsHex;
}

TEST_F(LoginTest, ReusedConnectionForgetsTheLastServersNumberForms) {
    // An ASSERT inside a lambda or a helper function leaves just that function; the test itself
    // goes on with its next statement.
    const auto logOnTo = [&](std::u16string_view className, std::u16string_view typeDefinition,
                             std::u16string_view productId) {
        server.reply(serverAttributes(9, className));
        server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
        server.reply(databaseOpened(typeDefinition, productId));
        ASSERT_EQ(logOn(communication), Status::Ok) << errors.describe();
    };
    const auto disconnect = [&] {
        // The session and its buffers are kept, which is the point of the test: anything the last
        // server set in them would still be there at the next logon. The settings are given again
        // after reset(), so the next logon does not depend on what reset() keeps.
        session.socket.close();
        communication.reset();
        communication.host = u"localhost";
        communication.port = u"50000";
        communication.databaseName = u"SAMPLE";
        ASSERT_EQ(communication.setUserId(u"db2user"), Status::Ok);
        ASSERT_EQ(communication.setPassword(u"secret"), Status::Ok);
    };
    // A Hostra server's floats are hexadecimal ones: 1.5 is 41 18 00 00.
    logOnTo(u"QNRQ", u"QTDSQL370", u"DSN09015");
    EXPECT_TRUE(communication.profile.isHostra());
    // The first byte 41 is the exponent 1 to base 16, counted from 0x40, and the fraction 0x.18 is
    // 0.09375; 16 * 0.09375 = 1.5. The double has the same first bytes and more zeros.
    expectOneAndAHalf(session, "41180000"
                               "4118000000000000");

    disconnect();
    logOnTo(u"QNRQ/LINUX", u"QTDSQLX86", u"SQL09070");
    EXPECT_EQ(communication.profile.levelCode, 137);
    // The IEEE forms of 1.5 are 3fc00000 and 3ff8000000000000, here with their bytes reversed.
    expectOneAndAHalf(session, "0000c03f"
                               "000000000000f83f");

    // What the little-endian server set goes with it.
    disconnect();
    // No logon has taken place since the little-endian server, so these values must come from the
    // disconnect itself.
    EXPECT_EQ(session.readBuffer.numberOrder, NumberOrder::BigEndian);
    EXPECT_EQ(session.writeBuffer.numberOrder, NumberOrder::BigEndian);
    EXPECT_FALSE(session.writeBuffer.hexadecimalFloats);
}

/// The server's half of an encrypted logon: its key pair, and what it makes of the client's SECCHK.
struct EncryptingServer {
    // Both sides of the key exchange do the same calculation, so the client's class can play the
    // server. Its "client" public value is then the server's token, and in recover() the real
    // client's token is passed as the "server" value.
    explicit EncryptingServer(EncryptionAlgorithm algorithm) : crypto(DrdaCrypto::create(algorithm)) {
        EXPECT_EQ(crypto->getClientPublicValue(publicValue), Status::Ok);
    }

    /// Deciphers a SECTKN of SECCHK with the client's public value from ACCSEC.
    std::string recover(const std::vector<std::byte>& clientPublic, const std::vector<std::byte>& sealed,
                        std::vector<std::byte> vector) {
        // The initial vector is a parameter by value, so the caller can use its own copy for the
        // next token whatever decrypt() does to this one.
        EXPECT_EQ(crypto->setServerPublicValue(clientPublic), Status::Ok);
        std::vector<std::byte> clear;
        EXPECT_EQ(crypto->decrypt(vector, sealed, clear), Status::Ok);
        // The last byte tells how many padding bytes there are. "secret" fills 6 bytes of an
        // 8-byte DES block, so the block ends in 02 02 and 8 - 2 = 6 bytes remain.
        const std::size_t pad = std::to_integer<std::size_t>(clear.back());
        clear.resize(clear.size() - pad);
        std::string text;
        for (const std::byte byte : clear) {
            // Credentials are encrypted as EBCDIC, so each byte goes through the CCSID 500 table.
            // The cast to char is enough for the plain letters and digits used here.
            text += static_cast<char>(ccsid500ToUnicode[std::to_integer<std::uint8_t>(byte)]);
        }
        return text;
    }

    std::unique_ptr<DrdaCrypto> crypto;
    std::vector<std::byte> publicValue;
};

TEST_F(LoginTest, EncryptedMechanismsLogOnAndTheServerRecoversThePassword) {
    struct Case {
        SecurityMechanism mechanism;
        bool preferAes;
    };
    const Case cases[] = {
        {SecurityMechanism::EncryptedPassword, false},           {SecurityMechanism::EncryptedPassword, true},
        {SecurityMechanism::EncryptedUserIdPassword, false},     {SecurityMechanism::EncryptedUserIdPassword, true},
        {SecurityMechanism::EncryptedUserIdNewPassword, false},  {SecurityMechanism::EncryptedUserIdNewPassword, true},
        {SecurityMechanism::EncryptedUserIdPasswordData, false},
    };
    for (const Case& shape : cases) {
        CapturedErrors caseErrors;
        ScriptedSession attempt;
        attempt.communication.securityMechanism = shape.mechanism;
        attempt.communication.preferAes = shape.preferAes;
        const auto algorithm = shape.preferAes ? EncryptionAlgorithm::Aes : EncryptionAlgorithm::Des;
        // The server's key pair must be of the algorithm the client will choose, because the sizes
        // of the public values differ.
        EncryptingServer keys(algorithm);
        attempt.transport->reply(serverAttributes());
        attempt.transport->reply(
            replyDss(securityAccepted(static_cast<std::uint16_t>(shape.mechanism), hexFromBytes(keys.publicValue))));
        attempt.transport->reply(replyDss(securityCheck(0)));
        attempt.transport->reply(databaseOpened());
        ASSERT_EQ(logOn(attempt.communication), Status::Ok) << caseErrors.describe();
        // SECCHK cannot be built before the server's public value has arrived, so ACCSEC and
        // SECCHK go out separately: four sends instead of the three of a clear password.
        ASSERT_EQ(attempt.transport->sends.size(), 4u);

        const auto accsec = parametersOf(objectsOf(attempt.transport->sends[1])[0].data);
        const auto* clientToken = find(accsec, 0x11DC);
        ASSERT_NE(clientToken, nullptr);
        EXPECT_EQ(clientToken->data.size(), shape.preferAes ? 64u : 32u);
        // Parameter 0x1909 tells the server which algorithm the client's token is for: 2 with AES,
        // 1 with DES.
        EXPECT_EQ(hexFromBytes(find(accsec, 0x1909)->data), shape.preferAes ? "0002" : "0001");

        const auto secchk = parametersOf(objectsOf(attempt.transport->sends[2])[0].data);
        std::vector<const SentObject*> tokens;
        // Encrypted values share the code point 0x11DC and are told apart by their order alone:
        // first the user id, then the password. All of them are collected, since find() returns a
        // single one.
        for (const SentObject& parameter : secchk) {
            if (parameter.codePoint == 0x11DC) {
                tokens.push_back(&parameter);
            }
        }
        const bool aes = shape.preferAes;
        const ByteView serverBytes(keys.publicValue);
        const auto vectorOf = [&](std::size_t offset, std::size_t size) {
            return std::vector<std::byte>(serverBytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                          serverBytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
        };
        // The initial vector is the middle of the server's public value: bytes 24 to 39 of 64 for
        // AES, (64 - 16) / 2 = 24, and bytes 12 to 19 of 32 for DES, (32 - 8) / 2 = 12.
        const auto serverVector = aes ? vectorOf(24, 16) : vectorOf(12, 8);
        if (shape.mechanism == SecurityMechanism::EncryptedPassword) {
            ASSERT_EQ(tokens.size(), 1u);
            EXPECT_EQ(hexFromBytes(find(secchk, 0x11A0)->data), ebcdic(u"DB2USER"));
            std::vector<std::byte> vector = serverVector;
            // When DES encrypts the password alone, the vector comes from the user id as sent in
            // clear: the seven EBCDIC bytes of DB2USER and a zero byte make the 8 bytes of one
            // block. AES keeps the server's vector.
            if (!aes) {
                const auto name = bytesFromHex(ebcdic(u"DB2USER") + "00");
                vector.assign(name.begin(), name.begin() + 8);
            }
            EXPECT_EQ(keys.recover(clientToken->data, tokens[0]->data, vector), "secret");
        } else {
            ASSERT_EQ(tokens.size(), 2u);
            // When the user id is encrypted, it must not appear in clear beside its token.
            EXPECT_EQ(find(secchk, 0x11A0), nullptr);
            EXPECT_EQ(keys.recover(clientToken->data, tokens[0]->data, serverVector), "db2user");
            EXPECT_EQ(keys.recover(clientToken->data, tokens[1]->data, serverVector), "secret");
        }
    }
}

TEST_F(LoginTest, HostraServerKeepsDes) {
    communication.securityMechanism = SecurityMechanism::EncryptedUserIdPassword;
    communication.preferAes = true;
    EncryptingServer keys(EncryptionAlgorithm::Des);
    // The algorithm has to be settled before ACCSEC, when just the reply to EXCSAT is known. The
    // class name "QNRQ" alone therefore overrides preferAes, and the client's token has the 32
    // bytes of DES.
    server.reply(serverAttributes(9, u"QNRQ"));
    server.reply(replyDss(securityAccepted(9, hexFromBytes(keys.publicValue))));
    server.reply(replyDss(securityCheck(0)));
    server.reply(databaseOpened());
    ASSERT_EQ(logOn(communication), Status::Ok) << errors.describe();
    const auto accsec = parametersOf(objectsOf(server.sends[1])[0].data);
    EXPECT_EQ(find(accsec, 0x11DC)->data.size(), 32u);
}

TEST_F(LoginTest, RefusedAesKeyIsRetriedOnceWithDes) {
    communication.securityMechanism = SecurityMechanism::EncryptedUserIdPassword;
    communication.preferAes = true;
    EncryptingServer aesKeys(EncryptionAlgorithm::Aes);
    EncryptingServer desKeys(EncryptionAlgorithm::Des);
    server.reply(serverAttributes());
    server.reply(replyDss(securityAccepted(9, hexFromBytes(aesKeys.publicValue))));
    // Security check code 9 answers the AES attempt. The client starts again from EXCSAT with DES
    // and needs a new server token of that size, which desKeys supplies.
    server.reply(replyDss(securityCheck(9)));
    server.reply(serverAttributes());
    server.reply(replyDss(securityAccepted(9, hexFromBytes(desKeys.publicValue))));
    server.reply(replyDss(securityCheck(0)));
    server.reply(databaseOpened());
    ASSERT_EQ(logOn(communication), Status::Ok) << errors.describe();
    EXPECT_EQ(communication.encryptionAlgorithm, EncryptionAlgorithm::Des);
    // The second attempt uses the connection that is already open, and the refusal of the first is
    // not reported, as the logon succeeds in the end.
    EXPECT_EQ(server.opens, 1);
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
    // The step from AES to DES has been used, so asking for it again gives false. That bounds the
    // repetition to one.
    EXPECT_FALSE(communication.fallBackToDes());
}

TEST_F(LoginTest, RepeatedLogonOpensTheDatabaseOnce) {
    server.reply(serverAttributes());
    // Code 10 makes the client repeat the logon even without encryption. The five sends are EXCSAT
    // and ACCSEC with SECCHK, both twice, and one ACCRDB.
    server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(10), 2));
    server.reply(serverAttributes());
    server.reply(replyDss(securityAccepted(3), 1, true) + replyDss(securityCheck(0), 2));
    server.reply(databaseOpened());
    const Status outcome = logOn(communication);
    ASSERT_EQ(outcome, Status::Ok) << errors.describe() << server.sends.size();
    ASSERT_EQ(server.sends.size(), 5u);
    int accrdbs = 0;
    for (const auto& sent : server.sends) {
        // The comparison binds tighter than +=, so each send adds 0 or 1. The pointer refers to a
        // temporary list and must not be kept beyond this statement.
        accrdbs += find(objectsOf(sent), 0x2001) != nullptr;
    }
    EXPECT_EQ(accrdbs, 1);
    EXPECT_EQ(server.opens, 1);
    EXPECT_EQ(communication.profile.levelCode, 136);
}

TEST(CorrelationTokenTest, AddressPortAndTime) {
    const std::array<std::uint8_t, 4> address = {10, 1, 2, 3};
    std::tm clock{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 29 December 2026, 09:08:07.
    clock.tm_year = 126;
    clock.tm_mon = 11;
    clock.tm_mday = 29;
    clock.tm_hour = 9;
    clock.tm_min = 8;
    clock.tm_sec = 7;
    // At level 7, address 0a010203 and port 1234 are written in hex with their first digit turned
    // into a letter, 0 to G and 1 to H. Six binary bytes follow. 300 is 0x12c: its 1 shares the
    // first byte with month c, giving 1c, and 2c comes last, after day 1d and the time 09 08 07.
    EXPECT_EQ(hexFromBytes(correlationToken(address, 0x1234, 7, clock, 300)), ebcdic(u"GA010203.H234") + "1c1d09080"
                                                                                                         "72c");
    // Level 8 gives readable text instead: the address, the port in decimal (0x1234 is 4660), and
    // the time from a two-digit year to the seconds. The 300 does not appear in it.
    EXPECT_EQ(hexFromBytes(correlationToken(address, 0x1234, 8, clock, 300)), ebcdic(u"10.1.2.3.4660.261229090807"));
}

TEST_F(LoginTest, ServerTokenThatCannotMakeAKeyIsRefusedBeforeAnyCredential) {
    // The DES group's prime and its neighbours.
    const std::string prime = "c62112d73ee613f0947ab31f0f6846a1bff5b3a4ca0d60bc1e4c7a0d8c16b3e3";
    // The prime ends in e3, so replacing its last byte with e2 gives the prime less one.
    const std::string primeLessOne = prime.substr(0, 62) + "e2";
    struct Case {
        const char* what;
        std::string reply;
    };
    // The sizes are wrong below and above 32 bytes. Among the values, 0, 1 and the prime less one
    // have powers that are just 0, 1 or the prime less one again, so the shared key would not
    // depend on the secret exponents. The prime itself and anything above it lie outside the
    // group.
    const Case cases[] = {
        {"no token", securityAccepted(9)},
        {"20 bytes", securityAccepted(9, std::string(40, '1'))},
        {"33 bytes", securityAccepted(9, "01" + prime)},
        {"zero", securityAccepted(9, std::string(64, '0'))},
        {"one", securityAccepted(9, std::string(62, '0') + "01")},
        {"the prime less one", securityAccepted(9, primeLessOne)},
        {"the prime", securityAccepted(9, prime)},
        {"above the prime", securityAccepted(9, std::string(64, 'f'))},
    };
    for (const Case& shape : cases) {
        CapturedErrors caseErrors;
        ScriptedSession attempt;
        attempt.communication.securityMechanism = SecurityMechanism::EncryptedUserIdPassword;
        attempt.transport->reply(serverAttributes());
        attempt.transport->reply(replyDss(shape.reply));
        EXPECT_EQ(logOn(attempt.communication), Status::Failed) << shape.what;
        EXPECT_EQ(caseErrors.numbers(), std::vector<MessageId>{MessageId(8339)})
            << shape.what << ": " << caseErrors.describe();
        // EXCSAT and ACCSEC were sent, but no SECCHK: the token is checked before anything is
        // encrypted with a key made from it.
        EXPECT_EQ(attempt.transport->sends.size(), 2u) << shape.what;
    }
}

TEST_F(LoginTest, TokenIsIgnoredByMechanismsWithoutAKey) {
    server.reply(serverAttributes());
    // Five bytes would be refused as a public value under mechanism 9. Mechanism 3 makes no key,
    // so the token must not be examined.
    server.reply(replyDss(securityAccepted(3, "0102030405"), 1, true) + replyDss(securityCheck(0), 2));
    server.reply(databaseOpened());
    EXPECT_EQ(logOn(communication), Status::Ok) << errors.describe();
}

// The fixture is the session's owner itself, so it receives the notice when a unit of work ends.
// The other callbacks return nothing useful, as committing and rolling back must work without
// credentials or a connection object.
class TransactionTest : public ErrorTest, public DrdaSessionOwner {
protected:
    BaseConnection* baseConnection() override { return nullptr; }
    Status getUserName(ZoMemoryBuffer&) const override { return Status::Failed; }
    Status getPassword(ZoMemoryBuffer&) const override { return Status::Failed; }
    Status encryptCredential(ZoMemoryBuffer&, std::u16string_view) const override { return Status::Failed; }
    void onUnitOfWorkEnded(bool rolledBack) override { ends.push_back(rolledBack); }

    std::vector<bool> ends;
};

TEST_F(TransactionTest, CommitAndRollbackReportTheirDisposition) {
    ScriptedSession session;
    // The session is local to the test body and is destroyed before the fixture, so this pointer
    // stays valid for as long as the session exists.
    session.communication.owner = this;
    // Disposition 1 reports a commit and 2 a rollback. The owner is told what the server reports,
    // which is why the value is a parameter here and not derived from the request.
    const auto ended = [](std::uint8_t disposition) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", disposition);
        return replyDss(object(0x220C, object(0x1149, word(0)) + object(0x2115, hex)), 1, true) +
               replyDss(object(0x2408, "ff"), 1, false, 3);
    };
    session.transport->reply(ended(1));
    session.transport->reply(ended(2));
    for (const UnitOfWorkEnd end : {UnitOfWorkEnd::Commit, UnitOfWorkEnd::Rollback}) {
        DrdaTransactionRequest request(session.communication);
        ASSERT_EQ(request.sendEndUnitOfWork(end), Status::Ok);
        ASSERT_EQ(request.processReply(), Status::Ok) << errors.describe();
    }
    // One notice for each unit of work, in order; a missing or doubled call would change the
    // length of the list.
    EXPECT_EQ(ends, (std::vector<bool>{false, true}));
    // The ten bytes are: length 000a, the fixed d0, type 01 for a request, 00, correlation id
    // 0001, object length 0004 and code point 200e. The rollback differs in its code point 200f
    // alone, so the correlation id starts at 1 again with each request.
    EXPECT_EQ(hexFromBytes(session.transport->sends.at(0)), "000ad00100010004200e");
    EXPECT_EQ(hexFromBytes(session.transport->sends.at(1)), "000ad00100010004200f");
}

} // namespace
} // namespace vantorel::test
