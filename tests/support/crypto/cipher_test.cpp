/*
 * Checks the ciphers and digests against published vectors, the openssl command line tool and one
 * another. Small helpers key a cipher and pass a text through it into a new buffer of equal size.
 * A cipher carries its key, direction and chaining vector from call to call, so a test loads it
 * again where a run must start afresh, and leaves that out where the carried state is what it
 * examines.
 */
#include "support/crypto/des.h"
#include "support/crypto/digests.h"
#include "support/crypto/library_ciphers.h"
#include "support/crypto/messages.h"
#include "support/crypto/openssl_binding.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/child_process.h"
#include "tests/harness/hex.h"

#include <algorithm>

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using Bytes = std::vector<std::byte>;
using enum CipherDir;

// Three DES keys of 8 bytes in a row. The first 16 bytes serve as the key of the two-key form, all
// 24 as that of the three-key form.
const Bytes threeKeys = bytesFromHex("0123456789abcdef 23456789abcdef01 456789abcdef0123");
const Bytes desVector = bytesFromHex("1234567890abcdef");

// The sequence starts from zero on each call, so equal sizes give equal texts and a failure can be
// repeated. The unsigned arithmetic wraps by definition, and the shift skips the low bits, which
// repeat after short periods in such a generator.
Bytes sampleText(std::size_t size) {
    Bytes text(size);
    std::generate(text.begin(), text.end(),
                  [n = 0U]() mutable { return std::byte((n = n * 1103515245 + 12345) >> 16); });
    return text;
}

// Padding is off, so the output is as long as the input, and the text must consist of whole
// blocks. The vector is fixed to desVector; a cipher compared with this result has to be loaded
// with the same one. The output may contain zero bytes, hence the explicit size.
Bytes fromOpenSsl(const std::string& cipher, ByteView key, ByteView text) {
    const std::string out =
        run({"openssl", "enc", "-" + cipher, "-nopad", "-K", hexFromBytes(key), "-iv", hexFromBytes(desVector)}, {},
            charsOf(text));
    const ByteView bytes = bytesOf(out.data(), out.size());
    return {bytes.begin(), bytes.end()};
}

// A failed assertion leaves only this helper, and the calling test carries on with a cipher that
// is not fully loaded.
void load(ZoCrypto& cipher, ByteView key, ByteView vector, CipherDir direction) {
    ASSERT_EQ(cipher.SetKey(key, direction), Status::Ok);
    ASSERT_EQ(cipher.SetIV(vector), Status::Ok);
}

// Text and result are separate buffers, which is the case in which a chain continues into the next
// call.
Bytes encrypted(ZoCrypto& cipher, ByteView text) {
    Bytes out(text.size());
    EXPECT_EQ(cipher.EncryptData(text, out, text.size()), Status::Ok);
    return out;
}

Bytes decrypted(ZoCrypto& cipher, ByteView text) {
    Bytes out(text.size());
    EXPECT_EQ(cipher.DecryptData(text, out, text.size()), Status::Ok);
    return out;
}

using Ciphers = ErrorTest;

TEST_F(Ciphers, DesMatchesPublishedVectors) {
    const struct {
        const char *key, *vector, *plain, *cipher;
    } cases[] = {
        // NIST SP 800-17, then the same key with other parity bits, then the CBC example of FIPS 81.
        {"0101010101010101", "0000000000000000", "8000000000000000", "95f8a5e5dd31d900"},
        {"0000000000000000", "0000000000000000", "8000000000000000", "95f8a5e5dd31d900"},
        {"8001010101010101", "0000000000000000", "0000000000000000", "95a8d72813daa94d"},
        {"0123456789abcdef", "1234567890abcdef", "4e6f77206973207468652074696d6520666f7220616c6c20",
         "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
    };
    // The first three cases are a single block under a zero vector and say nothing about chaining.
    // The last has 24 bytes, so its second and third blocks come out right only if each is
    // combined with the cipher block before it.
    for (const auto& test : cases) {
        const Bytes key = bytesFromHex(test.key), vector = bytesFromHex(test.vector);
        DESwCBCEncryptor des;
        load(des, key, vector, Encrypt);
        EXPECT_EQ(hexFromBytes(encrypted(des, bytesFromHex(test.plain))), test.cipher);
        load(des, key, vector, Decrypt);
        EXPECT_EQ(hexFromBytes(decrypted(des, bytesFromHex(test.cipher))), test.plain);
        DESwCBCEncryptorOracle selfChaining;
        load(selfChaining, key, vector, Decrypt);
        EXPECT_EQ(hexFromBytes(decrypted(selfChaining, bytesFromHex(test.cipher))), test.plain);
    }
}

TEST_F(Ciphers, EveryTripleDesAgreesWithOpenSsl) {
    // Long enough to reach every entry of every S-box.
    const Bytes plain = sampleText(4096);
    // The strength counts 7 bits for each key byte, without the parity bit: 16 bytes give 112 and
    // 24 give 168.
    for (const auto& [strength, name, keySize] : {std::tuple{112, "des-ede-cbc", 16}, {168, "des-ede3-cbc", 24}}) {
        const ByteView key = ByteView(threeKeys).first(keySize);
        const Bytes expected = fromOpenSsl(name, key, plain);

        DES3EncryptorOracleE own;
        load(own.setCipherStrength(strength), key, desVector, Encrypt);
        EXPECT_EQ(encrypted(own, plain), expected);

        DES3EncryptorOracle reverse;
        reverse.setCipherStrength(strength);
        // No direction is passed here. Keyed this way, the object undoes the encryption, as the
        // next check shows.
        ASSERT_EQ(reverse.ResetKeyAndIV(key, desVector), Status::Ok);
        EXPECT_EQ(decrypted(reverse, expected), plain);

        DES3Encryptor library;
        ASSERT_EQ(library.setCipherStrength(strength).initialize(), Status::Ok);
        load(library, key, desVector, Encrypt);
        EXPECT_EQ(encrypted(library, plain), expected);
    }
}

TEST_F(Ciphers, OracleTripleDesTakesItsStageOrderFromHowItWasKeyed) {
    // With one block and a zero vector the chaining step changes nothing, so the results below
    // depend on the order of the DES stages alone.
    const Bytes zeros(8), plain = sampleText(8);
    DES3EncryptorOracle decryptingChain;
    load(decryptingChain, threeKeys, zeros, Decrypt);
    DES3EncryptorOracleE encryptingChain;
    load(encryptingChain, threeKeys, zeros, Encrypt);
    const Bytes cipher = encrypted(encryptingChain, plain);
    // Keyed through SetKey, the decrypting class runs the same stages as the encrypting one: it
    // turns the plain block into the cipher block instead of reversing it.
    EXPECT_EQ(decrypted(decryptingChain, plain), cipher);

    // The vector is set again so that this call also starts from zeros, whatever the encryption
    // above left behind. ResetKey then turns the stages round, and the same EncryptData call gives
    // the plain block back.
    ASSERT_EQ(encryptingChain.SetIV(zeros), Status::Ok);
    ASSERT_EQ(encryptingChain.ResetKey(threeKeys), Status::Ok);
    EXPECT_EQ(encrypted(encryptingChain, cipher), plain);
}

TEST_F(Ciphers, ACipherThatChainsByItselfIgnoresTheDirectionOfTheCall) {
    const Bytes plain = sampleText(24);
    DES3EncryptorOracleE cipher;
    load(cipher, threeKeys, desVector, Encrypt);
    // DecryptData encrypts here, because the cipher was loaded for encryption. No strength was set
    // either, and the result is that of the first two keys although three were given.
    EXPECT_EQ(decrypted(cipher, plain), fromOpenSsl("des-ede-cbc", ByteView(threeKeys).first(16), plain));
}

TEST_F(Ciphers, OnlyEncryptionBetweenTwoBuffersContinuesTheChain) {
    const Bytes plain = sampleText(32);
    const ByteView head = ByteView(plain).first(16), tail = ByteView(plain).last(16);
    DESwCBCEncryptor des;
    load(des, threeKeys, desVector, Encrypt);
    // The reference for all that follows: four blocks encrypted in one call.
    const Bytes whole = encrypted(des, plain);

    load(des, threeKeys, desVector, Encrypt);
    // This call moves the chain on to the second cipher block, where the tail further down has to
    // pick it up.
    EXPECT_EQ(encrypted(des, head), Bytes(whole.begin(), whole.begin() + 16));
    Bytes inPlace = plain, restarted(32);
    // Working in place starts from the loaded vector although the chain has moved on. The 29 bytes
    // are rounded up to four blocks, so 32 bytes of the buffer are changed.
    ASSERT_EQ(des.EncryptData(inPlace, inPlace, 29), Status::Ok);
    EXPECT_EQ(inPlace, whole) << "the partial last block is processed whole";
    ASSERT_EQ(des.ProcessString(plain, restarted, 32), Status::Ok);
    EXPECT_EQ(restarted, whole);
    // The tail still continues after the head, which shows that neither the call in place nor
    // ProcessString moved the chain.
    EXPECT_EQ(encrypted(des, tail), Bytes(whole.begin() + 16, whole.end()));

    load(des, threeKeys, desVector, Decrypt);
    const ByteSpan second = ByteSpan(inPlace).subspan(8);
    ASSERT_EQ(des.DecryptData(inPlace, inPlace, 8), Status::Ok);
    // DecryptMoreData goes on where DecryptData stopped, 8 + 24 = 32 bytes. It needs the first
    // cipher block for chaining, and that has already been overwritten in the buffer, so the
    // cipher must have kept it.
    ASSERT_EQ(des.DecryptMoreData(second, second, 24), Status::Ok);
    EXPECT_EQ(inPlace, plain);
}

TEST_F(Ciphers, NothingIsReadOrWrittenBeyondABuffer) {
    DESwCBCEncryptor des;
    load(des, threeKeys, desVector, Encrypt);
    Bytes out(8), tooShort(13);
    ASSERT_EQ(des.ProcessString("abc", out), Status::Ok);
    // The three characters are filled up with zeros to a block of 8. Both calls start from the
    // loaded vector, since ProcessString leaves the chain alone.
    EXPECT_EQ(out, encrypted(des, bytesFromHex("6162630000000000")));
    // 13 bytes would be rounded up to 16, more than this buffer holds, so the call is refused. The
    // 29 bytes in the test above were accepted because their buffer had room for 32.
    EXPECT_EQ(des.EncryptData(tooShort, tooShort, 13), Status::Failed);
    EXPECT_EQ(des.SetKey(Bytes(7), Encrypt), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(CryptoMessage::CipherRefused, CryptoMessage::CipherRefused));
}

TEST_F(Ciphers, AesMatchesPublishedVectors) {
    // NIST SP 800-38A, F.2.
    const Bytes vector = bytesFromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = bytesFromHex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51");
    const std::tuple<int, const char*, const char*> cases[] = {
        {128, "2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        {192, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"},
        {256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
    };
    for (const auto& [strength, key, cipher] : cases) {
        AESwCBCEncryptor aes;
        ASSERT_EQ(aes.setCipherStrength(strength).initialize(), Status::Ok) << errors.describe();
        load(aes, bytesFromHex(key), vector, Encrypt);
        // One block goes in per call, so the second half matches only if the chain is carried from
        // one call to the next.
        const std::string first = hexFromBytes(encrypted(aes, ByteView(plain).first(16)));
        EXPECT_EQ(first + hexFromBytes(encrypted(aes, ByteView(plain).last(16))), cipher);
        load(aes, bytesFromHex(key), vector, Decrypt);
        EXPECT_EQ(decrypted(aes, bytesFromHex(cipher)), plain);

        // With padding on, OpenSSL holds back a decrypted block until another one follows, as it
        // might be the padded end. The first plain block therefore appears in the place of the
        // second, and the first 16 bytes keep the zeros of the new buffer.
        aes.setPadding(true);
        EXPECT_EQ(hexFromBytes(decrypted(aes, bytesFromHex(cipher))),
                  std::string(32, '0') + hexFromBytes(ByteView(plain).first(16)));
    }
    EXPECT_TRUE(errors.empty()) << "a shipped library that is missing is no error";
}

TEST_F(Ciphers, ABlockThatTheLibraryRefusesIsAFailure) {
    Bytes block(16);
    AESwCBCEncryptor aes;
    // The key is set before any library is bound, and it has to survive initialize(), because the
    // encryption after it succeeds without another load.
    load(aes, Bytes(32), block, Encrypt);
    EXPECT_EQ(aes.EncryptData(block, block, 16), Status::Failed) << "unbound";
    ASSERT_EQ(aes.initialize(), Status::Ok);
    ASSERT_EQ(aes.EncryptData(block, block, 16), Status::Ok);
    EXPECT_EQ(aes.DecryptData(block, block, 16), Status::Failed) << "the other direction";
    EXPECT_THAT(errors.numbers(), ElementsAre(CryptoMessage::CipherRefused, CryptoMessage::CipherRefused));
}

TEST_F(Ciphers, Rc4ContinuesThePublishedKeyStream) {
    // RFC 6229.
    RC4Encryptor rc4;
    ASSERT_EQ(rc4.setCipherStrength(40).initialize(), Status::Ok);
    load(rc4, bytesFromHex("0102030405"), {}, Encrypt);
    // Encrypting zeros yields the key stream itself. The decryption that follows takes the next 11
    // bytes of the same stream, since RC4 applies one operation in both directions.
    EXPECT_EQ(hexFromBytes(encrypted(rc4, Bytes(5))), "b2396305f0");
    EXPECT_EQ(hexFromBytes(decrypted(rc4, Bytes(11))), "3dc027ccc3524a0a1118a8");
}

TEST_F(Ciphers, AConfiguredLibraryIsTheOnlyOneTried) {
    // The first name cannot be loaded at all. The second is the system's math library, which loads
    // but has no cipher functions, hence the other message. A single message each time shows that
    // no further library was tried.
    for (const auto& [name, message] : {std::pair{"libabsent.so", 2733}, {"libm.so.6", 2734}}) {
        errors.clear();
        AESwCBCEncryptor aes;
        aes.setCryptoLibName(name);
        EXPECT_EQ(aes.getCipherMapper(), nullptr);
        EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(message)));
    }
    // The result takes the first two letters and the digits of the name; a trailing r makes no
    // difference.
    EXPECT_EQ(shippedOpenSslName("ABxyz27"), "libABssl27.so");
    EXPECT_EQ(shippedOpenSslName("ABxyz27r"), "libABssl27.so");
}

using Digests = ErrorTest;

TEST_F(Digests, LibraryDigestsMatchPublishedVectors) {
    ZoCipherCallMapper library;
    ASSERT_EQ(encryptorInitialize(library), Status::Ok);
    const ByteView abc = bytesOf("abc", 3);
    std::array<std::byte, 20> sha1{};
    ASSERT_EQ(library.sha1(abc, sha1), Status::Ok);
    EXPECT_EQ(hexFromBytes(sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    std::array<std::byte, 32> sha256{};
    ASSERT_EQ(library.sha256(abc, sha256), Status::Ok);
    EXPECT_EQ(hexFromBytes(sha256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_EQ(library.hmacSha256(bytesOf("Jefe", 4), bytesOf("what do ya want for nothing?", 28), sha256), Status::Ok);
    EXPECT_EQ(hexFromBytes(sha256), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST_F(Digests, OwnMd5AgreesWithTheLibraryAroundEveryBlockBoundary) {
    EXPECT_EQ(hexFromBytes(MD5(bytesOf("abc", 3), 24)), "900150983cd24fb0d6963f7d28e17f72");
    ZoCipherCallMapper library;
    ASSERT_EQ(encryptorInitialize(library), Status::Ok);
    const Bytes text = sampleText(130);
    // Sizes 0 to 130 cross the block ends at 64 and 128, and also 55/56 and 119/120, where the
    // length field stops fitting behind the text and the padding needs another block.
    for (std::uint32_t size = 0; size <= text.size(); ++size) {
        Md5Digest expected{};
        ASSERT_EQ(library.md5(ByteView(text).first(size), expected), Status::Ok);
        EXPECT_EQ(MD5(text, size * 8), expected) << size;
    }
    // The length counts bits, so 11 bits are the first byte and the top three bits of the second.
    // bf and a0 both begin with 101 and agree; 80 begins with 100 and differs.
    EXPECT_EQ(MD5(bytesFromHex("ffbf"), 11), MD5(bytesFromHex("ffa0"), 11));
    EXPECT_NE(MD5(bytesFromHex("ffa0"), 11), MD5(bytesFromHex("ff80"), 11));
}

TEST_F(Digests, Crc32GivesItsCheckValueInTwoPieces) {
    // The caller supplies the start value and the final inversion, so a running value can be
    // passed from piece to piece.
    EXPECT_EQ(~updateCRC32(updateCRC32(0xFFFFFFFF, bytesOf("1234", 4)), bytesOf("56789", 5)), 0xCBF43926);
}

} // namespace
} // namespace vantorel::test
