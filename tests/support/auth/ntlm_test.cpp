#include "support/auth/messages.h"
#include "support/auth/ntlm_domain.h"
#include "support/auth/ntlm_responses.h"
#include "support/crypto/cipher_mapper.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/support/auth/gss_acceptor.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using Bytes = std::vector<std::byte>;
using enum AuthMessage;

// The CHALLENGE of MS-NLMP, section 4.2.4.3, and where its fields are.
const Bytes publishedChallenge = bytesFromHex(
    "4e544c4d53535000 02000000 0c000c0038000000 33828ae2 0123456789abcdef 0000000000000000 2400240044000000"
    "060070170000000f 530065007200760065007200"
    "02000c00 44006f006d00610069006e00 01000c00 530065007200760065007200 00000000");
constexpr std::size_t typeOffset = 8, flagsOffset = 20, revisionOffset = 55, attributesOffset = 68;

ZoMemoryBuffer clearBuffer(std::u16string_view text) {
    ZoMemoryBuffer buffer;
    EXPECT_EQ(buffer.len(text.size()), Status::Ok);
    std::copy(text.begin(), text.end(), buffer.writableText().begin());
    return buffer;
}

Bytes fieldAt(ByteView message, std::size_t offset) {
    const ByteView field = message.subspan(loadLittleEndian<std::uint32_t>(&message[offset + 4]),
                                           loadLittleEndian<std::uint16_t>(&message[offset]));
    return {field.begin(), field.end()};
}

class Ntlm : public ErrorTest {
protected:
    void initialize(std::u16string_view password, bool useV2, std::u16string_view domain = u"corp") {
        ASSERT_EQ(client.initialize(clearBuffer(u"alice"), clearBuffer(password), domain, u"ws1", useV2), Status::Ok);
    }

    /// Empty after a failure.
    Bytes tokenFor(ByteView input, std::size_t room = 200'000) {
        errors.clear();
        Bytes output(room);
        SecurityStep step;
        output.resize(succeeded(client.getSecurityToken(input, output, step)) ? step.outputLength : 0);
        return output;
    }

    ZoNTLMDomain client;
};

TEST_F(Ntlm, TheAcceptorTakesOnlyTheRightPassword) {
    const TemporaryDirectory directory;
    writeFile(directory.file("users"), "CORP:alice:Tiger-1\n");
    for (const auto& [password, verdict] : {std::pair{u"Tiger-1", "CORP\\alice"}, {u"tiger-1", "refused"}}) {
        initialize(password, true, u"CORP");
        GssAcceptor server("ntlm", {"NTLM_USER_FILE=" + directory.file("users")});
        EXPECT_EQ(server.authenticate(client), verdict) << errors.describe();
    }
}

TEST_F(Ntlm, ResponsesMatchThePublishedVectors) {
    // MS-NLMP, sections 4.2.3 and 4.2.4.
    ZoCipherCallMapper library;
    ASSERT_EQ(encryptorInitialize(library), Status::Ok);
    NTLMChallengeMessage challenge;
    ASSERT_EQ(challenge.parseBytes(publishedChallenge), Status::Ok);
    NtlmResponseInput input{u"User", u"Password", u"Domain", challenge.serverChallenge, challenge.targetInformation};
    input.clientChallenge.fill(std::byte{0xAA});
    input.exportedSessionKey.fill(std::byte{0x55});

    NtlmResponses responses;
    ASSERT_EQ(computeNtlmV1Responses(library, input, responses), Status::Ok);
    EXPECT_EQ(hexFromBytes(responses.lm), "aaaaaaaaaaaaaaaa" + std::string(32, '0'));
    EXPECT_EQ(hexFromBytes(responses.nt), "7537f803ae367128ca458204bde7caf81e97ed2683267232");
    NtlmSessionKey sessionKey{};
    const Bytes keyExchangeKey = bytesFromHex("eb93429a8bd952f8b89c55b87f475edc");
    ASSERT_EQ(library.rc4(keyExchangeKey, responses.encryptedSessionKey, sessionKey), Status::Ok);
    EXPECT_EQ(sessionKey, input.exportedSessionKey);

    ASSERT_EQ(computeNtlmV2Responses(library, input, responses), Status::Ok);
    EXPECT_EQ(hexFromBytes(responses.lm), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_THAT(hexFromBytes(responses.nt), testing::StartsWith("68cd0ab851e51c96aabc927bebef6a1c"));
    EXPECT_EQ(hexFromBytes(responses.encryptedSessionKey), "c5dad2544fc9799094ce1ce90bc9d03e");
}

TEST_F(Ntlm, TheNegotiateMessageHasItsNamesInUpperCase) {
    initialize(u"secret", false);
    EXPECT_EQ(tokenFor({}), bytesFromHex("4e544c4d53535000 01000000 b7b208e2 0800080028000000 0600060030000000"
                                         "0501280a0000000f 43004f0052005000 570053003100"));
    ZoStringW names;
    ASSERT_EQ(concatNegotiateFlags(0x80000401, names), Status::Ok);
    EXPECT_EQ(names.view(), u"NEGOTIATE_56|NEGOTIATE_UNICODE|");
}

TEST_F(Ntlm, OnlyAShortPasswordIsAnsweredWithVersionOne) {
    constexpr std::size_t lmField = 12, ntField = 20, keyField = 52, flagsField = 60;
    for (const auto& [length, useV2, ntSize] : {std::tuple{14, false, 24U}, {15, false, 84U}, {14, true, 84U}}) {
        initialize(std::u16string(length, u'x'), useV2);
        const Bytes first = tokenFor(publishedChallenge), second = tokenFor(publishedChallenge);
        EXPECT_EQ(fieldAt(first, ntField).size(), ntSize);
        EXPECT_EQ(loadLittleEndian<std::uint32_t>(&first.at(flagsField)), 0xE2888235);
        EXPECT_NE(fieldAt(first, lmField), fieldAt(second, lmField));
        EXPECT_NE(fieldAt(first, keyField), fieldAt(second, keyField));
    }
}

TEST_F(Ntlm, AnUnsuitableChallengeIsRefused) {
    const std::tuple<std::size_t, std::uint32_t, AuthMessage> flippedBits[] = {
        {0, 1, NtlmBadChallenge},
        {typeOffset, 1, NtlmBadChallenge},
        {revisionOffset, 1, NtlmBadChallenge},
        {16, 0xFFFFFF00, NtlmChallengeTruncated},
        {attributesOffset, 2 ^ 8, NtlmSingleHostData},
        {attributesOffset, 2 ^ 11, NtlmUnknownAttribute},
        {attributesOffset, 0xFF000000, NtlmChallengeTruncated},
        {flagsOffset, 0x40000000, NtlmNoKeyExchange},
        {flagsOffset, 0x20000000, NtlmNo128BitKeys},
        {flagsOffset, 0x00400000, NtlmLanManagerRequested},
        {flagsOffset, 0x00100000, NtlmIdentifyRequested},
        {flagsOffset, 0x00080000, NtlmNoSessionSecurity},
        {flagsOffset, 0x00000800, NtlmAnonymousRequested},
        {flagsOffset, 0x00000200, NtlmLanManagerRequested},
        {flagsOffset, 0x00000080, NtlmLanManagerRequested},
    };
    initialize(u"secret", false);
    for (const auto& [offset, bits, message] : flippedBits) {
        Bytes challenge = publishedChallenge;
        storeLittleEndian<std::uint32_t>(&challenge[offset],
                                         loadLittleEndian<std::uint32_t>(&challenge[offset]) ^ bits);
        EXPECT_TRUE(tokenFor(challenge).empty());
        EXPECT_THAT(errors.numbers(), ElementsAre(message)) << offset << " " << bits;
    }
    for (Bytes cut = publishedChallenge; cut.size() > 1;) {
        cut = Bytes(cut.begin(), cut.end() - 1);
        EXPECT_TRUE(tokenFor(cut).empty());
        EXPECT_THAT(errors.numbers(), ElementsAre(NtlmChallengeTruncated)) << cut.size();
    }
}

TEST_F(Ntlm, AMessageOrFieldThatDoesNotFitFails) {
    initialize(u"secret", true);
    for (const ByteView input : {ByteView(), ByteView(publishedChallenge)}) {
        for (const std::size_t room : {std::size_t{10}, tokenFor(input).size() - 1}) {
            EXPECT_TRUE(tokenFor(input, room).empty());
            EXPECT_THAT(errors.numbers(), ElementsAre(TokenDoesNotFit));
        }
    }
    initialize(u"secret", true, std::u16string(32768, u'd'));
    EXPECT_TRUE(tokenFor({}).empty());
    EXPECT_THAT(errors.numbers(), ElementsAre(TokenDoesNotFit));
}

TEST_F(Ntlm, EveryCredentialIsNeeded) {
    for (std::size_t missing = 0; missing < 4; ++missing) {
        std::array<std::u16string_view, 4> texts{u"alice", u"secret", u"corp", u"ws1"};
        texts[missing] = {};
        EXPECT_EQ(client.initialize(clearBuffer(texts[0]), clearBuffer(texts[1]), texts[2], texts[3], true),
                  Status::Failed);
    }
    EXPECT_THAT(errors.numbers(), ElementsAre(NtlmNoUser, NtlmNoPassword, NtlmNoDomain, NtlmNoWorkstation));
}

} // namespace
} // namespace vantorel::test
