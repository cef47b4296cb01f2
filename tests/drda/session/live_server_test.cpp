/*
 * Runs the engine's logon, units of work and interrupts over real sockets, against a Derby server
 * and against a scripted server whose settings and scripts bring about particular replies. A
 * session object ties a socket, two buffers and a communication together. Tests adjust the
 * communication first, then log on, and then look at captured errors, at the state the logon left,
 * or at what was sent. What was sent is seen on the client side through a recording line between
 * buffers and socket, or on the server side as the requests it parsed.
 */
#include "drda/session/communication.h"
#include "drda/session/login_request.h"
#include "drda/session/logon.h"
#include "drda/session/socket.h"
#include "drda/session/transaction_request.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"
#include "tests/drda/derby_fixture.h"
#include "tests/drda/session/scripted_server.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/derby_server.h"
#include "tests/harness/kerberos_realm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <thread>

namespace vantorel::test {
namespace {

// Each char becomes one UTF-16 unit with no decoding, so the text must be ASCII.
std::u16string widen(std::string_view text) {
    return {text.begin(), text.end()};
}

/// The socket as the buffers see it, keeping each request chain as it went out: the writes up to the next read.
class RecordingLine final : public DrdaLine {
public:
    // The socket is only borrowed and must outlive the recorder.
    explicit RecordingLine(DrdaSocket& socket) : socket_(socket) {}

    bool connected() const override { return socket_.connected(); }
    Status write(ByteView data, bool secret) override {
        // The first write after a read opens a new entry and later writes extend it: write, write,
        // read, write gives two entries, the first holding the bytes of both writes. Bytes are
        // kept before they are passed on, so a chain whose write fails is recorded too.
        if (!requestOpen_) {
            sends.emplace_back();
            requestOpen_ = true;
        }
        sends.back().insert(sends.back().end(), data.begin(), data.end());
        return socket_.write(data, secret);
    }
    LineRead read(DrdaNetReadBuffer& reader, ByteSpan buffer, std::size_t& received, ReplyWait wait) override {
        // Any read closes the current chain. Several reads in a row open no empty entries, because
        // only write adds one.
        requestOpen_ = false;
        return socket_.read(reader, buffer, received, wait);
    }
    void abandon() override { socket_.abandon(); }

    // One entry for each request chain, in sending order. Bytes written as secret are kept as
    // well, which lets tests look for the password parameter.
    std::vector<std::vector<std::byte>> sends;

private:
    DrdaSocket& socket_;
    bool requestOpen_ = false;
};

/// A connection's engine objects on a real socket.
struct LiveSession {
    LiveSession(const std::string& host, int port, std::string_view user, std::string_view password,
                std::string_view database) {
        // Traffic goes straight to the socket until record() is called. These pointers refer to
        // members of this very object, so a session must stay where it was built.
        readBuffer.setLine(&socket);
        writeBuffer.setLine(&socket);
        communication.host = widen(host);
        communication.port = widen(std::to_string(port));
        communication.databaseName = widen(database);
        // The outcomes are dropped because a constructor has no status to return; what goes wrong
        // here can show only in the logon.
        ignoreOutcome(communication.setUserId(widen(user)));
        ignoreOutcome(communication.setPassword(widen(password)));
    }

    Status logOn() {
        // The connection has to be open before the logon writes its first request. The next call
        // is qualified because this member's name hides the free function.
        RETURN_IF_FAILED(socket.openPlain());
        return vantorel::logOn(communication);
    }

    /// From here on every request chain is kept in `recorder.sends`.
    void record() {
        // Both buffers have to move to the recorder. Reads tell it where a chain ends, so with
        // writes alone all requests would run together in one entry. Called before logOn(), it
        // catches the first send as well.
        readBuffer.setLine(&recorder);
        writeBuffer.setLine(&recorder);
    }

    // The order of these members matters: the recorder refers to the socket, and the communication
    // to the socket and both buffers, so they are constructed first and destroyed last.
    DrdaSocket socket;
    RecordingLine recorder{socket};
    DrdaNetReadBuffer readBuffer;
    DrdaNetWriteBuffer writeBuffer;
    DrdaCommunication communication{socket, readBuffer, writeBuffer};
};

// The count includes ".", ".." and the descriptor opened for the listing itself, so it is three
// too high. Only differences between two calls mean anything. If the directory cannot be opened
// the result is 0.
std::size_t openDescriptors() {
    std::size_t count = 0;
    if (DIR* directory = opendir("/proc/self/fd"); directory != nullptr) {
        while (readdir(directory) != nullptr) {
            ++count;
        }
        closedir(directory);
    }
    return count;
}

class DerbyTest : public DerbyFixture {
protected:
    LiveSession session(std::string_view password = DerbyServer::password,
                        std::string_view database = DerbyServer::database) {
        // Returned as a temporary, so the session is built directly in the caller's variable and
        // the addresses stored by its constructor stay valid.
        return LiveSession(derby->host(), derby->port(), DerbyServer::user, password, database);
    }
};

TEST_F(DerbyTest, UserIdAndPasswordLogOnInThreeSends) {
    LiveSession live = session();
    live.record();
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
    EXPECT_EQ(live.communication.profile.serverType, 1);
    EXPECT_EQ(live.communication.profile.version, 10);
    EXPECT_EQ(live.communication.profile.levelCode, 138);
    EXPECT_EQ(derby->takeRewrites(), (std::vector<std::string>{"PRDID", "ACCRDB 2121", "ACCRDB 2120"}));

    const auto& sends = live.recorder.sends;
    // One send for the greeting, one for the security requests and one for opening the database.
    // An extra round trip would show here as a fourth entry.
    ASSERT_EQ(sends.size(), 3u);
    const auto hello = objectsOf(sends[0]);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].codePoint, 0x1041);
    const auto helloParameters = parametersOf(hello[0].data);
    // The manager level list has entries of four bytes, two of code point and two of level:
    // 14030007 is manager 0x1403 at level 7.
    const auto* levels = find(helloParameters, 0x1404);
    ASSERT_NE(levels, nullptr);
    // AGENT 7, CMNTCPIP 8, SQLAM 10, RDB 8, SECMGR 9.
    EXPECT_EQ(hexFromBytes(levels->data), "14030007"
                                          "14740008"
                                          "2407000a"
                                          "240f0008"
                                          "14400009");

    const auto security = objectsOf(sends[1]);
    // A plain user id and password needs no key from the server, so ACCSEC and SECCHK can leave in
    // one chain. Splitting them would cost another round trip.
    ASSERT_EQ(security.size(), 2u);
    EXPECT_EQ(security[0].codePoint, 0x106D);
    // A request DSS chained to the next, which has a correlation id of its own.
    EXPECT_EQ(security[0].format, 0x41);
    EXPECT_EQ(security[1].codePoint, 0x106E);
    const auto check = parametersOf(security[1].data);
    ASSERT_NE(find(check, 0x11A0), nullptr);
    ASSERT_NE(find(check, 0x11A1), nullptr);

    const auto open = objectsOf(sends[2]);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].codePoint, 0x2001);
    const auto openParameters = parametersOf(open[0].data);
    const auto* typeDefinition = find(openParameters, 0x002F);
    ASSERT_NE(typeDefinition, nullptr);
    // The name travels in EBCDIC, so both sides are compared as hex digits.
    EXPECT_EQ(hexFromBytes(typeDefinition->data), ebcdic(u"QTDSQLASC"));
}

TEST_F(DerbyTest, WrongPasswordGivesTheServersSecurityCheckCode) {
    // Derby answers SECCHKCD 0x13: the user id was refused.
    LiveSession live = session("not the password");
    EXPECT_EQ(live.logOn(), Status::Failed);
    // The whole list is compared, so a second error reported for the same refusal would fail the
    // test.
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8280)}) << errors.describe();
    EXPECT_EQ(errors.states(), std::vector<std::string>{"28000"});
}

TEST_F(DerbyTest, UnknownDatabaseIsNamed) {
    LiveSession live = session(DerbyServer::password, "NOSUCHDB");
    EXPECT_EQ(live.logOn(), Status::Failed);
    // The SQLCA behind the reply message carries the server's own diagnostic.
    ASSERT_FALSE(errors.numbers().empty());
    // The first error must be the one about the database, with the name in its text; others may
    // follow.
    EXPECT_EQ(errors.numbers()[0], MessageId(1242)) << errors.describe();
    EXPECT_NE(errors.texts()[0].find("NOSUCHDB"), std::string::npos) << errors.describe();
}

TEST_F(DerbyTest, UserIdOnlyGoesWithoutAPasswordAndIsRefusedAtTheSecurityCheck) {
    // Derby offers the mechanism in ACCSECRD, so the user id goes in SECCHK; it then refuses the user id alone.
    LiveSession live = session();
    live.record();
    live.communication.securityMechanism = SecurityMechanism::UserIdOnly;
    EXPECT_EQ(live.logOn(), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8280)}) << errors.describe();
    EXPECT_EQ(errors.states(), std::vector<std::string>{"28000"});
    // Here ACCSEC and SECCHK go in separate sends, so the third one carries the security check.
    // The refusal ends the logon before the database is opened.
    ASSERT_EQ(live.recorder.sends.size(), 3u);
    const auto lastSend = objectsOf(live.recorder.sends[2]);
    const auto* secchk = find(lastSend, 0x106E);
    ASSERT_NE(secchk, nullptr);
    const auto check = parametersOf(secchk->data);
    EXPECT_NE(find(check, 0x11A0), nullptr);
    // The password parameter must be absent altogether, even though the session was given a
    // password.
    EXPECT_EQ(find(check, 0x11A1), nullptr);
}

TEST_F(DerbyTest, StrongPasswordSubstituteIsNotTried) {
    // Derby offers mechanism 8, which the engine does not speak: it sends nothing.
    LiveSession live = session();
    live.record();
    live.communication.securityMechanism = static_cast<SecurityMechanism>(8);
    EXPECT_EQ(live.logOn(), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8339)}) << errors.describe();
    // The socket is already open when the mechanism is turned down, so the empty record shows that
    // not even the greeting went out.
    EXPECT_TRUE(live.recorder.sends.empty());
}

TEST_F(DerbyTest, CommitAndRollbackRoundTrip) {
    LiveSession live = session();
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
    // Three ends on one connection: bytes of a reply left unread would be taken for the start of
    // the next one.
    for (const UnitOfWorkEnd end : {UnitOfWorkEnd::Commit, UnitOfWorkEnd::Rollback, UnitOfWorkEnd::Commit}) {
        DrdaTransactionRequest request(live.communication);
        ASSERT_EQ(request.sendEndUnitOfWork(end), Status::Ok) << errors.describe();
        ASSERT_EQ(request.processReply(), Status::Ok) << errors.describe();
    }
}

TEST_F(DerbyTest, ThousandLogonsLeaveNothingBehind) {
    // A failed ASSERT in here returns from the lambda only, so the long loop below asks
    // HasFatalFailure() itself; otherwise it would go on through the remaining rounds.
    const auto cycle = [&] {
        LiveSession live = session();
        ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
        live.socket.close();
    };
    // The first rounds pay for one-time allocations such as library tables and caches. Measuring
    // after them keeps that memory from counting as growth.
    for (int warmUp = 0; warmUp < 20; ++warmUp) {
        cycle();
    }
    const std::size_t descriptors = openDescriptors();
    const std::size_t heap = mallinfo2().uordblks;
    for (int round = 0; round < 1000; ++round) {
        cycle();
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    // Descriptors must match exactly, but the heap may grow by 256 KiB to allow for noise. Over
    // 1000 rounds that is about 262 bytes each, so a larger loss per logon is caught.
    EXPECT_LT(mallinfo2().uordblks, heap + 256 * 1024);
}

class ScriptedServerTest : public ErrorTest {
protected:
    LiveSession session(ScriptedDrdaServer& server, std::string_view password = ScriptedDrdaServer::password) {
        return LiveSession(server.host(), server.port(), ScriptedDrdaServer::user, password,
                           ScriptedDrdaServer::database);
    }

    // Gives the first request with that name, or null if there is none. The pointer leads into the
    // caller's vector, so the vector must be kept in a variable while the result is used.
    static const DrdaReceivedRequest* command(const std::vector<DrdaReceivedRequest>& requests, std::string_view name) {
        for (const DrdaReceivedRequest& request : requests) {
            if (request.command == name) {
                return &request;
            }
        }
        return nullptr;
    }
};

TEST_F(ScriptedServerTest, EncryptedMechanismsLogOnWithDesAndAes) {
    ScriptedDrdaServer server;
    // Started before the first session, so that the check at the end covers the traffic of all
    // cases.
    server.startRecording();
    struct Case {
        SecurityMechanism mechanism;
        bool preferAes;
        // Sets AES directly as the algorithm instead of stating a preference for it; the last case
        // covers this way.
        bool aesAsked = false;
    };
    const Case cases[] = {
        {SecurityMechanism::UserIdPassword, false},
        {SecurityMechanism::EncryptedPassword, false},
        {SecurityMechanism::EncryptedPassword, true},
        {SecurityMechanism::EncryptedUserIdPassword, false},
        {SecurityMechanism::EncryptedUserIdPassword, true},
        {SecurityMechanism::EncryptedUserIdNewPassword, false},
        {SecurityMechanism::EncryptedUserIdNewPassword, true},
        {SecurityMechanism::EncryptedUserIdPasswordData, false},
        {SecurityMechanism::EncryptedUserIdPasswordData, false, true},
    };
    for (const Case& shape : cases) {
        LiveSession live = session(server);
        live.communication.securityMechanism = shape.mechanism;
        live.communication.preferAes = shape.preferAes;
        if (shape.aesAsked) {
            live.communication.encryptionAlgorithm = EncryptionAlgorithm::Aes;
        }
        const bool aes = shape.preferAes || shape.aesAsked;
        ASSERT_EQ(live.logOn(), Status::Ok) << int(shape.mechanism) << " " << errors.describe();
        const auto requests = server.takeRequests();
        const auto* accsec = command(requests, "ACCSEC");
        const auto* secchk = command(requests, "SECCHK");
        ASSERT_NE(accsec, nullptr);
        ASSERT_NE(secchk, nullptr);
        // The server reports the password in clear for the encrypted mechanisms too, which it can
        // do only if both sides derived the same key.
        EXPECT_EQ(secchk->fields.at("password"), ScriptedDrdaServer::password) << int(shape.mechanism);
        if (needsKeyAgreement(shape.mechanism)) {
            // The token is the client's public value: 64 bytes for AES and 32 for DES. Mechanisms
            // without key agreement skip this check.
            EXPECT_EQ(accsec->fields.at("sectkn"), aes ? "64" : "32");
            EXPECT_EQ(accsec->fields.at("encalg"), aes ? "2" : "1");
        }
        if (shape.mechanism == SecurityMechanism::EncryptedUserIdPasswordData) {
            // The server enciphers the reply data from here on.
            DrdaTransactionRequest commit(live.communication);
            ASSERT_EQ(commit.sendEndUnitOfWork(UnitOfWorkEnd::Commit), Status::Ok) << errors.describe();
            ASSERT_EQ(commit.processReply(), Status::Ok) << errors.describe();
        }
        // All cases share one server, so each closes its connection before the next one logs on.
        live.socket.close();
    }
    const auto dissection = server.dissectRecording();
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(dissection.faults.empty()) << dissection.faults.front();
}

TEST_F(ScriptedServerTest, EncryptedDataMechanismDeciphersReplies) {
    ScriptedDrdaServer server(DrdaServerSettings{{"encrypt_replies", "1"}});
    LiveSession live = session(server);
    live.communication.securityMechanism = SecurityMechanism::EncryptedUserIdPasswordData;
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
    // Two replies on one connection: cipher state left over from the first would spoil the second.
    for (const UnitOfWorkEnd end : {UnitOfWorkEnd::Commit, UnitOfWorkEnd::Rollback}) {
        DrdaTransactionRequest request(live.communication);
        ASSERT_EQ(request.sendEndUnitOfWork(end), Status::Ok) << errors.describe();
        ASSERT_EQ(request.processReply(), Status::Ok) << errors.describe();
    }
}

TEST_F(ScriptedServerTest, EncryptedDataMechanismCarriesAQuarterMegabyteStatement) {
    ScriptedDrdaServer server;
    LiveSession live = session(server);
    live.communication.securityMechanism = SecurityMechanism::EncryptedUserIdPasswordData;
    // Set before the logon, like the mechanism, so they are in place when the first request is
    // built.
    live.communication.dataEncryption = true;
    live.communication.freeSections = {1};
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
    // Discards the requests of the logon, so the next call starts with the statement.
    server.takeRequests();

    // A comment makes the statement longer than 256 KB without changing what it does.
    const std::u16string text = u"VALUES 1 --" + std::u16string(300000, u'x');
    // The request is put together by hand from a plain command DSS and an encrypted DSS with the
    // statement text. The text is 11 characters and 300000 more, 300011 bytes in UTF-8 and so
    // above 262144.
    DrdaRequest request(live.communication);
    request.package.setNames(live.communication.databaseName, u"NULLID", u"SYSSH200");
    DrdaNetWriteBuffer& writer = live.writeBuffer;
    // The command and its statement form one request, so the next DSS has to carry the same
    // correlation id.
    ASSERT_EQ(writer.beginDss(DssType::Request, chainedSameCorrelation), Status::Ok);
    const auto commandStart = writer.beginObject(CodePoint::EXCSQLIMM);
    ASSERT_EQ(request.writePkgNamCsn(request.package), Status::Ok);
    ASSERT_EQ(writer.endObject(commandStart), Status::Ok);
    ASSERT_EQ(writer.endDss(), Status::Ok);
    ASSERT_EQ(writer.beginDss(DssType::EncryptedObject, noDssFlags), Status::Ok);
    const auto statement = writer.beginObject(CodePoint::SQLSTT);
    // The nullable mixed string in UTF-8, then the null single-byte one.
    ASSERT_EQ(writer.writeByte(0x00), Status::Ok);
    ASSERT_EQ(writer.writeLongText(text, 1208), Status::Ok);
    ASSERT_EQ(writer.writeByte(0xFF), Status::Ok);
    ASSERT_EQ(writer.endObject(statement), Status::Ok);
    // Enciphering waits until endObject has closed the object, since its length and content must
    // be complete by then. It uses the key agreed during the logon, so the logon has to come
    // first.
    ASSERT_EQ(writer.encryptObjectData(statement, *live.communication.crypto), Status::Ok);
    ASSERT_EQ(request.sendAndReceive(), Status::Ok) << errors.describe();
    ASSERT_EQ(request.processReply(), Status::Ok) << errors.describe();

    const auto requests = server.takeRequests();
    const auto* immediate = command(requests, "EXCSQLIMM");
    ASSERT_NE(immediate, nullptr);
    // The full text must come back, so a segment lost, repeated or wrongly joined would show.
    EXPECT_EQ(immediate->fields.at("sqlstt"), std::string(text.begin(), text.end()));
    EXPECT_NE(immediate->fields.at("encrypted").find("SQLSTT"), std::string::npos);
    // Entry 0 is the command and entry 1 the statement; the size is checked before entry 1 is
    // read.
    ASSERT_GE(immediate->dss.size(), 2u);
    // The statement's DSS is an encrypted one, continued many times.
    EXPECT_EQ(immediate->dss[1].substr(0, 2), "4 ") << immediate->dss[1];
    EXPECT_NE(immediate->dss[1].find(" +"), std::string::npos) << immediate->dss[1];
}

TEST_F(ScriptedServerTest, HostraServerStaysWithDes) {
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "hostra"}, {"version", "10"}});
    LiveSession live = session(server);
    live.communication.securityMechanism = SecurityMechanism::EncryptedUserIdPassword;
    live.communication.preferAes = true;
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
    const auto requests = server.takeRequests();
    // The lookup gives the first ACCSEC, so 32 bytes here mean that DES was asked for from the
    // start despite preferAes, not after a refused try with AES.
    EXPECT_EQ(command(requests, "ACCSEC")->fields.at("sectkn"), "32");
    EXPECT_TRUE(live.communication.profile.isHostra());
    EXPECT_EQ(live.communication.profile.levelCode, 74);
    // The logon has switched the buffers to the edition's hexadecimal floats.
    EXPECT_TRUE(live.readBuffer.hexadecimalFloats);
    EXPECT_TRUE(live.writeBuffer.hexadecimalFloats);
}

TEST_F(ScriptedServerTest, RefusedAesIsRetriedOnceWithDes) {
    ScriptedDrdaServer server(DrdaServerSettings{{"aes", "0"}});
    LiveSession live = session(server);
    live.communication.securityMechanism = SecurityMechanism::EncryptedUserIdPassword;
    live.communication.preferAes = true;
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
    EXPECT_EQ(live.communication.encryptionAlgorithm, EncryptionAlgorithm::Des);
    int accsecs = 0;
    for (const auto& request : server.takeRequests()) {
        // The comparison adds 1 for each ACCSEC and 0 for other commands.
        accsecs += request.command == "ACCSEC";
    }
    // One ACCSEC for the refused AES and one for DES. A third would mean that the fallback can
    // repeat.
    EXPECT_EQ(accsecs, 2);
}

TEST_F(ScriptedServerTest, RepliesThatEndTheLogon) {
    // Each case pairs server settings or a scripted reply with the message number and SQL state
    // the logon must end with.
    struct Case {
        const char* what;
        DrdaServerSettings settings;
        DrdaScript script;
        std::int32_t message;
        const char* state;
    };
    // The byte strings are given explicit lengths because they contain zero bytes, at which a
    // plain C string would end. The malformed reply is a DSS header stating a length of 5, less
    // than the 6 bytes the header itself takes.
    const Case cases[] = {
        {"expired password", {{"secchkcd", "15"}}, {}, 8276, "28000"},
        {"refused mechanism", {{"mechanisms", "3"}}, {}, 8339, "HY000"},
        {"agent failure",
         {},
         {.match = "ACCRDB", .message = "AGNPRMRM", .messageFields = {{"svrcod", "16"}}},
         1211,
         "08S01"},
        {"unknown code point",
         {},
         {.match = "ACCRDB", .append = std::string("\x00\x05\x19\x99\xff", 5)},
         1248,
         "HY000"},
        {"malformed reply",
         {},
         {.match = "ACCRDB", .wire = std::string("\x00\x05\xd0\x02\x00\x01\x00\x00", 8)},
         1202,
         "08S01"},
    };
    for (const Case& shape : cases) {
        // A fresh capture for each case keeps errors of earlier cases out of the checks below.
        CapturedErrors caseErrors;
        ScriptedDrdaServer server(shape.settings);
        // A case without a reply of its own has none of these three set, and the server then works
        // from its settings alone.
        if (shape.script.message || shape.script.append || shape.script.wire) {
            server.script(shape.script);
        }
        LiveSession live = session(server);
        // Only this case needs a mechanism the server does not offer; the others stay with the
        // session's default.
        if (std::string_view(shape.what) == "refused mechanism") {
            live.communication.securityMechanism = SecurityMechanism::EncryptedUserIdPassword;
        }
        EXPECT_EQ(live.logOn(), Status::Failed) << shape.what;
        ASSERT_FALSE(caseErrors.numbers().empty()) << shape.what;
        // The last error is the one that ended the logon; earlier ones may stand before it.
        EXPECT_EQ(caseErrors.numbers().back(), MessageId(shape.message)) << shape.what << ": " << caseErrors.describe();
        EXPECT_EQ(caseErrors.states().back(), shape.state) << shape.what;
        server.takeViolations();
    }
}

TEST_F(ScriptedServerTest, LittleEndianServerTurnsTheNumbers) {
    ScriptedDrdaServer server(DrdaServerSettings{{"byte_order", "little"}});
    LiveSession live = session(server);
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
    EXPECT_EQ(live.communication.typeDefinitionName, u"QTDSQLX86");
    // The byte order has to reach the read buffer as well as the communication. Read the wrong way
    // round, the four bytes of 42 would give 704643072.
    EXPECT_EQ(live.readBuffer.numberOrder, NumberOrder::LittleEndian);
    EXPECT_FALSE(live.communication.bigEndianNumbers);
}

TEST_F(ScriptedServerTest, KerberosLogsOn) {
    KerberosRealm realm;
    realm.logIn(ScriptedDrdaServer::user);
    const std::string principal = std::string("drda/localhost@") + std::string(KerberosRealm::name);
    // The service is added before the server is created, so its key is there when the server is
    // given the keytab.
    realm.addService("drda/localhost");
    // The server gets the same Kerberos configuration through its environment. The variable must
    // be set by now, because getenv gives null for a missing one and that cannot be added to a
    // string.
    ScriptedDrdaServer server(DrdaServerSettings{{"keytab", realm.keytab()}, {"principal", principal}},
                              {std::string("KRB5_CONFIG=") + std::getenv("KRB5_CONFIG")});
    LiveSession live = session(server);
    live.communication.securityMechanism = SecurityMechanism::Kerberos;
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
    const auto requests = server.takeRequests();
    const auto* secchk = command(requests, "SECCHK");
    ASSERT_NE(secchk, nullptr);
    // The security token takes the place of user id and password, so neither may appear among the
    // objects.
    EXPECT_EQ(secchk->objects, "RDBNAM SECMEC SECTKN");
    // Nothing in this test sets the principal on the communication; the logon itself has filled it
    // in.
    EXPECT_EQ(live.communication.kerberosPrincipal, std::u16string(principal.begin(), principal.end()));
}

TEST_F(ScriptedServerTest, InterruptGoesToTheInterruptAddress) {
    for (const std::string mode : {"address", "token"}) {
        ScriptedDrdaServer server(DrdaServerSettings{{"interrupt", mode}});
        LiveSession live = session(server);
        ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
        EXPECT_FALSE(live.communication.interruptToken.empty());
        // In the other mode the server gives no separate port to compare, but a token must be
        // present in both.
        if (mode == "address") {
            EXPECT_EQ(live.communication.interruptPort, widen(std::to_string(server.interruptPort())));
        }
        ASSERT_EQ(interruptRunningRequest(live.communication, 10), Status::Ok) << mode << errors.describe();
        const auto requests = server.takeRequests();
        const auto* interrupt = command(requests, "INTRDBRQS");
        ASSERT_NE(interrupt, nullptr) << mode;
        // The session's own connection is number 1. The interrupt must come in on another, since
        // the first may be busy waiting for a reply.
        EXPECT_NE(interrupt->connection, 1) << mode;
    }
}

// The cancels run on threads of their own while the connection's thread waits for its commit: they only read the
// connection, so the thread sanitizer finds nothing and the connection keeps what the server said.
TEST_F(ScriptedServerTest, CancelsFromOtherThreadsLeaveTheRunningConnectionAlone) {
    ScriptedDrdaServer server(DrdaServerSettings{{"interrupt", "token"}});
    LiveSession live = session(server);
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
    ASSERT_TRUE(live.communication.interruptHost.empty());
    // The commit is held back for two seconds, so the cancels, which start just before it is sent,
    // run while the connection waits.
    server.script({.match = "RDBCMM", .times = 1, .delay = std::chrono::milliseconds(2000)});
    // Starting from Failed, a thread that stored no outcome would be noticed. Each thread writes
    // only its own element, so no lock is needed.
    std::array<Status, 2> cancelled{Status::Failed, Status::Failed};
    std::vector<std::thread> cancels;
    for (Status& outcome : cancelled) {
        cancels.emplace_back([&live, &outcome] { outcome = interruptRunningRequest(live.communication, 10); });
    }
    DrdaTransactionRequest commit(live.communication);
    // EXPECT and not ASSERT: returning here would destroy threads not yet joined, and that ends
    // the whole process.
    EXPECT_EQ(commit.sendEndUnitOfWork(UnitOfWorkEnd::Commit), Status::Ok) << errors.describe();
    for (std::thread& cancel : cancels) {
        // The outcomes are read only after both joins, which also keep the session alive for as
        // long as the threads use it.
        cancel.join();
    }
    EXPECT_EQ(cancelled, (std::array<Status, 2>{Status::Ok, Status::Ok}));
    // Both went to the connection's own address, which the connection does not take for the server's.
    EXPECT_TRUE(live.communication.interruptHost.empty());
    EXPECT_TRUE(live.communication.interruptPort.empty());
    int interrupts = 0;
    for (const auto& request : server.takeRequests()) {
        if (request.command == "INTRDBRQS") {
            ++interrupts;
            EXPECT_NE(request.connection, 1);
        }
    }
    // Both cancels must arrive, each counted once; the check in the loop shows that neither used
    // the connection being interrupted.
    EXPECT_EQ(interrupts, 2);
}

TEST_F(ScriptedServerTest, ReplyCutIntoPiecesReadsTheSame) {
    ScriptedDrdaServer server;
    // The reply to ACCRDB comes one byte at a time, so even its length fields are split between
    // reads. The reader has to collect a whole field before using it.
    server.script({.match = "ACCRDB", .times = 0, .chunk = 1});
    LiveSession live = session(server);
    ASSERT_EQ(live.logOn(), Status::Ok) << errors.describe();
}

} // namespace
} // namespace vantorel::test
