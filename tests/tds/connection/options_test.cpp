/*
 * Checks how connection string and data source options turn into settings, warnings and errors.
 * Most tests run a table of connection strings over one connection, disconnecting before each
 * connect, and then read the parsed options or the diagnostics. Since the connection stands in for
 * a server, its connect count tells whether an option error stopped the login before a session was
 * tried. The last tests follow the options further, into the engine and packet settings and into
 * the browse dialogue with its option table.
 */
#include "support/errors/catalog.h"
#include "tests/tds/connection/options_connection.h"

#include <set>

namespace vantorel::test {
namespace {

using testing::HasSubstr;

// Makes a lambda without captures, which converts to the function pointer in the table below. The
// cast lets flags, enumerations and sizes share one column, and a macro is needed because the
// member may be a nested path such as options.socket.sendBufferSize.
#define VALUE_OF(member) [](const OptionsConnection& c) { return static_cast<std::int64_t>(c.member); }

TEST_F(OptionsTest, ValuesAreReadAsTheDriverDocumentsThem) {
    // An empty text shows the default. Numbers outside the supported set are replaced, not
    // refused: PacketSize=8 is raised to 4096, 70000 is cut to 65535, and OOB=5 reads as 3.
    // QueryUserName is stored the other way round, so 0 gives cacheUserName 1. LDCS counts
    // kilobytes: 64 becomes 65536 bytes, and the unreadable "many" falls back to 2048 kilobytes,
    // 2097152 bytes.
    const struct {
        const char16_t* text;
        std::int64_t (*read)(const OptionsConnection&);
        std::int64_t expected;
    } cases[] = {
        {u"PacketSize=8", VALUE_OF(sswp.packetSize), 4096},
        {u"PacketSize=4096", VALUE_OF(sswp.packetSize), 4096},
        {u"PacketSize=0", VALUE_OF(sswp.packetSize), 0},
        {u"PacketSize=-1", VALUE_OF(sswp.packetSize), 0xFFFF},
        {u"PS=70000", VALUE_OF(sswp.packetSize), 0xFFFF},
        {u"", VALUE_OF(sswp.packetSize), 0xFFFF},
        {u"WireProtocolMode=1", VALUE_OF(sswp.requestedVersion), 0x72090002},
        {u"WPM=0", VALUE_OF(sswp.requestedVersion), 0x71000000},
        {u"WPM=2", VALUE_OF(sswp.requestedVersion), 0x730B0003},
        {u"WPM=7", VALUE_OF(sswp.requestedVersion), 0x74000004},
        {u"", VALUE_OF(sswp.requestedVersion), 0x74000004},
        {u"", VALUE_OF(sswp.wireProtocolModeSource.has_value()), 0},
        {u"WPM=1", VALUE_OF(sswp.wireProtocolModeSource.value_or(OptionSource::NotFound)), 0},
        {u"XMLDescribeType=-4", VALUE_OF(sswp.xmlDescribeType), SQL_LONGVARBINARY},
        {u"XDT=-10", VALUE_OF(sswp.xmlDescribeType), SQL_WLONGVARCHAR},
        {u"XDT=12", VALUE_OF(sswp.xmlDescribeType), SQL_WLONGVARCHAR},
        {u"QueryUserName=0", VALUE_OF(sswp.cacheUserName), 1},
        {u"QUN=1", VALUE_OF(sswp.cacheUserName), 0},
        {u"", VALUE_OF(sswp.cacheUserName), 0},
        {u"UDTTypeBehavior=9", VALUE_OF(sswp.udtTypeBehavior), 1},
        {u"UTB=-1", VALUE_OF(sswp.udtTypeBehavior), 1},
        {u"UTB=0", VALUE_OF(sswp.udtTypeBehavior), 0},
        {u"AM=4", VALUE_OF(sswp.authenticationMethod), 4},
        {u"AM=10", VALUE_OF(sswp.authenticationMethod), 10},
        {u"AnsiNPW=no", VALUE_OF(sswp.ansiNpw), 0},
        {u"ANPW=0", VALUE_OF(sswp.ansiNpw), 0},
        {u"", VALUE_OF(sswp.ansiNpw), 1},
        {u"QuotedId=yes", VALUE_OF(sswp.quotedIdentifiers), 1},
        {u"EQI=1", VALUE_OF(sswp.quotedIdentifiers), 1},
        {u"", VALUE_OF(sswp.quotedIdentifiers), 0},
        {u"CPO=1014", VALUE_OF(sswp.codePage), 1014},
        {u"CPO=1014;AutoTranslate=0", VALUE_OF(sswp.codePage), 1014},
        {u"CPO=-1", VALUE_OF(sswp.codePage), -1},
        {u"", VALUE_OF(sswp.codePage), 0},
        {u"LongDataCacheSize=-1", VALUE_OF(sswp.longDataCache), 0},
        {u"LDCS=64", VALUE_OF(sswp.longDataCacheBytes), 65536},
        {u"LDCS=many", VALUE_OF(sswp.longDataCacheBytes), 2097152},
        {u"OctetSizeCalculation=2", VALUE_OF(sswp.octetSizeCalculation), 2},
        {u"OSC=7", VALUE_OF(sswp.octetSizeCalculation), 0},
        {u"OutOfBandBehavior=0", VALUE_OF(sswp.outOfBandBehavior), 0},
        {u"OOB=5", VALUE_OF(sswp.outOfBandBehavior), 3},
        {u"OOB=12", VALUE_OF(sswp.outOfBandBehavior), 3},
        {u"EnableScrollableCursors=7", VALUE_OF(sswp.enableScrollableCursors), 1},
        {u"ESC=0", VALUE_OF(sswp.enableScrollableCursors), 0},
        {u"ESC=2", VALUE_OF(sswp.enableScrollableCursors), 2},
        {u"FetchRowsetSize=7", VALUE_OF(sswp.fetchRowsetSize), 7},
        {u"CancelOnStatementClose=1", VALUE_OF(sswp.cancelOnStatementClose), 1},
        {u"COSC=11", VALUE_OF(sswp.cancelOnStatementClose), 0},
        {u"DriverSendBufferSize=x", VALUE_OF(sswp.driverSendBufferSize), 0},
        {u"DRBS=x", VALUE_OF(sswp.driverReadBufferSize), 32768},
        {u"SRS=8192", VALUE_OF(sswp.socketReadSize), 8192},
        {u"", VALUE_OF(options.socket.sendBufferSize), 65536},
        {u"", VALUE_OF(options.socket.receiveBufferSize), 65536},
        {u"EnableCancelTimeout=30", VALUE_OF(sswp.enableCancelTimeout), 30},
        {u"GSSClient=NATIVE", VALUE_OF(sswp.gssClient.size()), 0},
        {u"GSSC=/opt/lib/libgssapi.so", VALUE_OF(sswp.gssClient.size()), 21},
        {u"FetchTWFSasTime=0", VALUE_OF(sswp.fetchTwfsAsTime), 0},
        {u"FTWFSAT=2", VALUE_OF(sswp.fetchTwfsAsTime), 1},
        {u"UseLegacyTransactionManager=2", VALUE_OF(sswp.useLegacyTransactionManager), 1},
    };
    for (const auto& test : cases) {
        // All cases share one connection, so each connect must start from the defaults again: the
        // empty text after ANPW=0 expects ansiNpw to be back at 1.
        reconnect(test.text);
        // The index comes from the element's address, so the loop variable must remain a
        // reference.
        EXPECT_EQ(test.read(connection), test.expected) << "case " << &test - cases;
    }
}

TEST_F(OptionsTest, HostTextMayCarryThePortOrAnInstance) {
    const struct {
        const char16_t* text;
        const char16_t* host;
        const char16_t* port;
    } cases[] = {
        {u"HostName=srv,1500;PortNumber=2000", u"srv", u"1500"},
        {u"HostName=srv;PortNumber=2000", u"srv", u"2000"},
        {u"Server=srv\\INST,x;PORT=2000", u"srv\\INST,x", u"2000"},
        {u"Address=alias;ServerPortNumber=1600", u"alias", u"1600"},
        {u"", u"", u"1433"},
    };
    // A port after a comma in the host text beats PortNumber, so srv,1500 ignores 2000. With a
    // backslash the text names an instance: srv\INST,x stays whole, comma included, and the port
    // comes from its own option.
    for (const auto& test : cases) {
        reconnect(test.text);
        EXPECT_EQ(connection.sswp.host, test.host);
        EXPECT_EQ(connection.sswp.port, test.port);
    }
}

TEST_F(OptionsTest, AlternateServerCarriesItsPortInTheHostText) {
    // The host "down" fails, so the first alternate is tried. Its own 1500 replaces the 2000 given
    // for the primary server, and as it connects, the second alternate is not reached.
    reconnect(u"HostName=down;PortNumber=2000;AlternateServers=(HostName=\"alt,1500\", HostName=\"inst\\I\")");
    EXPECT_EQ(connection.sswp.host, u"alt");
    EXPECT_EQ(connection.sswp.port, u"1500");
}

TEST_F(OptionsTest, MoreSpecificAutoTranslateWinsOverTheDefaultOverride) {
    sandbox.writeUserDataSources("[plain]\nDriver=x\nAutoTranslate=0\n[both]\nDriver=x\nAutoTranslate=0\n"
                                 "CodePageOverride=1014\n");
    const std::pair<const char16_t*, CodePageChoice> cases[] = {
        {u"DSN=plain", CodePageChoice::NoTranslation},
        {u"DSN=plain;AutoTranslate=1", CodePageChoice::ServerCodePage},
        {u"DSN=plain;CPO=1014", CodePageChoice::Utf16},
        {u"DSN=both", CodePageChoice::Utf16},
        {u"DSN=both;AutoTrans=N", CodePageChoice::NoTranslation},
    };
    // The place where an option is written counts before its kind. Within one place
    // CodePageOverride beats AutoTranslate, so "both" gives Utf16; but AutoTrans=N in the
    // connection string beats the override from the data source and gives NoTranslation.
    for (const auto& [text, choice] : cases) {
        reconnect(text);
        EXPECT_EQ(connection.sswp.codePage, choice) << messages();
    }
}

TEST_F(OptionsTest, ChangedValuesWarnNamingTheOptionTheValueAndWhatIsUsed) {
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"UID=u;PacketSize=100000", "The value 100000 of PacketSize is not supported; 65535 is used in its place."},
        {u"UID=u;ps=300", "The value 300 of ps is not supported; 65535 is used in its place."},
        {u"UID=u;CursorType=1", "The value 1 of CursorType is not supported; 0 is used in its place."},
        {u"UID=u;CPO=1252", "The value 1252 of CPO is not supported; 1 is used in its place."},
        {u"UID=u;AutoTranslate=maybe;DSN=x",
         "The value maybe of AutoTranslate is not supported; 1 is used in its place."},
    };
    // The warning repeats the keyword as the user wrote it, ps and not PacketSize.
    for (const auto& [text, warning] : cases) {
        EXPECT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
        if (std::u16string_view(text).ends_with(u"DSN=x")) {
            // The data source has to exist before the connect that names it, and it holds no
            // options that could affect the result.
            sandbox.writeUserDataSources("[x]\nDriver=x\n");
        }
        // Calls connect and not reconnect, which would also accept a success without the warning.
        EXPECT_EQ(connect(text), SQL_SUCCESS_WITH_INFO) << messages();
        EXPECT_THAT(messages(), HasSubstr("01S02"));
        EXPECT_THAT(messages(), HasSubstr(warning));
        EXPECT_EQ(connection.connects, 1);
        // The count runs on across connects, so it is cleared for the next case to expect exactly
        // one again.
        connection.connects = 0;
    }
    // Left by the last case: the unreadable AutoTranslate ends as the server code page, as if it
    // were on.
    EXPECT_EQ(connection.sswp.codePage, CodePageChoice::ServerCodePage);
}

TEST_F(OptionsTest, BadNumbersFailTheConnectNamingTheOptionAsWrittenAndTheValue) {
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"PacketSize=big", "The value 'big' of PacketSize is not a whole number."},
        {u"AuthenticationMethod=kerberos", "The value 'kerberos' of AuthenticationMethod is not a whole number."},
        {u"EnableCancelTimeout=70000",
         "The value of EnableCancelTimeout is not valid: 70000 is above the greatest value 65535."},
        {u"EnableScrollableCursors=x", "The value 'x' of EnableScrollableCursors is not a whole number."},
        {u"FetchRowsetSize=", "The value '' of FetchRowsetSize is not a whole number."},
        {u"UDTTypeBehavior=a", "The value 'a' of UDTTypeBehavior is not a whole number."},
        {u"PortNumber=abc", "The value 'abc' of PortNumber is not a whole number."},
        {u"PortNumber=-1", "The value of PortNumber is not valid: -1 is below the least value 1."},
        {u"port=70000", "The value of port is not valid: 70000 is above the greatest value 65535."},
        {u"HostName=db,14x", "The value '14x' of HostName is not a whole number."},
        {u"WorkArounds=-1", "The value of WorkArounds is not valid: -1 is below the least value 0."},
        {u"MXPS=99999999999999999999",
         "The value of MXPS is not valid: 99999999999999999999 is above the greatest value 2147483647."},
        {u"AuthenticationMethod=2", "AuthenticationMethod 2 is not supported"},
    };
    // Text that is no number, a number out of range and an unsupported choice each get their own
    // wording. A bad port inside the host text is reported under HostName, with only the part
    // after the comma as its value. Twenty nines do not wrap around but count as above the
    // greatest value.
    for (const auto& [text, complaint] : cases) {
        EXPECT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
        EXPECT_EQ(connect(text), SQL_ERROR) << complaint;
        EXPECT_THAT(messages(), HasSubstr(complaint));
        EXPECT_THAT(messages(), HasSubstr("HY000"));
    }
    // No case got as far as a session: the options are read, and refused, before connectSession is
    // called.
    EXPECT_EQ(connection.connects, 0);
}

TEST_F(OptionsTest, BadNumbersThatHaveADefaultTakeIt) {
    for (const char16_t* text : {u"UID=u;LoginTimeout=soon", u"UID=u;ConnectionRetryCount=-3",
                                 u"UID=u;ConnectionTimeout=x", u"UID=u;BulkLoadBatchSize=many"}) {
        EXPECT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
        // Plain success means that the default is taken without a warning, unlike the replaced
        // values that give 01S02.
        EXPECT_EQ(connect(text), SQL_SUCCESS) << messages();
    }
    EXPECT_EQ(connection.options.timeouts.connection, 0U);
}

TEST_F(OptionsTest, EngineSettingsFollowTheOptions) {
    // Sets values away from their defaults, so that a setting which is not carried over shows up.
    // CPO=-1 turns translation off, LDCS=-1 selects the special value for long data left in the
    // reply, OOB=0 clears urgentAttention and EM=1 clears plainTransport.
    reconnect(u"CPO=-1;LDCS=-1;OOB=0;ECT=5;DRBS=4096;SRS=1024;QueryTimeout=9;XDT=-4;PV=1;EM=1");
    TdsEngineOptions engine;
    TdsPacketSettings packet;
    applyEngineOptions(connection, connection.sswp, engine, packet);
    EXPECT_FALSE(engine.autoTranslate);
    EXPECT_EQ(engine.longDataCacheSize, TdsEngineOptions::longDataKeptInReply);
    EXPECT_EQ(engine.xmlDescribeType, SQL_LONGVARBINARY);
    EXPECT_TRUE(engine.padVarbinary);
    EXPECT_FALSE(packet.urgentAttention);
    EXPECT_TRUE(packet.enableCancelTimeout);
    EXPECT_EQ(packet.driverReadBufferSize, 4096);
    EXPECT_EQ(packet.socketReadSize, 1024);
    EXPECT_EQ(packet.queryTimeout, 9);
    EXPECT_FALSE(packet.plainTransport);

    reconnect(u"CPO=1014;QueryTimeout=-1");
    // The same two structures are filled again, so settings from the first round must be
    // overwritten even where the new text is silent: urgentAttention and plainTransport return to
    // true. The cache size is in kilobytes here, hence 2048, and a query timeout of -1 is passed
    // on unchanged.
    applyEngineOptions(connection, connection.sswp, engine, packet);
    EXPECT_TRUE(engine.autoTranslate);
    EXPECT_EQ(engine.codePageOverride, 1014);
    EXPECT_EQ(engine.longDataCacheSize, 2048);
    EXPECT_EQ(packet.queryTimeout, -1);
    EXPECT_TRUE(packet.urgentAttention);
    EXPECT_TRUE(packet.plainTransport);
}

TEST_F(OptionsTest, BrowsingAsksForTheUserThenThePort) {
    const auto browse = [&](std::u16string_view text, std::string& answer) {
        std::u16string output(4000, u'\0');
        SQLSMALLINT length = 0;
        const SQLRETURN result =
            SQLBrowseConnectW(&handle, asSqlWide(text.data()), static_cast<SQLSMALLINT>(text.size()),
                              asSqlWide(output.data()), static_cast<SQLSMALLINT>(output.size()), &length);
        // The length counts characters without the terminator. The answer must fit the buffer,
        // since the length is used as a position in it.
        answer = std::string(output.begin(), output.begin() + length);
        return result;
    };
    std::string answer;
    // Browsing goes on over several calls on the same handle, each adding only what was asked for
    // last. An item with a star is optional. The user name is required and comes first; the port
    // is not mentioned until the second answer, and supplying it completes the connect.
    ASSERT_EQ(browse(u"HostName=h", answer), SQL_NEED_DATA) << messages();
    EXPECT_THAT(answer, HasSubstr("UID:LogonID=?;"));
    EXPECT_THAT(answer, HasSubstr("*XDT:XMLDescribeType={-4 - SQL_LONGVARBINARY,-10 - SQL_WLONGVARCHAR};"));
    EXPECT_THAT(answer, testing::Not(HasSubstr("PORT:")));
    ASSERT_EQ(browse(u"UID=u", answer), SQL_NEED_DATA) << messages();
    EXPECT_THAT(answer, HasSubstr("PORT:PortNumber=?;"));
    EXPECT_THAT(answer, HasSubstr("*DB:Database=?;"));
    ASSERT_EQ(browse(u"PORT=1500", answer), SQL_SUCCESS) << messages();
    EXPECT_EQ(connection.sswp.port, u"1500");
}

TEST_F(OptionsTest, BrowseTableNamesEachOptionOnce) {
    const std::span<const ConnectOptionInfo> table = sswpConnectOptions();
    ASSERT_EQ(table.size(), 51U);
    std::set<std::int32_t> labels;
    std::set<std::u16string_view> keywords;
    for (const ConnectOptionInfo& option : table) {
        // insert reports false for a value already in the set, so a repeated label or keyword
        // fails here.
        EXPECT_TRUE(labels.insert(option.id).second) << option.id;
        EXPECT_TRUE(keywords.insert(option.longKeyword).second);
        // Only the port and the user name are compulsory, the two items that browsing shows
        // without a star.
        EXPECT_EQ(option.optional, option.longKeyword != u"PortNumber" && option.longKeyword != u"LogonID");
        // A text that is just the id itself counts as a missing label.
        EXPECT_NE(std::string(winGetNarrowString(MessageId(option.id)).view()), std::to_string(option.id))
            << "no label";
    }
    // These two pin positions in the table, so inserting an option before the port or after
    // KeepAlive means changing them along with the size.
    EXPECT_EQ(table[2].defaultValue, u"1433");
    EXPECT_EQ(table.back().longKeyword, u"KeepAlive");
}

} // namespace
} // namespace vantorel::test
