#include "oracle/logon/logon_des.h"
#include "oracle/logon/password_verifier.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using test::bytesFromHex;
using test::hexFromBytes;

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(LogonDes, PublishedBlockVectorHoldsBothWays) {
    // The worked example of FIPS 81: key 0123456789ABCDEF, "Now is t".
    const auto key = bytesFromHex("0123456789ABCDEF");
    auto block = bytesFromHex("4E6F772069732074");
    TTCEncrypt des;
    des.setKey(key);
    des.encryptFirstBlock(block);
    EXPECT_EQ(hexFromBytes(block), "3fa40e8a984d4815");
    TTCEncrypt::decryptFirstBlockWithKey(key, block);
    EXPECT_EQ(hexFromBytes(block), "4e6f772069732074");
}

TEST(LogonDes, CbcChainsWholeBlocksFromZeroVector) {
    const auto key = bytesFromHex("0123456789ABCDEF");
    TTCEncrypt des;
    des.setKey(key);
    const auto plain = bytesFromHex("4E6F772069732074 68652074696D6520 01020304");
    const SecretBytes full = des.cbcEncrypt(plain, false);
    ASSERT_EQ(full.size(), 20u);
    // The second block is DES of the first ciphertext block XOR the second plaintext block.
    auto second = std::vector<std::byte>(plain.begin() + 8, plain.begin() + 16);
    for (std::size_t i = 0; i < 8; ++i) {
        second[i] ^= full[i];
    }
    des.encryptFirstBlock(second);
    EXPECT_EQ(hexFromBytes(std::span(full).subspan(8, 8)), hexFromBytes(second));
    EXPECT_EQ(hexFromBytes(std::span(full).subspan(16)), "00000000");
    EXPECT_EQ(hexFromBytes(des.cbcEncrypt(plain, true)), hexFromBytes(second));

    EXPECT_EQ(hexFromBytes(des.cbcEncrypt(bytesFromHex("010203"), false)), "000000");
    EXPECT_EQ(hexFromBytes(des.cbcEncrypt(bytesFromHex("010203"), true)), "0000000000000000");
}

TEST(PasswordVerifier, PublishedScottTigerVerifier) {
    EXPECT_EQ(upper(hexFromBytes(passwordHash(u"SCOTT", u"TIGER", false))), "F894844C34402B67");
    // Both are upper-cased first, with folding or without.
    EXPECT_EQ(upper(hexFromBytes(passwordHash(u"scott", u"tiger", true))), "F894844C34402B67");
}

TEST(PasswordVerifier, HashInputUnitsAndLengths) {
    struct Case {
        std::u16string user;
        std::u16string password;
        bool fold;
        std::string expected;
    };
    const Case cases[] = {
        {u"abc", u"defgh", false, "00410042004300440045004600470048"},
        {u"ab", u"cde", false, "00410042004300440045000000000000"},
        {u"a", u"", false, "0041000000000000"},
        {u"\u3042", u"", false, "003f000000000000"},
        {u"\u00c0", u"", true, "0041000000000000"},
        {u"\u00e9", u"", true, "0045000000000000"},
        {u"\u00e9", u"", false, "013f000000000000"},
        // A character that the tables do not hold is sent as '?'.
        {u"\u0101", u"", true, "003f000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexFromBytes(verifierInput(c.user, c.password, c.fold)), c.expected);
    }
    EXPECT_EQ(verifierInput(u"abc", u"defgh", false).size(), 16u);
    EXPECT_EQ(verifierInput(u"abcd", u"efgh", false).size(), 16u);
    EXPECT_EQ(verifierInput(u"a", u"", false).size(), 8u);
}

TEST(PasswordVerifier, SessionKeyNeedsWholeBlock) {
    const PasswordVerifier verifier = passwordHash(u"SCOTT", u"TIGER", false);
    const SecretBytes eight = decryptSessionKey(verifier, "0123456789ABCDEF");
    ASSERT_EQ(eight.size(), 8u);
    auto expected = bytesFromHex("0123456789ABCDEF");
    TTCEncrypt::decryptFirstBlockWithKey(verifier, expected);
    EXPECT_EQ(hexFromBytes(eight), hexFromBytes(expected));

    const SecretBytes sixteen = decryptSessionKey(verifier, "0123456789ABCDEFfedcba9876543210a");
    ASSERT_EQ(sixteen.size(), 16u);
    EXPECT_EQ(hexFromBytes(std::span(sixteen).first(8)), hexFromBytes(expected));
    EXPECT_EQ(hexFromBytes(std::span(sixteen).subspan(8)), "fedcba9876543210");

    EXPECT_TRUE(decryptSessionKey(verifier, "0123456789ABCDE").empty());
    EXPECT_TRUE(decryptSessionKey(verifier, "").empty());
    EXPECT_EQ(TTCUCDEncrypt::hexDigitValue('g'), 0x67);
}

TEST(PasswordVerifier, EncryptedPasswordPaddingAndDigit) {
    struct Case {
        PasswordPadding padding;
        std::size_t length;
        std::size_t characters;
        char digit;
    };
    const Case cases[] = {
        {PasswordPadding::ToBlock, 8, 17, '0'},
        {PasswordPadding::ToBlock, 9, 33, '7'},
        {PasswordPadding::AlwaysSome, 8, 33, '8'},
        {PasswordPadding::AlwaysSome, 3, 17, '5'},
    };
    const auto key = bytesFromHex("0123456789ABCDEF");
    for (const Case& c : cases) {
        const std::string password(c.length, 'p');
        const SecretText text = encryptPassword(bytesOf(std::string_view(password)), key, c.padding);
        ASSERT_EQ(text.size(), c.characters);
        EXPECT_EQ(text.back(), c.digit);
        // The server decrypts the first block back to the password's start.
        auto first = bytesFromHex(std::string_view(text).substr(0, 16));
        TTCEncrypt::decryptFirstBlockWithKey(key, first);
        EXPECT_EQ(static_cast<char>(first[0]), 'p');
    }
}

} // namespace
} // namespace vantorel
