#include "support/auth/credential_cache.h"
#include "support/auth/messages.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/kerberos_realm.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using enum AuthMessage;

// No current KDC issues DES keys, so the caches that hold one are made here.

std::string number(std::uint32_t value, std::size_t size = 4) {
    std::string bytes(4, '\0');
    storeBigEndian<std::uint32_t>(bytes.data(), value);
    return bytes.substr(4 - size);
}

std::string counted(const std::string& bytes) {
    return number(static_cast<std::uint32_t>(bytes.size())) + bytes;
}

struct Ticket {
    std::vector<std::string> client{"alice"};
    std::vector<std::string> server{"krbtgt", "REALM"};
    std::uint16_t keyType = 3;
    std::string key = "12345678";
    std::uint32_t flags = 0;
};

std::string cacheOf(const std::vector<Ticket>& tickets, char version = 4,
                    const std::vector<std::string>& user = {"alice"}) {
    const auto principal = [version](const std::vector<std::string>& components) {
        std::string bytes = version >= 2 ? number(1) : "";
        bytes += number(static_cast<std::uint32_t>(components.size())) + counted("REALM");
        for (const std::string& component : components) {
            bytes += counted(component);
        }
        return bytes;
    };
    std::string cache = std::string{5, version} + (version == 4 ? number(3, 2) + "abc" : "") + principal(user);
    for (const Ticket& ticket : tickets) {
        const std::string oneAddress = number(1) + number(2, 2) + counted("addr");
        cache += principal(ticket.client) + principal(ticket.server) + number(ticket.keyType, 2) +
                 (version == 3 ? number(ticket.keyType, 2) : "") + counted(ticket.key) + number(11) + number(12) +
                 number(13) + number(14) + '\0' + number(ticket.flags) + oneAddress + number(0) + counted("ticket") +
                 counted("");
    }
    return cache;
}

class CredentialCache : public ErrorTest {
protected:
    void open(const std::string& contents) {
        errors.clear();
        writeFile(directory.file("cache"), contents);
        ASSERT_EQ(cache.init(directory.file("cache")), Status::Ok);
    }

    TemporaryDirectory directory;
    ZoCredCache cache;
    TicketGrantingTicket granting;
    KerberosSessionKey session;
};

TEST_F(CredentialCache, FindsTheTicketThatKinitWroteAndSeesTheNextLogin) {
    KerberosRealm realm;
    realm.logIn("alice");
    ASSERT_EQ(cache.init(realm.credentialCache()), Status::Ok);
    EXPECT_EQ(cache.getTicketGrantingTicket(granting), Status::Failed);
    ASSERT_THAT(errors.numbers(), ElementsAre(CacheKeyNotDes));
    EXPECT_THAT(errors.texts().front(), HasSubstr("has type aes256-cts-hmac-sha1-96"));

    errors.clear();
    realm.logIn("bob");
    EXPECT_EQ(cache.getSessionKey("alice", realm.name, 0, session), Status::Failed);
    EXPECT_EQ(cache.getSessionKey("bob", realm.name, 18, session), Status::Failed);
    ASSERT_THAT(errors.numbers(), ElementsAre(CacheLacksName, CacheKeyLength));
    EXPECT_THAT(errors.texts().back(), HasSubstr("has 32"));
}

TEST_F(CredentialCache, ReadsEveryVersion) {
    for (const char version : {1, 2, 3, 4}) {
        open(cacheOf({{}}, version));
        ASSERT_EQ(cache.getTicketGrantingTicket(granting), Status::Ok) << errors.describe();
        EXPECT_EQ(granting.name + "@" + granting.realm, "alice@REALM");
        EXPECT_EQ(charsOf(granting.ticket), "ticket");
        EXPECT_EQ(charsOf(granting.sessionKey.key), "12345678");
        EXPECT_EQ(granting.sessionKey.endTime, 13U);
    }
}

TEST_F(CredentialCache, ACacheCutAnywhereIsAnError) {
    const std::string whole = cacheOf({{}});
    for (std::size_t size = 0; size < whole.size(); ++size) {
        open(whole.substr(0, size));
        EXPECT_EQ(cache.getTicketGrantingTicket(granting), Status::Failed);
        EXPECT_THAT(errors.numbers(), ElementsAre(CacheTruncated)) << size;
    }
}

TEST_F(CredentialCache, AnUnsuitableFirstTicketIsRefused) {
    const std::pair<std::string, AuthMessage> cases[] = {
        {"not a cache", NotACredentialCache},
        {cacheOf({{}}, 4, {"alice", "admin"}), CacheDefaultPrincipalShape},
        {cacheOf({{.server = {"krbtgt"}}}), CachePrincipalShape},
        {cacheOf({{.client = {"bob"}}}), CacheLacksGrantingTicket},
        {cacheOf({{.server = {"oracle", "host"}}, {}}), CacheLacksGrantingTicket},
        {cacheOf({{.key = "short"}}), CacheKeyLength},
        {cacheOf({{.flags = 0x00800000}}), CacheTicketRenewable},
    };
    for (const auto& [contents, message] : cases) {
        open(contents);
        EXPECT_EQ(cache.getTicketGrantingTicket(granting), Status::Failed);
        EXPECT_THAT(errors.numbers(), ElementsAre(message));
    }
    EXPECT_EQ(cache.init(directory.file("absent")), Status::Failed);
}

TEST_F(CredentialCache, ASessionKeyIsChosenByServiceAndType) {
    open(cacheOf({{},
                  {.server = {"oracle", "host"}, .keyType = 1, .key = "firstkey"},
                  {.server = {"oracle", "host"}, .keyType = 3, .key = "laterkey"}}));
    for (const auto& [type, key] : {std::pair<std::uint16_t, const char*>{0, "firstkey"}, {3, "laterkey"}}) {
        ASSERT_EQ(cache.getSessionKey("alice", "host", type, session), Status::Ok);
        EXPECT_EQ(charsOf(session.key), key);
    }
    EXPECT_EQ(cache.getSessionKey("alice", "host", 99, session), Status::Failed);
    EXPECT_EQ(cache.getSessionKey("alice", "other", 0, session), Status::Failed);
    ASSERT_THAT(errors.numbers(), ElementsAre(CacheOtherKeyType, CacheLacksName));
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("type 99"), HasSubstr("'other'")));
}

} // namespace
} // namespace vantorel::test
