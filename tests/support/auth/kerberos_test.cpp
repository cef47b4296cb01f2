#include "support/auth/gs_services.h"
#include "support/auth/messages.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/kerberos_realm.h"
#include "tests/support/auth/gss_acceptor.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using enum AuthMessage;

class Kerberos : public ErrorTest {
protected:
    Kerberos() {
        realm.addService("MSSQLSvc/localhost:1433");
        realm.logIn("alice");
    }

    KerberosRealm realm;
    ZoGSServices client;
    std::vector<std::byte> output = std::vector<std::byte>(65535);
    SecurityStep step;
};

TEST_F(Kerberos, TheAcceptorKnowsTheUserAfterOneStepOrTwo) {
    constexpr std::uint32_t mutualAuthentication = 2;
    for (const std::uint32_t flags : {0U, mutualAuthentication}) {
        client.setRequestFlags(flags);
        ASSERT_EQ(client.setServicePrincipalName(u"MSSQLSvc/localhost:1433"), Status::Ok) << errors.describe();
        EXPECT_EQ(GssAcceptor("kerberos").authenticate(client), "alice@VANTOREL.TEST") << errors.describe();
    }
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

TEST_F(Kerberos, FailuresSayWhatWentWrong) {
    ASSERT_EQ(client.setServicePrincipalName("MSSQLSvc/localhost:1433"), Status::Ok);
    EXPECT_EQ(client.getSecurityToken({}, ByteSpan(output).first(100), step), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(TokenDoesNotFit));

    errors.clear();
    ASSERT_EQ(client.setServicePrincipalName("MSSQLSvc/unknown:1433"), Status::Ok);
    EXPECT_EQ(client.getSecurityToken({}, output, step), Status::Failed);
    ASSERT_THAT(errors.numbers(), ElementsAre(GssFailure, KerberosReason));
    EXPECT_THAT(errors.texts().back(), HasSubstr("does not know the service principal name"));

    errors.clear();
    std::filesystem::remove(realm.credentialCache());
    EXPECT_EQ(client.getSecurityToken({}, output, step), Status::Failed);
    EXPECT_THAT(errors.numbers(), testing::Contains(GssNoCredentials));
}

TEST_F(Kerberos, TheStrongestSecurityLayerOnOfferIsChosen) {
    ASSERT_EQ(client.setServicePrincipalName("MSSQLSvc/localhost:1433"), Status::Ok);
    GssAcceptor server("kerberos");
    ASSERT_EQ(server.authenticate(client), "alice@VANTOREL.TEST");
    const auto replyTo = [&](std::string_view offer, std::size_t room = 1000) {
        const auto token = bytesFromHex(server.ask("wrap", bytesFromHex(offer)));
        std::size_t length = 0;
        return failed(client.hiveFinalHandShake(token, ByteSpan(output).first(room), length))
                   ? "failed"
                   : server.ask("unwrap", ByteView(output).first(length));
    };
    EXPECT_EQ(replyTo("07010203"), "04010203");
    EXPECT_EQ(replyTo("03010203"), "02010203");
    EXPECT_EQ(replyTo("00010203"), "01010203");
    EXPECT_EQ(replyTo("070102"), "failed");
    EXPECT_EQ(replyTo("07010203", 4), "failed");
    EXPECT_THAT(errors.numbers(), ElementsAre(GssDefectiveToken, TokenDoesNotFit));
}

using GssServices = ErrorTest;

TEST_F(GssServices, NeedALibraryAndAPrincipal) {
    const auto service = ZoSecurityServices::createSecurityService(u"libabsent.so", ZoSecurityServicesType{2});
    SecurityStep step;
    EXPECT_EQ(service->setServicePrincipalName("service/host"), Status::Failed);
    EXPECT_EQ(service->getSecurityToken({}, {}, step), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(2733), NoServicePrincipal));
}

TEST_F(GssServices, StatusesBecomeMessages) {
    constexpr auto kerberosErrorWithoutText = static_cast<std::uint32_t>(-1765328384 + 3);
    const std::tuple<std::uint32_t, std::uint32_t, std::vector<MessageId>> cases[] = {
        {0, 5, {}},
        {1, 0, {}},
        {0x03010000, 0, {GssMalformedArgument, GssBadMechanism}},
        {0x04120000, 5, {GssOtherCallingError, GssNotMechanismName, GssMinorStatus}},
        {0x00130000, 5, {GssOtherRoutineError}},
        {0x000D0000, kerberosErrorWithoutText, {GssFailure, GssMinorStatus}},
    };
    for (const auto& [major, minor, messages] : cases) {
        errors.clear();
        EXPECT_EQ(succeeded(mapGSSReturn(major, minor)), messages.empty());
        EXPECT_EQ(errors.numbers(), messages);
    }
}

} // namespace
} // namespace vantorel::test
