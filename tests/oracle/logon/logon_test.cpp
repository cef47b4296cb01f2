#include "oracle/logon/logon.h"
#include "oracle/logon/messages.h"
#include "oracle/tns/messages.h"
#include "oracle/ttc/messages.h"
#include "tests/harness/kerberos_realm.h"
#include "tests/oracle/logon/capture_reader.h"
#include "tests/oracle/logon/logon_fixture.h"
#include "tests/oracle/ttc/session_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

using ::testing::HasSubstr;

struct ProfileCase {
    std::string profile;
    std::string verifier; ///< empty: the profile's
    std::string level;
    std::string tableForm;
    std::string tableBytes; ///< with the zero bytes that end the table
};

// Each profile draws its own protocol level, type table and password proof; the stand-in recovers the password from
// what the engine sent.
TEST_F(LogonTest, EveryVerifierLogsOnAndProvesThePassword) {
    startServer();
    const ProfileCase cases[] = {
        {"11g", "", "11", "2", "2266"},      {"10g", "", "11", "2", "2266"}, {"10.1", "", "10", "1", "1133"},
        {"10.1", "none", "10", "1", "1133"}, {"old", "", "8", "1", "1061"},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.profile + " " + c.verifier);
        OracleServerSettings settings{{"profile", c.profile}};
        if (!c.verifier.empty()) {
            settings["verifier"] = c.verifier;
        }
        server->configure(settings);
        requests.clear();
        data = TTCConnData{};
        ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
        const auto types = findRequest("datatypes");
        ASSERT_TRUE(types.has_value());
        EXPECT_EQ(types->fields.at("level"), c.level);
        EXPECT_EQ(types->fields.at("tableForm"), c.tableForm);
        EXPECT_EQ(types->fields.at("tableBytes"), c.tableBytes);
        if (c.level == "8") {
            // The whole fixed block follows the type, the two character-set ids and the flags.
            EXPECT_EQ(types->payload.size(), 6u + 1101u);
        }
        const auto proof = findRequest("authPassword");
        ASSERT_TRUE(proof.has_value());
        EXPECT_EQ(proof->fields.at("password"), "tiger");
        // The client's part of the session key: 96 digits for 6949, 64 for 2361, none for the DES logons.
        const std::size_t sessionKeyDigits = c.profile == "11g"                           ? 96
                                             : c.profile == "old" || c.verifier == "none" ? 0
                                                                                          : 64;
        const auto sessionKey = proof->fields.find("AUTH_SESSKEY");
        EXPECT_EQ(sessionKey == proof->fields.end() ? 0 : sessionKey->second.size(), sessionKeyDigits);
        EXPECT_EQ(data.wireProtocolVersion, static_cast<WireProtocolVersion>(std::stoi(c.level)));
        EXPECT_EQ(session->detach(), TTCStatus::Ok);
    }
}

TEST_F(LogonTest, LongPasswordFitsItsProof) {
    startServer({{"users", "scott:a-password-of-exactly-32-chars"}});
    ASSERT_EQ(logOn(u"scott", u"a-password-of-exactly-32-chars"), TTCStatus::Ok) << latest();
    EXPECT_EQ(findRequest("authPassword")->fields.at("password"), "a-password-of-exactly-32-chars");
}

// Replies cut at every byte, each byte in a DATA packet of its own, read as they do whole; also sealed.
TEST_F(LogonTest, RepliesCutAtEveryByteReadTheSame) {
    startServer({{"encryption", "AES256"}, {"integrity", "SHA1"}});
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        handler.clear();
        data = TTCConnData{};
        if (sealed) {
            data.encryptionTypes.ids = {17};
            data.integrityTypes.ids = {3};
        }
        for (const char* kind : {"protocol", "datatypes", "version", "auth", "authPassword", "commit"}) {
            server->script({.match = kind, .times = 0, .packetData = 1});
        }
        ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
        EXPECT_EQ(findRequest("authPassword")->fields.at("password"), "tiger");
        EXPECT_EQ(session->endTransaction(14), TTCStatus::Ok) << latest();
        ignoreOutcome(session->detach());
        server->clearScripts();
    }
}

TEST_F(LogonTest, WrongPasswordGivesTheServersError) {
    startServer();
    for (const std::string profile : {"11g", "10.1", "old"}) {
        SCOPED_TRACE(profile);
        server->configure({{"profile", profile}});
        handler.clear();
        data = TTCConnData{};
        EXPECT_EQ(logOn(u"scott", u"lion"), TTCStatus::Error);
        EXPECT_EQ(latestStatus(), 1017) << latest();
        EXPECT_THAT(latest(), HasSubstr("ORA-01017"));
        ignoreOutcome(session->detach());
    }
}

TEST_F(LogonTest, SessionCallsRoundTrip) {
    startServer();
    ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
    requests.clear();
    ignoreOutcome(server->takeRequests());
    EXPECT_EQ(session->setAutoCommit(0), TTCStatus::Ok);
    EXPECT_EQ(session->setAutoCommit(0), TTCStatus::Ok);
    EXPECT_EQ(session->endTransaction(14), TTCStatus::Ok) << latest();
    EXPECT_EQ(session->endTransaction(15), TTCStatus::Ok) << latest();
    EXPECT_EQ(session->setAutoCommit(2), TTCStatus::Ok);
    EXPECT_EQ(session->setAutoCommit(1), TTCStatus::Ok);
    EXPECT_EQ(session->endTransaction(13), TTCStatus::Error);
    EXPECT_EQ(latestStatus(), -10);
    EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(LogonMessage::BadTransactionCode));
    EXPECT_EQ(session->logoff(), TTCStatus::Ok) << latest();
    EXPECT_EQ(session->detach(), TTCStatus::Ok);
    server->awaitRequest("detach");
    std::vector<std::string> seen;
    for (const OracleRequest& request : server->takeRequests()) {
        seen.push_back(request.kind == "call" ? request.text : request.kind);
    }
    EXPECT_THAT(seen, ::testing::ElementsAre("autocommitOff", "commit", "rollback", "autocommitOn", "autocommitOn",
                                             "logoff", "detach"));
    // Unattached: nothing goes out, and the next autocommit request asks the server again.
    EXPECT_EQ(session->logoff(), TTCStatus::Ok);
    EXPECT_EQ(session->autoCommitState, -1);
    EXPECT_EQ(session->setAutoCommit(0), TTCStatus::Error);
    EXPECT_EQ(latestStatus(), -3114) << latest();
}

struct AlgorithmPair {
    std::string encryption;
    std::uint8_t encryptionId;
    std::string integrity;
    std::uint8_t integrityId;
};

// Every encryption with each integrity algorithm, over plain TCP: the logon and a call after it go through the
// transform both ways.
TEST_F(LogonTest, NativeEncryptionWithEveryAlgorithmPair) {
    startServer();
    const std::pair<std::string, std::uint8_t> encryptions[] = {
        {"AES256", 17}, {"AES192", 16}, {"AES128", 15},  {"RC4_256", 6},  {"RC4_128", 10},
        {"RC4_56", 8},  {"RC4_40", 1},  {"3DES168", 12}, {"3DES112", 11}, {"DES", 2},
    };
    const std::pair<std::string, std::uint8_t> integrities[] = {{"", 0}, {"SHA1", 3}, {"MD5", 1}};
    for (const auto& [encryption, encryptionId] : encryptions) {
        for (const auto& [integrity, integrityId] : integrities) {
            SCOPED_TRACE(encryption + " " + integrity);
            server->configure({{"encryption", encryption},
                               {"integrity", integrity.empty() ? "SHA1" : integrity},
                               {"encryption_level", "requested"},
                               {"integrity_level", integrity.empty() ? "rejected" : "requested"}});
            handler.clear();
            data = TTCConnData{};
            data.encryptionTypes.ids = {encryptionId};
            if (integrityId != 0) {
                data.integrityTypes.ids = {integrityId};
            }
            const TTCStatus loggedOn = logOn();
            EXPECT_EQ(loggedOn, TTCStatus::Ok) << latest();
            if (loggedOn != TTCStatus::Ok) {
                continue;
            }
            EXPECT_EQ(session->serviceKeys.encryption(), static_cast<TnsEncryption>(encryptionId));
            EXPECT_EQ(session->serviceKeys.integrity(), static_cast<TnsIntegrity>(integrityId));
            EXPECT_EQ(findRequest("authPassword")->fields.at("password"), "tiger");
            EXPECT_EQ(session->endTransaction(14), TTCStatus::Ok) << latest();
            EXPECT_EQ(session->detach(), TTCStatus::Ok);
        }
    }
}

// A break and reset restart the ciphers and integrity streams on both sides; the calls after it stay in step.
TEST_F(LogonTest, CipherStreamsRestartAfterReset) {
    startServer();
    const std::pair<std::string, std::uint8_t> encryptions[] = {{"RC4_128", 10}, {"RC4_40", 1},   {"DES", 2},
                                                                {"3DES168", 12}, {"3DES112", 11}, {"AES128", 15}};
    for (const auto& [encryption, id] : encryptions) {
        SCOPED_TRACE(encryption);
        server->configure({{"encryption", encryption}, {"integrity", "SHA1"}});
        handler.clear();
        data = TTCConnData{};
        data.encryptionTypes.ids = {id};
        data.integrityTypes.ids = {3};
        ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
        server->script({.match = "commit", .marker = 1});
        EXPECT_EQ(session->endTransaction(14), TTCStatus::Ok) << latest();
        EXPECT_EQ(session->endTransaction(15), TTCStatus::Ok) << latest();
        EXPECT_TRUE(session->connected);
        ignoreOutcome(session->detach());
    }
}

TEST_F(LogonTest, FlippedBitClosesTheSession) {
    startServer({{"encryption", "AES128,RC4_128"}, {"integrity", "SHA1,MD5"}});
    const std::pair<std::uint8_t, std::uint8_t> pairs[] = {{15, 3}, {10, 1}, {0, 3}};
    for (const auto& [encryption, integrity] : pairs) {
        SCOPED_TRACE(std::to_string(encryption) + "/" + std::to_string(integrity));
        handler.clear();
        data = TTCConnData{};
        if (encryption != 0) {
            data.encryptionTypes.ids = {encryption};
        }
        data.integrityTypes.ids = {integrity};
        ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
        server->script({.match = "commit", .flipBit = 3});
        EXPECT_NE(session->endTransaction(14), TTCStatus::Ok);
        EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(TnsMessage::TransformCheckFailed)) << latest();
        EXPECT_FALSE(session->connected);
        EXPECT_EQ(session->endTransaction(14), TTCStatus::Error);
        ignoreOutcome(session->detach());
    }
}

/// A native services answer of the server: its services, each a type and its sub-packets.
std::string servicesAnswer(const std::vector<std::pair<std::uint16_t, std::string>>& services) {
    std::string body = std::string("\x0a\x20\x00\x00", 4);
    body += static_cast<char>(services.size() >> 8);
    body += static_cast<char>(services.size());
    body += '\0';
    for (const auto& [type, subPackets] : services) {
        body += static_cast<char>(type >> 8);
        body += static_cast<char>(type);
        body += subPackets;
    }
    const std::size_t total = 6 + body.size();
    return std::string("\xde\xad\xbe\xef", 4) + static_cast<char>(total >> 8) + static_cast<char>(total) + body;
}

const std::string version = std::string("\x00\x04\x00\x05\x0a\x20\x00\x00", 8);
const std::string supervisor = std::string("\x00\x03\x00\x00\x00\x00", 6) + version + std::string(24, '\0');
const std::string authenticationDeclined =
    std::string("\x00\x02\x00\x00\x00\x00", 6) + version + std::string("\x00\x02\x00\x06\xfb\xff", 6);

TEST_F(LogonTest, RequiredEncryptionThatServerDoesNotChooseFails) {
    // A server that rejects encryption answers with its error in the encryption service.
    startServer({{"encryption_level", "rejected"}});
    data.encryptionTypes.ids = {17, 16};
    EXPECT_EQ(logOn(), TTCStatus::Error);
    EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(LogonMessage::IntegrityServiceFailed)) << latest();
    EXPECT_FALSE(session->connected);

    // One that simply chooses nothing fails a list that requires encryption.
    handler.clear();
    data = TTCConnData{};
    data.encryptionTypes.ids = {17, 16};
    ASSERT_EQ(attach(), TTCStatus::Ok);
    const std::string nothingChosen = std::string("\x00\x01\x00\x00\x00\x00", 6) + version;
    server->script({.match = "services",
                    .payload = servicesAnswer({{4, supervisor}, {1, authenticationDeclined}, {2, nothingChosen}})});
    EXPECT_EQ(session->beginSession(LogonKind::User), TTCStatus::Error);
    EXPECT_THAT(errors.numbers(), ::testing::Contains(MessageId(LogonMessage::EncryptionNotChosen))) << latest();
    EXPECT_FALSE(session->connected);

    // A list that ends with 0 accepts a server that chooses nothing.
    handler.clear();
    data = TTCConnData{};
    data.encryptionTypes.ids = {17, 0};
    EXPECT_EQ(logOn(), TTCStatus::Ok) << latest();
    EXPECT_EQ(session->serviceKeys.encryption(), TnsEncryption::None);
}

// Wireshark's TNS dissector reads a whole session of the engine, logon and session calls, without a fault. (Sealed
// packets it cannot read: their first byte is ciphertext.)
TEST_F(LogonTest, LogonDissectsWithoutFaults) {
    startServer();
    server->startRecording();
    ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
    EXPECT_EQ(session->setAutoCommit(0), TTCStatus::Ok);
    EXPECT_EQ(session->endTransaction(14), TTCStatus::Ok);
    EXPECT_EQ(session->logoff(), TTCStatus::Ok);
    EXPECT_EQ(session->detach(), TTCStatus::Ok);
    server->awaitRequest("detach");
    const OracleServer::Dissection dissection = server->dissectRecording();
    EXPECT_THAT(dissection.faults, ::testing::IsEmpty());
    EXPECT_THAT(dissection.packets, ::testing::Contains(HasSubstr("Set Protocol")));
    EXPECT_THAT(dissection.packets, ::testing::Contains(HasSubstr("Set Datatypes")));
}

TEST_F(LogonTest, AlgorithmThatWasNotOfferedIsRefused) {
    // The client offers AES256 alone; the answer chooses DES.
    startServer({{"encryption", "AES256"}});
    data.encryptionTypes.ids = {17};
    ASSERT_EQ(attach(), TTCStatus::Ok);
    const std::string desChosen =
        std::string("\x00\x02\x00\x00\x00\x00", 6) + version + std::string("\x00\x01\x00\x02\x02", 5);
    server->script({.match = "services",
                    .payload = servicesAnswer({{4, supervisor}, {1, authenticationDeclined}, {2, desChosen}})});
    EXPECT_EQ(session->beginSession(LogonKind::User), TTCStatus::Error);
    EXPECT_THAT(errors.numbers(), ::testing::Contains(MessageId(LogonMessage::EncryptionNotOffered))) << latest();
    EXPECT_FALSE(session->connected);
}

/// A status record of success from a server of version 10 and later, which has a leading call-end value.
std::string successRecord() {
    return std::string("\x04\x00", 2) + statusRecord(0).substr(1);
}

struct MalformedCase {
    std::string name;
    std::string match;
    std::string payload;
    std::int32_t status;
};

// A reply that cannot be followed ends the logon with the engine's error and closes the transport.
TEST_F(LogonTest, MalformedRepliesCloseTheTransport) {
    startServer();
    const std::string sessionKey97 = std::string("\x08\x01\x01\x01\x0c\x0c", 6) + "AUTH_SESSKEY" + "\x01\x61\x61" +
                                     std::string(97, 'A') + std::string(1, '\0');
    const MalformedCase cases[] = {
        {"protocol answer without banner end", "protocol", std::string("\x01\x06\x00Linux", 8), -5},
        {"protocol answer cut in the counts", "protocol", std::string("\x01\x06\x00L\x00\x69\x03\x01\x05", 9), -5},
        {"protocol answer with a short format block", "protocol",
         std::string("\x01\x06\x00L\x00\x69\x03\x01\x00\x00\x00\x05\x01\x02\x03\x04\x05", 17), -5},
        {"first logon reply without a session key", "auth", std::string("\x08\x00", 2) + successRecord(), -5},
        {"session key of 97 characters", "auth", sessionKey97 + successRecord(), -5},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        handler.clear();
        data = TTCConnData{};
        ASSERT_EQ(attach(), TTCStatus::Ok);
        server->script({.match = c.match, .payload = c.payload});
        EXPECT_NE(session->beginSession(LogonKind::User), TTCStatus::Ok);
        EXPECT_FALSE(session->connected) << latest();
        if (c.status != 0) {
            EXPECT_EQ(latestStatus(), c.status) << latest();
        }
        server->clearScripts();
    }
}

// At level 11 the session key alone, without the verifier data, cannot be answered.
TEST_F(LogonTest, Level11SessionKeyWithoutVerifierDataFails) {
    startServer({{"profile", "11g"}});
    const std::string key(96, 'A');
    const std::string reply = std::string("\x08\x01\x01\x01\x0c\x0c", 6) + "AUTH_SESSKEY" + "\x01\x60\x60" + key +
                              std::string(1, '\0') + successRecord();
    ASSERT_EQ(attach(), TTCStatus::Ok);
    server->script({.match = "auth", .payload = reply});
    EXPECT_NE(session->beginSession(LogonKind::User), TTCStatus::Ok);
    EXPECT_THAT(errors.texts(), ::testing::Contains(HasSubstr("Invalid verifierType"))) << latest();
    EXPECT_FALSE(session->connected);
}

// The real 10g server's answer to Set Datatypes is read to its end, so that the calls after it stay in step.
TEST_F(LogonTest, CapturedDataTypesAnswerReadsWhole) {
    if (!std::filesystem::exists(capturePath())) {
        GTEST_SKIP() << "the captures are not at " << capturePath() << ": not run";
    }
    const auto frames = tcpPayloads(capturePath());
    ASSERT_GT(frames.size(), 13u);
    const std::vector<std::byte>& answer = frames[13];
    ASSERT_EQ(answer.at(10), std::byte{2});
    // That session sent its type table in the 1-byte form, as a level-10 session does.
    startServer({{"profile", "10.1"}});
    ASSERT_EQ(attach(), TTCStatus::Ok);
    // The TTC bytes of the packet; the stand-in puts them into packets of its own.
    server->script({.match = "datatypes", .payload = std::string(charsOf(ByteView(answer).subspan(10)))});
    EXPECT_EQ(session->beginSession(LogonKind::User), TTCStatus::Ok) << latest();
}

// A warning of the final logon reply whose text goes on in the next packet is read whole and posted.
TEST_F(LogonTest, LogonWarningAcrossPacketsIsPosted) {
    startServer();
    const std::string text = "ORA-28002: the password will expire within 7 days";
    const std::string reply = "\x0f" + varNumber(28002) + varNumber(static_cast<std::uint32_t>(text.size())) +
                              std::string(1, '\0') + text + std::string("\x08\x00", 2) + successRecord();
    ASSERT_EQ(attach(), TTCStatus::Ok);
    server->script({.match = "authPassword", .payload = reply, .packetData = 16});
    ASSERT_EQ(session->beginSession(LogonKind::User), TTCStatus::Ok) << latest();
    EXPECT_THAT(errors.texts(), ::testing::Contains(HasSubstr(text)));
    EXPECT_THAT(errors.states(), ::testing::Contains("01000"));
}

TEST_F(LogonTest, SessionKeyOfWrongLengthFails) {
    startServer({{"profile", "11g"}});
    const std::string key = "0123456789ABCDEF0123456789ABCDEF";
    const std::string salt = "4F739806EBC1D7742BC6";
    std::string reply = std::string("\x08\x01\x02", 3);
    // Two pairs: a session key that decrypts to 16 bytes, and the verifier data of 6949.
    reply += std::string("\x01\x0c\x0c", 3) + "AUTH_SESSKEY" + "\x01" + static_cast<char>(key.size()) +
             static_cast<char>(key.size()) + key + std::string(1, '\0');
    reply += std::string("\x01\x0d\x0d", 3) + "AUTH_VFR_DATA" + "\x01" + static_cast<char>(salt.size()) +
             static_cast<char>(salt.size()) + salt + "\x02\x1b\x25";
    ASSERT_EQ(attach(), TTCStatus::Ok);
    server->script({.match = "auth", .payload = reply + successRecord()});
    EXPECT_NE(session->beginSession(LogonKind::User), TTCStatus::Ok);
    EXPECT_FALSE(session->connected);
    EXPECT_THAT(errors.texts(), ::testing::Contains(HasSubstr("concatKeys: wrong # of bytes"))) << latest();
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

// A Kerberos logon against a real KDC: the engine asks for a ticket to the principal that the server names, and the
// server accepts the token that GSS-API made.
TEST_F(LogonTest, KerberosLogonWithRealKdc) {
    KerberosRealm realm;
    realm.logIn("scott");
    const std::string principal = "oracle/localhost";
    realm.addService(principal);
    server.emplace(OracleServerSettings{{"kerberos", principal + "@" + std::string(KerberosRealm::name)}},
                   std::vector<std::string>{"KRB5_KTNAME=FILE:" + realm.keytab()});
    data.authenticationMethod = AuthenticationMethod::Kerberos;
    data.initSecurityServices();
    ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
    const auto token = findRequest("token");
    ASSERT_TRUE(token.has_value()) << latest();
    EXPECT_FALSE(token->fields.at("token").empty());
    EXPECT_EQ(session->detach(), TTCStatus::Ok);
}

// NTS goes through the NTLM code: the server checks the NEGOTIATE message that the account's credentials give.
TEST_F(LogonTest, NtsLogonThroughNtlm) {
    startServer({{"ntlm", "CORP:scott:tiger"}, {"users", "CORP\\scott:tiger"}});
    data.authenticationMethod = AuthenticationMethod::Ntlm;
    data.initSecurityServices();
    ASSERT_EQ(logOn(u"CORP\\scott", u"tiger"), TTCStatus::Ok) << latest();
    const auto token = findRequest("token");
    ASSERT_TRUE(token.has_value()) << latest();
    // The NEGOTIATE message, without the first 17 bytes that the packet leaves off.
    EXPECT_FALSE(token->fields.at("token").empty());
    EXPECT_EQ(session->detach(), TTCStatus::Ok);
}

} // namespace
} // namespace vantorel::test
