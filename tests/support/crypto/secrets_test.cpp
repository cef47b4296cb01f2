/*
 * Checks the scrambler for stored texts and the buffer that keeps a secret encrypted in memory.
 * The scrambler works in place on narrow or wide text and is pinned to fixed results as well as to
 * round trips. A buffer is filled with set or init, gives its text back only after being
 * initialized from an encrypted one with the key, and refuses calls that do not suit its state.
 */
#include "support/crypto/memory_buffer.h"
#include "support/crypto/messages.h"
#include "support/crypto/scrambler.h"
#include "support/crypto/scrambler_key.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"

namespace vantorel::test {
namespace {

// The text is taken by value, so the caller's copy stays unscrambled for comparison. The key is
// optional.
template <typename Text, typename... Key>
Text scrambled(Text text, ScrambleType type, Key... key) {
    encrypt(std::span(text), type, key...);
    return text;
}

template <typename Text>
void expectRoundTrips(const Text& longest) {
    for (const auto type : {ScrambleType::Invert, ScrambleType::InvertExceptLineFeeds, ScrambleType::Keyed}) {
        for (std::size_t length = 0; length <= longest.size(); ++length) {
            Text text = scrambled(longest.substr(0, length), type);
            decrypt(std::span(text), type);
            EXPECT_EQ(text, longest.substr(0, length));
        }
    }
}

// Stored data sources depend on these values, which a separate implementation of the mix computed.
TEST(Scrambler, KeepsItsStoredForm) {
    const std::string narrow = scrambled(std::string("tiger"), ScrambleType::Keyed, "abcd");
    EXPECT_EQ(hexFromBytes(std::as_bytes(std::span(narrow))), "1d555ae785");
    const std::u16string wide = scrambled(std::u16string(u"tig€r"), ScrambleType::Keyed, u"abcd");
    EXPECT_EQ(hexFromBytes(std::as_bytes(std::span(wide))), "3c3514fc076ede3ffc22");
    // For a single character the result equals character xor key: 0x41 xor 0x61 = 0x20, a space.
    EXPECT_EQ(scrambled(std::string("A"), ScrambleType::Keyed, "a"), " ");
    EXPECT_EQ(scrambled(std::string("a\n"), ScrambleType::Invert), "\x9e\xf5");
    EXPECT_EQ(scrambled(std::string("a\n"), ScrambleType::InvertExceptLineFeeds), "\x9e\n");
    // An unknown type leaves the text as it is.
    EXPECT_EQ(scrambled(std::string("a\n"), ScrambleType{4}), "a\n");
}

TEST(Scrambler, AShortKeyLiesOverTheDefaultKey) {
    // The short key replaces the default one including its terminator, so positions 0 and 1 change
    // while 2 and 3 keep their default characters.
    const std::u16string whole{u'x', 0, defaultScramblerKey[2], defaultScramblerKey[3]};
    const std::u16string text = u"tiger";
    EXPECT_EQ(scrambled(text, ScrambleType::Keyed, u"x"), scrambled(text, ScrambleType::Keyed, whole));
}

TEST(Scrambler, RestoresTextOfEveryLength) {
    expectRoundTrips(std::string("p\xe4ss\nword"));
    expectRoundTrips(std::u16string(u"p€ss\nword"));
}

class SecretBuffer : public ErrorTest {
protected:
    const MemoryBufferKey key = loadUnaligned<MemoryBufferKey>("\1\2\3\4\5\6\7\10");
    ZoMemoryBuffer stored, clear;
};

TEST_F(SecretBuffer, HoldsTheTextUnderDesCbc) {
    ASSERT_EQ(stored.set(u"tiger", key), Status::Ok);
    // Five characters and the terminator take 12 bytes, filled up to two DES blocks of 8.
    EXPECT_EQ(hexFromBytes(stored.encryptedBytes()), "29554f1533a1a0fb6cde44e06c188cea");
    EXPECT_EQ(stored.text(), u"");
}

TEST_F(SecretBuffer, GivesBackATerminatedTextOfEveryLength) {
    for (std::u16string text = u"pass€word";; text.pop_back()) {
        ZoMemoryBuffer copy;
        ASSERT_EQ(stored.set(text, key), Status::Ok);
        ASSERT_EQ(copy.init(stored), Status::Ok);
        ASSERT_EQ(clear.init(copy, key), Status::Ok);
        EXPECT_EQ(clear.text(), text);
        // Comparing from the pointer reads up to the terminator, which the comparison of views
        // cannot check.
        EXPECT_EQ(clear.text().data(), text);
        // A wrong key is not reported, but the noise it produces still ends in a terminator.
        ASSERT_EQ(clear.init(copy, MemoryBufferKey{}), Status::Ok);
        EXPECT_EQ(clear.text().data()[text.size()], 0) << "under a wrong key";
        if (text.empty()) {
            // pop_back on an empty string is undefined, so the loop has to end here.
            break;
        }
    }
}

TEST_F(SecretBuffer, TheWrongStateIsRefusedAndChangesNothing) {
    ASSERT_EQ(clear.len(3), Status::Ok);
    std::u16string_view(u"abc").copy(clear.writableText().data(), 3);
    clear.truncate(2);
    // The three refusals: storing over clear text, copying clear text without a key, and
    // decrypting a source that is not encrypted. Each posts one message.
    EXPECT_EQ(clear.set(u"other", key), Status::Failed);
    EXPECT_EQ(stored.init(clear), Status::Failed);
    EXPECT_EQ(stored.init(clear, key), Status::Failed);
    EXPECT_EQ(clear.text().data(), std::u16string(u"ab"));
    EXPECT_TRUE(stored.isEncrypted());
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>(3, CryptoMessage::SecretInWrongState));
}

} // namespace
} // namespace vantorel::test
