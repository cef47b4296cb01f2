#include "oracle/logon/logon.h"
#include "oracle/logon/messages.h"
#include "oracle/tns/messages.h"
#include "oracle/ttc/messages.h"
#include "support/auth/ntlm_domain.h"
#include "support/base/scope_exit.h"
#include "tests/harness/hex.h"
#include "tests/harness/kerberos_realm.h"
#include "tests/harness/sandbox.h"
#include "tests/oracle/logon/logon_fixture.h"
#include "tests/oracle/tns/capture_reader.h"
#include "tests/oracle/ttc/session_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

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
        {"11g", "", "11", "2", "2266"},  {"10g", "", "11", "2", "2266"},      {"10g", "2361", "11", "2", "2266"},
        {"10.1", "", "10", "1", "1133"}, {"10.1", "none", "10", "1", "1133"}, {"old", "", "8", "1", "1061"},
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
        // The client's part of the session key: 96 digits for 6949, 64 for 2361, none for the DES logons (a 10.2
        // server's own answer among them).
        const bool desLogon = c.profile == "old" || c.verifier == "none" || (c.profile == "10g" && c.verifier.empty());
        const std::size_t sessionKeyDigits = c.profile == "11g" ? 96 : desLogon ? 0 : 64;
        const auto sessionKey = proof->fields.find("AUTH_SESSKEY");
        EXPECT_EQ(sessionKey == proof->fields.end() ? 0 : sessionKey->second.size(), sessionKeyDigits);
        EXPECT_EQ(data.wireProtocolVersion, static_cast<WireProtocolVersion>(std::stoi(c.level)));
        EXPECT_EQ(session->detach(), TTCStatus::Ok);
    }
}

// Passwords of 16 bytes and more take a longer proof at level 11 and at level 10 with verifier data.
TEST_F(LogonTest, LongPasswordFitsItsProof) {
    startServer({{"users", "scott:a-password-of-exactly-32-chars,adams:sixteen-bytes-ab"}});
    const std::pair<std::u16string, std::string> accounts[] = {{u"scott", "a-password-of-exactly-32-chars"},
                                                               {u"adams", "sixteen-bytes-ab"}};
    for (const char* profile : {"11g", "10g", "10.1"}) {
        for (const auto& [user, password] : accounts) {
            SCOPED_TRACE(std::string(profile) + " " + password);
            server->configure({{"profile", profile}});
            handler.clear();
            data = TTCConnData{};
            const std::u16string wide(password.begin(), password.end());
            ASSERT_EQ(logOn(user, wide), TTCStatus::Ok) << latest();
            EXPECT_EQ(findRequest("authPassword")->fields.at("password"), password);
            ignoreOutcome(session->detach());
        }
    }
}

// With converted texts the session key's length byte is looked at before the value is read; cut at every byte, that
// byte opens a packet of its own.
TEST_F(LogonTest, ConvertedSessionKeyCutAtEveryByteReadsTheSame) {
    // The client's ISO 8859-1 against a server of the same character set keeps the server's flags.
    startServer({{"charset", "31"}, {"charset_flags", "2"}});
    const std::pair<std::string, std::string> cases[] = {{"11g", ""}, {"10g", ""}, {"10.1", ""}, {"10.1", "none"}};
    for (const auto& [profile, verifier] : cases) {
        SCOPED_TRACE(profile + " " + verifier);
        OracleServerSettings settings{{"profile", profile}};
        if (!verifier.empty()) {
            settings["verifier"] = verifier;
        }
        server->configure(settings);
        handler.clear();
        data = TTCConnData{};
        server->script({.match = "auth", .packetData = 1});
        ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
        EXPECT_TRUE(session->chunkedTexts);
        EXPECT_EQ(findRequest("authPassword")->fields.at("password"), "tiger");
        ignoreOutcome(session->detach());
        server->clearScripts();
    }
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

// The break marker goes out as it stands and is not sealed; on a detached session there is no line to send it on.
TEST_F(LogonTest, ABreakGoesOutAsAMarker) {
    startServer({{"encryption", "AES128"}});
    data.encryptionTypes.ids = {15};
    ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
    ASSERT_EQ(session->sendBreak(), TTCStatus::Ok) << latest();
    server->awaitRequest("break");
    const auto marker = findRequest("break");
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->fields.at("kind"), "1");
    EXPECT_EQ(marker->fields.at("value"), "1");
    // Only the marker is under test: the line is cut before the server's answer to it is read.
    session->breakLine();
    handler.clear();
    EXPECT_NE(session->sendBreak(), TTCStatus::Ok);
}

// Deferred closes run from the last to the first; a failed one leaves no error behind and the rest still run.
TEST_F(LogonTest, PendingCursorsCloseLastFirstAndFailuresAreDropped) {
    startServer();
    ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
    session->record(TTCStatus::Error, 942);
    session->deferredCloses = {5, 9, 12};
    std::vector<std::int16_t> closed;
    const auto closeNow = [this, &closed](std::int16_t cursor) {
        closed.push_back(cursor);
        if (cursor == 9) {
            session->record(TTCStatus::Error, 1001);
            return TTCStatus::Error;
        }
        return TTCStatus::Ok;
    };
    EXPECT_EQ(session->closePendingCursors(closeNow), TTCStatus::Ok);
    EXPECT_EQ(closed, (std::vector<std::int16_t>{12, 9, 5}));
    EXPECT_TRUE(session->deferredCloses.empty());
    ASSERT_NE(handler.getLatestError(), nullptr);
    EXPECT_EQ(handler.getLatestError()->nativeError, 942) << "the error from before stays; the failed close left none";

    // Detached, nothing runs.
    ignoreOutcome(session->detach());
    session->deferredCloses = {7};
    closed.clear();
    EXPECT_EQ(session->closePendingCursors(closeNow), TTCStatus::Ok);
    EXPECT_TRUE(closed.empty());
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

// A bit flipped in any sealed reply, of the logon or of a call after it, fails its check, gives 11611 and closes the
// session. (A flip in a later packet of one reply is held at the packet layer.) Without integrity only the cipher
// stands guard, and what a flip garbles may read as anything: the session must still end with an error.
TEST_F(LogonTest, FlippedBitClosesTheSession) {
    startServer({{"encryption", "AES128,RC4_128"}, {"integrity", "SHA1,MD5"}});
    struct Case {
        std::uint8_t encryption;
        std::uint8_t integrity;
        std::string match;
        std::size_t bit;
    };
    const Case cases[] = {
        {15, 3, "commit", 3},    {10, 1, "commit", 3}, {0, 3, "commit", 3},          {15, 3, "commit", 40},
        {15, 3, "version", 200}, {0, 3, "auth", 300},  {10, 1, "authPassword", 100}, {15, 3, "datatypes", 900},
        {0, 1, "protocol", 60},  {15, 0, "commit", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.encryption) + "/" + std::to_string(c.integrity) + " " + c.match + " bit " +
                     std::to_string(c.bit));
        handler.clear();
        data = TTCConnData{};
        if (c.encryption != 0) {
            data.encryptionTypes.ids = {c.encryption};
        }
        if (c.integrity != 0) {
            data.integrityTypes.ids = {c.integrity};
        }
        const OracleScriptedReply flipped{.match = c.match, .flipBit = c.bit};
        TTCStatus result = TTCStatus::Ok;
        if (c.match == "commit") {
            ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
            server->script(flipped);
            result = session->endTransaction(14);
        } else {
            server->script(flipped);
            result = logOn();
        }
        EXPECT_NE(result, TTCStatus::Ok);
        std::vector<std::int32_t> messages;
        for (; handler.getLatestError() != nullptr; handler.dropLatestError()) {
            messages.push_back(handler.getLatestError()->messageNumber);
        }
        if (c.integrity != 0) {
            EXPECT_THAT(messages, ::testing::Contains(static_cast<std::int32_t>(TnsMessage::TransformCheckFailed)));
        } else {
            EXPECT_FALSE(messages.empty());
        }
        EXPECT_FALSE(session->connected);
        EXPECT_EQ(session->endTransaction(14), TTCStatus::Error);
        ignoreOutcome(session->detach());
        server->clearScripts();
    }
}

// The server's choice must lie within what was offered, and a list that requires a service needs a choice.
TEST_F(LogonTest, AChoiceOutsideTheOfferFails) {
    startServer({{"encryption", "AES256,DES"}, {"integrity", "SHA1,MD5"}});
    struct Case {
        std::string setting;
        std::string chosen;
        LogonMessage message;
    };
    const Case cases[] = {
        {"choose_encryption", "0", LogonMessage::EncryptionNotChosen},
        {"choose_integrity", "0", LogonMessage::IntegrityNotChosen},
        {"choose_encryption", "2", LogonMessage::EncryptionNotOffered},
        {"choose_integrity", "1", LogonMessage::IntegrityNotOffered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting + "=" + c.chosen);
        OracleServerSettings settings{{"choose_encryption", "-1"}, {"choose_integrity", "-1"}};
        settings[c.setting] = c.chosen;
        server->configure(settings);
        handler.clear();
        data = TTCConnData{};
        data.encryptionTypes.ids = {17};
        data.integrityTypes.ids = {3};
        EXPECT_EQ(logOn(), TTCStatus::Error);
        std::vector<std::int32_t> messages{latestMessage()};
        for (const MessageId number : errors.numbers()) {
            messages.push_back(number.number());
        }
        EXPECT_THAT(messages, ::testing::Contains(static_cast<std::int32_t>(c.message))) << latest();
        EXPECT_FALSE(session->connected);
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

// Wireshark's TNS dissector reads a whole session of the engine, native services, logon and session calls, without
// a fault, and names every TTC message as the engine meant the ones it sent and took the ones it read. (Sealed
// packets it cannot read: their first byte is ciphertext.)
TEST_F(LogonTest, LogonDissectsWithoutFaults) {
    startServer({{"encryption", "AES256"}, {"encryption_level", "accepted"}});
    // An encryption list that ends with 0 draws the native services exchange and accepts a server that chooses none.
    data.encryptionTypes.ids = {17, 0};
    server->configure({{"choose_encryption", "0"}});
    server->startRecording();
    ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
    EXPECT_EQ(session->setAutoCommit(0), TTCStatus::Ok);
    const std::uint8_t autoCommitReply = session->lastMessageType();
    EXPECT_EQ(session->endTransaction(14), TTCStatus::Ok);
    const std::uint8_t commitReply = session->lastMessageType();
    EXPECT_EQ(session->logoff(), TTCStatus::Ok);
    const std::uint8_t logoffReply = session->lastMessageType();
    EXPECT_EQ(session->detach(), TTCStatus::Ok);
    server->awaitRequest("detach");
    const OracleServer::Dissection dissection = server->dissectRecording();
    EXPECT_THAT(dissection.faults, ::testing::IsEmpty());

    // tshark's names of the TTC message types.
    const auto named = [](std::uint8_t type) -> std::string {
        switch (static_cast<TTCMessageType>(type)) {
        case TTCMessageType::Status:
            return "Response, Data (6), Return Status";
        case TTCMessageType::EndOfCall:
            return "Response, Data (6), Function Complete";
        default:
            return "Response, Data (6), type " + std::to_string(type);
        }
    };
    const std::string call = "Request, Data (6), User OCI Functions";
    const std::string returned = "Response, Data (6), Return OPI Parameter";
    const std::vector<std::string> expected = {
        "Request, Connect (1)",
        "Response, Accept (2)",
        "Request, Data (6), Secure Network Services",
        "Response, Data (6), Secure Network Services",
        "Request, Data (6), Set Protocol",
        "Response, Data (6), Set Protocol",
        "Request, Data (6), Set Datatypes",
        "Response, Data (6), Set Datatypes",
        call,
        returned, // version
        call,
        returned, // first logon call
        call,
        returned, // second logon call
        call,
        returned, // version
        call,
        named(autoCommitReply),
        call,
        named(commitReply),
        call,
        named(logoffReply),
        "Request, Data (6)", // detach
    };
    EXPECT_THAT(dissection.packets, ::testing::ElementsAreArray(expected));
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

// An answer that the server cuts off by closing the connection ends the logon with the line closed, wherever the
// cut falls: in the native services answer, the protocol answer or the data-type answer.
TEST_F(LogonTest, AnAnswerCutOffEndsTheLogon) {
    startServer({{"encryption", "AES256"}, {"encryption_level", "requested"}});
    const std::pair<std::string, std::size_t> cuts[] = {
        {"services", 0},  {"services", 9},   {"services", 30},   {"services", 60}, {"protocol", 11},
        {"protocol", 40}, {"datatypes", 11}, {"datatypes", 100}, {"version", 14},
    };
    for (const auto& [match, after] : cuts) {
        SCOPED_TRACE(match + " after " + std::to_string(after));
        handler.clear();
        data = TTCConnData{};
        data.encryptionTypes.ids = {17, 0};
        server->script({.match = match, .dropAfter = after});
        EXPECT_NE(logOn(), TTCStatus::Ok);
        EXPECT_FALSE(session->connected) << latest();
        server->clearScripts();
    }
}

// A session key of fewer than 16 hexadecimal digits is no whole DES block: the DES logons of levels 8 and 10 refuse it.
TEST_F(LogonTest, AShortDesSessionKeyFails) {
    startServer();
    for (const std::string profile : {"old", "10.1"}) {
        SCOPED_TRACE(profile);
        server->configure({{"profile", profile}, {"verifier", "none"}});
        handler.clear();
        data = TTCConnData{};
        const std::string key = "0123456789ABCDE";
        const std::string reply = std::string("\x08\x01\x01\x01\x0c\x0c", 6) + "AUTH_SESSKEY" + "\x01" +
                                  static_cast<char>(key.size()) + static_cast<char>(key.size()) + key +
                                  std::string(1, '\0') + (profile == "old" ? statusRecord(0) : successRecord());
        ASSERT_EQ(attach(), TTCStatus::Ok);
        server->script({.match = "auth", .payload = reply});
        EXPECT_NE(session->beginSession(LogonKind::User), TTCStatus::Ok);
        EXPECT_EQ(latestStatus(), statusValue(TTCStatus::ProtocolError)) << latest();
        EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(TTCMessage::ProtocolError));
        EXPECT_FALSE(session->connected);
        EXPECT_FALSE(findRequest("authPassword").has_value()) << "no proof goes out";
        ignoreOutcome(session->detach());
        server->clearScripts();
        requests.clear();
    }
}

// A 10.2 server negotiates level 11 but answers the first logon call as a level-10 server: a session key of 32
// digits and no verifier data. The password goes out in the DES form, which the server recovers.
TEST_F(LogonTest, Level11SessionKeyWithoutVerifierDataLogsOnAsLevel10) {
    startServer({{"profile", "10g"}, {"users", "scott:tiger,adams:sixteen-bytes-ab"}});
    const std::pair<std::u16string, std::string> accounts[] = {{u"scott", "tiger"}, {u"adams", "sixteen-bytes-ab"}};
    for (const auto& [user, password] : accounts) {
        SCOPED_TRACE(password);
        requests.clear();
        data = TTCConnData{};
        ASSERT_EQ(logOn(user, std::u16string(password.begin(), password.end())), TTCStatus::Ok) << latest();
        EXPECT_EQ(data.wireProtocolVersion, WireProtocolVersion::Level11);
        const auto proof = findRequest("authPassword");
        ASSERT_TRUE(proof.has_value());
        EXPECT_EQ(proof->fields.at("password"), password);
        EXPECT_EQ(proof->fields.count("AUTH_SESSKEY"), 0U) << "the DES logon sends no key of its own";
        // DES in blocks of 8, always padded, and the pad count behind the digits.
        EXPECT_EQ(proof->fields.at("AUTH_PASSWORD").size(), 2 * (password.size() / 8 + 1) * 8 + 1);
        EXPECT_EQ(session->detach(), TTCStatus::Ok);
    }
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

// With converted texts a session key in chunks announces its length in characters times the largest character; the
// chunk marker that says so opens a packet of its own here.
TEST_F(LogonTest, ChunkedSessionKeyWhoseMarkerOpensTheNextPacket) {
    // ISO 8859-1 against this server draws UTF8, three bytes a character, with converted texts.
    startServer({{"profile", "10.1"}, {"charset", "23"}, {"charset_flags", "2"}});
    const std::string key(64, 'A');
    const std::string salt = "4F739806EBC1D7742BC6";
    std::string reply = std::string("\x08\x01\x02", 3);
    reply += std::string("\x01\x0c\x0c", 3) + "AUTH_SESSKEY" + "\x01" + static_cast<char>(3 * key.size()) + "\xfe" +
             static_cast<char>(key.size()) + key + std::string(2, '\0');
    reply += std::string("\x01\x0d\x0d", 3) + "AUTH_VFR_DATA" + "\x01" + static_cast<char>(salt.size()) +
             static_cast<char>(salt.size()) + salt + "\x02\x09\x39";
    ASSERT_EQ(attach(), TTCStatus::Ok);
    server->script({.match = "auth", .payload = reply + successRecord(), .packetData = 1});
    // The challenge is read in step when the engine goes on to its proof. The stand-in cannot check a proof of a key
    // that it did not make, so the logon itself does not succeed.
    EXPECT_NE(session->beginSession(LogonKind::User), TTCStatus::Ok);
    EXPECT_TRUE(session->chunkedTexts);
    EXPECT_NE(latestStatus(), statusValue(TTCStatus::ProtocolError));
    EXPECT_EQ(session->sessionKeyData.size(), 64u);
    EXPECT_FALSE(session->passwordData.empty());
    ignoreOutcome(server->takeViolations());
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

// A long warning keeps only the start of its text and the reply stays in step; a length that no text can have is a
// protocol error before anything is set aside for it.
TEST_F(LogonTest, LogonWarningLengthsAreBounded) {
    const std::string start = "ORA-28002: the password will expire within 7 days";
    const std::string text = start + std::string(6000 - start.size(), 'x');
    {
        startServer();
        const std::string reply = "\x0f" + varNumber(28002) + varNumber(static_cast<std::uint32_t>(text.size())) +
                                  std::string(1, '\0') + text + std::string("\x08\x00", 2) + successRecord();
        ASSERT_EQ(attach(), TTCStatus::Ok);
        server->script({.match = "authPassword", .payload = reply});
        ASSERT_EQ(session->beginSession(LogonKind::User), TTCStatus::Ok) << latest();
        EXPECT_THAT(errors.texts(), ::testing::Contains(HasSubstr(start + std::string(4000, 'x'))));
        EXPECT_THAT(errors.texts(), ::testing::Not(::testing::Contains(HasSubstr(std::string(5000, 'x')))));
    }
    for (const std::string& length : {std::string("\x81\x05", 2), varNumber(0x7FFFFFFF)}) {
        SCOPED_TRACE(length.size());
        startServer();
        const std::string reply = "\x0f" + varNumber(28002) + length + std::string(1, '\0') + start +
                                  std::string("\x08\x00", 2) + successRecord();
        ASSERT_EQ(attach(), TTCStatus::Ok);
        server->script({.match = "authPassword", .payload = reply});
        EXPECT_NE(session->beginSession(LogonKind::User), TTCStatus::Ok);
        EXPECT_EQ(latestStatus(), statusValue(TTCStatus::ProtocolError)) << latest();
        EXPECT_FALSE(session->connected);
        ignoreOutcome(server->takeViolations());
    }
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
    const OracleKerberosService service = oracleKerberosService(realm);
    server.emplace(service.settings, service.variables);
    data.authenticationMethod = AuthenticationMethod::Kerberos;
    data.initSecurityServices();
    ASSERT_EQ(logOn(), TTCStatus::Ok) << latest();
    const auto token = findRequest("token");
    ASSERT_TRUE(token.has_value()) << latest();
    EXPECT_FALSE(token->fields.at("token").empty());
    EXPECT_EQ(session->detach(), TTCStatus::Ok);
}

// The Kerberos trace goes to a fixed name in the shared temporary directory: it is made for this user alone, and a
// link or a file of another user planted under that name gets nothing.
TEST_F(LogonTest, TheKerberosTraceIsWrittenOnlyToAFileOfOurOwn) {
    const std::filesystem::path trace = "/tmp/KerberosTracing.txt";
    std::error_code error;
    if (std::filesystem::symlink_status(trace, error).type() != std::filesystem::file_type::not_found) {
        GTEST_SKIP() << trace << " exists already and is not ours to replace: not run";
    }
    KerberosRealm realm;
    realm.logIn("scott");
    const OracleKerberosService service = oracleKerberosService(realm);
    server.emplace(service.settings, service.variables);
    const auto logOnTraced = [this] {
        handler.clear();
        data = TTCConnData{};
        data.authenticationMethod = AuthenticationMethod::Kerberos;
        data.kerberosTracing = true;
        data.initSecurityServices();
        EXPECT_EQ(logOn(), TTCStatus::Ok) << latest();
        ignoreOutcome(session->detach());
    };
    const TemporaryDirectory directory;
    const std::filesystem::path target = directory.path() / "target";
    writeFile(target, "");

    std::filesystem::create_symlink(target, trace, error);
    if (error) {
        GTEST_SKIP() << trace << " was taken meanwhile: not run";
    }
    const ScopeExit removeTrace([&trace] {
        std::error_code ignored;
        std::filesystem::remove(trace, ignored);
    });
    logOnTraced();
    std::filesystem::remove(trace);
    EXPECT_EQ(readFile(target), "") << "nothing went through the link";

    // A FIFO without a reader would hold a blocking open for ever; should the logon wait, a reader comes at last.
    ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
    std::promise<void> finished;
    std::atomic<bool> blocked = false;
    std::thread watchdog([&trace, &blocked, done = finished.get_future()] {
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            blocked = true;
            const int reader = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK);
            done.wait();
            ::close(reader);
        }
    });
    logOnTraced();
    finished.set_value();
    watchdog.join();
    EXPECT_FALSE(blocked) << "the logon waited for a reader of the FIFO";
    std::filesystem::remove(trace);

    logOnTraced();
    struct stat made {};
    ASSERT_EQ(::lstat(trace.c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_mode & 0777, 0600U);
    EXPECT_EQ(made.st_uid, ::geteuid());
    EXPECT_THAT(readFile(trace), HasSubstr("Service Principal: " + service.principal));

    if (::geteuid() == 0) {
        // Root can hand the file to another user, as if that user had planted it.
        constexpr uid_t nobody = 65534;
        ASSERT_EQ(::chown(trace.c_str(), nobody, nobody), 0);
        const std::uintmax_t before = std::filesystem::file_size(trace);
        logOnTraced();
        EXPECT_EQ(std::filesystem::file_size(trace), before);
    }
}

// A token goes out only when its packet can carry it: 17 bytes at least, whose first 17 the packet leaves off, and
// at most what a 16-bit packet length leaves room for beside the packet's other 30 bytes.
TEST_F(LogonTest, ATokenOutsideItsBoundsIsNotSent) {
    startServer({{"kerberos", "oracle/localhost@" + std::string(KerberosRealm::name)}});
    const std::string library = VANTOREL_FIXED_TOKEN_GSS;
    for (const auto& [length, sent] : {std::pair{16, false}, {17, true}, {65505, true}, {65506, false}}) {
        SCOPED_TRACE(length);
        const ScopedVariable tokenLength("VANTOREL_TEST_TOKEN_LENGTH", std::to_string(length));
        handler.clear();
        requests.clear();
        ignoreOutcome(server->takeRequests());
        data = TTCConnData{};
        data.authenticationMethod = AuthenticationMethod::Kerberos;
        data.gssClient.assign(library.begin(), library.end());
        data.initSecurityServices();
        // The stand-in takes no token that its realm did not make.
        EXPECT_NE(logOn(), TTCStatus::Ok);
        if (sent) {
            EXPECT_TRUE(findRequest("token").has_value()) << latest();
        } else {
            EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(LogonMessage::KerberosFailed)) << latest();
            EXPECT_FALSE(findRequest("token").has_value());
        }
        ignoreOutcome(session->detach());
    }
}

// A token goes with the address of the local machine; a name that does not resolve ends the logon with the catalog's
// text, its placeholders filled.
TEST_F(LogonTest, AMachineNameThatDoesNotResolveStopsTheToken) {
    startServer({{"kerberos", "oracle/localhost@" + std::string(KerberosRealm::name)}});
    const std::string library = VANTOREL_FIXED_TOKEN_GSS;
    const ScopedVariable tokenLength("VANTOREL_TEST_TOKEN_LENGTH", "17");
    data.authenticationMethod = AuthenticationMethod::Kerberos;
    data.gssClient.assign(library.begin(), library.end());
    data.initSecurityServices();
    ASSERT_EQ(attach(), TTCStatus::Ok) << latest();
    // An empty name fails in the resolver itself, without a query.
    data.connect.machineName.clear();
    EXPECT_NE(session->beginSession(LogonKind::User), TTCStatus::Ok);
    EXPECT_FALSE(findRequest("token").has_value());
    EXPECT_THAT(errors.numbers(), ::testing::Contains(MessageId(LogonMessage::MachineNameNotResolved)));
    EXPECT_THAT(errors.texts(),
                ::testing::Contains(HasSubstr("Cannot resolve the local machine name  (resolver error " +
                                              std::to_string(EAI_NONAME) + ")")))
        << errors.describe();
    ignoreOutcome(session->detach());
}

// NTS goes through the NTLM code: the server checks the NEGOTIATE message that the account's credentials give.
TEST_F(LogonTest, NtsLogonThroughNtlm) {
    startServer({{"ntlm", "CORP:scott:tiger"}, {"users", "CORP\\scott:tiger"}});
    data.authenticationMethod = AuthenticationMethod::Ntlm;
    data.initSecurityServices();
    ASSERT_EQ(logOn(u"CORP\\scott", u"tiger"), TTCStatus::Ok) << latest();
    const auto token = findRequest("token");
    ASSERT_TRUE(token.has_value()) << latest();
    // The NEGOTIATE message that the NTLM code makes of the account and this machine, without the first 17 bytes
    // that the packet leaves off.
    const auto clear = [](std::u16string_view text) {
        ZoMemoryBuffer buffer;
        EXPECT_EQ(buffer.len(text.size()), Status::Ok);
        std::copy(text.begin(), text.end(), buffer.writableText().begin());
        return buffer;
    };
    const ZoMemoryBuffer account = clear(u"scott");
    const ZoMemoryBuffer password = clear(u"tiger");
    const std::string& machine = data.connect.machineName;
    ZoNTLMDomain ntlm;
    ASSERT_EQ(ntlm.initialize(account, password, u"CORP", std::u16string(machine.begin(), machine.end()), true),
              Status::Ok);
    std::vector<std::byte> negotiate(1024);
    SecurityStep step;
    ASSERT_EQ(ntlm.getSecurityToken({}, negotiate, step), Status::Ok);
    ASSERT_GT(step.outputLength, 17U);
    EXPECT_EQ(charsOf(ByteView(negotiate).first(8)), std::string_view("NTLMSSP\0", 8));
    EXPECT_EQ(token->fields.at("token"), hexFromBytes(ByteView(negotiate).subspan(17, step.outputLength - 17)));
    EXPECT_EQ(session->detach(), TTCStatus::Ok);
}

} // namespace
} // namespace vantorel::test
