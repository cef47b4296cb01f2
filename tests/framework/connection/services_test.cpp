#include "framework/connection/data_pools.h"
#include "framework/connection/option_lists.h"
#include "framework/descriptor/xml_columns.h"
#include "tests/framework/connection/scripted_connection.h"

#include <cstdlib>
#include <set>
#include <thread>

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using ConnectionService = ConnectionTest;

TEST_F(ConnectionService, KeyTakesTheLowHalvesOfItsLettersAndFixesTheParity) {
    const CredentialKey key(std::span<const char, 16>("ABACPPoozzZAaaMN", 16));
    std::vector<int> bytes;
    for (const std::byte byte : static_cast<const MemoryBufferKey&>(key)) {
        bytes.push_back(std::to_integer<int>(byte));
    }
    EXPECT_THAT(bytes, ElementsAre(0x92, 0x13, 0x80, 0xFF, 0xAA, 0x21, 0x91, 0xDE));
}

TEST_F(ConnectionService, KeysDifferWithinASecondAndLeaveTheApplicationsGeneratorAlone) {
    std::srand(1);
    const int expected = std::rand();
    std::srand(1);

    std::set<MemoryBufferKey> keys;
    for (int count = 0; count < 20; ++count) {
        KeyLetters letters;
        ASSERT_EQ(letters.draw(), Status::Ok);
        keys.insert(static_cast<const MemoryBufferKey&>(letters.key()));
    }
    EXPECT_EQ(keys.size(), 20U);
    EXPECT_EQ(std::rand(), expected);
}

TEST_F(ConnectionService, ApplicationCodePageStartsFromTheProfiles) {
    EXPECT_EQ(attach().conversion.applicationCodePage, 4);
    writeFile(home.file("odbcinst.ini"), "[ODBC]\nIANAAppCodePage=2252\n");
    EXPECT_EQ(attach().conversion.applicationCodePage, 2252);
    writeFile(home.file("odbc.ini"), "[ODBC]\nIANAAppCodePage=106\n");
    EXPECT_EQ(attach().conversion.applicationCodePage, 106);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

TEST_F(ConnectionService, StatementsOfSeveralThreadsMayConvertTextAtOnce) {
    constexpr std::int32_t shiftJis = 17;
    BaseConnection& connection = attach();
    connection.conversion.applicationCodePage = shiftJis;
    const auto convertBackAndForth = [&connection] {
        for (int round = 0; round < 5000; ++round) {
            std::string narrow;
            std::u16string wide;
            ASSERT_EQ(connection.newApplicationText(u"\u8868", narrow), Status::Ok);
            ASSERT_EQ(narrow, "\x95\x5C");
            ASSERT_EQ(connection.newUtf16FromApplicationText(narrow, wide), Status::Ok);
            ASSERT_TRUE(wide == u"\u8868");
            ASSERT_EQ(connection.newSqlTextFromUtf16(wide, narrow), Status::Ok);
            ASSERT_EQ(connection.newUtf16FromSqlText(narrow, wide), Status::Ok);
            ASSERT_TRUE(wide == u"\u8868");
        }
    };
    std::vector<std::jthread> threads(4);
    for (std::jthread& thread : threads) {
        thread = std::jthread(convertBackAndForth);
    }
}

TEST_F(ConnectionService, PoolsReuseTheLastObjectsUpToTheirCapacity) {
    DataObjectPools& pools = connect().dataPools();
    std::byte mark{};
    std::vector<StreamHandle<ZoMemorySink>> sinks;
    for (std::size_t count = 0; count <= DataObjectPools::capacityPerKind; ++count) {
        sinks.push_back(pools.acquireBufferSink({&mark, 1}));
    }
    const ZoDataSink* const lastKept = sinks[DataObjectPools::capacityPerKind - 1].get();
    for (auto& sink : sinks) {
        sink.reset();
    }
    EXPECT_EQ(pools.acquireSink(SinkKind::Memory).get(), lastKept);

    EXPECT_FALSE(pools.acquireSink(SinkKind::Driver));
    EXPECT_THAT(errors.states(), ElementsAre("HY000"));
}

TEST_F(ConnectionService, ConverterTakesItsSourceAndSinkBackToThePools) {
    DataObjectPools& pools = connect().dataPools();
    std::array<char, 8> text{};
    auto source = pools.acquireBufferSource(bytesOf(std::string_view("\xE9")));
    const ZoDataSource* const used = source.get();

    ConverterHandle converter = pools.newCharConverter(
        std::move(source), pools.acquireBufferSink(std::as_writable_bytes(std::span(text))), 4, 106, true);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->convert(), Status::Ok);
    EXPECT_STREQ(text.data(), "\xC3\xA9");
    converter.reset();
    EXPECT_EQ(pools.acquireSource(SourceKind::Memory).get(), used);
}

TEST_F(ConnectionService, TypesHaveTheirSizesAndTheirFormsInXml) {
    const ScriptedConnection& connection = connect();
    EXPECT_EQ(connection.getTypeColumnSize(SQL_DOUBLE, 1, IntegerSign::Unknown, true), 53U);
    EXPECT_EQ(connection.getTypeColumnSize(SQL_DOUBLE, 1, IntegerSign::Unknown, false), 15U);
    EXPECT_EQ(connection.getTypeColumnSize(SQL_BIGINT, 1, IntegerSign::Unsigned, false), 20U);
    EXPECT_EQ(connection.getTypeColumnSize(SQL_BIGINT, 1, IntegerSign::Unknown, false), 1U);

    EXPECT_EQ(xmlCTypeForSqlType(-96, false), SQL_C_CHAR);
    EXPECT_EQ(xmlCTypeForSqlType(SQL_TINYINT, true), SQL_C_UTINYINT);
    EXPECT_EQ(xmlCTypeForSqlType(SQL_GUID, false), 0);
}

TEST(OptionList, NamesAreMatchedExactlyAndTheFirstUnknownOneIsReported) {
    struct Case {
        std::string_view text;
        std::uint32_t listed;
        std::optional<std::string_view> unknown;
        bool parenthesised;
    };
    const Case cases[] = {
        {"", 0b110, {}, false},
        {" ( A ,\tC )", 0b101, {}, true},
        {"B,x,a,C", 0b110, "x", false},
        {"A,,B", 0b001, {}, false},
        {"(", 0, {}, true},
    };
    constexpr std::string_view known[] = {"A", "B", "C"};
    for (const Case& test : cases) {
        const NameList list = parseNameList(test.text, known, 0b110);
        EXPECT_EQ(list.listed, test.listed) << test.text;
        EXPECT_EQ(list.unknown, test.unknown) << test.text;
        EXPECT_EQ(list.parenthesised, test.parenthesised) << test.text;
    }
    EXPECT_EQ(formatSupportedValueList(0xC2), "0, 1, 6, 7");
}

} // namespace
} // namespace vantorel::test
