#include "oracle/logon/session_keys.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel {
namespace {

using test::bytesFromHex;
using test::hexFromBytes;
using ::testing::HasSubstr;

class SessionKeys : public test::ErrorTest {};

SecretBytes secret(std::string_view hex) {
    const auto bytes = bytesFromHex(hex);
    return {bytes.begin(), bytes.end()};
}

TEST_F(SessionKeys, Aes192AgreesWithPublishedVector) {
    // FIPS-197, appendix C.2.
    SecretBytes out;
    ASSERT_EQ(aesCbc(secret("000102030405060708090a0b0c0d0e0f1011121314151617"),
                     secret("00112233445566778899aabbccddeeff"), CipherDir::Encrypt, false, out),
              Status::Ok)
        << errors.describe();
    EXPECT_EQ(hexFromBytes(out), "dda97ca4864cdfe06eaf70a0ec0d7191");
}

TEST_F(SessionKeys, Pkcs5PaddingAddsAndDrops) {
    const SecretBytes key = secret("000102030405060708090a0b0c0d0e0f1011121314151617");
    for (const std::size_t length : {40u, 32u}) {
        const SecretBytes plain(length, std::byte{0x5A});
        SecretBytes sealed;
        ASSERT_EQ(aesCbc(key, plain, CipherDir::Encrypt, true, sealed), Status::Ok);
        EXPECT_EQ(sealed.size(), 48u);
        SecretBytes raw;
        ASSERT_EQ(aesCbc(key, sealed, CipherDir::Decrypt, false, raw), Status::Ok);
        const auto pad = static_cast<std::byte>(48 - length);
        EXPECT_EQ(raw.back(), pad);
        SecretBytes opened;
        ASSERT_EQ(aesCbc(key, sealed, CipherDir::Decrypt, true, opened), Status::Ok);
        EXPECT_EQ(opened, plain);
    }
    SecretBytes out;
    EXPECT_EQ(aesCbc(key, SecretBytes(33), CipherDir::Decrypt, true, out), Status::Failed);
    EXPECT_THAT(errors.texts().back(), HasSubstr("Version_11_AuthenticationHelper::b0"));
}

// Two session keys of real servers, published with the password that opens them.
TEST_F(SessionKeys, PublishedVersion11SessionKeysOpenOnlyWithTheirPassword) {
    struct Case {
        std::string_view sessionKey;
        std::string_view salt;
        std::u16string_view password;
    };
    const Case cases[] = {
        {"566499330E8896301A1D2711EFB59E756D41AF7A550488D82FE7C8A418E5BE08B4052C0DC404A805C1D7D43FE3350873",
         "4F739806EBC1D7742BC6", u"password"},
        {"22E8FA41826608560F0B2A713724689F3D28640577B511B9C36178418C138210D820F7800C14C579D5094F4BBB0E0EBD",
         "A0F9FC5E0D992692AA35", u"123456"},
    };
    for (const Case& c : cases) {
        for (const std::u16string_view password : {c.password, std::u16string_view(u"wrong")}) {
            SecretBytes key;
            ASSERT_EQ(verifierPasswordKey(6949, c.salt, u"SCOTT", password, key), Status::Ok) << errors.describe();
            ASSERT_EQ(key.size(), 24u);
            SecretBytes raw;
            ASSERT_EQ(aesCbc(key, secret(c.sessionKey), CipherDir::Decrypt, false, raw), Status::Ok);
            ASSERT_EQ(raw.size(), 48u);
            const bool padded = hexFromBytes(std::span(raw).last(8)) == "0808080808080808";
            EXPECT_EQ(padded, password == c.password);
        }
    }
}

struct VerifierCase {
    std::int32_t type;
    std::size_t serverPart;
    std::string_view partCipher;
    std::size_t keyLength;
    std::size_t sessionKeyCharacters;
};

// Plays the server: encrypts its part, takes the client's answer apart, and recovers the password.
TEST_F(SessionKeys, ServerRecoversPasswordFromAnswer) {
    const VerifierCase cases[] = {
        {2361, 32, aesNoPadding, 16, 64},
        {6949, 40, aesPkcs5Padding, 24, 96},
    };
    const std::string_view salt = "4F739806EBC1D7742BC6";
    for (const VerifierCase& c : cases) {
        for (const std::string_view password : {"tiger", "sixteen-bytes-pw", "a-password-of-twenty"}) {
            const std::u16string widePassword(password.begin(), password.end());
            SecretBytes key;
            ASSERT_EQ(verifierPasswordKey(c.type, salt, u"SCOTT", widePassword, key), Status::Ok);
            const SecretBytes serverPart(c.serverPart, std::byte{0x33});
            SecretBytes sealed;
            ASSERT_EQ(encryptSessionData(c.partCipher, key, serverPart, sealed), Status::Ok);
            std::string serverKey;
            for (const char digit : hexFromBytes(sealed)) {
                serverKey += static_cast<char>(std::toupper(digit));
            }

            SessionKeyAnswer answer;
            ASSERT_EQ(concatKeys(c.type, salt, u"SCOTT", widePassword, bytesOf(password), serverKey, answer),
                      Status::Ok)
                << errors.describe();
            ASSERT_EQ(answer.sessionKey.size(), c.sessionKeyCharacters);
            const std::size_t m = (16 + password.size()) / 16 * 16 + 16;
            ASSERT_EQ(answer.password.size(), 2 * m);

            SecretBytes clientPart;
            ASSERT_EQ(decryptServerKey(c.partCipher, key, answer.sessionKey, clientPart), Status::Ok);
            const SecretBytes combined = combineSessionKeys(c.type, serverPart, serverPart.size() - c.keyLength,
                                                            clientPart, clientPart.size() - c.keyLength);
            ASSERT_EQ(combined.size(), c.keyLength);
            SecretBytes proof;
            ASSERT_EQ(decryptServerKey(aesPkcs5Padding, combined, answer.password, proof), Status::Ok);
            ASSERT_EQ(proof.size(), 16 + password.size());
            EXPECT_EQ(charsOf(std::span(proof).subspan(16)), password);
        }
    }
}

TEST_F(SessionKeys, ShortServerPartAndUnknownVerifierFail) {
    SecretBytes key;
    ASSERT_EQ(verifierPasswordKey(6949, "A0F9FC5E0D992692AA35", u"SCOTT", u"123456", key), Status::Ok);
    SecretBytes sealed;
    ASSERT_EQ(encryptSessionData(aesPkcs5Padding, key, SecretBytes(8, std::byte{1}), sealed), Status::Ok);
    std::string serverKey = hexFromBytes(sealed);
    SessionKeyAnswer answer;
    EXPECT_EQ(concatKeys(6949, "A0F9FC5E0D992692AA35", u"SCOTT", u"123456", bytesOf(std::string_view("123456")),
                         serverKey, answer),
              Status::Failed);
    EXPECT_THAT(errors.texts().back(), HasSubstr("concatKeys: wrong # of bytes"));
    EXPECT_EQ(errors.states().back(), "HY000");

    EXPECT_EQ(concatKeys(1234, "", u"SCOTT", u"x", {}, serverKey, answer), Status::Failed);
    EXPECT_THAT(errors.texts().back(), HasSubstr("Invalid verifierType"));
    EXPECT_TRUE(answer.sessionKey.empty());
}

} // namespace
} // namespace vantorel
