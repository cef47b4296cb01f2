#include "drda/session/login_request.h"
#include "drda/session/sqlca.h"
#include "drda/session/transaction_request.h"
#include "tests/drda/session/scripted_server.h"
#include "tests/drda/wire/capture.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

// The login's and the request base's reply handlers on the bytes of a real server.

namespace vantorel::test {
namespace {

/// The login's reply handler, which also passes over the statement replies (their handlers are the statement
/// requests') and keeps each SQLCA as the engine decodes it.
class CaptureRequest final : public DrdaLoginRequest {
public:
    using DrdaLoginRequest::DrdaLoginRequest;

    /// One per SQLCARD, empty for a null SQLCA.
    std::vector<std::optional<SqlcaGroup>> sqlcas;
    std::vector<std::uint16_t> passedOver;

protected:
    Status processReplyObject(const DrdaObjectHeader& header) override {
        switch (static_cast<CodePoint>(header.codePoint)) {
        case CodePoint::SQLSTT:
        case CodePoint::SQLDARD:
        case CodePoint::OPNQRYRM:
        case CodePoint::QRYDSC:
        case CodePoint::QRYDTA:
        case CodePoint::SQLDTARD:
        case CodePoint::SQLRSLRD:
        case CodePoint::SQLCINRD:
        case CodePoint::PKGSNLST:
            passedOver.push_back(header.codePoint);
            return skip(header);
        default:
            return DrdaLoginRequest::processReplyObject(header);
        }
    }
    Status processSqlcard(const DrdaObjectHeader&) override {
        if (!communication.featuresConfigured) {
            communication.configureServerFeatures();
        }
        SqlcaFormat format = sqlcaFormatOf(*this, readBuffer, false);
        format.textsForSuccess = true;
        SqlcaGroup group;
        bool present = false;
        RETURN_IF_FAILED(readSqlcaGroup(readBuffer, format, readBuffer.text(), group, present));
        sqlcas.push_back(present ? std::optional(group) : std::nullopt);
        return Status::Ok;
    }
};

class CaptureTest : public ErrorTest {
protected:
    void SetUp() override {
        const std::string path = std::string(VANTOREL_CAPTURES) + "/" + db2SessionCapture;
        if (!std::ifstream(path)) {
            GTEST_SKIP() << "the capture of a real server is missing, so this is not run: " << path;
        }
        session.transport->replies.push_back(serverBytesOfCapture(path, db2SessionServerPort));
    }

    /// Receives the next reply chain and runs the handlers on it: a commit's those of the commit.
    Status nextReply() {
        RETURN_IF_FAILED(session.readBuffer.receiveReply(ReplyWait::Full));
        const auto first = session.readBuffer.peekNextDssObject();
        if (first && first->first == codePointValue(CodePoint::ENDUOWRM)) {
            DrdaTransactionRequest commit(communication);
            RETURN_IF_FAILED(commit.processReply());
            commits.push_back(commit.disposition);
            return Status::Ok;
        }
        return request.processReply();
    }

    ScriptedSession session;
    DrdaCommunication& communication = session.communication;
    CaptureRequest request{communication};
    /// The disposition of each commit's unit of work.
    std::vector<std::uint8_t> commits;
};

TEST_F(CaptureTest, EngineDecodesEveryServerReplyOfARealSession) {
    // EXCSATRD and ACCSECRD, in one chain.
    ASSERT_EQ(nextReply(), Status::Ok) << errors.describe();
    EXPECT_EQ(communication.serverClassName, u"QDB2/LINUX");
    EXPECT_EQ(communication.serverReleaseLevel, u"SQL08024");
    EXPECT_EQ(communication.serverExternalName, u"db2db2agent00000C410");
    EXPECT_EQ(communication.serverName, u"db2");
    EXPECT_EQ(communication.agentLevel, 7);
    EXPECT_EQ(communication.sqlamLevel, 7);
    EXPECT_EQ(communication.rdbLevel, 7);
    EXPECT_EQ(communication.secmgrLevel, 7);
    EXPECT_EQ(communication.cmntcpipLevel, 5);
    EXPECT_EQ(session.readBuffer.sqlamLevel, 7);
    // The server offers the mechanism asked for.
    EXPECT_EQ(communication.securityMechanism, SecurityMechanism::UserIdPassword);
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();

    // SECCHKRM, ACCRDBRM and the SQLCA of the connection.
    ASSERT_EQ(nextReply(), Status::Ok) << errors.describe();
    EXPECT_EQ(communication.productId, u"SQL08024");
    EXPECT_EQ(communication.profile.version, 8);
    EXPECT_EQ(communication.profile.release, 24);
    EXPECT_EQ(communication.typeDefinitionName, u"QTDSQLX86");
    EXPECT_EQ(communication.serverSingleByteCcsid, 819);
    EXPECT_EQ(hexFromBytes(communication.interruptToken), "022e");
    EXPECT_FALSE(communication.bigEndianNumbers);
    ASSERT_EQ(request.sqlcas.size(), 1u);
    ASSERT_TRUE(request.sqlcas[0].has_value());
    EXPECT_EQ(request.sqlcas[0]->sqlcode, 0);
    EXPECT_EQ(request.sqlcas[0]->sqlState, u"00000");
    EXPECT_EQ(request.sqlcas[0]->tokens,
              (std::vector<std::u16string>{u"1", u"819", u"MYUSER  ", u"MYDB2DB", u"QDB2/LINUX", u"558"}));

    // The statements, their rows and the commits.
    std::size_t replies = 2;
    while (!session.transport->replies.empty() || session.readBuffer.replyWaiting()) {
        ASSERT_EQ(nextReply(), Status::Ok) << errors.describe() << " in reply " << replies + 1;
        ++replies;
    }
    EXPECT_EQ(replies, 12u);
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
    // Beside the connection's, only the ends of data of the three queries have an SQLCA that is not null.
    std::vector<std::int32_t> sqlcodes;
    for (const auto& sqlca : request.sqlcas) {
        if (sqlca) {
            sqlcodes.push_back(sqlca->sqlcode);
        }
    }
    EXPECT_EQ(sqlcodes, (std::vector<std::int32_t>{0, 100, 100, 100}));
    EXPECT_EQ(request.sqlcas.size(), 8u);
    // Five commits, each of them committed.
    EXPECT_EQ(commits, std::vector<std::uint8_t>(5, 1));
}

} // namespace
} // namespace vantorel::test
