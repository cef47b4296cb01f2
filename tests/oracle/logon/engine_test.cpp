#include "oracle/logon/character_sets.h"
#include "oracle/logon/data_type_table.h"
#include "oracle/logon/logon.h"
#include "oracle/logon/messages.h"
#include "oracle/logon/service_keys.h"
#include "support/crypto/huge_integer.h"
#include "support/crypto/library_ciphers.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"
#include "tests/harness/no_random_source.h"
#include "tests/oracle/tns/capture_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

namespace vantorel {

std::int32_t serverVersionNumber(std::uint32_t word);

namespace {

using test::bytesFromHex;

TEST(CharacterSets, ClientAndServerReconcile) {
    struct Case {
        std::int32_t codePage;
        std::int16_t server;
        std::uint8_t serverFlags;
        std::int16_t charset;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {4, 31, 7, 31, 7},     {4, 178, 7, 31, 7},    {4, 871, 7, 871, 1},    {4, 23, 7, 871, 2},
        {106, 871, 7, 871, 7}, {106, 873, 7, 873, 1}, {106, 1000, 7, 873, 1}, {106, 2000, 7, 873, 1},
        {4, 1, 7, 1, 7},       {2255, 23, 5, 175, 5}, {4, 830, 0, 871, 2},    {18, 829, 0, 830, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " against " + std::to_string(c.server));
        const CharsetChoice choice = reconcileCharsets(clientCharsetForCodePage(c.codePage), c.server, c.serverFlags);
        EXPECT_EQ(choice.charsetId, c.charset);
        EXPECT_EQ(choice.flags, c.flags);
    }
    EXPECT_EQ(oracleCharsetToCodePage(9999), 39);
    EXPECT_EQ(oracleCharsetToCodePage(873), 106);
    EXPECT_EQ(oracleCharsetToCodePage(31), 4);
    EXPECT_EQ(oracleCharsetWidthClass(9999), 3u);
    EXPECT_EQ(oracleCharsetWidthClass(800), 2u);
    EXPECT_EQ(oracleCharsetWidthClass(799), 1u);
    EXPECT_EQ(oracleCharsetWidthClass(873), 4u);
}

TEST(DataTypeTable, FormsHaveTheirCountedSizes) {
    EXPECT_EQ(dataTypeEntries().size(), 296u);
    EXPECT_EQ(dataTypeTable(TTCDataTypeTableSize::Long, false).size(), 1132u);
    EXPECT_EQ(dataTypeTable(TTCDataTypeTableSize::Short, false).size(), 1120u);
    EXPECT_EQ(dataTypeTable(TTCDataTypeTableSize::Long, true).size(), 2264u);
    EXPECT_EQ(dataTypeTable(TTCDataTypeTableSize::Short, true).size(), 2240u);
    const std::vector<std::uint8_t> level8 = level8DataTypeBlock();
    ASSERT_EQ(level8.size(), 1101u);
    EXPECT_EQ(level8.front(), 37);
    EXPECT_EQ(level8.back(), 0);
    // 2:10 and 3->2:10 in the 2-byte form.
    const std::vector<std::uint8_t> wide = dataTypeTable(TTCDataTypeTableSize::Long, true);
    EXPECT_EQ(std::vector<std::uint8_t>(wide.begin(), wide.begin() + 16),
              (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 1, 0, 0, 0, 2, 0, 2, 0, 10, 0, 0}));
}

TEST(ServerVersion, WordGivesNumber) {
    EXPECT_EQ(serverVersionNumber(0x0A200100), 102010);
    EXPECT_EQ(serverVersionNumber(0x09200400), 92040);
    EXPECT_EQ(serverVersionNumber(0x0A100009), 101009);
    EXPECT_EQ(serverVersionNumber(0x0A100100), 101010);
}

// Each reader answers the bytes it used and 0 for a buffer that ends too soon or a form beyond two length bytes.
TEST(BerLengths, ReadersTakeTheShortAndLongForms) {
    struct Case {
        std::string_view hex;
        std::size_t length;      ///< of berLength on the whole buffer
        std::size_t lengthUsed;  ///< by berLength
        std::size_t valueSize;   ///< berLengthValueSize
        std::size_t tagUsed;     ///< by berTagLength on a tag byte and the buffer
        std::size_t elementSize; ///< berElementSize of the same
    };
    const Case cases[] = {
        {"", 0, 0, 0, 0, 0},
        {"00", 0, 1, 1, 2, 2},
        {"7f", 0x7f, 1, 0, 2, 0},
        {"03 aabbcc", 3, 1, 4, 2, 5},
        {"03 aabb", 3, 1, 0, 2, 0},
        {"81", 0, 0, 0, 0, 0},
        {"81 80", 0x80, 2, 0, 3, 0},
        {"81 02 aabb", 2, 2, 4, 3, 5},
        {"82 01", 0, 0, 0, 0, 0},
        {"82 0100", 0x100, 3, 0, 4, 0},
        {"82 0002 aabb", 2, 3, 5, 4, 6},
        {"83 000001 aa", 0, 0, 0, 0, 0},
        {"80", 0, 0, 0, 0, 0},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.hex);
        const std::vector<std::byte> buffer = bytesFromHex(sample.hex);
        std::size_t length = 99;
        EXPECT_EQ(berLength(buffer, length), sample.lengthUsed);
        EXPECT_EQ(length, sample.length);
        EXPECT_EQ(berLengthValueSize(buffer), sample.valueSize);

        std::vector<std::byte> element{std::byte{0x04}};
        element.insert(element.end(), buffer.begin(), buffer.end());
        EXPECT_EQ(berTagLength(element, length), sample.tagUsed);
        EXPECT_EQ(length, sample.length);
        EXPECT_EQ(berElementSize(element), sample.elementSize);
    }
    std::size_t length = 99;
    EXPECT_EQ(berTagLength({}, length), 0U) << "no tag";
    EXPECT_EQ(berElementSize({}), 0U);
}

class KeyAgreement : public test::ErrorTest {};

TEST_F(KeyAgreement, BothSidesShareTheSecret) {
    // The 512-bit group of the published DRDA values; the server's private value is 12345.
    const auto prime = bytesFromHex("F24F63150EAA97CCE78F5710C45FAFBEB71CF6A8724F63140EAA97CCE78F5710C45FAFBEB71CF6A872"
                                    "4F631308E32B26EA1594889CBBFC91F6DF7524352EF979");
    const auto generator = bytesFromHex("E8CE9E0844C67A009FB7843CD945A058935DA51B028A49E5A91F831B78364491CD0E0A8F7234"
                                        "5DF80769549926FD16ECD6F6859481647CA9EFB2BAAC7BC09A92");
    const HugeInteger serverPrivate(std::int32_t{12345});
    const HugeInteger p{ByteView(prime)};
    std::vector<std::byte> serverPublic(prime.size());
    ignoreOutcome(HugeInteger{ByteView(generator)}.modPow(serverPrivate, p).Encode(serverPublic));

    AgreementResult first;
    ASSERT_EQ(agreeSharedSecret({generator, prime, serverPublic}, first), Status::Ok) << errors.describe();
    ASSERT_EQ(first.clientPublic.size(), prime.size());
    std::vector<std::byte> serverSide(prime.size());
    ignoreOutcome(HugeInteger{ByteView(first.clientPublic)}.modPow(serverPrivate, p).Encode(serverSide));
    EXPECT_EQ(test::hexFromBytes(serverSide), test::hexFromBytes(first.sharedSecret));

    // A fresh private value each time.
    AgreementResult second;
    ASSERT_EQ(agreeSharedSecret({generator, prime, serverPublic}, second), Status::Ok);
    EXPECT_NE(test::hexFromBytes(first.clientPublic), test::hexFromBytes(second.clientPublic));
}

TEST_F(KeyAgreement, UnusableValuesFail) {
    const std::vector<std::byte> two{std::byte{2}};
    const std::vector<std::byte> prime65(65, std::byte{0xFF});
    const std::vector<std::byte> zero(8, std::byte{0});
    const std::vector<std::byte> value(8, std::byte{3});
    AgreementResult result;
    EXPECT_EQ(agreeSharedSecret({two, prime65, value}, result), Status::Failed);
    EXPECT_EQ(errors.numbers().back(), MessageId(LogonMessage::KeyAgreementValueLength));
    EXPECT_THAT(errors.texts().back(), ::testing::HasSubstr("520"));
    EXPECT_EQ(agreeSharedSecret({two, zero, value}, result), Status::Failed);
    EXPECT_EQ(errors.numbers().back(), MessageId(LogonMessage::KeyAgreementValueLength));
    EXPECT_EQ(agreeSharedSecret({{}, value, value}, result), Status::Failed);

    // A secret shorter than the cipher's key.
    ServiceKeys keys;
    const std::vector<std::byte> material(16, std::byte{7});
    EXPECT_EQ(keys.createCiphers(TnsEncryption::Rc4_256, ByteView(value), material), Status::Failed);
    EXPECT_EQ(errors.numbers().back(), MessageId(LogonMessage::KeyAgreementValueLength));
    EXPECT_EQ(keys.createIntegrity(TnsIntegrity::Sha1, ByteView(value).first(4), material), Status::Failed);
    EXPECT_EQ(keys.createCiphers(static_cast<TnsEncryption>(9), ByteView(prime65), material), Status::Failed);
    EXPECT_EQ(errors.numbers().back(), MessageId(LogonMessage::EncryptionNotOffered));
}

// Without the operating system's random source no private value is drawn and no key agreed. The child that shows it
// has the system call forbidden and may open no file, so the device cannot stand in either; its descriptors stay, for
// the sanitizers' runtime needs them. Its exit codes differ from the 1 with which a sanitizer ends a process.
TEST_F(KeyAgreement, WithoutARandomSourceNoKeyIsAgreed) {
    constexpr int agreed = 10;
    constexpr int refusedOtherwise = 11;
    constexpr int cannotForbid = 12;
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (!test::forbidRandomSource()) {
            ::_exit(cannotForbid);
        }
        const std::vector<std::byte> value(8, std::byte{3});
        AgreementResult result;
        if (succeeded(agreeSharedSecret({value, value, value}, result))) {
            ::_exit(agreed);
        }
        const auto numbers = errors.numbers();
        ::_exit(!numbers.empty() && numbers.back() == MessageId(LogonMessage::NoRandomSource) ? 0 : refusedOtherwise);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == cannotForbid) {
        GTEST_SKIP() << "this system lets no process forbid itself a system call: not run";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == agreed ? "a key was agreed" : "another error");
}

TEST_F(KeyAgreement, Rc4KeysFollowFromSecretAndMaterial) {
    // The send and receive streams differ only in the last key byte.
    ServiceKeys keys;
    const std::vector<std::byte> secret(64, std::byte{0x42});
    const std::vector<std::byte> material(16, std::byte{7});
    ASSERT_EQ(keys.createCiphers(TnsEncryption::Rc4_128, secret, material), Status::Ok) << errors.describe();
    ASSERT_EQ(keys.createIntegrity(TnsIntegrity::Md5, secret, material), Status::Ok);
    TnsTransform transform;
    keys.applyTo(transform);
    ASSERT_NE(transform.sendCipher, nullptr);
    ASSERT_NE(transform.receiveCipher, transform.sendCipher);
    ASSERT_NE(transform.integritySendStream, nullptr);
    std::vector<std::byte> zeros(8);
    std::vector<std::byte> sent(8);
    std::vector<std::byte> received(8);
    ASSERT_EQ(transform.sendCipher->ProcessData(zeros, sent), Status::Ok);
    ASSERT_EQ(transform.receiveCipher->ProcessData(zeros, received), Status::Ok);
    EXPECT_NE(test::hexFromBytes(sent), test::hexFromBytes(received));
    EXPECT_EQ(keys.reset(), Status::Ok);
}

class ProtocolAnswer : public test::ErrorTest {
protected:
    /// An answer of protocol version 6: banner, AL32UTF8 with flags 1, no elements, a 62-byte format block that
    /// names AL16UTF16 at byte 60, then `capabilities` as they stand.
    static std::vector<std::byte> answer(const std::vector<std::uint8_t>& capabilities) {
        std::vector<std::uint8_t> bytes = {'x', 0, 0x69, 0x03, 1, 0, 0, 0, 62};
        std::vector<std::uint8_t> format(62, 0);
        format[60] = 0x07;
        format[61] = 0xD0;
        bytes.insert(bytes.end(), format.begin(), format.end());
        bytes.insert(bytes.end(), capabilities.begin(), capabilities.end());
        std::vector<std::byte> result(bytes.size());
        std::transform(bytes.begin(), bytes.end(), result.begin(), [](std::uint8_t b) { return std::byte{b}; });
        return result;
    }
};

// Capability arrays that are missing at the end of the answer count as empty, and bytes announced but not sent as 0.
TEST_F(ProtocolAnswer, MissingCapabilitiesCountAsEmptyOrZero) {
    struct Case {
        std::vector<std::uint8_t> capabilities;
        std::size_t compileTime;
        std::size_t runtime;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{3, 6, 1, 2}, 3, 0},
        {{30, 6, 1, 2, 3, 0x0D}, 30, 0},
        {{2, 6, 1, 4, 7}, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities.size());
        TTCErrorHandler handler;
        TTCServer server(&handler, 0, 0);
        TTCConnData data;
        server.setConnectionData(data);
        TTCLogon logon(server, LogonKind::User);
        TTCServerProtocol protocol;
        const std::vector<std::byte> bytes = answer(c.capabilities);
        ASSERT_EQ(logon.parseProtocolAnswer(bytes, 6, protocol), TTCStatus::Ok);
        EXPECT_EQ(data.nationalCharsetId, 2000);
        EXPECT_EQ(protocol.compileTime.size(), c.compileTime);
        EXPECT_EQ(protocol.runtime.size(), c.runtime);
        // A byte that was not sent reads as 0, within the announced length and beyond it.
        EXPECT_EQ(protocol.compileTimeAt(27), 0);
        EXPECT_EQ(protocol.runtimeAt(1), 0);
        if (c.runtime != 0) {
            EXPECT_EQ(protocol.runtimeAt(0), 7);
        }
    }
    // The format block too short for the national character set is an answer cut short.
    TTCErrorHandler handler;
    TTCServer server(&handler, 0, 0);
    TTCConnData data;
    server.setConnectionData(data);
    TTCLogon logon(server, LogonKind::User);
    TTCServerProtocol protocol;
    std::vector<std::byte> cut = answer({});
    cut.resize(cut.size() - 1);
    EXPECT_EQ(logon.parseProtocolAnswer(cut, 6, protocol), TTCStatus::ProtocolError);
}

class Captured10g : public test::ErrorTest {};

TEST_F(Captured10g, ProtocolAnswerDecodesAsThatSessionNegotiated) {
    if (!std::filesystem::exists(test::capturePath())) {
        GTEST_SKIP() << "the captures are not at " << test::capturePath() << ": not run";
    }
    const auto frames = test::tcpPayloads(test::capturePath());
    ASSERT_GT(frames.size(), 13u);
    // Frame 11: the server's answer to Set Protocol, in one DATA packet.
    const std::vector<std::byte>& packet = frames[11];
    ASSERT_GT(packet.size(), 13u);
    ASSERT_EQ(packet[10], std::byte{1});
    TTCErrorHandler handler;
    TTCServer server(&handler, 0, 0);
    TTCConnData data;
    data.clientCodePage = 106;
    server.setConnectionData(data);
    TTCLogon logon(server, LogonKind::User);
    TTCServerProtocol protocol;
    const auto version = std::to_integer<std::uint8_t>(packet[11]);
    ASSERT_EQ(logon.parseProtocolAnswer(ByteView(packet).subspan(13), version, protocol), TTCStatus::Ok);
    EXPECT_EQ(version, 6);
    // The server's AL32UTF8 with flags 1; the client asked for UTF-8 and takes AL32UTF8.
    EXPECT_EQ(data.serverCharsetId, 873);
    EXPECT_EQ(server.clientCharsetId, 873);
    EXPECT_EQ(server.charsetFlags, 1);
    // Its national character set AL16UTF16.
    EXPECT_EQ(data.nationalCharsetId, 2000);
    EXPECT_EQ(protocol.compileTime.size(), 33u);
    EXPECT_EQ(protocol.runtime.size(), 5u);
    // Level 11: S[27] set and S[4] with bit 0x08.
    EXPECT_EQ(protocol.compileTimeAt(27), 1);
    EXPECT_EQ(protocol.compileTimeAt(4), 0x0D);
}

} // namespace
} // namespace vantorel
