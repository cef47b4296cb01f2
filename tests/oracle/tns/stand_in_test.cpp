#include "oracle/tns/attach.h"
#include "oracle/tns/net_buffer.h"
#include "oracle/tns/reply_start.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/certificates.h"
#include "tests/harness/oracle_server.h"

#include "framework/connection/options.h"
#include "tests/oracle/tns/loopback_line.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

using ::testing::IsEmpty;

// Widens byte by byte without decoding, so the result is right for ASCII text alone; host names
// and port numbers here are ASCII.
std::u16string wide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

/// The client side of an attach to the stand-in server.
class StandIn : public ErrorTest {
protected:
    // The default argument lets gtest build the fixture, which it does without arguments. Host and
    // port are stored in members that live as long as settings, so the texts stay valid whether
    // settings copies them or refers to them.
    explicit StandIn(const OracleServerSettings& given = {}) : server(given) {
        host = wide(server.host());
        portText = wide(std::to_string(server.port()));
        settings.host = host;
        settings.port = portText;
        settings.sid = u"ORCL";
        settings.userName = u"scott";
        settings.clientUser = u"tester";
    }

    // Keeps the connect requests in the order in which the server lists them, which lets the
    // resend test compare the first with the last. The list returned by takeRequests lives until
    // the loop ends, so its elements can be moved from.
    std::vector<OracleRequest> connects() {
        std::vector<OracleRequest> found;
        for (OracleRequest& request : server.takeRequests()) {
            if (request.kind == "connect") {
                found.push_back(std::move(request));
            }
        }
        return found;
    }

    OracleServer server;
    std::u16string host;
    std::u16string portText;
    TnsConnectSettings settings;
    // Must stay above reader and writer: members are built in the order of declaration, and both
    // buffers take the link in their constructors.
    RecordingLink link;
    TTCNetReadBuffer reader{link};
    TTCNetWriteBuffer writer{link};
};

TEST_F(StandIn, TheServerReadsTheConnectThatWasBuilt) {
    ASSERT_EQ(tnsAttach(reader, writer, settings), TTCStatus::Ok);
    const std::vector<OracleRequest> requests = connects();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].fields.at("version"), "308");
    // 0 says that the descriptor came in the connect packet itself; the long descriptor further
    // down gets 1.
    EXPECT_EQ(requests[0].fields.at("inData"), "0");
    EXPECT_NE(requests[0].text.find("(SID=ORCL)"), std::string::npos);
    EXPECT_NE(requests[0].text.find("(USER=tester)"), std::string::npos);
    EXPECT_TRUE(link.connected);
    EXPECT_THAT(server.takeViolations(), IsEmpty());
}

TEST_F(StandIn, TheAcceptedSduIsBounded) {
    // An offer of 256 is raised to 512 and one of 32767 is cut to 16384, so each end of the
    // accepted range is met once.
    for (const auto& [offered, kept] : {std::pair{"256", 512}, {"32767", 16384}}) {
        server.configure({{"accept_sdu", offered}});
        RecordingLink own;
        TTCNetReadBuffer in(own);
        TTCNetWriteBuffer out(own);
        ASSERT_EQ(tnsAttach(in, out, settings), TTCStatus::Ok);
        EXPECT_EQ(own.sdu, kept);
        // The reader has to follow the bounded size, not the offered one, or buffer and link would
        // disagree on how long a packet may be.
        EXPECT_EQ(in.capacity(), static_cast<std::size_t>(kept));
    }
}

TEST_F(StandIn, ALongDescriptorComesInADataPacket) {
    // 300 characters make the descriptor too long for the connect packet. The SID is emptied so
    // that the service name identifies the database instead.
    const std::u16string service(300, u's');
    settings.sid = {};
    settings.serviceName = service;
    ASSERT_EQ(tnsAttach(reader, writer, settings), TTCStatus::Ok);
    const std::vector<OracleRequest> requests = connects();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].fields.at("inData"), "1");
    EXPECT_NE(requests[0].text.find("(SERVICE_NAME=" + std::string(300, 's') + ")"), std::string::npos);
}

TEST_F(StandIn, ARefusalByTheListenerNamesItsError) {
    server.configure({{"refuse", "(DESCRIPTION=(TMP=)(ERR=12514)(ERROR_STACK=(ERROR=(CODE=12514))))"}});
    EXPECT_EQ(tnsAttach(reader, writer, settings), TTCStatus::Error);
    ASSERT_EQ(link.failures.size(), 1U);
    // The client reports its own message, 13114, and keeps the listener's 12514 as the native
    // error. The refusal carries 12514 both as ERR and as CODE, so this test does not tell which
    // of the two is read.
    EXPECT_EQ(link.failures[0].message, 13114);
    EXPECT_EQ(link.failures[0].nativeError, 12514);
    EXPECT_TRUE(link.failures[0].connectFailure);
}

TEST_F(StandIn, ResendsAreAnsweredUntilTheServerAcceptsSixteenTimesAtMost) {
    server.configure({{"resend", "16"}});
    ASSERT_EQ(tnsAttach(reader, writer, settings), TTCStatus::Ok);
    const std::vector<OracleRequest> requests = connects();
    // The first connect and one more for each of the 16 resends; the seventeenth is accepted. Each
    // repeat must send the same descriptor again.
    ASSERT_EQ(requests.size(), 17U);
    EXPECT_EQ(requests[16].text, requests[0].text);

    // One resend more than the limit. The attach gets a link of its own because the fixture's link
    // already counts as connected from the first half.
    server.configure({{"resend", "17"}});
    RecordingLink own;
    TTCNetReadBuffer in(own);
    TTCNetWriteBuffer out(own);
    EXPECT_EQ(tnsAttach(in, out, settings), TTCStatus::Error);
    ASSERT_FALSE(own.failures.empty());
    EXPECT_EQ(own.failures.back().status, TTCStatus::ProtocolError);
    EXPECT_FALSE(own.connected);
}

// A server that redirects to itself is followed sixteen times, and the seventeenth redirect ends the attach.
TEST_F(StandIn, RedirectsAreFollowedSixteenTimesAtMost) {
    server.configure({{"redirect", server.host() + ":" + std::to_string(server.port())}});
    EXPECT_EQ(tnsAttach(reader, writer, settings), TTCStatus::Error);
    ASSERT_FALSE(link.failures.empty());
    EXPECT_EQ(link.failures.back().status, TTCStatus::ProtocolError);
    EXPECT_FALSE(link.connected);
    // One connect to the configured address and sixteen for the redirects followed. The answer to
    // the last of them is the redirect that ends the attach.
    EXPECT_EQ(connects().size(), 17U);
}

TEST_F(StandIn, ARedirectLeadsToTheServerThatItNames) {
    // The target has no redirect configured, so it accepts, and the chain ends after one hop.
    OracleServer target;
    server.configure({{"redirect", target.host() + ":" + std::to_string(target.port())}});
    ASSERT_EQ(tnsAttach(reader, writer, settings), TTCStatus::Ok);
    EXPECT_EQ(connects().size(), 1U);
    std::vector<OracleRequest> redirected;
    // The connects helper reads the fixture's server alone, so the target's requests are filtered
    // here.
    for (OracleRequest& request : target.takeRequests()) {
        if (request.kind == "connect") {
            redirected.push_back(std::move(request));
        }
    }
    ASSERT_EQ(redirected.size(), 1U);
    // The descriptor must be rewritten for the new address: it names the target's port, not the
    // one in settings.
    EXPECT_NE(redirected[0].text.find("(PORT=" + std::to_string(target.port()) + ")"), std::string::npos);
}

TEST_F(StandIn, TheDissectorFindsNothingMalformedInTheExchange) {
    // Recording starts ahead of the attach so that the Connect is the first packet dissected and
    // the Accept the second.
    server.startRecording();
    ASSERT_EQ(tnsAttach(reader, writer, settings), TTCStatus::Ok);
    const OracleServer::Dissection dissection = server.dissectRecording();
    EXPECT_THAT(dissection.faults, IsEmpty());
    ASSERT_GE(dissection.packets.size(), 2U);
    EXPECT_NE(dissection.packets[0].find("Connect"), std::string::npos) << dissection.packets[0];
    EXPECT_NE(dissection.packets[1].find("Accept"), std::string::npos) << dissection.packets[1];
}

// After a REDIRECT the new server's certificate must carry the configured name or the host that the REDIRECT names.
TEST(StandInOverTls, ARedirectedServerIsCheckedAgainstTheNamesThatMayBeTrusted) {
    CertificateAuthority authority;
    const Certificate first = authority.issue({.commonName = "configured.example"});
    struct Case {
        CertificateRequest certificate;
        bool accepted;
    };
    for (const Case& sample : {Case{{.commonName = "configured.example"}, true},
                               Case{{.commonName = "elsewhere.example", .alternativeNames = "IP:127.0.0.1"}, true},
                               Case{{.commonName = "elsewhere.example"}, false}}) {
        SCOPED_TRACE(sample.certificate.commonName + " " + sample.certificate.alternativeNames);
        CapturedErrors errors;
        const Certificate second = authority.issue(sample.certificate);
        // Built before the redirecting server, whose settings need the target's host and port.
        OracleServer target({{"certificate", second.certificateFile}, {"key", second.keyFile}});
        OracleServer server({{"certificate", first.certificateFile},
                             {"key", first.keyFile},
                             {"redirect", target.host() + ":" + std::to_string(target.port())}});
        SecurityOptions security;
        security.encryptionMethod = EncryptionMethod::Tls;
        security.trustStore = authority.pemTrustStore();
        security.hostNameInCertificate = "configured.example";
        const std::u16string host = wide(server.host());
        const std::u16string port = wide(std::to_string(server.port()));
        TnsConnectSettings settings;
        // Settings take a pointer, so security has to outlive the attach.
        settings.security = &security;
        settings.certificateHostName = security.hostNameInCertificate;
        settings.host = host;
        settings.port = port;
        settings.sid = u"ORCL";
        settings.protocol = u"TCPS";
        settings.tlsInUse = true;
        settings.forcePortRedirect = true;
        RecordingLink link;
        TTCNetReadBuffer reader(link);
        TTCNetWriteBuffer writer(link);
        const TTCStatus outcome = tnsAttach(reader, writer, settings);
        if (sample.accepted) {
            EXPECT_EQ(outcome, TTCStatus::Ok) << errors.describe();
        } else {
            EXPECT_EQ(outcome, TTCStatus::Error);
            ASSERT_FALSE(link.failures.empty());
            // A rejected certificate shows in two places: as message 11603 on the link, and as
            // 7568 among the captured errors.
            EXPECT_EQ(link.failures.back().message, 11603);
            EXPECT_THAT(errors.numbers(), ::testing::Contains(MessageId(7568)));
        }
    }
}

} // namespace
} // namespace vantorel::test
