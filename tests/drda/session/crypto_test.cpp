/*
 * Checks key agreement, the ciphers built on it and the protected storage of a communication's own
 * secrets. The cipher tests pair two parties that swap public values, then encrypt with one and
 * decrypt with the other, either directly or through a chain framed by the write buffer and parsed
 * again by the read buffer. The storage tests need no server, since they use only the
 * communication's own state. The last test works in a child process, whose exit code carries the
 * result back.
 */
#include "drda/session/communication.h"
#include "drda/session/crypto.h"
#include "drda/session/socket.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"
#include "tests/drda/wire/scripted_line.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/no_random_source.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace vantorel::test {
namespace {

class CryptoTest : public ErrorTest {};

/// Two parties that agreed on a key.
struct AgreedPair {
    // The checks are EXPECT, as gtest's ASSERT macros cannot be used in a constructor. A failed
    // exchange therefore marks the test as failed, but its body still runs.
    explicit AgreedPair(EncryptionAlgorithm algorithm)
        : client(DrdaCrypto::create(algorithm)), server(DrdaCrypto::create(algorithm)) {
        std::vector<std::byte> clientValue;
        std::vector<std::byte> serverValue;
        EXPECT_EQ(client->getClientPublicValue(clientValue), Status::Ok);
        EXPECT_EQ(server->getClientPublicValue(serverValue), Status::Ok);
        // Both public values must be drawn before either is handed over. Asking a side for its
        // value again would draw a new private value, and the two secrets would no longer match.
        EXPECT_EQ(client->setServerPublicValue(serverValue), Status::Ok);
        EXPECT_EQ(server->setServerPublicValue(clientValue), Status::Ok);
        clientPublic = clientValue;
        serverPublic = serverValue;
    }
    std::unique_ptr<DrdaCrypto> client;
    std::unique_ptr<DrdaCrypto> server;
    std::vector<std::byte> clientPublic;
    std::vector<std::byte> serverPublic;
};

TEST_F(CryptoTest, BothSidesDeriveTheSameKey) {
    for (const auto algorithm : {EncryptionAlgorithm::Des, EncryptionAlgorithm::Aes}) {
        AgreedPair pair(algorithm);
        EXPECT_EQ(pair.clientPublic.size(), algorithm == EncryptionAlgorithm::Aes ? 64u : 32u);
        const std::vector<std::byte> vector(pair.client->blockSize(), std::byte{7});
        const auto plain = bytesFromHex("000102030405060708090a0b0c0d0e0f");
        std::vector<std::byte> sealed;
        ASSERT_EQ(pair.client->encrypt(vector, plain, sealed), Status::Ok);
        // The plain text is 16 bytes, already whole blocks for both algorithms, so padding adds
        // one full block: 24 bytes for DES and 32 for AES.
        EXPECT_EQ(sealed.size(), plain.size() + pair.client->blockSize());
        std::vector<std::byte> opened;
        ASSERT_EQ(pair.server->decrypt(vector, sealed, opened), Status::Ok);
        // Cutting to the known length leaves any padding out of the comparison.
        opened.resize(plain.size());
        EXPECT_EQ(opened, plain);
    }
}

TEST_F(CryptoTest, PaddingRoundsUpToWholeBlocks) {
    AgreedPair pair(EncryptionAlgorithm::Des);
    const std::vector<std::byte> vector(8);
    std::vector<std::byte> sealed;
    ASSERT_EQ(pair.client->encrypt(vector, std::vector<std::byte>(13), sealed), Status::Ok);
    // 13 bytes take 3 of padding to reach 16, while 16 bytes take a full block of 8 to reach 24.
    // The output vector is reused, so the second size also shows that encrypt replaces the old
    // content; appending would give 40.
    EXPECT_EQ(sealed.size(), 16u);
    ASSERT_EQ(pair.client->encrypt(vector, std::vector<std::byte>(16), sealed), Status::Ok);
    EXPECT_EQ(sealed.size(), 24u);
}

TEST_F(CryptoTest, ValuesOutsideTheGroupAreRefused) {
    auto crypto = DrdaCrypto::create(EncryptionAlgorithm::Des);
    std::vector<std::byte> own;
    ASSERT_EQ(crypto->getClientPublicValue(own), Status::Ok);
    std::vector<std::byte> one(32);
    // The value is read with its most significant byte first, so this is the number 1, which would
    // make the shared secret 1 whatever the private value is.
    one.back() = std::byte{1};
    EXPECT_EQ(crypto->setServerPublicValue(one), Status::Failed);
    // All bits set is the largest 32-byte number, so it cannot lie below a 32-byte modulus. The
    // next value is refused for its length of 31 bytes.
    EXPECT_EQ(crypto->setServerPublicValue(std::vector<std::byte>(32, std::byte{0xFF})), Status::Failed);
    EXPECT_EQ(crypto->setServerPublicValue(std::vector<std::byte>(31, std::byte{0x11})), Status::Failed);
    EXPECT_FALSE(crypto->hasSharedSecret());
    // Two key pairs differ: the private value is drawn anew.
    std::vector<std::byte> again;
    ASSERT_EQ(crypto->getClientPublicValue(again), Status::Ok);
    EXPECT_NE(own, again);
}

/// The server's side of encrypted data: the vector comes from its own public value.
class ServerSideCipher final : public DssCipher {
public:
    // Bytes 12 to 19 of the public value become the starting vector. They are copied, so the view
    // may end after construction, but the crypto object is held by reference and must outlive the
    // cipher.
    ServerSideCipher(DrdaCrypto& crypto, ByteView ownPublic)
        : crypto_(crypto), start_(ownPublic.subspan(12, 8).begin(), ownPublic.subspan(12, 8).end()) {}
    std::size_t blockSize() const override { return 8; }
    // This side only deciphers. Both encryption methods fail, so a test that used them by mistake
    // would notice.
    Status startEncryption() override { return Status::Failed; }
    // Each start goes back to the initial vector, whatever an earlier run left in vector_.
    Status startDecryption() override {
        vector_ = start_;
        return Status::Ok;
    }
    Status encryptMore(ByteView, bool, std::vector<std::byte>&) override { return Status::Failed; }
    Status decryptMore(ByteView data, std::vector<std::byte>& out) override {
        RETURN_IF_FAILED(crypto_.decrypt(vector_, data, out));
        // In block chaining the last ciphertext block is the vector for the next part. It is taken
        // only after decrypt has used the old one, and the part must hold at least 8 bytes.
        vector_.assign(data.end() - 8, data.end());
        return Status::Ok;
    }

private:
    DrdaCrypto& crypto_;
    std::vector<std::byte> start_;
    std::vector<std::byte> vector_;
};

TEST_F(CryptoTest, EncryptedObjectsTravelInType4DssAndComeBack) {
    AgreedPair pair(EncryptionAlgorithm::Des);
    // 100 characters fit in one DSS segment; 40000 and 300000 exceed the 32767 bytes a segment can
    // hold, so the ciphertext has to be continued.
    for (const std::size_t length : {std::size_t{100}, std::size_t{40000}, std::size_t{300000}}) {
        DrdaNetWriteBuffer writer;
        ASSERT_EQ(writer.beginDss(DssType::Object, noDssFlags), Status::Ok);
        const auto statement = writer.beginObject(0x2414); // SQLSTT
        ASSERT_EQ(writer.writeLongText(std::u16string(length, u'x'), 1208), Status::Ok);
        ASSERT_EQ(writer.endObject(statement), Status::Ok);
        const auto data = writer.beginObject(0x2412); // SQLDTA
        ASSERT_EQ(writer.writeInt(42), Status::Ok);
        ASSERT_EQ(writer.endObject(data), Status::Ok);
        ASSERT_EQ(writer.encryptAndEndDss(*pair.client, 0, noDssFlags), Status::Ok) << length << errors.describe();
        const auto bytes = writer.frameChain();
        // The fourth byte of a DSS header holds flags and type. With no flags set it is exactly 4,
        // the encrypted type, although the DSS was begun as a plain object.
        EXPECT_EQ(std::to_integer<int>(bytes[3]), 0x04);
        // The ciphertext hides the text.
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(),
                              std::begin({std::byte{'x'}, std::byte{'x'}, std::byte{'x'}, std::byte{'x'}}),
                              std::end({std::byte{'x'}, std::byte{'x'}, std::byte{'x'}, std::byte{'x'}})),
                  bytes.end());

        ScriptedLine line;
        DrdaNetReadBuffer reader;
        reader.setLine(&line);
        ServerSideCipher serverCipher(*pair.server, pair.serverPublic);
        reader.setCipher(&serverCipher);
        line.arrives(bytes);
        ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok) << errors.describe();
        DrdaObjectHeader header;
        ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
        EXPECT_EQ(header.codePoint, 0x2414);
        // The text is ASCII, one byte a character in UTF-8, behind a 4-byte length: 100 characters
        // give 104.
        EXPECT_EQ(header.dataLength(), length + 4);
        ASSERT_EQ(reader.skipObject(header), Status::Ok);
        ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
        std::int32_t value = 0;
        ASSERT_EQ(reader.readInt(value), Status::Ok);
        EXPECT_EQ(value, 42);
        // The padding must be gone by now; left in, it would look like the start of another
        // object.
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST_F(CryptoTest, FallBackToDesOnlyOnce) {
    DrdaSocket socket;
    DrdaNetReadBuffer reader;
    DrdaNetWriteBuffer writer;
    DrdaCommunication communication(socket, reader, writer);
    communication.securityMechanism = SecurityMechanism::EncryptedUserIdPassword;
    communication.preferAes = true;
    communication.encryptionAlgorithm = EncryptionAlgorithm::Aes;
    communication.keyExchangeOk = false;
    EXPECT_TRUE(communication.fallBackToDes());
    EXPECT_EQ(communication.encryptionAlgorithm, EncryptionAlgorithm::Des);
    // The algorithm is already DES, so there is nothing left to fall back to. This bounds the
    // logon to one retry.
    EXPECT_FALSE(communication.fallBackToDes());
}

TEST_F(CryptoTest, OwnSecretsNeedTheOwnLetters) {
    DrdaSocket socket;
    DrdaNetReadBuffer reader;
    DrdaNetWriteBuffer writer;
    DrdaCommunication first(socket, reader, writer);
    DrdaCommunication second(socket, reader, writer);
    ZoMemoryBuffer sealed;
    ASSERT_EQ(first.storeProtectedText(sealed, u"secret"), Status::Ok);
    ZoMemoryBuffer clear;
    ASSERT_EQ(first.revealProtectedText(clear, sealed), Status::Ok);
    EXPECT_EQ(clear.text(), u"secret");
    // Under the other communication's letters the bytes do not give the secret back.
    ZoMemoryBuffer other;
    const Status status = second.revealProtectedText(other, sealed);
    // Either outcome will do: a wrong key usually shows in the padding, but the padding can come
    // out valid by chance, with other text before it.
    EXPECT_TRUE(failed(status) || other.text() != u"secret");
}

// Without the system's random source a communication keeps no secret of its own, rather than one under letters that
// were never drawn. The child's exit codes differ from the 1 with which a sanitizer ends a process.
TEST_F(CryptoTest, WithoutARandomSourceNoSecretIsKept) {
    constexpr int kept = 10;
    constexpr int refusedOtherwise = 11;
    constexpr int cannotForbid = 12;
    // The ban on the random source covers the process that asks for it, so a child takes it and
    // later tests keep theirs.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child leaves through _exit on each path, so it neither runs the parent's exit handlers
    // nor returns into gtest.
    if (child == 0) {
        DrdaSocket socket;
        DrdaNetReadBuffer readBuffer;
        DrdaNetWriteBuffer writeBuffer;
        if (!forbidRandomSource()) {
            ::_exit(cannotForbid);
        }
        // Constructed only after the ban, so a draw in the constructor and one at first use are
        // both covered.
        DrdaCommunication communication(socket, readBuffer, writeBuffer);
        if (succeeded(communication.setPassword(u"secret")) || communication.hasPassword()) {
            ::_exit(kept);
        }
        const auto numbers = errors.numbers();
        ::_exit(numbers == std::vector<MessageId>{MessageId(2837)} ? 0 : refusedOtherwise);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit code means something only after a normal exit; a child ended by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == cannotForbid) {
        GTEST_SKIP() << "this system lets no process forbid itself a system call: not run";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == kept ? "a secret was kept" : "another error");
}

} // namespace
} // namespace vantorel::test
