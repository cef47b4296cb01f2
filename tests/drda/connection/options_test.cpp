/*
 * Checks the NRQ option helpers one at a time: the long data cache size, the catalog schema,
 * package names and isolation levels, the table of connect options, and the CCSID taken from a
 * data source. Where several inputs share a rule, a table of cases is looped over, with
 * SCOPED_TRACE naming the input that failed. No test opens a connection; the last one works
 * through a temporary odbc.ini and the process environment.
 */
#include "drda/connection/options.h"
#include "drda/session/server_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace vantorel::test {
namespace {

TEST(NrqOptions, LongDataCacheSizeRoundsUpToBlocksWithoutWrapping) {
    struct Case {
        std::int64_t kilobytes;
        std::int64_t bytes;
    };
    // Dividing first drops the remainder, which leaves the largest whole number of blocks below
    // 2^31: 65535 * 32768 = 2147450880.
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max() / 32768 * 32768;
    // 33 kilobytes are 33792 bytes, just over one block, so they take two. 2097151 kilobytes still
    // fit in 32 bits, but rounding them up would give 2^31, hence the cap. Zero and negative
    // values come back unscaled.
    const Case cases[] = {
        {1, 32768},
        {32, 32768},
        {33, 65536},
        {0, 0},
        {-1, -1},
        {-7, -7},
        // 4194304 kilobytes times 1024 is 2^32, which wraps to 0 in 32 bits.
        {4194304, largest},
        {2097151, largest},
        {std::numeric_limits<std::int32_t>::max(), largest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kilobytes);
        EXPECT_EQ(nrqLongDataCacheBytes(c.kilobytes), c.bytes);
    }
}

TEST(NrqOptions, TheCatalogSchemaOfEachFamilyHasTheServersSpelling) {
    struct Case {
        std::uint16_t serverType;
        std::u16string_view schema;
    };
    const Case cases[] = {
        {ServerProfile::hostraType, u"SYSIBM"},
        {ServerProfile::midraType, u"QSYS2"},
        // Every other type is of the Linux, UNIX and Windows edition.
        {1, u"SYSCAT"},
        {4, u"SYSCAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverType);
        EXPECT_EQ(nrqDefaultCatalogSchema(ServerProfile{.serverType = c.serverType}), c.schema);
    }
}

TEST(NrqOptions, PackageNamesCarryTheIsolationLevel) {
    struct Case {
        NrqIsolation isolation;
        const char16_t* name;
        SQLUINTEGER reported;
    };
    // The way back is not one to one: the names with C and with N both report read committed.
    const Case cases[] = {
        {NrqIsolation::ReadUncommitted, u"HXOU510", SQL_TXN_READ_UNCOMMITTED},
        {NrqIsolation::ReadCommitted, u"HXOC510", SQL_TXN_READ_COMMITTED},
        {NrqIsolation::RepeatableRead, u"HXOR510", SQL_TXN_REPEATABLE_READ},
        {NrqIsolation::Serializable, u"HXOS510", SQL_TXN_SERIALIZABLE},
        {NrqIsolation::None, u"HXON510", SQL_TXN_READ_COMMITTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.isolation));
        EXPECT_EQ(nrqPackageName(u"HX", c.isolation), c.name);
        EXPECT_EQ(nrqPackageIsolation(c.name), c.reported);
    }
    // Two characters of the prefix are used, so ABCD contributes AB.
    EXPECT_EQ(nrqPackageName(u"ABCD", NrqIsolation::Serializable), u"ABOS510");
    // An unknown level letter and a name too short to hold one both give no level instead of a
    // default.
    EXPECT_EQ(nrqPackageIsolation(u"HXOX510"), std::nullopt);
    EXPECT_EQ(nrqPackageIsolation(u"HX"), std::nullopt);
}

TEST(NrqOptions, OdbcIsolationLevelsChooseTheirSuffix) {
    EXPECT_EQ(nrqIsolationOfOdbc(SQL_TXN_SERIALIZABLE), NrqIsolation::Serializable);
    EXPECT_EQ(nrqIsolationOfOdbc(SQL_TXN_READ_COMMITTED), NrqIsolation::ReadCommitted);
    EXPECT_EQ(nrqIsolationOfOdbc(32), std::nullopt);
    EXPECT_EQ(nrqIsolationOfOdbc(0), std::nullopt);
}

TEST(NrqOptions, BrowseTableHoldsEveryOptionOnce) {
    const auto options = nrqConnectOptions();
    // An assertion, because front() and back() are undefined on an empty table.
    ASSERT_EQ(options.size(), 68U);
    EXPECT_EQ(options.front().longKeyword, u"Description");
    EXPECT_EQ(options.back().longKeyword, u"MinLongVarcharSize");
    for (std::size_t index = 0; index < options.size(); ++index) {
        for (std::size_t other = index + 1; other < options.size(); ++other) {
            EXPECT_NE(options[index].longKeyword, options[other].longKeyword);
            EXPECT_NE(options[index].shortKeyword, options[other].shortKeyword);
        }
    }
}

TEST(NrqOptions, PackageCreationTakesTheDataSourcesCcsid) {
    char folder[] = "/tmp/nrq-options-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/odbc.ini";
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before it is read.
    std::ofstream(file) << "[utf8]\nNRQAppCodePage=1208\n[words]\nNRQAppCodePage=many\n";
    ::setenv("ODBCINI", file.c_str(), 1);
    EXPECT_EQ(nrqApplicationCcsidOfDataSource(""), 1252);
    EXPECT_EQ(nrqApplicationCcsidOfDataSource("utf8"), 1208);
    EXPECT_EQ(nrqApplicationCcsidOfDataSource("words"), std::nullopt);
    ::unsetenv("ODBCINI");
    // The checks above do not end the test when they fail, so the folder is removed either way.
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace vantorel::test
