/*
 * Connects through a probe driver and reads the resulting fields of the connection directly,
 * without asking a server. Texts come from connection strings, data source sections and the
 * driver's own defaults; the tests check how they are bounded, scaled, ranked and refused. The
 * last test repeats this for a driver that works in 8-bit text.
 */
#include "support/config/tracing.h"
#include "tests/framework/connect/probe_connection.h"

namespace vantorel::test {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

class Options : public ProbeTest {
protected:
    // A reference, so it shows the values of the latest connect and not those from the fixture's
    // construction.
    const ConnectionOptions& options = connection.options;
};

// A lambda without captures converts to the function pointer in the table. The argument is pasted
// after "c.", so nested fields and calls such as threadCapability() both work, and the cast lets
// numbers, characters and flags share one column.
#define VALUE_OF(member) [](const BaseConnection& c) { return static_cast<std::int64_t>(c.member); }

// A value out of range can move to a bound: SCLCBL=10 becomes 1000. BBT counts in units of 1024,
// so 4 gives 4096; DLDBL=4194304 would overflow 32 bits that way and stops at 2097151 * 1024 =
// 2147482624. Text that is no number is not refused here: LT=soon gives 15, and IT=x takes the 8
// of QT, while a missing IT stays 0. MINWLVS=0 falls back to MINLVS.
TEST_F(Options, ValuesAreBoundedDefaultedAndScaled) {
    const struct {
        const char16_t* text;
        std::int64_t (*read)(const BaseConnection&);
        std::int64_t expected;
    } cases[] = {
        {u"MRS=0", VALUE_OF(options.maxRowsetSize), 10000},
        {u"SCLCBL=10", VALUE_OF(options.staticCursorLongColBuffLen), 1000},
        {u"SCLCBL=4000000000", VALUE_OF(options.staticCursorLongColBuffLen), 715827882},
        {u"DLDBL=4194304", VALUE_OF(options.defaultLongDataBuffLen), 2147482624},
        {u"FCS=214749", VALUE_OF(options.failover.cacheSize), 107374},
        {u"SMRS=1", VALUE_OF(options.socket.maxReadSize), 8192},
        {u"SSBS=99999999", VALUE_OF(options.socket.sendBufferSize), 8388608},
        {u"BBT=4", VALUE_OF(options.bulk.binaryThreshold), 4096},
        {u"BBT=2097152", VALUE_OF(options.bulk.binaryThreshold), -1},
        {u"BBT=many", VALUE_OF(options.bulk.binaryThreshold), 32768},
        {u"BLFD=\\t", VALUE_OF(options.bulk.fieldDelimiter), '\t'},
        {u"BLFD={;}", VALUE_OF(options.bulk.fieldDelimiter), ';'},
        {u"BLFD=", VALUE_OF(options.bulk.fieldDelimiter), ','},
        {u"TCA=threadperdriver", VALUE_OF(threadCapability()), 2},
        {u"TCA=other", VALUE_OF(threadCapability()), 0},
        {u"LT=-1", VALUE_OF(options.timeouts.loginDisabled), 1},
        {u"LT=soon", VALUE_OF(options.timeouts.login), 15},
        {u"QT=8;IT=x", VALUE_OF(statementDefaults.interruptTimeout), 8},
        {u"QT=8", VALUE_OF(statementDefaults.interruptTimeout), 0},
        {u"FM=3", VALUE_OF(options.failover.mode), 0},
        {u"VT=200", VALUE_OF(options.describe.wVarcharThreshold), 200},
        {u"MINLVS=50;MINWLVS=0", VALUE_OF(options.describe.minWLongVarcharSize), 50},
        {u"WA=65536", VALUE_OF(conversion.trimTrailingZeros), 1},
        {u"CRCS=2000", VALUE_OF(session.remarksColumnSize), 2000},
        {u"", VALUE_OF(session.remarksColumnSize), 0},
        {u"IACP=106", VALUE_OF(conversion.applicationCodePage), 106},
        {u"EM=1", VALUE_OF(options.security.openSslMode), 0},
        {u"EM=1", VALUE_OF(options.security.openSslOptions), 0x01000000},
        {u"EM=1;OSO=4;CPV=( tlsv1.2 )", VALUE_OF(options.security.openSslOptions), 0x37000004},
        {u"EM=5;CPV=unheard", VALUE_OF(options.security.openSslOptions), 0},
    };
    for (const auto& test : cases) {
        reconnect(test.text);
        // test has to be a reference into the array: its address minus the start is the index of
        // the case.
        EXPECT_EQ(test.read(connection), test.expected) << "case " << &test - cases;
    }
}

TEST_F(Options, RefusalsSayWhatIsSupported) {
    // BLO=3 would be 1 + 2, and 2 is not among the supported parts. TLSv1.2 passes, so the
    // complaint names only the second protocol, in capitals whatever the case it was typed in.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"EM=3", "are 0, 1, 2, 5."},
        {u"EM=1;CPV=TLSv1.2,TLSv9", "protocol TLSV9."},
        {u"BLO=3", "BulkLoadOptions 3 is not supported. It must be a sum of these values: 1, 4."},
    };
    for (const auto& [text, complaint] : cases) {
        EXPECT_EQ(connect(text), SQL_ERROR);
        EXPECT_THAT(messages(), HasSubstr(complaint));
    }
}

// The place counts before the name: Address in the string beats HostName in the data source, but
// within one section HostName beats Server. ownDefaults serves only when neither place gives a
// host.
TEST_F(Options, AliasFromAMoreSpecificPlaceWinsAndTheDriversOwnListComesLast) {
    ASSERT_EQ(connection.ownDefaults.addAttribute(u"HOST", u"ofList"), Status::Ok);
    sandbox.writeUserDataSources("[plain]\nDriver=x\n[aliased]\nDriver=x\nServer=ofAlias\n"
                                 "[both]\nDriver=x\nHostName=ofName\nServer=ofAlias\n");
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"DSN=plain", "ofList"}, {u"DSN=aliased", "ofAlias"}, {u"DSN=both", "ofName"}, {u"DSN=both;Address=s", "s"}};
    for (const auto& [text, host] : cases) {
        reconnect(text);
        EXPECT_EQ(connection.host, host);
    }
}

TEST_F(Options, SystemDataSourceSetsTheCodePageAndLongValuesAreReadWhole) {
    sandbox.writeSystemDataSources("[cyrillic]\nDriver=x\nIANAAppCodePage=2251\n");
    sandbox.writeUserDataSources("[long]\nDriver=x\nInitializationString=" + std::string(3000, 'x') + "\n");
    reconnect(u"DSN=cyrillic");
    EXPECT_EQ(connection.conversion.applicationCodePage, 2251);
    reconnect(u"DSN=long");
    EXPECT_EQ(options.initializationString.size(), 3000U);
}

TEST_F(Options, PacketLogIsSwitchedOnForAllDataSourcesInTheOdbcSection) {
    const TemporaryDirectory logs;
    // The newline inside the file name ends the entry's line. The semicolon has to survive as part
    // of the prefix and must not cut the value short.
    sandbox.writeUserDataSources("[ODBC]\nEnablePacketLogging=1\nPacketLoggingFilePrefix=" + logs.file("a;b\n"));
    reconnect(u"EPL=0");
    EXPECT_FALSE(connection.packetLog);
    reconnect(u"");
    ASSERT_TRUE(connection.packetLog);
    ASSERT_EQ(connection.packetLog->write(std::as_bytes(std::span("x"))), Status::Ok);
    ASSERT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
    EXPECT_FALSE(connection.packetLog);
    // Has to stop the test on failure, since the iterator over an empty directory must not be
    // dereferenced.
    ASSERT_FALSE(std::filesystem::is_empty(logs.path()));
    EXPECT_THAT(std::filesystem::directory_iterator(logs.path())->path().filename().string(),
                MatchesRegex("a;b[0-9]{17}_[0-9]*\\.out"));
}

TEST_F(Options, DriverThatWorksInEightBitsSeesAndChangesTheSameAttributes) {
    connection.driver.worksInUtf16 = false;
    // U+00E9 arrives in host as the single byte E9 and returns unchanged in the completed string.
    // Colour=red is added during the connect and must cause no warning, which is why messages() is
    // compared whole.
    EXPECT_EQ(connect(u"Driver=x;HOST={h;\u00E9};PWD=p;Unknown=1"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(messages(), "The keyword Unknown is not valid in a connection string of this driver.\n");
    EXPECT_EQ(connection.host, "h;\xE9");
    EXPECT_EQ(completed, u"Driver=x;HOST={h;\u00E9};PWD=p;Unknown=1;Colour=red");

    ASSERT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
    EXPECT_EQ(connect(u"Driver=x;HostName=down;ASRV=(HostName=up)"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(connection.host, "up");
    // After the move to up, the string still names down, the host that was asked for, though now
    // in last place.
    EXPECT_EQ(completed, u"Driver=x;ASRV=(HostName=up);Colour=red;HostName=down");
}

} // namespace
} // namespace vantorel::test
